// The catalogue of configuration keys: the bound records and the two key
// tables through which the grammar reads the general section and the
// default and area sections.
#ifndef VYX_CONFIG_CATALOGUE_H_
#define VYX_CONFIG_CATALOGUE_H_

#include <array>
#include <cstdint>

#include "vyx/config/settings.h"

namespace vyx {

inline constexpr bound zone_bound{1, 255};
inline constexpr bound net_bound{1, 65535};
inline constexpr bound max_nr_to_node_bound{0, 5};
inline constexpr bound message_length_bound{8192, 60000};
inline constexpr bound log_level_bound{0, 4};
inline constexpr bound date_bound{15, 255};
inline constexpr bound gated_origin_max_len_bound{79, 255};
inline constexpr bound origin_max_nr_bound{1, 10};
inline constexpr bound origin_max_len_bound{79, 255};
inline constexpr bound seen_by_max_len_bound{80, 255};
inline constexpr bound seen_by_max_node_bound{300, 2000};
inline constexpr bound path_max_len_bound{80, 255};
inline constexpr bound path_max_node_bound{100, 200};
inline constexpr bound name_bound{1, 35};
inline constexpr bound subject_bound{1, 71};
inline constexpr bound max_bundle_size_bound{1, 4096};  // megabytes
inline constexpr bound info_max_bound{0, 10000};  // information messages

enum class value_kind : uint8_t {
  string,
  yes_no,
  numeric,
  bounded_numeric,
  zero_ok_bounded_numeric,
  set_name,
  nodes,
};

constexpr int16_t no_ids = -1;

// Whether a default or area section may leave a check key out, and what a
// default section that does reads as: the check table's `need` column.
struct key_need {
  bool mandatory = true;
  uint16_t value = 0;   // a number, a yes/no as 1 or 0; 0 for a set key
  uint8_t letters = 0;  // IDS letters, of those the key accepts
};
inline constexpr key_need must_be_given{};
constexpr key_need optional_with(uint16_t value, uint8_t letters) {
  return key_need{false, value, letters};
}

// One key. The destination is an offset into general_info_t (general
// table) or message_settings (default table); its size tells a 16-bit
// yes/no apart from an 8-bit one. Whether a key was given is kept in
// ConfigState, so the tables themselves never change.
struct info_table_entry {
  const char* key;
  uint8_t mandatory;
  uint16_t destination;
  uint8_t destination_size;
  int16_t ids;  // offset of the IDS letters byte in message_settings
  uint8_t ids_allowed;
  value_kind parser;
  const bound* range;  // null: no bound
  // An optional check key: what a default section that leaves it out
  // holds (the value, and the letters when the key takes them).
  bool takes_default = false;
  uint16_t default_value = 0;
  uint8_t default_ids = 0;
};

// The field a row's destination (or ids) offset names in its record.
template <class T>
T& field_at(void* record, uint16_t offset) {
  return *reinterpret_cast<T*>(static_cast<unsigned char*>(record) + offset);
}

extern const std::array<info_table_entry, general_key_count> general_info_table;
extern const std::array<info_table_entry, default_key_count> default_info_table;

}  // namespace vyx

#endif  // VYX_CONFIG_CATALOGUE_H_
