// Run control's values: start time and dates, switches, the run's counters
// and flags, the inbound's lock and the work buffer.
#ifndef VYX_RUN_RUN_H_
#define VYX_RUN_RUN_H_

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "common/env.h"
#include "common/statfile.h"
#include "vyx/stats/tally.h"

namespace vyx {

struct RunState {
  uint32_t filename_time = 0;  // next number for a new packet file name
  int64_t start_time = 0;      // monotonic clock, nanoseconds
  calendar_time start_tm{};
  uint16_t current_year = 0;
  uint16_t century = 0;
  uint16_t relative_day_of_today = 0;
  // 32 bits, like the counters below: a large inbound holds more than
  // 65 535 messages, and the summary must not wrap.
  uint32_t error_stats[error_stats_count] = {};
  bool test_mode = false;
  // -n: a trial. The run's Env keeps every change to itself (TrialEnv);
  // the start line and the summary say so.
  bool trial = false;
  // A trial's: whether another run of Vyx changed the inbound under it
  // (TrialEnv::overrun); empty for a real run.
  std::function<bool()> changed_under_trial;
  bool told_changed_under_trial = false;  // said once
  bool has_command_line_config_filename = false;
  std::string command_line_config_filename;
  uint8_t* w = nullptr;  // composer's work buffer, buffer_size bytes

  // Counted in 32 bits; the statistics file's 16-bit fields wrap only
  // when the run's figures are added to them. Only packets done with are
  // counted (see packet_tally).
  uint32_t total_packets = 0;
  uint32_t total_bad_packets = 0;
  uint32_t total_messages = 0;
  uint32_t total_bad_messages = 0;
  uint32_t total_bytes = 0;
  // Information messages held back by Info.Max_Per_Packet or
  // Info.Max_Per_Run, for the summary's line of them.
  uint32_t total_held_back = 0;
  // The bundles met before the pass and what became of them, for the
  // summary's line of bundles (vyx/bundle/).
  uint32_t bundles_found = 0;
  uint32_t bundles_unpacked = 0;
  uint32_t bundles_set_aside = 0;
  int64_t stop_time = 0;
  // Calendar time of the stop, for the statistics period's end; 0 when the
  // system could not tell it.
  time_t stop_calendar_time = 0;
  uint16_t total_time = 0;

  // The lock on the inbound directory, held for the whole run.
  std::unique_ptr<File> inbound_lock;
  // A packet could not be opened or read, the inbound directory could not
  // be read, a rewritten or error packet could not be written (a full
  // disk, say), or a bundle could not be unpacked for such a fault: the run
  // goes on, but must not end as a success.
  bool packet_failed = false;
  // The record of Vyx's own packets could not be read or written whole:
  // the run does not end as a success.
  bool record_failed = false;
};

}  // namespace vyx

#endif  // VYX_RUN_RUN_H_
