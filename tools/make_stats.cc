// vyx-make-stats: writes a statistics file of many node records for the
// benchmarks of Vyx-Sort and Vyx-Rpt, deterministic from a seed: distinct
// addresses in file order as runs of Vyx leave them (unsorted), each with
// small counters of what its bad messages were and what was done about
// them.
//
//   vyx-make-stats FILE [--records N] [--seed S]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <tuple>

#include "common/statfile.h"
#include "tools/random.h"

namespace {

using vyx::tools::Random;

int usage() {
  std::fprintf(stderr, "usage: vyx-make-stats FILE [--records N] [--seed S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* file = argv[1];
  unsigned long records = 65535;
  uint64_t seed = 1;
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return usage();
    if (std::strcmp(argv[i], "--records") == 0)
      records = std::strtoul(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--seed") == 0)
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    else
      return usage();
  }

  vyx::stat_header h;
  std::tm start{};
  start.tm_year = 126, start.tm_mon = 0, start.tm_mday = 1, start.tm_hour = 12;
  h.period_start = vyx::to_calendar_time(start);
  h.period_end = h.period_start;
  h.runs = 100;
  std::string bytes(vyx::stat_header_size + records * vyx::node_stat_size, '\0');
  auto* out = reinterpret_cast<uint8_t*>(bytes.data());

  uint64_t bad_total = 0;
  Random r{seed};
  std::set<std::tuple<unsigned, unsigned, unsigned, unsigned>> seen;
  for (unsigned long i = 0; i < records;) {
    vyx::node_stat n;
    n.zone = static_cast<uint16_t>(1 + r.below(6));
    n.net = static_cast<uint16_t>(1 + r.below(5000));
    n.node = static_cast<uint16_t>(r.below(1000));
    n.point = static_cast<uint16_t>(r.below(4) == 0 ? 1 + r.below(50) : 0);
    if (!seen.insert({n.zone, n.net, n.node, n.point}).second) continue;
    unsigned bad = 1 + r.below(20);
    for (unsigned k = 0; k < bad; ++k)
      n.counters[vyx::counter_datetime + r.below(9)]++;
    n.counters[vyx::counter_info] = static_cast<uint16_t>(r.below(4));
    n.counters[vyx::counter_save] = static_cast<uint16_t>(r.below(bad + 1));
    n.counters[vyx::counter_block] = static_cast<uint16_t>(r.below(3));
    bad_total += bad;
    vyx::encode_node_stat(
        n, out + vyx::stat_header_size + i * vyx::node_stat_size);
    ++i;
  }
  // A period in which one message in forty was bad; the 16-bit totals are
  // kept within range.
  h.bad_messages = static_cast<uint16_t>(bad_total < 65535 ? bad_total : 65535);
  h.messages = static_cast<uint32_t>(bad_total * 40);
  h.packets = 60000;
  h.bytes = static_cast<uint32_t>(bad_total * 40 * 2000);
  vyx::encode_stat_header(h, out);
  FILE* f = std::fopen(file, "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0) {
    std::perror(file);
    return 1;
  }
  std::printf("%lu records, %zu bytes\n", records, bytes.size());
  return 0;
}
