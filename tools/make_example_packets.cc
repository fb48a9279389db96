// vyx-example-packets DIR: writes the small example inbound that
// tools/run-example.sh shows Vyx at work on: a clean packet with two echo
// messages and a netmail, a packet without an origin zone, a packet Vyx has
// already rewritten (skipped) and a damaged packet (set aside as .Bad).
// The bytes are the same on every run.
#include <cstdio>
#include <string>

#include "tests/support/packet_builder.h"

using vyx::testing::echo_message;
using vyx::testing::HeaderFields;
using vyx::testing::MessageFields;
using vyx::testing::net_message;
using vyx::testing::PacketBuilder;

namespace {

bool write(const std::string& dir, const char* name, const std::string& b) {
  std::string path = dir + "/" + name;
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

// The example node is 2:280/5 (see examples/Vyx.Cfg); its uplink 2:280/10
// sends the packets.
HeaderFields from_uplink() {
  HeaderFields h;
  h.origZone = 2, h.origNet = 280, h.origNode = 10;
  h.destZone = 2, h.destNet = 280, h.destNode = 5;
  return h;
}

MessageFields from(const char* name, MessageFields m) {
  m.fromUserName = name;
  m.origNet = 280, m.origNode = 10, m.destNet = 280, m.destNode = 5;
  return m;
}

// An echo message's text as a tosser passes it on: body, tear line, origin,
// SEEN-BY and PATH.
std::string echo_body(const std::string& body, const char* origin_address) {
  return body + "\r--- ExampleEdit 1.0\r * Origin: An example BBS (" +
         origin_address + ")\rSEEN-BY: 280/5 10 20\r\x01PATH: 280/10\r";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s INBOUND_DIR\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  PacketBuilder clean(from_uplink());
  clean.message(from("Anna Berg", echo_message("FIDO_SYSOP",
                     echo_body("First echo message.", "2:280/20"))))
      .message(from("Bert Olsen", echo_message("R24_LOCAL",
                     echo_body("Second one.", "2:280/10"))))
      .message(from("Carl Ek", net_message("A netmail to the sysop.\r")))
      .terminator();

  HeaderFields zoneless = from_uplink();
  zoneless.origZone = 0;
  PacketBuilder no_zone(zoneless);
  no_zone.message(from("Dora Lind", echo_message("FIDO_SYSOP",
                       echo_body("No zone in my packet's header.", "2:280/10"))))
      .terminator();

  HeaderFields marked = from_uplink();
  marked.prodCode = 0xA3;
  PacketBuilder own(marked);
  own.message(from("Fred Dahl", echo_message("FIDONEWS",
                   echo_body("Already rewritten once.", "2:280/10"))))
      .terminator();

  PacketBuilder damaged(from_uplink());
  damaged.message(from("Eva Holm", echo_message("FIDO_SYSOP",
                       echo_body("Fine so far.", "2:280/20"))))
      .raw(std::string("\x02\x00garbage", 9));

  bool ok = write(dir, "0000C001.pkt", clean.bytes()) &&
            write(dir, "0000C002.PKT", no_zone.bytes()) &&
            write(dir, "0000C003.pkt", own.bytes()) &&
            write(dir, "0000C004.pkt", damaged.bytes());
  return ok ? 0 : 1;
}
