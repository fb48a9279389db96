// The alphabet test of a field: every byte in a configured set or in one of
// the basic sets.
#ifndef VYX_CHECK_ALPHABET_H_
#define VYX_CHECK_ALPHABET_H_

#include <cstdint>

#include "vyx/config/sets.h"
#include "vyx/inbound/message.h"

namespace vyx {

// The outcome of an alphabet test: the first byte in neither set, and its
// offset from the start of the field.
struct set_test {
  bool ok = true;
  uint8_t failed_char = 0;
  uint16_t failed_offset = 0;
};
// Every byte of `field` must be in `area_set` (null: an empty set) or in
// `base_set` (basic_set_1 or basic_set_2).
set_test edit_set_ok(byte_view field, const set_entry* area_set,
                     const uint8_t* base_set);

}  // namespace vyx

#endif  // VYX_CHECK_ALPHABET_H_
