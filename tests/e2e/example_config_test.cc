// The example configuration, examples/Vyx.Cfg as an operator copies it, on
// mail as it comes today: real packets of other programs (code page 866
// subjects and names, an fsxNet zone, messages of 31 KB) fail for what is
// wrong with them and nothing else, and a packet of its own shows where
// the line runs in names, subjects and origin lines: every high byte of
// every code page passes, control bytes fail, and the example's plain
// ASCII area is narrower.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_text.h"
#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/realworld.h"
#include "tests/support/scratch_run.h"
#include "tests/support/text_match.h"

namespace vyx::testing {
namespace {

// A scratch directory holding the example's configuration and templates
// as they are shipped.
class ExampleRun : public ScratchRun {
 public:
  ExampleRun() {
    config = read_file(source_dir() + "/examples/Vyx.Cfg");
    example_files({"Pass.Tpl", "Delete.Tpl"});
  }
};

// The reasons the log gives for message `number` of a packet's section
// (`section` starts at its "Processing" line); empty when the message
// did not fail.
std::vector<std::string> reasons_of(const std::string& section,
                                    unsigned number) {
  std::vector<std::string> reasons;
  const std::string head =
      "\nProblem with message " + std::to_string(number) + " from ";
  size_t at = section.find(head);
  if (at == std::string::npos) return reasons;
  at = section.find("\n  Reasons failed:\n", at);
  if (at == std::string::npos) return {"(no reasons)"};
  at = section.find('\n', at + 1) + 1;
  for (unsigned k = 1;; ++k) {
    const std::string mark = "    " + std::to_string(k) + ")  ";
    if (section.compare(at, mark.size(), mark) != 0) break;
    size_t end = section.find('\n', at);
    reasons.push_back(section.substr(at + mark.size(), end - at - mark.size()));
    at = end + 1;
  }
  return reasons;
}

// Stands in a row below for the age reason of a message of years ago,
// written out from the message's own date.
const std::string kOld = "(its age)";

// What the example reports for one real packet. Every echo message fails
// Date.Old, for all of them are years old; `faults` gives the reasons of
// the messages that fail for more than that, by number.
struct RealFile {
  std::string name;
  std::string why;
  bool set_aside = false;
  std::map<unsigned, std::vector<std::string>> faults = {};
};

const std::vector<RealFile>& real_files() {
  static const std::vector<RealFile> files = {
      {"fidogate__ftn2rfc_test001_input.pkt", "CP866 subject and to-name"},
      {"fidogate__ftn2rfc_test004_input.pkt",
       "CP866 subject; a point, 4500/1.59, in SEEN-BY and PATH, which list "
       "net/node only",
       false,
       {{1,
         {kOld,
          "SEEN-BY line at offset 452 (0x01C4) has invalid or unsorted nodes.",
          "PATH line at offset 472 (0x01D8) has invalid syntax."}}}},
      {"fidogate__ftn2rfc_test005_input.pkt",
       "a gateway's output before any tosser added SEEN-BY and PATH",
       false,
       {{1,
         {kOld, "Message has no SEEN-BY lines.",
          "Message has no PATH lines."}}}},
      {"fidogate__ftn2rfc_test006_input.pkt", "no SEEN-BY or PATH", false,
       {{1,
         {kOld, "Message has no SEEN-BY lines.",
          "Message has no PATH lines."}}}},
      {"fidogate__ftn2rfc_test007_input.pkt",
       "a CP866 to-name; no SEEN-BY or PATH", false,
       {{1,
         {kOld, "Message has no SEEN-BY lines.",
          "Message has no PATH lines."}}}},
      {"fidogate__ftn2rfc_test009_input.pkt",
       "jNode, seven messages with CP866 subjects and names"},
      {"fidogate__rfc2ftn_test001_expected.pkt", "gated echo mail"},
      {"fidogate__rfc2ftn_test008_expected.pkt", "net mail, not checked"},
      {"fidogate__rfc2ftn_test009_expected.pkt",
       "four messages of 16 to 31 KB"},
      {"fidogate__rfc2ftn_test010_expected.pkt", "net mail, not checked"},
      {"fidogate__rfc2ftn_test011_expected.pkt", "two areas"},
      {"fidogate__rfc2ftn_test017_expected.pkt", "gated echo mail"},
      {"fidogate__rfc2ftn_test019_expected.pkt", "TABs in the text"},
      // The zero time stamp shown in UTC+3; a two-digit year is read
      // within 50 years of today, so this is 2070.
      {"fidogate__rfc2ftn_test021_expected.pkt", "dated 02 Jan 70", false,
       {{1, {"Date \"02 Jan 70  03:00:00\" more than 1 day in the future."}}}},
      {"ftnpkt__46926700.pkt", "net mail, not checked"},
      {"ftnpkt__46984d00.pkt", "no SEEN-BY or PATH", false,
       {{1,
         {kOld, "Message has no SEEN-BY lines.",
          "Message has no PATH lines."}}}},
      {"python-ftn__sample.pkt", "18 zero bytes after the end mark", true},
      {"wwiv__0d73f767.pkt", "fsxNet, zone 21"},
      {"wwiv__0e7c5b69.pkt", "fsxNet, zone 21, three messages"},
  };
  return files;
}

TEST(ExampleConfig, RealTrafficFailsOnlyForWhatIsWrongWithIt) {
  if (realworld_dir().empty())
    GTEST_SKIP() << "no ../shared/realworld beside the source tree (or "
                    "VYX_REALWORLD_DIR): the real packets are not here";
  std::vector<std::string> listed;
  for (const RealFile& f : real_files()) listed.push_back(f.name);
  ASSERT_EQ(realworld_packets(), listed) << "each real packet needs its row";

  ExampleRun r;
  for (const std::string& n : realworld_packets())
    r.put(n, read_file(realworld_dir() + "/" + n));
  ProgramResult res = r.run();
  ASSERT_EQ(res.exit_code, 0) << res.err;
  const std::string log = r.log();
  // What the example once failed on messages any reader shows.
  for (const char* wrong : {"llegal character", " not legal.", "exceeds maximum"})
    EXPECT_FALSE(contains(log, wrong)) << wrong << "\n" << log;

  for (const RealFile& f : real_files()) {
    SCOPED_TRACE(f.name + ": " + f.why);
    const std::string section = packet_section(log, f.name);
    ASSERT_TRUE(contains(section, "\nProcessing ")) << log;
    if (f.set_aside) {
      EXPECT_TRUE(contains(section, "\" is grunged at offset ")) << section;
      continue;
    }
    ReadPacket p = read_packet(r.given.at(f.name));
    ASSERT_TRUE(p.ok) << p.error;
    for (unsigned i = 1; i <= p.messages.size(); ++i) {
      const ReadMessage& m = p.messages[i - 1];
      std::vector<std::string> want;
      if (m.text.starts_with("AREA:")) {
        auto it = f.faults.find(i);
        want = it == f.faults.end() ? std::vector<std::string>{kOld}
                                    : it->second;
        for (std::string& w : want)
          if (w == kOld)
            w = "Date \"" + m.dateTime + "\" more than 30 days in the past.";
      }
      EXPECT_EQ(reasons_of(section, i), want) << "message " << i << "\n"
                                              << section;
    }
  }
}

// Where the line runs: one message for each row in one packet, the bytes
// put into the field the row names.
enum class Field { from, to, subject, origin };

struct Row {
  const char* why;
  Field field;
  std::string bytes;
  std::vector<std::string> reasons;  // none: the message passes
  const char* area = "FIDO_SYSOP";
};

// The subject "Привет" as code page 866 and as UTF-8 write it.
const std::string kCp866 = "\x8F\xE0\xA8\xA2\xA5\xE2";
const std::string kUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

TEST(ExampleConfig, HighBytesPassControlBytesFailInNamesSubjectsOrigins) {
  const std::vector<Row> rows = {
      {"CP866 Cyrillic subject", Field::subject, kCp866, {}},
      {"UTF-8 Cyrillic subject", Field::subject, kUtf8, {}},
      {"CP866 letters 0xE0 to 0xEF and the box-drawing bytes between",
       Field::subject, "\xE0\xEF\xB0\xDF\xC4", {}},
      {"Windows-1251 from-name, 0xFF (1251's small ya) among it",
       Field::from, "\xCF\xE5\xF2\xF0 \xFF", {}},
      {"Latin-1 to-name", Field::to, "J\xFCrgen M\xF6ller", {}},
      {"CP866 origin line", Field::origin, kCp866, {}},
      {"a ^A in the subject", Field::subject, "Hi\x01there",
       {"Illegal character 0x01 found at offset 2 (0x02) in 'Subject' "
        "field."}},
      {"DEL in the subject", Field::subject, "Hi\x7F",
       {"Illegal character 0x7F found at offset 2 (0x02) in 'Subject' "
        "field."}},
      {"ESC in the from-name", Field::from, "Ann\x1B[1m",
       {"Illegal character 0x1B found at offset 3 (0x03) in 'From' name "
        "field."}},
      {"a bell in the to-name", Field::to, "All\x07",
       {"Illegal character 0x07 found at offset 3 (0x03) in 'To' name "
        "field."}},
      // The origin line begins 67 bytes into the text, after the AREA,
      // MSGID, body and tear lines.
      {"a tab in the origin line", Field::origin, "My\tBBS",
       {"ORIGIN line at offset 67 (0x0043) has illegal character 0x09."}},
      {"CP866 subject in the plain ASCII area", Field::subject, kCp866,
       {"Illegal character 0x8F found at offset 0 (0x00) in 'Subject' "
        "field."},
       "ENGLISH_TUTOR"},
  };
  PacketBuilder p;
  for (const Row& row : rows) {
    MessageFields m = good_echo_message(row.area);
    switch (row.field) {
      case Field::from: m.fromUserName = row.bytes; break;
      case Field::to: m.toUserName = row.bytes; break;
      case Field::subject: m.subject = row.bytes; break;
      case Field::origin: {
        const std::string was = "A test system";
        m.text.replace(m.text.find(was), was.size(), row.bytes);
        break;
      }
    }
    p.message(m);
  }
  p.terminator();
  ExampleRun r;
  r.put("0000AA01.pkt", p);
  ProgramResult res = r.run();
  ASSERT_EQ(res.exit_code, 0) << res.err;
  const std::string section = packet_section(r.log(), "0000AA01.pkt");
  ASSERT_TRUE(contains(section, "\nProcessing ")) << r.log();
  for (unsigned i = 1; i <= rows.size(); ++i)
    EXPECT_EQ(reasons_of(section, i), rows[i - 1].reasons)
        << rows[i - 1].why << "\n" << section;
}

}  // namespace
}  // namespace vyx::testing
