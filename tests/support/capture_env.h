// Test support: the real file system, with the console captured into
// strings and both clocks under the test's control; and a log file in
// memory.
#ifndef TESTS_SUPPORT_CAPTURE_ENV_H_
#define TESTS_SUPPORT_CAPTURE_ENV_H_

#include <string>

#include "common/env.h"

namespace vyx::testing {

class CaptureEnv : public PosixEnv {
 public:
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
  std::string executable_path() override { return exe_path; }

  std::string out;  // standard output
  std::string err;  // standard error
  time_t now = 1767225600;  // 2026-01-01 00:00:00 UTC
  bool calendar_available = true;
  int64_t monotonic = 0;
  std::string exe_path = "/nonexistent/vyx";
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
