// Vyx: examines the FidoNet packets waiting in the inbound directory.
#include <csignal>
#include <optional>

#include "common/env.h"
#include "vyx/trial/trial_env.h"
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
  vyx::PosixEnv machine;
  // A trial's changes stay in memory; the log file and the console are the
  // machine's still.
  std::optional<vyx::TrialEnv> trial;
  if (vyx::asks_for_trial(argc, argv)) trial.emplace(machine);
  vyx::Context cx(trial ? static_cast<vyx::Env&>(*trial) : machine, machine);
  // The build's setting, VYX_SYSTEM_CONFIG_DIR: /etc/vyx unless told.
  cx.system_config_dir = VYX_SYSTEM_CONFIG_DIR;
  if (trial) cx.run.changed_under_trial = [&trial] { return trial->overrun(); };
  return vyx::run_vyx(cx, argc, argv);
}
