// Vyx: examines the FidoNet packets waiting in the inbound directory.
#include <csignal>

#include "common/env.h"
#include "vyx/run/context.h"
#include "vyx/run/driver.h"

int main(int argc, char** argv) {
  // Under a file-size limit a write must fail (EFBIG), so that the writer
  // leaves the packet as it was and the run goes on, rather than the signal
  // ending the run with a partial file behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // A closed standard output (vyx | true) must not stop the run either: the
  // screen lines are lost, the log file and the exit code stay the record.
  std::signal(SIGPIPE, SIG_IGN);
  vyx::PosixEnv env;
  vyx::Context cx(env);
  return vyx::run_vyx(cx, argc, argv);
}
