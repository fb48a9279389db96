// The key tables, one row a key in table order (the check keys' rows from
// the check table), and compile-time checks that every row's destination
// has the width its value kind stores and that the counts match the rows.
#include "vyx/config/catalogue.h"

#include <cstddef>

namespace vyx {
namespace {

// Builds the two key tables as constexpr rows, checks them with static_asserts, then copies them
// into the extern tables the grammar reads. A row holds its field's offset and width rather than a
// pointer, so the rows stay constant while parse_entry and take_defaults write through field_at
// into the record they are given. The row macros exist only for the two tables and are undefined
// after them.
#define GENERAL(key, field, kind, mandatory, range)                        \
  info_table_entry {                                                        \
    key, mandatory, offsetof(general_info_t, field),                        \
        sizeof(general_info_t::field), no_ids, 0, value_kind::kind, range   \
  }
// Offsets here count from message_settings, so these rows belong only in default_rows: in the
// general table the same offset would land on an unrelated field of general_info_t. With no_ids
// the grammar reads no letters after the value, and takes_default stays false, so take_defaults
// skips a key left out, such as System.Private_Net.
#define PLAIN(key, field, kind, mandatory, range)                          \
  info_table_entry {                                                        \
    key, mandatory, offsetof(message_settings, field),                      \
        sizeof(message_settings::field), no_ids, 0, value_kind::kind, range \
  }
// The letters byte is found by name: a field X needs a sibling X_ids. Mandatory and takes_default
// come from the same flag, inverted, so a check key either must be given or has a default.
#define CHECK(key, field, kind, range, allowed, need)                      \
  info_table_entry {                                                        \
    key, (need).mandatory, offsetof(message_settings, field),               \
        sizeof(message_settings::field), offsetof(message_settings, field##_ids), \
        allowed, value_kind::kind, range, !(need).mandatory, (need).value,  \
        (need).letters                                                      \
  }
// A yes/no key without letters. With optional_with(1, 0) the row gets mandatory 0, takes_default
// true and default 1; any letters in the need are not carried over.
#define OPTION(key, field, need)                                           \
  info_table_entry {                                                        \
    key, (need).mandatory, offsetof(message_settings, field),               \
        sizeof(message_settings::field), no_ids, 0, value_kind::yes_no,     \
        nullptr, !(need).mandatory, (need).value, 0                         \
  }

// A row allowing all three lets parse_ids accept D, though store_letters clears it before storing.
constexpr uint8_t IDS = ids_I | ids_D | ids_S;

// The row number is also the key's index in general_specified. Lookup stops at the first match, so
// a repeated key's second row could never be reached. Bounded kinds need a bound, because their
// parser dereferences it.
constexpr std::array<info_table_entry, general_key_count> general_rows{{
    GENERAL("Info_Message.Kill_Sent", Info_Message_Kill_Sent, yes_no, 1, nullptr),
    GENERAL("Log.Level", Log_Level, bounded_numeric, 1, &log_level_bound),
    GENERAL("Log.File", Log_File, string, 1, nullptr),
    GENERAL("Log.Screen_Level", Log_Screen_Level, bounded_numeric, 1, &log_level_bound),
    GENERAL("Log.Error_Stats", Log_Error_Stats, yes_no, 1, nullptr),
    GENERAL("Mail.Error_Stats", Mail_Error_Stats, yes_no, 1, nullptr),
    GENERAL("Mail.Inbound", Mail_Inbound, string, 1, nullptr),
    GENERAL("Mail.Bad_Area", Mail_Bad_Area, string, 1, nullptr),
    GENERAL("Stat.Max_Nr_To_Node", Stat_Max_Nr_To_Node, bounded_numeric, 1, &max_nr_to_node_bound),
    GENERAL("Stat.File", Stat_File, string, 0, nullptr),
    GENERAL("Ignore_Illegal_Packet_Ending", Ignore_Illegal_Packet_Ending, yes_no, 0, nullptr),
    GENERAL("Ignore_Pkt_To", Ignore_Pkt_To, nodes, 0, nullptr),
    GENERAL("Ignore_Pkt_From", Ignore_Pkt_From, nodes, 0, nullptr),
    GENERAL("Mail.Unpack_Bundles", Mail_Unpack_Bundles, yes_no, 0, nullptr),
    GENERAL("Mail.Max_Bundle_Size", Mail_Max_Bundle_Size, bounded_numeric, 0, &max_bundle_size_bound),
    GENERAL("Info.Max_Per_Packet", Info_Max_Per_Packet, bounded_numeric, 0, &info_max_bound),
    GENERAL("Info.Max_Per_Run", Info_Max_Per_Run, bounded_numeric, 0, &info_max_bound),
    GENERAL("Nodelist.File", Nodelist_File, string, 0, nullptr),
    GENERAL("Info.To_Sysop", Info_To_Sysop, yes_no, 0, nullptr),
}};

// Area sections are read through these rows too, but mandatory is enforced only for the default
// section, since an area starts from a copy of its values.
constexpr std::array<info_table_entry, default_key_count> default_rows{{
    PLAIN("System.Domain", System_Domain, string, 1, nullptr),
    PLAIN("System.Zone", System_Zone, bounded_numeric, 1, &zone_bound),
    PLAIN("System.Net", System_Net, bounded_numeric, 1, &net_bound),
    PLAIN("System.Node", System_Node, numeric, 1, nullptr),
    PLAIN("System.Point", System_Point, numeric, 1, nullptr),
    PLAIN("System.Private_Net", System_Private_Net, bounded_numeric, 0, &net_bound),
    PLAIN("System.Sysop", System_Sysop, string, 1, &name_bound),
    PLAIN("Info_Message.Pass_File", Info_Message_Pass_File, string, 1, nullptr),
    PLAIN("Info_Message.Pass_Subject", Info_Message_Pass_Subject, string, 1, &subject_bound),
    PLAIN("Info_Message.Delete_File", Info_Message_Delete_File, string, 1, nullptr),
    PLAIN("Info_Message.Delete_Subject", Info_Message_Delete_Subject, string, 1, &subject_bound),
// The check table's keys, with their letters, and its options.
#define VYX_CHECK_KEY(field, key, type, kind, range, letters, need) \
    CHECK(key, field, kind, range, letters, need),
#define VYX_CHECK_OPTION(field, key, need) OPTION(key, field, need),
#include "vyx/config/check_table.def"
    PLAIN("Info.Zones", Info_Zones, set_name, 1, nullptr),
}};

#undef GENERAL
#undef PLAIN
#undef CHECK
#undef OPTION

// The parsers write through field_at with a type chosen by the value kind; a narrower field would
// let that write spill into its neighbour.
template <size_t N>
constexpr bool widths_match(const std::array<info_table_entry, N>& rows) {
  for (const info_table_entry& e : rows) {
    switch (e.parser) {
      case value_kind::yes_no:
        // Both widths are fine because parse_yes_no and take_defaults choose the store by
        // destination_size.
        if (e.destination_size != 1 && e.destination_size != 2) return false;
        break;
      case value_kind::numeric:
      case value_kind::bounded_numeric:
      case value_kind::zero_ok_bounded_numeric:
        if (e.destination_size != sizeof(uint16_t)) return false;
        break;
      case value_kind::string:
      case value_kind::set_name:
      case value_kind::nodes:
        if (e.destination_size != sizeof(void*)) return false;
        break;
    }
  }
  return true;
}
static_assert(widths_match(general_rows));
static_assert(widths_match(default_rows));

// A default is one the key could have been given: a yes/no 0 or 1, a
// number within its bounds, a set or text none, letters the key accepts;
// node lists are the general section's and take none.
template <size_t N>
constexpr bool defaults_fit(const std::array<info_table_entry, N>& rows) {
  for (const info_table_entry& e : rows) {
    if (!e.takes_default) continue;
    if (e.mandatory || (e.default_ids & ~e.ids_allowed) != 0) return false;
    const uint16_t v = e.default_value;
    switch (e.parser) {
      case value_kind::yes_no:
        if (v > 1) return false;
        break;
      case value_kind::numeric:
        break;
      case value_kind::bounded_numeric:
        // A bounded row with a default but a null range fails to compile, as the dereference is no
        // constant expression.
        if (v < e.range->min || v > e.range->max) return false;
        break;
      case value_kind::zero_ok_bounded_numeric:
        // Zero passes even below the minimum: with bounds 100 to 200, 0 and 150 fit but 50 does
        // not.
        if (v != 0 && (v < e.range->min || v > e.range->max)) return false;
        break;
      case value_kind::string:
      case value_kind::set_name:
        // take_defaults stores a null pointer for these kinds, so any other value would be
        // silently lost.
        if (v != 0) return false;
        break;
      case value_kind::nodes:
        return false;
    }
  }
  return true;
}
static_assert(defaults_fit(default_rows));

// The counts of settings.h match the rows: a row too many does not compile,
// and one too few would leave a blank row at the end.
template <size_t N>
constexpr bool every_row_written(const std::array<info_table_entry, N>& rows) {
  for (const info_table_entry& e : rows)
    if (e.key == nullptr) return false;
  return true;
}
constexpr int rows_with_letters(
    const std::array<info_table_entry, default_key_count>& rows) {
  int n = 0;
  // Each comparison adds 1 for a row with a letters offset and 0 for the rest.
  for (const info_table_entry& e : rows) n += e.ids != no_ids;
  return n;
}
static_assert(every_row_written(general_rows));
static_assert(every_row_written(default_rows));
// Adding or removing a CHECK row without changing letter_key_count stops the build here.
static_assert(rows_with_letters(default_rows) == letter_key_count);

}  // namespace

const std::array<info_table_entry, general_key_count> general_info_table =
    general_rows;
const std::array<info_table_entry, default_key_count> default_info_table =
    default_rows;

}  // namespace vyx
