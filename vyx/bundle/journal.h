// The journal of the bundles Vyx takes: which bundle it took under which
// work names, and what tells that file apart from any other (inode, size,
// time of last change, which a rename keeps). A mailer writes whatever
// names a sender gives, the work names too; a work file is Vyx's only
// where the journal vouches for it, and anything else under a work name is
// left alone. So the journal is on disk before the work names it vouches
// for are made, and lives beside the statistics file, out of the mailer's
// reach. At the end of the unpacking it is written afresh with only what
// work files still in the inbound need, and removed when none do.
#ifndef VYX_BUNDLE_JOURNAL_H_
#define VYX_BUNDLE_JOURNAL_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/env.h"

namespace vyx::bundle {

// Where the journal of a system with the statistics file `stat_file` is:
// "Vyx.Sta" keeps it in "Vyx.Bdl".
std::string journal_path(const char* stat_file);

// A bundle taken: its name and the number of its work names.
using take_key = std::pair<std::string, uint32_t>;

struct journal_line {
  take_key take;
  file_identity id;
};

class journal {
 public:
  explicit journal(std::string path) : path_(std::move(path)) {}

  // Reads what the journal holds (none there yet is an empty one); false,
  // with the reason, when it is there but could not be read, and then no
  // work file is Vyx's and the journal is not written afresh.
  bool read(Env& env, std::string* why);
  // Whether it vouches for the file `id` as the bundle of `take`.
  bool vouches(const take_key& take, const file_identity& id) const;
  // Whether it knows the take at all.
  bool knows(const take_key& take) const;
  // Adds the lines and has them on disk; false, with the reason, when that
  // cannot be told, and then none of them may be relied on.
  bool add(Env& env, const std::vector<journal_line>& lines, std::string* why);
  // Keeps only the takes for which `needed` holds, on disk; nothing is
  // written where nothing changed. False, with the reason, when it failed.
  template <typename Needed>
  bool keep_only(Env& env, Needed needed, std::string* why) {
    std::vector<journal_line> kept;
    for (const auto& [take, id] : known_)
      if (needed(take)) kept.push_back({take, id});
    return write_afresh(env, kept, why);
  }
  const std::string& path() const { return path_; }

 private:
  bool write_afresh(Env& env, const std::vector<journal_line>& kept,
                    std::string* why);

  std::string path_;
  std::multimap<take_key, file_identity> known_;
  bool readable_ = true;
  bool on_disk_ = false;  // a file of it is there
  bool changed_ = false;  // lines added since it was read
};

}  // namespace vyx::bundle

#endif  // VYX_BUNDLE_JOURNAL_H_
