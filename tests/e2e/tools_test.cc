// End-to-end tests of the built vyx-sort and vyx-rpt on real files: the
// help that waits for a key, random files sorted by random keys, a real
// full disk, a file written by vyx and sorted, the report an operator
// reads and its tab-separated values figure for figure, the files that
// are no statistics file and a report the output does not take.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "common/format.h"
#include "tests/support/piped_program.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/stat_files.h"
#include "vyx/stats/stats_file.h"

namespace vyx::testing {
namespace {

std::string sort_binary() {
  return tool_path("VYX_SORT_BIN", VYX_SORT_DEFAULT_BIN);
}
std::string rpt_binary() {
  return tool_path("VYX_RPT_BIN", VYX_RPT_DEFAULT_BIN);
}

// The index is the link between both sides of the random sort test: key_names[i] goes on the
// command line while node_stat_field(record, i) reads the same field for the reference. The four
// address parts come first, then the fourteen counters; moving a name makes the reference sort by
// another field than the program does.
const char* const key_names[] = {
    "zone",    "net",   "node",  "point",    "info",   "delete",
    "save",    "block", "uninf", "datetime", "to",     "from",
    "subject", "body",  "gated", "origin",   "seenby", "path"};

TEST(SortBinary, HelpWaitsForOneCharacterAndTouchesNothing) {
  TempDir dir;
  PipedProgram p({sort_binary()}, dir.path());
  ASSERT_TRUE(p.err_shows("Press enter to list sort keys.\n", 5000)) << p.err();
  // Gives a program that does not wait the time to go on. Without the pause, the two checks after
  // it could pass just because they came too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(p.exited());
  EXPECT_EQ(p.err().find("---Key---"), std::string::npos);
  p.write_stdin("\n");
  // Showing the help ends with code 1, so a script that forgot the arguments does not take it for
  // a finished sort.
  EXPECT_EQ(p.wait(), 1);
  std::string err = p.err();
  // The prompt is preceded by at least 25 newlines.
  EXPECT_EQ(err.substr(0, 25), std::string(25, '\n'));
  EXPECT_NE(err.find("Press enter to list sort keys.\n"
                     "---Key---  -----------------Meaning-----------------\n"
                     "     zone  Zone number\n"),
            std::string::npos);
  EXPECT_NE(err.find("     path  Number of errors in Path line\n"),
            std::string::npos);
  EXPECT_EQ(p.out(), "");
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST(SortBinary, HelpGoesOnAtTheEndOfInput) {
  TempDir dir;
  // The end of input has to count as the awaited key; a program that kept asking for a character
  // would never end here.
  ProgramResult r =
      run_program({sort_binary()}, dir.path());  // stdin: /dev/null
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("     path  Number of errors in Path line\n"),
            std::string::npos);
}

// For random files and random keys: an order a reference sort on the same
// keys agrees with (ties may differ), every record kept, the header as it was.
TEST(SortBinary, RandomFilesAndKeysAgreeWithAReferenceSort) {
  // The fixed seed gives the same files and keys on each run, and plain remainders keep that true
  // across standard libraries, whose distributions may differ. One generator feeds all rounds, so
  // adding or dropping a draw changes every later round.
  std::mt19937 rng(20260101);
  for (int round = 0; round < 25; ++round) {
    // Rounds 0 to 4 have exactly 0 to 4 records, so the empty file and the single record are
    // surely covered; later rounds have 0 to 5000.
    size_t n = round < 5 ? round : rng() % 5001;
    // Few distinct values, so ties and equal keys are common.
    uint16_t spread =
        static_cast<uint16_t>(1 + rng() % (round % 2 ? 4 : 60000));
    std::vector<node_stat> records(n);
    // Values run from 0 to spread - 1. Odd rounds have a spread of 1 to 4, even ones of 1 to
    // 60000; with a spread of 1, every field but the point is 0 and nearly all records tie.
    for (node_stat& r : records) {
      r.zone = static_cast<uint16_t>(rng() % spread);
      r.net = static_cast<uint16_t>(rng() % spread);
      r.node = static_cast<uint16_t>(rng() % spread);
      r.point = static_cast<uint16_t>(rng() % 3);
      for (uint16_t& c : r.counters) c = static_cast<uint16_t>(rng() % spread);
    }
    std::vector<std::string> args = {sort_binary(), "STATS.DAT"};
    std::vector<std::pair<size_t, int>> keys;
    // Now and then more keys than are used: only the first 17 count.
    size_t n_keys = round % 6 == 5 ? 17 + rng() % 3 : rng() % 6;
    // Fields are drawn with repetition, so one may come twice, even in opposite directions. The
    // first then decides: with "zone" and later "-zone", records that reach the second key have
    // equal zones.
    for (size_t k = 0; k < n_keys; ++k) {
      size_t field = rng() % 18;
      int direction = rng() % 2 ? 1 : -1;
      std::string name = key_names[field];
      // Key names are taken in either case, so about half of them are given in capitals.
      if (rng() % 2)
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
      // The three spellings of a direction: "-" for descending, "+" or nothing for ascending.
      args.push_back((direction < 0 ? "-" : rng() % 2 ? "+" : "") + name);
      // Keys after the 17th stay on the command line but not in the reference, so a program that
      // used them would break ties in a way the final check still accepts, while one that dropped
      // an earlier key would disagree.
      if (keys.size() < 17) keys.emplace_back(field, direction);
    }
    // With no keys given, the program must sort by zone, net, node and point, all ascending.
    if (keys.empty()) keys = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
    SCOPED_TRACE("round " + std::to_string(round) + ": " +
                 ::testing::PrintToString(args));

    TempDir dir;
    stat_header header = sample_header();
    // A different value in each round, so the header compared below cannot be a constant one.
    header.runs = static_cast<uint16_t>(round);
    write_file(dir.file("STATS.DAT"), stat_file_bytes(header, records));
    ProgramResult r = run_program(args, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The singular is for one record only: "Sorted 0 records in ", "Sorted 1 record in ". The text
    // stops before the elapsed time, which differs from run to run.
    std::string expected_start = "\nSorted " + std::to_string(n) + " record" +
                                 (n == 1 ? "" : "s") + " in ";
    // rfind with position 0 looks at the start of the text alone, so this is a test for a prefix;
    // the same form is used throughout the tests.
    EXPECT_EQ(r.err.rfind(expected_start, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");

    std::string bytes = read_file(dir.file("STATS.DAT"));
    // Has to end the test on failure, since the loop below indexes the records read back up to n.
    ASSERT_EQ(bytes.size(), stat_header_size + n * node_stat_size);
    EXPECT_EQ(stat_file_header(bytes), header);
    std::vector<node_stat> got = stat_file_records(bytes);
    // The first key whose values differ decides, and a full tie gives false both ways, as a strict
    // ordering for the standard sorts requires.
    auto reference_less = [&](const node_stat& a, const node_stat& b) {
      for (auto [field, direction] : keys) {
        uint16_t x = node_stat_field(a, field), y = node_stat_field(b, field);
        if (x != y) return direction > 0 ? x < y : x > y;
      }
      return false;
    };
    // A copy is sorted, because the records as they were written are needed again for the check
    // that none was lost.
    std::vector<node_stat> reference = records;
    std::stable_sort(reference.begin(), reference.end(), reference_less);
    // Agreement: the same sequence of keys, whatever the order among ties.
    for (size_t i = 0; i < n; ++i) {
      // Neither record before the other means equal values in all the keys used, which is all that
      // can be asked of records that tie.
      ASSERT_FALSE(reference_less(got[i], reference[i]) ||
                   reference_less(reference[i], got[i]))
          << "at " << i;
    }
    // Orders by every field, so that records which compare equal are the same in content.
    auto all_fields = [](const node_stat& a, const node_stat& b) {
      for (size_t f = 0; f < node_stat_fields; ++f)
        if (node_stat_field(a, f) != node_stat_field(b, f))
          return node_stat_field(a, f) < node_stat_field(b, f);
      return false;
    };
    // Brought into one common order, the two lists match only if they hold the same records
    // equally often. Two records with equal keys but counters 5 and 7 show the need: writing the
    // first one twice would pass the key check above and fail here.
    std::sort(got.begin(), got.end(), all_fields);
    std::sort(records.begin(), records.end(), all_fields);
    EXPECT_EQ(got, records);
  }
}

// A file vyx wrote, sorted, is read again by vyx with the same content;
// sorted by its addresses twice, it comes out the same both times.
TEST(SortBinary, AFileVyxWroteSortsAndReadsBackTheSame) {
  TempDir dir;
  std::string path = dir.file("STATS.DAT");
  PosixEnv env;
  StatsState s;
  // Months count from 0 and years from 1900, so the 0 and 126 here are January 2026.
  calendar_time start = {0, 0, 12, 1, 0, 126, 4, 0, 0};
  // There is no file in the fresh directory yet, so the read has to begin a new period and leave
  // the state ready for use.
  ASSERT_EQ(read_statistics(env, path.c_str(), start, s.nodes, s.header).status,
            stats_read_status::new_period);
  std::vector<node_stat> made;
  for (uint16_t i = 0; i < 900; ++i) {
    // The node number is i itself, so all 900 addresses differ; the check of the repeated sort at
    // the end of the test rests on that.
    node_stat& n = find_node(s.nodes, static_cast<uint16_t>(1 + i % 3),
                             static_cast<uint16_t>(i * 7), i, 0);
    n.counters[counter_info] = static_cast<uint16_t>(i % 5);
    // The copy is taken after the counter is set, so it holds the content the file should give
    // back. The counter runs over 0 to 4, which leaves 180 nodes tied on each value.
    made.push_back(n);
  }
  update_stat_header(s.header, {1000, 2, 1, 1, 0, 3}, start, 0);
  ASSERT_EQ(write_statistics(env, path.c_str(), s.nodes, s.header).status,
            stats_write_status::written);

  ProgramResult r = run_program({sort_binary(), path, "-info"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::string sorted = read_file(path);
  std::vector<node_stat> got = stat_file_records(sorted);
  // Equal neighbours are allowed, so this proves the descending order of the counter and says
  // nothing on the order among ties.
  EXPECT_TRUE(std::is_sorted(
      got.begin(), got.end(), [](const node_stat& a, const node_stat& b) {
        return a.counters[counter_info] > b.counters[counter_info];
      }));

  // A fresh state, so that what is compared below can come only from the file.
  StatsState again;
  ASSERT_EQ(read_statistics(env, path.c_str(), start, again.nodes, again.header)
                .status,
            stats_read_status::loaded);
  EXPECT_EQ(again.header, s.header);
  for (const node_stat& n : made)
    EXPECT_EQ(find_node(again.nodes, n.zone, n.net, n.node, n.point), n);
  // Nodes that find_node has to create are kept in made; it being empty shows that each lookup
  // above found a node read from the file.
  EXPECT_TRUE(again.nodes.made.empty());

  // With every key tuple distinct, a second sort gives the same file.
  ASSERT_EQ(run_program({sort_binary(), path}, dir.path()).exit_code, 0);
  // With no keys the order is by address. The second run starts from a file already in order and
  // may not change a byte.
  std::string by_address = read_file(path);
  ASSERT_EQ(run_program({sort_binary(), path}, dir.path()).exit_code, 0);
  // Compared inside EXPECT_TRUE so that a failure does not print two whole binary files; other
  // tests here do the same.
  EXPECT_TRUE(read_file(path) == by_address);
}

TEST(SortBinary, WrongSizeEndsWithCodeOneAndTheFileAsItWas) {
  TempDir dir;
  // One byte more than the 56-byte header: enough for a header, but not for the 36 bytes of a
  // record.
  write_file(dir.file("STATS.DAT"), std::string(57, 'x'));
  ProgramResult r = run_program({sort_binary(), "STATS.DAT"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  // The sort program puts its errors on standard output, unlike the report program, which uses
  // standard error for the same message.
  EXPECT_EQ(r.out, "\nIncorrect format for stat file \"STATS.DAT\".\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("STATS.DAT")), std::string(57, 'x'));
}

// A real full disk: the system refuses writes past a file size.
TEST(SortBinary, FullDiskLeavesTheOldFileByteForByte) {
  TempDir dir;
  std::vector<node_stat> records;
  // Nodes run from 5000 down to 1, the reverse of the order asked for. The file has 56 + 5000 * 36
  // = 180056 bytes, well over the limit of 100000 set for the program.
  for (uint16_t i = 0; i < 5000; ++i)
    records.push_back(make_node(1, 1, static_cast<uint16_t>(5000 - i), 0));
  std::string bytes = stat_file_bytes(sample_header(), records);
  write_file(dir.file("STATS.DAT"), bytes);
  // With the signal for the limit ignored, a write past it fails with "File too large" instead of
  // ending the process, which is how a full disk looks to the program.
  ProgramResult r = run_program({sort_binary(), "STATS.DAT"}, dir.path(),
                                limit_file_size(100000, SIG_IGN));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "Could not write statistics file \"STATS.DAT\": File too large.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir.file("STATS.DAT")), bytes);
  // No partly written file may stay behind next to the old one.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"STATS.DAT"});
}

// Limits the address space to 40 MiB, 41943040 bytes. It is handed to run_program as the setup of
// the child and must not be called in the test itself, which would then live under the limit too.
void limit_memory() {
  struct rlimit lim {
    40 << 20, 40 << 20
  };
  ::setrlimit(RLIMIT_AS, &lim);
}

// Exhausted memory: the program's own message on standard output, code 1,
// the file untouched.
TEST(SortBinary, ExhaustedMemoryEndsWithCodeOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit a memory limit";
#endif
  TempDir dir;
  std::string bytes = stat_file_bytes(sample_header(), {});
  // The size is that of a proper file, so the program gets past the format check and fails for
  // memory. The records alone take 36000000 bytes, which leaves under 6 million of the limit for
  // the program and its libraries.
  bytes.resize(stat_header_size + 1000000 * node_stat_size, '\x01');
  write_file(dir.file("STATS.DAT"), bytes);
  ProgramResult r =
      run_program({sort_binary(), "STATS.DAT"}, dir.path(), limit_memory);
  EXPECT_EQ(r.exit_code, 1);
  // The number of bytes asked for is left open; only the words around it are fixed.
  EXPECT_EQ(r.out.rfind("Could not allocate ", 0), 0u) << r.out;
  EXPECT_TRUE(r.out.ends_with(" bytes of memory.\n")) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_file(dir.file("STATS.DAT")) == bytes);
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"STATS.DAT"});
}

TEST(ReportBinary, SortedThenReported) {
  TempDir dir;
  stat_header h = sample_header();
  // Chosen to show both forms of the sentences: "1 time" beside "0 times", and "1 of those packets
  // was" beside "12 of those messages were".
  h.runs = 1;
  h.failed_runs = 0;
  h.bad_packets = 1;
  // Written out of order. Nets must sort as numbers, 5 before 280, where a comparison as text
  // would turn them round. The counters add up across nodes: "sav" is 1 + 1 = 2 in the totals.
  write_file(
      dir.file("STATS.DAT"),
      stat_file_bytes(
          h, {make_node(2, 280, 10, 0, {0, 0, 1, 0, 0, 0, 0, 0, 0, 3}),
              make_node(1, 5, 3, 0, {1, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}),
              make_node(2, 5, 700, 1)}));
  ASSERT_EQ(run_program({sort_binary(), "STATS.DAT"}, dir.path()).exit_code, 0);
  ProgramResult r = run_program({rpt_binary(), "STATS.DAT"}, dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      r.out,
      "Network Address  inf del sav blk unf tim  to frm sub txt gtd org s/b "
      "pth\n"
      "1:5/3.0            1   0   1   2   0   0   0   0   0   0   0   0   0   "
      "4\n"
      "2:5/700.1          0   0   0   0   0   0   0   0   0   0   0   0   0   "
      "0\n"
      "2:280/10.0         0   0   1   0   0   0   0   0   0   3   0   0   0   "
      "0\n"
      "                 --- --- --- --- --- --- --- --- --- --- --- --- --- "
      "---\n"
      "       Totals:     1   0   2   2   0   0   0   0   0   3   0   0   0   "
      "4\n"
      "\n"
      "Reporting period:\n"
      "Friday, Jan 02, 2026 at 03:04:05 to Thursday, Dec 31, 2026 at "
      "23:58:59.\n"
      "In that time, Vyx was executed 1 time and failed 0 times.\n"
      "Vyx ran for a total of 95 seconds.\n"
      "A total of 34 packets containing 3000000000 bytes were processed.\n"
      "1 of those packets was bad.\n"
      "There were 70000 messages in those packets.\n"
      "12 of those messages were bad.\n");
}

// The table taken apart again, for comparing it with the tab-separated
// form: the counter headings, each node line's address and counters, the
// totals, the two period times as YYYY-MM-DD HH:MM:SS and the eight
// figures of the summary's sentences.
struct ParsedTable {
  std::vector<std::string> headings;
  struct Line {
    std::string address;
    // Every reading of the counters the line allows: a counter of four or
    // five digits touches the one before it, so "  129999" may be 12 and
    // 9999 or, were it not for the first's padding, something else.
    std::vector<std::vector<unsigned long>> readings;
  };
  std::vector<Line> nodes;
  // Every reading of the totals line, for the same reason as for the node lines.
  std::vector<std::vector<unsigned long>> totals;
  std::string start, end;
  // In the order of the last eight columns of the tab-separated form, since the two are compared
  // as whole lists.
  std::vector<unsigned long> figures;  // runs ... bad messages
};

// Keeps empty parts, which the tab-separated rows depend on for their empty columns: "a", two tabs
// and "b" give three parts.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t from = 0;
  // Goes one past the last character so that the part after the last separator is taken too; an
  // empty text gives one empty part.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == at) {
      parts.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
  return parts;
}

// Each "%4u": padded to four by blanks when shorter, else the digits alone.
void read_counters(const std::string& s, size_t at,
                   std::vector<unsigned long>& so_far,
                   std::vector<std::vector<unsigned long>>& readings) {
  // A reading counts only when the text and the counters run out together.
  if (at == s.size()) {
    if (so_far.size() == stat_counter_count) readings.push_back(so_far);
    return;
  }
  // All counters are read but text is left over, so this way of cutting the line is wrong.
  if (so_far.size() == stat_counter_count) return;
  // Whether n characters from the given place can be one printed number. The bound comes first, so
  // that a number cut off by the end of the line is refused rather than read past it.
  auto digits = [&](size_t from, size_t n) {
    if (from + n > s.size()) return false;
    for (size_t i = from; i < from + n; ++i)
      if (s[i] < '0' || s[i] > '9') return false;
    // "%u" prints no leading zeros: "0" stands alone, but "0999" cannot be a counter.
    return n == 1 || s[from] != '0';
  };
  std::vector<std::pair<size_t, size_t>> tries;  // (digits from, length)
  // Blanks settle the length, as blanks and digits make four: "   7" has one digit, "  12" has
  // two. Four blanks or more fit no counter, since even 0 prints a digit.
  if (s[at] == ' ') {
    size_t blanks = 0;
    while (at + blanks < s.size() && s[at + blanks] == ' ') ++blanks;
    if (blanks >= 1 && blanks <= 3) tries.emplace_back(at + blanks, 4 - blanks);
  } else {
    // Without a blank the number fills or overflows its four places, so both lengths are tried.
    // "100009999" has one reading, 10000 and 9999, because the cut after 1000 leaves a leading
    // zero; "111122222" has two, 1111 and 22222 or 11112 and 2222.
    tries = {{at, 4}, {at, 5}};
  }
  for (auto [from, n] : tries) {
    if (!digits(from, n)) continue;
    unsigned long v = std::stoul(s.substr(from, n));
    // Counters have 16 bits. The totals line is read by the same rule, so a total printed above
    // 65535 would have no reading and fail the comparison.
    if (v > 65535) continue;
    // so_far is shared by all the tries: the number is added for the rest of the line and removed
    // again, so the next length starts from the same beginning.
    so_far.push_back(v);
    read_counters(s, from + n, so_far, readings);
    so_far.pop_back();
  }
}

// The result is empty when the line cannot be cut into exactly the right number of counters;
// one_of then finds nothing and the test fails.
std::vector<std::vector<unsigned long>> counter_readings(const std::string& s) {
  std::vector<unsigned long> so_far;
  std::vector<std::vector<unsigned long>> readings;
  read_counters(s, 0, so_far, readings);
  return readings;
}

// Turns "Friday, Jan 02, 2026 at 03:04:05" into "2026-01-02 03:04:05". Text it cannot read comes
// back marked, so that it matches no value and shows in the failure.
std::string iso_of_period_time(const std::string& text) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr",
                                       "May", "Jun", "Jul", "Aug",
                                       "Sep", "Oct", "Nov", "Dec"};
  char month[4] = {};
  int day, year, hour, minute, second;
  // The weekday is skipped and not counted, which leaves six values. The full stop after the
  // second time comes behind the last number and does no harm.
  if (std::sscanf(text.c_str(), "%*[A-Za-z], %3s %d, %d at %d:%d:%d", month,
                  &day, &year, &hour, &minute, &second) != 6)
    return "unreadable: " + text;
  // An unknown month leaves m at 12 and is printed as month 13, which matches no real time.
  int m = 0;
  while (m < 12 && std::string(months[m]) != month) ++m;
  char iso[64];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d %02d:%02d:%02d", year, m + 1,
                day, hour, minute, second);
  return iso;
}

// Reads the report strictly from top to bottom, i being the next line. lines.at throws when the
// report is too short, instead of reading past its end.
ParsedTable parse_table(const std::string& out) {
  ParsedTable t;
  std::vector<std::string> lines = split(out, '\n');
  size_t i = 0;
  std::string heading = lines.at(i++);
  EXPECT_EQ(heading.rfind("Network Address ", 0), 0u);
  // The names start after the 16 characters of "Network Address "; the blanks that pad the columns
  // give empty words, which are dropped.
  for (const std::string& word : split(heading.substr(16), ' '))
    if (!word.empty()) t.headings.push_back(word);
  // The dashes under the counters end the list of nodes. A node line begins with its address and
  // so never with 17 blanks.
  const std::string rule = std::string(17, ' ') + "---";
  for (; i < lines.size() && lines[i].rfind(rule, 0) != 0; ++i) {
    ParsedTable::Line line;
    line.address = lines[i].substr(0, lines[i].find(' '));
    // Counters start at column 16 unless the address is too long for it. "65535:65535/65535.65535"
    // has 23 characters and pushes them to column 24, after one blank.
    line.readings = counter_readings(
        lines[i].substr(std::max<size_t>(16, line.address.size() + 1)));
    t.nodes.push_back(line);
  }
  ++i;
  std::string totals = lines.at(i++);
  EXPECT_EQ(totals.rfind("       Totals: ", 0), 0u) << totals;
  t.totals = counter_readings(totals.substr(16));
  EXPECT_EQ(lines.at(i++), "");
  EXPECT_EQ(lines.at(i++), "Reporting period:");
  std::string period = lines.at(i++);
  size_t to = period.find(" to ");
  t.start = iso_of_period_time(period.substr(0, to));
  t.end = iso_of_period_time(period.substr(to + 4));
  unsigned long runs, failed, seconds, packets, bytes, bad_packets, messages,
      bad_messages;
  // The "%*s" takes up the plural "s" and needs at least one character, so files given to this
  // parser must not have exactly one run. The same goes for one packet in the sentence on packets
  // and bytes.
  EXPECT_EQ(std::sscanf(lines.at(i++).c_str(),
                        "In that time, Vyx was executed %lu time%*s and "
                        "failed %lu time",
                        &runs, &failed),
            2);
  EXPECT_EQ(std::sscanf(lines.at(i++).c_str(), "Vyx ran for a total of %lu",
                        &seconds),
            1);
  EXPECT_EQ(
      std::sscanf(lines.at(i++).c_str(),
                  "A total of %lu packet%*s containing %lu", &packets, &bytes),
      2);
  EXPECT_EQ(
      std::sscanf(lines.at(i++).c_str(), "%lu of those packets", &bad_packets),
      1);
  EXPECT_EQ(std::sscanf(lines.at(i++).c_str(), "There were %lu", &messages), 1);
  EXPECT_EQ(std::sscanf(lines.at(i++).c_str(), "%lu of those messages",
                        &bad_messages),
            1);
  t.figures = {runs,  failed,      seconds,  packets,
               bytes, bad_packets, messages, bad_messages};
  return t;
}

// Takes digits only. std::stoul alone would also accept blanks, a sign or trailing text, and would
// throw on an empty field, for which this gives 0 after noting the failure.
unsigned long tsv_number(const std::string& field) {
  EXPECT_FALSE(field.empty());
  EXPECT_EQ(field.find_first_not_of("0123456789"), std::string::npos) << field;
  return field.empty() ? 0 : std::stoul(field);
}

bool one_of(const std::vector<unsigned long>& figures,
            const std::vector<std::vector<unsigned long>>& readings) {
  return std::find(readings.begin(), readings.end(), figures) != readings.end();
}

// The same files run both ways: every figure of the tab-separated values
// is the table's, row for row, and the header line names the columns by
// the table's headings. Among the files: an empty period never run, nodes
// of every kind of address, counters and totals at and over 16 bits (where
// the table's columns run together) and the header's largest figures.
TEST(ReportBinary, TabSeparatedValuesHoldTheTablesFigures) {
  stat_header never_run;  // all zero, as a period no run has written
  stat_header largest = sample_header();
  largest.bytes = 4294967295u;
  largest.messages = 4294967295u;
  largest.bad_messages = largest.packets = largest.bad_packets = 65535;
  largest.runs = largest.failed_runs = largest.seconds = 65535;
  largest.period_start = {0, 0, 0, 1, 11, 199, 0, 334, 0};  // Dec 01, 2099
  std::vector<node_stat> many;
  // Nets fall from 5000 to 2001, so the file is not in address order and the rows have to follow
  // the file. The first counters add up to 4498500, far over 16 bits.
  for (uint16_t i = 0; i < 3000; ++i)
    many.push_back(make_node(2, static_cast<uint16_t>(5000 - i), i, i % 3,
                             {static_cast<uint16_t>(i), 0, 1}));
  struct Row {
    const char* what;
    stat_header header;
    std::vector<node_stat> nodes;
  } rows[] = {
      {"an empty period", never_run, {}},
      {"several nodes",
       sample_header(),
       {make_node(2, 280, 10, 0, {1, 0, 1, 0, 0, 0, 0, 0, 0, 3}),
        make_node(0, 0, 0, 0, {0, 0, 2, 0, 0, 0, 1, 1}),
        make_node(1, 5, 3, 7, {1, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}),
        make_node(21, 1, 100, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9})}},
      {"large counters",
       largest,
       {make_node(1, 1, 1, 1,
                  {65535, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 9999}),
        make_node(65535, 65535, 65535, 65535,
                  {2, 0, 0, 10000, 10000, 0, 0, 0, 0, 0, 0, 0, 0, 10000}),
        make_node(3, 633, 4010, 0,
                  {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535,
                   65535, 65535, 65535, 65535, 65535, 65535})}},
      {"more nodes than one block of the file", sample_header(), many},
  };
  // Both forms are made from the same file, and the table serves as the expected result for the
  // other.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    write_file(dir.file("STATS.DAT"), stat_file_bytes(row.header, row.nodes));
    ProgramResult table = run_program({rpt_binary(), "STATS.DAT"}, dir.path());
    ProgramResult tsv =
        run_program({rpt_binary(), "--tsv", "STATS.DAT"}, dir.path());
    ASSERT_EQ(table.exit_code, 0) << table.err;
    ASSERT_EQ(tsv.exit_code, 0) << tsv.err;
    EXPECT_EQ(tsv.err, "");
    ParsedTable t = parse_table(table.out);
    ASSERT_EQ(t.headings.size(), stat_counter_count);

    // The last newline is checked and then cut off, as split would otherwise add an empty line and
    // upset the count of rows.
    ASSERT_TRUE(tsv.out.ends_with("\n"));
    EXPECT_EQ(tsv.out.find('\r'), std::string::npos);
    std::vector<std::string> lines =
        split(tsv.out.substr(0, tsv.out.size() - 1), '\n');
    std::string header = "kind\tzn\tnet\tnod\tpt\taddress";
    for (const std::string& h : t.headings) header += "\t" + h;
    header +=
        "\tstart\tend\truns\tfailed_runs\tseconds\tpackets\tbytes"
        "\tbad_packets\tmessages\tbad_messages";
    ASSERT_EQ(lines.at(0), header);
    // Six columns of kind and address, fourteen counters, two times and eight figures make 30;
    // every row must have them all, empty or not.
    const size_t columns = split(header, '\t').size();
    const size_t first_counter = 6, first_period = 6 + stat_counter_count;
    // The header line, a row per node, the totals and the period.
    ASSERT_EQ(lines.size(), 1 + t.nodes.size() + 2);

    // A row of the wrong length is noted and then brought to the right one, so that the checks by
    // index below stay in range.
    auto fields_of = [&](size_t line, const char* kind) {
      std::vector<std::string> f = split(lines.at(line), '\t');
      EXPECT_EQ(f.size(), columns) << lines.at(line);
      f.resize(columns);
      EXPECT_EQ(f[0], kind) << lines.at(line);
      return f;
    };
    // The last argument is a count here, but for empty_fields below it is the column after the
    // last.
    auto numbers = [&](const std::vector<std::string>& f, size_t from,
                       size_t n) {
      std::vector<unsigned long> v;
      for (size_t k = from; k < from + n; ++k) v.push_back(tsv_number(f[k]));
      return v;
    };
    auto empty_fields = [&](const std::vector<std::string>& f, size_t from,
                            size_t to) {
      for (size_t k = from; k < to; ++k)
        EXPECT_EQ(f[k], "") << "column " << k << " of " << f[0];
    };
    for (size_t n = 0; n < t.nodes.size(); ++n) {
      SCOPED_TRACE("node line " + std::to_string(n));
      std::vector<std::string> f = fields_of(1 + n, "node");
      EXPECT_EQ(f[5], t.nodes[n].address);
      std::vector<unsigned long> a = numbers(f, 1, 4);
      // The four number columns, put together again, must give the address of the table, so
      // neither form can drop a point of 0.
      EXPECT_EQ(string_printf("%lu:%lu/%lu.%lu", a[0], a[1], a[2], a[3]),
                t.nodes[n].address);
      std::vector<unsigned long> c =
          numbers(f, first_counter, stat_counter_count);
      // Where digits run together the table allows more than one reading, so the exact figures
      // need only be among them.
      EXPECT_TRUE(one_of(c, t.nodes[n].readings))
          << lines.at(1 + n) << "\n"
          << ::testing::PrintToString(t.nodes[n].readings);
      empty_fields(f, first_period, columns);
    }
    std::vector<std::string> total = fields_of(1 + t.nodes.size(), "total");
    empty_fields(total, 1, first_counter);
    EXPECT_TRUE(
        one_of(numbers(total, first_counter, stat_counter_count), t.totals))
        << lines.at(1 + t.nodes.size());
    empty_fields(total, first_period, columns);

    std::vector<std::string> period = fields_of(2 + t.nodes.size(), "period");
    empty_fields(period, 1, first_period);
    EXPECT_EQ(period[first_period], t.start);
    EXPECT_EQ(period[first_period + 1], t.end);
    EXPECT_EQ(numbers(period, first_period + 2, 8), t.figures);
  }
}

// Not one file, with or without --tsv before it: the usage, code 1, and
// no file is looked for. --tsv anywhere but first is no option.
TEST(ReportBinary, WrongArgumentsShowTheUsage) {
  TempDir dir;
  // The file exists and is a proper one, so a program that accepted one of these argument lists
  // would show a report or another message instead of the usage.
  write_file(dir.file("A"), stat_file_bytes(sample_header(), {}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"A", "B"},
        std::vector<std::string>{"--tsv"},
        std::vector<std::string>{"--tsv", "A", "B"},
        std::vector<std::string>{"A", "--tsv"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::vector<std::string> argv{rpt_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramResult r = run_program(argv, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Usage:  Vyx-Rpt <stat-file>\n"
              "        Vyx-Rpt --tsv <stat-file>\n");
  }
  // The number of arguments is right here, so the program gets as far as opening the file and must
  // name it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{rpt_binary(), "NONE.DAT"},
        std::vector<std::string>{rpt_binary(), "--tsv", "NONE.DAT"}}) {
    ProgramResult r = run_program(args, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Could not open \"NONE.DAT\" for input.\n");
    EXPECT_EQ(r.out, "");
  }
}

// What an operator may give vyx-rpt by mistake: only 56 bytes plus whole
// 36-byte records are reported; anything else prints no report, names the
// file and ends with code 1.
TEST(ReportBinary, OnlyAStatisticsFileIsReported) {
  // 56 + 6 * 36 = 272 bytes, from which the rows below are cut.
  std::string six = stat_file_bytes(
      sample_header(),
      std::vector<node_stat>(6, make_node(2, 280, 10, 0, {1, 0, 1})));
  std::string log =
      "\n----------  Thu 01 Jan 26 00:00:01, Vyx 3.01\n"
      "\nProcessing \"inbound/00000001.pkt\" from 2:280/10.0 to "
      "2:280/1.0\n"
      "Vyx ended successfully.\n"
      "1 message (0 bad) in 1 packet.\n" +
      std::string(78, '=') + "\n";
  // Guards the test data: if an edit of the log text brought it to 56 bytes plus a multiple of 36,
  // the row would no longer be a file of the wrong size.
  ASSERT_NE((log.size() - stat_header_size) % node_stat_size, 0u);
  struct Row {
    const char* what;
    std::string bytes;
    int code;
  } rows[] = {
      {"an empty file", "", 1},
      {"a header cut short", six.substr(0, 30), 1},
      {"a header alone: no nodes", six.substr(0, stat_header_size), 0},
      {"a header and one byte", six.substr(0, stat_header_size + 1), 1},
      {"one node whole", six.substr(0, stat_header_size + node_stat_size), 0},
      {"a file cut in its second of six nodes",
       six.substr(0, stat_header_size + node_stat_size + 10), 1},
      {"six nodes and the last one byte short", six.substr(0, six.size() - 1),
       1},
      {"a log file", log, 1},
  };
  for (const Row& row : rows) {
    for (bool tsv : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (tsv ? ", --tsv" : ""));
      TempDir dir;
      write_file(dir.file("STATS.DAT"), row.bytes);
      std::vector<std::string> argv{rpt_binary(), "STATS.DAT"};
      // Goes between the program and the file name, the only place where it is an option.
      if (tsv) argv.insert(argv.begin() + 1, "--tsv");
      ProgramResult r = run_program(argv, dir.path());
      EXPECT_EQ(r.exit_code, row.code);
      if (row.code == 0 && !tsv) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Network Address ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Reporting period:\nFriday, Jan 02, 2026"),
                  std::string::npos)
            << r.out;
      } else if (row.code == 0) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("kind\tzn\t", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("\nperiod\t"), std::string::npos) << r.out;
      } else {
        // Nothing may be printed before the format is found wrong, not even a heading.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "\nIncorrect format for stat file \"STATS.DAT\".\n");
      }
      EXPECT_TRUE(read_file(dir.file("STATS.DAT")) == row.bytes);
    }
  }
}

