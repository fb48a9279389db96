// The line scan's vocabulary: the types of a text's lines, the line made
// current, and what the scan leaves for the composers and the
// whole-message checks.
#ifndef VYX_CHECK_LINE_SCAN_H_
#define VYX_CHECK_LINE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vyx/inbound/message.h"

namespace vyx {

// Line types of the scan.
enum line_type : uint8_t {
  line_text,          // any other line, and every line before the first origin
  line_gated_origin,  // " # Origin:"
  line_origin,        // " * Origin:"
  line_seen_by,       // "SEEN-BY:" or "\x01SEEN-BY:"
  line_path,          // "\x01PATH:"
  line_type_count
};

// What the line scan leaves for the composers and the whole-message checks.
struct scan_state {
  uint16_t line_type_counts[line_type_count] = {};
  bool in_control_area = false;  // the text has an origin line of either kind
  // The routing block: from the first origin line of either kind to the
  // end of the text, its NUL included.
  uint16_t routing_offset = 0;
  uint16_t routing_length = 0;
  uint16_t n_origin_lines = 0;
  uint16_t seen_by_nodes = 0;
  uint16_t path_nodes = 0;
};

// The line the scan has made current.
struct text_line {
  byte_view bytes;      // up to its CR, less the LFs right before it
  uint16_t offset = 0;  // of its first byte from the start of the text

  bool is_kludge() const { return bytes.len > 0 && bytes[0] == 0x01; }
  // Of a literal, whose length the compiler knows.
  template <size_t N>
  bool begins_with(const char (&prefix)[N]) const {
    return bytes.len >= N - 1 && std::memcmp(bytes.data, prefix, N - 1) == 0;
  }
  // The bytes after the first n (n at most the line's length).
  byte_view after(uint16_t n) const {
    return byte_view{bytes.data + n, static_cast<uint16_t>(bytes.len - n)};
  }
};

}  // namespace vyx

#endif  // VYX_CHECK_LINE_SCAN_H_
