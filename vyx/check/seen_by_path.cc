// SEEN-BY and PATH lines. The node lists are read with parse_simple_number;
// past the end of a line the cursor sees a zero byte, the end of the list.
#include "vyx/check/seen_by_path.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "common/decimal.h"
#include "common/format.h"
#include "vyx/check/byte_cursor.h"
#include "vyx/check/wide_scan.h"

namespace vyx {
namespace {

constexpr uint16_t seen_by_prefix = 8;         // "SEEN-BY:"
constexpr uint16_t hidden_seen_by_prefix = 9;  // "\x01SEEN-BY:"
constexpr uint16_t path_prefix = 6;            // "\x01PATH:"

bool ends_list(const byte_cursor& at) { return at.at_end(); }

// [zone:]net/node[.point] of a 4D PATH list, its first number already read;
// false when a part is missing.
bool read_full_entry(byte_cursor& at) {
  if (at.peek() == ':') {
    at.advance();
    if (!parse_simple_number(at).found) return false;
  }
  if (at.peek() != '/') return false;
  at.advance();
  if (!parse_simple_number(at).found) return false;
  if (at.peek() == '.') {
    at.advance();
    if (!parse_simple_number(at).found) return false;
  }
  return true;
}

bool count_2d_path_nodes(byte_cursor& at, uint16_t& count) {
  if (!parse_simple_number(at).found) return true;
  if (at.peek() != '/') return false;
  for (;;) {
    at.advance();  // the "/"
    if (!parse_simple_number(at).found) return false;
    count++;
    for (;;) {
      if (is_blank(at.peek())) {
        if (!parse_simple_number(at).found) return ends_list(at);
        if (at.peek() == '/') break;  // a new net
        count++;                      // a bare node
        continue;
      }
      if (at.peek() == '/') break;
      return ends_list(at);
    }
  }
}

bool count_4d_path_nodes(byte_cursor& at, uint16_t& count) {
  if (!parse_simple_number(at).found) return true;
  if (!read_full_entry(at)) return false;
  count++;
  for (;;) {
    if (!is_blank(at.peek())) return ends_list(at);
    while (is_blank(at.peek())) at.advance();
    if (ends_list(at)) return true;
    if (at.peek() == '.') {  // a point of the node before
      at.advance();
      if (!parse_simple_number(at).found) return false;
    } else {
      if (!parse_simple_number(at).found) return false;
      if (at.peek() == '.') {  // node.point of the current net
        at.advance();
        if (!parse_simple_number(at).found) return false;
      } else if (!is_blank(at.peek()) && !ends_list(at)) {
        if (!read_full_entry(at)) return false;
      }
    }
    count++;
  }
}

}  // namespace

bool check_for_empty(byte_view list) {
  for (uint16_t i = 0; i < list.len; ++i)
    if (!is_blank(list[i])) return false;
  return true;
}

namespace {

// The value of the first k (1 to 5) digit values of `t`: four digits or
// fewer in 32 bits, as pairs then the two pairs joined.
inline uint16_t value_of_digits(uint64_t t, unsigned k) {
  if (k == 5) return static_cast<uint16_t>(digit_word::value(t, 5));
  uint32_t x = static_cast<uint32_t>(t << (8 * (4 - k)));
  x = (x * 10 + (x >> 8)) & 0x00FF00FFu;
  return static_cast<uint16_t>((x * 100 + (x >> 16)) & 0xFFFFu);
}

// Where the number to read stands: first in the list (a net, which a "/"
// must follow), after a "/" (a node, which must be there), or after a
// blank (a bare node, or the net of a new entry when a "/" follows it).
enum class list_place : uint8_t { first, after_slash, after_blank };

// What one step of the walk found: more to read, or the list's verdict.
enum class walk_step : uint8_t { more, invalid, valid };

// The state of a walk over one SEEN-BY list, kept in registers once the
// steps are inlined. The last node as one number, net above node: a node
// comes after it when its own number is greater (or equal, duplicates
// allowed). Without the order test no last node is kept.
template <bool ordered>
struct seen_by_walk {
  uint32_t last;
  uint16_t count;
  bool dupes_ok;
  bool sorted = true;
  uint16_t net = 0;
  list_place place = list_place::first;

