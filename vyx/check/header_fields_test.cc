// Tests of the header field checks: the formatted-input reading of the date
// field, both date formats and their invalid forms, the century rule, the
// Date.New and Date.Old limits, names and subjects at their limits, and
// every form of a message's end.
#include "vyx/check/header_fields.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/check_test_support.h"

namespace vyx::testing {
namespace {

using fc = failure_code;

struct ScanCase {
  std::string field;
  const char* format;
  unsigned items;
  std::vector<uint32_t> numbers;  // the "%u" items, in order
};

TEST(ScanFormatted, FollowsTheFormattedInputRules) {
  const char* first = "%u %s %u %u:%u:%u";
  const char* second = "%s %u %s %u %u:%u";
  const uint32_t big = scanned_number_too_large;
  const std::vector<ScanCase> cases = {
      {"01 Jan 86  02:34:56", first, 6, {1, 86, 2, 34, 56}},
      // A blank matches any white space, also none; "%u" and "%s" skip it.
      {"01Jan 86 2:3:4", first, 6, {1, 86, 2, 3, 4}},
      {"  \t1\vJan\f86\r\n2:3:4", first, 6, {1, 86, 2, 3, 4}},
      {"01 Jan 86  02: 34:56", first, 6, {1, 86, 2, 34, 56}},
      // Any other character must come at once.
      {"01 Jan 86  02 :34:56", first, 4, {1, 86, 2}},
      {"01 Jan 86  02.34.56", first, 4, {1, 86, 2}},
      {"01 Jan", first, 2, {1}},
      {"", first, 0, {}},
      {"   ", first, 0, {}},
      {"Mon  1 Jan 86 02:34", first, 0, {}},
      {"Mon  1 Jan 86 02:34", second, 6, {1, 86, 2, 34}},
      // The word runs to the next white space, digits and all.
      {"Mon1 Jan 86 02:34", second, 1, {}},
      // A sign is part of a number; a negative one is too large.
      {"+1 Jan 86  02:34:56", first, 6, {1, 86, 2, 34, 56}},
      {"-1 Jan 86  02:34:56", first, 6, {big, 86, 2, 34, 56}},
      {"-0 Jan 86  02:34:56", first, 6, {0, 86, 2, 34, 56}},
      {"+ Jan 86  02:34:56", first, 0, {}},
      // Too large for 32 bits: held at the top, never wrapped.
      {"4294967382 Jan 86  02:34:56", first, 6, {big, 86, 2, 34, 56}},
      {"1 Jan 99999999999999999999  0:0:0", first, 6, {1, big, 0, 0, 0}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.field + " / " + c.format);
    scanned_item items[6];
    const unsigned n = scan_formatted(view_of(c.field), c.format, items, 6);
    EXPECT_EQ(n, c.items);
    std::vector<uint32_t> numbers;
    for (unsigned i = 0; i < n; ++i)
      if (!items[i].word.data) numbers.push_back(items[i].number);
    EXPECT_EQ(numbers, c.numbers);
  }
}

struct DateCase {
  std::string field;
  check_today today;
  std::vector<fc> codes;  // in code order
  std::function<void(message_settings&)> tweak = nullptr;
};

std::vector<fc> date_codes(const std::string& field, const check_today& today,
                           const message_settings& s) {
  failure_record r;
  edit_dateTime(view_of(field), s, today, r);
  return codes_of(r);
}

// The FTS-0001 field is read without the formatted-input rules: wherever
// that reading accepts a field, the rules read the same day, month word and
// year from it by the first format, with two blanks before the hour. Fields
// of that shape with one byte changed to a byte the rules treat apart.
TEST(ReadFtsDate, AgreesWithTheFirstFormat) {
  std::mt19937 rng(51);
  const std::string odd = " \t\v:0123456789aZ+-\x80/";
  const char* months[] = {"Jan", "feb", "MAR", "aPr", "May", "Jun", "Jul",
                          "Aug", "Sep", "Oct", "Nov", "Dec", "Xyz", "J n"};
  unsigned accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u %s %02u  %02u:%02u:%02u",
                  unsigned(rng() % 100), months[rng() % 14],
                  unsigned(rng() % 100), unsigned(rng() % 100),
                  unsigned(rng() % 100), unsigned(rng() % 100));
    std::string field = buf;
    if (rng() % 2) field[rng() % field.size()] = odd[rng() % odd.size()];
    if (rng() % 8 == 0) field.erase(rng() % field.size(), 1);
    if (rng() % 8 == 0) field.insert(rng() % field.size(), 1, ' ');
    fts_date fast;
    if (!read_fts_date(view_of(field), fast)) continue;
    accepted++;
    scanned_item item[6];
    ASSERT_EQ(scan_formatted(view_of(field), "%u %s %u %u:%u:%u", item, 6), 6u)
        << field;
    EXPECT_EQ(fast.day, item[0].number) << field;
    EXPECT_EQ(text_of(fast.month_word), text_of(item[1].word)) << field;
    EXPECT_EQ(fast.year, item[2].number) << field;
    EXPECT_TRUE(field[9] == ' ' && field[10] == ' ') << field;
  }
  EXPECT_GT(accepted, 5000u);
}

