// printf-style formatting into a std::string, for the programs' output
// lines. The format is always the program's own literal; what comes from
// files only ever goes in as an argument.
#ifndef COMMON_FORMAT_H_
#define COMMON_FORMAT_H_

#include <string>

namespace vyx {

std::string string_printf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// "s" unless n is exactly 1.
inline const char* plural(unsigned long n) { return n == 1 ? "" : "s"; }

}  // namespace vyx

#endif  // COMMON_FORMAT_H_
