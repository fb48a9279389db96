// The built vyx killed with SIGKILL at many points of a run over an inbound
// of good and bad mail and damaged packets: while it reads a packet, writes
// the rewritten copy or the error packet, names the error packet, sets a
// packet aside, writes a packet's new header in place, renames a copy over
// its packet (where a tolerated bad ending makes the copy differ from the
// packet), deletes a packet, and writes the statistics file. After each
// kill: every *.Pkt file is a packet of the inbound as it was or a complete
// one, every message is still there byte for byte, the statistics file is
// the old one or a new one whole; and a following run ends with code 0 and
// loses nothing.
//
// The kill points are every file operation of a traced run
// (tests/support/file_ops_shim.cc), one run killed at each. The inbound is
// 8 generated packets of 4 messages and 5 built ones, swept once as they are
// and once with bad packet endings tolerated; VYX_CRASH_PACKETS and
// VYX_CRASH_MESSAGES make the generated part larger for a longer sweep
// (tools/crash-sweep.sh).
//
// The same over an inbound of mail bundles (the generated packets in ZIP,
// 7z and tar bundles, a damaged bundle, the built packets bare), each kill
// followed once by the next run alone and once by a tosser first, which
// takes every packet named so far and unpacks every bundle it still sees,
// as the event script does after a vyx that was stopped: after the next
// run every message is there exactly once, in the inbound or tossed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bundle_builder.h"
#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/stat_files.h"
#include "tests/support/text_match.h"

