// The commits of the packets rewritten in place: a packet done with but for
// its last steps waits here with its error packet, closed but not yet on
// disk. Each step is one sync of the file system: the error packets of the
// packets done with since the step before go to disk, then take their
// packet names, then those names go to disk, and only then are the packets'
// new headers written. So a stop of the machine never leaves a packet
// marked as examined whose notices did not reach the disk, and the disk
// works, on a thread of its own, while the next packets are read.
#ifndef VYX_PACKET_COMMIT_H_
#define VYX_PACKET_COMMIT_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/env.h"
#include "vyx/log/log.h"
#include "vyx/packet/packet.h"
#include "vyx/packet/writer.h"

namespace vyx {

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

#endif  // VYX_PACKET_COMMIT_H_
