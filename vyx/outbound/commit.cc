// The commit steps: the sync waited for, the headers written, the error
// packets named, and the next sync started with the names and the spare
// files made on its thread.
#include "vyx/outbound/commit.h"

#include <utility>

#include "vyx/inbound/formats.h"

namespace vyx {
namespace {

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

// The last step of a packet rewritten in place, its error packet (if any)
// already under its packet name.
void finish_in_place(const commit_tools& t, finished_packet& f) {
  std::string why;
  header_rewrite done =
      rewrite_header(t.env, *f.update, f.header, f.path, f.time, &why);
  if (done == header_rewrite::done) {
    t.outcomes.finished(f, false);
    return;
  }
  t.log.message(0, "\nCould not write packet \"%s\": %s.\n", f.path.c_str(),
                why.c_str());
  // A header that may be new keeps its error packet: the packet may never
  // be examined again, and its notices must not be lost.
  if (done == header_rewrite::written_not_finished) {
    t.outcomes.finished(f, true);
    return;
  }
  // Still the packet as it came: it will be examined again, so what was
  // made for it goes.
  if (!f.error_name.empty()) t.env.remove(f.error_name, nullptr);
  t.outcomes.left_unchanged(f);
}

// The record learns what the packets of a commit and their error packets
// will be before any of them is named or marked; where it cannot, they
// stay as they came, without their error packets.
void vouch_for(const commit_tools& t, std::vector<finished_packet>& list) {
  if (list.empty()) return;
  std::vector<own_file> files;
  files.reserve(2 * list.size());
  for (const finished_packet& f : list) {
    files.push_back({f.error_temp, f.error_target, nullptr});
    files.push_back({f.path, f.path, &f.time});
  }
  if (vouch_own(t.env, t.log, t.own, files, true)) return;
  for (finished_packet& f : list) {
    f.done = true;
    t.env.remove(f.error_temp, nullptr);
    t.outcomes.left_unchanged(f);
  }
  list.clear();
}

}  // namespace

header_rewrite rewrite_header(Env& env, File& packet,
                              const packet_header& header,
                              const std::string& path, const timespec& time,
                              std::string* why) {
  uint8_t head[packet_header_size];
  encode_packet_header(header, head);
  if (!packet.write_at(0, head, packet_header_size, why))
    return header_rewrite::not_written;
  if (!packet.close(why) || !env.set_mtime(path, time, why))
    return header_rewrite::written_not_finished;
  return header_rewrite::done;
}

void add_finished_packet(commit_queue& q, const commit_tools& t,
                         finished_packet&& f) {
  q.finished.push_back(std::move(f));
  if (q.finished.size() >= q.commit_batch) commit_step(q, t, true);
}

void commit_step(commit_queue& q, const commit_tools& t, bool more_to_come) {
  const std::string& dir = t.writer.inbound();
  std::string why;
  bool synced = true;
  if (q.sync) {
    synced = q.sync->wait(&why);
    q.sync.reset();
  } else if (!q.syncing.empty() || !q.named.empty()) {
    // Their sync could not be started, or it stopped before its names were
    // all taken (memory ran out there): done now.
    synced = t.env.sync_file_system(dir, &why);
  }
  record_names(q.syncing);
  t.writer.take_spare_files();
  auto give_up = [&](finished_packet& f, const std::string& error) {
    t.log.message(0, "\nCould not write packet \"%s\": %s.\n", error.c_str(),
                  why.c_str());
    t.env.remove(error, nullptr);
    t.outcomes.left_unchanged(f);
  };
  // Each is marked done as it is, for a stop that cannot finish them all;
  // a header is marked before it is written, so that no stop removes the
  // error packet of a packet whose new header may be on disk.
  for (finished_packet& f : q.named) {
    if (f.done) continue;
    f.done = true;
    if (synced)
      finish_in_place(t, f);
    else
      give_up(f, f.error_name);
  }
  q.named.clear();
  // Room first: a packet named is never left out of the list.
  q.named.reserve(q.syncing.size());
  for (finished_packet& f : q.syncing) {
    if (f.done) continue;
    if (!f.error_name.empty()) {
      // Named after the sync of its data; the name is synced next.
      q.named.push_back(std::move(f));
    } else if (!synced) {
      give_up(f, f.error_temp);
    } else if (!t.writer.take_packet_name(
                   f.error_temp, f.error_number, &f.error_name,
                   [&](const std::string& target) {
                     return vouch_own(t.env, t.log, t.own,
                                      {{f.error_temp, target}}, true);
                   })) {
      t.outcomes.left_unchanged(f);
    } else {
      f.error_temp.clear();  // the name it had is no longer its
      q.named.push_back(std::move(f));
    }
    f.done = true;
  }
  q.syncing.clear();
  q.syncing.swap(q.finished);
  vouch_for(t, q.syncing);
  if (q.syncing.empty() && q.named.empty()) return;
  if (more_to_come)
    t.writer.ask_for_spare_files(q.commit_batch);
  else
    t.writer.drop_spares_coming();
  // The names are taken where the sync of their data ended, with no wait
  // for this thread; one that cannot be is taken here at the next step,
  // with the search for a free name and the log line. The lists are left
  // alone until the sync was waited for.
  Env& env = t.env;
  std::vector<finished_packet>* list = &q.syncing;
  std::vector<spare_file>* spares = &t.writer.spares_coming();
  q.sync = t.env.start_sync_file_system(dir, [&env, list, spares] {
    for (finished_packet& f : *list)
      if (!f.done)
        f.renamed = env.rename_noreplace(f.error_temp, f.error_target, nullptr);
    make_spare_files(env, *spares);
  });
}

void commit_packets(commit_queue& q, const commit_tools& t) {
  while (!q.empty()) commit_step(q, t, false);
  t.writer.remove_spare_files();
}

void drop_finished_packets(commit_queue& q, Env& env, PacketWriter& writer) {
  // Nothing is removed while the disk may still be writing it.
  q.sync.reset();
  record_names(q.syncing);
  writer.remove_spare_files();
  for (auto* list : {&q.finished, &q.syncing, &q.named}) {
    for (const finished_packet& f : *list) {
      if (f.done) continue;
      if (!f.error_name.empty()) env.remove(f.error_name, nullptr);
      if (!f.error_temp.empty()) env.remove(f.error_temp, nullptr);
    }
    list->clear();
  }
}

}  // namespace vyx
