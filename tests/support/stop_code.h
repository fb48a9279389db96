// Test support: the exit code of the orderly stop a call asks for, as the
// program's main takes it (a stop_run caught, the run shut down with its
// code).
#ifndef TESTS_SUPPORT_STOP_CODE_H_
#define TESTS_SUPPORT_STOP_CODE_H_

#include "vyx/exit/stop_run.h"
#include "vyx/run/context.h"
#include "vyx/run/stop.h"

namespace vyx::testing {

// Runs fn; the exit code of the stop it asked for, or -1 when it returned.
template <class Fn>
int stop_code_of(Context& cx, Fn fn) {
  try {
    fn();
  } catch (const stop_run& stop) {
    return shutdown(cx, stop.code);
  }
  return -1;
}

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_STOP_CODE_H_
