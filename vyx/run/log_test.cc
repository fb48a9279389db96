// log_message's targets by level, log_config_error's place in the file, and
// the run summary and log separator that shutdown writes.
#include "vyx/run/log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/capture_env.h"
#include "tests/support/process.h"
#include "vyx/context.h"
#include "vyx/config/tokenizer.h"

namespace vyx {
namespace {

using testing::CaptureEnv;
using testing::TempDir;
using testing::read_file;

// Runs shutdown and hands back the code it chose.
int stop(Context& cx, exit_code code) {
  try {
    shutdown(cx, code);
  } catch (const ExitRequest& e) {
    return e.code;
  }
  ADD_FAILURE() << "shutdown returned";
  return -1;
}

std::string summary(const char* word, const char* counts) {
  return std::string("\nVyx ended ") + word + ".\n" + counts + "\n\n";
}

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
    Context cx(env);
    cx.config.general_info.Log_Screen_Level = c.screen_level;
    cx.config.general_info.Log_Level = c.log_level;
    cx.run.log_file = env.open_append(dir.file("vyx.log"), nullptr);
    ASSERT_TRUE(cx.run.log_file);
    // Input text goes in as an argument, never as the format.
    log_message(cx, c.level, "line %s\n", "100% sure");
    flush_log(cx);
    cx.run.log_file.reset();
    const std::string line = "line 100% sure\n";
    EXPECT_EQ(env.out, c.out ? line : "");
    EXPECT_EQ(env.err, c.err ? line : "");
    EXPECT_EQ(read_file(dir.file("vyx.log")), c.log ? line : "");
  }
}

// A log file in memory that counts the writes it is given.
class CountingFile : public File {
 public:
  CountingFile(std::string& text, int& writes) : text_(text), writes_(writes) {}
  long read(void*, size_t, std::string*) override { return -1; }
  bool write(const void* data, size_t n, std::string*) override {
    text_.append(static_cast<const char*>(data), n);
    ++writes_;
    return true;
  }
  bool write_at(uint64_t, const void*, size_t, std::string*) override {
    return false;
  }
  bool sync(std::string*) override { return true; }
  bool close(std::string*) override { return true; }
  int64_t size() override { return static_cast<int64_t>(text_.size()); }

 private:
  std::string& text_;
  int& writes_;
};

TEST(LogMessage, ProgressLinesAreHeldBackAndKeepTheirOrder) {
  CaptureEnv env;
  Context cx(env);
  cx.config.general_info.Log_Screen_Level = 1;
  cx.config.general_info.Log_Level = 1;
  std::string log;
  int writes = 0;
  cx.run.log_file = std::make_unique<CountingFile>(log, writes);

  // A packet's progress marks: nothing is written until the packet ends.
  log_message(cx, 1, "\nProcessing \"%s\"\n", "inbound/1.pkt");
  for (int i = 0; i < 3000; ++i) log_message(cx, 1, "%s", i % 10 ? "." : "n");
  const std::string marks = [] {
    std::string m;
    for (int i = 0; i < 3000; ++i) m += i % 10 ? "." : "n";
    return m;
  }();
  const std::string packet = "\nProcessing \"inbound/1.pkt\"\n" + marks;
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(env.out, "");
  flush_log(cx);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(log, packet);
  EXPECT_EQ(env.out, packet);

  // A level-0 line comes after what was held back, on the screen (standard
  // output first) and in the log; then it is written at once.
  log_message(cx, 1, "%s", ".");
  log_message(cx, 0, "\nCould not write packet \"%s\".\n", "x");
  EXPECT_EQ(log, packet + ".\nCould not write packet \"x\".\n");
  EXPECT_EQ(env.out, packet + ".");
  EXPECT_EQ(env.err, "\nCould not write packet \"x\".\n");

  // More than the buffer holds at once goes out whole and in order.
  log.clear();
  env.out.clear();
  const std::string longer(pending_output::capacity + 10, 'L');
  log_message(cx, 1, "%s", "a");
  log_message(cx, 1, "%s", longer.c_str());
  log_message(cx, 1, "%s", "b");
  flush_log(cx);
  EXPECT_EQ(log, "a" + longer + "b");
  EXPECT_EQ(env.out, "a" + longer + "b");

  // The stop writes out what is held back before its summary.
  log.clear();
  log_message(cx, 1, "%s", ".");
  EXPECT_EQ(stop(cx, exit_code::success), 0);
  EXPECT_EQ(log.substr(0, 13), ".\nVyx ended s");
}

