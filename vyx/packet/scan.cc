// Placeholder until the packet pass lands.
#include "vyx/packet/scan.h"

#include "vyx/context.h"

namespace vyx {

void process_packets(Context&) {}

}  // namespace vyx
