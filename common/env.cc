// PosixEnv: the machine as Linux offers it.
#include "common/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace vyx {
namespace {

void set_err(std::string* err, int code) {
  if (err) *err = std::strerror(code);
}

// The lock of kind `how` (LOCK_EX, LOCK_SH) on an open file, without
// waiting.
lock_status try_lock(int fd, int how, std::string* err) {
  while (::flock(fd, how | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return lock_status::busy;
    set_err(err, errno);
    return lock_status::failed;
  }
  return lock_status::held;
}

void identity_of(const struct stat& st, file_identity* id) {
  id->inode = st.st_ino;
  id->size = static_cast<uint64_t>(st.st_size);
  id->mtime_sec = st.st_mtim.tv_sec;
  id->mtime_nsec = st.st_mtim.tv_nsec;
}

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  long read(void* data, size_t n, std::string* err) override {
    opened_size_ = -1;
    size_t done = 0;
    // The end once seen stays the end: a packet is read to its end, then
    // asked again whether more follows, and the answer is known.
    if (at_end_) return 0;
    while (done < n) {
      ssize_t r = ::read(fd_, static_cast<char*>(data) + done, n - done);
      if (r < 0) {
        if (errno == EINTR) continue;
        set_err(err, errno);
        return -1;
      }
      if (r == 0) {
        at_end_ = true;
        break;
      }
      done += static_cast<size_t>(r);
    }
    // Each read asks for no more than is left of `n`: what is reported
    // read fits the caller's buffer.
    assert(done <= n);
    return static_cast<long>(done);
  }

  bool write(const void* data, size_t n, std::string* err) override {
    opened_size_ = -1;
    at_end_ = false;
    return write_all(data, n, -1, err);
  }

  bool write_at(uint64_t offset, const void* data, size_t n,
                std::string* err) override {
    opened_size_ = -1;
    at_end_ = false;
    return write_all(data, n, static_cast<int64_t>(offset), err);
  }

  bool sync(std::string* err) override {
    if (::fsync(fd_) != 0) {
      set_err(err, errno);
      return false;
    }
    return true;
  }

  bool close(std::string* err) override {
    if (fd_ < 0) {
      set_err(err, EBADF);
      return false;
    }
    int r = ::close(fd_);
    fd_ = -1;
    if (r != 0) {
      set_err(err, errno);
      return false;
    }
    return true;
  }

  bool seek(uint64_t offset, std::string* err) override {
    at_end_ = false;
    if (offset > static_cast<uint64_t>(INT64_MAX) ||
        ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
      set_err(err, offset > static_cast<uint64_t>(INT64_MAX) ? EINVAL : errno);
      return false;
    }
    return true;
  }

  void release(uint64_t offset, uint64_t n) override {
    // Where the file system cannot punch holes, the space stays taken.
    ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                static_cast<off_t>(offset), static_cast<off_t>(n));
  }

  int fd() const { return fd_; }
  void take(int fd) { fd_ = fd; }

  int64_t size() override {
    if (opened_size_ >= 0) return opened_size_;
    struct stat st;
    if (fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
  }

  bool identity(file_identity* id) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    identity_of(st, id);
    return true;
  }

  bool modified_time(timespec* t) override {
    if (!opened_time_known_) return false;
    *t = opened_time_;
    return true;
  }

  // What the fstat right after opening found: the size holds until the
  // first read or write (a packet's size is asked for before it is read,
  // and one more fstat then would tell nothing new), the time of last
  // change until the file is closed.
  void opened_as(const struct stat& st) {
    opened_size_ = static_cast<int64_t>(st.st_size);
    opened_time_ = st.st_mtim;
    opened_time_known_ = true;
  }

 private:
  // Every byte, through short writes and signals: at `offset` when it is
  // not negative, else where the file stands.
  bool write_all(const void* data, size_t n, int64_t offset,
                 std::string* err) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t r = offset < 0 ? ::write(fd_, p, n)
                             : ::pwrite(fd_, p, n, static_cast<off_t>(offset));
      if (r < 0) {
        if (errno == EINTR) continue;
        set_err(err, errno);
        return false;
      }
      p += r;
      n -= static_cast<size_t>(r);
      if (offset >= 0) offset += r;
    }
    return true;
  }

  int fd_;
  int64_t opened_size_ = -1;
  bool at_end_ = false;  // a read found the end, nothing written since
  timespec opened_time_{};
  bool opened_time_known_ = false;
};

