// Vyx's statistics file on real files: reading by size and in blocks, read
// errors that must not start a new period, the header's update, and writes
// that never lose the old file.
#include "vyx/stats/stats_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/support/fault_env.h"
#include "tests/support/process.h"
#include "tests/support/stat_files.h"

namespace vyx {
namespace {

using testing::make_node;
using testing::read_file;
using testing::sample_header;
using testing::stat_file_bytes;
using testing::write_file;

// One fixed start for every read, so that the header of a new period can be compared exactly.
const calendar_time start_tm = {0, 30, 12, 1, 0, 126, 4, 0, 0};

// Copies the records in the order write_statistics would write them: by chain, then head to tail.
std::vector<node_stat> table_records(const node_table& t) {
  std::vector<node_stat> all;
  for_each_record(t, [&](const node_stat& r) { all.push_back(r); });
  return all;
}

// Record i carries i as its node and in its first counter, so a record can be traced back to its
// place in the file. For i = 5 this makes 2:1/5.0 with a counter of 5. Addresses do not repeat for
// n up to 65536.
std::vector<node_stat> some_nodes(size_t n) {
  std::vector<node_stat> v;
  for (size_t i = 0; i < n; ++i)
    v.push_back(make_node(
        static_cast<uint16_t>(1 + i % 4), static_cast<uint16_t>(i / 4),
        static_cast<uint16_t>(i), 0, {static_cast<uint16_t>(i)}));
  return v;
}

// The table holds records by chain and not in file order, so both lists are sorted before they are
// compared. They are taken by value, which leaves the caller's lists in their order. Duplicates
// count: a record present twice on one side must be there twice on the other.
bool same_multiset(std::vector<node_stat> a, std::vector<node_stat> b) {
  // Orders by the first field that differs, over all the fields, so that records which compare as
  // equivalent agree in every one of them and the sorted lists line up.
  auto less = [](const node_stat& x, const node_stat& y) {
    for (size_t f = 0; f < node_stat_fields; ++f)
      if (node_stat_field(x, f) != node_stat_field(y, f))
        return node_stat_field(x, f) < node_stat_field(y, f);
    return false;
  };
  std::sort(a.begin(), a.end(), less);
  std::sort(b.begin(), b.end(), less);
  return a == b;
}

// `dir` must stay ahead of `path`, whose initializer uses it; members are initialized in the order
// they are declared. The file itself does not exist until a test writes it.
struct StatsFile {
  testing::TempDir dir;
  std::string path = dir.file("STATS.DAT");
  StatsState s;
  stats_read_result read(Env& env) {
    return read_statistics(env, path.c_str(), start_tm, s.nodes, s.header);
  }
};

// The count line, or the format error, by the file's size.
TEST(ReadStatistics, BySize) {
  struct Case {
    size_t records;
    // The bad sizes lie just beyond a whole number of records: one byte after the header, and 35
    // bytes after a record, one short of the 36 a second would need.
    size_t extra;  // bytes after the records
    stats_read_status status;
    // The `@` stands for the path, which is known only once the scratch directory has been made.
    stats_log_line line;
  } cases[] = {
      {0, 0, stats_read_status::loaded, {1, "\n0 nodes in stat file \"@\".\n"}},
      {1, 0, stats_read_status::loaded, {1, "\n1 node in stat file \"@\".\n"}},
      {2, 0, stats_read_status::loaded, {1, "\n2 nodes in stat file \"@\".\n"}},
      {0,
       1,
       stats_read_status::wrong_size,
       {0, "\nIncorrect format for stat file \"@\".\n"}},
      {1,
       35,
       stats_read_status::wrong_size,
       {0, "\nIncorrect format for stat file \"@\".\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records + " +
                 std::to_string(c.extra));
    StatsFile f;
    std::string bytes =
        stat_file_bytes(sample_header(), some_nodes(c.records)) +
        std::string(c.extra, '\0');
    write_file(f.path, bytes);
    PosixEnv env;
    stats_read_result r = f.read(env);
    EXPECT_EQ(r.status, c.status);
    stats_log_line line = read_statistics_log(r, f.path.c_str());
    std::string expected = c.line.text;
    expected.replace(expected.find('@'), 1, f.path);
    EXPECT_EQ(line.level, c.line.level);
    EXPECT_EQ(line.text, expected);
    if (c.status == stats_read_status::loaded) {
      EXPECT_TRUE(r.write_at_end());
      EXPECT_EQ(f.s.header, sample_header());
      EXPECT_TRUE(
          same_multiset(table_records(f.s.nodes), some_nodes(c.records)));
    } else {
      EXPECT_FALSE(r.write_at_end());
    }
    // Reading must leave the file as it was, whether its size was accepted or not.
    EXPECT_EQ(read_file(f.path), bytes);
  }
}

// A header takes 56 bytes, so 55 is the longest file too short for one. An empty file is there all
// the same, and must not pass for a missing one that starts a new period.
TEST(ReadStatistics, ShorterThanAHeaderIsTheWrongSize) {
  for (size_t size : {0, 55}) {
    StatsFile f;
    write_file(f.path, std::string(size, '\x01'));
    PosixEnv env;
    EXPECT_EQ(f.read(env).status, stats_read_status::wrong_size) << size;
  }
}

TEST(ReadStatistics, TwoThousandRecordsComeInTwoBlocks) {
  StatsFile f;
  std::vector<node_stat> nodes = some_nodes(2000);
  write_file(f.path, stat_file_bytes(sample_header(), nodes));
  PosixEnv env;
  stats_read_result r = f.read(env);
  ASSERT_EQ(r.status, stats_read_status::loaded);
  EXPECT_EQ(r.records, 2000u);
  ASSERT_EQ(f.s.nodes.record_blocks.size(), 2u);
  // 1819 records fill the first block and the remaining 181 make the second: 1819 + 181 = 2000.
  EXPECT_EQ(f.s.nodes.record_blocks[0].size(), 1819u);
  EXPECT_EQ(f.s.nodes.record_blocks[1].size(), 181u);
  // Inside a block the records keep their file order; only the chains reverse it.
  EXPECT_EQ(f.s.nodes.record_blocks[1].back(), nodes.back());
  EXPECT_TRUE(same_multiset(table_records(f.s.nodes), nodes));
  // The last record, i = 1999, has zone 1 + 1999 % 4 = 4 and net 1999 / 4 = 499.
  EXPECT_EQ(find_node(f.s.nodes, 4, 499, 1999, 0).counters[counter_info], 1999);
  // find_node would have made a zero record for an unknown address, so an empty list shows that
  // the lookup reached the loaded one.
  EXPECT_TRUE(f.s.nodes.made.empty());
}

// More records than 16 bits can count are all read.
TEST(ReadStatistics, CountsRecordsInThirtyTwoBits) {
  StatsFile f;
  std::vector<node_stat> nodes(65537);
  // The node number runs out after 65536 records, so the net takes the upper bits: record 65536
  // becomes 1:1/0 and every address stays distinct. A 16-bit count would have come to 1 here.
  for (size_t i = 0; i < nodes.size(); ++i)
    nodes[i] = make_node(1, static_cast<uint16_t>(i >> 16),
                         static_cast<uint16_t>(i), 0);
  write_file(f.path, stat_file_bytes(sample_header(), nodes));
  PosixEnv env;
  stats_read_result r = f.read(env);
  EXPECT_EQ(r.records, 65537u);
  EXPECT_EQ(read_statistics_log(r, "S").text,
            "\n65537 nodes in stat file \"S\".\n");
  EXPECT_EQ(table_records(f.s.nodes).size(), 65537u);
}

TEST(ReadStatistics, MissingFileStartsANewPeriod) {
  StatsFile f;
  PosixEnv env;
  // The header and the table are given old content first, so that the checks below show it being
  // thrown away and not merely absent.
  f.s.header = sample_header();
  find_node(f.s.nodes, 1, 2, 3, 4);
  stats_read_result r = f.read(env);
  EXPECT_EQ(r.status, stats_read_status::new_period);
  EXPECT_TRUE(r.write_at_end());
  stat_header fresh;
  fresh.period_start = start_tm;
  EXPECT_EQ(f.s.header, fresh);
  EXPECT_TRUE(table_records(f.s.nodes).empty());
  EXPECT_EQ(read_statistics_log(r, f.path.c_str()).text,
            "\nCould not open statistics file \"" + f.path + "\" for input.\n");
  EXPECT_EQ(read_statistics_log(r, f.path.c_str()).level, 0);

  // The first run's write makes the file: 56 bytes, one run.
  update_stat_header(f.s.header, {}, start_tm, 0);
  // With no nodes in the table only the header is written.
  ASSERT_EQ(write_statistics(env, f.path.c_str(), f.s.nodes, f.s.header).status,
            stats_write_status::written);
  std::string bytes = read_file(f.path);
  ASSERT_EQ(bytes.size(), 56u);
  EXPECT_EQ(testing::stat_file_header(bytes).runs, 1);
  EXPECT_EQ(testing::stat_file_header(bytes).period_start, start_tm);
}

TEST(ReadStatistics, NoFileNamedReadsAndWritesNothing) {
  node_table t;
  stat_header h = sample_header();
  find_node(t, 1, 2, 3, 4);
  testing::FaultEnv env;
  stats_read_result r = read_statistics(env, nullptr, start_tm, t, h);
  EXPECT_EQ(r.status, stats_read_status::not_configured);
  // The node made above is gone: the table is emptied even when there is no file to load.
  EXPECT_TRUE(table_records(t).empty());
  EXPECT_EQ(read_statistics_log(r, nullptr).text, "");
  EXPECT_EQ(write_statistics(env, nullptr, t, h).status,
            stats_write_status::not_configured);
  // Neither call may reach the file system without a name; both return before they use the
  // environment.
  EXPECT_EQ(env.operations, 0);
}

// A file there but not readable whole is never taken for a missing one:
// it is not to be written at the end, and what was read is dropped.
TEST(ReadStatistics, ReadErrorsAreNotANewPeriod) {
  struct Case {
    const char* name;
    // The second case fails at byte 56 + 1819 * 36 + 100 = 65640, which is 100 bytes into the
    // second block. By then the first block is already in the table, so this case shows that it is
    // taken out again.
    long fails_after;  // bytes read before the failure; -1: none
    bool directory;
  } cases[] = {
      {"in the header", 0, false},
      {"in the second block", 56 + 1819 * 36 + 100, false},
      {"a directory in the way", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatsFile f;
    std::string bytes = stat_file_bytes(sample_header(), some_nodes(2000));
    testing::FaultEnv env;
    std::string reason = "Input/output error";
    if (c.directory) {
      // Something that is there but is no readable file has to end as read_error, with the
      // system's own reason in the line.
      ASSERT_EQ(::mkdir(f.path.c_str(), 0755), 0);
      reason = "Is a directory";
    } else {
      write_file(f.path, bytes);
      env.fail_read_path = f.path;
      env.read_fails_after = c.fails_after;
    }
    stats_read_result r = f.read(env);
    EXPECT_EQ(r.status, stats_read_status::read_error);
    EXPECT_FALSE(r.write_at_end());
    EXPECT_TRUE(table_records(f.s.nodes).empty());
    EXPECT_EQ(f.s.header.period_start, start_tm);
    // A default header has no runs, so nothing of the sample header is left even when the failure
    // came after it had been read.
    EXPECT_EQ(f.s.header.runs, 0);
    stats_log_line line = read_statistics_log(r, f.path.c_str());
    EXPECT_EQ(line.level, 0);
    EXPECT_EQ(line.text, "\nCould not read statistics file \"" + f.path +
                             "\": " + reason + ".\n");
    // A directory has no bytes to compare, so only the real files are checked for being unchanged.
    if (!c.directory) {
      EXPECT_EQ(read_file(f.path), bytes);
    }
  }
}

TEST(UpdateStatHeader, GrowsTheTotalsAndEndsThePeriod) {
  stat_header h = sample_header();
  // These three start close to their limits, so that the small run below carries each of them past
  // its end.
  h.bad_messages = 65535;
  h.packets = 65530;
  h.bytes = 0xfffffff0u;
  run_totals run;
  run.bytes = 0x20;
  run.messages = 65535;
  run.bad_messages = 2;
  run.packets = 10;
  run.bad_packets = 1;
  run.seconds = 5;
  const calendar_time stop = {9, 8, 7, 6, 5, 126, 3, 156, 1};

  // Each outcome works on its own copy of `h`; updating one header twice would add the run's
  // totals twice.
  stat_header ok = h;
  update_stat_header(ok, run, stop, 0);
  EXPECT_EQ(ok.period_start, h.period_start);
  EXPECT_EQ(ok.period_end, stop);
  // 0xfffffff0 + 0x20 is 0x100000010, of which the low 32 bits are kept.
  EXPECT_EQ(ok.bytes, 0x10u);  // 32 bits wrap too
  // The message total is past 65535 here, so a total cut to 16 bits would be noticed.
  EXPECT_EQ(ok.messages, 70000u + 65535u);
  // 65535 + 2 = 65537 wraps to 1, and below it 65530 + 10 = 65540 wraps to 4.
  EXPECT_EQ(ok.bad_messages, 1);
  EXPECT_EQ(ok.packets, 4);
  EXPECT_EQ(ok.bad_packets, 3);
  EXPECT_EQ(ok.runs, 8);
  EXPECT_EQ(ok.failed_runs, 1);
  EXPECT_EQ(ok.seconds, 100);

  // Any code but 0 marks the run as failed; 34 stands for them all. The run is still counted in
  // `runs`, which reaches 8 as it did for the success.
  stat_header failed = h;
  update_stat_header(failed, run, stop, 34);
  EXPECT_EQ(failed.runs, 8);
  EXPECT_EQ(failed.failed_runs, 2);
}

// Read, counted, written, read again: the same content, in chain order.
TEST(WriteStatistics, WritesTheHeaderThenEveryChainHeadToTail) {
  StatsFile f;
  // The first and third share chain 87 and the second is alone in chain 446, so the file shows the
  // order of the chains as well as the order inside one.
  std::vector<node_stat> nodes = {make_node(1, 1, 1, 1, {1}),
                                  make_node(2, 280, 10, 0),
                                  make_node(1, 1, 1, 526, {2})};
  write_file(f.path, stat_file_bytes(sample_header(), nodes));
  PosixEnv env;
  ASSERT_EQ(f.read(env).status, stats_read_status::loaded);
  // Not in the file, so find_node makes it, in chain 0. It must come out ahead of all the loaded
  // records though it was added last.
  node_stat& fresh = find_node(f.s.nodes, 0, 0, 0, 0);
  fresh.counters[counter_body] = 1;
  // Being found moves this record to the front, but it is the only one in its chain, so the order
  // written does not change.
  find_node(f.s.nodes, 2, 280, 10, 0).counters[counter_path] = 65535;
  ASSERT_EQ(write_statistics(env, f.path.c_str(), f.s.nodes, f.s.header).status,
            stats_write_status::written);
  node_stat z = make_node(0, 0, 0, 0);
  z.counters[counter_body] = 1;
  node_stat b = nodes[1];
  b.counters[counter_path] = 65535;
  // Chain 0, chain 87 (read in file order, so the later first), chain 446.
  EXPECT_EQ(read_file(f.path),
            stat_file_bytes(sample_header(), {z, nodes[2], nodes[0], b}));

  // Loading puts each record at the head of its chain, so chain 87 now stands the other way round
  // from the file. The contents are therefore compared without regard to order.
  StatsState again;
  ASSERT_EQ(
      read_statistics(env, f.path.c_str(), start_tm, again.nodes, again.header)
          .status,
      stats_read_status::loaded);
  EXPECT_TRUE(
      same_multiset(table_records(again.nodes), {z, nodes[2], nodes[0], b}));
}

// A failed write, sync or rename: the old file byte for byte, the failure
// returned with the system's reason for the caller to log.
TEST(WriteStatistics, FailuresLeaveTheOldFile) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing and get the environment
    // to spoil as their argument.
    void (*fault)(testing::FaultEnv&);
    stats_write_status status;
    const char* line;
  } cases[] = {
      {"full disk", [](testing::FaultEnv& e) { e.space_left = 100; },
       stats_write_status::failed,
       "Could not write statistics file \"@\": No space left on device.\n"},
      {"sync", [](testing::FaultEnv& e) { e.fail_sync = true; },
       stats_write_status::failed,
       "Could not write statistics file \"@\": Input/output error.\n"},
      {"rename", [](testing::FaultEnv& e) { e.fail_rename = true; },
       stats_write_status::failed,
       "Could not write statistics file \"@\": Permission denied.\n"},
      {"create", [](testing::FaultEnv& e) { e.fail_create = true; },
       stats_write_status::cannot_open,
       "Could not open statistics file \"@\" for output.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatsFile f;
    // 3000 records make 56 + 3000 * 36 = 108056 bytes, far more than the 100 the full disk has
    // left, so that write breaks off part way.
    std::string old_bytes = stat_file_bytes(sample_header(), some_nodes(3000));
    write_file(f.path, old_bytes);
    testing::FaultEnv env;
    ASSERT_EQ(f.read(env).status, stats_read_status::loaded);
    // The new node and the extra run make the new content differ from the old; otherwise an
    // overwritten file could pass the comparison below. The loaded nodes all have point 0, so
    // 9:9/9.9 is not among them.
    find_node(f.s.nodes, 9, 9, 9, 9);
    update_stat_header(f.s.header, {}, start_tm, 0);
    // Set only after the read, which has to succeed, so that the fault falls on the write alone.
    c.fault(env);
    stats_write_result r =
        write_statistics(env, f.path.c_str(), f.s.nodes, f.s.header);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.ok());
    std::string expected = c.line;
    expected.replace(expected.find('@'), 1, f.path);
    stats_log_line line = write_statistics_log(r, f.path.c_str());
    EXPECT_EQ(line.level, 0);
    EXPECT_EQ(line.text, expected);
    EXPECT_EQ(read_file(f.path), old_bytes);
    // The old file must be the only one left in the directory: a failed replacement may not leave
    // a half-made file beside it.
    EXPECT_EQ(testing::list_dir(f.dir.path()),
              std::vector<std::string>{"STATS.DAT"});
  }
}

}  // namespace
}  // namespace vyx
