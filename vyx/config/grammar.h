// The configuration file's grammar: sections, key entries, value kinds and
// IDS letters.
#ifndef VYX_CONFIG_GRAMMAR_H_
#define VYX_CONFIG_GRAMMAR_H_

namespace vyx {

struct config_reader;

// Reads the whole configuration from cr.config.current_file: the general,
// set and default sections, then the areas.
void parse_config_file(config_reader& cr);

}  // namespace vyx

#endif  // VYX_CONFIG_GRAMMAR_H_
