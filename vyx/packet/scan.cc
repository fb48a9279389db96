// The inbound packet pass: the list of packets, and the road of one packet
// from its header through its messages to its replacement by the rewritten
// copy or its .Bad name. A packet whose copy would be its own bytes gets its
// new header in place; any other is replaced only by a complete copy, in one
// rename. Whatever cannot be read or written leaves it as it was.
#include "vyx/packet/scan.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.h"
#include "common/format.h"
#include "common/little_endian.h"
#include "vyx/check/check.h"
#include "vyx/config/tokenizer.h"
#include "vyx/context.h"
#include "vyx/message/disposition.h"
#include "vyx/message/reader.h"
#include "vyx/packet/buffer.h"
#include "vyx/packet/formats.h"
#include "vyx/packet/writer.h"
#include "vyx/run/log.h"

namespace vyx {
namespace {

// The part after the last '.' is "pkt" in any mix of case.
bool is_packet_name(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot != std::string::npos &&
         equals_ignoring_case(std::string_view(name).substr(dot + 1), "pkt");
}

// The path up to its last '.', which a damaged packet's new names share.
std::string stem_of(const char* path) {
  std::string s(path);
  size_t dot = s.rfind('.');
  size_t slash = s.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    s.erase(dot);
  return s;
}

// The packet at `path`, now as Vyx left it, and its error packet (when it
// has one), go into the record of Vyx's own packets.
void note_done(Context& cx, const std::string& path,
               const std::string& error_packet) {
  own_packets& own = cx.packet.own;
  note_own(cx.env, own, path);
  if (!error_packet.empty()) note_own(cx.env, own, error_packet);
}

// The names a damaged packet may take, in turn: the stem with ".Bad", then,
// while those are taken, with a number before it ("0000C004.1.Bad"). Each
// ends in .Bad, so the operator finds them all where they look.
std::string bad_name(const std::string& stem, unsigned trial) {
  if (trial == 0) return stem + ".Bad";
  return stem + "." + std::to_string(trial) + ".Bad";
}

// The two header lines share their arguments; the formats stay literal.
void log_header_line(Context& cx, bool skipping, const char* path,
                     uint64_t size) {
  const packet_header& h = cx.packet.incoming_packet_header;
  if (skipping)
    log_message(cx, 1,
                "\nSkipping \"%s\" (Id=%02X) from %u:%u/%u to %u:%u/%u (%llub)\n",
                path, unsigned{cx.packet.packet_prodCode}, unsigned{h.origZone},
                unsigned{h.origNet}, unsigned{h.origNode}, unsigned{h.destZone},
                unsigned{h.destNet}, unsigned{h.destNode},
                static_cast<unsigned long long>(size));
  else
    log_message(
        cx, 1,
        "\nProcessing \"%s\" (Id=%02X) from %u:%u/%u to %u:%u/%u (%llub)\n",
        path, unsigned{cx.packet.packet_prodCode}, unsigned{h.origZone},
        unsigned{h.origNet}, unsigned{h.origNode}, unsigned{h.destZone},
        unsigned{h.destNet}, unsigned{h.destNode},
        static_cast<unsigned long long>(size));
}

// The packet is done with: what it adds joins the run's figures. A packet
// set aside keeps nothing made for it, so its notices and copies are not
// counted.
void count_packet(Context& cx, packet_tally& tally, bool notices_kept) {
  cx.stats.in_flight.release(tally);
  if (!notices_kept) strip_notices(tally);
  RunState& r = cx.run;
  r.total_packets += tally.packets;
  r.total_bad_packets += tally.bad_packets;
  r.total_messages += tally.messages;
  r.total_bad_messages += tally.bad_messages;
  r.total_bytes += tally.bytes;
  for (size_t i = 0; i < error_stats_count; ++i)
    r.error_stats[i] += tally.error_stats[i];
  charge_nodes(cx.stats.nodes, tally);
  tally = packet_tally{};
}

// The packet will be examined again as it came: it counts nothing now.
void forget_packet(Context& cx, packet_tally& tally) {
  cx.stats.in_flight.release(tally);
  tally = packet_tally{};
}

void left_unchanged(Context& cx, const char* path, packet_tally& tally) {
  cx.run.packet_failed = true;
  log_message(cx, 0, "Packet  \"%s\" left unchanged.\n", path);
  // Its problem lines said what was made for it; none of that was kept.
  const uint32_t informed =
      tally.error_stats[size_t(failure_code::information_messages)];
  const uint32_t saved = tally.error_stats[size_t(failure_code::saved_messages)];
  if (informed != 0 || saved != 0)
    log_message(cx, 0,
                "  (%u information message%s and %u saved cop%s of it not "
                "kept: they are made when it is examined again.)\n",
                unsigned{informed}, plural(informed), unsigned{saved},
                plural(saved, "y", "ies"));
  forget_packet(cx, tally);
}

void close_incoming(Context& cx) {
  packet_file& in = cx.packet.incoming_packet_file;
  if (in.stream) {
    in.stream->close(nullptr);
    in.stream.reset();
  }
}

// A read error: the packet may be good, so it stays exactly as it was and
// nothing made from the part read survives.
void unreadable(Context& cx, const char* path) {
  PacketState& p = cx.packet;
  discard_outgoing_packet_file(cx, p.outgoing_packet_file);
  discard_outgoing_packet_file(cx, p.outgoing_error_file);
  close_incoming(cx);
  log_message(cx, 0, "\nCould not read packet \"%s\": %s.\n", path,
              p.incoming_packet_file.error_text.c_str());
  left_unchanged(cx, path, p.tally);
}

// The damaged packet is set aside under a .Bad name (never over an
// existing file), and nothing written for it survives. It never stays
// under its packet name, where a tosser would take it, but when no name at
// all can be had.
void set_aside(Context& cx, const char* path) {
  PacketState& p = cx.packet;
  p.tally.bad_packets = 1;
  log_message(cx, 1, "\nPacket  \"%s\" is grunged at offset %lu (0x%lX).\n",
              path, static_cast<unsigned long>(p.incoming_msg_file_offset),
              static_cast<unsigned long>(p.incoming_msg_file_offset));
  close_incoming(cx);
  discard_outgoing_packet_file(cx, p.outgoing_packet_file);
  discard_outgoing_packet_file(cx, p.outgoing_error_file);
  const std::string stem = stem_of(path);
  for (unsigned trial = 0; trial < max_name_trials; ++trial) {
    std::string target = bad_name(stem, trial);
    std::string why;
    if (cx.env.rename_noreplace(path, target, &why)) {
      log_message(cx, 1, "Renamed to \"%s\".\n", target.c_str());
      count_packet(cx, p.tally, false);
      return;
    }
    if (!cx.env.exists(target)) {
      // Not for want of the name: another will not do better.
      log_message(cx, 0, "\nCould not rename \"%s\" to \"%s\": %s.\n", path,
                  target.c_str(), why.c_str());
      left_unchanged(cx, path, p.tally);
      return;
    }
  }
  log_message(cx, 0, "\nCould not rename \"%s\": no free name among %u tried.\n",
              path, max_name_trials);
  left_unchanged(cx, path, p.tally);
}

// Whether the rewritten packet would be the incoming packet itself, byte for
// byte apart from the header: every message kept in place, and nothing after
// the last but the end mark.
bool copy_is_the_packet(Context& cx) {
  PacketState& p = cx.packet;
  const packet_file& out = p.outgoing_packet_file;
  if (out.in_place_end == 0 || out.stream || out.failed ||
      p.incoming_packet_ends_wrong)
    return false;
  int64_t size = p.incoming_packet_file.stream->size();
  return size >= 0 && static_cast<uint64_t>(size) == out.in_place_end + 2u;
}

// Gives the packet its new header in place, and back its time of last
// change: the packet becomes its rewritten copy without a byte of its mail
// being moved, so no stop at any point can lose a message. The header is one
// write within the first block, so it is the old one or the new one, never
// a mix.
enum class header_rewrite { done, not_written, written_not_finished };

header_rewrite rewrite_header(Context& cx, File& packet,
                              const packet_header& header, const char* path,
                              const timespec& time, std::string* why) {
  uint8_t head[packet_header_size];
  encode_packet_header(header, head);
  if (!packet.write_at(0, head, packet_header_size, why))
    return header_rewrite::not_written;
  if (!packet.close(why) || !cx.env.set_mtime(path, time, why))
    return header_rewrite::written_not_finished;
  return header_rewrite::done;
}

// The last step of a packet rewritten in place, its error packet (if any)
// already under its packet name.
void finish_in_place(Context& cx, File& packet, const packet_header& header,
                     const char* path, const timespec& time,
                     const std::string& error_packet, packet_tally& tally) {
  std::string why;
  header_rewrite done = rewrite_header(cx, packet, header, path, time, &why);
  if (done == header_rewrite::done) {
    note_done(cx, path, error_packet);
    count_packet(cx, tally, true);
    return;
  }
  log_message(cx, 0, "\nCould not write packet \"%s\": %s.\n", path,
              why.c_str());
  cx.run.packet_failed = true;
  // A header that may be new keeps its error packet: the packet may never
  // be examined again, and its notices must not be lost.
  if (done == header_rewrite::written_not_finished) {
    note_done(cx, path, error_packet);
    count_packet(cx, tally, true);
    return;
  }
  // Still the packet as it came: it will be examined again, so what was
  // made for it goes.
  if (!error_packet.empty()) cx.env.remove(error_packet, nullptr);
  left_unchanged(cx, path, tally);
}

// The error packets of `list` that took their packet names on the sync's
// thread are recorded under them. Nothing here can run out of memory: a
// stop must know every name given.
void record_names(std::vector<finished_packet>& list) {
  for (finished_packet& f : list) {
    if (!f.renamed) continue;
    f.renamed = false;
    f.error_name.swap(f.error_target);
    f.error_temp.clear();  // the name it had is no longer its
  }
}

// One step of the commits: the sync under way ends; the packets whose error
// packets' names it covered get their new headers, those whose error
// packets it covered take their names (on the sync's thread, right after
// it, when it succeeded); and a new sync starts, of those names and of the
// error packets of the packets done with since, with spare files made after
// it for the packets to come (when `more_to_come`). So each error packet is on
// disk before it takes a packet name, and its name before its packet's new
// header can be: a stop of the machine never leaves a packet marked as
// examined whose notices did not reach the disk. The disk works, and the
// names are made, while the next packets are read. A sync that fails
// leaves the packets it covered as they came, without their error packets,
// to be examined again.
void commit_step(Context& cx, bool more_to_come) {
  PacketState& p = cx.packet;
  const char* dir = cx.config.general_info.Mail_Inbound;
  std::string why;
  bool synced = true;
  if (p.sync) {
    synced = p.sync->wait(&why);
    p.sync.reset();
  } else if (!p.syncing.empty() || !p.named.empty()) {
    // Their sync could not be started, or it stopped before its names were
    // all taken (memory ran out there): done now.
    synced = cx.env.sync_file_system(dir ? dir : "", &why);
  }
  record_names(p.syncing);
  take_spare_files(p);
  auto give_up = [&](finished_packet& f, const std::string& error) {
    log_message(cx, 0, "\nCould not write packet \"%s\": %s.\n",
                error.c_str(), why.c_str());
    cx.env.remove(error, nullptr);
    left_unchanged(cx, f.path.c_str(), f.tally);
  };
  // Each is marked done as it is, for a stop that cannot finish them all;
  // a header is marked before it is written, so that no stop removes the
  // error packet of a packet whose new header may be on disk.
  for (finished_packet& f : p.named) {
    if (f.done) continue;
    f.done = true;
    if (synced)
      finish_in_place(cx, *f.update, f.header, f.path.c_str(), f.time,
                      f.error_name, f.tally);
    else
      give_up(f, f.error_name);
  }
  p.named.clear();
  // Room first: a packet named is never left out of the list.
  p.named.reserve(p.syncing.size());
  for (finished_packet& f : p.syncing) {
    if (f.done) continue;
    if (!f.error_name.empty())
      // Named after the sync of its data; the name is synced next.
      p.named.push_back(std::move(f));
    else if (!synced)
      give_up(f, f.error_temp);
    else if (!take_packet_name(cx, f.error_temp, f.error_number,
                               &f.error_name))
      left_unchanged(cx, f.path.c_str(), f.tally);
    else {
      f.error_temp.clear();  // the name it had is no longer its
      p.named.push_back(std::move(f));
    }
    f.done = true;
  }
  p.syncing.clear();
  p.syncing.swap(p.finished);
  if (p.syncing.empty() && p.named.empty()) return;
  if (more_to_come)
    ask_for_spare_files(cx);
  else
    p.spares_coming.clear();
  // The names are taken where the sync of their data ended, with no wait
  // for this thread; one that cannot be is taken here at the next step,
  // with the search for a free name and the log line. The lists are left
  // alone until the sync was waited for.
  Env& env = cx.env;
  std::vector<finished_packet>* list = &p.syncing;
  std::vector<spare_file>* spares = &p.spares_coming;
  p.sync = cx.env.start_sync_file_system(dir ? dir : "", [&env, list, spares] {
    for (finished_packet& f : *list)
      if (!f.done)
        f.renamed = env.rename_noreplace(f.error_temp, f.error_target, nullptr);
    make_spare_files(env, *spares);
  });
}

// The packet was read to its end: the error packet takes its name, then the
// packet becomes its rewritten copy, in place when the copy is the packet's
// own bytes and otherwise by the complete copy replacing it in one rename
// (or the packet goes when nothing passed). Any failure leaves the packet as
// it was.
void replace_packet(Context& cx, const char* path) {
  PacketState& p = cx.packet;
  packet_file& out = p.outgoing_packet_file;
  packet_file& err_file = p.outgoing_error_file;

  // Decided while the packet is still open: where it cannot be written in
  // place (a link, no right to write it), the copy is made after all.
  std::unique_ptr<File> in_place;
  timespec time{};
  if (copy_is_the_packet(cx) && cx.env.get_mtime(path, &time))
    in_place = cx.env.open_update(path, nullptr);
  if (!in_place && out.in_place_end != 0) write_kept_messages(cx);
  // Its error packet is then synced together with those of other packets,
  // in the steps of the commits (commit_step), which also write the new
  // header.
  const bool waits = in_place && err_file.stream;

  // Closed while the incoming packet is open, so they get its time.
  close_outgoing_packet_file(cx, out);
  close_outgoing_packet_file(cx, err_file, !waits);
  close_incoming(cx);
  if (out.failed || err_file.failed) {
    discard_outgoing_packet_file(cx, out);
    discard_outgoing_packet_file(cx, err_file);
    left_unchanged(cx, path, p.tally);
    return;
  }
  // The copy takes the packet's place, so it takes who may read it as well:
  // a packet password stays as private, a tosser in the group still reads
  // it. The error packet keeps what the umask gives.
  if (out.created) {
    file_permissions perm;
    std::string why;
    if (!cx.env.get_permissions(path, &perm, &why) ||
        !cx.env.set_permissions(out.temp_name, perm, &why)) {
      log_message(cx, 0, "\nCould not write packet \"%s\": %s.\n",
                  out.temp_name.c_str(), why.c_str());
      discard_outgoing_packet_file(cx, out);
      discard_outgoing_packet_file(cx, err_file);
      left_unchanged(cx, path, p.tally);
      return;
    }
  }

  if (waits) {
    finished_packet f;
    f.path = path;
    f.update = std::move(in_place);
    f.time = time;
    f.header = p.incoming_packet_header;
    f.error_temp = err_file.temp_name;
    f.error_number = err_file.number;
    f.error_target = packet_name_of(cx, err_file.number);
    f.tally = std::move(p.tally);
    p.tally = packet_tally{};
    p.finished.push_back(std::move(f));
    // The file is the commit's now.
    err_file.created = false;
    err_file.temp_name.clear();
    if (p.finished.size() >= p.commit_batch) commit_step(cx, true);
    return;
  }

  bool error_published = false;
  if (err_file.created) {
    if (!publish_error_packet(cx, err_file)) {
      discard_outgoing_packet_file(cx, out);
      left_unchanged(cx, path, p.tally);
      return;
    }
    error_published = true;
  }

  if (in_place) {
    finish_in_place(cx, *in_place, p.incoming_packet_header, path, time, "",
                    p.tally);
    return;
  }
  std::string why;
  bool ok;
  if (out.created) {
    ok = cx.env.rename_replace(out.temp_name, path, &why);
    if (!ok)
      log_message(cx, 0, "\nCould not rename \"%s\" to \"%s\": %s.\n",
                  out.temp_name.c_str(), path, why.c_str());
  } else {
    ok = cx.env.remove(path, &why);
    if (!ok)
      log_message(cx, 0, "\nCould not delete packet \"%s\": %s.\n", path,
                  why.c_str());
  }
  if (ok) {
    if (out.created) {
      out.name = path;
      out.created = false;
      out.temp_name.clear();
      note_done(cx, path, error_published ? err_file.name : "");
    } else if (error_published) {
      note_own(cx.env, p.own, err_file.name);
    }
    count_packet(cx, p.tally, true);
    return;
  }
  // The packet stays and will be examined again; what was made for it goes,
  // so it is not made twice.
  discard_outgoing_packet_file(cx, out);
  if (error_published) cx.env.remove(err_file.name, nullptr);
  left_unchanged(cx, path, p.tally);
}

// With a tolerated ending, the bytes after the last message read are junk
// to drop only when no message can hide in them: fewer bytes than the
// smallest packed message (the fixed part and five NULs), or zero bytes
// only, however many. Anything else is mail that could not be read. Reads
// on past a full buffer while the rest is all zero, so that a message behind
// a long run of zero bytes is seen too.
bool rest_could_hold_message(packet_file& in) {
  constexpr size_t smallest_packed_message = packed_message_header_size + 5;
  size_t zeros = 0;
  for (;;) {
    uint8_t* end = in.cursor + in.count;
    if (std::find_if(in.cursor, end, [](uint8_t b) { return b != 0; }) != end)
      return zeros + in.count >= smallest_packed_message;
    // Zero bytes only so far: they are dropped anyway.
    zeros += in.count;
    in.count = 0;
    if (!buffer_fill(in)) return false;
  }
}

// The messages of the packet, one after another while the next word is a
// packed message's type 2, each handed to the disposition; then the
// judgement of how the packet ends. On entry the cursor is on the first
// message.
void process_messages(Context& cx) {
  PacketState& p = cx.packet;
  packet_file& in = p.incoming_packet_file;
  const bool lenient = cx.config.general_info.Ignore_Illegal_Packet_Ending != 0;
  cx.message.packet_message_count = 0;

  // While the next word is a packed message's type, 2.
  while (!p.incoming_packet_grunged && !in.failed && have(in, 2) &&
         get_le16(in.cursor) == 2) {
    std::optional<message_view> m = parse_message(in, lenient);
    if (!m) {
      // Not counted; the packet is reported at this message's offset.
      p.incoming_packet_grunged = 1;
      break;
    }
    process_message(cx, *m);
    in.cursor += m->len;
    in.count = static_cast<uint16_t>(in.count - m->len);
    p.incoming_msg_file_offset += m->len;
  }

  if (in.count < buffer_size) buffer_fill(in);
  if (!lenient && in.count > 2) p.incoming_packet_grunged = 1;
  if (p.incoming_packet_grunged)
    p.incoming_packet_ends_wrong = 0;
  else
    p.incoming_packet_ends_wrong =
        (in.count == 2 && in.cursor[0] == 0 && in.cursor[1] == 0) ? 0 : 1;
  // The tolerance is for junk after the mail, never for mail: a rest that
  // could hold a message sets the packet aside as without the setting.
  if (p.incoming_packet_ends_wrong && rest_could_hold_message(in)) {
    p.incoming_packet_grunged = 1;
    p.incoming_packet_ends_wrong = 0;
  }
}

}  // namespace

void open_own_record(Context& cx) {
  own_packets& own = cx.packet.own;
  std::string why;
  if (open_own_packets(cx.env,
                       own_packets_path(cx.config.general_info.Stat_File), own,
                       &why) == own_read_status::failed) {
    log_message(cx, 0, "\nCould not read the record of own packets \"%s\": %s.\n",
                own.path.c_str(), why.c_str());
    cx.run.record_failed = true;
  }
}

void close_own_record(Context& cx) {
  own_packets& own = cx.packet.own;
  if (own.path.empty()) return;
  std::string why = own.failure;
  // Written afresh even after a failure: what it knows now is the best it
  // can keep.
  if (!rewrite_own_packets(cx.env, own, &why) || !own.failure.empty()) {
    log_message(cx, 0, "\nCould not write the record of own packets \"%s\": %s.\n",
                own.path.c_str(), why.c_str());
    cx.run.record_failed = true;
  }
  own.path.clear();
}

uint64_t get_file_size(File* file) {
  if (!file) return 0;
  int64_t size = file->size();
  if (size < 0) return 0;
  return static_cast<uint64_t>(size);
}

void build_packet_filename_list(Context& cx) {
  PacketState& p = cx.packet;
  const char* dir = cx.config.general_info.Mail_Inbound;
  std::string inbound = dir ? dir : "";
  std::vector<std::string> names;
  p.packet_filename_list = nullptr;
  // Before the packets: what the pass writes is no name already there.
  p.taken = list_taken_names(cx.env, inbound);
  p.next_spare_number = cx.run.filename_time;
  // The packets held open for the commits never take the files the run
  // needs for anything else.
  p.commit_batch = commit_batch_for(cx.env.open_file_limit());
  std::string why;
  if (!cx.env.list_regular_files(inbound, &names, &why)) {
    // One that cannot be read may hold mail, and one that is not there is
    // most often a wrong path: the run must not look as if it had examined
    // the inbound.
    log_message(cx, 0, "\nCould not read inbound directory \"%s\": %s.\n",
                inbound.empty() ? "." : inbound.c_str(), why.c_str());
    cx.run.packet_failed = true;
    return;
  }
  // What the record of own packets keeps: what is in the inbound now.
  p.own.present.insert(names.begin(), names.end());
  for (const std::string& name : names) {
    // Hidden files are no packets, whatever their name ends with.
    if (name[0] == '.' || !is_packet_name(name)) continue;
    auto* node = static_cast<packet_filename_node*>(
        allocate_memory(cx, sizeof(packet_filename_node)));
    node->path = string_duplicate(cx, join_path(inbound, name).c_str());
    node->next = p.packet_filename_list;
    p.packet_filename_list = node;
  }
}

void process_packets(Context& cx) {
  PacketState& p = cx.packet;
  open_own_record(cx);
  build_packet_filename_list(cx);
  p.outgoing_error_file.header = &p.error_packet_header;
  p.outgoing_packet_file.header = &p.incoming_packet_header;
  for (packet_filename_node* n = p.packet_filename_list; n; n = n->next) {
    process_packet(cx, n->path);
    // What the packet logged goes out now, not per message.
    flush_log(cx);
    // A failure belongs to its packet: what is written after it (the
    // error statistics at the stop) starts afresh.
    reset_outgoing_packet_file(p.outgoing_packet_file);
    reset_outgoing_packet_file(p.outgoing_error_file);
  }
  commit_packets(cx);
  flush_log(cx);
}

void commit_packets(Context& cx) {
  PacketState& p = cx.packet;
  while (p.sync || !p.finished.empty() || !p.syncing.empty() ||
         !p.named.empty())
    commit_step(cx, false);
  remove_spare_files(cx);
}

void drop_finished_packets(Context& cx) {
  PacketState& p = cx.packet;
  forget_packet(cx, p.tally);
  // Nothing is removed while the disk may still be writing it.
  p.sync.reset();
  record_names(p.syncing);
  remove_spare_files(cx);
  for (auto* list : {&p.finished, &p.syncing, &p.named}) {
    for (finished_packet& f : *list) {
      if (f.done) continue;
      forget_packet(cx, f.tally);
      if (!f.error_name.empty()) cx.env.remove(f.error_name, nullptr);
      if (!f.error_temp.empty()) cx.env.remove(f.error_temp, nullptr);
    }
    list->clear();
  }
}

void process_packet(Context& cx, const char* path) {
  PacketState& p = cx.packet;
  packet_file& in = p.incoming_packet_file;
  reset_outgoing_packet_file(p.outgoing_packet_file);
  reset_outgoing_packet_file(p.outgoing_error_file);
  p.incoming_msg_file_offset = 0;
  p.incoming_packet_grunged = 0;
  p.incoming_packet_ends_wrong = 0;
  p.tally = packet_tally{};

  in.stream = cx.env.open_read(path, nullptr);
  if (!in.stream) {
    // Mail not examined must not look examined to what runs next.
    log_message(cx, 0, "\nCould not open packet \"%s\".\n", path);
    cx.run.packet_failed = true;
    return;
  }
  in.name = path;
  in.failed = false;
  in.error_text.clear();
  uint64_t size = get_file_size(in.stream.get());
  p.tally.packets = 1;
  // The run's byte count is the statistics file's 32-bit field.
  p.tally.bytes = static_cast<uint32_t>(size);

  in.count = 0;
  in.cursor = in.buffer;
  buffer_fill(in);
  if (in.failed) {
    unreadable(cx, path);
    return;
  }
  if (in.count < packet_header_size + 2) {
    p.incoming_packet_grunged = 1;
    set_aside(cx, path);
    return;
  }

  p.incoming_packet_header = decode_packet_header(in.cursor);
  packet_header& h = p.incoming_packet_header;
  if (h.origZone == 0) h.origZone = cx.config.def.System_Zone;
  ignore_packet(cx);
  p.packet_prodCode = h.prodCode;
  bool skip = p.ignore_to != 0;
  bool forged = false;
  if (!skip && h.prodCode == vyx_prod_code) {
    // Only what Vyx marked or made itself: the byte alone anyone can set.
    file_identity id;
    skip = is_error_packet_header(h, cx.config.def) ||
           (cx.env.get_identity(path, &id) &&
            is_own(p.own, own_name_of(path), id));
    forged = !skip;
  }
  if (skip) {
    // Not examined, so not counted: the run that examines it counts it.
    p.tally = packet_tally{};
    log_header_line(cx, true, path, size);
    close_incoming(cx);
    return;
  }

  h.prodCode = vyx_prod_code;
  in.cursor += packet_header_size;
  in.count = static_cast<uint16_t>(in.count - packet_header_size);
  p.incoming_msg_file_offset = packet_header_size;

  time_t now = 0;
  if (!cx.env.calendar_time(&now)) now = 0;
  build_error_packet_header(cx, now);
  log_header_line(cx, false, path, size);
  if (forged)
    log_message(cx, 1,
                "Packet  \"%s\" carries the mark of Vyx (Id=A3) but is none "
                "of its own.\n",
                path);

  process_messages(cx);
  if (in.failed) {
    unreadable(cx, path);
    return;
  }
  if (p.incoming_packet_ends_wrong)
    log_message(cx, 1, "\nPacket  \"%s\" does not end with 0x0000.\n", path);
  if (p.incoming_packet_grunged)
    set_aside(cx, path);
  else
    replace_packet(cx, path);
}

}  // namespace vyx
