// Test support: local time in a zone the test sets on its Env, never in the
// zone of the process (TZ), so that no test depends on where it runs.
#ifndef TESTS_SUPPORT_FIXED_ZONE_H_
#define TESTS_SUPPORT_FIXED_ZONE_H_

#include <ctime>

namespace vyx::testing {

// The local time of `t` in a zone `utc_offset` seconds east of UTC, which
// keeps no daylight saving time.
inline bool fixed_zone_time(time_t t, long utc_offset, std::tm* out) {
  const time_t local = t + utc_offset;
  return gmtime_r(&local, out) != nullptr;
}

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_FIXED_ZONE_H_
