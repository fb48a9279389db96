// The built vyx against what a hostile operator, or the operator's machine,
// can put in its way: mail behind a tolerated packet ending, a file-size
// limit, a closed standard output, packet permissions, unreadable inputs,
// memory that runs out, a self-including configuration, hidden files,
// packets over 2 GiB, a low limit of open files and a log that cannot be
// written; one row a case. Each row checks the exit code, the
// line that tells the operator what happened, and that every message given
// to the run is still, byte for byte, in a *.Pkt or .Bad file of the
// inbound.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_text.h"
#include "tests/support/packet_builder.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/text_match.h"

namespace vyx::testing {
namespace {

#ifdef VYX_MALLOC_SHIM
// The allocation, counted from the start of main, from which on the next
// run's memory is exhausted; 0: none, and the run counts its allocations
// into allocation_count_file.
long failing_allocation = 0;
std::string allocation_count_file;

// In the child: the shim that makes memory run out.
void exhausted_memory() {
  ::setenv("LD_PRELOAD", VYX_MALLOC_SHIM, 1);
  if (failing_allocation == 0) {
    ::setenv("VYX_ALLOCATION_COUNT", allocation_count_file.c_str(), 1);
    return;
  }
  char n[24];
  std::snprintf(n, sizeof n, "%ld", failing_allocation);
  ::setenv("VYX_FAIL_ALLOCATION_AT", n, 1);
}
#endif

struct Row {
  const char* what;
  std::function<void(ScratchRun&)> arrange;  // packets, settings, modes
  std::function<void()> child;               // in the child, before exec
  int code;
  std::vector<std::string> log_lines;  // each somewhere in the log
  std::vector<std::string> err_lines;  // each on standard error
  // Further checks of the row, when it has any.
  std::function<void(const ScratchRun&, const ProgramResult&)> more;
  // The row is run once for every allocation of a clean run, memory running
  // out from that one on (its child is exhausted_memory).
  bool every_allocation = false;
};

// Every packet of these rows holds its messages in its first megabyte, and
// one row's packet is 5 GiB of mostly nothing: the messages are looked for
// there.
constexpr size_t looked_at = 1 << 20;

// The checks every row makes of one run, once it has the rights back that
// the row took for the run to meet.
void check_run(const Row& row, ScratchRun& s, const ProgramResult& r) {
  EXPECT_EQ(r.exit_code, row.code) << r.err;
  s.give_back_rights();
  std::string log = s.log();
  for (const std::string& line : row.log_lines)
    EXPECT_TRUE(contains(log, line)) << "missing: " << line << "\nlog:\n" << log;
  for (const std::string& line : row.err_lines)
    EXPECT_TRUE(contains(r.err, line)) << "missing: " << line << "\n" << r.err;
  EXPECT_EQ(s.lost_messages(looked_at).size(), 0u);
  if (row.more) row.more(s, r);
}

std::vector<Row> rows() {
  std::vector<Row> rows;

  // 1. A tolerated ending drops junk and zero padding, never mail.
  {
    PacketBuilder second;  // mail after an end mark
    second.message(good_echo_message("FIDO.TEST")).terminator();
    second.message(net_message()).terminator();
    // The first type word is 03 00: mail all the same.
    std::string mail3 = "\x03" + message_bytes(good_echo_message("FIDO.TEST")).substr(1);
    PacketBuilder type3;
    type3.raw(mail3).terminator();
    PacketBuilder ff;  // FF FF FF right after the header
    ff.raw("\xFF\xFF\xFF").message(net_message()).terminator();
    PacketBuilder padded;  // zero padding after the end mark: dropped
    padded.message(net_message()).terminator().raw(std::string(300, '\0'));
    size_t second_at = second.offsets()[1] - 2;
    rows.push_back(
        {"1. mail after a tolerated ending is set aside",
         [=](ScratchRun& s) {
           s.cfg.general.push_back("Ignore_Illegal_Packet_Ending = y");
           s.put("second.pkt", second);
           s.put("type3.pkt", type3);
           s.messages.push_back(mail3);
           s.put("ff.pkt", ff);
           s.put("padded.pkt", padded);
         },
         nullptr, 0,
         {grunged_at("second.pkt", second_at,
                     std::string("The ") + std::to_string(second.size() - second_at) +
                         " bytes after message 1 are too many to pass as "
                         "stray bytes: they could hold a message."),
          grunged_at("type3.pkt", 58,
                     std::string("The ") + std::to_string(type3.size() - 58) +
                         " bytes after the packet header are too many to "
                         "pass as stray bytes: they could hold a message."),
          grunged_at("ff.pkt", 58,
                     std::string("The ") + std::to_string(ff.size() - 58) +
                         " bytes after the packet header are too many to "
                         "pass as stray bytes: they could hold a message."),
          "\nPacket  \"inbound/padded.pkt\" does not end with 0x0000.\n"},
         {},
         [=](const ScratchRun& s, const ProgramResult&) {
           EXPECT_EQ(s.files(), (std::vector<std::string>{
                                    "ff.Bad", "padded.pkt", "second.Bad",
                                    "type3.Bad"}));
           EXPECT_EQ(read_file(s.in("second.Bad")), second.bytes());
         }});
  }

  // 2. A file-size limit fails the write; it does not end the run. The
  // messages are bad (longer than Message.Length, undated, no origin), so
  // their saved copies meet the limit in the error packet as well.
  {
    PacketBuilder big;
    for (int i = 0; i < 4; ++i)
      big.message(echo_message("BIG", std::string(30000, 'z') + "\r"));
    big.terminator();
    PacketBuilder small;
    small.message(net_message()).terminator();
    rows.push_back(
        {"2. a file-size limit leaves the packet unchanged, code 34",
         [=](ScratchRun& s) {
           s.put("big.pkt", big);
           s.put("small.pkt", small);
         },
         limit_file_size(70000, SIG_DFL),  // no help from the harness
         34, {"Packet  \"inbound/big.pkt\" left unchanged.\n"},
         {": File too large.\n"},
         [=](const ScratchRun& s, const ProgramResult&) {
           // No temporary file is left, and the other packet was done.
           EXPECT_EQ(s.files(),
                     (std::vector<std::string>{"big.pkt", "small.pkt"}));
           EXPECT_EQ(read_file(s.in("big.pkt")), big.bytes());
           EXPECT_EQ(static_cast<uint8_t>(read_file(s.in("small.pkt"))[24]),
                     0xA3);
         }});
  }

  // 2. The same limit on a packet then found damaged: it is set aside as
  // any damaged packet, and the failed write still fails the run.
  {
    PacketBuilder cut;
    for (int i = 0; i < 8; ++i)  // more than the writer holds back
      cut.message(echo_message("BIG", std::string(30000, 'z') + "\r"));
    cut.raw(std::string("\x02\x00\x01\x00", 4));
    rows.push_back(
        {"2. a file-size limit on a packet found damaged: set aside, code 34",
         [=](ScratchRun& s) { s.put("cut.pkt", cut); },
         limit_file_size(70000, SIG_DFL), 34,
         {"\nCould not write packet \"", ": File too large.\n",
          "\" is grunged at offset ", "Renamed to \"inbound/cut.Bad\".\n"},
         {": File too large.\n"},
         [=](const ScratchRun& s, const ProgramResult&) {
           EXPECT_EQ(s.files(), std::vector<std::string>{"cut.Bad"});
           EXPECT_EQ(read_file(s.in("cut.Bad")), cut.bytes());
         }});
  }

  // 3. A closed standard output does not stop the run.
  {
    PacketBuilder p;
    p.message(good_echo_message("FIDO.TEST")).message(net_message()).terminator();
    rows.push_back(
        {"3. a closed standard output: the run goes on, code 0",
         [=](ScratchRun& s) { s.put("a.pkt", p); },
         [] {
           int fds[2];
           if (::pipe(fds) == 0) {
             ::close(fds[0]);  // nobody reads: as in vyx | true
             ::dup2(fds[1], 1);
             ::close(fds[1]);
           }
           ::signal(SIGPIPE, SIG_DFL);
         },
         0,
         {"\nProcessing \"inbound/a.pkt\"",
          "\nVyx ended successfully.\n2 messages (0 bad) in 1 packet.",
          "\n" + std::string(78, '=') + "\n"},
         {},
         [=](const ScratchRun& s, const ProgramResult&) {
           EXPECT_EQ(static_cast<uint8_t>(read_file(s.in("a.pkt"))[24]), 0xA3);
         }});
  }

  // 4. The rewritten copy keeps the packet's mode, owner and group.
  for (bool group_readable : {false, true}) {
    PacketBuilder p;
    p.message(good_echo_message("FIDO.TEST")).terminator();
    // A packet with a password is private; one a tosser in the group reads
    // must stay readable whatever this run's umask.
    mode_t mode = group_readable ? 0664 : 0600;
    mode_t mask = group_readable ? 077 : 022;
    bool give_away = group_readable && ::geteuid() == 0;
    rows.push_back(
        {group_readable ? "4. a 0664 packet stays 0664 under umask 077"
                        : "4. a 0600 packet stays 0600 under umask 022",
         [=](ScratchRun& s) {
           std::string path = s.put("a.pkt", p);
           ::chmod(path.c_str(), mode);
           if (give_away && ::chown(path.c_str(), 4321, 4322) != 0)
             ADD_FAILURE() << "chown";
         },
         [=] { ::umask(mask); }, 0, {"\nProcessing \"inbound/a.pkt\""}, {},
         [=](const ScratchRun& s, const ProgramResult&) {
           struct stat st {};
           ASSERT_EQ(::stat(s.in("a.pkt").c_str(), &st), 0);
           EXPECT_EQ(static_cast<uint8_t>(read_file(s.in("a.pkt"))[24]), 0xA3);
           EXPECT_EQ(st.st_mode & 07777, mode);
           if (give_away) {
             EXPECT_EQ(st.st_uid, 4321u);
             EXPECT_EQ(st.st_gid, 4322u);
           }
         }});
  }

  // 5. Mail that could not be read does not look examined. Root reads
  // whatever the mode says, so the run then goes as another user.
  {
    PacketBuilder p;
    p.message(good_echo_message("FIDO.TEST")).message(net_message()).terminator();
    PacketBuilder q;
    q.message(net_message("Another.\r")).terminator();
    rows.push_back(
        {"5. a packet that cannot be opened: code 34",
         [=](ScratchRun& s) {
           s.open_to_all();
           s.take_all_rights(s.put("locked.pkt", p));
           s.put("open.pkt", q);
         },
         become_nobody, 34,
         // Not examined, so not counted; level 0, so on the screen too.
         {"\nCould not open packet \"inbound/locked.pkt\".\n",
          "\nVyx ended UNSUCCESSFULLY.\n1 message (0 bad) in 1 packet."},
         {"\nCould not open packet \"inbound/locked.pkt\".\n"},
         [=](const ScratchRun& s, const ProgramResult&) {
           EXPECT_EQ(read_file(s.in("locked.pkt")), p.bytes());
           EXPECT_EQ(static_cast<uint8_t>(read_file(s.in("open.pkt"))[24]), 0xA3);
         }});
    // It cannot be locked either: the run stops before anything is read.
    rows.push_back(
        {"5. an inbound that cannot be read: code 37, logged at level 0",
         [=](ScratchRun& s) {
           s.open_to_all();
           s.put("a.pkt", p);
           s.take_all_rights(s.in(""));
         },
         become_nobody, 37,
         {"Could not lock the inbound directory \"inbound\": Permission "
          "denied.\n",
          "\nVyx ended UNSUCCESSFULLY.\n0 messages (0 bad) in 0 packets."},
         {"Could not lock the inbound directory \"inbound\": Permission "
          "denied.\n"},
         [=](const ScratchRun& s, const ProgramResult&) {
           EXPECT_EQ(read_file(s.in("a.pkt")), p.bytes());
         }});
    // A missing inbound is most often a wrong path: nothing was checked,
    // and the operator is told so.
    rows.push_back(
        {"5. a missing inbound: code 34, logged at level 0",
         [](ScratchRun& s) {
           s.cfg.set("Mail.Inbound", "Mail.Inbound = absent");
         },
         nullptr, 34,
         {"\nCould not read inbound directory \"absent\": No such file or "
          "directory.\n",
          "\nVyx ended UNSUCCESSFULLY.\n0 messages (0 bad) in 0 packets."},
         {"\nCould not read inbound directory \"absent\": No such file or "
          "directory.\n"},
         nullptr});
  }

#ifdef VYX_MALLOC_SHIM
  // 6. Memory that runs out, at every allocation of a run in turn: in the
  // configuration, the listing, a packet, the stop.
  {
    PacketBuilder good;
    good.message(good_echo_message("FIDO.TEST")).message(net_message()).terminator();
    PacketBuilder damaged;
    damaged.message(net_message()).raw("\x02\x01");
    Row row{"6. memory running out at any allocation: code 4",
            [=](ScratchRun& s) {
              s.put("good.pkt", good);
              s.put("damaged.pkt", damaged);
            },
            exhausted_memory, 4, {}, {"Could not allocate "},
            [](const ScratchRun& s, const ProgramResult&) {
              // Once the log is open, the line is in it too.
              std::string log = s.log();
              if (contains(log, "Vyx started on")) {
                EXPECT_TRUE(contains(log, "Could not allocate ")) << log;
              }
              for (const std::string& name : s.files()) {
                EXPECT_TRUE(name == "good.pkt" || name == "damaged.pkt" ||
                            name == "damaged.Bad" || name.ends_with(".Tmp"))
                    << name;
              }
            }};
    row.every_allocation = true;
    rows.push_back(row);
  }
  // The same with error packets, whose syncs and names are finished in
  // steps after their packets were read: a packet marked as examined has
  // its error packet, a packet as it came has none.
  {
    std::vector<PacketBuilder> packets;
    for (const char* body : {"First without origin.\r", "Second without origin.\r"}) {
      MessageFields m = good_echo_message("FIDO.TEST");
      m.text = std::string("AREA:FIDO.TEST\r") + body;
      PacketBuilder p;
      p.message(m).message(net_message()).terminator();
      packets.push_back(p);
    }
    Row row{"6. memory running out at any allocation, error packets made: code 4",
            [=](ScratchRun& s) {
              s.cfg.set("Origin.Exist", "Origin.Exist = y S");
              s.put("a.pkt", packets[0]);
              s.put("b.pkt", packets[1]);
            },
            exhausted_memory, 4, {}, {"Could not allocate "},
            [=](const ScratchRun& s, const ProgramResult&) {
              std::string error_packets;
              for (const std::string& name : s.files()) {
                if (name == "a.pkt" || name == "b.pkt" || name.ends_with(".Tmp"))
                  continue;
                EXPECT_TRUE(name.ends_with(".Pkt")) << name;
                error_packets += read_file(s.in(name));
              }
              const char* names[] = {"a.pkt", "b.pkt"};
              const char* bodies[] = {"First without", "Second without"};
              for (int i = 0; i < 2; ++i) {
                const bool examined = read_file(s.in(names[i])) != packets[i].bytes();
                EXPECT_EQ(examined, contains(error_packets, bodies[i]))
                    << names[i] << "\n" << s.log();
              }
            }};
    row.every_allocation = true;
    rows.push_back(row);
  }
#endif

  // 7. A self-including indirect file stops the run at a bounded depth,
  // with a line end after its "@" token (the files stay open) or without
  // (each is closed first, and the run would loop for ever).
  for (bool line_end : {true, false}) {
    PacketBuilder p;
    p.message(good_echo_message("FIDO.TEST")).terminator();
    rows.push_back(
        {line_end ? "7. @self.cfg inside self.cfg: code 8"
                  : "7. @self.cfg at the very end of self.cfg: code 8",
         [=](ScratchRun& s) {
           s.put("a.pkt", p);
           write_file(s.dir.file("self.cfg"),
                      std::string("@self.cfg") + (line_end ? "\n" : ""));
           s.cfg.general.push_back("@self.cfg");
         },
         [] {
           // A small stack and many files: neither may be reached.
           struct rlimit stack {256 * 1024, 256 * 1024};
           ::setrlimit(RLIMIT_STACK, &stack);
           struct rlimit files {};
           if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
             files.rlim_cur = files.rlim_max;
             ::setrlimit(RLIMIT_NOFILE, &files);
           }
         },
         8, {},
         {"Could not open indirect file \"self.cfg\": nested more than 64 "
          "deep.\n",
          "\nVyx ended UNSUCCESSFULLY.\n"},
         [=](const ScratchRun& s, const ProgramResult&) {
           EXPECT_EQ(read_file(s.in("a.pkt")), p.bytes());
           EXPECT_EQ(s.log(), "");  // the configuration comes before the log
         }});
  }

