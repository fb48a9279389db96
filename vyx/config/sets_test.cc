// Tests of the set section, node lists and the basic sets.
#include "vyx/config/sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/config_test_support.h"

namespace vyx::testing {
namespace {

// A configuration whose set section is `sets` (lines), with the default
// section naming none of them.
std::string with_sets(const std::vector<std::string>& sets) {
  ConfigText t;
  t.sets = sets;
  // Pushed after the caller's lines, so the newest-first set list starts with Zones and then
  // Names, ahead of the sets under test.
  t.sets.push_back("Names = 'x'");
  t.sets.push_back("Zones = 1");
  return t.text();
}

// Ascending by construction, so expected vectors must be ascending too. A byte counts here when it
// is non-zero, while in_set wants exactly 1.
std::vector<unsigned> members_of(const set_entry& s) {
  std::vector<unsigned> m;
  for (unsigned c = 0; c < 256; ++c)
    if (s.members[c]) m.push_back(c);
  return m;
}

// Both ends belong: range(32, 126) gives 95 values. A lo above hi gives an empty vector.
std::vector<unsigned> range(unsigned lo, unsigned hi) {
  std::vector<unsigned> m;
  for (unsigned c = lo; c <= hi; ++c) m.push_back(c);
  return m;
}

struct SetCase {
  std::string definition;  // the text after "S ="
  std::vector<unsigned> members;
};

// Octal 040 and 0176 are 32 and 126. "65abc" yields 65 because get_numeric stops at the first
// character that is no digit of the base. In "= , ','" the bare comma separates, and the quoted
// one is a member.
TEST(SetsTest, ValueForms) {
  const std::vector<SetCase> cases = {
      {"32 to 126", range(32, 126)},
      {"0x20 TO 0x7E", range(32, 126)},
      {"040 to 0176", range(32, 126)},
      {"'a' to 'z'", range('a', 'z')},
      {"a to z", range('a', 'z')},
      {"'\xE9'", {233}},
      {"233", {233}},
      {"65abc", {65}},
      {"5", {5}},  // a digit is a number
      {"'5'", {'5'}},
      {"= , ','", {',', '='}},
      {"' ' , 0 , 255", {0, ' ', 255}},
      {"10 to 10,12\nto\n13", {10, 12, 13}},
      {"\"\xC4\"", {0xC4}},  // a quoted single character
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.definition);
    ConfigReader r;
    r.open(with_sets({"S = " + c.definition}));
    ASSERT_EQ(r.parse(), -1) << r.env.err;
    const set_entry* s = r.cx.config.set_list;
    while (s && std::string(s->name) != "S") s = s->next;
    // Asserted, not expected: the next line dereferences s.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(members_of(*s), c.members);
  }
}

TEST(SetsTest, ListHoldsNewestFirstAndNamesAreFound) {
  ConfigReader r;
  ConfigText t;
  t.sets = {"Names = 0x80 to 0xFF", "Zones = 1 to 6", "Latin = 0xC0 to 0xFF"};
  // The set name differs in case from its definition, so this also covers lookup ignoring case.
  t.set("Body.Alphabet", "Body.Alphabet = LATIN S");
  r.open(t.text());
  ASSERT_EQ(r.parse(), -1) << r.env.err;
  const set_entry* s = r.cx.config.set_list;
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "Latin");
  EXPECT_STREQ(s->next->name, "Zones");
  EXPECT_STREQ(s->next->next->name, "Names");
  EXPECT_EQ(s->next->next->next, nullptr);
  // Compares pointers: the setting refers to the list's own entry, not to an equal copy.
  EXPECT_EQ(r.cx.config.def.Body_Alphabet, s);
}

