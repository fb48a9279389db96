// Real traffic and an independent reader. Packets that other FidoNet
// programs wrote (FIDOGATE, jNode, CrashWrite II, Mystic BBS, python-ftn)
// go through the built vyx with every check on: what becomes of each file,
// and for every message that fails, reasons that name a defect it really
// has. Then Debian's crashmail, a tosser no one here wrote, tosses every
// packet such a run leaves, and every packet a run on defective traffic in
// bulk leaves: it must read each message vyx wrote, and find no fault in a
// rewritten packet that the incoming packet did not have already.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/crashmail.h"
#include "tests/support/log_text.h"
#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/realworld.h"
#include "tests/support/scratch_run.h"
#include "tests/support/text_match.h"

namespace vyx::testing {
namespace {

const std::string Z2("\0\0", 2);

// An operator's configuration with every check on, each with the letters
// I and S. Names, subjects and texts may hold printable ASCII and every high
// byte (code pages 437 and 866, Latin-1); origins may come from zones 1 to
// 6 and from zone 21, which the Mystic packets use. The length limit is the
// test configuration's 16000 bytes, below the example's, so that the long
// real messages show that check. The real packets are years old, so the
// age check is off but in the one area, FIDOTEST, where a row shows it.
ConfigText every_check_on() {
  ConfigText c;
  c.set("Log.Level", "Log.Level = 2");
  c.set("Mail.Error_Stats", "Mail.Error_Stats = y");
  c.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 0");
  c.general.push_back("Ignore_Illegal_Packet_Ending = n");
  c.sets = {
      "Names = ' ' to '~', 0x80 to 0xFF",
      "Text = ' ' to '~', 0x80 to 0xFF",
      "Zones = 1 to 6, 21",
  };
  // The test configuration, with the checks it leaves off or loose turned
  // on and strict.
  for (const char* line :
       {"Info_Message.Pass_Subject = \"Your echomail message had problems\"",
        "Info_Message.Delete_Subject = \"Your echomail message was removed\"",
        "To.Empty = y IS", "Subject.Empty = y IS", "Date.One_Space_OK = n",
        "Date.Old = 0", "Date.New = y IS", "Body.Alphabet = Text IS",
        "Seen_By.Node_Sort_OK = n", "Seen_By.Max_Nodes = 500 IS"}) {
    std::string l = line;
    c.set(l.substr(0, l.find(" = ")), l);
  }
  c.tail = "area:\nEchoes = FIDOTEST\nDate.Old = 255 IS\n";
  return c;
}

// The built vyx on a scratch directory: Vyx.Cfg, the example templates, the
// inbound and what was put into it, the log.
class VyxRun : public ScratchRun {
 public:
  explicit VyxRun(ConfigText config = every_check_on())
      : ScratchRun(std::move(config)) {
    example_files({"Pass.Tpl", "Delete.Tpl"});
  }
  // Copies of the real packets, never the files themselves.
  void put_realworld() {
    for (const std::string& n : realworld_packets())
      put(n, read_file(realworld_dir() + "/" + n));
  }
  // Takes what is in the inbound now (a generator's output) as put there.
  void take_inbound() {
    for (const std::string& n : files()) given[n] = read_file(in(n));
  }
};

// The rewritten copy of a packet: its header marked 0xA3 and a zero origin
// zone given the system's zone 2, every other byte as it came.
std::string rewritten(std::string b) {
  b[24] = static_cast<char>(0xA3);
  if (b[34] == 0 && b[35] == 0) b[34] = 2;
  return b;
}

// One message of a real packet that fails checks, and the reasons the log
// must give for it.
struct Failing {
  unsigned number;     // in its packet, from 1
  std::string sender;  // the return address as the log shows it
  std::vector<std::string> reasons;
};

// What becomes of one real packet with every check on, and why.
struct RealFile {
  std::string name;
  std::string why;
  bool set_aside = false;  // given the .Bad name instead of being rewritten
  size_t grunged_at = 0;   // where the log says it is damaged, if set aside
  std::vector<Failing> failing;
  std::string damage = {};  // the reason the log gives, if set aside
};

const std::vector<RealFile>& real_files() {
  static const std::vector<RealFile> files = {
      {"fidogate__ftn2rfc_test001_input.pkt",
       "FIDOGATE echo mail in CP866, subject too, CR LF line ends: passes", false, 0, {}},
      // A point's message whose SEEN-BY and PATH lines name the point
      // itself, 4500/1.59: SEEN-BY and PATH lines list net/node only.
      {"fidogate__ftn2rfc_test004_input.pkt",
       "FIDOGATE 5.3: a point address in SEEN-BY and PATH", false, 0,
       {{1, "2:4500/1.59",
         {"SEEN-BY line at offset 452 (0x01C4) has invalid or unsorted nodes.",
          "PATH line at offset 472 (0x01D8) has invalid syntax."}}}},
      // Three gateway test inputs as the gateway wrote them, before any
      // tosser added the SEEN-BY and PATH lines echo mail must carry.
      {"fidogate__ftn2rfc_test005_input.pkt",
       "FIDOGATE: no SEEN-BY or PATH line", false, 0,
       {{1, "2:4500/1.0",
         {"Message has no SEEN-BY lines.", "Message has no PATH lines."}}}},
      {"fidogate__ftn2rfc_test006_input.pkt",
       "FIDOGATE: no SEEN-BY or PATH line", false, 0,
       {{1, "2:4500/1.0",
         {"Message has no SEEN-BY lines.", "Message has no PATH lines."}}}},
      {"fidogate__ftn2rfc_test007_input.pkt",
       "FIDOGATE: no SEEN-BY or PATH line", false, 0,
       {{1, "2:4500/2.0",
         {"Message has no SEEN-BY lines.", "Message has no PATH lines."}}}},
      {"fidogate__ftn2rfc_test009_input.pkt",
       "jNode 1.5, seven echo messages in five areas, sorted SEEN-BY over two "
       "lines: passes", false, 0, {}},
      {"fidogate__rfc2ftn_test001_expected.pkt", "FIDOGATE echo mail: passes",
       false, 0, {}},
      {"fidogate__rfc2ftn_test008_expected.pkt", "net mail, not checked",
       false, 0, {}},
      // Four parts of a uuencoded picture, each longer than the 16000 bytes
      // the operator allows a message. Their saved copies are split.
      {"fidogate__rfc2ftn_test009_expected.pkt",
       "FIDOGATE: four messages over the length limit", false, 0,
       {{1, "2:4500/1.0",
         {"Header and text of 31369 bytes exceeds maximum of 16000 bytes."}},
        {2, "2:4500/1.0",
         {"Header and text of 31414 bytes exceeds maximum of 16000 bytes."}},
        {3, "2:4500/1.0",
         {"Header and text of 31414 bytes exceeds maximum of 16000 bytes."}},
        {4, "2:4500/1.0",
         {"Header and text of 16753 bytes exceeds maximum of 16000 bytes."}}}},
      {"fidogate__rfc2ftn_test010_expected.pkt", "net mail, not checked",
       false, 0, {}},
      {"fidogate__rfc2ftn_test011_expected.pkt",
       "FIDOGATE, one message in each of two areas: passes", false, 0, {}},
      {"fidogate__rfc2ftn_test017_expected.pkt", "FIDOGATE echo mail: passes",
       false, 0, {}},
      {"fidogate__rfc2ftn_test019_expected.pkt",
       "FIDOGATE 5.12, TABs in the text, a To name of exactly 35 bytes: passes",
       false, 0, {}},
      // The zero time stamp, 1 January 1970 00:00 UTC, shown in UTC+3. A
      // two-digit year is read within 50 years of the current one, so 70
      // is 2070: a date that is wrong either way.
      {"fidogate__rfc2ftn_test021_expected.pkt",
       "FIDOGATE: dated 02 Jan 70, the zero time stamp", false, 0,
       {{1, "2:4500/1.0",
         {"Date \"02 Jan 70  03:00:00\" more than 1 day in the future."}}}},
      {"ftnpkt__46926700.pkt", "CrashWrite II net mail, not checked", false, 0,
       {}},
      // A test message of 2012 in FIDOTEST, the area whose age limit is
      // on, and one that no tosser has passed on.
      {"ftnpkt__46984d00.pkt",
       "CrashWrite II: 14 years old, no SEEN-BY or PATH line", false, 0,
       {{1, "1:99/100.0",
         {"Date \"04 Sep 12  20:09:49\" more than 255 days in the past.",
          "Message has no SEEN-BY lines.", "Message has no PATH lines."}}}},
      // Its net mail is followed by the end mark and 18 more zero bytes:
      // with trailing bytes not allowed, the one message cannot be
      // delimited, so the packet is damaged where that message begins.
      {"python-ftn__sample.pkt",
       "python-ftn: 18 zero bytes after the end mark, set aside", true, 58,
       {}, "18 bytes follow the end mark after message 1."},
      {"wwiv__0d73f767.pkt",
       "Mystic BBS 1.12, zone 21, a packet password: passes", false, 0, {}},
      {"wwiv__0e7c5b69.pkt", "Mystic BBS 1.12, three echo messages: passes",
       false, 0, {}},
  };
  return files;
}

TEST(RealWorld, EachFileHasItsOutcomeWithEveryCheckOn) {
  if (realworld_dir().empty())
    GTEST_SKIP() << "no ../shared/realworld beside the source tree";
  std::vector<std::string> listed;
  for (const RealFile& f : real_files()) listed.push_back(f.name);
  ASSERT_EQ(realworld_packets(), listed) << "each real packet needs its row";

  VyxRun r;
  r.put_realworld();
  ProgramResult res = r.run();
  ASSERT_EQ(res.exit_code, 0) << res.err;
  const std::string log = r.log();
  size_t messages = 0, bad = 0;
  for (const RealFile& f : real_files()) {
    SCOPED_TRACE(f.name + ": " + f.why);
    const std::string& orig = r.given.at(f.name);
    const std::string section = packet_section(log, f.name);
    if (f.set_aside) {
      const std::string bad_name = f.name.substr(0, f.name.size() - 4) + ".Bad";
      EXPECT_NE(::access(r.in(f.name).c_str(), F_OK), 0);
      EXPECT_TRUE(same_bytes(read_file(r.in(bad_name)), orig));
      EXPECT_TRUE(contains(section, grunged_at(f.name, f.grunged_at, f.damage)))
          << section;
      continue;
    }
    EXPECT_TRUE(same_bytes(read_file(r.in(f.name)), rewritten(orig)));
    EXPECT_FALSE(contains(section, "grunged")) << section;
    EXPECT_FALSE(contains(section, "does not end")) << section;

    ReadPacket p = read_packet(orig);
    ASSERT_TRUE(p.ok) << p.error;
    messages += p.messages.size();
    bad += f.failing.size();
    EXPECT_EQ(count_of(section, "\nProblem with message "), f.failing.size())
        << section;
    for (const Failing& fail : f.failing) {
      ASSERT_LE(fail.number, p.messages.size());
      Problem want;
      want.number = fail.number;
      want.sender = fail.sender;
      want.offset = 58;
      for (unsigned i = 1; i < fail.number; ++i)
        want.offset += p.messages[i - 1].bytes.size();
      const ReadMessage& m = p.messages[fail.number - 1];
      want.informed = want.kill_sent = want.saved = true;
      want.from = m.fromUserName;
      want.area = m.text.substr(5, m.text.find('\r') - 5);
      want.reasons = fail.reasons;
      EXPECT_TRUE(contains(section, problem_block(want, 2)))
          << "message " << fail.number << ":\n" << section;
    }
  }
  EXPECT_TRUE(contains(log, "\n" + std::to_string(messages) + " messages (" +
                                std::to_string(bad) + " bad) in " +
                                std::to_string(real_files().size()) +
                                " packets."))
      << log;
}

// With bytes after the end mark allowed, python-ftn's packet is read: its
// net mail passes unchecked, the rewritten copy ends at the end mark, and
// the zero zone of its header becomes the system's zone, the second of the
// two changes a rewritten header may carry.
TEST(RealWorld, TrailingZerosAllowedTheZoneZeroPacketIsRewritten) {
  const std::string name = "python-ftn__sample.pkt";
  if (realworld_dir().empty() ||
      ::access((realworld_dir() + "/" + name).c_str(), R_OK) != 0)
    GTEST_SKIP() << "no " << name << " in ../shared/realworld";
  ConfigText c = every_check_on();
  c.set("Ignore_Illegal_Packet_Ending", "Ignore_Illegal_Packet_Ending = y");
  VyxRun r(c);
  r.put_realworld();
  for (const std::string& n : r.files())
    if (n != name) ::unlink(r.in(n).c_str());
  const std::string orig = r.given.at(name);
  ProgramResult res = r.run();
  ASSERT_EQ(res.exit_code, 0) << res.err;
  ASSERT_EQ(orig.substr(orig.size() - 20), std::string(20, '\0'));
  std::string want = rewritten(orig.substr(0, orig.size() - 20)) + Z2;
  EXPECT_EQ(static_cast<uint8_t>(want[34]), 2u);
  EXPECT_TRUE(same_bytes(read_file(r.in(name)), want));
  EXPECT_EQ(r.files(), std::vector<std::string>{name});
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "\nProcessing \"inbound/" + name +
                                "\" (Id=FE) from 2:322/761 to 0:99/99 (257b)\n"))
      << log;
  EXPECT_TRUE(contains(log, "\nPacket  \"inbound/" + name +
                                "\" does not end with 0x0000.\n"))
      << log;
  EXPECT_TRUE(contains(log, "\n1 message (0 bad) in 1 packet.")) << log;
}