  // 8. Hidden files are no packets; a packet over 2 GiB (here 5 GiB, sparse)
  // is logged with its size, unsigned and 64-bit.
  {
    PacketBuilder p;
    p.message(good_echo_message("FIDO.TEST")).terminator();
    rows.push_back(
        {"8. hidden files are left alone",
         [=](ScratchRun& s) {
           s.put(".hidden.pkt", p);
           s.put(".pkt", p);
           s.put("a.pkt", p);
         },
         nullptr, 0,
         {"\nProcessing \"inbound/a.pkt\"",
          "\nVyx ended successfully.\n1 message (0 bad) in 1 packet."},
         {},
         [=](const ScratchRun& s, const ProgramResult&) {
           EXPECT_EQ(read_file(s.in(".hidden.pkt")), p.bytes());
           EXPECT_EQ(read_file(s.in(".pkt")), p.bytes());
           EXPECT_FALSE(contains(s.log(), "inbound/."));
         }});
    const uint64_t huge = (uint64_t{5} << 30) + 100;
    rows.push_back(
        {"8. a packet of 5 GiB is logged with its size",
         [=](ScratchRun& s) {
           // The message, its end mark, then zero bytes the file system
           // does not store: set aside, since more follows the end mark.
           std::string path = s.put("huge.pkt", p);
           if (::truncate(path.c_str(), static_cast<off_t>(huge)) != 0)
             ADD_FAILURE() << "truncate";
         },
         nullptr, 0,
         {"\nProcessing \"inbound/huge.pkt\" (Id=FE) from 2:200/5 to 2:100/1 "
          "(" + std::to_string(huge) + "b)\n",
          grunged_at("huge.pkt", 58,
                     std::to_string(huge - p.size()) +
                         " bytes follow the end mark after message 1.")},
         {},
         [=](const ScratchRun& s, const ProgramResult&) {
           EXPECT_EQ(s.files(), std::vector<std::string>{"huge.Bad"});
         }});
  }

