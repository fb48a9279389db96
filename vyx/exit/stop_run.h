// How code deep in the run ends it: it logs what it found and throws a
// stop_run with the run's exit code; the driver, and only the driver, makes
// the orderly stop with that code.
#ifndef VYX_EXIT_STOP_RUN_H_
#define VYX_EXIT_STOP_RUN_H_

#include "vyx/exit/exit_code.h"

namespace vyx {

struct stop_run {
  exit_code code;
};

}  // namespace vyx

#endif  // VYX_EXIT_STOP_RUN_H_
