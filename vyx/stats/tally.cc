// A packet's figures on their way into the run's: the notices in flight
// per node, and the charges added to the node table.
#include "vyx/stats/tally.h"

namespace vyx {
namespace {

uint64_t key_of(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  return uint64_t{zone} << 48 | uint64_t{net} << 32 | uint64_t{node} << 16 |
         point;
}

}  // namespace

uint32_t informs_in_flight::of(uint16_t zone, uint16_t net, uint16_t node,
                               uint16_t point) const {
  auto it = by_node_.find(key_of(zone, net, node, point));
  return it == by_node_.end() ? 0 : it->second;
}

void informs_in_flight::add(uint16_t zone, uint16_t net, uint16_t node,
                            uint16_t point) {
  ++by_node_[key_of(zone, net, node, point)];
  ++total_;
}

void informs_in_flight::release(const packet_tally& tally) {
  for (const node_stat& c : tally.charges) {
    const uint16_t sent = c.counters[counter_info];
    if (sent == 0) continue;
    auto it = by_node_.find(key_of(c.zone, c.net, c.node, c.point));
    if (it == by_node_.end()) continue;
    if (it->second <= sent) {
      total_ -= it->second;
      by_node_.erase(it);
    } else {
      it->second -= sent;
      total_ -= sent;
    }
  }
}

void charge_nodes(node_table& table, const packet_tally& tally) {
  for (const node_stat& c : tally.charges)
    add_counters(find_node(table, c.zone, c.net, c.node, c.point), c.counters);
}

}  // namespace vyx
