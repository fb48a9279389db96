// The checks of an echomail message: the failure codes and their one table,
// the failure record of a message, the network addresses read from its text,
// the results of the line scan, and edit_message, which runs every check on
// one message and returns what it found. The checks read the message in
// place and never change it: it is copied into the rewritten packet after
// them.
#ifndef VYX_CHECK_CHECK_H_
#define VYX_CHECK_CHECK_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/decimal.h"
#include "common/statfile.h"
#include "vyx/config/sets.h"
#include "vyx/config/settings.h"
#include "vyx/message/message.h"

namespace vyx {

// Codes 0 to 4 count what was done about bad messages; 5 to 48 are the
// failures the checks raise.
enum class failure_code : uint8_t {
  information_messages,
  deleted_messages,
  saved_messages,
  suppressed_inform_messages,
  uninformed_deletes,
  date_does_not_exist,
  date_format_not_valid,
  date_too_far_in_future,
  date_one_space,
  date_too_far_in_past,
  date_field_too_long,
  echo_area_missing,
  from_name_empty,
  from_name_illegal_character,
  from_name_too_long,
  gated_origin_illegal_character,
  gated_origin_out_of_sequence,
  gated_origin_too_long,
  message_not_terminated,
  message_too_long,
  origin_illegal_zone,
  origin_characters_after_parenthesis,
  origin_illegal_character,
  origin_invalid_format,
  no_origin_line,
  origin_out_of_sequence,
  origin_too_long,
  too_many_origin_lines,
  origin_zone_missing,
  path_empty,
  path_not_valid,
  no_path_lines,
  path_out_of_sequence,
  path_too_long,
  too_many_path_nodes,
  seen_by_empty,
  seen_by_hidden,
  seen_by_not_valid,
  no_seen_by_lines,
  seen_by_out_of_sequence,
  seen_by_too_long,
  too_many_seen_by_nodes,
  subject_empty,
  subject_illegal_character,
  subject_too_long,
  body_illegal_character,
  to_name_empty,
  to_name_illegal_character,
  to_name_too_long,
};
constexpr size_t failure_code_count = 49;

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
// the key and reads its letters directly. Reason formats quote header
// fields with "%.*s": the fields are views, not zero-terminated texts.
inline constexpr failure_info error_table[failure_code_count] = {
    {"Information messages.", counter_info, nullptr, nullptr},
    {"Deleted messages.", counter_delete, nullptr, nullptr},
    {"Saved messages.", counter_save, nullptr, nullptr},
    {"Surpressed inform messages.", counter_block, nullptr, nullptr},
    {"Uninformed deletes.", counter_uninf, nullptr, nullptr},
    {"Date does not exist.", counter_datetime, "Date \"%.*s\" does not exist.",
     &message_settings::Date_Bad_ids},
    {"Date field format not valid.", counter_datetime,
     "Date format \"%.*s\" not valid.", &message_settings::Date_Bad_ids},
    {"Date too far in future.", counter_datetime,
     "Date \"%.*s\" more than 1 day in the future.",
     &message_settings::Date_New_ids},
    {"Date has one space between year and hour.", counter_datetime,
     "Date \"%.*s\" has only one space between year and hour.",
     &message_settings::Date_Bad_ids},
    {"Date too far in past.", counter_datetime,
     "Date \"%.*s\" more than %u day%s in the past.",
     &message_settings::Date_Old_ids},
    {"Date field too long.", counter_datetime,
     "Date field length (%u bytes) cannot exceed %u bytes.",
     &message_settings::Date_Bad_ids},
    {"Echo area missing from message text.", counter_body,
     "Echo area name missing.", nullptr},
    {"From name field empty.", counter_from, "'From' name field empty",
     &message_settings::From_Empty_ids},
    {"From name field has illegal character.", counter_from,
     "Illegal character 0x%02X found at offset %u (0x%02X) in 'From' name "
     "field.",
     &message_settings::From_Alphabet_ids},
    {"From name field too long.", counter_from,
     "'From' name field of %u bytes exceeds maximum of %u bytes",
     &message_settings::From_Length_ids},
    {"Gated ORIGIN line has illegal character.", counter_gated,
     "Gated ORIGIN line at offset %u (0x%04X) has illegal character 0x%02X.",
     &message_settings::Gated_Origin_Alphabet_ids},
    {"Gated ORIGIN line out of sequence.", counter_gated,
     "Gated ORIGIN line at offset %u (0x%04X) out of sequence.",
     &message_settings::Gated_Origin_Sequence_ids},
    {"Gated ORIGIN line too long.", counter_gated,
     "Gated ORIGIN line (%u bytes) at offset %u (0x%04X) exceeds max of %u "
     "bytes.",
     &message_settings::Gated_Origin_Max_Len_ids},
    {"Message not terminated properly.", counter_body,
     "Message not terminated with null, ^Z, or two CRs.",
     &message_settings::End_Sequence_ids},
    {"Message header and text too long.", counter_body,
     "Header and text of %u bytes exceeds maximum of %u bytes.",
     &message_settings::Message_Length_ids},
    {"ORIGIN line has illegal zone.", counter_origin,
     "Zone on ORIGIN line (%u) at offset %u (0x%04X) not legal.",
     &message_settings::Origin_Zones_ids},
    {"ORIGIN has characters after final \")\".", counter_origin,
     "ORIGIN line at offset %u (0x%04X) has characters after final \")\".",
     &message_settings::Origin_Ending_ids},
    {"ORIGIN line has illegal character.", counter_origin,
     "ORIGIN line at offset %u (0x%04X) has illegal character 0x%02X.",
     &message_settings::Origin_Alphabet_ids},
    {"ORIGIN line has invalid format.", counter_origin,
     "ORIGIN line at offset %u (0x%04X) has invalid format.",
     &message_settings::Origin_Node_ids},
    {"No ORIGIN line.", counter_origin, "Message has no ORIGIN line.",
     &message_settings::Origin_Exist_ids},
    {"ORIGIN line out of sequence.", counter_origin,
     "ORIGIN line at offset %u (0x%04X) out of sequence.",
     &message_settings::Origin_Sequence_ids},
    {"ORIGIN line too long.", counter_origin,
     "ORIGIN line (%u bytes) at offset %u (0x%04X) exceeds max of %u bytes.",
     &message_settings::Origin_Max_Len_ids},
    {"Too many ORIGIN lines.", counter_origin,
     "The number of ORIGIN lines (%u) exceeds the maximum of %u.",
     &message_settings::Origin_Max_Nr_ids},
    {"Zone missing on ORIGIN line.", counter_origin,
     "ORIGIN line at offset %u (0x%04X) missing zone from network address.",
     &message_settings::Origin_Node_ids},
    {"PATH line empty.", counter_path,
     "PATH line at offset %u (0x%04X) is empty.",
     &message_settings::Path_Empty_ids},
    {"PATH line not valid.", counter_path,
     "PATH line at offset %u (0x%04X) has invalid syntax.",
     &message_settings::Path_Node_ids},
    {"No PATH lines.", counter_path, "Message has no PATH lines.",
     &message_settings::Path_Exist_ids},
    {"PATH line out of sequence.", counter_path,
     "PATH line at offset %u (0x%04X) not after a SEEN-BY line.",
     &message_settings::Path_Sequence_ids},
    {"PATH line too long.", counter_path,
     "PATH line (%u bytes) at offset %u (0x%04X) exceeds max of %u bytes.",
     &message_settings::Path_Max_Len_ids},
    {"Too many PATH lines.", counter_path,
     "Message has %u PATH node%s, %u is the maximum.",
     &message_settings::Path_Max_Nodes_ids},
    {"SEEN-BY line empty.", counter_seenby,
     "SEEN-BY line at offset %u (0x%04X) is empty.",
     &message_settings::Seen_By_Empty_ids},
    {"SEEN-BY line hidden.", counter_seenby,
     "SEEN-BY line at offset %u (0x%04X) is hidden.",
     &message_settings::Seen_By_Node_ids},
    {"SEEN-BY line not valid.", counter_seenby,
     "SEEN-BY line at offset %u (0x%04X) has invalid or unsorted nodes.",
     &message_settings::Seen_By_Node_ids},
    {"No SEEN-BY lines.", counter_seenby, "Message has no SEEN-BY lines.",
     &message_settings::Seen_By_Exist_ids},
    {"SEEN-BY line out of sequence.", counter_seenby,
     "SEEN-BY line at offset %u (0x%04X) not after an ORIGIN line.",
     &message_settings::Seen_By_Sequence_ids},
    {"SEEN-BY line too long.", counter_seenby,
     "SEEN-BY line (%u bytes) at offset %u (0x%04X) exceeds max of %u bytes.",
     &message_settings::Seen_By_Max_Len_ids},
    {"Too many SEEN-BY lines.", counter_seenby,
     "Message has %u SEEN-BY node%s, %u is the maximum.",
     &message_settings::Seen_By_Max_Nodes_ids},
    {"Subject field empty.", counter_subject, "'Subject' field empty",
     &message_settings::Subject_Empty_ids},
    {"Subject field has illegal character.", counter_subject,
     "Illegal character 0x%02X found at offset %u (0x%02X) in 'Subject' "
     "field.",
     &message_settings::Subject_Alphabet_ids},
    {"Subject field too long.", counter_subject,
     "'Subject' field of %u bytes exceeds maximum of %u bytes",
     &message_settings::Subject_Length_ids},
    {"Message text has illegal character.", counter_body,
     "Illegal character 0x%02X found at offset %u (0x%04X) in message text.",
     &message_settings::Body_Alphabet_ids},
    {"To name field empty.", counter_to, "'To' name field empty",
     &message_settings::To_Empty_ids},
    {"To name field has illegal character.", counter_to,
     "Illegal character 0x%02X found at offset %u (0x%02X) in 'To' name "
     "field.",
     &message_settings::To_Alphabet_ids},
    {"To name field too long.", counter_to,
     "'To' name field of %u bytes exceeds maximum of %u bytes",
     &message_settings::To_Length_ids},
};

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
  uint16_t offset_in(byte_view v) const {
    return static_cast<uint16_t>(at - v.data);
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
    const uint8_t* const start = p;
    p = read_digits(p, end, 5, n.value);
    n.found = p != start;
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
