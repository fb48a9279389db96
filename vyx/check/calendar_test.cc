// Day numbers at the edges of the calendar: year ends, leap days, and dates
// that do not exist.
#include "vyx/check/calendar.h"

#include <gtest/gtest.h>

namespace vyx {
namespace {

struct DayCase {
  uint16_t year, month, day;
  uint16_t expected;
};

TEST(GetRelativeDay, EdgeDates) {
  const DayCase cases[] = {
      {1980, 1, 1, 1},
      {1980, 1, 2, 2},
      {1980, 12, 31, 366},  // 1980 is a leap year
      {1981, 1, 1, 367},
      {1992, 2, 29, 4443},
      {2000, 2, 29, 7365},  // divisible by 400: leaps
      {2000, 3, 1, 7366},
      {2026, 1, 1, 16803},
      {2100, 2, 28, 43889},
      {2100, 3, 1, 43890},  // divisible by 100 only: no leap day
      {2107, 12, 31, 46751},
      // Dates that do not exist or lie outside the range.
      {2100, 2, 29, 0},
      {1991, 2, 29, 0},
      {2026, 4, 31, 0},
      {1980, 4, 31, 0},
      {1979, 12, 31, 0},
      {2108, 1, 1, 0},
      {2026, 5, 0, 0},
      {2026, 13, 1, 0},
      {2026, 0, 1, 0},
      {2026, 1, 32, 0},
      {0, 0, 0, 0},
      {65535, 65535, 65535, 0},
  };
  for (const DayCase& c : cases)
    EXPECT_EQ(get_relative_day(c.year, c.month, c.day), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
}

TEST(GetRelativeDay, ConsecutiveAcrossTheWholeRange) {
  // Every existing date is exactly one day after the one before it.
  uint16_t previous = 0;
  for (unsigned y = first_calendar_year; y <= last_calendar_year; ++y)
    for (unsigned m = 1; m <= 12; ++m)
      for (unsigned d = 1; d <= 31; ++d) {
        uint16_t n = get_relative_day(static_cast<uint16_t>(y),
                                      static_cast<uint16_t>(m),
                                      static_cast<uint16_t>(d));
        if (n == 0) continue;
        ASSERT_EQ(n, previous + 1) << y << "-" << m << "-" << d;
        previous = n;
      }
  EXPECT_EQ(previous, 46751);
}

}  // namespace
}  // namespace vyx
