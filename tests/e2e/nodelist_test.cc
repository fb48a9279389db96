// The nodelist on the built vyx: a list written by the test with every kind
// of line and some damaged ones; origins listed, unlisted, of a Down, Hold
// or Pvt node, a point of a listed node, another zone, and the MSGID when
// the origin line has no address; the check's own row in the error
// statistics and its column in the node records; no notice to a node the
// list does not hold, whether the check is on or not; notices to the
// listed sysop; and the start-up that stops on a nodelist it cannot have.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/stat_files.h"
#include "tests/support/text_match.h"

namespace vyx::testing {
namespace {

// Every kind of line, in CR LF lines, ending with a Ctrl-Z; lines 5, 13 and
// 15 do not parse, and line 16's net is unknown after line 15.
const char* const kNodelist =
    ";A FidoNet Nodelist for Friday, January 1, 2027 -- Day number 001\r\n"
    ";\r\n"
    "Zone,2,Europe,Somewhere,Zoe_Zone,-Unpublished-,300,CM\r\n"
    "Region,24,Germany,Berlin,Rita_Region,49-30-1,9600,CM\r\n"
    "Boss,2:24/1\r\n"
    "Host,280,Berlin_Net,Berlin,Hans_Host,49-30-2,9600,CM\r\n"
    ",1,First_Node,Berlin,Anna_Node,49-30-3,9600,CM\r\n"
    "Hub,100,The_Hub,Berlin,Hugo_Hub,49-30-4,9600,CM\r\n"
    "Pvt,2,Private,Berlin,Paula_Private,-Unpublished-,300\r\n"
    "Hold,3,Held,Berlin,Holger_Hold,49-30-5,300\r\n"
    "Down,4,Gone,Berlin,Dora_Down,49-30-6,300\r\n"
    ",5,Long,Berlin,A_Sysop_With_A_Name_Longer_Than_The_Field_Holds,1,300\r\n"
    ",6x,Bad,Berlin,Nobody,1,300\r\n"
    ",7,Nameless,Berlin,,1,300\r\n"
    "Host,29x,Broken_Net,Berlin,Hans,1,300\r\n"
    ",1,Lost,Berlin,Lost_Node,1,300\r\n"
    "Zone,1,North_America,There,Zack,-Unpublished-,300\r\n"
    "Host,105,Net,There,Hal,1,300\r\n"
    ",7,Node,There,Nora,1,300\r\n"
    "\x1A";

class NodelistRun : public ScratchRun {
 public:
  NodelistRun() {
    template_file("Pass.Tpl", "Hello,\r\n\r\n&why.\r\n");
    cfg.general.push_back("Stat.File = Vyx.Sta");
    cfg.general.push_back("Nodelist.File = NODELIST.001");
    write_file(dir.file("NODELIST.001"), kNodelist);
  }
  // The information messages the run made (not the saved copies).
  std::vector<ReadMessage> notices() const {
    std::vector<ReadMessage> out;
    for (const ReadMessage& m : made_messages())
      if (!m.text.starts_with("AREA:")) out.push_back(m);
    return out;
  }
  std::vector<uint16_t> counters(uint16_t zone, uint16_t net, uint16_t node,
                                 uint16_t point) const {
    return node_counters(read_file(dir.file("Vyx.Sta")), zone, net, node,
                         point);
  }
};

// The block of the log of message `n` of the packet, up to the next one.
std::string problem_block(const std::string& log, unsigned n) {
  const std::string head = "\nProblem with message " + std::to_string(n) + " ";
  const size_t at = log.find(head);
  if (at == std::string::npos) return "";
  const size_t end = log.find("\nProblem with message ", at + 1);
  return log.substr(at, end == std::string::npos ? std::string::npos
                                                 : end - at);
}

// The message from `origin`, its origin line as given ("" for one without
// an address, the MSGID then keeping `origin`).
MessageFields from(const std::string& origin, bool origin_has_address = true) {
  MessageFields m = good_echo_message("FIDO.TEST", "Hi.\r", origin);
  if (!origin_has_address) {
    const size_t at = m.text.find(" * Origin: ");
    const size_t end = m.text.find('\r', at);
    m.text.replace(at, end - at, " * Origin: A test system");
  }
  return m;
}

const std::string kUnlisted = "on ORIGIN line is not in the nodelist.";

TEST(Nodelist, OriginsAreCheckedAgainstEveryKindOfLine) {
  NodelistRun s;
  s.cfg.defaults.push_back("Origin.Unlisted = y IS");
  struct origin_case {
    const char* what;
    MessageFields message;
    const char* unlisted;  // the address its reason names; null: listed
    bool informed;  // it fails another check, and its sender is told
  } cases[] = {
      {"a plain node", from("2:280/1"), nullptr, false},
      {"a hub", from("2:280/100"), nullptr, false},
      {"a Pvt node", from("2:280/2"), nullptr, false},
      {"a Hold node", from("2:280/3"), nullptr, false},
      {"a Down node", from("2:280/4"), nullptr, false},
      {"a host", from("2:280/0"), nullptr, false},
      {"a region", from("2:24/0"), nullptr, false},
      {"a zone's own net", from("2:2/0"), nullptr, false},
      {"a point of a listed node", from("2:280/1.7"), nullptr, false},
      {"a node in another zone", from("1:105/7"), nullptr, false},
      {"an unlisted node", from("2:280/99"), "2:280/99", false},
      {"a point of an unlisted node", from("2:280/99.1"), "2:280/99", false},
      {"a listed net and node of another zone", from("1:280/1"), "1:280/1",
       false},
      {"a damaged line's node", from("2:280/6"), "2:280/6", false},
      {"a node after a damaged Host line", from("2:29/1"), "2:29/1", false},
      // The origin line's address fails Origin.Node; the MSGID's answers.
      {"the MSGID's, listed", from("2:280/1", false), nullptr, true},
      {"the MSGID's, unlisted", from("2:280/98", false), "2:280/98", false},
  };
  PacketBuilder p;
  for (const origin_case& c : cases) p.message(c.message);
  p.terminator();
  s.put("0000E000.pkt", p);
  ProgramResult r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string log = s.log();
  EXPECT_TRUE(contains(log,
                       "Nodelist \"NODELIST.001\" read: 13 addresses; 4 lines "
                       "that do not parse skipped: 5, 13, 15, 16.\n"))
      << log;

  unsigned unlisted = 0;
  for (unsigned i = 0; i < std::size(cases); ++i) {
    const origin_case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string block = problem_block(log, i + 1);
    if (c.unlisted) {
      ++unlisted;
      EXPECT_TRUE(contains(block, std::string("Address ") + c.unlisted + " " +
                                      kUnlisted))
          << block;
      // Not in the list: never answered, and counted as held back.
      EXPECT_TRUE(contains(block, "Sender not informed"));
      EXPECT_TRUE(contains(block, "the node is not in the nodelist")) << block;
    } else if (c.informed) {
      EXPECT_TRUE(contains(block, "(Sender informed")) << block;
      EXPECT_FALSE(contains(block, kUnlisted)) << block;
    } else {
      EXPECT_EQ(block, "");  // a good message
    }
  }
  EXPECT_TRUE(contains(log, "\n    " + std::to_string(unlisted) +
                                " : ORIGIN address not in nodelist.\n"))
      << log;
  // Its column is the origin checks'; the notice it was not sent counts
  // as suppressed.
  std::vector<uint16_t> node = s.counters(2, 280, 99, 0);
  EXPECT_EQ(node[counter_origin], 1);
  EXPECT_EQ(node[counter_block], 1);
  EXPECT_EQ(node[counter_save], 1);
  EXPECT_EQ(node[counter_info], 0);
  // The one notice went to the listed MSGID's node.
  std::vector<ReadMessage> n = s.notices();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].destNet, 280);
  EXPECT_EQ(n[0].destNode, 1);
  EXPECT_TRUE(s.lost_messages().empty());
}