namespace vyx::testing {
namespace {

// The inbound every run starts from, and the messages it holds.
struct Inbound {
  std::vector<std::pair<std::string, std::string>> packets;  // name, bytes
  std::vector<std::string> messages;
  std::set<std::string> originals;  // the packets' bytes
};

Inbound make_inbound() {
  Inbound in;
  TempDir generated;
  // Taken as it is once whole, as vyx is for the sweeps.
  const ProgramCopy generator(VYX_MAKE_PACKETS_BIN);
  auto setting = [](const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return std::string(v && *v ? v : fallback);
  };
  ProgramResult made =
      run_program({generator.path(), generated.path(), "--packets",
                   setting("VYX_CRASH_PACKETS", "8"), "--messages",
                   setting("VYX_CRASH_MESSAGES", "4"), "--seed", "7", "--bad",
                   "300", "--netmail", "15"},
                  "");
  EXPECT_EQ(made.exit_code, 0) << made.err;
  for (const std::string& name : list_dir(generated.path())) {
    std::string bytes = read_file(generated.file(name));
    ReadPacket p = read_packet(bytes);
    EXPECT_TRUE(p.ok) << name << ": " << p.error;
    for (const ReadMessage& m : p.messages) in.messages.push_back(m.bytes);
    in.packets.emplace_back(name, bytes);
  }
  auto add = [&](const std::string& name, const PacketBuilder& p,
                 size_t whole_messages) {
    for (size_t i = 0; i < whole_messages; ++i)
      in.messages.push_back(p.messages()[i]);
    in.packets.emplace_back(name, p.bytes());
  };
  PacketBuilder cut;  // set aside as .Bad
  cut.message(net_message()).message(good_echo_message("FIDO.TEST")).cut(9);
  add("cut.pkt", cut, 1);
  PacketBuilder junk;  // set aside: bytes after the end mark
  junk.message(good_echo_message("FIDO.TEST")).terminator().raw("junk");
  add("junk.PKT", junk, 1);
  PacketBuilder empty;  // no message: deleted
  empty.terminator();
  add("empty.pkt", empty, 0);
  PacketBuilder net;  // net mail only: copied, no error packet
  net.message(net_message()).message(net_message("Again.\r")).terminator();
  add("netmail.pkt", net, 2);
  MessageFields no_address = good_echo_message("FIDO.TEST");
  no_address.text = "AREA:FIDO.TEST\rNo origin, no MSGID.\r";
  PacketBuilder bad;  // saved, not answered
  bad.message(no_address).message(good_echo_message("FIDO.TEST")).terminator();
  add("noaddr.pkt", bad, 2);
  for (const auto& [name, bytes] : in.packets) in.originals.insert(bytes);
  return in;
}

std::string old_stat_file() {
  return stat_file_bytes(sample_header(), {make_node(2, 280, 7, 0, {1, 0, 1}),
                                           make_node(0, 0, 0, 0, {0, 0, 2})});
}

// One scratch directory: configuration, template, inbound, statistics.
// Every run of a sweep is of `program`, one copy of the built vyx taken
// before the traced run: its kill points hold for that build alone, and a
// build remade meanwhile would take the program away from thousands of
// runs (they ended with code 127).
class Scratch : public ScratchRun {
 public:
  Scratch(const ProgramCopy& vyx, const Inbound& inbound,
          bool tolerate_endings,
          const std::vector<std::pair<std::string, std::string>>& bundles = {}) {
    program = vyx.path();
    if (!bundles.empty()) cfg.general.push_back("Mail.Unpack_Bundles = y");
    for (const auto& [name, bytes] : bundles) put(name, bytes);
    cfg.general.push_back("Stat.File = Vyx.Sta");
    if (tolerate_endings)
      cfg.general.push_back("Ignore_Illegal_Packet_Ending = y");
    cfg.set("Mail.Error_Stats", "Mail.Error_Stats = y");
    cfg.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 0");
    example_files({"Pass.Tpl"});
    write_file(dir.file("Vyx.Sta"), old_stat_file());
    for (const auto& [name, bytes] : inbound.packets) put(name, bytes);
  }
};

struct Op {
  long number;
  std::string name, path;
};

std::vector<Op> read_trace(const std::string& file) {
  std::vector<Op> ops;
  std::istringstream lines(read_file(file));
  Op op;
  while (lines >> op.number >> op.name >> op.path) ops.push_back(op);
  return ops;
}

bool in_inbound(const Op& op) { return op.path.find("inbound/") == 0; }
bool is_stat(const Op& op) { return op.path.find("Vyx.Sta") == 0; }

// The phase of a packet or of the stop an operation belongs to; "" for
// the rest (the configuration, the log, the listing).
std::string phase_of(const Op& op) {
  if (in_inbound(op) && op.name == "read") return "reading a packet";
  if (in_inbound(op) && has_extension(op.path, ".tmp"))
    return op.name == "unlink" ? "deleting an unfinished file"
                               : "writing the copy or error packet";
  if (op.name == "renameat2" || op.name == "link")
    return has_extension(op.path, ".bad") ? "setting a packet aside"
                                          : "naming the error packet";
  if (in_inbound(op) && op.name == "pwrite")
    return "writing a packet's header in place";
  if (in_inbound(op) && op.name == "rename")
    return "renaming the copy over the packet";
  if (in_inbound(op) && op.name == "unlink") return "deleting a packet";
  if (is_stat(op) &&
      !(op.name == "read" || op.name == "open" || op.name == "open64"))
    return "writing the statistics file";
  return "";
}

// What must hold of the scratch directory whenever vyx stopped.
void check_nothing_lost(const Scratch& s, const Inbound& inbound,
                        const std::string& when) {
  SCOPED_TRACE(when);
  std::string kept;
  for (const std::string& name : list_dir(s.in(""))) {
    std::string bytes = read_file(s.in(name));
    if (has_extension(name, ".pkt")) {
      // (a) A *.Pkt file is a packet of the inbound as it was, or whole.
      if (!inbound.originals.count(bytes)) {
        ReadPacket p = read_packet(bytes);
        EXPECT_TRUE(p.ok) << name << ": " << p.error;
      }
      kept += bytes;
    } else if (has_extension(name, ".bad")) {
      EXPECT_TRUE(inbound.originals.count(bytes))
          << name << " is not a packet as it was";
      kept += bytes;
    }
  }
  // (b) Every message, byte for byte.
  size_t lost = 0;
  for (const std::string& m : inbound.messages)
    if (kept.find(m) == std::string::npos) ++lost;
  EXPECT_EQ(lost, 0u) << "messages lost";
  // (c) The statistics file: the old one, or a new one whole.
  std::string stat = read_file(s.dir.file("Vyx.Sta"));
  if (stat != old_stat_file()) {
    ASSERT_GE(stat.size(), stat_header_size);
    EXPECT_EQ((stat.size() - stat_header_size) % node_stat_size, 0u);
    EXPECT_GE(stat_file_header(stat).runs, sample_header().runs + 1);
    std::vector<node_stat> records = stat_file_records(stat);
    for (const node_stat& old : stat_file_records(old_stat_file())) {
      bool found = false;
      for (const node_stat& r : records)
        found = found || (r.zone == old.zone && r.net == old.net &&
                          r.node == old.node && r.point == old.point);
      EXPECT_TRUE(found) << "a node record is gone";
    }
  }
}

// Kills the run at every operation of a traced run; the phases named must
// each hold some of them.
void sweep(const ProgramCopy& vyx, const Inbound& inbound,
           bool tolerate_endings,
           const std::vector<const char*>& required_phases) {
  SCOPED_TRACE(tolerate_endings ? "bad endings tolerated" : "as they are");
  // The traced run that shows the operations of a whole run.
  std::vector<Op> ops;
  {
    Scratch s(vyx, inbound, tolerate_endings);
    std::string trace = s.dir.file("trace");
    ProgramResult r = s.run(file_ops_shim("VYX_TRACE_OPS", trace));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ops = read_trace(trace);
    ASSERT_GT(ops.size(), 100u);
    check_nothing_lost(s, inbound, "after the traced run");
  }
  std::map<std::string, size_t> phases;
  for (const Op& op : ops) phases[phase_of(op)]++;
  for (const char* phase : required_phases)
    EXPECT_GT(phases[phase], 0u) << "no kill point while " << phase;

  size_t killed = 0;
  for (long point = 1; point <= static_cast<long>(ops.size()); ++point) {
    std::string when = "killed at operation " + std::to_string(point) + " of " +
                       std::to_string(ops.size()) + " (" +
                       ops[static_cast<size_t>(point - 1)].name + " " +
                       ops[static_cast<size_t>(point - 1)].path + ")";
    Scratch s(vyx, inbound, tolerate_endings);
    ProgramResult r =
        s.run(file_ops_shim("VYX_KILL_AT", std::to_string(point)));
    if (r.exit_code != -1) {
      // The run took another course and ended before this point.
      EXPECT_EQ(r.exit_code, 0) << when << "\n" << r.err;
    } else {
      ++killed;
    }
    check_nothing_lost(s, inbound, when);
    // (d) The next run completes, and (e) still nothing is missing.
    ProgramResult next = s.run();
    EXPECT_EQ(next.exit_code, 0) << when << ", the next run:\n" << next.err;
    check_nothing_lost(s, inbound, when + ", after the next run");
    for (const std::string& name : list_dir(s.in(""))) {
      if (!has_extension(name, ".pkt")) continue;
      EXPECT_EQ(static_cast<uint8_t>(read_file(s.in(name))[24]), 0xA3)
          << when << ": " << name << " was not examined by the next run";
    }
    if (::testing::Test::HasFailure()) break;  // one failing point tells
  }
  std::ostringstream summary;
  summary << killed << " kill points of " << ops.size() << " operations;";
  for (const auto& [phase, n] : phases)
    if (!phase.empty()) summary << " " << phase << ": " << n << ";";
  std::printf("%s\n", summary.str().c_str());
  ::testing::Test::RecordProperty(
      tolerate_endings ? "kill_points_tolerant" : "kill_points",
      static_cast<int>(killed));
  EXPECT_GT(killed, ops.size() * 9 / 10);
}

// The build remade while a sweep runs: the linker takes the program's path
// away and writes the new one, not yet executable, for seconds. The sweep's
// copy is the build it began with, whole, also when it was taken while the
// build was being written.
TEST(CrashConsistency, ASweepRunsOneBuildThoughTheBuildIsRemade) {
  struct Case {
    const char* name;
    bool copied_while_written;  // else remade after the copy
  };
  const Case cases[] = {
      {"remade after the copy was taken", false},
      {"being written when the copy is taken", true},
  };
  const std::string built = read_file(vyx_binary());
  ASSERT_GT(built.size(), 4096u);
  PacketBuilder p;
  p.message(good_echo_message("FIDO.TEST")).terminator();
  Inbound inbound;
  inbound.packets.emplace_back("a.pkt", p.bytes());
  inbound.originals.insert(p.bytes());
  inbound.messages = p.messages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir build;
    const std::string program = build.file("vyx");
    // What the linker leaves while it writes: part of the file, mode 0644.
    auto half_written = [&] {
      ::unlink(program.c_str());
      write_file(program, built.substr(0, 4096));
      ::chmod(program.c_str(), 0644);
    };
    auto whole = [&] {
      write_file(program, built);
      ::chmod(program.c_str(), 0755);
    };
    std::optional<ProgramCopy> vyx;
    if (c.copied_while_written) {
      half_written();
      std::thread linker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        whole();
      });
      vyx.emplace(program, 10000);
      linker.join();
    } else {
      whole();
      vyx.emplace(program, 10000);
      half_written();
    }
    Scratch s(*vyx, inbound, false);
    ProgramResult r = s.run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(s.in("a.pkt")), rewritten(p)) << r.err;
  }
}

