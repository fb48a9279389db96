// Tests of the check driver and the failure record: every failure code
// through edit_message with its exact reason, the order of the reasons, the
// cap of 32, the IDS letters and counters, area selection, the return
// address, and hostile bytes.
#include "vyx/check/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vyx/check/alphabet.h"
#include "tests/support/check_test_support.h"
#include "vyx/config/sets.h"

namespace vyx::testing {
namespace {

using fc = failure_code;
using ms = message_settings;

// Where the cursor stands in `v`, as an offset.
uint16_t offset_in(const byte_cursor& at, byte_view v) {
  // `at.at` and `v.data` must point into the same block. The distance is then at most `v.len`,
  // itself a 16-bit value, so the cast drops nothing.
  return static_cast<uint16_t>(at.at - v.data);
}

// Pins today to `default_today()`, so the date reasons don't depend on the day the tests run. With
// `areas` null the list walk finds nothing and `s` governs the message. The result points into
// both arguments (`active_message_info` at the settings, `area` into the text), so `m` and the
// settings must outlive it.
check_result run(test_message& m, const message_settings& s,
                 const echo_entry* areas = nullptr,
                 const nodelist* nodes = nullptr) {
  return edit_message(m.view(), s, areas, default_today(), nodes);
}

// A nodelist that lists the good message's origin, 2:280/20, and the
// address of the illegal zone's case, so that each case fails alone.
nodelist listing_the_origin() {
  // 2:280/21 is left out on purpose: the case for `origin_not_in_nodelist` uses that address and
  // needs the lookup to miss.
  nodelist n;
  n.add(2, 280, 20, "Ann_Sysop");
  n.add(300, 280, 20, "Zed");
  n.finish();
  return n;
}

// Zero or a negative `n` gives the empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Appends " <n>". Appended piece by piece: where a literal comes before a
// temporary string (" " + std::to_string(n)), g++ 12 at -O2 and -O3 warns
// of an overlapping copy that cannot happen (-Wrestrict).
void append_node(std::string& line, unsigned n) {
  // A node written without its net keeps the net of the node before it, so after "280/10" the
  // piece " 11" stands for 280/11.
  line += ' ';
  line += std::to_string(n);
}

// SEEN-BY lines holding the nodes 1/1 to 1/n in order, each line at most
// 80 bytes.
std::string seen_by_lines(unsigned n) {
  // With `n` 0 the loop doesn't run and the result is empty, without even a bare SEEN-BY line.
  std::string out;
  unsigned next = 1;
  while (next <= n) {
    // A new line has to name the net again, so it opens with a full "1/n". That also means a line
    // holds at least one node, and the outer loop moves on at each turn.
    std::string line = "SEEN-BY: 1/" + std::to_string(next++);
    // The room for the blank and the digits is tested before the node is added; the CR is not
    // counted. The first line starts with 12 bytes, takes 2 to 9 (16 bytes) and 10 to 26 (51
    // bytes) and stands at 79. Node 27 would make 82, so it opens the next line.
    while (next <= n && line.size() + 1 + std::to_string(next).size() <= 80)
      append_node(line, next++);
    out += line + "\r";
  }
  return out;
}

// A rule broken and what it must raise: the code, the key whose letters it
// merges (null: none), its statistics column and its reasons.
struct CodeCase {
  // The code the message must fail with, and no other; it also marks the code as covered for the
  // check after the loop.
  fc code;
  // A pointer to a member, so that the loop can change this one key in any settings object. Null
  // is for the missing area alone, which merges no letters.
  uint8_t message_settings::*key;
  // Written out in the table and not taken from `info_of`, so that a wrong column there shows up
  // as a mismatch.
  stat_counter column;
  // Turns the good message, and where needed the settings, into the failing case. It is run twice,
  // each time on a fresh message and fresh settings, so it must not rely on what an earlier run
  // left behind.
  std::function<void(test_message&, message_settings&)> setup;
  std::vector<std::string> reasons;
};

// The base of the cases below: they change one thing in this message, so a failure here would also
// appear as an extra reason in them.
TEST(EditMessage, AGoodMessageFailsNothing) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  test_message m;
  check_result r = run(m, s);
  // No nodelist is given here, and the origin's address must then raise nothing.
  EXPECT_EQ(reasons_of(r.failures), std::vector<std::string>{});
  EXPECT_EQ(r.failures.ikds, 0);
  // Compares addresses: without an area list the result must point at the very settings passed in,
  // not at a copy.
  EXPECT_EQ(r.active_message_info, &s);
  EXPECT_EQ(text_of(r.area), "FIDO");
  ASSERT_TRUE(r.return_address_set);
  EXPECT_EQ(r.return_to.zone, 2);
  EXPECT_EQ(r.return_to.net, 280);
  EXPECT_EQ(r.return_to.node, 20);
}

// Each fixture breaks one rule of the good message; the message then fails
// with that code alone, its reason exactly as given, in its column, with its
// key's letters.
TEST(EditMessage, EveryFailureCodeWithItsReason) {
  // Area line and body line take 16 bytes together, which is why so many reasons below name offset
  // 16 (0x0010): that is where the first line after them starts.
  const std::string body = kArea + kHello;
  // The closing lines of a good message. Cases that change only an origin or body line append
  // them, so that no missing SEEN-BY or PATH reason joins the expected one.
  const std::string routing = kSeenBy + kPath;
  // The setups that capture by reference use `body` and `routing` above, so the table must not
  // outlive them. Offsets in the reasons count from the start of the text: `kOrigin` is 30 bytes
  // and `kSeenBy` 19, so after `body` they put the following lines at 46 and 65.
  const std::vector<CodeCase> cases = {
      {fc::date_does_not_exist, &ms::Date_Bad_ids, counter_datetime,
       [](test_message& m, message_settings&) { m.dateTime = "31 Feb 26  12:00:00"; },
       {"Date \"31 Feb 26  12:00:00\" does not exist."}},
      {fc::date_format_not_valid, &ms::Date_Bad_ids, counter_datetime,
       [](test_message& m, message_settings&) { m.dateTime = "14 Foo 26  12:00:00"; },
       {"Date format \"14 Foo 26  12:00:00\" not valid."}},
      {fc::date_too_far_in_future, &ms::Date_New_ids, counter_datetime,
       [](test_message& m, message_settings&) { m.dateTime = "17 Jun 26  12:00:00"; },
       {"Date \"17 Jun 26  12:00:00\" more than 1 day in the future."}},
      {fc::date_one_space, &ms::Date_Bad_ids, counter_datetime,
       [](test_message& m, message_settings&) { m.dateTime = "14 Jun 26 12:00:00"; },
       {"Date \"14 Jun 26 12:00:00\" has only one space between year and "
        "hour."}},
      {fc::date_too_far_in_past, &ms::Date_Old_ids, counter_datetime,
       [](test_message& m, message_settings&) { m.dateTime = "15 May 26  12:00:00"; },
       {"Date \"15 May 26  12:00:00\" more than 30 days in the past."}},
      {fc::date_field_too_long, &ms::Date_Bad_ids, counter_datetime,
       [](test_message& m, message_settings&) { m.dateTime = "14 Jun 26  12:00:00 "; },
       {"Date field length (20 bytes) cannot exceed 19 bytes."}},
      {fc::echo_area_missing, nullptr, counter_body,
       [&](test_message& m, message_settings&) {
         // Nothing stands between the colon and the CR, so the tag is empty: the driver adds the
         // failure under the default settings and doesn't search the area list.
         m.text = "AREA:\r" + kHello + kOrigin + routing;
       },
       {"Echo area name missing."}},
      {fc::from_name_empty, &ms::From_Empty_ids, counter_from,
       [](test_message& m, message_settings&) { m.fromUserName = ""; },
       {"'From' name field empty"}},
      {fc::from_name_illegal_character, &ms::From_Alphabet_ids, counter_from,
       [](test_message& m, message_settings&) { m.fromUserName = "Jo\x80"; },
       {"Illegal character 0x80 found at offset 2 (0x02) in 'From' name "
        "field."}},
      {fc::from_name_too_long, &ms::From_Length_ids, counter_from,
       [](test_message& m, message_settings&) { m.fromUserName = std::string(36, 'x'); },
       {"'From' name field of 36 bytes exceeds maximum of 35 bytes"}},
      {fc::gated_origin_illegal_character, &ms::Gated_Origin_Alphabet_ids, counter_gated,
       [&](test_message& m, message_settings&) {
         // The gated line stands before the origin line, where it is in sequence; the next case
         // puts one after the whole good text to break just that rule.
         m.text = body + " # Origin: Gate\x80way\r" + kOrigin + routing;
       },
       {"Gated ORIGIN line at offset 16 (0x0010) has illegal character "
        "0x80."}},
      {fc::gated_origin_out_of_sequence, &ms::Gated_Origin_Sequence_ids, counter_gated,
       [](test_message& m, message_settings&) { m.text = kGoodText + " # Origin: Gate\r"; },
       {"Gated ORIGIN line at offset 79 (0x004F) out of sequence."}},
      {fc::gated_origin_too_long, &ms::Gated_Origin_Max_Len_ids, counter_gated,
       [&](test_message& m, message_settings&) {
         // The prefix is 11 bytes and 69 letters make it 80, one over the maximum; the CR is not
         // part of the length.
         m.text = body + " # Origin: " + std::string(69, 'g') + "\r" + kOrigin +
                  routing;
       },
       {"Gated ORIGIN line (80 bytes) at offset 16 (0x0010) exceeds max of "
        "79 bytes."}},
      {fc::message_not_terminated, &ms::End_Sequence_ids, counter_body,
       [](test_message& m, message_settings&) {
         // The X makes the text end in neither a CR nor ^Z, and the next line takes the NUL away.
         // Both are needed, since one valid ending is enough to pass.
         m.text = kGoodText + "X";
         m.text_nul = false;
       },
       {"Message not terminated with null, ^Z, or two CRs."}},
      {fc::message_too_long, &ms::Message_Length_ids, counter_body,
       [&](test_message& m, message_settings&) {
         // A line of 70 letters and its CR is 71 bytes, and 120 of them give the 8520 counted
         // below. The bulk is cut into lines so that it stays ordinary body text.
         m.text = body + repeat(std::string(70, 'a') + "\r", 120) + kOrigin +
                  routing;
       },
       // 14 + 20 + 4 + 10 + 6 header bytes, 79 + 8520 text bytes and a NUL.
       {"Header and text of 8654 bytes exceeds maximum of 8192 bytes."}},
      {fc::origin_illegal_zone, &ms::Origin_Zones_ids, counter_origin,
       [&](test_message& m, message_settings&) {
         // The address is well formed, so it still becomes the return address and is looked up;
         // only its zone breaks a rule.
         m.text = body + " * Origin: A Board (300:280/20)\r" + routing;
       },
       {"Zone on ORIGIN line (300) at offset 16 (0x0010) not legal."}},
      {fc::origin_characters_after_parenthesis, &ms::Origin_Ending_ids, counter_origin,
       [&](test_message& m, message_settings&) {
         // One blank after the parenthesis is enough to fail. The address before it is unchanged,
         // so no format reason joins in.
         m.text = body + " * Origin: A Board (2:280/20) \r" + routing;
       },
       {"ORIGIN line at offset 16 (0x0010) has characters after final "
        "\")\"."}},
      {fc::origin_illegal_character, &ms::Origin_Alphabet_ids, counter_origin,
       [&](test_message& m, message_settings&) {
         // The letter after an escape such as \x80 matters: a hex digit there would be read as
         // part of the escape. The r here is none, so the literal needs no split.
         m.text = body + " * Origin: A Bo\x80rd (2:280/20)\r" + routing;
       },
       {"ORIGIN line at offset 16 (0x0010) has illegal character 0x80."}},
      {fc::origin_invalid_format, &ms::Origin_Node_ids, counter_origin,
       [&](test_message& m, message_settings&) {
         // The x between the node number and the parenthesis spoils the address, while the line
         // still ends in ")" and passes the ending check.
         m.text = body + " * Origin: A Board (2:280/20x)\r" + routing;
       },
       {"ORIGIN line at offset 16 (0x0010) has invalid format."}},
      {fc::no_origin_line, &ms::Origin_Exist_ids, counter_origin,
       [&](test_message& m, message_settings&) { m.text = body; },
       {"Message has no ORIGIN line."}},
      {fc::origin_out_of_sequence, &ms::Origin_Sequence_ids, counter_origin,
       [&](test_message& m, message_settings& s) {
         // Two origin lines are allowed here, or the second would also raise
         // `too_many_origin_lines`.
         s.Origin_Max_Nr = 2;
         // The second origin line follows a SEEN-BY line, at 16 + 30 + 19 = 65. Fresh SEEN-BY and
         // PATH lines come after it, so those stay in sequence.
         m.text = body + kOrigin + kSeenBy + " * Origin: Again (2:280/20)\r" +
                  routing;
       },
       {"ORIGIN line at offset 65 (0x0041) out of sequence."}},
      {fc::origin_too_long, &ms::Origin_Max_Len_ids, counter_origin,
       [&](test_message& m, message_settings&) {
         // 11 bytes of prefix, 58 letters and 11 bytes for " (2:280/20)" make 80, one more than
         // the maximum of 79.
         m.text = body + " * Origin: " + std::string(58, 'b') + " (2:280/20)\r" +
                  routing;
       },
       {"ORIGIN line (80 bytes) at offset 16 (0x0010) exceeds max of 79 "
        "bytes."}},
      {fc::too_many_origin_lines, &ms::Origin_Max_Nr_ids, counter_origin,
       [&](test_message& m, message_settings&) {
         // The "--- " line between the two origin lines keeps the second one in sequence, so that
         // the count alone fails.
         m.text = body + kOrigin + "--- \r" + kOrigin + routing;
       },
       {"The number of ORIGIN lines (2) exceeds the maximum of 1."}},
      {fc::origin_zone_missing, &ms::Origin_Node_ids, counter_origin,
       [&](test_message& m, message_settings& s) {
         // With this setting the case expects the missing zone to be the one reason: neither the
         // invalid format nor the nodelist reason may join it, though the format shares the same
         // key.
         s.Origin_Default_Zone = 1;
         m.text = body + " * Origin: A Board (280/20)\r" + routing;
       },
       {"ORIGIN line at offset 16 (0x0010) missing zone from network "
        "address."}},
      {fc::origin_not_in_nodelist, &ms::Origin_Unlisted_ids, counter_origin,
       [&](test_message& m, message_settings&) {
         // Differs from the listed 2:280/20 in the node alone, so the line passes its own checks
         // and fails only in the lookup the driver makes afterwards.
         m.text = body + " * Origin: A Board (2:280/21)\r" + routing;
       },
       {"Address 2:280/21 on ORIGIN line is not in the nodelist."}},
      {fc::path_empty, &ms::Path_Empty_ids, counter_path,
       [&](test_message& m, message_settings&) {
         // A blank after the colon does not count as content: the line is empty, not invalid.
         m.text = body + kOrigin + kSeenBy + "\x01PATH: \r";
       },
       {"PATH line at offset 65 (0x0041) is empty."}},
      {fc::path_not_valid, &ms::Path_Node_ids, counter_path,
       [&](test_message& m, message_settings&) {
         // Net and node are fine; the zone in front of them is what this case expects to be
         // refused.
         m.text = body + kOrigin + kSeenBy + "\x01PATH: 2:280/20\r";
       },
       {"PATH line at offset 65 (0x0041) has invalid syntax."}},
      {fc::no_path_lines, &ms::Path_Exist_ids, counter_path,
       [&](test_message& m, message_settings&) { m.text = body + kOrigin + kSeenBy; },
       {"Message has no PATH lines."}},
      {fc::path_out_of_sequence, &ms::Path_Sequence_ids, counter_path,
       [&](test_message& m, message_settings&) {
         // The "--- " line is 5 bytes and separates PATH from SEEN-BY, which moves the PATH line
         // from 65 to 70.
         m.text = body + kOrigin + kSeenBy + "--- \r" + kPath;
       },
       {"PATH line at offset 70 (0x0046) not after a SEEN-BY line."}},
      {fc::path_too_long, &ms::Path_Max_Len_ids, counter_path,
       [&](test_message& m, message_settings&) {
         // "\x01PATH: 280/20" is 13 bytes, 22 times " 21" adds 66 and " 9" adds 2: 81, one over.
         // The nodes repeat and then go down, and length is still the only reason, so a PATH needs
         // no sorted nodes.
         m.text = body + kOrigin + kSeenBy + "\x01PATH: 280/20" +
                  repeat(" 21", 22) + " 9\r";
       },
       {"PATH line (81 bytes) at offset 65 (0x0041) exceeds max of 80 "
        "bytes."}},
      {fc::too_many_path_nodes, &ms::Path_Max_Nodes_ids, counter_path,
       [&](test_message& m, message_settings&) {
         // A full line holds 1 + 35 = 36 nodes in 10 + 70 = 80 bytes, just the length allowed. Two
         // of them and a last line of 29 nodes give 101, so the count fails and no line is too
         // long.
         const std::string full = "\x01PATH: 1/1" + repeat(" 1", 35) + "\r";
         m.text = body + kOrigin + kSeenBy + full + full + "\x01PATH: 1/1" +
                  repeat(" 1", 28) + "\r";
       },
       {"Message has 101 PATH nodes, 100 is the maximum."}},
      {fc::seen_by_empty, &ms::Seen_By_Empty_ids, counter_seenby,
       [&](test_message& m, message_settings&) {
         // The empty line still counts as a SEEN-BY line: the PATH after it is in sequence, and no
         // missing SEEN-BY is reported.
         m.text = body + kOrigin + "SEEN-BY: \r" + kPath;
       },
       {"SEEN-BY line at offset 46 (0x002E) is empty."}},
      {fc::seen_by_hidden, &ms::Seen_By_Node_ids, counter_seenby,
       [&](test_message& m, message_settings&) {
         // The nodes are valid and sorted; the \x01 in front is what makes the line hidden.
         m.text = body + kOrigin + "\x01SEEN-BY: 280/10 20\r" + kPath;
       },
       {"SEEN-BY line at offset 46 (0x002E) is hidden."}},
      {fc::seen_by_not_valid, &ms::Seen_By_Node_ids, counter_seenby,
       [&](test_message& m, message_settings&) {
         // Both nodes are valid by themselves, but 10 after 20 in the same net breaks the
         // ascending order.
         m.text = body + kOrigin + "SEEN-BY: 280/20 10\r" + kPath;
       },
       {"SEEN-BY line at offset 46 (0x002E) has invalid or unsorted "
        "nodes."}},
      {fc::no_seen_by_lines, &ms::Seen_By_Exist_ids, counter_seenby,
       [&](test_message& m, message_settings& s) {
         // Without a SEEN-BY line the PATH line can't follow one, so its sequence check is turned
         // off to leave the missing lines as the only failure.
         s.Path_Sequence = 0;
         m.text = body + kOrigin + kPath;
       },
       {"Message has no SEEN-BY lines."}},
      {fc::seen_by_out_of_sequence, &ms::Seen_By_Sequence_ids, counter_seenby,
       [&](test_message& m, message_settings&) {
         // The 5-byte "--- " line comes between the origin line and SEEN-BY, which then starts at
         // 46 + 5 = 51.
         m.text = body + kOrigin + "--- \r" + routing;
       },
       {"SEEN-BY line at offset 51 (0x0033) not after an ORIGIN line."}},
      {fc::seen_by_too_long, &ms::Seen_By_Max_Len_ids, counter_seenby,
       [&](test_message& m, message_settings&) {
         std::string line = "SEEN-BY: 280/10";
         // 22 nodes of 3 bytes each on top of the 15-byte start make 81, one over the maximum.
         // They go up by one, so the order check stays quiet.
         for (unsigned node = 11; node <= 32; ++node) append_node(line, node);
         m.text = body + kOrigin + line + "\r" + kPath;
       },
       {"SEEN-BY line (81 bytes) at offset 46 (0x002E) exceeds max of 80 "
        "bytes."}},
      {fc::too_many_seen_by_nodes, &ms::Seen_By_Max_Nodes_ids, counter_seenby,
       [&](test_message& m, message_settings&) {
         // The helper keeps its lines within 80 bytes and its nodes in order, so only the total,
         // one over 300, can fail.
         m.text = body + kOrigin + seen_by_lines(301) + kPath;
       },
       {"Message has 301 SEEN-BY nodes, 300 is the maximum."}},
      {fc::subject_empty, &ms::Subject_Empty_ids, counter_subject,
       [](test_message& m, message_settings&) { m.subject = ""; },
       {"'Subject' field empty"}},
      {fc::subject_illegal_character, &ms::Subject_Alphabet_ids, counter_subject,
       [](test_message& m, message_settings&) { m.subject = "Hi\x7F"; },
       {"Illegal character 0x7F found at offset 2 (0x02) in 'Subject' "
        "field."}},
      {fc::subject_too_long, &ms::Subject_Length_ids, counter_subject,
       [](test_message& m, message_settings&) { m.subject = std::string(72, 's'); },
       {"'Subject' field of 72 bytes exceeds maximum of 71 bytes"}},
      {fc::body_illegal_character, &ms::Body_Alphabet_ids, counter_body,
       [&](test_message& m, message_settings&) {
         // The area line is 10 bytes and "Hel" 3 more, which puts the bad byte at offset 13.
         m.text = kArea + "Hel\x80lo\r" + kOrigin + routing;
       },
       {"Illegal character 0x80 found at offset 13 (0x000D) in message "
        "text."}},
      {fc::to_name_empty, &ms::To_Empty_ids, counter_to,
       [](test_message& m, message_settings&) { m.toUserName = ""; },
       {"'To' name field empty"}},
      {fc::to_name_illegal_character, &ms::To_Alphabet_ids, counter_to,
       [](test_message& m, message_settings&) { m.toUserName = "A\tB"; },
       {"Illegal character 0x09 found at offset 1 (0x01) in 'To' name "
        "field."}},
      {fc::to_name_too_long, &ms::To_Length_ids, counter_to,
       [](test_message& m, message_settings&) { m.toUserName = std::string(36, 't'); },
       {"'To' name field of 36 bytes exceeds maximum of 35 bytes"}},
  };

  std::vector<bool> covered(failure_code_count, false);
  const nodelist nodes = listing_the_origin();
  for (const CodeCase& c : cases) {
    const size_t code = static_cast<size_t>(c.code);
    SCOPED_TRACE(info_of(c.code).summary);
    covered[code] = true;
    // Sets, settings and message are made anew in every round, because a setup changes them and
    // must not affect the next case.
    check_sets sets;
    message_settings s = all_checks_on(sets);
    test_message m;
    c.setup(m, s);
    check_result r = run(m, s, nullptr, &nodes);
    const failure_record& f = r.failures;
    EXPECT_EQ(reasons_of(f), c.reasons);
    // Together with the reasons above, this proves that no second code was counted.
    EXPECT_EQ(codes_of(f), std::vector<fc>{c.code});
    // Every code but the missing area merges the letters of its key.
    EXPECT_EQ(f.ikds, c.code == fc::echo_area_missing ? 0 : ids_I | ids_S);
    // Expects 1 in the column `info_of` names and 0 in the others. The check of `c.column` below
    // can then only pass if the table and the case agree on the column.
    for (size_t col = 0; col < stat_counter_count; ++col)
      EXPECT_EQ(f.message_bucket[col], col == info_of(c.code).column ? 1 : 0)
          << "column " << col;
    // The check table gives each code its column and its key: with only
    // that key's letters changed, only they are merged.
    EXPECT_EQ(f.message_bucket[c.column], 1);
    // The missing area has no key to change, so it skips the second run.
    if (c.key) {
      message_settings only_s = all_checks_on(sets);
      // The other keys keep both letters, so a check that merged the wrong key would give `ids_I |
      // ids_S` and fail the comparison below.
      only_s.*c.key = ids_S;
      test_message again;
      // Running the setup after the key was changed is fine, since none of the setups writes a
      // key's letters; they touch only limits and switches.
      c.setup(again, only_s);
      EXPECT_EQ(run(again, only_s, nullptr, &nodes).failures.ikds, ids_S);
    }
  }
  // Codes 0 to 4 are not asked for. From 5 on, a code newly added to the enumeration fails here
  // until the table has a case for it.
  for (size_t code = 5; code < failure_code_count; ++code)
    EXPECT_TRUE(covered[code]) << "code " << code << " has no case";
}

// One message failing many checks: the reasons come in check order, the
// control lines' in the order of the lines, and each column counts its own.
TEST(EditMessage, ReasonsComeInCheckOrder) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  test_message m;
  m.dateTime = "1 May 26  12:00:00 x";  // 20 bytes, day of one digit, old
  m.fromUserName = "";
  // 2 + 34 bytes make 36, one over the maximum, so this field breaks both its alphabet and its
  // length rule.
  m.toUserName = "T\x81" + std::string(34, 't');
  // 2 + 70 bytes make 72, one over the 71 allowed, with the bad byte at offset 1.
  m.subject = "S\x82" + std::string(70, 's');
  // Breaks six line rules at once: place, alphabet, length, ending, format and zone. The length is
  // 11 + 60 for prefix and letters and 16 for the bad byte and the rest, 87 in all.
  const std::string bad_origin =
      " * Origin: " + std::string(60, 'o') + "\x83 (300:280/20x) \r";
  // The body holds two bad bytes, 0x84 at offset 9 and 0x85 at 15, but only the first is expected
  // as a reason. The `std::string` around the second literal is needed because two literals can't
  // be joined with `+`.
  m.text = "AREA:\r" + std::string("Hel\x84lo\r") + "Tw\x85o\r" + kOrigin +
           kSeenBy + bad_origin + "SEEN-BY: 280/20 10\r" +
           "\x01PATH: 1:2/3\rX";
  m.text_nul = false;
  // Offsets: the body lines at 0, 6 and 13, the origin lines at 18 and 67,
  // the SEEN-BY lines at 48 and 155, the PATH line at 174.
  check_result r = run(m, s);
  // Follows the calls in `edit_message`: the area, the header fields with the date first, the
  // lines of the text, the ending, and last the counts over the whole message. Moving a call there
  // changes this list.
  const std::vector<std::string> expected = {
      "Echo area name missing.",
      "Date field length (20 bytes) cannot exceed 19 bytes.",
      "Date \"1 May 26  12:00:00 x\" has only one space between year and "
      "hour.",
      "Date \"1 May 26  12:00:00 x\" more than 30 days in the past.",
      "'From' name field empty",
      "Illegal character 0x81 found at offset 1 (0x01) in 'To' name field.",
      "'To' name field of 36 bytes exceeds maximum of 35 bytes",
      "Illegal character 0x82 found at offset 1 (0x01) in 'Subject' field.",
      "'Subject' field of 72 bytes exceeds maximum of 71 bytes",
      "Illegal character 0x84 found at offset 9 (0x0009) in message text.",
      "ORIGIN line at offset 67 (0x0043) out of sequence.",
      "ORIGIN line at offset 67 (0x0043) has illegal character 0x83.",
      "ORIGIN line (87 bytes) at offset 67 (0x0043) exceeds max of 79 bytes.",
      "ORIGIN line at offset 67 (0x0043) has characters after final \")\".",
      "ORIGIN line at offset 67 (0x0043) has invalid format.",
      "Zone on ORIGIN line (300) at offset 67 (0x0043) not legal.",
      "SEEN-BY line at offset 155 (0x009B) has invalid or unsorted nodes.",
      "PATH line at offset 174 (0x00AE) has invalid syntax.",
      "Message not terminated with null, ^Z, or two CRs.",
      "The number of ORIGIN lines (2) exceeds the maximum of 1.",
  };
  EXPECT_EQ(reasons_of(r.failures), expected);
  // The columns checked below add up to 20, the number of reasons listed above.
  const uint16_t* b = r.failures.message_bucket;
  EXPECT_EQ(b[counter_datetime], 3);
  EXPECT_EQ(b[counter_from], 1);
  EXPECT_EQ(b[counter_to], 2);
  EXPECT_EQ(b[counter_subject], 2);
  EXPECT_EQ(b[counter_body], 3);  // area, text character, ending
  EXPECT_EQ(b[counter_gated], 0);
  // Six from the second origin line and one for the number of origin lines.
  EXPECT_EQ(b[counter_origin], 7);
  EXPECT_EQ(b[counter_seenby], 1);
  EXPECT_EQ(b[counter_path], 1);
  for (stat_counter c : {counter_info, counter_delete, counter_save,
                         counter_block, counter_uninf})
    EXPECT_EQ(b[c], 0);
  // The last origin line's address is the message's, even with a bad zone.
  ASSERT_TRUE(r.return_address_set);
  EXPECT_EQ(r.return_to.zone, 300);
}

