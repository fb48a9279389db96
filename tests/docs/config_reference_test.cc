// The configuration reference (docs/configuration.md) and vyx.cfg(5) hold
// the same facts as the program's key tables: every key in its section,
// once, with its kind, bounds, whether it must be given and the IDS
// letters it takes; and every reason text of "Reasons failed" with the key
// that controls it and that key's letters. A key or reason added to or
// changed in the tables fails here until both documents say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "vyx/check/check.h"
#include "vyx/config/catalogue.h"

namespace vyx::testing {
namespace {

// What a document says of one key.
struct documented_key {
  std::string kind;
  std::string bounds;
  bool mandatory = false;
  std::string when_not_given;  // empty for a key that must be given
  std::string ids;
};

using key_map = std::map<std::string, documented_key>;

std::string kind_word(value_kind k) {
  switch (k) {
    case value_kind::string: return "text";
    case value_kind::yes_no: return "yes/no";
    case value_kind::numeric: return "any number";
    case value_kind::bounded_numeric: return "number";
    case value_kind::zero_ok_bounded_numeric: return "zero or number";
    case value_kind::set_name: return "set";
    case value_kind::nodes: return "node list";
  }
  return "?";
}

// The bounds as the documents write them: a text's are its length in
// bytes; an unbounded number is still held in 16 bits.
std::string bounds_text(const info_table_entry& e) {
  if (e.range) {
    std::string s =
        std::to_string(e.range->min) + " to " + std::to_string(e.range->max);
    return e.parser == value_kind::string ? s + " bytes" : s;
  }
  return e.parser == value_kind::numeric ? "0 to 65535" : "";
}

std::string ids_text(const info_table_entry& e) {
  static constexpr std::pair<uint8_t, char> letters[] = {
      {ids_I, 'I'}, {ids_D, 'D'}, {ids_S, 'S'}};
  std::string s;
  for (auto [bit, letter] : letters)
    if (e.ids_allowed & bit) s += (s.empty() ? "" : ", ") + std::string(1, letter);
  return s.empty() ? "none" : s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// The lines after the one equal to `heading`, up to the next line that
// starts with `next` (the next heading of the same level).
std::vector<std::string> section_lines(const std::string& text,
                                       const std::string& heading,
                                       const std::string& next) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == heading) {
      inside = true;
      continue;
    }
    if (inside && line.rfind(next, 0) == 0) break;
    if (inside) out.push_back(line);
  }
  return out;
}

// Markdown rows: | `key` | kind | bounds | must be given | when not given |
// IDS | governs |.
key_map markdown_keys(const std::string& text, const std::string& heading) {
  key_map keys;
  for (const std::string& line : section_lines(text, heading, "## ")) {
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream row(line.substr(1));
    while (std::getline(row, cell, '|')) cells.push_back(trim(cell));
    EXPECT_GE(cells.size(), 7u) << line;
    if (cells.size() < 7) continue;
    std::string key = cells[0].substr(1, cells[0].size() - 2);
    EXPECT_EQ(keys.count(key), 0u) << key << " documented twice";
    keys[key] = documented_key{cells[1], cells[2], cells[3] == "yes",
                               cells[4], cells[5]};
    EXPECT_TRUE(cells[3] == "yes" || cells[3] == "no") << line;
    EXPECT_FALSE(cells[6].empty()) << key << ": what it governs is missing";
  }
  return keys;
}

