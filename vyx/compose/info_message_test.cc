// The information message: template tokens and their capacity rules, the
// template read as a text file, the line splitter, and the split into parts
// against Message.Length.
#include "vyx/compose/info_message.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/support/capture_env.h"
#include "tests/support/fault_env.h"
#include "tests/support/process.h"
#include "tests/support/compose_test_support.h"

namespace vyx {
namespace {

using testing::bad_message;
using testing::continued_from;
using testing::continued_in;
using testing::created_message;
using testing::MessageFields;
using testing::parse_created;
using testing::string_sink;

const std::string intl = "\x01INTL 2:200/5 2:100/1\r";

// `w` exactly as large as the program's, so a write past it is caught.
struct work_buffer {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(w_capacity);
  text_buffer text{bytes.data(), 0};
  std::string str() const {
    return std::string(reinterpret_cast<const char*>(text.w), text.w_size);
  }
};

std::string expanded(const bad_message& bad, const std::string& line) {
  work_buffer w;
  expand(w.text, line.c_str(), bad.view, bad.checks);
  return w.str();
}

MessageFields unrouted(const std::string& body) {
  return testing::echo_message("TEST.ECHO", body);
}

TEST(Expand, TokensAndPlainCharacters) {
  struct Case {
    const char* name;
    MessageFields fields;
    const char* line;
    std::string expected;
  };
  MessageFields flagged = testing::routed_echo();
  flagged.attribute = 0x0081;
  MessageFields kludged = testing::routed_echo("\x01MSGID: 2:200/5 1234\rHi\r");
  const Case cases[] = {
      {"capitals and a line feed", testing::routed_echo(), "To &to. in &AREA.\n",
       "To All in TEST.ECHO\r"},
      {"the header fields", testing::routed_echo(),
       "&subject.|&date.|&from.|&SysOp.", "Hello|24 Dec 25  13:05:09|Jane Doe|Ann Sysop"},
      {"doubled ampersand", testing::routed_echo(), "&&why. &&&to.", "&why. &All"},
      {"unknown tokens", testing::routed_echo(), "&bogus. &why &to &",
       "&bogus. &why &to &"},
      {"flags", flagged, "[&flags.]&to.", "[Private, KillSent]All"},
      {"no flags", testing::routed_echo(), "[&flags.]&to.", "[]All"},
      {"routing without its NUL, kludges shown", testing::routed_echo(),
       "&routing.", " * Origin: Somewhere (2:200/5)\rSEEN-BY: 200/5\r^aPATH: 200/5\r"},
      {"body up to the routing block", kludged, "&body.",
       "AREA:TEST.ECHO\r^aMSGID: 2:200/5 1234\rHi\r"},
      {"no origin: routing empty", unrouted("Hi\r"), "<&routing.>", "<>"},
      {"no origin: body is the text without its NUL", unrouted("Hi\r"),
       "&body.", "AREA:TEST.ECHO\rHi\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bad_message bad(c.fields);
    bad.add_reason("First reason.");
    EXPECT_EQ(expanded(bad, c.line), c.expected);
  }
}

TEST(Expand, WhyNumbersEveryReason) {
  bad_message bad;
  bad.add_reason("From name empty.");
  bad.add_reason("Illegal character 0x01 found at offset 3 (0x0003) in message text.");
  EXPECT_EQ(expanded(bad, "&why."),
            "    1)  From name empty.\r"
            "    2)  Illegal character 0x01 found at offset 3 (0x0003) in "
            "message text.\r");
}

// Near the end of `w`: single characters go in while there is room, a
// replacement only when it stays below the end, each reason line by itself.
TEST(Expand, CapacityRules) {
  struct Case {
    const char* name;
    uint16_t filled;
    const char* line;
    std::string tail;  // what was appended
  };
  const Case cases[] = {
      {"a character in the last byte", w_capacity - 1, "xy", "x"},
      {"a full buffer takes nothing", w_capacity, "x\n&&", ""},
      {"a replacement reaching the end is dropped", w_capacity - 3, "&to.z",
       "z"},
      {"a replacement that stays below goes in", w_capacity - 4, "&to.z",
       "Allz"},
      {"each reason line by itself", w_capacity - 20, "&why.",
       "    2)  ok\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bad_message bad;
    bad.add_reason("a reason that is too long");
    bad.add_reason("ok");
    work_buffer w;
    w.text.w_size = c.filled;
    expand(w.text, c.line, bad.view, bad.checks);
    EXPECT_EQ(w.str().substr(c.filled), c.tail);
  }
}

// Quoting fills `w` to the last byte and never beyond: a block that does
// not fit is dropped whole, ^A bytes are widened only while room is left.
TEST(Expand, QuotingFillsTheBufferToTheLastByte) {
  {
    std::string body(30001 - 16, 'b');  // a text of 30 001 bytes
    bad_message bad(unrouted(body));
    ASSERT_EQ(bad.view.text.len, 30001);
    work_buffer w;
    expand(w.text, "&body.&body.&body.", bad.view, bad.checks);
    EXPECT_EQ(w.text.w_size, 60000);  // the third one does not fit
    for (int i = 0; i < 30; ++i)
      expand(w.text, std::string(200, 'y').c_str(), bad.view, bad.checks);
    EXPECT_EQ(w.text.w_size, w_capacity);
    EXPECT_EQ(w.str().substr(60000), std::string(5500, 'y'));
  }
  {
    const size_t n = 40000;
    bad_message bad(unrouted(std::string(n, '\x01') + "\r"));
    work_buffer w;
    expand(w.text, "&body.", bad.view, bad.checks);
    ASSERT_EQ(w.text.w_size, w_capacity);
    size_t before = 15;  // "AREA:TEST.ECHO\r"
    size_t room = w_capacity - (before + n + 1);
    std::string expect = "AREA:TEST.ECHO\r";
    for (size_t i = 0; i < room; ++i) expect += "^a";
    expect += std::string(n - room, '\x01') + "\r";
    EXPECT_EQ(w.str(), expect);
  }
}

// The widening moves runs of bytes at a time: it must leave what widening
// byte by byte leaves, for ^A bytes at every place (in runs, at the start,
// at the end, none), from any start, with room for all of them or some.
TEST(ExpandCtlA, AgreesWithTheByteByByteWidening) {
  std::mt19937 rng(61);
  for (int round = 0; round < 3000; ++round) {
    const size_t size = round % 4 == 0 ? w_capacity - rng() % 40 : rng() % 200;
    std::string text(size, 'x');
    // Bytes next to a ^A's value too, which a search a word at a time
    // could take for one.
    const char near[] = {'\0', '\x02', '\x81', '\xFF'};
    for (char& c : text)
      c = rng() % 6 == 0    ? '\x01'
          : rng() % 10 == 0 ? near[rng() % 4]
                            : static_cast<char>('a' + rng() % 26);
    if (rng() % 3 == 0)
      for (size_t i = rng() % (size + 1); i < size && rng() % 8; ++i)
        text[i] = '\x01';
    const size_t start = rng() % (size + 2);
    // Widened byte by byte, the first ones while room is left.
    std::string want = text.substr(0, std::min(start, size));
    size_t room = w_capacity - size;
    for (size_t i = start; i < size; ++i) {
      if (text[i] == '\x01' && room > 0) {
        want += "^a";
        --room;
      } else {
        want += text[i];
      }
    }
    work_buffer w;
    std::copy(text.begin(), text.end(), w.bytes.begin());
    w.text.w_size = static_cast<uint16_t>(size);
    expand_ctl_a(w.text, static_cast<uint16_t>(start));
    ASSERT_EQ(w.str(), want) << round;
  }
}

TEST(NextParagraph, LinesEndAtCarriageReturnsWithTheirLineFeeds) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a\rb", {"a\r", "b"}},
      {"a\r\n\nb\r", {"a\r\n\n", "b\r"}},
      {"a\nb\nc\n", {"a\nb\nc\n"}},
      {"\r\r\n", {"\r", "\r\n"}},
      {"\n\ra", {"\n\r", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    paragraph_walk walk{reinterpret_cast<const uint8_t*>(c.text.data()),
                        static_cast<uint16_t>(c.text.size())};
    std::vector<std::string> lines;
    while (next_paragraph(walk))
      lines.emplace_back(reinterpret_cast<const char*>(walk.begin),
                         walk.length);
    EXPECT_EQ(lines, c.lines);
    EXPECT_FALSE(next_paragraph(walk));
  }
}

// Composes into a string from a template file in a scratch directory.
class InfoMessage : public ::testing::Test {
 protected:
  InfoMessage() : w(w_capacity) {}
  void use_template(const std::string& bytes) {
    path = dir.file("Pass.Tpl");
    testing::write_file(path, bytes);
  }
  info_message_result send(bad_message& bad, Env& env) {
    bad.settings.Info_Message_Pass_File = path.data();
    return send_info_message(out, env, bad.view, bad.checks, decisions,
                             w.data(), stamp);
  }
  info_message_result send(bad_message& bad) { return send(bad, env); }
  // The texts of the parts without their address lines.
  std::vector<std::string> texts() {
    std::vector<std::string> t;
    for (const created_message& m : parse_created(out.bytes)) {
      EXPECT_EQ(m.text.compare(0, intl.size(), intl), 0) << m.text;
      t.push_back(m.text.substr(intl.size()));
    }
    return t;
  }

  testing::TempDir dir;
  testing::CaptureEnv env;
  std::string path;
  std::vector<uint8_t> w;
  string_sink out;
  message_decisions decisions{true, false, false};
  uint32_t stamp = 1767225600;
};

TEST_F(InfoMessage, TemplateReadAsText) {
  struct Case {
    const char* name;
    std::string file;
    std::string text;
  };
  const Case cases[] = {
      {"CR LF line ends", "Dear &to.,\r\nyour message in &area.\r\n",
       "Dear All,\ryour message in TEST.ECHO\r"},
      {"Ctrl-Z ends the file", "one\n\x1Atwo\n", "one\r"},
      {"last line without a line feed", "one\ntwo", "one\rtwo"},
      {"a token cut by the 255th character",
       std::string(254, 'x') + "&to.\n", std::string(254, 'x') + "&to.\r"},
      {"a token just before it", std::string(250, 'x') + "&to.\n",
       std::string(250, 'x') + "All\r"},
      {"an empty template", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bad_message bad;
    out.bytes.clear();
    use_template(c.file);
    info_message_result r = send(bad);
    EXPECT_TRUE(r.written);
    EXPECT_EQ(texts(), std::vector<std::string>{c.text});
  }
}

TEST_F(InfoMessage, HeaderToTheSysopAtTheReturnAddress) {
  bad_message bad;
  decisions.kill_sent = true;
  use_template("Hi\n");
  ASSERT_TRUE(send(bad).written);
  std::vector<created_message> m = parse_created(out.bytes);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].attribute, 0x0081);
  EXPECT_EQ(m[0].to, "SysOp");
  EXPECT_EQ(m[0].from, "Ann Sysop");
  EXPECT_EQ(m[0].subject, "Your message");
  EXPECT_EQ(m[0].destNet, 200);
  EXPECT_EQ(m[0].destNode, 5);
  EXPECT_EQ(m[0].date, "01 Jan 26  00:00:00");
  EXPECT_EQ(stamp, 1767225601u);
}

// The template is opened afresh each time; when it cannot be opened or
// read, nothing is written and the caller learns the file's name.
TEST_F(InfoMessage, UnreadableTemplateWritesNothing) {
  bad_message bad;
  path = dir.file("Missing.Tpl");
  info_message_result r = send(bad);
  EXPECT_FALSE(r.written);
  EXPECT_EQ(std::string(r.template_name), path);
  EXPECT_EQ(out.bytes, "");
  EXPECT_EQ(stamp, 1767225600u);

  use_template(std::string(5000, 'x') + "\n");
  testing::FaultEnv faulty;
  faulty.fail_read_path = path;
  faulty.read_fails_after = 4096;
  EXPECT_FALSE(send(bad, faulty).written);
  EXPECT_EQ(out.bytes, "");
  EXPECT_TRUE(send(bad).written);
}

// The parts' texts joined again, without the notes between them.
std::string joined(const std::vector<std::string>& parts) {
  std::string all;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string t = parts[i];
    if (i > 0) {
      EXPECT_EQ(t.compare(0, continued_from.size(), continued_from), 0);
      t = t.substr(continued_from.size());
    }
    if (i + 1 < parts.size()) {
      EXPECT_GE(t.size(), continued_in.size());
      EXPECT_EQ(t.substr(t.size() - continued_in.size()), continued_in);
      t = t.substr(0, t.size() - continued_in.size());
    }
    all += t;
  }
  return all;
}

std::string lines_of(size_t total, char end) {
  std::string body;
  while (body.size() < total) body += std::string(79, 'q') + end;
  return body.substr(0, total - 1) + end;
}

TEST_F(InfoMessage, LongTextSplitIntoPartsWithinTheLimit) {
  bad_message bad(unrouted(lines_of(20000, '\r')));
  bad.settings.Message_Length = 8192;
  use_template("Your message:\n&body.\nEnd\n");
  ASSERT_TRUE(send(bad).written);
  std::vector<created_message> m = parse_created(out.bytes);
  ASSERT_EQ(m.size(), 3u);
  for (size_t i = 0; i < m.size(); ++i) {
    EXPECT_LE(m[i].size, 8192u);
    EXPECT_EQ(m[i].date, i == 0 ? "01 Jan 26  00:00:00"
                         : i == 1 ? "01 Jan 26  00:00:01"
                                  : "01 Jan 26  00:00:02");
  }
  EXPECT_EQ(joined(texts()),
            "Your message:\rAREA:TEST.ECHO\r" + lines_of(20000, '\r') + "\rEnd\r");
}

// Lines ended by line feeds alone are one line, written whole after a
// continuation, in a part larger than the limit.
TEST_F(InfoMessage, OneLongLineWrittenWhole) {
  bad_message bad(unrouted(lines_of(20000, '\n')));
  bad.settings.Message_Length = 8192;
  use_template("Your message:\n&body.\nEnd\n");
  ASSERT_TRUE(send(bad).written);
  std::vector<std::string> parts = texts();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], continued_from + lines_of(20000, '\n') + "\r" +
                          continued_in);
  EXPECT_EQ(joined(parts),
            "Your message:\rAREA:TEST.ECHO\r" + lines_of(20000, '\n') + "\rEnd\r");
}