TEST(EditMessage, KeepsThirtyTwoReasonsAndCountsEveryFailure) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  test_message m;
  // Hidden lines of one group, in order: 17 bytes each.
  std::string hidden;
  // Nodes 11 to 50 give 40 lines, eight more than the record keeps. One node to a line, each
  // higher than the last, means no order failure mixes with the hidden ones.
  for (int node = 11; node <= 50; ++node)
    hidden += "\x01SEEN-BY: 280/" + std::to_string(node) + "\r";
  m.text = kArea + kHello + kOrigin + hidden + kPath;
  check_result r = run(m, s);
  const failure_record& f = r.failures;
  // Only the stored reasons stop at 32; the counts by code and by column below go on to 40.
  EXPECT_EQ(f.n_edit_failures, 32);
  EXPECT_EQ(f.code_counts[static_cast<size_t>(fc::seen_by_hidden)], 40);
  EXPECT_EQ(f.message_bucket[counter_seenby], 40);
  // `codes_of` must give 40 entries too, so it can't be limited to the reasons that were kept.
  EXPECT_EQ(codes_of(f).size(), 40u);
  // The 32nd kept reason is the 32nd line's: 46 + 31 * 17 = 573.
  EXPECT_STREQ(f.failure_reasons[31],
               "SEEN-BY line at offset 573 (0x023D) is hidden.");
}

