// Tests of the configuration tokenizer and its character and number
// helpers.
#include "vyx/config/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/config_test_support.h"

namespace vyx::testing {
namespace {

using Tokens = std::vector<std::string>;

struct TokenCase {
  const char* name;
  std::string input;
  Tokens expected;
};

TEST(TokenizerTest, SplitsTextIntoTokens) {
  const std::vector<TokenCase> cases = {
      {"key, equals, value", "Log.Level=2", {"Log.Level", "=", "2"}},
      {"comma", "A,B", {"A", ",", "B"}},
      {"comment to line end", "x ; note\n", {"x"}},
      {"comments and blank lines", "; one\n\n  ;two\n\ta\v\fb ;c", {"a", "b"}},
      {"semicolon inside quotes", "\"a;b c\"", {"a;b c"}},
      {"back quote escapes a quote", "\"a`\"b\"", {"a\"b"}},
      {"back quote escapes itself", "\"``\"", {"`"}},
      {"empty quoted string", "\"\" x", {"", "x"}},
      {"quoted string over lines", "\"one\ntwo\"", {"one\ntwo"}},
      {"quote ends a word", "ab\"cd\"", {"ab", "cd"}},
      {"character constant of a blank", "' '", {"' '"}},
      {"character constant of a quote", "'''", {"'''"}},
      {"character constant then word", "'a'b", {"'a'", "b"}},
      {"single quote inside a word", "don't", {"don't"}},
      {"colon and at inside a word", "x@y default:", {"x@y", "default:"}},
      {"carriage returns dropped", "a\r\nb\rc\r\n", {"a", "bc"}},
      {"Ctrl-Z ends the file", "a b\x1a c d", {"a", "b"}},
      {"no final line end", "last", {"last"}},
      {"high bytes are not white space", "a\xA0\xFF b", {"a\xA0\xFF", "b"}},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigReader r;
    r.open(c.input);
    EXPECT_EQ(r.tokens(), c.expected);
    // The end of input stays the end.
    EXPECT_EQ(get_token(r.cx.reader), nullptr);
    EXPECT_EQ(r.cx.reader.state.token_length, 0);
  }
}

TEST(TokenizerTest, ReadsAcrossReadAheadRefills) {
  ConfigReader r;
  r.env.chunk = 3;
  r.open("alpha \"be`\"ta\" ; c\r\n'x' =,\x1aignored");
  EXPECT_EQ(r.tokens(), (Tokens{"alpha", "be\"ta", "'x'", "=", ","}));
}

TEST(TokenizerTest, TokenLastCharMarksSectionHeaders) {
  ConfigReader r;
  r.open("general: x \"\"");
  ASSERT_NE(get_token(r.cx.reader), nullptr);
  EXPECT_EQ(*r.cx.reader.state.token_last_char, ':');
  get_token(r.cx.reader);
  EXPECT_EQ(*r.cx.reader.state.token_last_char, 'x');
  get_token(r.cx.reader);  // empty: points at the (empty) start
  EXPECT_EQ(r.cx.reader.state.token_last_char, r.cx.reader.state.token);
  EXPECT_TRUE(token_is(r.cx.reader, ""));
}

TEST(TokenizerTest, TokenIsIgnoresCaseOfAToZOnly) {
  ConfigReader r;
  r.open("LOG.level \xC9");
  get_token(r.cx.reader);
  EXPECT_TRUE(token_is(r.cx.reader, "Log.Level"));
  EXPECT_FALSE(token_is(r.cx.reader, "Log.Leve"));
  get_token(r.cx.reader);
  EXPECT_FALSE(token_is(r.cx.reader, "\xE9"));  // no folding above 0x7F
}

// Line and column after each token, for the text as given.
std::vector<std::pair<unsigned, unsigned>> positions(const std::string& text) {
  ConfigReader r;
  r.open(text);
  std::vector<std::pair<unsigned, unsigned>> at;
  while (get_token(r.cx.reader))
    at.emplace_back(r.cx.reader.state.current_file->line,
                    r.cx.reader.state.current_file->column);
  at.emplace_back(r.cx.reader.state.current_file->line,
                  r.cx.reader.state.current_file->prior_column);
  return at;
}

TEST(TokenizerTest, CarriageReturnsDoNotCountInLinesOrColumns) {
  std::string lf = "ab cd\n\nef\n  gh";
  std::string crlf = "ab cd\r\n\r\nef\r\n  gh";
  EXPECT_EQ(positions(lf), positions(crlf));
  EXPECT_EQ(positions(lf),
            (std::vector<std::pair<unsigned, unsigned>>{
                {1, 3}, {2, 0}, {4, 0}, {4, 4}, {4, 2}}));
}

TEST(TokenizerTest, ErrorJustAfterLineFeedNamesTheLineThatEnded) {
  ConfigReader r;
  r.open("first\nsecond line\nthird");
  get_token(r.cx.reader);
  get_token(r.cx.reader);
  get_token(r.cx.reader);  // "line": its line feed is the look-ahead
  EXPECT_EQ(r.stop_code(
                [&] { log_config_error(r.cx.reader, exit_code::invalid_key, "x\n"); }),
            12);
  EXPECT_EQ(r.env.err.substr(0, r.env.err.find("x\n")),
            error_at("Vyx.Cfg", 2, 11));
}

struct StopCase {
  const char* name;
  std::string input;
  int code;
  std::string err;  // the start of standard error
};

// Reads every token of each input; each stops with its code, its report
// first on standard error and the stop's summary after it.
void expect_stops(const std::vector<StopCase>& cases) {
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigReader r;
    r.open(c.input);
    EXPECT_EQ(r.stop_code([&] { r.tokens(); }), c.code);
    EXPECT_EQ(r.env.err.substr(0, c.err.size()), c.err);
    EXPECT_NE(r.env.err.find("Vyx ended UNSUCCESSFULLY."), std::string::npos);
  }
}

TEST(TokenizerTest, StopsOnBadTokens) {
  const std::string a256(256, 'a');
  const std::vector<StopCase> cases = {
      {"word of 257 characters", "x " + a256 + "b", 2,
       "Token too long.  (Possible unmatched quotes.)\nToken:  \"" + a256 +
           "\"\n"},
      {"quoted string of 257 characters", "\"" + a256 + "bc\"", 2,
       "Token too long.  (Possible unmatched quotes.)\nToken:  \"" + a256 +
           "\"\n"},
      {"end of input in quotes", "x \"abc\ndef", 3,
       "End of input in quoted string.\nToken:  \"abc\ndef\"\n"},
      {"end of input after back quote", "\"ab`", 3,
       "End of input in quoted string.\nToken:  \"ab\"\n"},
      {"constant of two characters", "x\n 'ab'", 31,
       error_at("Vyx.Cfg", 2, 4) + "Illegal character constant.\n\n"},
      {"quote at end of input", "x '", 31,
       error_at("Vyx.Cfg", 1, 3) + "Illegal character constant.\n\n"},
      {"constant cut by end of input", "'a", 31,
       error_at("Vyx.Cfg", 1, 2) + "Illegal character constant.\n\n"},
  };
  expect_stops(cases);
}

TEST(TokenizerTest, AcceptsTokenOf256Characters) {
  ConfigReader r;
  std::string a256(256, 'a');
  r.open(a256 + " \"" + a256 + "\"");
  EXPECT_EQ(r.tokens(), (Tokens{a256, a256}));
}

TEST(TokenizerTest, IndirectFilesAreSplicedInPlace) {
  ConfigReader r;
  // more.cfg has no final line end: its last word ends at its end.
  r.env.files["more.cfg"] = "Log.Level = 2";
  r.env.files["a.cfg"] = "a1 @b.cfg\r\n a2";
  r.env.files["b.cfg"] = "b1;c\n\"open";  // a quoted string left open
  r.env.files["empty.cfg"] = "";
  r.open("@more.cfg\nLog.Screen_Level=1 @a.cfg x\" end @empty.cfg,\"@empty.cfg\"z");
  Tokens got;
  EXPECT_EQ(r.stop_code([&] { got = r.tokens(); }), -1) << r.env.err;
  EXPECT_EQ(got,
            (Tokens{"Log.Level", "=", "2", "Log.Screen_Level", "=", "1", "a1",
                    "b1", "open\n a2 x", "end", ",", "z"}));
  // Back in the main file, which names itself.
  EXPECT_STREQ(r.cx.reader.state.current_file->name, "Vyx.Cfg");
  EXPECT_EQ(r.cx.reader.state.current_file->enclosing, nullptr);
}

// A UTF-8 byte-order mark is passed over where a file begins, in the main
// file and in an indirect one, however the reads come; anywhere else, and
// a mark cut short, are bytes of a word like any others.
TEST(TokenizerTest, ByteOrderMarkFirstInAFileIsPassedOver) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<TokenCase> cases = {
      {"before the first word", bom + "general: a", {"general:", "a"}},
      {"before a line end", bom + "\r\nx", {"x"}},
      {"a file of the mark alone", bom, {}},
      {"a second mark is a word", bom + bom + " x", {bom, "x"}},
      {"not first", "a " + bom + "b", {"a", bom + "b"}},
      {"cut short", "\xEF\xBB x", {"\xEF\xBB", "x"}},
      {"of an indirect file", "a @bom.cfg b", {"a", "inner", "b"}},
      {"of an indirect file of the mark alone", "a @only.cfg b", {"a", "b"}},
      {"mid-file in an indirect file", "@mid.cfg", {"x" + bom}},
  };
  for (size_t chunk : {size_t{4096}, size_t{1}, size_t{2}}) {
    for (const TokenCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
      ConfigReader r;
      r.env.chunk = chunk;
      r.env.files["bom.cfg"] = bom + "inner";
      r.env.files["only.cfg"] = bom;
      r.env.files["mid.cfg"] = "x" + bom;
      r.open(c.input);
      EXPECT_EQ(r.tokens(), c.expected);
    }
  }
  // The mark takes no column.
  EXPECT_EQ(positions(bom + "ab cd\n  ef"), positions("ab cd\n  ef"));
}

