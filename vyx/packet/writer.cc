// The outgoing packet writer: names, creation under a temporary name,
// buffered writes, the message sink over a packet and the message writers,
// closing with the end mark and the incoming packet's time, and the final
// packet name.
#include "vyx/packet/writer.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

#include "common/format.h"
#include "vyx/context.h"
#include "vyx/message/message.h"
#include "vyx/packet/formats.h"
#include "vyx/packet/scan.h"
#include "vyx/run/log.h"

namespace vyx {
namespace {

std::string inbound_dir(Context& cx) {
  const char* d = cx.config.general_info.Mail_Inbound;
  return d ? d : "";
}

// A new file's name: eight upper-case hexadecimal digits, a dot and the
// extension.
std::string spelt_name(uint32_t number, const char* ext) {
  char name[32];
  format_into(name, sizeof name, "%08lX.%s", static_cast<unsigned long>(number),
              ext);
  return name;
}

std::string numbered_name(Context& cx, uint32_t number, const char* ext) {
  return join_path(inbound_dir(cx), spelt_name(number, ext));
}

const char* shown_dir(const std::string& dir) {
  return dir.empty() ? "." : dir.c_str();
}

// The first failure of a record is logged and makes the run fail; after it
// the record drops everything until the packet ends.
void mark_failed(Context& cx, packet_file& file, const std::string& err) {
  if (file.failed) return;
  file.failed = true;
  file.error_text = err;
  cx.run.packet_failed = true;
  log_message(cx, 0, "\nCould not write packet \"%s\": %s.\n",
              file.temp_name.c_str(), err.c_str());
}

void mark_create_failed(Context& cx, packet_file& file,
                        const std::string& err) {
  file.failed = true;
  file.error_text = err;
  cx.run.packet_failed = true;
  log_message(cx, 0, "\nCould not create a packet file in \"%s\": %s.\n",
              shown_dir(inbound_dir(cx)), err.c_str());
}

bool name_taken(Context& cx, uint32_t number) {
  const taken_names& taken = cx.packet.taken;
  if (taken.known)
    return std::binary_search(taken.numbers.begin(), taken.numbers.end(),
                              number);
  return cx.env.exists(numbered_name(cx, number, "Pkt")) ||
         cx.env.exists(numbered_name(cx, number, "Tmp"));
}

// The number of a name spelt as the writer spells its packet or temporary
// names; false for any other name.
bool parse_numbered_name(const std::string& name, uint32_t* number) {
  if (name.size() != 12) return false;
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + 8, n, 16);
  if (ec != std::errc() || end != name.data() + 8) return false;
  if (name != spelt_name(n, "Pkt") && name != spelt_name(n, "Tmp"))
    return false;
  *number = n;
  return true;
}

// A number of the name sequence taken for the file without creating it, so
// that the files made after it are named as if it had been created; false
// when no free one was found.
bool reserve_packet_number(Context& cx, packet_file& file) {
  for (unsigned trial = 0; trial < max_name_trials; ++trial) {
    uint32_t number = cx.run.filename_time++;
    if (name_taken(cx, number)) continue;
    file.number = number;
    file.number_reserved = true;
    return true;
  }
  return false;
}

}  // namespace

taken_names list_taken_names(Env& env, const std::string& inbound) {
  taken_names taken;
  std::vector<std::string> names;
  if (!env.list_names(inbound, &names, nullptr)) return taken;
  for (const std::string& name : names) {
    uint32_t number;
    if (parse_numbered_name(name, &number)) taken.numbers.push_back(number);
  }
  std::sort(taken.numbers.begin(), taken.numbers.end());
  taken.known = true;
  return taken;
}

