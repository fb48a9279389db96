// Vyx-Rpt in-process: the table's exact columns, the rule and totals
// lines, the period and its sentences, the same figures as tab-separated
// values, what it does with a file of the wrong size or unreadable, and
// with a report the output does not take.
#include "vyx-rpt/report.h"

#include <gtest/gtest.h>

#include "tests/support/fault_env.h"
#include "tests/support/process.h"
#include "tests/support/stat_files.h"

namespace vyx::report_tool {
namespace {

using vyx::testing::make_node;
using vyx::testing::sample_header;
using vyx::testing::stat_file_bytes;
using vyx::testing::write_file;

struct Report {
  int code;
  std::string out, err;
};

// The arguments before the file's name.
using Options = std::vector<std::string>;
const Options tsv = {"--tsv"};

Report report_of(const std::string& bytes, Env* fault_env = nullptr,
                 const Options& options = {}) {
  vyx::testing::TempDir dir;
  std::string path = dir.file("STATS.DAT");
  write_file(path, bytes);
  vyx::testing::CaptureEnv plain;
  Env& env = fault_env ? *fault_env : plain;
  auto& capture = static_cast<vyx::testing::CaptureEnv&>(env);
  if (auto* f = dynamic_cast<vyx::testing::FaultEnv*>(fault_env))
    f->fail_read_path = path;
  Options args = options;
  args.push_back(path);
  int code = run_vyx_rpt(env, args);
  return {code, capture.out, capture.err};
}

const std::string heading =
    "Network Address  inf del sav blk unf tim  to frm sub txt gtd org s/b "
    "pth\n";
const std::string rule =
    "                 --- --- --- --- --- --- --- --- --- --- --- --- --- "
    "---\n";

const std::string sample_summary =
    "Reporting period:\n"
    "Friday, Jan 02, 2026 at 03:04:05 to Thursday, Dec 31, 2026 at 23:58:59.\n"
    "In that time, Vyx was executed 7 times and failed 1 time.\n"
    "Vyx ran for a total of 95 seconds.\n"
    "A total of 34 packets containing 3000000000 bytes were processed.\n"
    "2 of those packets were bad.\n"
    "There were 70000 messages in those packets.\n"
    "12 of those messages were bad.\n";

TEST(Report, NoRecords) {
  Report r = report_of(stat_file_bytes(sample_header(), {}));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, heading + rule +
                       "       Totals:     0   0   0   0   0   0   0   0   0   "
                       "0   0   0   0   0\n"
                       "\n" +
                       sample_summary);
  EXPECT_EQ(r.err, "");
}

TEST(Report, ColumnsTotalsAndWrapping) {
  std::vector<node_stat> nodes = {
      make_node(2, 280, 10, 0),
      make_node(1, 1, 1, 1,
                {65535, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 9999}),
      make_node(65535, 65535, 65535, 65535,
                {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10000}),
  };
  Report r = report_of(stat_file_bytes(sample_header(), nodes));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, heading +
                       "2:280/10.0         0   0   0   0   0   0   0   0   0   "
                       "0   0   0   0   0\n"
                       "1:1/1.1         65535   1   2   3   4   5   6   7   8  "
                       " 9  10  11  129999\n"
                       "65535:65535/65535.65535    2   0   0   0   0   0   0   "
                       "0   0   0   0   0   010000\n" +
                       rule +
                       "       Totals:     1   1   2   3   4   5   6   7   8   "
                       "9  10  11  1219999\n"
                       "\n" +
                       sample_summary);
}

