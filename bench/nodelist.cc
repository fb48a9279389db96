// The nodelist's load: a list of NODES nodes (default 30 000) in the shape
// of the real one (zones, regions, hosts, hubs, Pvt, Hold and Down nodes,
// about 100 bytes a line with flags), written once, then read ROUNDS times
// (default 21) through the machine's Env as a run reads it at start-up:
//
//   nodelist DIR [NODES [ROUNDS]]
//
// prints the file's size, the addresses read, the median and the fastest
// load in milliseconds, and the median time of a lookup.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/env.h"
#include "vyx/nodelist/reader.h"

namespace {

std::string make_list(int nodes) {
  std::string out =
      ";A FidoNet Nodelist for Friday, January 1, 2027 -- Day number 001\r\n";
  int made = 0;
  for (int zone = 1; zone <= 4 && made < nodes; ++zone) {
    out += "Zone," + std::to_string(zone) +
           ",Zone_Coordination,Somewhere,Zone_Coordinator,-Unpublished-,300,"
           "CM,IBN\r\n";
    for (int region = 10; region < 20 && made < nodes; ++region) {
      out += "Region," + std::to_string(zone * 100 + region) +
             ",Region_Net,Somewhere,Region_Coordinator,1-555-0100,300,CM\r\n";
      for (int host = 0; host < 10 && made < nodes; ++host) {
        const int net = zone * 1000 + region * 10 + host;
        out += "Host," + std::to_string(net) +
               ",Net_Coordination,Some_City,Net_Coordinator,1-555-0101,300,CM,"
               "IBN,INA:net.example.org\r\n";
        for (int node = 1; node <= 80 && made < nodes; ++node, ++made) {
          static const char* const kinds[] = {"",    "",     "",    "Pvt",
                                              "",    "Hold", "",    "Down",
                                              "",    ""};
          const char* kind = node % 20 == 1 ? "Hub" : kinds[node % 10];
          out += std::string(kind) + "," + std::to_string(node) +
                 ",Some_Board_Name,Some_City_ST,Firstname_Lastname_" +
                 std::to_string(node) +
                 ",1-555-555-0123,33600,CM,XA,V34,IBN,INA:bbs.example.org,U,"
                 "PING\r\n";
        }
      }
    }
  }
  return out + "\x1A";
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - t)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: nodelist DIR [NODES [ROUNDS]]\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/NODELIST.001";
  const int nodes = argc > 2 ? std::atoi(argv[2]) : 30000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 21;
  const std::string list = make_list(nodes);
  std::ofstream(path, std::ios::binary) << list;

  vyx::PosixEnv env;
  std::vector<double> times;
  size_t listed = 0;
  vyx::nodelist table;
  for (int r = 0; r < rounds; ++r) {
    const auto t = std::chrono::steady_clock::now();
    vyx::nodelist_reading reading = vyx::read_nodelist(env, path);
    times.push_back(ms_since(t));
    if (!reading.read || reading.skipped != 0) {
      std::fprintf(stderr, "the list was not read whole\n");
      return 1;
    }
    listed = reading.table.size();
    table = std::move(reading.table);
  }
  std::sort(times.begin(), times.end());

  // Lookups of listed and unlisted addresses alike.
  const int lookups = 1000000;
  unsigned found = 0;
  const auto t = std::chrono::steady_clock::now();
  for (int i = 0; i < lookups; ++i) {
    const auto zone = static_cast<uint16_t>(1 + i % 4);
    const auto net =
        static_cast<uint16_t>(zone * 1000 + 100 + (i / 4) % 100);
    found += table.listed(zone, net, static_cast<uint16_t>(i % 97));
  }
  const double lookup_ns = ms_since(t) * 1e6 / lookups;
  std::printf("%d nodes, %zu bytes, %zu addresses: load median %.2f ms, "
              "fastest %.2f ms; lookup %.0f ns (%u found)\n",
              nodes, list.size(), listed, times[times.size() / 2], times[0],
              lookup_ns, found);
  return 0;
}
