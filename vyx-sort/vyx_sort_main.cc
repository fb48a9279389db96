// Vyx-Sort's entry point: the real machine and standard input.
#include <cstdio>
#include <string>
#include <vector>

#include "vyx-sort/sort.h"

int main(int argc, char** argv) {
  vyx::PosixEnv env;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vyx::sort_tool::run_vyx_sort(env, args, [] { return std::getchar(); });
}
