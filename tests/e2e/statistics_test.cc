// The statistics file as the built vyx keeps it across runs: node counters
// and the period's totals that accumulate, the stored count of information
// messages that limits further ones, the count line, the wrong size that
// ends a run at once, files that cannot be read or written (never lost,
// never taken for a new period), and a file sorted by vyx-sort that vyx
// reads again and vyx-rpt prints.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/stat_files.h"
#include "tests/support/text_match.h"

namespace vyx {

// Failures name the record, not its bytes.
void PrintTo(const node_stat& n, std::ostream* os) {
  *os << n.zone << ":" << n.net << "/" << n.node << "." << n.point << " {";
  for (size_t i = 0; i < stat_counter_count; ++i)
    *os << (i ? " " : "") << n.counters[i];
  *os << "}";
}

namespace testing {
namespace {

const char* const stat_name = "Vyx.Sta";

// Echo mail that fails exactly one check: the from-name, or the to-name, is
// empty. Both checks carry the letters IS: inform the sender, save a copy.
MessageFields without_from(const std::string& origin) {
  MessageFields m = good_echo_message("FIDO.TEST", "Hi.\r", origin);
  m.fromUserName = "";
  return m;
}
MessageFields without_to(const std::string& origin) {
  MessageFields m = good_echo_message("FIDO.TEST", "Hi.\r", origin);
  m.toUserName = "";
  return m;
}
// No origin line and no MSGID: no return address, counted under 0:0/0.0.
MessageFields without_address() {
  MessageFields m = good_echo_message("FIDO.TEST");
  m.text = "AREA:FIDO.TEST\rNo origin here.\r";
  return m;
}

// A scratch directory anyone may write (a run may be nobody's), with the
// configuration, the information template, the inbound and the log.
class Scratch : public ScratchRun {
 public:
  Scratch() {
    open_to_all();
    example_files({"Pass.Tpl"});
    cfg.general.push_back(std::string("Stat.File = ") + stat_name);
    cfg.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 2");
  }

  std::string stat_path() const { return dir.file(stat_name); }
  std::string stat() const { return read_file(stat_path()); }

  // Empties the inbound, so that the next run sees only its own packets.
  void clear_inbound() {
    for (const std::string& name : files()) std::remove(in(name).c_str());
    given.clear();
    messages.clear();
  }

