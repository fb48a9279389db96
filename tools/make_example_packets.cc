// vyx-example-packets DIR: writes the small example inbound that
// tools/run-example.sh shows Vyx at work on: a clean packet with two echo
// messages and a netmail, a packet without an origin zone, a packet that
// looks like an error packet of an earlier run (examined all the same), a
// damaged packet (set aside as .Bad), a packet of bad echo mail (answered,
// saved, one without any address), a bad message from a node whose
// failures are never answered, and a packet that carries Vyx's mark
// without Vyx having given it (examined), and a ZIP bundle from the uplink
// holding two packets (unpacked, then examined like the others: one
// message in it is bad and saved). The echo mail is dated today, so that
// the good messages pass the date checks; apart from the dates the bytes
// are the same on every run.
// vyx-example-packets --nodelist FILE: writes the example's nodelist, which
// lists every sender of the example inbound but 2:280/30 (a node not yet
// listed) and has one damaged line.
// vyx-example-packets --show FILE...: prints the messages of packets (the
// error packets Vyx wrote) as text, for the operator to read.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/little_endian.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/packet_builder.h"

using vyx::testing::bundle_kind;
using vyx::testing::echo_message;
using vyx::testing::make_bundle;
using vyx::testing::member;
using vyx::testing::HeaderFields;
using vyx::testing::MessageFields;
using vyx::testing::net_message;
using vyx::testing::PacketBuilder;

namespace {

using vyx::get_le16;

bool write_to(const std::string& path, const std::string& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    return false;
  }
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::perror(path.c_str());
  return ok;
}
bool write(const std::string& dir, const char* name, const std::string& b) {
  return write_to(dir + "/" + name, b);
}

// The example node is 2:280/5 (see examples/Vyx.Cfg); its uplink 2:280/10
// sends most packets, its hub 2:280/1 (Ignore_Pkt_From) the last one.
HeaderFields from_node(uint16_t node) {
  HeaderFields h;
  h.origZone = 2, h.origNet = 280, h.origNode = node;
  h.destZone = 2, h.destNet = 280, h.destNode = 5;
  return h;
}
HeaderFields from_uplink() { return from_node(10); }

MessageFields from(const char* name, MessageFields m, uint16_t node = 10) {
  m.fromUserName = name;
  m.origNet = 280, m.origNode = node, m.destNet = 280, m.destNode = 5;
  return m;
}

// The routing lines a tosser adds after the origin line.
const char routing[] = "SEEN-BY: 280/5 10 20\r\x01PATH: 280/10\r";

// An echo message's text as a tosser passes it on: body, tear line, origin,
// SEEN-BY and PATH.
std::string echo_body(const std::string& body, const char* origin_address) {
  return body + "\r--- ExampleEdit 1.0\r * Origin: An example BBS (" +
         origin_address + ")\r" + routing;
}

// Now as a message's date, in the zone Vyx is run in here: the
// operator's (TZ), so that "today" is Vyx's today.
std::string today_date_time() {
  time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return vyx::testing::date_time_text(t);
}

// An echo message in `area` as it arrives today.
MessageFields echo(const char* name, const char* area, const std::string& text,
                   uint16_t node = 10) {
  MessageFields m = from(name, echo_message(area, text), node);
  m.dateTime = today_date_time();
  return m;
}

