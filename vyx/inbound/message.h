// The incoming message: a read-only view of where the fields of the message
// being examined lie in the inbound buffer. Nothing is copied; the view is
// valid until the next message is read.
#ifndef VYX_INBOUND_MESSAGE_H_
#define VYX_INBOUND_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/ascii.h"
#include "common/little_endian.h"

namespace vyx {

// A run of bytes inside a buffer that someone else owns; never a copy.
struct byte_view {
  const uint8_t* data = nullptr;
  uint16_t len = 0;

  uint8_t operator[](size_t i) const { return data[i]; }
  bool empty() const { return len == 0; }
  // The same bytes as characters, for the text helpers.
  std::string_view chars() const {
    return {reinterpret_cast<const char*>(data), len};
  }
};

// One packed message as the reader delimited it in the inbound buffer,
// read-only. Valid until the next message is read (a top-up moves the
// buffer's contents).
struct message_view {
  const uint8_t* header = nullptr;  // the type word; 14 fixed bytes follow
  byte_view dateTime;               // each string without its NUL
  byte_view toUserName;
  byte_view fromUserName;
  byte_view subject;
  // Up to and including its NUL; without one when the message had none.
  byte_view text;
  uint16_t len = 0;  // the whole message, type word to last byte
  // The file ended inside the text and the reader gave it its NUL: the
  // last byte is in the buffer only, not in the packet file.
  bool nul_supplied = false;

  // The 16-bit little-endian field at `offset` of the fixed part:
  // 2 origNode, 4 destNode, 6 origNet, 8 destNet, 10 attribute, 12 cost.
  uint16_t fixed_field(size_t offset) const {
    return get_le16(header + offset);
  }
  uint16_t attribute() const { return fixed_field(10); }
};

// Echo mail: the text begins with "AREA:", the letters in any case.
inline bool is_echo_mail(const message_view& m) {
  return starts_with_ignoring_case(m.text.chars(), "AREA:");
}

// The message pass's values that outlive one message.
struct MessageState {
  // Messages read so far from the current packet; once a message is read,
  // its number in the packet, counted from 1. 32-bit: a packet holds more
  // than 65 535 messages (every packet past 4 GiB does).
  uint32_t packet_message_count = 0;
  // Calendar time at which the last message was taken up.
  uint32_t message_start_time = 0;
};

}  // namespace vyx

#endif  // VYX_INBOUND_MESSAGE_H_