TEST(TokenizerTest, IndirectFileKeepsItsOwnPositionForErrors) {
  ConfigReader r;
  r.env.files["inner.cfg"] = "one\n two 'xy'";
  r.open("first @inner.cfg");
  EXPECT_EQ(r.stop_code([&] { r.tokens(); }), 31);
  const std::string want =
      error_at("inner.cfg", 2, 8) + "Illegal character constant.\n";
  EXPECT_EQ(r.env.err.substr(0, want.size()), want);
}

TEST(TokenizerTest, UnreadableIndirectFileStopsAtTheAtToken) {
  const std::vector<StopCase> cases = {
      {"missing file", "Log.Level\n  @missing.cfg x", 8,
       error_at("Vyx.Cfg", 2, 15) +
           "Could not open indirect file \"missing.cfg\".\n\n"},
      {"at sign alone", "a @\n", 8,
       error_at("Vyx.Cfg", 1, 3) + "Could not open indirect file \"\".\n\n"},
  };
  expect_stops(cases);
}

// The name of the indirect file at depth `i`, "f<i>.cfg". Appended piece by
// piece: where a literal comes before a temporary string, g++ 12 at -O2 and
// -O3 warns of an overlapping copy that cannot happen (-Wrestrict).
std::string nested_file(unsigned i) {
  std::string name = "f";
  name += std::to_string(i);
  name += ".cfg";
  return name;
}

