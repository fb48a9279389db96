// Runs of the built vyx on one inbound at the same time: the first takes
// the inbound directory's lock for the whole run, any other ends at once
// with code 36 and touches nothing; a run that cannot lock ends with 37. Every bad message is answered exactly once, however
// the runs meet; the lock goes with the run that held it, even one killed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/stat_files.h"
#include "tests/support/text_match.h"

namespace vyx::testing {
namespace {

// What an older version locked: a file in the inbound.
const std::string old_lock_file = ".vyx.lock";
const std::string busy_line =
    "Another run of Vyx holds the inbound directory \"inbound\".\n";

// Echo mail without an origin line, from a node its MSGID names: informed
// and saved.
MessageFields bad_from(unsigned node, unsigned n) {
  MessageFields m = good_echo_message("FIDO.TEST");
  m.text = "AREA:FIDO.TEST\r\x01MSGID: 2:300/" + std::to_string(node) +
           " 1a2b3c4d\rBad message " + std::to_string(n) + ".\r";
  return m;
}

// The information messages and saved copies Vyx made, by the node
// answered and by the text saved.
struct Made {
  std::map<std::string, int> informed;  // by destination node
  std::map<std::string, int> saved;     // by the saved body
};

Made made_in(const ScratchRun& s) {
  Made m;
  for (const ReadMessage& r : s.made_messages()) {
    if (r.text.starts_with("AREA:")) {
      size_t at = r.text.find("Bad message ");
      if (at != std::string::npos)
        ++m.saved[r.text.substr(at, r.text.find('.', at) - at)];
    } else if (r.subject != "Vyx error statistics:") {
      ++m.informed[std::to_string(r.destNode)];
    }
  }
  return m;
}

std::vector<std::string> argv_of() { return {vyx_binary(), "-cVyx.Cfg"}; }

// The lock another run of vyx holds on the inbound directory, for as long
// as the object lives.
class HeldInbound {
 public:
  explicit HeldInbound(const std::string& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << dir;
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << dir;
  }
  ~HeldInbound() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldInbound(const HeldInbound&) = delete;
  HeldInbound& operator=(const HeldInbound&) = delete;

