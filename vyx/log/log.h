// The log of a run: every line Vyx shows or records passes through it, to
// the screen and to the log file according to its level. It knows nothing
// of the rest of the program: the driver gives it the levels once the
// configuration is read, and the file once it is open.
//
// Level 0 always reaches standard error and the log file; levels 1 to 4
// reach standard output up to the screen level and the log file up to the
// log level. Lines of levels 1 to 4 are held back until flush(), the next
// level-0 line or the end, so that both targets get them in few writes and
// in the order they were made; a level-0 line goes out at once, after them.
//
// The first write (or the close) of the log file that fails is told on
// standard error, with the file's name and the reason; the file is not
// written again in the run, so that it ends where the fault cut it rather
// than go on past a hole, and file_failed() tells the driver.
#ifndef VYX_LOG_LOG_H_
#define VYX_LOG_LOG_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/env.h"

namespace vyx {

// Lines on their way to one target, held back so that a progress mark
// costs no system call of its own. A fixed array: it never grows, and it
// is there when memory has run out.
struct pending_output {
  static constexpr size_t capacity = 8192;
  size_t used = 0;
  char text[capacity];
};

class Log {
 public:
  explicit Log(Env& env) : env_(env) {}
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // The highest levels that reach the log file and the screen; both 0 until
  // the configuration is read.
  void set_levels(uint16_t log_level, uint16_t screen_level) {
    log_level_ = log_level;
    screen_level_ = screen_level;
  }
  uint16_t log_level() const { return log_level_; }
  // The log file, once open, and its name as the operator gave it (for
  // the line that tells of a failed write); none: the screen alone.
  void set_file(std::unique_ptr<File> file, std::string name = "") {
    file_ = std::move(file);
    file_name_ = std::move(name);
  }
  bool has_file() const { return file_ != nullptr; }
  // A write or the close of the log file failed in this run: the log is
  // not the whole record of the run.
  bool file_failed() const { return file_failed_; }

  // A formatted line; the arguments are never taken as a format.
  void message(int16_t level, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // A text as it stands, as message() would show it: for the progress mark
  // of every message, which is worth no formatting.
  void text(int16_t level, std::string_view text);
  // On standard error only, never in the log file, after what was held
  // back: the reports that come before the log file can be open.
  void screen_error(const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  void screen_error(const char* format, va_list args)
      __attribute__((format(printf, 2, 0)));

  // Writes out what is held back for the log file and the screen.
  void flush();
  // The end of the run's part of the log: what is held back, the separator
  // line (the log file only) and the file closed.
  void close_with_separator();
  // Closes the log file without the separator (the one exit that does not
  // pass through the orderly stop).
  void close();

 private:
  bool shown(int16_t level) const;
  void emit(int16_t level, std::string_view text);
  void write_file(std::string_view text);
  void file_failure(const std::string& why);

  Env& env_;
  uint16_t log_level_ = 0;
  uint16_t screen_level_ = 0;
  std::unique_ptr<File> file_;
  std::string file_name_;
  bool file_failed_ = false;
  pending_output file_pending_;
  pending_output screen_pending_;
};

}  // namespace vyx

#endif  // VYX_LOG_LOG_H_