TEST(CrashConsistency, KilledAtAnyPointTheRunLosesNothing) {
  const ProgramCopy vyx(vyx_binary());
  const Inbound inbound = make_inbound();
  ASSERT_FALSE(::testing::Test::HasFailure());
  sweep(vyx, inbound, false,
        {"reading a packet", "writing the copy or error packet",
         "naming the error packet", "setting a packet aside",
         "writing a packet's header in place", "deleting a packet",
         "writing the statistics file"});
  if (::testing::Test::HasFailure()) return;
  // The packet with junk after its end mark is copied and the copy renamed
  // over it.
  sweep(vyx, inbound, true,
        {"reading a packet", "writing the copy or error packet",
         "writing a packet's header in place",
         "renaming the copy over the packet"});
}

// --- Bundles ------------------------------------------------------------

// The inbound of the bundle sweep: the generated packets in bundles of
// three (ZIP deflated, 7z, tar, ZIP stored, tar.xz in turn), the built
// packets bare, and a damaged bundle (a byte of its packet flipped).
struct BundleInbound {
  Inbound bare;  // the packets that stay bare
  std::vector<std::pair<std::string, std::string>> bundles;  // name, bytes
  std::map<std::string, size_t> messages;  // each message, how often given
  std::set<std::string> packets;           // every packet's bytes as given
  std::string damaged_name, damaged;
};

