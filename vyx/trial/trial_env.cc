// TrialEnv: changes kept in memory over an untouched machine.
#include "vyx/trial/trial_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace vyx {

// One scratch file of the machine's holds the bytes of every file the run
// makes, each in regions of its own: memory keeps only where they are.
// Made at the first byte written; the system removes it however the trial
// ends.
class TrialEnv::Spool {
 public:
  explicit Spool(Env& machine) : machine_(machine) {}

  // Room for `n` more bytes, at its end; a region not written is a hole.
  uint64_t reserve(uint64_t n) {
    uint64_t at = end_;
    end_ += n;
    return at;
  }

  bool write(uint64_t at, const void* data, size_t n, std::string* err) {
    if (!open(err)) return false;
    std::string why;
    if (file_->write_at(at, data, n, &why)) return true;
    return fail(why, err);
  }

  bool read(uint64_t at, void* data, size_t n, std::string* err) {
    if (!open(err)) return false;
    std::string why;
    if (!file_->seek(at, &why)) return fail(why, err);
    long r = file_->read(data, n, &why);
    if (r >= 0 && static_cast<size_t>(r) == n) return true;
    return fail(r < 0 ? why : std::strerror(EIO), err);
  }

  void release(uint64_t at, uint64_t n) {
    if (file_) file_->release(at, n);
  }

  // The end of the trial: the system frees the file whole.
  void close() { file_.reset(); }

 private:
  bool open(std::string* err) {
    if (file_) return true;
    std::string why;
    file_ = machine_.create_scratch_file(&why);
    if (file_) return true;
    return fail(why, err);
  }

  // What the run is told: the reason, and that it is not the inbound's.
  static bool fail(const std::string& why, std::string* err) {
    if (err) *err = why + " (in the trial's scratch file)";
    return false;
  }

  Env& machine_;
  std::unique_ptr<File> file_;
  uint64_t end_ = 0;
};

namespace {

// Bytes of a held file: at `offset` in the file, `at` in the spool.
struct extent {
  uint64_t offset;
  uint64_t at;
  uint64_t length;
};

// A file grows by regions of the spool from this size to the largest,
// doubling: few regions for a large file, little room for a small one.
constexpr uint64_t first_region = 64 * 1024;
constexpr uint64_t largest_region = 4 * 1024 * 1024;

}  // namespace

struct TrialEnv::Held {
  explicit Held(std::shared_ptr<Spool> s) : spool(std::move(s)) {}
  ~Held() {
    // Its bytes go with the last name and the last open file.
    for (const extent& e : extents) spool->release(e.at, e.length);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  uint64_t size() const { return size_; }

  bool append(const void* data, size_t n, std::string* err) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      if (room_left_ == 0) {
        region_ = std::min(largest_region, std::max(first_region, region_ * 2));
        room_at_ = spool->reserve(region_);
        room_left_ = region_;
      }
      size_t take = static_cast<size_t>(std::min<uint64_t>(n, room_left_));
      if (!spool->write(room_at_, p, take, err)) return false;
      if (!extents.empty() &&
          extents.back().at + extents.back().length == room_at_)
        extents.back().length += take;
      else
        extents.push_back(extent{size_, room_at_, take});
      size_ += take;
      // The extents tile the file end to end: first_at and read_at find
      // every byte below size_ in them, and none past it.
      assert(extents.back().offset + extents.back().length == size_);
      room_at_ += take;
      room_left_ -= take;
      p += take;
      n -= take;
    }
    return true;
  }

  bool write_at(uint64_t offset, const void* data, size_t n,
                std::string* err) {
    // A gap reads zeros, as a hole does.
    static const char zeros[4096] = {};
    while (size_ < offset) {
      size_t take =
          static_cast<size_t>(std::min<uint64_t>(sizeof zeros, offset - size_));
      if (!append(zeros, take, err)) return false;
    }
    const char* p = static_cast<const char*>(data);
    uint64_t end = offset + n;
    for (auto e = first_at(offset); e != extents.end() && e->offset < end;
         ++e) {
      uint64_t from = std::max(offset, e->offset);
      uint64_t to = std::min(end, e->offset + e->length);
      if (from >= to) continue;
      if (!spool->write(e->at + (from - e->offset), p + (from - offset),
                        static_cast<size_t>(to - from), err))
        return false;
    }
    if (end > size_) {
      uint64_t kept = size_ - offset;
      return append(p + kept, static_cast<size_t>(n - kept), err);
    }
    return true;
  }

  // Up to `n` bytes at `offset`; the number read, or -1.
  long read_at(uint64_t offset, void* data, size_t n, std::string* err) {
    if (offset >= size_) return 0;
    size_t take = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    char* out = static_cast<char*>(data);
    uint64_t end = offset + take;
    for (auto e = first_at(offset); e != extents.end() && e->offset < end;
         ++e) {
      uint64_t from = std::max(offset, e->offset);
      uint64_t to = std::min(end, e->offset + e->length);
      if (from < to && !spool->read(e->at + (from - e->offset),
                                    out + (from - offset),
                                    static_cast<size_t>(to - from), err))
        return -1;
    }
    return static_cast<long>(take);
  }

  std::shared_ptr<Spool> spool;
  timespec mtime{};
  file_permissions permissions{};
  uint64_t serial = 0;

 private:
  // The extent that holds `offset`, or the first after it.
  std::vector<extent>::iterator first_at(uint64_t offset) {
    auto e = std::upper_bound(
        extents.begin(), extents.end(), offset,
        [](uint64_t o, const extent& x) { return o < x.offset; });
    return e == extents.begin() ? e : e - 1;
  }

  std::vector<extent> extents;  // in the file's order, end to end
  uint64_t size_ = 0;
  uint64_t room_at_ = 0, room_left_ = 0, region_ = 0;
};

