// The English names of the weekdays and months, in full and in three
// letters, for the log, the dates of composed messages, the date checks and
// the report: our own tables, since the C library's follow the locale and
// every output must read the same on every machine. Counted as std::tm and
// calendar_time count them: weekdays from Sunday = 0, months from
// January = 0.
#ifndef COMMON_CALENDAR_NAMES_H_
#define COMMON_CALENDAR_NAMES_H_

#include <cstddef>
#include <string_view>

namespace vyx {

inline constexpr const char* weekday_names[7] = {
    "Sunday",   "Monday", "Tuesday", "Wednesday",
    "Thursday", "Friday", "Saturday"};
inline constexpr const char* weekday_abbreviations[7] = {
    "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr const char* month_names[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
inline constexpr const char* month_abbreviations[12] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace calendar_names_detail {
template <size_t N>
constexpr bool abbreviates(const char* const (&names)[N],
                           const char* const (&short_names)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (std::string_view(short_names[i]).size() != 3 ||
        std::string_view(names[i]).substr(0, 3) != short_names[i])
      return false;
  return true;
}
template <size_t N>
constexpr const char* name_at(const char* const (&table)[N], int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? table[index] : "?";
}
}  // namespace calendar_names_detail

static_assert(calendar_names_detail::abbreviates(weekday_names,
                                                 weekday_abbreviations));
static_assert(calendar_names_detail::abbreviates(month_names,
                                                 month_abbreviations));

// "?" for a value out of range: a statistics file is not validated, so its
// times can hold anything.
constexpr const char* weekday_name(int day_of_week) {
  return calendar_names_detail::name_at(weekday_names, day_of_week);
}
constexpr const char* month_name(int month) {
  return calendar_names_detail::name_at(month_names, month);
}
constexpr const char* month_abbreviation(int month) {
  return calendar_names_detail::name_at(month_abbreviations, month);
}

}  // namespace vyx

#endif  // COMMON_CALENDAR_NAMES_H_
