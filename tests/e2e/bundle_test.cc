// The built vyx on inbounds of mail bundles made with libarchive's writer,
// one row a case: ZIP (stored, deflated, ZIP64), 7z and tar bundles of good
// and bad mail in names of every day and case, a name clash with a packet
// already in the inbound, two bundles holding packets of the same name, and
// bundles that cannot be unpacked whole (cut, a flipped byte, a member named
// outside the bundle, a link, a member that is no packet, an encrypted one,
// a bomb), one in a format libarchive does not read, an empty one, and
// faults of the machine. Each row checks the exit code and the log lines,
// and that every message of every packet of every bundle is, byte for
// byte, exactly once in a *.pkt of the inbound, or the bundle whole as
// .Bad or as it was, and that crashmail (where installed) tosses every
// packet left without a fault. Then: test mode, error packets and the
// statistics on unpacked packets as on bare ones, and crashmail tossing
// what bundles gave, and the line that tells, at the quietest levels, what
// mail was set aside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/bundle_builder.h"
#include "tests/support/crashmail.h"
#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/stat_files.h"
#include "tests/support/text_match.h"

namespace vyx::testing {
namespace {

// `text` with the number `n` and a CR after it. Appended, never a literal
// before a temporary, which g++ 12 at -O3 takes for an overlapping copy.
std::string numbered(const char* text, int n) {
  // numbered("A netmail, ", 4) gives "A netmail, 4." and a CR.
  std::string s = text;
  s += std::to_string(n);
  s += ".\r";
  return s;
}

// A packet of two good echo messages and a netmail; `n` makes its
// messages its own.
PacketBuilder good_packet(int n) {
  // Three messages a packet. Because check_bundles counts how often a message's bytes occur, two
  // packets in one row must not share an n: their messages would be found twice and the row would
  // fail.
  PacketBuilder p;
  p.message(good_echo_message("FIDO.TEST", numbered("Bundled message ", n)))
      .message(good_echo_message("FIDO.TEST", numbered("And one more, ", n)))
      .message(net_message(numbered("A netmail, ", n)))
      .terminator();
  return p;
}

// A packet whose echo message has no origin line: it fails, and a copy is
// saved.
PacketBuilder bad_packet(int n) {
  // Assigning the text drops everything good_echo_message put there, the origin line included, and
  // leaves the area line and one numbered line.
  MessageFields m = good_echo_message("FIDO.TEST");
  m.text = numbered("AREA:FIDO.TEST\rNo origin here, ", n);
  PacketBuilder p;
  p.message(m).terminator();
  return p;
}

// What became of one bundle.
enum class fate { unpacked, set_aside, left };

// The packets are what the sender put in, and stay listed even when a row damages the bytes
// afterwards. check_bundles needs both: the bytes to compare a bundle that was kept, the packets
// to see that none of its messages came out.
struct Bundle {
  std::string name;
  std::string bytes;
  std::vector<PacketBuilder> packets;  // what it holds
  fate end = fate::unpacked;
};

struct Scratch : ScratchRun {
  Scratch() {
    example_files({"Pass.Tpl"});
    cfg.general.push_back("Mail.Unpack_Bundles = y");
    cfg.general.push_back("Stat.File = Vyx.Sta");
  }
  void add(const Bundle& b) {
    bundles.push_back(b);
    put(b.name, b.bytes);
  }
  // A file a sender gave a work name, which the run must leave as it is.
  void receive(const std::string& name, const std::string& bytes) {
    foreign[name] = bytes;
    write_file(in(name), bytes);
  }
  std::vector<Bundle> bundles;
  std::map<std::string, std::string> foreign;  // by name
};

// A bundle of `kind` holding the packets under these member names.
Bundle bundle(const std::string& name, bundle_kind kind,
              const std::vector<std::pair<std::string, PacketBuilder>>& members,
              fate end = fate::unpacked) {
  // Rows that need a member other than a packet call this for the record of packets and then
  // replace b.bytes with an archive of their own.
  Bundle b;
  b.name = name;
  b.end = end;
  std::vector<BundleMember> m;
  for (const auto& [member_name, p] : members) {
    m.push_back(member(member_name, p.bytes()));
    b.packets.push_back(p);
  }
  b.bytes = make_bundle(kind, m);
  return b;
}

// The messages of packets the run did not write from nothing: not the
// error packets, which come from this node to itself.
std::string incoming_packets_text(const Scratch& s) {
  // An error packet can hold a saved copy of a bad message, which would make that message count
  // twice. Packets from 280/5, this node's address, are therefore passed over. A packet that
  // cannot be read fails the test here, whoever wrote it.
  std::string all;
  for (const std::string& n : s.files()) {
    if (!has_extension(n, ".pkt")) continue;
    ReadPacket p = read_packet_file(s.in(n));
    EXPECT_TRUE(p.ok) << n << ": " << p.error;
    if (p.origNet == 280 && p.origNode == 5) continue;
    // The header and a newline stand between the messages of one packet and the next, so a match
    // cannot run from one packet into another.
    all += p.header + std::string(1, '\n');
    for (const ReadMessage& m : p.messages) all += m.bytes;
  }
  return all;
}

// Every message of every bundle where its fate puts it, exactly once; no
// work file left, and nothing outside the inbound.
void check_bundles(const Scratch& s) {
  const std::string text = incoming_packets_text(s);
  std::set<std::string> names;
  for (const std::string& n : s.files()) names.insert(n);
  for (const Bundle& b : s.bundles) {
    SCOPED_TRACE(b.name);
    const size_t once = b.end == fate::unpacked ? 1 : 0;
    for (const PacketBuilder& p : b.packets)
      for (const std::string& m : p.messages())
        EXPECT_EQ(count_of(text, m), once) << "a message of the bundle";
    switch (b.end) {
      case fate::unpacked:
        EXPECT_EQ(names.count(b.name), 0u) << "the bundle is still there";
        break;
      case fate::set_aside:
        ASSERT_EQ(names.count(b.name + ".Bad"), 1u);
        EXPECT_TRUE(same_bytes(read_file(s.in(b.name + ".Bad")), b.bytes));
        break;
      case fate::left:
        ASSERT_EQ(names.count(b.name), 1u);
        EXPECT_TRUE(same_bytes(read_file(s.in(b.name)), b.bytes));
        break;
    }
  }
  for (const std::string& n : names)
    if (!s.foreign.count(n)) {
      EXPECT_NE(n.rfind(".vyx.", 0), 0u) << n << " is left in the inbound";
    }
  for (const auto& [n, bytes] : s.foreign) {
    ASSERT_EQ(names.count(n), 1u) << n << " was taken away";
    EXPECT_TRUE(same_bytes(read_file(s.in(n)), bytes)) << n << " was changed";
  }
  // A tosser no one here wrote takes every packet left without a fault.
  if (!crashmail_binary().empty()) {
    for (const std::string& n : names) {
      if (!has_extension(n, ".pkt")) continue;
      const std::string bytes = read_file(s.in(n));
      Toss t = toss_with_crashmail(bytes);
      EXPECT_TRUE(t.clean()) << n << "\n" << t.log;
      EXPECT_EQ(t.read, static_cast<int>(read_packet(bytes).messages.size()))
          << n;
    }
  }
  for (const std::string& n : list_dir(s.dir.path())) {
    static const std::set<std::string> known = {
        "Pass.Tpl", "Vyx.Cfg", "Vyx.Log", "Vyx.Own", "Vyx.Sta", "Vyx.Bdl",
        "inbound",
        "elsewhere.zip"};
    EXPECT_EQ(known.count(n), 1u) << n << " was made outside the inbound";
  }
}

// The last two fields have defaults, so a row may end after err_lines. The bundles themselves need
// no field: check_bundles looks at them after every row, before more is called.
struct Row {
  std::string what;
  std::function<void(Scratch&)> arrange;
  int code;
  std::vector<std::string> log_lines;  // each in the log
  std::vector<std::string> err_lines;  // each on standard error
  std::function<void(const Scratch&, const ProgramResult&)> more = nullptr;
  std::function<void()> child = nullptr;
};

// Takes n bytes off the end. n must not exceed the size: the subtraction would wrap and resize
// would throw.
std::string cut(std::string bytes, size_t n) {
  bytes.resize(bytes.size() - n);
  return bytes;
}

// A ZIP bundle whose headers say its one member is `declared` bytes long,
// whatever it holds.
std::string lying_zip(std::string z, uint32_t declared) {
  // Writes the number low byte first, as ZIP stores it: 1000, or 0x3E8, becomes E8 03 00 00.
  auto put32 = [&](size_t at) {
    for (int i = 0; i < 4; ++i)
      z[at + i] = static_cast<char>((declared >> (8 * i)) & 0xFF);
  };
  // In a ZIP file the unpacked size of a member is at offset 22 of its local header, which starts
  // the file, and at offset 24 of its entry in the central directory. Both are changed, so that
  // the two agree on the false size whichever one the reader goes by.
  put32(22);
  size_t central = z.find(std::string("PK\x01\x02", 4));
  if (central != std::string::npos) put32(central + 24);
  return z;
}

// The first size is that of the archive, the second the sum of the packets after unpacking. The
// newline in front ties the match to the start of a line, and the singular is used for one packet.
std::string unpacked_line(const Bundle& b, const std::string& format) {
  uint64_t bytes = 0;
  for (const PacketBuilder& p : b.packets) bytes += p.size();
  const size_t n = b.packets.size();
  std::string line = "\nUnpacked \"inbound/";
  line += b.name;
  line += "\" (" + format + ", ";
  line += std::to_string(b.bytes.size());
  line += "b): ";
  line += std::to_string(n);
  line += n == 1 ? " packet (" : " packets (";
  line += std::to_string(bytes);
  line += "b).\n";
  return line;
}

// Both lines are searched for as one text, so the renaming has to follow directly on the reason.
// An empty format leaves out the brackets, as for a bundle over the size limit, whose line names
// no format.
std::string set_aside_lines(const std::string& name, const std::string& format,
                            const std::string& reason) {
  std::string lines = "\nBundle  \"inbound/";
  lines += name;
  lines += '"';
  if (!format.empty()) lines += " (" + format + ")";
  lines += " cannot be unpacked: " + reason + ".\nRenamed to \"inbound/";
  lines += name;
  lines += ".Bad\".\n";
  return lines;
}

// Unlike a bundle set aside, one that is left has no second line, since it keeps its name.
std::string left_line(const std::string& name, const std::string& why) {
  std::string line = "\nBundle  \"inbound/";
  line += name;
  line += "\" left as it is: " + why + "; its mail is not checked.\n";
  return line;
}

// The bundles' line of the summary, and the line that follows it when
// anything was set aside: `packets_set_aside` bare or unpacked packets.
std::string summary_of_bundles(unsigned found, unsigned unpacked,
                               unsigned set_aside,
                               unsigned packets_set_aside = 0) {
  std::string line = std::to_string(found);
  line += found == 1 ? " bundle: " : " bundles: ";
  line += std::to_string(unpacked) + " unpacked, " +
          std::to_string(set_aside) + " set aside, " +
          std::to_string(found - unpacked - set_aside) + " not unpacked.\n";
  if (set_aside != 0 || packets_set_aside != 0)
    line += std::to_string(packets_set_aside) +
            (packets_set_aside == 1 ? " packet and " : " packets and ") +
            std::to_string(set_aside) +
            (set_aside == 1 ? " bundle" : " bundles") +
            " set aside: ask the links that sent them to send them again.\n";
  return line + "\n";
}

// The messages of the error packets (from this node to itself).
std::vector<ReadMessage> error_messages(const Scratch& s) {
  // Takes exactly the packets that incoming_packets_text passes over; the address test must stay
  // the same in both, or a packet would be counted in neither or in both. Packets that cannot be
  // read are skipped here.
  std::vector<ReadMessage> out;
  for (const std::string& n : s.files()) {
    if (!has_extension(n, ".pkt")) continue;
    ReadPacket p = read_packet_file(s.in(n));
    if (p.ok && p.origNet == 280 && p.origNode == 5)
      out.insert(out.end(), p.messages.begin(), p.messages.end());
  }
  return out;
}

std::string hex8(uint32_t n) {
  // Eight capital digits with leading zeros, so 0xFE01 gives "0000FE01".
  char b[16];
  std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(n));
  return b;
}

std::string flip_in(std::string bytes, const std::string& inside) {
  // Works on members stored without compression, whose bytes can be found in the archive as they
  // are. One bit changes in the middle of them and no size does, so the damage shows in nothing
  // but the checksum.
  size_t at = bytes.find(inside);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) bytes[at + inside.size() / 2] ^= 0x20;
  return bytes;
}

