// Tests of the origin line checks: the address in the last parentheses,
// the default zone, the ending, the zones, several origin lines, and the
// place of gated origin lines.
#include "vyx/check/origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/check_test_support.h"

namespace vyx::testing {
namespace {

using fc = failure_code;

struct OriginCase {
  std::string tail;  // the line after " * Origin: "
  bool default_zone;
  bool stored, usable, zone_written, well_formed;
  node_address address;
  std::string domain;
};

TEST(ParseOriginNode, AddressForms) {
  const std::vector<OriginCase> cases = {
      {"X (1:234/5)", false, true, true, true, true, {1, 234, 5, 0, {}}, ""},
      {"X (234/5)", true, true, true, false, true, {2, 234, 5, 0, {}}, ""},
      {"X (234/5)", false, false, false, false, false, {}, ""},
      {"X (1:234/5.6@fidonet)", false, true, true, true, true,
       {1, 234, 5, 6, {}}, "fidonet"},
      // The last "(" is used, and the word that ends at the last ")".
      {"The (best) board [at (home)] (1:234/5)", false, true, true, true, true,
       {1, 234, 5, 0, {}}, ""},
      {"X (1:234/5) ", false, true, true, true, true, {1, 234, 5, 0, {}}, ""},
      {"X (1:234/5)(", false, false, false, false, false, {}, ""},
      {"X (net 1:234/5)", false, true, true, true, true, {1, 234, 5, 0, {}}, ""},
      {"X (1:234/5 )", false, false, false, false, false, {}, ""},
      {"X (1:234/5 )", true, false, false, false, false, {}, ""},
      {"X (300:234/5)", false, true, true, true, true, {300, 234, 5, 0, {}}, ""},
      {"X 1:234/5", false, false, false, false, false, {}, ""},
      {"X (1:234)", false, false, false, false, false, {}, ""},
      {"X (1:234/5", false, false, false, false, false, {}, ""},
      // Read, usable, but with other bytes before the ")".
      {"X (1:234/5x)", false, true, true, true, false, {1, 234, 5, 0, {}}, ""},
      {"X (0:234/5)", false, true, true, true, true, {0, 234, 5, 0, {}}, ""},
      {"X (1:0/5)", false, true, false, true, true, {1, 0, 5, 0, {}}, ""},
      // White space after the domain is stepped over (a VT is no blank).
      {"X (1:234/5@fido\v)", false, true, true, true, true, {1, 234, 5, 0, {}},
       "fido"},
      // A domain longer than 255 bytes is cut, and is then no longer
      // followed by the ")".
      {"X (1:234/5@" + std::string(300, 'd') + ")", false, true, true, true,
       false, {1, 234, 5, 0, {}}, std::string(255, 'd')},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(c.tail);
    check_sets sets;
    message_settings s = all_checks_on(sets);
    s.Origin_Default_Zone = c.default_zone;
    const std::string line = " * Origin: " + c.tail;
    origin_address o = parse_origin_node(line_of(line), s);
    EXPECT_EQ(o.reading.stored, c.stored);
    EXPECT_EQ(o.reading.usable, c.usable);
    EXPECT_EQ(o.reading.zone_written, c.zone_written);
    EXPECT_EQ(o.well_formed, c.well_formed);
    if (!o.reading.stored) continue;
    const node_address& a = o.reading.address;
    EXPECT_EQ(a.zone, c.address.zone);
    EXPECT_EQ(a.net, c.address.net);
    EXPECT_EQ(a.node, c.address.node);
    EXPECT_EQ(a.point, c.address.point);
    EXPECT_EQ(text_of(a.domain), c.domain);
  }
}

check_result run_text(const std::string& text, const message_settings& s,
                      const nodelist* nodes = nullptr) {
  test_message m;
  m.text = text;
  return edit_message(m.view(), s, nullptr, default_today(), nodes);
}

std::string with_origin(const std::string& origin_line) {
  return kArea + kHello + origin_line + "\r" + kSeenBy + kPath;
}

TEST(ProcessOriginLine, DefaultZoneDecidesBetweenMissingZoneAndInvalid) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  const std::string text = with_origin(" * Origin: X (280/20)");
  s.Origin_Default_Zone = 1;
  check_result r = run_text(text, s);
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::origin_zone_missing});
  ASSERT_TRUE(r.return_address_set);
  EXPECT_EQ(r.return_to.zone, 2);
  s.Origin_Default_Zone = 0;
  r = run_text(text, s);
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::origin_invalid_format});
  EXPECT_FALSE(r.return_address_set);
  // No "(" at all: invalid, and no missing zone whatever the default.
  s.Origin_Default_Zone = 1;
  r = run_text(with_origin(" * Origin: No address"), s);
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::origin_invalid_format});
  // Origin.Node off: neither, and no zone test either.
  s.Origin_Node = 0;
  EXPECT_EQ(run_text(text, s).failures.n_edit_failures, 0);
  EXPECT_EQ(run_text(with_origin(" * Origin: X (300:1/1)"), s)
                .failures.n_edit_failures,
            0);
}

