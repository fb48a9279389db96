// Named character sets (the set section), node lists (Ignore_Pkt_To and
// Ignore_Pkt_From) and the two basic sets every alphabet check adds.
#ifndef VYX_CONFIG_SETS_H_
#define VYX_CONFIG_SETS_H_

#include <array>
#include <cstdint>

namespace vyx {

struct Context;
struct info_table_entry;
struct set_entry;

// Line feed and the printable ASCII characters: names, subjects, origins.
extern const std::array<uint8_t, 256> basic_set_1;
// Also tab, carriage return and the soft carriage return 0x8D: bodies.
extern const std::array<uint8_t, 256> basic_set_2;

// Reads the set section, "sets:" being the current token.
void parse_sets(Context& cx);
// Reads a node list into the general_info field of the row, leaving the
// first token after the list current.
void parse_nodes(Context& cx, const info_table_entry& entry, void* record);

// Membership of a character or zone number; nothing above 255 belongs.
inline bool in_set(const uint8_t* members, unsigned c) {
  return c <= 255 && members[c] == 1;
}
bool in_set(const set_entry* set, unsigned c);

}  // namespace vyx

#endif  // VYX_CONFIG_SETS_H_
