// Vyx-Sort's quicksort: non-recursive, with its own stack of ranges, the
// pivot a median of three (ranges under 23) or of five, ranges of up to
// three finished without partitioning. The number of comparisons it makes
// is part of the program's output, so every comparison below is made in
// exactly this order and no other.
#ifndef VYX_SORT_QUICKSORT_H_
#define VYX_SORT_QUICKSORT_H_

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace vyx::sort_tool {

// Sorts a[0..n-1] by `compare` (negative, zero or positive, as for
// qsort). Not stable.
template <typename T, typename Compare>
void quick_sort_composite_median(T* a, uint32_t n, Compare&& compare) {
  struct range {
    int64_t low, high;
  };
  // The larger part of each range is the one stacked, so the depth stays
  // within log2(n) + 1 <= 33.
  constexpr int stack_size = 64;
  range stack[stack_size];
  int top = 0;
  auto push = [&](int64_t low, int64_t high) {
    if (top == stack_size) throw std::logic_error("sort stack overflow");
    stack[top++] = {low, high};
  };
  auto gt = [&](int64_t x, int64_t y) { return compare(a[x], a[y]) > 0; };
  auto swap = [&](int64_t x, int64_t y) { std::swap(a[x], a[y]); };

  // The bottom pair only marks the end of the work.
  int64_t low = 0, high = static_cast<int64_t>(n) - 1;
  push(low, high);
  for (;;) {
    int64_t count = high - low + 1;
    bool done = false;
    if (count <= 2) {
      if (count == 2 && gt(low, high)) swap(low, high);
      done = true;
    }
    if (!done) {
      int64_t mid = low + count / 2;
      int64_t k;
      if (count < 23) {
        if (gt(low, mid)) swap(low, mid);
        if (gt(mid, high)) {
          swap(mid, high);
          if (gt(low, mid)) swap(low, mid);
        }
        done = count == 3;
        k = 1;
      } else {
        if (gt(low, low + 1)) swap(low, low + 1);
        if (gt(low + 1, high)) {
          swap(low + 1, high);
          if (gt(low, low + 1)) swap(low, low + 1);
        }
        if (gt(low + 1, high - 1)) {
          swap(low + 1, high - 1);
          if (gt(low, low + 1)) swap(low, low + 1);
        } else if (gt(high - 1, high)) {
          swap(high - 1, high);
        }
        if (gt(mid, high - 1)) {
          swap(mid, high - 1);
          if (gt(high - 1, high)) swap(high - 1, high);
        } else if (gt(low + 1, mid)) {
          swap(low + 1, mid);
          if (gt(low, low + 1)) swap(low, low + 1);
        }
        k = 2;
      }
      if (!done) {
        // The ends already lie on the right sides of the pivot. Position i
        // is free once its element has moved to mid.
        int64_t i = low + k, j = high - k;
        T pivot = a[mid];
        a[mid] = a[i];
        while (i < j) {
          while (i < j) {
            if (compare(a[j], pivot) <= 0) {
              a[i++] = a[j];
              break;
            }
            --j;
          }
          while (i < j) {
            if (compare(a[i], pivot) >= 0) {
              a[j--] = a[i];
              break;
            }
            ++i;
          }
        }
        a[i] = pivot;
        if (i - low > high - i) {
          push(low, i - 1);
          low = i + 1;
        } else {
          push(i + 1, high);
          high = i - 1;
        }
        continue;
      }
    }
    range r = stack[--top];
    if (top == 0) return;
    low = r.low;
    high = r.high;
  }
}

}  // namespace vyx::sort_tool

#endif  // VYX_SORT_QUICKSORT_H_
