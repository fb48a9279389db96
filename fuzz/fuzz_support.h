// What the fuzz targets share: a failed property (reported and thrown, so
// libFuzzer keeps the input as a crash and the corpus test names it), the
// split of one input into several files, a whole run of vyx on a machine
// in memory, the configuration with every check on, and the checks that
// nothing was lost.
#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/memory_disk.h"

namespace vyx::fuzzing {

// A property that did not hold. Thrown, never caught by the targets: under
// libFuzzer it ends the process and the input is kept.
struct property_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reports on standard error, with `context` (a log, say), and throws.
[[noreturn]] void fail(const std::string& what,
                       const std::string& context = "");

// Splits an input at every `separator`; at most `max_parts` parts (the
// last takes the rest).
std::vector<std::string> split(const uint8_t* data, size_t size,
                               const std::string& separator, size_t max_parts);

// Separates the files of one input. It begins with Ctrl-Z, which ends a
// configuration or template file anyway, so nothing a file could hold is
// lost to it.
inline const std::string file_separator = "\x1A@@";

// The date of the machine in memory (2026-01-01 00:00:00 UTC) as a
// message's dateTime: seeds made with it pass the date checks.
inline const std::string fuzz_date_time = "01 Jan 26  00:00:00";

// A configuration with every check on with the letters IS (the nodelist's
// too, over nodelist_sample), no limit to the information messages, the error statistics as a netmail, a statistics
// file, Log.Level 4, the inbound "inbound", and an area section of its own
// for FIDO.TEST (the shortest Message.Length, so information messages and
// saved copies are split). `other_half` turns every yes/no setting that is
// no check the other way, tolerates bad packet endings and addresses the
// notices to the listed sysop, so that two runs see both sides of each.
std::string every_check_config(bool other_half);

// A template that uses every &-token.
extern const char* const every_token_template;

// The nodelist of the machine in memory: a line of each kind, listing
// 2:200/5 (the seeds' sender) and a few nodes beside it.
extern const char* const nodelist_sample;

// The machine every target starts from: Vyx.Cfg, Pass.Tpl, Delete.Tpl and
// NODELIST.001 in the current directory and an empty inbound directory.
void prepare_disk(testing::MemoryDisk& disk, const std::string& config);

// One run of vyx with "-cVyx.Cfg" on `disk`; its exit code.
int run_vyx_on(testing::MemoryDisk& disk);

// `original`, the packet `dir/name` as it was before a run of vyx that
// ended with code 0 or stopped in any orderly way, is not lost: it is
// still there unchanged (skipped, or left as it was), set aside whole
// under its .Bad name, or replaced by a copy whose header is the packet's
// own marked 0xA3 (a zero origin zone given `system_zone`) and whose
// messages are the packet's, byte for byte, up to a rest that cannot hold
// mail (shorter than the smallest message, or zero bytes only); with a
// tolerated ending a text cut off may have been given its NUL. A packet
// without mail may be gone.
void check_packet_kept(const testing::MemoryDisk& disk, const std::string& dir,
                       const std::string& name, const std::string& original,
                       bool lenient, uint16_t system_zone);

// Every packet file vyx created in `dir` (eight hexadecimal digits and
// ".Pkt", not among `before`) reads back well-formed, marked 0xA3; no
// temporary file is left.
void check_created_packets(const testing::MemoryDisk& disk,
                           const std::string& dir,
                           const std::vector<std::string>& before);

// The statistics file, when there, is a header and whole records.
void check_stat_file(const testing::MemoryDisk& disk, const std::string& path);

// The end of the log, for a report.
std::string log_tail(const testing::MemoryDisk& disk);

std::string as_string(const uint8_t* data, size_t size);

}  // namespace vyx::fuzzing

#endif  // FUZZ_FUZZ_SUPPORT_H_
