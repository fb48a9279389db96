// Random numbers for the tools and tests that must make the same bytes
// from a seed everywhere: splitmix64, small, and the same numbers on every
// compiler and library, unlike the standard distributions.
#ifndef TOOLS_RANDOM_H_
#define TOOLS_RANDOM_H_

#include <cstddef>
#include <cstdint>

namespace vyx::tools {

struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
  unsigned between(unsigned lo, unsigned hi) { return lo + below(hi - lo + 1); }
  template <class T, size_t N>
  const T& pick(const T (&a)[N]) {
    return a[below(N)];
  }
};

}  // namespace vyx::tools

#endif  // TOOLS_RANDOM_H_
