// The message loop of a packet: one packed message after another while the
// next word is a packed message's type 2, each delimited in place and
// handed on; then the judgement of how the packet ends.
#ifndef VYX_INBOUND_MESSAGE_LOOP_H_
#define VYX_INBOUND_MESSAGE_LOOP_H_

#include <cstdint>

#include "vyx/inbound/message.h"
#include "vyx/inbound/packet.h"
#include "vyx/inbound/packet_rules.h"

namespace vyx {

// What becomes of each message read: the disposition.
class message_handler {
 public:
  virtual ~message_handler() = default;
  // The message starts at `offset` of the packet file; the view is valid
  // until the handler returns.
  virtual void handle(const message_view& m, uint64_t offset) = 0;
};

// On entry the cursor of `in` is on the first message and `offset` is its
// offset in the file; on return `offset` is that of the first byte not
// read as a message (where a damaged packet is reported). A message that
// cannot be delimited is not counted and makes the packet damaged.
// `lenient`: Ignore_Illegal_Packet_Ending.
packet_ending process_messages(packet_file& in, uint64_t& offset, bool lenient,
                               message_handler& handler);

}  // namespace vyx

#endif  // VYX_INBOUND_MESSAGE_LOOP_H_