// Opens the directory `path` (itself, not a file in it) into `dir` and
// takes the lock of kind `how` on it, without waiting.
lock_status open_and_lock(const std::string& path, int how, PosixFile* dir,
                          std::string* err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    set_err(err, errno);
    return lock_status::failed;
  }
  dir->take(fd);
  return try_lock(fd, how, err);
}

// The effective user, asked once: it does not change while a run lasts.
uid_t effective_user() {
  static const uid_t uid = ::geteuid();
  return uid;
}

std::unique_ptr<File> open_with(const std::string& path, int flags,
                                std::string* err) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    set_err(err, errno);
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd);
}

// A name that is no regular file. Linux opens a directory for reading; as a
// file to read it does not exist, so a directory in the way never stands in
// for a missing file.
void set_not_regular(std::string* err, mode_t mode) {
  if (S_ISDIR(mode))
    set_err(err, EISDIR);
  else if (err)
    *err = "Not a regular file";
}

// Opens a regular file and nothing else. A FIFO nobody writes would keep a
// read waiting for ever, and a device would be read or written without end,
// so anything else is refused before it is opened and, should it have taken
// the name's place meanwhile, once opened without waiting (O_NONBLOCK),
// which is then cleared for the reads and writes to come.
std::unique_ptr<File> open_regular(const std::string& path, int flags,
                                   std::string* err) {
  struct stat st;
  const bool seen = ::stat(path.c_str(), &st) == 0;
  if (seen && !S_ISREG(st.st_mode)) {
    set_not_regular(err, st.st_mode);
    return nullptr;
  }
  // A file only read keeps its time of last access (one write of its
  // inode less for every packet), where the one who reads may ask that.
  if (flags == O_RDONLY && seen &&
      (st.st_uid == effective_user() || effective_user() == 0))
    flags |= O_NOATIME;
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0 && (flags & O_NOATIME) && errno == EPERM) {
    flags &= ~O_NOATIME;
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    set_err(err, errno);
    return nullptr;
  }
  auto f = std::make_unique<PosixFile>(fd);
  if (::fstat(fd, &st) != 0) {
    set_err(err, errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    set_not_regular(err, st.st_mode);
    return nullptr;
  }
  // The status flags are the ones it was opened with (O_APPEND, say).
  if (::fcntl(fd, F_SETFL, flags & ~(O_NONBLOCK | O_CREAT)) != 0) {
    set_err(err, errno);
    return nullptr;
  }
  f->opened_as(st);
  return f;
}

}  // namespace

std::unique_ptr<File> PosixEnv::open_read(const std::string& path,
                                          std::string* err) {
  return open_regular(path, O_RDONLY, err);
}

std::unique_ptr<File> PosixEnv::create_exclusive(const std::string& path,
                                                 std::string* err) {
  return open_with(path, O_WRONLY | O_CREAT | O_EXCL, err);
}

std::unique_ptr<File> PosixEnv::open_append(const std::string& path,
                                            std::string* err) {
  return open_regular(path, O_WRONLY | O_CREAT | O_APPEND, err);
}

std::unique_ptr<File> PosixEnv::open_update(const std::string& path,
                                            std::string* err) {
  std::unique_ptr<File> f =
      open_with(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK, err);
  if (!f) return nullptr;
  struct stat st;
  if (fstat(static_cast<PosixFile*>(f.get())->fd(), &st) != 0) {
    set_err(err, errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    set_err(err, EISDIR);
    return nullptr;
  }
  if (st.st_nlink != 1) {
    set_err(err, EMLINK);
    return nullptr;
  }
  // Written in place, the file must get its time of last change back,
  // which only its owner (or root) may set.
  if (st.st_uid != effective_user() && effective_user() != 0) {
    set_err(err, EPERM);
    return nullptr;
  }
  static_cast<PosixFile*>(f.get())->opened_as(st);
  return f;
}

bool PosixEnv::exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool Env::read_link(const std::string&, std::string*) { return false; }

bool File::modified_time(timespec*) { return false; }

void File::release(uint64_t, uint64_t) {}

std::unique_ptr<File> Env::create_scratch_file(std::string* err) {
  set_err(err, ENOTSUP);
  return nullptr;
}

std::unique_ptr<File> PosixEnv::create_scratch_file(std::string* err) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp && *tmp ? tmp : "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = join_path(dir, "vyx-scratch-XXXXXX");
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) {
    set_err(err, errno);
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd);
}

bool File::identity(file_identity*) { return false; }

bool File::seek(uint64_t, std::string* err) {
  set_err(err, ESPIPE);
  return false;
}

