// The error-statistics netmail: at the end of a run with bad messages, the
// run's summary and its non-zero failure counters, sent from the system's
// operator to himself in the error packet.
#ifndef VYX_COMPOSE_ERROR_STATS_MESSAGE_H_
#define VYX_COMPOSE_ERROR_STATS_MESSAGE_H_

#include <cstdint>

#include "vyx/check/check.h"
#include "vyx/config/settings.h"

namespace vyx {

class Env;
class message_sink;

// The run's figures as the summary line gives them.
struct run_figures {
  bool successful = true;  // the run ends with code 0
  uint32_t total_messages = 0;
  uint32_t total_bad_messages = 0;
  uint32_t total_packets = 0;
  uint16_t total_time = 0;  // whole seconds
};

// Writes the netmail: from and to `system`'s System.Sysop at its net and
// node (the default section), dated with the local time `env` gives of
// `when` (message_start_time), then the summary and one row "%5u : %s" for
// each non-zero counter of `error_stats` with its text from `table`, in
// table order. The caller builds the header of its error packet for `when`
// first.
void write_error_stats_message(
    message_sink& out, Env& env, const run_figures& figures,
    const uint32_t (&error_stats)[failure_code_count],
    const failure_info (&table)[failure_code_count],
    const message_settings& system, uint32_t when);

}  // namespace vyx

#endif  // VYX_COMPOSE_ERROR_STATS_MESSAGE_H_
