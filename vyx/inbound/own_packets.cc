// The record of Vyx's own packets: one text line a packet, "inode size
// seconds nanoseconds name", read whole at start, appended to and synced
// before packets are marked or named, and written afresh at the end of a
// run.
#include "vyx/inbound/own_packets.h"

#include <charconv>
#include <string_view>
#include <utility>

#include "common/statfile.h"

namespace vyx {
namespace {

template <typename T>
bool number(std::string_view& line, T* value) {
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), *value);
  if (ec != std::errc() || end == line.data() + line.size() || *end != ' ')
    return false;
  line.remove_prefix(static_cast<size_t>(end - line.data()) + 1);
  return true;
}

// A line as the record writes it; a line cut short by a machine that
// stopped, or anything else, is passed over.
void take_line(std::string_view line, own_packets& record) {
  file_identity id;
  if (!number(line, &id.inode) || !number(line, &id.size) ||
      !number(line, &id.mtime_sec) || !number(line, &id.mtime_nsec) ||
      line.empty())
    return;
  // A later line of the same name is the newer.
  record.known[std::string(line)] = id;
}

// "inode size seconds nanoseconds name\n", in decimal: written for every
// packet, so without the formatter's parsing of a format.
std::string line_of(const std::string& name, const file_identity& id) {
  char numbers[96];
  char* at = numbers;
  char* const end = numbers + sizeof numbers;
  // Room for the blank after each number: 20 digits at most, and a sign.
  auto put = [&](auto value) {
    at = std::to_chars(at, end - 1, value).ptr;
    *at++ = ' ';
  };
  put(id.inode);
  put(id.size);
  put(id.mtime_sec);
  put(id.mtime_nsec);
  std::string line;
  line.reserve(static_cast<size_t>(at - numbers) + name.size() + 1);
  line.append(numbers, at).append(name).push_back('\n');
  return line;
}

// A name the line could not hold is not recorded: that packet is examined
// again, and no other is mistaken for it.
bool recordable(const std::string& name) {
  return !name.empty() && name.find_first_of("\r\n") == std::string::npos;
}

// Appends `text` (whole lines), synced when `sync`; false, with the reason,
// when it may not be on disk. What a failed write left may end inside a
// line.
bool append_lines(own_packets& record, std::string text, bool sync,
                  std::string* why) {
  if (!record.journal) {
    if (why) *why = record.unwritable;
    return false;
  }
  if (record.cut) text.insert(text.begin(), '\n');
  if (!record.journal->write(text.data(), text.size(), why) ||
      (sync && !record.journal->sync(why))) {
    record.cut = true;
    return false;
  }
  record.cut = false;
  return true;
}

}  // namespace

std::string own_packets_path(const char* stat_file) {
  // "Vyx.Sta" keeps its record in "Vyx.Own".
  return beside_statistics_file(stat_file, "Own");
}

own_read_status open_own_packets(Env& env, const std::string& path,
                                 own_packets& record, std::string* why) {
  record.path = path;
  own_read_status status = own_read_status::none;
  if (env.exists(path)) {
    status = own_read_status::failed;
    if (std::unique_ptr<File> f = env.open_read(path, why)) {
      std::string text;
      char chunk[65536];
      long got;
      while ((got = f->read(chunk, sizeof chunk, why)) > 0)
        text.append(chunk, static_cast<size_t>(got));
      if (got == 0) {
        status = own_read_status::read;
        record.cut = !text.empty() && text.back() != '\n';
        size_t at = 0;
        for (size_t end; (end = text.find('\n', at)) != std::string::npos;
             at = end + 1)
          take_line(std::string_view(text).substr(at, end - at), record);
      }
    }
  }
  std::string append_why;
  record.journal = env.open_append(path, &append_why);
  if (!record.journal && status != own_read_status::failed &&
      env.exists(path)) {
    // A record that was read whole but may not be appended to (another
    // user's file) is made afresh, as this user's, with what it knows.
    std::string text;
    for (const auto& [name, id] : record.known) text += line_of(name, id);
    if (replace_file(env, path, text).status == replace_status::ok)
      record.journal = env.open_append(path, &append_why);
  }
  if (!record.journal) {
    // Kept for the packets that can then not be vouched for.
    record.unwritable = append_why;
    if (status != own_read_status::failed) {
      status = own_read_status::failed;
      if (why) *why = append_why;
    }
  }
  // Where the record could not be read, its end is not known.
  if (status == own_read_status::failed) record.cut = true;
  return status;
}

bool is_own(const own_packets& record, const std::string& name,
            const file_identity& id) {
  auto it = record.known.find(name);
  return it != record.known.end() && it->second == id;
}

std::string own_name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool vouch_own(Env& env, Log& log, own_packets& record,
               const std::vector<own_file>& files, bool sync) {
  if (record.path.empty()) return true;
  std::vector<std::pair<std::string, file_identity>> lines;
  std::string text, why;
  for (const own_file& f : files) {
    std::string name = own_name_of(f.then);
    file_identity id;
    // What the record cannot hold or tell apart is examined again.
    if (!recordable(name) || !env.get_identity(f.now, &id)) continue;
    if (f.time) {
      id.mtime_sec = f.time->tv_sec;
      id.mtime_nsec = f.time->tv_nsec;
    }
    auto it = record.vouched.find(name);
    if (it == record.vouched.end() || it->second != id)
      text += line_of(name, id);
    lines.emplace_back(std::move(name), id);
  }
  if (text.empty() || append_lines(record, std::move(text), sync, &why)) {
    for (auto& [name, id] : lines) record.vouched[name] = id;
    return true;
  }
  log.message(0, "\nCould not write the record of own packets \"%s\": %s.\n",
              record.path.c_str(), why.c_str());
  return false;
}

void note_own(Env& env, own_packets& record, const std::string& path) {
  if (record.path.empty()) return;
  const std::string name = own_name_of(path);
  file_identity id;
  if (!recordable(name) || !env.get_identity(path, &id)) return;
  record.known[name] = id;
  record.present.insert(name);
  auto it = record.vouched.find(name);
  const bool on_disk = it != record.vouched.end() && it->second == id;
  if (it != record.vouched.end()) record.vouched.erase(it);
  if (on_disk) return;
  // Not as vouched for (its time could not be given back, say): its line
  // as it is, so that the next run knows it all the same.
  std::string why;
  if (!append_lines(record, line_of(name, id), true, &why) &&
      record.failure.empty())
    record.failure = why;
}

bool rewrite_own_packets(Env& env, own_packets& record, std::string* why) {
  if (record.path.empty()) return true;
  record.journal.reset();
  std::string text;
  for (const auto& [name, id] : record.known)
    if (record.present.count(name)) text += line_of(name, id);
  replace_result r = replace_file(env, record.path, text);
  if (r.status == replace_status::ok) return true;
  if (why) *why = r.reason;
  return false;
}

}  // namespace vyx