// Each check merges its own key's letters; the origin alphabet tests run
// with empty letters too, listed and counted but merging nothing.
TEST(EditMessage, MergesTheLettersOfEachFailingKey) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  // Two keys with one letter each, so that the result shows both merges: the date brings S and the
  // empty name I.
  s.Date_Bad_ids = ids_S;
  s.From_Empty_ids = ids_I;
  s.Gated_Origin_Alphabet_ids = 0;
  s.Origin_Alphabet_ids = 0;
  test_message m;
  m.dateTime = "14 Jun 26 12:00:00";
  m.fromUserName = "";
  // The gated line comes first and so is reported first, and each of the two lines has one bad
  // byte of its own.
  m.text = kArea + kHello + " # Origin: G\x80\r * Origin: A\x81 (2:280/20)\r" +
           kSeenBy + kPath;
  check_result r = run(m, s);
  EXPECT_EQ(codes_of(r.failures),
            (std::vector<fc>{fc::date_one_space, fc::from_name_empty,
                             fc::gated_origin_illegal_character,
                             fc::origin_illegal_character}));
  // Both letters are expected already from the date and the name, so this alone can't show that
  // the origin alphabet keys merged nothing; the second run does.
  EXPECT_EQ(r.failures.ikds, ids_S | ids_I);

  // With every other key off, the alphabet failures alone leave ikds 0.
  message_settings quiet = s;
  // The same message is run again. Empty letters turn these two checks off, unlike the origin
  // alphabet ones, which go on.
  quiet.Date_Bad_ids = quiet.From_Empty_ids = 0;
  r = run(m, quiet);
  // Two instead of four: the date and name failures are gone, and the two alphabet failures
  // remain.
  EXPECT_EQ(r.failures.n_edit_failures, 2);
  EXPECT_EQ(r.failures.ikds, 0);
}

