// The one orderly stop: what the run ends with, whatever ends it.
#ifndef VYX_RUN_STOP_H_
#define VYX_RUN_STOP_H_

#include <cstdint>

#include "vyx/exit/stop_run.h"

namespace vyx {

struct Context;

// The one orderly stop, which only the driver makes: for a condition that
// ends the run (a stop_run thrown deep down, memory, the command line) and
// at the end of the pass. It allocates nothing that could fail it: run out
// of memory, it still finishes (with code 4 where it had 0). Returns the
// exit code of the process.
int shutdown(Context& cx, exit_code code);

}  // namespace vyx

#endif  // VYX_RUN_STOP_H_