  void node_read(uint16_t node) {
    count++;
    if (!ordered) return;
    const uint32_t key = uint32_t{net} << 16 | node;
    sorted = sorted && uint64_t{key} + dupes_ok > last;
    last = key;
  }
  void net_read(uint16_t value) {
    net = value;
    place = list_place::after_slash;
  }
  // The list ended after a node: it passes when in order and nothing but
  // the list's end stopped the reading.
  walk_step ended(bool at_end) const {
    return sorted && at_end ? walk_step::valid : walk_step::invalid;
  }
};

// Most numbers stand right after the byte before them and end in a blank
// or a "/": read from a word, with that byte. The bytes passed, or 0 when
// the number is not of that kind (or fewer than eight bytes are left).
template <bool ordered>
inline unsigned read_from_word(seen_by_walk<ordered>& walk, const uint8_t* p,
                               const uint8_t* end) {
  if (std::endian::native != std::endian::little ||
      walk.place == list_place::first || end - p < 8)
    return 0;
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const uint64_t t = w ^ (digit_word::ones * '0');
  const unsigned k = static_cast<unsigned>(
                         std::countr_zero(digit_word::non_digits(t))) / 8;
  if (k - 1 >= 5) return 0;
  const uint8_t next = static_cast<uint8_t>(w >> (8 * k));
  const uint16_t value = ordered ? value_of_digits(t, k) : 0;
  if (next == '/') {
    if (walk.place == list_place::after_slash) walk.node_read(value);
    walk.net_read(value);
    return k + 1;
  }
  if (next == ' ') {
    walk.node_read(value);
    walk.place = list_place::after_blank;
    return k + 1;
  }
  return 0;
}

// Any other number, or none, byte by byte; `p` is left after the number
// and the byte that ends it.
template <bool ordered>
inline walk_step read_by_bytes(seen_by_walk<ordered>& walk, const uint8_t*& p,
                               const uint8_t* end) {
  while (p < end && is_blank(*p)) ++p;
  uint16_t value = 0;
  const uint8_t* digits_end = p;
  const unsigned digits = read_digits<5>(digits_end, end, value);
  const int next = p + digits < end ? p[digits] : 0;  // 0: the list's end
  if (digits == 0) {
    // An empty list, or one not beginning with a digit, passes.
    if (walk.place == list_place::first) return walk_step::valid;
    if (walk.place == list_place::after_slash) return walk_step::invalid;
    return walk.ended(p == end);
  }
  p += digits;
  if (walk.place == list_place::first ||
      (walk.place == list_place::after_blank && next == '/')) {
    if (next != '/') return walk_step::invalid;
    walk.net_read(value);
    ++p;
    return walk_step::more;
  }
  walk.node_read(value);
  if (is_blank(static_cast<uint8_t>(next))) {
    ++p;
    walk.place = list_place::after_blank;
  } else if (next == '/') {  // the node is the net of a new entry
    walk.net_read(value);
    ++p;
  } else {
    return walk.ended(p == end);
  }
  return walk_step::more;
}

// The SEEN-BY node test with the order test (`ordered`) or without it, when
// Seen_By.Node_Sort_OK is yes: then no number's value is needed, and no
// last node is kept, as nothing compares with it. The numbers are read
// with parse_simple_number's rules (blanks first, at most five digits);
// what a number is, net or node, follows from the byte before it and the
// one after it.
template <bool ordered>
bool seen_by_nodes(byte_view list, bool dupes_ok, seen_by_order& order_io,
                   uint16_t& count_io) {
  // Copies in registers, handed back on every way out.
  seen_by_walk<ordered> walk{
      uint32_t{order_io.net} << 16 | order_io.node, count_io, dupes_ok};
  const uint8_t* p = list.data;
  const uint8_t* const end = p + list.len;
  walk_step step = walk_step::more;
  while (step == walk_step::more) {
    // A word is read only with eight bytes left, and a step passes only
    // bytes it has seen: the reading never leaves the list.
    assert(p <= end);
    if (const unsigned passed = read_from_word(walk, p, end)) {
      p += passed;
      continue;
    }
    step = read_by_bytes(walk, p, end);
  }
  if (ordered)
    order_io = seen_by_order{static_cast<uint16_t>(walk.last >> 16),
                             static_cast<uint16_t>(walk.last)};
  count_io = walk.count;
  return step == walk_step::valid;
}

#if VYX_WIDE_LIST_MASKS
// A part of a node list that begins the list (`first`) or follows a blank,
// tested with masks of its bytes instead of number by number. It is plain
// when every byte is a digit, a blank or a "/", every "/" stands between
// two digits, no number has more than five digits, and, first, a "/"
// follows the first number. The nodes of a plain part: each run of numbers
// joined by "/" holds one net for each "/" and a node after each, a number
// standing alone is a bare node; so they are the numbers less the first of
// each run that holds a "/". False for a part that is not plain.
inline bool plain_part(const list_masks& m, bool first, unsigned& nodes) {
  const uint64_t d = m.digits, s = m.slashes;
  if ((d | m.blanks | s) != m.all) return false;
  if (s & ~((d << 1) & (d >> 1))) return false;
  const uint64_t two = d & (d >> 1);  // bit i: digits at i and i + 1
  const uint64_t four = two & (two >> 2);
  if (four & (two >> 4)) return false;  // six digits in a row
  const uint64_t starts = d & ~(d << 1);  // the first digit of each number
  // Adding a number's first bit carries through its digits to the byte
  // after it.
  if (first) {
    const uint64_t lowest = starts & (~starts + 1);
    if (starts == 0 || ((d + lowest) & ~d & s) == 0) return false;
  }
  // The "/" after the first number of each run that holds one; the number
  // after that "/" stands for the net before it.
  const uint64_t run_nets = (d + (starts & ~(s << 1))) & ~d & s;
  nodes = popcount64(starts & ~(run_nets << 1));
  return true;
}

// The list as tossers write it, of plain parts: such a list is read to its
// end and passes (without the order test), and its nodes are those of its
// parts. A list longer than 64 bytes is cut at a blank into two parts of
// at most 64 bytes. False, and nothing counted, for any other list.
bool count_plain_list(byte_view list, uint16_t& count) {
  constexpr unsigned most = 64;
  const unsigned len = list.len;
  if (len < 16 || len > 2 * most) return false;
  const uint8_t* const p = list.data;
  unsigned first = 0, second = 0;
  if (len <= most) {
    if (!plain_part(masks_of_span(p, p, p + len), true, first)) return false;
  } else {
    // The first part ends before the last blank at byte 64 or before: its
    // masks are those of the first 64 bytes, cut there. The part after the
    // blank must fit too.
    list_masks a = masks_of_span(p, p, p + most);
    unsigned cut;
    if (is_blank(p[most]))
      cut = most;
    else if (a.blanks)
      cut = 63 - static_cast<unsigned>(std::countl_zero(a.blanks));
    else
      return false;
    if (len - cut - 1 > most) return false;
    if (cut < most) {
      const uint64_t kept = (uint64_t{1} << cut) - 1;
      a.digits &= kept;
      a.blanks &= kept;
      a.slashes &= kept;
      a.all = kept;
    }
    if (!plain_part(a, true, first) ||
        !plain_part(masks_of_span(p, p + cut + 1, p + len), false, second))
      return false;
  }
  count = static_cast<uint16_t>(count + first + second);
  return true;
}
#endif

}  // namespace

bool count_seen_by_nodes(byte_view list, const message_settings& s,
                         seen_by_order& order, uint16_t& count) {
  if (s.Seen_By_Node_Sort_OK) {
#if VYX_WIDE_LIST_MASKS
    if (count_plain_list(list, count)) return true;
#endif
    return seen_by_nodes<false>(list, false, order, count);
  }
  return seen_by_nodes<true>(list, s.Seen_By_Node_Dupes_OK != 0, order, count);
}

bool count_path_nodes(byte_view list, bool four_d, uint16_t& count) {
  byte_cursor at(list);
  return four_d ? count_4d_path_nodes(at, count)
                : count_2d_path_nodes(at, count);
}

bool seen_by_lines_checked(const message_settings& s) {
  return key_active(s, s.Seen_By_Sequence,
                    failure_code::seen_by_out_of_sequence) ||
         key_active(s, failure_code::seen_by_too_long) ||
         key_active(s, s.Seen_By_Node, failure_code::seen_by_not_valid) ||
         key_active(s, s.Seen_By_Empty, failure_code::seen_by_empty);
}

bool path_lines_checked(const message_settings& s) {
  return key_active(s, s.Path_Sequence, failure_code::path_out_of_sequence) ||
         key_active(s, failure_code::path_too_long) ||
         key_active(s, s.Path_Node, failure_code::path_not_valid) ||
         key_active(s, s.Path_Empty, failure_code::path_empty);
}

void process_seen_by_line(const text_line& line, line_type prior,
                          const message_settings& s, failure_record& r,
                          scan_state& scan, seen_by_order& order) {
  const unsigned at = line.offset;
  if (prior != line_seen_by) order = seen_by_order{};
  if (key_active(s, s.Seen_By_Sequence, failure_code::seen_by_out_of_sequence) &&
      prior != line_origin && prior != line_seen_by)
    add_failure(r, s, failure_code::seen_by_out_of_sequence, at, at);
  if (key_active(s, failure_code::seen_by_too_long) &&
      line.bytes.len > s.Seen_By_Max_Len)
    add_failure(r, s, failure_code::seen_by_too_long, unsigned{line.bytes.len},
                at, at, unsigned{s.Seen_By_Max_Len});
  const bool hidden = line.is_kludge();
  const byte_view list =
      line.after(hidden ? hidden_seen_by_prefix : seen_by_prefix);
  if (key_active(s, s.Seen_By_Node, failure_code::seen_by_not_valid)) {
    if (hidden) add_failure(r, s, failure_code::seen_by_hidden, at, at);
    if (!count_seen_by_nodes(list, s, order, scan.seen_by_nodes))
      add_failure(r, s, failure_code::seen_by_not_valid, at, at);
  }
  if (key_active(s, s.Seen_By_Empty, failure_code::seen_by_empty) &&
      check_for_empty(list))
    add_failure(r, s, failure_code::seen_by_empty, at, at);
}

void process_path_line(const text_line& line, line_type prior,
                       const message_settings& s, failure_record& r,
                       scan_state& scan) {
  const unsigned at = line.offset;
  if (key_active(s, s.Path_Sequence, failure_code::path_out_of_sequence) &&
      prior != line_seen_by && prior != line_path)
    add_failure(r, s, failure_code::path_out_of_sequence, at, at);
  if (key_active(s, failure_code::path_too_long) &&
      line.bytes.len > s.Path_Max_Len)
    add_failure(r, s, failure_code::path_too_long, unsigned{line.bytes.len},
                at, at, unsigned{s.Path_Max_Len});
  const byte_view list = line.after(path_prefix);
  if (key_active(s, s.Path_Node, failure_code::path_not_valid) &&
      !count_path_nodes(list, s.Path_Node_4D_OK, scan.path_nodes))
    add_failure(r, s, failure_code::path_not_valid, at, at);
  if (key_active(s, s.Path_Empty, failure_code::path_empty) &&
      check_for_empty(list))
    add_failure(r, s, failure_code::path_empty, at, at);
}

void check_seen_by_exists(const scan_state& scan, const message_settings& s,
                          failure_record& r) {
  if (key_active(s, s.Seen_By_Exist, failure_code::no_seen_by_lines) &&
      scan.line_type_counts[line_origin] > 0 &&
      scan.line_type_counts[line_seen_by] == 0)
    add_failure(r, s, failure_code::no_seen_by_lines);
}

void check_seen_by_node_count(const scan_state& scan,
                              const message_settings& s, failure_record& r) {
  const unsigned n = scan.seen_by_nodes;
  if (key_active(s, failure_code::too_many_seen_by_nodes) &&
      n > s.Seen_By_Max_Nodes)
    add_failure(r, s, failure_code::too_many_seen_by_nodes, n, plural(n),
                unsigned{s.Seen_By_Max_Nodes});
}

void check_path_exists(const scan_state& scan, const node_address* return_to,
                       const message_settings& s, failure_record& r) {
  if (!key_active(s, s.Path_Exist, failure_code::no_path_lines) ||
      scan.line_type_counts[line_origin] == 0 ||
      scan.line_type_counts[line_path] > 0)
    return;
  const bool exempt =
      return_to && return_to->zone == s.System_Zone &&
      ((return_to->net == s.System_Net && return_to->node == s.System_Node) ||
       return_to->net == s.System_Private_Net);
  if (!exempt) add_failure(r, s, failure_code::no_path_lines);
}

void check_path_node_count(const scan_state& scan, const message_settings& s,
                           failure_record& r) {
  const unsigned n = scan.path_nodes;
  if (key_active(s, failure_code::too_many_path_nodes) &&
      n > s.Path_Max_Nodes)
    add_failure(r, s, failure_code::too_many_path_nodes, n, plural(n),
                unsigned{s.Path_Max_Nodes});
}

}  // namespace vyx
