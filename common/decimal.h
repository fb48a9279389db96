// Reading numbers from text. Each reader keeps its own rule (how many
// digits, what a number too large becomes, which bases); what they share is
// here: the digits of a whole text, a number read to its last digit with
// std::from_chars, the digit loop of the readers that take a bounded
// number of digits from a message, and the digits of a word of eight bytes
// found and joined at once. Header only and constexpr where the checks call
// it for every node of a SEEN-BY line.
#ifndef COMMON_DECIMAL_H_
#define COMMON_DECIMAL_H_

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

#include "common/ascii.h"

namespace vyx {

// Not empty, and every character a digit 0 to 9: no sign, no blank.
constexpr bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_digit(c)) return false;
  return true;
}

// The number that the digits of `base` at the start of `text` make, read
// to the last such digit (no sign, blank or prefix is taken); one beyond T
// gives T's largest value, so that a long row of digits stays out of range
// rather than wrapping into it. 0 when no digit is there. Returns how many
// characters were read.
template <std::unsigned_integral T>
size_t read_saturating(std::string_view text, T& value, int base = 10) {
  const char* const end = text.data() + text.size();
  value = 0;
  auto [stop, ec] = std::from_chars(text.data(), end, value, base);
  if (ec == std::errc::invalid_argument) {
    value = 0;
    return 0;
  }
  if (ec == std::errc::result_out_of_range)
    value = std::numeric_limits<T>::max();
  return static_cast<size_t>(stop - text.data());
}

// At most `max_digits` decimal digits from [p, end), each taken as value ×
// 10 + digit in T's width (a longer number wraps, as 16-bit readers of
// addresses do); `p` is left after the last digit read, and the count of
// digits is returned. The bound is a constant of the caller's: the SEEN-BY
// and PATH readers inline this for every node of a line.
template <unsigned max_digits, std::unsigned_integral T>
constexpr unsigned read_digits(const uint8_t*& p, const uint8_t* end,
                               T& value) {
  unsigned n = 0;
  for (; n < max_digits && p < end; ++n, ++p) {
    if (!is_digit(*p)) break;
    value = static_cast<T>(value * 10 + (*p - '0'));
  }
  return n;
}

// Digits read a word at a time: of a word of eight bytes, the first in
// memory lowest, each byte XOR "0", so that a digit byte
// holds its value. For the readers of node lists, which meet a number every
// few bytes.
namespace digit_word {
constexpr uint64_t ones = 0x0101010101010101ull;
constexpr uint64_t highs = 0x8080808080808080ull;
// The high bit of every byte of `t` that is not a digit's value (0 to 9).
// Exact byte for byte: the sum stays inside its byte.
constexpr uint64_t non_digits(uint64_t t) {
  return ((((t & ~highs) + ones * 0x76) | t) & highs);
}
// The number the first k (1 to 8) digit values of `t` make, most
// significant first: the digits moved to the top bytes (leading zeros
// below them), then pairs, quadruples and the eight joined, each step in
// the lanes of the one before, where no lane can carry into the next.
constexpr uint32_t value(uint64_t t, unsigned k) {
  uint64_t x = t << (8 * (8 - k));
  x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
  x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;
  x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFull;
  return static_cast<uint32_t>(x);
}
}  // namespace digit_word

}  // namespace vyx

#endif  // COMMON_DECIMAL_H_
