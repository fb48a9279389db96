// What becomes of each message read: counted, checked when it is echo mail,
// copied unchanged into the rewritten packet, answered and saved as its
// failing checks ask, and logged.
#ifndef VYX_RUN_DISPOSITION_H_
#define VYX_RUN_DISPOSITION_H_

#include <cstdint>

#include "common/env.h"
#include "vyx/check/check.h"
#include "vyx/config/settings.h"
#include "vyx/log/log.h"
#include "vyx/inbound/message.h"
#include "vyx/inbound/message_loop.h"
#include "vyx/inbound/packet.h"
#include "vyx/outbound/writer.h"
#include "vyx/stats/node_table.h"
#include "vyx/stats/tally.h"

namespace vyx {

struct message_decisions;

// What the disposition of the messages works with, for the whole pass.
struct disposition_tools {
  Env& env;  // the clock, and the templates
  Log& log;
  const general_info_t& general;
  const message_settings& def;
  const echo_entry* areas;
  check_today today;
  PacketWriter& writer;
  const packet_file& incoming;
  packet_file& rewritten;
  packet_file& error_packet;
  // The node records, for the allowance of information messages.
  node_table& nodes;
  informs_in_flight& in_flight;
  // The information messages of the packets done with, for the bound of
  // the run; those in flight count as well.
  const uint32_t& informed_done;
  uint8_t* w;  // the composer's work buffer
  // "-t": the letters of every check are S alone, which the log names as
  // the reason a sender is not informed.
  bool test_mode;
  // The nodelist: senders not in it are not informed, and Info.To_Sysop
  // addresses the others' notices to their sysop. Null: none.
  const nodelist* node_list = nullptr;
};

// The messages of one packet: what they add goes into the packet's tally.
class Disposition : public message_handler {
 public:
  // `exempt`: the packet comes from a node of Ignore_Pkt_From, whose bad
  // messages are neither answered nor saved.
  Disposition(const disposition_tools& tools, packet_tally& tally,
              bool exempt, MessageState& state)
      : t_(tools), tally_(tally), exempt_(exempt), state_(state) {}

  // Disposes of one message the reader delimited at `offset`; the
  // packet's loop moves past it after.
  void handle(const message_view& m, uint64_t offset) override;

 private:
  void pass_message(const message_view& m, uint64_t offset, bool net_mail,
                    const byte_view& area);
  void dispose_of_bad_message(const message_view& m, uint64_t offset,
                              check_result& r);
  bool send_notice(const message_view& m, check_result& r,
                   message_decisions& d, packet_sink& error_packet);

  const disposition_tools& t_;
  packet_tally& tally_;
  const bool exempt_;
  MessageState& state_;
};

// A packet set aside keeps nothing made for it: its information messages
// and saved copies are taken out of its figures.
void strip_notices(packet_tally& tally);

}  // namespace vyx

#endif  // VYX_RUN_DISPOSITION_H_