// A write in place, kept as the bytes and where they go.
struct patch {
  uint64_t offset;
  std::string bytes;
};

struct TrialEnv::Changed {
  explicit Changed(std::string s) : source(std::move(s)) {}
  std::string source;  // where the file is on the machine
  std::vector<patch> patches;  // in the order written
  int64_t size = -1;           // below 0: as on the machine
  bool has_mtime = false;
  timespec mtime{};
  bool has_permissions = false;
  file_permissions permissions{};
};

namespace {

void set_err(std::string* err, int code) {
  if (err) *err = std::strerror(code);
}

// "a//./b/" is "a/b", "./x" is "x"; the current directory is ".".
std::string normal(const std::string& path) {
  std::string out;
  const bool absolute = !path.empty() && path[0] == '/';
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + i, end - i);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    i = end + 1;
  }
  if (absolute) return "/" + out;
  return out.empty() ? "." : out;
}

std::string parent_of(const std::string& key) {
  size_t slash = key.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return key.substr(0, slash);
}

std::string name_of(const std::string& key) {
  size_t slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

// Whether the process may make and remove names in the directory of
// `key`, as the machine would let a real run, or why not: a trial must not
// pass where the real run then fails (another user, a directory missing,
// a file system mounted read-only).
bool may_change_names_in(const std::string& key, std::string* err) {
  if (::faccessat(AT_FDCWD, parent_of(key).c_str(), W_OK | X_OK,
                  AT_EACCESS) == 0)
    return true;
  set_err(err, errno);
  return false;
}

bool may_write(const std::string& path, std::string* err) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return true;
  set_err(err, errno);
  return false;
}

// Identities of held files stay clear of the machine's inode numbers.
constexpr uint64_t held_inode_base = uint64_t{1} << 63;

timespec clock_now(Env& machine) {
  time_t t = 0;
  machine.calendar_time(&t);
  timespec ts{};
  ts.tv_sec = t;
  return ts;
}

// A held file, open to read, to write at its end or to write in place.
class HeldFile : public File {
 public:
  enum class Mode { read, append, update };
  HeldFile(std::shared_ptr<TrialEnv::Held> held, Mode mode, Env& machine)
      : held_(std::move(held)), mode_(mode), machine_(machine) {}

  long read(void* data, size_t n, std::string* err) override {
    if (closed_ || mode_ != Mode::read) {
      set_err(err, EBADF);
      return -1;
    }
    long r = held_->read_at(position_, data, n, err);
    if (r > 0) position_ += static_cast<uint64_t>(r);
    return r;
  }

  bool write(const void* data, size_t n, std::string* err) override {
    if (mode_ == Mode::append) {
      if (!writable(err) || !held_->append(data, n, err)) return false;
      held_->mtime = clock_now(machine_);
      return true;
    }
    if (!write_at(position_, data, n, err)) return false;
    position_ += n;
    return true;
  }

