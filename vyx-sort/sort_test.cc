// Vyx-Sort in-process: its keys, help, summary line, order, and every
// failure with its stream and exit code, the file untouched.
#include "vyx-sort/sort.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/fault_env.h"
#include "tests/support/process.h"
#include "tests/support/stat_files.h"

namespace vyx::sort_tool {
namespace {

using vyx::testing::make_node;
using vyx::testing::read_file;
using vyx::testing::sample_header;
using vyx::testing::stat_file_bytes;
using vyx::testing::stat_file_records;
using vyx::testing::write_file;

// Checks the sorter by running it inside the test process and comparing exit code, console streams
// and file bytes. The file tests write a statistics file into a temporary directory, call sort_in
// with its path and keys, and read the file back; the key tests call initialize directly and look
// at SortState. sort_in gives the program an input already at its end and takes the captured text
// from the environment. Each run gets a fresh environment, since the streams are compared from
// their start.
struct SortRunResult {
  int code;
  std::string out, err;
};

// The cast is unchecked, so `env` has to be a CaptureEnv or derived from it; an environment of
// another kind would be read as something it is not.
SortRunResult sort_in(Env& env, std::vector<std::string> args) {
  auto& capture = static_cast<vyx::testing::CaptureEnv&>(env);
  int code = run_vyx_sort(env, args, [] { return EOF; });
  return {code, capture.out, capture.err};
}

std::string summary(const char* body) {
  return std::string("\n") + body + "\n";
}

// The second and fourth records share the address 1:100/5.0 and differ in their counts, info 7
// against info 0 and delete 3, so they tie under the default keys but not under "info" or
// "delete". The tests refer to the records by their position here.
std::vector<node_stat> sample_nodes() {
  return {make_node(2, 280, 10, 0, {1}), make_node(1, 100, 5, 0, {7}),
          make_node(2, 280, 9, 1, {7}), make_node(1, 100, 5, 0, {0, 3}),
          make_node(1, 99, 500, 0, {2})};
}

// The expected pairs are field number and direction, in command-line order: "-info +zone" gives
// (4, -1), then (0, +1). initialize opens no file, so "F" need not exist.
TEST(SortKeys, ParsedInOrderLowerCasedAndSigned) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<uint16_t, int16_t>> keys;
  } cases[] = {
      {{"F"}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
      {{"F", "-info", "+zone"}, {{4, -1}, {0, 1}}},
      {{"F", "-INFO", "+ZONE"}, {{4, -1}, {0, 1}}},
      {{"F", "Path", "-SeenBy", "+datetime"}, {{17, 1}, {16, -1}, {9, 1}}},
  };
  for (const Case& c : cases) {
    vyx::testing::CaptureEnv env;
    SortState s;
    initialize(s, c.args, env, [] { return EOF; });
    std::vector<std::pair<uint16_t, int16_t>> keys;
    for (uint16_t k = 0; k < s.n_keys; ++k)
      keys.emplace_back(s.key_index[k].field, s.key_index[k].direction);
    EXPECT_EQ(keys, c.keys) << ::testing::PrintToString(c.args);
    EXPECT_EQ(env.err, "");
  }
}

// All eighteen names on the line: the eighteenth is looked up but not used.
TEST(SortKeys, SeventeenAreUsedAndTheRestLookedUp) {
  std::vector<std::string> args = {"F"};
  for (const key_row& row : key_lookup_table)
    args.push_back(std::string("-") + row.key);
  vyx::testing::CaptureEnv env;
  SortState s;
  initialize(s, args, env, [] { return EOF; });
  // The names went in by table order, so index 16 holds "seenby", field 16, and "path", field 17,
  // is left out.
  ASSERT_EQ(s.n_keys, 17);
  EXPECT_EQ(s.key_index[16].field, 16);
  EXPECT_EQ(s.key_index[16].direction, -1);

  // The unknown name now stands eighteenth, behind seventeen valid keys: too late to be used, yet
  // it must still end the program.
  args.back() = "+bogus";
  args.push_back("path");
  vyx::testing::CaptureEnv env2;
  SortState s2;
  try {
    initialize(s2, args, env2, [] { return EOF; });
    FAIL() << "no exit";
  } catch (const SortExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(env2.err, "\n\nNo such sort key: \"bogus\".\n\n\n");
}

TEST(SortKeys, UnknownKeyEndsBeforeTheFileIsTouched) {
  // Four ways to miss: an unknown name, one that is lowered first, a sign with nothing after it,
  // and a valid name with a character too many, since the match is on the whole word.
  for (const char* arg : {"+foo", "-FOO", "-", "zone2"}) {
    vyx::testing::TempDir dir;
    std::string path = dir.file("STATS.DAT");
    std::string bytes = stat_file_bytes(sample_header(), sample_nodes());
    write_file(path, bytes);
    vyx::testing::CaptureEnv env;
    SortRunResult r = sort_in(env, {path, "zone", arg});
    std::string name = arg;
    for (char& ch : name) ch = static_cast<char>(std::tolower(ch));
    if (name[0] == '+' || name[0] == '-') name.erase(0, 1);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "\n\nNo such sort key: \"" + name + "\".\n\n\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(path), bytes);
  }
}

// Spelled out instead of taken from sort.cc, so a change to the usage text there has to be made
// here too. give_help writes the last line, the prompt, separately.
const char help_text[] =
    "Usage:  Vyx-Sort <stat-file> [+/-<key> . . .]\n"
    "\n"
    "Where:  <stat-file> is the name of a Vyx produced stat file.\n"
    "        <key> is one of the sort keys defined below.\n"
    "\n"
    " Note:  '+' means sort in ascending order (default).\n"
    "        '-' means sort in descending order.\n"
    "        Default sort order is +zone +net +node +point.\n"
    "        Sort keys must be separated by at least on space.\n"
    "\n"
    "Press enter to list sort keys.\n";

const char key_list[] =
    "---Key---  -----------------Meaning-----------------\n"
    "     zone  Zone number\n"
    "      net  Net number\n"
    "     node  Node number\n"
    "    point  Point number\n"
    "     info  Number of info messages sent\n"
    "   delete  Number of messages deleted\n"
    "     save  Number of messages saved\n"
    "    block  Number statistically surpressed messages\n"
    "    uninf  Number of uninformed deletes\n"
    " datetime  Number of errors in Date/Time field\n"
    "       to  Number of errors in To name field\n"
    "     from  Number of errors in From name field\n"
    "  subject  Number of errors in Subject field\n"
    "     body  Number of errors in body of message\n"
    "    gated  Number of errors in Gated Origin line\n"
    "   origin  Number of errors in origin line\n"
    "   seenby  Number of errors in Seen-By line\n"
    "     path  Number of errors in Path line\n";

// The key list comes only after the one character is read.
TEST(SortHelp, WaitsForOneCharacterThenListsTheKeys) {
  for (int input : {int{'\n'}, EOF}) {
    vyx::testing::CaptureEnv env;
    std::string before_read;
    int reads = 0;
    int code = run_vyx_sort(env, {}, [&] {
      ++reads;
      // Copies the error stream at the moment of the read. Comparing this copy, rather than the
      // final text, shows that the key list had not been printed yet.
      before_read = env.err;
      return input;
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(before_read, std::string(25, '\n') + help_text);
    EXPECT_EQ(env.err, before_read + key_list);
    EXPECT_EQ(env.out, "");
  }
}

// The summary's plurals and comparison counts, and the records in order.
TEST(SortRun, SmallFilesAndTheirSummaries) {
  // The counts follow the quicksort's steps. Two records take one comparison. For 3, 2, 1 the
  // median of three compares 3 with 2 and swaps, 3 with 1 and swaps, then 2 with 1: three. For 1,
  // 2, 3 the first two checks find nothing to swap and the third is skipped: two.
  struct Case {
    std::vector<node_stat> in;
    const char* line;
  } cases[] = {
      {{}, "Sorted 0 records in 0 seconds using 0 comparisions.\n"},
      {{make_node(1, 1, 1, 1)},
       "Sorted 1 record in 0 seconds using 0 comparisions.\n"},
      {{make_node(2, 1, 1, 1), make_node(1, 1, 1, 1)},
       "Sorted 2 records in 0 seconds using 1 comparision.\n"},
      {{make_node(3, 0, 0, 0), make_node(2, 0, 0, 0), make_node(1, 0, 0, 0)},
       "Sorted 3 records in 0 seconds using 3 comparisions.\n"},
      {{make_node(1, 0, 0, 0), make_node(2, 0, 0, 0), make_node(3, 0, 0, 0)},
       "Sorted 3 records in 0 seconds using 2 comparisions.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    vyx::testing::TempDir dir;
    std::string path = dir.file("STATS.DAT");
    write_file(path, stat_file_bytes(sample_header(), c.in));
    vyx::testing::CaptureEnv env;
    SortRunResult r = sort_in(env, {path});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, summary(c.line));
    EXPECT_EQ(r.out, "");
    std::vector<node_stat> sorted = c.in;
    // The zones within a case are all different, so sorting by zone alone gives the same order as
    // the four default keys.
    std::sort(
        sorted.begin(), sorted.end(),
        [](const node_stat& a, const node_stat& b) { return a.zone < b.zone; });
    EXPECT_EQ(read_file(path), stat_file_bytes(sample_header(), sorted));
  }
}

// Whole seconds of the run, truncated.
class SlowClockEnv : public vyx::testing::CaptureEnv {
 public:
  // The first call gives 0 and the second 1.9 seconds, so rounding would print 2 where 1 is
  // expected. run_vyx_sort must read the clock just twice: a further call in between would make it
  // 3.8 seconds.
  int64_t monotonic_ns() override { return (calls++) * 1900000000; }
  int64_t calls = 0;
};

TEST(SortRun, SecondsAreTruncated) {
  vyx::testing::TempDir dir;
  std::string path = dir.file("S");
  write_file(path, stat_file_bytes(sample_header(), {}));
  SlowClockEnv env;
  SortRunResult r = sort_in(env, {path});
  EXPECT_EQ(r.err,
            summary("Sorted 0 records in 1 second using 0 comparisions.\n"));
}

TEST(SortRun, KeysChooseTheOrderAndASecondSortChangesNothing) {
  std::vector<node_stat> n = sample_nodes();
  // In the last case "delete" puts n[3] at the end with its 3, "-zone" puts zone 2 first, "-node"
  // sets 10 before 9 there, and "net" sets 99 before 100 in zone 1.
  struct Case {
    std::vector<std::string> keys;
    std::vector<node_stat> order;
  } cases[] = {
      {{}, {n[4], n[1], n[3], n[2], n[0]}},  // address; the tie in either order
      {{"-info", "+zone"}, {n[1], n[2], n[4], n[0], n[3]}},
      {{"-INFO", "-NODE"}, {n[2], n[1], n[4], n[0], n[3]}},
      {{"delete", "-zone", "net", "-node"}, {n[0], n[2], n[4], n[1], n[3]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    vyx::testing::TempDir dir;
    std::string path = dir.file("STATS.DAT");
    write_file(path, stat_file_bytes(sample_header(), n));
    std::vector<std::string> args = {path};
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    vyx::testing::CaptureEnv env;
    ASSERT_EQ(sort_in(env, args).code, 0);
    std::string once = read_file(path);
    std::vector<node_stat> got = stat_file_records(once);
    if (c.keys.empty()) {
      // 1:100/5.0 twice: equal keys, either may come first.
      ASSERT_TRUE(got[1] == n[1] || got[1] == n[3]);
      if (got[1] == n[3]) std::swap(got[1], got[2]);
    }
    EXPECT_EQ(got, c.order);
    EXPECT_EQ(vyx::testing::stat_file_header(once), sample_header());
    vyx::testing::CaptureEnv env2;
    // The tied pair must hold its place too. On sorted input the five-record partition takes index
    // 2 as pivot and puts it back there, so the equal record at index 1 stays in front of it.
    ASSERT_EQ(sort_in(env2, args).code, 0);
    EXPECT_EQ(read_file(path), once);
  }
}

// Every failure: its message on standard output, code 1, no summary, and
// the file as it was, with no temporary file beside it.
TEST(SortRun, FailuresLeaveTheFileAsItWas) {
  // With a 56-byte header and 36-byte records, 57 and 55 bytes are one too many and one too few.
  // The five sample records need 236 bytes, more than the 60 set for the full disk.
  struct Case {
    const char* name;
    std::string bytes;  // "" for no file
    // A plain function pointer, so the lambdas capture nothing; the path is handed over because
    // the directory is created after the table.
    void (*fault)(vyx::testing::FaultEnv&, const std::string& path);
    const char* out;  // @ stands for the file's name
  } cases[] = {
      {"missing", "", nullptr,
       "\nCould not open statistics file \"@\" for input.\n"},
      {"57 bytes", std::string(57, '\0'), nullptr,
       "\nIncorrect format for stat file \"@\".\n"},
      {"55 bytes", std::string(55, '\0'), nullptr,
       "\nIncorrect format for stat file \"@\".\n"},
      {"read error", stat_file_bytes(sample_header(), sample_nodes()),
       [](vyx::testing::FaultEnv& e, const std::string& p) {
         e.fail_read_path = p;
         e.read_fails_after = 56;
       },
       "\nCould not read statistics file \"@\": Input/output error.\n"},
      {"cannot create", stat_file_bytes(sample_header(), sample_nodes()),
       [](vyx::testing::FaultEnv& e, const std::string&) {
         e.fail_create = true;
       },
       "Could not open statistics file \"@\" for output.\n"},
      {"full disk", stat_file_bytes(sample_header(), sample_nodes()),
       [](vyx::testing::FaultEnv& e, const std::string&) { e.space_left = 60; },
       "Could not write statistics file \"@\": No space left on device.\n"},
      {"sync", stat_file_bytes(sample_header(), sample_nodes()),
       [](vyx::testing::FaultEnv& e, const std::string&) {
         e.fail_sync = true;
       },
       "Could not write statistics file \"@\": Input/output error.\n"},
      {"rename", stat_file_bytes(sample_header(), sample_nodes()),
       [](vyx::testing::FaultEnv& e, const std::string&) {
         e.fail_rename = true;
       },
       "Could not write statistics file \"@\": Permission denied.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vyx::testing::TempDir dir;
    std::string path = dir.file("STATS.DAT");
    if (!c.bytes.empty()) write_file(path, c.bytes);
    vyx::testing::FaultEnv env;
    if (c.fault) c.fault(env, path);
    SortRunResult r = sort_in(env, {path, "-info"});
    std::string expected = c.out;
    expected.replace(expected.find('@'), 1, path);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    if (c.bytes.empty()) {
      EXPECT_TRUE(vyx::testing::list_dir(dir.path()).empty());
    } else {
      EXPECT_EQ(read_file(path), c.bytes);
      EXPECT_EQ(vyx::testing::list_dir(dir.path()),
                std::vector<std::string>{"STATS.DAT"});
    }
  }
}

// More records than 16 bits count are read, sorted and written whole.
TEST(SortRun, SortsMoreThan65535Records) {
  std::vector<node_stat> nodes;
  // Counts down from 69999, split into the high bits as zone and the low 16 as net: i = 0 gives
  // zone 1, net 4463, and the last record gives 0 and 0. Each pair is different, so no ties arise.
  // The node is not a key here; its cast wraps past 65535.
  for (uint32_t i = 0; i < 70000; ++i)
    nodes.push_back(make_node(static_cast<uint16_t>((69999 - i) >> 16),
                              static_cast<uint16_t>(69999 - i),
                              static_cast<uint16_t>(i), 0));
  vyx::testing::TempDir dir;
  std::string path = dir.file("BIG.DAT");
  write_file(path, stat_file_bytes(sample_header(), nodes));
  vyx::testing::CaptureEnv env;
  SortRunResult r = sort_in(env, {path, "zone", "net"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.err.find("\nSorted 70000 records in 0 seconds using "), 0u)
      << r.err;
  std::vector<node_stat> got = stat_file_records(read_file(path));
  ASSERT_EQ(got.size(), 70000u);
  // Joining the two words again must give the position: index 65536 holds zone 1, net 0.
  for (uint32_t i = 0; i < 70000; ++i)
    ASSERT_EQ(uint32_t{got[i].zone} << 16 | got[i].net, i) << i;
}

}  // namespace
}  // namespace vyx::sort_tool
