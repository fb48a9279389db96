// The reader's delimiting rules as a table: the bytes after the packet
// header, whether trailing damage is tolerated, and what the reader made of
// them (damaged or not, messages read, the offset it stopped at, whether the
// packet ends wrong), and what a run then does with the packet.
#include "vyx/inbound/message_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/support/capture_env.h"
#include "tests/support/packet_builder.h"
#include "tests/support/process.h"
#include "vyx/inbound/buffer.h"
#include "tests/support/run_fixture.h"
#include "vyx/inbound/message_loop.h"

namespace vyx::testing {
namespace {

// The last byte of the message: its text's NUL when it has one.
uint8_t last_byte(const message_view& v) { return v.header[v.len - 1]; }

// A packet file of `bytes` opened for reading, its first buffer load
// taken and the cursor past its 58-byte header, as the pass leaves it
// before the first message.
struct OpenedPacket {
  explicit OpenedPacket(const std::string& bytes) : buffer(buffer_size) {
    write_file(dir.file("a.pkt"), bytes);
    in.buffer = buffer.data();
    in.cursor = in.buffer;
    in.stream = env.open_read(dir.file("a.pkt"), nullptr);
    loaded = buffer_fill(in);
    in.cursor += 58;
    in.count = static_cast<uint16_t>(in.count - 58);
  }
  TempDir dir;
  PosixEnv env;
  std::vector<uint8_t> buffer;
  packet_file in;
  bool loaded = false;
};

struct Case {
  const char* name;
  std::string body;  // everything after the 58-byte header
  bool lenient;      // Ignore_Illegal_Packet_Ending
  bool grunged;
  unsigned messages;
  size_t offset;  // where it stopped: the first byte not read as a message
  bool ends_wrong;
};

std::string msg(bool nul = true, const std::string& text = "AREA:TEST\rHi.\r") {
  MessageFields m;
  m.text = text;
  m.text_nul = nul;
  return message_bytes(m);
}

const std::string Z2("\0\0", 2);

std::vector<Case> cases() {
  const std::string m = msg();
  const size_t L = m.size();
  const std::string mn = msg(false);
  const size_t Ln = mn.size();
  const std::string m02 = msg(true, "AREA:TEST\rHi.\r\x02");
  const std::string cut = m.substr(0, L - 4);  // inside the text
  return {
      {"clean", m + Z2, false, false, 1, 58 + L, false},
      {"no messages", Z2, false, false, 0, 58, false},
      {"byte after end mark", m + Z2 + "X", false, true, 0, 58, false},
      {"byte after end mark, lenient", m + Z2 + "X", true, false, 1, 58 + L,
       true},
      {"three bytes after end mark", m + Z2 + "XYZ", false, true, 0, 58, false},
      {"garbage instead of messages", Z2 + "XY", false, true, 0, 58, false},
      {"garbage instead of messages, lenient", Z2 + "XY", true, false, 0, 58,
       true},
      {"text without NUL before the next message", mn + m + Z2, false, false, 2,
       58 + Ln + L, false},
      {"text running into the end mark", mn + Z2, false, false, 1, 58 + Ln,
       false},
      {"NUL and a single zero at the end", m + std::string(1, '\0'), false,
       false, 1, 58 + L - 1, false},
      {"02 before the NUL starts the next message", m02 + Z2, false, true, 1,
       58 + m02.size() - 2, false},
      {"cut inside the text", cut, false, true, 0, 58, false},
      {"cut inside the text, lenient", cut, true, false, 1, 58 + cut.size() + 1,
       false},
      {"cut inside the fixed part", m.substr(0, 10), false, true, 0, 58, false},
      {"second message cut after 14 bytes", m + m.substr(0, 14), false, true, 1,
       58 + L, false},
      {"cut inside the header strings", m.substr(0, 20), true, true, 0, 58,
       false},
      {"stray byte after the NUL", m + "X" + Z2, false, true, 0, 58, false},
      {"02 after the NUL not followed by 00", m + "\x02\x01" + Z2, false, true,
       0, 58, false},
      // Nothing after the NUL confirms the end, even when damage is tolerated.
      {"file ends at the NUL, lenient", m, true, true, 0, 58, false},
      {"byte after the NUL neither 00 nor 02, lenient", m + "\x05", true, true,
       0, 58, false},
      // Tolerated are junk and zero padding after the mail, never mail.
      {"a message after the end mark, lenient", m + Z2 + m + Z2, true, true, 1,
       58 + L, false},
      {"first type word 03 00, lenient", "\x03" + m.substr(1) + Z2, true, true,
       0, 58, false},
      {"18 junk bytes after the end mark, lenient", m + Z2 + std::string(16, 'j'),
       true, false, 1, 58 + L, true},
      {"19 junk bytes after the end mark, lenient", m + Z2 + std::string(17, 'j'),
       true, true, 1, 58 + L, false},
      {"zero bytes beyond a buffer load, lenient",
       m + std::string(70000, '\0'), true, false, 1, 58 + L, true},
      {"a message behind zero bytes beyond a buffer load, lenient",
       m + std::string(70000, '\0') + m + Z2, true, true, 1, 58 + L, false},
  };
}

// Counts the messages the loop hands over.
struct counting_handler : message_handler {
  void handle(const message_view&, uint64_t) override { ++messages; }
  unsigned messages = 0;
};

// Whether the run set the packet aside under a .Bad name.
bool set_aside(const PacketRun& run) {
  for (const std::string& name : run.files())
    if (name.ends_with(".bad") || name.ends_with(".Bad")) return true;
  return false;
}

TEST(Reader, DelimitsMessagesByWhatFollowsThem) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string bytes = header_bytes(HeaderFields()) + c.body;
    {
      OpenedPacket opened(bytes);
      ASSERT_TRUE(opened.loaded);
      packet_file& in = opened.in;
      uint64_t offset = 58;
      counting_handler handler;
      const packet_ending ending =
          process_messages(in, offset, c.lenient, handler);
      EXPECT_EQ(ending.grunged(), c.grunged);
      EXPECT_EQ(handler.messages, c.messages);
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(ending.ends_wrong, c.ends_wrong);
    }
    // A run counts the messages read, sets a damaged packet aside, and
    // says when one ends wrong.
    CaptureEnv env;
    PacketRun run(env);
    run.cx.config.general_info.Ignore_Illegal_Packet_Ending = c.lenient;
    run.put("00000001.pkt", bytes);
    run.pass();
    EXPECT_EQ(set_aside(run), c.grunged);
    EXPECT_EQ(run.cx.tally.messages, c.messages);
    EXPECT_EQ(run.cx.tally.bad_packets, c.grunged ? 1u : 0u);
    EXPECT_EQ(run.log().find("does not end with 0x0000") != std::string::npos,
              c.ends_wrong);
  }
}

