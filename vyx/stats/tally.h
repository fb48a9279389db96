// What one packet adds to the run's counts and to the node records of the
// senders of its bad messages. A packet's figures are kept apart while it
// is examined and join the run's only once it is done with: rewritten with
// its error packet on disk under its name, or set aside. A packet left as
// it came counts nothing, so the run that examines it again counts it once,
// and no sender is charged with a notice that never reached the disk.
#ifndef VYX_STATS_TALLY_H_
#define VYX_STATS_TALLY_H_

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/statfile.h"
#include "vyx/stats/node_table.h"

namespace vyx {

// The run's counters of dispositions and failures, by failure code: one
// for each code row of the check table.
constexpr int error_stats_count = 0
#define VYX_DISPOSITION(...) +1
#define VYX_FAILURE(...) +1
#define VYX_FAILURE_WITHOUT_KEY(...) +1
#include "vyx/config/check_table.def"
    ;

struct packet_tally {
  uint32_t packets = 0;
  uint32_t bad_packets = 0;
  uint32_t messages = 0;
  uint32_t bad_messages = 0;
  // The statistics file keeps 32 bits; a packet over 4 GiB wraps here,
  // never in the packet pass.
  uint32_t bytes = 0;
  uint32_t error_stats[error_stats_count] = {};
  // Information messages held back by Info.Max_Per_Packet or
  // Info.Max_Per_Run that would have gone out but for them.
  uint32_t held_back = 0;
  // One bad message's counters each, for the node record of its sender
  // (0:0/0.0 when it has no return address).
  std::vector<node_stat> charges;
};

// Information messages written for packets not yet done with, per node.
// The allowance of Stat.Max_Nr_To_Node counts them as sent: a sender is
// never told more often than the limit, even while the notices of earlier
// packets wait for the disk.
class informs_in_flight {
 public:
  uint32_t of(uint16_t zone, uint16_t net, uint16_t node,
              uint16_t point) const;
  // Those of every node, for the bound of a run.
  uint32_t total() const { return total_; }
  void add(uint16_t zone, uint16_t net, uint16_t node, uint16_t point);
  // The packet is done with, or given up: its notices no longer wait.
  void release(const packet_tally& tally);

 private:
  std::unordered_map<uint64_t, uint32_t> by_node_;
  uint32_t total_ = 0;
};

// Adds the packet's charges to the node records (made when new).
void charge_nodes(node_table& table, const packet_tally& tally);

}  // namespace vyx

#endif  // VYX_STATS_TALLY_H_