void open_outgoing_packet_file(Context& cx, packet_file& file) {
  const bool reserved = file.number_reserved;
  file.number_reserved = false;
  for (unsigned trial = 0; trial < max_name_trials; ++trial) {
    uint32_t number =
        reserved && trial == 0 ? file.number : cx.run.filename_time++;
    if (name_taken(cx, number)) continue;
    std::string temp;
    std::unique_ptr<File> f;
    std::vector<spare_file>& spares = cx.packet.spares;
    if (!spares.empty()) {
      // Its number is still the one the packet name is formed from.
      f = std::move(spares.back().file);
      temp.swap(spares.back().temp_name);
      spares.pop_back();
    } else {
      temp = numbered_name(cx, number, "Tmp");
      std::string err;
      f = cx.env.create_exclusive(temp, &err);
      if (!f) {
        // Taken by someone else since the test: try the next number. Any
        // other reason (no directory, no permission) will not go away.
        if (cx.env.exists(temp)) continue;
        mark_create_failed(cx, file, err);
        return;
      }
    }
    cx.packet.files_opened++;
    file.stream = std::move(f);
    file.temp_name.swap(temp);
    file.number = number;
    file.created = true;
    file.complete = false;
    file.count = buffer_size;
    file.cursor = file.buffer;
    return;
  }
  char why[64];
  format_into(why, sizeof why, "no free name among %u tried", max_name_trials);
  mark_create_failed(cx, file, why);
}

namespace {

// Creates the file and puts the header in front; false when that failed.
bool start_packet_file(Context& cx, packet_file& file) {
  open_outgoing_packet_file(cx, file);
  if (!file.stream) return false;
  uint8_t head[packet_header_size] = {};
  if (file.header) encode_packet_header(*file.header, head);
  std::memcpy(file.cursor, head, packet_header_size);
  file.cursor += packet_header_size;
  file.count = static_cast<uint16_t>(file.count - packet_header_size);
  return true;
}

// Writes out the full buffer.
bool write_full_buffer(Context& cx, packet_file& file) {
  std::string err;
  if (!file.stream->write(file.buffer, buffer_size, &err)) {
    mark_failed(cx, file, err);
    return false;
  }
  file.cursor = file.buffer;
  file.count = buffer_size;
  return true;
}

}  // namespace

void write_bytes(Context& cx, const void* data, uint16_t length,
                 packet_file& file) {
  if (file.failed) return;
  if (!file.stream && !start_packet_file(cx, file)) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t left = length;
  while (left > 0) {
    if (file.count == 0 && !write_full_buffer(cx, file)) return;
    size_t n = left < file.count ? left : file.count;
    std::memcpy(file.cursor, p, n);
    p += n;
    left -= n;
    file.cursor += n;
    file.count = static_cast<uint16_t>(file.count - n);
  }
}

void keep_message(Context& cx, const message_view& m) {
  PacketState& ps = cx.packet;
  packet_file& out = ps.outgoing_packet_file;
  if (out.failed) return;
  uint64_t at = ps.incoming_msg_file_offset;
  if (!out.stream && !m.nul_supplied) {
    if (out.in_place_end == 0) {
      // The copy's name number is used up as if the copy were created here,
      // so the error packet is named the same either way.
      reserve_packet_number(cx, out);
      out.in_place_end = at;
    }
    // The copy is still the packet's own bytes when this message follows
    // the last one kept, as every message does.
    if (out.in_place_end == at) {
      out.in_place_end = at + m.len;
      return;
    }
  }
  if (!out.stream) write_kept_messages(cx);
  write_bytes(cx, m.header, m.len, out);
}

void write_kept_messages(Context& cx) {
  PacketState& ps = cx.packet;
  packet_file& out = ps.outgoing_packet_file;
  uint64_t end = out.in_place_end;
  out.in_place_end = 0;
  if (out.failed || out.stream) return;
  if (!start_packet_file(cx, out) || end <= packet_header_size) return;
  std::string err;
  std::unique_ptr<File> src =
      cx.env.open_read(ps.incoming_packet_file.name, &err);
  if (!src) {
    mark_failed(cx, out, err);
    return;
  }
  // Straight into the output buffer: the bytes are the file's own, so they
  // need no other place on their way.
  uint8_t head[packet_header_size];
  long got = src->read(head, packet_header_size, &err);
  bool whole = got == static_cast<long>(packet_header_size);
  uint64_t left = end - packet_header_size;
  while (whole && left > 0) {
    if (out.count == 0 && !write_full_buffer(cx, out)) return;
    size_t n = left < out.count ? left : out.count;
    got = src->read(out.cursor, n, &err);
    whole = got == static_cast<long>(n);
    if (!whole) break;
    out.cursor += n;
    out.count = static_cast<uint16_t>(out.count - n);
    left -= n;
  }
  if (!whole)
    mark_failed(cx, out,
                got < 0 ? err : "the packet changed while it was read");
}

