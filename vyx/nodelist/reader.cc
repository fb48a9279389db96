// The nodelist reader: lines split at commas, the keyword, the number and
// the sysop's name checked, the address put together from the Zone and
// Host (or Region) lines before it.
#include "vyx/nodelist/reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/ascii.h"
#include "common/format.h"

namespace vyx {
namespace {

enum class line_kind { zone, region, host, node, unknown };

line_kind kind_of(std::string_view keyword) {
  if (keyword.empty()) return line_kind::node;
  if (equals_ignoring_case(keyword, "Zone")) return line_kind::zone;
  if (equals_ignoring_case(keyword, "Region")) return line_kind::region;
  if (equals_ignoring_case(keyword, "Host")) return line_kind::host;
  for (const char* k : {"Hub", "Pvt", "Hold", "Down"})
    if (equals_ignoring_case(keyword, k)) return line_kind::node;
  return line_kind::unknown;
}

// A zone, net or node number: 1 to 65535, digits only.
bool read_number(std::string_view text, uint16_t& out) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v == 0 || v > 65535) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

// The name goes into a netmail's header: no control character may.
bool printable_name(std::string_view name) {
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

}  // namespace

// A line that lies whole in the piece is parsed where it lies; only one
// that goes on into the next piece is gathered in line_.
void nodelist_parser::feed(const char* data, size_t n) {
  const char* at = data;
  const char* const end = data + n;
  while (at < end && !ended_) {
    const char* newline =
        static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
    const char* stop = newline ? newline : end;
    if (const void* z = std::memchr(at, '\x1A', size_t(stop - at))) {
      stop = static_cast<const char*>(z);
      ended_ = true;
      newline = nullptr;
    }
    const size_t length = size_t(stop - at);
    if (newline && line_.empty() && !cut_ && length <= nodelist_line_kept) {
      take_line(std::string_view(at, length), false);
    } else {
      const size_t room = nodelist_line_kept - line_.size();
      line_.append(at, std::min(length, room));
      if (length > room) cut_ = true;
      if (newline) end_line();
    }
    at = newline ? newline + 1 : end;
  }
}

nodelist_reading nodelist_parser::finish() {
  if (!line_.empty() || cut_) end_line();
  out_.table.finish();
  return std::move(out_);
}

void nodelist_parser::end_line() {
  take_line(line_, cut_);
  line_.clear();
  cut_ = false;
}

void nodelist_parser::take_line(std::string_view line, bool cut) {
  ++line_number_;
  if (!cut && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!parse_line(line, cut)) skip_line();
}

void nodelist_parser::skip_line() {
  ++out_.skipped;
  if (out_.first_skipped.size() < nodelist_lines_named)
    out_.first_skipped.push_back(line_number_);
}

// False: the line does not parse. A Zone, Region or Host line that does
// not leaves the lines after it without their zone or net until the next
// one that does: they would be listed under another's.
bool nodelist_parser::parse_line(std::string_view line, bool cut) {
  if (line.empty() || line[0] == ';') return true;
  // keyword, number, system name, place, sysop's name, and more after it.
  std::string_view field[5];
  size_t at = 0;
  size_t fields = 0;
  bool last_ended = false;  // a comma ends the sysop's field
  while (fields < 5) {
    const size_t comma = line.find(',', at);
    field[fields++] = line.substr(at, comma == std::string_view::npos
                                          ? std::string_view::npos
                                          : comma - at);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
    last_ended = fields == 5;
  }
  const line_kind kind = kind_of(field[0]);
  if (kind == line_kind::unknown) return false;
  uint16_t number = 0;
  const bool ok = fields == 5 && (!cut || last_ended) &&
                  read_number(field[1], number) && printable_name(field[4]);
  if (!ok) {
    if (kind == line_kind::zone) zone_ = 0;
    if (kind != line_kind::node) net_ = 0;
    return false;
  }
  switch (kind) {
    case line_kind::zone:
      zone_ = number;
      net_ = number;
      out_.table.add(number, number, 0, field[4]);
      return true;
    case line_kind::region:
    case line_kind::host:
      if (zone_ == 0) return false;
      net_ = number;
      out_.table.add(zone_, number, 0, field[4]);
      return true;
    case line_kind::node:
      if (zone_ == 0 || net_ == 0) return false;
      out_.table.add(zone_, net_, number, field[4]);
      return true;
    case line_kind::unknown:
      break;
  }
  return false;
}

nodelist_reading read_nodelist(Env& env, const std::string& path) {
  std::string why;
  std::unique_ptr<File> file = env.open_read(path, &why);
  if (!file) {
    nodelist_reading r;
    r.error = why;
    return r;
  }
  nodelist_parser parser;
  std::vector<char> chunk(64 * 1024);
  long got;
  while ((got = file->read(chunk.data(), chunk.size(), &why)) > 0)
    parser.feed(chunk.data(), static_cast<size_t>(got));
  nodelist_reading r = parser.finish();
  if (got < 0) {
    r.error = why;
    return r;
  }
  r.read = true;
  return r;
}

std::string nodelist_log_line(const std::string& path,
                              const nodelist_reading& r) {
  const size_t n = r.table.size();
  std::string line = string_printf("Nodelist \"%s\" read: %zu address%s",
                                   path.c_str(), n, n == 1 ? "" : "es");
  if (r.skipped != 0) {
    line += string_printf("; %u line%s that do%s not parse skipped: ",
                          unsigned{r.skipped}, plural(r.skipped),
                          r.skipped == 1 ? "es" : "");
    for (size_t i = 0; i < r.first_skipped.size(); ++i)
      line += string_printf("%s%u", i == 0 ? "" : ", ",
                            unsigned{r.first_skipped[i]});
    const uint32_t more =
        r.skipped - static_cast<uint32_t>(r.first_skipped.size());
    if (more != 0) line += string_printf(" and %u more", unsigned{more});
  }
  line += ".\n";
  return line;
}

}  // namespace vyx
