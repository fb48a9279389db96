// The bounds on information messages, end to end on the built vyx: a
// packet of bad messages each with a forged origin of its own (a node of
// its own, so the per-node allowance never holds them) makes no more
// notices than Info.Max_Per_Packet and a run no more than
// Info.Max_Per_Run; every message past a bound is still passed on and
// saved, logged with the bound as its reason, counted as a suppressed
// notice in the error statistics and its node's record, and the summary
// says how many were held back. A trial decides alike, and a packet whose
// notices are not kept gives their room back to the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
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

// Bad message `n` of the run (a date that never was: Date.Bad, letters IS)
// from the forged node z:(100+n)/1, z running through the zones 1 to 6 of
// Info.Zones: its notice's destination net names it.
MessageFields forged(unsigned n) {
  const std::string origin =
      std::to_string(1 + n % 6) + ":" + std::to_string(100 + n) + "/1";
  MessageFields m = good_echo_message("FIDO.TEST", "Hi.\r", origin);
  m.dateTime = "30 Feb 25  13:05:09";
  return m;
}

// Puts packets of `sizes` bad messages each, numbered on through the run;
// returns the numbers of each packet's messages.
std::vector<std::vector<unsigned>> put_packets(ScratchRun& s,
                                               const std::vector<unsigned>& sizes,
                                               unsigned first = 0) {
  std::vector<std::vector<unsigned>> numbers;
  unsigned n = first;
  for (size_t i = 0; i < sizes.size(); ++i) {
    PacketBuilder p;
    numbers.emplace_back();
    for (unsigned k = 0; k < sizes[i]; ++k, ++n) {
      p.message(forged(n));
      numbers.back().push_back(n);
    }
    p.terminator();
    s.put("0000E00" + std::to_string(i) + ".pkt", p);
  }
  return numbers;
}

// The information messages the run made, by the number of the message
// they answer.
std::map<unsigned, int> notices(const ScratchRun& s) {
  std::map<unsigned, int> by_message;
  for (const ReadMessage& m : s.made_messages())
    if (!m.text.starts_with("AREA:") && m.subject != "Vyx error statistics:")
      ++by_message[m.destNet - 100u];
  return by_message;
}

// The error statistics' line of `summary`, as the log gives it.
std::string stats_line(unsigned n, const std::string& summary) {
  char b[16];
  std::snprintf(b, sizeof b, "%5u : ", n);
  return std::string("\n") + b + summary + "\n";
}

// The blocks whose "Not informed" line names a bound of these.
unsigned held_back_blocks(const std::string& log) {
  unsigned n = 0;
  size_t at = 0;
  for (size_t end; (end = log.find('\n', at)) != std::string::npos;
       at = end + 1) {
    const std::string line = log.substr(at, end - at);
    n += line.starts_with("  Not informed:  ") &&
         contains(line, "limit of Info.Max_Per_");
  }
  return n;
}

unsigned node_counter_sum(const std::string& stat_file, size_t counter) {
  unsigned sum = 0;
  for (const node_stat& n : stat_file_records(read_file(stat_file)))
    sum += n.counters[counter];
  return sum;
}

// One run over packets of forged origins: the bounds given (none: the
// defaults), the packets' sizes, and what the run must do: the notices
// made, the messages held back, lines each held-back block's reason must
// include, and the summary's line ("" for none).
struct Flood {
  const char* what;
  std::vector<std::string> keys;
  std::vector<unsigned> packets;
  unsigned informed;
  unsigned held_back;
  std::vector<std::string> reasons;
  std::string summary;
};