void packet_sink::write(const void* data, uint16_t length) {
  write_bytes(cx_, data, length, file_);
}

void write_formatted_string(message_sink& out, const char* format, ...) {
  // The longest line formatted here is a reason line, a 511-byte reason
  // and its number; texts of unbounded length are written as they are.
  // Longer than the area can only be a fault of the caller; cut safely.
  char area[1024];
  va_list args;
  va_start(args, format);
  size_t len = vformat_into(area, sizeof area, format, args);
  va_end(args);
  write_structure(out, area, static_cast<uint16_t>(len));
}

void write_full_string(message_sink& out, const char* text) {
  size_t len = std::strlen(text) + 1;
  if (len > buffer_size) len = buffer_size;
  write_structure(out, text, static_cast<uint16_t>(len));
}

void write_string(message_sink& out, const char* text) {
  size_t len = std::strlen(text);
  if (len > buffer_size) len = buffer_size;
  write_structure(out, text, static_cast<uint16_t>(len));
}

void write_structure(message_sink& out, const void* data, uint16_t length) {
  if (length == 0) return;
  out.write(data, length);
  out.structure_length += length;
}

bool set_file_time(Context& cx, const std::string& target,
                   const std::string& source, std::string* err) {
  timespec t{};
  if (!cx.env.get_mtime(source, &t)) {
    if (err) *err = "cannot read the time of \"" + source + "\"";
    return false;
  }
  return cx.env.set_mtime(target, t, err);
}

void close_outgoing_packet_file(Context& cx, packet_file& file, bool sync) {
  if (!file.stream) return;
  if (!file.failed) {
    const uint8_t end_mark[2] = {0, 0};
    write_bytes(cx, end_mark, 2, file);
  }
  std::string err;
  if (!file.failed && file.count != buffer_size &&
      !file.stream->write(file.buffer, buffer_size - file.count, &err))
    mark_failed(cx, file, err);
  // Synced before the time is set, so that nothing pending can change the
  // time again and the data is on disk before the file takes a packet name
  // (or synced later, with others, before it takes one).
  if (sync && !file.failed && !file.stream->sync(&err))
    mark_failed(cx, file, err);
  if (!file.stream->close(&err)) mark_failed(cx, file, err);
  file.stream.reset();
  file.cursor = file.buffer;
  file.count = buffer_size;
  packet_file& in = cx.packet.incoming_packet_file;
  if (!file.failed && in.stream &&
      !set_file_time(cx, file.temp_name, in.name, &err))
    mark_failed(cx, file, err);
  if (file.failed) {
    cx.env.remove(file.temp_name, nullptr);
    file.complete = false;
    return;
  }
  file.complete = true;
}

void ask_for_spare_files(Context& cx) {
  PacketState& p = cx.packet;
  p.spares_coming.clear();
  // Those ready now are for the packets until the next step; those made
  // now, for the packets after it. Never more than twice a commit's
  // packets open at once.
  const size_t ready = p.spares.size();
  const size_t needed = std::min(2 * p.files_opened, 2 * p.commit_batch);
  const size_t wanted =
      std::min(needed - std::min(needed, ready), p.commit_batch);
  p.files_opened = 0;
  if (wanted == 0) return;
  // Room for all that can be ready, so that taking them in never fails.
  p.spares.reserve(ready + wanted);
  p.spares_coming.reserve(wanted);
  // Their numbers count down from below the first of the pass, which the
  // packet names count up from: a spare's name is never one a packet name
  // is formed from in this pass.
  for (unsigned trial = 0;
       p.spares_coming.size() < wanted && trial < max_name_trials; ++trial) {
    const uint32_t number = --p.next_spare_number;
    if (name_taken(cx, number)) continue;
    p.spares_coming.push_back(
        spare_file{nullptr, numbered_name(cx, number, "Tmp")});
  }
}

void make_spare_files(Env& env, std::vector<spare_file>& spares) {
  try {
    for (spare_file& s : spares)
      s.file = env.create_exclusive(s.temp_name, nullptr);
  } catch (const std::bad_alloc&) {
    // Memory ran out: the rest are not made.
  }
}

