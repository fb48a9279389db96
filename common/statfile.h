// The statistics file, shared by Vyx, Vyx-Sort and Vyx-Rpt: its records as
// exact little-endian byte layouts (a 56-byte header, then 36-byte node
// records, no padding), encoded and decoded field by field so the layout
// never depends on the compiler; and the file helpers all three need:
// reading a whole file with its size checked and every read error caught,
// and replacing it atomically so a failure never loses the old file.
#ifndef COMMON_STATFILE_H_
#define COMMON_STATFILE_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "common/env.h"

namespace vyx {

// A broken-down local time as the statistics file stores it: nine signed
// 16-bit values, in this order.
struct calendar_time {
  int16_t second;
  int16_t minute;
  int16_t hour;
  int16_t day_of_month;  // 1-31
  int16_t month;         // 0-11
  int16_t year;          // years since 1900
  int16_t day_of_week;   // 0 = Sunday
  int16_t day_of_year;   // 0-365
  int16_t daylight_saving;

  bool operator==(const calendar_time&) const = default;
};

calendar_time to_calendar_time(const std::tm& tm);

// The fourteen counters of a node record, in the record's order: what was
// done about a node's bad messages (info to uninf), then its failures by
// kind (datetime to path). Named as the sort keys name them.
enum stat_counter : uint8_t {
  counter_info,
  counter_delete,
  counter_save,
  counter_block,
  counter_uninf,
  counter_datetime,
  counter_to,
  counter_from,
  counter_subject,
  counter_body,
  counter_gated,
  counter_origin,
  counter_seenby,
  counter_path,
  stat_counter_count
};

constexpr size_t calendar_time_size = 18;
constexpr size_t stat_header_size = 56;
constexpr size_t node_stat_size = 36;
// A node record is this many 16-bit words: the address, then the counters.
constexpr size_t node_stat_fields = 18;
// Records are read in blocks of at most this many (65 484 bytes, the
// largest block under 64 KiB).
constexpr size_t stat_block_records = 1819;

// The totals of the statistics period.
struct stat_header {
  calendar_time period_start{};
  calendar_time period_end{};  // when the last run that wrote the file stopped
  uint32_t bytes = 0;          // packet bytes processed
  uint32_t messages = 0;
  uint16_t bad_messages = 0;
  uint16_t packets = 0;
  uint16_t bad_packets = 0;  // packets found damaged
  uint16_t runs = 0;
  uint16_t failed_runs = 0;  // runs that stopped with a code other than 0
  uint16_t seconds = 0;      // processing time of all runs

  bool operator==(const stat_header&) const = default;
};

// One sending node's counters. All counters wrap round at 65536.
struct node_stat {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  uint16_t counters[stat_counter_count] = {};

  bool operator==(const node_stat&) const = default;
};

// The record's 16-bit word `field` (0 to 17: zone, net, node, point, then
// the counters), as the sort keys number them.
uint16_t node_stat_field(const node_stat& n, size_t field);

void encode_stat_header(const stat_header& h, uint8_t* out);  // 56 bytes
stat_header decode_stat_header(const uint8_t* in);
void encode_node_stat(const node_stat& n, uint8_t* out);  // 36 bytes
node_stat decode_node_stat(const uint8_t* in);

// Reads from f until n bytes are in or the file ends; *got is what came.
// False on a read error (the system's reason in *err).
bool read_fully(File& f, void* data, size_t n, size_t* got, std::string* err);

enum class stat_read_status {
  ok,
  cannot_open,  // open_read failed: *reason says why
  wrong_size,   // not 56 bytes plus a whole number of 36-byte records
  read_error,   // a read failed, or the file ended early, after the open
};

struct stat_read_result {
  stat_read_status status = stat_read_status::ok;
  uint32_t records = 0;  // the file's record count, once its size is known
  std::string reason;    // the system's text for cannot_open and read_error
};

// Receives the records of one block, in file order; blocks come in file
// order, each at most stat_block_records long.
using stat_block_sink = std::function<void(const node_stat* records, size_t n)>;

// Told the file's record count once its size is known to be right, before
// anything is read.
using stat_count_sink = std::function<void(uint32_t records)>;

// Reads a statistics file whole: checks its size, decodes the header into
// *header and hands the records to `sink` block by block. Nothing is given
// to the sinks before the size is known to be right; on a read error the
// blocks already given are all the caller has, and it must not take them
// for the whole file.
stat_read_result read_stat_file(Env& env, const std::string& path,
                                stat_header* header,
                                const stat_block_sink& sink,
                                const stat_count_sink& on_count = nullptr);

// What all three programs say of a file that is not 56 bytes plus whole
// 36-byte records.
std::string incorrect_format_message(const std::string& path);

enum class replace_status {
  ok,
  cannot_create,  // the temporary file could not be made
  failed,         // a write, the sync, the close or the rename failed
};

struct replace_result {
  replace_status status = replace_status::ok;
  std::string reason;  // the system's text
};

// The file `path` stands for at last: `path` itself, or, when it is a
// symbolic link, the name its links lead to (a relative link read from the
// link's own directory), whether a file is there or not. False, with the
// reason, when the links go round in a circle.
bool follow_links(Env& env, const std::string& path, std::string* target,
                  std::string* err);

// The write buffer of the statistics file.
constexpr size_t stat_write_buffer_size = 65500;

// Makes `contents` the new file `path`: written, in pieces of
// stat_write_buffer_size bytes, into a temporary file created exclusively
// beside it, synced and closed, then renamed over `path`. Only when every
// step has succeeded does `path` change; otherwise the temporary file is
// removed and the old file is left byte for byte as it was. A symbolic link
// is followed (follow_links): the file it leads to is replaced, beside
// itself, and the link stays. The new file keeps the old one's permission
// bits and, where the process may give them, its owner and group.
replace_result replace_file(Env& env, const std::string& path,
                            std::string_view contents);

// A file kept beside the statistics file `stat_file`, out of the mailer's
// reach: its name with `extension` for its own ("Vyx.Sta", "Bdl":
// "Vyx.Bdl"), and "Vyx." with it in the current directory without one.
std::string beside_statistics_file(const char* stat_file,
                                   const char* extension);

}  // namespace vyx

#endif  // COMMON_STATFILE_H_
