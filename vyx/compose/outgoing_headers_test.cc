// The headers of created messages, byte for byte: addresses and kludge
// lines of the information message, the saved copy's header, the date
// stamp, and the cut to FTS-0001's field sizes.
#include "vyx/compose/outgoing_headers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

#include "tests/support/capture_env.h"
#include "tests/support/process.h"
#include "tests/support/compose_test_support.h"

namespace vyx {
namespace {

using testing::bad_message;
using testing::CaptureEnv;
using testing::MessageFields;
using testing::created_message;
using testing::parse_created;
using testing::string_sink;

// The date of `when` in the zone `utc_offset` seconds east of UTC, as the
// Env gives it.
std::string date_of(uint32_t when, long utc_offset = 0) {
  CaptureEnv env;
  env.utc_offset = utc_offset;
  char d[created_date_length + 1];
  format_message_date(env, when, d);
  return d;
}

TEST(MessageDate, LocalTimeInNineteenCharacters) {
  struct Case {
    long utc_offset;
    uint32_t when;
    const char* date;
  } cases[] = {
      {0, 1767225600, "01 Jan 26  00:00:00"},
      {-5 * 3600, 1767225600, "31 Dec 25  19:00:00"},  // the local day before
      {0, 1000000000, "09 Sep 01  01:46:40"},
      {0, 0, "01 Jan 70  00:00:00"},
      {0, 0xFFFFFFFFu, "07 Feb 06  06:28:15"},  // 2106
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.utc_offset) + " " + std::to_string(c.when));
    EXPECT_EQ(date_of(c.when, c.utc_offset), c.date);
  }
}

// The month names stay English when the locale is German; the locale is
// built for the test when the system has none installed.
TEST(MessageDate, EnglishMonthsWhateverTheLocale) {
  testing::TempDir dir;
  const char* name = "de_DE.UTF-8";
  if (!std::setlocale(LC_ALL, name)) {
    testing::ProgramResult r = testing::run_program(
        {"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8",
         dir.file(name)},
        dir.path());
    setenv("LOCPATH", dir.path().c_str(), 1);
    if (r.exit_code != 0 || !std::setlocale(LC_ALL, name)) {
      unsetenv("LOCPATH");
      GTEST_SKIP() << "no German locale can be had here";
    }
  }
  // The locale took: strftime would now say "Mär".
  char probe[16];
  std::tm march{};
  march.tm_mon = 2;
  std::strftime(probe, sizeof probe, "%b", &march);
  std::string german = probe;
  std::string date = date_of(1772409600);  // 2 March 2026
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  EXPECT_NE(german, "Mar");
  EXPECT_EQ(date, "02 Mar 26  00:00:00");
}

struct net_case {
  const char* name;
  node_address to;
  const char* to_domain;  // "" for none
  uint16_t system_point;
  bool kill_sent;
  uint16_t attribute;
  const char* kludges;
};

TEST(NetMessageHeader, AddressesAndKludgeLines) {
  const net_case cases[] = {
      {"node of the own zone", {2, 200, 5, 0, {}}, "", 0, false, 0x0001,
       "\x01INTL 2:200/5 2:100/1\r"},
      {"kill sent", {2, 200, 5, 0, {}}, "", 0, true, 0x0081,
       "\x01INTL 2:200/5 2:100/1\r"},
      {"point of another zone from a point", {1, 300, 7, 9, {}}, "", 3, false,
       0x0001, "\x01TOPT 9\r\x01" "FMPT 3\r\x01INTL 1:300/7 2:100/1\r"},
      {"return zone 0", {0, 200, 5, 0, {}}, "", 0, false, 0x0001,
       "\x01INTL 200/5 2:100/1\r"},
      {"with a domain", {1, 300, 7, 0, {}}, "othernet", 0, false, 0x0001,
       "\x01INTL 1:300/7 2:100/1\r\x01" "DOMAIN: othernet 1:300/7 fidonet 2:100/1\r"},
  };
  for (const net_case& c : cases) {
    SCOPED_TRACE(c.name);
    bad_message bad;
    std::string domain = c.to_domain;
    node_address to = c.to;
    to.domain = testing::view_of(domain, 0, domain.size());
    bad.settings.System_Point = c.system_point;
    string_sink out;
    out.structure_length = 999;
    uint32_t stamp = 1767225600;
    CaptureEnv env;
    write_net_message_header(out, env, to, bad.settings, c.kill_sent, stamp);
    write_full_string(out, "");
    EXPECT_EQ(stamp, 1767225601u);
    std::vector<created_message> m = parse_created(out.bytes);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(out.structure_length, out.bytes.size());
    EXPECT_EQ(m[0].origNode, 1);
    EXPECT_EQ(m[0].origNet, 100);
    EXPECT_EQ(m[0].destNode, to.node);
    EXPECT_EQ(m[0].destNet, to.net);
    EXPECT_EQ(m[0].attribute, c.attribute);
    EXPECT_EQ(m[0].cost, 0);
    EXPECT_EQ(m[0].date, "01 Jan 26  00:00:00");
    EXPECT_EQ(m[0].to, "SysOp");
    EXPECT_EQ(m[0].from, "Ann Sysop");
    EXPECT_EQ(m[0].subject, "Your message");
    EXPECT_EQ(m[0].text, c.kludges);
  }
}

