// What the configuration reader works with: the machine (to open the
// files), the log (for its reports), the arena its texts and lists live
// in, the records it fills, and test mode, in which every check key's
// letters are S alone.
#ifndef VYX_CONFIG_CONFIG_READER_H_
#define VYX_CONFIG_CONFIG_READER_H_

#include <cstdint>

#include "common/env.h"
#include "vyx/config/settings.h"
#include "vyx/log/log.h"
#include "vyx/memory/memory.h"

namespace vyx {

struct config_reader {
  Env& env;
  Log& log;
  Arena& arena;
  ConfigState& config;
  const bool& test_mode;  // the run's, set by the command line
};

}  // namespace vyx

#endif  // VYX_CONFIG_CONFIG_READER_H_
