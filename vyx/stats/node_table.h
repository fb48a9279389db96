// Vyx's node table: every sending node whose messages failed, with its
// counters, in 525 hash chains. The node at hand is moved to the front of
// its chain whenever it is found, so the nodes of the packet being read are
// found first.
#ifndef VYX_STATS_NODE_TABLE_H_
#define VYX_STATS_NODE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/statfile.h"

namespace vyx {

constexpr size_t stat_chain_count = 525;

// The chain of a node: 0 to 524.
uint16_t stat_hash(uint16_t zone, uint16_t net, uint16_t node, uint16_t point);

struct stat_link {
  stat_link* next = nullptr;
  node_stat* record = nullptr;
};

// A record find_node made, with its link, in one allocation.
struct stat_node {
  stat_link link;
  node_stat record;
};

struct node_table {
  node_table() = default;
  node_table(const node_table&) = delete;  // the chains point into it
  node_table& operator=(const node_table&) = delete;

  stat_link* stat_hash_table[stat_chain_count] = {};
  // The records read from the file, one allocation for the records and one
  // for the links of each block; and the records made since. They stay in
  // place until the table is cleared.
  std::vector<std::vector<node_stat>> record_blocks;
  std::vector<std::vector<stat_link>> link_blocks;
  std::vector<std::unique_ptr<stat_node>> made;
};

// Empties every chain and drops the records.
void clear_node_table(node_table& t);

// The record of a node, made with zero counters when it is not yet known,
// and moved to the head of its chain. Allocates (std::bad_alloc when
// memory is exhausted) only for a new node.
node_stat& find_node(node_table& t, uint16_t zone, uint16_t net, uint16_t node,
                     uint16_t point);

// The record of a node the table knows, moved to the head of its chain;
// null for a node it does not know, which is not made.
node_stat* find_known_node(node_table& t, uint16_t zone, uint16_t net,
                           uint16_t node, uint16_t point);

// Takes a block of records read from the file: each goes, in order, to
// the head of its chain, so that of two records with one address the later
// is found. Both are kept.
void add_record_block(node_table& t, const node_stat* records, size_t n);

// Adds a message's fourteen tallies to a node's counters, each wrapping
// round at 65536.
void add_counters(node_stat& n, const uint16_t (&bucket)[stat_counter_count]);

// Every record, chain 0 to 524, each chain from head to tail: the order in
// which the file is written.
template <typename F>
void for_each_record(const node_table& t, F&& f) {
  for (const stat_link* head : t.stat_hash_table)
    for (const stat_link* l = head; l; l = l->next) f(*l->record);
}

}  // namespace vyx

#endif  // VYX_STATS_NODE_TABLE_H_
