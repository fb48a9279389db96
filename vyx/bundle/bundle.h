// Compressed mail bundles: before the packet pass, every file of the
// inbound with a bundle name ("0000fe01.mo0") is unpacked into packets of
// their own names, so that the pass examines their mail like any other.
//
// Crash-safe, and exactly once. A bundle first takes a hidden name of its
// own (".vyx.B.bundle"), so that no tosser run after a stopped vyx unpacks
// it a second time. Its packets are written into work files (".vyx.B.N.part"),
// and only when every one of them is whole and on disk does the bundle take
// the name that says so (".vyx.B.done"); that rename, on disk, is the point
// of no return. The packets then take their packet names, are on disk, and
// the bundle goes. The next run finds what a stopped one left by these
// names alone: a bundle still hidden has its work files removed and is
// unpacked again (or given back its name where unpacking is off); one that
// is done has its remaining packets named. A mailer writes whatever names
// a sender gives, so a work name counts only where the journal of bundles
// (journal.h) vouches for the file; any other is left alone, and a bundle
// whose work names it takes is taken under names of a number of its own.
// A bundle that cannot be unpacked whole keeps none of its packets and is
// set aside under a .Bad name; a fault of the machine leaves it as it was.
//
// The subsystem takes only what it uses: the seam, the inbound, its
// settings and a sink for its log lines.
#ifndef VYX_BUNDLE_BUNDLE_H_
#define VYX_BUNDLE_BUNDLE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vyx {
class Env;
}

namespace vyx::bundle {

// Where the log lines go: a level as the run's log takes it (0 errors and
// bundles set aside, 1 a line per bundle, 2 a line per packet) and the
// text, line feeds and all.
using log_sink = std::function<void(int16_t level, std::string_view text)>;

struct settings {
  bool unpack = false;         // Mail.Unpack_Bundles
  uint32_t max_megabytes = 256;  // Mail.Max_Bundle_Size, of 1 048 576 bytes
  // The number the first new packet name is formed from ("%08X.Pkt");
  // names already taken are passed over.
  uint32_t first_number = 0;
  // The journal of the bundles taken (journal.h), beside the statistics
  // file; a bundle is unpacked only where it can be written.
  std::string journal;
};

// Work files of one bundle at the most are synced and committed together
// with those of this many others.
constexpr size_t commit_batch = 64;

// Space a member takes on disk at the least, and the block its size is
// counted in against Mail.Max_Bundle_Size: so a bundle of countless empty
// members is stopped too.
constexpr uint64_t member_block = 4096;

struct counts {
  // Files with a bundle name, and bundles a stopped run had begun.
  uint32_t found = 0;
  uint32_t unpacked = 0;   // every packet of it is in the inbound now
  uint32_t set_aside = 0;  // renamed to .Bad whole, none of its packets kept
  uint32_t packets = 0;    // the packets the unpacked ones gave
  uint32_t next_number = 0;  // the first number no new name was formed from
  // The names the packets took, in the order they took them: the pass
  // takes them after what was there before (see listing.h).
  std::vector<std::string> named;
  // Something could not be read, written, renamed, removed or synced: the
  // run must not end as a success.
  bool machine_fault = false;
};

// Finishes or undoes what a stopped run left (always, so that no bundle
// stays hidden when unpacking has been turned off since), then, when
// `s.unpack`, unpacks every bundle of the inbound. An inbound that cannot
// be listed is passed over: the packet pass reports it. Memory that runs
// out throws std::bad_alloc, with the bundle at hand given back its name
// where that can be done.
counts unpack_inbound(Env& env, const std::string& inbound, const settings& s,
                      const log_sink& log);

}  // namespace vyx::bundle

#endif  // VYX_BUNDLE_BUNDLE_H_
