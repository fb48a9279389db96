// Test support for the configuration reader: configuration files held in
// memory, a context primed to read one, and a minimal complete
// configuration text that each case edits by a line or two. Used by the
// tests only.
#ifndef TESTS_SUPPORT_CONFIG_TEST_SUPPORT_H_
#define TESTS_SUPPORT_CONFIG_TEST_SUPPORT_H_

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "tests/support/capture_env.h"
#include "tests/support/stop_code.h"
#include "vyx/config/grammar.h"
#include "vyx/config/tokenizer.h"
#include "vyx/run/context.h"
#include "vyx/memory/memory.h"
#include "vyx/run/stop.h"

namespace vyx::testing {

// A read-only file over a string; `chunk` limits each read so that the
// tokenizer's read-ahead refills are exercised. A read past `fail_at` bytes
// fails as a damaged disk would.
class StringFile : public File {
 public:
  StringFile(std::string text, size_t chunk, size_t fail_at = SIZE_MAX)
      : text_(std::move(text)), chunk_(chunk), fail_at_(fail_at) {}
  long read(void* data, size_t n, std::string* err) override {
    if (pos_ >= fail_at_) {
      if (err) *err = "Input/output error";
      return -1;
    }
    size_t k = std::min({n, chunk_, text_.size() - pos_, fail_at_ - pos_});
    std::memcpy(data, text_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
  }
  bool write(const void*, size_t, std::string*) override { return false; }
  bool write_at(uint64_t, const void*, size_t, std::string*) override {
    return false;
  }
  bool sync(std::string*) override { return false; }
  bool close(std::string*) override { return true; }
  int64_t size() override { return static_cast<int64_t>(text_.size()); }

 private:
  std::string text_;
  size_t chunk_;
  size_t fail_at_;
  size_t pos_ = 0;
};

// Files by name in memory; any other name cannot be opened.
class MemoryEnv : public CaptureEnv {
 public:
  std::unique_ptr<File> open_read(const std::string& path, std::string*) override {
    auto it = files.find(path);
    if (it == files.end()) return nullptr;
    auto fail = fail_at.find(path);
    return std::make_unique<StringFile>(
        it->second, chunk, fail == fail_at.end() ? SIZE_MAX : fail->second);
  }
  std::map<std::string, std::string> files;
  std::map<std::string, size_t> fail_at;  // reads fail past this many bytes
  size_t chunk = 4096;
};

// The settings the reader gave the first listed area named `name` (len
// bytes, compared without regard to case), else the default section's.
inline const message_settings& find_area_settings(const Context& cx,
                                                  const char* name,
                                                  size_t len) {
  for (const echo_entry* a = cx.config.echo_list; a; a = a->next)
    if (equals_ignoring_case(std::string_view(name, len), a->area_name))
      return *a->settings;
  return cx.config.def;
}

// One run of the configuration reader over in-memory files.
struct ConfigReader {
  MemoryEnv env;
  Context cx{env};

  // Opens `name` as the main configuration file, as start-up does.
  void open(const std::string& main_text, const std::string& name = "Vyx.Cfg") {
    env.files[name] = main_text;
    auto f = std::make_unique<config_file>();
    f->stream = env.open_read(name, nullptr);
    f->name = cx.arena.string_duplicate(name.c_str());
    cx.reader.state.current_file = std::move(f);
    get_next_char(cx.reader);
  }

  // Runs fn; the exit code of the orderly stop it asked for, or -1 when it
  // returned.
  template <class Fn>
  int stop_code(Fn fn) {
    return stop_code_of(cx, fn);
  }

  int parse() {
    return stop_code([&] { parse_config_file(cx.reader); });
  }

