// shutdown, the one orderly stop: the packets finished, the statistics
// kept, the run summary and the error statistics, the error-statistics
// netmail, the record of own packets, and the log's end.
#include "vyx/run/stop.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>

#include "common/format.h"
#include "vyx/check/check.h"
#include "vyx/config/tokenizer.h"
#include "vyx/run/context.h"
#include "vyx/memory/memory.h"
#include "vyx/compose/error_stats_message.h"
#include "vyx/inbound/formats.h"
#include "vyx/run/pass.h"
#include "vyx/outbound/writer.h"
#include "vyx/run/inbound_lock.h"

namespace vyx {
namespace {

void release_buffer(Arena& arena, uint8_t*& buffer) {
  if (!buffer) return;
  arena.free_memory(buffer);
  buffer = nullptr;
}

// The code the run ends with, as it stands: a log file that could not be
// written turns a success into 38, since the run left no whole record;
// any other failure is the worse news and keeps its own code.
exit_code with_log(exit_code code, const Log& log) {
  return code == exit_code::success && log.file_failed() ? exit_code::log_failed
                                                         : code;
}

// The error-statistics netmail, in an error packet of its own: the one of
// a packet the stop interrupted was thrown away with what else was made
// for that packet.
// False when its packet could not be written.
bool send_error_statistics(Env& env, Log& log, PacketWriter& writer,
                           PacketState& p, own_packets& own, const RunState& r,
                           const message_settings& def, uint32_t& when,
                           bool successful) {
  p.error_packet_header =
      build_error_packet_header(env, def, static_cast<time_t>(when));
  packet_file& e = p.outgoing_error_file;
  packet_sink out(writer, e);
  write_error_stats_message(
      out, env,
      run_figures{successful, r.total_messages, r.total_bad_messages,
                  r.total_packets, r.total_time},
      r.error_stats, error_table, def, when);
  if (!e.stream) return !e.failed;
  writer.close_outgoing_packet_file(e, nullptr);
  if (!e.complete) return false;
  const std::string temp = e.temp_name;
  if (!writer.publish_error_packet(e, [&](const std::string& target) {
        return vouch_own(env, log, own, {{temp, target}}, true);
      }))
    return false;
  note_own(env, own, e.name);
  return true;
}

// The header grows by this run's figures and the file is written, only
// when this run read it; a file that could not be written, or was not read
// whole, means the run does not end as a success.
void keep_statistics(Env& env, Log& log, StatsState& st, const RunState& r,
                     const char* file, exit_code& code) {
  if (st.not_kept) {
    if (code == exit_code::success) code = exit_code::statistics_failed;
    return;
  }
  if (!st.write_at_end) return;
  calendar_time stop_tm = r.start_tm;
  std::tm tm{};
  if (r.stop_calendar_time != 0 && env.local_time(r.stop_calendar_time, &tm))
    stop_tm = to_calendar_time(tm);
  update_stat_header(st.header,
                     run_totals{r.total_bytes, r.total_messages,
                                r.total_bad_messages, r.total_packets,
                                r.total_bad_packets, r.total_time},
                     stop_tm, exit_status(with_log(code, log)));
  stats_write_result w = write_statistics(env, file, st.nodes, st.header);
  stats_log_line line = write_statistics_log(w, file);
  if (!line.text.empty()) log.message(line.level, "%s", line.text.c_str());
  if (!w.ok() && code == exit_code::success) code = exit_code::statistics_failed;
}

// The clocks at the stop, and the run's time from them.
void take_stop_time(Env& env, RunState& r) {
  r.stop_time = env.monotonic_ns();
  if (!env.calendar_time(&r.stop_calendar_time)) r.stop_calendar_time = 0;
  int64_t elapsed = r.stop_time - r.start_time;
  // Whole seconds, truncated, kept in 16 bits like the statistics field.
  r.total_time = static_cast<uint16_t>(elapsed > 0 ? elapsed / 1000000000 : 0);
}

// The guarded steps of the stop, in their order: the packets are finished
// first, since only a packet done with counts; then the statistics are
// kept, before the summary is shown, so that a file that cannot be written
// is already counted in the summary's word and the exit code, and before
// the error-statistics netmail, so that it can say how the run ended; only
// a failure of that last error packet itself, or of writing the record of
// own packets after it, comes too late for the statistics header.
// Each step turns a success into the code of what it found failed.
void finish_packets(Context& cx, PacketPass& pass, exit_code& code) {
  pass.finish_packets_on_stop();
  if (code == exit_code::success && cx.run.packet_failed)
    code = exit_code::packet_failed;
  // A record that could not be read is known since the pass began.
  if (code == exit_code::success && cx.run.record_failed)
    code = exit_code::statistics_failed;
}

// The old statistics file is replaced only once the new one is whole.
void keep_run_statistics(Context& cx, PacketPass&, exit_code& code) {
  keep_statistics(cx.env, cx.log, cx.stats, cx.run,
                  cx.config.general_info.Stat_File, code);
}

// In an error packet of its own: one a stop interrupted was thrown away.
void send_run_error_statistics(Context& cx, PacketPass&, exit_code& code) {
  RunState& r = cx.run;
  if (r.total_bad_messages != 0 && cx.config.general_info.Mail_Error_Stats &&
      !send_error_statistics(cx.env, cx.log, cx.writer, cx.packet,
                             cx.packet.own, r, cx.config.def,
                             cx.message.message_start_time,
                             with_log(code, cx.log) == exit_code::success))
    r.packet_failed = true;
  // The last error packet could not be written.
  if (code == exit_code::success && r.packet_failed) code = exit_code::packet_failed;
}

void close_own_record(Context& cx, PacketPass& pass, exit_code& code) {
  if (!pass.close_own_record()) cx.run.record_failed = true;
  if (code == exit_code::success && cx.run.record_failed)
    code = exit_code::statistics_failed;
}

struct stop_step {
  void (*run)(Context&, PacketPass&, exit_code&);
  // Memory ran out in a step that makes packets: what is unfinished goes
  // (it never took a packet name, and every incoming packet is still
  // whole), and the stop goes on without allocating.
  bool drop_unfinished_on_exhaustion;
};

constexpr stop_step stop_steps[] = {
    {finish_packets, true},
    {keep_run_statistics, false},
    {send_run_error_statistics, true},
    {close_own_record, false},
};

// Runs every step, whatever the one before it met; memory running out is
// told once for each step it stops, and ends a successful run with 4.
exit_code run_stop_steps(Context& cx, PacketPass& pass, exit_code code) {
  for (const stop_step& step : stop_steps) {
    try {
      step.run(cx, pass, code);
    } catch (const std::bad_alloc&) {
      if (step.drop_unfinished_on_exhaustion) pass.drop_unfinished_packets();
      cx.log.message(0, "Could not allocate memory.\n");
      if (code == exit_code::success) code = exit_code::out_of_memory;
    }
  }
  return code;
}

// The run summary, the count of bundles, the information held back and
// the mail set aside.
void log_summary(Log& log, const RunState& r, const general_info_t& g,
                 exit_code code) {
  log.message(0,
              "\nVyx ended %s%s.\n%u message%s (%u bad) in %u packet%s.  "
              "Processed in %u second%s.\n",
              with_log(code, log) != exit_code::success ? "UNSUCCESSFULLY"
                                                        : "successfully",
              r.trial ? " (trial run, nothing was changed)" : "",
              unsigned{r.total_messages}, plural(r.total_messages),
              unsigned{r.total_bad_messages}, unsigned{r.total_packets},
              plural(r.total_packets), unsigned{r.total_time},
              plural(r.total_time));
  // A line of its own, so that the one above reads as it always has.
  if (g.Mail_Unpack_Bundles && r.bundles_found != 0)
    log.message(
        0, "%u bundle%s: %u unpacked, %u set aside, %u not unpacked.\n",
        unsigned{r.bundles_found}, plural(r.bundles_found),
        unsigned{r.bundles_unpacked}, unsigned{r.bundles_set_aside},
        unsigned{r.bundles_found - r.bundles_unpacked - r.bundles_set_aside});
  if (r.total_held_back != 0)
    log.message(0,
                "%u information message%s held back (Info.Max_Per_Packet "
                "= %u, Info.Max_Per_Run = %u).\n",
                unsigned{r.total_held_back}, plural(r.total_held_back),
                unsigned{g.Info_Max_Per_Packet}, unsigned{g.Info_Max_Per_Run});
  // Mail set aside waits for the operator whatever the exit code says, so
  // it is told at level 0, where even a quiet run is seen.
  if (r.total_bad_packets != 0 || r.bundles_set_aside != 0)
    log.message(0,
                "%u packet%s and %u bundle%s set aside: ask the links "
                "that sent them to send them again.\n",
                unsigned{r.total_bad_packets}, plural(r.total_bad_packets),
                unsigned{r.bundles_set_aside}, plural(r.bundles_set_aside));
  log.message(0, "\n");
}

void log_error_statistics(Log& log, const RunState& r,
                          const general_info_t& g) {
  if (r.total_bad_messages == 0 || !g.Log_Error_Stats) return;
  log.message(0, "Error statistics:\n\n");
  for (size_t i = 0; i < failure_code_count; ++i)
    if (r.error_stats[i] != 0)
      log.message(0, "%5u : %s\n", unsigned{r.error_stats[i]},
                  error_table[i].summary);
  log.message(0, "\n");
}

void release_buffers(Arena& arena, PacketState& p, RunState& r) {
  release_buffer(arena, p.incoming_packet_file.buffer);
  release_buffer(arena, p.outgoing_packet_file.buffer);
  release_buffer(arena, p.outgoing_error_file.buffer);
  release_buffer(arena, r.w);
}

}  // namespace

int shutdown(Context& cx, exit_code code) {
  RunState& r = cx.run;
  const general_info_t& g = cx.config.general_info;
  take_stop_time(cx.env, r);
  PacketPass pass = packet_pass_of(cx);
  code = run_stop_steps(cx, pass, code);
  // What failed in a trial may be another run's doing: then it is none of
  // the trial's.
  if ((code == exit_code::success || code == exit_code::packet_failed ||
       code == exit_code::statistics_failed) &&
      changed_under_trial(cx.log, r, g.Mail_Inbound))
    code = exit_code::inbound_locked;
  log_summary(cx.log, r, g, code);
  log_error_statistics(cx.log, r, g);
  cx.log.close_with_separator();
  release_inbound_lock(r);
  // Also a write of the summary or the separator, or the close, that failed.
  code = with_log(code, cx.log);
  release_buffers(cx.arena, cx.packet, r);
  return exit_status(code);
}

}  // namespace vyx
