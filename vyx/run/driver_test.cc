// Start-up in-process: the start values and work buffers, the missing time
// of day, the start line's wording, and the log file that cannot be opened.
// The switches and the configuration file search are tested end to end in
// tests/e2e/cli_test.cc.
#include "vyx/run/driver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/arena_access.h"
#include "tests/support/capture_env.h"
#include "tests/support/stop_code.h"
#include "tests/support/fault_env.h"
#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/stat_files.h"
#include "tests/support/config_test_support.h"
#include "vyx/run/context.h"
#include "vyx/check/calendar.h"
#include "vyx/exit/stop_run.h"
#include "vyx/run/stop.h"

namespace vyx {
namespace {

using testing::CaptureEnv;
using testing::TempDir;
using testing::stop_code_of;
using testing::read_file;
using testing::write_file;

// An argument vector that owns its strings.
struct Args {
  explicit Args(std::vector<std::string> a) : text(std::move(a)) {
    for (std::string& s : text) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(text.size()); }
  std::vector<std::string> text;
  std::vector<char*> argv;
};

TEST(Initialize, SetsTheStartValuesAndReservesTheBuffers) {
  struct Case {
    time_t now;
    calendar_time tm;  // as the Env's zone, UTC, gives it
    uint16_t century;
    uint16_t day_number;
  };
  const Case cases[] = {
      // Monday, 6 January 2025, 14:03:05.
      {1736172185, {5, 3, 14, 6, 0, 125, 1, 5, 0}, 2000, 16443},
      // Friday, 31 December 1999, 23:59:59: the century before.
      {946684799, {59, 59, 23, 31, 11, 99, 5, 364, 0}, 1900, 7305},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    TempDir dir;
    write_file(dir.file("Some.Cfg"), "general:\n");
    CaptureEnv env;
    env.now = c.now;
    env.monotonic = 123456789;
    Context cx(env);
    Args args({"vyx", "-c" + dir.file("Some.Cfg")});
    initialize(cx, args.argc(), args.argv.data());

    const RunState& r = cx.run;
    EXPECT_EQ(cx.writer.next_number(), static_cast<uint32_t>(c.now));
    EXPECT_EQ(r.start_time, 123456789);
    EXPECT_EQ(std::memcmp(&r.start_tm, &c.tm, sizeof c.tm), 0);
    EXPECT_EQ(r.current_year, c.tm.year + 1900);
    EXPECT_EQ(r.century, c.century);
    EXPECT_EQ(r.relative_day_of_today, c.day_number);
    EXPECT_FALSE(r.test_mode);

    // Four separate buffers, in the order the run reserves them.
    const uint8_t* buffers[] = {cx.packet.incoming_packet_file.buffer,
                                cx.packet.outgoing_packet_file.buffer,
                                cx.packet.outgoing_error_file.buffer, cx.packet.w};
    ASSERT_GE(arena_test_access::blocks(cx.arena), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(buffers[i], arena_test_access::block(cx.arena, i));

    const config_file* f = cx.reader.state.current_file.get();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->stream);
    EXPECT_STREQ(f->name, dir.file("Some.Cfg").c_str());
    // Primed: the first character is the look-ahead and counts on line 1.
    EXPECT_EQ(f->line, 1);
    EXPECT_EQ(f->column, 1);
    // Only the banner so far.
    EXPECT_EQ(env.err.rfind("\nVyx - ", 0), 0u);
    EXPECT_EQ(env.out, "");
  }
}

TEST(Initialize, NoTimeOfDayStopsWithCode29) {
  CaptureEnv env;
  env.calendar_available = false;
  env.monotonic = 86400000000000;  // the machine has been up a day
  Context cx(env);
  Args args({"vyx"});
  EXPECT_EQ(stop_code_of(cx, [&] {
              initialize(cx, args.argc(), args.argv.data());
            }),
            29);
  // The stop comes before the banner, and the uptime is not this run's time.
  EXPECT_EQ(env.err,
            "System does not support time of day.\n"
            "\nVyx ended UNSUCCESSFULLY.\n0 messages (0 bad) in 0 packets.  "
            "Processed in 0 seconds.\n\n");
}

TEST(ParseCommandLine, RecordsTestModeAndTheNameAsGiven) {
  struct Case {
    std::vector<std::string> args;
    bool test_mode;
    bool has_name;
    const char* name;
  };
  const Case cases[] = {
      {{"vyx"}, 0, false, ""},
      {{"vyx", "-T", "-CMY.CFG"}, 1, true, "MY.CFG"},
      {{"vyx", "-c", "-t"}, 1, true, ""},
      {{"vyx", "-c-t"}, 0, true, "-t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    CaptureEnv env;
    Context cx(env);
    Args args(c.args);
    parse_command_line(cx.log, cx.run, args.argc(), args.argv.data());
    EXPECT_EQ(cx.run.test_mode, c.test_mode);
    EXPECT_EQ(cx.run.has_command_line_config_filename, c.has_name);
    EXPECT_EQ(cx.run.command_line_config_filename, c.name);
    EXPECT_EQ(env.err, "");
  }
}

TEST(FormatStartLine, EnglishNamesAndTwoDigitFields) {
  struct Case {
    calendar_time tm;
    const char* line;
  };
  const Case cases[] = {
      {{5, 3, 14, 6, 0, 125, 1, 5, 0},
       "Vyx started on Monday, January 06, 2025 at 14:03:05"},
      {{0, 0, 0, 1, 8, 80, 1, 244, 1},
       "Vyx started on Monday, September 01, 1980 at 00:00:00"},
      {{9, 8, 7, 10, 4, 126, 0, 129, 1},
       "Vyx started on Sunday, May 10, 2026 at 07:08:09"},
      {{59, 59, 23, 31, 11, 207, 6, 364, 0},
       "Vyx started on Saturday, December 31, 2107 at 23:59:59"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_start_line(c.tm), c.line);
}

TEST(OpenLogFile, AppendsOrGoesOnWithoutOne) {
  TempDir dir;
  write_file(dir.file("vyx.log"), "earlier run\n");
  struct Case {
    std::string name;
    bool opens;
  };
  const Case cases[] = {
      {dir.file("vyx.log"), true},
      {dir.file("no-such-dir/vyx.log"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureEnv env;
    Context cx(env);
    std::string name = c.name;
    cx.config.general_info.Log_File = name.data();
    open_log_file(cx.env, cx.log, cx.config.general_info.Log_File);  // must not stop the run
    cx.log.message(0, "a line\n");
    if (c.opens) {
      EXPECT_EQ(env.err, "a line\n");
      cx.log.close();
      EXPECT_EQ(read_file(c.name), "earlier run\na line\n");
    } else {
      EXPECT_FALSE(cx.log.has_file());
      EXPECT_EQ(env.err, "Could not open log file \"" + c.name + "\".\n" +
                             "a line\n");
    }
  }
}

// Memory that runs out anywhere in a run, here as std::bad_alloc at each
// file operation in turn (in the configuration, the listing, the middle of
// a packet, the stop itself, the commits of error packets), ends it through
// the orderly stop with code 4, and every message is still in its packet or
// in a complete copy. The first echo message passes the checks: it is only
// carried; two more have no origin line and are saved in error packets
// (named in one commit), which a packet marked as examined always has (a
// stop while its packet is still open drops what was made for it, as it is
// examined again; one while its new header is being written keeps its error
// packet, as the header may be on disk), and no name is ever lost on the
// way.
TEST(RunVyx, MemoryRunningOutAnywhereStopsWithCode4) {
  testing::PacketBuilder good;
  good.message(testing::good_echo_message("FIDO.TEST"))
      .message(testing::net_message())
      .terminator();
  testing::PacketBuilder damaged;
  damaged.message(testing::net_message()).raw("\x02\x01");
  testing::MessageFields no_origin = testing::good_echo_message("FIDO.TEST");
  no_origin.text = "AREA:FIDO.TEST\rSaved for want of an origin.\r";
  testing::PacketBuilder noted;
  noted.message(no_origin).terminator();
  bool finished = false;
  for (long k = 1; !finished && k < 1000; ++k) {
    SCOPED_TRACE(k);
    TempDir dir;
    ::mkdir(dir.file("inbound").c_str(), 0777);
    write_file(dir.file("inbound/good.pkt"), good.bytes());
    write_file(dir.file("inbound/damaged.pkt"), damaged.bytes());
    write_file(dir.file("inbound/noted1.pkt"), noted.bytes());
    write_file(dir.file("inbound/noted2.pkt"), noted.bytes());
    testing::ConfigText cfg;
    cfg.set("Mail.Inbound", "Mail.Inbound = " + dir.file("inbound"));
    cfg.set("Origin.Exist", "Origin.Exist = y S");
    cfg.set("Log.File", "Log.File = " + dir.file("Vyx.Log"));
    cfg.general.push_back("Stat.File = " + dir.file("Vyx.Sta"));
    cfg.set("Info_Message.Pass_File",
            "Info_Message.Pass_File = " + dir.file("Pass.Tpl"));
    write_file(dir.file("Pass.Tpl"), "Your message failed.\n");
    write_file(dir.file("Vyx.Cfg"), cfg.text());
    testing::FaultEnv env;
    env.now = std::time(nullptr);  // the day the message is dated
    env.bad_alloc_at = k;
    Context cx(env);
    Args args({"vyx", "-c" + dir.file("Vyx.Cfg")});
    int code = run_vyx(cx, args.argc(), args.argv.data());
    finished = env.operations < k;
    if (finished) {
      EXPECT_EQ(code, 0) << env.err;
    } else {
      EXPECT_EQ(code, 4) << env.err;
      EXPECT_NE(env.err.find("Could not allocate memory.\n"), std::string::npos)
          << env.err;
      EXPECT_NE(env.err.find("\nVyx ended UNSUCCESSFULLY.\n"), std::string::npos)
          << env.err;
    }
    std::string kept, error_packets;
    for (const std::string& name : testing::list_dir(dir.file("inbound"))) {
      if (name.ends_with(".Tmp")) continue;  // never taken for a packet
      std::string bytes = read_file(dir.file("inbound/" + name));
      if (name.ends_with(".Pkt")) {
        error_packets += bytes;
        continue;
      }
      EXPECT_TRUE(name == "good.pkt" || name == "damaged.pkt" ||
                  name == "damaged.Bad" || name.starts_with("noted"))
          << name;
      kept += bytes;
    }
    for (const std::string& m : good.messages())
      EXPECT_NE(kept.find(m), std::string::npos);
    EXPECT_NE(kept.find(damaged.messages()[0]), std::string::npos);
    EXPECT_NE(kept.find(noted.messages()[0]), std::string::npos);
    size_t examined = 0, saved = 0;
    for (const char* name : {"inbound/noted1.pkt", "inbound/noted2.pkt"})
      examined += read_file(dir.file(name)) != noted.bytes();
    for (size_t at = 0;
         (at = error_packets.find(no_origin.text, at)) != std::string::npos;
         ++at)
      ++saved;
    EXPECT_GE(saved, examined) << env.err;
    EXPECT_EQ(env.err.find("Could not rename"), std::string::npos) << env.err;
  }
  EXPECT_TRUE(finished);
}

// A whole run keeps its dates in the zone the Env gives, not in the zone of
// the process: the start line, the error packet's header, the stamps of the
// messages it made and the statistics period. The zone is 5:30 east, where
// the run's calendar time, 23:00 UTC on New Year's Eve, is already the next
// day and year.
TEST(RunVyx, EveryDateIsInTheZoneTheEnvGives) {
  TempDir dir;
  ::mkdir(dir.file("inbound").c_str(), 0777);
  testing::MessageFields bad = testing::good_echo_message("FIDO.TEST");
  bad.dateTime = "01 Jan 26  04:00:00";
  bad.toUserName = "";  // answered and saved
  testing::PacketBuilder packet;
  packet.message(bad).terminator();
  write_file(dir.file("inbound/bad.pkt"), packet.bytes());
  testing::ConfigText cfg;
  cfg.set("Mail.Inbound", "Mail.Inbound = " + dir.file("inbound"));
  cfg.set("Log.File", "Log.File = " + dir.file("Vyx.Log"));
  cfg.set("Mail.Error_Stats", "Mail.Error_Stats = y");
  cfg.set("Info_Message.Pass_File",
          "Info_Message.Pass_File = " + dir.file("Pass.Tpl"));
  cfg.general.push_back("Stat.File = " + dir.file("Vyx.Sta"));
  write_file(dir.file("Pass.Tpl"), "Your message failed.\n");
  write_file(dir.file("Vyx.Cfg"), cfg.text());
  CaptureEnv env;
  env.now = 1767225600 - 3600;  // 2025-12-31 23:00:00 UTC
  env.utc_offset = 5 * 3600 + 30 * 60;
  Context cx(env);
  Args args({"vyx", "-c" + dir.file("Vyx.Cfg")});
  ASSERT_EQ(run_vyx(cx, args.argc(), args.argv.data()), 0) << env.err;

  EXPECT_NE(env.err.find("Vyx started on Thursday, January 01, 2026 at "
                         "04:30:00\n"),
            std::string::npos)
      << env.err;
  size_t stamped = 0;
  for (const std::string& name : testing::list_dir(dir.file("inbound"))) {
    if (!testing::is_created_packet_name(name)) continue;
    testing::ReadPacket e =
        testing::read_packet_file(dir.file("inbound/" + name));
    ASSERT_TRUE(e.ok) << e.error;
    // The statistics' packet a second or two later.
    EXPECT_EQ(std::vector<int>({e.year, e.month, e.day, e.hour, e.minute}),
              std::vector<int>({2026, 0, 1, 4, 30}));
    EXPECT_LT(e.second, 10);
    for (const testing::ReadMessage& m : e.messages) {
      if (m.dateTime == bad.dateTime) continue;  // the saved copy's own
      EXPECT_EQ(m.dateTime.substr(0, 18), "01 Jan 26  04:30:0");
      ++stamped;
    }
  }
  EXPECT_EQ(stamped, 2u);  // the information message and the statistics
  stat_header h = testing::stat_file_header(read_file(dir.file("Vyx.Sta")));
  const calendar_time local{0, 30, 4, 1, 0, 126, 4, 0, 0};
  EXPECT_EQ(h.period_start, local);
  EXPECT_EQ(h.period_end, local);
}

// "NODELIST.*" takes the newest list on the day of the year the Env's
// clock and zone give: past the turn of the year 001 is newer than 365, a
// list that came early is newer than today's, and one more than 31 days
// ahead is taken for last year's.
TEST(RunVyx, TheNewestNodelistOnTheDayTheEnvGives) {
  struct day_case {
    const char* what;
    time_t now;
    long utc_offset;
    std::vector<const char*> days;
    const char* chosen;
  } cases[] = {
      {"2 January", 1798891200, 0, {"358", "365", "001"}, "001"},
      {"24 December, next year's first list early", 1798113600, 0,
       {"351", "358", "001"}, "001"},
      {"31 December in UTC", 1798758000, 0, {"001", "032"}, "001"},
      {"the same moment on 1 January at 5:30 east", 1798758000,
       5 * 3600 + 30 * 60, {"001", "032"}, "032"},
  };
  for (const day_case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ::mkdir(dir.file("inbound").c_str(), 0777);
    for (const char* day : c.days)
      write_file(dir.file(std::string("NODELIST.") + day),
                 std::string("Zone,2,Z,Z,List_") + day + "\r\n");
    testing::ConfigText cfg;
    cfg.set("Mail.Inbound", "Mail.Inbound = " + dir.file("inbound"));
    cfg.set("Log.File", "Log.File = " + dir.file("Vyx.Log"));
    cfg.general.push_back("Nodelist.File = " + dir.file("NODELIST.*"));
    cfg.general.push_back("Stat.File = " + dir.file("Vyx.Sta"));
    cfg.set("Info_Message.Pass_File",
            "Info_Message.Pass_File = " + dir.file("Pass.Tpl"));
    write_file(dir.file("Pass.Tpl"), "Your message failed.\n");
    write_file(dir.file("Vyx.Cfg"), cfg.text());
    CaptureEnv env;
    env.now = c.now;
    env.utc_offset = c.utc_offset;
    Context cx(env);
    Args args({"vyx", "-c" + dir.file("Vyx.Cfg")});
    ASSERT_EQ(run_vyx(cx, args.argc(), args.argv.data()), 0) << env.err;
    const std::string log = read_file(dir.file("Vyx.Log"));
    EXPECT_NE(log.find("Nodelist \"" + dir.file(std::string("NODELIST.") +
                                               c.chosen) +
                       "\" read: 1 address.\n"),
              std::string::npos)
        << log;
  }
}

TEST(OpenLogFile, NoneConfiguredOpensNothing) {
  CaptureEnv env;
  Context cx(env);
  open_log_file(cx.env, cx.log, cx.config.general_info.Log_File);
  EXPECT_FALSE(cx.log.has_file());
  EXPECT_EQ(env.err, "");
}

}  // namespace
}  // namespace vyx
