// The checks of an echomail message: the failure codes and error_table, made
// from the check table (vyx/config/check_table.def), the failure record of a
// message, the network addresses read from its text, the results of the line
// scan, and edit_message, which runs every check on one message and returns
// what it found. The checks read the message in place and never change it:
// it is copied into the rewritten packet after them.
#ifndef VYX_CHECK_CHECK_H_
#define VYX_CHECK_CHECK_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "common/decimal.h"
#include "common/statfile.h"
#include "vyx/config/sets.h"
#include "vyx/config/settings.h"
#include "vyx/inbound/message.h"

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
#define VYX_CHECK_KEY(field, key, type, kind, range, letters) \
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

constexpr size_t max_domain_length = 255;

// An address read from an origin or MSGID line. The domain is a view into
// the message text, at most max_domain_length bytes.
struct node_address {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  byte_view domain;
};

// Line types of the scan.
enum line_type : uint8_t {
  line_text,          // any other line, and every line before the first origin
  line_gated_origin,  // " # Origin:"
  line_origin,        // " * Origin:"
  line_seen_by,       // "SEEN-BY:" or "\x01SEEN-BY:"
  line_path,          // "\x01PATH:"
  line_type_count
};

// What the line scan leaves for the composers and the whole-message checks.
struct scan_state {
  uint16_t line_type_counts[line_type_count] = {};
  bool in_control_area = false;  // the text has an origin line of either kind
  // The routing block: from the first origin line of either kind to the
  // end of the text, its NUL included.
  uint16_t routing_offset = 0;
  uint16_t routing_length = 0;
  uint16_t n_origin_lines = 0;
  uint16_t seen_by_nodes = 0;
  uint16_t path_nodes = 0;
};

// Today as the date checks see it, fixed at the start of the run.
struct check_today {
  uint16_t current_year = 0;
  uint16_t century = 0;
  uint16_t relative_day_of_today = 0;
};

// Everything edit_message finds out about one message. Made fresh for
// every message.
struct check_result {
  failure_record failures;
  // The settings that governed the message: its area's, or the default
  // section's when no area section lists it.
  const message_settings* active_message_info = nullptr;
  byte_view area;  // the area tag, a view into the text, blanks included
  node_address origin_node;
  bool origin_node_set = false;
  node_address msgid_node;
  bool msgid_node_set = false;
  // The address the sender is answered at: the origin line's, or else the
  // MSGID line's.
  node_address return_to;
  bool return_address_set = false;
  scan_state scan;
};

// Runs every check on one echomail message (its text begins with "AREA:").
check_result edit_message(const message_view& message,
                          const message_settings& def,
                          const echo_entry* echo_list,
                          const check_today& today);

// --- What the check groups share -------------------------------------------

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

// The outcome of an alphabet test: the first byte in neither set, and its
// offset from the start of the field.
struct set_test {
  bool ok = true;
  uint8_t failed_char = 0;
  uint16_t failed_offset = 0;
};
// Every byte of `field` must be in `area_set` (null: an empty set) or in
// `base_set` (basic_set_1 or basic_set_2).
set_test edit_set_ok(byte_view field, const set_entry* area_set,
                     const uint8_t* base_set);

// Reads a line byte by byte; past the line's end it sees a zero byte, as the
// end of a zero-terminated line would show, and never reads further.
struct byte_cursor {
  const uint8_t* at = nullptr;
  const uint8_t* end = nullptr;

  byte_cursor() = default;
  explicit byte_cursor(byte_view v) : at(v.data), end(v.data + v.len) {}
  uint8_t peek() const { return at < end ? *at : 0; }
  bool at_end() const { return at >= end; }
  void advance() {
    if (at < end) ++at;
  }
};

inline bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

struct simple_number {
  bool found = false;
  uint16_t value = 0;
};

namespace check_detail {
// Of a word of eight bytes, the first in memory lowest: each byte XOR "0",
// so that a digit byte holds its value.
constexpr uint64_t ones = 0x0101010101010101ull;
constexpr uint64_t highs = 0x8080808080808080ull;
// The high bit of every byte of `t` that is not a digit's value (0 to 9).
// Exact byte for byte: the sum stays inside its byte.
constexpr uint64_t non_digits(uint64_t t) {
  return ((((t & ~highs) + ones * 0x76) | t) & highs);
}
// The number the first k (1 to 8) digit values of `t` make, most
// significant first: the digits moved to the top bytes (leading zeros
// below them), then pairs, quadruples and the eight joined, each step in
// the lanes of the one before, where no lane can carry into the next.
constexpr uint32_t digits_value(uint64_t t, unsigned k) {
  uint64_t x = t << (8 * (8 - k));
  x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
  x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;
  x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFull;
  return static_cast<uint32_t>(x);
}
}  // namespace check_detail

// Skips blanks, then reads at most five digits in 16 bits (a five-digit
// number above 65535 wraps); `at` is left where the reading stopped.
// Inline: the SEEN-BY lists call it for every node. Where eight bytes are
// at hand the digits are found and joined a word at a time; the value,
// taken modulo 65536, is the one digit by digit reading makes.
inline simple_number parse_simple_number(byte_cursor& at) {
  const uint8_t* p = at.at;
  const uint8_t* const end = at.end;
  while (p < end && is_blank(*p)) ++p;
  simple_number n;
  if (std::endian::native == std::endian::little && end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const uint64_t t = w ^ (check_detail::ones * '0');
    unsigned k = static_cast<unsigned>(
                     std::countr_zero(check_detail::non_digits(t))) / 8;
    if (k > 5) k = 5;
    if (k > 0) {
      n.found = true;
      n.value = static_cast<uint16_t>(check_detail::digits_value(t, k));
      p += k;
    }
  } else {
    n.found = read_digits<5>(p, end, n.value) != 0;
  }
  at.at = p;
  return n;
}

// An address as an origin or MSGID line writes it, [zone:]net/node[.point]
// [@domain], read from `at`.
struct address_reading {
  bool stored = false;        // read up to its node; else nothing was stored
  bool zone_written = false;  // false: the system's zone was put in
  // Fit to answer: a net other than 0, and a zone written or not 0.
  bool usable = false;
  node_address address;
};
// `default_zone`: an address without a zone takes `system_zone` instead of
// being refused. `origin`: the domain also ends at ")", and the white space
// after it is stepped over.
address_reading read_node_address(byte_cursor& at, bool default_zone,
                                  uint16_t system_zone, bool origin);

// The line the scan has made current.
struct text_line {
  byte_view bytes;      // up to its CR, less the LFs right before it
  uint16_t offset = 0;  // of its first byte from the start of the text

  bool is_kludge() const { return bytes.len > 0 && bytes[0] == 0x01; }
  // Of a literal, whose length the compiler knows.
  template <size_t N>
  bool begins_with(const char (&prefix)[N]) const {
    return bytes.len >= N - 1 && std::memcmp(bytes.data, prefix, N - 1) == 0;
  }
  // The bytes after the first n (n at most the line's length).
  byte_view after(uint16_t n) const {
    return byte_view{bytes.data + n, static_cast<uint16_t>(bytes.len - n)};
  }
};

}  // namespace vyx

#endif  // VYX_CHECK_CHECK_H_
