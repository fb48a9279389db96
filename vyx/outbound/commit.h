// The commits of the packets rewritten in place: a packet done with but for
// its last steps waits here with its error packet, closed but not yet on
// disk. Each step is one sync of the file system: the record of own
// packets learns what the packets done with since the step before and
// their error packets will be, their error packets go to disk, then take
// their packet names, then those names go to disk, and only then are the
// packets' new headers written. So a stop of the machine never leaves a
// packet marked as examined whose notices did not reach the disk, nor one
// the record does not know, and the disk works, on a thread of its own,
// while the next packets are read.
#ifndef VYX_OUTBOUND_COMMIT_H_
#define VYX_OUTBOUND_COMMIT_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/env.h"
#include "vyx/log/log.h"
#include "vyx/inbound/own_packets.h"
#include "vyx/inbound/packet.h"
#include "vyx/stats/tally.h"
#include "vyx/outbound/writer.h"

namespace vyx {

// A packet done with but for its last steps, which wait for the commits of
// the packets done (see commit.h): its error packet, closed but not
// yet synced, under its temporary name, then under its packet name; and its
// new header, which may only be written once that error packet is on disk
// under its packet name.
struct finished_packet {
  std::string path;               // the incoming packet
  std::unique_ptr<File> update;   // the packet, open for writing in place
  timespec time{};                // its time of last change, to give back
  packet_header header{};         // its new header
  std::string error_temp;         // the error packet's temporary name
  uint32_t error_number = 0;      // the number that name was formed from
  std::string error_target;       // the packet name it is to take first
  std::string error_name;         // its packet name, once it has one
  // It took error_target right after the sync of its data, on the sync's
  // thread (see commit_step); read once that sync was waited for.
  bool renamed = false;
  bool done = false;              // finished, or left as it came
  packet_tally tally;             // counted once it is finished
};

// At most this many packets wait for one commit (fewer under a low limit of
// open files, see commit_batch_for): it bounds the open files (three
// commits' packets, see commit_step, and two commits' worth of spare
// files), the memory, and what a stop of the machine sends round again.
constexpr size_t max_finished_packets = 64;
// Files the commits leave free, of the process's limit: the standard
// streams, the log, the statistics file, a template, the packet being read
// (twice while its kept messages are copied), its copy and error packet,
// the directory being synced, and room to spare.
constexpr size_t files_kept_free = 32;
// The packets a commit takes under a limit of `limit` open files: five
// files each at most (three commits' packets held open, and two spare
// files), max_finished_packets at most, one at least.
constexpr size_t commit_batch_for(size_t limit) {
  const size_t room = limit > files_kept_free ? limit - files_kept_free : 0;
  const size_t n = room / 5;
  return n < 1 ? 1 : n > max_finished_packets ? max_finished_packets : n;
}

// The packets on their way through the commits, each step a sync of the
// file system later than the one before: done with, their error packets
// being synced, their error packets named and the names being synced.
struct commit_queue {
  std::vector<finished_packet> finished;
  std::vector<finished_packet> syncing;
  std::vector<finished_packet> named;
  std::unique_ptr<PendingSync> sync;  // of syncing's data and named's names
  // The packets of one commit, fewer under a low limit of open files.
  size_t commit_batch = max_finished_packets;

  bool empty() const {
    return !sync && finished.empty() && syncing.empty() && named.empty();
  }
};

// What became of a packet that went through the commits, for the pass to
// count and record; the error packet's name is in error_name.
class commit_outcomes {
 public:
  virtual ~commit_outcomes() = default;
  // Its new header is written, and its error packet, if any, is on disk
  // under its name; `fault`: the header may be written but the packet
  // could not be closed or given back its time (logged), so the run must
  // not end as a success.
  virtual void finished(finished_packet& f, bool fault) = 0;
  // It stays as it came; its error packet was removed.
  virtual void left_unchanged(finished_packet& f) = 0;
};

// What a commit step works with.
struct commit_tools {
  Env& env;
  Log& log;
  PacketWriter& writer;  // names, and the files made ahead
  commit_outcomes& outcomes;
  own_packets& own;      // knows each file before it is named or marked
};

// A packet's new header, written in place, and its time of last change
// given back: the packet becomes its rewritten copy without a byte of its
// mail being moved. The header is one write within the first block, so it
// is the old one or the new one, never a mix.
enum class header_rewrite { done, not_written, written_not_finished };
header_rewrite rewrite_header(Env& env, File& packet,
                              const packet_header& header,
                              const std::string& path, const timespec& time,
                              std::string* why);

// Takes a packet done with; a full commit's worth starts the next step.
void add_finished_packet(commit_queue& q, const commit_tools& t,
                         finished_packet&& f);
// One step of the commits (see above); spare files are made after its sync
// for the packets to come when `more_to_come`. A sync that fails leaves the
// packets it covered as they came, without their error packets, to be
// examined again.
void commit_step(commit_queue& q, const commit_tools& t, bool more_to_come);
// The steps of the commits until no packet is left, then the spare files
// removed: at the end of the pass and at the stop.
void commit_packets(commit_queue& q, const commit_tools& t);
// At a stop that cannot finish them (memory ran out): their error packets
// go and the packets stay as they came, to be examined again. Calls
// nothing that may allocate but the removals.
void drop_finished_packets(commit_queue& q, Env& env, PacketWriter& writer);

}  // namespace vyx

#endif  // VYX_OUTBOUND_COMMIT_H_
