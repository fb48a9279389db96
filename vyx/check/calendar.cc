// get_relative_day: a date's day number from the fixed calendar tables.
#include "vyx/check/calendar.h"

namespace vyx {

uint16_t get_relative_day(uint16_t year, uint16_t month, uint16_t day) {
  if (year < first_calendar_year || year > last_calendar_year) return 0;
  const unsigned index = year - first_calendar_year;
  const bool leap = year_table[index] == 366;
  if (month < 1 || month > 12) return 0;
  unsigned month_days = day_table[month - 1];
  if (month == 2 && leap) month_days = 29;
  if (day == 0 || day > month_days) return 0;

  // 31 December 2107 is day 46 751, well inside 16 bits.
  return static_cast<uint16_t>(calendar_detail::days_before_year[index] +
                               calendar_detail::days_before_month[leap][month - 1] +
                               day);
}

}  // namespace vyx
