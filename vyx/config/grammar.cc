// Placeholder until the configuration reader lands.
#include "vyx/config/grammar.h"

#include "vyx/context.h"

namespace vyx {

void parse_config_file(Context&) {}

}  // namespace vyx
