// The configuration tokenizer, and the small memory and string helpers the
// whole program shares.
#ifndef VYX_CONFIG_TOKENIZER_H_
#define VYX_CONFIG_TOKENIZER_H_

#include <cstdint>

namespace vyx {

struct Context;

// Memory: zero-filled blocks owned by the context; exhaustion stops the run
// with code 4.
void* allocate_memory(Context& cx, uint16_t size);
void free_memory(Context& cx, void* block);
char* string_duplicate(Context& cx, const char* text);
bool string_is_numeric(const char* text);
char* last_char(char* text);
uint32_t get_numeric(const char* text);

// Tokenizer over cx.config.current_file.
int16_t get_next_char(Context& cx);
const char* get_token(Context& cx);  // null at end of input
bool token_is(Context& cx, const char* text);

}  // namespace vyx

#endif  // VYX_CONFIG_TOKENIZER_H_