  bool write_at(uint64_t offset, const void* data, size_t n,
                std::string* err) override {
    if (!writable(err) || !held_->write_at(offset, data, n, err)) return false;
    held_->mtime = clock_now(machine_);
    return true;
  }

  bool sync(std::string* err) override { return !closed_ || writable(err); }

  bool close(std::string* err) override {
    if (closed_) {
      set_err(err, EBADF);
      return false;
    }
    closed_ = true;
    return true;
  }

  int64_t size() override { return static_cast<int64_t>(held_->size()); }

  bool seek(uint64_t offset, std::string* err) override {
    if (closed_) {
      set_err(err, EBADF);
      return false;
    }
    position_ = offset;
    return true;
  }

 private:
  bool writable(std::string* err) {
    if (closed_ || mode_ == Mode::read) {
      set_err(err, EBADF);
      return false;
    }
    return true;
  }

  std::shared_ptr<TrialEnv::Held> held_;
  Mode mode_;
  Env& machine_;
  uint64_t position_ = 0;
  bool closed_ = false;
};

// A machine file read with the run's writes in place laid over it.
class ChangedReadFile : public File {
 public:
  ChangedReadFile(std::unique_ptr<File> base,
                  std::shared_ptr<TrialEnv::Changed> changed)
      : base_(std::move(base)), changed_(std::move(changed)) {}

  long read(void* data, size_t n, std::string* err) override {
    const int64_t end = size();
    if (end < 0) {
      set_err(err, EIO);
      return -1;
    }
    const uint64_t size = static_cast<uint64_t>(end);
    if (position_ >= size) return 0;
    size_t take = std::min<uint64_t>(n, size - position_);
    char* out = static_cast<char*>(data);
    // The machine's bytes as far as they go; a file the run made longer
    // reads zeros in the gap, as a hole does.
    size_t got = 0;
    while (got < take && !base_ended_) {
      long r = base_->read(out + got, take - got, err);
      if (r < 0) return -1;
      if (r == 0) base_ended_ = true;
      got += static_cast<size_t>(r);
    }
    std::memset(out + got, 0, take - got);
    for (const patch& p : changed_->patches) {
      uint64_t from = std::max(p.offset, position_);
      uint64_t to = std::min<uint64_t>(p.offset + p.bytes.size(),
                                        position_ + take);
      if (from < to)
        std::memcpy(out + (from - position_), p.bytes.data() + (from - p.offset),
                    to - from);
    }
    position_ += take;
    return static_cast<long>(take);
  }

  bool write(const void*, size_t, std::string* err) override {
    set_err(err, EBADF);
    return false;
  }
  bool write_at(uint64_t, const void*, size_t, std::string* err) override {
    set_err(err, EBADF);
    return false;
  }
  bool sync(std::string*) override { return true; }
  bool close(std::string* err) override { return base_->close(err); }

  int64_t size() override {
    if (changed_->size >= 0) return changed_->size;
    return base_->size();
  }

  bool seek(uint64_t offset, std::string* err) override {
    if (!base_->seek(offset, err)) return false;
    position_ = offset;
    base_ended_ = false;
    return true;
  }

 private:
  std::unique_ptr<File> base_;
  std::shared_ptr<TrialEnv::Changed> changed_;
  uint64_t position_ = 0;
  bool base_ended_ = false;
};

// A machine file opened for writing in place: the writes are kept.
class ChangedUpdateFile : public File {
 public:
  ChangedUpdateFile(std::shared_ptr<TrialEnv::Changed> changed, Env& machine)
      : changed_(std::move(changed)), machine_(machine) {}

  long read(void*, size_t, std::string* err) override {
    set_err(err, EBADF);
    return -1;
  }

  bool write(const void* data, size_t n, std::string* err) override {
    if (!write_at(position_, data, n, err)) return false;
    position_ += n;
    return true;
  }

  bool write_at(uint64_t offset, const void* data, size_t n,
                std::string* err) override {
    if (closed_) {
      set_err(err, EBADF);
      return false;
    }
    changed_->patches.push_back(
        patch{offset, std::string(static_cast<const char*>(data), n)});
    changed_->size =
        std::max<int64_t>(changed_->size, static_cast<int64_t>(offset + n));
    changed_->has_mtime = true;
    changed_->mtime = clock_now(machine_);
    return true;
  }

  bool sync(std::string*) override { return true; }

  bool close(std::string* err) override {
    if (closed_) {
      set_err(err, EBADF);
      return false;
    }
    closed_ = true;
    return true;
  }