// Manual page entries: .TP, .B key, then one line
// "kind[, bounds]; must be given|optional (default: X); IDS letters."
key_map man_keys(const std::string& text, const std::string& heading) {
  key_map keys;
  std::vector<std::string> lines = section_lines(text, heading, ".SH ");
  for (size_t i = 0; i + 3 < lines.size(); ++i) {
    if (lines[i] != ".TP" || lines[i + 1].rfind(".B ", 0) != 0) continue;
    std::string key = lines[i + 1].substr(3);
    std::string summary = lines[i + 2];
    EXPECT_FALSE(summary.empty() || summary.back() != '.') << key << ": " << summary;
    if (!summary.empty()) summary.pop_back();
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
      size_t semi = summary.find("; ", start);
      parts.push_back(summary.substr(start, semi - start));
      if (semi == std::string::npos) break;
      start = semi + 2;
    }
    EXPECT_EQ(parts.size(), 3u) << key << ": " << summary;
    if (parts.size() != 3) continue;
    documented_key d;
    size_t comma = parts[0].find(", ");
    d.kind = parts[0].substr(0, comma);
    if (comma != std::string::npos) d.bounds = parts[0].substr(comma + 2);
    static const std::string optional = "optional (default: ";
    if (parts[1] == "must be given") {
      d.mandatory = true;
    } else if (parts[1].rfind(optional, 0) == 0 && parts[1].back() == ')') {
      d.when_not_given =
          parts[1].substr(optional.size(), parts[1].size() - optional.size() - 1);
    } else {
      ADD_FAILURE() << key << ": neither must be given nor optional: " << parts[1];
    }
    EXPECT_EQ(parts[2].rfind("IDS ", 0), 0u) << key << ": " << parts[2];
    d.ids = parts[2].substr(std::min<size_t>(4, parts[2].size()));
    EXPECT_EQ(keys.count(key), 0u) << key << " documented twice";
    keys[key] = d;
  }
  return keys;
}

template <size_t N>
void expect_same_keys(const key_map& documented,
                      const std::array<info_table_entry, N>& table,
                      const std::string& where) {
  for (const info_table_entry& e : table) {
    SCOPED_TRACE(where + ", key " + e.key);
    auto it = documented.find(e.key);
    if (it == documented.end()) {
      ADD_FAILURE() << "not documented";
      continue;
    }
    const documented_key& d = it->second;
    EXPECT_EQ(d.kind, kind_word(e.parser));
    EXPECT_EQ(d.bounds, bounds_text(e));
    EXPECT_EQ(d.mandatory, e.mandatory != 0);
    // A key that may be left out says what holds then.
    EXPECT_EQ(d.when_not_given.empty(), e.mandatory != 0) << d.when_not_given;
    EXPECT_EQ(d.ids, ids_text(e));
  }
  for (const auto& [key, d] : documented) {
    bool known = false;
    for (const info_table_entry& e : table) known = known || key == e.key;
    EXPECT_TRUE(known) << where << " documents " << key
                       << ", which is no key of this section";
  }
}

// A reason as the documents write it: each value "...", and the plural
// ending of a count "(s)" (the reasons take %s for nothing else).
std::string documented_reason(const char* format) {
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    ++p;
    while (*p && std::string_view(".*0123456789").find(*p) != std::string_view::npos)
      ++p;
    if (!*p) break;
    out += *p == 's' && p[-1] == '%' ? "(s)" : "...";
  }
  return out;
}

// What a document says of one reason: the key that controls it and the
// letters the key takes ("none" for both when no key does).
struct documented_cause {
  std::string key;
  std::string ids;
};

using reason_map = std::map<std::string, documented_cause>;

// Markdown rows: | `reason` | `key` or none | IDS |.
reason_map markdown_reasons(const std::string& text) {
  reason_map reasons;
  for (const std::string& line : section_lines(text, "## Reasons failed", "## ")) {
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream row(line.substr(1));
    while (std::getline(row, cell, '|')) cells.push_back(trim(cell));
    EXPECT_EQ(cells.size(), 3u) << line;
    if (cells.size() != 3) continue;
    std::string reason = cells[0].substr(1, cells[0].size() - 2);
    std::string key = cells[1];
    if (key.size() > 2 && key.front() == '`' && key.back() == '`')
      key = key.substr(1, key.size() - 2);
    EXPECT_EQ(reasons.count(reason), 0u) << reason << " documented twice";
    reasons[reason] = documented_cause{key, cells[2]};
  }
  return reasons;
}

