// The inbound buffer of a packet being read: refilling it from the packet
// file, and the two questions the reader and the packet pass ask of it
// (are n bytes at hand, where is the next NUL), each topping up as needed.
#ifndef VYX_INBOUND_BUFFER_H_
#define VYX_INBOUND_BUFFER_H_

#include <cstddef>

namespace vyx {

struct packet_file;

// Moves the unread bytes to the front of the buffer and reads more behind
// them; true when at least one byte was read. After a read error (the
// record's `failed`) nothing more is read.
bool buffer_fill(packet_file& in);
// Tops up until at least n bytes are at hand from the cursor; false when
// the file (or the buffer) holds no more.
bool have(packet_file& in, size_t n);
// Offset from the cursor of the first NUL at or after `from`, topping up
// while the file has more; -1 when there is none within reach.
long find_nul(packet_file& in, size_t from);

}  // namespace vyx

#endif  // VYX_INBOUND_BUFFER_H_
