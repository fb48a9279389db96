// Test support: a built program run with a pipe on its standard input, so
// a test can see what it does before and after it is given a character. It
// runs in program_zone, as run_program's do.
#ifndef TESTS_SUPPORT_PIPED_PROGRAM_H_
#define TESTS_SUPPORT_PIPED_PROGRAM_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace vyx::testing {

class PipedProgram {
 public:
  PipedProgram(const std::vector<std::string>& argv, const std::string& cwd) {
    int in[2];
    if (pipe(in) != 0) std::abort();
    char err_name[] = "/tmp/vyx-err-XXXXXX";
    err_fd_ = mkstemp(err_name);
    unlink(err_name);
    char out_name[] = "/tmp/vyx-out-XXXXXX";
    out_fd_ = mkstemp(out_name);
    unlink(out_name);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out_fd_, 1);
      dup2(err_fd_, 2);
      close(in[1]);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        child_failed("chdir", cwd.c_str());
      setenv("TZ", program_zone, 1);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      child_failed("execv", args[0]);
    }
    close(in[0]);
    stdin_fd_ = in[1];
  }
  ~PipedProgram() {
    close_stdin();
    if (pid_ > 0 && !exited_) waitpid(pid_, &status_, 0);
    close(out_fd_);
    close(err_fd_);
  }
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;

  std::string err() const { return slurp(err_fd_); }
  std::string out() const { return slurp(out_fd_); }

  // Waits up to `ms` for the standard error to hold `text`.
  bool err_shows(const std::string& text, int ms) const {
    for (int waited = 0; waited <= ms; waited += 10) {
      if (err().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // True when the program has ended (it is then reaped).
  bool exited() {
    if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }

  void write_stdin(const std::string& text) {
    if (write(stdin_fd_, text.data(), text.size()) < 0) std::abort();
  }
  void close_stdin() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    stdin_fd_ = -1;
  }

  // Waits for the end: the exit code, -1 when it did not exit normally.
  int wait() {
    if (!exited_) waitpid(pid_, &status_, 0);
    exited_ = true;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  static std::string slurp(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(fd, buf, sizeof buf, at)) > 0) {
      s.append(buf, static_cast<size_t>(n));
      at += n;
    }
    return s;
  }

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int status_ = 0;
  bool exited_ = false;
};

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_PIPED_PROGRAM_H_
