// The log's targets by level, the lines held back, the separator that ends
// a run's part of the log, and a log file that cannot be written.
#include "vyx/log/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/format.h"

namespace vyx {
namespace {

// Appends to what is held back for one target, writing out first when the
// text does not fit; a text as long as the whole buffer goes out by itself.
template <typename Write>
void hold(pending_output& p, std::string_view text, Write&& write) {
  if (text.size() > pending_output::capacity - p.used && p.used != 0) {
    write(std::string_view(p.text, p.used));
    p.used = 0;
  }
  if (text.size() >= pending_output::capacity) {
    write(text);
    return;
  }
  std::memcpy(p.text + p.used, text.data(), text.size());
  p.used += text.size();
}

// A line on standard error alone, at once.
void tell(Env& env, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void tell(Env& env, const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatted_text line(format, args);
  va_end(args);
  env.write_console(Console::err, line.view());
}

}  // namespace

void Log::write_file(std::string_view text) {
  if (!file_ || file_failed_) return;
  std::string why;
  if (!file_->write(text.data(), text.size(), &why)) file_failure(why);
}

// Standard error is the one place left to say so; said once, since every
// later write would fail alike.
void Log::file_failure(const std::string& why) {
  file_failed_ = true;
  tell(env_, "\nCould not write log file \"%s\": %s.\n", file_name_.c_str(),
       why.c_str());
}

bool Log::shown(int16_t level) const {
  return level == 0 || level <= static_cast<int16_t>(screen_level_) ||
         (file_ && level <= static_cast<int16_t>(log_level_));
}

void Log::emit(int16_t level, std::string_view text) {
  const bool to_file =
      file_ && (level == 0 || level <= static_cast<int16_t>(log_level_));
  if (level == 0) {
    // Errors, and the start and end lines, go out at once, after what was
    // held back, so that the log and the screen keep the order of events.
    flush();
    env_.write_console(Console::err, text);
    if (to_file) write_file(text);
    return;
  }
  if (level <= static_cast<int16_t>(screen_level_))
    hold(screen_pending_, text,
         [&](std::string_view t) { env_.write_console(Console::out, t); });
  if (to_file)
    hold(file_pending_, text, [&](std::string_view t) { write_file(t); });
}

void Log::message(int16_t level, const char* format, ...) {
  // A line for neither target is not formatted at all: the detail levels
  // are asked for every message.
  if (!shown(level)) return;
  va_list args;
  va_start(args, format);
  formatted_text line(format, args);
  va_end(args);
  emit(level, line.view());
}

void Log::text(int16_t level, std::string_view text) {
  if (shown(level)) emit(level, text);
}

void Log::screen_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  screen_error(format, args);
  va_end(args);
}

void Log::screen_error(const char* format, va_list args) {
  flush();
  formatted_text line(format, args);
  env_.write_console(Console::err, line.view());
}

void Log::flush() {
  if (screen_pending_.used != 0) {
    env_.write_console(Console::out, std::string_view(screen_pending_.text,
                                                      screen_pending_.used));
    screen_pending_.used = 0;
  }
  if (file_pending_.used != 0) {
    write_file(std::string_view(file_pending_.text, file_pending_.used));
    file_pending_.used = 0;
  }
}

void Log::close_with_separator() {
  flush();
  if (!file_) return;
  // The run separator goes to the log only, never to the screen.
  static constexpr char separator[] =
      "\n=============================================================="
      "================\n";
  static_assert(sizeof separator == 78 + 3);
  write_file(std::string_view(separator, sizeof separator - 1));
  close();
}

void Log::close() {
  flush();
  if (!file_) return;
  // A file system that writes late (NFS) tells its failure only here.
  std::string why;
  if (!file_->close(&why) && !file_failed_) file_failure(why);
  file_.reset();
}

}  // namespace vyx
