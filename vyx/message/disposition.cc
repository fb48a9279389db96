// process_message: a message read from the inbound packet is counted, told
// apart as net mail or echo mail, copied unchanged into the rewritten packet
// and logged.
#include "vyx/message/disposition.h"

#include <algorithm>
#include <ctime>

#include "vyx/context.h"
#include "vyx/packet/writer.h"
#include "vyx/run/log.h"

namespace vyx {
namespace {

// The echo area tag: the rest of the text's first line after "AREA:", up to
// its carriage return (or the text's NUL or end), in place.
byte_view area_tag(const message_view& m) {
  if (m.text.len <= 5) return byte_view{m.text.data + m.text.len, 0};
  const uint8_t* tag = m.text.data + 5;
  size_t left = m.text.len - 5u;
  size_t n = 0;
  while (n < left && tag[n] != '\r' && tag[n] != 0) ++n;
  return byte_view{tag, static_cast<uint16_t>(n)};
}

// The log shows at most this much of an area tag, as the record of the
// checks holds it.
constexpr int shown_area_length = 255;

}  // namespace

void process_message(Context& cx, const message_view& m) {
  MessageState& state = cx.message;
  time_t now = 0;
  if (!cx.env.calendar_time(&now)) now = 0;
  state.message_start_time = static_cast<uint32_t>(now);

  cx.run.total_messages++;
  state.packet_message_count++;
  // Echo mail is passed like net mail until the checks judge it.
  const bool net_mail = !is_echo_mail(m);

  write_bytes(cx, m.header, m.len, cx.packet.outgoing_packet_file);
  if (cx.config.general_info.Log_Level == 1)
    log_message(cx, 1, "%s", net_mail ? "n" : ".");
  // Names and tags are bounded by their views, never by a NUL.
  static constexpr char net_mail_text[] = "Net Mail";
  byte_view area =
      net_mail ? byte_view{reinterpret_cast<const uint8_t*>(net_mail_text),
                           sizeof net_mail_text - 1}
               : area_tag(m);
  log_message(cx, 4, "\n%4u)  From:  %-35.*s  Area:  %.*s\n",
              unsigned{state.packet_message_count},
              std::min<int>(m.fromUserName.len, 35),
              reinterpret_cast<const char*>(m.fromUserName.data),
              std::min<int>(area.len, shown_area_length),
              reinterpret_cast<const char*>(area.data));
}

}  // namespace vyx