void take_spare_files(PacketState& p) {
  for (spare_file& s : p.spares_coming)
    if (s.file) p.spares.push_back(std::move(s));  // room was made
  p.spares_coming.clear();
}

void remove_spare_files(Context& cx) {
  PacketState& p = cx.packet;
  take_spare_files(p);
  for (spare_file& s : p.spares) {
    s.file.reset();
    cx.env.remove(s.temp_name, nullptr);
  }
  p.spares.clear();
}

std::string packet_name_of(Context& cx, uint32_t number) {
  return numbered_name(cx, number, "Pkt");
}

bool take_packet_name(Context& cx, const std::string& temp, uint32_t number,
                      std::string* name) {
  for (unsigned trial = 0; trial < max_name_trials; ++trial) {
    // First the number the file was created under; when someone took that
    // .Pkt name meanwhile, the next free ones.
    if (trial > 0) {
      number = cx.run.filename_time++;
      if (name_taken(cx, number)) continue;
    }
    std::string target = numbered_name(cx, number, "Pkt");
    std::string err;
    if (cx.env.rename_noreplace(temp, target, &err)) {
      // Nothing that can run out of memory between the rename and the
      // record of the name: a stop must know every name it gave.
      name->swap(target);
      return true;
    }
    if (!cx.env.exists(target)) {
      cx.run.packet_failed = true;
      log_message(cx, 0, "\nCould not rename \"%s\" to \"%s\": %s.\n",
                  temp.c_str(), target.c_str(), err.c_str());
      cx.env.remove(temp, nullptr);
      return false;
    }
  }
  cx.run.packet_failed = true;
  log_message(cx, 0,
              "\nCould not rename \"%s\": no free name among %u tried.\n",
              temp.c_str(), max_name_trials);
  cx.env.remove(temp, nullptr);
  return false;
}

bool publish_error_packet(Context& cx, packet_file& file) {
  if (!file.complete) return false;
  if (!take_packet_name(cx, file.temp_name, file.number, &file.name)) {
    file.failed = true;
    file.error_text = "no packet name";
    discard_outgoing_packet_file(cx, file);
    return false;
  }
  file.temp_name.clear();
  file.created = false;
  return true;
}

void discard_outgoing_packet_file(Context& cx, packet_file& file) {
  if (file.stream) {
    file.stream->close(nullptr);
    file.stream.reset();
  }
  if (file.created && !file.temp_name.empty())
    cx.env.remove(file.temp_name, nullptr);
  file.created = false;
  file.complete = false;
  file.in_place_end = 0;
  file.number_reserved = false;
  file.temp_name.clear();
  file.cursor = file.buffer;
  file.count = buffer_size;
}

void reset_outgoing_packet_file(packet_file& file) {
  file.stream.reset();
  file.in_place_end = 0;
  file.number_reserved = false;
  file.temp_name.clear();
  file.number = 0;
  file.created = false;
  file.complete = false;
  file.failed = false;
  file.error_text.clear();
  file.cursor = file.buffer;
  file.count = buffer_size;
}

void finish_packets_on_stop(Context& cx) {
  PacketState& p = cx.packet;
  // Packets read to their end before the stop are done with but for their
  // last steps.
  commit_packets(cx);
  // A packet the stop interrupted stays as it came, to be examined again:
  // what was made for it goes, so that its notices and copies are made
  // once, when it is.
  p.incoming_packet_file.stream.reset();
  discard_outgoing_packet_file(cx, p.outgoing_packet_file);
  discard_outgoing_packet_file(cx, p.outgoing_error_file);
  reset_outgoing_packet_file(p.outgoing_packet_file);
  reset_outgoing_packet_file(p.outgoing_error_file);
  p.tally = packet_tally{};
}

void publish_last_error_packet(Context& cx) {
  packet_file& e = cx.packet.outgoing_error_file;
  if (!e.stream) return;
  close_outgoing_packet_file(cx, e);
  if (e.complete && publish_error_packet(cx, e))
    note_own(cx.env, cx.packet.own, e.name);
}

}  // namespace vyx
