// The configuration file's grammar: sections, key entries, value kinds and
// IDS letters.
#ifndef VYX_CONFIG_GRAMMAR_H_
#define VYX_CONFIG_GRAMMAR_H_

#include <array>

#include "vyx/config/catalogue.h"

namespace vyx {

struct config_reader;

// Reads the whole configuration from cr.state.current_file: the general,
// set and default sections, then the areas.
void parse_config_file(config_reader& cr);
// The same with the default and area sections' keys read through `table`
// (default_info_table, or a test's variant of it with the same rows).
using default_table = std::array<info_table_entry, default_key_count>;
void parse_config_file(config_reader& cr, const default_table& table);

}  // namespace vyx

#endif  // VYX_CONFIG_GRAMMAR_H_
