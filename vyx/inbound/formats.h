// The byte layouts of packets: the 58-byte packet header and the 14-byte
// packed message header as explicit little-endian codecs (never a struct laid
// over the bytes), the names of the message attribute bits, and the rule that
// decides from a packet's header whether it is to be ignored.
#ifndef VYX_INBOUND_FORMATS_H_
#define VYX_INBOUND_FORMATS_H_

#include <cstdint>
#include <ctime>

#include "vyx/config/settings.h"
#include "vyx/inbound/packet.h"

namespace vyx {


void encode_packet_header(const packet_header& h,
                          uint8_t out[packet_header_size]);
packet_header decode_packet_header(const uint8_t in[packet_header_size]);

// The message reader takes the fields from its view of the bytes
// (message_view::fixed_field); only created messages need this codec.
void encode_packed_message_header(const packed_message_header& h,
                                  uint8_t out[packed_message_header_size]);

// Entry i names the attribute bit of value 1 << i.
extern const char* const attribute_table[16];

// Whether a packet's header names a node of Ignore_Pkt_To as its
// destination (ignore_to) or of Ignore_Pkt_From as its origin
// (ignore_from); a zone 0 on either side is the system's own.
struct ignored_by {
  bool to = false;
  bool from = false;
};
ignored_by ignore_packet(const packet_header& h, const general_info_t& g,
                         uint16_t own_zone);

// The error packet's header: from and to this system (`def`), stamped with
// the local time (the Env's) of `when`.
packet_header build_error_packet_header(Env& env, const message_settings& def,
                                        time_t when);

}  // namespace vyx

#endif  // VYX_INBOUND_FORMATS_H_
