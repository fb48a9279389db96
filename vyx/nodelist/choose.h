// Which file Nodelist.File names: the file itself, or, for a name whose
// extension is "*", the newest of the files of that name with a day
// number (001 to 366) for extension. Nodelists are dated by the day of
// the year they take effect and often arrive some days before it, so a
// number up to max_days_ahead past today's counts as newer than today's,
// any other as that many days old, counted back round a year of 366 days:
// in the first days of January 001 is newer than 365. Of two files with
// the same number (names in other case) the one changed last wins.
#ifndef VYX_NODELIST_CHOOSE_H_
#define VYX_NODELIST_CHOOSE_H_

#include <string>

#include "common/env.h"

namespace vyx {

constexpr int max_days_ahead = 31;

// How new a list with day number `day` (1 to 366) is on day `today` of the
// year (1 to 366): the higher the newer; 0 for today's.
int nodelist_newness(int day, int today);

struct nodelist_choice {
  bool found = false;
  std::string path;   // the file to read
  std::string error;  // why none was found
};

// The file `name` stands for on day `today` of the year (1 to 366). A name
// without the "*" extension is taken as it is, found or not.
nodelist_choice choose_nodelist(Env& env, const std::string& name, int today);

}  // namespace vyx

#endif  // VYX_NODELIST_CHOOSE_H_
