// The failure codes and error_table, made from the check table
// (vyx/config/check_table.def): each code's statistics line, column, reason
// format and the key whose letters it merges, and the tests of a key's
// letters that decide whether its check runs.
#ifndef VYX_CHECK_FAILURE_CODES_H_
#define VYX_CHECK_FAILURE_CODES_H_

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "common/statfile.h"
#include "vyx/config/settings.h"

namespace vyx {

// Codes 0 to 4 count what was done about bad messages; the others are the
// failures the checks raise. Rows of the check table, in its order.
enum class failure_code : uint8_t {
#define VYX_DISPOSITION(code, column, summary) code,
#define VYX_FAILURE(code, field, column, summary, reason) code,
#define VYX_FAILURE_WITHOUT_KEY(code, column, summary, reason) code,
#include "vyx/config/check_table.def"
};
constexpr size_t failure_code_count = 0
#define VYX_DISPOSITION(...) +1
#define VYX_FAILURE(...) +1
#define VYX_FAILURE_WITHOUT_KEY(...) +1
#include "vyx/config/check_table.def"
    ;

// One row per failure code, in code order.
struct failure_info {
  const char* summary;  // the run's error statistics line
  // The node-record counter the code is counted under (the
  // error_summary_xref_table column).
  stat_counter column;
  const char* reason;  // printf format of the reason text; null for 0 to 4
  // The key whose IDS letters a failure merges into ikds; null: none.
  uint8_t message_settings::*letters;
};

// In the header, so that where a check names its code the compiler knows
// the key and reads its letters directly.
inline constexpr failure_info error_table[] = {
#define VYX_DISPOSITION(code, column, summary) \
  {summary, column, nullptr, nullptr},
#define VYX_FAILURE(code, field, column, summary, reason) \
  {summary, column, reason, &message_settings::field##_ids},
#define VYX_FAILURE_WITHOUT_KEY(code, column, summary, reason) \
  {summary, column, reason, nullptr},
#include "vyx/config/check_table.def"
};
static_assert(std::size(error_table) == failure_code_count);

namespace check_detail {
// Every key with letters has a failure that merges them: a key no failure
// names would be read and never acted on.
constexpr bool every_letter_key_raised() {
  constexpr uint8_t message_settings::*keys[] = {
#define VYX_CHECK_KEY(field, key, type, kind, range, letters, need) \
  &message_settings::field##_ids,
#include "vyx/config/check_table.def"
  };
  for (uint8_t message_settings::*k : keys) {
    bool raised = false;
    for (const failure_info& f : error_table) raised = raised || f.letters == k;
    if (!raised) return false;
  }
  return true;
}
static_assert(every_letter_key_raised());
// The five dispositions come first, and only they have no reason.
constexpr bool dispositions_first() {
  for (size_t c = 0; c < failure_code_count; ++c)
    if ((error_table[c].reason == nullptr) != (c < 5)) return false;
  return true;
}
static_assert(dispositions_first());
}  // namespace check_detail

constexpr const failure_info& info_of(failure_code code) {
  return error_table[static_cast<size_t>(code)];
}

// The IDS letters of the key a failure code belongs to; 0 for a code that
// merges none.
inline uint8_t letters_of(const message_settings& s, failure_code code) {
  uint8_t message_settings::*letters = info_of(code).letters;
  return letters ? s.*letters : 0;
}
// A limit or set key's check runs when the key has letters.
inline bool key_active(const message_settings& s, failure_code code) {
  return letters_of(s, code) != 0;
}
// A yes/no key's check runs when the key is yes and has letters.
inline bool key_active(const message_settings& s, bool yes, failure_code code) {
  return yes && key_active(s, code);
}

}  // namespace vyx

#endif  // VYX_CHECK_FAILURE_CODES_H_