// The kinds of message crashmail was given.
struct Tossed {
  size_t rewritten = 0;     // packets
  size_t refused = 0;       // rewritten packets refused, as their incoming ones are
  size_t info = 0;          // information messages, parts counted
  size_t saved = 0;         // saved copies, parts counted
  size_t continued = 0;     // parts after the first, of either kind
  size_t error_stats = 0;   // error-statistics netmails
};

bool fields_fit(const ReadPacket& p) {
  for (const ReadMessage& m : p.messages)
    if (m.dateTime.size() > 19 || m.toUserName.size() > 35 ||
        m.fromUserName.size() > 35 || m.subject.size() > 71)
      return false;
  return true;
}

// crashmail tosses every packet the run left in the inbound, one at a time.
// A rewritten packet must be read exactly as its incoming packet is, which
// is cleanly and whole where the sender kept to the header field sizes;
// a packet vyx made must be read cleanly and whole.
Tossed expect_crashmail_reads_everything(const VyxRun& r) {
  Tossed seen;
  for (const std::string& name : r.files()) {
    if (!name.ends_with(".pkt") && !name.ends_with(".Pkt")) continue;
    SCOPED_TRACE(name);
    const std::string bytes = read_file(r.in(name));
    ReadPacket p = read_packet(bytes);
    EXPECT_TRUE(p.ok) << p.error;
    const int n = static_cast<int>(p.messages.size());
    Toss t = toss_with_crashmail(bytes);
    auto in = r.given.find(name);
    if (in != r.given.end()) {
      ++seen.rewritten;
      Toss before = toss_with_crashmail(in->second);
      EXPECT_TRUE(t == before) << "rewritten:\n" << t.log << "incoming:\n"
                               << before.log;
      if (fields_fit(p)) {
        EXPECT_TRUE(t.clean()) << t.log;
        EXPECT_EQ(t.read, n) << t.log;
      }
      seen.refused += !t.clean();
      continue;
    }
    EXPECT_TRUE(is_created_packet_name(name));
    EXPECT_TRUE(t.clean()) << t.log;
    EXPECT_EQ(t.read, n) << t.log;
    for (const ReadMessage& m : p.messages) {
      if (m.subject == "Vyx error statistics:")
        ++seen.error_stats;
      else if (m.text.starts_with("AREA:BAD_MSGS\r"))
        ++seen.saved;
      else
        ++seen.info;
      if (contains(m.text, "(Continued from previous message)\r"))
        ++seen.continued;
    }
  }
  return seen;
}