  // 9. A low limit of open files (64): the packets waiting for the commits
  // of their error packets, held open for their headers, never take the
  // files the run needs for its templates and its next packets.
  {
    MessageFields m = good_echo_message("FIDO.TEST");
    m.text = "AREA:FIDO.TEST\rNo origin line.\r";
    PacketBuilder p;
    p.message(m).terminator();
    constexpr int packets = 150;
    rows.push_back(
        {"9. 64 open files at most: every packet examined",
         [=](ScratchRun& s) {
           s.cfg.set("Origin.Exist", "Origin.Exist = y IS");
           for (int i = 0; i < packets; ++i)
             s.put(std::to_string(1000 + i) + ".pkt", p);
         },
         [] {
           struct rlimit files {};
           if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
             files.rlim_cur = 64;
             ::setrlimit(RLIMIT_NOFILE, &files);
           }
         },
         0, {"\nVyx ended successfully.\n"}, {},
         [=](const ScratchRun& s, const ProgramResult&) {
           size_t error_packets = 0;
           for (const std::string& name : s.files()) {
             if (name.ends_with(".Pkt")) {
               ++error_packets;
               EXPECT_TRUE(contains(read_file(s.in(name)), "No origin line."));
             } else {
               EXPECT_NE(read_file(s.in(name)), p.bytes()) << name;
             }
           }
           EXPECT_EQ(error_packets, size_t{packets});
         }});
  }

