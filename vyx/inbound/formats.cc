// Packet header codecs, the attribute names and ignore_packet.
#include "vyx/inbound/formats.h"

#include <cstring>

#include "common/little_endian.h"

namespace vyx {
namespace {

// An address list entry matches when zone, net and node agree; a zone of 0 on
// either side stands for this system's own zone. Points are not compared.
bool node_matches(uint16_t own_zone, const node_entry& e, uint16_t zone,
                  uint16_t net, uint16_t node) {
  // The own zone is put in on both sides before comparing: with own zone 2, entry 0:100/3 matches
  // a packet of 2:100/3 but not one of 3:100/3, and two zeros match each other.
  uint16_t entry_zone = e.zone != 0 ? e.zone : own_zone;
  uint16_t packet_zone = zone != 0 ? zone : own_zone;
  return entry_zone == packet_zone && e.net == net && e.node == node;
}

}  // namespace

// Each field goes to its fixed offset, low byte first, so neither struct padding nor the host's
// byte order reaches the output. The offsets must stay the same as in decode_packet_header, or a
// header read and written again would change.
void encode_packet_header(const packet_header& h,
                          uint8_t out[packet_header_size]) {
  put_le16(out + 0, h.origNode);
  put_le16(out + 2, h.destNode);
  put_le16(out + 4, h.year);
  put_le16(out + 6, h.month);
  put_le16(out + 8, h.day);
  put_le16(out + 10, h.hour);
  put_le16(out + 12, h.minute);
  put_le16(out + 14, h.second);
  put_le16(out + 16, h.baud);
  put_le16(out + 18, h.packetType);
  put_le16(out + 20, h.origNet);
  put_le16(out + 22, h.destNet);
  out[24] = h.prodCode;
  out[25] = h.serialNo;
  std::memcpy(out + 26, h.password, sizeof h.password);
  put_le16(out + 34, h.origZone);
  put_le16(out + 36, h.destZone);
  std::memcpy(out + 38, h.fill, sizeof h.fill);
}

// Judges nothing: a packet type other than 2 comes through as it stands. The caller must have all
// 58 bytes at hand.
packet_header decode_packet_header(const uint8_t in[packet_header_size]) {
  packet_header h{};
  h.origNode = get_le16(in + 0);
  h.destNode = get_le16(in + 2);
  h.year = get_le16(in + 4);
  h.month = get_le16(in + 6);
  h.day = get_le16(in + 8);
  h.hour = get_le16(in + 10);
  h.minute = get_le16(in + 12);
  h.second = get_le16(in + 14);
  h.baud = get_le16(in + 16);
  h.packetType = get_le16(in + 18);
  h.origNet = get_le16(in + 20);
  h.destNet = get_le16(in + 22);
  h.prodCode = in[24];
  h.serialNo = in[25];
  std::memcpy(h.password, in + 26, sizeof h.password);
  h.origZone = get_le16(in + 34);
  h.destZone = get_le16(in + 36);
  std::memcpy(h.fill, in + 38, sizeof h.fill);
  return h;
}

// The nets follow the nodes directly here, unlike in the packet header. A net of 0xA0B0 is written
// as B0 A0.
void encode_packed_message_header(const packed_message_header& h,
                                  uint8_t out[packed_message_header_size]) {
  put_le16(out + 0, h.messageType);
  put_le16(out + 2, h.origNode);
  put_le16(out + 4, h.destNode);
  put_le16(out + 6, h.origNet);
  put_le16(out + 8, h.destNet);
  put_le16(out + 10, h.attribute);
  put_le16(out + 12, h.cost);
}

// Indexed by bit number, so the order is fixed: attribute 0x0081 has bits 0 and 7 set, Private and
// KillSent.
const char* const attribute_table[16] = {
    "Private",     "Crash",
    "Recd",        "Sent",
    "FileAttached", "InTransit",
    "Orphan",      "KillSent",
    "Local",       "HoldForPickup",
    "unused",      "FileRequest",
    "ReturnReceiptRequest", "IsReturnReceipt",
    "AuditRequest", "FileUpdateReq",
};

ignored_by ignore_packet(const packet_header& h, const general_info_t& g,
                         uint16_t own_zone) {
  ignored_by ignored;
  // Ignore_Pkt_To names packets addressed to a node, so it is compared with
  // the destination.
  for (const node_entry* e = g.Ignore_Pkt_To; e && !ignored.to; e = e->next)
    ignored.to = node_matches(own_zone, *e, h.destZone, h.destNet, h.destNode);
  // The search must stop at the first match, since the next entry's result would overwrite it.
  for (const node_entry* e = g.Ignore_Pkt_From; e && !ignored.from;
       e = e->next)
    ignored.from =
        node_matches(own_zone, *e, h.origZone, h.origNet, h.origNode);
  return ignored;
}

packet_header build_error_packet_header(Env& env, const message_settings& d,
                                        time_t when) {
  // Zeroed first, because password, baud, serial number and fill are not set below and must go out
  // as 0.
  packet_header h{};
  h.origZone = h.destZone = d.System_Zone;
  h.origNet = h.destNet = d.System_Net;
  h.origNode = h.destNode = d.System_Node;
  std::tm tm{};
  // When the local time cannot be had, the stamp becomes year 1900, month 0, day 0, and the header
  // is still built.
  if (!env.local_time(when, &tm)) tm = std::tm{};
  h.year = static_cast<uint16_t>(tm.tm_year + 1900);
  // tm_mon counts from 0 and is stored that way, so January is 0; only the year is shifted, 126
  // becoming 2026.
  h.month = static_cast<uint16_t>(tm.tm_mon);
  h.day = static_cast<uint16_t>(tm.tm_mday);
  h.hour = static_cast<uint16_t>(tm.tm_hour);
  h.minute = static_cast<uint16_t>(tm.tm_min);
  h.second = static_cast<uint16_t>(tm.tm_sec);
  h.packetType = 2;
  h.prodCode = vyx_prod_code;
  return h;
}

}  // namespace vyx