TEST(NoticeBounds, APacketOfForgedOriginsMakesNoMoreNoticesThanTheBounds) {
  const std::string not_informed = "\n  Not informed:  ";
  const Flood rows[] = {
      {"the defaults, one packet of 600 forged origins",
       {},
       {600},
       50,
       550,
       {not_informed + "this packet has had 50 information messages, the "
                       "limit of Info.Max_Per_Packet is 50.\n"},
       "\n550 information messages held back (Info.Max_Per_Packet = 50, "
       "Info.Max_Per_Run = 200).\n"},
      {"the run's bound over packets waiting for their commits",
       {"Info.Max_Per_Packet = 0", "Info.Max_Per_Run = 5"},
       {3, 3, 3},
       5,
       4,
       {not_informed + "this run has made 5 information messages, the limit "
                       "of Info.Max_Per_Run is 5.\n"},
       "\n4 information messages held back (Info.Max_Per_Packet = 0, "
       "Info.Max_Per_Run = 5).\n"},
      {"both bounds, the packet's reached first, then the run's",
       {"Info.Max_Per_Packet = 1", "Info.Max_Per_Run = 3"},
       {3, 3, 3, 3},
       3,
       9,
       {not_informed + "this packet has had 1 information message, the "
                       "limit of Info.Max_Per_Packet is 1.\n",
        not_informed + "this run has made 3 information messages, the limit "
                       "of Info.Max_Per_Run is 3.\n"},
       "\n9 information messages held back (Info.Max_Per_Packet = 1, "
       "Info.Max_Per_Run = 3).\n"},
      {"0 is no bound",
       {"Info.Max_Per_Packet = 0", "Info.Max_Per_Run = 0"},
       {300},
       300,
       0,
       {},
       ""},
  };
  for (const Flood& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchRun s;
    s.cfg.general.push_back("Stat.File = Vyx.Sta");
    for (const std::string& k : row.keys) s.cfg.general.push_back(k);
    const auto numbers = put_packets(s, row.packets);
    unsigned total = 0;
    for (unsigned n : row.packets) total += n;

    // A trial first: it decides alike, and changes nothing.
    ProgramResult trial = s.run(nullptr, {"-n"});
    EXPECT_EQ(trial.exit_code, 0) << trial.err;
    const std::string trial_log = s.log();
    ProgramResult r = s.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string log = s.log().substr(trial_log.size());

    // Exactly the bound's notices, one each, and in each packet they
    // answer its first messages: the bound falls on the rest.
    const std::map<unsigned, int> made = notices(s);
    EXPECT_EQ(made.size(), size_t{row.informed});
    for (const auto& [n, count] : made) EXPECT_EQ(count, 1) << n;
    for (const std::vector<unsigned>& packet : numbers) {
      bool past = false;
      for (unsigned n : packet) {
        if (!made.count(n)) past = true;
        EXPECT_FALSE(past && made.count(n)) << "message " << n;
      }
    }
    EXPECT_TRUE(s.lost_messages().empty());

    for (const std::string* l : {&log, &trial_log}) {
      const bool is_trial = l == &trial_log;
      SCOPED_TRACE(is_trial ? "the trial" : "the run");
      EXPECT_EQ(held_back_blocks(*l), row.held_back);
      for (const std::string& reason : row.reasons)
        EXPECT_TRUE(contains(*l, reason)) << reason;
      if (row.summary.empty()) {
        EXPECT_FALSE(contains(*l, "held back")) << *l;
      } else {
        EXPECT_EQ(count_of(*l, row.summary), 1u) << *l;
      }
      // The run's counters: every message saved, each held back counted
      // as suppressed.
      EXPECT_TRUE(contains(*l, stats_line(row.informed, "Information messages.")));
      EXPECT_TRUE(contains(*l, stats_line(total, "Saved messages.")));
      if (row.held_back != 0) {
        EXPECT_TRUE(contains(*l, stats_line(row.held_back,
                                            "Surpressed inform messages.")));
      } else {
        EXPECT_FALSE(contains(*l, "Surpressed inform messages."));
      }
    }
    // And the node records.
    EXPECT_EQ(node_counter_sum(s.dir.file("Vyx.Sta"), counter_info),
              row.informed);
    EXPECT_EQ(node_counter_sum(s.dir.file("Vyx.Sta"), counter_block),
              row.held_back);
  }
}

// A packet set aside keeps none of its notices, so they take no room from
// the run's bound: with Info.Max_Per_Run 3, the 3 bad messages of a good
// packet are answered whether the run met the damaged packet (its notices
// made, then thrown away) before it or after. The run takes the packets in
// the directory's order, which follows their names or the order they were
// made in: both are tried both ways, so that some case meets the damaged
// packet first.
TEST(NoticeBounds, APacketSetAsideGivesItsNoticesBackToTheRun) {
  bool met_damaged_first_once = false;
  for (const char* damaged_name : {"0000E001.pkt", "0000E002.pkt"}) {
    for (bool damaged_made_first : {true, false}) {
      const std::string good_name =
          damaged_name == std::string("0000E001.pkt") ? "0000E002.pkt"
                                                      : "0000E001.pkt";
      SCOPED_TRACE(std::string("damaged ") + damaged_name +
                   (damaged_made_first ? ", made first" : ", made last"));
      ScratchRun s;
      s.cfg.general.push_back("Info.Max_Per_Run = 3");
      PacketBuilder damaged, good;
      for (unsigned n = 0; n < 3; ++n) damaged.message(forged(n));
      damaged.raw(std::string("\x03\x00", 2));
      for (unsigned n = 3; n < 6; ++n) good.message(forged(n));
      good.terminator();
      if (damaged_made_first) s.put(damaged_name, damaged);
      s.put(good_name, good);
      if (!damaged_made_first) s.put(damaged_name, damaged);

      ProgramResult r = s.run();
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const std::string log = s.log();
      const bool damaged_first = log.find("\"inbound/" + std::string(damaged_name)) <
                                 log.find("\"inbound/" + good_name);
      met_damaged_first_once |= damaged_first;
      EXPECT_EQ(notices(s), (std::map<unsigned, int>{{3, 1}, {4, 1}, {5, 1}}))
          << log;
      EXPECT_TRUE(contains(log, stats_line(3, "Information messages."))) << log;
      if (damaged_first) {
        EXPECT_TRUE(contains(log, " (2 information messages and 2 saved "
                                  "copies of it not kept: the packet was set "
                                  "aside.)\n"))
            << log;
      }
    }
  }
  EXPECT_TRUE(met_damaged_first_once)
      << "no case met the damaged packet first";
}

}  // namespace
}  // namespace vyx::testing
