// The header codecs against bytes laid out by hand, the error packet's
// header, and which list entries make a packet ignored.
#include "vyx/inbound/formats.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/capture_env.h"
#include "tests/support/packet_builder.h"
#include "vyx/run/context.h"

namespace vyx::testing {
namespace {

// The 14 bytes read back as the test reads them, field by field.
packed_message_header decode_packed_message_header(
    const uint8_t in[packed_message_header_size]) {
  auto get16 = [&](size_t at) {
    return static_cast<uint16_t>(in[at] | in[at + 1] << 8);
  };
  return packed_message_header{get16(0), get16(2), get16(4), get16(6),
                               get16(8), get16(10), get16(12)};
}

TEST(Formats, PacketHeaderRoundTripsByteForByte) {
  HeaderFields h;
  h.origNode = 0x1234;
  h.destZone = 0xFEDC;
  h.packetType = 7;  // not examined, kept
  std::string bytes = header_bytes(h);
  bytes[40] = 9;  // fill is kept too
  packet_header d =
      decode_packet_header(reinterpret_cast<const uint8_t*>(bytes.data()));
  EXPECT_EQ(d.origNode, 0x1234);
  EXPECT_EQ(d.destZone, 0xFEDC);
  EXPECT_EQ(d.origNet, 200);
  EXPECT_EQ(d.prodCode, 0xFE);
  EXPECT_EQ(d.packetType, 7);
  uint8_t out[58];
  encode_packet_header(d, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 58), bytes);
}

TEST(Formats, PackedMessageHeaderIsFourteenLittleEndianBytes) {
  packed_message_header h{2, 0x0102, 3, 0xA0B0, 5, 0x0081, 0};
  uint8_t out[14];
  encode_packed_message_header(h, out);
  const uint8_t want[14] = {2, 0, 2, 1, 3, 0, 0xB0, 0xA0, 5, 0, 0x81, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(out, want, 14));
  packed_message_header back = decode_packed_message_header(out);
  EXPECT_EQ(back.origNet, 0xA0B0);
  EXPECT_EQ(back.attribute, 0x0081);
  EXPECT_STREQ(attribute_table[0], "Private");
  EXPECT_STREQ(attribute_table[7], "KillSent");
  EXPECT_STREQ(attribute_table[15], "FileUpdateReq");
}

TEST(Formats, ErrorPacketHeaderIsFromAndToThisSystem) {
  CaptureEnv env;
  Context cx(env);
  cx.config.def.System_Zone = 2;
  cx.config.def.System_Net = 280;
  cx.config.def.System_Node = 5;
  // 03:04:05 in the Env's zone, UTC.
  cx.packet.error_packet_header = build_error_packet_header(
      env, cx.config.def, 1767225600 + 3 * 3600 + 4 * 60 + 5);
  uint8_t b[58];
  encode_packet_header(cx.packet.error_packet_header, b);
  const packet_header& h = cx.packet.error_packet_header;
  EXPECT_EQ(h.year, 2026);
  EXPECT_EQ(h.month, 0);
  EXPECT_EQ(h.day, 1);
  EXPECT_EQ(h.hour, 3);
  EXPECT_EQ(h.minute, 4);
  EXPECT_EQ(h.second, 5);
  EXPECT_EQ(b[18], 2);      // packet type
  EXPECT_EQ(b[24], 0xA3);   // product code
  EXPECT_EQ(b[34] | b[35] << 8, 2);
  EXPECT_EQ(b[36] | b[37] << 8, 2);
  EXPECT_EQ(b[20] | b[21] << 8, 280);
  EXPECT_EQ(b[2] | b[3] << 8, 5);
  for (int i = 25; i < 34; ++i) EXPECT_EQ(b[i], 0) << i;
}

TEST(Formats, IgnoreListsMatchZoneNetNodeWithTheSystemZoneForZero) {
  struct Case {
    node_entry entry;
    uint16_t zone, net, node;  // the packet's origin (From) or destination (To)
    bool match;
  };
  const Case cases[] = {
      {{nullptr, 2, 100, 3, 7}, 2, 100, 3, true},  // the point is not compared
      {{nullptr, 0, 100, 3, 0}, 2, 100, 3, true},  // zone 0: the system's zone
      {{nullptr, 0, 100, 3, 0}, 3, 100, 3, false},
      {{nullptr, 2, 100, 3, 0}, 0, 100, 3, true},  // destZone 0 likewise
      {{nullptr, 2, 100, 4, 0}, 2, 100, 3, false},
      {{nullptr, 2, 101, 3, 0}, 2, 100, 3, false},
  };
  for (const Case& c : cases) {
    for (bool to : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.entry.zone << ":" << c.entry.net
                                        << "/" << c.entry.node << " to=" << to);
      CaptureEnv env;
      Context cx(env);
      cx.config.def.System_Zone = 2;
      node_entry other{nullptr, 9, 9, 9, 0};
      node_entry e = c.entry;
      other.next = &e;  // a later entry of the list matches too
      packet_header& h = cx.packet.incoming_packet_header;
      // The other side of the header carries an address no entry names.
      h.origZone = h.destZone = 5;
      h.origNet = h.destNet = 55;
      h.origNode = h.destNode = 555;
      if (to) {
        cx.config.general_info.Ignore_Pkt_To = &other;
        h.destZone = c.zone, h.destNet = c.net, h.destNode = c.node;
      } else {
        if (c.zone == 0) continue;  // a zero origin zone is filled before
        cx.config.general_info.Ignore_Pkt_From = &other;
        h.origZone = c.zone, h.origNet = c.net, h.origNode = c.node;
      }
      const ignored_by ignored =
          ignore_packet(h, cx.config.general_info, cx.config.def.System_Zone);
      EXPECT_EQ(to ? ignored.to : ignored.from, c.match);
      EXPECT_EQ(to ? ignored.from : ignored.to, 0);
    }
  }
}

}  // namespace
}  // namespace vyx::testing