 private:
  int fd_;
};

TEST(InboundLock, AHeldLockEndsTheRunAtOnceTouchingNothing) {
  ScratchRun s;
  s.cfg.general.push_back("Stat.File = Vyx.Sta");
  PacketBuilder p;
  p.message(bad_from(7, 1)).terminator();
  s.put("a.pkt", p);
  write_file(s.dir.file("Vyx.Sta"), "as it was");
  // Another run holds the lock.
  auto held = std::make_unique<HeldInbound>(s.in(""));
  struct stat before {};
  ASSERT_EQ(::stat(s.in("a.pkt").c_str(), &before), 0);
  ProgramResult r = s.run();
  held.reset();
  EXPECT_EQ(r.exit_code, 36) << r.err;
  EXPECT_TRUE(contains(r.err, busy_line)) << r.err;
  EXPECT_TRUE(contains(s.log(), busy_line)) << s.log();
  EXPECT_TRUE(contains(s.log(), "\nVyx ended UNSUCCESSFULLY.\n0 messages (0 bad) "
                                "in 0 packets."));
  EXPECT_EQ(s.files(), std::vector<std::string>{"a.pkt"});
  EXPECT_TRUE(same_bytes(read_file(s.in("a.pkt")), p.bytes()));
  struct stat after {};
  ASSERT_EQ(::stat(s.in("a.pkt").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(read_file(s.dir.file("Vyx.Sta")), "as it was");

  // Released, the lock is taken again. The lock file of an older version
  // holds no lock and is left alone; none is made.
  std::remove(s.dir.file("Vyx.Sta").c_str());
  write_file(s.in(old_lock_file), "");
  ProgramResult again = s.run();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(made_in(s).informed, (std::map<std::string, int>{{"7", 1}}));
  EXPECT_FALSE(contains(s.log().substr(s.log().rfind("Vyx started")),
                        busy_line));
  EXPECT_EQ(read_file(s.in(old_lock_file)), "");
}

// An inbound its user may read and enter but not write (mode 555), whose
// packets are that user's own: the lock is on the directory itself, which
// needs no file in it, so such an inbound is locked as any other. A run
// takes the lock and gives the packets their new headers in place; a run
// or a trial started while another run holds it ends with 36; and where
// the directory cannot even be opened (mode 111), neither reads a packet
// nor the statistics: 37. As a user that is not root, who meets the modes.
TEST(InboundLock, AReadOnlyInboundIsLockedAsAnyOther) {
  const std::string cannot_lock =
      "Could not lock the inbound directory \"inbound\": Permission denied.\n";
  struct Case {
    const char* what;
    mode_t inbound_mode;
    bool held;  // by another run
    std::vector<std::string> args;
    int code;
    std::string line;  // on standard error and in the log
  };
  const Case cases[] = {
      {"a run takes the lock and works", 0555, false, {}, 0, ""},
      {"a run while another holds the lock", 0555, true, {}, 36, busy_line},
      {"a trial while a run holds the lock", 0555, true, {"-n"}, 36,
       busy_line},
      {"a run that cannot open the inbound", 0111, false, {}, 37,
       cannot_lock},
      {"a trial that cannot open the inbound", 0111, false, {"-n"}, 37,
       cannot_lock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchRun s;
    s.open_to_all();
    s.cfg.general.push_back("Stat.File = Vyx.Sta");
    PacketBuilder p;
    p.message(good_echo_message("FIDO.TEST")).terminator();
    const std::string packet = s.put("a.pkt", p);
    ASSERT_EQ(::chmod(packet.c_str(), 0644), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(packet.c_str(), 65534, 65534), 0);
    }
    if (c.code != 0) write_file(s.dir.file("Vyx.Sta"), "as it was");
    struct stat before {};
    ASSERT_EQ(::stat(packet.c_str(), &before), 0);
    std::unique_ptr<HeldInbound> held;
    if (c.held) held = std::make_unique<HeldInbound>(s.in(""));
    ASSERT_EQ(::chmod(s.in("").c_str(), c.inbound_mode), 0);
    ProgramResult r = s.run(become_nobody, c.args);
    held.reset();
    ::chmod(s.in("").c_str(), 0777);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    const std::string log = s.log();
    if (c.code != 37) {
      EXPECT_FALSE(contains(log, "Could not lock")) << log;
    }
    EXPECT_EQ(s.files(), std::vector<std::string>{"a.pkt"});
    if (c.code == 0) {
      EXPECT_EQ(read_file(packet), rewritten(p));
      EXPECT_TRUE(contains(log, "\nVyx ended successfully.\n")) << log;
      continue;
    }
    EXPECT_TRUE(contains(r.err, c.line)) << r.err;
    EXPECT_TRUE(contains(log, c.line)) << log;
    EXPECT_FALSE(contains(log, "Processing")) << log;
    EXPECT_EQ(read_file(packet), p.bytes());
    struct stat after {};
    ASSERT_EQ(::stat(packet.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(read_file(s.dir.file("Vyx.Sta")), "as it was");
  }
}

// Three runs started together over an inbound of bad mail: one does the
// work, the others end with 36 (or find nothing left to do); each bad
// message is answered and saved exactly once, and the statistics count
// each once.
TEST(InboundLock, RunsStartedTogetherAnswerEveryMessageOnce) {
  ScratchRun s;
  s.cfg.general.push_back("Stat.File = Vyx.Sta");
  s.cfg.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 0");
  // Every message is answered: 1 200 notices, past the run's default bound.
  s.cfg.general.push_back("Info.Max_Per_Run = 0");
  constexpr unsigned packets = 200, per_packet = 6;
  for (unsigned i = 0; i < packets; ++i) {
    PacketBuilder p;
    for (unsigned k = 0; k < per_packet; ++k)
      p.message(bad_from(1 + k, i * per_packet + k));
    p.terminator();
    s.put(std::to_string(1000 + i) + ".pkt", p);
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The first round meets a fresh inbound; later ones meet it done with
    // (every packet marked), which each run must skip whole.
    write_file(s.dir.file("Vyx.Cfg"), s.cfg.text());
    write_file(s.dir.file("Pass.Tpl"), "Your message failed.\n");
    std::vector<ProgramResult> results(3);
    std::vector<std::thread> runs;
    for (ProgramResult& r : results)
      runs.emplace_back([&s, &r] { r = run_program(argv_of(), s.dir.path()); });
    for (std::thread& t : runs) t.join();
    int worked = 0;
    for (const ProgramResult& r : results) {
      EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 36) << r.err;
      if (r.exit_code == 0) ++worked;
      if (r.exit_code == 36) {
        EXPECT_TRUE(contains(r.err, busy_line)) << r.err;
      }
    }
    EXPECT_GE(worked, 1);
    Made m = made_in(s);
    for (unsigned k = 0; k < per_packet; ++k)
      EXPECT_EQ(m.informed[std::to_string(1 + k)], int{packets});
    EXPECT_EQ(m.saved.size(), size_t{packets * per_packet});
    for (const auto& [body, n] : m.saved) EXPECT_EQ(n, 1) << body;
    EXPECT_TRUE(s.lost_messages().empty());
    unsigned charged = 0;
    for (const node_stat& n :
         stat_file_records(read_file(s.dir.file("Vyx.Sta"))))
      charged += n.counters[counter_info];
    EXPECT_EQ(charged, packets * per_packet);
  }
}

}  // namespace
}  // namespace vyx::testing
