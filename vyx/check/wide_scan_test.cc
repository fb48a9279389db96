// Tests of the wide searches: each agrees with the byte by byte search at
// every length and start around the block edges, on random bytes and on
// the bytes at the edges of each class. Every input lies in a buffer of
// exactly its own size, so that the sanitizer build sees a read past it.
#include "vyx/check/wide_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace vyx::testing {
namespace {

// Bytes in a heap block of their own size.
struct exact_bytes {
  explicit exact_bytes(const std::vector<uint8_t>& v)
      : data(new uint8_t[v.size() ? v.size() : 1]), len(v.size()) {
    std::copy(v.begin(), v.end(), data.get());
  }
  const uint8_t* begin() const { return data.get(); }
  const uint8_t* end() const { return data.get() + len; }
  std::unique_ptr<uint8_t[]> data;
  size_t len;
};

const uint8_t* simple_find(const uint8_t* p, const uint8_t* end, uint8_t c) {
  while (p < end && *p != c) ++p;
  return p;
}
const uint8_t* simple_unprintable(const uint8_t* p, const uint8_t* end) {
  while (p < end && *p >= 0x20 && *p <= 0x7E) ++p;
  return p;
}

// Printable filler with a few bytes from `special` at random places, often
// none: the first of them may stand anywhere, in or across a block.
std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t max_len,
                                  const std::vector<uint8_t>& special) {
  std::vector<uint8_t> v(rng() % (max_len + 1));
  for (uint8_t& c : v) c = static_cast<uint8_t>(0x20 + rng() % 0x5F);
  for (unsigned k = rng() % 4; k > 0 && !v.empty(); --k)
    v[rng() % v.size()] = special[rng() % special.size()];
  return v;
}

TEST(WideScan, FindByteAgreesWithTheByteByByteSearch) {
  std::mt19937 rng(3);
  const std::vector<uint8_t> special = {0x0D, 0x0D, 0x00, 0x0C, 0x0E,
                                        0x8D, 0xFF, 0x80, 0x7F};
  for (int round = 0; round < 30000; ++round) {
    const exact_bytes b(random_bytes(rng, 90, special));
    const uint8_t* from = b.begin() + rng() % (b.len + 1);
    for (uint8_t c : {uint8_t{0x0D}, uint8_t{0x00}, uint8_t{0xFF}}) {
      const uint8_t* want = simple_find(from, b.end(), c);
      ASSERT_EQ(find_byte(from, b.end(), c), want) << round;
      ASSERT_EQ(wide_detail::find_byte_words(from, b.end(), c), want) << round;
    }
  }
}

TEST(WideScan, FindUnprintableAgreesWithTheByteByByteSearch) {
  std::mt19937 rng(4);
  // Both sides of both edges of the printable range, and bytes whose
  // borrow or carry could reach a neighbour in a word.
  const std::vector<uint8_t> special = {0x00, 0x01, 0x0A, 0x0D, 0x1F, 0x7F,
                                        0x80, 0x8D, 0xDF, 0xE0, 0xFE, 0xFF};
  for (int round = 0; round < 30000; ++round) {
    std::vector<uint8_t> v = random_bytes(rng, 90, special);
    // The printable edges themselves never stop the search.
    for (uint8_t& c : v)
      if (rng() % 16 == 0) c = rng() % 2 ? 0x20 : 0x7E;
    const exact_bytes b(v);
    const uint8_t* from = b.begin() + rng() % (b.len + 1);
    const uint8_t* want = simple_unprintable(from, b.end());
    ASSERT_EQ(find_unprintable(from, b.end()), want) << round;
    ASSERT_EQ(wide_detail::find_unprintable_words(from, b.end()), want)
        << round;
  }
  // Every byte value alone, and after fifteen printable bytes (the block
  // that ends at the range's end).
  for (unsigned c = 0; c < 256; ++c) {
    std::vector<uint8_t> v(16, 'a');
    v[15] = static_cast<uint8_t>(c);
    const exact_bytes b(v);
    const bool printable = c >= 0x20 && c <= 0x7E;
    EXPECT_EQ(find_unprintable(b.begin(), b.end()),
              printable ? b.end() : b.end() - 1)
        << c;
    EXPECT_EQ(find_unprintable(b.end() - 1, b.end()),
              printable ? b.end() : b.end() - 1)
        << c;
  }
}

