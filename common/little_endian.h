// Little-endian 16- and 32-bit fields, the byte order of packets and of
// the statistics file, read and written a byte at a time so that neither
// the machine's order nor the field's alignment matters. Header only: the
// packet writers and the tools that build packets use it too.
#ifndef COMMON_LITTLE_ENDIAN_H_
#define COMMON_LITTLE_ENDIAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vyx {

constexpr uint16_t get_le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
constexpr uint32_t get_le32(const uint8_t* p) {
  return get_le16(p) | uint32_t{get_le16(p + 2)} << 16;
}
constexpr void put_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void put_le32(uint8_t* p, uint32_t v) {
  put_le16(p, static_cast<uint16_t>(v));
  put_le16(p + 2, static_cast<uint16_t>(v >> 16));
}

// The field at byte `at` of a byte string (at + 2 at most its size).
inline uint16_t get_le16(std::string_view bytes, size_t at) {
  return get_le16(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}
// Appended to a byte string being built.
inline void append_le16(std::string& bytes, uint16_t v) {
  uint8_t b[2];
  put_le16(b, v);
  bytes.append(reinterpret_cast<const char*>(b), sizeof b);
}

}  // namespace vyx

#endif  // COMMON_LITTLE_ENDIAN_H_