// A report the output did not take whole is a failure with the reason, so
// that the monthly "vyx-rpt Vyx.Sta > r && mv Vyx.Sta ..." never moves the
// statistics away after a lost report: a full device, a file-size limit
// (the program keeps SIGXFSZ from ending it) and a reader gone (SIGPIPE
// neither).
TEST(ReportBinary, AReportNotWrittenWholeEndsWithCodeOne) {
  // More report than a pipe or a stream buffer holds.
  std::vector<node_stat> nodes;
  // A table line has at least 16 + 14 * 4 characters and a newline, 73 in all, so the report has
  // over 365000 bytes and passes the limit of 100000 in either form.
  for (uint16_t i = 0; i < 5000; ++i) nodes.push_back(make_node(2, 280, i, 0));
  std::string bytes = stat_file_bytes(sample_header(), nodes);
  // Makes standard output a pipe whose reading end is closed already, so a write fails at once.
  // The default action for SIGPIPE is set because an ignored signal is inherited across exec and
  // would hide a program that does not deal with it itself.
  auto closed_pipe = [] {
    int fds[2];
    if (::pipe(fds) == 0) {
      ::close(fds[0]);
      ::dup2(fds[1], 1);
      ::close(fds[1]);
    }
    ::signal(SIGPIPE, SIG_DFL);
  };
  struct Row {
    const char* what;
    const char* output;  // the redirection of the report
    // Run before the program starts; empty where the redirection alone makes the output fail.
    std::function<void()> setup;
    const char* reason;
  } rows[] = {
      {"> /dev/full", "> /dev/full", nullptr, "No space left on device"},
      {"a file over the file-size limit", "> report",
       limit_file_size(100000, SIG_DFL), "File too large"},
      {"a pipe nobody reads", "", closed_pipe, "Broken pipe"},
  };
  for (const Row& row : rows) {
    // The blank after "--tsv" belongs to it, as the mode is joined straight to the file name in
    // the shell command.
    for (const char* mode : {"", "--tsv "}) {
      SCOPED_TRACE(std::string(mode) + row.what);
      TempDir dir;
      write_file(dir.file("STATS.DAT"), bytes);
      // The program's path is passed as "$0", so it needs no quoting inside the command. mv runs
      // only if the report ended with code 0, as in the monthly command.
      ProgramResult r =
          run_program({"/bin/sh", "-c",
                       std::string("\"$0\" ") + mode + "STATS.DAT " +
                           row.output + " && mv STATS.DAT STATS.OLD",
                       rpt_binary()},
                      dir.path(), row.setup);
      // The shell passes on the code of the failed report. A program ended by a signal would show
      // as 128 plus its number instead, 141 for SIGPIPE.
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err,
                std::string("Could not write the report of \"STATS.DAT\": ") +
                    row.reason + ".\n");
      // The statistics are still whole and under their old name, so the report can be made again.
      EXPECT_TRUE(read_file(dir.file("STATS.DAT")) == bytes);
      EXPECT_FALSE(std::filesystem::exists(dir.file("STATS.OLD")));
    }
  }
}

}  // namespace
}  // namespace vyx::testing
