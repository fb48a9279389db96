// Reading, updating and writing Vyx's statistics file.
#include "vyx/stats/stats_file.h"

#include "common/format.h"

namespace vyx {
namespace {

// Replaces the whole header, so that nothing a failed read left in it lives on in the new period.
void start_new_period(stat_header& header, const calendar_time& start_tm) {
  header = stat_header{};
  header.period_start = start_tm;
}

// When the links cannot be followed the file counts as there. The doubt then ends in read_error,
// which leaves the file alone, and not in new_period, which lets it be overwritten.
bool file_is_there(Env& env, const std::string& file) {
  std::string target;
  return !follow_links(env, file, &target, nullptr) || env.exists(target);
}

}  // namespace

stats_read_result read_statistics(Env& env, const char* file,
                                  const calendar_time& start_tm,
                                  node_table& table, stat_header& header) {
  // Done before the test for a null name, so a run without a statistics file starts with an empty
  // table too. The header is not touched in that case.
  clear_node_table(table);
  stats_read_result result;
  if (!file) return result;

  // Blocks go into the table as they arrive, before it is known whether the rest can be read. A
  // failure in a later block therefore leaves earlier ones behind, which the clearing at the end
  // removes.
  stat_read_result r = read_stat_file(env, file, &header,
                                      [&](const node_stat* records, size_t n) {
                                        add_record_block(table, records, n);
                                      });
  switch (r.status) {
    case stat_read_status::ok:
      result.status = stats_read_status::loaded;
      result.records = r.records;
      return result;
    case stat_read_status::cannot_open:
      // A file that is there but cannot be opened holds a period's
      // statistics all the same: it must not be taken for a missing one
      // and overwritten. A link to a file not made yet is no such file.
      result.status = file_is_there(env, file) ? stats_read_status::read_error
                                               : stats_read_status::new_period;
      result.reason = r.reason;
      break;
    // Returns without starting a new period: the caller ends the program on this status, and
    // write_at_end() is false for it.
    case stat_read_status::wrong_size:
      result.status = stats_read_status::wrong_size;
      return result;
    case stat_read_status::read_error:
      result.status = stats_read_status::read_error;
      result.reason = r.reason;
      break;
  }
  // Whatever came before a read error is dropped with the rest: the run
  // counts from nothing, as it would for a new period.
  clear_node_table(table);
  // Reached for new_period and read_error alike; only the status tells the caller which of the two
  // may be written at the stop.
  start_new_period(header, start_tm);
  return result;
}

stats_write_result write_statistics(Env& env, const char* file,
                                    const node_table& table,
                                    const stat_header& header) {
  stats_write_result result;
  if (!file) return result;
  size_t n = 0;
  // Counts first, so that the buffer gets its full size once and `out` stays valid while the
  // second walk fills it. The table must not change between the two walks, or the count would no
  // longer fit. Two records, for example, take the header's size plus 2 * node_stat_size.
  for_each_record(table, [&](const node_stat&) { ++n; });
  std::string bytes(stat_header_size + n * node_stat_size, '\0');
  auto* out = reinterpret_cast<uint8_t*>(bytes.data());
  encode_stat_header(header, out);
  out += stat_header_size;
  for_each_record(table, [&](const node_stat& r) {
    encode_node_stat(r, out);
    out += node_stat_size;
  });
  // The complete image is built in memory before the file system is asked for anything, so a
  // failed allocation cannot touch the old file.
  replace_result r = replace_file(env, file, bytes);
  result.reason = r.reason;
  switch (r.status) {
    case replace_status::ok:
      result.status = stats_write_status::written;
      break;
    case replace_status::cannot_create:
      result.status = stats_write_status::cannot_open;
      break;
    case replace_status::failed:
      result.status = stats_write_status::failed;
      break;
  }
  return result;
}

// To be called once for a run and before write_statistics: each call adds the run's totals again
// and counts one more run.
void update_stat_header(stat_header& header, const run_totals& run,
                        const calendar_time& stop_tm, int code) {
  header.period_end = stop_tm;
  header.bytes += run.bytes;
  header.messages += run.messages;
  // The file keeps these in 16 bits.
  header.bad_messages =
      static_cast<uint16_t>(header.bad_messages + run.bad_messages);
  // The sum is formed in 32 bits and cut to its low 16: 65530 + 10 = 65540 is kept as 4.
  header.packets = static_cast<uint16_t>(header.packets + run.packets);
  header.bad_packets =
      static_cast<uint16_t>(header.bad_packets + run.bad_packets);
  header.runs = static_cast<uint16_t>(header.runs + 1);
  // A failed run is counted in both `runs` and `failed_runs`, so successful runs are the
  // difference, as long as neither has wrapped.
  if (code != 0)
    header.failed_runs = static_cast<uint16_t>(header.failed_runs + 1);
  header.seconds = static_cast<uint16_t>(header.seconds + run.seconds);
}

// `file` goes into every text but that of not_configured, the one status read_statistics gives for
// a null name. The count of nodes has level 1, the failures level 0.
stats_log_line read_statistics_log(const stats_read_result& r,
                                   const char* file) {
  switch (r.status) {
    case stats_read_status::not_configured:
      return {};
    case stats_read_status::loaded:
      return {1, string_printf("\n%u node%s in stat file \"%s\".\n", r.records,
                               plural(r.records), file)};
    case stats_read_status::new_period:
      return {
          0, string_printf(
                 "\nCould not open statistics file \"%s\" for input.\n", file)};
    case stats_read_status::wrong_size:
      return {0, incorrect_format_message(file)};
    case stats_read_status::read_error:
      return {0, string_printf("\nCould not read statistics file \"%s\": %s.\n",
                               file, r.reason.c_str())};
  }
  // Reached only by a status outside the enumerators; the empty text means that nothing is logged.
  return {};
}

// Success is silent here, unlike in read_statistics_log. The reason is shown for `failed` alone;
// cannot_open has a fixed text.
stats_log_line write_statistics_log(const stats_write_result& r,
                                    const char* file) {
  switch (r.status) {
    case stats_write_status::not_configured:
    case stats_write_status::written:
      return {};
    case stats_write_status::cannot_open:
      return {0,
              string_printf(
                  "Could not open statistics file \"%s\" for output.\n", file)};
    case stats_write_status::failed:
      return {0, string_printf("Could not write statistics file \"%s\": %s.\n",
                               file, r.reason.c_str())};
  }
  return {};
}

}  // namespace vyx