  // 10. A log that cannot be written (here: at a file-size limit from the
  // start, or reaching it inside the start line) is told on standard error
  // with its name and the reason, once; the run does its work but ends
  // with 38, unless a worse code is due.
  {
    PacketBuilder p;
    p.message(good_echo_message("FIDO.TEST")).terminator();
    constexpr size_t limit = 1 << 20;
    struct LogCase {
      const char* what;
      size_t room;  // in the log, before the limit
      bool template_missing;
      int code;
    };
    const LogCase cases[] = {
        {"10. a full log: the run works, code 38", 0, false, 38},
        {"10. a log cut inside the start line: the run works, code 38", 10,
         false, 38},
        {"10. a full log and a missing template: code 33", 0, true, 33},
    };
    for (const LogCase& c : cases) {
      const std::string before(limit - c.room, '=');
      rows.push_back(
          {c.what,
           [=](ScratchRun& s) {
             s.put("a.pkt", p);
             write_file(s.dir.file("Vyx.Log"), before);
             if (c.template_missing)
               s.cfg.set("Info_Message.Pass_File",
                         "Info_Message.Pass_File = Missing.Tpl");
           },
           limit_file_size(limit, SIG_DFL), c.code, {},
           {"\nVyx ended UNSUCCESSFULLY.\n"},
           [=](const ScratchRun& s, const ProgramResult& r) {
             EXPECT_EQ(count_of(r.err, "Could not write log file"), 1u) << r.err;
             EXPECT_TRUE(contains(r.err, "\nCould not write log file "
                                         "\"Vyx.Log\": File too large.\n"))
                 << r.err;
             const std::string log = s.log();
             EXPECT_EQ(log.size(), limit);
             EXPECT_EQ(log.substr(0, before.size()), before);
             EXPECT_EQ(read_file(s.in("a.pkt")),
                       c.template_missing ? p.bytes() : rewritten(p));
           }});
    }
  }

