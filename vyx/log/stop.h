// How code deep in the run ends it: it logs what it found and throws a
// stop_run with the run's exit code; the driver, and only the driver, makes
// the orderly stop with that code.
#ifndef VYX_LOG_STOP_H_
#define VYX_LOG_STOP_H_

#include <cstdint>

namespace vyx {

// A packet could not be opened or read, the inbound directory could not be
// read, or a rewritten or error packet could not be written (a full disk,
// say); the packet was left as it was and the run went on with the next
// one, but it does not end as a success.
constexpr int16_t exit_packet_failed = 34;
// Memory could not be had: allocate_memory's stop, and the stop for every
// std::bad_alloc that reaches the run's top.
constexpr int16_t exit_out_of_memory = 4;
// An information template is missing or cannot be read: found at start-up,
// or when one vanishes during the run.
constexpr int16_t exit_template_missing = 33;
// Another run of Vyx holds the inbound directory: this one touched nothing.
constexpr int16_t exit_inbound_locked = 36;

struct stop_run {
  int16_t code;
};

}  // namespace vyx

#endif  // VYX_LOG_STOP_H_
