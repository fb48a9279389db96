// Tests of the line scan: the line rule, line types and the routing block,
// the sequence kept through kludge lines, the body alphabet, and the MSGID
// address.
#include "vyx/check/body_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "tests/support/check_test_support.h"
#include "vyx/check/origin.h"
#include "vyx/check/seen_by_path.h"
#include "vyx/config/sets.h"

namespace vyx::testing {
namespace {

using fc = failure_code;

// Every line the rule finds, as (offset, bytes), searching before the
// text's last byte as the scan does.
std::vector<std::pair<uint16_t, std::string>> lines_of(const std::string& t) {
  std::vector<std::pair<uint16_t, std::string>> out;
  byte_view text = view_of(t);
  const uint16_t eom = static_cast<uint16_t>(text.len - 1);
  text_line line;
  uint16_t next = 0;
  while (find_line(text, next, eom - next, line, next))
    out.emplace_back(line.offset, text_of(line.bytes));
  return out;
}

TEST(FindLine, OnlyACarriageReturnEndsALine) {
  using L = std::vector<std::pair<uint16_t, std::string>>;
  const std::string nul(1, '\0');
  EXPECT_EQ(lines_of("AREA:X\rHello\r" + nul),
            (L{{0, "AREA:X"}, {7, "Hello"}}));
  // LFs after a CR are skipped, LFs before one are no part of the line,
  // an LF or a soft CR inside a line is.
  EXPECT_EQ(lines_of("A\r\n\nB\nb\x8D" "b\n\n\r\r" + nul),
            (L{{0, "A"}, {4, "B\nb\x8D" "b"}, {12, ""}}));
  // A line of LFs only is empty, its offset at its first byte.
  EXPECT_EQ(lines_of("A\r\n\r" + nul), (L{{0, "A"}, {3, ""}}));
  // Bytes after the last CR never form a line.
  EXPECT_EQ(lines_of("A\rlast" + nul), (L{{0, "A"}}));
  // Without a NUL the last byte is still left out of the search.
  EXPECT_EQ(lines_of("A\rB\r"), (L{{0, "A"}}));
  EXPECT_EQ(lines_of("no breaks" + nul), L{});
  EXPECT_EQ(lines_of(nul), L{});
}

check_result scan(const std::string& text, const message_settings& s) {
  check_result r;
  edit_text(view_of(text), s, r);
  return r;
}

TEST(EditText, TypesCountsAndTheRoutingBlock) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  const std::string text = kGoodText + std::string(1, '\0');
  check_result r = scan(text, s);
  const uint16_t* counts = r.scan.line_type_counts;
  EXPECT_EQ(counts[line_text], 2);
  EXPECT_EQ(counts[line_gated_origin], 0);
  EXPECT_EQ(counts[line_origin], 1);
  EXPECT_EQ(counts[line_seen_by], 1);
  EXPECT_EQ(counts[line_path], 1);
  EXPECT_TRUE(r.scan.in_control_area);
  EXPECT_EQ(r.scan.routing_offset, 16);
  EXPECT_EQ(r.scan.routing_length, text.size() - 16);  // its NUL included
  EXPECT_EQ(r.scan.n_origin_lines, 1);
  EXPECT_EQ(r.scan.seen_by_nodes, 2);
  EXPECT_EQ(r.scan.path_nodes, 1);
  EXPECT_EQ(r.failures.n_edit_failures, 0);

  // A gated origin line opens the control area as well.
  const std::string gated = kArea + " # Origin: Gate\r" + kOrigin + kSeenBy;
  r = scan(gated + '\0', s);
  EXPECT_EQ(r.scan.routing_offset, 10);
  EXPECT_EQ(r.scan.line_type_counts[line_gated_origin], 1);

  // No origin line: no control area, and SEEN-BY and PATH lines in the
  // body are text, tested against the body alphabet.
  r = scan(kArea + "SEEN-BY: 1/2\x80\r\x01PATH: 1/2\r" + '\0', s);
  EXPECT_FALSE(r.scan.in_control_area);
  EXPECT_EQ(r.scan.routing_offset, 0);
  EXPECT_EQ(r.scan.routing_length, 0);
  EXPECT_EQ(r.scan.line_type_counts[line_text], 3);
  EXPECT_EQ(reasons_of(r.failures),
            std::vector<std::string>{"Illegal character 0x80 found at offset "
                                     "22 (0x0016) in message text."});
}

TEST(EditText, ALastLineWithoutItsCarriageReturnIsNotExamined) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  test_message m;
  m.text = kArea + kHello + " * Origin: A Board (2:280/20)";
  check_result r = edit_message(m.view(), s, nullptr, default_today());
  EXPECT_EQ(r.scan.line_type_counts[line_origin], 0);
  EXPECT_FALSE(r.origin_node_set);
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::no_origin_line});
  // A text without any CR has no lines at all.
  m.text = "AREA:FIDO";
  r = edit_message(m.view(), s, nullptr, default_today());
  EXPECT_EQ(r.scan.line_type_counts[line_text], 0);
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::no_origin_line});
}

