// Searches over the bytes of a message text many bytes at a time: the CR
// that ends a line, the first byte outside printable ASCII (where the
// alphabet tests must look closer), the digit, blank and "/" masks of a
// SEEN-BY node list, and the run of lines of a body that need only their
// count. Sixteen bytes at a time where the machine has SSE2, eight at a
// time (in a 64-bit word) elsewhere; never a byte outside the range given.
// Inline: the line scan calls them for every line.
#ifndef VYX_CHECK_WIDE_SCAN_H_
#define VYX_CHECK_WIDE_SCAN_H_

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/ascii.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define VYX_WIDE_SSE2 1
#else
#define VYX_WIDE_SSE2 0
#endif

namespace vyx {

namespace wide_detail {

constexpr uint64_t ones = 0x0101010101010101ull;
constexpr uint64_t highs = 0x8080808080808080ull;
constexpr bool little_endian = std::endian::native == std::endian::little;

inline uint64_t load_word(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The high bit of every zero byte of `w`, and perhaps of bytes after the
// first zero byte (a borrow runs upwards only): the lowest is exact.
constexpr uint64_t zero_bytes(uint64_t w) { return (w - ones) & ~w & highs; }

// The high bit of every byte outside 0x20 to 0x7E, and perhaps of bytes
// after the first one (a borrow or carry runs upwards only): the lowest is
// exact. Below 0x20: the borrow of subtracting 0x20, from a byte without
// its high bit; 0x7F and above: the high bit after adding 1, or before.
constexpr uint64_t unprintable_bytes(uint64_t w) {
  const uint64_t below = (w - ones * 0x20) & ~w & highs;
  const uint64_t above = ((w + ones) | w) & highs;
  return below | above;
}

// Word at a time, for machines without SSE2 and for the tests of both.
inline const uint8_t* find_byte_words(const uint8_t* p, const uint8_t* end,
                                      uint8_t c) {
  if (little_endian) {
    for (; end - p >= 8; p += 8) {
      const uint64_t m = zero_bytes(load_word(p) ^ (ones * c));
      if (m) return p + std::countr_zero(m) / 8;
    }
  }
  for (; p < end; ++p)
    if (*p == c) return p;
  return end;
}

inline const uint8_t* find_unprintable_words(const uint8_t* p,
                                             const uint8_t* end) {
  if (little_endian) {
    for (; end - p >= 8; p += 8) {
      const uint64_t m = unprintable_bytes(load_word(p));
      if (m) return p + std::countr_zero(m) / 8;
    }
  }
  for (; p < end; ++p)
    if (*p < 0x20 || *p > 0x7E) return p;
  return end;
}

#if VYX_WIDE_SSE2
inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline unsigned mask_of(__m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(v));
}
// 0xFF for each byte outside 0x20 to 0x7E: moved by 0x60, the printable
// bytes are the signed bytes -128 to -34.
inline __m128i unprintable16(__m128i v) {
  return _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x60)),
                        _mm_set1_epi8(-34));
}