// A text as an operator reads it: CRs end lines, other control bytes are
// shown as ^A and the like.
std::string readable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\r') {
      out += '\n';
    } else if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += static_cast<char>(c == 0x7F ? '?' : c + '@');
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Prints the messages of one packet; false when it is not well formed.
bool show(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::perror(path);
    return false;
  }
  std::string b;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
    b.append(chunk, n);
  std::fclose(f);
  if (b.size() < 60) {
    std::fprintf(stderr, "%s: too short for a packet\n", path);
    return false;
  }
  std::printf("===== %s: packet from %u:%u/%u to %u:%u/%u\n", path,
              get_le16(b, 34), get_le16(b, 20), get_le16(b, 0), get_le16(b, 36),
              get_le16(b, 22), get_le16(b, 2));
  size_t at = 58;
  for (int k = 1; at + 14 <= b.size() && get_le16(b, at) == 2; ++k) {
    std::string field[5];
    size_t pos = at + 14;
    for (std::string& s : field) {
      size_t nul = b.find('\0', pos);
      if (nul == std::string::npos) {
        std::fprintf(stderr, "%s: message %d is cut short\n", path, k);
        return false;
      }
      s = b.substr(pos, nul - pos);
      pos = nul + 1;
    }
    std::printf(
        "----- message %d: from %s (%u/%u) to %s (%u/%u), attribute "
        "0x%04X\nDate:    %s\nSubject: %s\n\n%s\n",
        k, readable(field[2]).c_str(), get_le16(b, at + 6), get_le16(b, at + 2),
        readable(field[1]).c_str(), get_le16(b, at + 8), get_le16(b, at + 4),
        get_le16(b, at + 10), readable(field[0]).c_str(),
        readable(field[3]).c_str(), readable(field[4]).c_str());
    at = pos;
  }
  return true;
}

