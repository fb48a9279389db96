// The loop over a packet's messages.
#include "vyx/inbound/message_loop.h"

#include <optional>

#include "common/little_endian.h"
#include "vyx/inbound/message_reader.h"
#include "vyx/inbound/buffer.h"

namespace vyx {

packet_ending process_messages(packet_file& in, uint64_t& offset, bool lenient,
                               message_handler& handler) {
  packet_damage damage;
  uint32_t read = 0;
  // While the next word is a packed message's type, 2.
  while (!in.failed && have(in, 2) && get_le16(in.cursor) == 2) {
    parsed_message m = parse_message(in, lenient);
    if (!m.view) {
      // Not counted; the packet is reported at this message's offset.
      damage = m.damage;
      damage.message = read + 1;
      break;
    }
    handler.handle(*m.view, offset);
    ++read;
    in.cursor += m.view->len;
    in.count = static_cast<uint16_t>(in.count - m.view->len);
    offset += m.view->len;
  }
  return judge_ending(in, lenient, damage, read);
}

}  // namespace vyx
