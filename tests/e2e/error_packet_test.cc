// The error packet as an operator and a peer see it: the built vyx on a
// scratch inbound of packets built byte by byte, and the packets it leaves
// read back strictly: the information netmails, the saved copies and the
// error-statistics netmail, their splitting, their headers, and what a stop
// in the middle of the run leaves behind.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/crashmail.h"
#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/stat_files.h"
#include "tests/support/text_match.h"

namespace vyx::testing {
namespace {

const std::string SYSOP = "Example Sysop";  // System.Sysop of ConfigText

// What an information message of a bad message from 2:200/5 begins with,
// and the notes that join the parts of a split one.
const std::string intl_kludge = "\x01INTL 2:200/5 2:280/5\r";
const std::string cont_in = "\r(Continued in next message)\r";
const std::string cont_from = "(Continued from previous message)\r\r";

std::string replace_all(std::string s, const std::string& from,
                        const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos;
       at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A quoted part of a message as the information message shows it.
std::string visible(const std::string& s) {
  return replace_all(s, "\x01", "^a");
}

// The text of a message up to its first origin line, and from it on.
std::string body_of(const std::string& text) {
  size_t at = text.find(" * Origin:");
  return at == std::string::npos ? text : text.substr(0, at);
}
std::string routing_of(const std::string& text) {
  size_t at = text.find(" * Origin:");
  return at == std::string::npos ? "" : text.substr(at);
}

// A fixed-offset zone far from the tests' UTC, with minutes, so that a
// date in UTC, or one off by the hour, shows.
const char* const LOCAL_ZONE = "XST-5:30";
constexpr long LOCAL_OFFSET = 5 * 3600 + 30 * 60;

// "dd Mon yy  hh:mm:ss" of `t` in LOCAL_ZONE, with English month names.
std::string local_date(time_t t) {
  time_t shifted = t + LOCAL_OFFSET;
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  return date_time_text(tm);
}

// One problem as the log reports it: its first lines and its reasons.
struct Problem {
  std::string sender;  // "1:234/56.7@othernet" or "(no address)"
  std::string note;    // "(Sender informed (kill sent), message not ...)"
  std::vector<std::string> reasons;
};

std::vector<Problem> problems_in(const std::string& log) {
  std::vector<Problem> all;
  const std::string mark = "\nProblem with message ";
  for (size_t at = log.find(mark); at != std::string::npos;
       at = log.find(mark, at + 1)) {
    Problem p;
    size_t from = log.find(" from ", at + mark.size()) + 6;
    p.sender = log.substr(from, log.find(" at offset ", from) - from);
    size_t note = log.find("  (Sender ", at) + 2;
    p.note = log.substr(note, log.find('\n', note) - note);
    size_t r = log.find("  Reasons failed:\n", at) + 18;
    while (log.compare(r, 4, "    ") == 0) {
      size_t close = log.find(")  ", r);
      size_t end = log.find('\n', r);
      p.reasons.push_back(log.substr(close + 3, end - close - 3));
      r = end + 1;
    }
    all.push_back(p);
  }
  return all;
}

// The "Error statistics:" rows of the log, by their text.
std::map<std::string, unsigned> error_rows(const std::string& log) {
  std::map<std::string, unsigned> rows;
  size_t at = log.find("Error statistics:\n\n");
  if (at == std::string::npos) return rows;
  at += 19;
  while (at < log.size() && log[at] != '\n') {
    size_t end = log.find('\n', at);
    std::string line = log.substr(at, end - at);
    rows[line.substr(8)] = static_cast<unsigned>(std::stoul(line.substr(0, 5)));
    at = end + 1;
  }
  return rows;
}

// The real program on a scratch directory: Vyx.Cfg, the templates, the
// inbound, the log; its runs in LOCAL_ZONE.
class Scratch : public ScratchRun {
 public:
  Scratch() { example_files({"Pass.Tpl"}); }
  // Runs vyx with the extra arguments; `env` names variables for the child,
  // `child` sets up more there.
  ProgramResult run(const std::vector<std::string>& args = {},
                    const std::map<std::string, std::string>& env = {},
                    const std::function<void()>& child = nullptr) {
    before = std::time(nullptr);
    ProgramResult r = ScratchRun::run(
        [env, child] {
          setenv("TZ", LOCAL_ZONE, 1);
          for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
          if (child) child();
        },
        args);
    after = std::time(nullptr);
    return r;
  }
  // The packets the run made: the *.Pkt files that were not put there.
  std::vector<std::string> made() const {
    std::vector<std::string> out;
    for (const std::string& f : files())
      if (!given.count(f) && f.ends_with(".Pkt")) out.push_back(f);
    return out;
  }
  // Every date the run could have stamped on a message it made.
  bool run_date(const std::string& d) const {
    for (time_t t = before; t <= after + 60; ++t)
      if (local_date(t) == d) return true;
    return false;
  }

  time_t before = 0, after = 0;
};

// The headers of a message made by vyx stay within FTS-0001's fields.
void expect_fields_fit(const ReadMessage& m) {
  EXPECT_LE(m.dateTime.size(), 19u);
  EXPECT_LE(m.toUserName.size(), 35u);
  EXPECT_LE(m.fromUserName.size(), 35u);
  EXPECT_LE(m.subject.size(), 71u);
}

bool is_saved_copy(const ReadMessage& m) {
  return m.text.starts_with("AREA:BAD_MSGS\r");
}

// The numbered reasons as the created messages list them.
std::string why_lines(const Problem& p) {
  std::string s;
  for (size_t i = 0; i < p.reasons.size(); ++i)
    s += "    " + std::to_string(i + 1) + ")  " + p.reasons[i] + "\r";
  return s;
}

// The saved copy's text as it must stand, up to the original text: the
// log's note without its word on the copy, and the log's reasons.
std::string saved_preamble(const Problem& p) {
  return "AREA:BAD_MSGS\r  " + replace_all(p.note, ", copy saved.)", ".)") +
         "\r\rThis message saved by Vyx for the following reasons:\r\r" +
         why_lines(p) + "\rOriginal text of message follows:\r\r";
}

// examples/Pass.Tpl expanded for `bad` by plain replacement.
std::string pass_tpl_text(const MessageFields& bad, const Problem& p,
                          const std::string& area) {
  std::string t =
      replace_all(read_file(source_dir() + "/examples/Pass.Tpl"), "\r", "");
  const std::string text = bad.text;
  std::pair<std::string, std::string> tokens[] = {
      {"&routing.", visible(routing_of(text))},
      {"&subject.", bad.subject},
      {"&flags.", ""},
      {"&SysOp.", SYSOP},
      {"&area.", area},
      {"&body.", visible(body_of(text))},
      {"&date.", bad.dateTime},
      {"&from.", bad.fromUserName},
      {"&why.", why_lines(p)},
      {"&to.", bad.toUserName},
  };
  std::string out;
  for (size_t i = 0; i < t.size();) {
    bool done = false;
    for (const auto& [tok, value] : tokens)
      if (t.compare(i, tok.size(), tok) == 0) {
        out += value;
        i += tok.size();
        done = true;
        break;
      }
    if (done) continue;
    out += t[i] == '\n' ? '\r' : t[i];
    ++i;
  }
  return out;
}

bool is_error_stats(const ReadMessage& m) {
  return m.subject == "Vyx error statistics:";
}

bool is_info_message(const ReadMessage& m) {
  return !is_saved_copy(m) && !is_error_stats(m);
}

// The packet header's date and time, written as a message's date.
std::string header_date(const ReadPacket& p) {
  std::tm tm{};
  tm.tm_mday = p.day;
  tm.tm_mon = p.month;
  tm.tm_year = p.year - 1900;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  return date_time_text(tm);
}

// The packets a run made, each read back whole, in name order.
std::vector<ReadPacket> made_packets(const Scratch& s) {
  std::vector<ReadPacket> all;
  for (const std::string& name : s.made()) {
    ReadPacket p = read_packet_file(s.in(name));
    EXPECT_TRUE(p.ok) << name << ": " << p.error;
    EXPECT_EQ(p.prodCode, 0xA3) << name;
    EXPECT_TRUE(s.run_date(header_date(p))) << name << ": " << header_date(p);
    all.push_back(std::move(p));
  }
  return all;
}

std::vector<ReadMessage> messages_where(const std::vector<ReadPacket>& packets,
                                        bool (*kind)(const ReadMessage&)) {
  std::vector<ReadMessage> out;
  for (const ReadPacket& p : packets)
    for (const ReadMessage& m : p.messages)
      if (kind(m)) out.push_back(m);
  return out;
}

// A bad echo message: good in every way but its date.
MessageFields misdated(const std::string& body, const std::string& origin) {
  MessageFields m = good_echo_message("FIDO.TEST", body, origin);
  m.dateTime = "sometime last week";
  return m;
}

// Bad echo mail without an origin line, answered at its MSGID address.
MessageFields with_msgid_only(const std::string& body) {
  MessageFields m;
  m.dateTime = today_date_time();
  m.text = "AREA:FIDO.TEST\r\x01MSGID: 2:300/7 1a2b3c4d\r" + body;
  return m;
}

// Bad echo mail with neither origin line nor MSGID: nobody to answer.
MessageFields from_nowhere() {
  MessageFields m;
  m.dateTime = today_date_time();
  m.text = "AREA:FIDO.TEST\rNo address at all.\r";
  return m;
}

TEST(VyxErrorPacket, EachKindOfBadMessageIsAnsweredAndSavedAsDecided) {
  for (bool kill_sent : {true, false}) {
    SCOPED_TRACE(kill_sent ? "kill sent" : "no kill sent");
    Scratch s;
    s.cfg.set("Info_Message.Kill_Sent", kill_sent
                                            ? "Info_Message.Kill_Sent = y"
                                            : "Info_Message.Kill_Sent = n");
    s.cfg.set("System.Point", "System.Point = 3");
    s.cfg.set("Log.Level", "Log.Level = 3");
    s.cfg.general.push_back("Ignore_Pkt_From = 2:280/1");

    MessageFields good = good_echo_message("FIDO.TEST");
    // Answered at the origin line's point address in another zone and
    // domain: TOPT, FMPT (the system is a point), INTL and DOMAIN.
    MessageFields by_origin = misdated("Wrong date.\r", "1:234/56.7@othernet");
    // No origin line: answered at the MSGID address.
    MessageFields by_msgid = with_msgid_only("Only a MSGID here.\r");
    // Nowhere to answer.
    MessageFields nowhere = from_nowhere();
    MessageFields net = net_message();

    PacketBuilder main;
    main.message(good)
        .message(by_origin)
        .message(by_msgid)
        .message(nowhere)
        .message(net)
        .terminator();
    HeaderFields from_ignored;
    from_ignored.origNet = 280;
    from_ignored.origNode = 1;
    PacketBuilder ignored(from_ignored);
    MessageFields exempt = misdated("From an exempt node.\r", "2:280/1");
    ignored.message(exempt).terminator();
    s.put("0000A001.pkt", main.bytes());
    s.put("0000A002.pkt", ignored.bytes());

    ProgramResult r = s.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string log = s.log();
    EXPECT_TRUE(same_bytes(read_file(s.in("0000A001.pkt")), rewritten(main)));
    EXPECT_TRUE(
        same_bytes(read_file(s.in("0000A002.pkt")), rewritten(ignored)));

    // One error packet, of the main packet: the exempt packet makes none.
    std::vector<ReadPacket> made = made_packets(s);
    ASSERT_EQ(made.size(), 1u) << log;
    const ReadPacket& e = made[0];
    ASSERT_TRUE(e.ok) << e.error;
    EXPECT_EQ(e.packetType, 2);
    EXPECT_EQ(e.origZone, 2);
    EXPECT_EQ(e.origNet, 280);
    EXPECT_EQ(e.origNode, 5);
    EXPECT_EQ(e.destZone, 2);
    EXPECT_EQ(e.destNet, 280);
    EXPECT_EQ(e.destNode, 5);

    std::vector<Problem> problems = problems_in(log);
    ASSERT_EQ(problems.size(), 4u) << log;
    // Each problem by its sender: the log gives its note and reasons.
    std::map<std::string, Problem> by_sender;
    for (const Problem& p : problems) by_sender[p.sender] = p;
    const std::string informed =
        kill_sent
            ? "(Sender informed (kill sent), message not deleted, copy saved.)"
            : "(Sender informed, message not deleted, copy saved.)";
    ASSERT_TRUE(by_sender.count("1:234/56.7@othernet")) << log;
    ASSERT_TRUE(by_sender.count("2:300/7.0")) << log;
    ASSERT_TRUE(by_sender.count("(no address)")) << log;
    ASSERT_TRUE(by_sender.count("2:280/1.0")) << log;
    EXPECT_EQ(by_sender["1:234/56.7@othernet"].note, informed);
    EXPECT_EQ(by_sender["2:300/7.0"].note, informed);
    EXPECT_EQ(by_sender["(no address)"].note,
              "(Sender not informed, message not deleted, copy saved.)");
    EXPECT_EQ(by_sender["2:280/1.0"].note,
              "(Sender not informed, message not deleted, copy not saved.)");

    const uint16_t attribute = kill_sent ? 0x0081 : 0x0001;
    struct Expected {
      const MessageFields* bad;
      const Problem* problem;
      uint16_t net, node;
      std::string kludges;  // "" for no information message
    };
    std::vector<Expected> expected = {
        {&by_origin, &by_sender["1:234/56.7@othernet"], 234, 56,
         "\x01TOPT 7\r\x01"
         "FMPT 3\r\x01INTL 1:234/56 2:280/5\r"
         "\x01"
         "DOMAIN: othernet 1:234/56 fidonet 2:280/5\r"},
        {&by_msgid, &by_sender["2:300/7.0"], 300, 7,
         "\x01"
         "FMPT 3\r\x01INTL 2:300/7 2:280/5\r"},
        {&nowhere, &by_sender["(no address)"], 0, 0, ""},
    };
    size_t i = 0;
    for (const Expected& x : expected) {
      SCOPED_TRACE(x.problem->sender);
      if (!x.kludges.empty()) {
        ASSERT_LT(i, e.messages.size());
        const ReadMessage& info = e.messages[i++];
        EXPECT_EQ(info.attribute, attribute);
        EXPECT_EQ(info.origNet, 280);
        EXPECT_EQ(info.origNode, 5);
        EXPECT_EQ(info.destNet, x.net);
        EXPECT_EQ(info.destNode, x.node);
        EXPECT_EQ(info.cost, 0);
        EXPECT_TRUE(s.run_date(info.dateTime)) << info.dateTime;
        EXPECT_EQ(info.toUserName, "SysOp");
        EXPECT_EQ(info.fromUserName, SYSOP);
        EXPECT_EQ(info.subject, "Your message");
        EXPECT_TRUE(same_bytes(
            info.text,
            x.kludges + pass_tpl_text(*x.bad, *x.problem, "FIDO.TEST")));
      }
      ASSERT_LT(i, e.messages.size());
      const ReadMessage& saved = e.messages[i++];
      EXPECT_EQ(saved.attribute, 0);
      EXPECT_EQ(saved.origNet, 280);
      EXPECT_EQ(saved.origNode, 5);
      EXPECT_EQ(saved.destNet, 280);
      EXPECT_EQ(saved.destNode, 5);
      EXPECT_EQ(saved.dateTime, x.bad->dateTime);
      EXPECT_EQ(saved.toUserName, x.bad->toUserName);
      EXPECT_EQ(saved.fromUserName, x.bad->fromUserName);
      EXPECT_EQ(saved.subject, x.bad->subject);
      EXPECT_TRUE(
          same_bytes(saved.text, saved_preamble(*x.problem) + x.bad->text));
    }
    EXPECT_EQ(i, e.messages.size());
    for (const ReadMessage& m : e.messages) expect_fields_fit(m);

    // The figures agree with the packets.
    EXPECT_TRUE(contains(log, "6 messages (4 bad) in 2 packets.  ")) << log;
    std::map<std::string, unsigned> rows = error_rows(log);
    size_t n_info = 0, n_saved = 0;
    for (const ReadMessage& m : e.messages)
      (is_saved_copy(m) ? n_saved : n_info)++;
    EXPECT_EQ(rows["Information messages."], n_info);
    EXPECT_EQ(rows["Saved messages."], n_saved);
    EXPECT_EQ(rows["Surpressed inform messages."], 1u);
    EXPECT_EQ(n_info, 2u);
    EXPECT_EQ(n_saved, 3u);
    // Every reason logged is counted in a row of its kind.
    unsigned failures = 0;
    for (const Problem& p : problems) failures += p.reasons.size();
    unsigned kinds = 0;
    for (const auto& [text, n] : rows)
      if (text != "Information messages." && text != "Saved messages." &&
          text != "Surpressed inform messages.")
        kinds += n;
    EXPECT_EQ(kinds, failures) << log;
  }
}

// 20 000 bytes of body in lines of 10 to 29 bytes, each ended as given,
// the last always with a CR. Lines shorter than the room kept for the
// continuation note show a part that takes one line too many.
std::string body_of_lines(char line_end) {
  std::string body;
  for (int i = 0; body.size() < 20000; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "L%04d ", i + 1);
    size_t len = 10 + (i * 7) % 20;
    if (body.size() + len + 30 > 20000) len = 20000 - body.size();
    body += head + std::string(len - 7, 'a' + i % 26) +
            (body.size() + len == 20000 ? '\r' : line_end);
  }
  return body;
}

TEST(VyxErrorPacket, LongMessagesAreSplitWithinMessageLength) {
  for (bool one_line : {false, true}) {
    SCOPED_TRACE(one_line ? "one line of LF-ended lines" : "ordinary lines");
    Scratch s;
    s.cfg.set("Message.Length", "Message.Length = 8192 IS");
    s.template_file("Pass.Tpl", "Your message:\n&body.&routing.End.\n");
    const std::string body = body_of_lines(one_line ? '\n' : '\r');
    ASSERT_EQ(body.size(), 20000u);
    MessageFields bad = good_echo_message("FIDO.TEST", body);
    PacketBuilder p;
    p.message(bad).terminator();
    s.put("0000B001.pkt", p.bytes());
    ProgramResult r = s.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(same_bytes(read_file(s.in("0000B001.pkt")), rewritten(p)));
    std::vector<Problem> problems = problems_in(s.log());
    ASSERT_EQ(problems.size(), 1u) << s.log();

    std::vector<ReadPacket> made = made_packets(s);
    ASSERT_EQ(made.size(), 1u);
    const std::vector<ReadMessage>& all = made[0].messages;
    std::vector<ReadMessage> info = messages_where(made, is_info_message);
    std::vector<ReadMessage> saved = messages_where(made, is_saved_copy);
    ASSERT_EQ(info.size(), 3u);
    ASSERT_EQ(saved.size(), 3u);
    ASSERT_EQ(all.size(), 6u);
    // The information message comes first, whole.
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(is_info_message(all[i])) << i;

    // A part is never above the limit, but for the one that holds the
    // single long line whole.
    auto size_ok = [&](const ReadMessage& m) {
      if (one_line && contains(m.text, body)) {
        EXPECT_GT(m.bytes.size(), 8192u);
      } else {
        EXPECT_LE(m.bytes.size(), 8192u);
      }
    };

    // Nor is a part ended early: the first line of the next one would not
    // have fit beside the continuation note (of 30 bytes with its NUL).
    auto first_line = [](const std::string& t) {
      size_t end = t.find('\r');
      end = end == std::string::npos ? t.size() : end + 1;
      while (end < t.size() && t[end] == '\n') ++end;
      return t.substr(0, end);
    };

    std::string joined;
    std::set<std::string> dates;
    std::vector<std::string> content;
    for (size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE("information part " + std::to_string(k + 1));
      size_ok(info[k]);
      expect_fields_fit(info[k]);
      EXPECT_TRUE(s.run_date(info[k].dateTime)) << info[k].dateTime;
      dates.insert(info[k].dateTime);
      std::string t = info[k].text;
      ASSERT_TRUE(t.starts_with(intl_kludge));
      t.erase(0, intl_kludge.size());
      if (k > 0) {
        ASSERT_TRUE(t.starts_with(cont_from));
        t.erase(0, cont_from.size());
      }
      if (k < 2) {
        ASSERT_TRUE(t.ends_with(cont_in));
        t.erase(t.size() - cont_in.size());
      }
      joined += t;
      content.push_back(t);
    }
    for (size_t k = 0; k < 2; ++k)
      EXPECT_GT(info[k].bytes.size() + first_line(content[k + 1]).size(), 8192u)
          << k;
    EXPECT_EQ(dates.size(), 3u);  // a second on for every stamp
    EXPECT_TRUE(
        same_bytes(joined, "Your message:\r" + visible(body_of(bad.text)) +
                               visible(routing_of(bad.text)) + "End.\r"));
    if (one_line) {
      EXPECT_TRUE(contains(info[1].text, body));
    }

    const std::string routing = routing_of(bad.text);
    joined.clear();
    content.clear();
    for (size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE("saved part " + std::to_string(k + 1));
      size_ok(saved[k]);
      expect_fields_fit(saved[k]);
      if (k == 0) {
        EXPECT_EQ(saved[k].dateTime, bad.dateTime);
      } else {
        EXPECT_TRUE(s.run_date(saved[k].dateTime)) << saved[k].dateTime;
        EXPECT_FALSE(dates.count(saved[k].dateTime));
        dates.insert(saved[k].dateTime);
      }
      std::string t = saved[k].text;
      ASSERT_TRUE(t.starts_with("AREA:BAD_MSGS\r"));
      if (k > 0) {
        t.erase(0, 14);
        ASSERT_TRUE(t.starts_with(cont_from));
        t.erase(0, cont_from.size());
      }
      // Every part reads as a whole echo message: the routing lines last.
      ASSERT_TRUE(t.ends_with(routing));
      t.erase(t.size() - routing.size());
      if (k < 2) {
        ASSERT_TRUE(t.ends_with(cont_in));
        t.erase(t.size() - cont_in.size());
      }
      joined += t;
      content.push_back(t);
    }
    // Here the note has 29 bytes and the routing lines go with every part.
    for (size_t k = 0; k < 2; ++k)
      EXPECT_GT(saved[k].bytes.size() + first_line(content[k + 1]).size() + 1,
                8192u)
          << k;
    EXPECT_TRUE(
        same_bytes(joined, saved_preamble(problems[0]) + body_of(bad.text)));
    if (one_line) {
      EXPECT_TRUE(contains(saved[1].text, body));
    }
  }
}

// A message of some 57 000 bytes: 3 000 empty lines, then 54 000 bytes of
// routing lines, far more than a part of 8192 bytes holds. Its saved copy
// quotes them once, at its end, split into parts like the other lines, and
// is hardly larger than the message (the routing lines in every part once
// began a part for every line: 3 003 parts, 163 MB). The information
// message quotes them too, and every part of both is within the limit.
TEST(VyxErrorPacket, RoutingLinesLongerThanAPartAreSavedOnce) {
  Scratch s;
  s.cfg.set("Message.Length", "Message.Length = 8192 IS");
  MessageFields bad = good_echo_message("FIDO.TEST", std::string(3000, '\r'));
  std::string seen_by;
  for (unsigned node = 10000; seen_by.size() < 54000 - 49; node += 11) {
    seen_by += "SEEN-BY: 200/" + std::to_string(node);
    for (unsigned k = 1; k < 11; ++k) {
      seen_by += ' ';
      seen_by += std::to_string(node + k);
    }
    seen_by += "\r";
  }
  bad.text = replace_all(bad.text, "SEEN-BY: 200/5\r", seen_by);
  const std::string routing = routing_of(bad.text);
  ASSERT_GT(routing.size(), 54000u);
  PacketBuilder p;
  p.message(bad).terminator();
  const size_t message_size = p.messages()[0].size();
  ASSERT_GT(message_size, 57000u);
  s.put("0000B002.pkt", p.bytes());
  ProgramResult r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(same_bytes(read_file(s.in("0000B002.pkt")), rewritten(p)));
  std::vector<Problem> problems = problems_in(s.log());
  ASSERT_EQ(problems.size(), 1u) << s.log();
  EXPECT_EQ(problems[0].note,
            "(Sender informed (kill sent), message not deleted, copy saved.)");

  // The error packet holds the message twice, quoted by the information
  // message and by the saved copy, and little more.
  ASSERT_EQ(s.made().size(), 1u);
  const std::string error_packet = read_file(s.in(s.made()[0]));
  ASSERT_LE(error_packet.size(), 2 * message_size + 8192);
  std::vector<ReadPacket> made = made_packets(s);
  ASSERT_EQ(made.size(), 1u);
  std::vector<ReadMessage> info = messages_where(made, is_info_message);
  std::vector<ReadMessage> saved = messages_where(made, is_saved_copy);
  ASSERT_GE(saved.size(), 2u);
  size_t saved_size = 0;
  std::string joined;
  for (size_t k = 0; k < saved.size(); ++k) {
    SCOPED_TRACE("saved part " + std::to_string(k + 1));
    EXPECT_LE(saved[k].bytes.size(), 8192u);
    saved_size += saved[k].bytes.size();
    std::string t = saved[k].text;
    ASSERT_TRUE(t.starts_with("AREA:BAD_MSGS\r"));
    if (k == 0) {
      ASSERT_TRUE(t.starts_with(saved_preamble(problems[0])));
      t.erase(0, saved_preamble(problems[0]).size());
    } else {
      t.erase(0, 14);
      ASSERT_TRUE(t.starts_with(cont_from));
      t.erase(0, cont_from.size());
    }
    if (k + 1 < saved.size()) {
      // Only the last part ends with the PATH line.
      ASSERT_TRUE(t.ends_with(cont_in));
      t.erase(t.size() - cont_in.size());
      EXPECT_FALSE(contains(t, "\x01PATH:"));
    }
    joined += t;
  }
  EXPECT_LE(saved_size, message_size + 4096);
  // Every line of the message, once and in order.
  EXPECT_TRUE(same_bytes(joined, bad.text));
  EXPECT_TRUE(saved.back().text.ends_with("\x01PATH: 200/5\r"));

  size_t info_size = 0;
  joined.clear();
  for (size_t k = 0; k < info.size(); ++k) {
    SCOPED_TRACE("information part " + std::to_string(k + 1));
    EXPECT_LE(info[k].bytes.size(), 8192u);
    info_size += info[k].bytes.size();
    std::string t = info[k].text;
    ASSERT_TRUE(t.starts_with(intl_kludge));
    t.erase(0, intl_kludge.size());
    if (k > 0) {
      ASSERT_TRUE(t.starts_with(cont_from));
      t.erase(0, cont_from.size());
    }
    if (k + 1 < info.size()) {
      ASSERT_TRUE(t.ends_with(cont_in));
      t.erase(t.size() - cont_in.size());
    }
    joined += t;
  }
  EXPECT_LE(info_size, message_size + 4096);
  EXPECT_TRUE(same_bytes(joined, pass_tpl_text(bad, problems[0], "FIDO.TEST")));

  if (crashmail_binary().empty()) GTEST_SKIP() << "crashmail is not installed";
  Toss t = toss_with_crashmail(error_packet);
  EXPECT_TRUE(t.clean()) << t.log;
  EXPECT_EQ(t.read, static_cast<int>(made[0].messages.size())) << t.log;
}

TEST(VyxErrorPacket, TemplatesAreExpandedIntoTheInformationMessage) {
  MessageFields bad = misdated("Quoted body.\r", "2:200/5");
  bad.attribute = 0x0081;
  struct Case {
    const char* name;
    std::string tpl;
    std::string text;  // after the INTL line; {why} {body} {routing} filled
  } cases[] = {
      {"every token, CR LF lines, ^Z",
       "To &to. from &from.\r\nRe &SUBJECT. on &date.\r\n"
       "In &Area. flags &flags.\r\nBy &sysop. &&why. &unknown. &\r\n"
       "&why.Body:\r\n&body.Routing:\r\n&routing.End\r\n\x1A"
       "After &to.\r\n",
       "To All from Jane Doe\rRe Hello on sometime last week\r"
       "In FIDO.TEST flags Private, KillSent\r"
       "By Example Sysop &why. &unknown. &\r"
       "{why}Body:\r{body}Routing:\r{routing}End\r"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    s.template_file("Pass.Tpl", c.tpl);
    PacketBuilder p;
    p.message(bad).terminator();
    s.put("0000D001.pkt", p.bytes());
    ProgramResult r = s.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<Problem> problems = problems_in(s.log());
    ASSERT_EQ(problems.size(), 1u);
    std::vector<ReadPacket> made = made_packets(s);
    std::vector<ReadMessage> info = messages_where(made, is_info_message);
    ASSERT_EQ(info.size(), 1u);
    std::string text = c.text;
    text = replace_all(text, "{why}", why_lines(problems[0]));
    text = replace_all(text, "{body}", visible(body_of(bad.text)));
    text = replace_all(text, "{routing}", visible(routing_of(bad.text)));
    EXPECT_TRUE(same_bytes(info[0].text, intl_kludge + text));
    // The quoted kludges are text now: no ^A after the message's own.
    EXPECT_EQ(count_of(info[0].text, "\x01"), 1u);
    EXPECT_EQ(info[0].bytes.back(), '\0');
  }
}

TEST(VyxErrorPacket, CreatedHeadersAreCutToTheirFieldsAndTossersReadThem) {
  Scratch s;
  // The configuration's own bounds: as long as a header field may be.
  const std::string sysop(35, 'S'), pass_subject(71, 'P');
  s.cfg.set("System.Sysop", "System.Sysop = \"" + sysop + "\"");
  s.cfg.set("Info_Message.Pass_Subject",
            "Info_Message.Pass_Subject = \"" + pass_subject + "\"");
  s.cfg.set("Mail.Error_Stats", "Mail.Error_Stats = y");
  s.template_file("Pass.Tpl", "&from.|&to.|&subject.|&date.|&SysOp.\n");
  MessageFields bad = good_echo_message("FIDO.TEST", "Long fields.\r");
  bad.fromUserName = std::string(40, 'F');
  bad.toUserName = std::string(40, 'T');
  bad.subject = std::string(80, 'U');
  bad.dateTime = "Wednesday 24 December 2025 13:05";
  PacketBuilder p;
  p.message(bad).terminator();
  s.put("0000E001.pkt", p.bytes());
  ProgramResult r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The bad message itself is passed on as it came.
  EXPECT_TRUE(same_bytes(read_file(s.in("0000E001.pkt")), rewritten(p)));

  std::vector<ReadPacket> made = made_packets(s);
  ASSERT_EQ(made.size(), 2u);  // the packet's, and the statistics
  size_t n = 0;
  for (const ReadPacket& e : made)
    for (const ReadMessage& m : e.messages) {
      expect_fields_fit(m);
      ++n;
    }
  EXPECT_EQ(n, 3u);
  std::vector<ReadMessage> info = messages_where(made, is_info_message);
  std::vector<ReadMessage> saved = messages_where(made, is_saved_copy);
  std::vector<ReadMessage> stats = messages_where(made, is_error_stats);
  ASSERT_EQ(info.size(), 1u);
  ASSERT_EQ(saved.size(), 1u);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(info[0].fromUserName, sysop);
  EXPECT_EQ(info[0].subject, pass_subject);
  EXPECT_EQ(saved[0].dateTime, bad.dateTime.substr(0, 19));
  EXPECT_EQ(saved[0].toUserName, bad.toUserName.substr(0, 35));
  EXPECT_EQ(saved[0].fromUserName, bad.fromUserName.substr(0, 35));
  EXPECT_EQ(saved[0].subject, bad.subject.substr(0, 71));
  EXPECT_EQ(stats[0].toUserName, sysop);
  EXPECT_EQ(stats[0].fromUserName, sysop);
  // The texts still quote everything in full.
  EXPECT_TRUE(info[0].text.ends_with(bad.fromUserName + "|" + bad.toUserName +
                                     "|" + bad.subject + "|" + bad.dateTime +
                                     "|" + sysop + "\r"));
  EXPECT_TRUE(saved[0].text.ends_with("\r\r" + bad.text));

  if (crashmail_binary().empty()) GTEST_SKIP() << "crashmail is not installed";
  const std::vector<std::string> names = s.made();  // in made's order
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    Toss t = toss_with_crashmail(read_file(s.in(names[i])));
    EXPECT_TRUE(t.clean()) << t.log;
    EXPECT_EQ(t.read, static_cast<int>(made[i].messages.size())) << t.log;
  }
  // The control: the incoming packet with its overlong fields is what
  // crashmail refuses, so the check above can see the fault.
  Toss control = toss_with_crashmail(p.bytes());
  EXPECT_FALSE(control.clean()) << control.log;
  EXPECT_TRUE(contains(control.log, "Header strings too long")) << control.log;
}

TEST(VyxErrorPacket, ErrorStatisticsNetmailWhenMessagesFailedOnly) {
  for (bool any_bad : {true, false}) {
    SCOPED_TRACE(any_bad ? "a bad message" : "no bad message");
    Scratch s;
    s.cfg.set("Mail.Error_Stats", "Mail.Error_Stats = y");
    MessageFields nowhere = from_nowhere();
    PacketBuilder p;
    p.message(good_echo_message("FIDO.TEST"));
    if (any_bad) p.message(nowhere);
    p.message(net_message()).terminator();
    s.put("0000F001.pkt", p.bytes());
    ProgramResult r = s.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(same_bytes(read_file(s.in("0000F001.pkt")), rewritten(p)));
    std::string log = s.log();
    std::vector<ReadPacket> made = made_packets(s);
    if (!any_bad) {
      EXPECT_TRUE(made.empty());
      EXPECT_FALSE(contains(log, "Error statistics:"));
      continue;
    }
    // The packet's error packet with the saved copy, then the statistics
    // in one of their own at the end of the run.
    ASSERT_EQ(made.size(), 2u);
    std::vector<ReadMessage> stats = messages_where(made, is_error_stats);
    ASSERT_EQ(stats.size(), 1u);
    const ReadMessage& m = stats[0];
    EXPECT_EQ(m.attribute, 0x0001);
    EXPECT_EQ(m.origNet, 280);
    EXPECT_EQ(m.origNode, 5);
    EXPECT_EQ(m.destNet, 280);
    EXPECT_EQ(m.destNode, 5);
    EXPECT_EQ(m.fromUserName, SYSOP);
    EXPECT_EQ(m.toUserName, SYSOP);
    EXPECT_TRUE(s.run_date(m.dateTime)) << m.dateTime;
    // The log's summary and rows, with CR line ends.
    size_t at = log.find("Vyx ended successfully.\n");
    ASSERT_NE(at, std::string::npos) << log;
    size_t rows = log.find("Error statistics:\n\n", at);
    ASSERT_NE(rows, std::string::npos) << log;
    std::string summary = log.substr(at, rows - at);
    std::string table =
        log.substr(rows + 19, log.find("\n\n", rows + 19) + 1 - rows - 19);
    EXPECT_TRUE(contains(summary, "\n3 messages (1 bad) in 1 packet.  "))
        << log;
    EXPECT_TRUE(contains(table, "    1 : Saved messages.\n")) << log;
    EXPECT_TRUE(contains(table, "    1 : Surpressed inform messages.\n"))
        << log;
    EXPECT_EQ(m.text, replace_all(summary + table, "\n", "\r"));
  }
}

// The names in `dir` in the order the directory lists them, which is the
// reverse of the order the run takes them in.
std::vector<std::string> listing_order(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// A template that is not there is found at start-up, before any packet is
// touched; the statistics file stays as it was.
TEST(VyxErrorPacket, MissingTemplateStopsAtStartUpWithCode33) {
  Scratch s;
  s.cfg.set("Info_Message.Pass_File", "Info_Message.Pass_File = Missing.Tpl");
  s.cfg.general.push_back("Stat.File = Vyx.Sta");
  write_file(s.dir.file("Vyx.Sta"), "kept as it is");
  PacketBuilder quiet;
  quiet.message(good_echo_message("FIDO.TEST")).message(from_nowhere()).terminator();
  s.put("0000C001.pkt", quiet);
  ProgramResult r = s.run();
  EXPECT_EQ(r.exit_code, 33) << r.err;
  EXPECT_TRUE(contains(r.err, "File \"Missing.Tpl\" missing.\n")) << r.err;
  EXPECT_TRUE(contains(s.log(), "File \"Missing.Tpl\" missing.\n"));
  EXPECT_FALSE(contains(s.log(), "Processing")) << s.log();
  EXPECT_EQ(s.files(), std::vector<std::string>{"0000C001.pkt"});
  EXPECT_TRUE(same_bytes(read_file(s.in("0000C001.pkt")), quiet.bytes()));
  EXPECT_EQ(read_file(s.dir.file("Vyx.Sta")), "kept as it is");
}

// The line after "File ... missing." tells where to mend it: the key, the
// section that gives it (an area that keeps the default's value has it
// from the default section) and, for a relative name, the directory it
// was looked for from, the run's working directory.
TEST(VyxErrorPacket, MissingTemplateNamesItsKeySectionAndDirectory) {
  // No check of the default section asks to inform: only the area's do.
  auto default_informs_nobody = [](ConfigText& c) {
    for (std::string& line : c.defaults) {
      if (line.ends_with(" IS")) line.replace(line.size() - 3, 3, " S");
      if (line.ends_with(" I")) line.resize(line.size() - 2);
    }
  };
  struct Case {
    const char* what;
    std::function<void(ConfigText&, const std::string& dir)> config;
    std::string name;     // in the first line
    std::string section;  // and the second, up to the directory
    bool relative;
  };
  const Case cases[] = {
      {"default section",
       [](ConfigText& c, const std::string&) {
         c.set("Info_Message.Pass_File", "Info_Message.Pass_File = Gone.Tpl");
       },
       "Gone.Tpl", "the default section", true},
      {"an area's own, named by its first name",
       [](ConfigText& c, const std::string&) {
         c.tail =
             "area:\nEchoes = FIDO_SYSOP, FIDONEWS\n"
             "Info_Message.Pass_File = tpl/Area.Tpl\n";
       },
       "tpl/Area.Tpl", "the area section of \"FIDO_SYSOP\"", true},
      {"an area that keeps the default's",
       [&](ConfigText& c, const std::string&) {
         c.set("Info_Message.Pass_File", "Info_Message.Pass_File = Gone.Tpl");
         default_informs_nobody(c);
         c.tail = "area:\nEchoes = FIDO_SYSOP\nDate.Old = 60 I\n";
       },
       "Gone.Tpl", "the default section", true},
      {"an absolute name: no directory",
       [](ConfigText& c, const std::string& dir) {
         c.set("Info_Message.Pass_File",
               "Info_Message.Pass_File = " + dir + "/gone/Pass.Tpl");
       },
       "/gone/Pass.Tpl", "the default section", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    const std::string dir = std::filesystem::canonical(s.dir.path()).string();
    c.config(s.cfg, dir);
    ProgramResult r = s.run();
    EXPECT_EQ(r.exit_code, 33) << r.err;
    const std::string name = c.relative ? c.name : dir + c.name;
    const std::string want =
        "File \"" + name + "\" missing.\n  Info_Message.Pass_File of " +
        c.section + (c.relative ? ", looked for from \"" + dir + "\"" : "") +
        ".\n";
    EXPECT_TRUE(contains(r.err, want)) << r.err;
    EXPECT_TRUE(contains(s.log(), want)) << s.log();
  }
}

// A template that vanishes in the middle of the run stops it with code 33
// at the message that needs it. Nothing made for the packet at hand is
// kept (it stays as it came, to be examined again); the packets done
// before keep theirs; the error statistics go into a packet of their own.
// Once the template is back, the next run answers and saves the rest: each
// saved copy and each notice exists once.
TEST(VyxErrorPacket, TemplateThatVanishesKeepsNothingOfThePacketAtHand) {
  MessageFields good = good_echo_message("FIDO.TEST");
  // Saved, not informed: needs no template.
  MessageFields nowhere = from_nowhere();
  MessageFields informable = with_msgid_only("Inform me.\r");
  struct Case {
    bool saved_before;  // the stopping packet saved a copy before the stop
    bool error_stats;   // Mail.Error_Stats
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.saved_before ? "copy before the stop"
                                            : "nothing before the stop") +
                 (c.error_stats ? ", error statistics" : ""));
    Scratch s;
    s.cfg.set("Mail.Error_Stats",
              c.error_stats ? "Mail.Error_Stats = y" : "Mail.Error_Stats = n");
    s.cfg.general.push_back("Stat.File = Vyx.Sta");
    // The first packet taken needs no template; the second stops the run.
    PacketBuilder quiet;
    quiet.message(good).message(nowhere).message(good).terminator();
    PacketBuilder stopping;
    stopping.message(good);
    if (c.saved_before) stopping.message(nowhere);
    stopping.message(informable).message(good).message(nowhere).terminator();
    s.put("0000C001.pkt", "");
    s.put("0000C002.pkt", "");
    std::vector<std::string> listed = listing_order(s.in(""));
    ASSERT_EQ(listed.size(), 2u);
    const std::string first = listed[1], second = listed[0];
    s.put(first, quiet.bytes());
    s.put(second, stopping.bytes());

    // Read once at start-up; gone when the first notice needs it.
    const std::string tpl = read_file(s.dir.file("Pass.Tpl"));
    ProgramResult r =
        s.run({}, {{"VYX_REMOVE_AT_OPEN", "2"}},
              file_ops_shim("VYX_REMOVE_BEFORE_OPEN", "Pass.Tpl"));
    EXPECT_EQ(r.exit_code, 33) << r.err;
    std::string log = s.log();
    ASSERT_LT(log.find("\nProcessing \"inbound/" + first + "\""),
              log.find("\nProcessing \"inbound/" + second + "\""))
        << log;
    // Found at start-up, so where it was looked for is what changed.
    EXPECT_TRUE(contains(
        log, "File \"Pass.Tpl\" missing.\n  Info_Message.Pass_File of the "
             "default section, looked for from \"" +
                 std::filesystem::canonical(s.dir.path()).string() + "\".\n"))
        << log;
    EXPECT_TRUE(contains(log, "\nVyx ended UNSUCCESSFULLY.\n3 messages (1 bad) "
                              "in 1 packet."))
        << log;
    // The packet done before is replaced by its copy; the packet at hand
    // keeps its original, every message of it.
    EXPECT_TRUE(same_bytes(read_file(s.in(first)), rewritten(quiet)));
    EXPECT_TRUE(same_bytes(read_file(s.in(second)), stopping.bytes()));
    for (const std::string& f : s.files()) {
      EXPECT_FALSE(f.ends_with(".Tmp")) << f;
      EXPECT_FALSE(f.ends_with(".Bad")) << f;
    }
    // Only the first packet's bad message is charged.
    std::vector<node_stat> nodes = stat_file_records(read_file(s.dir.file("Vyx.Sta")));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].counters[counter_save], 1);
    EXPECT_EQ(nodes[0].counters[counter_info], 0);