// Manual page entries: .TP, the reason (a leading \& keeps a quote from
// being read as a request), then "\fBkey\fR; IDS letters." or
// "no key; IDS none.".
reason_map man_reasons(const std::string& text) {
  reason_map reasons;
  std::vector<std::string> lines = section_lines(text, ".SH REASONS FAILED", ".SH ");
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i] != ".TP") continue;
    std::string reason = lines[i + 1];
    if (reason.rfind("\\&", 0) == 0) reason = reason.substr(2);
    const std::string& cause = lines[i + 2];
    const size_t semi = cause.find("; IDS ");
    EXPECT_TRUE(semi != std::string::npos && cause.back() == '.') << cause;
    if (semi == std::string::npos || cause.back() != '.') continue;
    std::string key = cause.substr(0, semi);
    if (key.rfind("\\fB", 0) == 0 && key.size() > 6 &&
        key.compare(key.size() - 3, 3, "\\fR") == 0)
      key = key.substr(3, key.size() - 6);
    else if (key == "no key")
      key = "none";
    else
      ADD_FAILURE() << "neither a key in bold nor no key: " << cause;
    EXPECT_EQ(reasons.count(reason), 0u) << reason << " documented twice";
    reasons[reason] = documented_cause{
        key, cause.substr(semi + 6, cause.size() - semi - 7)};
  }
  return reasons;
}

// Every failure a check raises, with the key whose letters it merges.
void expect_same_reasons(const reason_map& documented, const std::string& where) {
  const message_settings record{};
  const auto* base = reinterpret_cast<const char*>(&record);
  size_t failures = 0;
  for (const failure_info& f : error_table) {
    if (!f.reason) continue;  // what was done, not a reason
    ++failures;
    const std::string reason = documented_reason(f.reason);
    SCOPED_TRACE(where + ", reason " + reason);
    documented_cause want{"none", "none"};
    if (f.letters) {
      const auto ids = static_cast<int16_t>(
          reinterpret_cast<const char*>(&(record.*f.letters)) - base);
      bool found = false;
      for (const info_table_entry& e : default_info_table) {
        if (e.ids != ids) continue;
        want = documented_cause{e.key, ids_text(e)};
        found = true;
      }
      EXPECT_TRUE(found) << "no key has these letters";
    }
    auto it = documented.find(reason);
    if (it == documented.end()) {
      ADD_FAILURE() << "not documented";
      continue;
    }
    EXPECT_EQ(it->second.key, want.key);
    EXPECT_EQ(it->second.ids, want.ids);
  }
  // Nothing documented that the program does not say.
  EXPECT_EQ(documented.size(), failures) << where;
}

TEST(ConfigReference, TheTablesAgreeWithThemselves) {
  // The documents derive "IDS none" from ids_allowed: a key with a letters
  // byte must accept some letter, and one without must accept none.
  for (const info_table_entry& e : default_info_table)
    EXPECT_EQ(e.ids == no_ids, e.ids_allowed == 0) << e.key;
  for (const info_table_entry& e : general_info_table)
    EXPECT_TRUE(e.ids == no_ids && e.ids_allowed == 0) << e.key;
}

TEST(ConfigReference, MarkdownReferenceMatchesTheKeyTables) {
  std::string text = read_file(source_dir() + "/docs/configuration.md");
  ASSERT_FALSE(text.empty());
  expect_same_keys(markdown_keys(text, "## General section keys"),
                   general_info_table, "configuration.md, general section");
  expect_same_keys(markdown_keys(text, "## Default and area section keys"),
                   default_info_table, "configuration.md, default section");
}

TEST(ConfigReference, ManualPageMatchesTheKeyTables) {
  std::string text = read_file(source_dir() + "/man/vyx.cfg.5");
  ASSERT_FALSE(text.empty());
  expect_same_keys(man_keys(text, ".SH GENERAL SECTION"), general_info_table,
                   "vyx.cfg.5, general section");
  expect_same_keys(man_keys(text, ".SH DEFAULT AND AREA SECTIONS"),
                   default_info_table, "vyx.cfg.5, default section");
}

TEST(ConfigReference, MarkdownReferenceGivesTheKeyOfEachReason) {
  std::string text = read_file(source_dir() + "/docs/configuration.md");
  ASSERT_FALSE(text.empty());
  expect_same_reasons(markdown_reasons(text), "configuration.md");
}

TEST(ConfigReference, ManualPageGivesTheKeyOfEachReason) {
  std::string text = read_file(source_dir() + "/man/vyx.cfg.5");
  ASSERT_FALSE(text.empty());
  expect_same_reasons(man_reasons(text), "vyx.cfg.5");
}

}  // namespace
}  // namespace vyx::testing
