// Packet records: the 58-byte packet header, the 14-byte packed message
// header, and packet_file, the buffered record behind the inbound packet,
// the rewritten packet and the error packet. Also the packet pass's state.
#ifndef VYX_PACKET_PACKET_H_
#define VYX_PACKET_PACKET_H_

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/env.h"
#include "vyx/packet/own_packets.h"
#include "vyx/stats/tally.h"

namespace vyx {

constexpr uint16_t buffer_size = 65500;  // every packet buffer, not 65 536
constexpr uint8_t vyx_prod_code = 0xA3;  // marks every packet Vyx writes
constexpr size_t packet_header_size = 58;
constexpr size_t packed_message_header_size = 14;

// Field for field as FTS-0001 lays it out; encode/decode convert to and from
// the 58 little-endian bytes of the file.
struct packet_header {
  uint16_t origNode;
  uint16_t destNode;
  uint16_t year;
  uint16_t month;  // 0-11
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t baud;
  uint16_t packetType;
  uint16_t origNet;
  uint16_t destNet;
  uint8_t prodCode;
  uint8_t serialNo;
  uint8_t password[8];
  uint16_t origZone;
  uint16_t destZone;
  uint8_t fill[20];
};

struct packed_message_header {
  uint16_t messageType;
  uint16_t origNode;
  uint16_t destNode;
  uint16_t origNet;
  uint16_t destNet;
  uint16_t attribute;
  uint16_t cost;
};

// The record behind every packet file read or written.
//
// An outgoing packet is written under a temporary name that no *.Pkt search
// matches and takes its packet name only once it is complete, so a stop or a
// full disk can never leave a partial packet where a mail program looks.
// The rewritten packet is mostly never written at all: its messages are the
// incoming packet's own bytes, so the packet pass gives the incoming packet
// its new header in place (see in_place_end).
struct packet_file {
  packet_header* header = nullptr;  // written first when the file is created
  std::unique_ptr<File> stream;     // null while not open
  uint8_t* buffer = nullptr;        // buffer_size bytes, reserved at start
  uint8_t* cursor = nullptr;  // output: next free byte; input: next unread
  uint16_t count = 0;  // output: free bytes left; input: unread bytes
  std::string name;    // output: the packet's final path; input: its path

  // Output only, reset for every inbound packet.
  // The rewritten packet only: the messages passed so far still lie as they
  // are in the incoming packet, unwritten, from offset 58 up to here; 0 when
  // none was passed, or once they were written into a file of their own.
  // 64-bit, as every position in a packet: packets pass 4 GiB.
  uint64_t in_place_end = 0;
  std::string temp_name;  // the file being written ("" when none created)
  uint32_t number = 0;    // the name number temp_name was formed from
  // `number` is taken for a file not created yet (the rewritten packet kept
  // in place), to be tried first if it is created after all.
  bool number_reserved = false;
  bool created = false;   // a file was created for the current packet
  bool complete = false;  // closed without error: data, end mark, sync, time
  // Output: a create, write, flush or close failed. Input: a read failed,
  // so the data seen is not the whole packet.
  bool failed = false;
  std::string error_text;  // the system's text for the first failure
};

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

// A new packet file made ahead of need on the sync's thread (see
// commit_step): created empty under a temporary name of its own, open for
// writing. The next packet file to be created takes it instead, so the run
// does not wait for the file system to allocate a file.
struct spare_file {
  std::unique_ptr<File> file;  // none when it could not be made
  std::string temp_name;
};

// The numbers whose packet name "%08lX.Pkt" or temporary name "%08lX.Tmp"
// the inbound held when the pass began, sorted: the writer's new files skip
// them. One listing instead of a look-up on the disk for every name tried;
// a name someone takes later is still caught, by the exclusive create and by
// the rename that never replaces.
struct taken_names {
  bool known = false;  // false: no listing, each name is looked up
  std::vector<uint32_t> numbers;
};

// The packets of the pass: the one being read, its rewritten and error
// packets, those waiting for the commits, and the record of own packets.
struct PacketState {
  packet_file incoming_packet_file;
  packet_file outgoing_packet_file;  // the rewritten packet
  packet_file outgoing_error_file;   // the error packet
  packet_header incoming_packet_header{};
  packet_header error_packet_header{};
  uint64_t incoming_msg_file_offset = 0;  // of the message being read
  bool incoming_packet_grunged = false;
  bool incoming_packet_ends_wrong = false;
  uint16_t packet_prodCode = 0;
  bool ignore_to = false;
  bool ignore_from = false;
  // What the packet being examined adds to the run, once it is done with.
  packet_tally tally;
  // The packets Vyx marked or made, kept across runs.
  own_packets own;
  commit_queue commits;
};

}  // namespace vyx

#endif  // VYX_PACKET_PACKET_H_
