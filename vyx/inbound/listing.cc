// The inbound's packets: regular files named *.pkt in any case, hidden ones
// passed over, in the reverse of the directory's order; the packets the run
// made itself after them, in the order it made them.
#include "vyx/inbound/listing.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "vyx/inbound/inbound_names.h"

namespace vyx {

inbound_listing build_packet_filename_list(
    Env& env, Log& log, const std::string& inbound,
    const std::vector<std::string>& made) {
  inbound_listing listing;
  std::string why;
  if (!env.list_regular_files(inbound, &listing.names, &why)) {
    // One that cannot be read may hold mail, and one that is not there is
    // most often a wrong path: the run must not look as if it had examined
    // the inbound.
    log.message(0, "\nCould not read inbound directory \"%s\": %s.\n",
                inbound.empty() ? "." : inbound.c_str(), why.c_str());
    listing.names.clear();
    return listing;
  }
  listing.read = true;
  // Hidden files are no packets, whatever their name ends with.
  auto is_packet = [](const std::string& name) {
    return name[0] != '.' && is_packet_name(name);
  };
  const std::set<std::string> made_here(made.begin(), made.end());
  std::set<std::string> listed;
  for (const std::string& name : listing.names) {
    if (made_here.count(name)) {
      listed.insert(name);
      continue;
    }
    if (is_packet(name)) listing.packets.push_back(join_path(inbound, name));
  }
  // The last listed is examined first.
  std::reverse(listing.packets.begin(), listing.packets.end());
  // Only what is still there: a packet made may have gone since.
  for (const std::string& name : made)
    if (listed.erase(name) && is_packet(name))
      listing.packets.push_back(join_path(inbound, name));
  return listing;
}

}  // namespace vyx
