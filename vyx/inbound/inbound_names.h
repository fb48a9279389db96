// The names of the inbound that more than one part of Vyx spells or knows:
// a packet is a file whose name ends in ".pkt", in any case, and a file
// Vyx makes there (an error packet, a packet unpacked from a bundle, a
// temporary one) is named by a number as eight upper-case hexadecimal
// digits, a dot and its extension, "0000C0DE.Pkt". The listing, the bundle
// unpacker and the packet writer must agree on both: one number names one
// file, whoever made it.
#ifndef VYX_INBOUND_INBOUND_NAMES_H_
#define VYX_INBOUND_INBOUND_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/ascii.h"
#include "common/format.h"

namespace vyx {

inline bool is_packet_name(std::string_view name) {
  return ends_with_ignoring_case(name, ".pkt");
}

inline std::string numbered_name(uint32_t number, const char* ext) {
  char name[32];
  format_into(name, sizeof name, "%08lX.%s", static_cast<unsigned long>(number),
              ext);
  return name;
}

// The number of `name` when it is spelt exactly as numbered_name spells it
// with `ext` (upper-case digits, the extension's case); false otherwise.
// Read here rather than formatted and compared: the packet writer asks it of
// every name of the inbound at each pass.
inline bool read_numbered_name(std::string_view name, std::string_view ext,
                               uint32_t* number) {
  if (name.size() != 9 + ext.size() || name[8] != '.' ||
      name.substr(9) != ext)
    return false;
  uint32_t n = 0;
  for (size_t i = 0; i < 8; ++i) {
    const char c = name[i];
    unsigned v;
    if (c >= '0' && c <= '9')
      v = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      v = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    n = n << 4 | v;
  }
  *number = n;
  return true;
}

}  // namespace vyx

#endif  // VYX_INBOUND_INBOUND_NAMES_H_