TEST(EditMessage, SelectsTheAreaByNameInAnyCase) {
  check_sets sets;
  // Three settings with the same content, so that only the address in `active_message_info` tells
  // which one was chosen.
  message_settings def = all_checks_on(sets);
  message_settings fido = def;
  message_settings other = def;
  // The list entries point at these arrays, so they must live as long as the list is used.
  char fido_name[] = "FIDO";
  char other_name[] = "Other.Echo";
  // Built before `first`, which links to it. The walk tries FIDO first and Other.Echo second, so
  // the OTHER.ECHO case also tests the step along the list.
  echo_entry second{nullptr, &other, other_name};
  echo_entry first{&second, &fido, fido_name};
  struct AreaCase {
    std::string first_line;
    const message_settings* governing;
    std::string area;
  };
  // The whole tag must match: a longer name, a shorter one or one with a blank falls back to the
  // default. The first five bytes are skipped without being compared, so "area:" works as well.
  const std::vector<AreaCase> cases = {
      {"AREA:FIDO", &fido, "FIDO"},
      {"area:fido", &fido, "fido"},
      {"AREA:fIdO", &fido, "fIdO"},
      {"AREA:OTHER.ECHO", &other, "OTHER.ECHO"},
      {"AREA: FIDO", &def, " FIDO"},  // the blank belongs to the name
      {"AREA:FIDO ", &def, "FIDO "},
      {"AREA:FIDONET", &def, "FIDONET"},
      {"AREA:FID", &def, "FID"},
      {"AREA:FIDO\n", &fido, "FIDO"},  // LFs before the CR are no part
      {"AREA:" + std::string(300, 'A'), &def, std::string(300, 'A')},
  };
  for (const AreaCase& c : cases) {
    SCOPED_TRACE(c.first_line);
    test_message m;
    m.text = c.first_line + "\r" + kHello + kOrigin + kSeenBy + kPath;
    check_result r = run(m, def, &first);
    EXPECT_EQ(r.active_message_info, c.governing);
    EXPECT_EQ(text_of(r.area), c.area);
    // An area missing from the list is no failure; it just leaves the default settings in charge.
    EXPECT_EQ(r.failures.n_edit_failures, 0);
  }
  // Without any CR the area is the rest of the text, less its NUL.
  test_message m;
  // `find_line` finds no line end here, so `area_tag` takes the rest of the text and must drop the
  // NUL itself, or the name would not match.
  m.text = "AREA:fido";
  check_result r = run(m, def, &first);
  EXPECT_EQ(r.active_message_info, &fido);
  EXPECT_EQ(text_of(r.area), "fido");
  // An empty name keeps the default settings.
  m.text = "AREA:\r" + kHello;
  // The message still carries an area list, but the driver doesn't search it for an empty tag.
  r = run(m, def, &first);
  EXPECT_EQ(r.active_message_info, &def);
  EXPECT_TRUE(r.area.empty());
}

