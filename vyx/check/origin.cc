// Origin and gated origin lines, and the origin address: the word that ends
// at the last ")" after the last "(" of the line.
#include "vyx/check/origin.h"

#include "vyx/check/alphabet.h"
#include "vyx/check/byte_cursor.h"
#include "vyx/config/sets.h"

namespace vyx {
namespace {

// Offset of the last `c` in line[from, to), or -1.
int last_of(byte_view line, uint8_t c, int from, int to) {
  // Searching backwards makes the first hit the last occurrence. `to` is exclusive, and an empty
  // range falls through to -1.
  for (int i = to - 1; i >= from; --i)
    if (line[i] == c) return i;
  return -1;
}

}  // namespace

// A gated line passes the order test after text or another gated line, so two in a row are in
// sequence, but one right after a SEEN-BY line is not.
void process_gated_origin_line(const text_line& line, line_type prior,
                               const message_settings& s, failure_record& r) {
  // Passed twice to the failures below because their text gives the offset in decimal and in hex,
  // as in "offset 40 (0x0028)".
  const unsigned at = line.offset;
  if (key_active(s, s.Gated_Origin_Sequence,
                 failure_code::gated_origin_out_of_sequence) &&
      prior != line_text && prior != line_gated_origin)
    add_failure(r, s, failure_code::gated_origin_out_of_sequence, at, at);
  // The characters are always tested; the letters only choose the actions.
  set_test t =
      edit_set_ok(line.bytes, s.Gated_Origin_Alphabet, basic_set_1.data());
  if (!t.ok)
    add_failure(r, s, failure_code::gated_origin_illegal_character, at, at,
                unsigned{t.failed_char});
  // The length leaves out the CR and the LFs before it; a line of exactly the maximum passes.
  if (key_active(s, failure_code::gated_origin_too_long) &&
      line.bytes.len > s.Gated_Origin_Max_Len)
    add_failure(r, s, failure_code::gated_origin_too_long,
                unsigned{line.bytes.len}, at, at,
                unsigned{s.Gated_Origin_Max_Len});
}

origin_address parse_origin_node(const text_line& line,
                                 const message_settings& s) {
  origin_address o;
  const byte_view b = line.bytes;
  const int open = last_of(b, '(', 0, b.len);
  // The "/" must come after the last "(", so "X (1:234/5)(" yields no address although an earlier
  // pair holds one.
  if (open < 0 || last_of(b, '/', open + 1, b.len) < 0) return o;
  const int close = last_of(b, ')', open + 1, b.len);
  if (close < 0) return o;
  // Walk back from the ")" to a blank or "(": in "X (net 1:234/5)" the word starts at the 1. In
  // "(1:234/5 )" it is empty and nothing is stored.
  int word = close;
  while (word > 0 && !is_blank(b[word - 1]) && b[word - 1] != '(') --word;

  // The cursor covers the whole line, not just the word, so that the ")" can still be seen after
  // the reading.
  byte_cursor at(b);
  at.at = b.data + word;
  o.reading = read_node_address(at, s.Origin_Default_Zone, s.System_Zone,
                                /*origin=*/true);
  // "1:234/5x)" is stored but stops at the x, so its address can be used while its format is
  // reported.
  o.well_formed = o.reading.stored && at.peek() == ')';
  return o;
}

void process_origin_line(const text_line& line, line_type prior,
                         const message_settings& s, failure_record& r,
                         scan_state& scan, node_address& origin_node,
                         bool& origin_node_set) {
  const unsigned at = line.offset;
  scan.n_origin_lines++;
  // Cleared for each origin line, so a last line without an address cancels an earlier one's.
  // `origin_node` keeps its old value then; read it only when the flag is set.
  origin_node_set = false;
  if (key_active(s, s.Origin_Sequence, failure_code::origin_out_of_sequence) &&
      prior != line_text && prior != line_gated_origin)
    add_failure(r, s, failure_code::origin_out_of_sequence, at, at);
  // The characters are always tested; the letters only choose the actions.
  set_test t = edit_set_ok(line.bytes, s.Origin_Alphabet, basic_set_1.data());
  if (!t.ok)
    add_failure(r, s, failure_code::origin_illegal_character, at, at,
                unsigned{t.failed_char});
  if (key_active(s, failure_code::origin_too_long) &&
      line.bytes.len > s.Origin_Max_Len)
    add_failure(r, s, failure_code::origin_too_long, unsigned{line.bytes.len},
                at, at, unsigned{s.Origin_Max_Len});
  if (key_active(s, s.Origin_Ending,
                 failure_code::origin_characters_after_parenthesis)) {
    // Searches the whole line, whatever parentheses hold the address. Without any ")" there is
    // nothing to test.
    const int close = last_of(line.bytes, ')', 0, line.bytes.len);
    if (close >= 0 && close != line.bytes.len - 1)
      add_failure(r, s, failure_code::origin_characters_after_parenthesis, at,
                  at);
  }

  // Done whatever keys are active, because the return address depends on it.
  const origin_address o = parse_origin_node(line, s);
  if (o.reading.stored) {
    origin_node = o.reading.address;
    origin_node_set = o.reading.usable;
  }
  const bool node_checked =
      key_active(s, s.Origin_Node, failure_code::origin_invalid_format);
  // With zone defaulting on, "(280/20)" is stored and only lacks its zone; with it off nothing is
  // stored, and the invalid format below is raised instead.
  if (node_checked && o.reading.stored && !o.reading.zone_written)
    add_failure(r, s, failure_code::origin_zone_missing, at, at);
  if (!node_checked) return;
  if (!o.well_formed) add_failure(r, s, failure_code::origin_invalid_format, at, at);
  // Needs a usable address: "1:0/5" is well formed, but its net 0 keeps its zone from being
  // tested.
  if (origin_node_set && key_active(s, failure_code::origin_illegal_zone) &&
      !in_set(s.Origin_Zones, origin_node.zone))
    add_failure(r, s, failure_code::origin_illegal_zone,
                unsigned{origin_node.zone}, at, at);
}

void check_origin_count(const scan_state& scan, const message_settings& s,
                        failure_record& r) {
  // Gated origin lines have a count of their own and do not add to this one.
  const unsigned n = scan.line_type_counts[line_origin];
  if (key_active(s, failure_code::too_many_origin_lines) && n > s.Origin_Max_Nr)
    add_failure(r, s, failure_code::too_many_origin_lines, n,
                unsigned{s.Origin_Max_Nr});
}

void check_origin_listed(const node_address& return_to, const nodelist* nodes,
                         const message_settings& s, failure_record& r) {
  // `nodes` is tested first, as the lookup goes through it. Only zone, net and node are passed, so
  // 2:280/20.7 is looked up as 2:280/20.
  if (nodes &&
      key_active(s, s.Origin_Unlisted, failure_code::origin_not_in_nodelist) &&
      !nodes->listed(return_to.zone, return_to.net, return_to.node))
    add_failure(r, s, failure_code::origin_not_in_nodelist,
                unsigned{return_to.zone}, unsigned{return_to.net},
                unsigned{return_to.node});
}

void check_origin_exists(const scan_state& scan, const message_settings& s,
                         failure_record& r) {
  // A message with only gated origin lines still fails here.
  if (key_active(s, s.Origin_Exist, failure_code::no_origin_line) &&
      scan.line_type_counts[line_origin] == 0)
    add_failure(r, s, failure_code::no_origin_line);
}

}  // namespace vyx