    // The first packet's copy in its error packet; the statistics, when
    // asked for, in a packet of their own.
    std::vector<ReadPacket> made = made_packets(s);
    ASSERT_EQ(made.size(), c.error_stats ? 2u : 1u);
    EXPECT_TRUE(messages_where(made, is_info_message).empty());
    std::vector<ReadMessage> saved = messages_where(made, is_saved_copy);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].text.ends_with("\r\r" + nowhere.text));
    std::vector<ReadMessage> stats = messages_where(made, is_error_stats);
    ASSERT_EQ(stats.size(), c.error_stats ? 1u : 0u);
    for (const ReadPacket& p : made) {
      if (p.messages.size() == 1 && is_error_stats(p.messages[0])) {
        EXPECT_TRUE(p.messages[0].text.starts_with(
            "Vyx ended UNSUCCESSFULLY.\r3 messages (1 bad) in 1 packet."));
      } else {
        EXPECT_EQ(p.messages.size(), 1u);
      }
    }

    // The template is back: the packet at hand is examined once more, and
    // each of its notices and copies is made, once.
    write_file(s.dir.file("Pass.Tpl"), tpl);
    for (const std::string& name : s.made()) s.given[name] = read_file(s.in(name));
    r = s.run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<ReadPacket> again = made_packets(s);
    EXPECT_EQ(messages_where(again, is_info_message).size(), 1u);
    EXPECT_EQ(messages_where(again, is_saved_copy).size(),
              c.saved_before ? 3u : 2u);
    nodes = stat_file_records(read_file(s.dir.file("Vyx.Sta")));
    uint32_t infos = 0, saves = 0;
    for (const node_stat& n : nodes) {
      infos += n.counters[counter_info];
      saves += n.counters[counter_save];
    }
    EXPECT_EQ(infos, 1u);
    EXPECT_EQ(saves, c.saved_before ? 4u : 3u);
    EXPECT_TRUE(s.lost_messages().empty());
  }
}