TEST(EditMessage, GoverningSettingsComeFromTheArea) {
  check_sets sets;
  message_settings def = all_checks_on(sets);
  message_settings lax = def;
  // The only difference between the two settings, so the empty name below shows which of them the
  // checks really read.
  lax.From_Empty = 0;
  char name[] = "FIDO";
  echo_entry area{nullptr, &lax, name};
  test_message m;
  m.fromUserName = "";
  // The good message's own area is FIDO, so the laxer settings apply although `def` is passed as
  // the default.
  EXPECT_EQ(run(m, def, &area).failures.n_edit_failures, 0);
  // ELSE is not in the list, so `def` governs and the same empty name now fails.
  m.text = "AREA:ELSE\r" + kHello + kOrigin + kSeenBy + kPath;
  EXPECT_EQ(codes_of(run(m, def, &area).failures),
            std::vector<fc>{fc::from_name_empty});
}

TEST(EditMessage, ReturnAddressFromOriginElseMsgid) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  // This permits two origin lines but doesn't steer the return address: the driver compares the
  // number of lines found with 1, whatever the maximum is.
  s.Origin_Max_Nr = 2;
  // The MSGID address has zone 3 and the origin lines have 2 or 4, so the zone alone shows where
  // the return address came from.
  const std::string body = kArea + "\x01MSGID: 3:33/3 1234abcd\r" + kHello;
  struct ReturnCase {
    std::string name;
    std::string routing;
    bool set;
    uint16_t zone;  // of the return address when set
  };
  // An origin address wins if there is one. MSGID stands in only with at most one origin line, so
  // the last case, two lines of which the last has no address, ends with none at all.
  const std::vector<ReturnCase> cases = {
      {"the origin line's", kOrigin + kSeenBy + kPath, true, 2},
      {"MSGID's when the only origin line has none",
       " * Origin: No address\r" + kSeenBy + kPath, true, 3},
      {"MSGID's without an origin line", "", true, 3},
      {"the last origin line's of two", kOrigin + "---\r" +
           " * Origin: B (4:44/4)\r" + kSeenBy + kPath, true, 4},
      {"none when the last of two origin lines has none",
       kOrigin + "---\r * Origin: No address\r" + kSeenBy + kPath, false, 0},
  };
  for (const ReturnCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_message m;
    m.text = body + c.routing;
    check_result r = run(m, s);
    // MSGID is read in every case, including the one with no return address, which proves that the
    // number of origin lines rejected it and not a failed reading.
    EXPECT_TRUE(r.msgid_node_set);
    EXPECT_EQ(r.return_address_set, c.set);
    // Without a return address `return_to` was never filled in, so there is nothing to compare.
    if (c.set) {
      EXPECT_EQ(r.return_to.zone, c.zone);
    }
  }
}

