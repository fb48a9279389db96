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

}  // namespace vyx

#endif  // VYX_INBOUND_INBOUND_NAMES_H_