TEST(VyxErrorPacket, TestModeSavesEveryBadMessageAndInformsNone) {
  Scratch s;
  s.cfg.set("Mail.Error_Stats", "Mail.Error_Stats = y");
  s.cfg.general.push_back("Ignore_Pkt_From = 2:280/1");
  MessageFields by_origin = misdated("Wrong date.\r", "1:234/56.7@othernet");
  MessageFields by_msgid = with_msgid_only("MSGID only.\r");
  MessageFields nowhere = from_nowhere();
  PacketBuilder main;
  main.message(good_echo_message("FIDO.TEST"))
      .message(by_origin)
      .message(by_msgid)
      .message(nowhere)
      .message(net_message())
      .terminator();
  HeaderFields from_ignored;
  from_ignored.origNet = 280;
  from_ignored.origNode = 1;
  PacketBuilder ignored(from_ignored);
  ignored.message(misdated("Exempt.\r", "2:280/1")).terminator();
  s.put("0000A001.pkt", main.bytes());
  s.put("0000A002.pkt", ignored.bytes());

  ProgramResult r = s.run({"-t"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(same_bytes(read_file(s.in("0000A001.pkt")), rewritten(main)));
  EXPECT_TRUE(same_bytes(read_file(s.in("0000A002.pkt")), rewritten(ignored)));
  std::string log = s.log();
  std::vector<Problem> problems = problems_in(log);
  ASSERT_EQ(problems.size(), 4u) << log;
  for (const Problem& p : problems)
    EXPECT_EQ(
        p.note,
        p.sender == "2:280/1.0"
            ? "(Sender not informed, message not deleted, copy not saved.)"
            : "(Sender not informed, message not deleted, copy saved.)");

  std::vector<ReadPacket> made = made_packets(s);
  EXPECT_TRUE(messages_where(made, is_info_message).empty());
  std::vector<ReadMessage> saved = messages_where(made, is_saved_copy);
  ASSERT_EQ(saved.size(), 3u);
  const MessageFields* bads[] = {&by_origin, &by_msgid, &nowhere};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(saved[i].text.starts_with(
        "AREA:BAD_MSGS\r  (Sender not informed, message not deleted.)\r\r"));
    EXPECT_TRUE(saved[i].text.ends_with("\r\r" + bads[i]->text)) << i;
  }
  ASSERT_EQ(messages_where(made, is_error_stats).size(), 1u);
  std::map<std::string, unsigned> rows = error_rows(log);
  EXPECT_EQ(rows.count("Information messages."), 0u);
  EXPECT_EQ(rows["Saved messages."], 3u);
}

// A German locale for a child process: installed, or built here.
struct GermanLocale {
  TempDir dir;
  std::map<std::string, std::string> env;
  bool ok = false;
  GermanLocale() {
    std::map<std::string, std::string> e = {{"LC_ALL", "de_DE.UTF-8"},
                                            {"LANG", "de_DE.UTF-8"}};
    if (!works(e)) {
      if (::access("/usr/bin/localedef", X_OK) != 0) return;
      run_program({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8",
                   dir.file("de_DE.UTF-8")},
                  dir.path());
      e["LOCPATH"] = dir.path();
      if (!works(e)) return;
    }
    env = e;
    ok = true;
  }
  // The locale takes when its month names are German.
  static bool works(const std::map<std::string, std::string>& e) {
    if (::access("/usr/bin/locale", X_OK) != 0) return false;
    ProgramResult r = run_program({"/usr/bin/locale", "abmon"}, "", [e] {
      for (const auto& [k, v] : e) setenv(k.c_str(), v.c_str(), 1);
    });
    return r.exit_code == 0 && contains(r.out, "Dez");
  }
};

TEST(VyxErrorPacket, CreatedDatesAreEnglishAndLocalWhateverTheLocale) {
  GermanLocale german;
  if (!german.ok) GTEST_SKIP() << "no German locale can be had here";
  Scratch s;
  s.cfg.set("Mail.Error_Stats", "Mail.Error_Stats = y");
  s.cfg.set("Message.Length", "Message.Length = 8192 IS");
  s.template_file("Pass.Tpl", "&body.\n");
  MessageFields bad = good_echo_message("FIDO.TEST", body_of_lines('\r'));
  PacketBuilder p;
  p.message(bad).terminator();
  s.put("0000G001.pkt", p.bytes());
  ProgramResult r = s.run({}, german.env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<ReadPacket> made = made_packets(s);  // the headers' dates too
  size_t stamped = 0;
  for (const ReadPacket& e : made)
    for (const ReadMessage& m : e.messages) {
      if (m.dateTime == bad.dateTime) continue;  // a saved copy's first part
      EXPECT_TRUE(s.run_date(m.dateTime)) << m.dateTime;
      ++stamped;
    }
  // Three information parts, two later saved parts, the statistics.
  EXPECT_EQ(stamped, 6u);
}

TEST(VyxErrorPacket, FullTextBufferDropsWhatDoesNotFitAndStaysWhole) {
  // A body of 64 000 bytes with a ^A in every 20: quoted once it nearly
  // fills the composer's 65 500 bytes, with room to show only some of its
  // ^A as ^a; the second quote and the rest of the template are dropped.
  std::string body;
  while (body.size() < 64000)
    body +=
        "\x01"
        "Kludge-like line.\r\r";
  MessageFields bad = good_echo_message("FIDO.TEST", body);
  const std::string quoted = body_of(bad.text);
  const size_t capacity = 65500;
  const std::string before = "Before\r";
  size_t room = capacity - before.size() - quoted.size();
  ASSERT_LT(room, count_of(quoted, "\x01"));
  std::string expected = before;
  for (char c : quoted) {
    if (c == '\x01' && room > 0) {
      expected += "^a";
      --room;
    } else {
      expected += c;
    }
  }
  ASSERT_EQ(expected.size(), capacity);

  Scratch s;
  s.cfg.set("Message.Length", "Message.Length = 16000 IS");
  s.template_file("Pass.Tpl", "Before\n&body.\n&body.\nAfter &from.\n");
  PacketBuilder p;
  p.message(bad).terminator();
  s.put("0000H001.pkt", p.bytes());
  ProgramResult r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(same_bytes(read_file(s.in("0000H001.pkt")), rewritten(p)));

  std::vector<ReadPacket> made = made_packets(s);
  std::vector<ReadMessage> info = messages_where(made, is_info_message);
  ASSERT_GE(info.size(), 5u);
  std::string joined;
  for (size_t k = 0; k < info.size(); ++k) {
    EXPECT_LE(info[k].bytes.size(), 16000u) << k;
    std::string t = info[k].text;
    ASSERT_TRUE(t.starts_with(intl_kludge)) << k;
    t.erase(0, intl_kludge.size());
    if (k > 0) {
      ASSERT_TRUE(t.starts_with(cont_from)) << k;
      t.erase(0, cont_from.size());
    }
    if (k + 1 < info.size()) {
      ASSERT_TRUE(t.ends_with(cont_in)) << k;
      t.erase(t.size() - cont_in.size());
    }
    joined += t;
  }
  EXPECT_TRUE(same_bytes(joined, expected));
  // The saved copy still holds the whole text.
  std::vector<ReadMessage> saved = messages_where(made, is_saved_copy);
  ASSERT_FALSE(saved.empty());
  EXPECT_TRUE(saved.back().text.ends_with(routing_of(bad.text)));
}

}  // namespace
}  // namespace vyx::testing