  // Every token to the end, as written.
  std::vector<std::string> tokens() {
    std::vector<std::string> all;
    while (get_token(cx.reader))
      all.emplace_back(cx.reader.state.token, cx.reader.state.token_length);
    return all;
  }
};

// The first line of a configuration error report.
inline std::string error_at(const std::string& file, unsigned line,
                            unsigned column) {
  return "Error in config file \"" + file + "\" at or near line " +
         std::to_string(line) + ", column " + std::to_string(column) + ".\n";
}

// A complete configuration with every mandatory key, one entry a line;
// a case replaces, removes or adds lines.
struct ConfigText {
  std::vector<std::string> general = {
      "Info_Message.Kill_Sent = y",
      "Log.Level = 2",
      "Log.File = Vyx.Log",
      "Log.Screen_Level = 1",
      "Log.Error_Stats = y",
      "Mail.Error_Stats = n",
      "Mail.Inbound = inbound",
      "Mail.Bad_Area = BAD_MSGS",
      "Stat.Max_Nr_To_Node = 3",
  };
  std::vector<std::string> sets = {
      "Names = 0x80 to 0xFF",
      "Zones = 1 to 6",
  };
  std::vector<std::string> defaults = {
      "System.Domain = fidonet",
      "System.Zone = 2",
      "System.Net = 280",
      "System.Node = 5",
      "System.Point = 0",
      "System.Sysop = \"Example Sysop\"",
      "Info_Message.Pass_File = Pass.Tpl",
      "Info_Message.Pass_Subject = \"Your message\"",
      "Info_Message.Delete_File = Delete.Tpl",
      "Info_Message.Delete_Subject = \"Your deleted message\"",
      "Message.Length = 16000 IS",
      "From.Alphabet = Names IS",
      "From.Empty = y IS",
      "From.Length = y IS",
      "To.Alphabet = Names IS",
      "To.Empty = y IS",
      "To.Length = y IS",
      "Subject.Alphabet = Names IS",
      "Subject.Empty = n",
      "Subject.Length = y IS",
      "Date.Bad = y IS",
      "Date.One_Space_OK = y",
      "Date.Old = 60 I",
      "Date.New = y I",
      "Body.Alphabet = Names S",
      "Gated_Origin.Sequence = y IS",
      "Gated_Origin.Max_Len = 120 IS",
      "Gated_Origin.Alphabet = Names IS",
      "Origin.Exist = y IS",
      "Origin.Sequence = y IS",
      "Origin.Max_Nr = 1 IS",
      "Origin.Max_Len = 79 IS",
      "Origin.Alphabet = Names IS",
      "Origin.Node = y IS",
      "Origin.Default_Zone = y",
      "Origin.Default_MsgId = n",
      "Origin.Ending = y IS",
      "Origin.Zones = Zones IS",
      "Seen_By.Exist = y IS",
      "Seen_By.Sequence = y IS",
      "Seen_By.Max_Len = 80 IS",
      "Seen_By.Node = y IS",
      "Seen_By.Node_Dupes_OK = n",
      "Seen_By.Node_Sort_OK = y",
      "Seen_By.Max_Nodes = 300 IS",
      "Seen_By.Empty = y IS",
      "Path.Exist = y IS",
      "Path.Sequence = y IS",
      "Path.Max_Len = 80 IS",
      "Path.Node = y IS",
      "Path.Node_4D_OK = n",
      "Path.Max_Nodes = 100 IS",
      "Path.Empty = y IS",
      "End.Sequence = y IS",
      "Info.Zones = Zones",
  };
  std::string tail;  // after the default section: areas and whatever else

  // The line of `lines` whose key is `key` (the text before " = ").
  static std::string* find(std::vector<std::string>& lines, const std::string& key) {
    for (std::string& l : lines)
      if (l.compare(0, key.size() + 3, key + " = ") == 0) return &l;
    return nullptr;
  }
  // Replaces the entry of `key` in whichever section holds it.
  ConfigText& set(const std::string& key, const std::string& line) {
    std::string* l = find(general, key);
    if (!l) l = find(defaults, key);
    if (l) *l = line;
    return *this;
  }
  ConfigText& remove(const std::string& key) {
    for (auto* lines : {&general, &defaults})
      for (auto it = lines->begin(); it != lines->end(); ++it)
        if (it->compare(0, key.size() + 3, key + " = ") == 0) {
          lines->erase(it);
          return *this;
        }
    return *this;
  }

  std::string text() const {
    std::string t = "general:\n";
    for (const auto& l : general) t += l + "\n";
    t += "sets:\n";
    for (const auto& l : sets) t += l + "\n";
    t += "default:\n";
    for (const auto& l : defaults) t += l + "\n";
    return t + tail;
  }
};

// The 1-based number of the first line of `text` that holds `needle`.
inline unsigned line_of(const std::string& text, const std::string& needle) {
  size_t at = text.find(needle);
  if (at == std::string::npos) return 0;
  unsigned line = 1;
  for (size_t i = 0; i < at; ++i) line += text[i] == '\n';
  return line;
}

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_CONFIG_TEST_SUPPORT_H_