// The same file as tab-separated values: every row has all thirty
// columns, the totals wrap as the table's do, and the period's times read
// as dates.
TEST(Report, TabSeparatedValues) {
  std::vector<node_stat> nodes = {
      make_node(2, 280, 10, 0),
      make_node(1, 1, 1, 1,
                {65535, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 9999}),
      make_node(65535, 65535, 65535, 65535,
                {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10000}),
  };
  Report r = report_of(stat_file_bytes(sample_header(), nodes), nullptr, tsv);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  const std::string no_period(10, '\t');
  EXPECT_EQ(
      r.out,
      "kind\tzn\tnet\tnod\tpt\taddress\tinf\tdel\tsav\tblk\tunf\ttim\tto\tfrm"
      "\tsub\ttxt\tgtd\torg\ts/b\tpth\tstart\tend\truns\tfailed_runs\tseconds"
      "\tpackets\tbytes\tbad_packets\tmessages\tbad_messages\n"
      "node\t2\t280\t10\t0\t2:280/10.0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0"
      "\t0\t0" + no_period + "\n"
      "node\t1\t1\t1\t1\t1:1/1.1\t65535\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10"
      "\t11\t12\t9999" + no_period + "\n"
      "node\t65535\t65535\t65535\t65535\t65535:65535/65535.65535\t2\t0\t0"
      "\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t10000" + no_period + "\n"
      "total\t\t\t\t\t\t1\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t19999" +
      no_period + "\n"
      "period" + std::string(19, '\t') +
      "\t2026-01-02 03:04:05\t2026-12-31 23:58:59\t7\t1\t95\t34\t3000000000"
      "\t2\t70000\t12\n");

  // A header of anything, as a file that is not a statistics file has:
  // the times come out as their numbers, and no field holds a tab.
  EXPECT_EQ(iso_period_time({-1, 99, 24, 32, 12, -1900, 7, 400, 1}),
            "0000-13-32 24:99:-1");
  EXPECT_EQ(iso_period_time({-32768, 0, 0, 0, -32768, -32768, 0, 0, 0}),
            "-30868--32767-00 00:00:-32768");
}

// Counts of exactly 1 take the singular; 0 and the rest the plural.
TEST(Report, SingularsAndPlurals) {
  stat_header h = sample_header();
  h.runs = 1;
  h.failed_runs = 0;
  h.seconds = 1;
  h.packets = 1;
  h.bytes = 1;
  h.bad_packets = 1;
  h.messages = 1;
  h.bad_messages = 0;
  Report one = report_of(stat_file_bytes(h, {}));
  EXPECT_NE(
      one.out.find("In that time, Vyx was executed 1 time and failed 0 times.\n"
                   "Vyx ran for a total of 1 second.\n"
                   "A total of 1 packet containing 1 byte were processed.\n"
                   "1 of those packets was bad.\n"
                   "There were 1 message in those packets.\n"
                   "0 of those messages were bad.\n"),
      std::string::npos)
      << one.out;
  h.bad_packets = 2;
  h.bad_messages = 1;
  h.runs = 0;
  Report two = report_of(stat_file_bytes(h, {}));
  EXPECT_NE(two.out.find("executed 0 times and failed 0 times.\n"),
            std::string::npos);
  EXPECT_NE(two.out.find("2 of those packets were bad.\n"), std::string::npos);
  EXPECT_NE(two.out.find("1 of those messages was bad.\n"), std::string::npos);
}

TEST(Report, PeriodTimes) {
  EXPECT_EQ(format_period_time({5, 4, 3, 2, 0, 126, 5, 1, 0}),
            "Friday, Jan 02, 2026 at 03:04:05");
  EXPECT_EQ(format_period_time({0, 0, 0, 0, 0, 0, 0, 0, 0}),
            "Sunday, Jan 00, 1900 at 00:00:00");
  // Values out of range, as a file that is not a statistics file has.
  EXPECT_EQ(format_period_time({-1, 99, 24, 32, 12, -1900, 7, 400, 1}),
            "?, ? 32, 0 at 24:99:-1");
}

// Only 56 bytes plus whole 36-byte records make a statistics file: a cut
// record or a short header is refused before anything is printed.
TEST(Report, FilesOfTheWrongSizeAreRefused) {
  std::string bytes =
      stat_file_bytes(sample_header(), {make_node(1, 2, 3, 4, {5})});
  for (const std::string& wrong :
       {bytes + std::string(35, '\x7f'), std::string("\x07\x00", 2)}) {
    SCOPED_TRACE(wrong.size());
    vyx::testing::TempDir dir;
    std::string path = dir.file("STATS.DAT");
    write_file(path, wrong);
    vyx::testing::CaptureEnv env;
    EXPECT_EQ(run_vyx_rpt(env, {path}), 1);
    EXPECT_EQ(env.out, "");
    EXPECT_EQ(env.err, "\nIncorrect format for stat file \"" + path + "\".\n");
  }
}

