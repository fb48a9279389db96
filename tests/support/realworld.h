// Test support: packets that other FidoNet programs wrote, kept beside the
// source tree in ../shared/realworld and never in it (VYX_REALWORLD_DIR names
// the folder for a source tree that lives elsewhere, a git worktree say).
// Tests copy them into a scratch inbound and skip where the folder is not
// there.
#ifndef TESTS_SUPPORT_REALWORLD_H_
#define TESTS_SUPPORT_REALWORLD_H_

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace vyx::testing {

// The folder, or "" when there is none.
inline std::string realworld_dir() {
  const char* given = std::getenv("VYX_REALWORLD_DIR");
  std::filesystem::path p =
      given && *given ? std::filesystem::path(given)
                      : std::filesystem::path(source_dir()) / ".." / "shared" /
                            "realworld";
  std::error_code ec;
  return std::filesystem::is_directory(p, ec) ? p.lexically_normal().string()
                                              : "";
}

// The names of its packets (*.pkt), sorted.
inline std::vector<std::string> realworld_packets() {
  std::vector<std::string> names;
  for (const std::string& n : list_dir(realworld_dir()))
    if (n.ends_with(".pkt")) names.push_back(n);
  return names;
}

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_REALWORLD_H_