// The body's line by line scan from `p`: the start of every line it
// passes, the last where it stops.
std::vector<const uint8_t*> plain_line_starts(const uint8_t* p,
                                              const uint8_t* end,
                                              bool alphabet_tested) {
  std::vector<const uint8_t*> starts = {p};
  while (p < end) {
    if (*p == 0x0D) {
      starts.push_back(++p);
      continue;
    }
    if (*p <= ' ' || *p > 0x7E) break;
    const uint8_t* e = alphabet_tested ? simple_unprintable(p, end)
                                       : simple_find(p, end, 0x0D);
    if (e == end || *e != 0x0D) break;
    starts.push_back(p = e + 1);
  }
  return starts;
}

// Lines of 0 to 90 bytes, most of them plain; now and then a first byte
// that begins no plain line (or one at the edge of those that do), a byte
// the alphabet test stops at, or no CR.
std::vector<uint8_t> random_lines(std::mt19937& rng, size_t len) {
  const std::vector<uint8_t> firsts = {' ', 0x01, 0x0A, 0x00, 0x1F, 0x7F,
                                       0x80, 0xFF, '!', '~', 'S', 0x0D};
  const std::vector<uint8_t> inner = {0x00, 0x09, 0x0A, 0x1F,
                                      0x7F, 0x80, 0x8D, 0xFF};
  std::vector<uint8_t> v;
  while (v.size() < len) {
    const size_t n = rng() % 91;
    for (size_t i = 0; i < n; ++i)
      v.push_back(static_cast<uint8_t>(0x20 + rng() % 0x5F));
    if (n > 0 && rng() % 12 == 0)
      v[v.size() - n] = firsts[rng() % firsts.size()];
    if (n > 0 && rng() % 16 == 0)
      v[v.size() - 1 - rng() % n] = inner[rng() % inner.size()];
    if (rng() % 20 != 0) v.push_back(0x0D);
  }
  v.resize(len);
  return v;
}

// From every start of texts around the window edges, in both modes: the
// skip ends on the line by line scan's way, with its count, at the last
// line start it passes within the whole windows that have a byte after
// them (none without SSE2).
TEST(WideScan, SkipPlainLinesStopsWhereTheLineScanWouldInItsWindows) {
  std::mt19937 rng(6);
  const size_t window = VYX_WIDE_SSE2 ? 64 : 0;
  for (int round = 0; round < 1500; ++round) {
    const exact_bytes b(random_lines(rng, rng() % 300));
    for (size_t from = 0; from <= b.len; ++from) {
      for (bool alphabet_tested : {false, true}) {
        const uint8_t* p = b.begin() + from;
        const std::vector<const uint8_t*> starts =
            plain_line_starts(p, b.end(), alphabet_tested);
        const size_t left = b.len - from;
        const size_t whole =
            window && left ? (left - 1) / window * window : 0;
        size_t k = 0;
        while (k + 1 < starts.size() && starts[k + 1] <= p + whole) ++k;
        const plain_lines got = skip_plain_lines(p, b.end(), alphabet_tested);
        ASSERT_EQ(got.at, starts[k])
            << round << " " << from << " " << alphabet_tested;
        ASSERT_EQ(got.count, k)
            << round << " " << from << " " << alphabet_tested;
      }
    }
  }
}

#if VYX_WIDE_LIST_MASKS
TEST(WideScan, ListMasksMarkEveryByteOfItsClass) {
  std::mt19937 rng(5);
  const char alphabet[] = "0123456789 \t/:x/\x80";
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> v(rng() % 130);
    for (uint8_t& c : v)
      c = static_cast<uint8_t>(alphabet[rng() % (sizeof alphabet - 1)]);
    const exact_bytes b(v);
    // Any span of at most 64 bytes.
    const size_t to = rng() % (v.size() + 1);
    const size_t from = to - std::min<size_t>(to, rng() % 65);
    const list_masks m = masks_of_span(b.begin(), b.begin() + from, b.begin() + to);
    unsigned digits = 0;
    for (size_t i = 0; i < 64; ++i) {
      const bool in = from + i < to;
      const uint8_t c = in ? v[from + i] : 0;
      ASSERT_EQ((m.all >> i & 1) != 0, in) << round << " " << i;
      ASSERT_EQ((m.digits >> i & 1) != 0, in && c >= '0' && c <= '9') << round;
      ASSERT_EQ((m.blanks >> i & 1) != 0, in && (c == ' ' || c == '\t')) << round;
      ASSERT_EQ((m.slashes >> i & 1) != 0, in && c == '/') << round;
      digits += in && c >= '0' && c <= '9';
    }
    ASSERT_EQ(popcount64(m.digits), digits) << round;
  }
}
#endif

}  // namespace
}  // namespace vyx::testing
