// The listing of the inbound: the packets to examine, in the order of the
// pass, and every name the inbound held (for the record of own packets).
#ifndef VYX_INBOUND_LISTING_H_
#define VYX_INBOUND_LISTING_H_

#include <string>
#include <vector>

#include "common/env.h"
#include "vyx/log/log.h"

namespace vyx {

struct inbound_listing {
  bool read = false;                // false: logged, the run must fail
  std::vector<std::string> names;   // every regular file's name
  std::vector<std::string> packets;  // paths, in processing order
};

// Lists the *.pkt files of `inbound` (hidden ones left out), last listed
// first; then those named in `made` (files this run made, in the order it
// made them), in that order, wherever the directory put them: where a
// file system puts a new name only it knows, and a trial, which makes
// none there, takes them in the same order. An inbound that cannot be
// read, or is not there, is logged at level 0: it may hold mail, or be a
// wrong path.
inbound_listing build_packet_filename_list(
    Env& env, Log& log, const std::string& inbound,
    const std::vector<std::string>& made = {});

}  // namespace vyx

#endif  // VYX_INBOUND_LISTING_H_
