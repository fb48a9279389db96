// Vyx-Rpt's entry point: the real machine.
#include <csignal>
#include <string>
#include <vector>

#include "vyx-rpt/report.h"

int main(int argc, char** argv) {
  // A closed pipe or a file-size limit must fail a write, so that the
  // report says it was not written whole and ends with code 1, rather than
  // a signal ending it with no word.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  vyx::PosixEnv env;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vyx::report_tool::run_vyx_rpt(env, args);
}
