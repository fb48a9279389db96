// Bad inputs end to end on the built vyx, one row a case: an inbound the
// run may not write, packets that are directories, symlinks or removed
// before they are read, packets of zero, one or random bytes, a 64 MiB
// message, 65 535 messages, 10 000 SEEN-BY lines, fields without their
// NUL up to the buffer's end, NUL and 0xFF bytes everywhere, and a
// configuration of random bytes. Each row checks the exit code, the line
// that tells the operator what happened, and that every message given to
// the run is still, byte for byte, in a *.Pkt or .Bad file of the inbound.
// (Unreadable and missing inbounds and packets, a file-size limit and a
// self-including configuration are rows of operator_faults_test; the
// statistics file of the wrong size, unreadable or a directory are in
// statistics_test; the missing template in error_packet_test.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/log_text.h"
#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/text_match.h"
#include "tools/random.h"

namespace vyx::testing {
namespace {

// The same bytes on every machine and run.
std::string random_bytes(size_t n, uint64_t seed) {
  // Each draw gives eight bytes, taken low byte first by shifting, so the order does not depend on
  // how the machine stores an integer. The inner loop also tests n, which cuts the last draw short
  // when n is no multiple of 8; n = 3000 takes 375 whole draws.
  std::string s;
  tools::Random r{seed};
  while (s.size() < n) {
    uint64_t z = r.next();
    for (int i = 0; i < 8 && s.size() < n; ++i)
      s.push_back(static_cast<char>(z >> (8 * i)));
  }
  return s;
}

// A scratch directory with Vyx.Cfg, Pass.Tpl, the inbound and the log,
// open to anyone (a row may run as nobody).
struct Scratch : ScratchRun {
  // Runs before a row's arrange, so a row that takes write permission from the inbound does so
  // after open_to_all and its mode stands.
  Scratch() {
    open_to_all();
    example_files({"Pass.Tpl"});
  }
};

// One echo message and one netmail, hence the summary(2, 0, 1) of rows where this packet alone is
// examined: two messages, none bad, one packet.
PacketBuilder one_good_packet() {
  PacketBuilder p;
  p.message(good_echo_message("FIDO.TEST")).message(net_message()).terminator();
  return p;
}

// The packet rewritten in place: its own header marked 0xA3, the rest as
// it was.
void expect_rewritten(const Scratch& s, const std::string& name,
                      const std::string& original) {
  // The size is asserted first because both checks below index into the file: on a file shorter
  // than 58 bytes compare would throw. The assertion leaves this helper alone, so the row's
  // remaining checks still run. The other header bytes, 0 to 57 without 24, are not compared.
  std::string now = read_file(s.in(name));
  ASSERT_EQ(now.size(), original.size()) << name;
  EXPECT_EQ(static_cast<uint8_t>(now[24]), 0xA3) << name;
  EXPECT_TRUE(now.compare(58, std::string::npos, original, 58) == 0) << name;
}

// A row whose code is any but 0: the bytes decide which error comes first.
constexpr int any_error = -2;

// A row is used in the order of its fields: arrange fills the scratch directory, child goes to the
// run, then code, log_lines and err_lines are compared, and more comes last, after the check for
// lost messages. An empty list checks nothing, and a null more is skipped.
struct Row {
  const char* what;
  std::function<void(Scratch&)> arrange;
  std::function<void()> child;  // in the child, before exec
  int code;
  std::vector<std::string> log_lines;  // each somewhere in the log
  std::vector<std::string> err_lines;  // each on standard error
  std::function<void(const Scratch&, const ProgramResult&)> more;
};

std::vector<Row> rows() {
  std::vector<Row> rows;
  const PacketBuilder good = one_good_packet();

  rows.push_back(
      {"an inbound the run may not write: packets left unchanged, code 34",
       [=](Scratch& s) {
         // Read-only, it cannot take its new header in place, whoever runs
         // the test: a copy is needed, which the inbound does not take.
         ::chmod(s.put("a.pkt", good).c_str(), 0444);
         ::chmod(s.in("").c_str(), 0555);
       },
       become_nobody,
       34,
       {"\nCould not create a packet file in \"inbound\": Permission denied.\n",
        "Packet  \"inbound/a.pkt\" left unchanged.\n",
        "\nVyx ended UNSUCCESSFULLY.\n"},
       {"Could not create a packet file in \"inbound\": Permission denied."},
       [=](const Scratch& s, const ProgramResult&) {
         EXPECT_EQ(s.files(), std::vector<std::string>{"a.pkt"});
         EXPECT_EQ(read_file(s.in("a.pkt")), good.bytes());
         // The directory itself is locked: that needs no right to write it.
         EXPECT_FALSE(contains(s.log(), "Could not lock")) << s.log();
       }});

  rows.push_back(
      {"a damaged packet in an inbound the run may not write: it cannot be "
       "set aside, said so, code 34",
       [=](Scratch& s) {
         PacketBuilder damaged;
         damaged.message(good_echo_message("FIDO.TEST")).raw("junk");
         s.put("d.pkt", damaged);
         ::chmod(s.in("").c_str(), 0555);
       },
       become_nobody,
       34,
       {"\nPacket  \"inbound/d.pkt\" is grunged at offset 58 (0x3A).\n",
        "\nCould not rename \"inbound/d.pkt\" to \"inbound/d.Bad\": "
        "Permission denied.\n",
        "\nVyx ended UNSUCCESSFULLY.\n"},
       {"Could not rename \"inbound/d.pkt\" to \"inbound/d.Bad\": "
        "Permission denied."},
       [=](const Scratch& s, const ProgramResult&) {
         EXPECT_EQ(s.files(), std::vector<std::string>{"d.pkt"});
       }});

  rows.push_back(
      {"a directory under a packet name is no packet: left alone, code 0",
       [=](Scratch& s) {
         ::mkdir(s.in("dir.pkt").c_str(), 0777);
         s.put("dir.pkt/inside.pkt", good);
         s.put("a.pkt", good);
       },
       nullptr,
       0,
       {"\nProcessing \"inbound/a.pkt\"", summary(2, 0, 1)},
       {},
       [=](const Scratch& s, const ProgramResult&) {
         struct stat st {};
         EXPECT_EQ(::stat(s.in("dir.pkt").c_str(), &st), 0);
         EXPECT_TRUE(S_ISDIR(st.st_mode));
         EXPECT_EQ(read_file(s.in("dir.pkt/inside.pkt")), good.bytes());
         expect_rewritten(s, "a.pkt", good.bytes());
       }});

  rows.push_back(
      {"symlinks: one to a packet is examined and replaced by the copy, the "
       "packet it pointed to kept; dangling ones and one to a directory are "
       "left alone",
       [=](Scratch& s) {
         ::mkdir(s.dir.file("elsewhere").c_str(), 0777);
         write_file(s.dir.file("elsewhere/real.pkt"), good.bytes());
         for (const std::string& m : good.messages()) s.messages.push_back(m);
         EXPECT_EQ(::symlink("../elsewhere/real.pkt", s.in("link.pkt").c_str()),
                   0);
         EXPECT_EQ(::symlink("../nowhere.pkt", s.in("dangling.pkt").c_str()),
                   0);
         EXPECT_EQ(::symlink("../elsewhere", s.in("dir.pkt").c_str()), 0);
       },
       nullptr,
       0,
       {"\nProcessing \"inbound/link.pkt\"", summary(2, 0, 1)},
       {},
       [=](const Scratch& s, const ProgramResult&) {
         EXPECT_EQ(read_file(s.dir.file("elsewhere/real.pkt")), good.bytes());
         struct stat st {};
         ASSERT_EQ(::lstat(s.in("link.pkt").c_str(), &st), 0);
         EXPECT_TRUE(S_ISREG(st.st_mode));
         expect_rewritten(s, "link.pkt", good.bytes());
         ASSERT_EQ(::lstat(s.in("dangling.pkt").c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
       }});

  rows.push_back(
      {"a packet removed between the listing and its reading: the others are "
       "done, code 34",
       [=](Scratch& s) {
         s.put("gone.pkt", good.bytes());  // its messages go with it
         s.put("a.pkt", good);
       },
       // In the child: the packet is removed just before vyx opens it.
       file_ops_shim("VYX_REMOVE_BEFORE_OPEN", "inbound/gone.pkt"),
       34,
       {"\nCould not open packet \"inbound/gone.pkt\".\n",
        "\nProcessing \"inbound/a.pkt\"", "\nVyx ended UNSUCCESSFULLY.\n"},
       {},
       [=](const Scratch& s, const ProgramResult&) {
         EXPECT_EQ(s.files(), std::vector<std::string>{"a.pkt"});
         expect_rewritten(s, "a.pkt", good.bytes());
       }});

  for (size_t size : {0, 1}) {
    std::string name = std::to_string(size) + "byte.pkt";
    rows.push_back({size == 0 ? "a zero-byte packet: set aside, code 0"
                              : "a 1-byte packet: set aside, code 0",
                    [=](Scratch& s) { s.put(name, std::string(size, '\x02')); },
                    nullptr,
                    0,
                    {grunged_at(name, 0,
                                size == 0 ? "The packet is shorter than its "
                                            "header: 0 bytes of 58."
                                          : "The packet is shorter than its "
                                            "header: 1 byte of 58."),
                     summary(0, 0, 1)},
                    {},
                    [=](const Scratch& s, const ProgramResult&) {
                      std::string bad = std::to_string(size) + "byte.Bad";
                      EXPECT_EQ(s.files(), std::vector<std::string>{bad});
                      EXPECT_EQ(read_file(s.in(bad)),
                                std::string(size, '\x02'));
                    }});
  }

  {
    std::string noise = random_bytes(3000, 11);
    rows.push_back(
        {"a packet of random bytes: set aside whole, code 0",
         [=](Scratch& s) { s.put("noise.pkt", noise); },
         nullptr,
         0,
         {"\nProcessing \"inbound/noise.pkt\"",
          grunged_at("noise.pkt", 58,
                     "Message type 0x6BBA after the packet header, where "
                     "0x0002 or the end mark 0x0000 was expected.")},
         {},
         [=](const Scratch& s, const ProgramResult&) {
           EXPECT_EQ(read_file(s.in("noise.Bad")), noise);
         }});
  }

  {
    rows.push_back(
        {"a 64 MiB packet of one message: set aside whole, code 0",
         [=](Scratch& s) {
           PacketBuilder huge;
           huge.message(good_echo_message("FIDO.TEST",
                                          std::string(64 << 20, 'h') + "\r"))
               .terminator();
           s.put("huge.pkt", huge);
         },
         nullptr,
         0,
         {grunged_at("huge.pkt", 58, "Message 1 and the 2 bytes after it do not fit in 65500 bytes."),
          summary(0, 0, 1)},
         {},
         [=](const Scratch& s, const ProgramResult&) {
           EXPECT_EQ(s.files(), std::vector<std::string>{"huge.Bad"});
         }});
  }

  {
    PacketBuilder tiny;
    MessageFields m;
    m.dateTime = m.toUserName = m.fromUserName = m.subject = "";
    m.text = "x";
    for (int i = 0; i < 65535; ++i) tiny.message(m);
    tiny.terminator();
    rows.push_back({"65 535 tiny messages: all copied, code 0",
                    [=](Scratch& s) { s.put("tiny.pkt", tiny.bytes()); },
                    nullptr,
                    0,
                    {summary(65535, 0, 1)},
                    {},
                    [=](const Scratch& s, const ProgramResult&) {
                      EXPECT_EQ(s.files(),
                                std::vector<std::string>{"tiny.pkt"});
                      expect_rewritten(s, "tiny.pkt", tiny.bytes());
                    }});
  }

  {
    std::string lines;
    for (int i = 0; i < 10000; ++i) lines += "SEEN-BY: 200/5\r";
    MessageFields m = good_echo_message("FIDO.TEST");
    m.text.insert(m.text.find("SEEN-BY"), lines);
    PacketBuilder p;
    p.message(m).terminator();
    rows.push_back(
        {"10 000 SEEN-BY lines: more than a buffer holds, set aside, code 0",
         [=](Scratch& s) { s.put("seenby.pkt", p); },
         nullptr,
         0,
         {grunged_at("seenby.pkt", 58, "Message 1 and the 2 bytes after it do not fit in 65500 bytes.")},
         {},
         [=](const Scratch& s, const ProgramResult&) {
           EXPECT_EQ(s.files(), std::vector<std::string>{"seenby.Bad"});
         }});
  }

  {
    // The to-name runs past the buffer without its NUL; the subject runs
    // to the end of the file without one.
    std::string head = header_bytes(HeaderFields());
    std::string fixed = message_bytes(net_message()).substr(0, 14);
    std::string to_name = head + fixed + "24 Dec 25  13:05:09" + '\0' +
                          std::string(70000, 'N') + '\0' + "From" + '\0' +
                          "Subject" + '\0' + "Text" + '\0' +
                          std::string(2, '\0');
    std::string subject = head + fixed + "24 Dec 25  13:05:09" + '\0' + "To" +
                          '\0' + "From" + '\0' + std::string(65000, 'S');
    rows.push_back(
        {"names and subjects without their NUL up to the buffer's end: set "
         "aside, code 0",
         [=](Scratch& s) {
           s.put("toname.pkt", to_name);
           s.put("subject.pkt", subject);
           s.put("a.pkt", good);
         },
         nullptr,
         0,
         {grunged_at("toname.pkt", 58, "Message 1 and the 2 bytes after it do not fit in 65500 bytes."),
          grunged_at("subject.pkt", 58,
                     "The 'Subject' field of message 1 has no end before the "
                     "end of the file."),
          summary(2, 0, 3)},
         {},
         [=](const Scratch& s, const ProgramResult&) {
           EXPECT_EQ(read_file(s.in("toname.Bad")), to_name);
           EXPECT_EQ(read_file(s.in("subject.Bad")), subject);
         }});
  }

  {
    std::string zeros(2000, '\0');
    HeaderFields h;
    h = HeaderFields{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ""};
    PacketBuilder empty_fields(h);  // a header of zeros
    MessageFields m;
    m.origNode = m.destNode = m.origNet = m.destNet = 0;
    m.dateTime = m.toUserName = m.fromUserName = m.subject = m.text = "";
    empty_fields.message(m).message(m).terminator();
    rows.push_back(
        {"NUL bytes everywhere: a file of them set aside, a message of empty "
         "fields copied, code 0",
         [=](Scratch& s) {
           s.put("zeros.pkt", zeros);
           s.put("empty.pkt", empty_fields);
         },
         nullptr,
         0,
         {grunged_at("zeros.pkt", 58,
                     "1940 bytes follow the end mark after the packet "
                     "header."),
          summary(2, 0, 2)},
         {},
         [=](const Scratch& s, const ProgramResult&) {
           EXPECT_EQ(read_file(s.in("zeros.Bad")), zeros);
           std::string copy = read_file(s.in("empty.pkt"));
           ASSERT_EQ(copy.size(), empty_fields.size());
           EXPECT_EQ(
               copy.compare(58, std::string::npos, empty_fields.bytes(), 58),
               0);
         }});
  }

  {
    std::string ones(2000, '\xFF');
    const std::string ff(40, '\xFF');
    MessageFields m;
    m.origNode = m.destNode = m.origNet = m.destNet = 0xFFFF;
    m.attribute = m.cost = 0xFFFF;
    m.dateTime = m.toUserName = m.fromUserName = m.subject = ff;
    m.text = "AREA:" + ff + "\r" + ff + "\r";
    HeaderFields h;
    h.origZone = h.origNet = h.origNode = 0xFFFF;
    PacketBuilder p(h);
    p.message(m).terminator();
    rows.push_back(
        {"0xFF bytes everywhere: a file of them set aside, a message of them "
         "reported and saved, code 0",
         [=](Scratch& s) {
           s.put("ones.pkt", ones);
           s.put("ff.pkt", p);
         },
         nullptr,
         0,
         {grunged_at("ones.pkt", 58,
                     "Message type 0xFFFF after the packet header, where "
                     "0x0002 or the end mark 0x0000 was expected."),
          "\nProblem with message 1 from (no address)", summary(1, 1, 2)},
         {},
         [=](const Scratch& s, const ProgramResult&) {
           EXPECT_EQ(read_file(s.in("ones.Bad")), ones);
           expect_rewritten(s, "ff.pkt", p.bytes());
           size_t error_packets = 0;
           for (const std::string& name : s.files()) {
             if (!is_created_packet_name(name)) continue;
             ++error_packets;
             ReadPacket e = read_packet_file(s.in(name));
             EXPECT_TRUE(e.ok) << name << ": " << e.error;
           }
           EXPECT_EQ(error_packets, 1u);
         }});
  }

  {
    std::string noise = random_bytes(600, 5);
    rows.push_back(
        {"a configuration of random bytes: an error named, nothing touched",
         [=](Scratch& s) {
           s.config = noise;
           s.put("a.pkt", good);
         },
         nullptr,
         any_error,
         {},
         {"Error in config file \"Vyx.Cfg\" at or near line "},
         [=](const Scratch& s, const ProgramResult&) {
           EXPECT_EQ(read_file(s.in("a.pkt")), good.bytes());
           EXPECT_EQ(s.log(), "");  // the configuration comes before the log
         }});
  }
  return rows;
}

// Every row gets a scratch directory of its own, so no file or log passes from one to the next.
// SCOPED_TRACE puts the row's description in front of a failure, which would otherwise point at
// this shared loop.
TEST(BadInputs, EachEndsWithAClearMessageAndLosesNothing) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    Scratch s;
    row.arrange(s);
    ProgramResult r = s.run(row.child);
    if (row.code == any_error) {
      EXPECT_GT(r.exit_code, 0) << r.err;
    } else {
      EXPECT_EQ(r.exit_code, row.code) << r.err;
    }
    // Read once after the run has ended. Failure messages print no more than its first 3000 bytes,
    // since the log of a large packet can be long.
    std::string log = s.log();
    for (const std::string& line : row.log_lines)
      EXPECT_TRUE(contains(log, line)) << "missing: " << line << "\nlog:\n"
                                       << log.substr(0, 3000);
    for (const std::string& line : row.err_lines)
      EXPECT_TRUE(contains(r.err, line)) << "missing: " << line << "\n"
                                         << r.err;
    // Holds for every row, those with a failing exit code included: a message may be in a packet
    // or in a .Bad file, but it has to be somewhere.
    EXPECT_EQ(s.lost_messages().size(), 0u);
    if (row.more) row.more(s, r);
    // What the operator saw, for the record of this table.
    std::printf("[row] %s\n      exit %d\n", row.what, r.exit_code);
  }
}

}  // namespace
}  // namespace vyx::testing
