// The buffered writer of the rewritten and error packets: names and creates
// a packet file on the first write, puts the header in front, collects data
// in the record's 65 500-byte buffer, and on closing adds the end mark, syncs
// and gives the file the incoming packet's time. A file is written under a
// temporary name and only takes a packet name once complete. Composed
// messages reach a packet through a message_sink and the message writers.
// Passed messages are kept in place while they can be (keep_message).
#ifndef VYX_OUTBOUND_WRITER_H_
#define VYX_OUTBOUND_WRITER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/env.h"
#include "vyx/compose/sink.h"
#include "vyx/log/log.h"
#include "vyx/inbound/packet.h"

namespace vyx {

struct message_view;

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

// At most this many names are tried for one new packet file.
constexpr unsigned max_name_trials = 4096;

// The numbered names the inbound holds now, for the names of the files the
// pass will make; not known when the directory cannot be listed.
taken_names list_taken_names(Env& env, const std::string& inbound);

// The new packet files of a pass: their names ("%08lX.Tmp" while written,
// "%08lX.Pkt" once complete, numbered on from a number the run gives), their
// writing, and the files made ahead for them (spare_file). It logs what
// fails; a failed file is then left to its caller, who leaves its packet as
// it came.
class PacketWriter {
 public:
  PacketWriter(Env& env, Log& log) : env_(env), log_(log) {}
  PacketWriter(const PacketWriter&) = delete;
  PacketWriter& operator=(const PacketWriter&) = delete;

  // Before the first packet: the inbound the files go into, and the names
  // in it now, which no new file takes.
  void start_pass(const std::string& inbound);
  // The inbound alone, each name looked up when it is tried (for a writer
  // used outside a pass); and the names to skip, as list_taken_names
  // gives them.
  void set_inbound(const std::string& inbound) { inbound_ = inbound; }
  void set_taken(taken_names taken) { taken_ = std::move(taken); }
  const std::string& inbound() const { return inbound_; }
  // The number the next new name is formed from, which every name taken
  // moves on: the run sets it from its start's calendar time, and the
  // bundles' packets take theirs before the pass.
  uint32_t next_number() const { return next_number_; }
  void set_next_number(uint32_t number) { next_number_ = number; }

  // Creates a new file under a fresh "%08lX.Tmp" name (or takes a spare
  // file, under its own temporary name, for it); marks the record failed
  // (and says why in the log) when none can be created.
  void open_outgoing_packet_file(packet_file& file);
  void write_bytes(const void* data, uint16_t length, packet_file& file);

  // Copies the message `m` of the incoming packet `in`, which starts at
  // offset `at` of it, into the rewritten packet `out`. While the copy so
  // far would be the incoming packet's own bytes it only notes how far they
  // reach; a message that is not wholly in the file (its NUL supplied by the
  // reader) has the messages before it written out first, read again from
  // the file.
  void keep_message(const message_view& m, uint64_t at, const packet_file& in,
                    packet_file& out);
  // Writes out the messages kept in place so far, read again from the
  // incoming packet `in`, into a new rewritten packet: for the packet whose
  // copy cannot be the packet itself.
  void write_kept_messages(const packet_file& in, packet_file& out);

  // Finishes the file if it is open: end mark, remaining data, sync (unless
  // the caller syncs it later), close, and the time of `source` when that is
  // open. Afterwards `complete` tells whether all of it succeeded. A failed
  // record is closed and its temporary file removed.
  void close_outgoing_packet_file(packet_file& file, const packet_file* source,
                                  bool sync = true);

  // Asked before a file takes the packet name `target`, which it may only
  // take when this says yes (the record of own packets knows what it will
  // be); a no was logged. Without one, any free name is taken.
  using before_naming = std::function<bool(const std::string& target)>;
  // Gives a complete error packet its "%08lX.Pkt" name without ever
  // replacing a file; false (logged, record failed) when no name could be
  // taken.
  bool publish_error_packet(packet_file& file,
                            const before_naming& before = {});
  // The same for a closed file under the temporary name `temp`, named from
  // `number` first: its packet name in `name`; false (logged, the file
  // removed) when none.
  bool take_packet_name(const std::string& temp, uint32_t number,
                        std::string* name, const before_naming& before = {});
  // The packet name formed from `number`, the one take_packet_name tries
  // first.
  std::string packet_name_of(uint32_t number) const;

  // Closes the record if open and removes whatever was written for the
  // current packet.
  void discard_outgoing_packet_file(packet_file& file);

  // Spare files (see spare_file): names for as many as new packet files were
  // opened since the last call (a commit's packets at most), to be made by
  // make_spare_files alongside the sync; then those made, ready to be taken;
  // and at the end the ones left, removed.
  void ask_for_spare_files(size_t commit_batch);
  std::vector<spare_file>& spares_coming() { return spares_coming_; }
  void drop_spares_coming() { spares_coming_.clear(); }
  void take_spare_files();
  void remove_spare_files();

 private:
  std::string numbered_name(uint32_t number, const char* ext) const;
  bool name_taken(uint32_t number);
  bool reserve_packet_number(packet_file& file);
  bool start_packet_file(packet_file& file);
  bool write_full_buffer(packet_file& file);
  void mark_failed(packet_file& file, const std::string& err);
  void mark_create_failed(packet_file& file, const std::string& err);

  Env& env_;
  Log& log_;
  uint32_t next_number_ = 0;
  std::string inbound_;
  taken_names taken_;
  // Spare files: ready to be taken, and being made alongside the sync (left
  // alone until it was waited for). Those made at a step are ready from the
  // next one on, for the packets after it: enough are made that, at the rate
  // new packet files were opened since the step before, the ones ready last
  // until then; at most a commit's packets a step, and none for a run that
  // opens no new packet file.
  std::vector<spare_file> spares_;
  std::vector<spare_file> spares_coming_;
  size_t files_opened_ = 0;  // new packet files since spares were asked for
  uint32_t next_spare_number_ = 0;  // counting down from the pass's first
};

// On the sync's thread: creates each spare file asked for; one that cannot
// be made is left out, and memory that runs out ends the making.
void make_spare_files(Env& env, std::vector<spare_file>& spares);

// Forgets the current packet's file: the record is ready for the next one.
void reset_outgoing_packet_file(packet_file& file);

// The sink over an outgoing packet: the bytes go through write_bytes, so
// the packet file is created with its header on the first of them.
class packet_sink : public message_sink {
 public:
  packet_sink(PacketWriter& writer, packet_file& file)
      : writer_(writer), file_(file) {}
  void write(const void* data, uint16_t length) override;

 private:
  PacketWriter& writer_;
  packet_file& file_;
};

}  // namespace vyx

#endif  // VYX_OUTBOUND_WRITER_H_
