// Day numbers for dates from 1 January 1980 (day 1) to 31 December 2107, so
// that dates can be compared and subtracted in whole days.
#ifndef VYX_CHECK_CALENDAR_H_
#define VYX_CHECK_CALENDAR_H_

#include <array>
#include <cstdint>

namespace vyx {

constexpr uint16_t first_calendar_year = 1980;
constexpr uint16_t last_calendar_year = 2107;

// Days of January to December; February has 29 in a leap year.
inline constexpr std::array<uint16_t, 12> day_table = {
    31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace calendar_detail {
constexpr std::array<uint16_t, last_calendar_year - first_calendar_year + 1>
build_year_table() {
  std::array<uint16_t, last_calendar_year - first_calendar_year + 1> t{};
  for (unsigned i = 0; i < t.size(); ++i) {
    unsigned y = first_calendar_year + i;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    t[i] = leap ? 366 : 365;
  }
  return t;
}
}  // namespace calendar_detail

// Days of each year from 1980 to 2107; a year is a leap year exactly when
// its entry is 366. Built at compile time from the Gregorian rule rather
// than typed out, so no entry can be mistyped (2000 leaps, 2100 does not).
inline constexpr auto year_table = calendar_detail::build_year_table();

namespace calendar_detail {
// The days of the years before each year of the table, and of the months
// before each month of a common and of a leap year: a day number is then
// three entries added, not a sum over the years (each message's date
// asks for one).
constexpr std::array<uint16_t, year_table.size()> build_days_before_year() {
  std::array<uint16_t, year_table.size()> t{};
  for (unsigned i = 1; i < t.size(); ++i)
    t[i] = static_cast<uint16_t>(t[i - 1] + year_table[i - 1]);
  return t;
}
constexpr std::array<std::array<uint16_t, 12>, 2> build_days_before_month() {
  std::array<std::array<uint16_t, 12>, 2> t{};
  for (unsigned leap = 0; leap < 2; ++leap)
    for (unsigned m = 1; m < 12; ++m)
      t[leap][m] = static_cast<uint16_t>(
          t[leap][m - 1] + (m == 2 && leap ? 29 : day_table[m - 1]));
  return t;
}
inline constexpr auto days_before_year = build_days_before_year();
inline constexpr auto days_before_month = build_days_before_month();
}  // namespace calendar_detail

// The day number of year (four digits), month (1-12) and day; 0 for a date
// that does not exist or lies outside 1980 to 2107.
uint16_t get_relative_day(uint16_t year, uint16_t month, uint16_t day);

}  // namespace vyx

#endif  // VYX_CHECK_CALENDAR_H_