TEST(ProcessOriginLine, EndingAndZones) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  // A blank after the ")" is a character after it; the address still counts.
  check_result r = run_text(with_origin(" * Origin: X (2:280/20) "), s);
  EXPECT_EQ(codes_of(r.failures),
            std::vector<fc>{fc::origin_characters_after_parenthesis});
  EXPECT_TRUE(r.return_address_set);
  // A line without any ")" passes the ending test.
  s.Origin_Node = 0;
  EXPECT_EQ(run_text(with_origin(" * Origin: X"), s).failures.n_edit_failures,
            0);
  s.Origin_Node = 1;
  // Zones: members up to 255; without letters no test.
  EXPECT_EQ(run_text(with_origin(" * Origin: X (6:1/1)"), s)
                .failures.n_edit_failures,
            0);
  r = run_text(with_origin(" * Origin: X (7:1/1)"), s);
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::origin_illegal_zone});
  s.Origin_Zones_ids = 0;
  EXPECT_EQ(run_text(with_origin(" * Origin: X (300:1/1)"), s)
                .failures.n_edit_failures,
            0);
}

TEST(ProcessOriginLine, TheLastOfSeveralOriginLinesGivesTheAddress) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  const std::string msgid = "\x01MSGID: 3:33/3 1\r";
  check_result r = run_text(kArea + msgid + kHello + kOrigin + "---\r" +
                                " * Origin: B (4:44/4)\r" + kSeenBy + kPath,
                            s);
  EXPECT_EQ(reasons_of(r.failures),
            std::vector<std::string>{
                "The number of ORIGIN lines (2) exceeds the maximum of 1."});
  EXPECT_EQ(r.scan.n_origin_lines, 2);
  ASSERT_TRUE(r.return_address_set);
  EXPECT_EQ(r.return_to.zone, 4);
  // A gated origin line alone is no origin line, nor does a SEEN-BY line
  // follow it in sequence.
  r = run_text(kArea + kHello + " # Origin: Gate\r" + kSeenBy + kPath, s);
  EXPECT_EQ(codes_of(r.failures),
            (std::vector<fc>{fc::no_origin_line, fc::seen_by_out_of_sequence}));
}

TEST(ProcessGatedOriginLine, ItsPlaceInTheSequence) {
  check_sets sets;
  message_settings s = all_checks_on(sets);
  const std::string gated = " # Origin: Gateway\r";
  // Before the origin line it is in sequence, and so is the origin after it.
  check_result r =
      run_text(kArea + kHello + gated + gated + kOrigin + kSeenBy + kPath, s);
  EXPECT_EQ(r.failures.n_edit_failures, 0);
  // Directly after a SEEN-BY line it is not.
  r = run_text(kArea + kHello + kOrigin + kSeenBy + gated + kPath, s);
  EXPECT_EQ(codes_of(r.failures),
            (std::vector<fc>{fc::gated_origin_out_of_sequence,
                             fc::path_out_of_sequence}));
  s.Gated_Origin_Sequence = 0;
  r = run_text(kArea + kHello + kOrigin + kSeenBy + gated + kPath, s);
  EXPECT_EQ(codes_of(r.failures), std::vector<fc>{fc::path_out_of_sequence});
}

