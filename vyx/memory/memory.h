// The run's memory: zero-filled blocks that live as long as the context,
// and copies of texts in them, for the configuration, the packet buffers
// and the names the run keeps. A block that cannot be had stops the run
// with code 4 through the orderly stop, the size it wanted in the log.
#ifndef VYX_MEMORY_MEMORY_H_
#define VYX_MEMORY_MEMORY_H_

#include <cstdint>

namespace vyx {

struct Context;

// Taken from the Env (Env::allocate_zeroed) and owned by cx.arena.
void* allocate_memory(Context& cx, uint16_t size);
// Gives a block back before the context goes; null is passed over.
void free_memory(Context& cx, void* block);
// An exact copy, however long the text (a block beyond 16 bits is taken
// from the same arena rather than wrapping its size).
char* string_duplicate(Context& cx, const char* text);

}  // namespace vyx

#endif  // VYX_MEMORY_MEMORY_H_
