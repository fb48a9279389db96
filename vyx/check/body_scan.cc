// The line scan: one pass over the text, a line at a time, as views into it;
// the text itself is never changed.
#include "vyx/check/body_scan.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/ascii.h"
#include "vyx/check/alphabet.h"
#include "vyx/check/byte_cursor.h"
#include "vyx/config/sets.h"
#include "vyx/check/origin.h"
#include "vyx/check/seen_by_path.h"
#include "vyx/check/wide_scan.h"

namespace vyx {
namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint16_t msgid_prefix_length = 8;  // "\x01MSGID: "

// "\x01MSGID: ", the letters in any case.
bool is_msgid_line(const text_line& line) {
  static constexpr std::string_view prefix = "\x01MSGID: ";
  static_assert(prefix.size() == msgid_prefix_length);
  return starts_with_ignoring_case(line.bytes.chars(), prefix);
}

// " # Origin:" or " * Origin:", recognised anywhere in the text.
line_type origin_kind(const text_line& line) {
  const uint8_t* b = line.bytes.data;
  if (line.bytes.len < 10 || b[0] != ' ' ||
      std::memcmp(b + 2, " Origin:", 8) != 0)
    return line_text;
  return b[1] == '#' ? line_gated_origin
         : b[1] == '*' ? line_origin
                       : line_text;
}

// The type of a line of the control area; the first byte tells which
// prefix can stand there.
line_type control_line_type(const text_line& line) {
  if (line.bytes.empty()) return line_text;
  switch (line.bytes[0]) {
    case ' ':
      return origin_kind(line);
    case 'S':
      return line.begins_with("SEEN-BY:") ? line_seen_by : line_text;
    case 0x01:
      return line.begins_with("\x01SEEN-BY:") ? line_seen_by
             : line.begins_with("\x01PATH:")  ? line_path
                                             : line_text;
    default:
      return line_text;
  }
}

// The line rule from `p`, lines ending before `eom`: after any LFs, the
// bytes up to the next CR, less the LFs right before it. False when a zero
// byte stands there or no CR follows. `cr` is the line's CR.
// `unprintable`, when not null, also gets the first byte from the line's
// start that lies outside printable ASCII (the CR when there is none
// before it), found on the way to the CR.
bool line_at(const uint8_t* p, const uint8_t* eom, const uint8_t* base,
             text_line& line, const uint8_t*& cr,
             const uint8_t** unprintable) {
  while (p < eom && *p == LF) ++p;
  if (p >= eom || *p == 0) return false;
  if (unprintable) {
    const uint8_t* odd = find_unprintable(p, eom);
    *unprintable = odd;
    cr = odd == eom || *odd == CR ? odd : find_byte(odd + 1, eom, CR);
  } else {
    cr = find_byte(p, eom, CR);
  }
  if (cr == eom) return false;
  const uint8_t* end = cr;
  while (end > p && end[-1] == LF) --end;
  line.bytes = byte_view{p, static_cast<uint16_t>(end - p)};
  line.offset = static_cast<uint16_t>(p - base);
  return true;
}

}  // namespace

bool find_line(byte_view text, uint16_t start, uint16_t n, text_line& line,
               uint16_t& next) {
  if (start > text.len) return false;
  const size_t limit = std::min<size_t>(size_t{start} + n, text.len);
  const uint8_t* cr = nullptr;
  if (!line_at(text.data + start, text.data + limit, text.data, line, cr,
               nullptr)) {
    // The line rule looks at the byte where the search ends, too: a zero
    // byte or nothing there is no line either way.
    return false;
  }
  next = static_cast<uint16_t>(cr + 1 - text.data);
  return true;
}

address_reading read_msgid_address(const text_line& line,
                                   const message_settings& s) {
  byte_cursor at(line.after(msgid_prefix_length));
  return read_node_address(at, s.Origin_Default_Zone, s.System_Zone,
                           /*origin=*/false);
}

