// The configuration file's grammar: sections, key entries, value kinds and
// IDS letters.
#ifndef VYX_CONFIG_GRAMMAR_H_
#define VYX_CONFIG_GRAMMAR_H_

namespace vyx {

struct Context;

// Reads the whole configuration from cx.config.current_file: the general,
// set and default sections, then the areas.
void parse_config_file(Context& cx);

}  // namespace vyx

#endif  // VYX_CONFIG_GRAMMAR_H_
