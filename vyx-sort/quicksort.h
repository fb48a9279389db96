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

namespace quicksort_steps {

// Whether a[x] sorts after a[y]: the one comparison the median steps make.
template <typename T, typename Compare>
inline bool gt(T* a, Compare& compare, int64_t x, int64_t y) {
  return compare(a[x], a[y]) > 0;
}

template <typename T>
inline void swap_at(T* a, int64_t x, int64_t y) {
  std::swap(a[x], a[y]);
}

// Orders a[low], a[mid], a[high] among themselves.
template <typename T, typename Compare>
inline void median_of_three(T* a, Compare& compare, int64_t low, int64_t mid,
                            int64_t high) {
  if (gt(a, compare, low, mid)) swap_at(a, low, mid);
  if (gt(a, compare, mid, high)) {
    swap_at(a, mid, high);
    if (gt(a, compare, low, mid)) swap_at(a, low, mid);
  }
}

// Places the median of a[low], a[low + 1], a[mid], a[high - 1], a[high] at
// mid, the two smaller at the low end and the two greater at the high end.
template <typename T, typename Compare>
inline void median_of_five(T* a, Compare& compare, int64_t low, int64_t mid,
                           int64_t high) {
  median_of_three(a, compare, low, low + 1, high);
  if (gt(a, compare, low + 1, high - 1)) {
    swap_at(a, low + 1, high - 1);
    if (gt(a, compare, low, low + 1)) swap_at(a, low, low + 1);
  } else if (gt(a, compare, high - 1, high)) {
    swap_at(a, high - 1, high);
  }
  if (gt(a, compare, mid, high - 1)) {
    swap_at(a, mid, high - 1);
    if (gt(a, compare, high - 1, high)) swap_at(a, high - 1, high);
  } else if (gt(a, compare, low + 1, mid)) {
    swap_at(a, low + 1, mid);
    if (gt(a, compare, low, low + 1)) swap_at(a, low, low + 1);
  }
}

// Partitions a[low..high] around the pivot at mid, the k elements at each
// end already on their right sides; returns where the pivot ends up.
// Position i is free once its element has moved to mid.
template <typename T, typename Compare>
inline int64_t partition(T* a, Compare& compare, int64_t low, int64_t mid,
                         int64_t high, int64_t k) {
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
  return i;
}

// Finishes a[low..high] when it holds at most three elements (true), or
// leaves its pivot, a median of three or five, at mid with the k elements
// at each end on their right sides (false).
template <typename T, typename Compare>
inline bool order_ends(T* a, Compare& compare, int64_t low, int64_t high,
                       int64_t mid, int64_t& k) {
  const int64_t count = high - low + 1;
  if (count <= 2) {
    if (count == 2 && gt(a, compare, low, high)) swap_at(a, low, high);
    return true;
  }
  if (count < 23) {
    median_of_three(a, compare, low, mid, high);
    k = 1;
    return count == 3;
  }
  median_of_five(a, compare, low, mid, high);
  k = 2;
  return false;
}

}  // namespace quicksort_steps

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

  // The bottom pair only marks the end of the work.
  int64_t low = 0, high = static_cast<int64_t>(n) - 1;
  push(low, high);
  for (;;) {
    const int64_t mid = low + (high - low + 1) / 2;
    int64_t k = 0;
    if (!quicksort_steps::order_ends(a, compare, low, high, mid, k)) {
      const int64_t i = quicksort_steps::partition(a, compare, low, mid, high, k);
      if (i - low > high - i) {
        push(low, i - 1);
        low = i + 1;
      } else {
        push(i + 1, high);
        high = i - 1;
      }
      continue;
    }
    range r = stack[--top];
    if (top == 0) return;
    low = r.low;
    high = r.high;
  }
}

}  // namespace vyx::sort_tool

#endif  // VYX_SORT_QUICKSORT_H_
