// The lock on the inbound directory: taken before the pass, let go at the
// stop, and, under a trial, the watch for another run that changed the
// inbound meanwhile.
#include "vyx/run/inbound_lock.h"

#include <string>

#include "vyx/exit/stop_run.h"

namespace vyx {

void lock_inbound(Env& env, Log& log, const char* dir, RunState& run) {
  std::string inbound = dir && *dir ? dir : ".";
  std::string why;
  switch (env.lock_exclusive(inbound, &run.inbound_lock, &why)) {
    case lock_status::held:
      return;
    case lock_status::busy:
      log.message(0, "Another run of Vyx holds the inbound directory \"%s\".\n",
                  inbound.c_str());
      throw stop_run{exit_code::inbound_locked};
    case lock_status::failed:
      // An inbound that is not there holds nothing to guard; the pass says
      // so. Any other inbound is worked on only under the lock: two runs
      // unguarded would answer the same mail twice.
      if (!env.exists(inbound)) return;
      log.message(0, "Could not lock the inbound directory \"%s\": %s.\n",
                  inbound.c_str(), why.c_str());
      throw stop_run{exit_code::inbound_not_locked};
  }
}

void release_inbound_lock(RunState& r) { r.inbound_lock.reset(); }

bool changed_under_trial(Log& log, RunState& r, const char* inbound) {
  if (!r.changed_under_trial || !r.changed_under_trial()) return false;
  if (!r.told_changed_under_trial)
    log.message(0,
                "\nAnother run of Vyx changed the inbound directory \"%s\" "
                "during the trial.\n",
                inbound && *inbound ? inbound : ".");
  r.told_changed_under_trial = true;
  return true;
}

}  // namespace vyx
