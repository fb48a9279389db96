// The configuration's records: the general settings, the per-area message
// settings (the check keys' fields and letters made from check_table.def),
// named character sets, node lists, the area list and the counts of the key
// tables: the reader's results only (its working state is its own, in
// config_reader.h). Filled once at start-up by parse_config_file and
// read-only afterwards. Texts and list entries live in the context's arena
// (allocate_memory) until the context ends.
#ifndef VYX_CONFIG_SETTINGS_H_
#define VYX_CONFIG_SETTINGS_H_

#include <cstdint>

namespace vyx {

// IDS letters of a check key: I inform, D delete, S save.
enum : uint8_t { ids_I = 8, ids_D = 2, ids_S = 1 };

struct bound {
  uint16_t min;
  uint16_t max;
};

// A named character set; members[c] is 1 when c belongs to it.
struct set_entry {
  set_entry* next;
  char* name;
  uint8_t members[256];
};

// One address of a node list; zone 0 when written without one.
struct node_entry {
  node_entry* next;
  uint16_t zone;
  uint16_t net;
  uint16_t node;
  uint16_t point;
};

// Mail.Max_Bundle_Size when the configuration does not give it.
constexpr uint16_t default_max_bundle_size = 256;
// Info.Max_Per_Packet and Info.Max_Per_Run when not given: enough for any
// ordinary day's mistakes, few enough that a packet of forged origins or
// a wrong area setting cannot flood the net with notices.
constexpr uint16_t default_info_max_per_packet = 50;
constexpr uint16_t default_info_max_per_run = 200;

struct general_info_t {
  uint8_t Info_Message_Kill_Sent;
  uint16_t Log_Level;
  char* Log_File;
  uint16_t Log_Screen_Level;
  uint8_t Log_Error_Stats;
  uint8_t Mail_Error_Stats;
  char* Mail_Inbound;
  char* Mail_Bad_Area;
  uint16_t Stat_Max_Nr_To_Node;
  char* Stat_File;  // null: no statistics file
  uint16_t Ignore_Illegal_Packet_Ending;
  node_entry* Ignore_Pkt_To;
  node_entry* Ignore_Pkt_From;
  // Bundles are unpacked before the pass (vyx/bundle/), each up to so many
  // megabytes unpacked; not given, the default below.
  uint8_t Mail_Unpack_Bundles;
  uint16_t Mail_Max_Bundle_Size = default_max_bundle_size;
  // The most information messages one packet, and one run, may make;
  // 0 is no bound.
  uint16_t Info_Max_Per_Packet = default_info_max_per_packet;
  uint16_t Info_Max_Per_Run = default_info_max_per_run;
  // The nodelist (a name ending in ".*": the newest NODELIST.nnn); null:
  // none, and nothing is looked up in one.
  char* Nodelist_File;
  // Information messages go to the sysop the nodelist names, not "SysOp".
  uint8_t Info_To_Sysop;
};

struct message_settings {
  char* System_Domain;
  uint16_t System_Zone;
  uint16_t System_Net;
  uint16_t System_Node;
  uint16_t System_Point;
  uint16_t System_Private_Net;
  char* System_Sysop;
  char* Info_Message_Pass_File;
  char* Info_Message_Pass_Subject;
  char* Info_Message_Delete_File;
  char* Info_Message_Delete_Subject;
  // The check keys' values, in the check table's order.
#define VYX_CHECK_KEY(field, key, type, kind, range, letters, need) \
  type field;
#define VYX_CHECK_OPTION(field, key, need) uint8_t field;
#include "vyx/config/check_table.def"
  set_entry* Info_Zones;

  // IDS letters of the check keys that take them, in the check table's
  // order: a check reads its key's byte by name, a direct load.
#define VYX_CHECK_KEY(field, key, type, kind, range, letters, need) \
  uint8_t field##_ids;
#include "vyx/config/check_table.def"
};

// An area name of an area section and the settings it shares with the
// other names of that section.
struct echo_entry {
  echo_entry* next;
  message_settings* settings;
  char* area_name;
};

// The check keys that take IDS letters, and all the check table's keys.
constexpr int letter_key_count = 0
#define VYX_CHECK_KEY(...) +1
#include "vyx/config/check_table.def"
    ;
constexpr int check_table_key_count = letter_key_count
#define VYX_CHECK_OPTION(...) +1
#include "vyx/config/check_table.def"
    ;

// Rows of the two key tables (catalogue.h). The default table holds the
// eleven system and information-message keys, the check table's keys, and
// Info.Zones; catalogue.cc checks the sum against its rows.
constexpr int general_key_count = 19;
constexpr int default_key_count = 11 + check_table_key_count + 1;

struct ConfigState {
  general_info_t general_info{};
  message_settings message_info{};
  message_settings def{};
  echo_entry* echo_list = nullptr;
  set_entry* set_list = nullptr;
};

}  // namespace vyx

#endif  // VYX_CONFIG_SETTINGS_H_
