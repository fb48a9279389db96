// Placeholder driver until start-up lands: stops at once.
#include "vyx/run/driver.h"

#include "vyx/context.h"
#include "vyx/run/log.h"

namespace vyx {

int run_vyx(Context& cx, int, char**) {
  try {
    cx.run.start_time = cx.env.monotonic_ns();
    shutdown(cx, 0);
  } catch (const ExitRequest& e) {
    return e.code;
  }
}

}  // namespace vyx
