// unpack_inbound: the bundles of the inbound into packets, and what a
// stopped run left of that finished or undone (see bundle.h).
#include <algorithm>
#include <cassert>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "common/env.h"
#include "common/format.h"
#include "vyx/inbound/inbound_names.h"
#include "vyx/bundle/archive_reader.h"
#include "vyx/bundle/bundle.h"
#include "vyx/bundle/journal.h"
#include "vyx/bundle/names.h"
#include "vyx/bundle/packed_header.h"

namespace vyx::bundle {
namespace {

// At most this many numbers are tried for the name of one new packet.
constexpr unsigned max_name_trials = 4096;
constexpr uint64_t megabyte = 1048576;
constexpr size_t data_block = 64 * 1024;

// What a member of `bytes` counts against the limit: whole blocks, one at
// the least.
uint64_t on_disk(uint64_t bytes) {
  if (bytes == 0) return member_block;
  return (bytes / member_block + (bytes % member_block != 0)) * member_block;
}

unsigned long long ull(uint64_t n) { return static_cast<unsigned long long>(n); }

// A packet of a bundle in its work file.
struct part_file {
  std::string path;
  // Its name in the bundle as the log shows it (printable_start); "" when
  // a stopped run wrote it.
  std::string member;
  uint64_t bytes = 0;
  bool named = false;
};

// A bundle whose packets are all complete in their work files.
struct ready_bundle {
  take_key take;  // its own name, and the number of its work names
  std::string format;
  uint64_t bundle_bytes = 0;
  uint64_t packet_bytes = 0;
  std::vector<part_file> parts;
  bool done = false;       // under its done name: never undone from here
  bool recovered = false;  // a stopped run left it done
  bool dropped = false;    // given back, or left for the next run
};

// What a stopped run left of one take of a bundle.
struct leftover {
  bool hidden = false;
  bool done = false;
  std::vector<std::pair<uint32_t, std::string>> parts;  // number, name
};

class unpacker {
 public:
  unpacker(Env& env, const std::string& inbound, const settings& s,
           const log_sink& log)
      : env_(env),
        inbound_(inbound),
        settings_(s),
        log_(log),
        limit_(uint64_t{s.max_megabytes} * megabyte),
        number_(s.first_number),
        journal_(s.journal) {}

  counts run();

 private:
  std::string path(std::string_view name) const {
    return join_path(inbound_, name);
  }
  std::string hidden_path(const take_key& t) const {
    return path(hidden_name(t.first, t.second));
  }
  std::string done_path(const take_key& t) const {
    return path(done_name(t.first, t.second));
  }
  void say(int16_t level, const std::string& text) { log_(level, text); }
  void fault(const std::string& text) {
    c_.machine_fault = true;
    say(0, text);
  }
  void could_not_rename(const std::string& from, const std::string& to,
                        const std::string& why) {
    fault(string_printf("\nCould not rename \"%s\" to \"%s\": %s.\n",
                        from.c_str(), to.c_str(), why.c_str()));
  }
  void could_not_journal(const std::string& why) {
    fault(string_printf("\nCould not write the journal of bundles \"%s\": "
                        "%s.\n",
                        journal_.path().c_str(), why.c_str()));
  }
  void left_as_is(const std::string& bundle, const char* why) {
    say(1, string_printf("\nBundle  \"%s\" left as it is: %s; its mail is not "
                         "checked.\n",
                         path(bundle).c_str(), why));
  }
  // A file under a work name that the journal does not vouch for: a
  // sender's, say, which the mailer wrote under the name it was given.
  void foreign(const std::string& name) {
    say(1, string_printf("\nFile    \"%s\" left as it is: no work file of "
                         "Vyx.\n",
                         path(name).c_str()));
  }
  // Whether the journal vouches for the file under `name` as `t`'s.
  bool ours(const take_key& t, const std::string& name) {
    file_identity id;
    return env_.get_identity(path(name), &id) && journal_.vouches(t, id);
  }

