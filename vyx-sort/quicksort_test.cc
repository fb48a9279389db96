// The quicksort's comparison counts, which the program reports, traced by
// hand from its steps; and that it sorts whatever it is given.
#include "vyx-sort/quicksort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vyx::sort_tool {
namespace {

// Sorts ints, counting the comparisons.
uint32_t sort_counting(std::vector<int>& v) {
  uint32_t n = 0;
  quick_sort_composite_median(v.data(), static_cast<uint32_t>(v.size()),
                              [&](int a, int b) {
                                ++n;
                                return a < b ? -1 : a > b;
                              });
  return n;
}

TEST(QuickSort, ComparisonCounts) {
  struct Case {
    std::vector<int> in;
    uint32_t comparisons;
  } cases[] = {
      {{}, 0},
      {{7}, 0},
      {{2, 1}, 1},
      {{1, 2}, 1},
      {{1, 2, 3}, 2},  // the median of three alone
      {{3, 2, 1}, 3},
      {{4, 3, 2, 1}, 5},  // median of three, one partition step, two pairs
      {{1, 1, 1, 1, 1}, 6},
      {std::vector<int>(23, 5), 68},  // median of five, then two ranges of 11
  };
  for (Case& c : cases) {
    std::vector<int> v = c.in;
    std::vector<int> sorted = c.in;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sort_counting(v), c.comparisons)
        << ::testing::PrintToString(c.in);
    EXPECT_EQ(v, sorted);
  }
}

TEST(QuickSort, SortsRandomAndOrderedInput) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    size_t n = rng() % (round < 200 ? 60 : 5000);
    int range = 1 + static_cast<int>(rng() % 100);  // many ties, or few
    std::vector<int> v(n);
    for (int& x : v) x = static_cast<int>(rng() % static_cast<unsigned>(range));
    if (round % 7 == 0) std::sort(v.begin(), v.end());
    if (round % 7 == 1) std::sort(v.rbegin(), v.rend());
    std::vector<int> expected = v;
    std::sort(expected.begin(), expected.end());
    sort_counting(v);
    ASSERT_EQ(v, expected) << "round " << round;
  }
}

// The larger part is the one stacked: no input can overflow the stack.
TEST(QuickSort, LargeInputsStayWithinTheStack) {
  std::vector<int> v(200000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>(v.size() - i);
  sort_counting(v);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

}  // namespace
}  // namespace vyx::sort_tool
