// Test support: child processes and scratch directories.
#include "tests/support/process.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vyx::testing {
namespace {

std::string slurp_fd(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

}  // namespace

void child_failed(const char* call, const char* path) {
  const int error = errno;
  char number[16];
  char* digits = number + sizeof number - 1;
  *digits = '\0';
  unsigned value = error < 0 ? 0u : static_cast<unsigned>(error);
  do {
    *--digits = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && digits > number);
  // strerrordesc_np only looks the text up in a table: no locale, no
  // allocation.
  const char* text = strerrordesc_np(error);
  const char* parts[] = {"vyx test child: ", call, " ", path, ": ",
                         text ? text : "unknown error", " (errno ", digits,
                         ")\n"};
  for (const char* part : parts)
    if (write(2, part, strlen(part)) < 0) break;
  _exit(127);
}

ProgramResult run_program(const std::vector<std::string>& argv,
                          const std::string& cwd,
                          const std::function<void()>& setup) {
  // Output goes to files, not pipes, so a chatty program cannot block.
  char out_name[] = "/tmp/vyx-out-XXXXXX";
  char err_name[] = "/tmp/vyx-err-XXXXXX";
  int out_fd = mkstemp(out_name);
  int err_fd = mkstemp(err_name);
  // No child is no run: a test must not take the untouched directory and
  // the code of no child for what a program did.
  const pid_t pid = out_fd >= 0 && err_fd >= 0 ? fork() : -1;
  if (pid < 0) {
    const int error = errno;
    for (int fd : {out_fd, err_fd})
      if (fd >= 0) close(fd);
    unlink(out_name);
    unlink(err_name);
    throw std::runtime_error("cannot start " + argv[0] + ": " +
                             std::strerror(error));
  }
  ProgramResult result;
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
      child_failed("chdir", cwd.c_str());
    setenv("TZ", program_zone, 1);
    // A setup may drop to another user (become_nobody), who need not be
    // able to enter the directories above the build, as under root's own
    // home (mode 0700). So the program is opened first and, once the user
    // has changed, executed by its open file, which needs no path; a
    // script, which cannot be executed so, falls back to its path.
    const uid_t uid = geteuid();
    const int program_fd = open(argv[0].c_str(), O_RDONLY | O_CLOEXEC);
    if (setup) setup();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (program_fd >= 0 && geteuid() != uid)
      fexecve(program_fd, args.data(), environ);
    execv(args[0], args.data());
    child_failed("execv", args[0]);
  }
  int status = 0;
  struct rusage usage {};
  pid_t waited;
  while ((waited = wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  const int wait_error = errno;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.peak_kib = usage.ru_maxrss;
  lseek(out_fd, 0, SEEK_SET);
  lseek(err_fd, 0, SEEK_SET);
  result.out = slurp_fd(out_fd);
  result.err = slurp_fd(err_fd);
  close(out_fd);
  close(err_fd);
  unlink(out_name);
  unlink(err_name);
  if (waited < 0)
    throw std::runtime_error("cannot wait for " + argv[0] + ": " +
                             std::strerror(wait_error));
  return result;
}

std::string vyx_binary() { return env_or("VYX_BIN", VYX_DEFAULT_BIN); }
std::string source_dir() {
  return env_or("VYX_SOURCE_DIR", VYX_DEFAULT_SOURCE_DIR);
}

TempDir::TempDir() {
  char name[] = "/tmp/vyx-test-XXXXXX";
  if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

namespace {

// Gives the owner every right to `dir` and the directories under it (not
// through links), which tests take away for a run to meet: only root
// empties a directory it may not write or read.
void open_for_removal(const std::string& dir) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if ((st.st_mode & S_IRWXU) != S_IRWXU)
    ::chmod(dir.c_str(), (st.st_mode & 07777) | S_IRWXU);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec))
    open_for_removal(it->path().string());
}

}  // namespace

TempDir::~TempDir() {
  open_for_removal(path_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

// What tells one build of a file from the next.
bool same_build(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

ProgramCopy::ProgramCopy(const std::string& program, int patience_ms)
    : path_(program) {
  const std::string copy = dir_.file(
      std::filesystem::path(program).filename().string());
  for (int waited = 0;; waited += 100) {
    struct stat before, after;
    if (::stat(program.c_str(), &before) == 0 && (before.st_mode & S_IXUSR)) {
      write_file(copy, read_file(program));
      if (::stat(program.c_str(), &after) == 0 && same_build(before, after) &&
          ::chmod(copy.c_str(), 0755) == 0 &&
          read_file(copy).size() == static_cast<size_t>(before.st_size)) {
        path_ = copy;
        return;
      }
    }
    if (waited >= patience_ms) return;
    ::usleep(100 * 1000);
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vyx::testing
