// The packet pass as an operator sees it: packets in a scratch inbound, the
// log lines, the files left afterwards, byte for byte. The key cases run the
// real vyx binary; the rest, faults injected among them, drive the run in
// process with the settings filled by hand and end it through the orderly
// stop, so its exit code is the real one.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "tests/support/bundle_builder.h"
#include "tests/support/capture_env.h"
#include "tests/support/fault_env.h"
#include "tests/support/log_text.h"
#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/realworld.h"
#include "tests/support/scratch_run.h"
#include "tests/support/text_match.h"
#include "tests/support/config_test_support.h"
#include "tests/support/run_fixture.h"
#include "vyx/inbound/formats.h"
#include "vyx/inbound/listing.h"
#include "vyx/outbound/writer.h"

namespace vyx::testing {
namespace {

const std::string Z2("\0\0", 2);

// Two echo messages that pass every check and a netmail between them.
PacketBuilder three_messages(const HeaderFields& h = HeaderFields()) {
  PacketBuilder p(h);
  p.message(good_echo_message("FIDO.TEST"))
      .message(net_message())
      .message(good_echo_message("OTHER.ECHO", "Second.\r"))
      .terminator();
  return p;
}

timespec mtime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

void set_old_mtime(const std::string& path) {
  timespec t[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
  ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}

std::string header_bytes_of(const packet_header& h) {
  uint8_t b[58];
  encode_packet_header(h, b);
  return std::string(reinterpret_cast<const char*>(b), 58);
}

TEST(PacketPass, GoodPacketIsReplacedByAnExactCopyWithItsTime) {
  CaptureEnv env;
  PacketRun run(env);
  HeaderFields h;
  h.origZone = 0;  // filled with the system's zone
  PacketBuilder p = three_messages(h);
  std::string path = run.put("0000ABCD.PKT", p.bytes());
  set_old_mtime(path);
  timespec before = mtime(path);
  run.pass();
  EXPECT_EQ(run.stop(), 0);

  EXPECT_EQ(run.files(), std::vector<std::string>{"0000ABCD.PKT"});
  std::string out = read_file(path);
  EXPECT_TRUE(same_bytes(out, rewritten(p, 2)));
  // The header differs at most in prodCode and origZone.
  for (size_t i = 0; i < 58; ++i)
    if (i != 24 && i != 34 && i != 35) {
      EXPECT_EQ(out[i], p.bytes()[i]) << i;
    }
  timespec after = mtime(path);
  EXPECT_EQ(after.tv_sec, before.tv_sec);
  EXPECT_EQ(after.tv_nsec, before.tv_nsec);

  std::string log = run.log();
  EXPECT_TRUE(contains(log, "\nProcessing \"" + path +
                                "\" (Id=FE) from 2:200/5 to 2:100/1 (" +
                                std::to_string(p.size()) + "b)\n"))
      << log;
  EXPECT_FALSE(contains(log, "does not end"));
  EXPECT_TRUE(contains(log, "3 messages (0 bad) in 1 packet.  "));
}

// A packet with one message that fails a check and is saved: it gets an
// error packet.
PacketBuilder packet_with_saved_message() {
  MessageFields unsigned_message = good_echo_message("FIDO.TEST");
  unsigned_message.text = "AREA:FIDO.TEST\rNo origin line.\r";
  PacketBuilder p;
  p.message(unsigned_message).message(net_message()).terminator();
  return p;
}

void save_unsigned_messages(PacketRun& run) {
  run.cx.config.def.Origin_Exist = 1;
  run.cx.config.def.Origin_Exist_ids = ids_S;
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// A packet whose copy would be its own bytes gets the new header in place:
// the same file, its mode and time kept. Where it cannot be written in place
// or the copy differs from it, the copy is written and renamed over it, with
// the same result for the reader. Either way nothing else changes: not the
// file a link points to, not the packet's other name.
TEST(PacketPass, CopyIsMadeInPlaceWhereItIsThePacketItself) {
  PacketBuilder clean = three_messages();
  PacketBuilder junk = three_messages();
  junk.raw("x");
  PacketBuilder cut;  // the file ends inside the text: its NUL is supplied
  cut.message(net_message()).message(good_echo_message("FIDO.TEST")).cut(1);
  struct Case {
    const char* name;
    const PacketBuilder* packet;
    bool lenient;
    int link;  // 1: a second hard link, 2: the packet a symbolic link
    bool fail_open_update;
    bool in_place;
  } cases[] = {
      {"clean ending", &clean, false, 0, false, true},
      {"clean ending, bad endings tolerated", &clean, true, 0, false, true},
      {"a second hard link", &clean, false, 1, false, false},
      {"a symbolic link", &clean, false, 2, false, false},
      {"cannot be opened for writing", &clean, false, 0, true, false},
      {"junk after the end mark, tolerated", &junk, true, 0, false, false},
      {"text cut at the end, tolerated", &cut, true, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultEnv env;
    PacketRun run(env);
    run.cx.config.general_info.Ignore_Illegal_Packet_Ending = c.lenient;
    env.fail_open_update = c.fail_open_update;
    std::string other = run.dir.file("other");
    std::string path = run.in("a.pkt");
    if (c.link == 2) {
      write_file(other, c.packet->bytes());
      ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0);
    } else {
      run.put("a.pkt", c.packet->bytes());
      if (c.link == 1) {
        ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
      }
    }
    ::chmod(path.c_str(), 0640);
    set_old_mtime(path);
    ino_t before = inode_of(path);
    run.pass();
    EXPECT_EQ(run.stop(), 0) << run.log();
    EXPECT_EQ(run.files(), std::vector<std::string>{"a.pkt"});
    EXPECT_TRUE(same_bytes(read_file(path), rewritten(*c.packet)));
    EXPECT_EQ(inode_of(path) == before, c.in_place);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    if (c.link != 0) {
      EXPECT_TRUE(same_bytes(read_file(other), c.packet->bytes()));
    }
  }
}

// A header that cannot be written in place leaves the packet as it came;
// its error packet goes too, since the packet will be examined again.
TEST(PacketPassFaults, HeaderWriteFailureKeepsThePacketAndDropsItsErrorPacket) {
  PacketBuilder p = packet_with_saved_message();
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "the write fails" : "the write succeeds");
    FaultEnv env;
    PacketRun run(env);
    std::string path = run.put("a.pkt", p.bytes());
    save_unsigned_messages(run);
    env.fail_write_at = fail;
    run.pass();
    EXPECT_TRUE(same_bytes(read_file(path), fail ? p.bytes() : rewritten(p)));
    EXPECT_EQ(run.files().size(), fail ? 1u : 2u);
    EXPECT_EQ(run.stop(), fail ? 34 : 0);
    std::string log = run.log();
    EXPECT_EQ(contains(log, "\nCould not write packet \"" + path +
                                "\": Input/output error.\nPacket  \"" + path +
                                "\" left unchanged.\n"),
              fail)
        << log;
  }
}

// Only the destinations of Ignore_Pkt_To are skipped here: an error
// packet's header (Vyx's product code, from the system to itself) that this
// Vyx did not write is examined like any packet.
TEST(PacketPass, IgnoredPacketsAreSkippedUnchangedAForgedErrorPacketIsNot) {
  CaptureEnv env;
  PacketRun run(env);
  HeaderFields own;  // an error packet's header: from the system to itself
  own.prodCode = 0xA3;
  own.origNet = 100;
  own.origNode = 1;
  HeaderFields to_ignored;
  to_ignored.destZone = 0;  // the system's zone
  to_ignored.destNet = 300;
  to_ignored.destNode = 7;
  HeaderFields from_listed;  // Ignore_Pkt_To names destinations, not senders
  from_listed.origNet = 300;
  from_listed.origNode = 7;
  node_entry entry{nullptr, 0, 300, 7, 0};
  run.cx.config.general_info.Ignore_Pkt_To = &entry;
  PacketBuilder a = three_messages(own), b = three_messages(to_ignored),
                c = three_messages(from_listed);
  std::string pa = run.put("a.pkt", a.bytes());
  std::string pb = run.put("b.pkt", b.bytes());
  std::string pc = run.put("c.pkt", c.bytes());
  run.pass();
  EXPECT_TRUE(same_bytes(read_file(pa), rewritten(a)));
  EXPECT_TRUE(same_bytes(read_file(pb), b.bytes()));
  EXPECT_TRUE(same_bytes(read_file(pc), rewritten(c)));
  std::string log = run.log();
  EXPECT_TRUE(contains(log, "\nProcessing \"" + pa +
                                "\" (Id=A3) from 2:100/1 to 2:100/1 (" +
                                std::to_string(a.size()) + "b)\nPacket  \"" +
                                pa + "\" carries the mark of Vyx (Id=A3) but "
                                "is none of its own.\n"))
      << log;
  EXPECT_TRUE(contains(log, "\nSkipping \"" + pb + "\" (Id=FE) from 2:200/5 to 0:300/7"));
  EXPECT_TRUE(contains(log, "\nProcessing \"" + pc + "\""));
}

TEST(PacketPass, MessagesCrossingBufferLoadsAreCopiedExactly) {
  CaptureEnv env;
  PacketRun run(env);
  PacketBuilder p;
  for (int i = 0; i < 7; ++i)
    p.message(echo_message("BIG", std::string(20000 + i * 997, 'a' + i) + "\r"));
  p.terminator();
  std::string path = run.put("big.pkt", p.bytes());
  run.pass();
  EXPECT_EQ(run.stop(), 0);
  EXPECT_TRUE(same_bytes(read_file(path), rewritten(p)));
  EXPECT_EQ(run.cx.tally.messages, 7);
  EXPECT_EQ(run.cx.tally.bytes, p.size());
}

TEST(PacketPass, PacketsRunInReverseListingOrderWithOrWithoutFinalSlash) {
  for (bool slash : {false, true}) {
    CaptureEnv env;
    PacketRun run(env, slash);
    for (const char* n : {"a.pkt", "b.PKT", "c.Pkt", "d.pkt.old", "e.pkts"})
      run.put(n, three_messages().bytes());
    ::mkdir(run.in("dir.pkt").c_str(), 0777);
    std::vector<std::string> listed;
    env.list_regular_files(run.inbound, &listed, nullptr);
    std::vector<std::string> expect;
    for (const std::string& n : listed)
      if (n == "a.pkt" || n == "b.PKT" || n == "c.Pkt")
        expect.insert(expect.begin(), run.in(n));
    std::vector<std::string> got =
        build_packet_filename_list(env, run.cx.log,
                                   run.cx.config.general_info.Mail_Inbound)
            .packets;
    EXPECT_EQ(got, expect);
  }
}

TEST(PacketPass, ProgressMarksAndFromLinesByLogLevel) {
  for (uint16_t level : {1, 3, 4}) {
    SCOPED_TRACE(level);
    CaptureEnv env;
    PacketRun run(env);
    run.set_log_level(level);
    PacketBuilder p(HeaderFields{});
    MessageFields lower = echo_message("Fido.Lower");
    lower.text = "area:Fido.Lower\rHi\r";
    lower.fromUserName = std::string(40, 'L');  // cut at 35
    p.message(echo_message("FIDO.TEST")).message(net_message()).message(lower);
    MessageFields no_cr = echo_message("X");
    no_cr.text = "AREA:NO.CR.AT.ALL";
    p.message(no_cr).terminator();
    std::string path = run.put("p.pkt", p.bytes());
    run.pass();
    std::string log = run.log();
    std::string marks = "(" + std::to_string(p.size()) + "b)\n.n..";
    EXPECT_EQ(contains(log, marks), level == 1) << log;
    bool from = level == 4;
    EXPECT_EQ(contains(log, "\n   1)  From:  Jane Doe                             Area:  FIDO.TEST\n"), from) << log;
    EXPECT_EQ(contains(log, "\n   2)  From:  Jane Doe                             Area:  Net Mail\n"), from);
    EXPECT_EQ(contains(log, "\n   3)  From:  " + std::string(35, 'L') + "  Area:  Fido.Lower\n"), from);
    EXPECT_EQ(contains(log, "\n   4)  From:  Jane Doe                             Area:  NO.CR.AT.ALL\n"), from);
  }
}

// The checks compare the whole tag with the area sections, so the log shows
// it whole too, however long.
TEST(PacketPass, AreaTagIsShownWhole) {
  CaptureEnv env;
  PacketRun run(env);
  run.set_log_level(4);
  PacketBuilder p;
  p.message(echo_message(std::string(300, 'T'))).terminator();
  run.put("p.pkt", p.bytes());
  run.pass();
  EXPECT_TRUE(contains(run.log(), "Area:  " + std::string(300, 'T') + "\n"))
      << run.log();
}

// A damaged packet never stays under its packet name: when its .Bad name
// is taken it takes the next free one of its stem, never over a file.
TEST(PacketPass, BadNameTakenTakesTheNextFreeName) {
  CaptureEnv env;
  PacketRun run(env);
  run.put("x.pkt", header_bytes(HeaderFields()));
  run.put("x.Bad", "older");
  run.put("x.1.Bad", "old");
  run.pass();
  EXPECT_TRUE(same_bytes(read_file(run.in("x.Bad")), "older"));
  EXPECT_TRUE(same_bytes(read_file(run.in("x.1.Bad")), "old"));
  EXPECT_TRUE(same_bytes(read_file(run.in("x.2.Bad")),
                         header_bytes(HeaderFields())));
  EXPECT_EQ(run.files(),
            (std::vector<std::string>{"x.1.Bad", "x.2.Bad", "x.Bad"}));
  EXPECT_TRUE(contains(run.log(), "Renamed to \"" + run.in("x.2.Bad") + "\".\n"))
      << run.log();
}

// A packet whose copy must be written (here: junk after the end mark,
// tolerated, which the copy drops), so that faults of writing it can be
// injected.
PacketBuilder& with_tolerated_junk(PacketBuilder& p) {
  return p.raw("x");
}

// A full disk at any point of writing the copy loses nothing: the packet
// stays exactly as it was, no partial file remains, the run goes on and
// ends with code 34.
TEST(PacketPassFaults, FullDiskLeavesThePacketUnchangedAndFailsTheRun) {
  PacketBuilder big;
  for (int i = 0; i < 4; ++i)
    big.message(echo_message("BIG", std::string(30000, 'x') + "\r"));
  with_tolerated_junk(big.terminator());
  // The copy is one byte shorter than the packet: without the junk.
  for (long space : {0L, 57L, 100L, 65500L, 70000L, long(big.size()) - 2}) {
    SCOPED_TRACE(space);
    FaultEnv env;
    PacketRun run(env);
    run.cx.config.general_info.Ignore_Illegal_Packet_Ending = 1;
    std::string first = run.put("a.pkt", big.bytes());
    env.space_left = space;
    run.pass();
    EXPECT_TRUE(same_bytes(read_file(first), big.bytes()));
    EXPECT_EQ(run.files(), std::vector<std::string>{"a.pkt"});
    EXPECT_EQ(run.stop(), 34);
    std::string log = run.log();
    EXPECT_TRUE(contains(log, ": No space left on device.\n")) << log;
    EXPECT_TRUE(contains(log, "Packet  \"" + first + "\" left unchanged.\n"));
    EXPECT_TRUE(contains(log, "Vyx ended UNSUCCESSFULLY."));
  }
}

// A read error is no end of file: the packet may be perfectly good, so it
// stays byte for byte (neither set aside nor replaced by a cut copy),
// nothing written for it remains, and the run goes on but ends with 34.
TEST(PacketPassFaults, ReadErrorLeavesThePacketUnchangedAndFailsTheRun) {
  // Larger than one buffer load, so that reads fail in the header, in the
  // middle of a text, and at the end of the file.
  PacketBuilder p;
  for (int i = 0; i < 3; ++i)
    p.message(echo_message("BIG", std::string(30000, 'r') + "\r"));
  p.terminator();
  PacketBuilder other = three_messages();
  const long size = static_cast<long>(p.size());
  const long offsets[] = {0, buffer_size, size - 1, size};
  for (bool lenient : {false, true}) {
    for (long after : offsets) {
      SCOPED_TRACE(std::to_string(lenient) + " after " + std::to_string(after));
      FaultEnv env;
      PacketRun run(env);
      run.cx.config.general_info.Ignore_Illegal_Packet_Ending = lenient;
      std::string a = run.put("a.pkt", p.bytes());
      std::string b = run.put("b.pkt", other.bytes());
      env.fail_read_path = a;
      env.read_fails_after = after;
      run.pass();
      EXPECT_TRUE(same_bytes(read_file(a), p.bytes()));
      EXPECT_TRUE(same_bytes(read_file(b), rewritten(other)));
      EXPECT_EQ(run.files(), (std::vector<std::string>{"a.pkt", "b.pkt"}));
      EXPECT_EQ(run.stop(), 34);
      std::string log = run.log();
      EXPECT_TRUE(contains(log, "\nCould not read packet \"" + a +
                                    "\": Input/output error.\nPacket  \"" + a +
                                    "\" left unchanged.\n"))
          << log;
      EXPECT_FALSE(contains(log, "grunged"));
      EXPECT_FALSE(contains(log, "does not end"));
      EXPECT_TRUE(contains(log, "Vyx ended UNSUCCESSFULLY."));
    }
  }
}

TEST(PacketPassFaults, RunGoesOnWithTheNextPacketAfterAWriteFailure) {
  FaultEnv env;
  PacketRun run(env);
  PacketBuilder p = three_messages();
  run.put("a.pkt", p.bytes());
  run.put("b.pkt", p.bytes());
  env.fail_write_at = true;
  std::vector<std::string> listed =
      build_packet_filename_list(env, run.cx.log,
                                 run.cx.config.general_info.Mail_Inbound)
          .packets;
  ASSERT_EQ(listed.size(), 2u);
  std::string first = listed[0];
  std::string second = listed[1];
  run.pass();
  EXPECT_TRUE(same_bytes(read_file(first), p.bytes()));
  EXPECT_TRUE(same_bytes(read_file(second), p.bytes()));
  EXPECT_EQ(run.files().size(), 2u);
  EXPECT_TRUE(contains(run.log(), "Input/output error"));
  EXPECT_EQ(run.stop(), 34);

  // Once the disk is well again, the next run replaces both.
  env.fail_write_at = false;
  PacketRun again(env);
  std::string a = again.put("a.pkt", p.bytes());
  again.pass();
  EXPECT_TRUE(same_bytes(read_file(a), rewritten(p)));
  EXPECT_EQ(again.stop(), 0);
}

TEST(PacketPassFaults, CreateRenameAndModeFailuresKeepThePacket) {
  for (int fault = 0; fault < 4; ++fault) {
    SCOPED_TRACE(fault);
    FaultEnv env;
    PacketRun run(env);
    run.cx.config.general_info.Ignore_Illegal_Packet_Ending = 1;
    PacketBuilder p = three_messages();
    with_tolerated_junk(p);
    std::string path = run.put("a.pkt", p.bytes());
    if (fault == 0) env.fail_create = true;
    if (fault == 1) env.fail_rename = true;
    if (fault == 2) {
      // The inbound cannot take new files at all (root could still write).
      if (::geteuid() == 0) continue;
      ::chmod(run.inbound.c_str(), 0555);
    }
    if (fault == 3) env.fail_set_permissions = true;
    run.pass();
    ::chmod(run.inbound.c_str(), 0777);
    EXPECT_TRUE(same_bytes(read_file(path), p.bytes()));
    EXPECT_EQ(run.files(), std::vector<std::string>{"a.pkt"});
    EXPECT_EQ(run.stop(), 34);
    std::string log = run.log();
    if (fault == 3) {
      EXPECT_TRUE(contains(log, ".Tmp\": Operation not permitted.\n")) << log;
    }
    if (fault == 0 || fault == 2) {
      EXPECT_TRUE(contains(log, "\nCould not create a packet file in \"" +
                                    run.inbound + "\": Permission denied.\n"))
          << log;
    }
    if (fault == 1) {
      EXPECT_TRUE(contains(log, "\nCould not rename \"")) << log;
    }
  }
}

// Error packets beside packets rewritten in place are synced together, at
// most 64 packets at a time, then named, their names synced, and only then
// do the packets get their new headers. One sync covers the names of one
// commit and the error packets of the next: 70 packets (commits A of 64 and
// B of 6) take three syncs (A; A's names and B; B's names) and end like
// packets done one by one. A sync that fails leaves every packet it covered
// as it came, without error packet, and the run ends with 34.
TEST(PacketPassFaults, ErrorPacketsAreSyncedTogetherBeforeTheHeaders) {
  PacketBuilder p = packet_with_saved_message();
  const struct {
    long failing_sync;  // 0 none
    long syncs;
    size_t unchanged;
    std::vector<const char*> failed_name_ends;  // of the error packets logged
  } rows[] = {{0, 3, 0, {}},
              {1, 3, 64, {".Tmp"}},
              {2, 2, 70, {".Pkt", ".Tmp"}},
              {3, 3, 6, {".Pkt"}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.failing_sync);
    FaultEnv env;
    PacketRun run(env);
    save_unsigned_messages(run);
    std::vector<std::string> paths;
    for (int i = 0; i < 70; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%02d.pkt", i);
      paths.push_back(run.put(name, p.bytes()));
    }
    env.fail_file_system_sync_at = row.failing_sync;
    run.pass();
    EXPECT_EQ(env.file_system_syncs, row.syncs);
    size_t unchanged = 0;
    for (const std::string& path : paths) {
      const std::string now = read_file(path);
      if (same_bytes(now, p.bytes()))
        ++unchanged;
      else
        EXPECT_TRUE(same_bytes(now, rewritten(p))) << path;
    }
    EXPECT_EQ(unchanged, row.unchanged);
    // Every packet rewritten has its error packet, no other one has.
    EXPECT_EQ(run.files().size(), 70u + (70u - row.unchanged));
    EXPECT_EQ(run.stop(), row.failing_sync != 0 ? 34 : 0);
    std::string log = run.log();
    for (const char* ends : row.failed_name_ends)
      EXPECT_TRUE(contains(log, std::string(ends) +
                                    "\": Input/output error.\nPacket  \""))
          << log;
  }
}

// Once the commits are under way, the files of new error packets are made
// ahead, alongside the syncs, as many as the packets before took: each
// packet still gets its own error packet, under the name it would have had
// (after the number its copy kept in place took), and no spare file is left
// behind.
TEST(PacketPassFaults, FilesMadeAheadBecomeTheErrorPackets) {
  PacketBuilder p = packet_with_saved_message();
  FaultEnv env;
  PacketRun run(env);
  save_unsigned_messages(run);
  constexpr int packets = 300;
  std::vector<std::string> names;
  for (int i = 0; i < packets; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.pkt", i);
    run.put(name, p.bytes());
    names.push_back(name);
    std::snprintf(name, sizeof name, "%08X.Pkt", 0x5F000001u + 2u * i);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  run.pass();
  EXPECT_EQ(run.files(), names);
  for (const std::string& name : names) {
    const std::string bytes = read_file(run.inbound + "/" + name);
    if (name.ends_with(".pkt"))
      EXPECT_TRUE(same_bytes(bytes, rewritten(p))) << name;
    else
      EXPECT_TRUE(contains(bytes, "No origin line.")) << name;
  }
  // Made ahead: numbered below the pass's first number; and taken, so the
  // pass itself created fewer than one a packet.
  size_t made_ahead = 0;
  for (const std::string& path : env.created)
    made_ahead += path.substr(path.size() - 12) < "5F000000.Tmp";
  EXPECT_GT(made_ahead, 64u);
  EXPECT_LT(env.created.size() - made_ahead, size_t{packets});
  EXPECT_EQ(run.stop(), 0);
}

// A stop after a packet was read to its end still finishes it: its error
// packet takes its name and the packet its new header.
TEST(PacketPassFaults, StopFinishesThePacketsDoneWith) {
  FaultEnv env;
  PacketRun run(env);
  save_unsigned_messages(run);
  PacketBuilder p = packet_with_saved_message();
  std::string path = run.put("a.pkt", p.bytes());
  packet_pass_of(run.cx).process_packet(path);
  EXPECT_EQ(run.cx.packet.commits.finished.size(), 1u);
  EXPECT_TRUE(same_bytes(read_file(path), p.bytes()));
  EXPECT_EQ(run.stop(exit_code::template_missing), 33);
  EXPECT_TRUE(same_bytes(read_file(path), rewritten(p)));
  // Named after the number the copy kept in place took, as if it had been
  // created.
  EXPECT_EQ(run.files(), (std::vector<std::string>{"5F000001.Pkt", "a.pkt"}));
}

TEST(PacketPassFaults, DeleteFailureOfAnEmptyPacketFailsTheRun) {
  FaultEnv env;
  PacketRun run(env);
  std::string path = run.put("a.pkt", header_bytes(HeaderFields()) + Z2);
  env.fail_remove = true;
  run.pass();
  EXPECT_TRUE(env.exists(path));
  EXPECT_TRUE(contains(run.log(), "\nCould not delete packet \"" + path +
                                      "\": Permission denied.\n"));
  EXPECT_EQ(run.stop(), 34);
}

// A stop (the machine dies) at every single file operation in turn: each
// message is then still in its packet or in a complete copy under the
// packet's name, and no partial file carries a packet name.
TEST(PacketPassFaults, CrashAtAnyOperationLosesNoMessage) {
  PacketBuilder good = three_messages();
  PacketBuilder big;
  for (int i = 0; i < 3; ++i)
    big.message(echo_message("BIG", std::string(30000, 'y') + "\r"));
  big.terminator();
  PacketBuilder bad;
  bad.message(net_message()).raw("\x02\x00zz");
  bool finished = false;
  for (long k = 1; !finished && k < 500; ++k) {
    SCOPED_TRACE(k);
    FaultEnv env;
    PacketRun run(env);
    run.put("good.pkt", good.bytes());
    run.put("big.pkt", big.bytes());
    run.put("bad.pkt", bad.bytes());
    env.operations = 0;
    env.crash_at = k;
    try {
      run.pass();
      finished = true;
    } catch (const CrashPoint&) {
    }
    for (const std::string& name : run.files()) {
      std::string bytes = read_file(run.in(name));
      if (name == "good.pkt")
        EXPECT_TRUE(bytes == good.bytes() || bytes == rewritten(good));
      else if (name == "big.pkt")
        EXPECT_TRUE(bytes == big.bytes() || bytes == rewritten(big));
      else if (name == "bad.pkt" || name == "bad.Bad")
        EXPECT_TRUE(same_bytes(bytes, bad.bytes()));
      else
        EXPECT_EQ(name.substr(name.size() - 4), ".Tmp") << name;
    }
    std::vector<std::string> names = run.files();
    auto has = [&](const char* n) {
      return std::find(names.begin(), names.end(), n) != names.end();
    };
    EXPECT_TRUE(has("good.pkt"));
    EXPECT_TRUE(has("big.pkt"));
    EXPECT_TRUE(has("bad.pkt") != has("bad.Bad"));
  }
  EXPECT_TRUE(finished);
}

// The writer names files after filename_time and skips numbers whose
// packet or temporary name is taken.
TEST(PacketWriter, NamesFollowFilenameTimeAndSkipTakenNames) {
  CaptureEnv env;
  PacketRun run(env);
  run.cx.packet.outgoing_error_file.header = &run.cx.packet.error_packet_header;
  run.put("5F000000.Pkt", "taken");
  run.put("5F000001.Tmp", "taken");
  packet_file& e = run.cx.packet.outgoing_error_file;
  packet_sink out(run.cx.writer, e);
  write_full_string(out, "");
  EXPECT_EQ(out.structure_length, 1u);
  write_string(out, "");
  EXPECT_EQ(out.structure_length, 1u);
  write_formatted_string(out, "%s-%u", "ab", 7u);
  EXPECT_EQ(out.structure_length, 5u);
  EXPECT_EQ(e.temp_name, run.in("5F000002.Tmp"));
  run.cx.writer.close_outgoing_packet_file(e, nullptr);
  ASSERT_TRUE(e.complete);
  ASSERT_TRUE(run.cx.writer.publish_error_packet(e));
  EXPECT_EQ(e.name, run.in("5F000002.Pkt"));
  EXPECT_EQ(read_file(e.name),
            header_bytes_of(run.cx.packet.error_packet_header) +
                std::string(1, '\0') + "ab-7" + Z2);
  EXPECT_EQ(run.cx.writer.next_number(), 0x5F000003u);
}


// Someone takes the error packet's name while it is written: it moves on to
// the next free number and never replaces the other file.
TEST(PacketWriter, ErrorPacketNeverReplacesAFileThatTookItsName) {
  CaptureEnv env;
  PacketRun run(env);
  run.cx.packet.outgoing_error_file.header = &run.cx.packet.error_packet_header;
  packet_file& e = run.cx.packet.outgoing_error_file;
  packet_sink out(run.cx.writer, e);
  write_string(out, "x");
  EXPECT_EQ(e.temp_name, run.in("5F000000.Tmp"));
  run.put("5F000000.Pkt", "theirs");
  run.put("5F000002.Tmp", "theirs");
  run.cx.writer.close_outgoing_packet_file(e, nullptr);
  ASSERT_TRUE(run.cx.writer.publish_error_packet(e));
  EXPECT_EQ(e.name, run.in("5F000001.Pkt"));
  EXPECT_EQ(read_file(run.in("5F000000.Pkt")), "theirs");
  EXPECT_EQ(run.files(), (std::vector<std::string>{"5F000000.Pkt", "5F000001.Pkt",
                                                   "5F000002.Tmp"}));
}

// The pass lists the inbound once for the names it must not take: every
// entry spelt as the writer spells its names, a directory as well as a
// file, is skipped; a name in another spelling is no name the writer makes.
TEST(PacketPass, NamesInTheInboundBeforeThePassAreSkipped) {
  CaptureEnv env;
  PacketRun run(env);
  save_unsigned_messages(run);
  run.put("a.pkt", packet_with_saved_message().bytes());
  run.put("5F000000.Tmp", "taken");
  ::mkdir(run.in("5F000001.Pkt").c_str(), 0777);
  run.put("5F000003.Tmp", "taken");
  run.put("5f000004.tmp", "another spelling");
  run.pass();
  // The copy kept in place took 5F000002, the error packet 5F000004.
  EXPECT_EQ(run.files(),
            (std::vector<std::string>{"5F000000.Tmp", "5F000001.Pkt",
                                      "5F000003.Tmp", "5F000004.Pkt", "5f000004.tmp",
                                      "a.pkt"}));
  EXPECT_EQ(run.stop(), 0);
}

// Names someone takes after the listing are still never taken over: the
// temporary name by the exclusive create, the packet name by the rename.
TEST(PacketWriter, NamesTakenAfterTheListingAreNeverTakenOver) {
  CaptureEnv env;
  PacketRun run(env);
  run.cx.packet.outgoing_error_file.header = &run.cx.packet.error_packet_header;
  {
    taken_names taken = list_taken_names(env, run.inbound);
    ASSERT_TRUE(taken.known);
    run.cx.writer.set_taken(std::move(taken));
  }
  run.put("5F000000.Tmp", "theirs");
  run.put("5F000001.Pkt", "theirs");
  packet_file& e = run.cx.packet.outgoing_error_file;
  packet_sink out(run.cx.writer, e);
  write_string(out, "x");
  EXPECT_EQ(e.temp_name, run.in("5F000001.Tmp"));
  run.cx.writer.close_outgoing_packet_file(e, nullptr);
  ASSERT_TRUE(run.cx.writer.publish_error_packet(e));
  EXPECT_EQ(e.name, run.in("5F000002.Pkt"));
  EXPECT_EQ(read_file(run.in("5F000000.Tmp")), "theirs");
  EXPECT_EQ(read_file(run.in("5F000001.Pkt")), "theirs");
}

// A stop in the middle of a packet: the packet is still in place and will
// be examined again, so its unfinished rewritten copy and its error packet
// both go: nothing made for it is made twice.
TEST(PacketWriter, StopMidPacketDropsWhatWasMadeForThePacket) {
  CaptureEnv env;
  PacketRun run(env);
  PacketState& p = run.cx.packet;
  p.outgoing_packet_file.header = &p.incoming_packet_header;
  p.outgoing_error_file.header = &p.error_packet_header;
  run.cx.packet.error_packet_header =
      build_error_packet_header(env, run.cx.config.def, env.now);
  run.cx.writer.write_bytes("copy", 4, p.outgoing_packet_file);
  packet_sink out(run.cx.writer, p.outgoing_error_file);
  write_string(out, "composed");
  EXPECT_EQ(run.files(),
            (std::vector<std::string>{"5F000000.Tmp", "5F000001.Tmp"}));
  EXPECT_EQ(run.stop(), 0);
  EXPECT_EQ(run.files(), std::vector<std::string>{});
}

// Memory that runs out in the stop itself, while the packets are finished:
// the unfinished files go, and the stop still ends the run, with code 4.
TEST(PacketWriter, MemoryRunningOutInTheStopStillEndsWithCode4) {
  FaultEnv env;
  PacketRun run(env);
  PacketState& p = run.cx.packet;
  p.outgoing_packet_file.header = &p.incoming_packet_header;
  p.outgoing_error_file.header = &p.error_packet_header;
  run.cx.writer.write_bytes("copy", 4, p.outgoing_packet_file);
  packet_sink out(run.cx.writer, p.outgoing_error_file);
  write_string(out, "composed");
  env.bad_alloc_at = env.operations + 1;
  EXPECT_EQ(run.stop(), 4);
  EXPECT_EQ(run.files(), std::vector<std::string>{});
  std::string log = run.log();
  EXPECT_TRUE(contains(log, "Could not allocate memory.\n\nVyx ended UNSUCCESSFULLY.\n"))
      << log;
  EXPECT_TRUE(log.ends_with(std::string(78, '=') + "\n"));
}

std::string processing(const std::string& name, size_t size,
                       const std::string& from, const std::string& to) {
  return "\nProcessing \"inbound/" + name + "\" (Id=FE) from " + from +
         " to " + to + " (" + std::to_string(size) + "b)\n";
}
std::string processing(const std::string& name, const PacketBuilder& p) {
  return processing(name, p.size(), "2:200/5", "2:100/1");
}

// Eight upper-case hexadecimal digits, as new packets are named.
std::string hex8(unsigned long n) {
  char b[16];
  std::snprintf(b, sizeof b, "%08lX", n & 0xFFFFFFFFul);
  return b;
}

// The example node of tools/run-example.sh in `dir`: examples/Vyx.Cfg, the
// templates and the inbound its generator writes. Returns the files given.
std::map<std::string, std::string> example_node(const TempDir& dir) {
  for (const char* f : {"Vyx.Cfg", "Pass.Tpl", "Delete.Tpl"})
    write_file(dir.file(f), read_file(source_dir() + "/examples/" + f));
  ::mkdir(dir.file("inbound").c_str(), 0777);
  ProgramResult made =
      run_program({VYX_EXAMPLE_PACKETS_BIN, "inbound"}, dir.path());
  EXPECT_EQ(made.exit_code, 0) << made.err;
  const std::vector<std::string> names = {
      "0000C001.pkt", "0000C002.PKT", "0000C003.pkt", "0000C004.pkt",
      "0000C005.pkt", "0000C006.pkt", "0000C007.pkt", "0000fe01.mo0"};
  EXPECT_EQ(list_dir(dir.file("inbound")), names);
  std::map<std::string, std::string> given;
  for (const std::string& n : names) given[n] = read_file(dir.file("inbound/" + n));
  return given;
}

// The example of tools/run-example.sh, as the README's first command runs
// it: its generator, examples/Vyx.Cfg and the templates.
TEST(VyxBinary, ExampleInboundEndToEnd) {
  TempDir dir;
  std::map<std::string, std::string> given = example_node(dir);
  ASSERT_FALSE(::testing::Test::HasFailure());

  ProgramResult r = run_program({vyx_binary(), "-cVyx.Cfg"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // The bundle unpacked first, its packets under new names of their own,
  // one after the other.
  const std::string log = read_file(dir.file("Vyx.Log"));
  ReadBundle bundle = read_bundle(given["0000fe01.mo0"]);
  ASSERT_TRUE(bundle.ok) << bundle.error;
  ASSERT_EQ(bundle.members.size(), 2u);
  const std::string& news = bundle.members[0].data;
  const std::string& to_nobody = bundle.members[1].data;
  std::string became = "\"5e9c0a01.pkt\" (";
  became += std::to_string(news.size());
  became += "b) became \"inbound/";
  const size_t at = log.find(became);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string first = log.substr(at + became.size(), 12);
  const std::string second = hex8(std::stoul(first.substr(0, 8), nullptr, 16) + 1) +
                             ".Pkt";
  std::string unpacked = "\nUnpacked \"inbound/0000fe01.mo0\" (ZIP, ";
  unpacked += std::to_string(given["0000fe01.mo0"].size());
  unpacked += "b): 2 packets (";
  unpacked += std::to_string(news.size() + to_nobody.size());
  unpacked += "b).\n  Member \"5e9c0a01.pkt\" (";
  unpacked += std::to_string(news.size());
  unpacked += "b) became \"inbound/" + first + "\".\n  Member \"5e9c0a02.pkt\" (";
  unpacked += std::to_string(to_nobody.size());
  unpacked += "b) became \"inbound/" + second + "\".\n\nProcessing ";
  EXPECT_TRUE(contains(log, unpacked)) << log;

  // Every message byte for byte where it belongs: the good packets
  // rewritten (the zoneless one given the system's zone; the one already
  // marked is its own copy), the damaged one as it was, the bundle's
  // packets rewritten too.
  std::vector<std::string> left, created;
  for (const std::string& n : list_dir(dir.file("inbound")))
    (is_created_packet_name(n) && n != first && n != second ? created : left)
        .push_back(n);
  std::vector<std::string> expected_left = {
      "0000C001.pkt", "0000C002.PKT", "0000C003.pkt", "0000C004.Bad",
      "0000C005.pkt", "0000C006.pkt", "0000C007.pkt", first, second};
  std::sort(expected_left.begin(), expected_left.end());
  EXPECT_EQ(left, expected_left);
  auto rewritten_from = [](const std::string& in, uint16_t zone) {
    std::string b = in.substr(0, in.size() - 2);  // less the end mark
    b[24] = static_cast<char>(0xA3);
    if (zone != 0) b[34] = static_cast<char>(zone);
    return b + Z2;
  };
  auto out = [&](const std::string& n) {
    return read_file(dir.file("inbound/" + n));
  };
  EXPECT_TRUE(same_bytes(out("0000C001.pkt"), rewritten_from(given["0000C001.pkt"], 0)));
  EXPECT_TRUE(same_bytes(out("0000C002.PKT"), rewritten_from(given["0000C002.PKT"], 2)));
  EXPECT_TRUE(same_bytes(out("0000C003.pkt"), given["0000C003.pkt"]));
  EXPECT_TRUE(same_bytes(out("0000C004.Bad"), given["0000C004.pkt"]));
  EXPECT_TRUE(same_bytes(out("0000C005.pkt"), rewritten_from(given["0000C005.pkt"], 0)));
  EXPECT_TRUE(same_bytes(out("0000C006.pkt"), rewritten_from(given["0000C006.pkt"], 0)));
  EXPECT_TRUE(same_bytes(out("0000C007.pkt"), rewritten_from(given["0000C007.pkt"], 0)));
  EXPECT_TRUE(same_bytes(out(first), rewritten_from(news, 0)));
  EXPECT_TRUE(same_bytes(out(second), rewritten_from(to_nobody, 0)));

  // The bad messages as the log shows them at the example's level 3.
  ReadPacket bad = read_packet(given["0000C005.pkt"]);
  ReadPacket hub = read_packet(given["0000C006.pkt"]);
  ReadPacket bundled = read_packet(to_nobody);
  ASSERT_TRUE(bad.ok && hub.ok && bundled.ok);
  ASSERT_EQ(bad.messages.size(), 3u);
  ASSERT_EQ(hub.messages.size(), 1u);
  ASSERT_EQ(bundled.messages.size(), 1u);
  auto problem = [](const ReadMessage& m, unsigned number, size_t offset,
                    std::string sender, bool informed, bool saved,
                    std::string reason, std::string not_informed = "") {
    Problem p;
    p.number = number;
    p.sender = std::move(sender);
    p.offset = offset;
    p.informed = p.kill_sent = informed;
    p.saved = saved;
    p.from = m.fromUserName;
    p.area = m.text.substr(5, m.text.find('\r') - 5);
    p.to = m.toUserName;
    p.date = m.dateTime;
    p.subject = m.subject;
    p.reasons = {std::move(reason)};
    p.not_informed = std::move(not_informed);
    return problem_block(p, 3);
  };
  const ReadMessage &gus = bad.messages[0], &hans = bad.messages[1],
                    &ida = bad.messages[2], &jon = hub.messages[0],
                    &mona = bundled.messages[0];
  const size_t bell = hans.text.find('\a');
  const size_t jon_origin = jon.text.find("\r * Origin:") + 1;
  EXPECT_EQ(packet_section(log, "0000C005.pkt"),
            processing("0000C005.pkt", given["0000C005.pkt"].size(),
                       "2:280/10", "2:280/5") +
                problem(gus, 1, 58, "2:280/20.0", true, true,
                        "Date \"" + gus.dateTime + "\" does not exist.") +
                problem(hans, 2, 58 + gus.bytes.size(), "2:280/20.0", false,
                        true,
                        "Illegal character 0x07 found at offset " +
                            std::to_string(bell) + " (0x" + hex4(bell) +
                            ") in message text.",
                        "none of its failed checks has the letter I") +
                problem(ida, 3, 58 + gus.bytes.size() + hans.bytes.size(),
                        "(no address)", false, true,
                        "Message has no ORIGIN line.",
                        "no return address on its ORIGIN or MSGID line"));
  EXPECT_EQ(packet_section(log, "0000C006.pkt"),
            processing("0000C006.pkt", given["0000C006.pkt"].size(),
                       "2:280/1", "2:280/5") +
                problem(jon, 1, 58, "2:280/1.0", false, false,
                        "ORIGIN line at offset " + std::to_string(jon_origin) +
                            " (0x" + hex4(jon_origin) +
                            ") has characters after final \")\".",
                        "the packet comes from a node of Ignore_Pkt_From"));
  EXPECT_EQ(packet_section(log, second),
            processing(second, to_nobody.size(), "2:280/10", "2:280/5") +
                problem(mona, 1, 58, "2:280/20.0", false, true,
                        "'To' name field empty",
                        "none of its failed checks has the letter I"));
  for (const std::string& clean : {std::string("0000C001.pkt"),
                                   std::string("0000C002.PKT"), first})
    EXPECT_EQ(packet_section(log, clean),
              processing(clean, out(clean).size(), "2:280/10", "2:280/5"));
  // Neither an error packet's header (from this node to itself) nor a mark
  // this node's Vyx never gave is a reason to skip a packet.
  EXPECT_EQ(packet_section(log, "0000C003.pkt"),
            "\nProcessing \"inbound/0000C003.pkt\" (Id=A3) from 2:280/5 to "
            "2:280/5 (" + std::to_string(given["0000C003.pkt"].size()) +
                "b)\nPacket  \"inbound/0000C003.pkt\" carries the mark of Vyx "
                "(Id=A3) but is none of its own.\n");
  EXPECT_EQ(packet_section(log, "0000C007.pkt"),
            "\nProcessing \"inbound/0000C007.pkt\" (Id=A3) from 2:280/10 to "
            "2:280/5 (" + std::to_string(given["0000C007.pkt"].size()) +
                "b)\nPacket  \"inbound/0000C007.pkt\" carries the mark of Vyx "
                "(Id=A3) but is none of its own.\n");
  EXPECT_TRUE(contains(log, "\nPacket  \"inbound/0000C004.pkt\" is grunged at "
                            "offset 233 (0xE9).\n  The file ends inside the "
                            "14-byte header of message 2, after 9 bytes.\n"
                            "Renamed to \"inbound/0000C004.Bad\".\n"));
  // Every packet is counted; the bundle has a line of its own.
  EXPECT_TRUE(contains(log, "\nVyx ended successfully.\n14 messages (5 bad) "
                            "in 9 packets.  Processed in "))
      << log;
  // The damaged packet is told at the end too: it waits to be sent again.
  const char* bundles_and_set_aside =
      "1 bundle: 1 unpacked, 0 set aside, 0 not unpacked.\n"
      "1 packet and 0 bundles set aside: ask the links that sent them to "
      "send them again.\n\nError statistics:\n\n";
  EXPECT_TRUE(contains(log, std::string(" second.\n") + bundles_and_set_aside) ||
              contains(log, std::string(" seconds.\n") + bundles_and_set_aside))
      << log;
  EXPECT_TRUE(contains(log, "\nError statistics:\n\n"
                            "    1 : Information messages.\n"
                            "    4 : Saved messages.\n"
                            "    1 : Surpressed inform messages.\n"
                            "    1 : Date does not exist.\n"
                            "    1 : ORIGIN has characters after final \")\".\n"
                            "    1 : No ORIGIN line.\n"
                            "    1 : Message text has illegal character.\n"
                            "    1 : To name field empty.\n\n"))
      << log;

  // Three new packets besides the bundle's: the information message and the
  // saved copies of the bad packet's messages, the saved copy of the
  // bundle's bad message, and the error statistics to the sysop.
  ASSERT_EQ(created.size(), 3u);
  std::vector<std::string> subjects;
  for (const std::string& n : created) {
    ReadPacket e = read_packet_file(dir.file("inbound/" + n));
    ASSERT_TRUE(e.ok) << n << ": " << e.error;
    for (const ReadMessage& m : e.messages) subjects.push_back(m.subject);
  }
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{
                          "Hello", "Hello", "Hello", "Hello",
                          "Vyx error statistics:",
                          "Your echomail message had problems"}));
  EXPECT_TRUE(std::filesystem::exists(dir.file("Vyx.Sta")));
}

// The example as tools/run-example.sh shows it: with the generator's
// nodelist, dated today, and the nodelist's keys the installed example
// leaves commented out. It lists every sender but 2:280/30, whose bundled
// message alone fails and is not answered; the one notice goes to the
// sysop the nodelist names for 2:280/20.
TEST(VyxBinary, ExampleInboundWithItsNodelist) {
  TempDir dir;
  std::map<std::string, std::string> given = example_node(dir);
  ASSERT_FALSE(::testing::Test::HasFailure());
  time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char nodelist[32];
  std::snprintf(nodelist, sizeof nodelist, "NODELIST.%03d", tm.tm_yday + 1);
  ProgramResult made =
      run_program({VYX_EXAMPLE_PACKETS_BIN, "--nodelist", nodelist}, dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::string cfg = read_file(dir.file("Vyx.Cfg"));
  for (auto [commented, key] :
       {std::pair{"\n; Nodelist.File = /var/lib/fido/", "\nNodelist.File = "},
        std::pair{"\n; Info.To_Sysop", "\nInfo.To_Sysop"},
        std::pair{"\n; Origin.Unlisted", "\nOrigin.Unlisted"}}) {
    const size_t at = cfg.find(commented);
    ASSERT_NE(at, std::string::npos) << commented;
    cfg.replace(at, std::strlen(commented), key);
  }
  write_file(dir.file("Vyx.Cfg"), cfg);

  ProgramResult r = run_program({vyx_binary(), "-cVyx.Cfg"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string log = read_file(dir.file("Vyx.Log"));
  EXPECT_TRUE(contains(log, "\nNodelist \"" + std::string(nodelist) +
                                "\" read: 8 addresses; 1 line that does not "
                                "parse skipped: 11.\n"))
      << log;
  // Kari's message from the bundle, and no other: the hub, the point's
  // node and the uplink are listed.
  ReadBundle bundle = read_bundle(given["0000fe01.mo0"]);
  ASSERT_TRUE(bundle.ok) << bundle.error;
  ReadPacket news = read_packet(bundle.members.at(0).data);
  ASSERT_TRUE(news.ok);
  const ReadMessage& kari = news.messages.at(0);
  Problem p;
  p.number = 1, p.offset = 58, p.sender = "2:280/30.0", p.saved = true;
  p.from = kari.fromUserName, p.area = "FIDONEWS", p.to = kari.toUserName;
  p.date = kari.dateTime, p.subject = kari.subject;
  p.reasons = {"Address 2:280/30 on ORIGIN line is not in the nodelist."};
  p.not_informed = "the node is not in the nodelist";
  EXPECT_TRUE(contains(log, problem_block(p, 3))) << log;
  EXPECT_EQ(count_of(log, "line is not in the nodelist."), 1u) << log;
  EXPECT_TRUE(contains(log, "\nVyx ended successfully.\n14 messages (6 bad) "
                            "in 9 packets.  Processed in "))
      << log;
  EXPECT_TRUE(contains(log, "\nError statistics:\n\n"
                            "    1 : Information messages.\n"
                            "    5 : Saved messages.\n"
                            "    2 : Surpressed inform messages.\n"
                            "    1 : Date does not exist.\n"
                            "    1 : ORIGIN has characters after final \")\".\n"
                            "    1 : No ORIGIN line.\n"
                            "    1 : ORIGIN address not in nodelist.\n"
                            "    1 : Message text has illegal character.\n"
                            "    1 : To name field empty.\n\n"))
      << log;

  // The one notice, to Gus's node, addressed to its listed sysop.
  std::vector<std::string> notices;
  for (const std::string& n : list_dir(dir.file("inbound"))) {
    if (!is_created_packet_name(n)) continue;
    ReadPacket e = read_packet_file(dir.file("inbound/" + n));
    ASSERT_TRUE(e.ok) << n << ": " << e.error;
    for (const ReadMessage& m : e.messages)
      if (m.subject == "Your echomail message had problems")
        notices.push_back(m.toUserName + " " + std::to_string(m.destNode));
  }
  EXPECT_EQ(notices, std::vector<std::string>{"Per Strand 20"});
}

// What the run logged between its start line and its summary: the lines
// of the packets.
std::string packet_lines(const std::string& log) {
  size_t from = log.find('\n');
  size_t to = log.find("\nVyx ended ");
  if (from == std::string::npos || to == std::string::npos || to < from)
    return "(no start or end line) " + log;
  return log.substr(from + 1, to - from - 1);
}

// One packet through the real program: the packet, the setting, and what
// the operator then finds: exit code, packet lines of the log, summary
// counts and every file of the inbound with its bytes.
struct BinaryCase {
  const char* what;
  bool lenient;
  std::string name;
  PacketBuilder packet;
  std::string lines;
  unsigned messages;
  std::vector<std::pair<std::string, std::string>> files;
  unsigned bad = 0;
  // Not empty: the inbound also holds an error packet whose one message is
  // the saved copy of the bad message with this text.
  std::string saved_text = {};
};

std::vector<BinaryCase> binary_cases() {
  std::vector<BinaryCase> cases;
  const std::string head = header_bytes(HeaderFields());

  PacketBuilder p59;
  p59.raw(std::string(1, '\0'));
  cases.push_back({"59 bytes: grunged", false, "short.pkt", p59,
                   grunged_at("short.pkt", 0,
                              "The packet is too short for its header and an "
                              "end mark: 59 bytes of at least 60."), 0,
                   {{"short.Bad", head + std::string(1, '\0')}}});

  PacketBuilder p60;
  p60.terminator();
  cases.push_back({"60 bytes: nothing to pass, deleted", false, "empty.pkt",
                   p60, processing("empty.pkt", p60), 0, {}});

  // Anyone can write an error packet's header: from the system to itself,
  // with Vyx's product code. A file Vyx did not make is examined.
  HeaderFields own;
  own.prodCode = 0xA3;
  own.origNet = own.destNet = 280;
  own.origNode = own.destNode = 5;
  PacketBuilder marked = three_messages(own);
  cases.push_back({"Id=A3, an error packet's header Vyx did not write: "
                   "examined",
                   false, "own.pkt", marked,
                   "\nProcessing \"inbound/own.pkt\" (Id=A3) from 2:280/5 to "
                   "2:280/5 (" + std::to_string(marked.size()) + "b)\n"
                   "Packet  \"inbound/own.pkt\" carries the mark of Vyx "
                       "(Id=A3) but is none of its own.\n",
                   3, {{"own.pkt", rewritten(marked)}}});

  HeaderFields zoneless;
  zoneless.origZone = 0;
  PacketBuilder no_zone = three_messages(zoneless);
  cases.push_back({"origZone 0: filled in log and header", false, "zone.pkt",
                   no_zone, processing("zone.pkt", no_zone), 3,
                   {{"zone.pkt", rewritten(no_zone, 2)}}});

  PacketBuilder damaged;
  damaged.message(good_echo_message("FIDO.TEST")).raw(std::string("\x02\x00junk", 6));
  cases.push_back({"damaged second message: .Bad, no copy left", false,
                   "damaged.pkt", damaged,
                   processing("damaged.pkt", damaged) +
                       grunged_at("damaged.pkt",
                                  58 + damaged.messages()[0].size(),
                                  "The file ends inside the 14-byte header "
                                  "of message 2, after 6 bytes."),
                   1, {{"damaged.Bad", damaged.bytes()}}});

  PacketBuilder tail = three_messages();
  tail.raw("abc");
  cases.push_back({"three bytes after the end mark, strict", false, "tail.pkt",
                   tail,
                   processing("tail.pkt", tail) +
                       grunged_at("tail.pkt", tail.offsets()[2],
                                  "3 bytes follow the end mark after "
                                  "message 3."),
                   2, {{"tail.Bad", tail.bytes()}}});
  cases.push_back({"three bytes after the end mark, lenient", true, "tail.pkt",
                   tail,
                   processing("tail.pkt", tail) +
                       "\nPacket  \"inbound/tail.pkt\" does not end with "
                       "0x0000.\n",
                   3, {{"tail.pkt", rewritten(tail)}}});

  // The echo message cut short has no origin line left: once mended it is
  // passed on, and saved as the bad message it is.
  PacketBuilder cut;
  MessageFields cut_short = echo_message("E", "A text cut short\r");
  cut_short.dateTime = today_date_time();
  cut.message(net_message()).message(cut_short);
  cut.cut(6);
  std::string mended = cut.bytes();
  mended[24] = static_cast<char>(0xA3);
  mended += std::string(1, '\0') + Z2;  // the text's NUL, the end mark
  const size_t cut_at = cut.offsets()[1];
  cases.push_back({"cut inside a text, strict", false, "cut.pkt", cut,
                   processing("cut.pkt", cut) +
                       grunged_at("cut.pkt", cut_at,
                                  "The text of message 2 has no end before "
                                  "the end of the file."),
                   1, {{"cut.Bad", cut.bytes()}}});
  cases.push_back(
      {"cut inside a text, lenient", true, "cut.pkt", cut,
       processing("cut.pkt", cut) + "\nProblem with message 2 from (no "
           "address) at offset " + std::to_string(cut_at) + " (0x" +
           hex_of(cut_at) + "):\n"
           "  (Sender not informed, message not deleted, copy saved.)\n"
           "  Not informed:  no return address on its ORIGIN or MSGID line.\n"
           "  From:  Jane Doe                             Area:  E\n"
           "  Reasons failed:\n"
           "    1)  Message has no ORIGIN line.\n",
       2, {{"cut.pkt", mended}}, 1, "AREA:E\rA text cut s"});
  return cases;
}

TEST(VyxBinary, PacketCasesAsTheOperatorSeesThem) {
  for (const BinaryCase& c : binary_cases()) {
    SCOPED_TRACE(c.what);
    ScratchRun b;
    if (c.lenient) b.cfg.general.push_back("Ignore_Illegal_Packet_Ending = y");
    b.put(c.name, c.packet.bytes());
    ProgramResult r = b.run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string log = b.log();
    EXPECT_EQ(packet_lines(log), c.lines);
    // A skipped packet is not examined, so not counted.
    const unsigned packets = c.lines.starts_with("\nSkipping") ? 0 : 1;
    EXPECT_TRUE(contains(log, summary(c.messages, c.bad, packets) + "  "))
        << log;
    std::vector<std::string> names, error_packets;
    for (const std::string& name : b.files())
      if (is_created_packet_name(name)) error_packets.push_back(name);
      else names.push_back(name);
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : c.files) expected.push_back(name);
    ASSERT_EQ(names, expected);
    for (const auto& [name, bytes] : c.files) {
      EXPECT_TRUE(same_bytes(read_file(b.in(name)), bytes)) << name;
    }
    if (c.saved_text.empty()) {
      EXPECT_TRUE(error_packets.empty());
      continue;
    }
    ASSERT_EQ(error_packets.size(), 1u);
    ReadPacket e = read_packet_file(b.in(error_packets[0]));
    ASSERT_TRUE(e.ok) << e.error;
    ASSERT_EQ(e.messages.size(), 1u);
    EXPECT_TRUE(e.messages[0].text.starts_with("AREA:BAD_MSGS\r"));
    EXPECT_TRUE(e.messages[0].text.ends_with(
        "\rOriginal text of message follows:\r\r" + c.saved_text))
        << e.messages[0].text;
  }
}

// A real full disk: the system refuses writes past a file size.
TEST(VyxBinary, FileSizeLimitLosesNothingAndEndsWithCode34) {
  ScratchRun b;
  PacketBuilder big;
  for (int i = 0; i < 4; ++i)
    big.message(echo_message("BIG", std::string(30000, 'z') + "\r"));
  big.terminator();
  std::string path = b.put("0000D001.pkt", big.bytes());
  // The signal's default action stays: vyx itself must see to it that the
  // limit fails the write instead of ending the run.
  ProgramResult r = b.run(limit_file_size(70000, SIG_DFL));
  EXPECT_EQ(r.exit_code, 34);
  EXPECT_EQ(b.files(), std::vector<std::string>{"0000D001.pkt"});
  EXPECT_TRUE(same_bytes(read_file(path), big.bytes()));
  EXPECT_TRUE(contains(r.err, ": File too large.\n")) << r.err;
  EXPECT_TRUE(contains(b.log(), "Packet  \"inbound/0000D001.pkt\" left unchanged.\n"));
  EXPECT_TRUE(contains(b.log(), "Vyx ended UNSUCCESSFULLY."));
}

// Packets written by other programs: each is rewritten, never set aside,
// its messages byte for byte; only zero bytes after them may be dropped.
// Many of their echo messages fail the checks (old dates, no SEEN-BY or
// PATH): the error packets that answer and save them read back whole.
TEST(VyxBinary, RealWorldPacketsAreRewrittenExactly) {
  if (realworld_dir().empty()) GTEST_SKIP() << "no real-world packets here";
  ScratchRun b;
  b.example_files({"Pass.Tpl", "Delete.Tpl"});
  b.cfg.general.push_back("Ignore_Illegal_Packet_Ending = y");
  for (const std::string& name : realworld_packets())
    b.put(name, read_file(realworld_dir() + "/" + name));
  const std::map<std::string, std::string>& originals = b.given;
  ASSERT_FALSE(originals.empty());
  ProgramResult r = b.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  size_t error_packets = 0;
  for (const std::string& name : b.files()) {
    if (!is_created_packet_name(name)) continue;
    ++error_packets;
    ReadPacket e = read_packet_file(b.in(name));
    EXPECT_TRUE(e.ok) << name << ": " << e.error;
    EXPECT_FALSE(e.messages.empty()) << name;
  }
  EXPECT_GT(error_packets, 0u);
  EXPECT_TRUE(contains(b.log(), "\nProblem with message "));
  EXPECT_EQ(b.files().size(), originals.size() + error_packets);
  for (const auto& [name, orig] : originals) {
    SCOPED_TRACE(name);
    std::string out = read_file(b.in(name));
    ASSERT_GE(out.size(), 60u);
    EXPECT_EQ(static_cast<uint8_t>(out[24]), 0xA3);
    for (size_t i = 0; i < 58; ++i) {
      if (i != 24 && i != 34 && i != 35) {
        EXPECT_EQ(out[i], orig[i]) << i;
      }
    }
    ASSERT_LE(out.size(), orig.size());
    EXPECT_TRUE(same_bytes(out.substr(58), orig.substr(58, out.size() - 58)));
    EXPECT_EQ(orig.find_first_not_of('\0', out.size()), std::string::npos);
  }
  EXPECT_FALSE(contains(b.log(), "grunged"));
}

}  // namespace
}  // namespace vyx::testing
