// SEEN-BY and PATH lines. The node lists are read with parse_simple_number;
// past the end of a line the cursor sees a zero byte, the end of the list.
#include "vyx/check/seen_by_path.h"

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

bool count_seen_by_nodes(byte_view list, const message_settings& s,
                         seen_by_order& order_io, uint16_t& count_io) {
  // The loop works on copies, kept in registers (through the references
  // every store could change the settings, as far as the compiler knows);
  // they are handed back on every way out.
  const bool sort_ok = s.Seen_By_Node_Sort_OK != 0;
  const bool dupes_ok = s.Seen_By_Node_Dupes_OK != 0;
  seen_by_order order = order_io;
  uint16_t count = count_io;
  auto done = [&](bool valid) {
    order_io = order;
    count_io = count;
    return valid;
  };
  // The order test of one node against the last one of its group.
  auto sorted_after = [&](uint16_t net, uint16_t node) {
    if (sort_ok) return true;
    if (net != order.net) return net > order.net;
    return dupes_ok ? node >= order.node : node > order.node;
  };

  byte_cursor at(list);
  simple_number n = parse_simple_number(at);
  if (!n.found) return done(true);
  if (at.peek() != '/') return done(false);
  uint16_t net = n.value;
  bool sorted = true;
  for (;;) {
    at.advance();  // the "/"
    n = parse_simple_number(at);
    if (!n.found) return done(false);
    uint16_t node = n.value;
    for (;;) {
      count++;
      if (!sorted_after(net, node)) sorted = false;
      order = seen_by_order{net, node};
      if (is_blank(at.peek())) {
        n = parse_simple_number(at);
        if (!n.found) return done(sorted && ends_list(at));
        if (at.peek() == '/') {
          net = n.value;
          break;
        }
        node = n.value;  // a bare node of the current net
        continue;
      }
      if (at.peek() == '/') {  // the node was the net of a new entry
        net = node;
        break;
      }
      return done(sorted && ends_list(at));
    }
  }
}

bool count_path_nodes(byte_view list, bool four_d, uint16_t& count) {
  byte_cursor at(list);
  return four_d ? count_4d_path_nodes(at, count)
                : count_2d_path_nodes(at, count);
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
    add_failure(r, s, failure_code::too_many_seen_by_nodes, n,
                n == 1 ? "" : "s", unsigned{s.Seen_By_Max_Nodes});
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
    add_failure(r, s, failure_code::too_many_path_nodes, n, n == 1 ? "" : "s",
                unsigned{s.Path_Max_Nodes});
}

}  // namespace vyx
