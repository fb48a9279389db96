// Test support: the strict packet reader.
#include "tests/support/packet_reader.h"

#include "common/little_endian.h"
#include "tests/support/process.h"

namespace vyx::testing {
namespace {

// Walks a packet from front to back, header first and then message after message until the end
// mark, with at on the start of the current message. The first fault ends the walk through fail,
// which takes the packet by value and hands it back, so the caller still gets what was read before
// the fault.
ReadPacket fail(ReadPacket p, const std::string& why, size_t at) {
  p.ok = false;
  p.error = why + " at offset " + std::to_string(at);
  return p;
}

}  // namespace

ReadPacket read_packet(const std::string& b) {
  ReadPacket p;
  // 58 header bytes and a 2-byte end mark make 60; past this check the fixed header offsets below
  // are in range.
  if (b.size() < 60) return fail(p, "shorter than a header and an end mark", 0);
  p.header = b.substr(0, 58);
  p.origNode = get_le16(b, 0), p.destNode = get_le16(b, 2);
  p.year = get_le16(b, 4), p.month = get_le16(b, 6), p.day = get_le16(b, 8);
  p.hour = get_le16(b, 10), p.minute = get_le16(b, 12);
  p.second = get_le16(b, 14);
  p.packetType = get_le16(b, 18);
  p.origNet = get_le16(b, 20), p.destNet = get_le16(b, 22);
  p.prodCode = static_cast<uint8_t>(b[24]);
  p.origZone = get_le16(b, 34), p.destZone = get_le16(b, 36);
  size_t at = 58;
  for (;;) {
    if (at + 2 > b.size()) return fail(p, "no end mark", at);
    uint16_t type = get_le16(b, at);
    if (type == 0) {
      if (at + 2 != b.size()) return fail(p, "bytes after the end mark", at);
      break;
    }
    if (type != 2) return fail(p, "message type " + std::to_string(type), at);
    // The type word and six more make 14 bytes, checked here before they are read.
    if (at + 14 > b.size()) return fail(p, "message header cut", at);
    ReadMessage m;
    m.origNode = get_le16(b, at + 2), m.destNode = get_le16(b, at + 4);
    m.origNet = get_le16(b, at + 6), m.destNet = get_le16(b, at + 8);
    m.attribute = get_le16(b, at + 10), m.cost = get_le16(b, at + 12);
    size_t pos = at + 14;
    // Listed in packet order, since each string starts right after the NUL of the one before.
    std::string* fields[] = {&m.dateTime, &m.toUserName, &m.fromUserName,
                             &m.subject, &m.text};
    for (std::string* f : fields) {
      size_t nul = b.find('\0', pos);
      if (nul == std::string::npos) return fail(p, "string without NUL", pos);
      *f = b.substr(pos, nul - pos);
      pos = nul + 1;
    }
    m.bytes = b.substr(at, pos - at);
    p.messages.push_back(std::move(m));
    at = pos;
  }
  p.ok = true;
  return p;
}

ReadPacket read_packet_file(const std::string& path) {
  return read_packet(read_file(path));
}

bool is_created_packet_name(const std::string& name) {
  // The length is checked first, so compare starts within the name. "0012ABCD.Pkt" passes;
  // lower-case digits do not.
  if (name.size() != 12 || name.compare(8, 4, ".Pkt") != 0) return false;
  for (size_t i = 0; i < 8; ++i) {
    char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace vyx::testing
