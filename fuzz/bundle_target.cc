// Fuzz target: the bytes of a bundle through the unpacking (vyx/bundle/) on
// a machine in memory, twice: with room, and on a disk that fills up at a
// point the input decides. Whatever the bytes, the run ends in one of
// three ways, and its counts say which:
//   unpacked:  the bundle is gone, and its members, as a reader of the same
//              formats finds them in memory, every one a regular file named
//              *.pkt within the limit (one at least), are each exactly once
//              in a new packet of the inbound, byte for byte;
//   set aside: the bundle is whole under its .Bad name, nothing else made,
//              and it was no bundle to unpack (that reader finds a member
//              that is no packet, a fault, more than the limit, or no
//              member at all);
//   left:      the bundle is as it was: it is empty, the reader knows no
//              format of it, or (on the full disk only) the machine failed.
// No work file is left in any case. Every input is also run a second time
// on the inbound the first left, which must then change nothing.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "vyx/inbound/inbound_names.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/targets.h"
#include "vyx/bundle/bundle.h"
#include "vyx/bundle/names.h"
#include "vyx/bundle/packed_header.h"

namespace vyx::fuzzing {
namespace {

constexpr uint32_t limit_megabytes = 1;
const char* const bundle_name = "0000fe01.mo0";

uint64_t hash_of(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// What the reader of the same formats, on the bytes in memory, makes of
// the bundle.
struct verdict {
  bool known = false;  // some format's reader took it
  bool whole = false;  // every member a packet, read without a fault
  std::vector<std::string> packets;
};

using support_fn = int (*)(struct archive*);

// Whether a 7z archive's packed header declares more than the limit
// unpacked: its reader would hold all of it at once.
bool header_too_large(const std::string& bytes) {
  testing::MemoryDisk disk;
  disk.put("bundle", bytes);
  std::unique_ptr<File> f = disk.open_read("bundle", nullptr);
  uint64_t declared = 0;
  return f &&
         bundle::packed_header_bytes(*f, &declared, nullptr) ==
             bundle::header_status::declared &&
         declared > (uint64_t{limit_megabytes} << 20);
}

verdict judge(const std::string& bytes) {
  verdict v;
  if (bytes.empty()) return v;
  for (bool streamed : {false, true}) {
    std::unique_ptr<struct archive, int (*)(struct archive*)> owner(
        archive_read_new(), archive_read_free);
    struct archive* a = owner.get();
    if (streamed) {
      archive_read_support_format_zip_streamable(a);
    } else {
      for (support_fn f :
           {archive_read_support_format_zip_seekable,
            archive_read_support_format_7zip, archive_read_support_format_rar,
            archive_read_support_format_rar5, archive_read_support_format_lha,
            archive_read_support_format_tar, archive_read_support_filter_bzip2,
            archive_read_support_filter_xz, archive_read_support_filter_lzip})
        f(a);
    }
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK)
      continue;
    v.known = true;
    // A ZIP file only the streamed reader takes has lost its directory.
    if (streamed) return v;
    uint64_t counted = 0;
    const uint64_t limit = uint64_t{limit_megabytes} << 20;
    for (;;) {
      struct archive_entry* e = nullptr;
      int r = archive_read_next_header(a, &e);
      if (r == ARCHIVE_EOF) break;
      if ((r != ARCHIVE_OK && r != ARCHIVE_WARN) || !e) return v;
      const char* name = archive_entry_pathname(e);
      std::string n = name ? name : "";
      if (n.empty() || archive_entry_hardlink(e) || archive_entry_symlink(e) ||
          archive_entry_filetype(e) != AE_IFREG ||
          n.find_first_of("/\\") != std::string::npos ||
          !is_packet_name(n) || archive_entry_is_encrypted(e))
        return v;
      // Its name counts as its bytes do.
      counted += n.size();
      // A member that says it is larger than the limit is not read.
      if (archive_entry_size_is_set(e) && archive_entry_size(e) >= 0 &&
          counted + static_cast<uint64_t>(archive_entry_size(e)) > limit)
        return v;
      std::string data;
      char block[64 * 1024];
      for (;;) {
        la_ssize_t got = archive_read_data(a, block, sizeof block);
        if (got == 0) break;
        if (got < 0) return v;
        data.append(block, static_cast<size_t>(got));
        if (data.size() > limit) return v;
      }
      const uint64_t b = bundle::member_block;
      counted += data.empty() ? b : (data.size() + b - 1) / b * b;
      if (counted > limit) return v;
      v.packets.push_back(std::move(data));
    }
    v.whole = bytes.size() <= limit && !v.packets.empty() &&
              !header_too_large(bytes);
    return v;
  }
  return v;
}

bundle::counts run(testing::MemoryDisk& disk, std::string* log) {
  bundle::settings s;
  s.unpack = true;
  s.max_megabytes = limit_megabytes;
  s.first_number = 0x100;
  s.journal = "Vyx.Bdl";
  return bundle::unpack_inbound(disk, "in", s,
                                [log](int16_t level, std::string_view text) {
                                  *log += std::to_string(level);
                                  *log += ':';
                                  *log += text;
                                });
}

}  // namespace

int bundle_target(const uint8_t* data, size_t size) {
  const std::string bytes = as_string(data, size);
  const verdict v = judge(bytes);
  for (bool full_disk : {false, true}) {
    testing::MemoryDisk disk;
    disk.make_directory("in");
    disk.put(std::string("in/") + bundle_name, bytes);
    const long room =
        full_disk ? static_cast<long>(hash_of(bytes) % (2 * size + 4096)) : -1;
    disk.space_left = room;
    std::string log;
    const bundle::counts c = run(disk, &log);
    std::string which;
    if (full_disk) {
      which = " (disk full after ";
      which += std::to_string(room);
      which += " bytes)";
    }
    std::vector<std::string> files = disk.files_in("in");
    for (const std::string& f : files)
      if (f.rfind(".vyx.", 0) == 0) fail("work file " + f + " left" + which, log);
    if (c.found != 1) fail("the bundle was not counted" + which, log);
    if (c.machine_fault && !full_disk) fail("a fault on a sound machine", log);
    if (c.unpacked == 1) {
      if (!v.whole) fail("unpacked, but it holds what is no packet" + which, log);
      std::vector<std::string> made;
      for (const std::string& f : files) {
        if (!is_packet_name(f))
          fail("unpacked, yet " + f + " is in the inbound" + which, log);
        made.push_back(disk.contents("in/" + f));
      }
      std::vector<std::string> want = v.packets;
      std::sort(want.begin(), want.end());
      std::sort(made.begin(), made.end());
      if (made != want) fail("the packets made are not its members" + which, log);
      if (c.packets != want.size()) fail("packets miscounted" + which, log);
    } else if (c.set_aside == 1) {
      if (v.whole) fail("set aside, but it is whole" + which, log);
      if (files != std::vector<std::string>{std::string(bundle_name) + ".Bad"} ||
          disk.contents(std::string("in/") + bundle_name + ".Bad") != bytes)
        fail("set aside, but not whole under its .Bad name" + which, log);
    } else {
      if (!c.machine_fault && v.known && !bytes.empty())
        fail("left as it is, though it can be read" + which, log);
      if (files != std::vector<std::string>{bundle_name} ||
          disk.contents(std::string("in/") + bundle_name) != bytes)
        fail("left, but not as it was" + which, log);
    }
    // A second run finds nothing to finish and nothing new to do but what
    // the first left: a bundle still there is judged the same.
    disk.space_left = -1;
    std::string again_log;
    const std::vector<std::string> before = disk.files_in("in");
    const bundle::counts again = run(disk, &again_log);
    if (again.machine_fault) fail("the second run failed" + which, again_log);
    if (c.unpacked == 1 || c.set_aside == 1) {
      if (disk.files_in("in") != before || again.found != 0)
        fail("the second run changed what the first finished" + which,
             again_log);
    }
  }
  return 0;
}

}  // namespace vyx::fuzzing
