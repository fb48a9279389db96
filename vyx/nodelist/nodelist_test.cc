// The nodelist reader on lines of every kind and on damaged ones, the
// table's lookup and names, the log line, and the choice of the newest
// NODELIST.nnn round the turn of the year.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/capture_env.h"
#include "tests/support/process.h"
#include "vyx/nodelist/choose.h"
#include "vyx/nodelist/nodelist.h"
#include "vyx/nodelist/reader.h"

namespace vyx {
namespace {

nodelist_reading parse(const std::string& text, size_t piece = 0) {
  nodelist_parser p;
  if (piece == 0) {
    p.feed(text.data(), text.size());
  } else {
    for (size_t at = 0; at < text.size(); at += piece)
      p.feed(text.data() + at, std::min(piece, text.size() - at));
  }
  return p.finish();
}

const char* const sample =
    ";A Nodelist for Friday, January 1, 2027 -- Day number 001 : 12345\r\n"
    ";\r\n"
    "Zone,2,Europe,Somewhere,Zone_Coordinator,-Unpublished-,300,CM\r\n"
    "Region,24,Germany,Berlin,Rita_Region,49-30-1,9600,CM\r\n"
    "Host,2400,Berlin_Net,Berlin,Hans_Host,49-30-2,9600,CM\r\n"
    ",1,First_Node,Berlin,Anna_Node,49-30-3,9600,CM\r\n"
    "Hub,100,The_Hub,Berlin,Hugo_Hub,49-30-4,9600,CM\r\n"
    "Pvt,2,Private,Berlin,Paula_Private,-Unpublished-,300\r\n"
    "Hold,3,Held,Berlin,Holger_Hold,49-30-5,300\r\n"
    "Down,4,Gone,Berlin,Dora_Down,49-30-6,300\r\n"
    "Zone,3,Oceania,There,Zed,-Unpublished-,300\r\n"
    "Host,712,Sydney,Sydney,Sid,61-2-1,9600\r\n"
    ",5,Five,Sydney,Fifi,61-2-2,9600\r\n"
    "\x1A";

TEST(NodelistReader, EveryKindOfLineListsItsAddress) {
  nodelist_reading r = parse(sample);
  EXPECT_EQ(r.skipped, 0u);
  struct listed_case {
    uint16_t zone, net, node;
    const char* sysop;
  } cases[] = {
      {2, 2, 0, "Zone Coordinator"}, {2, 24, 0, "Rita Region"},
      {2, 2400, 0, "Hans Host"},     {2, 2400, 1, "Anna Node"},
      {2, 2400, 100, "Hugo Hub"},    {2, 2400, 2, "Paula Private"},
      {2, 2400, 3, "Holger Hold"},   {2, 2400, 4, "Dora Down"},
      {3, 3, 0, "Zed"},              {3, 712, 0, "Sid"},
      {3, 712, 5, "Fifi"},
  };
  EXPECT_EQ(r.table.size(), std::size(cases));
  for (const listed_case& c : cases) {
    EXPECT_TRUE(r.table.listed(c.zone, c.net, c.node))
        << c.zone << ":" << c.net << "/" << c.node;
    EXPECT_EQ(r.table.sysop(c.zone, c.net, c.node), c.sysop);
  }
  // The node numbers of one net are not those of another, nor of another
  // zone; a Region's nodes would be listed under the region's net.
  for (auto [zone, net, node] : {std::tuple{2, 2400, 5}, {3, 2400, 1},
                                 {2, 712, 5}, {2, 24, 1}, {1, 2400, 1}})
    EXPECT_FALSE(r.table.listed(uint16_t(zone), uint16_t(net),
                                uint16_t(node)));
}

TEST(NodelistReader, PiecesOfAnySizeReadAlike) {
  const nodelist_reading whole = parse(sample);
  for (size_t piece : {1u, 2u, 7u, 64u}) {
    nodelist_reading r = parse(sample, piece);
    EXPECT_EQ(r.table.size(), whole.table.size()) << piece;
    EXPECT_EQ(r.table.sysop(2, 2400, 100), "Hugo Hub") << piece;
  }
}

// Each damaged line is skipped and named by its number; the good lines
// around it still count.
TEST(NodelistReader, DamagedLinesAreSkippedAndNamed) {
  struct damaged_case {
    const char* line;
    const char* why;
  } cases[] = {
      {"Bogus,7,X,Y,Z,1,300", "an unknown keyword"},
      {",0,X,Y,Z,1,300", "node number 0"},
      {",65536,X,Y,Z,1,300", "a number above 16 bits"},
      {",12a,X,Y,Z,1,300", "a number with a letter"},
      {",,X,Y,Z,1,300", "no number"},
      {",8,X,Y", "no sysop field"},
      {",9,X,Y,Bad\x01Name,1,300", "a control character in the name"},
      {" ,10,X,Y,Z,1,300", "a blank for a keyword"},
  };
  for (const damaged_case& c : cases) {
    std::string text = "Zone,2,Z,Z,Z,1,300\r\nHost,280,H,H,H,1,300\r\n" +
                       std::string(c.line) + "\r\n,7,N,N,Nina,1,300\r\n";
    nodelist_reading r = parse(text);
    EXPECT_EQ(r.skipped, 1u) << c.why;
    EXPECT_EQ(r.first_skipped, std::vector<uint32_t>{3}) << c.why;
    EXPECT_TRUE(r.table.listed(2, 280, 7)) << c.why;
    EXPECT_EQ(r.table.size(), 3u) << c.why;
  }
}

// Nodes after a Zone or Host line that does not parse would be listed under
// the wrong zone or net: they are skipped until the next good one.
TEST(NodelistReader, NodesWithoutTheirZoneOrNetAreSkipped) {
  nodelist_reading r = parse(
      ",1,Before,Any,Zed,1,300\n"         // 1: no zone yet
      "Zone,2,Z,Z,Z,1,300\n"              // 2
      ",2,InZone,Any,Zed,1,300\n"         // 3: the zone's own net, 2:2/2
      "Host,280,H,H,H,1,300\n"            // 4
      "Host,28x,H,H,H,1,300\n"            // 5: damaged
      ",3,Lost,Any,Zed,1,300\n"           // 6: its net unknown
      "Host,281,H,H,H,1,300\n"            // 7
      ",4,Found,Any,Zed,1,300\n"          // 8
      "Zone,x,Z,Z,Z,1,300\n"              // 9: damaged
      "Host,100,H,H,H,1,300\n"            // 10: its zone unknown
      ",5,Lost,Any,Zed,1,300\n"           // 11
      ",6,Lost,Any,Zed,1,300\n");         // 12
  EXPECT_EQ(r.skipped, 7u);
  EXPECT_EQ(r.first_skipped, (std::vector<uint32_t>{1, 5, 6, 9, 10}));
  EXPECT_TRUE(r.table.listed(2, 281, 4));
  EXPECT_TRUE(r.table.listed(2, 2, 2));
  EXPECT_FALSE(r.table.listed(2, 280, 3));
  EXPECT_FALSE(r.table.listed(2, 281, 3));
  EXPECT_EQ(r.table.size(), 5u);  // 2:2/0, 2:2/2, 2:280/0, 2:281/0, 2:281/4
  EXPECT_EQ(nodelist_log_line("NODELIST.001", r),
            "Nodelist \"NODELIST.001\" read: 5 addresses; 7 lines that do "
            "not parse skipped: 1, 5, 6, 9, 10 and 2 more.\n");
}

TEST(NodelistReader, CommentsBlankLinesAndWhatFollowsCtrlZAreNotLines) {
  nodelist_reading r = parse(
      ";S comment\r\n\r\n\nZone,2,Z,Z,Zoe,1,300\r\n;A another\r\n"
      "\x1A" "Bogus line after the end\r\n,1,X,Y,Z\r\n");
  EXPECT_EQ(r.skipped, 0u);
  EXPECT_EQ(r.table.size(), 1u);
  EXPECT_EQ(nodelist_log_line("N", r), "Nodelist \"N\" read: 1 address.\n");
  // No end of line after the last line, and bare LFs.
  r = parse("Zone,2,Z,Z,Zoe,1,300\n,1,X,Y,Last");
  EXPECT_TRUE(r.table.listed(2, 2, 1));
  EXPECT_EQ(r.table.sysop(2, 2, 1), "Last");
}

TEST(NodelistReader, LongNamesAndLinesAreCutAndTwinsKeepTheFirst) {
  const std::string long_name(60, 'n');
  const std::string flags(5000, 'F');
  nodelist_reading r = parse(
      "Zone,2,Z,Z,Zoe,1,300\n,1,X,Y," + long_name + ",1,300," + flags +
      "\n,2,X,Y,Kept_First,1\n,2,X,Y,Second,1\n"
      // The sysop field runs past the bytes kept: it cannot be told.
      ",3,X,Y," + flags + "\n" +
      ";" + flags + "\n,4,X,Y,After\n");
  EXPECT_EQ(r.table.sysop(2, 2, 1), long_name.substr(0, 35));
  EXPECT_EQ(r.table.sysop(2, 2, 2), "Kept First");
  EXPECT_EQ(r.first_skipped, std::vector<uint32_t>{5});
  EXPECT_TRUE(r.table.listed(2, 2, 4));
}

TEST(NodelistReader, EmptySysopIsListedWithoutAName) {
  nodelist_reading r = parse("Zone,2,Z,Z,,1,300\n");
  EXPECT_TRUE(r.table.listed(2, 2, 0));
  EXPECT_EQ(r.table.sysop(2, 2, 0), "");
}

TEST(ReadNodelist, AMissingFileSaysWhy) {
  testing::CaptureEnv env;
  nodelist_reading r = read_nodelist(env, "/nonexistent/NODELIST.001");
  EXPECT_FALSE(r.read);
  EXPECT_EQ(r.error, "No such file or directory");
}

// Newness by day number: up to 31 days ahead of today is newer than today,
// the rest older, counted back round the year.
TEST(ChooseNodelist, NewnessRoundTheTurnOfTheYear) {
  struct newness_case {
    int day, today, newness;
  } cases[] = {
      {100, 100, 0},  {93, 100, -7},   {107, 100, 7},   {131, 100, 31},
      {132, 100, -334}, {1, 3, -2},    {365, 3, -4},    {366, 3, -3},
      {1, 362, 5},    {358, 362, -4},  {366, 366, 0},   {1, 366, 1},
  };
  for (const newness_case& c : cases)
    EXPECT_EQ(nodelist_newness(c.day, c.today), c.newness)
        << c.day << " on day " << c.today;
}

TEST(ChooseNodelist, TheNewestOfTheNameWithADayNumber) {
  struct choice_case {
    int today;
    std::vector<const char*> days;  // the extensions of NODELIST.nnn there
    const char* chosen;
  } cases[] = {
      {2, {"358", "365", "001"}, "001"},   // the new year's first list
      {1, {"358", "365", "001"}, "001"},
      {364, {"351", "358"}, "358"},
      {364, {"358", "365"}, "365"},        // one day early
      {340, {"330", "001"}, "001"},        // 27 days early, past the year
      {300, {"299", "332"}, "299"},        // 32 days ahead is too far
      {100, {"093", "100"}, "100"},
      {366, {"359", "366", "001"}, "001"},  // a leap year's last day
  };
  for (const choice_case& c : cases) {
    testing::TempDir dir;
    // Other names of the directory are never taken.
    for (const char* other : {"NODELIST.ZIP", "NODELIST.1234", "NODELIST.000",
                              "NODELIST.367", "NODEDIFF.002", "XNODELIST.002",
                              "NODELIST.02"})
      testing::write_file(dir.file(other), "Zone,2,Z,Z,Z\n");
    for (const char* day : c.days)
      testing::write_file(dir.file(std::string("NODELIST.") + day), "");
    testing::CaptureEnv env;
    nodelist_choice got = choose_nodelist(env, dir.file("NODELIST.*"), c.today);
    EXPECT_TRUE(got.found);
    EXPECT_EQ(got.path, dir.file(std::string("NODELIST.") + c.chosen))
        << "day " << c.today;
  }
  // A name without the ".*" extension is taken as given.
  testing::CaptureEnv env;
  nodelist_choice plain = choose_nodelist(env, "/x/NODELIST.358", 2);
  EXPECT_TRUE(plain.found);
  EXPECT_EQ(plain.path, "/x/NODELIST.358");
}

TEST(ChooseNodelist, TwinsByTimeOfChangeAndNoneFound) {
  testing::TempDir dir;
  testing::write_file(dir.file("nodelist.100"), "older");
  testing::write_file(dir.file("NODELIST.100"), "newer");
  testing::CaptureEnv env;
  timespec old_time{1000000000, 0};
  ASSERT_TRUE(env.set_mtime(dir.file("nodelist.100"), old_time, nullptr));
  nodelist_choice got = choose_nodelist(env, dir.file("NODELIST.*"), 101);
  EXPECT_EQ(got.path, dir.file("NODELIST.100"));
  timespec older_still{900000000, 0};
  ASSERT_TRUE(env.set_mtime(dir.file("NODELIST.100"), older_still, nullptr));
  got = choose_nodelist(env, dir.file("NODELIST.*"), 101);
  EXPECT_EQ(got.path, dir.file("nodelist.100"));

  nodelist_choice none = choose_nodelist(env, dir.file("NODEDIFF.*"), 101);
  EXPECT_FALSE(none.found);
  EXPECT_FALSE(none.error.empty());
  nodelist_choice no_dir = choose_nodelist(env, "/nonexistent/NODELIST.*", 1);
  EXPECT_FALSE(no_dir.found);
}

}  // namespace
}  // namespace vyx
