// The buffered writer of the rewritten and error packets: names and creates
// a packet file on the first write, puts the header in front, collects data
// in the record's 65 500-byte buffer, and on closing adds the end mark, syncs
// and gives the file the incoming packet's time. A file is written under a
// temporary name and only takes a packet name once complete.
#ifndef VYX_PACKET_WRITER_H_
#define VYX_PACKET_WRITER_H_

#include <cstdint>
#include <string>

namespace vyx {

struct Context;
struct packet_file;

// At most this many names are tried for one new packet file.
constexpr unsigned max_name_trials = 4096;

// Creates a new file under a fresh "%08lX.Tmp" name in Mail.Inbound; marks
// the record failed (and says why in the log) when none can be created.
void open_outgoing_packet_file(Context& cx, packet_file& file);
void write_bytes(Context& cx, const void* data, uint16_t length,
                 packet_file& file);

// The error packet's writers; each adds what it wrote to structure_length.
void write_formatted_string(Context& cx, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void write_full_string(Context& cx, const char* text);
void write_string(Context& cx, const char* text);
void write_structure(Context& cx, const void* data, uint16_t length);

// Finishes the file if it is open: end mark, remaining data, sync, close,
// and the incoming packet's time when that is open. Afterwards `complete`
// tells whether all of it succeeded. A failed record is closed and its
// temporary file removed.
void close_outgoing_packet_file(Context& cx, packet_file& file);
// Gives `target` the time of last change of `source`.
bool set_file_time(Context& cx, const std::string& target,
                   const std::string& source, std::string* err);

// Gives a complete error packet its "%08lX.Pkt" name without ever replacing
// a file; false (logged, record failed) when no name could be taken.
bool publish_error_packet(Context& cx, packet_file& file);
// Closes the record if open and removes whatever was written for the
// current packet.
void discard_outgoing_packet_file(Context& cx, packet_file& file);
// Forgets the current packet's file: the record is ready for the next one.
void reset_outgoing_packet_file(packet_file& file);

// Called by shutdown: finishes the error packet, and throws away the
// unfinished rewritten packet of a packet the stop interrupted (its
// incoming packet stays as it was).
void finish_packets_on_stop(Context& cx);

}  // namespace vyx

#endif  // VYX_PACKET_WRITER_H_
