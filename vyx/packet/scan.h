// The inbound packet pass: listing the packets, judging each one's header,
// reading its messages one by one and handing each to the disposition, and
// replacing the packet or setting it aside. The inbound buffer's refill is
// vyx/packet/buffer.h.
#ifndef VYX_PACKET_SCAN_H_
#define VYX_PACKET_SCAN_H_

#include <cstdint>
#include <string>

namespace vyx {

struct Context;
class File;

void process_packets(Context& cx);
// Lists the *.pkt files of Mail.Inbound, hidden ones left out, last listed
// first.
void build_packet_filename_list(Context& cx);
void process_packet(Context& cx, const char* path);
// Finishes every packet that waits for the commits (a packet done with but
// whose error packet is not yet on disk under its name, or whose header is
// not yet written): the steps of the commits until none is left. Called at
// the end of the pass and at the stop.
void commit_packets(Context& cx);
// At a stop that cannot finish them: their error packets go and the packets
// stay as they came, to be examined again.
void drop_finished_packets(Context& cx);

// The record of Vyx's own packets: read and opened for appending before
// the pass (a failure is logged), and written afresh at the stop (a
// failure is logged and ends the run with code 35).
void open_own_record(Context& cx);
void close_own_record(Context& cx);

// The file's size in bytes; 0 when there is no file or it cannot be told.
// Packets over 2 GiB exist: the size is unsigned 64-bit.
uint64_t get_file_size(File* file);

}  // namespace vyx

#endif  // VYX_PACKET_SCAN_H_
