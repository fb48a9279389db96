// Packet records: the 58-byte packet header, the 14-byte packed message
// header, and packet_file, the buffered record behind the inbound packet,
// the rewritten packet and the error packet.
#ifndef VYX_INBOUND_PACKET_H_
#define VYX_INBOUND_PACKET_H_

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/env.h"

namespace vyx {

constexpr uint16_t buffer_size = 65500;  // every packet buffer, not 65 536
constexpr uint8_t vyx_prod_code = 0xA3;  // marks every packet Vyx writes
constexpr size_t packet_header_size = 58;
constexpr size_t packed_message_header_size = 14;

// Field for field as FTS-0001 lays it out; encode/decode convert to and from
// the 58 little-endian bytes of the file.
struct packet_header {
  uint16_t origNode;
  uint16_t destNode;
  uint16_t year;
  uint16_t month;  // 0-11
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t baud;
  uint16_t packetType;
  uint16_t origNet;
  uint16_t destNet;
  uint8_t prodCode;
  uint8_t serialNo;
  uint8_t password[8];
  uint16_t origZone;
  uint16_t destZone;
  uint8_t fill[20];
};

struct packed_message_header {
  uint16_t messageType;
  uint16_t origNode;
  uint16_t destNode;
  uint16_t origNet;
  uint16_t destNet;
  uint16_t attribute;
  uint16_t cost;
};

// The record behind every packet file read or written.
//
// An outgoing packet is written under a temporary name that no *.Pkt search
// matches and takes its packet name only once it is complete, so a stop or a
// full disk can never leave a partial packet where a mail program looks.
// The rewritten packet is mostly never written at all: its messages are the
// incoming packet's own bytes, so the packet pass gives the incoming packet
// its new header in place (see in_place_end).
struct packet_file {
  packet_header* header = nullptr;  // written first when the file is created
  std::unique_ptr<File> stream;     // null while not open
  uint8_t* buffer = nullptr;        // buffer_size bytes, reserved at start
  uint8_t* cursor = nullptr;  // output: next free byte; input: next unread
  uint16_t count = 0;  // output: free bytes left; input: unread bytes
  std::string name;    // output: the packet's final path; input: its path

  // Output only, reset for every inbound packet.
  // The rewritten packet only: the messages passed so far still lie as they
  // are in the incoming packet, unwritten, from offset 58 up to here; 0 when
  // none was passed, or once they were written into a file of their own.
  // 64-bit, as every position in a packet: packets pass 4 GiB.
  uint64_t in_place_end = 0;
  std::string temp_name;  // the file being written ("" when none created)
  uint32_t number = 0;    // the name number temp_name was formed from
  // `number` is taken for a file not created yet (the rewritten packet kept
  // in place), to be tried first if it is created after all.
  bool number_reserved = false;
  bool created = false;   // a file was created for the current packet
  bool complete = false;  // closed without error: data, end mark, sync, time
  // Output: a create, write, flush or close failed. Input: a read failed,
  // so the data seen is not the whole packet.
  bool failed = false;
  std::string error_text;  // the system's text for the first failure
};

}  // namespace vyx

#endif  // VYX_INBOUND_PACKET_H_
