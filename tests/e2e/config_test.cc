// The configuration reader end to end: the shipped example configuration
// read by the built program in a scratch directory, and configuration
// errors as the operator sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace vyx::testing {
namespace {

namespace fs = std::filesystem;

std::string examples_dir() { return source_dir() + "/examples"; }

// The example folder copied into `dir`, with its inbound directory.
void copy_examples(const TempDir& dir) {
  for (const char* name : {"Vyx.Cfg", "Pass.Tpl", "Delete.Tpl"})
    write_file(dir.file(name), read_file(examples_dir() + "/" + name));
  fs::create_directory(dir.file("inbound"));
}

TEST(ConfigEndToEnd, ExampleConfigurationStartsTheRun) {
  TempDir dir;
  copy_examples(dir);
  ProgramResult r = run_program({vyx_binary(), "-cVyx.Cfg"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Error in config file"), std::string::npos) << r.err;
  ASSERT_TRUE(fs::exists(dir.file("Vyx.Log"))) << r.err;
  std::string log = read_file(dir.file("Vyx.Log"));
  EXPECT_EQ(log.rfind("Vyx started on ", 0), 0u) << log;
  EXPECT_NE(log.find("\nVyx ended successfully.\n"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("\n" + std::string(78, '=') + "\n")) << log;
}

struct ErrorCase {
  const char* name;
  std::string replace;  // a line of the example
  std::string with;
  int code;
  std::string report;  // on standard error
};

TEST(ConfigEndToEnd, ErrorsNameFileLineAndColumnAndLogNothing) {
  const std::vector<ErrorCase> cases = {
      {"value out of bounds", "Log.Level              = 3 ",
       "Log.Level              = 5 ", 19,
       "Error in config file \"Vyx.Cfg\" at or near line 27, column 27.\n"
       "Field \"Log.Level\" must be numeric between 0 and 4.\n\n"},
      {"missing indirect file", "Stat.File              = Vyx.Sta",
       "@nodes.cfg Stat.File = Vyx.Sta", 8,
       "Error in config file \"Vyx.Cfg\" at or near line 36, column 11.\n"
       "Could not open indirect file \"nodes.cfg\".\n\n"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    copy_examples(dir);
    std::string cfg = read_file(dir.file("Vyx.Cfg"));
    size_t at = cfg.find(c.replace);
    ASSERT_NE(at, std::string::npos);
    cfg.replace(at, c.replace.size(), c.with);
    write_file(dir.file("Vyx.Cfg"), cfg);
    ProgramResult r = run_program({vyx_binary(), "-cVyx.Cfg"}, dir.path());
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Vyx ended UNSUCCESSFULLY."), std::string::npos);
    // The configuration is read before the log file is opened.
    EXPECT_FALSE(fs::exists(dir.file("Vyx.Log")));
  }
}

}  // namespace
}  // namespace vyx::testing