TEST(SetsTest, EmptySetSectionIsAccepted) {
  ConfigText t;
  t.sets.clear();
  // Keeps entries 0 to 10, so this depends on the order of the default lines and on there being at
  // least eleven.
  t.defaults.erase(t.defaults.begin() + 11, t.defaults.end());  // up to Message.Length
  t.defaults.push_back("From.Alphabet = Names");
  ConfigReader r;
  r.open(t.text());
  // The stop comes from looking up Names for From.Alphabet, which shows that the empty section
  // itself was passed.
  EXPECT_EQ(r.parse(), 23);
  EXPECT_NE(r.env.err.find("Set \"Names\" not defined.\n"), std::string::npos);
}

struct SetError {
  std::string line;  // set definition line
  int code;
  std::string message;
  std::string needle;  // the line reported
  // Where the look-ahead stands after the last token read. After "Zones" it is the blank in column
  // 6; when a line feed follows, the line's last column counts, as 8 for "Two = ab".
  unsigned column;
};

TEST(SetsTest, Errors) {
  const std::vector<SetError> cases = {
      // An item is weighed once the token after it is read: the next
      // set's name.
      {"Big = 300", 22, "Illegal value in set \"Big\".\n", "Zones", 6},
      {"Big = 65 to 300", 22, "Illegal value in set \"Big\".\n", "Zones", 6},
      {"Down = 90 to 65", 22, "Illegal value in set \"Down\".\n", "Zones", 6},
      {"Huge = 0xFFFFFFFFFF", 22, "Illegal value in set \"Huge\".\n", "Zones", 6},
      {"Two = ab", 21, "Illegal syntax in set \"Two\".\n", "Two", 8},
      {"Two = 'a' to bc", 21, "Illegal syntax in set \"Two\".\n", "Two", 15},
      {"names = 1", 20, "Set \"names\" already defined.\n", "names", 6},
      {"NoEq 1", 15, "Expected \"=\".\n", "NoEq", 6},
  };
  for (const SetError& c : cases) {
    SCOPED_TRACE(c.line);
    ConfigReader r;
    ConfigText t;
    // The line under test sits between two good sets: "names" collides with the first ignoring
    // case, and the third supplies the token that makes a pending item get weighed.
    t.sets = {"Names = 1", c.line, "Zones = 1"};
    std::string text = t.text();
    r.open(text);
    EXPECT_EQ(r.parse(), c.code);
    std::string want = error_at("Vyx.Cfg", line_of(text, c.needle), c.column) +
                       c.message + "\n";
    // Compares the beginning alone, since the stop's summary follows the report on standard error.
    EXPECT_EQ(r.env.err.substr(0, want.size()), want);
  }
}

TEST(SetsTest, SetSectionCutShort) {
  // Every place in a definition needs a following token.
  for (const char* tail : {"S", "S =", "S = 1", "S = 1 to", "S = 1 to 2", "S = 1,"}) {
    SCOPED_TRACE(tail);
    ConfigText t;
    std::string text = t.text();
    // The text ends right after the tail, without a line feed. Even the complete "S = 1" fails,
    // because the item is finished by reading another token.
    text = text.substr(0, text.find("sets:")) + "sets:\n" + tail;
    ConfigReader r;
    r.open(text);
    EXPECT_EQ(r.parse(), 14);
    EXPECT_NE(r.env.err.find("Unexpected EOF.\n"), std::string::npos);
  }
}

using Address = std::array<unsigned, 4>;

// The node list of Ignore_Pkt_To as written, newest first.
std::vector<Address> node_list(const std::string& value, int* code,
                               std::string* err) {
  ConfigReader r;
  r.open(with_sets({}).replace(0, 9, "general:\nIgnore_Pkt_To = " + value + "\n"));
  *code = r.parse();
  *err = r.env.err;
  // Copied out by value: the entries live in the context's arena and must not be used once r is
  // gone.
  std::vector<Address> list;
  for (const node_entry* n = r.cx.config.general_info.Ignore_Pkt_To; n; n = n->next)
    list.push_back({n->zone, n->net, n->node, n->point});
  return list;
}