BundleInbound make_bundle_inbound(const Inbound& base) {
  BundleInbound in;
  const bundle_kind kinds[] = {bundle_kind::zip_deflated, bundle_kind::seven_zip,
                               bundle_kind::tar, bundle_kind::zip_stored,
                               bundle_kind::tar_xz};
  const char* days[] = {"mo", "TU", "We", "th", "FR", "sa", "Su"};
  std::vector<BundleMember> group;
  size_t made = 0;
  auto close_group = [&] {
    if (group.empty()) return;
    char name[16];
    std::snprintf(name, sizeof name, "0000fe%02zX.%s%zu", made,
                  days[made % 7], made % 10);
    in.bundles.emplace_back(name, make_bundle(kinds[made % 5], group));
    ++made;
    group.clear();
  };
  for (const auto& [name, bytes] : base.packets) {
    in.packets.insert(bytes);
    ReadPacket p = read_packet(bytes);
    // The built ones (some cannot be read) stay bare.
    if (!p.ok || name.find('.') != 8) {
      in.bare.packets.emplace_back(name, bytes);
      continue;
    }
    group.push_back(member(name, bytes));
    if (group.size() == 3) close_group();
  }
  close_group();
  for (const std::string& m : base.messages) in.messages[m]++;
  PacketBuilder lost;
  lost.message(good_echo_message("FIDO.TEST", "In a damaged bundle.\r"))
      .terminator();
  in.damaged_name = "0000feff.th0";
  in.damaged = make_bundle(bundle_kind::zip_stored, {member("x.pkt", lost.bytes())});
  in.damaged[in.damaged.find(lost.bytes()) + 70] ^= 1;
  in.bundles.emplace_back(in.damaged_name, in.damaged);
  return in;
}

