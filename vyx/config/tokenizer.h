// The configuration tokenizer, and the character classes, comparisons and
// numbers of the configuration.
#ifndef VYX_CONFIG_TOKENIZER_H_
#define VYX_CONFIG_TOKENIZER_H_

#include <cstddef>
#include <cstdint>

#include "vyx/exit/exit_code.h"

namespace vyx {

struct config_reader;

// How deep indirect files may nest below the main file. Real
// configurations nest two or three deep; a file that names itself would
// otherwise nest until the open-file limit, or, named at its very end, loop
// for ever.
constexpr unsigned max_indirect_nesting = 64;

bool string_is_numeric(const char* text);
// Hexadecimal after 0x, octal after a leading 0, else decimal; saturates
// at the largest 32-bit value.
uint32_t get_numeric(const char* text);

// Tokenizer over cr.state.current_file: the next character (the file's
// look-ahead), and the next token (null at the end of input), which
// follows "@" into an indirect file and marks its last character.
int16_t get_next_char(config_reader& cr);
const char* get_token(config_reader& cr);
bool token_is(config_reader& cr, const char* text);
// The next token, which must be there ("Unexpected EOF." otherwise); the
// token `text`, which must be the current one ("Expected ..."), and the
// next. Each stops the run with its own code.
void parse_mandatory_token(config_reader& cr);
void parse_expect_token(config_reader& cr, const char* text);

// Reports a configuration error on the screen (the log file is not open
// yet): the file, line and column, then the message; and ends the run with
// the code (a stop_run).
[[noreturn]] void log_config_error(config_reader& cr, exit_code code,
                                   const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace vyx

#endif  // VYX_CONFIG_TOKENIZER_H_
