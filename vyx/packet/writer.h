// The buffered writer of the rewritten and error packets.
#ifndef VYX_PACKET_WRITER_H_
#define VYX_PACKET_WRITER_H_

#include <cstdint>

namespace vyx {

struct Context;
struct packet_file;

void write_bytes(Context& cx, const void* data, uint16_t length,
                 packet_file& file);
void close_outgoing_packet_file(Context& cx, packet_file& file);

// Called by shutdown: finishes the error packet, and throws away the
// unfinished rewritten packet of a packet the stop interrupted (its
// incoming packet stays as it was).
void finish_packets_on_stop(Context& cx);

}  // namespace vyx

#endif  // VYX_PACKET_WRITER_H_