  void recover(std::map<take_key, leftover>& left);
  uint32_t free_take(const std::string& bundle,
                     const std::map<take_key, leftover>& left) const;
  void unpack(const take_key& t, bool hidden);
  bool way_is_clear(const take_key& t, const std::string& original,
                    const std::string& hidden_path);
  bool size_fits(const take_key& t, bool hidden, const std::string& original,
                 const std::string& at, std::unique_ptr<File>& file,
                 int64_t size);
  bool header_fits(const take_key& t, bool hidden, const std::string& original,
                   const std::string& at, std::unique_ptr<File>& file,
                   const std::string& too_much);
  bool readable(const take_key& t, bool hidden, const std::string& original,
                const std::string& at, const archive_reader& reader,
                read_status st);
  bool hide(const take_key& t, const std::string& original,
            const std::string& hidden_path, const file_identity& opened,
            std::unique_ptr<File>& file);
  // What reading the members ended with: the reader's last word, why the
  // bundle is damaged, or the log line of a fault of the machine.
  struct extraction {
    read_status st = read_status::end;
    std::string reason;
    std::string failure;
  };
  extraction extract(archive_reader& reader, member_header& m, read_status st,
                     ready_bundle& r, const std::string& too_much);
  void settle(const std::string& original, const std::string& at,
              ready_bundle& r, const extraction& x,
              const archive_reader& reader);
  void hand_back_replaced(const take_key& t, const file_identity& renamed);
  bool remove_parts(const std::vector<part_file>& parts, bool quietly);
  void give_back(const take_key& t, const std::vector<part_file>& parts);
  void set_aside(const std::string& bundle, const std::string& at,
                 const std::string& format, const std::string& reason,
                 const std::vector<part_file>& parts);
  bool is_pending(const take_key& t) const;
  void commit();
  void name_packets(ready_bundle& r, bool& named_any,
                    std::vector<ready_bundle*>& finished);
  bool publish(part_file& part, std::string* name);
  void tidy_journal();

