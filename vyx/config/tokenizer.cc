// Placeholder until the configuration reader lands.
#include "vyx/config/tokenizer.h"

#include <cstring>
#include <new>

#include "vyx/context.h"

namespace vyx {

void* allocate_memory(Context& cx, uint16_t size) {
  cx.arena.push_back(std::make_unique<unsigned char[]>(size ? size : 1));
  return cx.arena.back().get();
}

void free_memory(Context&, void*) {}

char* string_duplicate(Context& cx, const char* text) {
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(allocate_memory(cx, static_cast<uint16_t>(n + 1)));
  std::memcpy(copy, text, n);
  return copy;
}

int16_t get_next_char(Context&) { return -1; }

}  // namespace vyx