// `match` marks the bytes looked for in 16 bytes (0xFF each). Two blocks
// are looked at a time; the bytes after the last whole block are looked at
// in the block that ends at `end`, when the range is that long, its bytes
// already seen left out; a shorter range goes byte by byte.
template <typename Match, typename Byte>
const uint8_t* find16(const uint8_t* p, const uint8_t* end, Match match,
                      Byte byte_test) {
  const uint8_t* const start = p;
  for (; end - p >= 32; p += 32) {
    const __m128i a = match(load16(p));
    const __m128i b = match(load16(p + 16));
    if (mask_of(_mm_or_si128(a, b)))
      return p + std::countr_zero(mask_of(a) | mask_of(b) << 16);
  }
  if (end - p >= 16) {
    if (const unsigned m = mask_of(match(load16(p))))
      return p + std::countr_zero(m);
    p += 16;
  }
  if (p == end) return end;
  if (end - start >= 16) {
    const unsigned seen = static_cast<unsigned>(16 - (end - p));
    const unsigned m = mask_of(match(load16(end - 16))) >> seen;
    return m ? p + std::countr_zero(m) : end;
  }
  // A short range, such as a name: eight bytes, then the eight that end
  // where it ends (the upper half of each load is zeros, left out).
  if (end - start >= 8) {
    if (end - p >= 8) {
      if (const unsigned m = mask_of(match(load8(p))) & 0xFF)
        return p + std::countr_zero(m);
      p += 8;
    }
    if (p == end) return end;
    const unsigned seen = static_cast<unsigned>(8 - (end - p));
    const unsigned m = (mask_of(match(load8(end - 8))) & 0xFF) >> seen;
    return m ? p + std::countr_zero(m) : end;
  }
  for (; p < end; ++p)
    if (byte_test(*p)) return p;
  return end;
}
#endif

}  // namespace wide_detail

// The first byte `c` in [p, end), or end.
inline const uint8_t* find_byte(const uint8_t* p, const uint8_t* end,
                                uint8_t c) {
#if VYX_WIDE_SSE2
  const __m128i needle = _mm_set1_epi8(static_cast<char>(c));
  return wide_detail::find16(
      p, end,
      [needle](__m128i v) { return _mm_cmpeq_epi8(v, needle); },
      [c](uint8_t b) { return b == c; });
#else
  return wide_detail::find_byte_words(p, end, c);
#endif
}

// The first byte in [p, end) outside 0x20 to 0x7E (the printable ASCII
// characters, which both basic sets hold), or end.
inline const uint8_t* find_unprintable(const uint8_t* p, const uint8_t* end) {
#if VYX_WIDE_SSE2
  return wide_detail::find16(
      p, end,
      [](__m128i v) { return wide_detail::unprintable16(v); },
      [](uint8_t b) { return b < 0x20 || b > 0x7E; });
#else
  return wide_detail::find_unprintable_words(p, end);
#endif
}

#if VYX_WIDE_SSE2
#define VYX_WIDE_LIST_MASKS 1
// The bytes of at most 64 bytes of a node list as masks, bit i for the
// span's byte i; no bit past the span.
struct list_masks {
  uint64_t digits = 0;
  uint64_t blanks = 0;  // spaces and TABs
  uint64_t slashes = 0;
  uint64_t all = 0;     // a bit for every byte of the span
};
// The span [from, to) of bytes that begin at `start`, at most 64 bytes.
// Its last bytes are read in the block that ends at `to`, which may begin
// before `from` but never before `start`: with fewer than 16 bytes from
// `start` to `to` they are read one by one.
inline list_masks masks_of_span(const uint8_t* start, const uint8_t* from,
                                const uint8_t* to) {
  static_assert(wide_detail::little_endian);  // as every SSE2 machine is
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i slash = _mm_set1_epi8('/');
  // The callers cut a list into parts of at most 64 bytes, and the last
  // block's load never begins before `start`: the masks fit their words.
  assert(start <= from && from <= to && to - from <= 64);
  list_masks m;
  // Block k of the span at bit 16k; `drop` leaves out its first bytes.
  auto add_block = [&](const uint8_t* at, unsigned drop, unsigned shift) {
    using wide_detail::mask_of;
    const __m128i v = wide_detail::load16(at);
    const __m128i x = _mm_sub_epi8(v, zero);  // digits: 0 to 9, unsigned
    m.digits |= uint64_t{mask_of(_mm_cmpeq_epi8(_mm_min_epu8(x, nine), x)) >>
                         drop} << shift;
    m.blanks |= uint64_t{mask_of(_mm_or_si128(_mm_cmpeq_epi8(v, space),
                                              _mm_cmpeq_epi8(v, tab))) >>
                         drop} << shift;
    m.slashes |= uint64_t{mask_of(_mm_cmpeq_epi8(v, slash)) >> drop} << shift;
  };
  const unsigned n = static_cast<unsigned>(to - from);
  unsigned i = 0;
  for (; i + 16 <= n; i += 16) add_block(from + i, 0, i);
  // The last bytes: the block that ends where the span ends, less the
  // bytes before them.
  if (i < n && to - start >= 16) {
    add_block(to - 16, 16 - (n - i), i);
  } else {
    for (; i < n; ++i) {
      const uint8_t c = from[i];
      m.digits |= uint64_t{is_digit(c)} << i;
      m.blanks |= uint64_t{c == ' ' || c == '\t'} << i;
      m.slashes |= uint64_t{c == '/'} << i;
    }
  }
  m.all = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  return m;
}

