// The lock on the inbound directory, which keeps two runs off one inbound,
// and the trial's watch for a run that changed the inbound under it.
#ifndef VYX_RUN_INBOUND_LOCK_H_
#define VYX_RUN_INBOUND_LOCK_H_

#include <memory>

#include "common/env.h"
#include "vyx/log/log.h"
#include "vyx/run/run.h"

namespace vyx {

// Takes the lock on the inbound directory itself, so that two runs never
// work on one inbound at once, and returns it (none for a missing inbound,
// which is left to the pass to report); or ends the run at once, touching
// nothing: with code 36 when another run holds it, with 37 when it cannot
// be had.
std::unique_ptr<File> lock_inbound(Env& env, Log& log, const char* inbound);
// Whether another run of Vyx changed the inbound directory `inbound` under
// a trial, said at level 0 when it is found. What the trial then tells is
// no run's: it stops, with the code of an inbound another run holds; and
// the stop asks only when the run would end otherwise, so it is said once.
bool changed_under_trial(Log& log, const RunState& run, const char* inbound);
// Lets go of the inbound's lock when the run holds it: at the stop, and at
// the one exit that does not pass through it.
void release_inbound_lock(std::unique_ptr<File>& lock);

}  // namespace vyx

#endif  // VYX_RUN_INBOUND_LOCK_H_