// The address the message is answered at is looked up by zone:net/node:
// the origin line's, else the MSGID's; a point as its node; the domain and
// another zone's net of the same number do not count.
TEST(CheckOriginListed, TheReturnAddressIsLookedUp) {
  nodelist nodes;
  nodes.add(2, 280, 20, "Ann");
  nodes.add(2, 280, 0, "Host");
  nodes.add(3, 33, 3, "Msgid_Node");
  nodes.finish();
  const std::string msgid = "\x01MSGID: 3:33/3 1234abcd\r";
  const std::string unlisted_msgid = "\x01MSGID: 3:33/4 1234abcd\r";
  struct listed_case {
    std::string name;
    std::string text;
    std::vector<std::string> reasons;
  } cases[] = {
      {"listed", with_origin(" * Origin: A (2:280/20)"), {}},
      {"a point of a listed node", with_origin(" * Origin: A (2:280/20.7)"), {}},
      {"a host", with_origin(" * Origin: A (2:280/0)"), {}},
      {"with a domain", with_origin(" * Origin: A (2:280/20@fidonet)"), {}},
      {"unlisted", with_origin(" * Origin: A (2:280/21)"),
       {"Address 2:280/21 on ORIGIN line is not in the nodelist."}},
      {"a point of an unlisted node",
       with_origin(" * Origin: A (2:280/21.1)"),
       {"Address 2:280/21 on ORIGIN line is not in the nodelist."}},
      {"the same net in another zone", with_origin(" * Origin: A (1:280/20)"),
       {"Address 1:280/20 on ORIGIN line is not in the nodelist."}},
      {"the origin's, not the MSGID's",
       kArea + unlisted_msgid + kHello + kOrigin + kSeenBy + kPath, {}},
      {"the MSGID's without an origin address",
       kArea + msgid + kHello + " * Origin: No address\r" + kSeenBy + kPath,
       {"ORIGIN line at offset 40 (0x0028) has invalid format."}},
      {"an unlisted MSGID's",
       kArea + unlisted_msgid + kHello + " * Origin: No address\r" + kSeenBy +
           kPath,
       {"ORIGIN line at offset 40 (0x0028) has invalid format.",
        "Address 3:33/4 on ORIGIN line is not in the nodelist."}},
  };
  for (const listed_case& c : cases) {
    SCOPED_TRACE(c.name);
    check_sets sets;
    message_settings s = all_checks_on(sets);
    EXPECT_EQ(reasons_of(run_text(c.text, s, &nodes).failures), c.reasons);
  }
}

// Off by its value, by no letters, or with no nodelist: nothing is raised.
TEST(CheckOriginListed, OffWithoutKeyLettersOrNodelist) {
  nodelist nodes;
  nodes.add(2, 280, 20, "Ann");
  nodes.finish();
  const std::string text = with_origin(" * Origin: A (2:280/21)");
  check_sets sets;
  message_settings s = all_checks_on(sets);
  EXPECT_EQ(run_text(text, s, &nodes).failures.n_edit_failures, 1);
  EXPECT_EQ(run_text(text, s, nullptr).failures.n_edit_failures, 0);
  message_settings no = s;
  no.Origin_Unlisted = 0;
  EXPECT_EQ(run_text(text, no, &nodes).failures.n_edit_failures, 0);
  message_settings no_letters = s;
  no_letters.Origin_Unlisted_ids = 0;
  EXPECT_EQ(run_text(text, no_letters, &nodes).failures.n_edit_failures, 0);
}

}  // namespace
}  // namespace vyx::testing