TEST(EditText, KludgeLinesKeepTheSequenceOtherLinesBreakIt) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  const std::string body = kArea + kHello;
  // A kludge line between the origin and SEEN-BY lines: in sequence.
  check_result r = scan(body + kOrigin + "\x01Via 1:2/3\r" + kSeenBy + kPath +
                            '\0', s);
  EXPECT_EQ(r.failures.n_edit_failures, 0);
  // An empty line there breaks the sequence.
  r = scan(body + kOrigin + "\r" + kSeenBy + kPath + '\0', s);
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::seen_by_out_of_sequence});
  // Neither is tested against the body alphabet after the origin line.
  r = scan(body + kOrigin + "\x80\r\x01\x80\r" + kSeenBy + kPath + '\0', s);
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::seen_by_out_of_sequence});
}

TEST(EditText, BodyAlphabetFailsOnceAtTheFirstByte) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  // The AREA line is a body line; kludge lines are not tested.
  const std::string text = kArea + "\x01KLUDGE \x90\rFine\tline\x8D\rHi \xFF\r" +
                           "Two \x81\r" + kOrigin + kSeenBy + kPath + '\0';
  check_result r = scan(text, s);
  EXPECT_EQ(reasons_of(r.failures),
            std::vector<std::string>{"Illegal character 0xFF found at offset "
                                     "34 (0x0022) in message text."});
  // The area's set adds to the basic set; no letters, no test.
  set_entry high{};
  for (unsigned c = 0x80; c <= 0xFF; ++c) high.members[c] = 1;
  s.Body_Alphabet = &high;
  EXPECT_EQ(scan(text, s).failures.n_edit_failures, 0);
  s.Body_Alphabet = const_cast<set_entry*>(&sets.none);
  s.Body_Alphabet_ids = 0;
  EXPECT_EQ(scan(text, s).failures.n_edit_failures, 0);
  r = scan("AREA:\x01\r" + kHello + '\0', all_checks_on(sets));
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::body_illegal_character});
}

// The scan as its rules read: the lines found byte by byte, each made a
// type and handed on in text order. The wide scan is held against it.
check_result reference_scan(byte_view text, const message_settings& s) {
  check_result result;
  scan_state& scan = result.scan;
  failure_record& r = result.failures;
  if (text.len == 0) return result;
  const size_t eom = text.len - 1;
  std::vector<text_line> lines;
  for (size_t i = 0;;) {
    while (i < eom && text[i] == 0x0A) ++i;
    if (i >= eom || text[i] == 0) break;
    size_t cr = i;
    while (cr < eom && text[cr] != 0x0D) ++cr;
    if (cr == eom) break;
    size_t end = cr;
    while (end > i && text[end - 1] == 0x0A) --end;
    lines.push_back(text_line{byte_view{text.data + i, static_cast<uint16_t>(end - i)},
                              static_cast<uint16_t>(i)});
    i = cr + 1;
  }
  auto type_of = [&](const text_line& line) {
    const bool gated = line.begins_with(" # Origin:");
    const bool origin = line.begins_with(" * Origin:");
    if ((gated || origin) && !scan.in_control_area) {
      scan.in_control_area = true;
      scan.routing_offset = line.offset;
      scan.routing_length = static_cast<uint16_t>(text.len - line.offset);
    }
    line_type t = line_text;
    if (scan.in_control_area) {
      if (gated) t = line_gated_origin;
      else if (origin) t = line_origin;
      else if (line.begins_with("SEEN-BY:") || line.begins_with("\x01SEEN-BY:"))
        t = line_seen_by;
      else if (line.begins_with("\x01PATH:")) t = line_path;
    }
    scan.line_type_counts[t]++;
    return t;
  };
  const bool body_checked = key_active(s, fc::body_illegal_character);
  bool body_failed = false;
  size_t k = 0;
  line_type t = line_text;
  for (; k < lines.size(); ++k) {
    const text_line& line = lines[k];
    t = type_of(line);
    if (scan.in_control_area) break;
    if (!result.msgid_node_set && line.bytes.len >= 8 &&
        equals_ignoring_case(byte_view{line.bytes.data, 8}.chars(),
                             "\x01MSGID: ")) {
      address_reading a = read_msgid_address(line, s);
      if (a.stored) {
        result.msgid_node = a.address;
        result.msgid_node_set = a.usable;
      }
    }
    if (line.is_kludge() || !body_checked || body_failed) continue;
    for (uint16_t i = 0; i < line.bytes.len; ++i) {
      const uint8_t c = line.bytes[i];
      if (basic_set_2[c] == 1 || in_set(s.Body_Alphabet, c)) continue;
      const unsigned at = unsigned{line.offset} + i;
      add_failure(r, s, fc::body_illegal_character, unsigned{c}, at, at);
      body_failed = true;
      break;
    }
  }
  line_type prior = line_text;
  seen_by_order order;
  // The line that opened the control area has its type already.
  for (bool opening = true; k < lines.size(); ++k, opening = false) {
    const text_line& line = lines[k];
    if (!opening) t = type_of(line);
    if (t == line_gated_origin) process_gated_origin_line(line, prior, s, r);
    if (t == line_origin)
      process_origin_line(line, prior, s, r, scan, result.origin_node,
                          result.origin_node_set);
    if (t == line_seen_by) process_seen_by_line(line, prior, s, r, scan, order);
    if (t == line_path) process_path_line(line, prior, s, r, scan);
    if (t != line_text || !line.is_kludge()) prior = t;
  }
  return result;
}