TEST(EditMessage, LongReasonsAreKeptWholeUpToTheirBound) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  test_message m;
  // 80 bytes are too long for the field and no date either, hence two failures: the length first,
  // the format second.
  m.dateTime = std::string(80, 'x');
  check_result r = run(m, s);
  ASSERT_EQ(r.failures.n_edit_failures, 2);
  EXPECT_EQ(std::string(r.failures.failure_reasons[1]),
            "Date format \"" + std::string(80, 'x') + "\" not valid.");

  m.dateTime = std::string(600, 'x');
  r = run(m, s);
  ASSERT_EQ(r.failures.n_edit_failures, 2);
  EXPECT_STREQ(r.failures.failure_reasons[0],
               "Date field length (600 bytes) cannot exceed 19 bytes.");
  // Building the string relies on the cut reason still ending in a NUL.
  const std::string cut = r.failures.failure_reasons[1];
  EXPECT_EQ(cut.size(), max_reason_length);
  // The words up to and including the opening quote take 13 bytes, so `max_reason_length - 13` of
  // the 600 letters fit, and the closing words are lost.
  EXPECT_EQ(cut, "Date format \"" + std::string(max_reason_length - 13, 'x'));
}

TEST(ParseSimpleNumber, ReadsAtMostFiveDigitsIn16Bits) {
  struct NumberCase {
    std::string text;
    bool found;
    uint16_t value;
    uint16_t stop;  // offset where the reading stopped
  };
  // A sixth digit is left unread, and a five-digit value wraps at 65536: 99999 gives 99999 - 65536
  // = 34463. Blanks are passed even when no number follows, so "  a" stops at 2.
  const std::vector<NumberCase> cases = {
      {"  0123/", true, 123, 6}, {"123456", true, 12345, 5},
      {"99999", true, 34463, 5}, {"65535x", true, 65535, 5},
      {"\t 7", true, 7, 3},      {"a1", false, 0, 0},
      {"  a", false, 0, 2},      {"", false, 0, 0},
      {"\n1", false, 0, 0},  // only spaces and TABs are skipped
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The view points into `c.text`, which stays alive for the whole round.
    byte_view v = view_of(c.text);
    byte_cursor at(v);
    simple_number n = parse_simple_number(at);
    EXPECT_EQ(n.found, c.found);
    EXPECT_EQ(n.value, c.value);
    EXPECT_EQ(offset_in(at, v), c.stop);
  }
}

