// Vyx's side of the statistics file: reading it into the node table at
// start, the header's update at the stop, and writing it back. Each
// function returns what happened; the caller logs the line it is given
// and decides the run's course (the wrong size stops the program, a file
// that was not read whole is never written back).
#ifndef VYX_STATS_STATS_FILE_H_
#define VYX_STATS_STATS_FILE_H_

#include <cstdint>
#include <string>

#include "common/env.h"
#include "common/statfile.h"
#include "vyx/stats/node_table.h"
#include "vyx/stats/tally.h"

namespace vyx {

// The statistics of one run of Vyx.
struct StatsState {
  node_table nodes;
  stat_header header;
  // read_statistics has run and the file may be written at the stop.
  bool write_at_end = false;
  // The file is there but could not be read whole: it is left alone.
  bool not_kept = false;
  // Notices of packets examined but not yet done with.
  informs_in_flight in_flight;
};

enum class stats_read_status {
  not_configured,  // no Stat.File: the table works for the run alone
  loaded,          // the header and every record were read
  new_period,      // there is no file: a new period begins with this run
  wrong_size,      // the caller ends the program at once with code 32
  read_error,      // the file is there but could not be read whole
};

struct stats_read_result {
  stats_read_status status = stats_read_status::not_configured;
  uint32_t records = 0;  // records loaded
  std::string reason;    // the system's text for read_error

  // Whether the file is to be written at the stop: only one read whole,
  // or one that is not there yet.
  bool write_at_end() const {
    return status == stats_read_status::loaded ||
           status == stats_read_status::new_period;
  }
};

// Empties the table and, when `file` is given (not null), loads it. When
// there is no file, or it cannot be read whole, the header starts a new
// period at `start_tm` (the run's start) and the table stays empty.
stats_read_result read_statistics(Env& env, const char* file,
                                  const calendar_time& start_tm,
                                  node_table& table, stat_header& header);

enum class stats_write_status {
  not_configured,  // no Stat.File
  written,
  cannot_open,  // the new file could not be made; the old one is as it was
  failed,       // writing it failed; the old one is as it was
};

struct stats_write_result {
  stats_write_status status = stats_write_status::not_configured;
  std::string reason;  // the system's text
  bool ok() const {
    return status == stats_write_status::not_configured ||
           status == stats_write_status::written;
  }
};

// Writes the header and then every record, chain 0 to 524, each chain from
// head to tail, replacing `file` (when given) only once all of it is safely
// written.
stats_write_result write_statistics(Env& env, const char* file,
                                    const node_table& table,
                                    const stat_header& header);

// The run's figures the header grows by.
struct run_totals {
  uint32_t bytes = 0;
  uint32_t messages = 0;
  uint32_t bad_messages = 0;
  uint32_t packets = 0;
  uint32_t bad_packets = 0;
  uint16_t seconds = 0;  // the run's processing time, whole seconds
};

// The header at the stop: the period ends now, the totals grow by the
// run's (the 16-bit ones wrapping), one more run, one more failed one when
// `code` is not 0.
void update_stat_header(stat_header& header, const run_totals& run,
                        const calendar_time& stop_tm, int code);

// A line to log, at its level; empty text: nothing to log.
struct stats_log_line {
  int16_t level = 0;
  std::string text;
};

stats_log_line read_statistics_log(const stats_read_result& r,
                                   const char* file);
stats_log_line write_statistics_log(const stats_write_result& r,
                                    const char* file);

}  // namespace vyx

#endif  // VYX_STATS_STATS_FILE_H_