inline unsigned popcount64(uint64_t x) {
  // Without the POPCNT instruction std::popcount becomes a library call.
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}
#else
#define VYX_WIDE_LIST_MASKS 0
#endif

// Plain lines, the ones the body's line scan only counts: a CR alone (an
// empty line), or a first byte from 0x21 to 0x7E and any bytes up to the
// line's CR; while the alphabet is tested, no byte outside 0x20 to 0x7E
// before the CR either.
struct plain_lines {
  const uint8_t* at;  // where the caller's line by line scan goes on
  unsigned count;     // the plain lines from the start to `at`
};

#if VYX_WIDE_SSE2
namespace wide_detail {
// The 64 bytes at `w` as masks, bit i for byte i.
struct window_masks {
  uint64_t crs = 0;
  uint64_t odd = 0;     // outside 0x20 to 0x7E, CRs left out
  uint64_t spaces = 0;
};
inline window_masks masks_of_window(const uint8_t* w) {
  static_assert(little_endian);  // as every SSE2 machine is
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i space = _mm_set1_epi8(' ');
  window_masks m;
  for (unsigned k = 0; k < 64; k += 16) {
    const __m128i v = load16(w + k);
    const __m128i crs = _mm_cmpeq_epi8(v, cr);
    m.crs |= uint64_t{mask_of(crs)} << k;
    m.odd |= uint64_t{mask_of(_mm_andnot_si128(crs, unprintable16(v)))} << k;
    m.spaces |= uint64_t{mask_of(_mm_cmpeq_epi8(v, space))} << k;
  }
  return m;
}

// The plain lines of the window at `w`, which has a line that is not
// plain, up to that line; `r` holds the lines before the window. Not
// inlined: the loop over the windows would keep its blocks for this in
// registers, and spill them.
template <bool AlphabetTested>
[[gnu::noinline]] plain_lines plain_lines_in_window(const uint8_t* w,
                                                    plain_lines r) {
  // The first byte that ends the plain lines: one that begins a line but
  // cannot begin a plain one, or one the alphabet test looks at. There is
  // none in the window when the line after it is the first that is not
  // plain. The window's first byte begins no such line: it is the start,
  // checked, or the window before would have stopped.
  const window_masks m = masks_of_window(w);
  const uint64_t starts = m.crs << 1;
  const uint64_t stops = AlphabetTested ? m.odd | (starts & m.spaces)
                                        : starts & (m.odd | m.spaces);
  const uint64_t ends =
      stops ? m.crs & ((uint64_t{1} << std::countr_zero(stops)) - 1)
            : m.crs;
  if (ends) {
    r.count += popcount64(ends);
    r.at = w + (64 - std::countl_zero(ends));
  } else if (r.count > 0) {
    // The last line passed ends at the last CR before the window: a few
    // bytes back, mostly.
    r.at = w;
    while (r.at[-1] != 0x0D) --r.at;
  }
  return r;
}

// The windows from the line start `p`. Each window's bytes, and the byte
// after it for the line a CR at its end begins, only tell whether every
// line in it is plain; most are, and their CRs are only summed.
template <bool AlphabetTested>
plain_lines skip_plain_windows(const uint8_t* p, const uint8_t* end) {
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_cmpeq_epi8(zero, zero);
  const __m128i printable_top = _mm_set1_epi8(0x7E - 0x20);
  __m128i sums = zero;  // the CRs of the windows passed, in two halves
  const uint8_t* w = p;
  for (; end - w > 64; w += 64) {
    __m128i plain = ones;  // 0xFF for each byte that keeps the lines plain
    // With the alphabet tested: the highest of the window's bytes less
    // 0x20 (unsigned), the good CRs as 0; the lines are plain while it is
    // at most 0x5E. A maximum a block costs fewer instructions than a mask.
    __m128i highest = zero;
    __m128i crs_per_byte = zero;
    for (unsigned k = 0; k < 64; k += 16) {
      const __m128i v = load16(w + k);
      const __m128i next = load16(w + k + 1);
      const __m128i crs = _mm_cmpeq_epi8(v, cr);
      if (AlphabetTested) {
        // Printable ASCII (0x20 to 0x7E: 0 to 0x5E once moved down by
        // 0x20), or a CR that a line not beginning with a space follows.
        const __m128i good_cr =
            _mm_andnot_si128(_mm_cmpeq_epi8(next, space), crs);
        highest = _mm_max_epu8(
            highest,
            _mm_andnot_si128(good_cr, _mm_sub_epi8(v, _mm_set1_epi8(0x20))));
      } else {
        // No CR, or one that a line beginning with 0x21 to 0x7E (moved by
        // 0x5F, the signed bytes -128 to -35) or a CR follows.
        const __m128i plain_start = _mm_or_si128(
            _mm_cmpgt_epi8(_mm_set1_epi8(-34),
                           _mm_add_epi8(next, _mm_set1_epi8(0x5F))),
            _mm_cmpeq_epi8(next, cr));
        plain = _mm_andnot_si128(_mm_andnot_si128(plain_start, crs), plain);
      }
      crs_per_byte = _mm_sub_epi8(crs_per_byte, crs);
    }
    if (AlphabetTested)
      plain = _mm_cmpeq_epi8(_mm_subs_epu8(highest, printable_top), zero);
    if (mask_of(plain) != 0xFFFF) break;
    sums = _mm_add_epi64(sums, _mm_sad_epu8(crs_per_byte, zero));
  }
  plain_lines r{p, static_cast<unsigned>(
                       _mm_cvtsi128_si64(sums) +
                       _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)))};
  if (end - w > 64) return plain_lines_in_window<AlphabetTested>(w, r);
  if (r.count > 0) {
    // As above: the last CR before the windows' end.
    r.at = w;
    while (r.at[-1] != 0x0D) --r.at;
  }
  return r;
}
}  // namespace wide_detail
#endif

// From the line start `p`, the plain lines that end in the whole 64-byte
// windows of [p, end) that begin at `p` and have a byte after them in the
// range: a window at a time rather than a search per line, most lines
// being shorter than a window. `at` is the start of the first line that
// is not plain or does not end in those windows; the lines after the last
// window are left to the caller. Never reads past `end`. Without SSE2
// nothing is skipped: `at` is `p`.
inline plain_lines skip_plain_lines(const uint8_t* p, const uint8_t* end,
                                    bool alphabet_tested) {
#if VYX_WIDE_SSE2
  // A line that is not plain right at the start (the next kludge line,
  // mostly) is not worth a window.
  if (end - p > 64 && (*p == 0x0D || (*p > ' ' && *p <= 0x7E)))
    return alphabet_tested ? wide_detail::skip_plain_windows<true>(p, end)
                           : wide_detail::skip_plain_windows<false>(p, end);
#else
  (void)end;
  (void)alphabet_tested;
#endif
  return plain_lines{p, 0};
}

}  // namespace vyx

#endif  // VYX_CHECK_WIDE_SCAN_H_