// Indirect files nest up to the bound and no further, whether each names
// the next in its middle (all stay open) or at its very end (each is closed
// before the next opens): a file that names itself stops the run with code
// 8, at the "@" token that would go deeper.
TEST(TokenizerTest, IndirectFilesNestUpToTheBound) {
  for (bool at_end : {false, true}) {
    for (unsigned depth : {max_indirect_nesting, max_indirect_nesting + 1}) {
      SCOPED_TRACE(std::to_string(depth) + (at_end ? " at the end" : ""));
      ConfigReader r;
      for (unsigned i = 1; i < depth; ++i)
        r.env.files[nested_file(i)] =
            '@' + nested_file(i + 1) + (at_end ? "" : "\n");
      r.env.files[nested_file(depth)] = "deep";
      r.open("@f1.cfg top");
      Tokens got;
      int code = r.stop_code([&] { got = r.tokens(); });
      if (depth == max_indirect_nesting) {
        EXPECT_EQ(code, -1) << r.env.err;
        EXPECT_EQ(got, (Tokens{"deep", "top"}));
      } else {
        EXPECT_EQ(code, 8);
        // Reported where reading stands: in the file that named it, or, when
        // that one has ended, the main file after its "@" token.
        std::string place = at_end ? error_at("Vyx.Cfg", 1, 8)
                                   : error_at(nested_file(depth - 1), 1, 8);
        EXPECT_EQ(r.env.err.substr(0, r.env.err.find("\nVyx ended")),
                  place + "Could not open indirect file \"f" +
                      std::to_string(depth) +
                      ".cfg\": nested more than 64 deep.\n\n");
      }
    }
  }
}