// Texts of good lines, lines of every type the scan knows, lines broken by
// LFs, bytes outside printable ASCII at every place of a line (runs of them
// too), missing CRs and NULs, long lines; the wide scan finds what the
// reference finds, in a text that lies in a block of its own size.
TEST(EditText, AgreesWithTheLineByLineScan) {
  std::mt19937 rng(41);
  const std::vector<std::string> lines = {
      "AREA:FIDO", "Hello there, how is the weather where you are today?",
      "", "\x01MSGID: 2:280/5 1234abcd", "\x01msgid: 3:33/3.1@net x",
      "\x01MSGID: 0/0", "\x01PID: X", " * Origin: A Board (2:280/20)",
      " # Origin: Gate (1:1/1)", " * Origin: no address",
      "SEEN-BY: 280/10 20 30 31 40 50 60 70 80 90 100 110",
      "\x01SEEN-BY: 1/2", "SEEN-BY: 1/3 2", "SEEN-BY:   ", "\x01PATH: 280/20 1/1",
      "\x01PATH: 1:2/3", "--- Tear 1.0", " * Origin:", " * Origin: (1:2/3) x",
      std::string(70, 'w'), "tab\there", "soft\x8D" "cr"};
  const std::vector<std::string> odd = {"\n", "\r", "\x01", "\x80", "\xFF",
                                        "\x7F", "\x1F", "\t", "\x8D", "\xE9"};
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (unsigned n = rng() % 12; n > 0; --n) {
      std::string line = lines[rng() % lines.size()];
      for (unsigned k = rng() % 3 == 0 ? rng() % 3 : 0; k > 0; --k) {
        const size_t at = line.empty() ? 0 : rng() % (line.size() + 1);
        line.insert(at, odd[rng() % odd.size()]);
      }
      text += line;
      if (rng() % 10 == 0) text += "\n";
      if (rng() % 12 != 0) text += "\r";
      if (rng() % 10 == 0) text += "\n\n";
    }
    if (rng() % 4 != 0) text += '\0';
    std::unique_ptr<uint8_t[]> block(new uint8_t[text.size() + 1]);
    std::copy(text.begin(), text.end(), block.get());
    const byte_view v{block.get(), static_cast<uint16_t>(text.size())};

    check_sets sets;
    message_settings s = all_checks_on(sets);
    s.Origin_Default_Zone = rng() % 2;
    s.Seen_By_Node_Sort_OK = rng() % 2;
    set_entry high{};
    high.members[0xE9] = 1;
    if (rng() % 2) s.Body_Alphabet = &high;
    if (rng() % 3 == 0) s.Body_Alphabet_ids = 0;
    // Now and then some checks off, the SEEN-BY and PATH ones among them.
    if (rng() % 2 == 0)
      for (uint8_t message_settings::*ids : all_letters)
        if (rng() % 3 == 0) s.*ids = 0;
    SCOPED_TRACE(round);
    const check_result want = reference_scan(v, s);
    check_result got;
    edit_text(v, s, got);
    for (size_t t = 0; t < line_type_count; ++t)
      ASSERT_EQ(got.scan.line_type_counts[t], want.scan.line_type_counts[t]);
    ASSERT_EQ(got.scan.in_control_area, want.scan.in_control_area);
    ASSERT_EQ(got.scan.routing_offset, want.scan.routing_offset);
    ASSERT_EQ(got.scan.routing_length, want.scan.routing_length);
    ASSERT_EQ(got.scan.n_origin_lines, want.scan.n_origin_lines);
    ASSERT_EQ(got.scan.seen_by_nodes, want.scan.seen_by_nodes);
    ASSERT_EQ(got.scan.path_nodes, want.scan.path_nodes);
    ASSERT_EQ(got.msgid_node_set, want.msgid_node_set);
    ASSERT_EQ(got.msgid_node.zone, want.msgid_node.zone);
    ASSERT_EQ(got.msgid_node.net, want.msgid_node.net);
    ASSERT_EQ(got.origin_node_set, want.origin_node_set);
    ASSERT_EQ(got.origin_node.net, want.origin_node.net);
    ASSERT_EQ(got.failures.ikds, want.failures.ikds);
    ASSERT_EQ(reasons_of(got.failures), reasons_of(want.failures));
    ASSERT_EQ(codes_of(got.failures), codes_of(want.failures));
  }
}

