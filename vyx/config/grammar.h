// The configuration file's grammar: sections, key entries, value kinds and
// IDS letters.
#ifndef VYX_CONFIG_GRAMMAR_H_
#define VYX_CONFIG_GRAMMAR_H_

#include <cstddef>

namespace vyx {

struct Context;
struct message_settings;

// Reads the whole configuration from cx.config.current_file.
void parse_config_file(Context& cx);

void parse_general_info(Context& cx);
void parse_default(Context& cx);
void parse_area(Context& cx);

// Token helpers of the grammar; each stops the run with its own code.
void parse_expect_token(Context& cx, const char* text);
void parse_mandatory_token(Context& cx);
bool parse_optional_token(Context& cx, const char* text);

// The settings of the first listed area named `name` (len bytes, compared
// without regard to case), else the default section's.
const message_settings& find_area_settings(const Context& cx, const char* name,
                                           size_t len);

}  // namespace vyx

#endif  // VYX_CONFIG_GRAMMAR_H_
