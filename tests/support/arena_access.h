// Test support: a look at the run's memory blocks, in the order they were
// taken.
#ifndef TESTS_SUPPORT_ARENA_ACCESS_H_
#define TESTS_SUPPORT_ARENA_ACCESS_H_

#include <cstddef>

#include "vyx/memory/memory.h"

namespace vyx {

struct arena_test_access {
  static size_t blocks(const Arena& a) { return a.blocks_.size(); }
  static const void* block(const Arena& a, size_t i) {
    return a.blocks_[i].get();
  }
};

}  // namespace vyx

#endif  // TESTS_SUPPORT_ARENA_ACCESS_H_
