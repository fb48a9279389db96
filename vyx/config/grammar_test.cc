// Tests of the configuration grammar: sections, keys, value kinds, IDS
// letters, areas and every error with its position.
#include "vyx/config/grammar.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vyx/config/catalogue.h"
#include "tests/support/process.h"
#include "tests/support/config_test_support.h"

namespace vyx::testing {
namespace {

// The general section alone, cut before "sets:".
std::string general_only() {
  std::string t = ConfigText().text();
  // If the marker were absent, find() would give npos and the whole text would come back, so cases
  // built on this depend on ConfigText writing "sets:".
  return t.substr(0, t.find("sets:"));
}

struct ErrorCase {
  const char* name;
  std::function<std::string()> text;
  int code;
  // Carries its own newline. Where a position is checked, expect_stop() adds another, so the
  // report must hold an empty line after the message.
  std::string message;
  // The reported position: the line holding `needle`, and the column. No
  // needle: only the message is checked.
  std::string needle = {};
  // The column is where reading had stopped: one past the token if more follows on the line,
  // otherwise the line's length. "Foo.Bar = 1" is reported at 8, as the key has 7 characters, and
  // "Log.Level = x" at 13, its full length.
  unsigned column = 0;
};

std::string with(const std::function<void(ConfigText&)>& edit) {
  ConfigText t;
  edit(t);
  return t.text();
}

// Returns void because a failed ASSERT_NE leaves the function by a plain return. That ends this
// case alone; the caller's loop goes on to the next.
void expect_stop(const ErrorCase& c, bool test_mode = false) {
  SCOPED_TRACE(c.name);
  std::string text = c.text();
  ConfigReader r;
  r.cx.run.test_mode = test_mode;
  r.open(text);
  EXPECT_EQ(r.parse(), c.code);
  std::string want = c.message;
  if (c.needle.empty()) {
    EXPECT_NE(r.env.err.find(want), std::string::npos) << r.env.err;
    return;
  } else {
    unsigned line = line_of(text, c.needle);
    ASSERT_NE(line, 0u) << c.needle;
    want = error_at("Vyx.Cfg", line, c.column) + c.message + "\n";
  }
  // Compares as many bytes as are expected: the output must start with the position and the
  // message, and whatever follows is left open.
  EXPECT_EQ(r.env.err.substr(0, want.size()), want);
}

// The sections are demanded in the order general, sets, default, and the token found in place of
// the due header gives the position. An empty quoted string is a token of length zero and not the
// end of input, so it gives 12 and not 14. A bare "default:" gives 16 and not 14, since the end of
// input also ends that section and its keys are then found missing.
TEST(GrammarTest, SectionErrors) {
  const std::vector<ErrorCase> cases = {
      {"empty file", [] { return std::string(); }, 14, "Unexpected EOF.\n"},
      {"comments only", [] { return std::string("; nothing\n"); }, 14,
       "Unexpected EOF.\n"},
      {"empty quoted string as the first general key",
       [] { return std::string("general:\n\"\" = 1\n"); }, 12,
       "Invalid field name: \"\".\n", "\"\" = 1", 3},
      {"no general section", [] { return std::string("sets:\ndefault:\n"); }, 9,
       "General section missing from config file.\n", "sets:", 5},
      {"file ends after the general entries", general_only, 10,
       "Set section missing from config file.\n", "Stat.Max_Nr_To_Node", 23},
      {"sets: and nothing after it",
       [] { return general_only() + "sets:\n"; }, 14, "Unexpected EOF.\n",
       "sets:", 5},
      {"no default section",
       [] { return general_only() + "sets:\nA = 1\narea: Echoes = X\n"; }, 11,
       "Default section missing from config file.\n", "area:", 6},
      {"file ends right after default:",
       [] { return with([](ConfigText& t) { t.defaults.clear(); }); }, 16,
       "Field \"System.Domain\" must be specified.\n", "default:", 8},
  };
  for (const ErrorCase& c : cases) expect_stop(c);
}

// A repeated key is reported in the table's spelling, so log.level gives "Log.Level". A missing
// key shows when its section ends: without Log.File the position is that of the "sets:" header,
// without Origin.Default_MsgId the end of the last entry. Date.One_Space_OK takes no letters, so
// the IS after it is read as the next key and gives 12, not 24.
TEST(GrammarTest, KeyErrors) {
  // A needle has to pick out the reported line alone. "Log.Level = 3" does so by its value, as the
  // general section has 2 there, and "from.empty" by its case.
  const std::vector<ErrorCase> cases = {
      {"unknown general key",
       [] { return with([](ConfigText& t) { t.general.push_back("Foo.Bar = 1"); }); },
       12, "Invalid field name: \"Foo.Bar\".\n", "Foo.Bar", 8},
      {"general key in the default section",
       [] { return with([](ConfigText& t) { t.defaults.push_back("Log.Level = 3"); }); },
       12, "Invalid field name: \"Log.Level\".\n", "Log.Level = 3", 10},
      {"general key twice, other case",
       [] { return with([](ConfigText& t) { t.general.push_back("log.level = 3"); }); },
       28, "\"Log.Level\" already defined.\n", "log.level", 10},
      {"default key twice",
       [] { return with([](ConfigText& t) { t.defaults.push_back("from.empty = n"); }); },
       28, "\"From.Empty\" already defined.\n", "from.empty", 11},
      {"no equals sign",
       [] { return with([](ConfigText& t) { t.set("Log.Level", "Log.Level 2"); }); },
       15, "Expected \"=\".\n", "Log.Level 2", 11},
      {"no value at the end",
       [] { return general_only() + "Stat.File ="; }, 14, "Unexpected EOF.\n",
       "Stat.File", 11},
      {"missing general key",
       [] { return with([](ConfigText& t) { t.remove("Log.File"); }); }, 16,
       "Field \"Log.File\" must be specified.\n", "sets:", 5},
      {"Origin.Default_MsgId left out",
       [] { return with([](ConfigText& t) { t.remove("Origin.Default_MsgId"); }); },
       16, "Field \"Origin.Default_MsgId\" must be specified.\n", "Info.Zones", 18},
      {"letters on a key that takes none",
       [] { return with([](ConfigText& t) { t.set("Date.One_Space_OK", "Date.One_Space_OK = y IS"); }); },
       12, "Invalid field name: \"IS\".\n", "Date.One_Space_OK", 24},
  };
  for (const ErrorCase& c : cases) expect_stop(c);
}

// Builds a case in which one entry of the base text is replaced. `line` is both the new entry and
// the needle, so it has to be a single line.
ErrorCase value_case(const char* name, const std::string& key,
                     const std::string& line, int code,
                     const std::string& message, unsigned column) {
  // The outer lambda copies `key` and `line` because it runs after this function has returned; the
  // inner one may hold references, as with() calls it before returning.
  return {name, [=] { return with([&](ConfigText& t) { t.set(key, line); }); },
          code, message, line, column};
}

// Code 18 is for text that is not a number, 19 for a number outside the key's range. The large
// numbers show that the range is judged on the value as written: 65536 cut to 16 bits and
// 4294967296 cut to 32 bits would both become 0, which System.Node and System.Point accept.
TEST(GrammarTest, ValueErrors) {
  // One byte over each limit, 35 and 71. The quotes do not count towards the length but do towards
  // the column: 15 characters of "System.Sysop = ", 36 letters and two quotes make 53.
  const std::string sysop36 = "\"" + std::string(36, 's') + "\"";
  const std::string subject72 = "\"" + std::string(72, 'x') + "\"";
  const std::vector<ErrorCase> cases = {
      value_case("letters for a number", "Log.Level", "Log.Level = x", 18,
                 "Field \"Log.Level\" must be numeric.\n", 13),
      value_case("a sign", "Message.Length", "Message.Length = -1", 18,
                 "Field \"Message.Length\" must be numeric.\n", 19),
      value_case("digits and letters", "System.Node", "System.Node = 5x", 18,
                 "Field \"System.Node\" must be numeric.\n", 16),
      value_case("above the bound", "Log.Level", "Log.Level = 5", 19,
                 "Field \"Log.Level\" must be numeric between 0 and 4.\n", 13),
      value_case("below the bound", "System.Zone", "System.Zone = 0", 19,
                 "Field \"System.Zone\" must be numeric between 1 and 255.\n", 15),
      value_case("beyond 16 bits", "System.Net", "System.Net = 65536", 19,
                 "Field \"System.Net\" must be numeric between 1 and 65535.\n", 18),
      value_case("beyond 64 bits", "System.Net",
                 "System.Net = 99999999999999999999999", 19,
                 "Field \"System.Net\" must be numeric between 1 and 65535.\n", 36),
      value_case("node beyond 16 bits", "System.Node", "System.Node = 65536", 19,
                 "Field \"System.Node\" must be numeric between 0 and 65535.\n", 19),
      value_case("point beyond 32 bits", "System.Point",
                 "System.Point = 4294967296", 19,
                 "Field \"System.Point\" must be numeric between 0 and 65535.\n", 25),
      value_case("zero or between", "Date.Old", "Date.Old = 14 I", 19,
                 "Field \"Date.Old\" must be zero or between 15 and 255.\n", 14),
      // The bounds on notices are optional, but bounded when given.
      {"a bound on notices above its bound",
       [] {
         return with([](ConfigText& t) {
           t.general.push_back("Info.Max_Per_Run = 10001");
         });
       },
       19, "Field \"Info.Max_Per_Run\" must be numeric between 0 and 10000.\n",
       "Info.Max_Per_Run", 24},
      value_case("yes for y", "Log.Error_Stats", "Log.Error_Stats = yes", 24,
                 "\"Log.Error_Stats\" must be \"y\" or \"n\".\n", 21),
      value_case("empty sysop", "System.Sysop", "System.Sysop = \"\"", 30,
                 "Field \"System.Sysop\" must be a string between 1 and 35 bytes.\n", 17),
      value_case("sysop of 36 bytes", "System.Sysop", "System.Sysop = " + sysop36, 30,
                 "Field \"System.Sysop\" must be a string between 1 and 35 bytes.\n", 53),
      value_case("subject of 72 bytes", "Info_Message.Pass_Subject",
                 "Info_Message.Pass_Subject = " + subject72, 30,
                 "Field \"Info_Message.Pass_Subject\" must be a string between 1 and 71 bytes.\n",
                 102),
      value_case("undefined set", "From.Alphabet", "From.Alphabet = Nope IS", 23,
                 "Set \"Nope\" not defined.\n", 21),
      value_case("letter not I, D or S", "Message.Length",
                 "Message.Length = 16000 IX", 24, "Illegal IDS.\n", 25),
      // The letters are consumed before they are weighed against the key,
      // so the position is that of the next key.
      {"D for Body.Alphabet",
       [] { return with([](ConfigText& t) { t.set("Body.Alphabet", "Body.Alphabet = Names D"); }); },
       24, "Illegal IDS.\n", "Gated_Origin.Sequence", 22},
  };
  for (const ErrorCase& c : cases) expect_stop(c);
}

ErrorCase area_case(const char* name, const std::string& tail, int code,
                    const std::string& message, const std::string& needle,
                    unsigned column) {
  return {name, [=] { return with([&](ConfigText& t) { t.tail = tail; }); },
          code, message, needle, column};
}

// A repeated area name is quoted as the file writes it, "a" and not "A", though the comparison
// ignores case. Names of earlier areas count as well as those in the same header. Keys are counted
// afresh for an area: the default section already gives Date.New, yet it takes a second one inside
// the area to get 28.
TEST(GrammarTest, AreaErrors) {
  const std::vector<ErrorCase> cases = {
      area_case("name twice in one area", "area: Echoes = A, a\n", 27,
                "\"a\" already defined.\n", "Echoes = A, a", 19),
      area_case("name of an earlier area", "area: Echoes = A\narea: Echoes = B, a\n",
                27, "\"a\" already defined.\n", "Echoes = B", 19),
      area_case("no Echoes", "area: Names = A\n", 15, "Expected \"Echoes\".\n",
                "area: Names", 12),
      area_case("no equals sign", "area: Echoes A\n", 15, "Expected \"=\".\n",
                "area: Echoes A", 14),
      area_case("file ends after area:", "area:", 14, "Unexpected EOF.\n",
                "area:", 5),
      area_case("file ends after a comma", "area: Echoes = A,\n", 14,
                "Unexpected EOF.\n", "area:", 17),
      area_case("unknown key", "area: Echoes = A Foo.Bar = 1\n", 12,
                "Invalid field name: \"Foo.Bar\".\n", "area:", 25),
      area_case("bad letters", "area: Echoes = A\nMessage.Length = 9000 Q\n", 24,
                "Illegal IDS.\n", "Message.Length = 9000 Q", 23),
      area_case("key twice", "area: Echoes = A Date.New = y Date.New = n\n", 28,
                "\"Date.New\" already defined.\n", "area:", 39),
      {"unterminated quotes", [] { return with([](ConfigText& t) { t.tail = "area: Echoes = \"A"; }); },
       3, "End of input in quoted string.\nToken:  \"A\"\n"},
  };
  for (const ErrorCase& c : cases) expect_stop(c);
}

// Reads the unedited base text. Later tests edit that same text, so the values seen here are also
// the ones they get for keys they leave alone.
TEST(GrammarTest, MinimalConfigurationFillsTheRecords) {
  ConfigReader r;
  r.open(ConfigText().text());
  // parse() gives -1 when nothing stopped the run. After a stop the records may be half filled, so
  // the test ends here instead of reading them.
  ASSERT_EQ(r.parse(), -1) << r.env.err;
  const general_info_t& g = r.cx.config.general_info;
  EXPECT_EQ(g.Info_Message_Kill_Sent, 1);
  EXPECT_EQ(g.Log_Level, 2);
  EXPECT_STREQ(g.Log_File, "Vyx.Log");
  EXPECT_EQ(g.Log_Screen_Level, 1);
  EXPECT_EQ(g.Log_Error_Stats, 1);
  EXPECT_EQ(g.Mail_Error_Stats, 0);
  EXPECT_STREQ(g.Mail_Inbound, "inbound");
  EXPECT_STREQ(g.Mail_Bad_Area, "BAD_MSGS");
  EXPECT_EQ(g.Stat_Max_Nr_To_Node, 3);
  EXPECT_EQ(g.Stat_File, nullptr);
  EXPECT_EQ(g.Ignore_Illegal_Packet_Ending, 0);
  EXPECT_EQ(g.Ignore_Pkt_To, nullptr);
  EXPECT_EQ(g.Ignore_Pkt_From, nullptr);
  // Not given, the bounds on notices hold their defaults, not "no bound".
  EXPECT_EQ(g.Info_Max_Per_Packet, 50);
  EXPECT_EQ(g.Info_Max_Per_Run, 200);

  const message_settings& d = r.cx.config.def;
  EXPECT_STREQ(d.System_Domain, "fidonet");
  EXPECT_EQ(d.System_Zone, 2);
  EXPECT_EQ(d.System_Net, 280);
  EXPECT_EQ(d.System_Node, 5);
  EXPECT_EQ(d.System_Point, 0);
  EXPECT_EQ(d.System_Private_Net, 0);
  EXPECT_STREQ(d.System_Sysop, "Example Sysop");
  EXPECT_STREQ(d.Info_Message_Pass_File, "Pass.Tpl");
  EXPECT_STREQ(d.Info_Message_Delete_Subject, "Your deleted message");
  EXPECT_EQ(d.Message_Length, 16000);
  EXPECT_EQ(d.Message_Length_ids, ids_I | ids_S);
  ASSERT_NE(d.From_Alphabet, nullptr);
  EXPECT_STREQ(d.From_Alphabet->name, "Names");
  EXPECT_EQ(d.Subject_Empty, 0);
  EXPECT_EQ(d.Subject_Empty_ids, 0);  // no letters: the check is off
  EXPECT_EQ(d.Date_Old, 60);
  EXPECT_EQ(d.Date_Old_ids, ids_I);
  EXPECT_EQ(d.Body_Alphabet_ids, ids_S);
  EXPECT_EQ(d.Origin_Default_Zone, 1);
  EXPECT_EQ(d.Seen_By_Max_Nodes, 300);
  EXPECT_EQ(d.End_Sequence_ids, ids_I | ids_S);
  ASSERT_NE(d.Info_Zones, nullptr);
  EXPECT_STREQ(d.Info_Zones->name, "Zones");
  EXPECT_EQ(d.Origin_Zones, d.Info_Zones);  // one set, shared
  EXPECT_EQ(r.cx.config.echo_list, nullptr);
  // No area: every message gets the default settings.
  EXPECT_EQ(&find_area_settings(r.cx, "ANY", 3), &r.cx.config.def);
}

// Besides values at the ends of their ranges, this covers forms the reader has to accept: keys in
// any case, "=" without blanks, two entries on one line and one entry spread over three. Line ends
// therefore do not separate entries.
TEST(GrammarTest, ValuesAcceptedAtTheirEdges) {
  const std::string sysop35 = "\"" + std::string(15, 'a') + " " + std::string(19, 'b') + "\"";
  ConfigReader r;
  r.open(with([&](ConfigText& t) {
    t.set("Log.Level", "LOG.LEVEL = 4");
    t.set("Info_Message.Kill_Sent", "info_message.kill_sent = N");
    t.set("Log.Error_Stats", "Log.Error_Stats=Y");
    t.general.push_back("Stat.File = Vyx.Sta Ignore_Illegal_Packet_Ending = y");
    t.set("Date.Old", "Date.Old = 0 I");
    t.set("System.Sysop", "System.Sysop = " + sysop35);
    t.set("System.Node", "System.Node = 65535");
    // Nine digits, but a value of 65535: leading zeros do not count against the range.
    t.set("System.Net", "System.Net = 000065535");
    t.defaults.push_back("System.Private_Net\n=\n 1");
    t.general.push_back("Info.Max_Per_Packet = 0");
    t.general.push_back("info.max_per_run = 10000");
  }));
  ASSERT_EQ(r.parse(), -1) << r.env.err;
  const general_info_t& g = r.cx.config.general_info;
  EXPECT_EQ(g.Log_Level, 4);
  EXPECT_EQ(g.Info_Message_Kill_Sent, 0);
  EXPECT_EQ(g.Log_Error_Stats, 1);
  EXPECT_STREQ(g.Stat_File, "Vyx.Sta");
  EXPECT_EQ(g.Ignore_Illegal_Packet_Ending, 1);
  // A 0 given in the file has to stay 0 and not turn into 50, the default of a key left out.
  EXPECT_EQ(g.Info_Max_Per_Packet, 0);
  EXPECT_EQ(g.Info_Max_Per_Run, 10000);
  const message_settings& d = r.cx.config.def;
  EXPECT_EQ(d.Date_Old, 0);
  EXPECT_EQ(std::string(d.System_Sysop).size(), 35u);
  EXPECT_EQ(d.System_Node, 65535);
  EXPECT_EQ(d.System_Net, 65535);
  EXPECT_EQ(d.System_Private_Net, 1);
}

// Each case replaces one entry and checks the letters of both keys. The key not named in `line`
// keeps those of the base text, IS for From.Empty and S for Body.Alphabet, unless test mode
// changes them.
struct IdsCase {
  std::string line;  // the entry of From.Empty or Body.Alphabet
  bool test_mode;
  uint8_t from_empty;  // stored letters of From.Empty
  uint8_t body;        // and of Body.Alphabet
};

// Letters may repeat and come in any order: SIS sets the same two bits as IS. "y D" and a bare "y"
// both end as 0, so a D in the file leaves no trace in the record.
TEST(GrammarTest, IdsLetters) {
  const std::vector<IdsCase> cases = {
      // The next key is never taken for letters.
      {"From.Empty = y", 0, 0, ids_S},
      {"From.Empty = y IS", 0, ids_I | ids_S, ids_S},
      {"From.Empty = y is", 0, ids_I | ids_S, ids_S},
      {"From.Empty = y I", 0, ids_I, ids_S},
      {"From.Empty = y SIS", 0, ids_I | ids_S, ids_S},
      // D is accepted but never stored.
      {"From.Empty = y D", 0, 0, ids_S},
      {"From.Empty = y DS", 0, ids_S, ids_S},
      {"From.Empty = y IDS", 0, ids_I | ids_S, ids_S},
      {"Body.Alphabet = Names IS", 0, ids_I | ids_S, ids_I | ids_S},
      {"Body.Alphabet = Names", 0, ids_I | ids_S, 0},
      // Test mode stores S alone, with or without letters.
      {"From.Empty = y", 1, ids_S, ids_S},
      {"From.Empty = y I", 1, ids_S, ids_S},
      {"From.Empty = y D", 1, ids_S, ids_S},
      {"Body.Alphabet = Names I", 1, ids_S, ids_S},
  };
  for (const IdsCase& c : cases) {
    SCOPED_TRACE(c.line + (c.test_mode ? " (test mode)" : ""));
    ConfigReader r;
    r.cx.run.test_mode = c.test_mode;
    std::string key = c.line.substr(0, c.line.find(' '));
    r.open(with([&](ConfigText& t) { t.set(key, c.line); }));
    ASSERT_EQ(r.parse(), -1) << r.env.err;
    EXPECT_EQ(r.cx.config.def.From_Empty_ids, c.from_empty);
    EXPECT_EQ(r.cx.config.def.Body_Alphabet_ids, c.body);
  }
}

TEST(GrammarTest, IllegalLettersStopEvenInTestMode) {
  // The letters are checked even though test mode would store S in their place, so the X still
  // gives 24. Column 17 is the length of the line.
  expect_stop(value_case("letters in test mode", "From.Empty",
                         "From.Empty = y IX", 24, "Illegal IDS.\n", 17),
              1);
}

// An area's record starts with the values of the default section, and the area's own keys then
// overwrite single fields. The default section therefore has to be complete before the first area
// is read.
TEST(GrammarTest, AreasInheritTheDefaultSection) {
  ConfigReader r;
  r.open(with([](ConfigText& t) {
    t.tail =
        "area: Echoes = FIDO_TECH, Os2\n"
        "  Message.Length = 9000 I\n"
        "  Path.Empty = n\n"  // followed by a header: keeps the default letters
        "area: echoes = EMPTY\n"
        "AREA: Echoes = LAST From.Empty = n";  // at the end: letters empty
  }));
  ASSERT_EQ(r.parse(), -1) << r.env.err;
  const ConfigState& c = r.cx.config;
  const message_settings& tech = find_area_settings(r.cx, "fido_tech", 9);
  EXPECT_EQ(&tech, &find_area_settings(r.cx, "OS2", 3));  // one record
  EXPECT_NE(&tech, &c.def);
  EXPECT_EQ(tech.Message_Length, 9000);
  EXPECT_EQ(tech.Message_Length_ids, ids_I);
  EXPECT_EQ(tech.Path_Empty, 0);
  EXPECT_EQ(tech.Path_Empty_ids, c.def.Path_Empty_ids);
  EXPECT_EQ(c.def.Path_Empty, 1);
  // Everything not given comes from the default section.
  EXPECT_EQ(tech.System_Sysop, c.def.System_Sysop);
  EXPECT_EQ(tech.System_Node, c.def.System_Node);
  // The pointers are equal, not just the texts behind them: an area shares the strings and sets of
  // the default section, so these must live as long as the records.
  EXPECT_EQ(tech.Info_Message_Pass_File, c.def.Info_Message_Pass_File);
  EXPECT_EQ(tech.From_Alphabet, c.def.From_Alphabet);
  EXPECT_EQ(tech.Date_Old_ids, c.def.Date_Old_ids);
  // An area without entries is the default settings.
  const message_settings& empty = find_area_settings(r.cx, "Empty", 5);
  // memcmp compares padding bytes too, so the area's record has to match the default one byte for
  // byte, gaps included.
  EXPECT_EQ(std::memcmp(&empty, &c.def, sizeof empty), 0);
  const message_settings& last = find_area_settings(r.cx, "LAST", 4);
  EXPECT_EQ(last.From_Empty, 0);
  EXPECT_EQ(last.From_Empty_ids, 0);
  // Names are compared whole.
  EXPECT_EQ(&find_area_settings(r.cx, "FIDO_TECH", 4), &c.def);
  // OS2X begins with a known name, while the line above passes the four characters FIDO, which
  // begin one. Neither may match.
  EXPECT_EQ(&find_area_settings(r.cx, "OS2X", 4), &c.def);
  int names = 0;
  for (const echo_entry* a = c.echo_list; a; a = a->next) ++names;
  EXPECT_EQ(names, 4);
  EXPECT_STREQ(c.echo_list->area_name, "LAST");  // newest first
}

TEST(GrammarTest, ReadingEndsSilentlyAtAnotherHeaderAfterTheAreas) {
  ConfigReader r;
  // Nothing after extra: is read: not the bad key, the missing file or
  // the open quote.
  r.open(with([](ConfigText& t) {
    // If reading went on after "extra:", Foo.Bar would stop the run with 12 as an unknown key, and
    // the open quote with 3.
    t.tail = "area: Echoes = A\nextra:\nFoo.Bar = 1 @missing \"open";
  }));
  EXPECT_EQ(r.parse(), -1) << r.env.err;
  EXPECT_EQ(r.env.err, "");
}

TEST(GrammarTest, ConfigurationFromIndirectFiles) {
  ConfigReader r;
  ConfigText t;
  std::string general;
  for (const auto& l : t.general) general += l + "\n";
  // The file is registered under the name that follows @ in the main text. It brings the
  // "general:" header and its entries; the main text then goes on at "sets:", so general values in
  // the record come from this file.
  r.env.files["general.cfg"] = "general:\n" + general;
  std::string full = t.text();
  r.open("@general.cfg\n" + full.substr(full.find("sets:")));
  ASSERT_EQ(r.parse(), -1) << r.env.err;
  EXPECT_EQ(r.cx.config.general_info.Stat_Max_Nr_To_Node, 3);
  EXPECT_EQ(r.cx.config.def.System_Node, 5);
}

TEST(GrammarTest, ExampleConfigurationLoads) {
  ConfigReader r;
  r.open(read_file(source_dir() + "/examples/Vyx.Cfg"));
  ASSERT_EQ(r.parse(), -1) << r.env.err;
  const ConfigState& c = r.cx.config;
  EXPECT_STREQ(c.general_info.Mail_Inbound, "inbound");
  EXPECT_STREQ(c.general_info.Log_File, "Vyx.Log");
  EXPECT_STREQ(c.general_info.Stat_File, "Vyx.Sta");
  EXPECT_STREQ(c.def.Info_Message_Pass_File, "Pass.Tpl");
  EXPECT_STREQ(c.def.Info_Message_Delete_File, "Delete.Tpl");
  EXPECT_STREQ(c.def.System_Sysop, "Example Sysop");
  EXPECT_EQ(c.def.System_Net, 280);
  EXPECT_EQ(c.def.System_Node, 5);
  // 2:280/50 and 51 (relative: 2:280/51), newest first.
  ASSERT_NE(c.general_info.Ignore_Pkt_To, nullptr);
  EXPECT_EQ(c.general_info.Ignore_Pkt_To->node, 51);
  ASSERT_NE(c.general_info.Ignore_Pkt_To->next, nullptr);
  EXPECT_EQ(c.general_info.Ignore_Pkt_To->next->node, 50);
  EXPECT_EQ(c.general_info.Ignore_Pkt_To->next->net, 280);
  const message_settings& sysop = find_area_settings(r.cx, "fidonews", 8);
  EXPECT_EQ(sysop.Message_Length, 60000);
  EXPECT_EQ(sysop.Seen_By_Max_Nodes, 2000);
  const message_settings& ascii = find_area_settings(r.cx, "ENGLISH_TUTOR", 13);
  EXPECT_EQ(ascii.Message_Length, 16000);
  EXPECT_STREQ(ascii.Subject_Alphabet->name, "Ascii");
  const message_settings& local = find_area_settings(r.cx, "R24_LOCAL", 9);
  EXPECT_EQ(local.Path_Max_Nodes_ids, 0);
  EXPECT_STREQ(local.Origin_Zones->name, "Europe");
  // Every high byte: Cyrillic of code page 866 (0x80 to 0xAF, 0xE0 to
  // 0xEF) and of Windows-1251, Latin-1, the lead and trail bytes of UTF-8.
  for (unsigned ch = 0x80; ch <= 0xFF; ++ch) {
    EXPECT_EQ(c.def.From_Alphabet->members[ch], 1) << ch;
    EXPECT_EQ(c.def.Subject_Alphabet->members[ch], 1) << ch;
    EXPECT_EQ(c.def.Origin_Alphabet->members[ch], 1) << ch;
  }
  for (unsigned ch : {0x01u, 0x07u, 0x09u, 0x1Bu, 0x7Fu})
    EXPECT_EQ(c.def.Subject_Alphabet->members[ch], 0) << ch;
  // Zone sets use the same table of flags as alphabets, indexed here by zone number. The loop
  // checks members and non-members alike: 1 to 6 and 21 are in, 0 is out.
  for (unsigned zone = 0; zone <= 255; ++zone)
    EXPECT_EQ(c.def.Origin_Zones->members[zone],
              (zone >= 1 && zone <= 6) || zone == 21)
        << zone;
}

// The key table as it is once a new check has brought keys of its own,
// which are optional: a yes/no key with letters, a number, a set and an
// option (taking the rows of four of today's keys, so the records fit).
default_table with_optional_keys() {
  default_table t = default_info_table;
  // Rewrites the row of the given key in the copy `t` and returns at the first match. A key found
  // in no row is reported by ADD_FAILURE, which lets the test run on.
  auto make_optional = [&](const char* key, key_need need) {
    for (info_table_entry& e : t)
      if (std::string(e.key) == key) {
        e.mandatory = need.mandatory;
        e.takes_default = true;
        e.default_value = need.value;
        e.default_ids = need.letters;
        return;
      }
    ADD_FAILURE() << key << " not in the table";
  };
  make_optional("End.Sequence", optional_with(0, ids_I | ids_D | ids_S));
  make_optional("Date.Old", optional_with(0, 0));
  make_optional("Body.Alphabet", optional_with(0, 0));
  make_optional("Seen_By.Node_Sort_OK", optional_with(1, 0));
  return t;
}

// stop_code() runs the call and gives the code it stopped with, or -1 if it came to its end, so
// results read like those of parse().
int parse_with(ConfigReader& r, const default_table& table) {
  return r.stop_code([&] { parse_config_file(r.cx.reader, table); });
}

TEST(GrammarTest, OptionalKeysTakeTheirDefaultsWhenLeftOut) {
  const std::vector<std::string> optional_keys = {
      "End.Sequence", "Date.Old", "Body.Alphabet", "Seen_By.Node_Sort_OK"};
  struct Case {
    const char* name;
    std::function<void(ConfigText&)> edit;
    bool test_mode;
    // End.Sequence and its letters, Date.Old and its letters, whether
    // Body.Alphabet names a set and its letters, Seen_By.Node_Sort_OK.
    uint8_t end, end_ids;
    uint16_t date_old;
    uint8_t date_old_ids;
    bool body_set;
    uint8_t body_ids, sort_ok;
  };
  const Case cases[] = {
      {"all left out: the defaults, D never stored",
       [&](ConfigText& t) { for (auto& k : optional_keys) t.remove(k); },
       false, 0, ids_I | ids_S, 0, 0, false, 0, 1},
      {"all given: their values",
       [](ConfigText&) {}, false, 1, ids_I | ids_S, 60, ids_I, true, ids_S, 1},
      {"given without letters: none, not the default's",
       [](ConfigText& t) {
         t.set("End.Sequence", "End.Sequence = y");
         t.set("Seen_By.Node_Sort_OK", "Seen_By.Node_Sort_OK = n");
       },
       false, 1, 0, 60, ids_I, true, ids_S, 0},
      {"left out in test mode: every check only saves",
       [&](ConfigText& t) { for (auto& k : optional_keys) t.remove(k); },
       true, 0, ids_S, 0, ids_S, false, ids_S, 1},
  };
  const default_table table = with_optional_keys();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigReader r;
    r.cx.run.test_mode = c.test_mode;
    r.open(with(c.edit));
    ASSERT_EQ(parse_with(r, table), -1) << r.env.err;
    const message_settings& d = r.cx.config.def;
    EXPECT_EQ(d.End_Sequence, c.end);
    EXPECT_EQ(d.End_Sequence_ids, c.end_ids);
    EXPECT_EQ(d.Date_Old, c.date_old);
    EXPECT_EQ(d.Date_Old_ids, c.date_old_ids);
    // A set key left out with the default value 0 has a null pointer. Which set a given key points
    // to is not compared here.
    EXPECT_EQ(d.Body_Alphabet != nullptr, c.body_set);
    EXPECT_EQ(d.Body_Alphabet_ids, c.body_ids);
    EXPECT_EQ(d.Seen_By_Node_Sort_OK, c.sort_ok);
  }
}

TEST(GrammarTest, AreasInheritTheDefaultsOfOptionalKeys) {
  ConfigReader r;
  r.open(with([](ConfigText& t) {
    t.remove("End.Sequence");
    t.remove("Date.Old");
    t.tail =
        "area: Echoes = OWN\n"
        "  Date.Old = 100 S\n"
        "area: Echoes = PLAIN\n"
        "  Message.Length = 9000 I\n";
  }));
  ASSERT_EQ(parse_with(r, with_optional_keys()), -1) << r.env.err;
  const message_settings& own = find_area_settings(r.cx, "OWN", 3);
  EXPECT_EQ(own.Date_Old, 100);
  EXPECT_EQ(own.Date_Old_ids, ids_S);
  EXPECT_EQ(own.End_Sequence_ids, ids_I | ids_S);
  const message_settings& plain = find_area_settings(r.cx, "PLAIN", 5);
  EXPECT_EQ(plain.Date_Old, 0);
  EXPECT_EQ(plain.Date_Old_ids, 0);
  EXPECT_EQ(plain.End_Sequence, 0);
  EXPECT_EQ(plain.End_Sequence_ids, ids_I | ids_S);
}

// An operator's configuration written before the new check came: the
// example without the new keys still loads, and a key that stays
// mandatory is still asked for.
TEST(GrammarTest, ConfigurationsWithoutANewOptionalKeyStillLoad) {
  std::string example = read_file(source_dir() + "/examples/Vyx.Cfg");
  std::string older;
  for (size_t at = 0; at < example.size();) {
    size_t end = example.find('\n', at);
    // The newline belongs to its line, hence the + 1; a last line without one runs to the end of
    // the text.
    end = end == std::string::npos ? example.size() : end + 1;
    std::string line = example.substr(at, end - at);
    // rfind() with position 0 can match only at the start of the line, so this tests a prefix. An
    // entry that is indented or follows another on its line would stay.
    if (line.rfind("End.Sequence", 0) != 0 && line.rfind("Date.Old", 0) != 0)
      older += line;
    at = end;
  }
  // Had no line been dropped, the text would be the example itself and the checks below would show
  // nothing about older files.
  ASSERT_LT(older.size(), example.size());
  {
    ConfigReader r;
    r.open(older);
    ASSERT_EQ(parse_with(r, with_optional_keys()), -1) << r.env.err;
    EXPECT_EQ(r.cx.config.def.End_Sequence_ids, ids_I | ids_S);
    EXPECT_EQ(r.cx.config.def.System_Node, 5);
  }
  // With today's table, where every check key is mandatory, the same file
  // ends as it always did.
  {
    ConfigReader r;
    r.open(older);
    // Both keys are missing from this text, but the first one found missing ends the run, and that
    // is Date.Old.
    EXPECT_EQ(r.parse(), 16);
    EXPECT_NE(r.env.err.find("Field \"Date.Old\" must be specified.\n"),
              std::string::npos)
        << r.env.err;
  }
  // A mandatory key left out beside the optional ones: 16, and its name.
  {
    ConfigReader r;
    r.open(with([](ConfigText& t) {
      t.remove("End.Sequence");
      t.remove("Date.New");
    }));
    EXPECT_EQ(parse_with(r, with_optional_keys()), 16);
    EXPECT_NE(r.env.err.find("Field \"Date.New\" must be specified.\n"),
              std::string::npos)
        << r.env.err;
    EXPECT_EQ(r.env.err.find("End.Sequence"), std::string::npos) << r.env.err;
  }
}

TEST(CatalogueTest, TablesHoldEveryKeyOnce) {
  // The two tables are arrays with sizes of their own. Pointers to their first rows let one loop
  // serve both, with the matching size picked inside.
  for (const auto* table : {&general_info_table[0], &default_info_table[0]}) {
    size_t n = table == &general_info_table[0] ? general_info_table.size()
                                               : default_info_table.size();
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j)
        EXPECT_STRNE(table[i].key, table[j].key);
  }
  int with_letters = 0;
  for (const info_table_entry& e : default_info_table) {
    if (e.ids != no_ids) ++with_letters;
    // The check keys written before the optional ones must be given; a new
    // check's key takes its default, so that older files still load.
    const std::string key = e.key;
    // Both keys may be left out, but only Origin.Unlisted has a default to store. Another optional
    // key has to be added here, and to the check of takes_default if it has one.
    const bool optional = key == "System.Private_Net" || key == "Origin.Unlisted";
    EXPECT_EQ(e.mandatory, !optional) << e.key;
    EXPECT_EQ(e.takes_default, key == "Origin.Unlisted") << e.key;
  }
  // The number of keys that take IDS letters. Adding or removing such a key changes it.
  EXPECT_EQ(with_letters, 39);
}

}  // namespace
}  // namespace vyx::testing
