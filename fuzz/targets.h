// The six fuzz targets, each one input through the real code on a machine
// in memory. libFuzzer calls them through fuzz/libfuzzer_main.cc; the
// corpus test of the normal build feeds them the committed corpus and every
// finding kept as a regression case. Each returns 0, and throws
// property_failure when what it checks does not hold.
#ifndef FUZZ_TARGETS_H_
#define FUZZ_TARGETS_H_

#include <cstddef>
#include <cstdint>

namespace vyx::fuzzing {

// The input is a packet file, run through the whole pass twice (a strict
// and a tolerated packet ending) with every check on.
int packet_target(const uint8_t* data, size_t size);
// The input is a configuration file and the indirect files "1", "2", ...,
// separated by file_separator, for a whole run over a small inbound.
int config_target(const uint8_t* data, size_t size);
// The input is a template, file_separator, and one packed message.
int template_target(const uint8_t* data, size_t size);
// The input is a statistics file for vyx, vyx-sort and vyx-rpt.
int statfile_target(const uint8_t* data, size_t size);
// The input is a bundle in the inbound, unpacked on a machine in memory.
int bundle_target(const uint8_t* data, size_t size);
// The input is a nodelist, read in pieces, through the Env and by a run.
int nodelist_target(const uint8_t* data, size_t size);

struct target_entry {
  const char* name;  // the folder of its corpus and regression cases
  int (*run)(const uint8_t*, size_t);
};
inline constexpr target_entry all_targets[] = {
    {"packet", packet_target},
    {"config", config_target},
    {"template", template_target},
    {"statfile", statfile_target},
    {"bundle", bundle_target},
    {"nodelist", nodelist_target},
};

}  // namespace vyx::fuzzing

#endif  // FUZZ_TARGETS_H_
