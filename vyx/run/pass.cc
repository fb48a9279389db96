// The road of one packet from its header through its messages to its
// replacement by the rewritten copy or its .Bad name. A packet whose copy
// would be its own bytes gets its new header in place (after the commits
// of its error packet); any other is replaced only by a complete copy, in
// one rename. Whatever cannot be read or written leaves it as it was, and
// every way a packet can end is counted in one place.
#include "vyx/run/pass.h"

#include <cassert>
#include <ctime>
#include <string>
#include <utility>

#include "common/format.h"
#include "vyx/check/check.h"
#include "vyx/inbound/buffer.h"
#include "vyx/inbound/damage.h"
#include "vyx/inbound/formats.h"
#include "vyx/inbound/listing.h"
#include "vyx/inbound/message_loop.h"
#include "vyx/inbound/own_packets.h"
#include "vyx/inbound/packet_rules.h"
#include "vyx/exit/stop_run.h"
#include "vyx/run/inbound_lock.h"

namespace vyx {

PacketPass::PacketPass(Env& env, Log& log, const pass_settings& settings,
                       const pass_records& records, pass_tally& tally)
    : env_(env),
      log_(log),
      config_(settings.config),
      run_(settings.run),
      p_(records.packet),
      writer_(records.writer),
      stats_(records.stats),
      message_(records.message),
      tally_(tally),
      disposition_{env,
                   log,
                   config_.general_info,
                   config_.def,
                   config_.echo_list,
                   check_today{run_.current_year, run_.century,
                               run_.relative_day_of_today},
                   writer_,
                   p_.incoming_packet_file,
                   p_.outgoing_packet_file,
                   p_.outgoing_error_file,
                   stats_.nodes,
                   stats_.in_flight,
                   tally.error_stats[size_t(failure_code::information_messages)],
                   p_.w,
                   run_.test_mode,
                   settings.nodes} {}

// The two header lines share their arguments; the formats stay literal.
void PacketPass::log_header_line(bool skipping, const std::string& path,
                                 uint64_t size, uint16_t prod_code) {
  const packet_header& h = p_.incoming_packet_header;
  if (skipping)
    log_.message(
        1, "\nSkipping \"%s\" (Id=%02X) from %u:%u/%u to %u:%u/%u (%llub)\n",
        path.c_str(), unsigned{prod_code}, unsigned{h.origZone},
        unsigned{h.origNet}, unsigned{h.origNode}, unsigned{h.destZone},
        unsigned{h.destNet}, unsigned{h.destNode},
        static_cast<unsigned long long>(size));
  else
    log_.message(
        1, "\nProcessing \"%s\" (Id=%02X) from %u:%u/%u to %u:%u/%u (%llub)\n",
        path.c_str(), unsigned{prod_code}, unsigned{h.origZone},
        unsigned{h.origNet}, unsigned{h.origNode}, unsigned{h.destZone},
        unsigned{h.destNet}, unsigned{h.destNode},
        static_cast<unsigned long long>(size));
}

// The packet is done with: what it adds joins the run's figures. A packet
// set aside keeps nothing made for it, so its notices and copies are not
// counted.
void PacketPass::count_packet(packet_tally& tally, bool notices_kept) {
  stats_.in_flight.release(tally);
  if (!notices_kept) strip_notices(tally);
  tally_.packets += tally.packets;
  tally_.bad_packets += tally.bad_packets;
  tally_.messages += tally.messages;
  tally_.bad_messages += tally.bad_messages;
  tally_.bytes += tally.bytes;
  tally_.held_back += tally.held_back;
  for (size_t i = 0; i < error_stats_count; ++i)
    tally_.error_stats[i] += tally.error_stats[i];
  charge_nodes(stats_.nodes, tally);
  tally = packet_tally{};
}

// The packet will be examined again as it came: it counts nothing now.
void PacketPass::forget_packet(packet_tally& tally) {
  stats_.in_flight.release(tally);
  tally = packet_tally{};
}

// The problem lines of a packet's messages said what was made for them;
// when none of it is kept, the log says so, and `why`.
void PacketPass::take_back_notices(int level, const packet_tally& tally,
                                   const char* why) {
  const uint32_t informed =
      tally.error_stats[size_t(failure_code::information_messages)];
  const uint32_t saved = tally.error_stats[size_t(failure_code::saved_messages)];
  if (informed != 0 || saved != 0)
    log_.message(level,
                 "  (%u information message%s and %u saved cop%s of it not "
                 "kept: %s.)\n",
                 unsigned{informed}, plural(informed), unsigned{saved},
                 plural(saved, "y", "ies"), why);
}

void PacketPass::left_unchanged(const std::string& path, packet_tally& tally) {
  tally_.packet_failed = true;
  log_.message(0, "Packet  \"%s\" left unchanged.\n", path.c_str());
  take_back_notices(0, tally, "they are made when it is examined again");
  forget_packet(tally);
}

// The packet at `path`, now as Vyx left it, and its error packet (when it
// has one), go into the record of Vyx's own packets.
void PacketPass::note_done(const std::string& path,
                           const std::string& error_packet) {
  note_own(env_, p_.own, path);
  if (!error_packet.empty()) note_own(env_, p_.own, error_packet);
}

void PacketPass::finished(finished_packet& f, bool fault) {
  if (fault) tally_.packet_failed = true;
  note_done(f.path, f.error_name);
  count_packet(f.tally, true);
}

void PacketPass::left_unchanged(finished_packet& f) {
  left_unchanged(f.path, f.tally);
}

void PacketPass::close_incoming() {
  packet_file& in = p_.incoming_packet_file;
  if (in.stream) {
    in.stream->close(nullptr);
    in.stream.reset();
  }
}

// The one way a packet that cannot be finished goes: what was made for it
// is thrown away (its error packet too, when it already took its name
// `published_error`), and it stays as it came, to be examined again and
// counted then.
void PacketPass::give_up(const std::string& path,
                         const std::string& published_error) {
  writer_.discard_outgoing_packet_file(p_.outgoing_packet_file);
  writer_.discard_outgoing_packet_file(p_.outgoing_error_file);
  if (!published_error.empty()) env_.remove(published_error, nullptr);
  left_unchanged(path, p_.tally);
}

// A read error: the packet may be good, so it stays exactly as it was and
// nothing made from the part read survives.
void PacketPass::unreadable(const std::string& path) {
  close_incoming();
  log_.message(0, "\nCould not read packet \"%s\": %s.\n", path.c_str(),
               p_.incoming_packet_file.error_text.c_str());
  give_up(path, "");
}

// The damaged packet is set aside under a .Bad name (never over an
// existing file), and nothing written for it survives. It never stays
// under its packet name, where a tosser would take it, but when no name at
// all can be had. The log says what was wrong, for the operator who finds
// the .Bad; `size` is the packet's, `offset` where it went wrong.
void PacketPass::set_aside(const std::string& path,
                           const packet_damage& damage, uint64_t size,
                           uint64_t offset) {
  p_.tally.bad_packets = 1;
  log_.message(1, "\nPacket  \"%s\" is grunged at offset %lu (0x%lX).\n",
               path.c_str(), static_cast<unsigned long>(offset),
               static_cast<unsigned long>(offset));
  log_.message(1, "  %s\n", damage_text(damage, offset, size).c_str());
  close_incoming();
  // A file that could not be written was logged as such: the run failed,
  // whatever becomes of the packet.
  if (p_.outgoing_packet_file.failed || p_.outgoing_error_file.failed)
    tally_.packet_failed = true;
  writer_.discard_outgoing_packet_file(p_.outgoing_packet_file);
  writer_.discard_outgoing_packet_file(p_.outgoing_error_file);
  const std::string stem = stem_of(path);
  for (unsigned trial = 0; trial < max_name_trials; ++trial) {
    std::string target = bad_name(stem, trial);
    std::string why;
    if (env_.rename_noreplace(path, target, &why)) {
      log_.message(1, "Renamed to \"%s\".\n", target.c_str());
      take_back_notices(1, p_.tally, "the packet was set aside");
      count_packet(p_.tally, false);
      return;
    }
    if (!env_.exists(target)) {
      // Not for want of the name: another will not do better.
      log_.message(0, "\nCould not rename \"%s\" to \"%s\": %s.\n",
                   path.c_str(), target.c_str(), why.c_str());
      return give_up(path, "");
    }
  }
  log_.message(0, "\nCould not rename \"%s\": no free name among %u tried.\n",
               path.c_str(), max_name_trials);
  give_up(path, "");
}

// The packet was read to its end: the error packet takes its name, then the
// packet becomes its rewritten copy, in place when the copy is the packet's
// own bytes and otherwise by the complete copy replacing it in one rename
// (or the packet goes when nothing passed). Any failure leaves the packet as
// it was. A packet that came `marked` with Vyx's product code is never
// rewritten in place: its file as it came would be the one the record
// vouches for, and skipped once left unchanged.
void PacketPass::replace_packet(const std::string& path, bool marked,
                                bool ends_wrong) {
  packet_file& in = p_.incoming_packet_file;
  packet_file& out = p_.outgoing_packet_file;
  packet_file& err_file = p_.outgoing_error_file;

  // Decided while the packet is still open: where it cannot be written in
  // place (a link, no right to write it), the copy is made after all.
  rewrite_in_place place;
  if (!marked && copy_is_the_packet(in, out, ends_wrong)) {
    place.file = env_.open_update(path, nullptr);
    // Its time of last change as the opening saw it, else asked for.
    if (place.file && !place.file->modified_time(&place.time) &&
        !env_.get_mtime(path, &place.time))
      place.file.reset();
  }
  if (!place.file && out.in_place_end != 0)
    writer_.write_kept_messages(in, out);
  // Its error packet is then synced together with those of other packets,
  // in the steps of the commits, which also write the new header.
  const bool waits = place.file && err_file.stream;

  // Closed while the incoming packet is open, so they get its time.
  writer_.close_outgoing_packet_file(out, &in);
  writer_.close_outgoing_packet_file(err_file, &in, !waits);
  close_incoming();
  if (out.failed || err_file.failed) return give_up(path, "");
  // The copy takes the packet's place, so it takes who may read it as well:
  // a packet password stays as private, a tosser in the group still reads
  // it. The error packet keeps what the umask gives.
  if (out.created) {
    file_permissions perm;
    std::string why;
    if (!env_.get_permissions(path, &perm, &why) ||
        !env_.set_permissions(out.temp_name, perm, &why)) {
      log_.message(0, "\nCould not write packet \"%s\": %s.\n",
                   out.temp_name.c_str(), why.c_str());
      return give_up(path, "");
    }
  }
  if (waits)
    wait_for_commit(path, std::move(place));
  else
    finish_now(path, std::move(place));
}

void PacketPass::wait_for_commit(const std::string& path,
                                 rewrite_in_place place) {
  packet_file& err_file = p_.outgoing_error_file;
  finished_packet f;
  f.path = path;
  f.update = std::move(place.file);
  f.time = place.time;
  f.header = p_.incoming_packet_header;
  f.error_temp = err_file.temp_name;
  f.error_number = err_file.number;
  f.error_target = writer_.packet_name_of(err_file.number);
  f.tally = std::move(p_.tally);
  p_.tally = packet_tally{};
  // The file is the commit's now.
  err_file.created = false;
  err_file.temp_name.clear();
  add_finished_packet(p_.commits, tools(), std::move(f));
}

void PacketPass::finish_now(const std::string& path, rewrite_in_place place) {
  packet_file& out = p_.outgoing_packet_file;
  packet_file& err_file = p_.outgoing_error_file;
  // The record knows what each file will be before it is named or marked,
  // on disk when the packet has notices.
  std::vector<own_file> files;
  if (err_file.created)
    files.push_back(
        {err_file.temp_name, writer_.packet_name_of(err_file.number), nullptr});
  if (place.file)
    files.push_back({path, path, &place.time});
  else if (out.created)
    files.push_back({out.temp_name, path, nullptr});
  if (!vouch_own(env_, log_, p_.own, files, err_file.created))
    return give_up(path, "");
  std::string error_name;
  if (err_file.created) {
    const std::string temp = err_file.temp_name;
    if (!writer_.publish_error_packet(
            err_file, [&](const std::string& target) {
              return vouch_own(env_, log_, p_.own, {{temp, target}}, true);
            }))
      return give_up(path, "");
    error_name = err_file.name;
  }

  std::string why;
  if (place.file) {
    header_rewrite done = rewrite_header(
        env_, *place.file, p_.incoming_packet_header, path, place.time, &why);
    if (done != header_rewrite::done) {
      log_.message(0, "\nCould not write packet \"%s\": %s.\n", path.c_str(),
                   why.c_str());
      // A header that may be new has been given: the packet is its copy.
      if (done == header_rewrite::not_written) return give_up(path, error_name);
      tally_.packet_failed = true;
    }
    note_done(path, error_name);
    count_packet(p_.tally, true);
    return;
  }
  bool ok;
  if (out.created) {
    ok = env_.rename_replace(out.temp_name, path, &why);
    if (!ok)
      log_.message(0, "\nCould not rename \"%s\" to \"%s\": %s.\n",
                   out.temp_name.c_str(), path.c_str(), why.c_str());
  } else {
    ok = env_.remove(path, &why);
    if (!ok)
      log_.message(0, "\nCould not delete packet \"%s\": %s.\n", path.c_str(),
                   why.c_str());
  }
  // The packet stays and will be examined again; what was made for it goes,
  // so it is not made twice.
  if (!ok) return give_up(path, error_name);
  if (out.created) {
    out.name = path;
    out.created = false;
    out.temp_name.clear();
    note_done(path, error_name);
  } else if (!error_name.empty()) {
    note_own(env_, p_.own, error_name);
  }
  count_packet(p_.tally, true);
}

void PacketPass::open_own_record() {
  own_packets& own = p_.own;
  std::string why;
  if (open_own_packets(env_, own_packets_path(config_.general_info.Stat_File),
                       own, &why) == own_read_status::failed) {
    log_.message(0,
                 "\nCould not read the record of own packets \"%s\": %s.\n",
                 own.path.c_str(), why.c_str());
    tally_.record_failed = true;
  }
}

bool PacketPass::close_own_record() {
  own_packets& own = p_.own;
  if (own.path.empty()) return true;
  std::string why = own.failure;
  // Written afresh even after a failure: what it knows now is the best it
  // can keep.
  bool kept = rewrite_own_packets(env_, own, &why) && own.failure.empty();
  if (!kept)
    log_.message(0,
                 "\nCould not write the record of own packets \"%s\": %s.\n",
                 own.path.c_str(), why.c_str());
  own.path.clear();
  return kept;
}

void PacketPass::process_packets(const std::vector<std::string>& made) {
  open_own_record();
  const char* dir = config_.general_info.Mail_Inbound;
  writer_.start_pass(dir ? dir : "");
  // The packets held open for the commits never take the files the run
  // needs for anything else.
  p_.commits.commit_batch = commit_batch_for(env_.open_file_limit());
  inbound_listing listing =
      build_packet_filename_list(env_, log_, inbound(), made);
  if (!listing.read) tally_.packet_failed = true;
  // What the record of own packets keeps: what is in the inbound now.
  p_.own.present.insert(listing.names.begin(), listing.names.end());
  p_.outgoing_error_file.header = &p_.error_packet_header;
  p_.outgoing_packet_file.header = &p_.incoming_packet_header;
  for (const std::string& path : listing.packets) {
    process_packet(path);
    // Every way a packet ends counts its tally, forgets it or hands it to
    // the commits: none is left over to be counted with the next packet.
    assert(p_.tally.packets == 0 && p_.tally.messages == 0 &&
           p_.tally.charges.empty());
    // What the packet logged goes out now, not per message.
    log_.flush();
    // A failure belongs to its packet: what is written after it (the
    // error statistics at the stop) starts afresh.
    reset_outgoing_packet_file(p_.outgoing_packet_file);
    reset_outgoing_packet_file(p_.outgoing_error_file);
    if (changed_under_trial(log_, run_, dir))
      throw stop_run{exit_code::inbound_locked};
  }
  commit_packets(p_.commits, tools());
  log_.flush();
}

// The packet opened and its first bytes read, its size counted: false when
// its turn ends there (it cannot be opened or read, or is too short to
// hold a header and an end mark).
bool PacketPass::open_packet(const std::string& path, uint64_t& size) {
  packet_file& in = p_.incoming_packet_file;
  in.stream = env_.open_read(path, nullptr);
  if (!in.stream) {
    // Mail not examined must not look examined to what runs next.
    log_.message(0, "\nCould not open packet \"%s\".\n", path.c_str());
    tally_.packet_failed = true;
    return false;
  }
  in.name = path;
  in.failed = false;
  in.error_text.clear();
  size = get_file_size(in.stream.get());
  p_.tally.packets = 1;
  // The run's byte count is the statistics file's 32-bit field.
  p_.tally.bytes = static_cast<uint32_t>(size);

  in.count = 0;
  in.cursor = in.buffer;
  buffer_fill(in);
  if (in.failed) {
    unreadable(path);
    return false;
  }
  if (in.count < packet_header_size + 2) {
    packet_damage short_packet;
    short_packet.kind = in.count < packet_header_size
                            ? damage_kind::shorter_than_header
                            : damage_kind::no_room_for_end_mark;
    short_packet.bytes = in.count;
    set_aside(path, short_packet, size, 0);
    return false;
  }
  return true;
}

void PacketPass::process_packet(const std::string& path) {
  packet_file& in = p_.incoming_packet_file;
  reset_outgoing_packet_file(p_.outgoing_packet_file);
  reset_outgoing_packet_file(p_.outgoing_error_file);
  p_.tally = packet_tally{};

  uint64_t size = 0;
  if (!open_packet(path, size)) return;

  p_.incoming_packet_header = decode_packet_header(in.cursor);
  packet_header& h = p_.incoming_packet_header;
  const message_settings& def = config_.def;
  if (h.origZone == 0) h.origZone = def.System_Zone;
  const ignored_by ignored =
      ignore_packet(h, config_.general_info, def.System_Zone);
  // As it came: the log names it after the header takes Vyx's.
  const uint16_t prod_code = h.prodCode;
  header_verdict verdict = judge_header(env_, path, h, ignored.to, p_.own);
  if (verdict == header_verdict::skip) {
    // Skipped, so not counted: a packet Vyx does not examine adds nothing
    // to the figures.
    p_.tally = packet_tally{};
    log_header_line(true, path, size, prod_code);
    close_incoming();
    return;
  }

  h.prodCode = vyx_prod_code;
  in.cursor += packet_header_size;
  in.count = static_cast<uint16_t>(in.count - packet_header_size);
  uint64_t offset = packet_header_size;  // of the message being read

  time_t now = 0;
  if (!env_.calendar_time(&now)) now = 0;
  p_.error_packet_header = build_error_packet_header(env_, def, now);
  log_header_line(false, path, size, prod_code);
  if (verdict == header_verdict::examine_marked)
    log_.message(1,
                 "Packet  \"%s\" carries the mark of Vyx (Id=A3) but is none "
                 "of its own.\n",
                 path.c_str());

  message_.packet_message_count = 0;
  Disposition disposition(disposition_, p_.tally, ignored.from, message_);
  const packet_ending ending =
      process_messages(in, offset,
                       config_.general_info.Ignore_Illegal_Packet_Ending != 0,
                       disposition);
  if (in.failed) return unreadable(path);
  if (ending.ends_wrong)
    log_.message(1, "\nPacket  \"%s\" does not end with 0x0000.\n",
                 path.c_str());
  if (ending.grunged())
    set_aside(path, ending.damage, size, offset);
  else
    replace_packet(path, verdict == header_verdict::examine_marked,
                   ending.ends_wrong);
}

void PacketPass::finish_packets_on_stop() {
  // Packets read to their end before the stop are done with but for their
  // last steps.
  commit_packets(p_.commits, tools());
  // A packet the stop interrupted stays as it came, to be examined again:
  // what was made for it goes, so that its notices and copies are made
  // once, when it is.
  p_.incoming_packet_file.stream.reset();
  writer_.discard_outgoing_packet_file(p_.outgoing_packet_file);
  writer_.discard_outgoing_packet_file(p_.outgoing_error_file);
  reset_outgoing_packet_file(p_.outgoing_packet_file);
  reset_outgoing_packet_file(p_.outgoing_error_file);
  p_.tally = packet_tally{};
}

void PacketPass::drop_unfinished_packets() {
  try {
    drop_finished_packets(p_.commits, env_, writer_);
    writer_.discard_outgoing_packet_file(p_.outgoing_packet_file);
    writer_.discard_outgoing_packet_file(p_.outgoing_error_file);
  } catch (const std::bad_alloc&) {
  }
}

uint64_t get_file_size(File* file) {
  if (!file) return 0;
  int64_t size = file->size();
  if (size < 0) return 0;
  return static_cast<uint64_t>(size);
}

}  // namespace vyx
