// Reading a nodelist file into the table: the lines that list an address
// ("Zone", "Region", "Host", "Hub", "Pvt", "Hold", "Down" and plain node
// lines with an empty keyword), ";" comments, an end at Ctrl-Z; and the
// log line that says what was read. The file is hostile input like a
// packet: any bytes, lines of any length, kept to a bounded buffer each.
#ifndef VYX_NODELIST_READER_H_
#define VYX_NODELIST_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/env.h"
#include "vyx/nodelist/nodelist.h"

namespace vyx {

// The skipped lines the log names by number; the rest it counts.
constexpr size_t nodelist_lines_named = 5;
// A line's bytes kept past which the rest is not looked at: the fields up
// to the sysop's name must end within them.
constexpr size_t nodelist_line_kept = 1024;

struct nodelist_reading {
  bool read = false;  // opened and read to its end
  std::string error;  // why not, in the system's words
  nodelist table;
  uint32_t skipped = 0;  // lines that do not parse
  // The first nodelist_lines_named of them, counted from 1.
  std::vector<uint32_t> first_skipped;
};

// Reads a nodelist handed over in pieces of any size.
class nodelist_parser {
 public:
  void feed(const char* data, size_t n);
  // Takes the last line, sorts the table and hands it over.
  nodelist_reading finish();

 private:
  void end_line();
  void take_line(std::string_view line, bool cut);
  bool parse_line(std::string_view line, bool cut);
  void skip_line();

  nodelist_reading out_;
  std::string line_;  // at most nodelist_line_kept bytes of the line
  bool cut_ = false;  // the line went on past them
  bool ended_ = false;  // Ctrl-Z seen: the rest is not the list's
  uint32_t line_number_ = 0;
  // Where the node lines belong: 0 when no Zone (or Region or Host) line
  // that parsed came before them.
  uint16_t zone_ = 0;
  uint16_t net_ = 0;
};

// Reads the nodelist `path` whole through `env`.
nodelist_reading read_nodelist(Env& env, const std::string& path);

// What the log says of a nodelist read: its name, the addresses, and the
// lines skipped, the first few by number; a line and its newline.
std::string nodelist_log_line(const std::string& path,
                              const nodelist_reading& r);

}  // namespace vyx

#endif  // VYX_NODELIST_READER_H_
