// The node table's chains: hashing, finding with move to front, and
// loading the file's records block by block.
#include "vyx/stats/node_table.h"

namespace vyx {

uint16_t stat_hash(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  // At most 65535 * 1662: no overflow in 32 bits.
  uint32_t sum = uint32_t{zone} * 1023 + uint32_t{net} * 511 +
                 uint32_t{node} * 127 + point;
  return static_cast<uint16_t>(sum % stat_chain_count);
}

void clear_node_table(node_table& t) {
  for (stat_link*& head : t.stat_hash_table) head = nullptr;
  t.record_blocks.clear();
  t.link_blocks.clear();
  t.made.clear();
}

node_stat* find_known_node(node_table& t, uint16_t zone, uint16_t net,
                           uint16_t node, uint16_t point) {
  stat_link*& head = t.stat_hash_table[stat_hash(zone, net, node, point)];
  for (stat_link** at = &head; *at; at = &(*at)->next) {
    stat_link* l = *at;
    const node_stat& r = *l->record;
    if (r.zone == zone && r.net == net && r.node == node && r.point == point) {
      if (l != head) {
        *at = l->next;
        l->next = head;
        head = l;
      }
      return l->record;
    }
  }
  return nullptr;
}

node_stat& find_node(node_table& t, uint16_t zone, uint16_t net, uint16_t node,
                     uint16_t point) {
  if (node_stat* known = find_known_node(t, zone, net, node, point))
    return *known;
  stat_link*& head = t.stat_hash_table[stat_hash(zone, net, node, point)];
  // Kept before it is linked, so a failing allocation leaves no link to a
  // record that is gone.
  t.made.push_back(std::make_unique<stat_node>());
  stat_node& n = *t.made.back();
  n.record.zone = zone;
  n.record.net = net;
  n.record.node = node;
  n.record.point = point;
  n.link.record = &n.record;
  n.link.next = head;
  head = &n.link;
  return n.record;
}

void add_record_block(node_table& t, const node_stat* records, size_t n) {
  // Reserve both lists first, so that a failing allocation leaves the
  // chains as they were.
  t.record_blocks.reserve(t.record_blocks.size() + 1);
  t.link_blocks.reserve(t.link_blocks.size() + 1);
  std::vector<node_stat> block(records, records + n);
  std::vector<stat_link> links(n);
  for (size_t i = 0; i < n; ++i) {
    node_stat& r = block[i];
    stat_link*& head =
        t.stat_hash_table[stat_hash(r.zone, r.net, r.node, r.point)];
    links[i].record = &r;
    links[i].next = head;
    head = &links[i];
  }
  // Moving a vector keeps its elements where they are.
  t.record_blocks.push_back(std::move(block));
  t.link_blocks.push_back(std::move(links));
}

void add_counters(node_stat& n, const uint16_t (&bucket)[stat_counter_count]) {
  for (size_t i = 0; i < stat_counter_count; ++i)
    n.counters[i] = static_cast<uint16_t>(n.counters[i] + bucket[i]);
}

}  // namespace vyx
