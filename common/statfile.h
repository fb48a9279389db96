// The statistics file's records, shared by Vyx, Vyx-Sort and Vyx-Rpt.
// For now only the broken-down time record the run's start time is kept in;
// the header and node records join with the statistics work.
#ifndef COMMON_STATFILE_H_
#define COMMON_STATFILE_H_

#include <cstdint>
#include <ctime>

namespace vyx {

// A broken-down local time as the statistics file stores it: nine signed
// 16-bit values, in this order.
struct calendar_time {
  int16_t second;
  int16_t minute;
  int16_t hour;
  int16_t day_of_month;  // 1-31
  int16_t month;         // 0-11
  int16_t year;          // years since 1900
  int16_t day_of_week;   // 0 = Sunday
  int16_t day_of_year;   // 0-365
  int16_t daylight_saving;
};

calendar_time to_calendar_time(const std::tm& tm);

}  // namespace vyx

#endif  // COMMON_STATFILE_H_
