// The statistics file's byte layouts and its read and replace helpers.
#include "common/statfile.h"

#include <memory>
#include <new>
#include <vector>

#include "common/ascii.h"
#include "common/format.h"
#include "common/little_endian.h"

namespace vyx {
namespace {

// The records are read and written field after field: each step takes the
// field at the cursor and moves it past.
void put16(uint8_t*& p, uint16_t v) {
  put_le16(p, v);
  p += 2;
}
void put32(uint8_t*& p, uint32_t v) {
  put_le32(p, v);
  p += 4;
}
uint16_t get16(const uint8_t*& p) {
  const uint16_t v = get_le16(p);
  p += 2;
  return v;
}
uint32_t get32(const uint8_t*& p) {
  const uint32_t v = get_le32(p);
  p += 4;
  return v;
}
int16_t get16s(const uint8_t*& p) { return static_cast<int16_t>(get16(p)); }

void put_time(uint8_t*& p, const calendar_time& t) {
  for (int16_t v : {t.second, t.minute, t.hour, t.day_of_month, t.month, t.year,
                    t.day_of_week, t.day_of_year, t.daylight_saving})
    put16(p, static_cast<uint16_t>(v));
}
calendar_time get_time(const uint8_t*& p) {
  calendar_time t;
  t.second = get16s(p);
  t.minute = get16s(p);
  t.hour = get16s(p);
  t.day_of_month = get16s(p);
  t.month = get16s(p);
  t.year = get16s(p);
  t.day_of_week = get16s(p);
  t.day_of_year = get16s(p);
  t.daylight_saving = get16s(p);
  return t;
}

}  // namespace

calendar_time to_calendar_time(const std::tm& tm) {
  calendar_time c;
  c.second = static_cast<int16_t>(tm.tm_sec);
  c.minute = static_cast<int16_t>(tm.tm_min);
  c.hour = static_cast<int16_t>(tm.tm_hour);
  c.day_of_month = static_cast<int16_t>(tm.tm_mday);
  c.month = static_cast<int16_t>(tm.tm_mon);
  c.year = static_cast<int16_t>(tm.tm_year);
  c.day_of_week = static_cast<int16_t>(tm.tm_wday);
  c.day_of_year = static_cast<int16_t>(tm.tm_yday);
  c.daylight_saving = static_cast<int16_t>(tm.tm_isdst);
  return c;
}

uint16_t node_stat_field(const node_stat& n, size_t field) {
  switch (field) {
    case 0:
      return n.zone;
    case 1:
      return n.net;
    case 2:
      return n.node;
    case 3:
      return n.point;
    default:
      return field < node_stat_fields ? n.counters[field - 4] : 0;
  }
}

void encode_stat_header(const stat_header& h, uint8_t* out) {
  put_time(out, h.period_start);
  put_time(out, h.period_end);
  put32(out, h.bytes);
  put32(out, h.messages);
  put16(out, h.bad_messages);
  put16(out, h.packets);
  put16(out, h.bad_packets);
  put16(out, h.runs);
  put16(out, h.failed_runs);
  put16(out, h.seconds);
}

stat_header decode_stat_header(const uint8_t* in) {
  stat_header h;
  h.period_start = get_time(in);
  h.period_end = get_time(in);
  h.bytes = get32(in);
  h.messages = get32(in);
  h.bad_messages = get16(in);
  h.packets = get16(in);
  h.bad_packets = get16(in);
  h.runs = get16(in);
  h.failed_runs = get16(in);
  h.seconds = get16(in);
  return h;
}

void encode_node_stat(const node_stat& n, uint8_t* out) {
  put16(out, n.zone);
  put16(out, n.net);
  put16(out, n.node);
  put16(out, n.point);
  for (uint16_t c : n.counters) put16(out, c);
}

node_stat decode_node_stat(const uint8_t* in) {
  node_stat n;
  n.zone = get16(in);
  n.net = get16(in);
  n.node = get16(in);
  n.point = get16(in);
  for (uint16_t& c : n.counters) c = get16(in);
  return n;
}

bool read_fully(File& f, void* data, size_t n, size_t* got, std::string* err) {
  *got = 0;
  while (*got < n) {
    long r = f.read(static_cast<uint8_t*>(data) + *got, n - *got, err);
    if (r < 0) return false;
    if (r == 0) break;
    *got += static_cast<size_t>(r);
  }
  return true;
}

stat_read_result read_stat_file(Env& env, const std::string& path,
                                stat_header* header,
                                const stat_block_sink& sink,
                                const stat_count_sink& on_count) {
  stat_read_result result;
  std::unique_ptr<File> f = env.open_read(path, &result.reason);
  if (!f) {
    result.status = stat_read_status::cannot_open;
    return result;
  }
  int64_t size = f->size();
  if (size < 0) {
    result.status = stat_read_status::read_error;
    result.reason = "its size cannot be told";
    return result;
  }
  uint64_t body = static_cast<uint64_t>(size) - stat_header_size;
  if (static_cast<uint64_t>(size) < stat_header_size ||
      body % node_stat_size != 0 || body / node_stat_size > UINT32_MAX) {
    result.status = stat_read_status::wrong_size;
    return result;
  }
  result.records = static_cast<uint32_t>(body / node_stat_size);
  if (on_count) on_count(result.records);

  // A file that ends before its size said it would has changed under us:
  // what came is not the whole file.
  auto fail = [&](bool read_ok) {
    result.status = stat_read_status::read_error;
    if (read_ok) result.reason = "the file ended early";
    return result;
  };
  uint8_t head[stat_header_size];
  size_t got = 0;
  bool ok = read_fully(*f, head, sizeof head, &got, &result.reason);
  if (!ok || got != sizeof head) return fail(ok);
  *header = decode_stat_header(head);

  std::vector<uint8_t> bytes;
  std::vector<node_stat> block;
  for (uint32_t left = result.records; left > 0;) {
    size_t n = left < stat_block_records ? left : stat_block_records;
    bytes.resize(n * node_stat_size);
    ok = read_fully(*f, bytes.data(), bytes.size(), &got, &result.reason);
    if (!ok || got != bytes.size()) return fail(ok);
    block.resize(n);
    for (size_t i = 0; i < n; ++i)
      block[i] = decode_node_stat(bytes.data() + i * node_stat_size);
    sink(block.data(), n);
    left -= static_cast<uint32_t>(n);
  }
  f->close(nullptr);
  return result;
}

std::string incorrect_format_message(const std::string& path) {
  return string_printf("\nIncorrect format for stat file \"%s\".\n",
                       path.c_str());
}

bool follow_links(Env& env, const std::string& path, std::string* target,
                  std::string* err) {
  // As many as the system itself follows before it gives up.
  constexpr int max_links = 40;
  std::string name = path;
  for (int n = 0; n <= max_links; ++n) {
    std::string next;
    if (!env.read_link(name, &next) || next.empty()) {
      *target = name;
      return true;
    }
    if (next[0] != '/') {
      size_t slash = name.rfind('/');
      if (slash != std::string::npos) next = name.substr(0, slash + 1) + next;
    }
    name = next;
  }
  if (err) *err = "Too many levels of symbolic links";
  return false;
}

replace_result replace_file(Env& env, const std::string& path,
                            std::string_view contents) {
  replace_result result;
  // A link stays a link: the file it leads to is the one replaced, beside
  // itself, so that the rename stays within its directory.
  std::string target;
  if (!follow_links(env, path, &target, &result.reason)) {
    result.status = replace_status::cannot_create;
    return result;
  }
  // Who may read and write the file stays as the operator set it.
  file_permissions perm;
  const bool keep = env.get_permissions(target, &perm, nullptr);

  // A name left by a run that died is never reused or removed: it may be
  // someone else's.
  std::string temp;
  std::unique_ptr<File> f;
  for (int n = 0; n < 100 && !f; ++n) {
    temp = target + ".tmp" + (n == 0 ? "" : std::to_string(n));
    if (env.exists(temp)) continue;
    f = env.create_exclusive(temp, &result.reason);
    if (!f && !env.exists(temp)) break;
  }
  if (!f) {
    result.status = replace_status::cannot_create;
    if (result.reason.empty()) result.reason = "File exists";
    return result;
  }
  bool ok = false;
  try {
    // Before a byte is written, so that the contents are never open to
    // more than the old file was.
    ok = !keep || env.set_permissions(temp, perm, &result.reason);
    for (size_t at = 0; ok && at < contents.size();
         at += stat_write_buffer_size) {
      size_t n = contents.size() - at;
      if (n > stat_write_buffer_size) n = stat_write_buffer_size;
      ok = f->write(contents.data() + at, n, &result.reason);
    }
    ok = ok && f->sync(&result.reason);
    ok = ok && f->close(&result.reason);
    ok = ok && env.rename_replace(temp, target, &result.reason);
  } catch (const std::bad_alloc&) {
    // Memory ran out on the way: the temporary file is ours, and goes.
    f.reset();
    env.remove(temp, nullptr);
    throw;
  }
  if (!ok) {
    f.reset();
    env.remove(temp, nullptr);
    result.status = replace_status::failed;
  }
  return result;
}

std::string beside_statistics_file(const char* stat_file,
                                   const char* extension) {
  std::string path = stat_file && *stat_file ? stat_file : "Vyx";
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  // Never the statistics file itself.
  if (dot != std::string::npos && dot > base &&
      !equals_ignoring_case(std::string_view(path).substr(dot + 1), extension))
    path.erase(dot);
  path += '.';
  path += extension;
  return path;
}

}  // namespace vyx
