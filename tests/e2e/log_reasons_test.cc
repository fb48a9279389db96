// The log says why, end to end on the built vyx: after "is grunged at
// offset N" the line that says what was wrong there, for every way a packet
// is judged damaged; and after "(Sender not informed ...)" the line that
// says why the sender was not informed, for every reason there is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/log_text.h"
#include "tests/support/packet_builder.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/stat_files.h"
#include "tests/support/text_match.h"

namespace vyx::testing {
namespace {

const std::string Z2("\0\0", 2);

// One damaged packet: its bytes after the 58-byte header (or the whole file
// when it is shorter than a header), the setting, where the log says it is
// damaged and why.
struct Damaged {
  const char* what;
  std::string bytes;  // the whole file
  bool lenient;       // Ignore_Illegal_Packet_Ending
  size_t offset;
  std::string why;
};

std::vector<Damaged> damaged_packets() {
  const std::string head = header_bytes(HeaderFields());
  MessageFields fields;
  const std::string m = message_bytes(fields);
  const size_t L = m.size();
  MessageFields no_nul = fields;
  no_nul.text_nul = false;
  const std::string mn = message_bytes(no_nul);
  // Where each header field begins in the message.
  const size_t to_at = 14 + fields.dateTime.size() + 1;
  const size_t from_at = to_at + fields.toUserName.size() + 1;
  const size_t subject_at = from_at + fields.fromUserName.size() + 1;
  const size_t text_at = subject_at + fields.subject.size() + 1;
  // A message whose text, cut by the end of the file, leaves no room in
  // the buffer for the NUL and end mark a lenient run would give it.
  MessageFields full = fields;
  full.text = std::string(65499 - text_at, 'f');
  const std::string full_cut = message_bytes(full).substr(0, 65499);
  MessageFields big = fields;
  big.text = std::string("AREA:BIG\r") + std::string(70000, 'b') + "\r";

  const std::string type_word =
      ", where 0x0002 or the end mark 0x0000 was expected.";
  return {
      {"shorter than a header", head.substr(0, 30), false, 0,
       "The packet is shorter than its header: 30 bytes of 58."},
      {"a header and nothing else", head, false, 0,
       "The packet is too short for its header and an end mark: 58 bytes of "
       "at least 60."},
      {"cut inside a message's 14 bytes", head + m + m.substr(0, 10), false,
       58 + L,
       "The file ends inside the 14-byte header of message 2, after 10 "
       "bytes."},
      {"cut right after the 14 bytes", head + m.substr(0, 14), false, 58,
       "The date field of message 1 has no end before the end of the file."},
      {"cut inside the date", head + m.substr(0, 20), true, 58,
       "The date field of message 1 has no end before the end of the file."},
      {"cut inside the to-name", head + m.substr(0, to_at + 1), false, 58,
       "The 'To' name field of message 1 has no end before the end of the "
       "file."},
      {"cut inside the from-name", head + m.substr(0, from_at + 1), true, 58,
       "The 'From' name field of message 1 has no end before the end of the "
       "file."},
      {"cut inside the subject", head + m.substr(0, subject_at + 1), false,
       58,
       "The 'Subject' field of message 1 has no end before the end of the "
       "file."},
      {"cut inside the text", head + m + m.substr(0, L - 4), false, 58 + L,
       "The text of message 2 has no end before the end of the file."},
      {"a message longer than the buffer", head + message_bytes(big) + Z2,
       false, 58,
       "Message 1 and the 2 bytes after it do not fit in 65500 bytes."},
      {"cut inside the text, no room to mend it", head + full_cut, true, 58,
       "Message 1 and the 2 bytes after it do not fit in 65500 bytes."},
      {"the file ends at the text's NUL", head + m, true, 58,
       "The file ends right after the text of message 1, without an end "
       "mark."},
      {"the file ends one byte after the NUL", head + m + "\x02", false, 58,
       std::string("The file ends inside the word after message 1") +
           type_word},
      {"02 01 after the NUL", head + m + "\x02\x01" + Z2, false, 58,
       std::string("Message type 0x0102 after message 1") + type_word},
      {"a stray byte after the NUL", head + m + "X" + Z2, true, 58,
       std::string("Message type 0x0058 after message 1") + type_word},
      {"a byte after the end mark", head + m + Z2 + "X", false, 58,
       "1 byte follows the end mark after message 1."},
      {"a text without NUL, its end mark and two bytes",
       head + mn + Z2 + "XY", false, 58,
       "2 bytes follow the end mark after message 1."},
      {"zero bytes beyond a buffer load after the end mark",
       head + m + Z2 + std::string(70000, '\0'), false, 58,
       "70000 bytes follow the end mark after message 1."},
      {"no message, bytes after the end mark", head + Z2 + "XYZ", false, 58,
       "3 bytes follow the end mark after the packet header."},
      {"type 3 where the first message should be",
       head + "\x03" + m.substr(1) + Z2, false, 58,
       std::string("Message type 0x0003 after the packet header") +
           type_word},
      {"a message after the end mark, lenient", head + m + Z2 + m + Z2, true,
       58 + L,
       std::string("The ") + std::to_string(2 + L + 2) +
           " bytes after message 1 are too many to pass as stray bytes: they "
           "could hold a message."},
      {"type 3 where the first message should be, lenient",
       head + "\x03" + m.substr(1) + Z2, true, 58,
       std::string("The ") + std::to_string(L + 2) +
           " bytes after the packet header are too many to pass as stray "
           "bytes: they could hold a message."},
  };
}

TEST(LogSaysWhy, EachDamagedPacketNamesWhatWasWrong) {
  for (const Damaged& d : damaged_packets()) {
    SCOPED_TRACE(d.what);
    ScratchRun s;
    if (d.lenient) s.cfg.general.push_back("Ignore_Illegal_Packet_Ending = y");
    s.put("0000D001.pkt", d.bytes);
    ProgramResult r = s.run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string log = s.log();
    EXPECT_TRUE(contains(log, grunged_at("0000D001.pkt", d.offset, d.why)))
        << log;
    EXPECT_TRUE(same_bytes(read_file(s.in("0000D001.Bad")), d.bytes));
  }
}

// A bad message's line says its sender was informed and a copy saved; the
// packet then found damaged is set aside with none of that, and the log
// takes it back.
TEST(LogSaysWhy, ADamagedPacketTakesBackTheNoticesOfItsMessages) {
  MessageFields bad;
  bad.text = "AREA:FIDO.TEST\r\x01MSGID: 2:300/7 1a2b3c4d\rNo origin here.\r";
  const std::string m = message_bytes(bad);
  const std::string bytes =
      header_bytes(HeaderFields()) + m + m.substr(0, 10);
  ScratchRun s;
  s.put("0000D001.pkt", bytes);
  ProgramResult r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string log = s.log();
  EXPECT_TRUE(contains(log, "(Sender informed")) << log;
  EXPECT_TRUE(contains(
      log, grunged_at("0000D001.pkt", 58 + m.size(),
                      "The file ends inside the 14-byte header of message 2, "
                      "after 10 bytes.") +
               "  (1 information message and 1 saved copy of it not kept: "
               "the packet was set aside.)\n"))
      << log;
  EXPECT_TRUE(same_bytes(read_file(s.in("0000D001.Bad")), bytes));
  EXPECT_EQ(s.files(), std::vector<std::string>{"0000D001.Bad"});
}

// The line after "(Sender ...)" in the block of message `number` of the
// log's first packet: "" when the block goes straight on with "From:".
std::string line_after_note(const std::string& log, unsigned number) {
  const std::string head =
      "\nProblem with message " + std::to_string(number) + " from ";
  size_t at = log.find(head);
  if (at == std::string::npos) return "(no block)";
  at = log.find("  (Sender ", at);
  if (at == std::string::npos) return "(no note)";
  at = log.find('\n', at) + 1;
  std::string line = log.substr(at, log.find('\n', at) - at);
  return line.starts_with("  From:  ") ? "" : line;
}

// A message the checks fail (a date that never was: Date.Bad, letters IS)
// from `origin`, or from nowhere (no origin line: Origin.Exist, IS).
MessageFields failing(const std::string& origin) {
  MessageFields m = origin.empty()
                        ? echo_message("FIDO.TEST", "Lost my origin.\r")
                        : good_echo_message("FIDO.TEST", "Hi.\r", origin);
  m.dateTime = "30 Feb 25  13:05:09";
  return m;
}

// Why a sender is not informed, beyond the decisions of the checks' table
// (ChecksEndToEnd.DecisionsForABadMessage): test mode, the node's limit
// as this run and the statistics file count it, and an error packet that
// could not be written. `arrange` runs once the packet is in the inbound;
// `why` holds the line after "(Sender ...)" of each of its messages.
struct Uninformed {
  const char* what;
  std::vector<MessageFields> messages;
  std::function<void(ScratchRun&)> arrange;
  std::vector<std::string> args;
  std::function<void()> child;
  int exit_code;
  std::vector<std::string> why;
};

TEST(LogSaysWhy, EachSenderNotInformedIsToldWhy) {
  const std::string limit_of = ", the limit of Stat.Max_Nr_To_Node is ";
  const Uninformed rows[] = {
      {"test mode", {failing("2:200/7")}, nullptr, {"-t"}, nullptr, 0,
       {"  Not informed:  test mode (-t)."}},
      {"test mode, and no address", {failing("")}, nullptr, {"-t"}, nullptr,
       0,
       {"  Not informed:  test mode (-t); no return address on its ORIGIN "
        "or MSGID line."}},
      {"the limit reached in this run",
       {failing("2:200/7"), failing("2:200/7")},
       [](ScratchRun& s) {
         s.cfg.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 1");
       },
       {}, nullptr, 0,
       {"", std::string("  Not informed:  the node was sent 1 information "
                        "message") + limit_of + "1."}},
      {"a limit below what the statistics file counts",
       {failing("2:200/7")},
       [](ScratchRun& s) {
         s.cfg.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 2");
         write_file(s.dir.file("Vyx.Sta"),
                    stat_file_bytes(sample_header(),
                                    {make_node(2, 200, 7, 0, {5})}));
         s.cfg.general.push_back("Stat.File = Vyx.Sta");
       },
       {}, nullptr, 0,
       {std::string("  Not informed:  the node was sent 5 information "
                    "messages") + limit_of + "2."}},
      {"an error packet that could not be written",
       {failing("2:200/7")},
       [](ScratchRun& s) {
         // Run as nobody where the tests run as root: the packet may be
         // read, the inbound not written.
         s.open_to_all();
         ::chmod(s.in("0000D001.pkt").c_str(), 0666);
         ::chmod(s.in("").c_str(), 0555);
       },
       {}, become_nobody, 34,
       {"  Not informed:  the error packet could not be written."}},
  };
  for (const Uninformed& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchRun s;
    PacketBuilder p;
    for (const MessageFields& m : row.messages) p.message(m);
    p.terminator();
    s.put("0000D001.pkt", p);
    if (row.arrange) row.arrange(s);
    ProgramResult r = s.run(row.child, row.args);
    ::chmod(s.in("").c_str(), 0777);
    EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
    const std::string log = s.log();
    for (size_t i = 0; i < row.why.size(); ++i)
      EXPECT_EQ(line_after_note(log, static_cast<unsigned>(i + 1)),
                row.why[i])
          << log;
  }
}

}  // namespace
}  // namespace vyx::testing
