// The configuration grammar: the general, set, default and area sections,
// each key read through its row of the key tables, its value kind and, for
// check keys, its IDS letters.
#include "vyx/config/grammar.h"

#include <cassert>
#include <cstring>
#include <string_view>

#include "common/ascii.h"
#include "common/decimal.h"
#include "vyx/config/catalogue.h"
#include "vyx/config/sets.h"
#include "vyx/config/tokenizer.h"
#include "vyx/config/config_reader.h"
#include "vyx/exit/stop_run.h"
#include "vyx/memory/memory.h"

namespace vyx {
namespace {

// Steps past the token only on a match; otherwise the token stays current for the caller to try as
// something else.
bool parse_optional_token(config_reader& cr, const char* text) {
  if (!token_is(cr, text)) return false;
  parse_mandatory_token(cr);
  return true;
}

bool at_section_end(const config_reader& cr) {
  return cr.state.token[0] == '\0' || *cr.state.token_last_char == ':';
}

void parse_string(config_reader& cr, const info_table_entry& e, void* record) {
  const char* t = cr.state.token;
  size_t len = std::strlen(t);
  if (e.range && (len < e.range->min || len > e.range->max))
    log_config_error(cr, exit_code::text_length,
                     "Field \"%s\" must be a string between %u and %u bytes.\n",
                     e.key, unsigned{e.range->min}, unsigned{e.range->max});
  field_at<char*>(record, e.destination) = cr.arena.string_duplicate(t);
  get_token(cr);
}

// This relies on log_config_error not returning: past it, value would be unset.
void parse_yes_no(config_reader& cr, const info_table_entry& e, void* record) {
  uint8_t value;
  if (token_is(cr, "y"))
    value = 1;
  else if (token_is(cr, "n"))
    value = 0;
  else
    log_config_error(cr, exit_code::illegal_letters,
                     "\"%s\" must be \"y\" or \"n\".\n", e.key);
  // The table keeps the field's width because some yes/no fields are 16 bits and others 8; the
  // wrong store would leave half a field stale or spill into the next one.
  if (e.destination_size == 2)
    field_at<uint16_t>(record, e.destination) = value;
  else
    field_at<uint8_t>(record, e.destination) = value;
  get_token(cr);
}

uint32_t numeric_token(config_reader& cr, const info_table_entry& e) {
  if (!string_is_numeric(cr.state.token))
    log_config_error(cr, exit_code::not_numeric,
                     "Field \"%s\" must be numeric.\n", e.key);
  // Saturating, so that a long row of digits is still out of range rather
  // than wrapping into it.
  uint32_t value = 0;
  read_saturating(cr.state.token, value);
  return value;
}

// The cast drops the high bits, so every caller checks the range first.
void store_number(config_reader& cr, const info_table_entry& e, void* record,
                  uint32_t value) {
  field_at<uint16_t>(record, e.destination) = static_cast<uint16_t>(value);
  get_token(cr);
}

// Takes the whole 16-bit range, 0 included. Without the check, 70000 would be stored as 4464.
void parse_numeric(config_reader& cr, const info_table_entry& e, void* record) {
  uint32_t v = numeric_token(cr, e);
  // The field is 16 bits: a larger number would silently name another
  // node.
  if (v > 65535)
    log_config_error(cr, exit_code::number_out_of_bounds,
                     "Field \"%s\" must be numeric between %u and %u.\n", e.key,
                     0u, 65535u);
  store_number(cr, e, record, v);
}

// Both ends are inclusive: with zone_bound {1, 255}, 1 and 255 pass while 0 and 256 stop the run.
// The row must have a range.
void parse_bounded_numeric(config_reader& cr, const info_table_entry& e,
                           void* record) {
  uint32_t v = numeric_token(cr, e);
  if (v < e.range->min || v > e.range->max)
    log_config_error(cr, exit_code::number_out_of_bounds,
                     "Field \"%s\" must be numeric between %u and %u.\n", e.key,
                     unsigned{e.range->min}, unsigned{e.range->max});
  store_number(cr, e, record, v);
}

// Zero is let through although it lies below the minimum: with a range of 15 to 255, 0 and 15 pass
// but 14 is refused.
void parse_zero_ok_bounded_numeric(config_reader& cr, const info_table_entry& e,
                                   void* record) {
  uint32_t v = numeric_token(cr, e);
  if (v != 0 && (v < e.range->min || v > e.range->max))
    log_config_error(cr, exit_code::number_out_of_bounds,
                     "Field \"%s\" must be zero or between %u and %u.\n", e.key,
                     unsigned{e.range->min}, unsigned{e.range->max});
  store_number(cr, e, record, v);
}

void parse_set_name(config_reader& cr, const info_table_entry& e, void* record) {
  set_entry* found = nullptr;
  for (set_entry* s = cr.config.set_list; s && !found; s = s->next)
    if (equals_ignoring_case(s->name, cr.state.token)) found = s;
  if (!found)
    log_config_error(cr, exit_code::set_not_defined,
                     "Set \"%s\" not defined.\n", cr.state.token);
  field_at<set_entry*>(record, e.destination) = found;
  get_token(cr);
}

// A new value kind needs a case here and one in widths_match. Each parser must leave the token
// after the value current, since parse_entry returns straight after it.
void parse_value(config_reader& cr, const info_table_entry& e, void* record) {
  switch (e.parser) {
    case value_kind::string: return parse_string(cr, e, record);
    case value_kind::yes_no: return parse_yes_no(cr, e, record);
    case value_kind::numeric: return parse_numeric(cr, e, record);
    case value_kind::bounded_numeric:
      return parse_bounded_numeric(cr, e, record);
    case value_kind::zero_ok_bounded_numeric:
      return parse_zero_ok_bounded_numeric(cr, e, record);
    case value_kind::set_name: return parse_set_name(cr, e, record);
    case value_kind::nodes: return parse_nodes(cr, e, record);
  }
}

// The key's row, or code 12. Then "=" and the value; on return the current
// token is the one after the value.
template <size_t N>
size_t parse_entry(config_reader& cr, const std::array<info_table_entry, N>& table,
                   uint8_t* specified, void* record) {
  size_t row = N;
  for (size_t i = 0; i < N && row == N; ++i)
    if (token_is(cr, table[i].key)) row = i;
  if (row == N)
    log_config_error(cr, exit_code::invalid_key,
                     "Invalid field name: \"%s\".\n", cr.state.token);
  const info_table_entry& e = table[row];
  if (specified[row])
    log_config_error(cr, exit_code::key_defined_twice,
                     "\"%s\" already defined.\n", e.key);
  // Both errors end the reading: past them the row is one of the table's
  // and new to its section, so each key of a section is stored once.
  assert(row < N && !specified[row]);
  parse_mandatory_token(cr);
  parse_expect_token(cr, "=");
  parse_value(cr, e, record);
  specified[row] = 1;
  return row;
}

// Reports the first missing key in table order. Areas are not checked, since they start from the
// complete default settings.
template <size_t N>
void check_mandatory(config_reader& cr, const std::array<info_table_entry, N>& table,
                     const uint8_t* specified) {
  for (size_t i = 0; i < N; ++i)
    if (table[i].mandatory && !specified[i])
      log_config_error(cr, exit_code::key_missing,
                       "Field \"%s\" must be specified.\n", table[i].key);
}

// A check key's letters into message_info.
void store_letters(config_reader& cr, const info_table_entry& e,
                   uint8_t letters) {
  // Test mode never informs: every check only saves.
  if (cr.test_mode) letters = ids_S;
  // No message is ever deleted, so D is accepted but never stored.
  letters &= static_cast<uint8_t>(~ids_D);
  field_at<uint8_t>(&cr.config.message_info, static_cast<uint16_t>(e.ids)) =
      letters;
}

// The optional check keys the default section left out take their
// defaults, as if it had given them; the area sections then inherit them
// like any other key.
template <size_t N>
void take_defaults(config_reader& cr,
                   const std::array<info_table_entry, N>& table,
                   const uint8_t* specified) {
  void* record = &cr.config.message_info;
  for (size_t i = 0; i < N; ++i) {
    const info_table_entry& e = table[i];
    if (!e.takes_default || specified[i]) continue;
    switch (e.parser) {
      case value_kind::yes_no:
        if (e.destination_size == 2)
          field_at<uint16_t>(record, e.destination) = e.default_value;
        else
          field_at<uint8_t>(record, e.destination) =
              static_cast<uint8_t>(e.default_value);
        break;
      case value_kind::numeric:
      case value_kind::bounded_numeric:
      case value_kind::zero_ok_bounded_numeric:
        field_at<uint16_t>(record, e.destination) = e.default_value;
        break;
      case value_kind::string:
        field_at<char*>(record, e.destination) = nullptr;
        break;
      case value_kind::set_name:
        field_at<set_entry*>(record, e.destination) = nullptr;
        break;
      case value_kind::nodes:  // never optional with a default (catalogue.cc)
        break;
    }
    if (e.ids != no_ids) store_letters(cr, e, e.default_ids);
  }
}

void parse_ids(config_reader& cr, const info_table_entry& e) {
  reader_state& rs = cr.state;
  uint8_t letters = 0;
  if (rs.token[0] != '\0' && !std::strchr(rs.token, '.')) {
    for (const char* p = rs.token; *p; ++p) {
      switch (*p) {
        case 'I': case 'i': letters |= ids_I; break;
        case 'D': case 'd': letters |= ids_D; break;
        case 'S': case 's': letters |= ids_S; break;
        default:
          log_config_error(cr, exit_code::illegal_letters, "Illegal IDS.\n");
      }
    }
    get_token(cr);
  }
  if (letters & ~e.ids_allowed)
    log_config_error(cr, exit_code::illegal_letters, "Illegal IDS.\n");
  store_letters(cr, e, letters);
}

// The entries of a default or area section, into message_info.
void parse_message_entries(config_reader& cr, const default_table& table) {
  ConfigState& c = cr.config;
  reader_state& rs = cr.state;
  while (!at_section_end(cr)) {
    size_t row = parse_entry(cr, table, rs.default_specified, &c.message_info);
    const info_table_entry& e = table[row];
    if (e.ids != no_ids && *rs.token_last_char != ':') parse_ids(cr, e);
    if (rs.token[0] == '\0') break;
  }
}

void parse_general_info(config_reader& cr) {
  ConfigState& c = cr.config;
  reader_state& rs = cr.state;
  if (!token_is(cr, "general:"))
    log_config_error(cr, exit_code::general_section_missing,
                     "General section missing from config file.\n");
  // Only the file's end ends the section before its first key: an empty
  // quoted string there is looked up as a key like any other token.
  if (get_token(cr)) {
    while (*rs.token_last_char != ':') {
      parse_entry(cr, general_info_table, rs.general_specified,
                  &c.general_info);
      if (rs.token[0] == '\0') break;
    }
  }
  check_mandatory(cr, general_info_table, rs.general_specified);
}

void parse_default(config_reader& cr, const default_table& table) {
  reader_state& rs = cr.state;
  if (!token_is(cr, "default:"))
    log_config_error(cr, exit_code::default_section_missing,
                     "Default section missing from config file.\n");
  get_token(cr);
  parse_message_entries(cr, table);
  check_mandatory(cr, table, rs.default_specified);
  take_defaults(cr, table, rs.default_specified);
}

void parse_area(config_reader& cr, const default_table& table) {
  ConfigState& c = cr.config;
  reader_state& rs = cr.state;
  c.message_info = c.def;
  parse_expect_token(cr, "Echoes");
  parse_expect_token(cr, "=");
  auto* settings = static_cast<message_settings*>(
      cr.arena.allocate_memory(sizeof(message_settings)));
  for (;;) {
    for (const echo_entry* a = c.echo_list; a; a = a->next)
      if (equals_ignoring_case(a->area_name, rs.token))
        log_config_error(cr, exit_code::area_defined_twice,
                         "\"%s\" already defined.\n", rs.token);
    auto* entry = static_cast<echo_entry*>(cr.arena.allocate_memory(sizeof(echo_entry)));
    entry->area_name = cr.arena.string_duplicate(rs.token);
    entry->settings = settings;
    entry->next = c.echo_list;
    c.echo_list = entry;
    get_token(cr);
    if (!parse_optional_token(cr, ",")) break;
  }
  for (uint8_t& s : rs.default_specified) s = 0;
  parse_message_entries(cr, table);
  *settings = c.message_info;
}

// The nodelist check cannot run without a nodelist: better no run than
// one that passes every origin unseen.
void check_nodelist_given(config_reader& cr) {
  const ConfigState& c = cr.config;
  bool wanted = c.def.Origin_Unlisted != 0;
  for (const echo_entry* a = c.echo_list; a && !wanted; a = a->next)
    wanted = a->settings->Origin_Unlisted != 0;
  if (wanted && !c.general_info.Nodelist_File)
    log_config_error(cr, exit_code::key_missing,
                     "Field \"Nodelist.File\" must be specified when "
                     "\"Origin.Unlisted\" is \"y\".\n");
}

}  // namespace

void parse_config_file(config_reader& cr) {
  parse_config_file(cr, default_info_table);
}

void parse_config_file(config_reader& cr, const default_table& table) {
  ConfigState& c = cr.config;
  reader_state& rs = cr.state;
  parse_mandatory_token(cr);
  parse_general_info(cr);
  parse_sets(cr);
  parse_default(cr, table);
  c.def = c.message_info;
  // Anything but another area after the areas ends the reading.
  while (rs.token[0] != '\0' && parse_optional_token(cr, "area:"))
    parse_area(cr, table);
  check_nodelist_given(cr);
}

}  // namespace vyx