// Eight bytes at hand are read a word at a time: the reading must be the
// digit by digit one from every start, for numbers of every length, at the
// end of the bytes or not, with blanks and other bytes around them.
TEST(ParseSimpleNumber, AgreesWithTheDigitByDigitReading) {
  // A fixed seed gives the same bytes on every run, so the round and start printed on a failure
  // can be reproduced.
  std::mt19937 rng(21);
  // Mostly digits, so that long numbers come up often. The `- 1` below leaves out the literal's
  // closing NUL.
  const char alphabet[] = "0123456789012345678965535 \t/:.x\x80";
  for (int round = 0; round < 20000; ++round) {
    // 0 to 23 bytes, which covers inputs both shorter and longer than the eight bytes read as a
    // word.
    std::vector<uint8_t> bytes(rng() % 24);
    for (uint8_t& c : bytes)
      c = static_cast<uint8_t>(alphabet[rng() % (sizeof alphabet - 1)]);
    // In a block of its own size: a read past it is seen by the sanitizer.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), block.get());
    const byte_view v{block.get(), static_cast<uint16_t>(bytes.size())};
    // `from` may equal `v.len`: starting at the very end must find no number and not move.
    for (uint16_t from = 0; from <= v.len; ++from) {
      size_t i = from;
      while (i < v.len && (v[i] == ' ' || v[i] == '\t')) ++i;
      simple_number want;
      // The plain reading to compare with: blanks were skipped above, then at most five digits are
      // taken, stopping at the end or at another byte.
      for (int digits = 0; digits < 5 && i < v.len && v[i] >= '0' && v[i] <= '9';
           ++digits, ++i) {
        want.found = true;
        // Four digits reach at most 9999, so only the fifth can exceed 16 bits, and the cast then
        // wraps it as the parser is expected to.
        want.value = static_cast<uint16_t>(want.value * 10 + (v[i] - '0'));
      }
      byte_cursor at(v);
      at.at = v.data + from;
      const simple_number got = parse_simple_number(at);
      ASSERT_EQ(got.found, want.found) << round << " " << from;
      ASSERT_EQ(got.value, want.value) << round << " " << from;
      // The stopping place matters as much as the value, because a caller goes on reading from
      // there.
      ASSERT_EQ(offset_in(at, v), i) << round << " " << from;
    }
  }
}

TEST(EditSetOk, FindsTheFirstByteInNeitherSet) {
  set_entry area{};
  // Adds 0xE9 through the area's own set, so the first byte of the field passes though it is not
  // plain ASCII.
  area.members[0xE9] = 1;
  // Split into pieces because a and d are hex digits and would be read into the escapes before
  // them. The bytes are E9, a, b, c, 01, d, 02, so the first bad one is at 4 and the later 02 must
  // not be reported.
  const std::string field = "\xE9" "abc\x01" "d\x02";
  set_test t = edit_set_ok(view_of(field), &area, basic_set_1.data());
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.failed_char, 0x01);
  EXPECT_EQ(t.failed_offset, 4);
  EXPECT_TRUE(edit_set_ok(view_of(""), &area, basic_set_1.data()).ok);
  // A null set adds nothing, so this passes through the second basic set alone; the next line
  // shows that the first one refuses a TAB.
  EXPECT_TRUE(edit_set_ok(view_of("a\tb\r\x8D"), nullptr, basic_set_2.data()).ok);
  EXPECT_FALSE(edit_set_ok(view_of("a\tb"), nullptr, basic_set_1.data()).ok);
}

