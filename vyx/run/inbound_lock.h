// The lock on the inbound directory, which keeps two runs off one inbound,
// and the trial's watch for a run that changed the inbound under it.
#ifndef VYX_RUN_INBOUND_LOCK_H_
#define VYX_RUN_INBOUND_LOCK_H_

#include "common/env.h"
#include "vyx/log/log.h"
#include "vyx/run/run.h"

namespace vyx {

// Takes the lock on the inbound directory itself, so that two runs never
// work on one inbound at once, or ends the run at once, touching nothing:
// with code 36 when another run holds it, with 37 when it cannot be had.
// A missing inbound is left to the pass to report.
void lock_inbound(Env& env, Log& log, const char* inbound, RunState& run);
// Whether another run of Vyx changed the inbound directory `inbound` under
// a trial: said once, at level 0, the first time it is found. What the
// trial then tells is no run's: it stops, with the code of an inbound
// another run holds.
bool changed_under_trial(Log& log, RunState& run, const char* inbound);
// Lets go of the inbound's lock when the run holds it: at the stop, and at
// the one exit that does not pass through it.
void release_inbound_lock(RunState& run);

}  // namespace vyx

#endif  // VYX_RUN_INBOUND_LOCK_H_
