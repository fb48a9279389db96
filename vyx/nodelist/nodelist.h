// The nodelist as a run keeps it: a compact table of the listed
// zone:net/node addresses, sorted for a binary search, each with its
// sysop's name (underscores made spaces, cut to what a netmail's To field
// holds). Built once at start-up by the reader and read-only afterwards.
#ifndef VYX_NODELIST_NODELIST_H_
#define VYX_NODELIST_NODELIST_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vyx {

// A netmail's To field is 36 bytes with its NUL.
constexpr size_t nodelist_sysop_length = 35;

class nodelist {
 public:
  // Adds an address and its sysop's name as the list writes it (with "_"
  // for spaces; cut to nodelist_sysop_length). Call finish() after the
  // last one.
  void add(uint16_t zone, uint16_t net, uint16_t node, std::string_view sysop);
  // Sorts the table; of an address listed twice the first line counts.
  void finish();

  // The number of addresses listed.
  size_t size() const { return entries_.size(); }
  bool listed(uint16_t zone, uint16_t net, uint16_t node) const {
    return find(zone, net, node) != nullptr;
  }
  // The sysop's name, spaces for underscores; empty when the address is
  // not listed or its line names nobody.
  std::string_view sysop(uint16_t zone, uint16_t net, uint16_t node) const {
    const entry* e = find(zone, net, node);
    if (!e) return {};
    return std::string_view(names_).substr(e->name_at, e->name_length);
  }
  // Calls f(zone, net, node, sysop) for every address, in key order.
  template <class F>
  void each(F f) const {
    for (const entry& e : entries_)
      f(static_cast<uint16_t>(e.key >> 32), static_cast<uint16_t>(e.key >> 16),
        static_cast<uint16_t>(e.key),
        std::string_view(names_).substr(e.name_at, e.name_length));
  }

 private:
  struct entry {
    uint64_t key;      // zone, net and node, 16 bits each
    uint32_t name_at;  // into names_
    uint8_t name_length;
  };
  static uint64_t key_of(uint16_t zone, uint16_t net, uint16_t node) {
    return uint64_t{zone} << 32 | uint64_t{net} << 16 | node;
  }
  const entry* find(uint16_t zone, uint16_t net, uint16_t node) const {
    const uint64_t key = key_of(zone, net, node);
    auto it = std::lower_bound(
        entries_.begin(), entries_.end(), key,
        [](const entry& e, uint64_t k) { return e.key < k; });
    return it != entries_.end() && it->key == key ? &*it : nullptr;
  }

  std::vector<entry> entries_;
  std::string names_;  // every name, one after the other
};

}  // namespace vyx

#endif  // VYX_NODELIST_NODELIST_H_
