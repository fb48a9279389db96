// The run's memory blocks and text copies.
#include "vyx/memory/memory.h"

#include <cstring>
#include <new>

#include "common/format.h"
#include "vyx/exit/stop_run.h"

namespace vyx {

// Any size; allocate_memory is the 16-bit face of this.
void* Arena::allocate_block(size_t size) {
  unsigned char* block = env_.allocate_zeroed(size);
  if (block) {
    try {
      blocks_.emplace_back(block);
      return block;
    } catch (const std::bad_alloc&) {
      delete[] block;
    }
  }
  log_.message(0, "Could not allocate %lu byte%s of memory.\n",
               static_cast<unsigned long>(size), plural_above_one(size));
  throw stop_run{exit_code::out_of_memory};
}

void* Arena::allocate_memory(uint16_t size) { return allocate_block(size); }

void Arena::free_memory(void* block) {
  if (!block) return;
  // Newest first: a block is most often released soon after it was taken.
  for (auto it = blocks_.end(); it != blocks_.begin();) {
    --it;
    if (it->get() == block) {
      blocks_.erase(it);
      return;
    }
  }
}

char* Arena::string_duplicate(const char* text) {
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(allocate_block(n + 1));
  std::memcpy(copy, text, n);
  return copy;
}

}  // namespace vyx
