// The inbound packet pass: the road of one packet from its header through
// its messages to its replacement by the rewritten copy, its .Bad name, or
// its wait for the commits; and what each packet adds to the run, counted
// once it is done with. The listing, the packet rules, the message loop and
// the commits have files of their own.
#ifndef VYX_RUN_PASS_H_
#define VYX_RUN_PASS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/env.h"
#include "vyx/config/settings.h"
#include "vyx/log/log.h"
#include "vyx/run/disposition.h"
#include "vyx/outbound/commit.h"
#include "vyx/inbound/own_packets.h"
#include "vyx/inbound/packet.h"
#include "vyx/outbound/writer.h"
#include "vyx/run/run.h"
#include "vyx/stats/stats_file.h"

namespace vyx {

// The packets of the pass: the one being read, its rewritten and error
// packets, those waiting for the commits, the record of own packets, and
// the composers' work buffer. What holds for one packet alone is a local of
// its turn.
struct PacketState {
  packet_file incoming_packet_file;
  packet_file outgoing_packet_file;  // the rewritten packet
  packet_file outgoing_error_file;   // the error packet
  packet_header incoming_packet_header{};
  packet_header error_packet_header{};
  // What the packet being examined adds to the run, once it is done with.
  packet_tally tally;
  // The packets Vyx marked or made, kept across runs.
  own_packets own;
  commit_queue commits;
  uint8_t* w = nullptr;  // composer's work buffer, buffer_size bytes
};

// What the pass only reads: the configuration, the run's switches and
// dates, and the nodelist.
struct pass_settings {
  const ConfigState& config;
  const RunState& run;
  const nodelist* nodes = nullptr;  // the nodelist the run read; null: none
};

// The records the pass works on: its packets, its writer, the node table
// and the message being read.
struct pass_records {
  PacketState& packet;
  PacketWriter& writer;
  StatsState& stats;
  MessageState& message;
};

// The pass over the packets of the inbound, built from the few
// collaborators it uses: the machine, the log, the settings it only reads,
// the records it works on, and the tally it fills, which no one else
// writes.
class PacketPass : public commit_outcomes {
 public:
  PacketPass(Env& env, Log& log, const pass_settings& settings,
             const pass_records& records, pass_tally& tally);

  // process_packets: the record of own packets opened, the inbound listed,
  // every packet processed, and the commits finished. `made` names the
  // packets this run made before the pass (unpacked from bundles), in the
  // order it made them.
  void process_packets(const std::vector<std::string>& made = {});
  void process_packet(const std::string& path);
  // At the stop: the packets that wait for the commits are finished, and
  // what was made for a packet the stop interrupted goes (it stays as it
  // came, to be examined again).
  void finish_packets_on_stop();
  // At a stop that cannot finish them (memory ran out): nothing unfinished
  // takes a packet name, and no step allocates.
  void drop_unfinished_packets();
  // The record of own packets, written afresh at the stop; false (logged)
  // when it could not be read or written whole.
  bool close_own_record();

  // commit_outcomes
  void finished(finished_packet& f, bool fault) override;
  void left_unchanged(finished_packet& f) override;

 private:
  const std::string& inbound() const { return writer_.inbound(); }
  commit_tools tools() {
    return commit_tools{env_, log_, writer_, *this, p_.own};
  }
  void open_own_record();
  void log_header_line(bool skipping, const std::string& path, uint64_t size,
                       uint16_t prod_code);
  void count_packet(packet_tally& tally, bool notices_kept);
  void forget_packet(packet_tally& tally);
  void take_back_notices(int level, const packet_tally& tally,
                         const char* why);
  void left_unchanged(const std::string& path, packet_tally& tally);
  void give_up(const std::string& path, const std::string& published_error);
  void note_done(const std::string& path, const std::string& error_packet);
  void close_incoming();
  bool open_packet(const std::string& path, uint64_t& size);
  void unreadable(const std::string& path);
  void set_aside(const std::string& path, const packet_damage& damage,
                 uint64_t size, uint64_t offset);
  void replace_packet(const std::string& path, bool marked, bool ends_wrong);
  // A packet whose copy is the packet itself: the file open to write its
  // new header into, and its time of last change to give back.
  struct rewrite_in_place {
    std::unique_ptr<File> file;
    timespec time{};
  };
  void wait_for_commit(const std::string& path, rewrite_in_place place);
  void finish_now(const std::string& path, rewrite_in_place place);

  Env& env_;
  Log& log_;
  const ConfigState& config_;
  const RunState& run_;
  PacketState& p_;
  PacketWriter& writer_;
  StatsState& stats_;
  MessageState& message_;
  pass_tally& tally_;
  disposition_tools disposition_;
};

// The file's size in bytes; 0 when there is no file or it cannot be told.
// Packets over 2 GiB exist: the size is unsigned 64-bit.
uint64_t get_file_size(File* file);

}  // namespace vyx

#endif  // VYX_RUN_PASS_H_
