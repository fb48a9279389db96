// The key tables, one row a key in table order, and a compile-time check
// that every row's destination has the width its value kind stores.
#include "vyx/config/catalogue.h"

#include <cstddef>

namespace vyx {
namespace {

#define GENERAL(key, field, kind, mandatory, range)                        \
  info_table_entry {                                                        \
    key, mandatory, offsetof(general_info_t, field),                        \
        sizeof(general_info_t::field), no_ids, 0, value_kind::kind, range   \
  }
#define PLAIN(key, field, kind, mandatory, range)                          \
  info_table_entry {                                                        \
    key, mandatory, offsetof(message_settings, field),                      \
        sizeof(message_settings::field), no_ids, 0, value_kind::kind, range \
  }
#define CHECK(key, field, kind, range, allowed)                            \
  info_table_entry {                                                        \
    key, 1, offsetof(message_settings, field),                              \
        sizeof(message_settings::field), offsetof(message_settings, field##_ids), \
        allowed, value_kind::kind, range                                    \
  }

constexpr uint8_t IDS = ids_I | ids_D | ids_S;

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
}};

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
    CHECK("Message.Length", Message_Length, bounded_numeric, &message_length_bound, IDS),
    CHECK("From.Alphabet", From_Alphabet, set_name, nullptr, IDS),
    CHECK("From.Empty", From_Empty, yes_no, nullptr, IDS),
    CHECK("From.Length", From_Length, yes_no, nullptr, IDS),
    CHECK("To.Alphabet", To_Alphabet, set_name, nullptr, IDS),
    CHECK("To.Empty", To_Empty, yes_no, nullptr, IDS),
    CHECK("To.Length", To_Length, yes_no, nullptr, IDS),
    CHECK("Subject.Alphabet", Subject_Alphabet, set_name, nullptr, IDS),
    CHECK("Subject.Empty", Subject_Empty, yes_no, nullptr, IDS),
    CHECK("Subject.Length", Subject_Length, yes_no, nullptr, IDS),
    CHECK("Date.Bad", Date_Bad, yes_no, nullptr, IDS),
    PLAIN("Date.One_Space_OK", Date_One_Space_OK, yes_no, 1, nullptr),
    CHECK("Date.Old", Date_Old, zero_ok_bounded_numeric, &date_bound, IDS),
    CHECK("Date.New", Date_New, yes_no, nullptr, IDS),
    CHECK("Body.Alphabet", Body_Alphabet, set_name, nullptr, ids_I | ids_S),
    CHECK("Gated_Origin.Sequence", Gated_Origin_Sequence, yes_no, nullptr, IDS),
    CHECK("Gated_Origin.Max_Len", Gated_Origin_Max_Len, bounded_numeric, &gated_origin_max_len_bound, IDS),
    CHECK("Gated_Origin.Alphabet", Gated_Origin_Alphabet, set_name, nullptr, IDS),
    CHECK("Origin.Exist", Origin_Exist, yes_no, nullptr, IDS),
    CHECK("Origin.Sequence", Origin_Sequence, yes_no, nullptr, IDS),
    CHECK("Origin.Max_Nr", Origin_Max_Nr, bounded_numeric, &origin_max_nr_bound, IDS),
    CHECK("Origin.Max_Len", Origin_Max_Len, bounded_numeric, &origin_max_len_bound, IDS),
    CHECK("Origin.Alphabet", Origin_Alphabet, set_name, nullptr, IDS),
    CHECK("Origin.Node", Origin_Node, yes_no, nullptr, IDS),
    PLAIN("Origin.Default_Zone", Origin_Default_Zone, yes_no, 1, nullptr),
    PLAIN("Origin.Default_MsgId", Origin_Default_MsgId, yes_no, 1, nullptr),
    CHECK("Origin.Ending", Origin_Ending, yes_no, nullptr, IDS),
    CHECK("Origin.Zones", Origin_Zones, set_name, nullptr, IDS),
    CHECK("Seen_By.Exist", Seen_By_Exist, yes_no, nullptr, IDS),
    CHECK("Seen_By.Sequence", Seen_By_Sequence, yes_no, nullptr, IDS),
    CHECK("Seen_By.Max_Len", Seen_By_Max_Len, bounded_numeric, &seen_by_max_len_bound, IDS),
    CHECK("Seen_By.Node", Seen_By_Node, yes_no, nullptr, IDS),
    PLAIN("Seen_By.Node_Dupes_OK", Seen_By_Node_Dupes_OK, yes_no, 1, nullptr),
    PLAIN("Seen_By.Node_Sort_OK", Seen_By_Node_Sort_OK, yes_no, 1, nullptr),
    CHECK("Seen_By.Max_Nodes", Seen_By_Max_Nodes, bounded_numeric, &seen_by_max_node_bound, IDS),
    CHECK("Seen_By.Empty", Seen_By_Empty, yes_no, nullptr, IDS),
    CHECK("Path.Exist", Path_Exist, yes_no, nullptr, IDS),
    CHECK("Path.Sequence", Path_Sequence, yes_no, nullptr, IDS),
    CHECK("Path.Max_Len", Path_Max_Len, bounded_numeric, &path_max_len_bound, IDS),
    CHECK("Path.Node", Path_Node, yes_no, nullptr, IDS),
    PLAIN("Path.Node_4D_OK", Path_Node_4D_OK, yes_no, 1, nullptr),
    CHECK("Path.Max_Nodes", Path_Max_Nodes, bounded_numeric, &path_max_node_bound, IDS),
    CHECK("Path.Empty", Path_Empty, yes_no, nullptr, IDS),
    CHECK("End.Sequence", End_Sequence, yes_no, nullptr, IDS),
    PLAIN("Info.Zones", Info_Zones, set_name, 1, nullptr),
}};

#undef GENERAL
#undef PLAIN
#undef CHECK

template <size_t N>
constexpr bool widths_match(const std::array<info_table_entry, N>& rows) {
  for (const info_table_entry& e : rows) {
    switch (e.parser) {
      case value_kind::yes_no:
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

}  // namespace

const std::array<info_table_entry, general_key_count> general_info_table =
    general_rows;
const std::array<info_table_entry, default_key_count> default_info_table =
    default_rows;

}  // namespace vyx