// Printable text is passed over many bytes at a time: the answer must be
// the byte by byte one, for every length, every place of the first bad byte
// in or across a block, runs of bytes outside printable ASCII, and the bytes
// at the edges of the printable range.
TEST(EditSetOk, AgreesWithTheByteByByteTest) {
  set_entry area{};
  for (unsigned c : {0x01u, 0x7Fu, 0x80u, 0xE9u, 0xFFu}) area.members[c] = 1;
  set_entry other{};
  other.members[0x7E] = 1;  // already in both basic sets
  const uint8_t edges[] = {0x00, 0x01, 0x09, 0x0A, 0x0D, 0x1F, 0x20, 0x21,
                           0x7E, 0x7F, 0x80, 0x8D, 0xE9, 0xFE, 0xFF, 'a'};
  std::mt19937 rng(12);
  for (int round = 0; round < 20000; ++round) {
    std::string field(rng() % 90, 'x');
    // The remainder is 0 to 0x5E, which gives 0x20 to 0x7E: the field starts out entirely
    // printable.
    for (char& c : field) c = static_cast<char>(0x20 + rng() % 0x5F);
    // A few edge bytes at random places, often none, now and then a run.
    for (unsigned k = rng() % 4; k > 0 && !field.empty(); --k) {
      const size_t at = rng() % field.size();
      // About one time in four the bad place becomes a run of 1 to 6 bytes; the loop below clips
      // it at the end of the field.
      const size_t run = rng() % 4 == 0 ? 1 + rng() % 6 : 1;
      for (size_t i = at; i < field.size() && i < at + run; ++i)
        field[i] = static_cast<char>(edges[rng() % sizeof edges]);
    }
    // The set changes in steps of three and the base in steps of two, so six rounds in a row cover
    // the six pairings.
    const set_entry* set = round % 3 == 0 ? nullptr : round % 3 == 1 ? &area : &other;
    const uint8_t* base = round % 2 ? basic_set_1.data() : basic_set_2.data();
    // Left as it is when no bad byte turns up, so a passing field is compared with the default
    // values too.
    set_test want;
    for (size_t i = 0; i < field.size(); ++i) {
      const uint8_t c = static_cast<uint8_t>(field[i]);
      if (base[c] != 1 && !in_set(set, c)) {
        want = set_test{false, c, static_cast<uint16_t>(i)};
        // Stops at the first bad byte, the only one the answer may name.
        break;
      }
    }
    const set_test got = edit_set_ok(view_of(field), set, base);
    ASSERT_EQ(got.ok, want.ok) << round;
    ASSERT_EQ(got.failed_char, want.failed_char) << round;
    ASSERT_EQ(got.failed_offset, want.failed_offset) << round;
  }
}

// Random bytes in every field and in the text, with the prefixes the scan
// looks for mixed in: the checks stay inside the message, never change it,
// and keep the record consistent.
TEST(EditMessage, HostileBytesStayInsideTheMessage) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  // This and the next setting admit address forms the other tests mostly leave out, so the noise
  // reaches more of the parsing.
  s.Origin_Default_Zone = 1;
  s.Path_Node_4D_OK = 1;
  std::mt19937 rng(8);
  // Whole prefixes are mixed in because random bytes would hardly ever form one. 99999 goes past
  // 16 bits, and the run of 300 letters strains the length limits.
  const std::vector<std::string> pieces = {
      "\r", "\n", " ", "\t", "(", ")", "/", ":", ".", "@", "1", "65535", "99999",
      " * Origin:", " # Origin:", "SEEN-BY:", "\x01SEEN-BY:", "\x01PATH:",
      "\x01MSGID: ", std::string(1, '\x80'), std::string(300, 'd')};
  // Returns 0 to `max_pieces` pieces, about a third of them single bytes from 1 to 255 and the
  // others from the list above.
  auto noise = [&](size_t max_pieces) {
    std::string out;
    size_t n = rng() % (max_pieces + 1);
    for (size_t i = 0; i < n; ++i) {
      if (rng() % 3 == 0)
        out += static_cast<char>(1 + rng() % 255);  // no NUL inside
      else
        out += pieces[rng() % pieces.size()];
    }
    return out;
  };
  for (int round = 0; round < 3000; ++round) {
    test_message m;
    m.dateTime = noise(8);
    m.toUserName = noise(4);
    m.fromUserName = noise(4);
    m.subject = noise(4);
    // Keeps the "AREA:" start that `edit_message` expects. Even 60 of the longest pieces stay near
    // 18000 bytes, well within a 16-bit length.
    m.text = "AREA:" + noise(60);
    m.text_nul = rng() % 2 == 0;
    message_view v = m.view();
    // Copied after the view was made and before the checks run, so the comparison below sees any
    // byte they changed.
    const std::vector<uint8_t> before = m.bytes;
    // Called directly and not through `run`, because the pointer checks below need the same view
    // `v` that the checks read.
    check_result r = edit_message(v, s, nullptr, default_today());
    ASSERT_EQ(m.bytes, before);
    const failure_record& f = r.failures;
    ASSERT_LE(f.n_edit_failures, max_failure_reasons);
    unsigned by_code = 0, by_column = 0;
    for (uint16_t c : f.code_counts) by_code += c;
    for (uint16_t c : f.message_bucket) by_column += c;
    // A failure must be counted once under its code and once under its column, so the two sums
    // agree even when more than 32 occurred.
    ASSERT_EQ(by_code, by_column);
    ASSERT_EQ(f.n_edit_failures, std::min<unsigned>(by_code, 32));
    for (unsigned i = 0; i < f.n_edit_failures; ++i)
      ASSERT_NE(std::memchr(f.failure_reasons[i], 0, max_reason_length + 1),
                nullptr);
    // The domain is a view into the text and has a meaning only if an address was found; its
    // start, end and length are then checked against the message.
    if (r.origin_node_set) {
      ASSERT_GE(r.origin_node.domain.data, v.text.data);
      ASSERT_LE(r.origin_node.domain.data + r.origin_node.domain.len,
                v.text.data + v.text.len);
      ASSERT_LE(r.origin_node.domain.len, max_domain_length);
    }
    // The routing part found by the scan must also end within the text, whatever mix of lines the
    // noise produced.
    ASSERT_LE(r.scan.routing_offset + r.scan.routing_length, v.text.len);
  }
}

}  // namespace
}  // namespace vyx::testing
