// Test support: statistics files built and taken apart in tests, and the
// paths of the two built tools.
#ifndef TESTS_SUPPORT_STAT_FILES_H_
#define TESTS_SUPPORT_STAT_FILES_H_

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/statfile.h"

namespace vyx::testing {

inline node_stat make_node(uint16_t zone, uint16_t net, uint16_t node,
                           uint16_t point,
                           std::initializer_list<uint16_t> counters = {}) {
  node_stat n;
  n.zone = zone;
  n.net = net;
  n.node = node;
  n.point = point;
  size_t i = 0;
  for (uint16_t c : counters) n.counters[i++] = c;
  return n;
}

inline std::string stat_file_bytes(const stat_header& h,
                                   const std::vector<node_stat>& records) {
  std::string bytes(stat_header_size + records.size() * node_stat_size, '\0');
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  encode_stat_header(h, p);
  for (size_t i = 0; i < records.size(); ++i)
    encode_node_stat(records[i], p + stat_header_size + i * node_stat_size);
  return bytes;
}

// The header of a file's bytes (at least 56 of them).
inline stat_header stat_file_header(const std::string& bytes) {
  return decode_stat_header(reinterpret_cast<const uint8_t*>(bytes.data()));
}

inline std::vector<node_stat> stat_file_records(const std::string& bytes) {
  std::vector<node_stat> records;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t at = stat_header_size; at + node_stat_size <= bytes.size();
       at += node_stat_size)
    records.push_back(decode_node_stat(p + at));
  return records;
}

// The counters of one node in a statistics file's bytes; all 0 when the
// file has no record of it.
inline std::vector<uint16_t> node_counters(const std::string& bytes,
                                           uint16_t zone, uint16_t net,
                                           uint16_t node, uint16_t point) {
  for (const node_stat& n : stat_file_records(bytes))
    if (n.zone == zone && n.net == net && n.node == node && n.point == point)
      return {n.counters, n.counters + stat_counter_count};
  return std::vector<uint16_t>(stat_counter_count, 0);
}

// A header whose every field differs, so a field out of place shows.
inline stat_header sample_header() {
  stat_header h;
  h.period_start = {5, 4, 3, 2, 0, 126, 5, 1, 0};  // Fri, Jan 02, 2026 03:04:05
  h.period_end = {59, 58, 23, 31, 11, 126, 4, 364, 1};  // Thu, Dec 31, 2026
  h.bytes = 3000000000u;
  h.messages = 70000;
  h.bad_messages = 12;
  h.packets = 34;
  h.bad_packets = 2;
  h.runs = 7;
  h.failed_runs = 1;
  h.seconds = 95;
  return h;
}

// The built tools (VYX_SORT_BIN and VYX_RPT_BIN override the build's own;
// a test that runs them is built with the defaults defined).
inline std::string tool_path(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  return v && *v ? v : fallback;
}

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_STAT_FILES_H_