// The reader needs only the inbound record: its view points into the
// buffer, each field where it lies, lengths without the NUL, the text's
// with it, and the cursor stays on the message's first byte.
TEST(Reader, GivesAViewInPlaceWithoutMovingTheCursor) {
  MessageFields m;
  m.dateTime = "01 Jan 26  00:00:00";
  m.toUserName = "To Me";
  m.fromUserName = "From You";
  m.subject = "Subj";
  m.text = "AREA:X\rBody\r";
  std::string bytes = message_bytes(m);
  OpenedPacket opened(header_bytes(HeaderFields()) + bytes + Z2);
  ASSERT_TRUE(opened.loaded);
  packet_file& in = opened.in;

  std::optional<message_view> v = parse_message(in, false).view;
  ASSERT_TRUE(v);
  // Still on the message (a top-up may have moved it to the buffer's
  // front), with the end mark behind it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.cursor), in.count),
            bytes + Z2);
  auto text = [](byte_view b) {
    return std::string(reinterpret_cast<const char*>(b.data), b.len);
  };
  EXPECT_EQ(v->header, in.cursor);
  EXPECT_EQ(v->dateTime.data, in.cursor + 14);
  EXPECT_EQ(text(v->dateTime), m.dateTime);
  EXPECT_EQ(text(v->toUserName), m.toUserName);
  EXPECT_EQ(text(v->fromUserName), m.fromUserName);
  EXPECT_EQ(text(v->subject), m.subject);
  EXPECT_EQ(text(v->text), m.text + std::string(1, '\0'));
  EXPECT_EQ(v->len, bytes.size());
  EXPECT_EQ(last_byte(*v), 0);
  EXPECT_TRUE(is_echo_mail(*v));

  // Nothing at all where a message should be: no view.
  in.cursor += v->len;
  in.count = static_cast<uint16_t>(in.count - v->len);
  EXPECT_FALSE(parse_message(in, true).view);
}

