// The line scan: one pass over the text, a line at a time, as views into it;
// the text itself is never changed.
#include "vyx/check/body_scan.h"

#include <cstring>

#include "vyx/check/origin.h"
#include "vyx/check/seen_by_path.h"

namespace vyx {
namespace {

constexpr char msgid_prefix[] = "\x01MSGID: ";
constexpr uint16_t msgid_prefix_length = 8;

bool is_msgid_line(const text_line& line) {
  return line.bytes.len >= msgid_prefix_length &&
         equals_ignoring_case(
             byte_view{line.bytes.data, msgid_prefix_length}, msgid_prefix);
}

// Classifies the current line and counts it; an origin line of either kind
// opens the control area, which is where the routing block begins.
line_type determine_line_type(const text_line& line, byte_view text,
                              scan_state& scan) {
  const bool gated = line.begins_with(" # Origin:");
  const bool origin = line.begins_with(" * Origin:");
  if ((gated || origin) && !scan.in_control_area) {
    scan.in_control_area = true;
    scan.routing_offset = line.offset;
    scan.routing_length = static_cast<uint16_t>(text.len - line.offset);
  }
  line_type type = line_text;
  if (scan.in_control_area) {
    if (gated)
      type = line_gated_origin;
    else if (origin)
      type = line_origin;
    else if (line.begins_with("SEEN-BY:") || line.begins_with("\x01SEEN-BY:"))
      type = line_seen_by;
    else if (line.begins_with("\x01PATH:"))
      type = line_path;
  }
  scan.line_type_counts[type]++;
  return type;
}

}  // namespace

bool find_line(byte_view text, uint16_t start, uint16_t n, text_line& line,
               uint16_t& next) {
  size_t i = start;
  while (n > 0 && i < text.len && text[i] == 0x0A) {
    ++i;
    --n;
  }
  if (i >= text.len || text[i] == 0 || n == 0) return false;
  const size_t searched = i + n <= text.len ? n : text.len - i;
  const void* cr = std::memchr(text.data + i, 0x0D, searched);
  if (!cr) return false;
  const size_t cr_at = static_cast<const uint8_t*>(cr) - text.data;
  size_t end = cr_at;
  while (end > i && text[end - 1] == 0x0A) --end;
  line.bytes = byte_view{text.data + i, static_cast<uint16_t>(end - i)};
  line.offset = static_cast<uint16_t>(i);
  next = static_cast<uint16_t>(cr_at + 1);
  return true;
}

address_reading read_msgid_address(const text_line& line,
                                   const message_settings& s) {
  byte_cursor at(line.after(msgid_prefix_length));
  return read_node_address(at, s.Origin_Default_Zone, s.System_Zone,
                           /*origin=*/false);
}

void edit_text(byte_view text, const message_settings& s,
               check_result& result) {
  scan_state& scan = result.scan;
  failure_record& r = result.failures;
  scan = scan_state{};
  result.msgid_node_set = false;
  // Lines are sought before the text's last byte, normally its NUL.
  if (text.len == 0) return;
  const uint16_t eom = static_cast<uint16_t>(text.len - 1);

  text_line line;
  uint16_t next = 0;
  bool have_line = false;
  line_type type = line_text;
  const bool body_checked = key_active(s, failure_code::body_illegal_character);
  bool body_failed = false;

  // The body: up to the first origin line of either kind.
  while ((have_line = find_line(text, next, eom - next, line, next))) {
    type = determine_line_type(line, text, scan);
    if (scan.in_control_area) break;
    if (!result.msgid_node_set && is_msgid_line(line)) {
      address_reading a = read_msgid_address(line, s);
      if (a.stored) {
        result.msgid_node = a.address;
        result.msgid_node_set = a.usable;
      }
    }
    if (!line.is_kludge() && body_checked && !body_failed) {
      set_test t = edit_set_ok(line.bytes, s.Body_Alphabet, basic_set_2.data());
      if (!t.ok) {
        const unsigned at = unsigned{line.offset} + t.failed_offset;
        add_failure(r, s, failure_code::body_illegal_character,
                    unsigned{t.failed_char}, at, at);
        body_failed = true;
      }
    }
  }

  // The control area: each line checked against the one before it, kludge
  // lines left out of the sequence.
  line_type prior = line_text;
  seen_by_order order;
  while (have_line) {
    switch (type) {
      case line_gated_origin:
        process_gated_origin_line(line, prior, s, r);
        break;
      case line_origin:
        process_origin_line(line, prior, s, r, scan, result.origin_node,
                            result.origin_node_set);
        break;
      case line_seen_by:
        process_seen_by_line(line, prior, s, r, scan, order);
        break;
      case line_path:
        process_path_line(line, prior, s, r, scan);
        break;
      default:
        break;
    }
    if (type != line_text || !line.is_kludge()) prior = type;
    have_line = next < eom && find_line(text, next, eom - next, line, next);
    if (have_line) type = determine_line_type(line, text, scan);
  }
}

}  // namespace vyx