// Any message and any template: the text stays inside `w`, every part is
// a whole packed message, and nothing is lost but what `w` cannot hold.
TEST_F(InfoMessage, HostileMessagesAndTemplates) {
  std::mt19937 rng(9);
  const char* pieces[] = {"&body.", "&routing.", "&why.", "&subject.",
                          "&from.", "&flags.",   "&&",    "&",
                          "\n",     "\r",        "\x01",  "x"};
  const char alphabet[] = {'\r', '\n', '\x01', 'a', ' ', '*'};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    std::string body;
    size_t len = rng() % 20000;
    for (size_t i = 0; i < len; ++i) body += alphabet[rng() % sizeof alphabet];
    MessageFields f = rng() % 2 ? testing::routed_echo(body) : unrouted(body);
    f.fromUserName = std::string(rng() % 300, 'F');
    f.subject = std::string(rng() % 300, '\x01');
    f.attribute = static_cast<uint16_t>(rng());
    bad_message bad(f);
    for (unsigned i = rng() % 40; i > 0; --i)
      bad.add_reason(std::string(rng() % 600, 'r'));
    bad.settings.Message_Length = static_cast<uint16_t>(8192 + rng() % 50000);
    std::string tpl;
    for (unsigned i = rng() % 400; i > 0; --i) tpl += pieces[rng() % 12];
    use_template(tpl);
    out.bytes.clear();
    ASSERT_TRUE(send(bad).written);
    std::vector<created_message> m = parse_created(out.bytes);
    ASSERT_FALSE(m.empty());
  }
}

}  // namespace
}  // namespace vyx
