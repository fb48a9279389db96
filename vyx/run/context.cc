// The packet pass made from the run's records.
#include "vyx/run/context.h"

namespace vyx {

PacketPass packet_pass_of(Context& cx, const nodelist* nodes) {
  return PacketPass(cx.env, cx.log, pass_settings{cx.config, cx.run, nodes},
                    pass_records{cx.packet, cx.writer, cx.stats, cx.message},
                    cx.tally);
}

}  // namespace vyx
