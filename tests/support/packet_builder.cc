// Packet building for tests and the example generator.
#include "tests/support/packet_builder.h"

#include <cstdio>
#include <ctime>

#include "common/calendar_names.h"
#include "common/little_endian.h"

namespace vyx::testing {
namespace {

// Turns field structs into packet bytes: header_bytes writes the fixed header, message_bytes one
// message, and PacketBuilder strings these together in call order. The builder does not check the
// structure, so a test can add garbage, leave out the end mark or cut the tail to get a broken
// packet.
void put_string(std::string& s, const std::string& text) {
  s += text;
  s.push_back('\0');
}

}  // namespace

MessageFields net_message(const std::string& text) {
  MessageFields m;
  m.toUserName = "Sysop";
  m.subject = "Netmail";
  m.text = text;
  return m;
}

MessageFields echo_message(const std::string& area, const std::string& body) {
  MessageFields m;
  m.text = "AREA:" + area + "\r" + body;
  return m;
}

std::string date_time_text(const std::tm& t) {
  if (t.tm_mon < 0 || t.tm_mon > 11)
    return "(no month " + std::to_string(t.tm_mon) + ")";
  char text[64];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", t.tm_mday,
                month_abbreviations[t.tm_mon], t.tm_year % 100, t.tm_hour,
                t.tm_min, t.tm_sec);
  return text;
}

std::string today_date_time(int days_from_today) {
  // Widened to time_t before multiplying, since at 86400 seconds a day a 32-bit int overflows
  // beyond 24855 days.
  time_t now = std::time(nullptr) + time_t{days_from_today} * 86400;
  std::tm t{};
  gmtime_r(&now, &t);
  return date_time_text(t);
}

MessageFields good_echo_message(const std::string& area,
                                const std::string& body,
                                const std::string& origin) {
  MessageFields m;
  m.dateTime = today_date_time();
  // The SEEN-BY and PATH lines name the origin's net and node in 2D form:
  // no zone, point or domain.
  std::string net_node = origin.substr(origin.find(':') + 1);
  // With origin 2:200/5.3@net the first cut leaves 200/5.3@net and this one 200/5. Without a
  // colon, npos + 1 is 0 and the first cut keeps the whole text.
  net_node = net_node.substr(0, net_node.find_first_of(".@"));
  // The body has to end in \r, or the tear line would run on from its last line.
  m.text = "AREA:" + area + "\r\x01MSGID: " + origin + " 1a2b3c4d\r" + body +
           "--- Test 1.0\r * Origin: A test system (" + origin +
           ")\rSEEN-BY: " + net_node + "\r\x01PATH: " + net_node + "\r";
  return m;
}

std::string header_bytes(const HeaderFields& h) {
  std::string s;
  append_le16(s, h.origNode);
  append_le16(s, h.destNode);
  append_le16(s, h.year);
  append_le16(s, h.month);
  append_le16(s, h.day);
  append_le16(s, h.hour);
  append_le16(s, h.minute);
  append_le16(s, h.second);
  append_le16(s, h.baud);
  append_le16(s, h.packetType);
  append_le16(s, h.origNet);
  append_le16(s, h.destNet);
  s.push_back(static_cast<char>(h.prodCode));
  s.push_back(static_cast<char>(h.serialNo));
  std::string pw = h.password.substr(0, 8);
  // Zero-filled to 8 bytes so that the zones start at offset 34 whatever the password's length;
  // the 20 zeros after them bring the header to 58.
  pw.resize(8, '\0');
  s += pw;
  append_le16(s, h.origZone);
  append_le16(s, h.destZone);
  s.append(20, '\0');
  return s;
}

std::string message_bytes(const MessageFields& m) {
  std::string s;
  append_le16(s, 2);
  append_le16(s, m.origNode);
  append_le16(s, m.destNode);
  append_le16(s, m.origNet);
  append_le16(s, m.destNet);
  append_le16(s, m.attribute);
  append_le16(s, m.cost);
  put_string(s, m.dateTime);
  put_string(s, m.toUserName);
  put_string(s, m.fromUserName);
  put_string(s, m.subject);
  s += m.text;
  if (m.text_nul) s.push_back('\0');
  return s;
}

PacketBuilder::PacketBuilder(const HeaderFields& h) : bytes_(header_bytes(h)) {}

PacketBuilder& PacketBuilder::message(const MessageFields& m) {
  // Taken before the bytes are added, so the first message right after the header is at 58.
  offsets_.push_back(bytes_.size());
  messages_.push_back(message_bytes(m));
  bytes_ += messages_.back();
  return *this;
}

PacketBuilder& PacketBuilder::terminator() {
  bytes_.append(2, '\0');
  return *this;
}

PacketBuilder& PacketBuilder::raw(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

PacketBuilder& PacketBuilder::cut(size_t n) {
  // A cut longer than the packet empties it, where the subtraction would wrap. offsets_ and
  // messages_ keep their entries even when the bytes are gone.
  bytes_.resize(n < bytes_.size() ? bytes_.size() - n : 0);
  return *this;
}

}  // namespace vyx::testing
