// Test support: the comparisons of texts and bytes the end-to-end tests
// share: is a text in a log, how often, does a file name end in an
// extension, and are two byte strings the same (saying where they part,
// rather than printing megabytes).
#ifndef TESTS_SUPPORT_TEXT_MATCH_H_
#define TESTS_SUPPORT_TEXT_MATCH_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "common/ascii.h"

namespace vyx::testing {

inline bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

inline size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos;
       at = hay.find(needle, at + needle.size()))
    ++n;
  return n;
}

// `name` ends with `ext` ("*.Pkt" matches any case); `ext` in lower case.
inline bool has_extension(const std::string& name, const std::string& ext) {
  return ends_with_ignoring_case(name, ext);
}

inline ::testing::AssertionResult same_bytes(const std::string& a,
                                             const std::string& b) {
  if (a == b) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return ::testing::AssertionFailure()
         << "sizes " << a.size() << " and " << b.size()
         << ", first difference at offset " << i;
}

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_TEXT_MATCH_H_