// With a nodelist, an unlisted sender is never informed, whether its
// origin is checked or not; without one, everyone is as before. The
// messages fail for a date that never was.
TEST(Nodelist, NoticesGoOnlyToListedNodes) {
  struct notice_case {
    const char* what;
    bool nodelist;
    const char* unlisted_key;  // "" not given
    std::vector<uint16_t> informed_nodes;  // of 2:280/1 and 2:280/99
  } cases[] = {
      {"nodelist, check off", true, "", {1}},
      {"nodelist, check on without letters", true, "Origin.Unlisted = y", {1}},
      {"nodelist, check on", true, "Origin.Unlisted = y IS", {1}},
      {"no nodelist", false, "", {1, 99}},
  };
  for (const notice_case& c : cases) {
    SCOPED_TRACE(c.what);
    NodelistRun s;
    if (!c.nodelist) s.cfg.general.pop_back();
    if (*c.unlisted_key) s.cfg.defaults.push_back(c.unlisted_key);
    PacketBuilder p;
    for (const char* origin : {"2:280/1", "2:280/99"}) {
      MessageFields m = from(origin);
      m.dateTime = "30 Feb 25  13:05:09";
      p.message(m);
    }
    p.terminator();
    s.put("0000E000.pkt", p);
    ProgramResult r = s.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<uint16_t> informed;
    for (const ReadMessage& m : s.notices()) informed.push_back(m.destNode);
    EXPECT_EQ(informed, c.informed_nodes);
    const std::string log = s.log();
    const std::string second = problem_block(log, 2);
    EXPECT_EQ(contains(second, "  Not informed:  the node is not in the "
                               "nodelist.\n"),
              c.nodelist)
        << second;
    EXPECT_EQ(s.counters(2, 280, 99, 0)[counter_block], c.nodelist ? 1 : 0);
    EXPECT_TRUE(contains(log, "Surpressed inform messages.") == c.nodelist)
        << log;
    EXPECT_EQ(contains(log, "Nodelist \""), c.nodelist);
  }
}