bool is_work_file(const std::string& name) { return name.rfind(".vyx.", 0) == 0; }

// The bytes a file of the inbound holds for a message count: a packet's
// own, or every member of a bundle (under its name, set aside, or hidden
// by the run), or of a bundle's work file. Error packets, from this node
// to itself, hold only what the run made.
std::string mail_of(const Scratch& s, const std::string& name) {
  const std::string bytes = read_file(s.in(name));
  if (has_extension(name, ".pkt") || has_extension(name, ".part")) {
    ReadPacket p = read_packet(bytes);
    if (p.ok && p.origNet == 280 && p.origNode == 5) return "";
    return bytes;
  }
  // A packet set aside, or a bundle ("0000fe01.mo0.Bad").
  if (has_extension(name, ".bad") && name.size() < 12 + 4) return bytes;
  ReadBundle b = read_bundle(bytes);
  std::string all;
  for (const BundleMember& m : b.members) all += m.data + "\n";
  return all;
}

// Whenever vyx stopped: every *.pkt a packet as given or whole, every
// message somewhere (a packet, a bundle, a bundle's work file), no bundle
// member named but its own.
void check_bundles_not_lost(const Scratch& s, const BundleInbound& in,
                            const std::string& when) {
  SCOPED_TRACE(when);
  std::string kept;
  for (const std::string& name : list_dir(s.in(""))) {
    if (has_extension(name, ".pkt") && !in.packets.count(read_file(s.in(name)))) {
      ReadPacket p = read_packet(read_file(s.in(name)));
      EXPECT_TRUE(p.ok) << name << ": " << p.error;
    }
    kept += mail_of(s, name);
  }
  size_t lost = 0;
  for (const auto& [m, n] : in.messages)
    if (kept.find(m) == std::string::npos) ++lost;
  EXPECT_EQ(lost, 0u) << "messages lost";
}

// The tosser of the event script after a stopped vyx: every packet taken
// (its bytes into `tossed`), every bundle it still sees unpacked and
// removed, one it cannot read left.
void toss(const Scratch& s, std::string* tossed) {
  for (const std::string& name : list_dir(s.in(""))) {
    const std::string path = s.in(name);
    if (has_extension(name, ".pkt")) {
      *tossed += read_file(path) + "\n";
    } else if (name.size() == 12 && name[8] == '.' && !is_work_file(name) &&
               !has_extension(name, ".bad")) {
      ReadBundle b = read_bundle(read_file(path));
      if (!b.ok) continue;
      for (const BundleMember& m : b.members) *tossed += m.data + "\n";
    } else {
      continue;
    }
    ::unlink(path.c_str());
  }
}

// After the next run: every message exactly as often as it was given, in
// the inbound or tossed; the damaged bundle whole as .Bad; no work file.
void check_exactly_once(const Scratch& s, const BundleInbound& in,
                        const std::string& tossed, const std::string& when) {
  SCOPED_TRACE(when);
  std::string all = tossed;
  for (const std::string& name : list_dir(s.in(""))) {
    EXPECT_FALSE(is_work_file(name)) << name << " is left";
    if (has_extension(name, ".pkt") || has_extension(name, ".bad"))
      all += mail_of(s, name) + "\n";
  }
  size_t wrong = 0;
  for (const auto& [m, n] : in.messages)
    if (count_of(all, m) != n) ++wrong;
  EXPECT_EQ(wrong, 0u) << "messages lost or doubled";
  EXPECT_EQ(read_file(s.in(in.damaged_name + ".Bad")), in.damaged);
}

