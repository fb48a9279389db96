// The echomail checks and what becomes of a bad message, on the built vyx
// with real packets, templates and statistics file: the "Problem with
// message" lines at each log level, the error statistics, the summary, the
// rewritten packets byte for byte, the error packet read back, and the node
// counters written to the statistics file; then the decisions to inform,
// to count as suppressed and to save, one run a row.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_text.h"
#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/stat_files.h"
#include "tests/support/text_match.h"

namespace vyx::testing {
namespace {

// Where the line that begins with `prefix` begins in a message text.
size_t line_offset(const MessageFields& m, const std::string& prefix) {
  size_t at = m.text.find("\r" + prefix);
  return at == std::string::npos ? 0 : at + 1;
}

// A scratch directory for one run of vyx: the configuration, the
// information-message templates, the inbound, the log and the statistics
// file Vyx.Sta.
class CheckRun : public ScratchRun {
 public:
  CheckRun() {
    for (const char* t : {"Pass.Tpl", "Delete.Tpl"})
      template_file(t, "Hello &from.,\r\n\r\n&why.\r\n");
    cfg.general.push_back("Stat.File = Vyx.Sta");
  }
  // The packets the run created: its error packets.
  std::vector<std::string> created() const {
    std::vector<std::string> names;
    for (const std::string& n : files())
      if (is_created_packet_name(n)) names.push_back(n);
    return names;
  }
  // The counters of one node in the statistics file; all 0 when absent.
  std::vector<uint16_t> counters(uint16_t zone, uint16_t net, uint16_t node,
                                 uint16_t point) const {
    return node_counters(read_file(dir.file("Vyx.Sta")), zone, net, node,
                         point);
  }
};

// The node counters in file order (info delete save block uninf datetime
// to from subject body gated origin seenby path), given by name.
std::vector<uint16_t> counts(
    std::initializer_list<std::pair<stat_counter, unsigned>> values) {
  std::vector<uint16_t> c(stat_counter_count, 0);
  for (const auto& [column, n] : values) c[column] = static_cast<uint16_t>(n);
  return c;
}

// The rewritten packet holds the messages it was given, byte for byte,
// read back by a reader of its own.
void expect_passed_unchanged(const CheckRun& r, const std::string& name,
                             const PacketBuilder& p) {
  ReadPacket out = read_packet_file(r.in(name));
  ASSERT_TRUE(out.ok) << name << ": " << out.error;
  EXPECT_EQ(out.prodCode, 0xA3);
  ASSERT_EQ(out.messages.size(), p.messages().size()) << name;
  for (size_t i = 0; i < out.messages.size(); ++i)
    EXPECT_EQ(out.messages[i].bytes, p.messages()[i]) << name << " " << i;
}

// What an error packet holds, message by message: an information netmail
// about a message to its sender's net and node, or its saved copy.
struct Created {
  bool info;
  const MessageFields* original;
  uint16_t net = 0, node = 0;  // of the information netmail
};

void expect_error_packet(const ReadPacket& e, const std::vector<Created>& want) {
  ASSERT_TRUE(e.ok) << e.error;
  ASSERT_EQ(e.messages.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("error packet message " + std::to_string(i + 1));
    const ReadMessage& m = e.messages[i];
    if (want[i].info) {
      EXPECT_EQ(m.toUserName, "SysOp");
      EXPECT_EQ(m.destNet, want[i].net);
      EXPECT_EQ(m.destNode, want[i].node);
      EXPECT_FALSE(m.text.starts_with("AREA:"));
      EXPECT_TRUE(contains(m.text, "Hello " + want[i].original->fromUserName))
          << m.text;
    } else {
      EXPECT_TRUE(m.text.starts_with("AREA:BAD_MSGS\r")) << m.text;
      EXPECT_TRUE(m.text.ends_with("\rOriginal text of message follows:\r\r" +
                                   want[i].original->text))
          << m.text;
    }
  }
}

// One packet of good and bad mail from 2:200/5 and a bad message in a
// packet from a node whose failures are never answered, at every log
// level. Node 2:200/7 may be sent two information messages (it has none
// yet): its third bad message of the run goes unanswered.
TEST(ChecksEndToEnd, GoodAndBadMailAsTheOperatorSeesIt) {
  MessageFields good = good_echo_message("FIDO.TEST");
  MessageFields net = net_message("Dates are not looked at here.\r");
  net.dateTime = "Someday, maybe";  // net mail is never checked

  // 2:200/7: a from-name of 36 bytes and no PATH line; informed and saved.
  MessageFields long_name = good_echo_message("FIDO.TEST", "First.\r", "2:200/7");
  long_name.fromUserName = std::string(36, 'N');
  long_name.text.erase(long_name.text.find("\x01PATH:"));
  // 2:200/7: no seconds in the date; informed (its second) and saved.
  MessageFields short_date = good_echo_message("FIDO.TEST", "Second.\r", "2:200/7");
  short_date.dateTime = "24 Dec 25 13:05";
  // 2:200/7: no to-name; the node has had its share, so saved only.
  MessageFields no_to = good_echo_message("FIDO.TEST", "Third.\r", "2:200/7");
  no_to.toUserName = "";
  // Neither origin line nor MSGID: nobody to answer.
  MessageFields nowhere = echo_message("FIDO.TEST", "Lost my origin.\r");
  nowhere.dateTime = today_date_time();
  // Zone 7 is neither an allowed origin zone nor one that is informed.
  MessageFields zone7 = good_echo_message("FIDO.TEST", "Far away.\r", "7:100/1");
  // Dated ten days ahead (Date.New has the letter I alone): informed only;
  // the sender's address has a point and a domain.
  MessageFields future =
      good_echo_message("FIDO.TEST", "Tomorrow.\r", "2:200/8.1@fidonet");
  future.dateTime = today_date_time(10);

  PacketBuilder main_packet;
  for (const MessageFields* m :
       {&good, &net, &long_name, &short_date, &no_to, &nowhere, &zone7, &future})
    main_packet.message(*m);
  main_packet.terminator();

  HeaderFields from_hub;
  from_hub.origNode = 99;
  MessageFields hub_subject = good_echo_message("FIDO.TEST", "Hub.\r", "2:200/99");
  hub_subject.subject = std::string(72, 's');
  PacketBuilder hub_packet(from_hub);
  hub_packet.message(hub_subject).terminator();

  const auto& at = main_packet.offsets();
  const std::vector<Problem> problems = {
      {3, "2:200/7.0", at[2], true, true, true, std::string(36, 'N'),
       "FIDO.TEST", "All", long_name.dateTime, "Hello",
       {"'From' name field of 36 bytes exceeds maximum of 35 bytes",
        "Message has no PATH lines."}},
      {4, "2:200/7.0", at[3], true, true, true, "Jane Doe", "FIDO.TEST", "All",
       "24 Dec 25 13:05", "Hello",
       {"Date format \"24 Dec 25 13:05\" not valid."}},
      {5, "2:200/7.0", at[4], false, false, true, "Jane Doe", "FIDO.TEST", "",
       no_to.dateTime, "Hello", {"'To' name field empty"},
       "the node was sent 2 information messages, the limit of "
       "Stat.Max_Nr_To_Node is 2"},
      {6, "(no address)", at[5], false, false, true, "Jane Doe", "FIDO.TEST",
       "All", nowhere.dateTime, "Hello", {"Message has no ORIGIN line."},
       "no return address on its ORIGIN or MSGID line"},
      {7, "7:100/1.0", at[6], false, false, true, "Jane Doe", "FIDO.TEST",
       "All", zone7.dateTime, "Hello",
       {"Zone on ORIGIN line (7) at offset " +
        std::to_string(line_offset(zone7, " * Origin:")) + " (0x" +
        hex4(line_offset(zone7, " * Origin:")) + ") not legal."},
       "zone 7 is not in Info.Zones"},
      {8, "2:200/8.1@fidonet", at[7], true, true, false, "Jane Doe",
       "FIDO.TEST", "All", future.dateTime, "Hello",
       {"Date \"" + future.dateTime + "\" more than 1 day in the future."}},
  };
  const Problem hub_problem = {
      1, "2:200/99.0", 58, false, false, false, "Jane Doe", "FIDO.TEST", "All",
      hub_subject.dateTime, std::string(72, 's'),
      {"'Subject' field of 72 bytes exceeds maximum of 71 bytes"},
      "the packet comes from a node of Ignore_Pkt_From"};

  for (int level : {1, 2, 3, 4}) {
    SCOPED_TRACE("Log.Level " + std::to_string(level));
    CheckRun r;
    r.cfg.set("Log.Level", "Log.Level = " + std::to_string(level));
    r.cfg.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 2");
    r.cfg.general.push_back("Ignore_Pkt_From = 2:200/99");
    r.put("main.pkt", main_packet);
    r.put("hub.pkt", hub_packet);
    ProgramResult result = r.run();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string log = r.log();

    // Good messages leave a progress mark at level 1 and a "From:" line at
    // 4; bad ones their problem lines from level 2 on.
    std::string main_lines = "\nProcessing \"inbound/main.pkt\" (Id=FE) from "
                             "2:200/5 to 2:100/1 (" +
                             std::to_string(main_packet.size()) + "b)\n";
    std::string hub_lines = "\nProcessing \"inbound/hub.pkt\" (Id=FE) from "
                            "2:200/99 to 2:100/1 (" +
                            std::to_string(hub_packet.size()) + "b)\n";
    if (level == 1) main_lines += ".n";
    if (level == 4)
      main_lines +=
          "\n   1)  From:  " + name_column("Jane Doe") + "  Area:  FIDO.TEST\n"
          "\n   2)  From:  " + name_column("Jane Doe") + "  Area:  Net Mail\n";
    if (level >= 2) {
      for (const Problem& p : problems) main_lines += problem_block(p, level);
      hub_lines += problem_block(hub_problem, level);
    }
    EXPECT_EQ(packet_section(log, "main.pkt"), main_lines);
    EXPECT_EQ(packet_section(log, "hub.pkt"), hub_lines);

    EXPECT_TRUE(contains(log, "\nVyx ended successfully.\n9 messages (7 bad) "
                              "in 2 packets.  Processed in "))
        << log;
    EXPECT_TRUE(contains(log,
                         "\nError statistics:\n\n"
                         "    3 : Information messages.\n"
                         "    5 : Saved messages.\n"
                         "    2 : Surpressed inform messages.\n"
                         "    1 : Date field format not valid.\n"
                         "    1 : Date too far in future.\n"
                         "    1 : From name field too long.\n"
                         "    1 : ORIGIN line has illegal zone.\n"
                         "    1 : No ORIGIN line.\n"
                         "    1 : No PATH lines.\n"
                         "    1 : Subject field too long.\n"
                         "    1 : To name field empty.\n"
                         "\n\n" + std::string(78, '=') + "\n"))
        << log;

    expect_passed_unchanged(r, "main.pkt", main_packet);
    expect_passed_unchanged(r, "hub.pkt", hub_packet);
    // The hub's message is neither answered nor saved: one error packet.
    std::vector<std::string> created = r.created();
    ASSERT_EQ(created.size(), 1u);
    expect_error_packet(read_packet_file(r.in(created[0])),
                        {{true, &long_name, 200, 7},
                         {false, &long_name},
                         {true, &short_date, 200, 7},
                         {false, &short_date},
                         {false, &no_to},
                         {false, &nowhere},
                         {false, &zone7},
                         {true, &future, 200, 8}});

    using C = stat_counter;
    EXPECT_EQ(r.counters(2, 200, 7, 0),
              counts({{C::counter_info, 2}, {C::counter_save, 3},
                      {C::counter_block, 1}, {C::counter_datetime, 1},
                      {C::counter_to, 1}, {C::counter_from, 1},
                      {C::counter_path, 1}}));
    EXPECT_EQ(r.counters(0, 0, 0, 0),
              counts({{C::counter_save, 1}, {C::counter_block, 1},
                      {C::counter_origin, 1}}));
    EXPECT_EQ(r.counters(7, 100, 1, 0),
              counts({{C::counter_save, 1}, {C::counter_origin, 1}}));
    EXPECT_EQ(r.counters(2, 200, 8, 1),
              counts({{C::counter_info, 1}, {C::counter_datetime, 1}}));
    EXPECT_EQ(r.counters(2, 200, 99, 0), counts({{C::counter_subject, 1}}));
  }
}

// The decisions for one bad message. Its one failure is an empty subject,
// with the row's letters on Subject.Empty; a row without letters has lost
// its area name instead (a failure that carries none). The sender is
// 2:200/7, whose statistics already count two information messages, or
// three, its share (Stat.Max_Nr_To_Node 3), when blocked.
struct Decision {
  const char* what;
  // The situation.
  std::string letters;
  bool exempt;     // the packet comes from an Ignore_Pkt_From node
  bool address;    // an origin line with an address; else no origin, no MSGID
  bool zone_ok;    // the address's zone is in Info.Zones
  // The node has had its share. A message without an address is blocked
  // whatever its node's count.
  bool blocked;
  bool kill_sent;  // Info_Message.Kill_Sent
  // What becomes of the message.
  bool informed;
  bool suppressed;
  bool saved;
  // The log's line on why the sender was not informed; none when informed.
  std::string why;
};

const std::string share_had =
    "the node was sent 3 information messages, the limit of "
    "Stat.Max_Nr_To_Node is 3";
const std::string no_letter_i = "none of its failed checks has the letter I";
const std::string exempt = "the packet comes from a node of Ignore_Pkt_From";

const Decision decisions[] = {
    // what                         letters exempt addr  zone   blocked kill
    //                              informed suppressed saved
    //                              why not informed
    {"answered and saved",          "IS", false, true,  true,  false, true,
                                    true,  false, true,
                                    ""},
    {"answered only",               "I",  false, true,  true,  false, true,
                                    true,  false, false,
                                    ""},
    {"answered, without kill/sent", "IS", false, true,  true,  false, false,
                                    true,  false, true,
                                    ""},
    {"share had: suppressed",       "IS", false, true,  true,  true,  true,
                                    false, true,  true,
                                    share_had},
    {"zone not informed",           "IS", false, true,  false, false, true,
                                    false, false, true,
                                    "zone 2 is not in Info.Zones"},
    {"zone not informed, share had", "I", false, true,  false, true,  true,
                                    false, true,  false,
                                    std::string("zone 2 is not in Info.Zones; ") + share_had},
    {"no address: suppressed",      "IS", false, false, true,  false, true,
                                    false, true,  true,
                                    "no return address on its ORIGIN or MSGID line"},
    {"saved only",                  "S",  false, true,  true,  false, true,
                                    false, false, true,
                                    no_letter_i},
    {"saved only, share had",       "S",  false, true,  true,  true,  true,
                                    false, true,  true,
                                    no_letter_i + "; " + share_had},
    {"no letters: only logged",     "",   false, true,  true,  false, true,
                                    false, false, false,
                                    no_letter_i},
    {"exempt sender",               "IS", true,  true,  true,  false, true,
                                    false, false, false,
                                    exempt},
    {"exempt sender, share had",    "IS", true,  true,  true,  true,  true,
                                    false, true,  false,
                                    exempt + "; " + share_had},
};

TEST(ChecksEndToEnd, DecisionsForABadMessage) {
  for (const Decision& d : decisions) {
    SCOPED_TRACE(d.what);
    CheckRun r;
    r.cfg.set("Subject.Empty", "Subject.Empty = y " + d.letters);
    if (!d.kill_sent)
      r.cfg.set("Info_Message.Kill_Sent", "Info_Message.Kill_Sent = n");
    if (d.exempt) r.cfg.general.push_back("Ignore_Pkt_From = 2:200/5");
    r.cfg.sets.push_back("Far = 3");
    if (!d.zone_ok) r.cfg.set("Info.Zones", "Info.Zones = Far");
    write_file(r.dir.file("Vyx.Sta"),
               stat_file_bytes(sample_header(),
                               {make_node(2, 200, 7, 0,
                                          {uint16_t(d.blocked ? 3 : 2)})}));

    MessageFields m = good_echo_message("FIDO.TEST", "Hi.\r", "2:200/7");
    if (!d.address) {
      m = echo_message("FIDO.TEST", "Hi.\r");
      m.dateTime = today_date_time();
      r.cfg.set("Origin.Exist", "Origin.Exist = n");
    }
    if (d.letters.empty())
      m.text.replace(0, m.text.find('\r'), "AREA:");
    else
      m.subject = "";
    PacketBuilder p;
    p.message(m).terminator();
    r.put("a.pkt", p);
    ProgramResult result = r.run();
    EXPECT_EQ(result.exit_code, 0) << result.err;

    Problem want;
    want.number = 1;
    want.sender = d.address ? "2:200/7.0" : "(no address)";
    want.offset = 58;
    want.informed = d.informed;
    want.kill_sent = d.informed && d.kill_sent;
    want.saved = d.saved;
    want.from = "Jane Doe";
    want.area = d.letters.empty() ? "" : "FIDO.TEST";
    want.reasons = {d.letters.empty() ? "Echo area name missing."
                                      : "'Subject' field empty"};
    want.not_informed = d.why;
    const std::string log = r.log();
    EXPECT_TRUE(contains(log, problem_block(want, 2))) << log;
    std::string rows;
    if (d.informed) rows += "    1 : Information messages.\n";
    if (d.saved) rows += "    1 : Saved messages.\n";
    if (d.suppressed) rows += "    1 : Surpressed inform messages.\n";
    rows += d.letters.empty() ? "    1 : Echo area missing from message text.\n"
                              : "    1 : Subject field empty.\n";
    EXPECT_TRUE(contains(log, "\nError statistics:\n\n" + rows + "\n\n"))
        << log;

    expect_passed_unchanged(r, "a.pkt", p);
    std::vector<std::string> created = r.created();
    if (!d.informed && !d.saved) {
      EXPECT_TRUE(created.empty());
    } else {
      ASSERT_EQ(created.size(), 1u);
      ReadPacket e = read_packet_file(r.in(created[0]));
      std::vector<Created> want_created;
      if (d.informed) want_created.push_back({true, &m, 200, 7});
      if (d.saved) want_created.push_back({false, &m});
      expect_error_packet(e, want_created);
      if (d.informed) {
        // Private, and KillSent when so configured.
        EXPECT_EQ(e.messages[0].attribute, d.kill_sent ? 0x0081 : 0x0001);
      }
    }

    using C = stat_counter;
    std::vector<uint16_t> node =
        d.address ? r.counters(2, 200, 7, 0) : r.counters(0, 0, 0, 0);
    const uint16_t had = d.address ? (d.blocked ? 3 : 2) : 0;
    EXPECT_EQ(node, counts({{C::counter_info, had + d.informed},
                            {C::counter_save, d.saved},
                            {C::counter_block, d.suppressed},
                            {d.letters.empty() ? C::counter_body
                                               : C::counter_subject,
                             1}}));
  }
}

}  // namespace
}  // namespace vyx::testing