  Env& env_;
  const std::string inbound_;
  const settings settings_;
  const log_sink& log_;
  const uint64_t limit_;
  uint32_t number_;
  counts c_;
  std::vector<ready_bundle> pending_;
  std::unique_ptr<unsigned char[]> block_;
  journal journal_;
  bool journal_read_ = false;
};

counts unpacker::run() {
  std::vector<std::string> names;
  // Not listed: the pass says why.
  if (!env_.list_regular_files(inbound_, &names, nullptr)) {
    c_.next_number = number_;
    return c_;
  }
  std::sort(names.begin(), names.end());
  std::map<take_key, leftover> left;
  std::vector<std::string> bundles;
  for (const std::string& name : names) {
    work_name w = parse_work_name(name);
    take_key t{w.bundle, w.take};
    switch (w.kind) {
      case work_kind::hidden: left[t].hidden = true; break;
      case work_kind::done: left[t].done = true; break;
      case work_kind::part: left[t].parts.emplace_back(w.part, name); break;
      case work_kind::none:
        if (settings_.unpack && is_bundle_name(name)) bundles.push_back(name);
        break;
    }
  }
  if (left.empty() && bundles.empty()) {
    c_.next_number = number_;
    return c_;
  }
  std::string why;
  journal_read_ = journal_.read(env_, &why);
  if (!journal_read_)
    fault(string_printf("\nCould not read the journal of bundles \"%s\": "
                        "%s.\n",
                        journal_.path().c_str(), why.c_str()));
  recover(left);
  // Each bundle is taken under work names that no file has now, and the
  // journal vouches for all of them, on disk, before the first is hidden.
  std::vector<take_key> takes;
  std::vector<journal_line> lines;
  for (const std::string& b : bundles) {
    take_key t{b, free_take(b, left)};
    file_identity id;
    if (env_.get_identity(path(b), &id)) lines.push_back({t, id});
    takes.push_back(std::move(t));
  }
  const bool journaled = journal_.add(env_, lines, &why);
  if (!journaled) could_not_journal(why);
  for (const take_key& t : takes) {
    ++c_.found;
    std::string target;
    // A link would be read where it leads, and that file may be another
    // bundle of the inbound: its mail would come twice.
    if (env_.read_link(path(t.first), &target)) {
      left_as_is(t.first, "a symbolic link");
      continue;
    }
    if (!journaled) {
      say(0, string_printf("Bundle  \"%s\" left unchanged.\n",
                           path(t.first).c_str()));
      continue;
    }
    unpack(t, false);
  }
  commit();
  tidy_journal();
  c_.next_number = number_;
  return c_;
}

// The first number of work names for `bundle` that no file of the listing
// has, whoever made it.
uint32_t unpacker::free_take(const std::string& bundle,
                             const std::map<take_key, leftover>& left) const {
  uint32_t take = 0;
  while (left.count({bundle, take})) ++take;
  return take;
}

// The journal keeps what the work files left in the inbound need.
void unpacker::tidy_journal() {
  if (!journal_read_) return;
  std::vector<std::string> names;
  if (!env_.list_regular_files(inbound_, &names, nullptr)) return;
  std::set<take_key> present;
  for (const std::string& name : names) {
    work_name w = parse_work_name(name);
    if (w.kind != work_kind::none) present.insert({w.bundle, w.take});
  }
  std::string why;
  if (!journal_.keep_only(
          env_, [&present](const take_key& t) { return present.count(t) != 0; },
          &why))
    could_not_journal(why);
}

void unpacker::recover(std::map<take_key, leftover>& left) {
  // What the journal vouches for is Vyx's; anything else under a work name
  // is left as it is. The parts of a take are Vyx's where its bundle is,
  // or where the journal knows the take and its bundle has gone.
  for (auto& [t, l] : left) {
    const bool hidden_ours =
        l.hidden && ours(t, hidden_name(t.first, t.second));
    const bool done_ours = l.done && ours(t, done_name(t.first, t.second));
    if (l.hidden && !hidden_ours) foreign(hidden_name(t.first, t.second));
    if (l.done && !done_ours) foreign(done_name(t.first, t.second));
    const bool parts_ours = hidden_ours || done_ours ||
                            (!l.hidden && !l.done && journal_.knows(t));
    if (!parts_ours) {
      for (const auto& [n, name] : l.parts) foreign(name);
      l.parts.clear();
    }
    l.hidden = hidden_ours;
    l.done = done_ours;
  }
  // Bundles done first: every packet of each is whole on disk and only
  // names are missing, so they are finished, never undone.
  for (auto& [t, l] : left) {
    if (!l.done) continue;
    ++c_.found;
    std::sort(l.parts.begin(), l.parts.end());
    ready_bundle r;
    r.take = t;
    r.done = r.recovered = true;
    for (const auto& [n, name] : l.parts) r.parts.push_back({path(name), "", 0, false});
    pending_.push_back(std::move(r));
  }
  commit();
  for (auto& [t, l] : left) {
    if (l.done) {
      // Its parts were the done bundle's. A hidden one beside it cannot
      // have been made (a bundle is never hidden while its name is done),
      // but is unpacked or given back all the same.
      if (!l.hidden) continue;
    } else {
      std::vector<part_file> parts;
      for (const auto& [n, name] : l.parts) parts.push_back({path(name), "", 0, false});
      // Unfinished packets of a bundle still hidden, or of none.
      if (!remove_parts(parts, false)) continue;
    }
    if (!l.hidden) continue;
    ++c_.found;
    if (settings_.unpack) {
      unpack(t, true);
      continue;
    }
    std::string why;
    if (env_.rename_noreplace(hidden_path(t), path(t.first), &why))
      say(1, string_printf("\nBundle  \"%s\" is back under its name: a stopped "
                           "run had begun to unpack it.\n",
                           path(t.first).c_str()));
    else
      could_not_rename(hidden_path(t), path(t.first), why);
  }
}

bool unpacker::remove_parts(const std::vector<part_file>& parts, bool quietly) {
  bool all = true;
  for (const part_file& p : parts) {
    std::string why;
    if (env_.remove(p.path, &why) || !env_.exists(p.path)) continue;
    all = false;
    if (!quietly)
      fault(string_printf("\nCould not delete \"%s\": %s.\n", p.path.c_str(),
                          why.c_str()));
  }
  return all;
}

// A fault of the machine: the bundle goes back to its own name, as it was,
// and the work files made for it go. A work file left behind is removed by
// the next run.
void unpacker::give_back(const take_key& t,
                         const std::vector<part_file>& parts) {
  c_.machine_fault = true;
  remove_parts(parts, true);
  std::string why;
  const std::string hidden = hidden_path(t);
  const std::string original = path(t.first);
  if (env_.exists(hidden) && !env_.rename_noreplace(hidden, original, &why)) {
    // Still hidden: the next run unpacks it or gives it back.
    could_not_rename(hidden, original, why);
    return;
  }
  say(0, string_printf("Bundle  \"%s\" left unchanged.\n", original.c_str()));
}

// The bundle cannot be unpacked whole: none of its packets is kept, and it
// takes a free .Bad name. It is never given its bundle name back, where a
// tosser would take its mail unchecked.
void unpacker::set_aside(const std::string& bundle, const std::string& at,
                         const std::string& format, const std::string& reason,
                         const std::vector<part_file>& parts) {
  if (format.empty())
    say(0, string_printf("\nBundle  \"%s\" cannot be unpacked: %s.\n",
                         path(bundle).c_str(), reason.c_str()));
  else
    say(0, string_printf("\nBundle  \"%s\" (%s) cannot be unpacked: %s.\n",
                         path(bundle).c_str(), format.c_str(), reason.c_str()));
  // Work files that stay are no packets; the next run removes them.
  remove_parts(parts, false);
  for (unsigned trial = 0; trial < max_name_trials; ++trial) {
    std::string target = path(bad_name(bundle, trial));
    std::string why;
    if (env_.rename_noreplace(at, target, &why)) {
      say(0, string_printf("Renamed to \"%s\".\n", target.c_str()));
      ++c_.set_aside;
      return;
    }
    if (!env_.exists(target)) {
      could_not_rename(at, target, why);
      return;
    }
  }
  fault(string_printf("\nCould not rename \"%s\": no free name among %u tried.\n",
                      at.c_str(), max_name_trials));
}

// Why a member cannot be a packet of the bundle; "" when it may be one.
std::string refusal(const member_header& m) {
  if (!m.has_name || m.name.empty()) return "a member has no name";
  std::string name = "member \"";
  name += printable_start(m.name);
  name += '"';
  switch (m.kind) {
    case member_header::type::regular: break;
    case member_header::type::directory: return name + " is a directory";
    case member_header::type::symbolic_link: return name + " is a symbolic link";
    case member_header::type::hard_link: return name + " is a hard link";
    case member_header::type::other: return name + " is no regular file";
  }
  // The name decides nothing but whether it is a packet: a packet never
  // comes with a directory.
  if (m.name.find_first_of("/\\") != std::string::npos)
    return name + " has a directory in its name";
  if (!is_packet_name(m.name)) return name + " is no packet";
  if (m.encrypted) return name + " is encrypted";
  return "";
}

bool unpacker::is_pending(const take_key& t) const {
  for (const ready_bundle& r : pending_)
    if (r.take == t) return true;
  return false;
}

// The file hidden as `t`'s bundle is not the one opened: another took the
// bundle's name between the opening and the rename (a mailer that finished
// a second bundle of that name). It goes back under that name untouched,
// for the next run; the one opened is no longer in the inbound. Where the
// name is taken yet again, it stays hidden, with the journal vouching for
// it, so that the next run unpacks it.
void unpacker::hand_back_replaced(const take_key& t,
                                  const file_identity& renamed) {
  const std::string original = path(t.first);
  const std::string hidden = hidden_path(t);
  std::string why;
  if (env_.rename_noreplace(hidden, original, &why)) {
    say(1, string_printf("\nBundle  \"%s\" was replaced while it was opened: "
                         "left for the next run.\n",
                         original.c_str()));
    return;
  }
  could_not_rename(hidden, original, why);
  std::string journal_why;
  if (journal_.add(env_, {{t, renamed}}, &journal_why))
    say(0, string_printf("Bundle  \"%s\" stays hidden: the next run unpacks "
                         "it.\n",
                         original.c_str()));
  else
    could_not_journal(journal_why);
}

// A bundle not yet hidden may go under its work names only when no other
// take holds them: false when it is left unchanged.
bool unpacker::way_is_clear(const take_key& t, const std::string& original,
                            const std::string& hidden_path) {
  // Its work names are still another's: that one is committed first.
  if (is_pending(t)) commit();
  for (const std::string& busy : {hidden_path, done_path(t)}) {
    if (!env_.exists(busy)) continue;
    could_not_rename(original, hidden_path, "File exists");
    say(0, string_printf("Bundle  \"%s\" left unchanged.\n", original.c_str()));
    return false;
  }
  return true;
}

// A bundle of nothing, or over the limit by its own size, is dealt with
// here: false when it was.
bool unpacker::size_fits(const take_key& t, bool hidden,
                         const std::string& original, const std::string& at,
                         std::unique_ptr<File>& file, int64_t size) {
  const std::string& bundle = t.first;
  std::string why;
  if (size == 0) {
    file.reset();
    if (hidden && !env_.rename_noreplace(at, original, &why)) {
      could_not_rename(at, original, why);
      return false;
    }
    left_as_is(bundle, "it is empty");
    return false;
  }
  if (size > 0 && static_cast<uint64_t>(size) > limit_) {
    file.reset();
    set_aside(bundle, at, "",
              string_printf("it is larger than %u megabyte%s",
                            unsigned{settings_.max_megabytes},
                            plural(settings_.max_megabytes)),
              {});
    return false;
  }
  return true;
}

// Over the limit by what its header says its reader will hold before the
// first member: false when it was, or when the header cannot be read.
bool unpacker::header_fits(const take_key& t, bool hidden,
                           const std::string& original, const std::string& at,
                           std::unique_ptr<File>& file,
                           const std::string& too_much) {
  std::string why;
  uint64_t header_bytes = 0;
  switch (packed_header_bytes(*file, &header_bytes, &why)) {
    case header_status::unreadable:
      fault(string_printf("\nCould not read bundle \"%s\": %s.\n",
                          original.c_str(), why.c_str()));
      if (hidden) give_back(t, {});
      return false;
    case header_status::declared:
      // Its reader would hold all of it before the first member.
      if (header_bytes > limit_) {
        file.reset();
        set_aside(t.first, at, "7z", too_much, {});
        return false;
      }
      break;
    case header_status::none:
      break;
  }
  return true;
}

// What the reader made of the bundle's start; false when that ends its
// turn (a format it cannot read, a fault, a damaged bundle).
bool unpacker::readable(const take_key& t, bool hidden,
                        const std::string& original, const std::string& at,
                        const archive_reader& reader, read_status st) {
  const std::string& bundle = t.first;
  std::string why;
  switch (st) {
    case read_status::unrecognized:
      // ARC, ARJ, ZOO and the like: the tosser may know them.
      if (hidden && !env_.rename_noreplace(at, original, &why)) {
        could_not_rename(at, original, why);
        return false;
      }
      left_as_is(bundle, "no archive format that can be read");
      return false;
    case read_status::unreadable:
      fault(string_printf("\nCould not read bundle \"%s\": %s.\n",
                          original.c_str(), reader.why().c_str()));
      if (hidden) give_back(t, {});
      return false;
    case read_status::damaged:
      set_aside(bundle, at, reader.format_name(), printable_start(reader.why()),
                {});
      return false;
    case read_status::ok:
    case read_status::end:
      break;
  }
  return true;
}

// Out of every tosser's sight before the first packet is made: a tosser
// run after a stop must not unpack it as well. The open file reads on.
// False when the bundle stays where it was, or was replaced meanwhile.
bool unpacker::hide(const take_key& t, const std::string& original,
                    const std::string& hidden_path,
                    const file_identity& opened, std::unique_ptr<File>& file) {
  std::string why;
  // Changed since the listing (a mailer that wrote on): the journal
  // vouches for it as it is now.
  if (!journal_.vouches(t, opened) && !journal_.add(env_, {{t, opened}}, &why)) {
    could_not_journal(why);
    say(0, string_printf("Bundle  \"%s\" left unchanged.\n", original.c_str()));
    return false;
  }
  if (!env_.rename_noreplace(original, hidden_path, &why)) {
    could_not_rename(original, hidden_path, why);
    say(0, string_printf("Bundle  \"%s\" left unchanged.\n", original.c_str()));
    return false;
  }
  file_identity renamed;
  if (!env_.get_identity(hidden_path, &renamed) || !(renamed == opened)) {
    file.reset();
    hand_back_replaced(t, renamed);
    return false;
  }
  return true;
}

// Writes the members, from `m` on, each to a work file of `r`, until the
// end, a damaged member, the limit or a fault of the machine.
unpacker::extraction unpacker::extract(archive_reader& reader, member_header& m,
                                       read_status st, ready_bundle& r,
                                       const std::string& too_much) {
  extraction x;
  x.st = st;
  uint64_t counted = 0;  // against the limit
  std::string why;
  std::unique_ptr<File> out;
  while (x.st == read_status::ok) {
    // A name counts as the bytes it has: a bundle of countless long
    // names costs its reader that much memory.
    counted += m.name.size();
    x.reason = refusal(m);
    if (x.reason.empty() &&
        counted + on_disk(m.size_known ? m.size : 0) > limit_)
      x.reason = too_much;
    if (!x.reason.empty()) break;
    part_file p;
    p.path = path(part_name(
        r.take.first, static_cast<uint32_t>(r.parts.size() + 1), r.take.second));
    p.member = printable_start(m.name);
    out = env_.create_exclusive(p.path, &why);
    if (!out) {
      x.failure = string_printf("\nCould not write packet \"%s\": %s.\n",
                                p.path.c_str(), why.c_str());
      break;
    }
    r.parts.push_back(std::move(p));
    part_file& part = r.parts.back();
    // Counted as it comes, so that a bomb stops at the limit, whatever
    // its header said.
    size_t got = 0;
    while ((x.st = reader.read(block_.get(), data_block, &got)) ==
           read_status::ok) {
      if (counted + on_disk(part.bytes + got) > limit_) {
        x.reason = too_much;
        break;
      }
      if (!out->write(block_.get(), got, &why)) {
        x.failure = string_printf("\nCould not write packet \"%s\": %s.\n",
                                  part.path.c_str(), why.c_str());
        break;
      }
      part.bytes += got;
    }
    if (!x.reason.empty() || !x.failure.empty()) break;
    if (x.st == read_status::damaged) {
      x.reason = "member \"";
      x.reason += part.member;
      x.reason += "\": ";
      x.reason += printable_start(reader.why());
      break;
    }
    if (x.st != read_status::end) break;
    // Synced with the others of the batch, at the commit.
    if (!out->close(&why)) {
      x.failure = string_printf("\nCould not write packet \"%s\": %s.\n",
                                part.path.c_str(), why.c_str());
      break;
    }
    out.reset();
    counted += on_disk(part.bytes);
    r.packet_bytes += part.bytes;
    x.st = reader.next(&m);
  }
  return x;
}

// The bundle's end, after its members: a fault gives it back, damage sets
// it aside, and a whole one waits for the commit of its batch.
void unpacker::settle(const std::string& original, const std::string& at,
                      ready_bundle& r, const extraction& x,
                      const archive_reader& reader) {
  const take_key& t = r.take;
  if (!x.failure.empty()) {
    fault(x.failure);
    give_back(t, r.parts);
  } else if (x.st == read_status::unreadable) {
    fault(string_printf("\nCould not read bundle \"%s\": %s.\n",
                        original.c_str(), reader.why().c_str()));
    give_back(t, r.parts);
  } else if (!x.reason.empty() || x.st == read_status::damaged) {
    set_aside(t.first, at, r.format,
              x.reason.empty() ? printable_start(reader.why()) : x.reason,
              r.parts);
  } else if (r.parts.empty()) {
    // No mailer sends an archive of nothing: a transfer that broke off
    // (a file of zero bytes reads as an empty tar archive), kept for the
    // operator to see.
    set_aside(t.first, at, r.format, "it holds no packet", r.parts);
  } else {
    pending_.push_back(std::move(r));
    if (pending_.size() >= commit_batch) commit();
  }
}

void unpacker::unpack(const take_key& t, bool hidden) {
  const std::string& bundle = t.first;
  const std::string original = path(bundle);
  const std::string hidden_path = this->hidden_path(t);
  std::string why;
  if (!hidden && !way_is_clear(t, original, hidden_path)) return;
  std::string at = hidden ? hidden_path : original;
  std::unique_ptr<File> file = env_.open_read(at, &why);
  if (!file) {
    // Taken away since the listing (a tosser at work after all).
    if (!hidden && !env_.exists(at)) return;
    fault(string_printf("\nCould not read bundle \"%s\": %s.\n",
                        original.c_str(), why.c_str()));
    if (hidden) give_back(t, {});
    return;
  }
  // The file opened is the one the journal vouches for, and the one that
  // is hidden below: a file that took the bundle's name meanwhile is
  // another bundle, left for the next run.
  file_identity opened;
  if (!file->identity(&opened) && !env_.get_identity(at, &opened)) {
    fault(string_printf("\nCould not read bundle \"%s\": %s.\n",
                        original.c_str(), "its identity cannot be told"));
    if (hidden) give_back(t, {});
    return;
  }
  if (hidden && !journal_.vouches(t, opened)) {
    foreign(hidden_name(bundle, t.second));
    return;
  }
  const int64_t size = file->size();
  if (!size_fits(t, hidden, original, at, file, size)) return;
  const std::string too_much = string_printf(
      "more than %u megabyte%s unpacked", unsigned{settings_.max_megabytes},
      plural(settings_.max_megabytes));
  if (!header_fits(t, hidden, original, at, file, too_much)) return;

  archive_reader reader(*file);
  member_header m;
  read_status st = reader.open(&m);
  if (!readable(t, hidden, original, at, reader, st)) return;
  if (!hidden) {
    if (!hide(t, original, hidden_path, opened, file)) return;
    at = hidden_path;
  }

  if (!block_) block_ = std::make_unique<unsigned char[]>(data_block);
  ready_bundle r;
  r.take = t;
  r.format = reader.format_name();
  r.bundle_bytes = static_cast<uint64_t>(size > 0 ? size : 0);
  extraction x;
  try {
    x = extract(reader, m, st, r, too_much);
  } catch (const std::bad_alloc&) {
    file.reset();
    give_back(t, r.parts);
    throw;
  }
  file.reset();
  settle(original, at, r, x, reader);
}

// Names a packet: the first free "%08X.Pkt" from the run's next number,
// never over a file.
bool unpacker::publish(part_file& part, std::string* name) {
  for (unsigned trial = 0; trial < max_name_trials; ++trial) {
    std::string name_only = numbered_name(number_++, "Pkt");
    std::string target = path(name_only);
    std::string why;
    if (env_.rename_noreplace(part.path, target, &why)) {
      part.named = true;
      c_.named.push_back(std::move(name_only));
      *name = std::move(target);
      return true;
    }
    if (!env_.exists(target)) {
      could_not_rename(part.path, target, why);
      return false;
    }
  }
  fault(string_printf("\nCould not rename \"%s\": no free name among %u tried.\n",
                      part.path.c_str(), max_name_trials));
  return false;
}

// Names the packets of one committed bundle and tells it; it joins
// `finished` when every one took its name. `named_any` is set when one did.
void unpacker::name_packets(ready_bundle& r, bool& named_any,
                            std::vector<ready_bundle*>& finished) {
  // A packet takes its name only once its bundle is done on disk: named
  // before, a stop would leave its mail both as a packet and in a bundle
  // the next run unpacks again.
  assert(r.done && !r.dropped);
  std::vector<std::string> lines;
  bool all = true;
  uint32_t named = 0;
  for (part_file& p : r.parts) {
    std::string name;
    if (!publish(p, &name)) {
      all = false;
      continue;
    }
    named_any = true;
    ++named;
    if (r.recovered)
      lines.push_back(string_printf("  \"%s\" became \"%s\".\n",
                                    p.path.c_str(), name.c_str()));
    else
      lines.push_back(string_printf("  Member \"%s\" (%llub) became \"%s\".\n",
                                    p.member.c_str(), ull(p.bytes),
                                    name.c_str()));
  }
  c_.packets += named;
  if (all) {
    if (r.recovered)
      say(1, string_printf("\nFinished unpacking \"%s\", which a stopped run "
                           "had begun: %u more packet%s.\n",
                           path(r.take.first).c_str(), unsigned{named},
                           plural(named)));
    else
      say(1, string_printf("\nUnpacked \"%s\" (%s, %llub): %u packet%s (%llub).\n",
                           path(r.take.first).c_str(), r.format.c_str(),
                           ull(r.bundle_bytes), unsigned{named}, plural(named),
                           ull(r.packet_bytes)));
    ++c_.unpacked;
    finished.push_back(&r);
  }
  for (const std::string& line : lines) say(2, line);
}

// The bundles waiting: their packets on disk, then each bundle done, that
// on disk, then the packets named, those names on disk, and the bundles
// gone. A sync that fails stops the bundles where they are: before they
// are done, they are given back; once done, the next run finishes them.
void unpacker::commit() {
  if (pending_.empty()) return;
  std::string why;
  auto sync_failed = [&] {
    fault(string_printf("\nCould not sync the inbound directory \"%s\": %s.\n",
                        inbound_.empty() ? "." : inbound_.c_str(), why.c_str()));
  };
  // Also what a stopped run left done, which a power loss since the stop
  // could still undo.
  if (!env_.sync_file_system(inbound_, &why)) {
    sync_failed();
    for (ready_bundle& r : pending_) {
      if (!r.done) give_back(r.take, r.parts);
      r.dropped = true;
    }
  }
  bool committed = false;
  for (ready_bundle& r : pending_) {
    if (r.done || r.dropped) continue;
    const std::string hidden = hidden_path(r.take);
    const std::string done = done_path(r.take);
    if (env_.rename_noreplace(hidden, done, &why)) {
      r.done = committed = true;
    } else {
      could_not_rename(hidden, done, why);
      give_back(r.take, r.parts);
      r.dropped = true;
    }
  }
  if (committed && !env_.sync_file_system(inbound_, &why)) {
    // Done perhaps only in memory: a packet named now could outlive that
    // on disk, and be unpacked again. The next run names them.
    sync_failed();
    for (ready_bundle& r : pending_)
      if (!r.recovered) r.dropped = true;
  }
  bool named_any = false;
  std::vector<ready_bundle*> finished;
  for (ready_bundle& r : pending_) {
    if (r.dropped) continue;
    name_packets(r, named_any, finished);
  }
  // The names on disk before the bundle goes: a done bundle without its
  // name would leave its packets' work files to no one.
  if (named_any && !env_.sync_file_system(inbound_, &why)) {
    sync_failed();
    finished.clear();
  }
  for (ready_bundle* r : finished) {
    const std::string done = done_path(r->take);
    if (!env_.remove(done, &why))
      fault(string_printf("\nCould not delete \"%s\": %s.\n", done.c_str(),
                          why.c_str()));
  }
  pending_.clear();
}

}  // namespace

counts unpack_inbound(Env& env, const std::string& inbound, const settings& s,
                      const log_sink& log) {
  unpacker u(env, inbound, s, log);
  return u.run();
}

}  // namespace vyx::bundle