bool PosixEnv::read_link(const std::string& path, std::string* target) {
  // A link's text may be as long as a path.
  std::string buf(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n < 0 || static_cast<size_t>(n) >= buf.size()) return false;
  buf.resize(static_cast<size_t>(n));
  *target = std::move(buf);
  return true;
}

bool PosixEnv::rename_noreplace(const std::string& from, const std::string& to,
                                std::string* err) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                  RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) {
    set_err(err, errno);
    return false;
  }
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing
  // target just as atomically; then drop the old name.
  if (::link(from.c_str(), to.c_str()) != 0) {
    set_err(err, errno);
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

bool PosixEnv::rename_replace(const std::string& from, const std::string& to,
                              std::string* err) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    set_err(err, errno);
    return false;
  }
  return true;
}

bool PosixEnv::remove(const std::string& path, std::string* err) {
  if (::unlink(path.c_str()) != 0) {
    set_err(err, errno);
    return false;
  }
  return true;
}

namespace {

// The descriptor syncfs takes; -1 with errno set when it cannot be had.
int open_directory(const std::string& dir) {
  return ::open(dir.empty() ? "." : dir.c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool PosixEnv::sync_file_system(const std::string& dir, std::string* err) {
  int fd = open_directory(dir);
  if (fd < 0) {
    set_err(err, errno);
    return false;
  }
  int r = ::syncfs(fd);
  int code = errno;
  ::close(fd);
  if (r != 0) {
    set_err(err, code);
    return false;
  }
  return true;
}

namespace {

// A sync already over when it was started.
class FinishedSync : public PendingSync {
 public:
  FinishedSync(bool ok, std::string why) : ok_(ok), why_(std::move(why)) {}
  bool wait(std::string* err) override {
    if (!ok_ && err) *err = why_;
    return ok_;
  }

 private:
  bool ok_;
  std::string why_;
};

// syncfs of an open directory's file system, then what is to follow a sync
// that succeeded, on a thread of its own, which does nothing else; the
// directory is closed by the caller's thread.
class BackgroundSync : public PendingSync {
 public:
  BackgroundSync(int dir_fd, std::function<void()> then)
      : fd_(dir_fd), then_(std::move(then)) {}
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;
  ~BackgroundSync() override { finish(); }

  void start() {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had: the sync is done now, as without one.
      run();
    }
  }
  bool wait(std::string* err) override {
    finish();
    if (code_ == 0) return true;
    set_err(err, code_);
    return false;
  }

 private:
  void run() {
    code_ = ::syncfs(fd_) == 0 ? 0 : errno;
    if (code_ == 0 && then_) then_();
  }
  void finish() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_;
  std::function<void()> then_;
  int code_ = 0;  // written by the thread, read after it was joined
  std::thread thread_;
};

}  // namespace

std::unique_ptr<PendingSync> Env::start_sync_file_system(
    const std::string& dir, std::function<void()> then) {
  std::string why;
  bool ok = sync_file_system(dir, &why);
  auto sync = std::make_unique<FinishedSync>(ok, std::move(why));
  if (ok && then) then();
  return sync;
}

std::unique_ptr<PendingSync> PosixEnv::start_sync_file_system(
    const std::string& dir, std::function<void()> then) {
  int fd = open_directory(dir);
  if (fd < 0) {
    std::string why;
    set_err(&why, errno);
    return std::make_unique<FinishedSync>(false, std::move(why));
  }
  std::unique_ptr<BackgroundSync> sync;
  try {
    sync = std::make_unique<BackgroundSync>(fd, std::move(then));
  } catch (...) {
    ::close(fd);
    throw;
  }
  sync->start();
  return sync;
}

namespace {

// The names a directory lists, every entry or only its regular files.
bool list_directory(const std::string& dir, bool regular_only,
                    std::vector<std::string>* names, std::string* err) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) {
    // No memory for the listing is no fault of the directory.
    if (errno == ENOMEM) throw std::bad_alloc();
    set_err(err, errno);
    return false;
  }
  for (;;) {
    // A failing listing is no shorter directory: packets would go unseen.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      int code = errno;
      ::closedir(d);
      if (code == 0) return true;
      set_err(err, code);
      return false;
    }
    if (!regular_only) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names->push_back(e->d_name);
      continue;
    }
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      // Follow links and ask the file system when the listing does not say.
      struct stat st;
      std::string full = join_path(dir, e->d_name);
      if (::stat(full.c_str(), &st) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_REG) names->push_back(e->d_name);
  }
}

}  // namespace