  int64_t size() override { return changed_->size; }

  bool seek(uint64_t offset, std::string*) override {
    position_ = offset;
    return true;
  }

 private:
  std::shared_ptr<TrialEnv::Changed> changed_;
  Env& machine_;
  uint64_t position_ = 0;
  bool closed_ = false;
};

}  // namespace

TrialEnv::TrialEnv(Env& machine)
    : EnvWrapper(machine), spool_(std::make_shared<Spool>(machine)) {
  // New files get what the machine would give them.
  mode_t mask = ::umask(0);
  ::umask(mask);
  new_file_permissions_ = {0666u & ~static_cast<uint32_t>(mask),
                           static_cast<uint32_t>(::geteuid()),
                           static_cast<uint32_t>(::getegid())};
}
TrialEnv::~TrialEnv() {
  // Every byte goes with the scratch file at once, not file by file.
  spool_->close();
}

std::optional<TrialEnv::Entry> TrialEnv::look(const std::string& path) {
  auto it = entries_.find(normal(path));
  if (it != entries_.end()) {
    if (it->second.kind == Entry::Kind::gone) return std::nullopt;
    return it->second;
  }
  if (!target().exists(path)) return std::nullopt;
  Entry e;
  e.kind = Entry::Kind::machine;
  e.changed = std::make_shared<Changed>(path);
  return e;
}

std::optional<TrialEnv::Entry> TrialEnv::follow(std::string* path,
                                                std::string* err) {
  // As many links as the system follows in one path.
  for (int links = 0; links <= 40; ++links) {
    std::optional<Entry> e = look(*path);
    if (!e) {
      set_err(err, ENOENT);
      return std::nullopt;
    }
    std::string leads_to;
    if (e->kind == Entry::Kind::held ||
        !target().read_link(e->changed->source, &leads_to))
      return e;
    // Where a link leads is looked up here too: the run may have moved it.
    *path = !leads_to.empty() && leads_to[0] == '/'
                ? leads_to
                : join_path(parent_of(normal(*path)), leads_to);
  }
  set_err(err, ELOOP);
  return std::nullopt;
}

TrialEnv::Entry& TrialEnv::record(const std::string& path) {
  std::string key = normal(path);
  auto it = entries_.find(key);
  if (it != entries_.end()) return it->second;
  return entries_[key] = *look(path);
}

timespec TrialEnv::now() { return clock_now(target()); }

std::unique_ptr<File> TrialEnv::make_held(const std::string& path) {
  auto held = std::make_shared<Held>(spool_);
  held->mtime = now();
  held->permissions = new_file_permissions_;
  held->serial = ++serials_;
  Entry e;
  e.kind = Entry::Kind::held;
  e.held = held;
  entries_[normal(path)] = e;
  return std::make_unique<HeldFile>(held, HeldFile::Mode::append, target());
}

void TrialEnv::look_for_another_run(std::string* err) {
  if (!overrun_ && !lock_path_.empty())
    overrun_ = target().test_lock(lock_path_, nullptr) == lock_status::busy;
  // The reason the run logs says whose doing it was.
  if (overrun_ && err && !err->empty())
    *err += "; another run of Vyx holds the inbound";
}

std::unique_ptr<File> TrialEnv::open_read(const std::string& path,
                                          std::string* err) {
  std::string at = path;
  std::optional<Entry> e = follow(&at, err);
  if (!e) {
    look_for_another_run(err);
    return nullptr;
  }
  if (e->kind == Entry::Kind::held)
    return std::make_unique<HeldFile>(e->held, HeldFile::Mode::read, target());
  std::unique_ptr<File> f = target().open_read(e->changed->source, err);
  if (!f) look_for_another_run(err);
  if (!f || (e->changed->patches.empty() && e->changed->size < 0)) return f;
  return std::make_unique<ChangedReadFile>(std::move(f), e->changed);
}

std::unique_ptr<File> TrialEnv::create_exclusive(const std::string& path,
                                                 std::string* err) {
  if (look(path)) {
    // A name taken on the machine since the trial began may be another
    // run's work.
    set_err(err, EEXIST);
    look_for_another_run(err);
    return nullptr;
  }
  if (!may_change_names_in(normal(path), err)) return nullptr;
  return make_held(path);
}

