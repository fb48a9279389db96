// The packet pass made from the run's records.
#include "vyx/run/context.h"

namespace vyx {

PacketPass packet_pass_of(Context& cx, const nodelist* nodes) {
  return PacketPass(cx.env, cx.log, cx.config, cx.packet, cx.writer, cx.stats,
                    cx.run, cx.message, nodes);
}

}  // namespace vyx
