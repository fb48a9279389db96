// vyx-fuzz-seeds: writes the seed corpus of the fuzz targets from the
// project's own builders (the packet builder, the configuration text of the
// tests, the statistics file encoder), one small file per seed:
//
//   vyx-fuzz-seeds DIR SOURCE_DIR
//
// makes DIR/packet, DIR/config, DIR/template, DIR/statfile, DIR/bundle and
// DIR/nodelist
// (small bundles made with libarchive's writer); SOURCE_DIR
// gives the shipped example configuration and template. Packets of
// realistic traffic come from vyx-make-packets (fuzz/make-corpus.sh).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/statfile.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/packet_builder.h"
#include "tests/support/stat_files.h"
#include "tests/support/config_test_support.h"

namespace {

using namespace vyx;
using namespace vyx::testing;
namespace fs = std::filesystem;

// Set once by main before the first call of seed, which puts it in front of each path it writes. A
// new group of seeds has to be called after that assignment.
std::string out_dir;

void seed(const std::string& target, const std::string& name,
          const std::string& bytes) {
  // The directory is made on demand, so a target with no seeds gets none, and a second run into
  // the same DIR replaces files of the same name. Binary mode keeps CR, LF and Ctrl-Z as the
  // builders made them.
  fs::create_directories(out_dir + "/" + target);
  std::ofstream f(out_dir + "/" + target + "/" + name, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A path that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// An echo message dated the fuzz machine's day, passing every check.
MessageFields good(const std::string& area = "FIDO.TEST",
                   const std::string& body = "Hello there.\r",
                   const std::string& origin = "2:200/5") {
  MessageFields m = good_echo_message(area, body, origin);
  m.dateTime = fuzzing::fuzz_date_time;
  return m;
}

// The text of `m` with `from` replaced by `to` (the first occurrence).
MessageFields edited(MessageFields m, const std::string& from,
                     const std::string& to) {
  size_t at = m.text.find(from);
  // When `from` is not in the text, the message comes back as it was. The strings bad_messages
  // passes must therefore match the text of good_echo_message byte for byte, or the seed is just
  // another good message.
  if (at != std::string::npos) m.text.replace(at, from.size(), to);
  return m;
}

// Echo mail failing each kind of check, a few per message.
std::vector<MessageFields> bad_messages() {
  // Callers number these messages by position: packet_seeds names them bad-1.pkt to bad-22.pkt and
  // template_seeds uses the same numbers after "-m". Append new ones at the end to keep the
  // existing names.
  std::vector<MessageFields> v;
  MessageFields m = good();
  m.fromUserName = "";
  // 40 characters are more than the 36 bytes, NUL included, that a packed message allows for a
  // name; the 80 of the subject below exceed its 72 in the same way.
  m.toUserName = std::string(40, 'T');
  v.push_back(m);
  m = good();
  m.subject = std::string(80, 's');
  m.dateTime = "32 Foo 99  12:00";
  v.push_back(m);
  m = good();
  m.dateTime = "01 Jan 25  00:00:00";  // a year old
  m.fromUserName = "Bell\x07";
  v.push_back(m);
  m = good();
  m.dateTime = "05 Jan 26 00:00:00";  // one space, days ahead
  v.push_back(m);
  v.push_back(edited(good(), "Hello there.\r", "Bell \x07 in text\r"));
  v.push_back(edited(good(), " * Origin: A test system (2:200/5)\r", ""));
  v.push_back(edited(good(), " * Origin: A test system (2:200/5)\r",
                     " * Origin: One (2:200/5)\r * Origin: Two (2:200/6)\r"));
  v.push_back(edited(good(), "(2:200/5)", "(200/5)"));
  v.push_back(edited(good(), "(2:200/5)", "(no address)"));
  // The Origin line now gives another zone, a point and a domain, while the MSGID still names
  // 2:200/5.
  v.push_back(edited(good(), "(2:200/5)", "(9:200/5.7@elsewhere)"));
  v.push_back(edited(good(), " * Origin: A test system",
                     " * Origin: " + std::string(100, 'o')));
  v.push_back(edited(good(), "--- Test 1.0\r",
                     "--- Test 1.0\r * Origin: Gate (1:1/1)\r"));
  // The added addresses run downwards and name 100/1 twice, so both the order and the uniqueness
  // of the list are broken.
  v.push_back(
      edited(good(), "SEEN-BY: 200/5\r", "SEEN-BY: 200/5 100/1 100/1 50/7\r"));
  v.push_back(edited(good(), "SEEN-BY: 200/5\r", "SEEN-BY:\r"));
  v.push_back(edited(good(), "SEEN-BY: 200/5\r", ""));
  v.push_back(edited(good(), "SEEN-BY: 200/5\r",
                     "SEEN-BY: 200/5 " + std::string(90, '7') + "\r"));
  v.push_back(edited(good(), "\x01PATH: 200/5\r", "\x01PATH: 2:200/5.1\r"));
  v.push_back(edited(good(), "\x01PATH: 200/5\r", ""));
  v.push_back(edited(good(), "\x01PATH: 200/5\r",
                     "\x01PATH: 200/5\rText after the path\r"));
  v.push_back(edited(good(), "\x01MSGID: 2:200/5 1a2b3c4d\r",
                     "\x01MSGID: 3:300/3.3@othernet 12345678\r"));
  m = good("FIDO.TEST", std::string(200, 'x') + "\r");
  // Neither the x nor the y lines hold "---", so find stops at the tear line each time and the new
  // line goes right above it. Sixty lines of 151 bytes add 9060 bytes to the body of 201.
  for (int i = 0; i < 60; ++i)
    m.text.insert(m.text.find("---"), std::string(150, 'y') + "\r");
  v.push_back(m);  // longer than the area's Message.Length
  m = good("OTHER.AREA");
  m.text = edited(m, " * Origin: A test system (2:200/5)\r", "").text;
  v.push_back(m);
  return v;
}

void packet_seeds() {
  PacketBuilder p;
  p.message(good())
      .message(net_message())
      .message(good("OTHER.AREA", "Hi.\r", "1:2/3.4@fidonet"))
      .terminator();
  seed("packet", "good.pkt", p.bytes());

  PacketBuilder bad;
  for (const MessageFields& m : bad_messages()) bad.message(m);
  bad.terminator();
  seed("packet", "every-check-fails.pkt", bad.bytes());
  std::vector<MessageFields> each = bad_messages();
  // The same messages again, one to a packet, so that each is also met without the others around
  // it.
  for (size_t i = 0; i < each.size(); ++i) {
    PacketBuilder one;
    one.message(each[i]).terminator();
    seed("packet", "bad-" + std::to_string(i + 1) + ".pkt", one.bytes());
  }

  PacketBuilder empty;
  empty.terminator();
  seed("packet", "empty.pkt", empty.bytes());
  PacketBuilder short_header;
  // No message and no terminator are added, so the cut falls in the packet header.
  short_header.cut(1);
  seed("packet", "short.pkt", short_header.bytes());

  HeaderFields zoneless;
  // With a zero origin zone, the copy vyx writes may differ from the packet in more than the
  // product code: check_packet_kept accepts the system's zone there.
  zoneless.origZone = 0;
  PacketBuilder z(zoneless);
  z.message(good()).terminator();
  seed("packet", "zone-0.pkt", z.bytes());
  HeaderFields own;
  // 0xA3 is the mark vyx puts on packets it has written. packet_target exempts such a packet from
  // its rule that a run ending with 0 must not leave the input unchanged.
  own.prodCode = 0xA3;
  PacketBuilder o(own);
  o.message(good()).terminator();
  seed("packet", "own.pkt", o.bytes());

  PacketBuilder cut;
  // There is no terminator, so the cut falls in the last message; the netmail before it stays
  // whole.
  cut.message(net_message()).message(good()).cut(7);
  seed("packet", "cut-in-text.pkt", cut.bytes());
  PacketBuilder junk;
  junk.message(good()).terminator().raw("junk after the end");
  seed("packet", "junk-after-end.pkt", junk.bytes());
  PacketBuilder padded;
  padded.message(good()).terminator().raw(std::string(40, '\0'));
  seed("packet", "zero-padding.pkt", padded.bytes());
  MessageFields no_nul = net_message();
  // Without its NUL the text runs on to the next zero byte. Before another message that is the
  // high byte of its type word (02 00), so what follows is read from the wrong place. In the
  // second packet it is the first byte of the terminator, which leaves a single zero byte.
  no_nul.text_nul = false;
  PacketBuilder lost;
  lost.message(no_nul).message(good()).terminator();
  seed("packet", "text-without-nul.pkt", lost.bytes());
  PacketBuilder lost_last;
  lost_last.message(good()).message(no_nul).terminator();
  seed("packet", "last-text-without-nul.pkt", lost_last.bytes());
  PacketBuilder type3;
  type3.message(good())
      .raw("\x03\x00")
      .raw(message_bytes(good()).substr(2))
      .terminator();
  seed("packet", "type-3.pkt", type3.bytes());

  // Messages across the 65 500-byte buffer loads.
  PacketBuilder big;
  // Three bodies of 20 001 bytes come to 60 003, so the 65 500-byte mark falls inside the text of
  // the fourth message.
  for (int i = 0; i < 4; ++i)
    big.message(good("FIDO.TEST", std::string(20000, 'b') + "\r"));
  big.message(good()).terminator();
  seed("packet", "across-buffers.pkt", big.bytes());
}

void config_seeds(const std::string& source) {
  const std::string& sep = fuzzing::file_separator;
  seed("config", "every-check.cfg", fuzzing::every_check_config(false));
  seed("config", "every-check-other-half.cfg",
       fuzzing::every_check_config(true));
  seed("config", "example.cfg", slurp(source + "/examples/Vyx.Cfg"));
  ConfigText c;
  seed("config", "minimal.cfg", c.text());

  // Indirect files: the sets in "1", a node list in "2" read from "1".
  ConfigText split;
  split.sets = {"@1"};
  split.general.push_back("Ignore_Pkt_To = 2:280/50 51 3:1/1.5 @2");
  // The number forms are mixed on purpose here: ranges, hexadecimal, a leading zero, quoted
  // characters and a quote escaped by a backtick.
  seed("config", "indirect.cfg",
       split.text() + sep +
           "Names = 0x80 to 0xFF, 'a' to 'z', '`''\n"
           "Zones = 1 to 6, 0x07, 010\n" +
           sep + "1:2/3 4 .5\n");
  // The configuration reads "1", whose only line reads "1" again; followed without a limit, this
  // would never end.
  ConfigText self;
  self.general.push_back("@1");
  seed("config", "self-include.cfg", self.text() + sep + "@1\n");

  ConfigText areas;
  areas.general.push_back("Ignore_Pkt_From = 2:200/5");
  areas.general.push_back("Ignore_Illegal_Packet_Ending = y");
  areas.defaults.push_back("System.Private_Net = 12345");
  areas.tail =
      "area:\nEchoes = FIDO.TEST, OTHER.AREA\n"
      "Info_Message.Pass_Subject = \"Quoted `\" subject\"\n"
      "Message.Length = 8192 IS\nDate.Old = 0\nOrigin.Zones = Zones S\n"
      "area:\nEchoes = R24\nPath.Max_Nodes = 200\n";
  seed("config", "areas.cfg", areas.text());

  ConfigText missing;
  missing.remove("System.Zone").set("Log.Level", "Log.Level = 9");
  seed("config", "errors.cfg", missing.text() + "Unknown.Key = 1\n");
  ConfigText no_template;
  no_template.set("Info_Message.Pass_File",
                  "Info_Message.Pass_File = Missing.Tpl");
  seed("config", "missing-template.cfg", no_template.text());
  // Each LF becomes CR LF. The Ctrl-Z near the end is not followed by "@@", so it is not a
  // file_separator and the text after it stays in the same file.
  seed("config", "dos-text.cfg", [] {
    std::string t = fuzzing::every_check_config(false), dos;
    for (char ch : t) {
      if (ch == '\n') dos += '\r';
      dos += ch;
    }
    return dos + "\x1A" + "ignored after Ctrl-Z";
  }());
}

void template_seeds(const std::string& source) {
  const std::string& sep = fuzzing::file_separator;
  std::vector<MessageFields> msgs = bad_messages();
  // The literal is broken after \x1A because a hexadecimal escape takes every hex digit that
  // follows, and "after" begins with two.
  const std::string templates[] = {
      fuzzing::every_token_template, slurp(source + "/examples/Pass.Tpl"),
      std::string(300, 'L') + "&why.&body." + std::string(300, 'M') + "\n",
      "&routing.&ROUTING.&Subject.&flags.&&&from&from.\r\n\x1A"
      "after",
      ""};
  for (size_t t = 0; t < std::size(templates); ++t)
    for (size_t i = t; i < msgs.size(); i += std::size(templates)) {
      MessageFields m = msgs[i];
      // The product is cut to 16 bits, so the flags vary from message to message: 0x8181 for the
      // first, 0x0302 for the second, 0x8483 for the third.
      m.attribute = static_cast<uint16_t>(0x8181 * (i + 1));
      // "\x01" stands apart from "CTRL" because C is a hex digit and would be read into the
      // escape. Messages without the plain body, such as the fifth and the very long one, pass
      // through unchanged.
      m.text = edited(m, "Hello there.\r",
                      "\x01"
                      "CTRL kludge\rHello \x01 there.\r")
                   .text;
      seed("template",
           "t" + std::to_string(t + 1) + "-m" + std::to_string(i + 1),
           templates[t] + sep + message_bytes(m));
    }
  MessageFields big = good("FIDO.TEST", std::string(8000, 'q') + "\r");
  seed("template", "long-message",
       std::string(fuzzing::every_token_template) + sep + message_bytes(big));
}

void statfile_seeds() {
  stat_header h;
  // The values are in the order of struct tm, with months from 0 and years from 1900: Friday 2
  // January 2026, 03:04:05. The end is Thursday 31 December 2026, 23:58:59, with the daylight
  // saving flag set.
  h.period_start = {5, 4, 3, 2, 0, 126, 5, 1, 0};
  h.period_end = {59, 58, 23, 31, 11, 126, 4, 364, 1};
  // Above the largest signed 32-bit number, as the 70000 messages are above the largest 16-bit
  // one, so a field read too narrow or as signed shows.
  h.bytes = 3000000000u;
  h.messages = 70000;
  h.bad_messages = 12;
  h.packets = 34;
  h.runs = 7;
  auto node = [](uint16_t z, uint16_t n, uint16_t f, uint16_t pt,
                 uint16_t info) {
    node_stat s;
    s.zone = z, s.net = n, s.node = f, s.point = pt;
    for (size_t i = 0; i < stat_counter_count; ++i)
      s.counters[i] = static_cast<uint16_t>(info * (i + 1));
    s.counters[counter_info] = info;
    return s;
  };
  seed("statfile", "header-only.sta", stat_file_bytes(h, {}));
  // 2:200/5 comes twice, with another node between, and one record has an address of zeros.
  seed("statfile", "few.sta",
       stat_file_bytes(h, {node(2, 200, 5, 0, 3), node(0, 0, 0, 0, 1),
                           node(1, 2, 3, 4, 65535), node(2, 200, 5, 0, 1)}));
  std::vector<node_stat> many;
  // The node number is the loop index, so no address repeats; every fifth record has all its
  // counters at zero.
  for (uint16_t i = 0; i < 1900; ++i)
    many.push_back(node(static_cast<uint16_t>(1 + i % 6),
                        static_cast<uint16_t>(i * 7), static_cast<uint16_t>(i),
                        0, static_cast<uint16_t>(i % 5)));
  seed("statfile", "two-blocks.sta", stat_file_bytes(h, many));
  // Dropping the first byte shifts every field and leaves a size that is not a header and whole
  // records.
  seed("statfile", "wrong-size.sta",
       stat_file_bytes(h, {node(2, 200, 5, 0, 1)}).substr(1));
  seed("statfile", "short.sta", stat_file_bytes(h, {}).substr(0, 20));
}

// Small bundles of every kind the tests make, good and bad, and what is no
// bundle at all.
void bundle_seeds() {
  PacketBuilder one;
  one.message(good()).terminator();
  PacketBuilder two;
  two.message(good("FIDO.TEST", "Second.\r")).message(net_message()).terminator();
  const std::vector<BundleMember> packets = {member("a.pkt", one.bytes()),
                                             member("B.PKT", two.bytes())};
  for (bundle_kind k :
       {bundle_kind::zip_deflated, bundle_kind::zip_stored, bundle_kind::zip64,
        bundle_kind::seven_zip, bundle_kind::tar, bundle_kind::tar_gzip,
        bundle_kind::tar_xz})
    seed("bundle", std::string(bundle_kind_name(k)) + ".bin",
         make_bundle(k, packets));
  seed("bundle", "encrypted.zip",
       make_bundle(bundle_kind::zip_encrypted, {member("a.pkt", one.bytes())}));
  seed("bundle", "no-packet.zip",
       make_bundle(bundle_kind::zip_deflated,
                   {member("a.pkt", one.bytes()), member("read.me", "text")}));
  seed("bundle", "outside.tar",
       make_bundle(bundle_kind::tar, {member("../x.pkt", one.bytes())}));
  BundleMember link;
  link.name = "link.pkt";
  link.kind = BundleMember::type::symbolic_link;
  link.target = "a.pkt";
  seed("bundle", "link.zip",
       make_bundle(bundle_kind::zip_stored, {member("a.pkt", one.bytes()), link}));
  std::vector<BundleMember> empties;
  for (int i = 0; i < 260; ++i) empties.push_back(member(std::to_string(i) + ".pkt", ""));
  seed("bundle", "many-empty.zip", make_bundle(bundle_kind::zip_deflated, empties));
  BundleMember zeros;
  zeros.name = "bomb.pkt";
  // 2 MiB of zero bytes, which deflate shrinks to a few kilobytes: a small input that unpacks to a
  // large member.
  zeros.zeros = 2u << 20;
  seed("bundle", "bomb.zip", make_bundle(bundle_kind::zip_deflated, {zeros}));
  const std::string zip = make_bundle(bundle_kind::zip_deflated, packets);
  // A zip keeps its central directory at the end, so the first half has local entries but no
  // directory.
  seed("bundle", "cut.zip", zip.substr(0, zip.size() / 2));
  std::string flipped = make_bundle(bundle_kind::zip_stored, packets);
  // The members must be stored, not deflated, for find to meet the packet's own bytes. One flipped
  // bit leaves all sizes right and makes the member's CRC wrong.
  flipped[flipped.find(one.bytes()) + 20] ^= 1;
  seed("bundle", "flipped.zip", flipped);
  seed("bundle", "empty-archive.zip", make_bundle(bundle_kind::zip_deflated, {}));
  // The length 6 is given because the bytes include a zero, which would end a plain literal. "arj"
  // is added separately since its "a" would be read as part of \x07.
  seed("bundle", "arj.bin", std::string("\x60\xEA\x29\x00\x1E\x07", 6) + "arj");
  seed("bundle", "empty.bin", "");
}

}  // namespace

// Nodelists: the machine's own, one of every kind of line and damage, one
// of long lines and names, and a larger one of many nets.
void nodelist_seeds() {
  seed("nodelist", "sample.lst", fuzzing::nodelist_sample);
  // Nodes come before any zone and after a Host line whose net is no number, so they have no full
  // address. 70000 does not fit 16 bits, node 5 is listed twice, line endings are mixed, and the
  // last line has none.
  seed("nodelist", "damaged.lst",
       ";S header\r\n"
       ",1,Before,Zone,Lost,1,300\r\n"
       "Zone,2,Z,Z,Zoe,1,300\r\n"
       "Boss,2:200/5\r\n"
       "Host,2x0,Bad,Net,Hans,1,300\r\n"
       ",3,Lost,In,Net,1,300\r\n"
       "Host,200,Net,Here,Hans,1,300\r\n"
       ",0,Zero,X,Y,1,300\r\n"
       ",70000,Big,X,Y,1,300\r\n"
       ",8,Short,X\r\n"
       ",9,Ctl,X,Bad\x01Name,1,300\r\n"
       ",5,Twice,X,First,1,300\r\n"
       ",5,Twice,X,Second,1,300\r\n"
       "\r\n\n\r"
       "hold,6,Case,X,Lower_Keyword,1,300\n"
       ",7,No,End,Of_Line");
  // Node 7 follows the overlong lines, so a reader that loses its place in one of them misses it.
  seed("nodelist", "long.lst",
       "Zone,2,Z,Z,Zoe\r\nHost,200,N,N,H\r\n,5,X,Y," + std::string(80, 'n') +
           ",1,300," + std::string(3000, 'F') + "\r\n,6,X,Y," +
           std::string(1100, 's') + "\r\n;" + std::string(2000, 'c') +
           "\r\n,7,X,Y,After\r\n\x1Atrailing bytes");
  std::string many = "Zone,2,Z,Z,Zoe\r\n";
  // Forty nets of 25 nodes give 1000 nodes. In each net 10 and 20 are hubs, 7, 14 and 21 are
  // private, and the rest have an empty keyword.
  for (int net = 1; net <= 40; ++net) {
    many += "Host," + std::to_string(net) + ",Net,Place,Host_Name,1,300\r\n";
    for (int node = 1; node <= 25; ++node)
      many += (node % 10 == 0 ? "Hub," : node % 7 == 0 ? "Pvt," : ",") +
              std::to_string(node) + ",Node,Place,Sysop_" +
              std::to_string(node) + ",1,300,CM\r\n";
  }
  seed("nodelist", "many.lst", many);
}

int main(int argc, char** argv) {
  // A wrong number of arguments ends with code 2 before anything is written.
  if (argc != 3) {
    std::fprintf(stderr, "usage: vyx-fuzz-seeds DIR SOURCE_DIR\n");
    return 2;
  }
  out_dir = argv[1];
  std::string source = argv[2];
  packet_seeds();
  config_seeds(source);
  template_seeds(source);
  statfile_seeds();
  bundle_seeds();
  nodelist_seeds();
  return 0;
}