// A packet of one message longer than 8 KiB.
PacketBuilder long_packet() {
  // Over 12 000 bytes: more than the 8192 allowed in the row with the small disk, and long enough
  // for a tar file to be cut in the middle of it.
  PacketBuilder p;
  p.message(good_echo_message("FIDO.TEST", std::string(12000, 'L') + "\r"))
      .terminator();
  return p;
}

std::vector<Row> rows() {
  std::vector<Row> rows;

  rows.push_back(
      {"ZIP deflated, stored and ZIP64, 7z, tar and tar.xz, in names of every "
       "day and case, good and bad mail",
       [](Scratch& s) {
         s.add(bundle("0000fe01.mo0", bundle_kind::zip_deflated,
                      {{"a.pkt", good_packet(1)}, {"b.PKT", bad_packet(2)}}));
         s.add(bundle("0000FE02.TU1", bundle_kind::zip_stored,
                      {{"c.pkt", good_packet(3)}}));
         s.add(bundle("0000fe03.We2", bundle_kind::seven_zip,
                      {{"d.Pkt", good_packet(4)}, {"e.pkt", good_packet(5)}}));
         s.add(bundle("0000fe04.th9", bundle_kind::tar,
                      {{"f.pkt", bad_packet(6)}}));
         s.add(bundle("0000fe05.FRz", bundle_kind::tar_xz,
                      {{"g.pkt", good_packet(7)}}));
         s.add(bundle("0000fe06.sa0", bundle_kind::zip64,
                      {{"h.pkt", good_packet(8)}}));
         s.add(bundle("0000fe07.SuA", bundle_kind::zip_deflated,
                      {{"i.pkt", good_packet(9)}}));
       },
       0,
       {"\nVyx ended successfully.\n23 messages (2 bad) in 9 packets.  "
        "Processed in ",
        summary_of_bundles(7, 7, 0),
        std::string("  Member \"b.PKT\" (") +
            std::to_string(bad_packet(2).size()).append("b) became \"inbound/")},
       {},
       [](const Scratch& s, const ProgramResult& r) {
         const std::string log = s.log();
         const char* formats[] = {"ZIP", "ZIP", "7z", "tar", "tar, xz",
                                  "ZIP", "ZIP"};
         for (size_t i = 0; i < s.bundles.size(); ++i) {
           const std::string line = unpacked_line(s.bundles[i], formats[i]);
           EXPECT_TRUE(contains(log, line)) << line << log;
           // Level 1: on the screen too.
           EXPECT_TRUE(contains(r.out, line)) << line;
         }
         // Examined like any other packet, in the same run.
         EXPECT_EQ(count_of(log, "\nProcessing \"inbound/"), 9u);
         EXPECT_EQ(count_of(log, "    1)  Message has no ORIGIN line.\n"), 2u);
         EXPECT_EQ(error_messages(s).size(), 2u);  // the two saved copies
       }});

  rows.push_back(
      {"the new packets' names are taken already: the unpacked ones take "
       "others, and no file is replaced",
       [](Scratch& s) {
         // Every name from now on for a while, which the run's numbers
         // start from.
         const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
         for (uint32_t i = 0; i < 40; ++i) {
           PacketBuilder p = good_packet(100 + static_cast<int>(i));
           s.put(hex8(now + i) + ".Pkt", p);
         }
         s.add(bundle("0000fe01.mo0", bundle_kind::zip_deflated,
                      {{"a.pkt", good_packet(1)}, {"b.pkt", good_packet(2)}}));
       },
       0, {summary_of_bundles(1, 1, 0)}, {},
       [](const Scratch& s, const ProgramResult&) {
         const std::string text = incoming_packets_text(s);
         for (const std::string& m : s.messages)
           EXPECT_EQ(count_of(text, m), 1u);
         size_t files = 0;
         for (const std::string& n : s.files()) files += has_extension(n, ".pkt");
         EXPECT_EQ(files, 42u);
         EXPECT_TRUE(s.lost_messages().empty());
       }});

  rows.push_back(
      {"two bundles holding packets of the same name",
       [](Scratch& s) {
         s.add(bundle("0000fe01.mo0", bundle_kind::zip_deflated,
                      {{"0000C001.pkt", good_packet(1)},
                       {"0000C002.pkt", good_packet(2)}}));
         s.add(bundle("0000fe02.mo0", bundle_kind::zip_stored,
                      {{"0000C001.pkt", good_packet(3)},
                       {"0000C002.pkt", good_packet(4)}}));
       },
       0, {summary_of_bundles(2, 2, 0)}, {}});

  rows.push_back(
      {"a ZIP bundle cut short, a 7z one cut short, a tar one cut in a member",
       [](Scratch& s) {
         Bundle z = bundle("0000fe01.mo0", bundle_kind::zip_deflated,
                           {{"a.pkt", good_packet(1)}, {"b.pkt", good_packet(2)}},
                           fate::set_aside);
         z.bytes = cut(z.bytes, z.bytes.size() / 2);
         s.add(z);
         Bundle seven = bundle("0000fe02.tu0", bundle_kind::seven_zip,
                               {{"a.pkt", good_packet(3)}}, fate::set_aside);
         seven.bytes = cut(seven.bytes, 10);
         s.add(seven);
         Bundle tar = bundle("0000fe03.we0", bundle_kind::tar,
                             {{"a.pkt", good_packet(4)}, {"b.pkt", long_packet()}},
                             fate::set_aside);
         tar.bytes = cut(tar.bytes, 6000);
         s.add(tar);
       },
       0,
       {summary_of_bundles(3, 0, 3)},
       {set_aside_lines("0000fe01.mo0", "ZIP",
                        "ZIP archive without its central directory"),
        set_aside_lines("0000fe02.tu0", "7z", "Damaged 7-Zip archive"),
        set_aside_lines("0000fe03.we0", "tar",
                        "member \"b.pkt\": Truncated tar archive")}});

  rows.push_back(
      {"tar.gz: left for the tosser, since libarchive passes over gzip's "
       "checksum; a flipped byte in a tar.xz: set aside",
       [](Scratch& s) {
         s.add(bundle("0000fe01.mo0", bundle_kind::tar_gzip,
                      {{"a.pkt", good_packet(1)}}, fate::left));
         Bundle xz = bundle("0000fe02.mo0", bundle_kind::tar_xz,
                            {{"a.pkt", long_packet()}}, fate::set_aside);
         xz.bytes[xz.bytes.size() / 2] ^= 0x10;
         s.add(xz);
       },
       0,
       {left_line("0000fe01.mo0", "no archive format that can be read"),
        summary_of_bundles(2, 0, 1)},
       {set_aside_lines("0000fe02.mo0", "xz",
                        "Lzma library error: Corrupted input data")}});

  rows.push_back(
      {"a flipped byte in a member, stored and deflated",
       [](Scratch& s) {
         Bundle stored = bundle("0000fe01.mo0", bundle_kind::zip_stored,
                                {{"a.pkt", good_packet(1)}, {"b.pkt", good_packet(2)}},
                                fate::set_aside);
         stored.bytes = flip_in(stored.bytes, good_packet(2).bytes());
         s.add(stored);
         Bundle deflated = bundle("0000fe02.mo0", bundle_kind::zip_deflated,
                                  {{"a.pkt", long_packet()}}, fate::set_aside);
         // Well inside the compressed data.
         deflated.bytes[deflated.bytes.size() / 3] ^= 0x55;
         s.add(deflated);
       },
       0, {summary_of_bundles(2, 0, 2)},
       {"\nBundle  \"inbound/0000fe01.mo0\" (ZIP) cannot be unpacked: member "
        "\"b.pkt\": ZIP bad CRC: 0x",
        "\nBundle  \"inbound/0000fe02.mo0\" (ZIP) cannot be unpacked: member "
        "\"a.pkt\": ",
        "Renamed to \"inbound/0000fe01.mo0.Bad\".\n",
        "Renamed to \"inbound/0000fe02.mo0.Bad\".\n"}});

  const bool etc_had_it = ::access("/etc/x.pkt", F_OK) == 0;
  rows.push_back(
      {"members named ../x.pkt and /etc/x.pkt: nothing is written outside "
       "the inbound",
       [](Scratch& s) {
         s.add(bundle("0000fe01.mo0", bundle_kind::zip_deflated,
                      {{"a.pkt", good_packet(1)}, {"../x.pkt", good_packet(2)}},
                      fate::set_aside));
         s.add(bundle("0000fe02.mo0", bundle_kind::tar,
                      {{"/etc/x.pkt", good_packet(3)}}, fate::set_aside));
       },
       0, {summary_of_bundles(2, 0, 2)},
       {set_aside_lines("0000fe01.mo0", "ZIP",
                        "member \"../x.pkt\" has a directory in its name"),
        set_aside_lines("0000fe02.mo0", "tar",
                        "member \"/etc/x.pkt\" has a directory in its name")},
       [etc_had_it](const Scratch&, const ProgramResult&) {
         if (!etc_had_it) {
           EXPECT_NE(::access("/etc/x.pkt", F_OK), 0);
         }
       }});

  rows.push_back(
      {"a member that is a link, a directory, no packet, or encrypted",
       [](Scratch& s) {
         BundleMember link;
         link.name = "link.pkt";
         link.kind = BundleMember::type::symbolic_link;
         link.target = "/etc/passwd";
         Bundle b = bundle("0000fe01.mo0", bundle_kind::zip_deflated,
                           {{"a.pkt", good_packet(1)}}, fate::set_aside);
         b.bytes = make_bundle(bundle_kind::zip_deflated,
                               {member("a.pkt", good_packet(1).bytes()), link});
         s.add(b);
         BundleMember hard;
         hard.name = "b.pkt";
         hard.kind = BundleMember::type::hard_link;
         hard.target = "a.pkt";
         Bundle h = bundle("0000fe02.mo0", bundle_kind::tar,
                           {{"a.pkt", good_packet(2)}}, fate::set_aside);
         h.bytes = make_bundle(bundle_kind::tar,
                               {member("a.pkt", good_packet(2).bytes()), hard});
         s.add(h);
         BundleMember dir;
         dir.name = "mail";
         dir.kind = BundleMember::type::directory;
         Bundle d;
         d.name = "0000fe03.mo0";
         d.end = fate::set_aside;
         d.bytes = make_bundle(bundle_kind::zip_stored, {dir});
         s.add(d);
         Bundle text = bundle("0000fe04.mo0", bundle_kind::zip_deflated,
                              {{"a.pkt", good_packet(3)}}, fate::set_aside);
         text.bytes = make_bundle(bundle_kind::zip_deflated,
                                  {member("a.pkt", good_packet(3).bytes()),
                                   member("readme.txt", "Not mail.\n")});
         s.add(text);
         s.add(bundle("0000fe05.mo0", bundle_kind::zip_encrypted,
                      {{"a.pkt", good_packet(4)}}, fate::set_aside));
       },
       0, {summary_of_bundles(5, 0, 5)},
       {set_aside_lines("0000fe01.mo0", "ZIP",
                        "member \"link.pkt\" is a symbolic link"),
        set_aside_lines("0000fe02.mo0", "tar", "member \"b.pkt\" is a hard link"),
        set_aside_lines("0000fe03.mo0", "ZIP", "member \"mail/\" is a directory"),
        set_aside_lines("0000fe04.mo0", "ZIP", "member \"readme.txt\" is no packet"),
        set_aside_lines("0000fe05.mo0", "ZIP", "member \"a.pkt\" is encrypted")}});

  rows.push_back(
      {"bombs past Mail.Max_Bundle_Size: a member that lies about its size, "
       "countless empty members, a bundle larger than the limit itself",
       [](Scratch& s) {
         s.cfg.general.push_back("Mail.Max_Bundle_Size = 1");
         BundleMember zeros;
         zeros.name = "bomb.pkt";
         zeros.zeros = uint64_t{256} << 20;
         Bundle bomb;
         bomb.name = "0000fe01.mo0";
         bomb.end = fate::set_aside;
         bomb.bytes =
             lying_zip(make_bundle(bundle_kind::zip_deflated, {zeros}), 1000);
         s.add(bomb);
         std::vector<BundleMember> empties;
         for (int i = 0; i < 300; ++i)
           empties.push_back(member(std::to_string(i).append(".pkt"), ""));
         Bundle many;
         many.name = "0000fe02.mo0";
         many.end = fate::set_aside;
         many.bytes = make_bundle(bundle_kind::zip_deflated, empties);
         s.add(many);
         std::string noise;
         for (uint32_t x = 1; noise.size() < (1u << 20) + 100;)
           noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
         Bundle large;
         large.name = "0000fe03.mo0";
         large.end = fate::set_aside;
         large.bytes = make_bundle(bundle_kind::zip_stored,
                                   {member("noise.pkt", noise)});
         s.add(large);
         // A small one beside them is unpacked.
         s.add(bundle("0000fe04.mo0", bundle_kind::zip_deflated,
                      {{"a.pkt", good_packet(1)}}));
       },
       0, {summary_of_bundles(4, 1, 3)},
       {set_aside_lines("0000fe01.mo0", "ZIP", "more than 1 megabyte unpacked"),
        set_aside_lines("0000fe02.mo0", "ZIP", "more than 1 megabyte unpacked"),
        set_aside_lines("0000fe03.mo0", "", "it is larger than 1 megabyte")}});

  rows.push_back(
      {"members of names half a megabyte long: their bytes count against "
       "Mail.Max_Bundle_Size, the run keeps a short form of each, and the log "
       "shows only that",
       [](Scratch& s) {
         s.cfg.general.push_back("Mail.Max_Bundle_Size = 16");
         // 64 MB of names in some 10 KiB: each name is kept by the run
         // unless its bytes are counted.
         const std::string a(500000, 'a');
         Bundle names;
         names.name = "0000fe01.mo0";
         names.end = fate::set_aside;
         names.bytes = make_bundle(bundle_kind::tar_xz, 128, [&a](size_t i) {
           return member(a + std::to_string(i) + ".pkt", "x");
         });
         s.add(names);
         // Under the limit, long names and all: unpacked, its names cut.
         Bundle fits = bundle(
             "0000fe02.mo0", bundle_kind::tar_xz,
             {{std::string(100000, 'b') + "1.pkt", good_packet(1)},
              {std::string(100000, 'b') + "2.pkt", good_packet(2)}});
         s.add(fits);
         // Refused for its name, which the reason shows cut.
         s.add(bundle("0000fe03.mo0", bundle_kind::tar,
                      {{std::string(300000, 'c') + "/x.pkt", good_packet(3)}},
                      fate::set_aside));
         // A 7z archive holds every name in one packed header, which its
         // reader unpacks whole before the first member: 40 MB of names
         // (twice that as the reader keeps them) in some 10 KiB.
         Bundle seven;
         seven.name = "0000fe04.mo0";
         seven.end = fate::set_aside;
         const std::string d(1000000, 'd');
         seven.bytes = make_bundle(bundle_kind::seven_zip, 40, [&d](size_t i) {
           return member(d + std::to_string(i) + ".pkt", "x");
         });
         s.add(seven);
       },
       0,
       {set_aside_lines("0000fe01.mo0", "tar, xz",
                        "more than 16 megabytes unpacked"),
        set_aside_lines("0000fe04.mo0", "7z", "more than 16 megabytes unpacked"),
        "\n  Member \"" + std::string(160, 'b') + "...\" (" +
            std::to_string(good_packet(1).size()) + "b) became \"inbound/",
        summary_of_bundles(4, 1, 3)},
       {set_aside_lines("0000fe03.mo0", "tar",
                        "member \"" + std::string(160, 'c') +
                            "...\" has a directory in its name")},
       [](const Scratch& s, const ProgramResult& r) {
         // The run's own needs and the decoder's, not the names'. (The
         // address sanitizer's allocator keeps what was freed for a while,
         // and its peak tells nothing.)
#if !defined(__SANITIZE_ADDRESS__)
         EXPECT_LT(r.peak_kib, 48 * 1024);
#else
         (void)r;
#endif
         const std::string log = s.log();
         EXPECT_LT(log.size(), 32u * 1024);
         for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos;
              at = end + 1)
           EXPECT_LT(end - at, 400u) << log.substr(at, 400);
       }});

  rows.push_back(
      {"archives that hold no packet: an empty ZIP, zero bytes that read as "
       "an empty tar (a transfer broken off)",
       [](Scratch& s) {
         Bundle zip;
         zip.name = "0000fe01.mo0";
         zip.end = fate::set_aside;
         zip.bytes = make_bundle(bundle_kind::zip_deflated, {});
         s.add(zip);
         Bundle zeros;
         zeros.name = "0000fe02.mo0";
         zeros.end = fate::set_aside;
         zeros.bytes = std::string(4096, '\0');
         s.add(zeros);
       },
       0, {summary_of_bundles(2, 0, 2)},
       {set_aside_lines("0000fe01.mo0", "ZIP", "it holds no packet"),
        set_aside_lines("0000fe02.mo0", "tar", "it holds no packet")}});

  rows.push_back(
      {"a format libarchive does not read (ARJ), an empty bundle, a bundle "
       "behind a symbolic link: left for the tosser",
       [](Scratch& s) {
         Bundle arj;
         arj.name = "0000fe01.mo0";
         arj.end = fate::left;
         arj.bytes = std::string("\x60\xEA\x29\x00\x1E\x07\x01\x00\x10\x00\x02",
                                 11) +
                     std::string(60, 'j');
         s.add(arj);
         Bundle empty;
         empty.name = "0000fe02.TU1";
         empty.end = fate::left;
         s.add(empty);
         Bundle real = bundle("elsewhere.zip", bundle_kind::zip_deflated,
                              {{"a.pkt", good_packet(1)}});
         write_file(s.dir.file("elsewhere.zip"), real.bytes);
         EXPECT_EQ(::symlink("../elsewhere.zip", s.in("0000fe03.we0").c_str()), 0);
       },
       0,
       {left_line("0000fe01.mo0", "no archive format that can be read"),
        left_line("0000fe02.TU1", "it is empty"),
        left_line("0000fe03.we0", "a symbolic link"),
        summary_of_bundles(3, 0, 0)},
       {},
       [](const Scratch& s, const ProgramResult& r) {
         // Level 1: on the screen, not on standard error.
         EXPECT_TRUE(contains(r.out, left_line("0000fe02.TU1", "it is empty")));
         EXPECT_FALSE(contains(r.err, "Bundle  "));
         EXPECT_EQ(::unlink(s.dir.file("elsewhere.zip").c_str()), 0);
       }});

  rows.push_back(
      {"Mail.Unpack_Bundles off: bundles are no concern of the run",
       [](Scratch& s) {
         s.cfg.set("Mail.Unpack_Bundles", "Mail.Unpack_Bundles = n");
         s.add(bundle("0000fe01.mo0", bundle_kind::zip_deflated,
                      {{"a.pkt", good_packet(1)}}, fate::left));
         s.put("0000C001.pkt", good_packet(2));
       },
       0,
       {"\nVyx ended successfully.\n3 messages (0 bad) in 1 packet.  "
        "Processed in "},
       {},
       [](const Scratch& s, const ProgramResult&) {
         EXPECT_FALSE(contains(s.log(), "undle"));
       }});

  rows.push_back(
      {"a disk too small for a packet of the bundle: it is left as it was, "
       "code 34",
       [](Scratch& s) {
         s.add(bundle("0000fe01.mo0", bundle_kind::zip_deflated,
                      {{"a.pkt", good_packet(1)}, {"b.pkt", long_packet()}},
                      fate::left));
       },
       34,
       {"\nCould not write packet \"inbound/.vyx.0000fe01.mo0.2.part\": File "
        "too large.\nBundle  \"inbound/0000fe01.mo0\" left unchanged.\n",
        summary_of_bundles(1, 0, 0)},
       {"\nVyx ended UNSUCCESSFULLY.\n"}, nullptr,
       limit_file_size(8192, SIG_IGN)});

  rows.push_back(
      {"an inbound the run may not write: the bundle is left as it was, "
       "code 34",
       [](Scratch& s) {
         s.add(bundle("0000fe01.mo0", bundle_kind::zip_deflated,
                      {{"a.pkt", good_packet(1)}}, fate::left));
         s.open_to_all();
         ::chmod(s.in("").c_str(), 0555);
       },
       34,
       {"\nCould not rename \"inbound/0000fe01.mo0\" to "
        "\"inbound/.vyx.0000fe01.mo0.bundle\": Permission denied.\nBundle  "
        "\"inbound/0000fe01.mo0\" left unchanged.\n"},
       {},
       [](const Scratch& s, const ProgramResult&) {
         ::chmod(s.in("").c_str(), 0777);
       },
       become_nobody});
  return rows;
}

