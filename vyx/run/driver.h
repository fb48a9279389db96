// The program driver: start-up, switches, the configuration file, and the
// fixed order of a run.
#ifndef VYX_RUN_DRIVER_H_
#define VYX_RUN_DRIVER_H_

namespace vyx {

struct Context;

// One whole run of Vyx; returns the exit code that shutdown chose.
int run_vyx(Context& cx, int argc, char** argv);

}  // namespace vyx

#endif  // VYX_RUN_DRIVER_H_
