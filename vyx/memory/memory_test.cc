// The run's memory blocks: zero-filled, owned by the context, given back
// one by one, and the orderly stop with the size that could not be had.
#include "vyx/memory/memory.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/arena_access.h"
#include "tests/support/capture_env.h"
#include "tests/support/stop_code.h"
#include "vyx/run/context.h"
#include "vyx/exit/stop_run.h"
#include "vyx/run/stop.h"

namespace vyx::testing {
namespace {

// A context over a captured console, for the memory helpers alone.
struct MemoryRun {
  CaptureEnv env;
  Context cx{env};

  // Runs fn; the exit code of the orderly stop it asked for, or -1 when it
  // returned.
  template <class Fn>
  int stop_code(Fn fn) {
    return stop_code_of(cx, fn);
  }
};

TEST(HelpersTest, AllocateMemoryGivesZeroFilledBlocksOwnedByTheContext) {
  MemoryRun r;
  auto* block = static_cast<unsigned char*>(r.cx.arena.allocate_memory(300));
  size_t blocks = arena_test_access::blocks(r.cx.arena);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(block[i], 0);
  r.cx.arena.free_memory(nullptr);
  EXPECT_EQ(arena_test_access::blocks(r.cx.arena), blocks);
  r.cx.arena.free_memory(block);
  EXPECT_EQ(arena_test_access::blocks(r.cx.arena), blocks - 1);
}

TEST(HelpersTest, ExhaustedMemoryStopsWithItsSize) {
  const std::vector<std::pair<uint16_t, std::string>> cases = {
      {1, "Could not allocate 1 byte of memory.\n"},
      {2, "Could not allocate 2 bytes of memory.\n"},
      {0, "Could not allocate 0 byte of memory.\n"},
  };
  for (const auto& [size, text] : cases) {
    SCOPED_TRACE(size);
    MemoryRun r;
    r.env.fail_allocation_at = 2;  // the second allocation fails
    r.cx.arena.allocate_memory(10);
    EXPECT_EQ(r.stop_code([&] { r.cx.arena.allocate_memory(size); }), 4);
    EXPECT_EQ(r.env.err.substr(0, text.size()), text);
  }
}

TEST(HelpersTest, StringDuplicateCopiesTextsBeyondSixteenBits) {
  MemoryRun r;
  std::string big(70000, 'q');
  big[65535] = 'x';
  char* copy = r.cx.arena.string_duplicate(big.c_str());
  EXPECT_EQ(std::string(copy), big);
}

}  // namespace
}  // namespace vyx::testing
