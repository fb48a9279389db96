// The configuration reference (docs/configuration.md) and vyx.cfg(5) hold
// the same facts as the program's key tables: every key in its section,
// once, with its kind, bounds, whether it must be given and the IDS
// letters it takes. A key added to or changed in the tables fails here
// until both documents say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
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

}  // namespace
}  // namespace vyx::testing
