// Fuzz target: packet bytes through the whole pass (reader, every check
// with the letters IS, disposition, composers, writers, the statistics at
// the stop), three times: with each half of the yes/no settings (the
// second also tolerating bad endings), and once more on a disk that fills
// up at a point the input decides. Whatever the bytes, no message of the
// packet is lost or altered, every packet the run creates reads back
// well-formed and no temporary file is left; the run ends with code 0, on
// the full disk also with 34 (a packet not written) or 35 (no statistics).
#include "fuzz/fuzz_support.h"
#include "fuzz/targets.h"

namespace vyx::fuzzing {
namespace {

// FNV-1a: where the disk fills up, the same for the same input.
uint64_t hash_of(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

int packet_target(const uint8_t* data, size_t size) {
  const std::string packet = as_string(data, size);
  for (int run = 0; run < 3; ++run) {
    const bool other_half = run == 1, full_disk = run == 2;
    testing::MemoryDisk disk;
    prepare_disk(disk, every_check_config(other_half));
    disk.put("inbound/fuzz.pkt", packet);
    // Room for the copy and some of the error packets, or less.
    const long room =
        full_disk ? static_cast<long>(hash_of(packet) % (2 * size + 4096)) : -1;
    disk.space_left = room;
    int code = run_vyx_on(disk);
    std::string which =
        full_disk    ? " (disk full after " + std::to_string(room) + " bytes)"
        : other_half ? " (other half of the settings)"
                     : "";
    bool failed_write = full_disk && (code == 34 || code == 35);
    if (code != 0 && !failed_write)
      fail("exit code " + std::to_string(code) + which, log_tail(disk));
    check_packet_kept(disk, "inbound", "fuzz.pkt", packet, other_half, 2);
    // A packet with a header, not marked as ours, that is left exactly as
    // it was after a run that ended 0 was neither examined nor set aside.
    if (code == 0 && packet.size() >= 60 &&
        static_cast<uint8_t>(packet[24]) != 0xA3 &&
        disk.contents("inbound/fuzz.pkt") == packet)
      fail("the packet is left as it was, yet the run ended 0" + which,
           log_tail(disk));
    check_created_packets(disk, "inbound", {});
    check_stat_file(disk, "Vyx.Sta");
    if (!failed_write && !disk.is_file("Vyx.Sta"))
      fail("no statistics file" + which, log_tail(disk));
  }
  return 0;
}

}  // namespace vyx::fuzzing
