// Counting a failure into the record of its message, and formatting its
// reason into the slot the record gives it.
#include "vyx/check/failure_record.h"

#include <cstdarg>

#include "common/format.h"

namespace vyx {
namespace check_detail {

char* count_failure(failure_record& record, const message_settings& settings,
                    failure_code code) {
  const size_t c = static_cast<size_t>(code);
  record.code_counts[c]++;
  record.message_bucket[error_table[c].column]++;
  record.ikds |= letters_of(settings, code);
  if (record.n_edit_failures >= max_failure_reasons) return nullptr;
  return record.failure_reasons[record.n_edit_failures++];
}

void format_reason(char* slot, const char* format, ...) {
  // Codes 0 to 4 have no reason; they are the disposition's to count.
  if (!format) {
    slot[0] = '\0';
    return;
  }
  va_list args;
  va_start(args, format);
  vformat_into(slot, max_reason_length + 1, format, args);
  va_end(args);
}

}  // namespace check_detail

}  // namespace vyx
