// Placeholder until the packet writer lands.
#include "vyx/packet/writer.h"

#include "vyx/context.h"

namespace vyx {

void finish_packets_on_stop(Context&) {}

}  // namespace vyx
