// Tests of the SEEN-BY and PATH checks: both node grammars with their
// modifiers, the order across a group of lines, hidden and empty lines, the
// node limits, and the PATH exemption for the system's own mail.
#include "vyx/check/seen_by_path.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/check_test_support.h"

namespace vyx::testing {
namespace {

using fc = failure_code;

struct SeenByCase {
  std::string list;
  bool dupes_ok, sort_ok;
  bool passes;
  uint16_t nodes;
};

TEST(CountSeenByNodes, GrammarOrderAndDuplicates) {
  const std::vector<SeenByCase> cases = {
      {"1/2 3 4 10/1", false, false, true, 4},
      {"1/3 2", false, false, false, 2},  // read to its end, all counted
      {"1/3 2", false, true, true, 2},
      {"1/2 2", true, false, true, 2},
      {"1/2 2", false, false, false, 2},
      {"2/1 1/9", true, false, false, 2},
      {"0/0", false, false, false, 1},  // compared with 0/0
      {"0/0", true, false, true, 1},
      {"1/2\t3  4", false, false, true, 3},
      {"1/2   ", false, false, true, 1},
      {"1/2/3", false, false, true, 2},  // the node becomes the next net
      {"", false, false, true, 0},
      {"   ", false, false, true, 0},
      {"abc", false, false, true, 0},  // not beginning with a digit
      {"1:2/3", false, false, false, 0},
      {"1/2.1", false, false, false, 1},
      {"1 2", false, false, false, 0},
      {"1/", false, false, false, 0},
      {"1/2 x", false, false, false, 1},
      {"1/2 3 x", false, false, false, 2},
  };
  for (const SeenByCase& c : cases) {
    SCOPED_TRACE(c.list);
    check_sets sets;
    message_settings s = all_checks_on(sets);
    s.Seen_By_Node_Dupes_OK = c.dupes_ok;
    s.Seen_By_Node_Sort_OK = c.sort_ok;
    seen_by_order order;
    uint16_t count = 0;
    EXPECT_EQ(count_seen_by_nodes(view_of(c.list), s, order, count), c.passes);
    EXPECT_EQ(count, c.nodes);
  }
}

// The SEEN-BY node test as its rules read, number by number: what the
// faster tests are held against.
struct reference_seen_by {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t peek() const { return p < end ? *p : 0; }
  bool number(uint16_t& value) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    bool found = false;
    value = 0;
    for (int digits = 0; digits < 5 && p < end && *p >= '0' && *p <= '9';
         ++digits, ++p) {
      found = true;
      value = static_cast<uint16_t>(value * 10 + (*p - '0'));
    }
    return found;
  }
  // Steps 1 to 7 of the test.
  bool test(bool sort_ok, bool dupes_ok, seen_by_order& last, uint16_t& count) {
    uint16_t n, net, node;
    if (!number(n)) return true;
    if (peek() != '/') return false;
    net = n;
    bool sorted = true;
    for (;;) {
      ++p;  // the "/"
      if (!number(node)) return false;
      for (;;) {
        count++;
        if (!sort_ok) {
          const bool after = net != last.net ? net > last.net
                             : dupes_ok      ? node >= last.node
                                             : node > last.node;
          sorted = sorted && after;
        }
        last = seen_by_order{net, node};
        if (peek() == ' ' || peek() == '\t') {
          if (!number(n)) return sorted && p == end;
          if (peek() == '/') {
            net = n;
            break;
          }
          node = n;
          continue;
        }
        if (peek() == '/') {
          net = node;
          break;
        }
        return sorted && p == end;
      }
    }
  }
};

// Lists as tossers write them (sorted net/node entries and bare nodes, at
// every length, so that they also fill the masks' blocks to their edges),
// and long runs of joined numbers, now and then with a flaw of every kind
// the test knows.
std::string random_node_list(std::mt19937& rng) {
  static const std::vector<std::string> flaws = {
      "  ", "\t", "/", "//", " /", "/ ", ":", ".", "x", "123456", "65535",
      "99999", "0", " ", "\x80", "\r", "12345", "1/123456", "1234567/1",
      "/7", "/70/8", "1/2/3"};
  // Now and then a list that begins with a blank, or with a bare node.
  std::string list = rng() % 4 == 0 ? " " : rng() % 8 == 0 ? "5 " : "";
  unsigned net = rng() % 50, node = 0;
  const size_t want_len = rng() % 150;
  while (list.size() < want_len) {
    const bool new_net = list.empty() || list.back() == ' ' ? rng() % 3 == 0 : false;
    if (list.empty() || list == " " || list == "5 " || new_net) {
      net += rng() % 4;
      node = rng() % 1000;
      list += std::to_string(net) + "/" + std::to_string(node);
    } else {
      node += rng() % 3 == 0 ? 0 : rng() % 500;
      list += " " + std::to_string(node);
    }
    // A flaw joined to the number before it or standing alone.
    if (rng() % 40 == 0)
      list += (rng() % 2 ? " " : "") + flaws[rng() % flaws.size()];
  }
  if (rng() % 8 == 0) list += rng() % 2 ? " " : "\t\t";
  // Now and then long runs of numbers joined by "/", with few blanks: a
  // list over 64 bytes is cut at a blank, wherever that stands.
  if (rng() % 6 == 0) {
    list = "1";
    const size_t chain_len = 16 + rng() % 120;
    while (list.size() < chain_len)
      list += (rng() % 24 == 0 ? " " : "/") + std::to_string(rng() % 100);
  }
  return list;
}

// Each list of random_node_list tested in the three orders of settings
// against the reference, from a random last node and count. Each list lies
// in a block of its own size.
TEST(CountSeenByNodes, AgreesWithTheNumberByNumberTest) {
  std::mt19937 rng(31);
  for (int round = 0; round < 20000; ++round) {
    const std::string list = random_node_list(rng);
    std::unique_ptr<uint8_t[]> block(new uint8_t[list.size() + 1]);
    std::copy(list.begin(), list.end(), block.get());
    const byte_view v{block.get(), static_cast<uint16_t>(list.size())};
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(list + " mode " + std::to_string(mode));
      const bool sort_ok = mode == 0, dupes_ok = mode == 2;
      check_sets sets;
      message_settings s = all_checks_on(sets);
      s.Seen_By_Node_Sort_OK = sort_ok;
      s.Seen_By_Node_Dupes_OK = dupes_ok;
      const seen_by_order start{static_cast<uint16_t>(rng() % 3),
                                static_cast<uint16_t>(rng() % 3)};
      const uint16_t start_count = static_cast<uint16_t>(rng() % 3 ? 0 : 65530);
      seen_by_order want_order = start, got_order = start;
      uint16_t want_count = start_count, got_count = start_count;
      reference_seen_by ref{v.data, v.data + v.len};
      const bool want = ref.test(sort_ok, dupes_ok, want_order, want_count);
      ASSERT_EQ(count_seen_by_nodes(v, s, got_order, got_count), want);
      ASSERT_EQ(got_count, want_count);
      if (!sort_ok) {
        ASSERT_EQ(got_order.net, want_order.net);
        ASSERT_EQ(got_order.node, want_order.node);
      }
    }
  }
}

