// Every line Vyx shows or records, configuration errors, and the one
// orderly stop.
#ifndef VYX_RUN_LOG_H_
#define VYX_RUN_LOG_H_

#include <cstdint>
#include <string_view>

#include "vyx/exit_code.h"

namespace vyx {

struct Context;

// Thrown by shutdown once its work is done; run_vyx catches it and returns
// the code, so the process ends in main and tests never end their own.
struct ExitRequest {
  int code;
};

// Level 0 always reaches standard error and the log file; levels 1 to 4
// reach standard output up to Log.Screen_Level and the log up to Log.Level.
// Lines of levels 1 to 4 are held back until flush_log, the next level-0
// line or the stop, so that both targets get them in few writes and in the
// order they were made; a level-0 line goes out at once, after them.
void log_message(Context& cx, int16_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A text as it stands, as log_message would show it: for the progress
// mark of every message, which is worth no formatting.
void log_text(Context& cx, int16_t level, std::string_view text);

// Writes out what log_message holds back for the log and the screen. The
// packet pass calls it at the end of every packet; shutdown at the stop.
void flush_log(Context& cx);

// Names the configuration file, line and column, then the message, and
// stops with the code.
[[noreturn]] void log_config_error(Context& cx, exit_code code,
                                   const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The one orderly stop. It allocates nothing that could fail it: run out
// of memory, it still finishes and exits (with code 4 where it had 0).
[[noreturn]] void shutdown(Context& cx, exit_code code);
// Lets go of the inbound's lock, and removes its file, when the run holds
// it: at the stop, and at the one exit that does not pass through it.
void release_inbound_lock(Context& cx);

}  // namespace vyx

#endif  // VYX_RUN_LOG_H_
