// The header field checks: the date field read by the two FTS-0001 formats
// and judged against today, the name and subject family, the end of the
// message and its length.
#include "vyx/check/header_fields.h"

#include <cstddef>

#include "common/ascii.h"
#include "common/calendar_names.h"
#include "common/decimal.h"
#include "common/format.h"
#include "vyx/check/calendar.h"
#include "vyx/check/alphabet.h"

namespace vyx {
namespace {

// The three letters of a word folded to capitals, packed.
constexpr uint32_t packed_word(uint8_t a, uint8_t b, uint8_t c) {
  return uint32_t{to_upper(a)} << 16 | uint32_t{to_upper(b)} << 8 | to_upper(c);
}
constexpr uint32_t packed_month(unsigned m) {
  const char* t = month_abbreviations[m];
  return packed_word(static_cast<uint8_t>(t[0]), static_cast<uint8_t>(t[1]),
                     static_cast<uint8_t>(t[2]));
}
constexpr uint32_t packed_months[12] = {
    packed_month(0), packed_month(1), packed_month(2),  packed_month(3),
    packed_month(4), packed_month(5), packed_month(6),  packed_month(7),
    packed_month(8), packed_month(9), packed_month(10), packed_month(11)};

// The month number of a month word, 1 to 12; 0 for none: a month word has
// three letters, compared in any case.
unsigned month_number(byte_view word) {
  if (word.len != 3) return 0;
  const uint32_t w = packed_word(word[0], word[1], word[2]);
  for (unsigned m = 0; m < 12; ++m)
    if (w == packed_months[m]) return m + 1;
  return 0;
}

bool is_weekday(byte_view word) {
  for (const char* day : weekday_abbreviations)
    if (equals_ignoring_case(word.chars(), day)) return true;
  return false;
}

// "%u": an optionally signed decimal number, after the white space the
// caller skipped. False when no digit follows (a matching failure).
bool scan_number(byte_view field, size_t& i, uint32_t& value) {
  bool negative = false;
  if (i < field.len && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  // A number too large for 32 bits is held as the largest.
  static_assert(scanned_number_too_large == UINT32_MAX);
  uint32_t v = 0;
  const size_t digits = read_saturating(field.chars().substr(i), v);
  if (digits == 0) return false;
  i += digits;
  // A negative number would wrap to a large one; it is held as too large
  // outright, so that no wrap can bring it back into range.
  if (negative && v != 0) v = scanned_number_too_large;
  value = v;
  return true;
}

// The year of the field as a four-digit year: the century added, then moved
// by a century when it lies more than 50 years from the current year (or
// before 1970). Wide arithmetic: a huge number stays a huge year.
int64_t full_year(uint32_t year, const check_today& today) {
  int64_t y = int64_t{year} + today.century;
  int64_t d = int64_t{today.current_year} - y;
  if (y < 1970 || d > 50)
    y += 100;
  else if (d < -50)
    y -= 100;
  return y;
}

uint16_t day_number(int64_t year, unsigned month, uint32_t day) {
  if (year < first_calendar_year || year > last_calendar_year || day > 65535)
    return 0;
  return get_relative_day(static_cast<uint16_t>(year),
                          static_cast<uint16_t>(month),
                          static_cast<uint16_t>(day));
}

}  // namespace

bool read_fts_date(byte_view field, fts_date& date) {
  if (field.len != max_dateTime_length) return false;
  const uint8_t* d = field.data;
  auto digit = [d](int i) { return is_digit(d[i]); };
  auto letter = [d](int i) { return is_letter(d[i]); };
  if (!(digit(0) && digit(1) && d[2] == ' ' && letter(3) && letter(4) &&
        letter(5) && d[6] == ' ' && digit(7) && digit(8) && d[9] == ' ' &&
        d[10] == ' ' && digit(11) && digit(12) && d[13] == ':' &&
        digit(14) && digit(15) && d[16] == ':' && digit(17) && digit(18)))
    return false;
  date.day = static_cast<uint32_t>((d[0] - '0') * 10 + (d[1] - '0'));
  date.month_word = byte_view{d + 3, 3};
  date.year = static_cast<uint32_t>((d[7] - '0') * 10 + (d[8] - '0'));
  return true;
}

unsigned scan_formatted(byte_view field, const char* format,
                        scanned_item* items, unsigned max_items) {
  size_t i = 0;
  unsigned n = 0;
  auto skip_white_space = [&] {
    while (i < field.len && is_white_space(field[i])) ++i;
  };
  for (const char* f = format; *f; ++f) {
    if (*f == ' ') {
      skip_white_space();
    } else if (*f == '%' && (f[1] == 'u' || f[1] == 's')) {
      ++f;
      skip_white_space();
      if (i >= field.len || n >= max_items) return n;
      if (*f == 'u') {
        uint32_t value = 0;
        if (!scan_number(field, i, value)) return n;
        items[n++].number = value;
      } else {
        size_t start = i;
        while (i < field.len && !is_white_space(field[i])) ++i;
        items[n++].word =
            byte_view{field.data + start, static_cast<uint16_t>(i - start)};
      }
    } else {
      if (i >= field.len || field[i] != static_cast<uint8_t>(*f)) return n;
      ++i;
    }
  }
  return n;
}

namespace {

// The day, month and year of a date field in either format; false when
// it holds neither. The second format's single blank before the hour is
// recorded here, when its check is on.
struct written_date {
  uint32_t day = 0;
  unsigned month = 0;
  uint32_t year = 0;
};

bool read_date(byte_view date, const message_settings& s, bool bad_checked,
               failure_record& r, written_date& w) {
  const int len = date.len;
  const char* text = as_chars(date);
  // Only the second format reads a weekday; the first keeps "Mon", which
  // always passes.
  byte_view weekday;
  bool weekday_read = false;
  scanned_item item[6];
  uint32_t day = 0, year = 0;
  byte_view month_word;
  bool valid = true;
  fts_date fts;
  if (read_fts_date(date, fts)) {
    // The first format, two blanks before the hour: nothing to record yet.
    day = fts.day;
    month_word = fts.month_word;
    year = fts.year;
  } else if (scan_formatted(date, "%u %s %u %u:%u:%u", item, 6) == 6) {
    day = item[0].number;
    month_word = item[1].word;
    year = item[2].number;
    // FTS-0001 puts two blanks before the hour; a byte outside the field
    // is no blank.
    bool two_blanks = date.len > 10 && date[9] == ' ' && date[10] == ' ';
    if (!two_blanks && !s.Date_One_Space_OK && bad_checked)
      add_failure(r, s, failure_code::date_one_space, len, text);
  } else if (scan_formatted(date, "%s %u %s %u %u:%u", item, 6) == 6) {
    weekday = item[0].word;
    weekday_read = true;
    day = item[1].number;
    month_word = item[2].word;
    year = item[3].number;
  } else {
    valid = false;
  }
  // A word longer than any name (beyond 63 bytes, say) equals none of them,
  // so it makes the format invalid without being copied anywhere.
  unsigned month = 0;
  if (valid && weekday_read) valid = is_weekday(weekday);
  if (valid) valid = (month = month_number(month_word)) != 0;
  w.day = day;
  w.month = month;
  w.year = year;
  return valid;
}

}  // namespace

void edit_dateTime(byte_view date, const message_settings& s,
                   const check_today& today, failure_record& r) {
  const int len = date.len;
  const char* text = as_chars(date);
  const bool bad_checked =
      key_active(s, s.Date_Bad, failure_code::date_does_not_exist);
  const bool new_checked =
      key_active(s, s.Date_New, failure_code::date_too_far_in_future);
  const bool old_checked =
      key_active(s, s.Date_Old != 0, failure_code::date_too_far_in_past);
  // With no date check on, nothing the field holds can be recorded.
  if (!bad_checked && !new_checked && !old_checked) return;

  if (bad_checked && date.len > max_dateTime_length)
    add_failure(r, s, failure_code::date_field_too_long, unsigned{date.len},
                unsigned{max_dateTime_length});

  written_date w;
  if (!read_date(date, s, bad_checked, r, w)) {
    if (bad_checked)
      add_failure(r, s, failure_code::date_format_not_valid, len, text);
    return;
  }

  const unsigned d = day_number(full_year(w.year, today), w.month, w.day);
  if (bad_checked && d == 0) {
    add_failure(r, s, failure_code::date_does_not_exist, len, text);
    return;
  }
  const unsigned t = today.relative_day_of_today;
  if (new_checked && d > t + 1) {
    add_failure(r, s, failure_code::date_too_far_in_future, len, text);
    return;
  }
  if (old_checked && d < t && t - d > s.Date_Old)
    add_failure(r, s, failure_code::date_too_far_in_past, len, text,
                unsigned{s.Date_Old}, plural(s.Date_Old));
}

const name_field_rule from_name_rule = {
    &message_settings::From_Alphabet, failure_code::from_name_illegal_character,
    &message_settings::From_Empty,    failure_code::from_name_empty,
    &message_settings::From_Length,   failure_code::from_name_too_long,
    max_name_length};
const name_field_rule to_name_rule = {
    &message_settings::To_Alphabet, failure_code::to_name_illegal_character,
    &message_settings::To_Empty,    failure_code::to_name_empty,
    &message_settings::To_Length,   failure_code::to_name_too_long,
    max_name_length};
const name_field_rule subject_rule = {
    &message_settings::Subject_Alphabet, failure_code::subject_illegal_character,
    &message_settings::Subject_Empty,    failure_code::subject_empty,
    &message_settings::Subject_Length,   failure_code::subject_too_long,
    max_subject_length};

void edit_name_field(byte_view field, const name_field_rule& rule,
                     const message_settings& s, failure_record& r) {
  if (key_active(s, rule.illegal_character)) {
    set_test t = edit_set_ok(field, s.*rule.alphabet, basic_set_1.data());
    if (!t.ok)
      add_failure(r, s, rule.illegal_character, unsigned{t.failed_char},
                  unsigned{t.failed_offset}, unsigned{t.failed_offset});
  }
  if (key_active(s, s.*rule.empty_fails, rule.empty) && field.empty())
    add_failure(r, s, rule.empty);
  if (key_active(s, s.*rule.length_checked, rule.too_long) &&
      field.len > rule.maximum)
    add_failure(r, s, rule.too_long, unsigned{field.len},
                unsigned{rule.maximum});
}

void edit_end_of_message(const message_view& m, const message_settings& s,
                         failure_record& r) {
  if (!key_active(s, s.End_Sequence, failure_code::message_not_terminated))
    return;
  // Index of the byte looked at, counted from the message's first byte;
  // stepping back never leaves the message.
  size_t i = m.len;
  auto byte_before = [&]() -> int { return i > 0 ? m.header[i - 1] : -1; };
  auto step_over_line_feeds = [&] {
    while (byte_before() == 0x0A) --i;
  };
  const int last = byte_before();
  if (last == 0x00 || last == 0x1A) return;
  step_over_line_feeds();
  if (byte_before() == 0x0D) {
    --i;
    step_over_line_feeds();
    if (byte_before() == 0x0D) return;
  }
  add_failure(r, s, failure_code::message_not_terminated);
}

void check_message_length(const message_view& m, const message_settings& s,
                          failure_record& r) {
  if (key_active(s, failure_code::message_too_long) &&
      m.len > s.Message_Length)
    add_failure(r, s, failure_code::message_too_long, unsigned{m.len},
                unsigned{s.Message_Length});
}

}  // namespace vyx
