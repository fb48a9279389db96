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

// The clocks read when the stop began: the run's time and, for the
// statistics period's end, the calendar time (0 when the system could not
// tell it).
struct stop_clock {
  time_t calendar_time = 0;
  uint16_t total_time = 0;
};

// The error-statistics netmail, in an error packet of its own: the one of
// a packet the stop interrupted was thrown away with what else was made
// for that packet.
// False when its packet could not be written.
bool send_error_statistics(Env& env, Log& log, PacketWriter& writer,
                           PacketState& p, own_packets& own,
                           const pass_tally& t, uint16_t total_time,
                           const message_settings& def, uint32_t& when,
                           bool successful) {
  p.error_packet_header =
      build_error_packet_header(env, def, static_cast<time_t>(when));
  packet_file& e = p.outgoing_error_file;
  packet_sink out(writer, e);
  write_error_stats_message(
      out, env,
      run_figures{successful, t.messages, t.bad_messages, t.packets,
                  total_time},
      t.error_stats, error_table, def, when);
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
                     const pass_tally& t, const stop_clock& clock,
                     const char* file, exit_code& code) {
  if (st.not_kept) {
    if (code == exit_code::success) code = exit_code::statistics_failed;
    return;
  }
  if (!st.write_at_end) return;
  calendar_time stop_tm = r.start_tm;
  std::tm tm{};
  if (clock.calendar_time != 0 && env.local_time(clock.calendar_time, &tm))
    stop_tm = to_calendar_time(tm);
  update_stat_header(st.header,
                     run_totals{t.bytes, t.messages, t.bad_messages, t.packets,
                                t.bad_packets, clock.total_time},
                     stop_tm, exit_status(with_log(code, log)));
  stats_write_result w = write_statistics(env, file, st.nodes, st.header);
  stats_log_line line = write_statistics_log(w, file);
  if (!line.text.empty()) log.message(line.level, "%s", line.text.c_str());
  if (!w.ok() && code == exit_code::success) code = exit_code::statistics_failed;
}

// The clocks at the stop, and the run's time from them.
stop_clock take_stop_time(Env& env, const RunState& r) {
  stop_clock clock;
  const int64_t stop_time = env.monotonic_ns();
  if (!env.calendar_time(&clock.calendar_time)) clock.calendar_time = 0;
  int64_t elapsed = stop_time - r.start_time;
  // Whole seconds, truncated, kept in 16 bits like the statistics field.
  clock.total_time =
      static_cast<uint16_t>(elapsed > 0 ? elapsed / 1000000000 : 0);
  return clock;
}

// A packet, the inbound or a bundle met a fault of the machine.
bool packet_failed(const Context& cx) {
  return cx.tally.packet_failed || cx.run.bundle_failed;
}

// The guarded steps of the stop, in their order: the packets are finished
// first, since only a packet done with counts; then the statistics are
// kept, before the summary is shown, so that a file that cannot be written
// is already counted in the summary's word and the exit code, and before
// the error-statistics netmail, so that it can say how the run ended; only
// a failure of that last error packet itself, or of writing the record of
// own packets after it, comes too late for the statistics header.
// Each step turns a success into the code of what it found failed; what
// the pass found is in its tally, what the stop finds is the step's own.
void finish_packets(Context& cx, PacketPass& pass, const stop_clock&,
                    exit_code& code) {
  pass.finish_packets_on_stop();
  if (code == exit_code::success && packet_failed(cx))
    code = exit_code::packet_failed;
  // A record that could not be read is known since the pass began.
  if (code == exit_code::success && cx.tally.record_failed)
    code = exit_code::statistics_failed;
}

// The old statistics file is replaced only once the new one is whole.
void keep_run_statistics(Context& cx, PacketPass&, const stop_clock& clock,
                         exit_code& code) {
  keep_statistics(cx.env, cx.log, cx.stats, cx.run, cx.tally, clock,
                  cx.config.general_info.Stat_File, code);
}

// In an error packet of its own: one a stop interrupted was thrown away.
void send_run_error_statistics(Context& cx, PacketPass&,
                               const stop_clock& clock, exit_code& code) {
  const pass_tally& t = cx.tally;
  // The last error packet could not be written.
  const bool not_sent =
      t.bad_messages != 0 && cx.config.general_info.Mail_Error_Stats &&
      !send_error_statistics(cx.env, cx.log, cx.writer, cx.packet,
                             cx.packet.own, t, clock.total_time, cx.config.def,
                             cx.message.message_start_time,
                             with_log(code, cx.log) == exit_code::success);
  if (code == exit_code::success && (not_sent || packet_failed(cx)))
    code = exit_code::packet_failed;
}

