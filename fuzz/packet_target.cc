// Fuzz target: packet bytes through the whole pass (reader, every check
// with the letters IS, disposition, composers, writers, the statistics at
// the stop). Whatever the bytes, the run ends with code 0, no message of
// the packet is lost or altered, and every packet it creates reads back
// well-formed.
#include "fuzz/fuzz_support.h"
#include "fuzz/targets.h"

namespace vyx::fuzzing {

int packet_target(const uint8_t* data, size_t size) {
  const std::string packet = as_string(data, size);
  for (bool lenient : {false, true}) {
    testing::MemoryDisk disk;
    prepare_disk(disk, every_check_config(lenient));
    disk.put("inbound/fuzz.pkt", packet);
    int code = run_vyx_on(disk);
    if (code != 0)
      fail("exit code " + std::to_string(code) +
               (lenient ? " (tolerated ending)" : ""),
           log_tail(disk));
    check_packet_kept(disk, "inbound", "fuzz.pkt", packet, lenient, 2);
    check_created_packets(disk, "inbound", {});
    check_stat_file(disk, "Vyx.Sta");
    if (!disk.is_file("Vyx.Sta")) fail("no statistics file", log_tail(disk));
  }
  return 0;
}

}  // namespace vyx::fuzzing
