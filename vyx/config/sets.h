// Named character sets (the set section), node lists (Ignore_Pkt_To and
// Ignore_Pkt_From) and the two basic sets every alphabet check adds.
#ifndef VYX_CONFIG_SETS_H_
#define VYX_CONFIG_SETS_H_

#include <array>
#include <cstdint>
#include <initializer_list>

#include "vyx/config/settings.h"

namespace vyx {

struct config_reader;
struct info_table_entry;

namespace sets_detail {
constexpr std::array<uint8_t, 256> printable_plus(
    std::initializer_list<unsigned> extra) {
  std::array<uint8_t, 256> m{};
  for (unsigned c = 0x20; c <= 0x7E; ++c) m[c] = 1;
  for (unsigned c : extra) m[c] = 1;
  return m;
}
}  // namespace sets_detail

// The basic sets and membership are header-only so that the checks can use
// them without linking the configuration reader.

// Line feed and the printable ASCII characters: names, subjects, origins.
inline constexpr std::array<uint8_t, 256> basic_set_1 =
    sets_detail::printable_plus({0x0A});
// Also tab, carriage return and the soft carriage return 0x8D: bodies.
inline constexpr std::array<uint8_t, 256> basic_set_2 =
    sets_detail::printable_plus({0x09, 0x0A, 0x0D, 0x8D});

// Reads the set section, "sets:" being the current token.
void parse_sets(config_reader& cr);
// Reads a node list into the general_info field of the row, leaving the
// first token after the list current.
void parse_nodes(config_reader& cr, const info_table_entry& entry, void* record);

// Membership of a character or zone number; nothing above 255 belongs.
inline bool in_set(const uint8_t* members, unsigned c) {
  return c <= 255 && members[c] == 1;
}
inline bool in_set(const set_entry* set, unsigned c) {
  return set && in_set(set->members, c);
}

}  // namespace vyx

#endif  // VYX_CONFIG_SETS_H_
