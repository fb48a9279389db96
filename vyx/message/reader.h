// The message reader: delimits each packed message of the inbound packet in
// place and publishes where its fields lie.
#ifndef VYX_MESSAGE_READER_H_
#define VYX_MESSAGE_READER_H_

namespace vyx {

struct Context;

// Reads and disposes of every message of the current packet, then judges
// how the packet ends.
void process_messages(Context& cx);
// Delimits the message at the inbound cursor into the incoming message
// record without moving the cursor; false when it cannot be read.
bool parse_message(Context& cx);

}  // namespace vyx

#endif  // VYX_MESSAGE_READER_H_
