// Test support: a machine (the real file system unless another is given)
// with the console captured into strings, both clocks and the local zone
// under the test's control, and the run's memory blocks, one of which may
// find no memory; and a log file in memory.
#ifndef TESTS_SUPPORT_CAPTURE_ENV_H_
#define TESTS_SUPPORT_CAPTURE_ENV_H_

#include <string>

#include "common/env.h"
#include "common/env_wrapper.h"
#include "tests/support/fixed_zone.h"

namespace vyx::testing {

// The real machine, for wrappers that are given none.
inline Env& real_machine() {
  static PosixEnv machine;
  return machine;
}

class CaptureEnv : public EnvWrapper {
 public:
  CaptureEnv() : EnvWrapper(real_machine()) {}
  explicit CaptureEnv(Env& machine) : EnvWrapper(machine) {}

  bool write_console(Console which, std::string_view text,
                     std::string* = nullptr) override {
    (which == Console::err ? err : out).append(text);
    return true;
  }
  bool calendar_time(time_t* t) override {
    if (!calendar_available) return false;
    *t = now;
    return true;
  }
  int64_t monotonic_ns() override { return monotonic; }
  bool local_time(time_t t, std::tm* out) override {
    return fixed_zone_time(t, utc_offset, out);
  }
  std::string executable_path() override { return exe_path; }
  unsigned char* allocate_zeroed(size_t size) override {
    if (fail_allocation_at != 0 && --fail_allocation_at == 0) return nullptr;
    return EnvWrapper::allocate_zeroed(size);
  }

  std::string out;  // standard output
  std::string err;  // standard error
  time_t now = 1767225600;  // 2026-01-01 00:00:00 UTC
  bool calendar_available = true;
  int64_t monotonic = 0;
  long utc_offset = 0;  // the local zone, seconds east of UTC
  std::string exe_path = "/nonexistent/vyx";
  // The block of allocate_zeroed (1 = the next) that finds no memory; 0
  // none.
  unsigned fail_allocation_at = 0;
};

// A log file in memory that counts the writes it is given.
class CountingFile : public File {
 public:
  CountingFile(std::string& text, int& writes) : text_(text), writes_(writes) {}
  long read(void*, size_t, std::string*) override { return -1; }
  bool write(const void* data, size_t n, std::string*) override {
    text_.append(static_cast<const char*>(data), n);
    ++writes_;
    return true;
  }
  bool write_at(uint64_t, const void*, size_t, std::string*) override {
    return false;
  }
  bool sync(std::string*) override { return true; }
  bool close(std::string*) override { return true; }
  int64_t size() override { return static_cast<int64_t>(text_.size()); }

 private:
  std::string& text_;
  int& writes_;
};

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_CAPTURE_ENV_H_
