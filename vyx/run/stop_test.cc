// log_config_error's place in the file, and the run summary and log
// separator that shutdown writes.
#include "vyx/run/stop.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/capture_env.h"
#include "tests/support/stop_code.h"
#include "tests/support/process.h"
#include "vyx/run/context.h"
#include "vyx/config/tokenizer.h"
#include "vyx/exit/stop_run.h"
#include "vyx/memory/memory.h"

namespace vyx {
namespace {

using testing::CaptureEnv;
using testing::CountingFile;
using testing::TempDir;
using testing::read_file;
using testing::stop_code_of;

// Runs shutdown and hands back the code it chose.
int stop(Context& cx, exit_code code) { return shutdown(cx, code); }

std::string summary(const char* word, const char* counts) {
  return std::string("\nVyx ended ") + word + ".\n" + counts + "\n\n";
}

// The stop writes out what is held back before its summary.
TEST(Shutdown, WritesWhatIsHeldBackBeforeTheSummary) {
  CaptureEnv env;
  Context cx(env);
  cx.log.set_levels(1, 1);
  std::string log;
  int writes = 0;
  cx.log.set_file(std::make_unique<CountingFile>(log, writes));
  log.clear();
  cx.log.message(1, "%s", ".");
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
    cx.log.set_file(env.open_append(dir.file("vyx.log"), nullptr));
    cx.reader.state.current_file = std::make_unique<config_file>();
    // A long name is shown whole.
    const std::string name = "/etc/fido/" + std::string(600, 'n') + ".Cfg";
    cx.reader.state.current_file->name = cx.arena.string_duplicate(name.c_str());
    cx.reader.state.current_file->line = c.line;
    cx.reader.state.current_file->column = c.column;
    cx.reader.state.current_file->prior_column = c.prior_column;
    EXPECT_EQ(stop_code_of(cx, [&] {
                log_config_error(cx.reader, exit_code::unexpected_end,
                                 "Unexpected %s.\n", "EOF");
              }),
              14);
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
    cx.tally.messages = c.messages;
    cx.tally.bad_messages = c.bad;
    cx.tally.packets = c.packets;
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
    cx.tally.packet_failed = c.packet_failed;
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
  cx.log.set_file(env.open_append(dir.file("vyx.log"), nullptr));
  cx.packet.incoming_packet_file.buffer =
      static_cast<uint8_t*>(cx.arena.allocate_memory(buffer_size));
  cx.packet.w = static_cast<uint8_t*>(cx.arena.allocate_memory(buffer_size));
  cx.tally.messages = 1;
  cx.tally.packets = 1;
  EXPECT_EQ(stop(cx, exit_code::success), 0);

  const std::string text = summary(
      "successfully", "1 message (0 bad) in 1 packet.  Processed in 0 seconds.");
  EXPECT_EQ(env.err, text);  // the separator is not for the screen
  EXPECT_EQ(read_file(dir.file("vyx.log")),
            text + "\n" + std::string(78, '=') + "\n");
  EXPECT_FALSE(cx.log.has_file());
  EXPECT_EQ(cx.packet.incoming_packet_file.buffer, nullptr);
  EXPECT_EQ(cx.packet.w, nullptr);
}

}  // namespace
}  // namespace vyx