  return rows;
}

TEST(OperatorFaults, EveryCaseEndsRightAndKeepsEveryMessage) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    if (!row.every_allocation) {
      ScratchRun s;
      row.arrange(s);
      ProgramResult r = s.run(row.child);
      check_run(row, s, r);
      continue;
    }
#ifdef VYX_MALLOC_SHIM
    long allocations = 0;
    {
      ScratchRun s;
      row.arrange(s);
      failing_allocation = 0;
      allocation_count_file = s.dir.file("allocations");
      ProgramResult r = s.run(row.child);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      allocations = std::atol(read_file(allocation_count_file).c_str());
      ASSERT_GT(allocations, 0);
    }
    // Every allocation of the run, its stop's own last ones included.
    for (long n = 1; n <= allocations; ++n) {
      SCOPED_TRACE("memory exhausted from allocation " + std::to_string(n));
      ScratchRun s;
      row.arrange(s);
      failing_allocation = n;
      ProgramResult r = s.run(row.child);
      check_run(row, s, r);
      if (::testing::Test::HasFailure()) break;  // one failing run tells
    }
#endif
  }
}

// The rows that go as nobody must work wherever the build is, also under a
// directory only root may enter, as root's own home: a copy of vyx in such
// a directory stands for that build.
TEST(OperatorFaults, ARunAsNobodyReachesAProgramBehindAPrivateDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can become nobody";
  TempDir private_dir;
  ::chmod(private_dir.path().c_str(), 0700);
  const std::string program = private_dir.file("vyx");
  write_file(program, read_file(vyx_binary()));
  ::chmod(program.c_str(), 0755);
  ScratchRun s;
  s.open_to_all();
  ::unlink(s.dir.file("Vyx.Log").c_str());  // for the run to make
  PacketBuilder p;
  p.message(good_echo_message("FIDO.TEST")).terminator();
  s.put("a.pkt", p);
  write_file(s.dir.file("Vyx.Cfg"), s.cfg.text());
  s.example_files({"Pass.Tpl"});
  ProgramResult r =
      run_program({program, "-cVyx.Cfg"}, s.dir.path(), become_nobody);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(s.in("a.pkt")), rewritten(p));
  // It ran as nobody: the log it made is nobody's.
  struct stat st {};
  ASSERT_EQ(::stat(s.dir.file("Vyx.Log").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
}

}  // namespace
}  // namespace vyx::testing
