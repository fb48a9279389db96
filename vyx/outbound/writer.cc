// The outgoing packet writer: names, creation under a temporary name,
// buffered writes, the message sink over a packet, closing with the end
// mark and the incoming packet's time, the final packet name, and the files
// made ahead.
#include "vyx/outbound/writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

#include "common/format.h"
#include "vyx/inbound/inbound_names.h"
#include "vyx/inbound/message.h"
#include "vyx/inbound/formats.h"

namespace vyx {
namespace {

const char* shown_dir(const std::string& dir) {
  return dir.empty() ? "." : dir.c_str();
}

// The number of a name spelt as the writer spells its packet or temporary
// names; false for any other name.
bool parse_numbered_name(const std::string& name, uint32_t* number) {
  return read_numbered_name(name, "Pkt", number) ||
         read_numbered_name(name, "Tmp", number);
}

// Gives `target` the time of last change of `source`.
bool set_file_time(Env& env, const std::string& target,
                   const std::string& source, std::string* err) {
  timespec t{};
  if (!env.get_mtime(source, &t)) {
    if (err) *err = "cannot read the time of \"" + source + "\"";
    return false;
  }
  return env.set_mtime(target, t, err);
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

void PacketWriter::start_pass(const std::string& inbound) {
  inbound_ = inbound;
  // Before the packets: what the pass writes is no name already there.
  taken_ = list_taken_names(env_, inbound_);
  next_spare_number_ = next_number_;
}

std::string PacketWriter::numbered_name(uint32_t number,
                                        const char* ext) const {
  return join_path(inbound_, vyx::numbered_name(number, ext));
}

std::string PacketWriter::packet_name_of(uint32_t number) const {
  return numbered_name(number, "Pkt");
}

bool PacketWriter::name_taken(uint32_t number) {
  if (taken_.known)
    return std::binary_search(taken_.numbers.begin(), taken_.numbers.end(),
                              number);
  return env_.exists(numbered_name(number, "Pkt")) ||
         env_.exists(numbered_name(number, "Tmp"));
}

// The first failure of a record is logged; after it the record drops
// everything until the packet ends.
void PacketWriter::mark_failed(packet_file& file, const std::string& err) {
  if (file.failed) return;
  file.failed = true;
  file.error_text = err;
  log_.message(0, "\nCould not write packet \"%s\": %s.\n",
               file.temp_name.c_str(), err.c_str());
}

void PacketWriter::mark_create_failed(packet_file& file,
                                      const std::string& err) {
  file.failed = true;
  file.error_text = err;
  log_.message(0, "\nCould not create a packet file in \"%s\": %s.\n",
               shown_dir(inbound_), err.c_str());
}

// A number of the name sequence taken for the file without creating it, so
// that the files made after it are named as if it had been created; false
// when no free one was found.
bool PacketWriter::reserve_packet_number(packet_file& file) {
  for (unsigned trial = 0; trial < max_name_trials; ++trial) {
    uint32_t number = next_number_++;
    if (name_taken(number)) continue;
    file.number = number;
    file.number_reserved = true;
    return true;
  }
  return false;
}

void PacketWriter::open_outgoing_packet_file(packet_file& file) {
  const bool reserved = file.number_reserved;
  file.number_reserved = false;
  for (unsigned trial = 0; trial < max_name_trials; ++trial) {
    uint32_t number = reserved && trial == 0 ? file.number : next_number_++;
    if (name_taken(number)) continue;
    std::string temp;
    std::unique_ptr<File> f;
    if (!spares_.empty()) {
      // Its number is still the one the packet name is formed from.
      f = std::move(spares_.back().file);
      temp.swap(spares_.back().temp_name);
      spares_.pop_back();
    } else {
      temp = numbered_name(number, "Tmp");
      std::string err;
      f = env_.create_exclusive(temp, &err);
      if (!f) {
        // Taken by someone else since the test: try the next number. Any
        // other reason (no directory, no permission) will not go away.
        if (env_.exists(temp)) continue;
        mark_create_failed(file, err);
        return;
      }
    }
    files_opened_++;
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
  mark_create_failed(file, why);
}

// Creates the file and puts the header in front; false when that failed.
bool PacketWriter::start_packet_file(packet_file& file) {
  open_outgoing_packet_file(file);
  if (!file.stream) return false;
  uint8_t head[packet_header_size] = {};
  if (file.header) encode_packet_header(*file.header, head);
  std::memcpy(file.cursor, head, packet_header_size);
  file.cursor += packet_header_size;
  file.count = static_cast<uint16_t>(file.count - packet_header_size);
  return true;
}

// Writes out the full buffer.
bool PacketWriter::write_full_buffer(packet_file& file) {
  std::string err;
  if (!file.stream->write(file.buffer, buffer_size, &err)) {
    mark_failed(file, err);
    return false;
  }
  file.cursor = file.buffer;
  file.count = buffer_size;
  return true;
}

void PacketWriter::write_bytes(const void* data, uint16_t length,
                               packet_file& file) {
  if (file.failed) return;
  if (!file.stream && !start_packet_file(file)) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t left = length;
  while (left > 0) {
    if (file.count == 0 && !write_full_buffer(file)) return;
    size_t n = left < file.count ? left : file.count;
    std::memcpy(file.cursor, p, n);
    p += n;
    left -= n;
    file.cursor += n;
    file.count = static_cast<uint16_t>(file.count - n);
  }
  // Every step moves the cursor by what it takes from the room, and the
  // room is emptied before it runs out: the fill never passes the buffer.
  assert(file.cursor + file.count == file.buffer + buffer_size);
}

void PacketWriter::keep_message(const message_view& m, uint64_t at,
                                const packet_file& in, packet_file& out) {
  if (out.failed) return;
  if (!out.stream && !m.nul_supplied) {
    if (out.in_place_end == 0) {
      // The copy's name number is used up as if the copy were created here,
      // so the error packet is named the same either way.
      reserve_packet_number(out);
      out.in_place_end = at;
    }
    // The copy is still the packet's own bytes when this message follows
    // the last one kept, as every message does.
    if (out.in_place_end == at) {
      out.in_place_end = at + m.len;
      return;
    }
  }
  if (!out.stream) write_kept_messages(in, out);
  write_bytes(m.header, m.len, out);
}

void PacketWriter::write_kept_messages(const packet_file& in,
                                       packet_file& out) {
  uint64_t end = out.in_place_end;
  out.in_place_end = 0;
  if (out.failed || out.stream) return;
  if (!start_packet_file(out) || end <= packet_header_size) return;
  std::string err;
  std::unique_ptr<File> src = env_.open_read(in.name, &err);
  if (!src) {
    mark_failed(out, err);
    return;
  }
  // Straight into the output buffer: the bytes are the file's own, so they
  // need no other place on their way.
  uint8_t head[packet_header_size];
  long got = src->read(head, packet_header_size, &err);
  bool whole = got == static_cast<long>(packet_header_size);
  uint64_t left = end - packet_header_size;
  while (whole && left > 0) {
    if (out.count == 0 && !write_full_buffer(out)) return;
    size_t n = left < out.count ? static_cast<size_t>(left) : out.count;
    got = src->read(out.cursor, n, &err);
    whole = got == static_cast<long>(n);
    if (!whole) break;
    out.cursor += n;
    out.count = static_cast<uint16_t>(out.count - n);
    left -= n;
  }
  if (!whole)
    mark_failed(out, got < 0 ? err : "the packet changed while it was read");
}

void PacketWriter::close_outgoing_packet_file(packet_file& file,
                                              const packet_file* source,
                                              bool sync) {
  if (!file.stream) return;
  if (!file.failed) {
    const uint8_t end_mark[2] = {0, 0};
    write_bytes(end_mark, 2, file);
  }
  std::string err;
  if (!file.failed && file.count != buffer_size &&
      !file.stream->write(file.buffer, buffer_size - file.count, &err))
    mark_failed(file, err);
  // Synced before the time is set, so that nothing pending can change the
  // time again and the data is on disk before the file takes a packet name
  // (or synced later, with others, before it takes one).
  if (sync && !file.failed && !file.stream->sync(&err)) mark_failed(file, err);
  if (!file.stream->close(&err)) mark_failed(file, err);
  file.stream.reset();
  file.cursor = file.buffer;
  file.count = buffer_size;
  if (!file.failed && source && source->stream &&
      !set_file_time(env_, file.temp_name, source->name, &err))
    mark_failed(file, err);
  if (file.failed) {
    env_.remove(file.temp_name, nullptr);
    file.complete = false;
    return;
  }
  file.complete = true;
}

bool PacketWriter::take_packet_name(const std::string& temp, uint32_t number,
                                    std::string* name,
                                    const before_naming& before) {
  for (unsigned trial = 0; trial < max_name_trials; ++trial) {
    // First the number the file was created under; when someone took that
    // .Pkt name meanwhile, the next free ones.
    if (trial > 0) {
      number = next_number_++;
      if (name_taken(number)) continue;
    }
    std::string target = numbered_name(number, "Pkt");
    if (before && !before(target)) {
      env_.remove(temp, nullptr);
      return false;
    }
    std::string err;
    if (env_.rename_noreplace(temp, target, &err)) {
      // Nothing that can run out of memory between the rename and the
      // record of the name: a stop must know every name it gave.
      name->swap(target);
      return true;
    }
    if (!env_.exists(target)) {
      log_.message(0, "\nCould not rename \"%s\" to \"%s\": %s.\n",
                   temp.c_str(), target.c_str(), err.c_str());
      env_.remove(temp, nullptr);
      return false;
    }
  }
  log_.message(0, "\nCould not rename \"%s\": no free name among %u tried.\n",
               temp.c_str(), max_name_trials);
  env_.remove(temp, nullptr);
  return false;
}

bool PacketWriter::publish_error_packet(packet_file& file,
                                        const before_naming& before) {
  if (!file.complete) return false;
  if (!take_packet_name(file.temp_name, file.number, &file.name, before)) {
    file.failed = true;
    file.error_text = "no packet name";
    discard_outgoing_packet_file(file);
    return false;
  }
  file.temp_name.clear();
  file.created = false;
  return true;
}

void PacketWriter::discard_outgoing_packet_file(packet_file& file) {
  if (file.stream) {
    file.stream->close(nullptr);
    file.stream.reset();
  }
  if (file.created && !file.temp_name.empty())
    env_.remove(file.temp_name, nullptr);
  file.created = false;
  file.complete = false;
  file.in_place_end = 0;
  file.number_reserved = false;
  file.temp_name.clear();
  file.cursor = file.buffer;
  file.count = buffer_size;
}

void PacketWriter::ask_for_spare_files(size_t commit_batch) {
  spares_coming_.clear();
  // Those ready now are for the packets until the next step; those made
  // now, for the packets after it. Never more than twice a commit's
  // packets open at once.
  const size_t ready = spares_.size();
  const size_t needed = std::min(2 * files_opened_, 2 * commit_batch);
  const size_t wanted =
      std::min(needed - std::min(needed, ready), commit_batch);
  files_opened_ = 0;
  if (wanted == 0) return;
  // Room for all that can be ready, so that taking them in never fails.
  spares_.reserve(ready + wanted);
  spares_coming_.reserve(wanted);
  // Their numbers count down from below the first of the pass, which the
  // packet names count up from: a spare's name is never one a packet name
  // is formed from in this pass.
  for (unsigned trial = 0;
       spares_coming_.size() < wanted && trial < max_name_trials; ++trial) {
    const uint32_t number = --next_spare_number_;
    if (name_taken(number)) continue;
    spares_coming_.push_back(spare_file{nullptr, numbered_name(number, "Tmp")});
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

void PacketWriter::take_spare_files() {
  for (spare_file& s : spares_coming_)
    if (s.file) spares_.push_back(std::move(s));  // room was made
  spares_coming_.clear();
}

void PacketWriter::remove_spare_files() {
  take_spare_files();
  for (spare_file& s : spares_) {
    s.file.reset();
    env_.remove(s.temp_name, nullptr);
  }
  spares_.clear();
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

void packet_sink::write(const void* data, uint16_t length) {
  writer_.write_bytes(data, length, file_);
}

}  // namespace vyx
