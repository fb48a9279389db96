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

// A log file on a disk that fills up: it takes `room` bytes, then every
// write fails; or it takes everything and fails at the close, as a file
// system that writes late does.
class FullFile : public File {
 public:
  FullFile(std::string& text, size_t room, bool close_fails)
      : text_(text), room_(room), close_fails_(close_fails) {}
  long read(void*, size_t, std::string*) override { return -1; }
  bool write(const void* data, size_t n, std::string* err) override {
    ++writes;
    const size_t taken = n < room_ ? n : room_;
    text_.append(static_cast<const char*>(data), taken);
    room_ -= taken;
    if (taken == n) return true;
    if (err) *err = "No space left on device";
    return false;
  }
  bool write_at(uint64_t, const void*, size_t, std::string*) override {
    return false;
  }
  bool sync(std::string*) override { return true; }
  bool close(std::string* err) override {
    if (!close_fails_) return true;
    if (err) *err = "Input/output error";
    return false;
  }
  int64_t size() override { return static_cast<int64_t>(text_.size()); }
  int writes = 0;

 private:
  std::string& text_;
  size_t room_;
  bool close_fails_;
};

// The first failed write or close of the log file is told on standard
// error, once, with the file's name and the reason; the file is not
// written again (it ends where the fault cut it), and the screen still
// gets every line.
TEST(LogMessage, AFileThatCannotBeWrittenIsToldOnceOnStandardError) {
  struct Case {
    const char* what;
    size_t room;
    bool close_fails;
    std::string kept;  // in the file at the end
    std::string told;
  };
  const std::string told_full =
      "\nCould not write log file \"vyx.log\": No space left on device.\n";
  const Case cases[] = {
      {"full from the start", 0, false, "", told_full},
      {"full inside the first line", 6, false, "\nVyx s", told_full},
      {"full inside the held-back lines", 20, false,
       "\nVyx started.\n\nProce", told_full},
      {"failing at the close", 1 << 20, true, "",
       "\nCould not write log file \"vyx.log\": Input/output error.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureEnv env;
    Log log(env);
    log.set_levels(1, 0);
    std::string text;
    auto file = std::make_unique<FullFile>(text, c.room, c.close_fails);
    FullFile* seen = file.get();
    log.set_file(std::move(file), "vyx.log");
    log.message(0, "\nVyx started.\n");
    log.message(1, "\nProcessing \"%s\"\n", "inbound/1.pkt");
    log.message(0, "\nCould not open packet \"%s\".\n", "inbound/2.pkt");
    const int writes_then = seen->writes;
    log.message(0, "\nVyx ended.\n");
    if (!c.close_fails) {
      EXPECT_EQ(seen->writes, writes_then);  // not tried again
    }
    log.close_with_separator();
    EXPECT_TRUE(log.file_failed());
    const std::string shown =
        "\nVyx started.\n\nCould not open packet \"inbound/2.pkt\".\n"
        "\nVyx ended.\n";
    if (c.close_fails) {
      EXPECT_EQ(env.err, shown + c.told);
      EXPECT_TRUE(text.starts_with(
          "\nVyx started.\n\nProcessing \"inbound/1.pkt\"\n"));
      EXPECT_TRUE(text.ends_with(std::string(78, '=') + "\n"));
    } else {
      EXPECT_EQ(text, c.kept);
      EXPECT_EQ(env.err.find(c.told), env.err.rfind(c.told)) << env.err;
      std::string rest = env.err;
      rest.erase(rest.find(c.told), c.told.size());
      EXPECT_EQ(rest, shown);
    }
  }
  // A file that takes every write is no failure.
  CaptureEnv env;
  Log log(env);
  std::string text;
  log.set_file(std::make_unique<FullFile>(text, 1 << 20, false), "vyx.log");
  log.message(0, "\nVyx started.\n");
  log.close_with_separator();
  EXPECT_FALSE(log.file_failed());
  EXPECT_EQ(env.err, "\nVyx started.\n");
}

}  // namespace
}  // namespace vyx
