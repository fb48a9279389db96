// The run's memory: zero-filled blocks that live as long as the arena, and
// copies of texts in them, for the configuration, the packet buffers and
// the names the run keeps. A block that cannot be had is logged with the
// size it wanted and ends the run with code 4 (a stop_run).
#ifndef VYX_MEMORY_MEMORY_H_
#define VYX_MEMORY_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/env.h"
#include "vyx/log/log.h"

namespace vyx {

class Arena {
 public:
  Arena(Env& env, Log& log) : env_(env), log_(log) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Taken from the Env (Env::allocate_zeroed).
  void* allocate_memory(uint16_t size);
  // Gives a block back before the arena goes; null is passed over.
  void free_memory(void* block);
  // An exact copy, however long the text (a block beyond 16 bits is taken
  // from the same arena rather than wrapping its size).
  char* string_duplicate(const char* text);
 private:
  // The tests look at the blocks, in the order they were taken.
  friend struct arena_test_access;

  void* allocate_block(size_t size);

  Env& env_;
  Log& log_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
};

}  // namespace vyx

#endif  // VYX_MEMORY_MEMORY_H_