// A file that fails part-way is not a shorter file: what follows the
// failure would be lost without a word.
TEST(TokenizerTest, ReadErrorStopsTheRun) {
  {
    ConfigReader r;
    r.env.files["areas.cfg"] = "area: Echoes = A\nMessage.Length = 9000 I\n";
    r.env.fail_at["areas.cfg"] = 20;  // inside "Message.Length"
    r.open("x\n@areas.cfg\n");
    EXPECT_EQ(r.stop_code([&] { r.tokens(); }), 8);
    const std::string want =
        error_at("areas.cfg", 2, 3) +
        "Could not read indirect file \"areas.cfg\": Input/output error.\n\n";
    EXPECT_EQ(r.env.err.substr(0, want.size()), want);
  }
  {
    ConfigReader r;
    r.env.fail_at["Vyx.Cfg"] = 4;
    r.open("general:\n");
    EXPECT_EQ(r.stop_code([&] { r.tokens(); }), 1);
    const std::string want =
        error_at("Vyx.Cfg", 1, 4) +
        "Could not read the configuration file \"Vyx.Cfg\": Input/output "
        "error.\n\n";
    EXPECT_EQ(r.env.err.substr(0, want.size()), want);
  }
}

TEST(HelpersTest, StringIsNumeric) {
  EXPECT_FALSE(string_is_numeric(""));
  EXPECT_TRUE(string_is_numeric("007"));
  EXPECT_FALSE(string_is_numeric("7a"));
  EXPECT_FALSE(string_is_numeric("-1"));
  EXPECT_FALSE(string_is_numeric("\xB2"));  // a superscript two is no digit
}

TEST(HelpersTest, GetNumericReadsEachBaseAndSaturates) {
  const std::vector<std::pair<const char*, uint32_t>> cases = {
      {"0x41", 65},        {"0X4a", 74},           {"010", 8},
      {"65abc", 65},       {"0", 0},               {"09", 0},
      {"0x", 0},           {"0xg", 0},             {"4294967295", 4294967295u},
      {"4294967296", 4294967295u}, {"99999999999999999999999", 4294967295u},
      {"0xFFFFFFFF", 4294967295u}, {"0x1000000000000000001", 4294967295u},
      {"037777777777", 4294967295u}, {"040000000000", 4294967295u},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(get_numeric(text), value);
  }
}

// The token's last character, as get_token marks it: the token's start
// when it is empty.
TEST(HelpersTest, LastChar) {
  ConfigReader r;
  r.open("\"\" sets:");
  ASSERT_NE(get_token(r.cx.reader), nullptr);
  char* empty = r.cx.reader.state.token;
  EXPECT_EQ(r.cx.reader.state.token_last_char, empty);
  ASSERT_NE(get_token(r.cx.reader), nullptr);
  char* word = r.cx.reader.state.token;
  EXPECT_EQ(r.cx.reader.state.token_last_char, word + 4);
}

}  // namespace
}  // namespace vyx::testing
