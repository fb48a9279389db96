// The nodelist's table: names kept in one string, the entries sorted once.
#include "vyx/nodelist/nodelist.h"

namespace vyx {

void nodelist::add(uint16_t zone, uint16_t net, uint16_t node,
                   std::string_view sysop) {
  if (sysop.size() > nodelist_sysop_length)
    sysop = sysop.substr(0, nodelist_sysop_length);
  // Past 4 GiB of names (no real list comes near) the address is still
  // listed, without a name.
  if (names_.size() > UINT32_MAX - nodelist_sysop_length) sysop = {};
  entry e{key_of(zone, net, node), static_cast<uint32_t>(names_.size()),
          static_cast<uint8_t>(sysop.size())};
  const size_t at = names_.size();
  names_.append(sysop);
  std::replace(names_.begin() + static_cast<std::ptrdiff_t>(at), names_.end(),
               '_', ' ');
  entries_.push_back(e);
}

void nodelist::finish() {
  // Stable: of twins the first line's stays first, and unique keeps it.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const entry& a, const entry& b) { return a.key < b.key; });
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const entry& a, const entry& b) {
                               return a.key == b.key;
                             }),
                 entries_.end());
  entries_.shrink_to_fit();
}

}  // namespace vyx
