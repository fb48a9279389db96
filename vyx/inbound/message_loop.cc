// The loop over a packet's messages.
#include "vyx/inbound/message_loop.h"

#include <optional>

#include "common/little_endian.h"
#include "vyx/inbound/reader.h"
#include "vyx/inbound/buffer.h"

namespace vyx {

packet_ending process_messages(packet_file& in, uint64_t& offset, bool lenient,
                               message_handler& handler) {
  bool grunged = false;
  // While the next word is a packed message's type, 2.
  while (!in.failed && have(in, 2) && get_le16(in.cursor) == 2) {
    std::optional<message_view> m = parse_message(in, lenient);
    if (!m) {
      // Not counted; the packet is reported at this message's offset.
      grunged = true;
      break;
    }
    handler.handle(*m, offset);
    in.cursor += m->len;
    in.count = static_cast<uint16_t>(in.count - m->len);
    offset += m->len;
  }
  return judge_ending(in, lenient, grunged);
}

}  // namespace vyx