// more comes after check_bundles because some rows change the directory in it: one removes
// elsewhere.zip, another restores the inbound's mode.
TEST(Bundles, EachEndsRightAndEveryMessageIsThereOnce) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    Scratch s;
    row.arrange(s);
    ProgramResult r = s.run(row.child);
    EXPECT_EQ(r.exit_code, row.code) << r.err;
    const std::string log = s.log();
    for (const std::string& line : row.log_lines)
      EXPECT_TRUE(contains(log, line)) << "not in the log: " << line << "\n"
                                       << log;
    for (const std::string& line : row.err_lines)
      EXPECT_TRUE(contains(r.err, line)) << "not on standard error: " << line
                                         << "\n"
                                         << r.err;
    check_bundles(s);
    if (row.more) row.more(s, r);
  }
}

std::string foreign_line(const std::string& name) {
  return "\nFile    \"inbound/" + name + "\" left as it is: no work file of Vyx.\n";
}

TEST(Bundles, ReceivedWorkNamesAreLeftAloneAndTheRealBundlesUnpacked) {
  // What a sender can have the mailer write: the work names of a bundle
  // beside that bundle, or of none.
  Scratch s;
  s.add(bundle("0000fe01.mo0", bundle_kind::zip_deflated,
               {{"a.pkt", good_packet(1)}, {"b.pkt", bad_packet(2)}}));
  s.receive(".vyx.0000fe01.mo0.bundle", "Bytes of no known format.\n");
  s.add(bundle("0000fe02.TU1", bundle_kind::tar, {{"c.pkt", good_packet(3)}}));
  s.receive(".vyx.0000fe02.TU1.1.part", good_packet(4).bytes());
  s.receive(".vyx.0000fe02.TU1.done", "");
  s.receive(".vyx.0000fe03.we0.1.part", good_packet(5).bytes());
  s.receive(".vyx.0000fe04.th0.done", "Done?\n");
  s.receive(".vyx.0000fe05.fr0.1.bundle", bundle("x", bundle_kind::zip_stored,
                                                 {{"d.pkt", good_packet(6)}})
                                              .bytes);

  // A trial first, which changes nothing, the journal's file included.
  const std::vector<std::string> before = s.files();
  ProgramResult trial = s.run(nullptr, {"-n"});
  EXPECT_EQ(trial.exit_code, 0) << trial.err;
  EXPECT_EQ(s.files(), before);
  for (const char* fault : {"Could not rename", "Could not delete", "journal"})
    EXPECT_FALSE(contains(s.log(), fault)) << s.log();
  EXPECT_EQ(::access(s.dir.file("Vyx.Bdl").c_str(), F_OK), -1);

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run == 1 ? "the first run" : "the run after it");
    const size_t from = s.log().size();
    ProgramResult r = s.run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string log = s.log().substr(from);
    // One line for each, every run.
    for (const auto& [name, bytes] : s.foreign)
      EXPECT_EQ(count_of(log, foreign_line(name)), 1u) << name << "\n" << log;
    if (run == 1) {
      EXPECT_TRUE(contains(log, unpacked_line(s.bundles[0], "ZIP"))) << log;
      EXPECT_TRUE(contains(log, unpacked_line(s.bundles[1], "tar"))) << log;
      EXPECT_TRUE(contains(log, summary_of_bundles(2, 2, 0))) << log;
    }
    for (const char* fault : {"Could not rename", "Could not delete", "journal"})
      EXPECT_FALSE(contains(log, fault)) << log;
    check_bundles(s);
  }
  // Nothing the journal still needs.
  EXPECT_EQ(::access(s.dir.file("Vyx.Bdl").c_str(), F_OK), -1);
}

