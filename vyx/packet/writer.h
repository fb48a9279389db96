// The buffered writer of the rewritten and error packets: names and creates
// a packet file on the first write, puts the header in front, collects data
// in the record's 65 500-byte buffer, and on closing adds the end mark, syncs
// and gives the file the incoming packet's time. A file is written under a
// temporary name and only takes a packet name once complete. Composed
// messages reach a packet through a message_sink and the message writers.
// Passed messages are kept in place while they can be (keep_message).
#ifndef VYX_PACKET_WRITER_H_
#define VYX_PACKET_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vyx {

class Env;
struct Context;
struct message_view;
struct packet_file;
struct PacketState;
struct spare_file;
struct taken_names;

// At most this many names are tried for one new packet file.
constexpr unsigned max_name_trials = 4096;

// The numbered names the inbound holds now, for the names of the files the
// pass will make; not known when the directory cannot be listed.
taken_names list_taken_names(Env& env, const std::string& inbound);

// Creates a new file under a fresh "%08lX.Tmp" name in Mail.Inbound (or
// takes a spare file, under its own temporary name, for it); marks
// the record failed (and says why in the log) when none can be created.
void open_outgoing_packet_file(Context& cx, packet_file& file);
void write_bytes(Context& cx, const void* data, uint16_t length,
                 packet_file& file);

// Copies a message of the incoming packet, the one at the packet pass's
// current offset, into the rewritten packet. While the copy so far would be
// the incoming packet's own bytes it only notes how far they reach; a
// message that is not wholly in the file (its NUL supplied by the reader)
// has the messages before it written out first, read again from the file.
void keep_message(Context& cx, const message_view& m);
// Writes out the messages kept in place so far, read again from the
// incoming packet, into a new rewritten packet: for the packet whose copy
// cannot be the packet itself.
void write_kept_messages(Context& cx);

// Where a composed message goes: the error packet (packet_sink), or a
// string in a test. The composers write only through it and the writers
// below, so they never need the whole run's state.
class message_sink {
 public:
  virtual ~message_sink() = default;
  // Appends the bytes as they are.
  virtual void write(const void* data, uint16_t length) = 0;

  // Bytes of the message being written since its header began: each header
  // writer sets it to 0, the writers below add what they wrote, and the
  // composers compare it with Message.Length to split long messages. Wider
  // than any message, so one overlong line cannot wrap it.
  uint32_t structure_length = 0;
};

// The sink over an outgoing packet: the bytes go through write_bytes, so
// the packet file is created with its header on the first of them.
class packet_sink : public message_sink {
 public:
  packet_sink(Context& cx, packet_file& file) : cx_(cx), file_(file) {}
  void write(const void* data, uint16_t length) override;

 private:
  Context& cx_;
  packet_file& file_;
};

// The message writers; each adds what it wrote to the sink's
// structure_length. Formats into scratch space of its own, never `w`, and
// writes nothing for an empty result.
void write_formatted_string(message_sink& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The text and its NUL (one NUL for an empty text).
void write_full_string(message_sink& out, const char* text);
// The text without its NUL; nothing for an empty text.
void write_string(message_sink& out, const char* text);
// The bytes; nothing for length 0.
void write_structure(message_sink& out, const void* data, uint16_t length);

// Finishes the file if it is open: end mark, remaining data, sync (unless
// the caller syncs it later), close, and the incoming packet's time when
// that is open. Afterwards `complete` tells whether all of it succeeded. A
// failed record is closed and its temporary file removed.
void close_outgoing_packet_file(Context& cx, packet_file& file,
                                bool sync = true);
// Gives `target` the time of last change of `source`.
bool set_file_time(Context& cx, const std::string& target,
                   const std::string& source, std::string* err);

// Gives a complete error packet its "%08lX.Pkt" name without ever replacing
// a file; false (logged, record failed) when no name could be taken.
bool publish_error_packet(Context& cx, packet_file& file);
// The same for a closed file under the temporary name `temp`, named from
// `number` first: its packet name in `name`; false (logged, the file
// removed) when none.
bool take_packet_name(Context& cx, const std::string& temp, uint32_t number,
                      std::string* name);
// The packet name formed from `number`, the one take_packet_name tries first.
std::string packet_name_of(Context& cx, uint32_t number);

// Spare files (see spare_file): names for as many as new packet files were
// opened since the last call, to be made by make_spare_files; then those
// made, ready to be taken; and at the end the ones left, removed.
void ask_for_spare_files(Context& cx);
// On the sync's thread: creates each file asked for; one that cannot be
// made is left out, and memory that runs out ends the making.
void make_spare_files(Env& env, std::vector<spare_file>& spares);
void take_spare_files(PacketState& p);
void remove_spare_files(Context& cx);
// Closes the record if open and removes whatever was written for the
// current packet.
void discard_outgoing_packet_file(Context& cx, packet_file& file);
// Forgets the current packet's file: the record is ready for the next one.
void reset_outgoing_packet_file(packet_file& file);

// Called by shutdown: finishes the packets that wait for the commits, and
// throws away the rewritten and error packets of a packet the stop
// interrupted (its incoming packet stays as it was).
void finish_packets_on_stop(Context& cx);
// Called by shutdown after the error-statistics netmail: closes the error
// packet that holds it and gives it its packet name.
void publish_last_error_packet(Context& cx);

}  // namespace vyx

#endif  // VYX_PACKET_WRITER_H_