struct MsgidCase {
  std::string line;
  bool default_zone;
  bool stored;
  bool usable;
  node_address address;
  std::string domain;
};

TEST(ReadMsgidAddress, AddressForms) {
  const std::vector<MsgidCase> cases = {
      {"\x01MSGID: 2:345/6.7@fidonet 1234abcd", false, true, true,
       {2, 345, 6, 7, {}}, "fidonet"},
      {"\x01MsgId: 345/6 abcd", true, true, true, {2, 345, 6, 0, {}}, ""},
      {"\x01MsgId: 345/6 abcd", false, false, false, {}, ""},
      {"\x01msgid:  1:2/3", false, true, true, {1, 2, 3, 0, {}}, ""},
      // A written zone of 0 counts; a net of 0 makes it unusable.
      {"\x01MSGID: 0:345/6 1", false, true, true, {0, 345, 6, 0, {}}, ""},
      {"\x01MSGID: 2:0/6 1", false, true, false, {2, 0, 6, 0, {}}, ""},
      // Missing numbers read as 0.
      {"\x01MSGID: 2:/", false, true, false, {2, 0, 0, 0, {}}, ""},
      {"\x01MSGID: 2:345/6.@x", false, true, true, {2, 345, 6, 0, {}}, "x"},
      {"\x01MSGID: 2:345-6", false, false, false, {}, ""},
      {"\x01MSGID: <abc@host>", true, false, false, {}, ""},
      {"\x01MSGID: 2:345/6@fido\tnet", false, true, true, {2, 345, 6, 0, {}},
       "fido"},
      {"\x01MSGID: 2:345/6@", false, true, true, {2, 345, 6, 0, {}}, ""},
      // A domain longer than 255 bytes is cut.
      {"\x01MSGID: 2:345/6@" + std::string(300, 'd') + " 1", false, true, true,
       {2, 345, 6, 0, {}}, std::string(255, 'd')},
  };
  for (const MsgidCase& c : cases) {
    SCOPED_TRACE(c.line);
    check_sets sets;
    message_settings s = all_checks_on(sets);
    s.Origin_Default_Zone = c.default_zone;
    address_reading a = read_msgid_address(line_of(c.line), s);
    EXPECT_EQ(a.stored, c.stored);
    EXPECT_EQ(a.usable, c.usable);
    if (!a.stored) continue;
    EXPECT_EQ(a.address.zone, c.address.zone);
    EXPECT_EQ(a.address.net, c.address.net);
    EXPECT_EQ(a.address.node, c.address.node);
    EXPECT_EQ(a.address.point, c.address.point);
    EXPECT_EQ(text_of(a.address.domain), c.domain);
  }
}

TEST(EditText, TheFirstUsableMsgidInTheBodyCounts) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  // An unusable one and an ignored one let a later line try again; after a
  // usable one no MSGID line is read, nor any after the origin line.
  const std::string text = kArea + "\x01MSGID: 2:0/1 1\r\x01MSGID: 9/9 2\r" +
                           "\x01MSGID: 3:33/3 3\r\x01MSGID: 4:44/4 4\r" + kOrigin +
                           "\x01MSGID: 5:55/5 5\r" + kSeenBy + kPath + '\0';
  check_result r = scan(text, s);
  ASSERT_TRUE(r.msgid_node_set);
  EXPECT_EQ(r.msgid_node.zone, 3);
  EXPECT_EQ(r.msgid_node.net, 33);
  EXPECT_EQ(r.failures.n_edit_failures, 0);
  // "MSGID:" must be followed by a blank.
  r = scan(kArea + "\x01MSGID:3:33/3\r" + '\0', s);
  EXPECT_FALSE(r.msgid_node_set);
}

}  // namespace
}  // namespace vyx::testing