// Info.To_Sysop: the listed sysop's name, spaces for underscores, cut to
// 35 bytes; "SysOp" for a point, a node listed without a name, and when
// the key is off.
TEST(Nodelist, InfoToSysopAddressesTheListedSysop) {
  struct to_case {
    const char* origin;
    bool to_sysop;
    std::string to;
  } cases[] = {
      {"2:280/1", true, "Anna Node"},
      {"2:280/100", true, "Hugo Hub"},
      {"2:280/5", true, std::string("A Sysop With A Name Longer Than The")},
      {"2:280/7", true, "SysOp"},
      {"2:280/1.7", true, "SysOp"},
      {"2:280/1", false, "SysOp"},
  };
  for (const to_case& c : cases) {
    SCOPED_TRACE(c.origin);
    NodelistRun s;
    if (c.to_sysop) s.cfg.general.push_back("Info.To_Sysop = y");
    PacketBuilder p;
    MessageFields m = from(c.origin);
    m.toUserName = "";  // To.Empty: answered
    p.message(m).terminator();
    s.put("0000E000.pkt", p);
    ProgramResult r = s.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<ReadMessage> n = s.notices();
    ASSERT_EQ(n.size(), 1u) << s.log();
    EXPECT_EQ(n[0].toUserName, c.to);
  }
}

// Day number `today + days` (1 to 366, round the year) as an extension.
std::string day_extension(int today, int days) {
  const int day = ((today - 1 + days) % 366 + 366) % 366 + 1;
  char b[8];
  std::snprintf(b, sizeof b, "%03d", day);
  return b;
}

