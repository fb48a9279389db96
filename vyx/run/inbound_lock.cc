// The lock on the inbound directory: taken before the pass, let go at the
// stop, and, under a trial, the watch for another run that changed the
// inbound meanwhile.
#include "vyx/run/inbound_lock.h"

#include <string>

#include "vyx/exit/stop_run.h"

namespace vyx {

std::unique_ptr<File> lock_inbound(Env& env, Log& log, const char* dir) {
  std::string inbound = dir && *dir ? dir : ".";
  std::string why;
  std::unique_ptr<File> lock;
  switch (env.lock_exclusive(inbound, &lock, &why)) {
    case lock_status::held:
      return lock;
    case lock_status::busy:
      log.message(0, "Another run of Vyx holds the inbound directory \"%s\".\n",
                  inbound.c_str());
      throw stop_run{exit_code::inbound_locked};
    case lock_status::failed:
      // An inbound that is not there holds nothing to guard; the pass says
      // so. Any other inbound is worked on only under the lock: two runs
      // unguarded would answer the same mail twice.
      if (!env.exists(inbound)) return nullptr;
      log.message(0, "Could not lock the inbound directory \"%s\": %s.\n",
                  inbound.c_str(), why.c_str());
      throw stop_run{exit_code::inbound_not_locked};
  }
  return nullptr;
}

void release_inbound_lock(std::unique_ptr<File>& lock) { lock.reset(); }

bool changed_under_trial(Log& log, const RunState& r, const char* inbound) {
  if (!r.changed_under_trial || !r.changed_under_trial()) return false;
  log.message(0,
              "\nAnother run of Vyx changed the inbound directory \"%s\" "
              "during the trial.\n",
              inbound && *inbound ? inbound : ".");
  return true;
}

}  // namespace vyx
