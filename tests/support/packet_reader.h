// Test support: reads a packet file back into its header and messages, by
// its own reading of the format (not the program's reader), so that what
// Vyx writes is checked by something that did not write it. Strict: any
// structural fault is reported, never skipped over.
#ifndef TESTS_SUPPORT_PACKET_READER_H_
#define TESTS_SUPPORT_PACKET_READER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vyx::testing {

struct ReadMessage {
  uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0;
  uint16_t attribute = 0, cost = 0;
  std::string dateTime, toUserName, fromUserName, subject;
  std::string text;   // without its NUL
  std::string bytes;  // the whole packed message as it stands in the file
};

struct ReadPacket {
  bool ok = false;
  std::string error;  // what is wrong, and where, when not ok
  uint16_t origZone = 0, origNet = 0, origNode = 0;
  uint16_t destZone = 0, destNet = 0, destNode = 0;
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint16_t packetType = 0;
  uint8_t prodCode = 0;
  std::string header;  // the 58 bytes
  std::vector<ReadMessage> messages;
};

// A well-formed packet is a 58-byte header, messages each starting with the
// word 2 and ending with the text's NUL, and the end mark 00 00 as its last
// two bytes.
ReadPacket read_packet(const std::string& bytes);
ReadPacket read_packet_file(const std::string& path);

// A name Vyx gives the packets it creates (the error packet): eight
// hexadecimal digits and ".Pkt".
bool is_created_packet_name(const std::string& name);

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_PACKET_READER_H_
