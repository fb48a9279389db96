// The inbound packet pass: listing the packets, judging each one's header,
// reading its messages, and replacing it or setting it aside.
#ifndef VYX_PACKET_SCAN_H_
#define VYX_PACKET_SCAN_H_

#include <string>

namespace vyx {

struct Context;

void process_packets(Context& cx);

}  // namespace vyx

#endif  // VYX_PACKET_SCAN_H_
