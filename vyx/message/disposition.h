// What becomes of each message read: counted, copied unchanged into the
// rewritten packet, and logged.
#ifndef VYX_MESSAGE_DISPOSITION_H_
#define VYX_MESSAGE_DISPOSITION_H_

#include "vyx/message/message.h"

namespace vyx {

struct Context;

// Disposes of one message the reader delimited: counts it, copies it into
// the rewritten packet and logs it. The packet pass moves past it after.
void process_message(Context& cx, const message_view& m);

}  // namespace vyx

#endif  // VYX_MESSAGE_DISPOSITION_H_
