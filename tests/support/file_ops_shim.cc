// Test support: a machine that dies, or whose files change, at a chosen
// file operation. Loaded into a program under test with LD_PRELOAD, it
// counts the file-system calls the program makes from the start of main
// (opening, reading, writing, writing in place, syncing and closing files,
// renames, links, deletes, changes of time and mode, directory reads) and,
// as the environment asks:
//
//   VYX_KILL_AT=N           the program is killed with SIGKILL just before
//                           its Nth call, as if the machine stopped there;
//   VYX_TRACE_OPS=FILE      every call is written to FILE, one line each:
//                           its number, its name and the path it concerns;
//   VYX_REMOVE_BEFORE_OPEN=PATH
//                           PATH is deleted just before the program opens
//                           it, as if someone removed it after the program
//                           listed the directory;
//   VYX_REMOVE_AT_OPEN=N    with it: just before the Nth opening of PATH
//                           for reading instead of the first, as if it
//                           vanished while the program was running;
//   VYX_FIFO_BEFORE_OPEN=PATH
//                           PATH is replaced by a FIFO, which nobody
//                           writes, just before the program opens it;
//   VYX_NO_SPACE_FOR=NAME[:NAME...]
//                           writes to the files whose names (less their
//                           directories) begin with a NAME fail with "No
//                           space left on device", as on a full disk; the
//                           first of them writes half its bytes first, so
//                           that a line is left cut. Writes in place fail
//                           whole.
//   VYX_CREATE_BEFORE_OPEN=PATH and VYX_CREATE_NAME=NEW
//                           the empty file NEW is made just before the
//                           program first opens PATH for reading;
//   VYX_AS_ANOTHER_RUN=1    the removal or the file made before an opening
//                           is the work of another run of Vyx: it takes
//                           the inbound's lock first (an exclusive flock on
//                           the directory of the path and on the .vyx.lock
//                           in it) and holds it until the program ends.
//
// Without these it changes nothing. Nothing here allocates or counts its
// own calls.
#include <dirent.h>
#include <errno.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool armed = false;  // main has started
long kill_at = 0;    // 0: never
// Counted from every thread: the file system is synced on one of its own.
std::atomic<long> calls{0};
int trace_fd = -1;
const char* remove_before_open = nullptr;
long remove_at_open = 1;  // the opening of it that finds it gone
const char* fifo_before_open = nullptr;
const char* no_space_for = nullptr;
bool no_space_cut = false;  // the first failed write left half its bytes
const char* create_before_open = nullptr;
const char* create_name = nullptr;
bool as_another_run = false;

// The path each open descriptor was opened under, for the trace.
constexpr int max_fds = 1024;
char fd_paths[max_fds][256];

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using write_fn = ssize_t (*)(int, const void*, size_t);

void trace(long number, const char* op, const char* path) {
  if (trace_fd < 0) return;
  static write_fn real_write = real<write_fn>("write");
  char line[400];
  int n = std::snprintf(line, sizeof line, "%ld %s %s\n", number, op,
                        path ? path : "-");
  if (n > 0) {
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n)
                                                      : sizeof line - 1;
    ssize_t w = real_write(trace_fd, line, len);
    (void)w;
  }
}

const char* path_of(int fd) {
  return fd >= 0 && fd < max_fds && fd_paths[fd][0] ? fd_paths[fd] : "?";
}

// Counts one call of the program; the machine dies at the chosen one.
void step(const char* op, const char* path) {
  if (!armed) return;
  long number = ++calls;
  trace(number, op, path);
  if (kill_at != 0 && number == kill_at) ::kill(::getpid(), SIGKILL);
}

void remember(int fd, const char* path) {
  if (fd < 0 || fd >= max_fds) return;
  std::snprintf(fd_paths[fd], sizeof fd_paths[fd], "%s", path);
}

using main_fn = int (*)(int, char**, char**);
main_fn real_main = nullptr;

