// The checks of the parts of a message that are not text lines: the date
// field, the From and To names, the subject, the way the message ends and
// its length.
#ifndef VYX_CHECK_HEADER_FIELDS_H_
#define VYX_CHECK_HEADER_FIELDS_H_

#include <cstdint>

#include "vyx/check/check_result.h"
#include "vyx/check/failure_codes.h"
#include "vyx/check/failure_record.h"
#include "vyx/config/sets.h"
#include "vyx/config/settings.h"
#include "vyx/inbound/message.h"

namespace vyx {

// The longest fields FTS-0001 allows, without their NUL.
constexpr uint16_t max_dateTime_length = 19;
constexpr uint16_t max_name_length = 35;
constexpr uint16_t max_subject_length = 71;

// One item read by scan_formatted: a "%u" number or a "%s" word.
struct scanned_item {
  // Held in 32 bits; a number that does not fit, or a negative one other
  // than -0, is held as 0xFFFFFFFF, so no wrap can make it small.
  uint32_t number = 0;
  byte_view word;  // a view into the field, never copied
};
constexpr uint32_t scanned_number_too_large = 0xFFFFFFFF;

// Reads `field` by the formatted-input rules of "%u", "%s", a blank (any
// white space, also none) and any other character (itself), as the date
// formats use them; returns the number of items read, at most `max_items`.
// Never reads outside the field.
unsigned scan_formatted(byte_view field, const char* format,
                        scanned_item* items, unsigned max_items);

// The date field as FTS-0001 writes it, "01 Jan 86  02:34:56", read
// without the formatted-input rules: its day, month word and year, which
// those rules read from it by the first format. False for any other field.
struct fts_date {
  uint32_t day = 0;
  byte_view month_word;
  uint32_t year = 0;
};
bool read_fts_date(byte_view field, fts_date& date);

void edit_dateTime(byte_view dateTime, const message_settings& s,
                   const check_today& today, failure_record& r);

// The From, To and Subject fields share one family of checks: alphabet,
// empty, too long.
struct name_field_rule {
  set_entry* message_settings::*alphabet;
  failure_code illegal_character;
  uint8_t message_settings::*empty_fails;
  failure_code empty;
  uint8_t message_settings::*length_checked;
  failure_code too_long;
  uint16_t maximum;
};
extern const name_field_rule from_name_rule;
extern const name_field_rule to_name_rule;
extern const name_field_rule subject_rule;

void edit_name_field(byte_view field, const name_field_rule& rule,
                     const message_settings& s, failure_record& r);
inline void edit_fromUserName(const message_view& m, const message_settings& s,
                              failure_record& r) {
  edit_name_field(m.fromUserName, from_name_rule, s, r);
}
inline void edit_toUserName(const message_view& m, const message_settings& s,
                            failure_record& r) {
  edit_name_field(m.toUserName, to_name_rule, s, r);
}
inline void edit_subject(const message_view& m, const message_settings& s,
                         failure_record& r) {
  edit_name_field(m.subject, subject_rule, s, r);
}

// A message ends properly in a zero byte, a ^Z, or two CRs with nothing but
// LFs between them and after them.
void edit_end_of_message(const message_view& m, const message_settings& s,
                         failure_record& r);
void check_message_length(const message_view& m, const message_settings& s,
                          failure_record& r);

}  // namespace vyx

#endif  // VYX_CHECK_HEADER_FIELDS_H_
