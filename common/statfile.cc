// Conversions between the statistics file's records and the C library's.
#include "common/statfile.h"

namespace vyx {

calendar_time to_calendar_time(const std::tm& tm) {
  calendar_time c;
  c.second = static_cast<int16_t>(tm.tm_sec);
  c.minute = static_cast<int16_t>(tm.tm_min);
  c.hour = static_cast<int16_t>(tm.tm_hour);
  c.day_of_month = static_cast<int16_t>(tm.tm_mday);
  c.month = static_cast<int16_t>(tm.tm_mon);
  c.year = static_cast<int16_t>(tm.tm_year);
  c.day_of_week = static_cast<int16_t>(tm.tm_wday);
  c.day_of_year = static_cast<int16_t>(tm.tm_yday);
  c.daylight_saving = static_cast<int16_t>(tm.tm_isdst);
  return c;
}

}  // namespace vyx
