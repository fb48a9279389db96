// The node table: hashing, finding with move to front, loading blocks.
#include "vyx/stats/node_table.h"

#include <gtest/gtest.h>

#include "tests/support/stat_files.h"

namespace vyx {
namespace {

using testing::make_node;

// The last row is the largest sum the hash can see, 65535 * 1662 = 108919170, worked out before
// the remainder is taken. The point has weight one, so a point of 525 comes back round to chain 0.
TEST(StatHash, Values) {
  struct {
    uint16_t zone, net, node, point, chain;
  } cases[] = {
      {0, 0, 0, 0, 0},
      {1, 1, 1, 1, 87},      // 1662 mod 525
      {2, 280, 10, 0, 446},  // 146396 mod 525
      {0, 0, 0, 525, 0},
      {65535, 65535, 65535, 65535, 45},  // no overflow: 108919170 mod 525
  };
  for (const auto& c : cases)
    EXPECT_EQ(stat_hash(c.zone, c.net, c.node, c.point), c.chain)
        << c.zone << ":" << c.net << "/" << c.node << "." << c.point;
}

// Walks the links itself rather than calling find_node, which would move records and so change the
// order under test.
std::vector<node_stat> chain(const node_table& t, uint16_t index) {
  std::vector<node_stat> out;
  for (const stat_link* l = t.stat_hash_table[index]; l; l = l->next)
    out.push_back(*l->record);
  return out;
}

// Points 0, 525 and 1050 differ by whole multiples of 525, so the three nodes share chain 0 and
// its order can be checked.
TEST(FindNode, MakesOneZeroRecordAndMovesTheFoundToTheFront) {
  node_table t;
  node_stat& a = find_node(t, 0, 0, 0, 0);
  EXPECT_EQ(a, make_node(0, 0, 0, 0));
  a.counters[counter_info] = 3;
  node_stat& b = find_node(t, 0, 0, 0, 525);  // the same chain
  node_stat& c = find_node(t, 0, 0, 0, 1050);
  EXPECT_EQ(chain(t, 0), (std::vector<node_stat>{c, b, a}));

  node_stat& again = find_node(t, 0, 0, 0, 0);
  // Only links are rewired by a move, so a reference to a record stays good however often its
  // chain is reordered.
  EXPECT_EQ(&again, &a);
  EXPECT_EQ(again.counters[counter_info], 3);
  EXPECT_EQ(chain(t, 0), (std::vector<node_stat>{a, c, b}));
  find_node(t, 0, 0, 0, 525);  // from the tail
  EXPECT_EQ(chain(t, 0), (std::vector<node_stat>{b, a, c}));
  find_node(t, 0, 0, 0, 525);  // already the head
  EXPECT_EQ(chain(t, 0), (std::vector<node_stat>{b, a, c}));
  EXPECT_EQ(t.made.size(), 3u);
}

// Address 1:1/1.526 sums to 1023 + 511 + 127 + 526 = 2187, which leaves 87, as 1662 does for
// 1:1/1.1.
TEST(FindNode, RecordsReadStandInReverseFileOrderAndTheLastDuplicateWins) {
  node_table t;
  std::vector<node_stat> block = {
      make_node(1, 1, 1, 1, {10}), make_node(2, 280, 10, 0),
      make_node(1, 1, 1, 1, {20}), make_node(1, 1, 1, 526)};  // chain 87 too
  add_record_block(t, block.data(), block.size());
  EXPECT_EQ(chain(t, 87),
            (std::vector<node_stat>{block[3], block[2], block[0]}));
  // The lookup meets block[2] before block[0], and moves it ahead of block[3]; the order expected
  // below depends on this call.
  EXPECT_EQ(find_node(t, 1, 1, 1, 1).counters[counter_info], 20);
  EXPECT_EQ(t.made.size(), 0u);  // found, not made

  std::vector<node_stat> all;
  for_each_record(t, [&](const node_stat& r) { all.push_back(r); });
  // Chain 87 (now 1:1/1.1 first), then chain 446.
  EXPECT_EQ(all,
            (std::vector<node_stat>{block[2], block[3], block[0], block[1]}));
  clear_node_table(t);
  all.clear();
  for_each_record(t, [&](const node_stat& r) { all.push_back(r); });
  EXPECT_TRUE(all.empty());
}

// 65535 + 1 gives 0 and 65535 + 2 gives 1, with no carry into the next counter.
TEST(AddCounters, EachCounterWrapsAt65536) {
  node_stat n = make_node(1, 2, 3, 4, {65535, 65535, 1});
  uint16_t bucket[stat_counter_count] = {1, 2, 3};
  bucket[counter_path] = 9;
  add_counters(n, bucket);
  EXPECT_EQ(n,
            make_node(1, 2, 3, 4, {0, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}));
}

}  // namespace
}  // namespace vyx
