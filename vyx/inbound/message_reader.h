// The message reader: delimits one packed message in the inbound buffer, in
// place, and gives a read-only view of its fields.
#ifndef VYX_INBOUND_MESSAGE_READER_H_
#define VYX_INBOUND_MESSAGE_READER_H_

#include <optional>

#include "vyx/inbound/damage.h"
#include "vyx/inbound/message.h"

namespace vyx {

struct packet_file;

// A message delimited, or why it could not be.
struct parsed_message {
  std::optional<message_view> view;
  // When there is no view: what is wrong, counted from the message's first
  // byte. Its message number is the caller's to fill in.
  packet_damage damage;
};

// Delimits the message at the inbound cursor without moving the cursor (it
// may top the buffer up, which moves the message to the buffer's front);
// no view when it cannot be read. `ignore_illegal_packet_ending` is the
// setting of that name: with it a text cut off by the end of the file is
// given its NUL, and bytes after the end mark are allowed. The view is valid
// until the buffer is next topped up.
parsed_message parse_message(packet_file& in,
                             bool ignore_illegal_packet_ending);

}  // namespace vyx

#endif  // VYX_INBOUND_MESSAGE_READER_H_