  // The netmails (information messages) of the inbound's error packets,
  // by destination net/node.
  std::vector<std::pair<uint16_t, uint16_t>> information_messages() const {
    std::vector<std::pair<uint16_t, uint16_t>> to;
    for (const std::string& name : files()) {
      if (name.ends_with(".Bad")) continue;
      ReadPacket p = read_packet_file(in(name));
      EXPECT_TRUE(p.ok) << name << ": " << p.error;
      if (p.prodCode != 0xA3 || p.destNode != 5 || p.destNet != 280) continue;
      for (const ReadMessage& m : p.messages)
        if (m.text.rfind("AREA:", 0) != 0 &&
            m.subject != "Vyx error statistics:")
          to.emplace_back(m.destNet, m.destNode);
    }
    return to;
  }
};

// The records of a file in address order, so files compare whatever the
// order they were written in.
std::vector<node_stat> by_address(std::vector<node_stat> records) {
  std::sort(records.begin(), records.end(),
            [](const node_stat& a, const node_stat& b) {
              return std::tie(a.zone, a.net, a.node, a.point) <
                     std::tie(b.zone, b.net, b.node, b.point);
            });
  return records;
}

std::vector<node_stat> file_nodes(const std::string& bytes) {
  EXPECT_EQ((bytes.size() - stat_header_size) % node_stat_size, 0u);
  return by_address(stat_file_records(bytes));
}

// A header time as seconds since 1970 (it holds local time: the UTC of
// the programs' runs, program_zone).
time_t seconds_of(const calendar_time& t) {
  std::tm tm{};
  tm.tm_sec = t.second;
  tm.tm_min = t.minute;
  tm.tm_hour = t.hour;
  tm.tm_mday = t.day_of_month;
  tm.tm_mon = t.month;
  tm.tm_year = t.year;
  return timegm(&tm);
}

// Waits for the next whole second, so that two runs stop in different ones.
void next_second() {
  time_t now = std::time(nullptr);
  while (std::time(nullptr) == now)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Counters in the record's order: info delete save block uninf datetime to
// from subject body gated origin seenby path.
node_stat node_a(std::initializer_list<uint16_t> c) {
  return make_node(2, 200, 7, 0, c);
}
node_stat node_b(std::initializer_list<uint16_t> c) {
  return make_node(2, 200, 9, 0, c);
}
node_stat node_c(std::initializer_list<uint16_t> c) {
  return make_node(2, 200, 11, 0, c);
}
node_stat no_address(std::initializer_list<uint16_t> c) {
  return make_node(0, 0, 0, 0, c);
}

// Three runs on one statistics file, each with a fresh packet of good
// messages and bad ones from a few nodes; the second fails (a packet it
// cannot read). With Stat.Max_Nr_To_Node 2, node A, informed once in each
// of the first two runs, is not informed in the third.
TEST(StatisticsAcrossRuns, CountersAccumulateAndTheStoredCountBlocks) {
  Scratch s;
  std::vector<time_t> before, after;
  std::vector<stat_header> headers;
  auto run = [&](int code, const std::function<void()>& child = nullptr) {
    before.push_back(std::time(nullptr));
    ProgramResult r = s.run(child);
    after.push_back(std::time(nullptr));
    s.give_back_rights();  // so that any user reads back what it left
    EXPECT_EQ(r.exit_code, code) << r.err;
    EXPECT_TRUE(s.lost_messages().empty());
    headers.push_back(stat_file_header(s.stat()));
    return r;
  };

  // Run 1: no file yet, so a new period begins with this run.
  PacketBuilder p1;
  p1.message(good_echo_message("FIDO.TEST"))
      .message(without_from("2:200/7"))
      .message(without_to("2:200/9"))
      .message(net_message())
      .terminator();
  s.put("p1.pkt", p1);
  ProgramResult r1 = run(0);
  EXPECT_TRUE(contains(r1.err,
                       "\nCould not open statistics file \"Vyx.Sta\" "
                       "for input.\n"));
  EXPECT_EQ(file_nodes(s.stat()),
            (std::vector<node_stat>{node_a({1, 0, 1, 0, 0, 0, 0, 1}),
                                    node_b({1, 0, 1, 0, 0, 0, 1})}));
  s.clear_inbound();

  // Run 2, as nobody: a packet it cannot open fails the run (34), the
  // other is examined; a message without an address goes to 0:0/0.0.
  next_second();
  PacketBuilder p2;
  p2.message(without_from("2:200/7"))
      .message(without_to("2:200/9"))
      .message(without_address())
      .message(good_echo_message("FIDO.TEST"))
      .terminator();
  s.put("p2.pkt", p2);
  PacketBuilder locked;
  locked.message(net_message()).terminator();
  s.take_all_rights(s.put("locked.pkt", locked));
  ProgramResult r2 = run(34, become_nobody);
  EXPECT_TRUE(contains(r2.out, "\n2 nodes in stat file \"Vyx.Sta\".\n"));
  EXPECT_EQ(
      file_nodes(s.stat()),
      (std::vector<node_stat>{no_address({0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1}),
                              node_a({2, 0, 2, 0, 0, 0, 0, 2}),
                              node_b({2, 0, 2, 0, 0, 0, 2})}));
  s.clear_inbound();

  // Run 3: A has had its two; C, new, is informed. A packet damaged in
  // its second message counts its first.
  next_second();
  PacketBuilder p3;
  p3.message(without_from("2:200/7"))
      .message(without_from("2:200/11"))
      .message(good_echo_message("FIDO.TEST"))
      .terminator();
  s.put("p3.pkt", p3);
  PacketBuilder damaged;
  damaged.message(net_message("First.\r"))
      .message(net_message("Second.\r"))
      .cut(5);
  s.put("damaged.pkt", damaged);
  s.messages.pop_back();  // the cut one was never whole
  size_t log_before = s.log().size();
  ProgramResult r3 = run(0);
  EXPECT_TRUE(contains(r3.out, "\n3 nodes in stat file \"Vyx.Sta\".\n"));
  EXPECT_EQ(file_nodes(s.stat()),
            (std::vector<node_stat>{
                no_address({0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1}),
                node_a({2, 0, 3, 1, 0, 0, 0, 3}), node_b({2, 0, 2, 0, 0, 0, 2}),
                node_c({1, 0, 1, 0, 0, 0, 0, 1})}));
  std::string log3 = s.log().substr(log_before);
  EXPECT_TRUE(contains(log3,
                       "\nProblem with message 1 from 2:200/7.0 at offset 58 "
                       "(0x3A):\n  (Sender not informed, message not deleted, "
                       "copy saved.)\n"))
      << log3;
  EXPECT_TRUE(contains(log3, "\nProblem with message 2 from 2:200/11.0 "));
  EXPECT_TRUE(contains(log3,
                       "  (Sender informed (kill sent), message not "
                       "deleted, copy saved.)\n"));
  EXPECT_TRUE(contains(r3.err,
                       "Error statistics:\n\n"
                       "    1 : Information messages.\n"
                       "    2 : Saved messages.\n"
                       "    1 : Surpressed inform messages.\n"))
      << r3.err;
  EXPECT_EQ(s.information_messages(),
            (std::vector<std::pair<uint16_t, uint16_t>>{{200, 11}}));

  // The period's totals grow run by run; it began with the first run and
  // ends with the last.
  ASSERT_EQ(headers.size(), 3u);
  const uint32_t bytes1 = static_cast<uint32_t>(p1.size());
  const uint32_t bytes2 = bytes1 + static_cast<uint32_t>(p2.size());
  const uint32_t bytes3 =
      bytes2 + static_cast<uint32_t>(p3.size() + damaged.size());
  struct Totals {
    uint32_t bytes, messages;
    uint16_t bad_messages, packets, bad_packets, runs, failed_runs;
  // The packet that could not be opened in run 2 was not examined, so it
  // is not counted.
  } expected[] = {{bytes1, 4, 2, 1, 0, 1, 0},
                  {bytes2, 8, 5, 2, 0, 2, 1},
                  {bytes3, 12, 7, 4, 1, 3, 1}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("run " + std::to_string(i + 1));
    const stat_header& h = headers[i];
    EXPECT_EQ(h.bytes, expected[i].bytes);
    EXPECT_EQ(h.messages, expected[i].messages);
    EXPECT_EQ(h.bad_messages, expected[i].bad_messages);
    EXPECT_EQ(h.packets, expected[i].packets);
    EXPECT_EQ(h.bad_packets, expected[i].bad_packets);
    EXPECT_EQ(h.runs, expected[i].runs);
    EXPECT_EQ(h.failed_runs, expected[i].failed_runs);
    EXPECT_EQ(h.period_start, headers[0].period_start);
    time_t end = seconds_of(h.period_end);
    EXPECT_LE(before[i], end);
    EXPECT_LE(end, after[i]);
    if (i > 0) {
      EXPECT_GT(end, seconds_of(headers[i - 1].period_end));
    }
  }
  time_t start = seconds_of(headers[0].period_start);
  EXPECT_LE(before[0], start);
  EXPECT_LE(start, seconds_of(headers[0].period_end));
}

// A packet of one good message and one from node A that fails, to be
// informed and saved.
PacketBuilder one_bad_packet() {
  PacketBuilder p;
  p.message(good_echo_message("FIDO.TEST"))
      .message(without_from("2:200/7"))
      .terminator();
  return p;
}

// The packet was examined as in any run: rewritten in place with every
// message byte for byte, and node A informed through the error packet.
void expect_processed_normally(const Scratch& s, const PacketBuilder& p) {
  EXPECT_TRUE(contains(s.log(), "\nProcessing \"inbound/p.pkt\" (Id=FE)"));
  ReadPacket rewritten = read_packet_file(s.in("p.pkt"));
  ASSERT_TRUE(rewritten.ok) << rewritten.error;
  EXPECT_EQ(rewritten.prodCode, 0xA3);
  ASSERT_EQ(rewritten.messages.size(), p.messages().size());
  for (size_t i = 0; i < p.messages().size(); ++i)
    EXPECT_TRUE(rewritten.messages[i].bytes == p.messages()[i]) << i;
  EXPECT_EQ(s.information_messages(),
            (std::vector<std::pair<uint16_t, uint16_t>>{{200, 7}}));
  EXPECT_TRUE(s.lost_messages().empty());
}

// A notice or a saved copy counts only once it is on disk in an error
// packet under its name. A packet whose error packet could not be written
// stays as it came and adds nothing: not to its sender's allowance, not to
// the node's counters, not to the run's figures. So the next run, with the
// fault gone, counts it once and informs the sender it must.
TEST(StatisticsAcrossRuns, NoticesNeverWrittenAreNeverCharged) {
  struct Case {
    const char* what;
    std::string body;  // of each of the three bad messages
    std::function<void(Scratch&)> arrange;
    std::function<void()> child;
    std::string disposition;  // the first message's line in the log
  };
  const std::string informed =
      "  (Sender informed (kill sent), message not deleted, copy saved.)\n";
  const std::string nothing =
      "  (Sender not informed, message not deleted, copy not saved.)\n";
  const Case cases[] = {
      {"a read-only inbound", "Hi.\r",
       [](Scratch& s) { ::chmod(s.in("").c_str(), 0555); }, become_nobody,
       nothing},
      // The copies of three long messages fill the error packet past the
      // limit, after the first notice was logged.
      {"a file-size limit", std::string(30000, 'z') + "\r", [](Scratch&) {},
       limit_file_size(70000, SIG_IGN), informed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    s.cfg.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 1");
    // One part to each notice and copy, however long the message.
    s.cfg.set("Message.Length", "Message.Length = 60000 IS");
    PacketBuilder p;
    for (int i = 0; i < 3; ++i) {
      MessageFields m = without_from("2:200/7");
      m.text = "AREA:FIDO.TEST\r" + c.body + " * Origin: Somewhere (2:200/7)\r";
      p.message(m);
    }
    p.terminator();
    s.put("p.pkt", p);
    c.arrange(s);
    ProgramResult r = s.run(c.child);
    ::chmod(s.in("").c_str(), 0777);
    EXPECT_EQ(r.exit_code, 34) << r.err;
    std::string log = s.log();
    EXPECT_TRUE(contains(log, "Packet  \"inbound/p.pkt\" left unchanged.\n"))
        << log;
    EXPECT_TRUE(contains(log, "\nProblem with message 1 from 2:200/7.0 at "
                              "offset 58 (0x3A):\n" + c.disposition))
        << log;
    // What the log said was made is taken back.
    EXPECT_EQ(contains(log, "of it not kept: they are made when it is "
                            "examined again.)\n"),
              c.disposition == informed)
        << log;
    EXPECT_TRUE(contains(log, "\nVyx ended UNSUCCESSFULLY.\n0 messages (0 bad) "
                              "in 0 packets."))
        << log;
    EXPECT_FALSE(contains(log, "Information messages.")) << log;
    EXPECT_TRUE(same_bytes(read_file(s.in("p.pkt")), p.bytes()));
    EXPECT_EQ(s.files(), std::vector<std::string>{"p.pkt"});
    EXPECT_TRUE(file_nodes(s.stat()).empty());
    stat_header h = stat_file_header(s.stat());
    EXPECT_EQ(h.packets, 0);
    EXPECT_EQ(h.messages, 0u);

    // The fault is gone: the sender is told, once, and charged once.
    ProgramResult again = s.run();
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(s.information_messages(),
              (std::vector<std::pair<uint16_t, uint16_t>>{{200, 7}}));
    std::vector<node_stat> nodes = file_nodes(s.stat());
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].counters[counter_info], 1);
    EXPECT_EQ(nodes[0].counters[counter_save], 3);
    EXPECT_EQ(nodes[0].counters[counter_block], 2);
    h = stat_file_header(s.stat());
    EXPECT_EQ(h.packets, 1);
    EXPECT_EQ(h.messages, 3u);
    EXPECT_TRUE(s.lost_messages().empty());
  }
}

// The count line with its plural; the stored counters and totals grow by
// the run's (wrapping at 65536), the stored period goes on.
TEST(StatisticsFile, CountLineAndStoredFiguresGrowAndWrap) {
  stat_header stored = sample_header();
  stored.bad_messages = 65535;
  stored.packets = 65535;
  struct Row {
    const char* line;
    std::vector<node_stat> before, after;
  } rows[] = {
      {"\n0 nodes in stat file \"Vyx.Sta\".\n",
       {},
       {node_a({1, 0, 1, 0, 0, 0, 0, 1})}},
      // Informed once before: below the limit of 2, so informed again.
      {"\n1 node in stat file \"Vyx.Sta\".\n",
       {node_a({1, 0, 0, 0, 0, 0, 0, 65535})},
       {node_a({2, 0, 1, 0, 0, 0, 0, 0})}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Scratch s;
    write_file(s.stat_path(), stat_file_bytes(stored, row.before));
    EXPECT_EQ(s.stat().size(), 56 + 36 * row.before.size());
    PacketBuilder p = one_bad_packet();
    s.put("p.pkt", p);
    ProgramResult r = s.run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, row.line)) << r.out;
    EXPECT_TRUE(contains(s.log(), row.line));
    EXPECT_EQ(file_nodes(s.stat()), row.after);
    stat_header h = stat_file_header(s.stat());
    EXPECT_EQ(h.period_start, stored.period_start);
    EXPECT_EQ(h.bytes, stored.bytes + p.size());
    EXPECT_EQ(h.messages, stored.messages + 2);
    EXPECT_EQ(h.bad_messages, 0);
    EXPECT_EQ(h.packets, 0);
    EXPECT_EQ(h.bad_packets, stored.bad_packets);
    EXPECT_EQ(h.runs, stored.runs + 1);
    EXPECT_EQ(h.failed_runs, stored.failed_runs);
    EXPECT_GE(h.seconds, stored.seconds);
  }
}

// A run of more than 65 535 messages counts every one of them: in the
// summary, in the error-statistics netmail and in the file's 32-bit total.
TEST(StatisticsFile, ARunOfMoreThan65535MessagesIsCountedWhole) {
  Scratch s;
  s.cfg.set("Mail.Error_Stats", "Mail.Error_Stats = y");
  const stat_header stored = sample_header();
  write_file(s.stat_path(), stat_file_bytes(stored, {}));
  const size_t net_mails = 65537;
  std::string many;
  const std::string one = message_bytes(net_message());
  many.reserve(one.size() * net_mails);
  for (size_t i = 0; i < net_mails; ++i) many += one;
  PacketBuilder p;
  p.raw(many).message(without_from("2:200/7")).terminator();
  s.put("p.pkt", p);
  ProgramResult r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const char* summary = "\n65538 messages (1 bad) in 1 packet.";
  EXPECT_TRUE(contains(r.err, summary)) << r.err;
  EXPECT_TRUE(contains(s.log(), summary));
  EXPECT_EQ(stat_file_header(s.stat()).messages, stored.messages + 65538);
  bool netmail_found = false;
  for (const std::string& name : s.files()) {
    ReadPacket made = read_packet_file(s.in(name));
    for (const ReadMessage& m : made.messages)
      if (m.subject == "Vyx error statistics:") {
        netmail_found = true;
        EXPECT_TRUE(contains(m.text, "65538 messages (1 bad) in 1 packet"))
            << m.text;
      }
  }
  EXPECT_TRUE(netmail_found);
}

// A file that is not 56 bytes plus whole records ends the run at once: no
// summary, no separator, the file and the packets as they were.
TEST(StatisticsFile, WrongSizeEndsTheRunAtOnceWithCode32) {
  std::string whole =
      stat_file_bytes(sample_header(), {node_a({1, 2, 3, 4, 5})});
  for (size_t size : {size_t{55}, size_t{57}, size_t{93}}) {
    SCOPED_TRACE(size);
    Scratch s;
    std::string bytes = whole.substr(0, size);
    bytes.resize(size, 'x');
    write_file(s.stat_path(), bytes);
    PacketBuilder p = one_bad_packet();
    s.put("p.pkt", p);
    ProgramResult r = s.run();
    EXPECT_EQ(r.exit_code, 32);
    const std::string line = "\nIncorrect format for stat file \"Vyx.Sta\".\n";
    EXPECT_TRUE(contains(r.err, line)) << r.err;
    std::string log = s.log();
    EXPECT_TRUE(contains(log, "Vyx started on ")) << log;
    EXPECT_TRUE(log.ends_with(line)) << log;
    EXPECT_FALSE(contains(r.err + r.out + log, "Vyx ended"));
    EXPECT_FALSE(contains(r.out + log, "Processing"));
    EXPECT_TRUE(s.stat() == bytes);
    EXPECT_EQ(s.files(), std::vector<std::string>{"p.pkt"});
    EXPECT_TRUE(read_file(s.in("p.pkt")) == p.bytes());
    EXPECT_EQ(list_dir(s.dir.path()),
              (std::vector<std::string>{"Pass.Tpl", "Vyx.Cfg", "Vyx.Log",
                                        "Vyx.Sta", "inbound"}));
  }
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// A file that is there but cannot be read is not a new period: it is left
// as it is, never written, and the run, its packets done, ends with 35.
TEST(StatisticsFile, AFileThatCannotBeReadIsLeftAlone) {
  const std::string old_bytes =
      stat_file_bytes(sample_header(), {node_a({2, 0, 5})});
  struct Row {
    const char* what;
    std::function<void(Scratch&)> arrange;
    std::function<void()> child;
    const char* line;
    std::function<void(Scratch&)> untouched;
  } rows[] = {
      {"a directory in its place",
       [](Scratch& s) { ::mkdir(s.stat_path().c_str(), 0777); }, nullptr,
       "\nCould not read statistics file \"Vyx.Sta\": Is a directory.\n",
       [](Scratch& s) {
         EXPECT_TRUE(S_ISDIR(mode_of(s.stat_path())));
         EXPECT_TRUE(list_dir(s.stat_path()).empty());
       }},
      {"no one may read it",
       [&](Scratch& s) {
         write_file(s.stat_path(), old_bytes);
         s.take_all_rights(s.stat_path());
       },
       become_nobody,
       "\nCould not read statistics file \"Vyx.Sta\": Permission denied.\n",
       [&](Scratch& s) {
         EXPECT_EQ(mode_of(s.stat_path()) & 07777, 0u);
         s.give_back_rights();
         EXPECT_TRUE(s.stat() == old_bytes);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Scratch s;
    row.arrange(s);
    PacketBuilder p = one_bad_packet();
    s.put("p.pkt", p);
    ProgramResult r = s.run(row.child);
    EXPECT_EQ(r.exit_code, 35) << r.err;
    EXPECT_TRUE(contains(r.err, row.line)) << r.err;
    EXPECT_TRUE(contains(s.log(), row.line));
    EXPECT_TRUE(contains(r.err, "\nVyx ended UNSUCCESSFULLY.\n"));
    row.untouched(s);
    // Beside the statistics file only the record of Vyx's own packets.
    EXPECT_EQ(list_dir(s.dir.path()),
              (std::vector<std::string>{"Pass.Tpl", "Vyx.Cfg", "Vyx.Log",
                                        "Vyx.Own", "Vyx.Sta", "inbound"}));
    expect_processed_normally(s, p);
  }
}

// A file that cannot be written at the stop stays byte for byte, the
// failure is logged at level 0, and the run, its packets done, ends 35.
TEST(StatisticsFile, AFailedWriteAtTheStopKeepsTheOldFile) {
  std::vector<node_stat> many;
  for (uint16_t i = 0; i < 3000; ++i)
    many.push_back(make_node(1, 1, i, 0, {1}));
  struct Row {
    const char* what;
    std::string file;  // Stat.File
    std::vector<node_stat> records;
    std::function<void()> child;
    std::string line;
  } rows[] = {
      // Its directory takes no temporary file.
      {"a read-only directory",
       "stats/Vyx.Sta",
       {node_a({1})},
       become_nobody,
       "Could not open statistics file \"stats/Vyx.Sta\" for output.\n"},
      // 56 + 36 x 3001 bytes do not fit under the limit.
      {"a file-size limit", "Vyx.Sta", many, limit_file_size(100000, SIG_IGN),
       "Could not write statistics file \"Vyx.Sta\": File too large.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Scratch s;
    s.cfg.set("Stat.File", "Stat.File = " + row.file);
    s.cfg.set("Mail.Error_Stats", "Mail.Error_Stats = y");
    std::string path = s.dir.file(row.file);
    std::string stat_dir = path.substr(0, path.rfind('/'));
    ::mkdir(stat_dir.c_str(), 0777);
    std::string old_bytes = stat_file_bytes(sample_header(), row.records);
    write_file(path, old_bytes);
    if (row.file.find('/') != std::string::npos) {
      // The record of own packets beside it may still be appended to, so
      // that the packets are processed: only the statistics file fails.
      const std::string record = stat_dir + "/Vyx.Own";
      write_file(record, "");
      ::chmod(record.c_str(), 0666);
      ::chmod(stat_dir.c_str(), 0555);
    }
    PacketBuilder p = one_bad_packet();
    s.put("p.pkt", p);
    ProgramResult r = s.run(row.child);
    EXPECT_EQ(r.exit_code, 35) << r.err;
    EXPECT_TRUE(contains(r.out, std::to_string(row.records.size()) + " node"));
    EXPECT_TRUE(contains(r.err, row.line)) << r.err;
    EXPECT_TRUE(contains(s.log(), row.line));
    EXPECT_TRUE(contains(r.err, "\nVyx ended UNSUCCESSFULLY.\n"));
    // The error-statistics netmail says so too: the statistics are kept
    // before it is written.
    int netmails = 0;
    for (const std::string& name : s.files()) {
      ReadPacket made = read_packet_file(s.in(name));
      for (const ReadMessage& m : made.messages)
        if (m.subject == "Vyx error statistics:") {
          ++netmails;
          EXPECT_TRUE(m.text.starts_with("Vyx ended UNSUCCESSFULLY.\r"))
              << m.text;
        }
    }
    EXPECT_EQ(netmails, 1);
    EXPECT_TRUE(read_file(path) == old_bytes);
    for (const std::string& name : list_dir(stat_dir))  // no temporary file
      EXPECT_FALSE(name.starts_with("Vyx.Sta.")) << name;
    expect_processed_normally(s, p);
  }
}

std::string report_row(const node_stat& n) {
  char address[32];
  std::snprintf(address, sizeof address, "%u:%u/%u.%u", unsigned{n.zone},
                unsigned{n.net}, unsigned{n.node}, unsigned{n.point});
  char row[128];
  int at = std::snprintf(row, sizeof row, "%-16s", address);
  for (uint16_t c : n.counters)
    at += std::snprintf(row + at, sizeof row - at, "%4u", unsigned{c});
  return std::string(row) + "\n";
}

// A file vyx wrote, sorted by vyx-sort, is read again by vyx with the same
// content: the next run adds to the same records and makes no new ones.
// vyx-rpt then prints it.
TEST(StatisticsFile, SortedByVyxSortReadAgainAndReported) {
  Scratch s;
  PacketBuilder p1;
  p1.message(without_from("2:200/7"))
      .message(without_to("2:200/9"))
      .message(without_address())
      .message(without_from("2:200/11"))
      .message(good_echo_message("FIDO.TEST"))
      .terminator();
  s.put("p1.pkt", p1);
  ASSERT_EQ(s.run().exit_code, 0);
  s.clear_inbound();
  std::string written = s.stat();

  ProgramResult sorted =
      run_program({tool_path("VYX_SORT_BIN", VYX_SORT_DEFAULT_BIN), stat_name,
                   "-info", "-net", "+node"},
                  s.dir.path());
  ASSERT_EQ(sorted.exit_code, 0) << sorted.out;
  std::vector<node_stat> in_order = stat_file_records(s.stat());
  EXPECT_EQ(in_order,
            (std::vector<node_stat>{
                node_a({1, 0, 1, 0, 0, 0, 0, 1}), node_b({1, 0, 1, 0, 0, 0, 1}),
                node_c({1, 0, 1, 0, 0, 0, 0, 1}),
                no_address({0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1})}));
  EXPECT_EQ(stat_file_header(s.stat()), stat_file_header(written));

  PacketBuilder p2;
  p2.message(without_from("2:200/11")).terminator();
  s.put("p2.pkt", p2);
  ProgramResult again = s.run();
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(contains(again.out, "\n4 nodes in stat file \"Vyx.Sta\".\n"));
  std::vector<node_stat> expected = {
      no_address({0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1}),
      node_a({1, 0, 1, 0, 0, 0, 0, 1}), node_b({1, 0, 1, 0, 0, 0, 1}),
      node_c({2, 0, 2, 0, 0, 0, 0, 2})};
  EXPECT_EQ(file_nodes(s.stat()), expected);

  ProgramResult report = run_program(
      {tool_path("VYX_RPT_BIN", VYX_RPT_DEFAULT_BIN), stat_name}, s.dir.path());
  EXPECT_EQ(report.exit_code, 0);
  EXPECT_EQ(report.err, "");
  for (const node_stat& n : expected)
    EXPECT_TRUE(contains(report.out, report_row(n))) << report.out;
  EXPECT_TRUE(contains(
      report.out,
      "       Totals:     4   0   5   1   0   0   1   3   0   0   0   1   0   "
      "0\n"))
      << report.out;
  EXPECT_TRUE(
      contains(report.out,
               "In that time, Vyx was executed 2 times and failed 0 times.\n"));
  EXPECT_TRUE(contains(report.out, "A total of 2 packets containing " +
                                       std::to_string(p1.size() + p2.size()) +
                                       " bytes were processed.\n"));
  EXPECT_TRUE(contains(report.out,
                       "There were 6 messages in those packets.\n"
                       "5 of those messages were bad.\n"));
}

}  // namespace
}  // namespace testing
}  // namespace vyx
