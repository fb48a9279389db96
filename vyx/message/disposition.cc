// process_message: a message read from the inbound packet is counted, told
// apart as net mail or echo mail, copied unchanged into the rewritten packet
// and logged, and the reader moves past it.
#include "vyx/message/disposition.h"

#include <algorithm>
#include <cstring>

#include "vyx/context.h"
#include "vyx/message/reader.h"
#include "vyx/packet/writer.h"
#include "vyx/run/log.h"

namespace vyx {
namespace {

// "AREA:" at the start of the text, the letters in any case.
bool begins_with_area(const MessageState& m) {
  static constexpr char area[] = "AREA:";
  if (m.incoming_msg_text_len < 5) return false;
  for (int i = 0; i < 5; ++i) {
    uint8_t c = m.incoming_msg_text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c != static_cast<uint8_t>(area[i])) return false;
  }
  return true;
}

}  // namespace

void take_area_tag(Context& cx) {
  MessageState& m = cx.message;
  const uint8_t* tag = m.incoming_msg_text + 5;
  size_t left = m.incoming_msg_text_len > 5 ? m.incoming_msg_text_len - 5u : 0;
  size_t n = 0;
  while (n < left && tag[n] != '\r' && tag[n] != 0) ++n;
  // The record holds 255 characters; a longer first line is cut.
  n = std::min(n, sizeof m.incoming_msg_area - 1);
  std::memcpy(m.incoming_msg_area, tag, n);
  m.incoming_msg_area[n] = '\0';
  m.incoming_msg_area_len = static_cast<uint16_t>(n);
}

void process_message(Context& cx) {
  MessageState& m = cx.message;
  PacketState& p = cx.packet;
  packet_file& in = p.incoming_packet_file;

  time_t now = 0;
  if (!cx.env.calendar_time(&now)) now = 0;
  m.message_start_time = static_cast<uint32_t>(now);
  m.net_mail = 0;

  if (!parse_message(cx)) {
    p.incoming_packet_grunged = 1;
    return;
  }
  cx.run.total_messages++;
  m.packet_message_count++;

  m.net_mail = begins_with_area(m) ? 0 : 1;
  // Echo mail is passed like net mail until the checks judge it; the area
  // tag is still needed for the log.
  if (!m.net_mail) take_area_tag(cx);

  write_bytes(cx, m.incoming_msg_header, m.incoming_msg_len,
              p.outgoing_packet_file);
  if (cx.config.general_info.Log_Level == 1)
    log_message(cx, 1, "%s", m.net_mail ? "n" : ".");
  // The name is NUL-terminated in the buffer; the precision bounds it anyway.
  int from_len = std::min<int>(m.incoming_msg_fromUserName_len, 35);
  log_message(cx, 4, "\n%4u)  From:  %-35.*s  Area:  %s\n",
              unsigned{m.packet_message_count}, from_len,
              reinterpret_cast<const char*>(m.incoming_msg_fromUserName),
              m.net_mail ? "Net Mail" : m.incoming_msg_area);

  in.cursor += m.incoming_msg_len;
  in.count = static_cast<uint16_t>(in.count - m.incoming_msg_len);
  p.incoming_msg_file_offset += m.incoming_msg_len;
}

}  // namespace vyx
