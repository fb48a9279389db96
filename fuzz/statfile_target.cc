// Fuzz target: a statistics file of arbitrary bytes as each of the three
// programs reads it. vyx: loaded into the node table and written back
// unchanged, then a whole run over a bad message, which keeps every other
// node's record; vyx-sort: sorted, or refused with the file left as it was;
// vyx-rpt: printed as the table and as tab-separated values, the file
// untouched. A file of the wrong size ends vyx
// with code 32, and vyx-sort and vyx-rpt with code 1, the file as it was
// and no report printed.
#include <algorithm>
#include <array>
#include <tuple>

#include "common/statfile.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/targets.h"
#include "tests/support/packet_builder.h"
#include "vyx-rpt/report.h"
#include "vyx-sort/sort.h"
#include "vyx/stats/node_table.h"
#include "vyx/stats/stats_file.h"

namespace vyx::fuzzing {
namespace {

// A record as its eighteen words: compared without memcmp, which
// libFuzzer would trace at every call.
using record = std::array<uint16_t, node_stat_fields>;
using record_bytes = std::vector<record>;

bool right_size(const std::string& file) {
  return file.size() >= stat_header_size &&
         (file.size() - stat_header_size) % node_stat_size == 0;
}

record_bytes records_of(const std::string& file) {
  record_bytes r;
  for (size_t at = stat_header_size; at + node_stat_size <= file.size();
       at += node_stat_size) {
    node_stat n =
        decode_node_stat(reinterpret_cast<const uint8_t*>(file.data() + at));
    record words;
    for (size_t i = 0; i < node_stat_fields; ++i)
      words[i] = node_stat_field(n, i);
    r.push_back(words);
  }
  return r;
}

record_bytes sorted(record_bytes r) {
  std::sort(r.begin(), r.end());
  return r;
}

node_stat decoded(const record& words) {
  node_stat n;
  n.zone = words[0], n.net = words[1], n.node = words[2], n.point = words[3];
  for (size_t i = 0; i < stat_counter_count; ++i) n.counters[i] = words[4 + i];
  return n;
}

// vyx's reader and writer: what was read whole is written back whole.
void through_vyx_tables(const std::string& file) {
  testing::MemoryDisk disk;
  disk.put("Vyx.Sta", file);
  node_table table;
  stat_header header;
  calendar_time start{0, 0, 0, 1, 0, 126, 4, 0, 0};
  stats_read_result r = read_statistics(disk, "Vyx.Sta", start, table, header);
  if (!right_size(file)) {
    if (r.status != stats_read_status::wrong_size)
      fail("a file of " + std::to_string(file.size()) + " bytes was taken");
    return;
  }
  if (r.status != stats_read_status::loaded)
    fail("a whole file was not loaded");
  stats_write_result w = write_statistics(disk, "Out.Sta", table, header);
  if (!w.ok()) fail("the table could not be written back");
  std::string out = disk.contents("Out.Sta");
  if (out.compare(0, stat_header_size, file, 0, stat_header_size) != 0)
    fail("the header changed on its way through the table");
  if (sorted(records_of(out)) != sorted(records_of(file)))
    fail("the records changed on its way through the table");
}

// A whole run over one bad message from 2:200/5: every other record stays.
void through_vyx_run(const std::string& file) {
  testing::MemoryDisk disk;
  prepare_disk(disk, every_check_config(false));
  disk.put("Vyx.Sta", file);
  testing::PacketBuilder p;
  p.message(testing::echo_message("FIDO.TEST", "No origin, no date.\r"))
      .terminator();
  disk.put("inbound/mail.pkt", p.bytes());
  int code = run_vyx_on(disk);
  std::string after = disk.contents("Vyx.Sta");
  if (!right_size(file)) {
    if (code != 32 || after != file)
      fail("a file of the wrong size: code " + std::to_string(code),
           log_tail(disk));
    return;
  }
  if (code != 0) fail("exit code " + std::to_string(code), log_tail(disk));
  record_bytes kept = records_of(after);
  std::sort(kept.begin(), kept.end());
  for (const record& rec : records_of(file)) {
    node_stat n = decoded(rec);
    if ((n.zone == 0 && n.net == 0 && n.node == 0 && n.point == 0) ||
        (n.zone == 2 && n.net == 200 && n.node == 5 && n.point == 0))
      continue;  // the sender's, or its place when it has no address
    if (!std::binary_search(kept.begin(), kept.end(), rec))
      fail("the record of " + std::to_string(n.zone) + ":" +
               std::to_string(n.net) + "/" + std::to_string(n.node) + "." +
               std::to_string(n.point) + " is lost",
           log_tail(disk));
  }
  if (kept.size() != records_of(file).size() &&
      kept.size() != records_of(file).size() + 1)
    fail("the run left " + std::to_string(kept.size()) + " records of " +
             std::to_string(records_of(file).size()),
         log_tail(disk));
}

void through_vyx_sort(const std::string& file) {
  testing::MemoryDisk disk;
  disk.put("Vyx.Sta", file);
  int code = sort_tool::run_vyx_sort(
      disk, {"Vyx.Sta", "-info", "+zone", "+net", "+node", "+point"},
      [] { return -1; });
  std::string after = disk.contents("Vyx.Sta");
  if (!right_size(file)) {
    if (code != 1 || after != file)
      fail("vyx-sort on a file of the wrong size: code " + std::to_string(code),
           disk.err);
    return;
  }
  if (code != 0) fail("vyx-sort: code " + std::to_string(code), disk.err);
  if (after.compare(0, stat_header_size, file, 0, stat_header_size) != 0)
    fail("vyx-sort changed the header");
  record_bytes out = records_of(after);
  if (sorted(out) != sorted(records_of(file)))
    fail("vyx-sort changed the records");
  auto key = [](const node_stat& n) {
    return std::make_tuple(-int{n.counters[counter_info]}, n.zone, n.net,
                           n.node, n.point);
  };
  for (size_t i = 1; i < out.size(); ++i)
    if (key(decoded(out[i - 1])) > key(decoded(out[i])))
      fail("vyx-sort left record " + std::to_string(i + 1) + " out of order");
}

// The table, and the same figures as tab-separated values: whatever the
// header's times hold, a header line, a row per record, the totals and the
// period, every row of them with every column.
void through_vyx_rpt(const std::string& file) {
  for (bool tsv : {false, true}) {
    testing::MemoryDisk disk;
    disk.put("Vyx.Sta", file);
    std::vector<std::string> args{"Vyx.Sta"};
    if (tsv) args.insert(args.begin(), "--tsv");
    int code = report_tool::run_vyx_rpt(disk, args);
    if (!right_size(file)) {
      if (code != 1 || !disk.out.empty())
        fail(
            "vyx-rpt on a file of the wrong size: code " + std::to_string(code),
            disk.out);
    } else if (code != 0) {
      fail("vyx-rpt: code " + std::to_string(code), disk.err);
    } else if (tsv) {
      size_t lines = 0, tabs = 0;
      for (char c : disk.out) {
        if (c == '\n') {
          if (tabs != 29) fail("vyx-rpt --tsv: a row without 30 columns");
          ++lines;
          tabs = 0;
        }
        tabs += c == '\t';
      }
      if (disk.out.empty() || disk.out.back() != '\n' ||
          lines != 3 + (file.size() - stat_header_size) / node_stat_size)
        fail("vyx-rpt --tsv: not a row per record, the totals and the period",
             disk.out);
    }
    if (disk.contents("Vyx.Sta") != file) fail("vyx-rpt changed the file");
    if (disk.all_files().size() != 1) fail("vyx-rpt made a file");
  }
}

}  // namespace

int statfile_target(const uint8_t* data, size_t size) {
  const std::string file = as_string(data, size);
  through_vyx_tables(file);
  through_vyx_run(file);
  through_vyx_sort(file);
  through_vyx_rpt(file);
  return 0;
}

}  // namespace vyx::fuzzing
