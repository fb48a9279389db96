// The rules that judge a packet as a whole: whether it is examined at all
// (Vyx's own, Ignore_Pkt_To), how its messages must end, whether its
// rewritten copy is the packet itself, and the names a damaged packet is
// set aside under.
#ifndef VYX_INBOUND_PACKET_RULES_H_
#define VYX_INBOUND_PACKET_RULES_H_

#include <string>

#include "common/env.h"
#include "vyx/config/settings.h"
#include "vyx/inbound/damage.h"
#include "vyx/inbound/own_packets.h"
#include "vyx/inbound/packet.h"

namespace vyx {

enum class header_verdict {
  examine,
  skip,           // Vyx's own, or addressed to a node of Ignore_Pkt_To
  examine_marked  // Vyx's mark, which this Vyx did not give it
};

// A packet addressed to a node of Ignore_Pkt_To is skipped; so is one with
// Vyx's product code, but only when the record of own packets knows that
// very file: the byte, and a header from the system to itself, anyone can
// write.
header_verdict judge_header(Env& env, const std::string& path,
                            const packet_header& header, bool ignore_to,
                            const own_packets& own);

// How the messages of a packet ended.
struct packet_ending {
  // Found: the packet is damaged and set aside, for this reason.
  packet_damage damage;
  bool ends_wrong = false;  // read, but not ended by exactly 0x0000

  bool grunged() const { return damage.found(); }
};

// The judgement of what follows the last message read (the cursor is on
// it, `messages` were read): more than the end mark is damage unless
// `lenient` (Ignore_Illegal_Packet_Ending), and even then a rest that could
// hold a message is. `found`: why a message could not be delimited, when
// one could not.
packet_ending judge_ending(packet_file& in, bool lenient,
                           const packet_damage& found, uint32_t messages);

// Whether the rewritten packet would be the incoming packet itself, byte
// for byte apart from the header: every message kept in place, and nothing
// after the last but the end mark.
bool copy_is_the_packet(const packet_file& in, const packet_file& out,
                        bool ends_wrong);

// The path up to its last '.', which a damaged packet's new names share.
std::string stem_of(const std::string& path);
// The names a damaged packet may take, in turn: the stem with ".Bad", then,
// while those are taken, with a number before it ("0000C004.1.Bad"). Each
// ends in .Bad, so the operator finds them all where they look.
std::string bad_name(const std::string& stem, unsigned trial);

}  // namespace vyx

#endif  // VYX_INBOUND_PACKET_RULES_H_
