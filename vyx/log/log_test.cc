// The log's targets by level, and the lines it holds back: when they go
// out, in which order, in how many writes.
#include "vyx/log/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/capture_env.h"
#include "tests/support/process.h"

namespace vyx {
namespace {

using testing::CaptureEnv;
using testing::CountingFile;
using testing::TempDir;
using testing::read_file;

TEST(LogMessage, LevelsReachTheirTargets) {
  struct Case {
    uint16_t screen_level, log_level;
    int16_t level;
    bool out, err, log;
  };
  const Case cases[] = {
      // Screen 0, log 4: progress lines only in the log, level 0 in both.
      {0, 4, 0, false, true, true},
      {0, 4, 1, false, false, true},
      {0, 4, 2, false, false, true},
      {0, 4, 3, false, false, true},
      {0, 4, 4, false, false, true},
      // Levels above both settings go nowhere; the screen takes standard
      // output for levels 1 to 4.
      {2, 1, 1, true, false, true},
      {2, 1, 2, true, false, false},
      {2, 1, 3, false, false, false},
      {0, 0, 1, false, false, false},
      {0, 0, 0, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "screen " << c.screen_level << " log "
                                      << c.log_level << " level " << c.level);
    TempDir dir;
    CaptureEnv env;
    Log log(env);
    log.set_levels(c.log_level, c.screen_level);
    log.set_file(env.open_append(dir.file("vyx.log"), nullptr));
    ASSERT_TRUE(log.has_file());
    // Input text goes in as an argument, never as the format.
    log.message(c.level, "line %s\n", "100% sure");
    log.close();
    const std::string line = "line 100% sure\n";
    EXPECT_EQ(env.out, c.out ? line : "");
    EXPECT_EQ(env.err, c.err ? line : "");
    EXPECT_EQ(read_file(dir.file("vyx.log")), c.log ? line : "");
  }
}

TEST(LogMessage, ProgressLinesAreHeldBackAndKeepTheirOrder) {
  CaptureEnv env;
  Log cx_log(env);
  cx_log.set_levels(1, 1);
  std::string log;
  int writes = 0;
  cx_log.set_file(std::make_unique<CountingFile>(log, writes));

  // A packet's progress marks: nothing is written until the packet ends.
  cx_log.message(1, "\nProcessing \"%s\"\n", "inbound/1.pkt");
  for (int i = 0; i < 3000; ++i) cx_log.message(1, "%s", i % 10 ? "." : "n");
  const std::string marks = [] {
    std::string m;
    for (int i = 0; i < 3000; ++i) m += i % 10 ? "." : "n";
    return m;
  }();
  const std::string packet = "\nProcessing \"inbound/1.pkt\"\n" + marks;
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(env.out, "");
  cx_log.flush();
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(log, packet);
  EXPECT_EQ(env.out, packet);

  // A level-0 line comes after what was held back, on the screen (standard
  // output first) and in the log; then it is written at once.
  cx_log.message(1, "%s", ".");
  cx_log.message(0, "\nCould not write packet \"%s\".\n", "x");
  EXPECT_EQ(log, packet + ".\nCould not write packet \"x\".\n");
  EXPECT_EQ(env.out, packet + ".");
  EXPECT_EQ(env.err, "\nCould not write packet \"x\".\n");

  // More than the buffer holds at once goes out whole and in order.
  log.clear();
  env.out.clear();
  const std::string longer(pending_output::capacity + 10, 'L');
  cx_log.message(1, "%s", "a");
  cx_log.message(1, "%s", longer.c_str());
  cx_log.message(1, "%s", "b");
  cx_log.flush();
  EXPECT_EQ(log, "a" + longer + "b");
  EXPECT_EQ(env.out, "a" + longer + "b");
}

}  // namespace
}  // namespace vyx