TEST(EditDateTime, FormatsCenturiesAndLimits) {
  const check_today y1993 = today_of(1993, 6, 15);
  const check_today y2026 = default_today();  // 15 June 2026
  auto no_old = [](message_settings& s) { s.Date_Old = 0; };
  const std::vector<DateCase> cases = {
      // The first format; a date long past passes without Date.Old.
      {"01 Jan 86  02:34:56", y1993, {}, no_old},
      {"01 Jan 86  02:34:56", y1993, {fc::date_too_far_in_past}},
      {"01 Jan 86 02:34:56", y1993, {fc::date_one_space}, no_old},
      {"01 Jan 86 02:34:56", y1993, {},
       [](message_settings& s) { s.Date_One_Space_OK = 1; s.Date_Old = 0; }},
      // One digit of day: byte 10 is the hour's first digit.
      {"1 Jan 86  02:34:56", y1993, {fc::date_one_space}, no_old},
      {"1 Jan 86   2:34:56", y1993, {}, no_old},
      // The second format, in any case; the weekday is not compared.
      {"Mon  1 Jan 86 02:34", y1993, {}, no_old},
      {"mon 1 jan 86 2:34", y1993, {}, no_old},
      {"SUN 1 JAN 86 2:34", y1993, {}, no_old},
      {"Xyz 1 Jan 86 02:34", y1993, {fc::date_format_not_valid}},
      {"Mon 1 Jan 86", y1993, {fc::date_format_not_valid}},
      // Six items read: bytes 9 and 10 are judged whatever the words.
      {"01 January 86  02:34:56", y1993,
       {fc::date_format_not_valid, fc::date_one_space, fc::date_field_too_long}},
      {"01 Jan 86  02-34-56", y1993, {fc::date_format_not_valid}},
      {"", y1993, {fc::date_format_not_valid}},
      {"14 " + std::string(70, 'J') + " 26  0:0:0", y2026,
       {fc::date_format_not_valid, fc::date_one_space, fc::date_field_too_long}},
      // An invalid format ends the date checks, whatever else is on.
      {"Xyz", y1993, {}, [](message_settings& s) { s.Date_Bad_ids = 0; }},
      // Dates that do not exist.
      {"31 Feb 92  00:00:00", y1993, {fc::date_does_not_exist}},
      {"29 Feb 92  00:00:00", today_of(1992, 3, 1), {}},
      {"29 Feb 00  00:00:00", today_of(2000, 3, 1), {}},
      {"29 Feb 01  00:00:00", today_of(2001, 3, 1), {fc::date_does_not_exist}},
      {"00 Jun 26  00:00:00", y2026, {fc::date_does_not_exist}},
      // The century rule: within 50 years of the current year, and never
      // before 1970.
      {"16 Jun 76  00:00:00", y2026, {fc::date_too_far_in_future}},  // 2076
      {"16 Jun 77  00:00:00", y2026, {fc::date_does_not_exist}},      // 1977
      {"01 Jan 80  00:00:00", y2026, {}, no_old},                     // 1980
      {"14 Jun 93  00:00:00", y1993, {}},                             // 1993
      {"01 Jan 69  00:00:00", y1993, {fc::date_too_far_in_future}},   // 2069
      {"01 Jan 70  00:00:00", y1993, {fc::date_does_not_exist}},      // 1970
      {"01 Jan 05  00:00:00", y1993, {fc::date_too_far_in_future}},   // 2005
      // A four-digit year and numbers beyond 16 or 32 bits stay nonsense:
      // 65622 and 4294967382 would wrap to 86.
      // (Their blanks stand elsewhere than at bytes 9 and 10: code 8 too.)
      {"14 Jun 2026  00:00:00", y2026,
       {fc::date_does_not_exist, fc::date_one_space, fc::date_field_too_long}},
      {"14 Jun 65622  0:00:00", y2026,
       {fc::date_does_not_exist, fc::date_one_space, fc::date_field_too_long}},
      {"14 Jun 4294967382  0:00:00", y2026,
       {fc::date_does_not_exist, fc::date_one_space, fc::date_field_too_long}},
      {"65550 Jun 26  0:00:00", y2026,
       {fc::date_does_not_exist, fc::date_one_space, fc::date_field_too_long}},
      {"14 Jun -74  00:00:00", y2026,
       {fc::date_does_not_exist, fc::date_one_space, fc::date_field_too_long}},
      // Date.New: tomorrow passes; two days ahead fails, and ends the checks.
      {"16 Jun 26  00:00:00", y2026, {}},
      {"17 Jun 26  00:00:00", y2026, {fc::date_too_far_in_future}},
      {"17 Jun 26  00:00:00", y2026, {},
       [](message_settings& s) { s.Date_New = 0; }},
      // Date.Old 30: 30 days pass, 31 fail.
      {"16 May 26  00:00:00", y2026, {}},
      {"15 May 26  00:00:00", y2026, {fc::date_too_far_in_past}},
      {"15 May 26  00:00:00", y2026, {},
       [](message_settings& s) { s.Date_Old_ids = 0; }},
      // With Date.Bad off a date that does not exist is day 0, older than
      // any limit.
      {"31 Feb 26  00:00:00", y2026, {fc::date_too_far_in_past},
       [](message_settings& s) { s.Date_Bad = 0; }},
      // The length is judged, and the format still read, on the whole field.
      {"14 Jun 26  12:00:00x", y2026, {fc::date_field_too_long}},
      {"14 Jun 26  12:00:00x", y2026, {},
       [](message_settings& s) { s.Date_Bad = 0; }},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.field);
    check_sets sets;
    message_settings s = all_checks_on(sets);
    if (c.tweak) c.tweak(s);
    EXPECT_EQ(date_codes(c.field, c.today, s), c.codes);
  }
}

