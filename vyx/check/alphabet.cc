// The alphabet test, looking up only the bytes outside printable ASCII
// when the base set is a basic set.
#include "vyx/check/alphabet.h"

#include "vyx/check/wide_scan.h"

namespace vyx {

set_test edit_set_ok(byte_view field, const set_entry* area_set,
                     const uint8_t* base_set) {
  const uint8_t* const start = field.data;
  const uint8_t* const end = start + field.len;
  auto fails = [&](const uint8_t* p) {
    return base_set[*p] != 1 && !in_set(area_set, *p);
  };
  auto failure = [&](const uint8_t* p) {
    return set_test{false, *p, static_cast<uint16_t>(p - start)};
  };
  if (base_set != basic_set_1.data() && base_set != basic_set_2.data()) {
    for (const uint8_t* p = start; p < end; ++p)
      if (fails(p)) return failure(p);
    return set_test{};
  }
  // Both basic sets hold every printable ASCII character, and nearly every
  // byte of real text is one: only the other bytes are looked up, a run of
  // them byte by byte, the printable bytes between the runs passed over
  // many at a time.
  const uint8_t* p = find_unprintable(start, end);
  while (p < end) {
    for (; p < end && (*p < 0x20 || *p > 0x7E); ++p)
      if (fails(p)) return failure(p);
    p = find_unprintable(p, end);
  }
  return set_test{};
}

}  // namespace vyx
