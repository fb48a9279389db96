// The error-statistics netmail, byte for byte.
#include "vyx/compose/error_stats_message.h"

#include <gtest/gtest.h>

#include "tests/support/capture_env.h"
#include "tests/support/compose_test_support.h"

namespace vyx {
namespace {

using testing::created_message;
using testing::parse_created;
using testing::string_sink;

struct stats_fixture {
  stats_fixture() {
    table[0].summary = "Information messages.";
    table[2].summary = "Saved messages.";
    table[42].summary = "Subject empty.";
    system.System_Zone = 2;
    system.System_Net = 100;
    system.System_Node = 1;
    // The settings hold only a pointer into `sysop`, so a test that changes the string must set
    // this again.
    system.System_Sysop = sysop.data();
  }
  failure_info table[failure_code_count]{};
  uint32_t counts[failure_code_count]{};
  std::string sysop = "Ann Sysop";
  message_settings system{};
};

TEST(ErrorStatsMessage, BytesOfTheNetmail) {
  stats_fixture s;
  s.counts[0] = 1;
  // Five digits fill the "%5u" column, while the 1 above is padded with four spaces.
  s.counts[42] = 12345;
  run_figures figures{true, 3, 1, 1, 0};
  string_sink out;
  testing::CaptureEnv env;
  // This time is midnight UTC on 1 January 2026, and the date expected below is the same, with no
  // zone shift.
  write_error_stats_message(out, env, figures, s.counts, s.table, s.system,
                            1767225600);
  // Seven little-endian words: type 2, both nodes 1, both nets 100 (0x64), attribute 1, cost 0.
  // The length is given because the bytes hold NULs.
  const std::string fixed("\x02\x00\x01\x00\x01\x00\x64\x00\x64\x00\x01\x00\x00\x00",
                          14);
  EXPECT_EQ(out.bytes, fixed + std::string("01 Jan 26  00:00:00\0", 20) +
                           std::string("Ann Sysop\0Ann Sysop\0", 20) +
                           std::string("Vyx error statistics:\0", 22) +
                           "Vyx ended successfully.\r3 messages (1 bad) in 1 "
                           "packet.  Processed in 0 seconds.\r\r"
                           "    1 : Information messages.\r"
                           "12345 : Subject empty.\r" +
                           std::string(1, '\0'));
  EXPECT_EQ(out.structure_length, out.bytes.size());
}

TEST(ErrorStatsMessage, FailedRunPluralsAndALongSysopName) {
  stats_fixture s;
  s.sysop = std::string(40, 'Y');
  // The longer name can move the string's buffer, which would leave the fixture's pointer
  // dangling.
  s.system.System_Sysop = s.sysop.data();
  s.counts[2] = 2;
  s.counts[7] = 1;  // a row without a text still shows its count
  // One message, two packets and one second turn round each singular and plural of the test above.
  run_figures figures{false, 1, 1, 2, 1};
  string_sink out;
  testing::CaptureEnv env;
  write_error_stats_message(out, env, figures, s.counts, s.table, s.system,
                            0);
  std::vector<created_message> m = parse_created(out.bytes);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].attribute, 0x0001);
  // Forty characters are cut to 35, which with the NUL fill a 36-byte name field.
  EXPECT_EQ(m[0].to, std::string(35, 'Y'));
  EXPECT_EQ(m[0].from, std::string(35, 'Y'));
  EXPECT_EQ(m[0].text,
            "Vyx ended UNSUCCESSFULLY.\r1 message (1 bad) in 2 packets.  "
            "Processed in 1 second.\r\r"
            "    2 : Saved messages.\r"
            "    1 : \r");
}

}  // namespace
}  // namespace vyx
