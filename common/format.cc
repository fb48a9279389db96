// string_printf: formats twice, once to learn the length.
#include "common/format.h"

#include <cstdarg>
#include <cstdio>

namespace vyx {

std::string string_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string s;
  if (n > 0) {
    s.resize(static_cast<size_t>(n));
    std::vsnprintf(s.data(), s.size() + 1, format, again);
  }
  va_end(again);
  return s;
}

}  // namespace vyx
