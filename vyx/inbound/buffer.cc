// The inbound buffer: its refill from the packet file, and the searches in
// it that top it up when they run out of bytes.
#include "vyx/inbound/buffer.h"

#include <cstring>
#include <string>

#include "vyx/inbound/packet.h"

namespace vyx {

bool buffer_fill(packet_file& in) {
  if (in.count != 0 && in.cursor != in.buffer)
    std::memmove(in.buffer, in.cursor, in.count);
  in.cursor = in.buffer;
  size_t room = buffer_size - in.count;
  long got = 0;
  // After a read error nothing more is read: what follows is unknown, and
  // the packet must not be judged by the part that happened to arrive.
  if (room > 0 && in.stream && !in.failed) {
    std::string err;
    got = in.stream->read(in.buffer + in.count, room, &err);
    if (got < 0) {
      in.failed = true;
      in.error_text = err.empty() ? "read error" : err;
      got = 0;
    }
  }
  in.count = static_cast<uint16_t>(in.count + got);
  return got > 0;
}

bool have(packet_file& in, size_t n) {
  while (in.count < n) {
    if (in.count >= buffer_size || !buffer_fill(in)) return false;
  }
  return true;
}

long find_nul(packet_file& in, size_t from) {
  size_t searched = from;
  for (;;) {
    if (searched < in.count) {
      const void* p =
          std::memchr(in.cursor + searched, 0, in.count - searched);
      if (p) return static_cast<const uint8_t*>(p) - in.cursor;
      searched = in.count;
    }
    if (in.count >= buffer_size || !buffer_fill(in)) return -1;
  }
}

}  // namespace vyx
