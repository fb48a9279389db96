// What becomes of each message read: counted, copied unchanged into the
// rewritten packet, and logged.
#ifndef VYX_MESSAGE_DISPOSITION_H_
#define VYX_MESSAGE_DISPOSITION_H_

namespace vyx {

struct Context;

// Reads the message at the inbound cursor, disposes of it and advances past
// it; marks the packet grunged when it cannot be read.
void process_message(Context& cx);
// The echo area tag from the text's first line ("AREA:" already seen) into
// incoming_msg_area, cut at 255 bytes.
void take_area_tag(Context& cx);

}  // namespace vyx

#endif  // VYX_MESSAGE_DISPOSITION_H_
