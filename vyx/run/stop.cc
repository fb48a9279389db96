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

#include "vyx/check/check.h"
#include "vyx/config/tokenizer.h"
#include "vyx/context.h"
#include "vyx/message/error_stats_message.h"
#include "vyx/packet/formats.h"
#include "vyx/packet/scan.h"
#include "vyx/packet/writer.h"

namespace vyx {
namespace {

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
  if (!line.text.empty()) cx.log.message(line.level, "%s", line.text.c_str());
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

int16_t shutdown(Context& cx, int16_t code) {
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
    cx.log.message(0, "Could not allocate memory.\n");
    if (code == 0) code = exit_out_of_memory;
  }
  if (code == 0 && r.packet_failed) code = exit_packet_failed;
  try {
    keep_statistics(cx, code);
  } catch (const std::bad_alloc&) {
    // The old statistics file is replaced only once the new one is whole.
    cx.log.message(0, "Could not allocate memory.\n");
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
    cx.log.message(0, "Could not allocate memory.\n");
    if (code == 0) code = exit_out_of_memory;
  }
  // The last error packet could not be written.
  if (code == 0 && r.packet_failed) code = exit_packet_failed;
  try {
    close_own_record(cx);
  } catch (const std::bad_alloc&) {
    cx.log.message(0, "Could not allocate memory.\n");
    if (code == 0) code = exit_out_of_memory;
  }
  if (code == 0 && r.record_failed) code = exit_statistics_failed;

  cx.log.message(0,
                 "\nVyx ended %s.\n%u message%s (%u bad) in %u packet%s.  "
                 "Processed in %u second%s.\n\n",
                 code != 0 ? "UNSUCCESSFULLY" : "successfully",
                 unsigned{r.total_messages}, plural(r.total_messages),
                 unsigned{r.total_bad_messages}, unsigned{r.total_packets},
                 plural(r.total_packets), unsigned{r.total_time},
                 plural(r.total_time));

  if (r.total_bad_messages != 0 && g.Log_Error_Stats) {
    cx.log.message(0, "Error statistics:\n\n");
    for (size_t i = 0; i < failure_code_count; ++i)
      if (r.error_stats[i] != 0)
        cx.log.message(0, "%5u : %s\n", unsigned{r.error_stats[i]},
                       error_table[i].summary);
    cx.log.message(0, "\n");
  }

  cx.log.close_with_separator();
  release_inbound_lock(cx);

  PacketState& p = cx.packet;
  release_buffer(cx, p.incoming_packet_file.buffer);
  release_buffer(cx, p.outgoing_packet_file.buffer);
  release_buffer(cx, p.outgoing_error_file.buffer);
  release_buffer(cx, r.w);
  return code;
}

}  // namespace vyx
