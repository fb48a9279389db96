// The built vyx with -n: a trial over the example inbound, real packets of
// other programs and generated defective mail leaves every file as it was,
// byte for byte and time for time, and logs what the real run that follows
// then does, taking the packets in its order and needing no more memory;
// a run that changes the inbound meanwhile is told as such.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "vyx/trial/trial_env.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/fault_env.h"
#include "tests/support/packet_builder.h"
#include "tests/support/process.h"
#include "tests/support/realworld.h"
#include "tests/support/scratch_run.h"
#include "tests/support/text_match.h"
#include "tests/support/config_test_support.h"
#include "vyx/run/context.h"
#include "vyx/run/driver.h"

namespace vyx::testing {
namespace {

struct stamp {
  std::string bytes;
  int64_t mtime_ns, ctime_ns;
  ino_t inode;
  mode_t mode;
  nlink_t links;
  bool operator==(const stamp&) const = default;
};

int64_t ns(const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

// Every name under `dir` and what the disk keeps of it, but the log file,
// which a trial writes as any run does.
std::map<std::string, stamp> snapshot(const std::string& dir) {
  std::map<std::string, stamp> out;
  namespace fs = std::filesystem;
  std::vector<std::string> paths = {dir};
  for (const auto& e : fs::recursive_directory_iterator(dir))
    paths.push_back(e.path().string());
  for (const std::string& p : paths) {
    if (p == dir + "/Vyx.Log") continue;
    struct stat st {};
    ::lstat(p.c_str(), &st);
    out[p] = {S_ISREG(st.st_mode) ? read_file(p) : "", ns(st.st_mtim),
              ns(st.st_ctim), st.st_ino, st.st_mode, st.st_nlink};
  }
  return out;
}

// The log of the last run in the file.
std::string last_run(const std::string& log) {
  size_t at = log.rfind("Vyx started on ");
  return at == std::string::npos ? "" : log.substr(at);
}

// A run's log as what it did to the mail: the packets' sections, in the
// order the run took them, the summary's figures and the error statistics.
// Names new packets take differ from run to run.
struct told {
  std::vector<std::string> sections;
  std::string ending;
  bool operator==(const told&) const = default;
};

told what_was_told(const std::string& run) {
  // New names, and the temporary names they are written under, are taken
  // from the clock: two runs a second apart name them differently.
  static const std::regex new_name("[0-9A-F]{8}\\.(Pkt|Tmp)");
  // Nor is a second more or less a difference in what was done.
  static const std::regex took("  Processed in [0-9]+ seconds?\\.");
  std::string text = std::regex_replace(
      std::regex_replace(run, new_name, "<new>.$1"), took, "");
  size_t end = text.find("\nVyx ended ");
  told t;
  size_t at = text.find('\n');
  std::string body = text.substr(at, end - at);
  for (size_t from = 0; from < body.size();) {
    size_t next = body.find("\n\nProcessing ", from + 1);
    size_t skip = body.find("\n\nSkipping ", from + 1);
    next = std::min(next, skip);
    std::string section = body.substr(from, next - from);
    while (section.ends_with('\n')) section.pop_back();
    t.sections.push_back(section);
    if (next == std::string::npos) break;
    from = next;
  }
  // The summary less its first line, which says whether it was a trial.
  size_t figures = text.find('\n', end + 1);
  t.ending = figures == std::string::npos ? "" : text.substr(figures);
  return t;
}

// The example's configuration and templates in `dir`, and an empty inbound.
void example_node(const TempDir& dir) {
  for (const char* f : {"Vyx.Cfg", "Pass.Tpl", "Delete.Tpl"})
    write_file(dir.file(f), read_file(source_dir() + "/examples/" + f));
  ::mkdir(dir.file("inbound").c_str(), 0777);
}

// The built vyx in `dir`, with its configuration and `args`.
ProgramResult vyx_in(const TempDir& dir, std::vector<std::string> args,
                     const std::function<void()>& setup = nullptr) {
  args.insert(args.begin(), {vyx_binary(), "-cVyx.Cfg"});
  return run_program(args, dir.path(), setup);
}

// The example's configuration and templates, a statistics file a first
// run made, then an inbound of the example's packets and bundle, the real
// packets of other programs and generated mail, a fifth of it defective.
class TrialScratch {
 public:
  void prepare() {
    example_node(dir);
    ProgramResult first = run({});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_TRUE(std::filesystem::exists(dir.file("Vyx.Sta")));
    ProgramResult made =
        run_program({VYX_EXAMPLE_PACKETS_BIN, "inbound"}, dir.path());
    ASSERT_EQ(made.exit_code, 0) << made.err;
    made = run_program({VYX_MAKE_PACKETS_BIN, "inbound", "--packets", "6",
                        "--messages", "40", "--bad", "200", "--seed", "7"},
                       dir.path());
    ASSERT_EQ(made.exit_code, 0) << made.err;
    if (!realworld_dir().empty())
      for (const std::string& n : realworld_packets())
        write_file(dir.file("inbound/real-" + n),
                   read_file(realworld_dir() + "/" + n));
  }

  ProgramResult run(const std::vector<std::string>& args,
                    const std::function<void()>& setup = nullptr) {
    return vyx_in(dir, args, setup);
  }

  std::string log() const { return read_file(dir.file("Vyx.Log")); }

  TempDir dir;
};

TEST(Trial, ChangesNothingAndTellsWhatTheRealRunThenDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> trial, real;
  };
  const Case cases[] = {
      {"a normal run", {"-n"}, {}},
      {"in test mode", {"-t", "--dry-run"}, {"-t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrialScratch s;
    ASSERT_NO_FATAL_FAILURE(s.prepare());
    TempDir& dir = s.dir;
    auto run = [&s](const std::vector<std::string>& args) { return s.run(args); };
    auto log = [&s] { return s.log(); };
    std::map<std::string, stamp> before = snapshot(dir.path());
    // A change made at once would still show in the times.
    ::usleep(20000);
    ProgramResult trial = run(c.trial);
    std::string trial_log = last_run(log());
    EXPECT_TRUE(snapshot(dir.path()) == before);
    EXPECT_TRUE(contains(trial_log, " (trial run)\n")) << trial_log;
    EXPECT_TRUE(contains(trial_log, "\nVyx ended successfully (trial run, "
                                    "nothing was changed).\n"))
        << trial_log;
    // The screen says so too, where the start line goes.
    EXPECT_TRUE(contains(trial.err, " (trial run)\n")) << trial.err;

    ProgramResult real = run(c.real);
    std::string real_log = last_run(log());
    EXPECT_EQ(real.exit_code, trial.exit_code) << real.err;
    EXPECT_FALSE(contains(real_log, "trial")) << real_log;
    EXPECT_FALSE(snapshot(dir.path()) == before);
    told t = what_was_told(trial_log), r = what_was_told(real_log);
    // Every packet has its section: the example's, the generated ones and,
    // where they are at hand, the real ones.
    EXPECT_GT(t.sections.size(), realworld_dir().empty() ? 12u : 20u);
    EXPECT_TRUE(contains(trial_log, "Problem with message")) << trial_log;
    EXPECT_TRUE(contains(trial_log, "Renamed to")) << trial_log;
    EXPECT_TRUE(contains(trial_log, "\nUnpacked ")) << trial_log;
    EXPECT_EQ(t.sections, r.sections);
    EXPECT_EQ(t.ending, r.ending);
  }
}

// What a run decided, in the order it decided it: each packet it took (a
// packet a bundle gave named by its member, as the new names differ from
// run to run) and, for each problem message, who sent it and what was done.
std::vector<std::string> decisions(const std::string& run) {
  static const std::regex member(
      "  Member \"([^\"]*)\" \\([0-9]+b\\) became \"([^\"]*)\"\\.");
  std::map<std::string, std::string> came_from;
  for (std::sregex_iterator it(run.begin(), run.end(), member), end; it != end;
       ++it)
    came_from[(*it)[2]] = "member " + (*it)[1].str();
  std::vector<std::string> out;
  size_t from = 0;
  while (from < run.size()) {
    size_t end = run.find('\n', from);
    if (end == std::string::npos) end = run.size();
    std::string line = run.substr(from, end - from);
    from = end + 1;
    if (line.starts_with("Processing \"")) {
      std::string name = line.substr(12, line.find('"', 12) - 12);
      auto it = came_from.find(name);
      out.push_back(it == came_from.end() ? name : it->second);
    } else if (line.starts_with("  (Sender ") || line.starts_with("  From:") ||
               line.starts_with("  Not informed:")) {
      out.push_back(line);
    }
  }
  return out;
}

// Bare packets and bundles of them, in one inbound: one bad message a
// packet, each from the same node, so that the limit of notices a node
// gets falls on the first three messages the run takes. A trial must take
// the packets in the order of the run that follows it, and so inform the
// same senders. Some inbounds are fixed, more are drawn from seeds.
TEST(Trial, TakesThePacketsInTheOrderOfTheRunAfterIt) {
  struct Case {
    const char* name;
    int bare, bundles, per_bundle;
    unsigned seed;  // 0: the packets go in turn, not drawn
  };
  const Case cases[] = {
      {"bare packets alone", 6, 0, 0, 0},
      {"bundles alone", 0, 3, 2, 0},
      {"bare packets and bundles", 3, 2, 2, 0},
      {"drawn 1", 4, 3, 3, 1},  {"drawn 2", 5, 2, 4, 2},
      {"drawn 3", 2, 4, 2, 3},  {"drawn 4", 6, 3, 1, 4},
      {"drawn 5", 3, 3, 3, 5},  {"drawn 6", 1, 5, 2, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    example_node(dir);
    std::mt19937 draw(c.seed);
    auto packet = [](int n) {
      std::string number = std::to_string(n);
      MessageFields bad = good_echo_message("FIDO.TEST", "Number " + number +
                                                             ".\r", "2:280/9");
      bad.fromUserName = "Sender " + number;
      bad.subject = std::string(80, 's');  // too long: the sender is told
      PacketBuilder p;
      p.message(good_echo_message("FIDO.TEST", "Good " + number + ".\r"))
          .message(bad)
          .terminator();
      return p.bytes();
    };
    const bundle_kind kinds[] = {bundle_kind::zip_deflated, bundle_kind::tar,
                                 bundle_kind::seven_zip,
                                 bundle_kind::zip_stored};
    int n = 0;
    std::vector<std::vector<BundleMember>> bundles(c.bundles);
    for (int b = 0; b < c.bundles; ++b)
      for (int i = 0; i < c.per_bundle; ++i, ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%08x.pkt",
                      c.seed ? static_cast<unsigned>(draw()) : 0xb0000u + n);
        bundles[b].push_back(member(name, packet(n)));
      }
    for (int b = 0; b < c.bundles; ++b) {
      char name[16];
      std::snprintf(name, sizeof name, "%08x.%s",
                    c.seed ? static_cast<unsigned>(draw()) : 0xfe00u + b,
                    b % 2 ? "tu1" : "mo0");
      write_file(dir.file("inbound/") + name,
                 make_bundle(kinds[(b + c.seed) % 4], bundles[b]));
    }
    for (int i = 0; i < c.bare; ++i, ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "%08x.pkt",
                    c.seed ? static_cast<unsigned>(draw()) : 0xa0000u + n);
      write_file(dir.file("inbound/") + name, packet(n));
    }
    auto run = [&dir](const std::vector<std::string>& args) {
      return vyx_in(dir, args);
    };
    ProgramResult trial = run({"-n"});
    std::vector<std::string> t =
        decisions(last_run(read_file(dir.file("Vyx.Log"))));
    ProgramResult real = run({});
    std::vector<std::string> r =
        decisions(last_run(read_file(dir.file("Vyx.Log"))));
    EXPECT_EQ(trial.exit_code, 0) << trial.err;
    EXPECT_EQ(real.exit_code, 0) << real.err;
    // Every packet taken, and the limit reached.
    EXPECT_EQ(std::count_if(r.begin(), r.end(),
                            [](const std::string& l) {
                              return l.starts_with("  Not informed:");
                            }),
              n - 3)
        << real.out;
    EXPECT_EQ(t, r);
    // The packets that came bare first, then those of the bundles in the
    // order unpacked (the fixed ones' names rise in that order).
    std::vector<std::string> taken;
    for (const std::string& d : r)
      if (!d.starts_with("  ")) taken.push_back(d);
    auto first_member = std::find_if(taken.begin(), taken.end(), [](auto& d) {
      return d.starts_with("member ");
    });
    EXPECT_TRUE(std::all_of(first_member, taken.end(), [](auto& d) {
      return d.starts_with("member ");
    })) << ::testing::PrintToString(taken);
    if (c.seed == 0) {
      EXPECT_TRUE(std::is_sorted(first_member, taken.end()))
          << ::testing::PrintToString(taken);
    }
  }
}

// A trial holds what it would have written outside its memory: over
// packets that each need a whole copy (bytes after their end, which the
// settings let pass), and over bundles that unpack large, it needs no more
// memory than the real run after it, but for a small bound.
TEST(Trial, NeedsNoMoreMemoryThanTheRealRun) {
  // Made anew for each file and let go at once: what the test holds when
  // it starts a program counts in that program's peak.
  auto packet = [] {
    std::string body;
    for (int line = 0; line < 150; ++line)
      body += "A line of an ordinary message, long enough to fill a packet "
              "soon.\r";
    PacketBuilder large;
    for (int i = 0; i < 500; ++i)
      large.message(good_echo_message("FIDO.TEST", body));
    large.terminator();
    return large.bytes();
  };
  struct Case {
    const char* name;
    int bare;              // packets with bytes after their end
    int bundles, members;  // bundles of packets
  };
  const Case cases[] = {
      {"packets that need a whole copy", 8, 0, 0},
      {"bundles that unpack large", 0, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    example_node(dir);
    write_file(dir.file("Vyx.Cfg"),
               std::regex_replace(read_file(dir.file("Vyx.Cfg")),
                                  std::regex("Ignore_Illegal_Packet_Ending = n"),
                                  "Ignore_Illegal_Packet_Ending = y"));
    for (int i = 0; i < c.bare; ++i)
      write_file(dir.file("inbound/0000100" + std::to_string(i) + ".pkt"),
                 packet() + "stray");
    for (int b = 0; b < c.bundles; ++b) {
      std::vector<BundleMember> members;
      for (int m = 0; m < c.members; ++m)
        members.push_back(
            member("0000200" + std::to_string(m) + ".pkt", packet()));
      write_file(dir.file("inbound/0000fe0" + std::to_string(b) + ".mo0"),
                 make_bundle(bundle_kind::zip_deflated, members));
    }
    auto run = [&dir](const std::vector<std::string>& args) {
      return vyx_in(dir, args);
    };
    // What it holds goes where the operator keeps temporary files, and
    // nothing stays there.
    const std::string tmp = dir.file("tmp");
    ::mkdir(tmp.c_str(), 0700);
    ProgramResult trial = vyx_in(dir, {"-n"}, [&tmp] {
      ::setenv("TMPDIR", tmp.c_str(), 1);
    });
    EXPECT_TRUE(list_dir(tmp).empty());
    std::string trial_log = last_run(read_file(dir.file("Vyx.Log")));
    ProgramResult real = run({});
    EXPECT_EQ(trial.exit_code, 0) << trial.err;
    EXPECT_EQ(real.exit_code, 0) << real.err;
    // Each packet was copied whole, or came from a bundle.
    EXPECT_EQ(count_of(trial_log, "\nProcessing "),
              static_cast<size_t>(c.bare + c.bundles * c.members))
        << trial_log;
    const long bound_kib = 16 * 1024;
    EXPECT_LE(trial.peak_kib, real.peak_kib + bound_kib)
        << "the real run: " << real.peak_kib << " KiB";
  }
}

// While another run holds the inbound, a trial reads nothing of it either:
// packets read while they are rewritten tell nothing.
TEST(Trial, ARunHoldingTheInboundEndsItAtOnce) {
  TrialScratch s;
  ASSERT_NO_FATAL_FAILURE(s.prepare());
  TempDir& dir = s.dir;
  // As a run holds it: the directory itself.
  int fd = ::open(dir.file("inbound").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::map<std::string, stamp> before = snapshot(dir.path());
  ProgramResult trial = s.run({"-n"});
  ::close(fd);
  EXPECT_EQ(trial.exit_code, 36) << trial.err;
  EXPECT_TRUE(contains(trial.err, "Another run of Vyx holds the inbound "
                                  "directory \"inbound\".\n"))
      << trial.err;
  EXPECT_TRUE(snapshot(dir.path()) == before);
}

// Where the trial cannot keep what it writes (no scratch file can be made
// in $TMPDIR), it says so where the write fails, and ends as a run whose
// packets could not be written, touching nothing.
TEST(Trial, NowhereToKeepWhatItWritesFailsTheTrialAndSaysWhy) {
  TrialScratch s;
  ASSERT_NO_FATAL_FAILURE(s.prepare());
  std::map<std::string, stamp> before = snapshot(s.dir.path());
  const std::string missing = s.dir.file("no-such-directory");
  ProgramResult trial =
      s.run({"-n"}, [&missing] { ::setenv("TMPDIR", missing.c_str(), 1); });
  EXPECT_EQ(trial.exit_code, 34) << trial.err;
  EXPECT_TRUE(contains(trial.err, ": No such file or directory (in the "
                                  "trial's scratch file).\n"))
      << trial.err;
  EXPECT_TRUE(snapshot(s.dir.path()) == before);
}

// A run of Vyx that starts while a trial is under way changes the inbound
// under it: the trial then finds a work name taken, or a packet gone. It
// must not take that for a fault of its own, nor end as if the machine had
// failed: it says another run changed the inbound, and ends as a run that
// found the inbound held. Where no run holds the inbound, a packet gone
// is a failure of the trial's, as of a real run.
TEST(Trial, ARunThatChangesTheInboundMeanwhileIsToldAsSuch) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> shim;
    int code;
    const char* failure;  // as the log tells it
  };
  const Case cases[] = {
      {"another run unpacks the same bundle",
       {{"VYX_CREATE_BEFORE_OPEN", "inbound/0000fe01.mo0"},
        {"VYX_CREATE_NAME", "inbound/.vyx.0000fe01.mo0.1.part"},
        {"VYX_AS_ANOTHER_RUN", "1"}},
       36,
       "\nCould not write packet \"inbound/.vyx.0000fe01.mo0.1.part\": File "
       "exists; another run of Vyx holds the inbound.\n"},
      {"another run takes a packet away",
       {{"VYX_REMOVE_BEFORE_OPEN", "inbound/0000aa01.pkt"},
        {"VYX_AS_ANOTHER_RUN", "1"}},
       36,
       "\nCould not open packet \"inbound/0000aa01.pkt\".\n"},
      {"a packet taken away, but by no run of Vyx",
       {{"VYX_REMOVE_BEFORE_OPEN", "inbound/0000aa01.pkt"}},
       34,
       "\nCould not open packet \"inbound/0000aa01.pkt\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    example_node(dir);
    PacketBuilder p;
    p.message(good_echo_message("FIDO.TEST")).terminator();
    write_file(dir.file("inbound/0000aa01.pkt"), p.bytes());
    write_file(dir.file("inbound/0000aa02.pkt"), p.bytes());
    write_file(dir.file("inbound/0000fe01.mo0"),
               make_bundle(bundle_kind::zip_deflated,
                           {member("0000bb01.pkt", p.bytes())}));
    auto shim = c.shim;
    ProgramResult trial = vyx_in(dir, {"-n"}, [shim] {
          file_ops_shim(shim[0].first, shim[0].second)();
          for (const auto& [name, value] : shim)
            ::setenv(name.c_str(), value.c_str(), 1);
        });
    std::string told = last_run(read_file(dir.file("Vyx.Log")));
    EXPECT_EQ(trial.exit_code, c.code) << trial.err;
    const std::string changed =
        "\nAnother run of Vyx changed the inbound directory \"inbound\" "
        "during the trial.\n";
    EXPECT_EQ(contains(trial.err, changed), c.code == 36) << trial.err;
    EXPECT_EQ(contains(told, changed), c.code == 36) << told;
    EXPECT_TRUE(contains(told, c.failure)) << told;
    EXPECT_TRUE(contains(told, "\nVyx ended UNSUCCESSFULLY (trial run, "
                               "nothing was changed).\n"))
        << told;
  }
}

// Run by a user who may not write the inbound, a trial fails as the real
// run then does, rather than promise a run that cannot be.
TEST(Trial, WhatTheMachineWouldRefuseFailsTheTrialToo) {
  TrialScratch s;
  ASSERT_NO_FATAL_FAILURE(s.prepare());
  namespace fs = std::filesystem;
  fs::permissions(s.dir.path(), fs::perms::all);
  for (const auto& e : fs::recursive_directory_iterator(s.dir.path()))
    fs::permissions(e.path(), e.is_directory() ? fs::perms::all
                                               : fs::perms(0666));
  fs::permissions(s.dir.file("inbound"), fs::perms(0555));
  std::map<std::string, stamp> before = snapshot(s.dir.path());
  ProgramResult trial = s.run({"-n"}, become_nobody);
  EXPECT_TRUE(snapshot(s.dir.path()) == before);
  std::string trial_log = last_run(s.log());
  ProgramResult real = s.run({}, become_nobody);
  EXPECT_EQ(real.exit_code, 34) << real.err;
  EXPECT_EQ(trial.exit_code, real.exit_code) << trial.err;
  EXPECT_TRUE(contains(trial_log, "\nVyx ended UNSUCCESSFULLY (trial run, "
                                  "nothing was changed).\n"))
      << trial_log;
  EXPECT_TRUE(contains(trial_log, "Permission denied")) << trial_log;
  fs::permissions(s.dir.file("inbound"), fs::perms::all);
}

// A trial over a machine that fails (faults beneath the TrialEnv, where
// main puts the machine): a full disk, where what the trial writes finds no
// room either, or a packet whose reads fail. It fails as the real run on
// that machine does, with the same exit code and the same failures told,
// and the disk stays as it was. Run in process, so that the fault is the
// machine's. (No packet here passes: the record of own packets, appended to
// for each packet that does, takes no space in the fault's model, but does
// in the trial's scratch file.)
TEST(Trial, AFaultOfTheMachineFailsTheTrialAsItFailsTheRealRun) {
  MessageFields unsigned_message = good_echo_message("FIDO.TEST");
  unsigned_message.text = "AREA:FIDO.TEST\rNo origin line.\r";
  PacketBuilder saved;  // gets an error packet
  saved.message(unsigned_message).message(net_message()).terminator();
  PacketBuilder damaged;  // goes to .Bad, which takes no space
  damaged.message(net_message()).raw("\x02\x01");

  struct Case {
    const char* name;
    std::function<void(FaultEnv&, const TempDir&)> fault;
    std::string told;  // in the log of both
  } cases[] = {
      {"a full disk",
       [](FaultEnv& machine, const TempDir&) { machine.space_left = 0; },
       "No space left on device"},
      {"a packet that cannot be read",
       [](FaultEnv& machine, const TempDir& dir) {
         machine.fail_read_path = dir.file("inbound/2.pkt");
         machine.read_fails_after = 100;
       },
       "Input/output error"},
  };
  struct outcome {
    int code;
    std::string log;
  };
  auto run = [&](const Case& c, const TempDir& dir, bool trial) {
    ::mkdir(dir.file("inbound").c_str(), 0777);
    write_file(dir.file("inbound/1.pkt"), damaged.bytes());
    write_file(dir.file("inbound/2.pkt"), saved.bytes());
    write_file(dir.file("Pass.Tpl"), "Your message failed.\n");
    ConfigText cfg;
    cfg.set("Mail.Inbound", "Mail.Inbound = " + dir.file("inbound"));
    cfg.set("Origin.Exist", "Origin.Exist = y S");
    cfg.set("Log.File", "Log.File = " + dir.file("Vyx.Log"));
    cfg.set("Info_Message.Pass_File",
            "Info_Message.Pass_File = " + dir.file("Pass.Tpl"));
    cfg.general.push_back("Stat.File = " + dir.file("Vyx.Sta"));
    write_file(dir.file("Vyx.Cfg"), cfg.text());
    write_file(dir.file("Vyx.Log"), "");  // as a trial may write it
    std::map<std::string, stamp> before = snapshot(dir.path());

    FaultEnv machine;
    machine.now = std::time(nullptr);  // the day the messages are dated
    c.fault(machine, dir);
    std::optional<TrialEnv> over;
    if (trial) over.emplace(machine);
    Context cx(over ? static_cast<Env&>(*over) : machine, machine);
    if (trial) cx.run.changed_under_trial = [&over] { return over->overrun(); };
    std::vector<std::string> args = {"vyx", "-c" + dir.file("Vyx.Cfg")};
    if (trial) args.push_back("-n");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    outcome o{run_vyx(cx, static_cast<int>(args.size()), argv.data()),
              read_file(dir.file("Vyx.Log"))};
    if (trial) {
      EXPECT_TRUE(snapshot(dir.path()) == before) << o.log;
    }
    return o;
  };
  // What a run tells, but where it kept what it wrote.
  auto as_told = [](std::string log, const std::string& dir) {
    const std::string scratch = " (in the trial's scratch file)";
    for (const std::string& cut : {dir, scratch})
      for (size_t at; (at = log.find(cut)) != std::string::npos;)
        log.erase(at, cut.size());
    return what_was_told(last_run(log));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir real_dir, trial_dir;
    outcome real = run(c, real_dir, false);
    outcome trial = run(c, trial_dir, true);
    EXPECT_EQ(real.code, 34) << real.log;
    EXPECT_EQ(trial.code, real.code) << trial.log;
    EXPECT_TRUE(contains(real.log, c.told)) << real.log;
    EXPECT_TRUE(as_told(trial.log, trial_dir.path()) ==
                as_told(real.log, real_dir.path()))
        << real.log << "\n----\n" << trial.log;
  }
}

}  // namespace
}  // namespace vyx::testing
