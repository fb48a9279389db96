// Reading a line of a message byte by byte: the cursor that never reads
// past the line, blanks, and the small numbers of addresses and node lists.
#ifndef VYX_CHECK_BYTE_CURSOR_H_
#define VYX_CHECK_BYTE_CURSOR_H_

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/decimal.h"
#include "vyx/inbound/message.h"

namespace vyx {

struct byte_cursor {
  const uint8_t* at = nullptr;
  const uint8_t* end = nullptr;

  byte_cursor() = default;
  explicit byte_cursor(byte_view v) : at(v.data), end(v.data + v.len) {}
  uint8_t peek() const { return at < end ? *at : 0; }
  bool at_end() const { return at >= end; }
  void advance() {
    if (at < end) ++at;
  }
};

inline bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

struct simple_number {
  bool found = false;
  uint16_t value = 0;
};

// Skips blanks, then reads at most five digits in 16 bits (a five-digit
// number above 65535 wraps); `at` is left where the reading stopped.
// Inline: the SEEN-BY lists call it for every node. Where eight bytes are
// at hand the digits are found and joined a word at a time; the value,
// taken modulo 65536, is the one digit by digit reading makes.
inline simple_number parse_simple_number(byte_cursor& at) {
  const uint8_t* p = at.at;
  const uint8_t* const end = at.end;
  while (p < end && is_blank(*p)) ++p;
  simple_number n;
  if (std::endian::native == std::endian::little && end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const uint64_t t = w ^ (digit_word::ones * '0');
    unsigned k = static_cast<unsigned>(
                     std::countr_zero(digit_word::non_digits(t))) / 8;
    if (k > 5) k = 5;
    if (k > 0) {
      n.found = true;
      n.value = static_cast<uint16_t>(digit_word::value(t, k));
      p += k;
    }
  } else {
    n.found = read_digits<5>(p, end, n.value) != 0;
  }
  at.at = p;
  return n;
}

}  // namespace vyx

#endif  // VYX_CHECK_BYTE_CURSOR_H_
