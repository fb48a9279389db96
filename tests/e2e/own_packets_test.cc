// Vyx's mark on a packet, as a sender cannot forge it: the built vyx skips
// a packet with product code 0xA3 only when it marked or made that very
// file itself (its record beside the statistics file knows it). Any other
// marked packet is examined like every packet, an error packet's header
// (from the system to itself) too. Over runs: a forged mark among
// rewritten and error packets, a forged error packet, a marked packet
// replaced under its name, a record that was deleted (duplicate notices,
// but never a notice about a notice or a saved copy, nor a lost message),
// a record cut mid-line, and a disk that is full at the record, where the
// packets stay as they came so that the next run answers each bad message
// once.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/stat_files.h"
#include "tests/support/text_match.h"

namespace vyx::testing {
namespace {

// Echo mail without an origin line, answered at the node its MSGID names.
MessageFields bad_from(unsigned node) {
  MessageFields m = good_echo_message("FIDO.TEST");
  m.text = "AREA:FIDO.TEST\r\x01MSGID: 2:300/" + std::to_string(node) +
           " 1a2b3c4d\rNo origin here.\r";
  return m;
}

PacketBuilder marked_packet(unsigned node) {
  HeaderFields h;
  h.prodCode = 0xA3;  // anyone can set it
  PacketBuilder p(h);
  p.message(good_echo_message("FIDO.TEST")).message(bad_from(node)).terminator();
  return p;
}

std::string forged_line(const std::string& name) {
  return "Packet  \"inbound/" + name +
         "\" carries the mark of Vyx (Id=A3) but is none of its own.\n";
}
std::string skipping(const std::string& name) {
  return "\nSkipping \"inbound/" + name + "\" (Id=A3)";
}

// Information messages of the inbound's error packets, by node answered.
std::map<unsigned, int> informed(const ScratchRun& s) {
  std::map<unsigned, int> to;
  for (const ReadMessage& m : s.made_messages())
    if (!m.text.starts_with("AREA:") && m.subject != "Vyx error statistics:")
      ++to[m.destNode];
  return to;
}

// The last run's part of the log.
std::string last_run(const ScratchRun& s) {
  std::string log = s.log();
  return log.substr(log.rfind("Vyx started on"));
}

TEST(OwnPackets, OnlyWhatVyxMarkedOrMadeIsSkipped) {
  ScratchRun s;
  s.cfg.general.push_back("Stat.File = Vyx.Sta");
  s.cfg.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 0");
  s.cfg.set("Mail.Error_Stats", "Mail.Error_Stats = n");
  PacketBuilder plain;
  plain.message(good_echo_message("FIDO.TEST")).message(bad_from(7)).terminator();
  s.put("a.pkt", plain);
  s.put("forged.pkt", marked_packet(8));

  // Run 1: the forged mark is examined like the rest.
  ProgramResult r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string log = last_run(s);
  EXPECT_TRUE(contains(log, forged_line("forged.pkt"))) << log;
  EXPECT_FALSE(contains(log, "Skipping")) << log;
  EXPECT_EQ(informed(s), (std::map<unsigned, int>{{7, 1}, {8, 1}}));
  std::vector<std::string> error_packets;
  for (const std::string& name : s.files())
    if (is_created_packet_name(name)) error_packets.push_back(name);
  ASSERT_EQ(error_packets.size(), 2u);  // one for each packet

  // Run 2: what run 1 rewrote or made is skipped; a new forged packet and a
  // marked packet put in place of one run 1 rewrote are examined.
  s.put("forged2.pkt", marked_packet(9));
  // The packet run 1 rewrote is gone (tossed, say) and a new one came
  // under its name.
  for (const std::string& m : plain.messages())
    s.messages.erase(std::find(s.messages.begin(), s.messages.end(), m));
  s.put("a.pkt", marked_packet(10));
  r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  log = last_run(s);
  EXPECT_TRUE(contains(log, skipping("forged.pkt"))) << log;
  for (const std::string& name : error_packets)
    EXPECT_TRUE(contains(log, skipping(name))) << log;
  EXPECT_TRUE(contains(log, forged_line("forged2.pkt"))) << log;
  EXPECT_TRUE(contains(log, forged_line("a.pkt"))) << log;
  EXPECT_EQ(informed(s),
            (std::map<unsigned, int>{{7, 1}, {8, 1}, {9, 1}, {10, 1}}));

  // Run 3: nothing new; everything is Vyx's own and skipped.
  r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  log = last_run(s);
  EXPECT_FALSE(contains(log, "Processing")) << log;
  EXPECT_EQ(informed(s),
            (std::map<unsigned, int>{{7, 1}, {8, 1}, {9, 1}, {10, 1}}));

  // Run 4, the record deleted: the rewritten packets are examined again
  // (their notices made again, as after a run stopped by force), and so are
  // the error packets, whose notices and saved copies are never answered;
  // nothing is lost.
  ASSERT_EQ(std::remove(s.dir.file("Vyx.Own").c_str()), 0);
  const std::vector<std::string> before = s.files();
  r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  log = last_run(s);
  for (const std::string& name : before)
    EXPECT_TRUE(contains(log, forged_line(name))) << name << "\n" << log;
  EXPECT_EQ(informed(s),
            (std::map<unsigned, int>{{7, 1}, {8, 2}, {9, 2}, {10, 2}}));
  EXPECT_TRUE(s.lost_messages().empty());
  // Known again from now on.
  r = s.run();
  EXPECT_FALSE(contains(last_run(s), "Processing")) << last_run(s);
}

// A record that is not what Vyx writes (cut lines, garbage, a name it does
// not know) counts for nothing: the marked packets it does not know are
// examined, and the run goes on and ends well.
TEST(OwnPackets, AGarbledRecordKnowsNothing) {
  ScratchRun s;
  s.cfg.general.push_back("Stat.File = Vyx.Sta");
  s.put("forged.pkt", marked_packet(8));
  write_file(s.dir.file("Vyx.Own"),
             "1 2 3\n\xff\xfe garbage\n99 99 99 99 forged.pkt\n12 12");
  ProgramResult r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(s.log(), forged_line("forged.pkt"))) << s.log();
  EXPECT_EQ(informed(s), (std::map<unsigned, int>{{8, 1}}));
  r = s.run();
  EXPECT_TRUE(contains(last_run(s), skipping("forged.pkt"))) << last_run(s);
}

// A record that cannot be read is known from the start: the run fails,
// and the statistics (and the error-statistics netmail, where a bad
// message was counted), both kept after it, count and say a failed run.
// One that may still be appended to vouches for what the run marks; one
// that may not leaves every packet as it came, never marked unrecorded.
TEST(OwnPackets, ARecordThatCannotBeReadFailsTheRunEverywhere) {
  struct Row {
    const char* what;
    bool appendable;
  } rows[] = {{"write-only to the user", true}, {"a directory", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchRun s;
    s.cfg.general.push_back("Stat.File = Vyx.Sta");
    s.cfg.set("Mail.Error_Stats", "Mail.Error_Stats = y");
    std::function<void()> child;
    if (row.appendable) {
      s.open_to_all();
      write_file(s.dir.file("Vyx.Own"), "");
      ASSERT_EQ(::chmod(s.dir.file("Vyx.Own").c_str(), 0222), 0);
      child = become_nobody;
    } else {
      ASSERT_EQ(::mkdir(s.dir.file("Vyx.Own").c_str(), 0755), 0);
    }
    PacketBuilder p;
    p.message(good_echo_message("FIDO.TEST")).message(bad_from(7)).terminator();
    s.put("p.pkt", p);
    ProgramResult r = s.run(child);
    const std::string log = s.log();
    EXPECT_EQ(r.exit_code, row.appendable ? 35 : 34) << r.err;
    EXPECT_TRUE(contains(log, "\nCould not read the record of own packets "
                              "\"Vyx.Own\": "))
        << log;
    EXPECT_TRUE(contains(log, "\nVyx ended UNSUCCESSFULLY.\n")) << log;
    EXPECT_EQ(stat_file_header(read_file(s.dir.file("Vyx.Sta"))).failed_runs,
              1);
    int netmails = 0;
    for (const ReadMessage& m : s.made_messages())
      if (m.subject == "Vyx error statistics:") {
        ++netmails;
        EXPECT_TRUE(m.text.starts_with("Vyx ended UNSUCCESSFULLY.\r")) << m.text;
      }
    if (row.appendable) {
      EXPECT_EQ(netmails, 1);
      EXPECT_EQ(informed(s), (std::map<unsigned, int>{{7, 1}}));
      // What it marked is known to the next run, which may read the record.
      ASSERT_EQ(::chmod(s.dir.file("Vyx.Own").c_str(), 0666), 0);
      s.run(child);
      EXPECT_TRUE(contains(last_run(s), skipping("p.pkt"))) << last_run(s);
      EXPECT_EQ(informed(s), (std::map<unsigned, int>{{7, 1}}));
    } else {
      EXPECT_EQ(netmails, 0);
      EXPECT_TRUE(informed(s).empty());
      EXPECT_EQ(s.files(), std::vector<std::string>{"p.pkt"});
      EXPECT_EQ(read_file(s.in("p.pkt")), s.given["p.pkt"]);
      EXPECT_TRUE(contains(log, "\nCould not write the record of own packets "
                                "\"Vyx.Own\": "))
          << log;
      EXPECT_TRUE(contains(log, "Packet  \"inbound/p.pkt\" left unchanged.\n"))
          << log;
    }
  }
}

// The header of an error packet (from the system to itself, with Vyx's
// product code) is anyone's to write: a packet that bears it but that Vyx
// did not make, among packets Vyx did make, is examined and its bad
// messages answered, once over the runs.
TEST(OwnPackets, AForgedErrorPacketAmongOwnPacketsIsExamined) {
  ScratchRun s;
  s.cfg.general.push_back("Stat.File = Vyx.Sta");
  s.cfg.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 0");
  PacketBuilder plain;
  plain.message(good_echo_message("FIDO.TEST")).message(bad_from(7)).terminator();
  s.put("a.pkt", plain);
  ProgramResult r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> own;
  for (const std::string& name : s.files())
    if (is_created_packet_name(name)) own.push_back(name);
  ASSERT_EQ(own.size(), 1u);
  own.push_back("a.pkt");

  HeaderFields h;
  h.prodCode = 0xA3;
  h.origNet = h.destNet = 280;
  h.origNode = h.destNode = 5;
  PacketBuilder forged(h);
  forged.message(good_echo_message("FIDO.TEST"))
      .message(bad_from(8))
      .terminator();
  s.put("5a5a5a5a.pkt", forged);
  r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string log = last_run(s);
  EXPECT_TRUE(contains(log, "\nProcessing \"inbound/5a5a5a5a.pkt\" (Id=A3) "
                            "from 2:280/5 to 2:280/5 ("))
      << log;
  EXPECT_TRUE(contains(log, forged_line("5a5a5a5a.pkt"))) << log;
  for (const std::string& name : own)
    EXPECT_TRUE(contains(log, skipping(name))) << name << "\n" << log;
  EXPECT_EQ(informed(s), (std::map<unsigned, int>{{7, 1}, {8, 1}}));

  // Now it is Vyx's copy, and skipped like the rest.
  r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(contains(last_run(s), "Processing")) << last_run(s);
  EXPECT_EQ(informed(s), (std::map<unsigned, int>{{7, 1}, {8, 1}}));
  EXPECT_TRUE(s.lost_messages().empty());
}

// The saved copies in the error packets, each part of them.
std::vector<std::string> saved_parts(const ScratchRun& s) {
  std::vector<std::string> parts;
  for (const ReadMessage& m : s.made_messages())
    if (m.text.starts_with("AREA:BAD_MSGS\r")) parts.push_back(m.text);
  return parts;
}

// With the record lost, the error packets are examined like any packet:
// the information netmails are netmail, never checked, and the saved
// copies (each part of a long one) are passed, never answered or saved
// again. The rewritten packet is examined again and answered again, as
// after a run stopped by force; no message is lost.
TEST(OwnPackets, ARecordLostNeverAnswersASavedCopy) {
  ScratchRun s;
  s.cfg.general.push_back("Stat.File = Vyx.Sta");
  s.cfg.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 0");
  s.cfg.set("Message.Length", "Message.Length = 8192 IS");
  MessageFields long_bad = bad_from(7);
  for (int i = 0; i < 200; ++i)
    long_bad.text += "A line of a long message without an origin line.\r";
  PacketBuilder p;
  p.message(good_echo_message("FIDO.TEST")).message(long_bad).terminator();
  s.put("p.pkt", p);
  ProgramResult r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const size_t parts = saved_parts(s).size();
  ASSERT_GE(parts, 2u);  // its copy goes on in a second part
  // The information netmail quotes the message too, in parts of its own.
  const int notice_parts = informed(s)[7];
  ASSERT_GE(notice_parts, 1);
  EXPECT_EQ(informed(s).size(), 1u);

  ASSERT_EQ(std::remove(s.dir.file("Vyx.Own").c_str()), 0);
  const std::vector<std::string> before = s.files();
  r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string log = last_run(s);
  for (const std::string& name : before)
    EXPECT_TRUE(contains(log, forged_line(name))) << name << "\n" << log;
  // One problem: the message of p.pkt, once more.
  EXPECT_EQ(count_of(log, "\nProblem with message "), 1u) << log;
  EXPECT_EQ(saved_parts(s).size(), 2 * parts);
  EXPECT_EQ(informed(s), (std::map<unsigned, int>{{7, 2 * notice_parts}}));
  EXPECT_TRUE(s.lost_messages().empty());
  r = s.run();
  EXPECT_FALSE(contains(last_run(s), "Processing")) << last_run(s);
}

// The disk is full where the record is: no line can be added, so nothing
// is marked or named that the record would not know. Each packet stays as
// it came, without an error packet, the run ends 34, and the next run
// answers each bad message once (in place and by copy alike).
TEST(OwnPackets, AFullDiskAtTheRecordMarksNothingTheRecordDoesNotKnow) {
  ScratchRun s;
  s.cfg.general.push_back("Stat.File = Vyx.Sta");
  s.cfg.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 0");
  PacketBuilder plain;
  plain.message(good_echo_message("FIDO.TEST")).message(bad_from(7)).terminator();
  s.put("a.pkt", plain);
  s.put("forged.pkt", marked_packet(8));  // by copy: it came marked
  ProgramResult r = s.run(file_ops_shim("VYX_NO_SPACE_FOR", "Vyx.Own"));
  EXPECT_EQ(r.exit_code, 34) << r.err;
  std::string log = last_run(s);
  EXPECT_TRUE(contains(log, "\nCould not write the record of own packets "
                            "\"Vyx.Own\": No space left on device.\n"))
      << log;
  EXPECT_EQ(s.files(), (std::vector<std::string>{"a.pkt", "forged.pkt"}));
  for (const std::string name : {"a.pkt", "forged.pkt"}) {
    EXPECT_EQ(read_file(s.in(name)), s.given[name]) << name;
    EXPECT_TRUE(contains(log, "Packet  \"inbound/" + name +
                                  "\" left unchanged.\n"))
        << log;
  }

  r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(informed(s), (std::map<unsigned, int>{{7, 1}, {8, 1}}));
  r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(contains(last_run(s), "Processing")) << last_run(s);
  EXPECT_EQ(informed(s), (std::map<unsigned, int>{{7, 1}, {8, 1}}));
  EXPECT_TRUE(s.lost_messages().empty());
}

// A packet that came marked is never rewritten in place, where the file
// the record vouches for would be the packet as it came: one whose header
// could not be written would then be skipped by the next run with its bad
// message unanswered, once the record kept that line (it could not be
// written afresh). By copy, its writes in place failing change nothing.
TEST(OwnPackets, AMarkedPacketIsReplacedByItsCopyNeverMarkedInPlace) {
  ScratchRun s;
  s.cfg.general.push_back("Stat.File = Vyx.Sta");
  s.put("forged.pkt", marked_packet(8));
  PacketBuilder clean;  // its line gives the record's new file bytes to fail
  clean.message(good_echo_message("FIDO.TEST")).terminator();
  s.put("a.pkt", clean);
  ProgramResult r =
      s.run(file_ops_shim("VYX_NO_SPACE_FOR", "forged.pkt:Vyx.Own.tmp"));
  EXPECT_EQ(r.exit_code, 35) << r.err;
  EXPECT_TRUE(contains(s.log(), forged_line("forged.pkt"))) << s.log();
  EXPECT_EQ(informed(s), (std::map<unsigned, int>{{8, 1}}));
  r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(last_run(s), skipping("forged.pkt"))) << last_run(s);
  EXPECT_EQ(informed(s), (std::map<unsigned, int>{{8, 1}}));
}

// A record cut mid-line (a disk that filled up) is followed by the next
// line on a line of its own, not glued to it: what the run marks is known
// to the next, even when the record could not be written afresh.
TEST(OwnPackets, ARecordCutMidLineKeepsTheNextLineWhole) {
  ScratchRun s;
  s.cfg.general.push_back("Stat.File = Vyx.Sta");
  write_file(s.dir.file("Vyx.Own"), "1 2 3 4 gone.pkt\n5 6 7");
  s.put("forged.pkt", marked_packet(8));
  ProgramResult r = s.run(file_ops_shim("VYX_NO_SPACE_FOR", "Vyx.Own.tmp"));
  EXPECT_EQ(r.exit_code, 35) << r.err;
  EXPECT_TRUE(contains(s.log(), forged_line("forged.pkt"))) << s.log();
  EXPECT_EQ(informed(s), (std::map<unsigned, int>{{8, 1}}));
  r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(last_run(s), skipping("forged.pkt"))) << last_run(s);
  EXPECT_EQ(informed(s), (std::map<unsigned, int>{{8, 1}}));
}

}  // namespace
}  // namespace vyx::testing
