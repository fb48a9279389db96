// The unpacking of bundles in process: which names are bundles, faults of
// the machine at each step (the bundle stays as it was), a bomb stopped at
// the limit before the disk fills, and a run stopped at every operation of
// the seam, after which the next run, with or without a tosser between,
// leaves every packet of every bundle exactly once. What an operator sees
// of whole runs is tested on the built vyx in tests/e2e/bundle_test.cc.
#include "vyx/bundle/bundle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "vyx/inbound/inbound_names.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/fault_env.h"
#include "tests/support/memory_disk.h"
#include "tests/support/process.h"
#include "vyx/bundle/names.h"

namespace vyx::bundle {
namespace {

using testing::bundle_kind;
using testing::BundleMember;
using testing::make_bundle;
using testing::member;

TEST(BundleNames, OnlyAMailersBundleNameIsABundle) {
  for (const char* name :
       {"0000fe01.mo0", "1A2B3C4D.TU1", "00ff0102.sua", "abcdefgh.WEz",
        "0000FE01.Th9", "0000fe01.fR0", "0000fe01.SA5", "0000fe01.suZ"})
    EXPECT_TRUE(is_bundle_name(name)) << name;
  for (const char* name :
       {"0000fe01.mo", "0000fe01.mo00", "000fe01.mo0", "0000fe011.mo0",
        "0000fe01.xx0", "0000fe01.mo-", "0000fe01.pkt", ".000fe01.mo0",
        "0000.e01.mo0", "0000fe01_mo0", "0000fe01.m o"})
    EXPECT_FALSE(is_bundle_name(name)) << name;
}

TEST(BundleNames, WorkFilesAreKnownByTheirNamesAlone) {
  struct Case {
    std::string name;
    work_kind kind;
    uint32_t part;
    uint32_t take = 0;
  };
  const Case cases[] = {
      {hidden_name("0000fe01.mo0"), work_kind::hidden, 0},
      {done_name("0000fe01.mo0"), work_kind::done, 0},
      {part_name("0000fe01.mo0", 1), work_kind::part, 1},
      {part_name("0000fe01.mo0", 4096), work_kind::part, 4096},
      // Taken under names of a number of their own.
      {hidden_name("0000fe01.mo0", 2), work_kind::hidden, 0, 2},
      {done_name("0000fe01.mo0", 2), work_kind::done, 0, 2},
      {part_name("0000fe01.mo0", 3, 2), work_kind::part, 3, 2},
      {".vyx.0000fe01.mo0.2.bundle", work_kind::hidden, 0, 2},
      {".vyx.0000fe01.mo0.2.3.part", work_kind::part, 3, 2},
      {".vyx.0000fe01.mo0.0.bundle", work_kind::none, 0},
      {".vyx.0000fe01.mo0.02.done", work_kind::none, 0},
      {".vyx.0000fe01.mo0.1.2.3.part", work_kind::none, 0},
      {".vyx.0000fe01.mo0.1.2.bundle", work_kind::none, 0},
      {".vyx.0000fe01.mo0..part", work_kind::none, 0},
      {".vyx.0000fe01.mo0.01.part", work_kind::none, 0},
      {".vyx.0000fe01.mo0.0.part", work_kind::none, 0},
      {".vyx.0000fe01.mo0.x.part", work_kind::none, 0},
      {".vyx.0000fe01.mo0.other", work_kind::none, 0},
      {".vyx.0000fe01.xx0.bundle", work_kind::none, 0},
      {".vyx.lock", work_kind::none, 0},
      {"0000fe01.mo0", work_kind::none, 0},
  };
  for (const Case& c : cases) {
    work_name w = parse_work_name(c.name);
    EXPECT_EQ(w.kind, c.kind) << c.name;
    if (c.kind == work_kind::none) continue;
    EXPECT_EQ(w.bundle, "0000fe01.mo0") << c.name;
    EXPECT_EQ(w.part, c.part) << c.name;
    EXPECT_EQ(w.take, c.take) << c.name;
    // None of them is a bundle or a packet to anyone.
    EXPECT_FALSE(is_bundle_name(c.name) || is_packet_name(c.name)) << c.name;
  }
  EXPECT_EQ(printable("a\"b\\c\n\x7F\xE4"), "a\\x22b\\x5Cc\\x0A\\x7F\\xE4");
}

// What a packet of these tests holds: any bytes tell one apart.
std::string packet(int n) {
  std::string p = "packet ";
  p += std::to_string(n);
  p += std::string(100 + 37 * n, 'x');
  return p;
}

struct Result {
  counts c;
  std::string log;
};

// Where the journal of the bundles of a real inbound is kept: outside it,
// as beside the statistics file, one for each inbound.
std::string journal_for(const std::string& inbound) {
  static testing::TempDir journals;
  std::string name = inbound;
  std::replace(name.begin(), name.end(), '/', '_');
  return journals.file(name + ".Bdl");
}

Result unpack(Env& env, const std::string& inbound, uint32_t max_mb = 256,
              bool on = true, std::string journal = "") {
  Result r;
  settings s;
  s.unpack = on;
  s.max_megabytes = max_mb;
  s.first_number = 0x10;
  s.journal = journal.empty() ? journal_for(inbound) : journal;
  r.c = unpack_inbound(env, inbound, s, [&](int16_t level, std::string_view t) {
    r.log += std::to_string(level) + ":" + std::string(t);
  });
  return r;
}

// The files of a real directory, with their bytes.
std::map<std::string, std::string> files_of(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& n : testing::list_dir(dir))
    out[n] = testing::read_file(dir + "/" + n);
  return out;
}

TEST(Unpack, FaultsOfTheMachineLeaveTheBundleAsItWas) {
  const std::string zip = make_bundle(
      bundle_kind::zip_deflated, {member("a.pkt", packet(1)),
                                  member("b.PKT", packet(2))});
  struct Case {
    const char* what;
    void (*fault)(testing::FaultEnv& env, const std::string& bundle);
    const char* line;  // the fault's log line begins so
  };
  const Case cases[] = {
      {"no file can be made",
       [](testing::FaultEnv& e, const std::string&) { e.fail_create = true; },
       "\nCould not write packet \""},
      {"the disk fills up",
       [](testing::FaultEnv& e, const std::string&) { e.space_left = 150; },
       "\nCould not write packet \""},
      {"the bundle cannot be read to its end",
       [](testing::FaultEnv& e, const std::string& b) {
         e.fail_read_path = b;
         e.read_fails_after = 100;
       },
       "\nCould not read bundle \""},
      {"the bundle cannot be hidden",
       [](testing::FaultEnv& e, const std::string&) { e.fail_rename = true; },
       "\nCould not rename \""},
      {"the journal cannot be synced before the bundle is hidden",
       [](testing::FaultEnv& e, const std::string&) {
         e.fail_file_system_sync_at = 1;
       },
       "\nCould not write the journal of bundles \""},
      {"its packets cannot be synced",
       [](testing::FaultEnv& e, const std::string&) {
         // The first is the journal's.
         e.fail_file_system_sync_at = 2;
       },
       "\nCould not sync the inbound directory \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string bundle = dir.file("0000fe01.mo0");
    testing::write_file(bundle, zip);
    testing::FaultEnv env;
    c.fault(env, bundle);
    Result r = unpack(env, dir.path());
    EXPECT_TRUE(r.c.machine_fault);
    EXPECT_EQ(r.c.unpacked, 0u);
    EXPECT_EQ(r.c.set_aside, 0u);
    EXPECT_NE(r.log.find(std::string("0:") + c.line), std::string::npos)
        << r.log;
    // Back under its name, byte for byte, and nothing else made.
    EXPECT_EQ(files_of(dir.path()),
              (std::map<std::string, std::string>{{"0000fe01.mo0", zip}}))
        << r.log;
  }
}

TEST(Unpack, ASyncThatFailsOnceTheBundleIsDoneLeavesItToTheNextRun) {
  // Its packets are whole on disk, but the name that says so may not be:
  // none takes its packet name now, and the next run names them.
  testing::TempDir dir;
  const std::string zip = make_bundle(
      bundle_kind::zip_stored, {member("a.pkt", packet(1)),
                                member("b.pkt", packet(2))});
  testing::write_file(dir.file("0000fe01.mo0"), zip);
  testing::FaultEnv env;
  // After the journal's and the packets'.
  env.fail_file_system_sync_at = 3;
  Result first = unpack(env, dir.path());
  EXPECT_TRUE(first.c.machine_fault);
  EXPECT_EQ(testing::list_dir(dir.path()),
            (std::vector<std::string>{".vyx.0000fe01.mo0.1.part",
                                      ".vyx.0000fe01.mo0.2.part",
                                      ".vyx.0000fe01.mo0.done"}));
  testing::FaultEnv again;
  Result next = unpack(again, dir.path(), 256, false);
  EXPECT_FALSE(next.c.machine_fault) << next.log;
  EXPECT_EQ(next.c.unpacked, 1u);
  EXPECT_EQ(next.c.packets, 2u);
  EXPECT_EQ(files_of(dir.path()),
            (std::map<std::string, std::string>{{"00000010.Pkt", packet(1)},
                                                {"00000011.Pkt", packet(2)}}));
  std::string finished = "1:\nFinished unpacking \"";
  finished += dir.file("0000fe01.mo0");
  finished += "\", which a stopped run had begun: 2 more packets.\n";
  EXPECT_NE(next.log.find(finished), std::string::npos)
      << next.log;
}

// A mailer that finishes another bundle of the same name just as the run
// has opened the first: the file under the name is replaced before the
// run hides it, and, where `again` is given, the name is taken once more
// right after.
class ReplacingEnv : public testing::FaultEnv {
 public:
  std::string second, again;  // the bytes, "" none
  bool rename_noreplace(const std::string& from, const std::string& to,
                        std::string* err) override {
    const bool hiding = !done_ && to.size() > 7 &&
                        to.compare(to.size() - 7, 7, ".bundle") == 0;
    if (hiding) {
      done_ = true;
      testing::write_file(from + ".tmp", second);
      target().rename_replace(from + ".tmp", from, nullptr);
    }
    bool ok = FaultEnv::rename_noreplace(from, to, err);
    if (hiding && ok && !again.empty()) testing::write_file(from, again);
    return ok;
  }

 private:
  bool done_ = false;
};

TEST(Unpack, ABundleReplacedWhileItIsOpenedIsLeftForTheNextRun) {
  const std::string first = make_bundle(
      bundle_kind::zip_deflated, {member("a.pkt", packet(1)),
                                  member("b.pkt", packet(2))});
  const std::string second = make_bundle(
      bundle_kind::tar,
      {member("c.pkt", packet(3)), member("d.pkt", packet(4))});
  const std::string third =
      make_bundle(bundle_kind::zip_stored, {member("e.pkt", packet(5))});
  struct Case {
    const char* what;
    std::string again;
    // What the first run leaves, what the next one makes of it.
    std::map<std::string, std::string> left, made;
    const char* line;
  };
  const Case cases[] = {
      {"the replaced one goes back under its name untouched", "",
       {{"0000fe01.mo0", second}},
       {{"00000010.Pkt", packet(3)}, {"00000011.Pkt", packet(4)}},
       "1:\nBundle  \"DIR/0000fe01.mo0\" was replaced while it was opened: "
       "left for the next run.\n"},
      {"the name is taken again: it stays hidden, and the next run unpacks "
       "both",
       third,
       {{"0000fe01.mo0", third}, {".vyx.0000fe01.mo0.bundle", second}},
       {{"00000010.Pkt", packet(3)},
        {"00000011.Pkt", packet(4)},
        {"00000012.Pkt", packet(5)}},
       "0:Bundle  \"DIR/0000fe01.mo0\" stays hidden: the next run unpacks "
       "it.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    testing::write_file(dir.file("0000fe01.mo0"), first);
    ReplacingEnv env;
    env.second = second;
    env.again = c.again;
    Result r = unpack(env, dir.path());
    // Nothing of the file opened, which is in the inbound no more.
    EXPECT_EQ(r.c.unpacked, 0u) << r.log;
    EXPECT_EQ(r.c.packets, 0u);
    EXPECT_EQ(files_of(dir.path()), c.left) << r.log;
    std::string line = c.line;
    line.replace(line.find("DIR"), 3, dir.path());
    EXPECT_NE(r.log.find(line), std::string::npos) << r.log;
    testing::FaultEnv next_env;
    Result next = unpack(next_env, dir.path());
    EXPECT_FALSE(next.c.machine_fault) << next.log;
    EXPECT_EQ(files_of(dir.path()), c.made) << next.log;
  }
}

// A ZIP bundle whose headers say its member is `declared` bytes long,
// whatever it holds.
std::string lying_zip(const std::string& zip, uint32_t declared) {
  std::string z = zip;
  auto put32 = [&](size_t at) {
    for (int i = 0; i < 4; ++i)
      z[at + i] = static_cast<char>((declared >> (8 * i)) & 0xFF);
  };
  put32(22);  // the local header's uncompressed size
  size_t central = z.find(std::string("PK\x01\x02", 4));
  if (central != std::string::npos) put32(central + 24);
  return z;
}

TEST(Unpack, ABombIsStoppedAtTheLimitBeforeTheDiskFills) {
  // 64 MiB of zeros in some 64 KiB, declared 100 bytes long; the limit is
  // 1 MiB, and the disk holds a little more than that: only a count as the
  // data comes stops it in time.
  BundleMember zeros;
  zeros.name = "bomb.pkt";
  zeros.zeros = uint64_t{64} << 20;
  const std::string bomb =
      lying_zip(make_bundle(bundle_kind::zip_deflated, {zeros}), 100);
  ASSERT_LT(bomb.size(), 1u << 20);
  testing::MemoryDisk disk;
  disk.make_directory("in");
  disk.put("in/0000fe01.mo0", bomb);
  disk.space_left = (1 << 20) + (64 << 10);
  Result r = unpack(disk, "in", 1, true, "Vyx.Bdl");
  EXPECT_FALSE(r.c.machine_fault) << r.log;
  EXPECT_EQ(r.c.set_aside, 1u);
  EXPECT_EQ(disk.files_in("in"), std::vector<std::string>{"0000fe01.mo0.Bad"});
  EXPECT_EQ(disk.contents("in/0000fe01.mo0.Bad"), bomb);
  EXPECT_NE(r.log.find("0:\nBundle  \"in/0000fe01.mo0\" (ZIP) cannot be "
                       "unpacked: more than 1 megabyte unpacked.\n"),
            std::string::npos)
      << r.log;
}

// --- A run stopped at every operation of the seam ---------------------------

// The inbound of the sweep: three bundles of packets, a damaged one (a
// byte of its packet flipped, which no tosser unpacks either), and a bare
// packet; and, where `received`, files a sender gave the work names of
// those bundles, which every run must leave as they are.
struct SweepInbound {
  std::map<std::string, std::string> files;  // all of them, by name
  std::map<std::string, std::string> received;  // of them, under work names
  std::vector<std::string> packets;  // of the good bundles and the bare one
  std::string damaged;               // the damaged bundle's bytes
};

SweepInbound sweep_inbound(bool received) {
  SweepInbound in;
  if (received) {
    in.received[".vyx.0000fe01.mo0.bundle"] = "No bundle of Vyx's.\n";
    in.received[".vyx.0000fe02.TU1.1.part"] = packet(9);
    in.received[".vyx.0000fe03.we2.done"] = "";
    in.files = in.received;
  }
  in.files["0000fe01.mo0"] = make_bundle(
      bundle_kind::zip_deflated,
      {member("a.pkt", packet(1)), member("b.pkt", packet(2)),
       member("c.pkt", packet(3))});
  in.files["0000fe02.TU1"] =
      make_bundle(bundle_kind::tar, {member("a.pkt", packet(4))});
  in.files["0000fe03.we2"] = make_bundle(
      bundle_kind::seven_zip, {member("x.pkt", packet(5)),
                               member("y.pkt", packet(6))});
  in.damaged = make_bundle(bundle_kind::zip_stored,
                           {member("a.pkt", packet(7))});
  in.damaged[in.damaged.find(packet(7)) + 3] ^= 1;
  in.files["0000fe04.th0"] = in.damaged;
  in.files["bare.pkt"] = packet(8);
  for (int n : {1, 2, 3, 4, 5, 6, 8}) in.packets.push_back(packet(n));
  return in;
}

// A tosser run after the stop: it takes every packet of the inbound and
// unpacks every bundle it still sees there, as one that knows nothing of
// Vyx does. What it took is added to `tossed`.
void toss(const std::string& dir, std::vector<std::string>* tossed) {
  for (const std::string& n : testing::list_dir(dir)) {
    const std::string path = dir + "/" + n;
    if (is_packet_name(n)) {
      tossed->push_back(testing::read_file(path));
    } else if (is_bundle_name(n)) {
      testing::ReadBundle b = testing::read_bundle(testing::read_file(path));
      if (!b.ok) continue;  // one it cannot read it leaves
      for (const BundleMember& m : b.members) tossed->push_back(m.data);
    } else {
      continue;
    }
    ::unlink(path.c_str());
  }
}

// After the next run: every packet exactly once, in the inbound or tossed;
// the damaged bundle whole, set aside (or still under its name, where the
// stop came before it was looked at and a tosser could not unpack it
// either); no work file left.
void check_exactly_once(const std::string& dir, const SweepInbound& in,
                        std::vector<std::string> found) {
  size_t bad_bundles = 0;
  for (const std::string& n : testing::list_dir(dir)) {
    const std::string bytes = testing::read_file(dir + "/" + n);
    if (in.received.count(n)) {
      EXPECT_EQ(bytes, in.received.at(n)) << n << " was changed";
      continue;
    }
    EXPECT_NE(n.substr(0, 5), ".vyx.") << n << " is left";
    if (is_packet_name(n)) found.push_back(bytes);
    if (n == "0000fe04.th0.Bad") {
      ++bad_bundles;
      EXPECT_EQ(bytes, in.damaged);
    }
  }
  EXPECT_EQ(bad_bundles, 1u);
  std::vector<std::string> expected = in.packets;
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected) << "a packet lost or doubled";
}

TEST(Unpack, AStoppedRunIsFinishedOrUndoneSoThatEveryPacketIsThereOnce) {
  for (bool received : {false, true}) {
    SCOPED_TRACE(received ? "beside received work names" : "alone");
    const SweepInbound in = sweep_inbound(received);
    // The operations of a whole run.
    long total = 0;
    {
      testing::TempDir dir;
      for (const auto& [n, b] : in.files) testing::write_file(dir.file(n), b);
      testing::FaultEnv env;
      Result r = unpack(env, dir.path());
      ASSERT_FALSE(r.c.machine_fault) << r.log;
      ASSERT_EQ(r.c.unpacked, 3u);
      ASSERT_EQ(r.c.set_aside, 1u);
      check_exactly_once(dir.path(), in, {});
      total = env.operations;
    }
    ASSERT_GT(total, 40);
    // Stopped before each, then the next run: at once, after a tosser, and
    // with unpacking turned off meanwhile (and a tosser after that).
    enum class then {
      next_run,
      tosser_then_next_run,
      turned_off_then_tosser
    };
    for (long at = 1; at <= total; ++at) {
      for (then t : {then::next_run, then::tosser_then_next_run,
                     then::turned_off_then_tosser}) {
        std::string when = "stopped at operation ";
        when += std::to_string(at);
        when += " of ";
        when += std::to_string(total);
        when += ", then ";
        when += std::to_string(static_cast<int>(t));
        SCOPED_TRACE(when);
        testing::TempDir dir;
        for (const auto& [n, b] : in.files)
          testing::write_file(dir.file(n), b);
        {
          testing::FaultEnv env;
          env.crash_at = at;
          EXPECT_THROW(unpack(env, dir.path()), testing::CrashPoint);
        }
        std::vector<std::string> tossed;
        if (t == then::tosser_then_next_run) toss(dir.path(), &tossed);
        testing::FaultEnv env;
        Result r =
            unpack(env, dir.path(), 256, t != then::turned_off_then_tosser);
        EXPECT_FALSE(r.c.machine_fault) << r.log;
        if (t == then::turned_off_then_tosser) {
          // Nothing is hidden from the tosser any longer; what it cannot
          // unpack, the damaged bundle, a later run sets aside.
          toss(dir.path(), &tossed);
          for (const std::string& n : testing::list_dir(dir.path()))
            if (!in.received.count(n)) {
              EXPECT_NE(n.substr(0, 5), ".vyx.") << n << " is left";
            }
          testing::FaultEnv last;
          unpack(last, dir.path());
        }
        check_exactly_once(dir.path(), in, tossed);
        if (::testing::Test::HasFailure()) return;  // one point tells
      }
    }
  }
}

}  // namespace
}  // namespace vyx::bundle
