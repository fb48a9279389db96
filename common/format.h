// The one printf-style formatter of the three programs, and the plural
// endings of the counts they print. The format is always the program's own
// literal; what comes from files and packets only ever goes in as an
// argument.
#ifndef COMMON_FORMAT_H_
#define COMMON_FORMAT_H_

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace vyx {

// Into out[0, capacity), capacity at least 1: a text too long is cut at
// capacity - 1 bytes, and the buffer always ends with a zero byte. Returns
// the length stored.
size_t vformat_into(char* out, size_t capacity, const char* format,
                    va_list args);
size_t format_into(char* out, size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Into a std::string, whole.
std::string vstring_printf(const char* format, va_list args);
std::string string_printf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// A formatted line, on the stack when it fits, so that the lines of an
// orderly stop still come out when memory has run out; only a longer one
// takes the heap.
class formatted_text {
 public:
  formatted_text(const char* format, va_list args);
  formatted_text(const formatted_text&) = delete;
  formatted_text& operator=(const formatted_text&) = delete;
  std::string_view view() const { return view_; }

 private:
  char small_[2048];
  std::string big_;
  std::string_view view_;
};

// "s" unless n is exactly 1; or the two endings given ("y" and "ies").
constexpr const char* plural(unsigned long n) { return n == 1 ? "" : "s"; }
constexpr const char* plural(unsigned long n, const char* one,
                             const char* other) {
  return n == 1 ? one : other;
}
// The memory messages' own rule: "s" only above 1, so 0 reads "0 byte".
constexpr const char* plural_above_one(unsigned long n) {
  return n > 1 ? "s" : "";
}

}  // namespace vyx

#endif  // COMMON_FORMAT_H_