TEST(Crashmail, ReadsEverythingARunOnRealPacketsLeaves) {
  if (realworld_dir().empty())
    GTEST_SKIP() << "no ../shared/realworld beside the source tree";
  if (crashmail_binary().empty()) GTEST_SKIP() << "crashmail is not installed";
  VyxRun r;
  r.put_realworld();
  ProgramResult res = r.run();
  ASSERT_EQ(res.exit_code, 0) << res.err;
  Tossed seen = expect_crashmail_reads_everything(r);
  // Every kind was among them: each real packet but the one set aside,
  // an information message and a saved copy for each failing message,
  // the long ones split, and the error statistics.
  const size_t failing = count_of(r.log(), "\nProblem with message ");
  EXPECT_EQ(seen.rewritten, realworld_packets().size() - 1);
  EXPECT_EQ(seen.refused, 0u);
  EXPECT_GT(failing, 0u);
  EXPECT_GE(seen.info, failing);
  EXPECT_GT(seen.saved, failing);
  EXPECT_GT(seen.continued, 0u);
  EXPECT_EQ(seen.error_stats, 1u);
}

// Defective traffic in bulk: the generator's share of bad messages of every
// kind, and one message with every header field too long, a date that is
// no date and a text of some 18 000 bytes. The low length limit splits
// information messages and saved copies alike.
TEST(Crashmail, ReadsEverythingARunOnDefectiveTrafficLeaves) {
  if (crashmail_binary().empty()) GTEST_SKIP() << "crashmail is not installed";
  ConfigText c = every_check_on();
  c.set("Message.Length", "Message.Length = 8192 IS");
  VyxRun r(c);
  ProgramResult made = run_program(
      {VYX_MAKE_PACKETS_BIN, "inbound", "--packets", "4", "--messages", "60",
       "--bad", "400", "--seed", "13"},
      r.dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  r.take_inbound();
  ASSERT_EQ(r.given.size(), 4u);
  std::string body;
  for (int i = 0; i < 300; ++i)
    body += "A line of an overlong message, one of three hundred: " +
            std::to_string(i) + "\r";
  MessageFields m = good_echo_message("FIDO.TEST", body);
  m.toUserName = std::string(40, 'T');
  m.fromUserName = std::string(40, 'F');
  m.subject = std::string(80, 'S');
  m.dateTime = "Wednesday 24 December 2025 13:05";
  PacketBuilder p;
  p.message(m).message(net_message()).terminator();
  r.put("0000E001.pkt", p.bytes());

  ProgramResult res = r.run();
  ASSERT_EQ(res.exit_code, 0) << res.err;
  const std::string log = r.log();
  for (const char* kind :
       {"Date field too long.", "Date field format not valid.",
        "From name field too long.", "To name field too long.",
        "Subject field too long.", "Message text has illegal character.",
        "No ORIGIN line.", "Zone missing on ORIGIN line.",
        "SEEN-BY line not valid.", "No PATH lines.",
        "Message header and text too long."})
    EXPECT_TRUE(contains(log, " : " + std::string(kind) + "\n")) << kind;

  Tossed seen = expect_crashmail_reads_everything(r);
  const size_t failing = count_of(log, "\nProblem with message ");
  // A packet with a message whose header fields are overlong (the built
  // one at least; the generator's from_too_long defect too) is refused by
  // crashmail in the incoming packet and so in its rewritten copy: each
  // rewritten packet was read exactly as its incoming one above.
  EXPECT_EQ(seen.rewritten, 5u);
  EXPECT_GE(seen.refused, 1u);
  EXPECT_GT(failing, 0u);
  EXPECT_GT(seen.info, failing);
  EXPECT_GT(seen.saved, failing);
  EXPECT_GT(seen.continued, 0u);
  EXPECT_EQ(seen.error_stats, 1u);
}

}  // namespace
}  // namespace vyx::testing
