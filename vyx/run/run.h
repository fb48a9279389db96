// Run control's values, one owner each: what the run was asked for and
// when it began, and the bundles met before the pass (RunState, written by
// the driver alone and read by the pass and the stop); and what the pass
// adds to the run (pass_tally, filled by the pass alone).
#ifndef VYX_RUN_RUN_H_
#define VYX_RUN_RUN_H_

#include <cstdint>
#include <functional>
#include <string>

#include "common/env.h"
#include "vyx/stats/tally.h"

namespace vyx {

struct RunState {
  int64_t start_time = 0;  // monotonic clock, nanoseconds
  calendar_time start_tm{};
  uint16_t current_year = 0;
  uint16_t century = 0;
  uint16_t relative_day_of_today = 0;
  bool test_mode = false;
  // -n: a trial. The run's Env keeps every change to itself (TrialEnv);
  // the start line and the summary say so.
  bool trial = false;
  // A trial's: whether another run of Vyx changed the inbound under it
  // (TrialEnv::overrun); empty for a real run.
  std::function<bool()> changed_under_trial;
  bool has_command_line_config_filename = false;
  std::string command_line_config_filename;

  // The bundles met before the pass and what became of them, for the
  // summary's line of bundles (vyx/bundle/).
  uint32_t bundles_found = 0;
  uint32_t bundles_unpacked = 0;
  uint32_t bundles_set_aside = 0;
  // A bundle could not be unpacked for a fault of the machine: the run
  // goes on, but must not end as a success.
  bool bundle_failed = false;
};

// What the packets done with add to the run, and what went wrong in the
// pass. Counted in 32 bits; the statistics file's 16-bit fields wrap only
// when the run's figures are added to them. Only packets done with are
// counted (see packet_tally).
struct pass_tally {
  uint32_t packets = 0;
  uint32_t bad_packets = 0;
  uint32_t messages = 0;
  uint32_t bad_messages = 0;
  uint32_t bytes = 0;
  // Information messages held back by Info.Max_Per_Packet or
  // Info.Max_Per_Run, for the summary's line of them.
  uint32_t held_back = 0;
  // 32 bits, like the counters above: a large inbound holds more than
  // 65 535 messages, and the summary must not wrap.
  uint32_t error_stats[error_stats_count] = {};
  // A packet could not be opened or read, the inbound directory could not
  // be read, or a rewritten or error packet could not be written (a full
  // disk, say): the run goes on, but must not end as a success.
  bool packet_failed = false;
  // The record of Vyx's own packets could not be read or written whole:
  // the run does not end as a success.
  bool record_failed = false;
};

}  // namespace vyx

#endif  // VYX_RUN_RUN_H_