// The header strings of a message read back whatever their lengths (short,
// across the edges of 8-byte words, longer than the strings allowed) and
// wherever the message lies: after a first message that leaves its header
// at the end of a buffer load, so that its strings are only had after a
// top-up. Each case reads the second message of a packet.
TEST(Reader, HeaderStringsOfAnyLengthAnywhereInTheBuffer) {
  struct Lengths {
    size_t to, from, subject;
    char fill = 'n';  // hostile bytes too: 01 right after a NUL, 80, FF
  };
  const Lengths lengths[] = {{0, 0, 0},        {1, 7, 8},    {8, 9, 15},
                             {16, 1, 0},       {35, 35, 71}, {36, 36, 72},
                             {3, 4, 300},      {200, 2, 2},  {0, 0, 1000},
                             {1, 2, 3, '\x01'}, {7, 9, 17, '\x01'},
                             {5, 6, 7, '\x80'}, {9, 8, 7, '\xFF'}};
  // Bytes of the second message before the end of the first buffer load;
  // 0: all of it in the first load.
  const size_t before_end[] = {0, 1, 14, 20, 33, 40, 80, 120};
  for (const Lengths& l : lengths) {
    for (size_t at_end : before_end) {
      SCOPED_TRACE(std::to_string(l.to) + " " + std::to_string(l.from) + " " +
                   std::to_string(l.subject) + ", " + std::to_string(at_end));
      MessageFields second;
      second.toUserName = std::string(l.to, l.fill);
      second.fromUserName = std::string(l.from, l.fill);
      second.subject = std::string(l.subject, l.fill);
      second.text = "AREA:X\rBody\r";
      const std::string bytes = message_bytes(second);
      MessageFields first;
      first.text = "AREA:X\r";
      if (at_end > 0) {
        const size_t fixed = message_bytes(first).size();
        first.text += std::string(buffer_size - 58 - at_end - fixed, 'x');
      }
      const std::string first_bytes = message_bytes(first);
      OpenedPacket opened(header_bytes(HeaderFields()) + first_bytes + bytes +
                          Z2);
      ASSERT_TRUE(opened.loaded);
      packet_file& in = opened.in;
      std::optional<message_view> v = parse_message(in, false).view;
      ASSERT_TRUE(v);
      ASSERT_EQ(v->len, first_bytes.size());
      in.cursor += v->len;
      in.count = static_cast<uint16_t>(in.count - v->len);
      v = parse_message(in, false).view;
      ASSERT_TRUE(v);
      auto text = [](byte_view b) {
        return std::string(reinterpret_cast<const char*>(b.data), b.len);
      };
      EXPECT_EQ(text(v->dateTime), second.dateTime);
      EXPECT_EQ(text(v->toUserName), second.toUserName);
      EXPECT_EQ(text(v->fromUserName), second.fromUserName);
      EXPECT_EQ(text(v->subject), second.subject);
      EXPECT_EQ(text(v->text), second.text + std::string(1, '\0'));
      EXPECT_EQ(v->len, bytes.size());
    }
  }
}

// A message and the two bytes after it must fit in the 65 500-byte buffer.
TEST(Reader, LargestMessageFitsTheBufferWithTheEndMark) {
  for (size_t total : {size_t{65498}, size_t{65499}, size_t{70000}}) {
    SCOPED_TRACE(total);
    MessageFields m;
    m.text = "AREA:BIG\r";
    size_t fixed = message_bytes(m).size();
    m.text += std::string(total - fixed, 'x');
    std::string bytes = message_bytes(m);
    ASSERT_EQ(bytes.size(), total);
    CaptureEnv env;
    PacketRun run(env);
    run.put("big.pkt", header_bytes(HeaderFields()) + bytes + Z2);
    run.pass();
    EXPECT_EQ(set_aside(run), total > 65498);
  }
}

}  // namespace
}  // namespace vyx::testing
