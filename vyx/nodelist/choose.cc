// The newest NODELIST.nnn: the directory listed, the names of the stem
// with a day number kept, the newest by day number and time of change.
#include "vyx/nodelist/choose.h"

#include <ctime>
#include <string_view>
#include <vector>

#include "common/ascii.h"

namespace vyx {
namespace {

// The day number of `name` when it is `stem` (in any case), a dot and
// three digits from 001 to 366; else 0.
int day_number(std::string_view name, std::string_view stem) {
  if (name.size() != stem.size() + 4) return 0;
  if (!equals_ignoring_case(name.substr(0, stem.size()),
                            std::string(stem).c_str()))
    return 0;
  if (name[stem.size()] != '.') return 0;
  int day = 0;
  for (char c : name.substr(stem.size() + 1)) {
    if (c < '0' || c > '9') return 0;
    day = day * 10 + (c - '0');
  }
  return day >= 1 && day <= 366 ? day : 0;
}

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

int nodelist_newness(int day, int today) {
  const int ahead = ((day - today) % 366 + 366) % 366;
  return ahead <= max_days_ahead ? ahead : ahead - 366;
}

nodelist_choice choose_nodelist(Env& env, const std::string& name, int today) {
  nodelist_choice c;
  constexpr std::string_view any = ".*";
  if (name.size() < any.size() ||
      name.compare(name.size() - any.size(), any.size(), any) != 0) {
    c.found = true;
    c.path = name;
    return c;
  }
  const size_t slash = name.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash);
  const std::string prefix =
      slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string stem = name.substr(prefix.size(),
                                       name.size() - prefix.size() - any.size());
  std::vector<std::string> names;
  std::string why;
  if (!env.list_regular_files(dir, &names, &why)) {
    c.error = why;
    return c;
  }
  int best = 0;
  timespec best_time{};
  for (const std::string& n : names) {
    const int day = day_number(n, stem);
    if (day == 0) continue;
    const int newness = nodelist_newness(day, today);
    timespec t{};
    env.get_mtime(prefix + n, &t);
    if (!c.found || newness > best || (newness == best && later(t, best_time))) {
      c.found = true;
      c.path = prefix + n;
      best = newness;
      best_time = t;
    }
  }
  if (!c.found) c.error = "no file of that name has a day number (001 to 366)";
  return c;
}

}  // namespace vyx