TEST(LogConfigError, NamesTheLineAndColumnThenStops) {
  struct Case {
    uint16_t line, column, prior_column;
    const char* place;
  };
  const Case cases[] = {
      {5, 7, 3, "line 5, column 7"},
      {1, 1, 0, "line 1, column 1"},
      // Just after a line feed the error belongs to the line that ended, at
      // the column where it ended.
      {5, 0, 12, "line 4, column 12"},
      {2, 0, 0, "line 1, column 0"},
      // The 16-bit line count has wrapped after line 65535.
      {0, 0, 13, "line 65535, column 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    TempDir dir;
    CaptureEnv env;
    Context cx(env);
    cx.run.log_file = env.open_append(dir.file("vyx.log"), nullptr);
    cx.config.current_file = std::make_unique<config_file>();
    // A long name is shown whole.
    const std::string name = "/etc/fido/" + std::string(600, 'n') + ".Cfg";
    cx.config.current_file->name = string_duplicate(cx, name.c_str());
    cx.config.current_file->line = c.line;
    cx.config.current_file->column = c.column;
    cx.config.current_file->prior_column = c.prior_column;
    int code = 0;
    try {
      log_config_error(cx, exit_code::unexpected_end, "Unexpected %s.\n",
                       "EOF");
    } catch (const ExitRequest& e) {
      code = e.code;
    }
    EXPECT_EQ(code, 14);
    const std::string report = "Error in config file \"" + name +
                               "\" at or near " + c.place + ".\n" +
                               "Unexpected EOF.\n\n";
    EXPECT_EQ(env.err,
              report + summary("UNSUCCESSFULLY",
                               "0 messages (0 bad) in 0 packets.  "
                               "Processed in 0 seconds."));
    EXPECT_EQ(env.out, "");
    // The report is for the screen; the log gets only the summary.
    EXPECT_EQ(read_file(dir.file("vyx.log")).find("Error in config"),
              std::string::npos);
  }
}

TEST(Shutdown, SummaryCountsAndPluralEndings) {
  struct Case {
    uint16_t messages, bad, packets;
    int64_t elapsed_ns;
    const char* counts;
  };
  const Case cases[] = {
      {0, 0, 0, 0, "0 messages (0 bad) in 0 packets.  Processed in 0 seconds."},
      {1, 0, 1, 999999999,
       "1 message (0 bad) in 1 packet.  Processed in 0 seconds."},
      // 1.9 s is one whole second, truncated.
      {2, 1, 2, 1900000000,
       "2 messages (1 bad) in 2 packets.  Processed in 1 second."},
      {65535, 1, 3, 2000000000,
       "65535 messages (1 bad) in 3 packets.  Processed in 2 seconds."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counts);
    CaptureEnv env;
    Context cx(env);
    env.monotonic = 7000000000;
    cx.run.start_time = env.monotonic;
    env.monotonic += c.elapsed_ns;
    cx.run.total_messages = c.messages;
    cx.run.total_bad_messages = c.bad;
    cx.run.total_packets = c.packets;
    EXPECT_EQ(stop(cx, exit_code::success), 0);
    EXPECT_EQ(env.err, summary("successfully", c.counts));
    EXPECT_EQ(env.out, "");
  }
}

TEST(Shutdown, FailureCodesMakeTheRunUnsuccessful) {
  struct Case {
    exit_code code;
    bool packet_failed;
    int expected;
  };
  const Case cases[] = {
      {exit_code::unknown_switch, false, 7},
      // the first cause is kept
      {exit_code::config_file_unreadable, true, 1},
      // A packet that could not be written fails an otherwise clean run.
      {exit_code::success, true, exit_status(exit_code::packet_failed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(exit_status(c.code));
    CaptureEnv env;
    Context cx(env);
    cx.run.packet_failed = c.packet_failed;
    EXPECT_EQ(stop(cx, c.code), c.expected);
    EXPECT_EQ(env.err, summary("UNSUCCESSFULLY",
                               "0 messages (0 bad) in 0 packets.  "
                               "Processed in 0 seconds."));
  }
}

TEST(Shutdown, LogGetsSummaryThenSeparatorAndBuffersGo) {
  TempDir dir;
  CaptureEnv env;
  Context cx(env);
  cx.run.log_file = env.open_append(dir.file("vyx.log"), nullptr);
  cx.packet.incoming_packet_file.buffer =
      static_cast<uint8_t*>(allocate_memory(cx, buffer_size));
  cx.run.w = static_cast<uint8_t*>(allocate_memory(cx, buffer_size));
  cx.run.total_messages = 1;
  cx.run.total_packets = 1;
  EXPECT_EQ(stop(cx, exit_code::success), 0);

  const std::string text = summary(
      "successfully", "1 message (0 bad) in 1 packet.  Processed in 0 seconds.");
  EXPECT_EQ(env.err, text);  // the separator is not for the screen
  EXPECT_EQ(read_file(dir.file("vyx.log")),
            text + "\n" + std::string(78, '=') + "\n");
  EXPECT_FALSE(cx.run.log_file);
  EXPECT_EQ(cx.packet.incoming_packet_file.buffer, nullptr);
  EXPECT_EQ(cx.run.w, nullptr);
}

}  // namespace
}  // namespace vyx
