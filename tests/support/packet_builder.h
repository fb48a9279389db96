// Test and example support: builds packets byte by byte. It writes the
// little-endian layout itself rather than through the program's codec, so a
// fault in the codec cannot hide in both. No test framework is needed, so the
// example generator uses it too.
#ifndef TESTS_SUPPORT_PACKET_BUILDER_H_
#define TESTS_SUPPORT_PACKET_BUILDER_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace vyx::testing {

struct HeaderFields {
  uint16_t origZone = 2, origNet = 200, origNode = 5;
  uint16_t destZone = 2, destNet = 100, destNode = 1;
  uint16_t year = 2025, month = 11, day = 24;
  uint16_t hour = 13, minute = 5, second = 9;
  uint16_t baud = 0, packetType = 2;
  uint8_t prodCode = 0xFE, serialNo = 1;
  std::string password = "SECRET";  // up to 8 bytes, zero-filled
};

struct MessageFields {
  uint16_t origNode = 5, destNode = 1, origNet = 200, destNet = 100;
  uint16_t attribute = 0, cost = 0;
  std::string dateTime = "24 Dec 25  13:05:09";
  std::string toUserName = "All";
  std::string fromUserName = "Jane Doe";
  std::string subject = "Hello";
  std::string text = "AREA:TEST.ECHO\rHello there.\r";
  bool text_nul = true;  // false: the text's NUL is missing
};

// A netmail with a short text.
MessageFields net_message(const std::string& text = "Hi, sysop.\r");
// An echomail in `area`.
MessageFields echo_message(const std::string& area,
                         const std::string& body = "Hello there.\r");

// An echo mail message as a tosser passes it on, which every check of the
// test configurations passes: dated today (in UTC), with a MSGID line,
// the body, a tear line, an origin line with `origin`'s address, a SEEN-BY
// and a PATH line.
MessageFields good_echo_message(const std::string& area,
                                const std::string& body = "Hello there.\r",
                                const std::string& origin = "2:200/5");
// A time as a message's dateTime, "23 Dec 26  12:00:00", English whatever
// the locale.
std::string date_time_text(const std::tm& t);
// The date and time in UTC as a message's dateTime: now, or
// `days_from_today` days later (earlier when negative). UTC is the zone the
// tests run the programs in (run_program) and the test machines' zone
// unless a test sets another.
std::string today_date_time(int days_from_today = 0);

// The bytes of one packed message as it stands in a packet.
std::string message_bytes(const MessageFields& m);

class PacketBuilder {
 public:
  explicit PacketBuilder(const HeaderFields& h = HeaderFields());
  PacketBuilder& message(const MessageFields& m);  // remembers its offset
  PacketBuilder& terminator();                   // 00 00
  PacketBuilder& raw(const std::string& bytes);  // garbage, anything
  PacketBuilder& cut(size_t n);                  // drop the last n bytes

  const std::string& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  // File offset and bytes of each message added, in order.
  const std::vector<size_t>& offsets() const { return offsets_; }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::string bytes_;
  std::vector<size_t> offsets_;
  std::vector<std::string> messages_;
};

// The 58 header bytes alone.
std::string header_bytes(const HeaderFields& h);

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_PACKET_BUILDER_H_