// A two-part PATH list follows the grammar of a SEEN-BY list whose order
// is not tested: both agree with the reference on every random list. Each
// list lies in a block of its own size.
TEST(CountPathNodes, TwoPartListsReadAsUnorderedSeenByLists) {
  std::mt19937 rng(37);
  for (int round = 0; round < 20000; ++round) {
    const std::string list = random_node_list(rng);
    SCOPED_TRACE(list);
    std::unique_ptr<uint8_t[]> block(new uint8_t[list.size() + 1]);
    std::copy(list.begin(), list.end(), block.get());
    const byte_view v{block.get(), static_cast<uint16_t>(list.size())};
    seen_by_order order;
    uint16_t want = 0, got = 0;
    reference_seen_by ref{v.data, v.data + v.len};
    const bool passes = ref.test(true, false, order, want);
    ASSERT_EQ(count_path_nodes(v, false, got), passes);
    ASSERT_EQ(got, want);
  }
}

struct PathCase {
  std::string list;
  bool passes_2d, passes_4d;
  uint16_t nodes_2d, nodes_4d;
};

TEST(CountPathNodes, TwoAndFourPartGrammars) {
  const std::vector<PathCase> cases = {
      {"1/2 3/4", true, true, 2, 2},
      {"1/2 3 4/5 6", true, true, 4, 4},
      {"1:2/3", false, true, 0, 1},
      {"1:2/3.4 5 .6 7/8", false, true, 0, 4},
      {"1/2 3:4/5.6", false, true, 2, 2},  // 2D: 3 is a bare node
      {"1/2.3", false, true, 1, 1},
      {"1/2 3.4", false, true, 2, 2},
      {"", true, true, 0, 0},
      {"  ", true, true, 0, 0},
      {"x", true, true, 0, 0},
      {"1/2  ", true, true, 1, 1},
      {"1/2 x", false, false, 1, 1},
      {"1/2.", false, false, 1, 0},
      {"1/2 .", false, false, 1, 1},
      {"1:/2", false, false, 0, 0},
      {"1:2", false, false, 0, 0},
      {"1/2 3:4", false, false, 2, 1},
      {"1/2 3 4/5 6 7 8/9 10", true, true, 7, 7},
      {"280/1/2 281/5 282/7 283/9", true, false, 5, 1},  // 4D: no net/node/node
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.list);
    uint16_t count = 0;
    EXPECT_EQ(count_path_nodes(view_of(c.list), false, count), c.passes_2d);
    EXPECT_EQ(count, c.nodes_2d);
    count = 0;
    EXPECT_EQ(count_path_nodes(view_of(c.list), true, count), c.passes_4d);
    EXPECT_EQ(count, c.nodes_4d);
  }
}

check_result run_text(const std::string& text, const message_settings& s) {
  test_message m;
  m.text = text;
  return edit_message(m.view(), s, nullptr, default_today());
}

const std::string head = kArea + kHello + kOrigin;