std::unique_ptr<File> TrialEnv::open_append(const std::string& path,
                                            std::string* err) {
  std::string at = path;
  std::optional<Entry> e = follow(&at, nullptr);
  if (!e) {
    if (!may_change_names_in(normal(at), err)) return nullptr;
    return make_held(at);
  }
  if (e->kind == Entry::Kind::held)
    return std::make_unique<HeldFile>(e->held, HeldFile::Mode::append,
                                      target());
  if (!may_write(e->changed->source, err)) return nullptr;
  // A machine file to be added to is copied, as it reads now, into one
  // held here.
  std::unique_ptr<File> in = open_read(at, err);
  if (!in) return nullptr;
  auto held = std::make_shared<Held>(spool_);
  std::vector<char> block(65536);
  for (;;) {
    long r = in->read(block.data(), block.size(), err);
    if (r < 0) return nullptr;
    if (r == 0) break;
    if (!held->append(block.data(), static_cast<size_t>(r), err))
      return nullptr;
  }
  timespec t{};
  held->mtime = get_mtime(at, &t) ? t : now();
  file_permissions p;
  if (get_permissions(at, &p, nullptr)) held->permissions = p;
  held->serial = ++serials_;
  Entry& r = entries_[normal(at)];
  r.kind = Entry::Kind::held;
  r.held = held;
  r.changed.reset();
  return std::make_unique<HeldFile>(held, HeldFile::Mode::append, target());
}

std::unique_ptr<File> TrialEnv::open_update(const std::string& path,
                                            std::string* err) {
  std::optional<Entry> e = look(path);
  if (!e) {
    set_err(err, ENOENT);
    look_for_another_run(err);
    return nullptr;
  }
  if (e->kind == Entry::Kind::held)
    return std::make_unique<HeldFile>(e->held, HeldFile::Mode::update,
                                      target());
  // The machine says whether the run could write it in place (a link, a
  // file of several names, one of another owner); opened for writing
  // alone, it is not changed.
  std::unique_ptr<File> f = target().open_update(e->changed->source, err);
  if (!f) {
    look_for_another_run(err);
    return nullptr;
  }
  Entry& r = record(path);
  if (r.changed->size < 0) r.changed->size = f->size();
  f.reset();
  return std::make_unique<ChangedUpdateFile>(r.changed, target());
}

bool TrialEnv::exists(const std::string& path) { return look(path).has_value(); }

bool TrialEnv::read_link(const std::string& path, std::string* target) {
  std::optional<Entry> e = look(path);
  if (!e || e->kind == Entry::Kind::held) return false;
  return EnvWrapper::target().read_link(e->changed->source, target);
}

bool TrialEnv::rename(const std::string& from, const std::string& to,
                      bool replace, std::string* err) {
  std::optional<Entry> e = look(from);
  if (!e) {
    set_err(err, ENOENT);
    look_for_another_run(err);
    return false;
  }
  if (!replace && look(to)) {
    set_err(err, EEXIST);
    look_for_another_run(err);
    return false;
  }
  std::string from_key = normal(from), to_key = normal(to);
  if (!may_change_names_in(from_key, err) || !may_change_names_in(to_key, err))
    return false;
  if (from_key == to_key) return true;
  entries_[to_key] = *e;
  entries_[from_key] = Entry{};
  return true;
}

bool TrialEnv::rename_noreplace(const std::string& from, const std::string& to,
                                std::string* err) {
  return rename(from, to, false, err);
}

bool TrialEnv::rename_replace(const std::string& from, const std::string& to,
                              std::string* err) {
  return rename(from, to, true, err);
}

bool TrialEnv::remove(const std::string& path, std::string* err) {
  if (!look(path)) {
    set_err(err, ENOENT);
    look_for_another_run(err);
    return false;
  }
  if (!may_change_names_in(normal(path), err)) return false;
  entries_[normal(path)] = Entry{};
  return true;
}

bool TrialEnv::sync_file_system(const std::string&, std::string*) {
  return true;
}