// A report the standard output did not take whole fails with the reason,
// wherever it was cut: in the heading, among the records, in the very last
// line. What was printed stops at the cut.
TEST(Report, AReportNotWrittenWholeFails) {
  std::vector<node_stat> nodes(2000, make_node(2, 280, 10, 0, {1}));
  std::string bytes = stat_file_bytes(sample_header(), nodes);
  for (const Options& options : {Options{}, tsv}) {
    Report whole = report_of(bytes, nullptr, options);
    ASSERT_EQ(whole.code, 0);
    size_t first_line = whole.out.find('\n') + 1;
    for (size_t left : {size_t{0}, size_t{10}, first_line, whole.out.size() / 2,
                        whole.out.size() - 1}) {
      SCOPED_TRACE(::testing::PrintToString(options) + " " +
                   std::to_string(left));
      vyx::testing::TempDir dir;
      std::string path = dir.file("STATS.DAT");
      write_file(path, bytes);
      vyx::testing::FaultEnv env;
      env.console_out_left = static_cast<long>(left);
      Options args = options;
      args.push_back(path);
      EXPECT_EQ(run_vyx_rpt(env, args), 1);
      EXPECT_TRUE(env.out == whole.out.substr(0, left));
      EXPECT_EQ(env.err, "Could not write the report of \"" + path +
                             "\": No space left on device.\n");
    }
  }
}

// More records than 16 bits count are all reported.
TEST(Report, MoreThan65535Records) {
  std::vector<node_stat> nodes(65537, make_node(1, 1, 1, 1, {1}));
  Report r = report_of(stat_file_bytes(sample_header(), nodes));
  size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, 1 + 65537 + 2 + 1 + 8u);
  EXPECT_NE(r.out.find("       Totals:     1   0"),
            std::string::npos);  // 65537 wraps
}

// A read error is not the end of the file: the report stops there and
// says so, and the run fails.
TEST(Report, ReadErrorFailsTheReport) {
  for (const Options& options : {Options{}, tsv}) {
    for (long after : {0L, 56L + 36 * 1819 + 5}) {
      SCOPED_TRACE(::testing::PrintToString(options) + " " +
                   std::to_string(after));
      vyx::testing::FaultEnv env;
      env.read_fails_after = after;
      Report r = report_of(
          stat_file_bytes(sample_header(), std::vector<node_stat>(2000)), &env,
          options);
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find("Could not read \""), std::string::npos);
      EXPECT_NE(r.err.find("\": Input/output error.\n"), std::string::npos);
      EXPECT_EQ(r.out.find("Totals:"), std::string::npos);
      EXPECT_EQ(r.out.find("Reporting period"), std::string::npos);
      EXPECT_EQ(r.out.find("total\t"), std::string::npos);
      EXPECT_EQ(r.out.find("period\t"), std::string::npos);
    }
  }
}

TEST(Report, ArgumentsAndMissingFile) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"A", "B"},
        std::vector<std::string>{"--tsv"},
        std::vector<std::string>{"--tsv", "A", "B"},
        std::vector<std::string>{"A", "--tsv"},
        std::vector<std::string>{"--TSV", "A"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    vyx::testing::CaptureEnv env;
    EXPECT_EQ(run_vyx_rpt(env, args), 1);
    EXPECT_EQ(env.out, "");
    EXPECT_EQ(env.err,
              "Usage:  Vyx-Rpt <stat-file>\n"
              "        Vyx-Rpt --tsv <stat-file>\n");
  }
  vyx::testing::TempDir dir;
  vyx::testing::CaptureEnv env;
  std::string path = dir.file("NONE.DAT");
  EXPECT_EQ(run_vyx_rpt(env, {path}), 1);
  EXPECT_EQ(env.err, "Could not open \"" + path + "\" for input.\n");
  EXPECT_EQ(env.out, "");
}

}  // namespace
}  // namespace vyx::report_tool
