// The journal of bundles taken: one text line a take, "inode size seconds
// nanoseconds K B", read whole, appended to and synced before the work
// names it vouches for are made, and written afresh at the end.
#include "vyx/bundle/journal.h"

#include <charconv>
#include <string_view>

#include "common/statfile.h"
#include "vyx/bundle/names.h"

namespace vyx::bundle {
namespace {

template <typename T>
bool number(std::string_view& line, T* value) {
  auto [end, ec] =
      std::from_chars(line.data(), line.data() + line.size(), *value);
  if (ec != std::errc() || end == line.data() + line.size() || *end != ' ')
    return false;
  line.remove_prefix(static_cast<size_t>(end - line.data()) + 1);
  return true;
}

std::string line_of(const journal_line& l) {
  std::string line = std::to_string(l.id.inode);
  for (int64_t n : {static_cast<int64_t>(l.id.size), l.id.mtime_sec,
                    l.id.mtime_nsec, static_cast<int64_t>(l.take.second)})
    line += ' ' + std::to_string(n);
  line += ' ';
  line += l.take.first;
  line += '\n';
  return line;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string journal_path(const char* stat_file) {
  return beside_statistics_file(stat_file, "Bdl");
}

bool journal::read(Env& env, std::string* why) {
  known_.clear();
  on_disk_ = env.exists(path_);
  if (!on_disk_) return true;
  readable_ = false;
  std::unique_ptr<File> f = env.open_read(path_, why);
  if (!f) return false;
  std::string text;
  char chunk[65536];
  long got;
  while ((got = f->read(chunk, sizeof chunk, why)) > 0)
    text.append(chunk, static_cast<size_t>(got));
  if (got < 0) return false;
  readable_ = true;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
       at = end + 1) {
    std::string_view line = std::string_view(text).substr(at, end - at);
    journal_line l;
    // A line cut short by a machine that stopped is passed over: what it
    // would have vouched for was not made before it was on disk.
    if (!number(line, &l.id.inode) || !number(line, &l.id.size) ||
        !number(line, &l.id.mtime_sec) || !number(line, &l.id.mtime_nsec) ||
        !number(line, &l.take.second) || !is_bundle_name(line))
      continue;
    l.take.first = std::string(line);
    known_.emplace(l.take, l.id);
  }
  return true;
}

bool journal::vouches(const take_key& take, const file_identity& id) const {
  auto [from, to] = known_.equal_range(take);
  for (auto it = from; it != to; ++it)
    if (it->second == id) return true;
  return false;
}

bool journal::knows(const take_key& take) const {
  return known_.count(take) != 0;
}

bool journal::add(Env& env, const std::vector<journal_line>& lines,
                  std::string* why) {
  if (lines.empty()) return true;
  if (!readable_) {
    // Written afresh it would lose what it could not read.
    if (why) *why = "its lines could not be read";
    return false;
  }
  std::string text;
  for (const journal_line& l : lines) text += line_of(l);
  std::unique_ptr<File> f = env.open_append(path_, why);
  if (!f) return false;
  on_disk_ = true;
  changed_ = true;
  // The lines count once they are on disk, the file's name with them.
  if (!f->write(text.data(), text.size(), why) || !f->close(why) ||
      !env.sync_file_system(directory_of(path_), why))
    return false;
  for (const journal_line& l : lines) known_.emplace(l.take, l.id);
  return true;
}

bool journal::write_afresh(Env& env, const std::vector<journal_line>& kept,
                           std::string* why) {
  if (!readable_ || (!changed_ && kept.size() == known_.size())) return true;
  if (kept.empty()) {
    if (on_disk_ && !env.remove(path_, why) && env.exists(path_)) return false;
    on_disk_ = false;
  } else {
    std::string text;
    for (const journal_line& l : kept) text += line_of(l);
    replace_result r = replace_file(env, path_, text);
    if (r.status != replace_status::ok) {
      if (why) *why = r.reason;
      return false;
    }
    on_disk_ = true;
  }
  known_.clear();
  for (const journal_line& l : kept) known_.emplace(l.take, l.id);
  changed_ = false;
  return true;
}

}  // namespace vyx::bundle