// The example's nodelist as the zone's weekly list looks: every kind of
// line but Hold, the senders of the example inbound but 2:280/30, and one
// line whose number is out of range, which Vyx skips and names.
const char nodelist[] =
    ";A Nodelist of the example node's zone\r\n"
    ";\r\n"
    "Zone,2,Europe,Example_Town,Zone_Coordinator,-Unpublished-,300,CM\r\n"
    "Region,24,Example_Region,Example_Town,Region_Coordinator,-Unpublished-,"
    "300,CM\r\n"
    "Host,280,Example_Net,Example_Town,Net_Coordinator,-Unpublished-,300,CM\r\n"
    "Hub,1,The_Hub,Example_Town,Hub_Sysop,-Unpublished-,300,CM\r\n"
    ",5,Example_Node,Example_Town,Example_Sysop,-Unpublished-,300,CM\r\n"
    ",10,The_Uplink,Example_Town,Uwe_Link,-Unpublished-,300,CM\r\n"
    "Pvt,20,Point_Of_Call,Example_Town,Per_Strand,-Unpublished-,300,CM\r\n"
    "Down,21,Gone_Quiet,Example_Town,Rolf_Dal,-Unpublished-,300\r\n"
    ",70000,Bad_Number,Example_Town,Sven_Typo,-Unpublished-,300\r\n"
    "\x1A";

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--show") == 0) {
    bool ok = true;
    for (int i = 2; i < argc; ++i) ok = show(argv[i]) && ok;
    return ok ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--nodelist") == 0)
    return write_to(argv[2], std::string(nodelist, sizeof nodelist - 1)) ? 0 : 1;
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: %s INBOUND_DIR | --nodelist FILE | --show PACKET...\n",
                 argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  PacketBuilder clean(from_uplink());
  clean.message(echo("Anna Berg", "FIDO_SYSOP",
                     echo_body("First echo message.", "2:280/20")))
      .message(echo("Bert Olsen", "R24_LOCAL",
                    echo_body("Second one.", "2:280/10")))
      .message(from("Carl Ek", net_message("A netmail to the sysop.\r")))
      .terminator();

  HeaderFields zoneless = from_uplink();
  zoneless.origZone = 0;
  PacketBuilder no_zone(zoneless);
  no_zone.message(echo("Dora Lind", "FIDO_SYSOP",
                       echo_body("No zone in my packet's header.", "2:280/10")))
      .terminator();

  // What looks like an error packet an earlier run left for the tosser:
  // from this node to itself, with Vyx's mark. Anyone can write that
  // header, and no run of this Vyx made this file: examined.
  HeaderFields earlier = from_node(5);
  earlier.prodCode = 0xA3;
  PacketBuilder own(earlier);
  MessageFields notice = net_message("Your message of yesterday failed.\r");
  notice.fromUserName = "Example Sysop";
  notice.origNet = 280, notice.origNode = 5, notice.destNet = 280,
  notice.destNode = 20;
  own.message(notice).terminator();

  // A packet from the uplink with Vyx's mark, which this node's Vyx never
  // gave it: examined like any other.
  HeaderFields forged = from_uplink();
  forged.prodCode = 0xA3;
  PacketBuilder not_ours(forged);
  not_ours.message(echo("Fred Dahl", "FIDONEWS",
                        echo_body("Marked by someone else.", "2:280/10")))
      .terminator();

  PacketBuilder damaged(from_uplink());
  damaged.message(echo("Eva Holm", "FIDO_SYSOP",
                       echo_body("Fine so far.", "2:280/20")))
      .raw(std::string("\x02\x00garbage", 9));

  // Bad echo mail from the uplink. A date that never was: its sender is
  // sent an information message and a copy is saved. A bell in the text:
  // saved only (Body.Alphabet asks for S alone). No origin line and no
  // MSGID: there is no one to answer, and the copy is saved.
  MessageFields no_such_day =
      echo("Gus Falk", "FIDO_SYSOP",
           echo_body("Written on a day that never was.", "2:280/20"));
  no_such_day.dateTime = "30 Feb " + today_date_time().substr(7);
  PacketBuilder bad(from_uplink());
  bad.message(no_such_day)
      .message(echo("Hans Moe", "FIDO_SYSOP",
                    echo_body("Ring the bell\a, please.", "2:280/20")))
      .message(echo("Ida Sund", "R24_LOCAL",
                    std::string("My editor lost its origin line.\r") +
                        routing))
      .terminator();

  // A bad message (its origin line has text after the ")") from the hub,
  // whose failures are logged but neither answered nor saved.
  PacketBuilder hub(from_node(1));
  hub.message(echo("Jon Vik", "FIDO_SYSOP",
                   std::string("Hub news.\r--- ExampleEdit 1.0\r * Origin: The "
                               "hub (2:280/1) and more\r") + routing,
                   1))
      .terminator();

  // A bundle as the uplink's mailer sends one: two packets in a ZIP file
  // named for the day. The first message comes from 2:280/30, which the
  // example's nodelist does not list. The second packet's message has no
  // to-name: a copy is saved (To.Empty asks for S alone).
  PacketBuilder news(from_uplink());
  news.message(echo("Kari Lund", "FIDONEWS",
                    echo_body("News from a bundle.", "2:280/30")))
      .message(echo("Lars Ek", "R24_LOCAL",
                    echo_body("Local news, bundled too.", "2:280/10")))
      .terminator();
  MessageFields nobody = echo("Mona Berg", "FIDO_SYSOP",
                              echo_body("To whom it may concern.", "2:280/20"));
  nobody.toUserName = "";
  PacketBuilder to_nobody(from_uplink());
  to_nobody.message(nobody).terminator();
  const std::string bundle =
      make_bundle(bundle_kind::zip_deflated,
                  {member("5e9c0a01.pkt", news.bytes()),
                   member("5e9c0a02.pkt", to_nobody.bytes())});

  bool ok = write(dir, "0000C001.pkt", clean.bytes()) &&
            write(dir, "0000C002.PKT", no_zone.bytes()) &&
            write(dir, "0000C003.pkt", own.bytes()) &&
            write(dir, "0000C004.pkt", damaged.bytes()) &&
            write(dir, "0000C005.pkt", bad.bytes()) &&
            write(dir, "0000C006.pkt", hub.bytes()) &&
            write(dir, "0000C007.pkt", not_ours.bytes()) &&
            write(dir, "0000fe01.mo0", bundle);
  return ok ? 0 : 1;
}