std::string bundle_phase_of(const Op& op) {
  const std::string& p = op.path;
  if (p.find("inbound/.vyx.") == 0) {
    if (has_extension(p, ".bundle"))
      return op.name == "renameat2" || op.name == "link" ? "hiding a bundle"
                                                         : "reading a bundle";
    if (has_extension(p, ".part"))
      return op.name == "unlink" ? "removing a bundle's packets"
                                 : "writing a bundle's packets";
    if (has_extension(p, ".done"))
      return op.name == "unlink" ? "removing a bundle" : "marking a bundle done";
  }
  if ((op.name == "renameat2" || op.name == "link") && has_extension(p, ".bad") &&
      p.find(".Bad") == p.size() - 4 && p.find("inbound/0000fe") == 0)
    return "setting a bundle aside";
  if (op.name == "read" && p.size() == 8 + 12 && p[16] == '.' &&
      p.find("inbound/") == 0)
    return "reading a bundle";
  if (op.name == "syncfs") return "syncing";
  if ((op.name == "renameat2" || op.name == "link") && has_extension(p, ".pkt"))
    return "naming a packet";
  return phase_of(op);
}

TEST(CrashConsistency, KilledAtAnyPointBundlesLoseNothingAndDoubleNothing) {
  const ProgramCopy vyx(vyx_binary());
  const BundleInbound in = make_bundle_inbound(make_inbound());
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_GE(in.bundles.size(), 3u);
  std::vector<Op> ops;
  {
    Scratch s(vyx, in.bare, false, in.bundles);
    std::string trace = s.dir.file("trace");
    ProgramResult r = s.run(file_ops_shim("VYX_TRACE_OPS", trace));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ops = read_trace(trace);
    check_exactly_once(s, in, "", "after the traced run");
  }
  std::map<std::string, size_t> phases;
  for (const Op& op : ops) phases[bundle_phase_of(op)]++;
  for (const char* phase :
       {"hiding a bundle", "reading a bundle", "writing a bundle's packets",
        "removing a bundle's packets", "marking a bundle done",
        "naming a packet", "removing a bundle", "setting a bundle aside",
        "syncing", "reading a packet", "writing a packet's header in place"})
    EXPECT_GT(phases[phase], 0u) << "no kill point while " << phase;

  size_t killed = 0;
  for (long point = 1; point <= static_cast<long>(ops.size()); ++point) {
    for (bool tosser : {false, true}) {
      const Op& op = ops[static_cast<size_t>(point - 1)];
      std::string when = "killed at operation ";
      when += std::to_string(point);
      when += " of ";
      when += std::to_string(ops.size());
      when += " (" + op.name + " " + op.path + ")";
      if (tosser) when += ", a tosser after it";
      Scratch s(vyx, in.bare, false, in.bundles);
      ProgramResult r = s.run(file_ops_shim("VYX_KILL_AT", std::to_string(point)));
      if (r.exit_code != -1) {
        EXPECT_EQ(r.exit_code, 0) << when << "\n" << r.err;
      } else if (!tosser) {
        ++killed;
      }
      check_bundles_not_lost(s, in, when);
      std::string tossed;
      if (tosser) toss(s, &tossed);
      ProgramResult next = s.run();
      EXPECT_EQ(next.exit_code, 0) << when << ", the next run:\n" << next.err;
      check_exactly_once(s, in, tossed, when + ", after the next run");
      if (::testing::Test::HasFailure()) return;  // one failing point tells
    }
  }
  std::ostringstream summary;
  summary << killed << " kill points of " << ops.size() << " operations;";
  for (const auto& [phase, n] : phases)
    if (!phase.empty()) summary << " " << phase << ": " << n << ";";
  std::printf("%s\n", summary.str().c_str());
  ::testing::Test::RecordProperty("kill_points_bundles", static_cast<int>(killed));
  EXPECT_GT(killed, ops.size() * 9 / 10);
}

}  // namespace
}  // namespace vyx::testing
