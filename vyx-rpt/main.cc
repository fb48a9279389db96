// Vyx-Rpt's entry point: the real machine.
#include <string>
#include <vector>

#include "vyx-rpt/report.h"

int main(int argc, char** argv) {
  vyx::PosixEnv env;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vyx::report_tool::run_vyx_rpt(env, args);
}
