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

MessageFields from(const char* name, MessageFields m) {
  m.fromUserName = name;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s INBOUND_DIR\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  const std::string origin = " * Origin: Example Point (2:200/5)\r";

  PacketBuilder clean;
  clean.message(from("Anna Berg", echo_message("FIDO.TEST", "First echo message.\r" + origin)))
      .message(from("Bert Olsen", echo_message("LOCAL.CHAT", "Second one.\r" + origin)))
      .message(from("Carl Ek", net_message("A netmail to the sysop.\r")))
      .terminator();

  HeaderFields zoneless;
  zoneless.origZone = 0;
  PacketBuilder no_zone(zoneless);
  no_zone.message(from("Dora Lind", echo_message("FIDO.TEST", "No zone in my header.\r")))
      .terminator();

  HeaderFields marked;
  marked.prodCode = 0xA3;
  PacketBuilder own(marked);
  own.message(echo_message("FIDO.TEST")).terminator();

  PacketBuilder damaged;
  damaged.message(from("Eva Holm", echo_message("FIDO.TEST", "Fine so far.\r")))
      .raw(std::string("\x02\x00garbage", 9));

  bool ok = write(dir, "0000C001.pkt", clean.bytes()) &&
            write(dir, "0000C002.PKT", no_zone.bytes()) &&
            write(dir, "0000C003.pkt", own.bytes()) &&
            write(dir, "0000C004.pkt", damaged.bytes());
  return ok ? 0 : 1;
}
