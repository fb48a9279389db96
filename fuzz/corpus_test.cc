// The fuzz targets in the normal test build, without libFuzzer: every seed
// of the committed corpus and every finding kept under fuzz/regression goes
// through its target, so a fault once found stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/targets.h"
#include "tests/support/process.h"

namespace vyx::fuzzing {

// Test names and failures show the target's name, not its bytes.
void PrintTo(const target_entry& t, std::ostream* os) { *os << t.name; }

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(const std::string& folder) {
  std::vector<fs::path> files;
  fs::path dir = fs::path(VYX_FUZZ_DIR) / folder;
  if (!fs::is_directory(dir)) return files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.')
      files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

void run_all(const target_entry& target, const std::string& folder,
             size_t* count) {
  for (const fs::path& file : inputs_of(folder + "/" + target.name)) {
    SCOPED_TRACE(file.string());
    std::string bytes = testing::read_file(file.string());
    try {
      target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const property_failure& e) {
      ADD_FAILURE() << e.what();
    }
    ++*count;
  }
}

class FuzzInputs : public ::testing::TestWithParam<target_entry> {};

TEST_P(FuzzInputs, SeedsAndFindingsHoldEveryProperty) {
  size_t seeds = 0, findings = 0;
  run_all(GetParam(), "corpus", &seeds);
  run_all(GetParam(), "regression", &findings);
  EXPECT_GT(seeds, 0u) << "no seed corpus for " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(all_targets),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vyx::fuzzing