namespace {

// Past the body lines that need nothing but their count, from `p`: whole
// windows of them first; the lines after the last window, and the line
// that stopped the windows, line by line. Returns where the next line is
// sought.
const uint8_t* skip_counted_body_lines(const uint8_t* p, const uint8_t* eom,
                                       bool body_checked,
                                       uint16_t& text_lines) {
  const plain_lines plain = skip_plain_lines(p, eom, body_checked);
  p = plain.at;
  text_lines += plain.count;
  while (p < eom) {
    const uint8_t c = *p;
    if (c == CR) {
      text_lines++;
      p++;
      continue;
    }
    if (c <= ' ' || c > 0x7E) break;
    const uint8_t* end =
        body_checked ? find_unprintable(p, eom) : find_byte(p, eom, CR);
    if (end == eom || *end != CR) break;
    text_lines++;
    p = end + 1;
  }
  return p;
}

// A body line that is no origin line: a kludge may give the MSGID's
// address, any other line is tested against the body alphabet from its
// first byte outside printable ASCII. False once a line failed the
// alphabet: later body lines are not tested again.
bool check_body_line(const text_line& line, const uint8_t* unprintable,
                     bool body_checked, const message_settings& s,
                     check_result& result) {
  if (line.is_kludge()) {
    if (!result.msgid_node_set && is_msgid_line(line)) {
      address_reading a = read_msgid_address(line, s);
      if (a.stored) {
        result.msgid_node = a.address;
        result.msgid_node_set = a.usable;
      }
    }
    return body_checked;
  }
  if (!body_checked || unprintable >= line.bytes.data + line.bytes.len)
    return body_checked;
  const uint8_t* const end = line.bytes.data + line.bytes.len;
  set_test t = edit_set_ok(
      byte_view{unprintable, static_cast<uint16_t>(end - unprintable)},
      s.Body_Alphabet, basic_set_2.data());
  if (t.ok) return true;
  const unsigned at = unsigned{line.offset} +
                      static_cast<unsigned>(unprintable - line.bytes.data) +
                      t.failed_offset;
  add_failure(result.failures, s, failure_code::body_illegal_character,
              unsigned{t.failed_char}, at, at);
  return false;
}

// Which lines of the control area are looked at: SEEN-BY and PATH lines
// only when one of their checks is on.
struct control_checks {
  bool seen_by;
  bool path;
};

// One line of the control area, checked against the one before it.
void check_control_line(line_type type, const text_line& line,
                        line_type prior, control_checks checked,
                        const message_settings& s, check_result& result,
                        seen_by_order& order) {
  failure_record& r = result.failures;
  scan_state& scan = result.scan;
  switch (type) {
    case line_gated_origin:
      process_gated_origin_line(line, prior, s, r);
      break;
    case line_origin:
      process_origin_line(line, prior, s, r, scan, result.origin_node,
                          result.origin_node_set);
      break;
    case line_seen_by:
      if (checked.seen_by) process_seen_by_line(line, prior, s, r, scan, order);
      break;
    case line_path:
      if (checked.path) process_path_line(line, prior, s, r, scan);
      break;
    default:
      break;
  }
}

// Past the lines of the control area that cannot be of another type or a
// kludge line: their first byte begins no prefix and is no LF; empty lines
// too. Each counts as text and is the prior line of the next.
const uint8_t* skip_text_lines(const uint8_t* p, const uint8_t* eom,
                               uint16_t& text_lines, line_type& prior) {
  while (p < eom) {
    const uint8_t c = *p;
    if (c == CR) {
      text_lines++;
      prior = line_text;
      p++;
      continue;
    }
    if (c == ' ' || c == 'S' || c == 0x01 || c == LF || c == 0) break;
    const uint8_t* end = find_byte(p, eom, CR);
    if (end == eom) break;
    text_lines++;
    prior = line_text;
    p = end + 1;
  }
  return p;
}

}  // namespace

void edit_text(byte_view text, const message_settings& s,
               check_result& result) {
  scan_state& scan = result.scan;
  scan = scan_state{};
  result.msgid_node_set = false;
  // Lines are sought before the text's last byte, normally its NUL.
  if (text.len == 0) return;
  const uint8_t* const base = text.data;
  const uint8_t* const eom = base + text.len - 1;

  text_line line;
  const uint8_t* cr = nullptr;
  const uint8_t* p = base;  // where the next line is sought; never past eom
  bool have_line = false;
  line_type type = line_text;
  uint16_t& text_lines = scan.line_type_counts[line_text];
  // While the body alphabet is tested, the search for each CR also finds
  // the line's first byte outside printable ASCII: the bytes before it are
  // in both basic sets, and most lines hold no other.
  bool body_checked = key_active(s, failure_code::body_illegal_character);
  const uint8_t* unprintable = nullptr;

  // The body: up to the first origin line of either kind.
  for (;;) {
    // Most lines need nothing but their count: they begin with a printable
    // byte other than a blank (no origin line, no kludge, no LF to skip)
    // and, while the body alphabet is tested, hold no other kind of byte.
    // Empty lines too.
    p = skip_counted_body_lines(p, eom, body_checked, text_lines);
    // Any other line, as the line rule reads it.
    if (!line_at(p, eom, base, line, cr, body_checked ? &unprintable : nullptr))
      break;
    p = cr + 1;
    if (line.bytes.len > 0 && line.bytes[0] == ' ' &&
        (type = origin_kind(line)) != line_text) {
      scan.in_control_area = true;
      scan.routing_offset = line.offset;
      scan.routing_length = static_cast<uint16_t>(text.len - line.offset);
      scan.line_type_counts[type]++;
      have_line = true;
      break;
    }
    text_lines++;
    body_checked = check_body_line(line, unprintable, body_checked, s, result);
  }

  // The control area: each line checked against the one before it, kludge
  // lines left out of the sequence.
  const control_checks checked{seen_by_lines_checked(s), path_lines_checked(s)};
  line_type prior = line_text;
  seen_by_order order;
  while (have_line) {
    check_control_line(type, line, prior, checked, s, result, order);
    if (type != line_text || !line.is_kludge()) prior = type;
    p = skip_text_lines(p, eom, text_lines, prior);
    have_line = line_at(p, eom, base, line, cr, nullptr);
    if (have_line) {
      p = cr + 1;
      type = control_line_type(line);
      scan.line_type_counts[type]++;
    }
  }
}

}  // namespace vyx
