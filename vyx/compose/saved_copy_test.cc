// The saved copy: its note and reasons, the quoted text split into parts
// that each end with the routing block and exactly one NUL, and an error
// packet of information message and saved copy read back from disk.
#include "vyx/compose/saved_copy.h"

#include <gtest/gtest.h>

#include "tests/support/capture_env.h"
#include "tests/support/compose_test_support.h"
#include "vyx/compose/info_message.h"
#include "vyx/inbound/formats.h"
#include "tests/support/run_fixture.h"

namespace vyx {
namespace {

using testing::bad_message;
using testing::continued_from;
using testing::continued_in;
using testing::created_message;
using testing::MessageFields;
using testing::parse_created;
using testing::string_sink;

const std::string area_line = "AREA:BAD_MSGS\r";

std::string without_nul(std::string s) {
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

TEST(SaveMessage, NoteReasonsAndTheOriginalText) {
  struct Case {
    message_decisions decisions;
    const char* note;
  };
  const Case cases[] = {
      {{true, true, true}, "  (Sender informed (kill sent), message not deleted.)\r\r"},
      {{true, false, true}, "  (Sender informed, message not deleted.)\r\r"},
      {{false, true, true}, "  (Sender not informed, message not deleted.)\r\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    MessageFields f = testing::routed_echo();
    f.dateTime = "24 Dec 25 13:05:09";  // one space: kept as it is
    bad_message bad(f);
    bad.add_reason("Date field format not valid.");
    bad.add_reason("Subject empty.");
    string_sink out;
    testing::CaptureEnv env;
    uint32_t stamp = 1767225600;
    save_message(out, env, bad.view, bad.checks, c.decisions, "BAD_MSGS",
                 stamp);
    EXPECT_EQ(stamp, 1767225600u);  // the first part keeps the own date
    std::vector<created_message> m = parse_created(out.bytes);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].attribute, 0);
    EXPECT_EQ(m[0].origNet, 100);
    EXPECT_EQ(m[0].origNode, 1);
    EXPECT_EQ(m[0].destNet, 100);
    EXPECT_EQ(m[0].destNode, 1);
    EXPECT_EQ(m[0].date, "24 Dec 25 13:05:09");
    EXPECT_EQ(m[0].to, "All");
    EXPECT_EQ(m[0].from, "Jane Doe");
    EXPECT_EQ(m[0].subject, "Hello");
    EXPECT_EQ(m[0].text,
              area_line + c.note +
                  "This message saved by Vyx for the following reasons:\r\r"
                  "    1)  Date field format not valid.\r"
                  "    2)  Subject empty.\r"
                  "\rOriginal text of message follows:\r\r" +
                  without_nul(bad.text()));
  }
}

std::string lines_of(size_t total) {
  std::string body;
  while (body.size() < total) body += std::string(79, 'q') + '\r';
  return body.substr(0, total);
}

// The quoted lines of the parts joined again: each part's text after the
// header line and the notes, before the routing block.
struct split_copy {
  std::vector<created_message> parts;
  std::string body;
};

split_copy split(const std::string& bytes, const std::string& routing) {
  split_copy s;
  s.parts = parse_created(bytes);
  const std::string quote = "\rOriginal text of message follows:\r\r";
  for (size_t i = 0; i < s.parts.size(); ++i) {
    std::string t = s.parts[i].text;
    EXPECT_EQ(t.compare(0, area_line.size(), area_line), 0);
    if (i == 0) {
      size_t q = t.find(quote);
      EXPECT_NE(q, std::string::npos);
      t = t.substr(q + quote.size());
    } else {
      EXPECT_EQ(t.compare(area_line.size(), continued_from.size(),
                          continued_from), 0);
      t = t.substr(area_line.size() + continued_from.size());
    }
    std::string end = (i + 1 < s.parts.size() ? continued_in : "") + routing;
    EXPECT_GE(t.size(), end.size());
    EXPECT_EQ(t.substr(t.size() - end.size()), end) << "part " << i;
    s.body += t.substr(0, t.size() - end.size());
  }
  return s;
}

TEST(SaveMessage, LongTextInPartsEachEndingWithTheRoutingLines) {
  bad_message bad(testing::routed_echo(lines_of(20000)));
  bad.settings.Message_Length = 8192;
  bad.add_reason("Message too long.");
  string_sink out;
  testing::CaptureEnv env;
  uint32_t stamp = 1767225600;
  save_message(out, env, bad.view, bad.checks, {}, "BAD_MSGS", stamp);
  std::string routing = without_nul(bad.routing());
  split_copy s = split(out.bytes, routing);
  ASSERT_EQ(s.parts.size(), 3u);
  for (const created_message& p : s.parts) EXPECT_LE(p.size, 8192u);
  EXPECT_EQ(s.parts[0].date, "24 Dec 25  13:05:09");
  EXPECT_EQ(s.parts[1].date, "01 Jan 26  00:00:00");
  EXPECT_EQ(s.parts[2].date, "01 Jan 26  00:00:01");
  EXPECT_EQ(stamp, 1767225602u);
  EXPECT_EQ(s.body, "AREA:TEST.ECHO\r" + lines_of(20000));
}

// Without routing lines a continued part gets a NUL of its own and the
// last one ends with the text's; a text without a NUL is given one.
TEST(SaveMessage, PartsWithoutRoutingLinesEachEndWithOneNul) {
  for (bool text_nul : {true, false}) {
    SCOPED_TRACE(text_nul);
    MessageFields f = testing::echo_message("TEST.ECHO", lines_of(20000));
    f.text_nul = text_nul;
    bad_message bad(f);
    bad.settings.Message_Length = 8192;
    string_sink out;
    testing::CaptureEnv env;
    uint32_t stamp = 0;
    save_message(out, env, bad.view, bad.checks, {}, "BAD_MSGS", stamp);
    split_copy s = split(out.bytes, "");
    ASSERT_EQ(s.parts.size(), 3u);
    EXPECT_EQ(s.body, "AREA:TEST.ECHO\r" + lines_of(20000));
    EXPECT_EQ(out.bytes.back(), '\0');
  }
}

// The quoted text ends where the routing block begins, wherever that is:
// an origin line the scan did not take (no CR after it) stays in the text.
TEST(SaveMessage, EveryByteOfTheTextIsQuotedOnce) {
  MessageFields f = testing::echo_message("TEST.ECHO", "Hi\r * Origin: X (2:200/5)");
  bad_message bad(f);
  bad.checks.scan = scan_state{};  // as the scan finds it: no control area
  string_sink out;
  testing::CaptureEnv env;
  uint32_t stamp = 0;
  save_message(out, env, bad.view, bad.checks, {}, "BAD_MSGS", stamp);
  std::vector<created_message> m = parse_created(out.bytes);
  ASSERT_EQ(m.size(), 1u);
  const std::string quoted = "follows:\r\rAREA:TEST.ECHO\rHi\r * Origin: X (2:200/5)";
  std::string text = m[0].text;
  ASSERT_GE(text.size(), quoted.size());
  EXPECT_EQ(text.substr(text.size() - quoted.size()), quoted);
}

// Routing lines of about `size` bytes: an origin line, SEEN-BY lines of
// 79 bytes, a PATH line.
std::string routing_of_about(size_t size) {
  std::string r = " * Origin: Somewhere (2:200/5)\r";
  const std::string seen_by =
      "SEEN-BY: 200/5 " + std::string(62, '7') + "\r";  // 79 bytes
  while (r.size() + seen_by.size() + 14 <= size) r += seen_by;
  return r + "\x01PATH: 200/5\r";
}

// The lines of `text` as the walk cuts it: to a CR, with the LFs after it.
size_t count_lines(const std::string& text) {
  size_t n = 0;
  for (size_t at = 0; at < text.size(); ++n) {
    size_t cr = text.find('\r', at);
    at = cr == std::string::npos ? text.size() : cr + 1;
    while (at < text.size() && text[at] == '\n') ++at;
  }
  return n;
}

// A saved copy is never much larger than its message, and each of its
// parts stays within Message.Length unless it holds a single line that is
// longer: the routing lines end every part only while they take little of
// it (with the header and notes at most half); otherwise they are quoted
// once, as the last lines, and split like the others. Every byte of the
// text is quoted once, in order.
TEST(SaveMessage, PartsStayWithinMessageLengthAndTheCopyNearItsMessage) {
  struct Shape {
    const char* name;
    std::string body;     // after the AREA line
    std::string routing;  // from the origin line on
    uint16_t message_length;
    bool routing_in_every_part;
    bool text_nul = true;
    size_t reasons = 1;
    size_t reason_length = 20;
  };
  const Shape shapes[] = {
      {"routing lines of 54 000 bytes after 3 000 empty lines",
       std::string(3000, '\r'), routing_of_about(54030), 8192, false},
      {"the same, the text without its NUL", std::string(3000, '\r'),
       routing_of_about(54030), 8192, false, false},
      {"routing lines that fit a part but leave little room, lines of 500",
       [] {
         std::string b;
         for (int i = 0; i < 100; ++i) b += std::string(499, 'x') + '\r';
         return b;
       }(),
       routing_of_about(7000), 8192, false},
      {"one routing line longer than Message.Length", lines_of(3040),
       " * Origin: Somewhere (2:200/5)\rSEEN-BY: 200/5" +
           std::string(10000, '7') + "\r\x01PATH: 200/5\r",
       8192, false},
      {"many long reasons: the first part has no room for the routing lines",
       lines_of(20000), routing_of_about(3800), 8192, false, true, 32, 150},
      {"routing lines within half a part go with every part", lines_of(20000),
       routing_of_about(3800), 8192, true},
      {"20 000 empty lines", std::string(20000, '\r'), routing_of_about(100),
       8192, true},
      {"one line longer than Message.Length among ordinary ones",
       lines_of(6000) + std::string(10000, 'L') + "\r" + lines_of(6000),
       routing_of_about(100), 8192, true},
      {"an ordinary long message", lines_of(20000), routing_of_about(300),
       8192, true},
      {"an ordinary long message, the longest parts", lines_of(60000),
       routing_of_about(300), 60000, true},
  };
  auto check = [](const Shape& c) {
    MessageFields f = testing::echo_message("TEST.ECHO", c.body + c.routing);
    f.text_nul = c.text_nul;
    bad_message bad(f);
    ASSERT_EQ(bad.routing(), c.routing + (c.text_nul ? std::string(1, '\0') : ""));
    bad.settings.Message_Length = c.message_length;
    for (size_t i = 0; i < c.reasons; ++i)
      bad.add_reason(std::string(c.reason_length, 'r'));
    string_sink out;
    testing::CaptureEnv env;
    uint32_t stamp = 1767225600;
    save_message(out, env, bad.view, bad.checks, {}, "BAD_MSGS", stamp);
    std::vector<created_message> parts = parse_created(out.bytes);
    ASSERT_FALSE(parts.empty());
    const size_t n = parts.size();
    const size_t text_size = bad.view.text.len;
    // A part's header and notes come to well under 256 bytes here; the
    // first part's reasons add their own lines.
    EXPECT_LE(n, 2 + 4 * text_size / c.message_length) << n << " parts";
    const size_t per_part = c.routing_in_every_part ? c.message_length / 2 : 256;
    const size_t once = 256 + c.reasons * (c.reason_length + 8);
    EXPECT_LE(out.bytes.size(), bad.view.len + once + n * per_part)
        << out.bytes.size() << " bytes for a message of " << bad.view.len;

    std::string quoted;
    for (size_t k = 0; k < n && k < 64; ++k) {
      SCOPED_TRACE("part " + std::to_string(k + 1) + " of " +
                   std::to_string(n));
      std::string t = parts[k].text;
      ASSERT_TRUE(t.starts_with(area_line));
      if (k == 0) {
        const std::string follows = "\rOriginal text of message follows:\r\r";
        size_t q = t.find(follows);
        ASSERT_NE(q, std::string::npos);
        t.erase(0, q + follows.size());
      } else {
        ASSERT_TRUE(t.substr(area_line.size()).starts_with(continued_from));
        t.erase(0, area_line.size() + continued_from.size());
      }
      if (c.routing_in_every_part) {
        ASSERT_TRUE(t.ends_with(c.routing));
        t.erase(t.size() - c.routing.size());
      }
      if (k + 1 < n) {
        ASSERT_TRUE(t.ends_with(continued_in));
        t.erase(t.size() - continued_in.size());
      }
      if (parts[k].size > c.message_length) {
        EXPECT_EQ(count_lines(t), 1u) << parts[k].size << " bytes";
      }
      quoted += t;
    }
    EXPECT_EQ(quoted, "AREA:TEST.ECHO\r" + c.body +
                          (c.routing_in_every_part ? "" : c.routing));
  };
  for (const Shape& c : shapes) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// The error packet as a tosser reads it: the information message first,
// then the saved copy, every header field within its FTS-0001 size, the
// texts quoting the bad message in full.
TEST(ErrorPacket, ReadBackWithHeaderFieldsCut) {
  testing::CaptureEnv env;
  testing::PacketRun run(env);
  PacketState& p = run.cx.packet;
  p.outgoing_error_file.header = &p.error_packet_header;
  run.cx.packet.error_packet_header =
      build_error_packet_header(env, run.cx.config.def, env.now);
  testing::write_file(run.dir.file("Pass.Tpl"), "From &from.\nRe &subject.\n");

  MessageFields f = testing::routed_echo();
  f.fromUserName = std::string(36, 'F');
  f.toUserName = std::string(40, 'T');
  f.subject = std::string(90, 'S');
  f.dateTime = "24 Dec 25  13:05:09 and more";
  bad_message bad(f);
  std::string tpl = run.dir.file("Pass.Tpl");
  bad.settings.Info_Message_Pass_File = tpl.data();
  bad.add_reason("From name too long.");
  message_decisions d{true, true, true};
  uint32_t stamp = 1767225600;
  {
    packet_sink out(run.cx.writer, p.outgoing_error_file);
    ASSERT_TRUE(send_info_message(out, env, bad.view, bad.checks, d,
                                  run.cx.packet.w, stamp)
                    .written);
    save_message(out, env, bad.view, bad.checks, d, "BAD_MSGS", stamp);
  }
  run.cx.writer.close_outgoing_packet_file(p.outgoing_error_file, nullptr);
  ASSERT_TRUE(run.cx.writer.publish_error_packet(p.outgoing_error_file));
  EXPECT_EQ(run.stop(), 0);
  std::vector<std::string> names = run.files();
  ASSERT_EQ(names.size(), 1u);
  std::string bytes = testing::read_file(run.in(names[0]));
  ASSERT_GT(bytes.size(), packet_header_size + 2);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
  std::vector<created_message> m = parse_created(
      bytes.substr(packet_header_size, bytes.size() - packet_header_size - 2));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].attribute, 0x0081);
  EXPECT_EQ(m[0].text, "\x01INTL 2:200/5 2:100/1\rFrom " + f.fromUserName +
                           "\rRe " + f.subject + "\r");
  EXPECT_EQ(m[1].attribute, 0);
  EXPECT_EQ(m[1].date, "24 Dec 25  13:05:09");
  EXPECT_EQ(m[1].to, std::string(35, 'T'));
  EXPECT_EQ(m[1].from, std::string(35, 'F'));
  EXPECT_EQ(m[1].subject, std::string(71, 'S'));
  std::string quoted = without_nul(bad.text());
  EXPECT_EQ(m[1].text.substr(m[1].text.size() - quoted.size()), quoted);
}

}  // namespace
}  // namespace vyx
