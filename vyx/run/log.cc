// log_message, log_config_error and shutdown: the screen and log output of
// Vyx by level, configuration error reports, and the orderly stop with its
// run summary.
#include "vyx/run/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>

#include "vyx/check/check.h"
#include "vyx/config/tokenizer.h"
#include "vyx/context.h"
#include "vyx/message/error_stats_message.h"
#include "vyx/packet/formats.h"
#include "vyx/packet/scan.h"
#include "vyx/packet/writer.h"

namespace vyx {
namespace {

// A formatted line, on the stack when it fits, so that the lines of an
// orderly stop still come out when memory has run out.
class formatted_text {
 public:
  formatted_text(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small_, sizeof small_, format, copy);
    va_end(copy);
    if (n <= 0) return;
    size_t len = static_cast<size_t>(n);
    if (len < sizeof small_) {
      view_ = std::string_view(small_, len);
      return;
    }
    big_.resize(len + 1);
    std::vsnprintf(big_.data(), big_.size(), format, args);
    big_.resize(len);
    view_ = big_;
  }
  formatted_text(const formatted_text&) = delete;
  formatted_text& operator=(const formatted_text&) = delete;
  std::string_view view() const { return view_; }

 private:
  char small_[2048];
  std::string big_;
  std::string_view view_;
};

void write_error_screen(Context& cx, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void write_error_screen(Context& cx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatted_text text(format, args);
  va_end(args);
  cx.env.write_console(Console::err, text.view());
}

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

// Write errors on the log are not reported: there is nowhere to report
// them that the operator would read instead.
void write_log(Context& cx, std::string_view text) {
  if (cx.run.log_file) cx.run.log_file->write(text.data(), text.size(), nullptr);
}

void emit(Context& cx, int16_t level, std::string_view text) {
  const general_info_t& g = cx.config.general_info;
  RunState& r = cx.run;
  const bool to_log =
      r.log_file && (level == 0 || level <= static_cast<int16_t>(g.Log_Level));
  if (level == 0) {
    // Errors, and the start and end lines, go out at once, after what was
    // held back, so that the log and the screen keep the order of events.
    flush_log(cx);
    cx.env.write_console(Console::err, text);
    if (to_log) write_log(cx, text);
    return;
  }
  if (level <= static_cast<int16_t>(g.Log_Screen_Level))
    hold(r.screen_pending, text, [&](std::string_view t) {
      cx.env.write_console(Console::out, t);
    });
  if (to_log)
    hold(r.log_pending, text, [&](std::string_view t) { write_log(cx, t); });
}

const char* plural(unsigned n) { return n == 1 ? "" : "s"; }

// At a stop that cannot finish them: nothing unfinished takes a packet
// name, and no step of it may allocate.
void drop_unfinished_packets(Context& cx) {
  try {
    drop_finished_packets(cx);
    discard_outgoing_packet_file(cx, cx.packet.outgoing_packet_file);
    discard_outgoing_packet_file(cx, cx.packet.outgoing_error_file);
  } catch (const std::bad_alloc&) {
  }
}

void release_buffer(Context& cx, uint8_t*& buffer) {
  if (!buffer) return;
  free_memory(cx, buffer);
  buffer = nullptr;
}

}  // namespace

void flush_log(Context& cx) {
  RunState& r = cx.run;
  if (r.screen_pending.used != 0) {
    cx.env.write_console(Console::out,
                         std::string_view(r.screen_pending.text,
                                          r.screen_pending.used));
    r.screen_pending.used = 0;
  }
  if (r.log_pending.used != 0) {
    write_log(cx, std::string_view(r.log_pending.text, r.log_pending.used));
    r.log_pending.used = 0;
  }
}

namespace {

// Whether a line of the level reaches the screen or the log.
bool shown(const Context& cx, int16_t level) {
  const general_info_t& g = cx.config.general_info;
  return level == 0 || level <= static_cast<int16_t>(g.Log_Screen_Level) ||
         (cx.run.log_file && level <= static_cast<int16_t>(g.Log_Level));
}

}  // namespace

void log_message(Context& cx, int16_t level, const char* format, ...) {
  // A line for neither target is not formatted at all: the detail levels
  // are asked for every message.
  if (!shown(cx, level)) return;
  va_list args;
  va_start(args, format);
  formatted_text text(format, args);
  va_end(args);
  emit(cx, level, text.view());
}

void log_text(Context& cx, int16_t level, std::string_view text) {
  if (shown(cx, level)) emit(cx, level, text);
}

void log_config_error(Context& cx, int16_t code, const char* format, ...) {
  unsigned line = 0;
  unsigned column = 0;
  const char* name = "";
  if (const config_file* f = cx.config.current_file.get()) {
    name = f->name ? f->name : "";
    if (f->column != 0) {
      line = f->line;
      column = f->column;
    } else {
      // Just after a line feed: the error belongs to the line that ended.
      line = static_cast<uint16_t>(f->line - 1);
      column = f->prior_column;
    }
  }
  // The screen only: the log file is not open while the configuration is
  // being read.
  flush_log(cx);
  write_error_screen(
      cx, "Error in config file \"%s\" at or near line %u, column %u.\n",
      name, line, column);
  va_list args;
  va_start(args, format);
  {
    formatted_text text(format, args);
    cx.env.write_console(Console::err, text.view());
  }
  va_end(args);
  cx.env.write_console(Console::err, "\n");
  shutdown(cx, code);
}

namespace {

// The error-statistics netmail, in an error packet of its own: the one of
// a packet the stop interrupted was thrown away with what else was made
// for that packet.
void send_error_statistics(Context& cx, bool successful) {
  RunState& r = cx.run;
  PacketState& p = cx.packet;
  uint32_t& when = cx.message.message_start_time;
  build_error_packet_header(cx, static_cast<time_t>(when));
  packet_sink out(cx, p.outgoing_error_file);
  write_error_stats_message(
      out,
      run_figures{successful, r.total_messages, r.total_bad_messages,
                  r.total_packets, r.total_time},
      r.error_stats, error_table, cx.config.def, when);
}

// The header grows by this run's figures and the file is written, only
// when this run read it; a file that could not be written, or was not read
// whole, means the run does not end as a success.
void keep_statistics(Context& cx, int16_t& code) {
  StatsState& st = cx.stats;
  if (st.not_kept) {
    if (code == 0) code = exit_statistics_failed;
    return;
  }
  if (!st.write_at_end) return;
  const RunState& r = cx.run;
  calendar_time stop_tm = r.start_tm;
  std::tm tm{};
  if (r.stop_calendar_time != 0 && localtime_r(&r.stop_calendar_time, &tm))
    stop_tm = to_calendar_time(tm);
  update_stat_header(st.header,
                     run_totals{r.total_bytes, r.total_messages,
                                r.total_bad_messages, r.total_packets,
                                r.total_bad_packets, r.total_time},
                     stop_tm, code);
  const char* file = cx.config.general_info.Stat_File;
  stats_write_result w = write_statistics(cx.env, file, st.nodes, st.header);
  stats_log_line line = write_statistics_log(w, file);
  if (!line.text.empty()) log_message(cx, line.level, "%s", line.text.c_str());
  if (!w.ok() && code == 0) code = exit_statistics_failed;
}

}  // namespace

void release_inbound_lock(Context& cx) {
  RunState& r = cx.run;
  // Removed while it is still held, so that no other run takes a lock on a
  // file that is going.
  if (!r.inbound_lock) return;
  cx.env.remove(r.inbound_lock_path, nullptr);
  r.inbound_lock.reset();
}

void shutdown(Context& cx, int16_t code) {
  RunState& r = cx.run;
  const general_info_t& g = cx.config.general_info;
  r.stop_time = cx.env.monotonic_ns();
  if (!cx.env.calendar_time(&r.stop_calendar_time)) r.stop_calendar_time = 0;
  int64_t elapsed = r.stop_time - r.start_time;
  // Whole seconds, truncated, kept in 16 bits like the statistics field.
  r.total_time = static_cast<uint16_t>(elapsed > 0 ? elapsed / 1000000000 : 0);

  // The packets are finished first, since only a packet done with counts;
  // then the statistics are kept, before the summary is shown, so that a
  // file that cannot be written is already counted in the summary's word
  // and the exit code, and before the error-statistics netmail, so that it
  // can say how the run ended; only a failure of that last error packet
  // itself comes too late for the statistics header.
  try {
    finish_packets_on_stop(cx);
  } catch (const std::bad_alloc&) {
    // Memory ran out while finishing: what is unfinished goes (it never
    // took a packet name, and every incoming packet is still whole), and
    // the stop goes on without allocating.
    drop_unfinished_packets(cx);
    log_message(cx, 0, "Could not allocate memory.\n");
    if (code == 0) code = exit_out_of_memory;
  }
  if (code == 0 && r.packet_failed) code = exit_packet_failed;
  try {
    keep_statistics(cx, code);
  } catch (const std::bad_alloc&) {
    // The old statistics file is replaced only once the new one is whole.
    log_message(cx, 0, "Could not allocate memory.\n");
    if (code == 0) code = exit_out_of_memory;
  }
  try {
    // In an error packet of its own: one a stop interrupted was thrown away.
    if (r.total_bad_messages != 0 && g.Mail_Error_Stats) {
      send_error_statistics(cx, code == 0);
      publish_last_error_packet(cx);
    }
  } catch (const std::bad_alloc&) {
    drop_unfinished_packets(cx);
    log_message(cx, 0, "Could not allocate memory.\n");
    if (code == 0) code = exit_out_of_memory;
  }
  // The last error packet could not be written.
  if (code == 0 && r.packet_failed) code = exit_packet_failed;
  try {
    close_own_record(cx);
  } catch (const std::bad_alloc&) {
    log_message(cx, 0, "Could not allocate memory.\n");
    if (code == 0) code = exit_out_of_memory;
  }
  if (code == 0 && r.record_failed) code = exit_statistics_failed;

  log_message(cx, 0,
              "\nVyx ended %s.\n%u message%s (%u bad) in %u packet%s.  "
              "Processed in %u second%s.\n",
              code != 0 ? "UNSUCCESSFULLY" : "successfully",
              unsigned{r.total_messages}, plural(r.total_messages),
              unsigned{r.total_bad_messages}, unsigned{r.total_packets},
              plural(r.total_packets), unsigned{r.total_time},
              plural(r.total_time));
  // A line of its own, so that the one above reads as it always has.
  if (g.Mail_Unpack_Bundles && r.bundles_found != 0)
    log_message(cx, 0, "%u bundle%s: %u unpacked, %u set aside, %u not unpacked.\n",
                unsigned{r.bundles_found}, plural(r.bundles_found),
                unsigned{r.bundles_unpacked}, unsigned{r.bundles_set_aside},
                unsigned{r.bundles_found - r.bundles_unpacked -
                         r.bundles_set_aside});
  log_message(cx, 0, "\n");

  if (r.total_bad_messages != 0 && g.Log_Error_Stats) {
    log_message(cx, 0, "Error statistics:\n\n");
    for (size_t i = 0; i < failure_code_count; ++i)
      if (r.error_stats[i] != 0)
        log_message(cx, 0, "%5u : %s\n", unsigned{r.error_stats[i]},
                    error_table[i].summary);
    log_message(cx, 0, "\n");
  }

  flush_log(cx);
  if (r.log_file) {
    // The run separator goes to the log only, never to the screen.
    static constexpr char separator[] =
        "\n=============================================================="
        "================\n";
    static_assert(sizeof separator == 78 + 3);
    r.log_file->write(separator, sizeof separator - 1, nullptr);
    r.log_file->close(nullptr);
    r.log_file.reset();
  }

  release_inbound_lock(cx);

  PacketState& p = cx.packet;
  release_buffer(cx, p.incoming_packet_file.buffer);
  release_buffer(cx, p.outgoing_packet_file.buffer);
  release_buffer(cx, p.outgoing_error_file.buffer);
  release_buffer(cx, r.w);

  throw ExitRequest{code};
}

}  // namespace vyx