TEST(ProcessSeenByLine, OrderRunsAcrossAGroupOfLines) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  const std::string lines = "SEEN-BY: 1/5\r\x01KLUDGE\rSEEN-BY: 1/4\r";
  check_result r = run_text(head + lines + kPath, s);
  EXPECT_EQ(reasons_of(r.failures),
            std::vector<std::string>{"SEEN-BY line at offset 67 (0x0043) has "
                                     "invalid or unsorted nodes."});
  EXPECT_EQ(r.scan.seen_by_nodes, 2);
  // Any other line between them starts a new group, out of sequence.
  r = run_text(head + "SEEN-BY: 1/5\r---\rSEEN-BY: 1/4\r" + kPath, s);
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::seen_by_out_of_sequence});
  s.Seen_By_Node_Sort_OK = 1;
  EXPECT_EQ(run_text(head + lines + kPath, s).failures.n_edit_failures, 0);
}

TEST(ProcessSeenByLine, HiddenAndEmptyLines) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  // The hidden line's list starts after its nine bytes.
  check_result r = run_text(head + "\x01SEEN-BY: 280/10 20\r" + kPath, s);
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::seen_by_hidden});
  EXPECT_EQ(r.scan.seen_by_nodes, 2);
  // Blanks only: empty, passes the node test.
  r = run_text(head + "SEEN-BY: \t \r" + kPath, s);
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::seen_by_empty});
  r = run_text(head + "SEEN-BY:abc\r" + kPath, s);
  EXPECT_EQ(r.failures.n_edit_failures, 0);
  // With the node test off nothing is counted and no maximum is reached.
  s.Seen_By_Node = 0;
  std::string many;
  for (int i = 0; i < 20; ++i) many += "SEEN-BY: 1/1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\r";
  r = run_text(head + "\x01SEEN-BY: 1/2\r" + many + kPath, s);
  EXPECT_EQ(r.scan.seen_by_nodes, 0);
  EXPECT_EQ(r.failures.n_edit_failures, 0);
}

TEST(ProcessPathLine, SequenceAndGrammar) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  // Right after the origin line: out of sequence (and no SEEN-BY line).
  check_result r = run_text(head + kPath, s);
  EXPECT_EQ(codes_of(r.failures),
            (std::vector<fc>{fc::path_out_of_sequence, fc::no_seen_by_lines}));
  // PATH after PATH is in sequence.
  r = run_text(head + kSeenBy + kPath + kPath, s);
  EXPECT_EQ(r.failures.n_edit_failures, 0);
  EXPECT_EQ(r.scan.path_nodes, 2);
  const std::string four_d = head + kSeenBy + "\x01PATH: 2:280/20.1 30\r";
  EXPECT_EQ(codes_of(run_text(four_d, s).failures),
            std::vector<fc>{fc::path_not_valid});
  s.Path_Node_4D_OK = 1;
  r = run_text(four_d, s);
  EXPECT_EQ(r.failures.n_edit_failures, 0);
  EXPECT_EQ(r.scan.path_nodes, 2);
}

TEST(CheckPathExists, TheSystemsOwnAndPrivateNetMailIsExempt) {
  check_sets sets;
  message_settings s = all_checks_on(sets);  // 2:280/10, private net 31000
  struct ExemptCase {
    std::string origin;
    bool no_path_failure;
  };
  const std::vector<ExemptCase> cases = {
      {" * Origin: Me (2:280/10)", false},
      {" * Origin: My point (2:280/10.5)", false},
      {" * Origin: Private (2:31000/7)", false},
      {" * Origin: Other zone (3:280/10)", true},
      {" * Origin: Neighbour (2:280/11)", true},
      {" * Origin: No address", true},
  };
  for (const ExemptCase& c : cases) {
    SCOPED_TRACE(c.origin);
    s.Origin_Node = 0;  // the unreadable address is not what is tested
    check_result r = run_text(kArea + kHello + c.origin + "\r" + kSeenBy, s);
    EXPECT_EQ(r.failures.code_counts[static_cast<size_t>(fc::no_path_lines)],
              c.no_path_failure ? 1 : 0);
  }
  // No origin line: neither "no SEEN-BY" nor "no PATH".
  check_result r = run_text(kArea + kHello, s);
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::no_origin_line});
}

TEST(CheckSeenByNodeCount, AtTheLimit) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  scan_state scan;
  failure_record r;
  scan.seen_by_nodes = 300;
  check_seen_by_node_count(scan, s, r);
  EXPECT_EQ(r.n_edit_failures, 0);
  scan.seen_by_nodes = 301;
  s.Seen_By_Max_Nodes = 300;
  check_seen_by_node_count(scan, s, r);
  scan.path_nodes = 1;
  s.Path_Max_Nodes = 0;  // below any bound: shows the singular
  check_path_node_count(scan, s, r);
  EXPECT_EQ(reasons_of(r), (std::vector<std::string>{
                               "Message has 301 SEEN-BY nodes, 300 is the "
                               "maximum.",
                               "Message has 1 PATH node, 0 is the maximum."}));
}

}  // namespace
}  // namespace vyx::testing
