// The configuration tokenizer, and the small memory and string helpers the
// whole program shares.
#ifndef VYX_CONFIG_TOKENIZER_H_
#define VYX_CONFIG_TOKENIZER_H_

#include <cstddef>
#include <cstdint>

namespace vyx {

struct Context;

// How deep indirect files may nest below the main file. Real
// configurations nest two or three deep; a file that names itself would
// otherwise nest until the open-file limit, or, named at its very end, loop
// for ever.
constexpr unsigned max_indirect_nesting = 64;

// Memory: zero-filled blocks owned by the context; exhaustion stops the run
// with code 4.
void* allocate_memory(Context& cx, uint16_t size);
void free_memory(Context& cx, void* block);
// An exact copy, however long the text (a block beyond 16 bits is taken
// from the same arena rather than wrapping its size).
char* string_duplicate(Context& cx, const char* text);
bool string_is_numeric(const char* text);
char* last_char(char* text);
// Hexadecimal after 0x, octal after a leading 0, else decimal; saturates
// at the largest 32-bit value.
uint32_t get_numeric(const char* text);

// Tokenizer over cx.config.current_file.
int16_t get_next_char(Context& cx);
void add_to_token(Context& cx);
void mandatory_character(Context& cx);
const char* get_token_level_2(Context& cx);  // null at end of input
const char* get_token(Context& cx);  // null at end of input; follows "@"
bool token_is(Context& cx, const char* text);

}  // namespace vyx

#endif  // VYX_CONFIG_TOKENIZER_H_
