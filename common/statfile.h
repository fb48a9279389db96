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

// The fourteen counters of a node record, in the record's order: what was
// done about a node's bad messages (info to uninf), then its failures by
// kind (datetime to path). Named as the sort keys name them.
enum stat_counter : uint8_t {
  counter_info,
  counter_delete,
  counter_save,
  counter_block,
  counter_uninf,
  counter_datetime,
  counter_to,
  counter_from,
  counter_subject,
  counter_body,
  counter_gated,
  counter_origin,
  counter_seenby,
  counter_path,
  stat_counter_count
};

}  // namespace vyx

#endif  // COMMON_STATFILE_H_