bool TrialEnv::list(const std::string& dir, std::vector<std::string>* names,
                    std::string* err, bool regular_only) {
  std::vector<std::string> seen;
  bool ok = regular_only ? target().list_regular_files(dir, &seen, err)
                         : target().list_names(dir, &seen, err);
  if (!ok) {
    look_for_another_run(err);
    return false;
  }
  names->clear();
  std::set<std::string> listed;
  for (std::string& name : seen) {
    std::string path = join_path(dir, name);
    auto it = entries_.find(normal(path));
    if (it != entries_.end() && it->second.kind == Entry::Kind::gone) continue;
    listed.insert(name);
    if (regular_only && !is_regular(path)) continue;
    names->push_back(std::move(name));
  }
  // What the run made or moved here comes after what was there.
  const std::string dir_key = normal(dir);
  for (const auto& [key, entry] : entries_) {
    if (entry.kind == Entry::Kind::gone || parent_of(key) != dir_key) continue;
    std::string name = name_of(key);
    if (listed.count(name)) continue;
    if (regular_only && !is_regular(join_path(dir, name))) continue;
    names->push_back(std::move(name));
  }
  return true;
}

bool TrialEnv::is_regular(const std::string& path) {
  std::string at = path;
  std::optional<Entry> e = follow(&at, nullptr);
  file_identity id;
  return e && (e->kind == Entry::Kind::held ||
               target().get_identity(e->changed->source, &id));
}

bool TrialEnv::list_regular_files(const std::string& dir,
                                  std::vector<std::string>* names,
                                  std::string* err) {
  return list(dir, names, err, true);
}

bool TrialEnv::list_names(const std::string& dir,
                          std::vector<std::string>* names, std::string* err) {
  return list(dir, names, err, false);
}

bool TrialEnv::get_mtime(const std::string& path, timespec* t) {
  std::string at = path;
  std::optional<Entry> e = follow(&at, nullptr);
  if (!e) return false;
  if (e->kind == Entry::Kind::held) {
    *t = e->held->mtime;
    return true;
  }
  if (e->changed->has_mtime) {
    *t = e->changed->mtime;
    return true;
  }
  return target().get_mtime(e->changed->source, t);
}

bool TrialEnv::set_mtime(const std::string& path, const timespec& t,
                         std::string* err) {
  std::string at = path;
  if (!follow(&at, err)) return false;
  Entry& r = record(at);
  if (r.kind == Entry::Kind::held) {
    r.held->mtime = t;
  } else {
    r.changed->has_mtime = true;
    r.changed->mtime = t;
  }
  return true;
}

bool TrialEnv::get_permissions(const std::string& path, file_permissions* p,
                               std::string* err) {
  std::string at = path;
  std::optional<Entry> e = follow(&at, err);
  if (!e) return false;
  if (e->kind == Entry::Kind::held) {
    *p = e->held->permissions;
    return true;
  }
  if (e->changed->has_permissions) {
    *p = e->changed->permissions;
    return true;
  }
  return target().get_permissions(e->changed->source, p, err);
}

bool TrialEnv::set_permissions(const std::string& path,
                               const file_permissions& p, std::string* err) {
  std::string at = path;
  if (!follow(&at, err)) return false;
  Entry& r = record(at);
  if (r.kind == Entry::Kind::held) {
    r.held->permissions = p;
  } else {
    r.changed->has_permissions = true;
    r.changed->permissions = p;
  }
  return true;
}

std::unique_ptr<PendingSync> TrialEnv::start_sync_file_system(
    const std::string& dir, std::function<void()> then) {
  // Done at once: nothing waits on the disk.
  return Env::start_sync_file_system(dir, std::move(then));
}

lock_status TrialEnv::lock_exclusive(const std::string& path,
                                     std::unique_ptr<File>* handle,
                                     std::string* err) {
  handle->reset();
  // Looked at again after a failure: a run that takes the lock since
  // changes the inbound under the trial.
  lock_path_ = path;
  // Failed as well where the real run could not lock: it would end there.
  return target().test_lock(path, err);
}

bool TrialEnv::get_identity(const std::string& path, file_identity* id) {
  std::optional<Entry> e = look(path);
  if (!e) return false;
  if (e->kind == Entry::Kind::held) {
    id->inode = held_inode_base | e->held->serial;
    id->size = e->held->size();
    id->mtime_sec = e->held->mtime.tv_sec;
    id->mtime_nsec = e->held->mtime.tv_nsec;
    return true;
  }
  if (!target().get_identity(e->changed->source, id)) return false;
  if (e->changed->size >= 0) id->size = static_cast<uint64_t>(e->changed->size);
  if (e->changed->has_mtime) {
    id->mtime_sec = e->changed->mtime.tv_sec;
    id->mtime_nsec = e->changed->mtime.tv_nsec;
  }
  return true;
}

}  // namespace vyx
