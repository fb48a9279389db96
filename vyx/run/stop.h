// The one orderly stop: what the run ends with, whatever ends it.
#ifndef VYX_RUN_STOP_H_
#define VYX_RUN_STOP_H_

#include <cstdint>

#include "vyx/log/stop.h"

namespace vyx {

class Env;
class Log;
struct Context;
struct RunState;

// The one orderly stop, which only the driver makes: for a condition that
// ends the run (a stop_run thrown deep down, memory, the command line) and
// at the end of the pass. It allocates nothing that could fail it: run out
// of memory, it still finishes (with code 4 where it had 0). Returns the
// exit code of the process.
int shutdown(Context& cx, exit_code code);
// Whether another run of Vyx changed the inbound directory `inbound` under
// a trial: said once, at level 0, the first time it is found. What the
// trial then tells is no run's: it stops, with the code of an inbound
// another run holds.
bool changed_under_trial(Log& log, RunState& run, const char* inbound);
// Lets go of the inbound's lock when the run holds it: at the stop, and at
// the one exit that does not pass through it.
void release_inbound_lock(RunState& run);

}  // namespace vyx

#endif  // VYX_RUN_STOP_H_
