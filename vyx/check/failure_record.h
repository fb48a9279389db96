// The failure record of one message: its counts by code and column, the
// letters its failures merged, and up to 32 reason texts, formatted from
// error_table's format of each code.
#ifndef VYX_CHECK_FAILURE_RECORD_H_
#define VYX_CHECK_FAILURE_RECORD_H_

#include <cstddef>
#include <cstdint>

#include "common/statfile.h"
#include "vyx/check/failure_codes.h"
#include "vyx/config/settings.h"
#include "vyx/inbound/message.h"

namespace vyx {

constexpr size_t max_failure_reasons = 32;
// A reason text is kept whole up to this many bytes; only a longer one
// (a reason quoting a date field hundreds of bytes long) is cut.
constexpr size_t max_reason_length = 511;

// What the checks found wrong with one message. Only the first
// n_edit_failures slots of failure_reasons hold texts; the rest are left
// as they are, so that a fresh record costs nothing to make.
struct failure_record {
  uint16_t n_edit_failures = 0;
  uint16_t ikds = 0;  // I 8, S 1; K 4 is added by the disposition
  uint16_t message_bucket[stat_counter_count] = {};
  // Every failure by code, also those beyond the 32 kept reasons; the
  // run's error_stats grow by these.
  uint16_t code_counts[failure_code_count] = {};
  char failure_reasons[max_failure_reasons][max_reason_length + 1];
};

// Action bits of ikds beyond the stored IDS letters.
constexpr uint16_t ikds_K = 4;

namespace check_detail {
// Counts a failure of `code` and merges its key's letters; returns the slot
// its reason goes into, or null when the record holds its 32 reasons.
char* count_failure(failure_record& record, const message_settings& settings,
                    failure_code code);
// Formats a reason (common/format.h, cut at max_reason_length bytes).
void format_reason(char* slot, const char* format, ...);
}  // namespace check_detail

// Records one failure: counted by code and column, the key's letters merged
// into ikds, and the reason (the table's format with `args`) kept while
// fewer than 32 are. The format always comes from error_table.
template <typename... Args>
void add_failure(failure_record& record, const message_settings& settings,
                 failure_code code, Args... args) {
  if (char* slot = check_detail::count_failure(record, settings, code))
    check_detail::format_reason(slot, info_of(code).reason, args...);
}

// A view's bytes for "%.*s".
inline const char* as_chars(byte_view v) {
  return reinterpret_cast<const char*>(v.data);
}

}  // namespace vyx

#endif  // VYX_CHECK_FAILURE_RECORD_H_
