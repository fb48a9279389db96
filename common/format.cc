// The formatter: every vsnprintf of the programs is here.
#include "common/format.h"

#include <cstdio>

namespace vyx {

// Renders printf formats into a caller's buffer, a std::string or a formatted_text; the variadic
// functions only gather their arguments for the va_list ones, which rely on vsnprintf returning
// the untruncated length.
size_t vformat_into(char* out, size_t capacity, const char* format,
                    va_list args) {
  if (capacity == 0) return 0;
  int n = std::vsnprintf(out, capacity, format, args);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  size_t len = static_cast<size_t>(n);
  // A cut text reports what was stored: 10 bytes into a capacity of 8 give 7.
  return len < capacity ? len : capacity - 1;
}

size_t format_into(char* out, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t len = vformat_into(out, capacity, format, args);
  va_end(args);
  return len;
}

// Formats twice, once to learn the length.
std::string vstring_printf(const char* format, va_list args) {
  va_list again;
  // The measuring pass uses up `args`, so the copy must be taken before it.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  std::string s;
  if (n > 0) {
    s.resize(static_cast<size_t>(n));
    std::vsnprintf(s.data(), s.size() + 1, format, again);
  }
  va_end(again);
  return s;
}

std::string string_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = vstring_printf(format, args);
  va_end(args);
  return s;
}

formatted_text::formatted_text(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small_, sizeof small_, format, copy);
  va_end(copy);
  // On an error or an empty text the view stays empty.
  if (n <= 0) return;
  size_t len = static_cast<size_t>(n);
  if (len < sizeof small_) {
    view_ = std::string_view(small_, len);
    return;
  }
  // 2047 bytes still fit in small_; from 2048 on the heap is used, with one byte more for the
  // closing zero, dropped again below.
  big_.resize(len + 1);
  std::vsnprintf(big_.data(), big_.size(), format, args);
  big_.resize(len);
  view_ = big_;
}

}  // namespace vyx