// The lines that tell of messages and the run, sorted, without the names
// of the packets they came in.
std::vector<std::string> message_lines(const std::string& log) {
  // Reduces a log to what should not depend on how the packets arrived. The lines are sorted
  // because unpacked packets get new names and may be examined in another order than bare ones.
  std::vector<std::string> lines;
  size_t at = 0;
  bool in_stats = false;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    // The last line may lack its newline; it then ends with the text, and the next position lies
    // past the end and stops the loop.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    at = end + 1;
    // Set before the test below, so the heading is kept as well, and not cleared again: everything
    // from there to the end of the log counts.
    if (line == "Error statistics:") in_stats = true;
    // Kept are the problem lines, the indented details under them, the totals and the statistics.
    // The "  Member" lines are indented too but exist for bundles alone, so they are left out, as
    // are the lines that name a packet file.
    if (line.rfind("Problem with message ", 0) == 0 ||
        (line.rfind("  ", 0) == 0 && line.rfind("  Member ", 0) != 0) ||
        line.find(" messages (") != std::string::npos || in_stats) {
      // A second more or less is no difference in what was done.
      size_t took = line.find("  Processed in ");
      // From "3 messages (0 bad) in 1 packet.  Processed in ..." this keeps the part up to the
      // full stop. Where the words do not occur, took is npos and the whole line is kept.
      lines.push_back(line.substr(0, took));
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(Bundles, UnpackedPacketsAreExaminedAsBarePacketsAre) {
  // Mail answered and saved, a packet cut short (its last message given
  // its NUL: the ending is tolerated), one with a byte after its end, a
  // damaged one;
  // once as bare packets, once in a bundle; both with and without -t.
  MessageFields nameless = good_echo_message("FIDO.TEST", "Who am I?\r", "2:200/7");
  nameless.fromUserName = "";
  PacketBuilder answered;
  answered.message(good_echo_message("FIDO.TEST")).message(nameless).terminator();
  PacketBuilder damaged;
  damaged.message(good_echo_message("FIDO.TEST", "Cut.\r")).cut(5);
  PacketBuilder ends_wrong;
  ends_wrong.message(good_echo_message("FIDO.TEST", "Junk after.\r"))
      .terminator()
      .raw("\x01");
  PacketBuilder grunged;
  grunged.message(good_echo_message("FIDO.TEST", "Garbage.\r"))
      .raw(std::string("\x02\x00garbage", 9));
  const std::vector<std::pair<std::string, PacketBuilder>> packets = {
      {"0000C001.pkt", answered}, {"0000C002.pkt", bad_packet(1)},
      {"0000C003.pkt", damaged}, {"0000C004.pkt", ends_wrong},
      {"0000C005.pkt", grunged}};
  for (bool test_mode : {false, true}) {
    SCOPED_TRACE(test_mode ? "test mode" : "a normal run");
    std::vector<std::string> args;
    if (test_mode) args.push_back("-t");
    Scratch bare;
    bare.cfg.general.push_back("Ignore_Illegal_Packet_Ending = y");
    for (const auto& [name, p] : packets) bare.put(name, p);
    ProgramResult a = bare.run(nullptr, args);
    Scratch bundled;
    bundled.cfg.general.push_back("Ignore_Illegal_Packet_Ending = y");
    bundled.add(bundle("0000fe01.mo0", bundle_kind::zip_deflated, packets));
    ProgramResult b = bundled.run(nullptr, args);
    EXPECT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(b.exit_code, a.exit_code) << b.err;
    EXPECT_EQ(message_lines(bundled.log()), message_lines(bare.log()));
    EXPECT_TRUE(contains(bundled.log(), summary_of_bundles(1, 1, 0, 1)));
    EXPECT_EQ(count_of(bundled.log(), "\nProcessing \"inbound/"),
              count_of(bare.log(), "\nProcessing \"inbound/"));
    EXPECT_EQ(count_of(bundled.log(), "does not end with 0x0000."),
              count_of(bare.log(), "does not end with 0x0000."));
    EXPECT_GE(count_of(bare.log(), "does not end with 0x0000."), 1u);
    // The damaged one set aside like a bare one, under its new name.
    auto bad_files = [](const Scratch& s) {
      size_t n = 0;
      for (const std::string& f : s.files()) n += has_extension(f, ".bad");
      return n;
    };
    EXPECT_EQ(bad_files(bare), 1u);
    EXPECT_EQ(bad_files(bundled), 1u);
    // The same notices, and none sent in test mode.
    std::vector<std::string> made_a, made_b;
    for (const ReadMessage& m : error_messages(bare))
      made_a.push_back(m.toUserName + " / " + m.subject);
    for (const ReadMessage& m : error_messages(bundled))
      made_b.push_back(m.toUserName + " / " + m.subject);
    std::sort(made_a.begin(), made_a.end());
    std::sort(made_b.begin(), made_b.end());
    EXPECT_EQ(made_b, made_a);
    EXPECT_FALSE(made_a.empty());
    // The same statistics: the nodes' failures and the run's totals.
    const std::string sta_a = read_file(bare.dir.file("Vyx.Sta"));
    const std::string sta_b = read_file(bundled.dir.file("Vyx.Sta"));
    EXPECT_EQ(stat_file_records(sta_b), stat_file_records(sta_a));
    EXPECT_FALSE(stat_file_records(sta_a).empty());
    stat_header ha = stat_file_header(sta_a), hb = stat_file_header(sta_b);
    EXPECT_EQ(hb.packets, ha.packets);
    EXPECT_EQ(hb.messages, ha.messages);
    EXPECT_EQ(hb.bad_messages, ha.bad_messages);
    EXPECT_EQ(hb.bad_packets, ha.bad_packets);
    EXPECT_EQ(hb.bytes, ha.bytes);
  }
}

// Mail set aside is told after the summary even at the quietest levels, on
// the screen and in the log, whatever the exit code; a run that set nothing
// aside has no such line.
TEST(Bundles, WhatWasSetAsideIsToldAtLevelZero) {
  PacketBuilder damaged;
  damaged.message(good_echo_message("FIDO.TEST", "Cut.\r")).cut(5);
  struct Case {
    const char* name;
    std::function<void(Scratch&)> fill;
    std::string line;  // "" when none is due
  };
  const std::string advice =
      " set aside: ask the links that sent them to send them again.\n";
  const std::vector<Case> cases = {
      {"a damaged packet, a bundle cut short, a good packet",
       [&](Scratch& s) {
         s.put("0000C001.pkt", damaged);
         Bundle z = bundle("0000fe01.mo0", bundle_kind::zip_deflated,
                           {{"a.pkt", good_packet(1)}}, fate::set_aside);
         z.bytes = cut(z.bytes, z.bytes.size() / 2);
         s.add(z);
         s.put("0000C002.pkt", good_packet(2));
       },
       "\n1 packet and 1 bundle" + advice},
      {"two damaged packets, one of them in a bundle",
       [&](Scratch& s) {
         s.put("0000C001.pkt", damaged);
         s.add(bundle("0000fe01.mo0", bundle_kind::zip_deflated,
                      {{"a.pkt", damaged}, {"b.pkt", good_packet(1)}}));
       },
       "\n2 packets and 0 bundles" + advice},
      {"only good mail, bare and bundled",
       [&](Scratch& s) {
         s.put("0000C001.pkt", good_packet(1));
         s.add(bundle("0000fe01.mo0", bundle_kind::zip_deflated,
                      {{"a.pkt", good_packet(2)}}));
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    s.cfg.set("Log.Level", "Log.Level = 0");
    s.cfg.set("Log.Screen_Level", "Log.Screen_Level = 0");
    c.fill(s);
    ProgramResult r = s.run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string log = s.log();
    if (c.line.empty()) {
      EXPECT_FALSE(contains(r.err + r.out, "set aside:")) << r.err;
      EXPECT_FALSE(contains(log, "set aside:")) << log;
      continue;
    }
    // Right after the bundles' line, before the blank line that ends it.
    EXPECT_TRUE(contains(r.err, " not unpacked.\n" + c.line.substr(1) + "\n"))
        << r.err;
    EXPECT_TRUE(contains(log, c.line)) << log;
    EXPECT_EQ(count_of(log, "set aside: ask"), 1u) << log;
  }
}

// What the bundles gave, tossed by a tosser no one here wrote, packet by
// packet: every message read, no fault.
TEST(Bundles, CrashmailTossesWhatTheBundlesGave) {
  if (crashmail_binary().empty()) GTEST_SKIP() << "crashmail is not installed";
  Scratch s;
  // Asks for the error statistics as mail, which gives the run a second packet of its own to be
  // tossed.
  s.cfg.set("Mail.Error_Stats", "Mail.Error_Stats = y");
  s.add(bundle("0000fe01.mo0", bundle_kind::zip_deflated,
               {{"a.pkt", good_packet(1)}, {"b.PKT", bad_packet(2)}}));
  s.add(bundle("0000fe02.TU1", bundle_kind::seven_zip,
               {{"c.pkt", good_packet(3)}}));
  s.add(bundle("0000fe03.we0", bundle_kind::tar, {{"d.pkt", good_packet(4)}}));
  ProgramResult r = s.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Makes sure first that every bundled message is in a packet, so that the counts below are about
  // complete mail.
  check_bundles(s);
  size_t tossed = 0, messages = 0;
  for (const std::string& n : s.files()) {
    if (!has_extension(n, ".pkt")) continue;
    const std::string bytes = read_file(s.in(n));
    ReadPacket p = read_packet(bytes);
    ASSERT_TRUE(p.ok) << n << ": " << p.error;
    Toss t = toss_with_crashmail(bytes);
    EXPECT_TRUE(t.clean()) << n << "\n" << t.log;
    EXPECT_EQ(t.read, static_cast<int>(p.messages.size())) << n;
    ++tossed;
    messages += p.messages.size();
  }
  // Four packets from the bundles, one error packet with the saved copy,
  // one with the error statistics.
  EXPECT_EQ(tossed, 6u);
  // Twelve in all: three for each of the good packets 1, 3 and 4, one for the bad packet, one
  // saved copy of it and one message of statistics.
  EXPECT_EQ(messages, 3u + 1u + 3u + 3u + 1u + 1u);
}

}  // namespace
}  // namespace vyx::testing
