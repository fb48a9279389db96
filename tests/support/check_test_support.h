// Test support for the checks: settings with every check on, a message laid
// out byte by byte in its own buffer, a fixed today, and readers of the
// failure record. Used by the tests only.
#ifndef TESTS_SUPPORT_CHECK_TEST_SUPPORT_H_
#define TESTS_SUPPORT_CHECK_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/little_endian.h"
#include "vyx/check/check.h"
#include "vyx/check/calendar.h"

namespace vyx::testing {

// The lines of a good echomail text and their offsets.
inline const std::string kArea = "AREA:FIDO\r";                         // 0
inline const std::string kHello = "Hello\r";                            // 10
inline const std::string kOrigin = " * Origin: A Board (2:280/20)\r";   // 16
inline const std::string kSeenBy = "SEEN-BY: 280/10 20\r";              // 46
inline const std::string kPath = "\x01PATH: 280/20\r";                  // 65
inline const std::string kGoodText = kArea + kHello + kOrigin + kSeenBy + kPath;

// The sets the settings name; they must outlive the settings.
struct check_sets {
  set_entry none{};   // adds nothing to the basic sets
  set_entry zones{};  // zones 1 to 6
  check_sets() {
    for (unsigned z = 1; z <= 6; ++z) zones.members[z] = 1;
  }
};

// The letters of every key that takes them.
inline constexpr uint8_t message_settings::*all_letters[] = {
#define VYX_CHECK_KEY(field, key, type, kind, range, letters, need) \
  &message_settings::field##_ids,
#include "vyx/config/check_table.def"
};

// Every check on with the letters I and S, the limits at the low ends of
// their bounds, the modifying keys no; the system is 2:280/10, private net
// 31000.
inline message_settings all_checks_on(const check_sets& sets) {
  message_settings s{};
  s.System_Zone = 2;
  s.System_Net = 280;
  s.System_Node = 10;
  s.System_Private_Net = 31000;
  s.Message_Length = 8192;
  s.From_Alphabet = s.To_Alphabet = s.Subject_Alphabet = s.Body_Alphabet =
      s.Gated_Origin_Alphabet = s.Origin_Alphabet =
          const_cast<set_entry*>(&sets.none);
  s.Origin_Zones = s.Info_Zones = const_cast<set_entry*>(&sets.zones);
  s.From_Empty = s.From_Length = s.To_Empty = s.To_Length = 1;
  s.Subject_Empty = s.Subject_Length = s.Date_Bad = s.Date_New = 1;
  s.Date_Old = 30;
  s.Gated_Origin_Sequence = 1;
  s.Gated_Origin_Max_Len = 79;
  s.Origin_Exist = s.Origin_Sequence = s.Origin_Node = s.Origin_Ending = 1;
  s.Origin_Unlisted = 1;  // judged only where a nodelist is given
  s.Origin_Max_Nr = 1;
  s.Origin_Max_Len = 79;
  s.Seen_By_Exist = s.Seen_By_Sequence = s.Seen_By_Node = s.Seen_By_Empty = 1;
  s.Seen_By_Max_Len = 80;
  s.Seen_By_Max_Nodes = 300;
  s.Path_Exist = s.Path_Sequence = s.Path_Node = s.Path_Empty = 1;
  s.Path_Max_Len = 80;
  s.Path_Max_Nodes = 100;
  s.End_Sequence = 1;
  for (uint8_t message_settings::*ids : all_letters) s.*ids = ids_I | ids_S;
  return s;
}

inline check_today today_of(uint16_t year, uint16_t month, uint16_t day) {
  return check_today{year, static_cast<uint16_t>(year - year % 100),
                     get_relative_day(year, month, day)};
}
// 15 June 2026.
inline check_today default_today() { return today_of(2026, 6, 15); }

// A packed message in its own buffer; view() lays out the bytes afresh and
// returns a view into them, valid until the next call or the end of the
// message.
struct test_message {
  uint16_t attribute = 0;
  std::string dateTime = "14 Jun 26  12:00:00";
  std::string toUserName = "All";
  std::string fromUserName = "Joe Sysop";
  std::string subject = "Hello";
  std::string text = kGoodText;  // without its NUL
  bool text_nul = true;          // false: the message has none

  message_view view() {
    bytes.assign(14, 0);
    bytes[0] = 2;
    put_le16(bytes.data() + 10, attribute);
    message_view m;
    auto field = [&](const std::string& s) {
      bytes.insert(bytes.end(), s.begin(), s.end());
      bytes.push_back(0);
    };
    field(dateTime);
    field(toUserName);
    field(fromUserName);
    field(subject);
    bytes.insert(bytes.end(), text.begin(), text.end());
    if (text_nul) bytes.push_back(0);
    // Views are made once the buffer has stopped moving.
    size_t at = 14;
    auto take = [&](const std::string& s) {
      byte_view v{bytes.data() + at, static_cast<uint16_t>(s.size())};
      at += s.size() + 1;
      return v;
    };
    m.header = bytes.data();
    m.dateTime = take(dateTime);
    m.toUserName = take(toUserName);
    m.fromUserName = take(fromUserName);
    m.subject = take(subject);
    m.text = byte_view{bytes.data() + at,
                       static_cast<uint16_t>(bytes.size() - at)};
    m.len = static_cast<uint16_t>(bytes.size());
    return m;
  }

  std::vector<uint8_t> bytes;
};

// A view of a string's bytes.
inline byte_view view_of(const std::string& s) {
  return byte_view{reinterpret_cast<const uint8_t*>(s.data()),
                   static_cast<uint16_t>(s.size())};
}
inline std::string text_of(byte_view v) {
  return std::string(reinterpret_cast<const char*>(v.data), v.len);
}
// A line of the scan over a string (no CR), at `offset` in its text.
inline text_line line_of(const std::string& s, uint16_t offset = 0) {
  return text_line{view_of(s), offset};
}

inline std::vector<std::string> reasons_of(const failure_record& r) {
  return std::vector<std::string>(r.failure_reasons,
                                  r.failure_reasons + r.n_edit_failures);
}
// The codes counted, each as often as it was counted, in code order.
inline std::vector<failure_code> codes_of(const failure_record& r) {
  std::vector<failure_code> codes;
  for (size_t c = 0; c < failure_code_count; ++c)
    for (unsigned k = 0; k < r.code_counts[c]; ++k)
      codes.push_back(static_cast<failure_code>(c));
  return codes;
}

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_CHECK_TEST_SUPPORT_H_
