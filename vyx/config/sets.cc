// The set section and node-list values (the basic sets live in the header).
#include "vyx/config/sets.h"

#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/decimal.h"
#include "vyx/config/catalogue.h"
#include "vyx/config/tokenizer.h"
#include "vyx/config/config_reader.h"
#include "vyx/exit/stop_run.h"
#include "vyx/memory/memory.h"

namespace vyx {
namespace {

// A value of a set item: a number (any base), a character constant or a
// single character.
uint32_t set_value(config_reader& cr, const char* set_name) {
  const reader_state& rs = cr.state;
  // Read as unsigned, so that a byte such as 0xE0 gives 224 and not a negative number, which would
  // fail the limit of 255.
  const unsigned char* t = reinterpret_cast<const unsigned char*>(rs.token);
  // Digits are tried first: 5 is the number 5, while '5' in quotes starts with no digit and gives
  // the character's code, 53.
  if (rs.token_length > 0 && is_digit(t[0])) return get_numeric(rs.token);
  if (rs.token_length == 3 && t[0] == '\'' && t[2] == '\'') return t[1];
  if (rs.token_length == 1) return t[0];
  log_config_error(cr, exit_code::set_item_syntax,
                   "Illegal syntax in set \"%s\".\n", set_name);
}

[[noreturn]] void invalid_node_list(config_reader& cr, const info_table_entry& e) {
  log_config_error(cr, exit_code::invalid_node_list,
                   "\"%s\" contains invalid node list.\n", e.key);
}

// One part of an address: digits only, within 16 bits (a larger number
// would otherwise wrap to another node's address).
uint16_t address_part(config_reader& cr, const info_table_entry& e,
                      const std::string& text) {
  uint32_t value = 0;
  if (!all_digits(text)) invalid_node_list(cr, e);
  // A number too large for 32 bits is held at the top of the range, so the comparison below
  // refuses it as well.
  read_saturating(text, value);
  if (value > 65535) invalid_node_list(cr, e);
  return static_cast<uint16_t>(value);
}

}  // namespace

// Starts with "sets:" as the current token and leaves the next header, the first token ending in a
// colon, as the current one for the caller.
void parse_sets(config_reader& cr) {
  ConfigState& c = cr.config;
  reader_state& rs = cr.state;
  if (!token_is(cr, "sets:"))
    log_config_error(cr, exit_code::sets_section_missing,
                     "Set section missing from config file.\n");
  parse_mandatory_token(cr);
  while (*rs.token_last_char != ':') {
    for (const set_entry* s = c.set_list; s; s = s->next) {
      if (equals_ignoring_case(s->name, rs.token))
        log_config_error(cr, exit_code::set_defined_twice,
                         "Set \"%s\" already defined.\n", rs.token);
    }
    // The loop below writes just the ones, so the zeros of values not listed have to come with the
    // memory.
    auto* set = static_cast<set_entry*>(cr.arena.allocate_memory(sizeof(set_entry)));
    // Duplicated because the next token read replaces rs.token.
    set->name = cr.arena.string_duplicate(rs.token);
    set->next = c.set_list;
    c.set_list = set;

    parse_mandatory_token(cr);
    parse_expect_token(cr, "=");
    // Each round ends with the token after the value already read. In "1 to 6, 21" the comma
    // starts a second round; what follows 21 is no comma, so it is the next set's name or a
    // header.
    for (;;) {
      uint32_t low = set_value(cr, set->name);
      uint32_t high = low;
      parse_mandatory_token(cr);
      if (token_is(cr, "to")) {
        parse_mandatory_token(cr);
        high = set_value(cr, set->name);
        parse_mandatory_token(cr);
      }
      // Refuses a reversed range such as 6 to 1. With low <= high, testing high alone keeps both
      // within the table's indexes, 0 to 255.
      if (low > high || high > 255)
        log_config_error(cr, exit_code::set_value_illegal,
                         "Illegal value in set \"%s\".\n", set->name);
      for (uint32_t v = low; v <= high; ++v) set->members[v] = 1;
      if (!token_is(cr, ",")) break;
      parse_mandatory_token(cr);
    }
  }
}

// Starts with the first address as the current token. Addresses are completed to
// zone:net/node.point before they are split, so "2:280/50" becomes "2:280/50.0".
void parse_nodes(config_reader& cr, const info_table_entry& e, void* record) {
  reader_state& rs = cr.state;
  node_entry*& list = field_at<node_entry*>(record, e.destination);
  list = nullptr;
  std::string working;
  std::string prefix;
  bool full = true;  // the current token is a full address
  for (;;) {
    if (full) {
      // An address without a zone gets zone 0: "280/50" becomes "0:280/50".
      working = std::strchr(rs.token, ':') ? std::string(rs.token)
                                          : "0:" + std::string(rs.token);
      size_t slash = working.find('/');
      if (slash == std::string::npos) invalid_node_list(cr, e);
      prefix = working.substr(0, slash + 1);
    } else {
      // A short entry takes zone and net from the last full address: after "2:280/50", 51 becomes
      // "2:280/51".
      working = prefix + rs.token;
    }
    if (working.find('.') == std::string::npos) working += ".0";
    size_t colon = working.find(':');
    size_t slash = working.find('/', colon + 1);
    if (slash == std::string::npos) invalid_node_list(cr, e);
    size_t dot = working.find('.', slash + 1);
    if (dot == std::string::npos) invalid_node_list(cr, e);
    uint16_t zone = address_part(cr, e, working.substr(0, colon));
    uint16_t net = address_part(cr, e, working.substr(colon + 1, slash - colon - 1));
    uint16_t node = address_part(cr, e, working.substr(slash + 1, dot - slash - 1));
    uint16_t point = address_part(cr, e, working.substr(dot + 1));
    bool known = false;
    for (const node_entry* n = list; n && !known; n = n->next)
      known = n->zone == zone && n->net == net && n->node == node &&
              n->point == point;
    // A repeated address is dropped; a new one goes to the front, so the list runs newest first.
    if (!known) {
      auto* n = static_cast<node_entry*>(cr.arena.allocate_memory(sizeof(node_entry)));
      *n = node_entry{list, zone, net, node, point};
      list = n;
    }
    // The list ends at the first token without a leading digit, which stays current for the
    // caller.
    if (!get_token(cr) || !is_digit(static_cast<unsigned char>(rs.token[0])))
      return;
    full = !(std::strchr(rs.token, '.') || all_digits(rs.token));
  }
}

}  // namespace vyx
