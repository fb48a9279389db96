// The run's memory blocks and text copies.
#include "vyx/memory/memory.h"

#include <cstring>
#include <new>

#include "vyx/context.h"
#include "vyx/log/stop.h"

namespace vyx {
namespace {

[[noreturn]] void out_of_memory(Context& cx, size_t size) {
  cx.log.message(0, "Could not allocate %lu byte%s of memory.\n",
                 static_cast<unsigned long>(size), size > 1 ? "s" : "");
  throw stop_run{exit_code::out_of_memory};
}

// Any size; allocate_memory is the 16-bit face of this.
void* allocate_block(Context& cx, size_t size) {
  unsigned char* block = cx.env.allocate_zeroed(size);
  if (!block) out_of_memory(cx, size);
  try {
    cx.arena.emplace_back(block);
  } catch (const std::bad_alloc&) {
    delete[] block;
    out_of_memory(cx, size);
  }
  return block;
}

}  // namespace

void* allocate_memory(Context& cx, uint16_t size) {
  return allocate_block(cx, size);
}

void free_memory(Context& cx, void* block) {
  if (!block) return;
  // Newest first: a block is most often released soon after it was taken.
  for (auto it = cx.arena.end(); it != cx.arena.begin();) {
    --it;
    if (it->get() == block) {
      cx.arena.erase(it);
      return;
    }
  }
}

char* string_duplicate(Context& cx, const char* text) {
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(allocate_block(cx, n + 1));
  std::memcpy(copy, text, n);
  return copy;
}

}  // namespace vyx
