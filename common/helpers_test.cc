// The helpers every program shares: case folding, number reading, byte
// order, the formatter with its plural endings, and the calendar names.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/ascii.h"
#include "common/calendar_names.h"
#include "common/decimal.h"
#include "common/format.h"
#include "common/little_endian.h"

namespace vyx {
namespace {

// A zero-terminated copy on the heap, exactly as long as the text: a read
// past its end is caught by the sanitizer build. Not inlined: the compiler
// would see the size and not the terminator, and warn of reads past it.
__attribute__((noinline)) std::unique_ptr<char[]> exact_copy(
    std::string_view text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// Only A to Z fold: not the bytes next to them that differ by the same bit
// ('@' and '`', '[' and '{'), nor letters above 0x7F (Latin-1 'Ä' and
// 'ä'), whatever the locale.
TEST(Ascii, OnlyTheLettersAToZCompareWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"AREA:", "area:", true}, {"Pkt", "pKT", true},   {"", "", true},
      {"@", "`", false},        {"[", "{", false},      {"^", "~", false},
      {"\xC4", "\xE4", false},  {"\xC4", "\xC4", true}, {"pk", "pkt", false},
      {"pktx", "pkt", false},   {"1", "!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(equals_ignoring_case(c.a, c.b), c.equal);
    EXPECT_EQ(equals_ignoring_case(std::string_view(c.a), c.b), c.equal);
    EXPECT_EQ(equals_ignoring_case(std::string_view(c.b), c.a), c.equal);
    EXPECT_EQ(ends_with_ignoring_case(std::string("x.") + c.a, c.b), c.equal);
  }
  EXPECT_EQ(to_lower('Q'), 'q');
  EXPECT_EQ(to_upper(uint8_t{'q'}), uint8_t{'Q'});
  EXPECT_EQ(to_lower(uint8_t{0xC4}), uint8_t{0xC4});
  EXPECT_FALSE(is_letter(uint8_t{0xE4}));
  EXPECT_FALSE(is_digit(uint8_t{0xB2}));        // a superscript two
  EXPECT_FALSE(is_white_space(uint8_t{0xA0}));  // a no-break space
  EXPECT_TRUE(is_white_space('\v'));
  EXPECT_FALSE(is_white_space(-1));  // the end of input
}

// A prefix or a zero-terminated text shorter than the other side is never
// read past its end.
TEST(Ascii, ComparisonsStopAtTheShorterText) {
  auto area = exact_copy("AR");
  EXPECT_FALSE(equals_ignoring_case(std::string_view("AREA"), area.get()));
  auto token = exact_copy("t");
  EXPECT_FALSE(starts_with_ignoring_case(token.get(), "to."));
  auto longer = exact_copy("TO.and more");
  EXPECT_TRUE(starts_with_ignoring_case(longer.get(), "to."));
  EXPECT_TRUE(starts_with_ignoring_case(std::string_view("\x01msgid: 1"),
                                        "\x01MSGID: "));
  EXPECT_FALSE(
      starts_with_ignoring_case(std::string_view("\x01MSGI"), "\x01MSGID: "));
  EXPECT_FALSE(ends_with_ignoring_case("kt", ".pkt"));
  EXPECT_TRUE(ends_with_ignoring_case("0000C004.PKT", ".pkt"));
  EXPECT_FALSE(ends_with_ignoring_case("0000C004.pkt.tmp", ".pkt"));
}

// Read to the last digit, a number too large held at the type's largest,
// nothing else taken: no sign, no blank.
TEST(Decimal, ReadSaturatingTakesEveryDigitAndHoldsTheLargest) {
  struct Case {
    const char* text;
    int base;
    uint32_t value;
    size_t read;
  };
  const Case cases[] = {
      {"65abc", 10, 65, 2},
      {"007", 10, 7, 3},
      {"4294967295", 10, UINT32_MAX, 10},
      {"4294967296", 10, UINT32_MAX, 10},
      {"99999999999999999999999/", 10, UINT32_MAX, 23},
      {"", 10, 0, 0},
      {"x1", 10, 0, 0},
      {"-1", 10, 0, 0},
      {"+1", 10, 0, 0},
      {" 1", 10, 0, 0},
      {"\xB2", 10, 0, 0},
      {"1Fz", 16, 31, 2},
      {"ff", 16, 255, 2},
      {"178", 8, 15, 2},
      {"8", 8, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t value = 12345;
    EXPECT_EQ(read_saturating(c.text, value, c.base), c.read);
    EXPECT_EQ(value, c.value);
  }
  uint16_t small = 0;
  EXPECT_EQ(read_saturating("65536", small), 5u);
  EXPECT_EQ(small, 65535);
  EXPECT_TRUE(all_digits("007"));
  EXPECT_FALSE(all_digits(""));
  EXPECT_FALSE(all_digits("7a"));
  EXPECT_FALSE(all_digits("\xB2"));
}

// At most the digits asked for, never past the end, wrapping in the
// value's width.
TEST(Decimal, ReadDigitsStopsAtItsBoundsAndWraps) {
  struct Case {
    const char* text;
    size_t length;  // of the text the reader may see
    unsigned max_digits;
    uint16_t value;
    size_t read;
  };
  const Case cases[] = {
      {"99999", 5, 5, 34463, 5},  // 99999 modulo 65536
      {"123456", 6, 5, 12345, 5}, {"12/3", 4, 5, 12, 2}, {"123", 1, 5, 1, 1},
      {"123", 3, 2, 12, 2},       {"a1", 2, 5, 0, 0},    {"", 0, 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto* const start = reinterpret_cast<const uint8_t*>(c.text);
    const uint8_t* p = start;
    uint16_t value = 0;
    const unsigned read = c.max_digits == 2
                              ? read_digits<2>(p, start + c.length, value)
                              : read_digits<5>(p, start + c.length, value);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(static_cast<size_t>(p - start), c.read);
    EXPECT_EQ(value, c.value);
  }
}

// Low byte first, at any alignment, every bit of the high byte kept.
TEST(LittleEndian, FieldsAtAnyOffset) {
  uint8_t b[7] = {};
  put_le16(b + 1, 0xFF80);
  put_le32(b + 3, 0x04030201);
  const uint8_t want[7] = {0, 0x80, 0xFF, 1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(b, want, sizeof b), 0);
  EXPECT_EQ(get_le16(b + 1), 0xFF80);
  EXPECT_EQ(get_le32(b + 3), 0x04030201u);
  std::string bytes = "x";
  append_le16(bytes, 0xFFFE);
  EXPECT_EQ(bytes, std::string("x\xFE\xFF"));
  EXPECT_EQ(get_le16(bytes, 1), 0xFFFE);
}

std::string line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatted_text text(format, args);
  va_end(args);
  return std::string(text.view());
}

// Cut to the room less one, always terminated; the string and the line
// forms keep every byte of a long text.
TEST(Format, BoundedFormatterCutsSafely) {
  struct Case {
    size_t capacity;
    const char* expected;
    size_t stored;
  };
  const Case cases[] = {
      {16, "abcdefghij", 10},
      {11, "abcdefghij", 10},
      {10, "abcdefghi", 9},
      {2, "a", 1},
      {1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    char out[17];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(format_into(out, c.capacity, "%s", "abcdefghij"), c.stored);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(out[c.capacity], '#');  // nothing beyond the room given
  }
  const std::string long_text(5000, 'L');
  EXPECT_EQ(string_printf("<%s>", long_text.c_str()).size(), 5002u);
  EXPECT_EQ(line("%d %s", 7, "short"), "7 short");
  EXPECT_EQ(line("%s|", long_text.c_str()), long_text + "|");
  EXPECT_EQ(line("%s", ""), "");
}

TEST(Format, PluralEndings) {
  EXPECT_STREQ(plural(0), "s");
  EXPECT_STREQ(plural(1), "");
  EXPECT_STREQ(plural(2), "s");
  EXPECT_STREQ(plural(65536), "s");
  EXPECT_STREQ(plural(1, "y", "ies"), "y");
  EXPECT_STREQ(plural(3, "y", "ies"), "ies");
  EXPECT_STREQ(plural_above_one(0), "");
  EXPECT_STREQ(plural_above_one(1), "");
  EXPECT_STREQ(plural_above_one(2), "s");
}

TEST(CalendarNames, EnglishWhateverTheValue) {
  EXPECT_STREQ(weekday_name(0), "Sunday");
  EXPECT_STREQ(weekday_name(6), "Saturday");
  EXPECT_STREQ(weekday_name(7), "?");
  EXPECT_STREQ(weekday_name(-1), "?");
  EXPECT_STREQ(month_abbreviation(0), "Jan");
  EXPECT_STREQ(month_abbreviation(11), "Dec");
  EXPECT_STREQ(month_abbreviation(12), "?");
}

// Every name, against a list written out here: the test packets take their
// dates from these tables, so a wrong name would pass everywhere else.
TEST(CalendarNames, EveryNameIsTheEnglishOne) {
  const char* months[12] = {"January", "February", "March",     "April",
                            "May",     "June",     "July",      "August",
                            "September", "October", "November", "December"};
  const char* days[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                         "Thursday", "Friday", "Saturday"};
  for (int m = 0; m < 12; ++m) {
    EXPECT_STREQ(month_name(m), months[m]);
    EXPECT_EQ(std::string(month_abbreviation(m)),
              std::string(months[m]).substr(0, 3));
    EXPECT_STREQ(month_abbreviations[m], month_abbreviation(m));
  }
  for (int d = 0; d < 7; ++d) {
    EXPECT_STREQ(weekday_name(d), days[d]);
    EXPECT_EQ(std::string(weekday_abbreviations[d]),
              std::string(days[d]).substr(0, 3));
  }
  EXPECT_STREQ(month_name(-1), "?");
}

}  // namespace
}  // namespace vyx