// A short entry takes its missing parts from the one before: after 5:100/1, "3" means 5:100/3.
// Repeats are kept once, and 10.0 equals 10 because a missing point is 0.
TEST(NodeListTest, Entries) {
  const std::vector<std::pair<std::string, std::vector<Address>>> cases = {
      {"2:280/10 6 7.1 5:100/1 3",
       {{5, 100, 3, 0}, {5, 100, 1, 0}, {2, 280, 7, 1}, {2, 280, 6, 0}, {2, 280, 10, 0}}},
      {"280/10", {{0, 280, 10, 0}}},
      {"2:280/10 2:280/10 10 10.0", {{2, 280, 10, 0}}},
      {"1:2/3.4 0.5", {{1, 2, 0, 5}, {1, 2, 3, 4}}},
      {"2:65535/65535.65535", {{2, 65535, 65535, 65535}}},
      {"2:280/10\nIgnore_Pkt_From = 1:1/1", {{2, 280, 10, 0}}},
  };
  for (const auto& [value, want] : cases) {
    SCOPED_TRACE(value);
    int code;
    std::string err;
    // Must run before the check of code, which has no value until node_list sets it.
    EXPECT_EQ(node_list(value, &code, &err), want);
    EXPECT_EQ(code, -1) << err;
  }
}

TEST(NodeListTest, InvalidLists) {
  const std::string invalid = "\"Ignore_Pkt_To\" contains invalid node list.\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2:280/10 2:280/6.2", invalid},  // relative to 2:280/
      {"2:280", invalid},
      {"2:280/x", invalid},
      {"2:280/", invalid},
      {":280/1", invalid},
      {"2:280/1.", invalid},
      {"2:280/1.2.3", invalid},
      {"2:65536/1", invalid},
      {"2:280/1 99999999999", invalid},
      // "," is no separator: it is taken for the next key.
      {"2:280/1, 3", "Invalid field name: \",\".\n"},
  };
  for (const auto& [value, message] : cases) {
    SCOPED_TRACE(value);
    int code;
    std::string err;
    node_list(value, &code, &err);
    // A bad address stops with 17; the stray comma ends the list and fails as a key with 12.
    EXPECT_EQ(code, message == invalid ? 17 : 12);
    EXPECT_NE(err.find(message), std::string::npos) << err;
  }
}

TEST(NodeListTest, ErrorNamesTheLineOfTheList) {
  int code;
  std::string err;
  node_list("2:280/10 6\n  7.x", &code, &err);
  EXPECT_EQ(code, 17);
  const std::string want = error_at("Vyx.Cfg", 3, 5) +
                           "\"Ignore_Pkt_To\" contains invalid node list.\n\n";
  EXPECT_EQ(err.substr(0, want.size()), want);
}

TEST(BasicSetsTest, Members) {
  std::vector<unsigned> one, two;
  for (unsigned c = 0; c < 256; ++c) {
    if (basic_set_1[c]) one.push_back(c);
    if (basic_set_2[c]) two.push_back(c);
  }
  std::vector<unsigned> want1 = range(0x20, 0x7E);
  // Put in front to keep the ascending order in which one was collected.
  want1.insert(want1.begin(), 0x0A);
  std::vector<unsigned> want2 = range(0x20, 0x7E);
  want2.insert(want2.begin(), {0x09, 0x0A, 0x0D});
  want2.push_back(0x8D);
  EXPECT_EQ(one, want1);
  EXPECT_EQ(two, want2);
  // 256 + 'a' would become 'a' if cut to a byte; the bound check rejects it before the table is
  // indexed.
  EXPECT_FALSE(in_set(basic_set_1.data(), 256 + 'a'));
  EXPECT_TRUE(in_set(basic_set_1.data(), 'a'));
  // The cast selects the set_entry overload, as a bare nullptr would fit both. A null set has no
  // members.
  EXPECT_FALSE(in_set(static_cast<const set_entry*>(nullptr), 'a'));
}

}  // namespace
}  // namespace vyx::testing