// The first part of a saved copy keeps the bad message's own date, however
// malformed; later parts are stamped and move the clock on.
TEST(EchoMessageHeader, FirstPartKeepsTheOwnDateLaterPartsAreStamped) {
  MessageFields f = testing::routed_echo();
  f.dateTime = "Yesterday";
  f.attribute = 0x0181;
  bad_message bad(f);
  string_sink out;
  uint32_t stamp = 1767225600;
  CaptureEnv env;
  write_echo_message_header(out, env, 100, 1, 100, 1, bad.view, 1, "BAD_MSGS",
                            stamp);
  write_full_string(out, "");
  write_echo_message_header(out, env, 100, 1, 100, 1, bad.view, 2, "BAD_MSGS",
                            stamp);
  write_full_string(out, "");
  EXPECT_EQ(stamp, 1767225601u);
  std::vector<created_message> m = parse_created(out.bytes);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].date, "Yesterday");
  EXPECT_EQ(m[1].date, "01 Jan 26  00:00:00");
  for (const created_message& p : m) {
    EXPECT_EQ(p.attribute, 0);
    EXPECT_EQ(p.origNet, 100);
    EXPECT_EQ(p.origNode, 1);
    EXPECT_EQ(p.destNet, 100);
    EXPECT_EQ(p.destNode, 1);
    EXPECT_EQ(p.to, "All");
    EXPECT_EQ(p.from, "Jane Doe");
    EXPECT_EQ(p.subject, "Hello");
    EXPECT_EQ(p.text, "AREA:BAD_MSGS\r");
  }
}

// Overlong fields of the bad message or the settings are cut in every
// created header, each still ending with its NUL.
TEST(CreatedHeaders, FieldsCutToTheirFtsSizes) {
  MessageFields f = testing::routed_echo();
  f.dateTime = std::string(40, 'D');
  f.toUserName = std::string(50, 'T');
  f.fromUserName = std::string(36, 'F');
  f.subject = std::string(100, 'S');
  bad_message bad(f);
  bad.sysop = std::string(40, 'Y');
  bad.subject = std::string(80, 'J');
  bad.settings.System_Sysop = bad.sysop.data();
  bad.settings.Info_Message_Pass_Subject = bad.subject.data();
  string_sink out;
  uint32_t stamp = 0;
  CaptureEnv env;
  write_echo_message_header(out, env, 100, 1, 100, 1, bad.view, 1, "BAD",
                            stamp);
  write_full_string(out, "");
  write_net_message_header(out, env, bad.checks.return_to, bad.settings,
                           false, stamp);
  write_full_string(out, "");
  std::vector<created_message> m = parse_created(out.bytes);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].date, std::string(19, 'D'));
  EXPECT_EQ(m[0].to, std::string(35, 'T'));
  EXPECT_EQ(m[0].from, std::string(35, 'F'));
  EXPECT_EQ(m[0].subject, std::string(71, 'S'));
  EXPECT_EQ(m[1].from, std::string(35, 'Y'));
  EXPECT_EQ(m[1].subject, std::string(71, 'J'));
}

}  // namespace
}  // namespace vyx