// "NODELIST.*" among several: the newest by day number on today's date (in
// the zone the programs run in), whatever else the directory holds; its
// addresses are the ones looked up.
TEST(Nodelist, TheNewestOfSeveralIsRead) {
  const time_t now = ::time(nullptr);
  std::tm tm{};
  ASSERT_NE(gmtime_r(&now, &tm), nullptr);
  const int today = tm.tm_yday + 1;
  NodelistRun s;
  ::mkdir(s.dir.file("lists").c_str(), 0777);
  struct list_file {
    int days;  // from today
    const char* node;
  } lists[] = {{-14, "1"}, {-7, "2"}, {0, "3"}, {40, "4"}};
  for (const list_file& l : lists)
    write_file(s.dir.file("lists/NODELIST." + day_extension(today, l.days)),
               std::string("Zone,2,Z,Z,Z\r\nHost,280,H,H,H\r\n,") + l.node +
                   ",N,N,Nina\r\n");
  write_file(s.dir.file("lists/NODELIST.ZIP"), "not a list");
  write_file(s.dir.file("lists/NODEDIFF." + day_extension(today, 1)),
             "Zone,2,Z,Z,Z\r\n");
  s.cfg.general.back() = "Nodelist.File = lists/NODELIST.*";
  s.cfg.defaults.push_back("Origin.Unlisted = y S");
  PacketBuilder p;
  for (const char* origin : {"2:280/3", "2:280/2", "2:280/4"})
    p.message(from(origin));
  p.terminator();
  s.put("0000E000.pkt", p);
  ProgramResult r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string log = s.log();
  EXPECT_TRUE(contains(log, "Nodelist \"lists/NODELIST." +
                                day_extension(today, 0) +
                                "\" read: 3 addresses.\n"))
      << log;
  EXPECT_EQ(problem_block(log, 1), "");
  EXPECT_TRUE(contains(problem_block(log, 2), "Address 2:280/2 " + kUnlisted));
  EXPECT_TRUE(contains(problem_block(log, 3), "Address 2:280/4 " + kUnlisted));
}

// A nodelist that cannot be had stops the run before any packet, with the
// code of a missing file; a check that needs one and has none is a
// configuration error.
TEST(Nodelist, WithoutItsNodelistNoPacketIsTouched) {
  struct startup_case {
    const char* what;
    std::string nodelist_key;  // "" none
    std::string default_line;  // added to the default section; "" none
    std::string tail;          // the area sections
    bool unreadable;
    int code;
    std::string says;
  } cases[] = {
      {"missing", "Nodelist.File = NODELIST.002", "", "", false, 33,
       "Nodelist \"NODELIST.002\" could not be read: No such file or "
       "directory.\n  Nodelist.File of the general section.\n"},
      {"no file for the pattern", "Nodelist.File = NODEDIFF.*", "", "", false,
       33,
       "Nodelist \"NODEDIFF.*\" could not be read: no file of that name has a "
       "day number (001 to 366).\n"},
      {"a directory", "Nodelist.File = inbound", "", "", false, 33,
       "Nodelist \"inbound\" could not be read: Is a directory.\n"},
      {"unreadable", "Nodelist.File = NODELIST.001", "", "", true, 33,
       "Nodelist \"NODELIST.001\" could not be read: Permission denied.\n"},
      {"the check on without a nodelist", "", "Origin.Unlisted = y", "", false,
       16,
       "Field \"Nodelist.File\" must be specified when \"Origin.Unlisted\" "
       "is \"y\".\n"},
      {"the check on in an area without a nodelist", "", "",
       "area:\nEchoes = FIDO.TEST\nOrigin.Unlisted = y S\n", false, 16,
       "Field \"Nodelist.File\" must be specified when \"Origin.Unlisted\" "
       "is \"y\".\n"},
  };
  for (const startup_case& c : cases) {
    SCOPED_TRACE(c.what);
    NodelistRun s;
    s.cfg.general.pop_back();
    if (!c.nodelist_key.empty()) s.cfg.general.push_back(c.nodelist_key);
    if (!c.default_line.empty()) s.cfg.defaults.push_back(c.default_line);
    s.cfg.tail = c.tail;
    PacketBuilder p;
    p.message(from("2:280/99")).terminator();
    const std::string packet = s.put("0000E000.pkt", p);
    ProgramResult r;
    if (c.unreadable) {
      s.open_to_all();
      s.take_all_rights(s.dir.file("NODELIST.001"));
      r = s.run(become_nobody);
      s.give_back_rights();
    } else {
      r = s.run();
    }
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_TRUE(contains(r.err + s.log(), c.says)) << r.err << s.log();
    EXPECT_EQ(s.files(), std::vector<std::string>{"0000E000.pkt"});
    EXPECT_EQ(read_file(packet), p.bytes());
  }
}

}  // namespace
}  // namespace vyx::testing