TEST(EditDateTime, PastReasonNamesTheLimitInTheRightNumber) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  s.Date_Old = 1;
  failure_record r;
  edit_dateTime(view_of("13 Jun 26  12:00:00"), s, default_today(), r);
  ASSERT_EQ(r.n_edit_failures, 1);
  EXPECT_STREQ(r.failure_reasons[0],
               "Date \"13 Jun 26  12:00:00\" more than 1 day in the past.");
}

struct NameCase {
  const name_field_rule* rule;
  std::string field;
  std::vector<fc> codes;
};

TEST(EditNameField, AlphabetEmptyAndLengthAtTheLimits) {
  const std::vector<NameCase> cases = {
      {&from_name_rule, std::string(35, 'f'), {}},
      {&from_name_rule, std::string(36, 'f'), {fc::from_name_too_long}},
      {&to_name_rule, std::string(35, 't'), {}},
      {&to_name_rule, std::string(36, 't'), {fc::to_name_too_long}},
      {&subject_rule, std::string(71, 's'), {}},
      {&subject_rule, std::string(72, 's'), {fc::subject_too_long}},
      {&to_name_rule, "", {fc::to_name_empty}},
      {&subject_rule, "Line\nfeed ~", {}},  // LF is in the basic set
      {&subject_rule, "\xE9t\xE9", {}},     // in the area's set
      {&subject_rule, "\xE9t\xE8", {fc::subject_illegal_character}},
      {&from_name_rule, std::string(36, '\x7F'),
       {fc::from_name_illegal_character, fc::from_name_too_long}},
  };
  set_entry accents{};
  accents.members[0xE9] = 1;
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.field);
    check_sets sets;
    message_settings s = all_checks_on(sets);
    s.Subject_Alphabet = &accents;
    failure_record r;
    edit_name_field(view_of(c.field), *c.rule, s, r);
    EXPECT_EQ(codes_of(r), c.codes);
  }
  // Each check is off without its letters, or with its yes/no key no.
  check_sets sets;
  message_settings s = all_checks_on(sets);
  s.From_Empty = 0;
  s.From_Length_ids = 0;
  s.From_Alphabet_ids = 0;
  failure_record r;
  edit_name_field(view_of(""), from_name_rule, s, r);
  edit_name_field(view_of(std::string(40, '\x01')), from_name_rule, s, r);
  EXPECT_EQ(r.n_edit_failures, 0);
}

TEST(EditEndOfMessage, EveryEndingForm) {
  struct EndCase {
    std::string last_bytes;
    bool proper;
  };
  const std::vector<EndCase> cases = {
      {std::string(1, '\0'), true}, {"\x1A", true},
      {"\r\r", true},               {"\r\n\r\n", true},
      {"\r\n\n\r\n\n", true},       {"x\r\n\r", true},
      {"\r", false},                {"\r \r", false},
      {"\r\n", false},              {"\n", false},
      {"x", false},                 {"\r\x1A\r", false},
  };
  check_sets sets;
  message_settings s = all_checks_on(sets);
  for (const EndCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.last_bytes));
    test_message m;
    m.text = kGoodText + "x" + c.last_bytes;
    m.text_nul = false;
    failure_record r;
    edit_end_of_message(m.view(), s, r);
    EXPECT_EQ(r.n_edit_failures, c.proper ? 0 : 1);
  }
  // Stepping back never leaves the message, whatever it holds.
  const uint8_t only_breaks[] = {'\n', '\r', '\n'};
  message_view tiny;
  tiny.header = only_breaks;
  tiny.len = 3;
  failure_record r;
  edit_end_of_message(tiny, s, r);
  EXPECT_EQ(codes_of(r), std::vector<fc>{fc::message_not_terminated});
}

TEST(CheckMessageLength, AtTheLimit) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  message_view m;
  m.len = 8192;
  failure_record r;
  check_message_length(m, s, r);
  EXPECT_EQ(r.n_edit_failures, 0);
  m.len = 8193;
  check_message_length(m, s, r);
  ASSERT_EQ(r.n_edit_failures, 1);
  EXPECT_STREQ(r.failure_reasons[0],
               "Header and text of 8193 bytes exceeds maximum of 8192 bytes.");
  s.Message_Length_ids = 0;
  check_message_length(m, s, r);
  EXPECT_EQ(r.n_edit_failures, 1);
}

}  // namespace
}  // namespace vyx::testing