void close_own_record(Context& cx, PacketPass& pass, const stop_clock&,
                      exit_code& code) {
  const bool kept = pass.close_own_record();
  if (code == exit_code::success && (!kept || cx.tally.record_failed))
    code = exit_code::statistics_failed;
}

struct stop_step {
  void (*run)(Context&, PacketPass&, const stop_clock&, exit_code&);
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
exit_code run_stop_steps(Context& cx, PacketPass& pass,
                         const stop_clock& clock, exit_code code) {
  for (const stop_step& step : stop_steps) {
    try {
      step.run(cx, pass, clock, code);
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
void log_summary(Log& log, const RunState& r, const pass_tally& t,
                 uint16_t total_time, const general_info_t& g,
                 exit_code code) {
  log.message(0,
              "\nVyx ended %s%s.\n%u message%s (%u bad) in %u packet%s.  "
              "Processed in %u second%s.\n",
              with_log(code, log) != exit_code::success ? "UNSUCCESSFULLY"
                                                        : "successfully",
              r.trial ? " (trial run, nothing was changed)" : "",
              unsigned{t.messages}, plural(t.messages),
              unsigned{t.bad_messages}, unsigned{t.packets}, plural(t.packets),
              unsigned{total_time}, plural(total_time));
  // A line of its own, so that the one above reads as it always has.
  if (g.Mail_Unpack_Bundles && r.bundles_found != 0)
    log.message(
        0, "%u bundle%s: %u unpacked, %u set aside, %u not unpacked.\n",
        unsigned{r.bundles_found}, plural(r.bundles_found),
        unsigned{r.bundles_unpacked}, unsigned{r.bundles_set_aside},
        unsigned{r.bundles_found - r.bundles_unpacked - r.bundles_set_aside});
  if (t.held_back != 0)
    log.message(0,
                "%u information message%s held back (Info.Max_Per_Packet "
                "= %u, Info.Max_Per_Run = %u).\n",
                unsigned{t.held_back}, plural(t.held_back),
                unsigned{g.Info_Max_Per_Packet}, unsigned{g.Info_Max_Per_Run});
  // Mail set aside waits for the operator whatever the exit code says, so
  // it is told at level 0, where even a quiet run is seen.
  if (t.bad_packets != 0 || r.bundles_set_aside != 0)
    log.message(0,
                "%u packet%s and %u bundle%s set aside: ask the links "
                "that sent them to send them again.\n",
                unsigned{t.bad_packets}, plural(t.bad_packets),
                unsigned{r.bundles_set_aside}, plural(r.bundles_set_aside));
  log.message(0, "\n");
}

void log_error_statistics(Log& log, const pass_tally& t,
                          const general_info_t& g) {
  if (t.bad_messages == 0 || !g.Log_Error_Stats) return;
  log.message(0, "Error statistics:\n\n");
  for (size_t i = 0; i < failure_code_count; ++i)
    if (t.error_stats[i] != 0)
      log.message(0, "%5u : %s\n", unsigned{t.error_stats[i]},
                  error_table[i].summary);
  log.message(0, "\n");
}

void release_buffers(Arena& arena, PacketState& p) {
  release_buffer(arena, p.incoming_packet_file.buffer);
  release_buffer(arena, p.outgoing_packet_file.buffer);
  release_buffer(arena, p.outgoing_error_file.buffer);
  release_buffer(arena, p.w);
}

}  // namespace

int shutdown(Context& cx, exit_code code) {
  const RunState& r = cx.run;
  const general_info_t& g = cx.config.general_info;
  const stop_clock clock = take_stop_time(cx.env, r);
  PacketPass pass = packet_pass_of(cx);
  code = run_stop_steps(cx, pass, clock, code);
  // What failed in a trial may be another run's doing: then it is none of
  // the trial's.
  if ((code == exit_code::success || code == exit_code::packet_failed ||
       code == exit_code::statistics_failed) &&
      changed_under_trial(cx.log, r, g.Mail_Inbound))
    code = exit_code::inbound_locked;
  log_summary(cx.log, r, cx.tally, clock.total_time, g, code);
  log_error_statistics(cx.log, cx.tally, g);
  cx.log.close_with_separator();
  release_inbound_lock(cx.inbound_lock);
  // Also a write of the summary or the separator, or the close, that failed.
  code = with_log(code, cx.log);
  release_buffers(cx.arena, cx.packet);
  return exit_status(code);
}

}  // namespace vyx
