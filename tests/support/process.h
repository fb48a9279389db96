// Test support: run a built program in a directory and capture what it
// shows, and scratch directories that clean up after themselves.
#ifndef TESTS_SUPPORT_PROCESS_H_
#define TESTS_SUPPORT_PROCESS_H_

#include <functional>
#include <string>
#include <vector>

namespace vyx::testing {

struct ProgramResult {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string out;     // standard output
  std::string err;     // standard error
  long peak_kib = 0;   // its peak resident memory, in KiB
};

// The zone the programs run in unless a test sets TZ for them: what they
// write then never depends on the zone the tests run in.
inline constexpr const char* program_zone = "UTC";

// Runs argv[0] (a path) with the arguments, in `cwd`, with no standard
// input and TZ set to program_zone. `setup`, when given, runs in the child
// before exec (limits, signal dispositions, the environment, another zone,
// another user, a different standard output);
// a setup that changes the user has the program executed through a file
// descriptor opened before it, so that user need not reach its path.
ProgramResult run_program(const std::vector<std::string>& argv,
                          const std::string& cwd,
                          const std::function<void()>& setup = nullptr);

// For a forked child whose `call` on `path` failed: writes why to its
// standard error ("vyx test child: execv /x: No such file or directory
// (errno 2)") and ends it with code 127, so that a test's failure tells
// the cause. Uses nothing but write(2), as a child of a threaded parent
// may.
[[noreturn]] void child_failed(const char* call, const char* path);

// Path of the built vyx (VYX_BIN overrides the build's own).
std::string vyx_binary();
// The source tree's root (VYX_SOURCE_DIR overrides the build's own).
std::string source_dir();

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A copy of a built program, taken once, in a directory of its own: a long
// test (thousands of runs) then runs one build throughout, though the build
// is remade meanwhile, which takes the program's path away or leaves it
// half written and not executable for seconds. The copy is taken of the
// program as it is when it is executable and unchanged across the copying
// (waiting for that up to `patience_ms`); path() is the program's own path
// when no such copy could be had, so that its runs then tell why.
class ProgramCopy {
 public:
  explicit ProgramCopy(const std::string& program, int patience_ms = 60000);
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
std::vector<std::string> list_dir(const std::string& dir);  // sorted names

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_PROCESS_H_
