// The byte layouts of packets: the 58-byte packet header and the 14-byte
// packed message header as explicit little-endian codecs (never a struct laid
// over the bytes), the names of the message attribute bits, and the rule that
// decides from a packet's header whether it is to be ignored.
#ifndef VYX_PACKET_FORMATS_H_
#define VYX_PACKET_FORMATS_H_

#include <cstdint>
#include <ctime>

#include "vyx/config/settings.h"
#include "vyx/packet/packet.h"

namespace vyx {

struct Context;

void encode_packet_header(const packet_header& h,
                          uint8_t out[packet_header_size]);
packet_header decode_packet_header(const uint8_t in[packet_header_size]);

// The message reader takes the fields from its view of the bytes
// (message_view::fixed_field); only created messages need this codec.
void encode_packed_message_header(const packed_message_header& h,
                                  uint8_t out[packed_message_header_size]);

// Entry i names the attribute bit of value 1 << i.
extern const char* const attribute_table[16];

// Sets cx.packet.ignore_to and ignore_from for incoming_packet_header.
void ignore_packet(Context& cx);

// The error packet's header: from and to this system, stamped with the
// local time of `when`.
void build_error_packet_header(Context& cx, time_t when);
// Whether a header is one of an error packet: from this system (the
// default section's zone, net and node) to itself.
bool is_error_packet_header(const packet_header& h,
                            const message_settings& def);

}  // namespace vyx

#endif  // VYX_PACKET_FORMATS_H_