bool PosixEnv::list_regular_files(const std::string& dir,
                                  std::vector<std::string>* names,
                                  std::string* err) {
  return list_directory(dir, true, names, err);
}

bool PosixEnv::list_names(const std::string& dir,
                          std::vector<std::string>* names, std::string* err) {
  return list_directory(dir, false, names, err);
}

bool PosixEnv::get_mtime(const std::string& path, timespec* t) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *t = st.st_mtim;
  return true;
}

bool PosixEnv::set_mtime(const std::string& path, const timespec& t,
                         std::string* err) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = t;
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    set_err(err, errno);
    return false;
  }
  return true;
}

bool PosixEnv::get_permissions(const std::string& path, file_permissions* p,
                               std::string* err) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    set_err(err, errno);
    return false;
  }
  p->mode = st.st_mode & 07777;
  p->owner = st.st_uid;
  p->group = st.st_gid;
  return true;
}

bool PosixEnv::set_permissions(const std::string& path,
                               const file_permissions& p, std::string* err) {
  // The owner first: a change of owner may clear set-id bits that chmod
  // then sets again. Without the right to give the file away, the process
  // may still give it a group it belongs to.
  if (::chown(path.c_str(), p.owner, p.group) != 0) {
    int ignored = ::chown(path.c_str(), static_cast<uid_t>(-1), p.group);
    (void)ignored;
  }
  if (::chmod(path.c_str(), p.mode & 07777) != 0) {
    set_err(err, errno);
    return false;
  }
  return true;
}

bool PosixEnv::write_console(Console which, std::string_view text,
                             std::string* err) {
  FILE* f = which == Console::err ? stderr : stdout;
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Keep the two streams in the order the lines were made; the flush is
  // also where a write that did not go through is told.
  ok = std::fflush(f) == 0 && ok;
  if (!ok) set_err(err, errno != 0 ? errno : EIO);
  return ok;
}

bool PosixEnv::calendar_time(time_t* t) {
  time_t now = std::time(nullptr);
  if (now == static_cast<time_t>(-1)) return false;
  *t = now;
  return true;
}

int64_t PosixEnv::monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool PosixEnv::local_time(time_t t, std::tm* out) {
  return localtime_r(&t, out) != nullptr;
}

unsigned char* Env::allocate_zeroed(size_t size) {
  return new (std::nothrow) unsigned char[size ? size : 1]();
}

size_t Env::open_file_limit() { return SIZE_MAX; }

std::string Env::current_directory() { return ""; }

lock_status Env::lock_exclusive(const std::string&, std::unique_ptr<File>*,
                                std::string*) {
  return lock_status::held;
}

lock_status Env::test_lock(const std::string&, std::string*) {
  return lock_status::held;
}

bool Env::get_identity(const std::string&, file_identity*) { return false; }

bool PosixEnv::get_identity(const std::string& path, file_identity* id) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  identity_of(st, id);
  return true;
}

lock_status PosixEnv::lock_exclusive(const std::string& path,
                                     std::unique_ptr<File>* handle,
                                     std::string* err) {
  // Made first: memory that runs out leaves no descriptor open.
  auto dir = std::make_unique<PosixFile>(-1);
  lock_status taken = open_and_lock(path, LOCK_EX, dir.get(), err);
  // A trial tests the lock by taking it for an instant: a run that meets
  // that instant waits it out (a tenth of a second at the most) rather
  // than end as if another run held the inbound.
  for (int pause = 0; taken == lock_status::busy && pause < 20; ++pause) {
    const timespec five_ms{0, 5000000};
    ::nanosleep(&five_ms, nullptr);
    taken = try_lock(dir->fd(), LOCK_EX, err);
  }
  if (taken == lock_status::held) *handle = std::move(dir);
  return taken;
}

lock_status PosixEnv::test_lock(const std::string& path, std::string* err) {
  PosixFile dir(-1);
  // Shared: two trials at once do not see each other as a run. Let go when
  // the descriptor closes.
  return open_and_lock(path, LOCK_SH, &dir, err);
}

size_t PosixEnv::open_file_limit() {
  struct rlimit r {};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY ||
      r.rlim_cur >= SIZE_MAX)
    return SIZE_MAX;
  return static_cast<size_t>(r.rlim_cur);
}

std::string PosixEnv::executable_path() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

std::string PosixEnv::current_directory() {
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return "";
  return buf;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace vyx