int counted_main(int argc, char** argv, char** envp) {
  const char* at = std::getenv("VYX_KILL_AT");
  kill_at = at ? std::atol(at) : 0;
  remove_before_open = std::getenv("VYX_REMOVE_BEFORE_OPEN");
  if (const char* n = std::getenv("VYX_REMOVE_AT_OPEN"))
    remove_at_open = std::atol(n);
  fifo_before_open = std::getenv("VYX_FIFO_BEFORE_OPEN");
  no_space_for = std::getenv("VYX_NO_SPACE_FOR");
  create_before_open = std::getenv("VYX_CREATE_BEFORE_OPEN");
  create_name = std::getenv("VYX_CREATE_NAME");
  as_another_run = std::getenv("VYX_AS_ANOTHER_RUN") != nullptr;
  if (const char* t = std::getenv("VYX_TRACE_OPS")) {
    using open_fn = int (*)(const char*, int, ...);
    trace_fd = real<open_fn>("open")(
        t, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  armed = true;
  return real_main(argc, argv, envp);
}

// Another run of Vyx takes the inbound that holds `path`, for good: its
// descriptors stay open, and locked, until the program ends.
void lock_as_another_run(const char* path) {
  if (!as_another_run) return;
  as_another_run = false;
  char dir[256];
  const char* slash = std::strrchr(path, '/');
  size_t n = slash ? static_cast<size_t>(slash - path) : 1;
  if (n >= sizeof dir - 16) return;
  std::memcpy(dir, slash ? path : ".", n);
  dir[n] = '\0';
  using open_fn = int (*)(const char*, int, ...);
  int d = real<open_fn>("open")(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) ::flock(d, LOCK_EX | LOCK_NB);
  std::strcat(dir, "/.vyx.lock");
  int f = real<open_fn>("open")(dir, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (f >= 0) ::flock(f, LOCK_EX | LOCK_NB);
}

int opened(const char* op, const char* path, int flags, mode_t mode, int dirfd,
           bool at) {
  step(op, path);
  if (armed && remove_before_open && (flags & O_ACCMODE) == O_RDONLY &&
      std::strcmp(path, remove_before_open) == 0 && --remove_at_open <= 0) {
    lock_as_another_run(path);
    using unlink_fn = int (*)(const char*);
    real<unlink_fn>("unlink")(path);
    remove_before_open = nullptr;
  }
  if (armed && create_before_open && create_name &&
      (flags & O_ACCMODE) == O_RDONLY &&
      std::strcmp(path, create_before_open) == 0) {
    lock_as_another_run(create_name);
    using open_fn = int (*)(const char*, int, ...);
    int made = real<open_fn>("open")(
        create_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (made >= 0) real<int (*)(int)>("close")(made);
    create_before_open = nullptr;
  }
  if (armed && fifo_before_open && std::strcmp(path, fifo_before_open) == 0) {
    using unlink_fn = int (*)(const char*);
    real<unlink_fn>("unlink")(path);
    ::mkfifo(path, 0666);
    fifo_before_open = nullptr;
  }
  int fd;
  if (at) {
    using openat_fn = int (*)(int, const char*, int, ...);
    fd = real<openat_fn>(op)(dirfd, path, flags, mode);
  } else {
    using open_fn = int (*)(const char*, int, ...);
    fd = real<open_fn>(op)(path, flags, mode);
  }
  remember(fd, path);
  return fd;
}

mode_t mode_arg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE
             ? static_cast<mode_t>(va_arg(ap, int))
             : 0;
}

// Whether writes to `fd` find the disk full (VYX_NO_SPACE_FOR).
bool no_space(int fd) {
  if (!armed || !no_space_for) return false;
  const char* path = path_of(fd);
  const char* name = std::strrchr(path, '/');
  name = name ? name + 1 : path;
  for (const char* at = no_space_for; *at;) {
    const char* end = std::strchr(at, ':');
    const size_t len = end ? static_cast<size_t>(end - at) : std::strlen(at);
    if (len != 0 && std::strncmp(name, at, len) == 0) return true;
    at += len + (end ? 1 : 0);
  }
  return false;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return opened("open", path, flags, mode, 0, false);
}
int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return opened("open64", path, flags, mode, 0, false);
}
int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return opened("openat", path, flags, mode, dirfd, true);
}

ssize_t read(int fd, void* data, size_t n) {
  step("read", path_of(fd));
  using fn = ssize_t (*)(int, void*, size_t);
  static fn f = real<fn>("read");
  return f(fd, data, n);
}
ssize_t write(int fd, const void* data, size_t n) {
  step("write", path_of(fd));
  static write_fn f = real<write_fn>("write");
  if (no_space(fd)) {
    if (!no_space_cut && n > 1) {
      no_space_cut = true;
      return f(fd, data, n / 2);
    }
    errno = ENOSPC;
    return -1;
  }
  return f(fd, data, n);
}
ssize_t pwrite(int fd, const void* data, size_t n, off_t offset) {
  step("pwrite", path_of(fd));
  using fn = ssize_t (*)(int, const void*, size_t, off_t);
  static fn f = real<fn>("pwrite");
  if (no_space(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return f(fd, data, n, offset);
}
ssize_t pwrite64(int fd, const void* data, size_t n, off_t offset) {
  step("pwrite", path_of(fd));
  using fn = ssize_t (*)(int, const void*, size_t, off_t);
  static fn f = real<fn>("pwrite64");
  if (no_space(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return f(fd, data, n, offset);
}
int syncfs(int fd) {
  step("syncfs", path_of(fd));
  using fn = int (*)(int);
  static fn f = real<fn>("syncfs");
  return f(fd);
}
int fsync(int fd) {
  step("fsync", path_of(fd));
  using fn = int (*)(int);
  static fn f = real<fn>("fsync");
  return f(fd);
}
int close(int fd) {
  step("close", path_of(fd));
  using fn = int (*)(int);
  static fn f = real<fn>("close");
  int r = f(fd);
  if (fd >= 0 && fd < max_fds) fd_paths[fd][0] = '\0';
  return r;
}
int rename(const char* from, const char* to) {
  step("rename", to);
  using fn = int (*)(const char*, const char*);
  static fn f = real<fn>("rename");
  return f(from, to);
}
int renameat2(int fromdir, const char* from, int todir, const char* to,
              unsigned flags) {
  step("renameat2", to);
  using fn = int (*)(int, const char*, int, const char*, unsigned);
  static fn f = real<fn>("renameat2");
  return f(fromdir, from, todir, to, flags);
}
int link(const char* from, const char* to) {
  step("link", to);
  using fn = int (*)(const char*, const char*);
  static fn f = real<fn>("link");
  return f(from, to);
}
int unlink(const char* path) {
  step("unlink", path);
  using fn = int (*)(const char*);
  static fn f = real<fn>("unlink");
  return f(path);
}
int utimensat(int dirfd, const char* path, const struct timespec times[2],
              int flags) {
  step("utimensat", path);
  using fn = int (*)(int, const char*, const struct timespec*, int);
  static fn f = real<fn>("utimensat");
  return f(dirfd, path, times, flags);
}
int chmod(const char* path, mode_t mode) {
  step("chmod", path);
  using fn = int (*)(const char*, mode_t);
  static fn f = real<fn>("chmod");
  return f(path, mode);
}
int chown(const char* path, uid_t owner, gid_t group) {
  step("chown", path);
  using fn = int (*)(const char*, uid_t, gid_t);
  static fn f = real<fn>("chown");
  return f(path, owner, group);
}
DIR* opendir(const char* path) {
  step("opendir", path);
  using fn = DIR* (*)(const char*);
  static fn f = real<fn>("opendir");
  return f(path);
}
struct dirent* readdir(DIR* d) {
  step("readdir", "-");
  using fn = struct dirent* (*)(DIR*);
  static fn f = real<fn>("readdir");
  return f(d);
}
struct dirent64* readdir64(DIR* d) {
  step("readdir", "-");
  using fn = struct dirent64* (*)(DIR*);
  static fn f = real<fn>("readdir64");
  return f(d);
}

// The program's own main is wrapped so that counting starts there.
int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(),
                      void (*fini)(), void (*rtld_fini)(), void* stack_end) {
  using start_fn =
      int (*)(main_fn, int, char**, void (*)(), void (*)(), void (*)(), void*);
  auto f = real<start_fn>("__libc_start_main");
  real_main = main;
  return f(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

}  // extern "C"
