// What becomes of each message read: counted, copied unchanged into the
// rewritten packet, and logged.
#ifndef VYX_MESSAGE_DISPOSITION_H_
#define VYX_MESSAGE_DISPOSITION_H_

#include "vyx/message/message.h"
#include "vyx/stats/tally.h"

namespace vyx {

struct Context;

// Disposes of one message the reader delimited: counts it, copies it into
// the rewritten packet and logs it. The packet pass moves past it after.
void process_message(Context& cx, const message_view& m);

// A packet set aside keeps nothing made for it: its information messages
// and saved copies are taken out of its figures.
void strip_notices(packet_tally& tally);

}  // namespace vyx

#endif  // VYX_MESSAGE_DISPOSITION_H_
