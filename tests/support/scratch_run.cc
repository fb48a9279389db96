// Test support: the built vyx on a scratch directory, and its child setups.
#include "tests/support/scratch_run.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/text_match.h"

namespace vyx::testing {
namespace {

// The first `n` bytes of a file (all of it when npos): a packet of many
// gigabytes, mostly a hole, need not be read whole.
std::string read_prefix(const std::string& path, size_t n) {
  if (n == std::string::npos) return read_file(path);
  std::ifstream in(path, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than `n` ends the read early, so the buffer is cut to the bytes read; otherwise
  // zeros would trail them.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

ScratchRun::ScratchRun(ConfigText config) : cfg(std::move(config)) {
  ::mkdir(in("").c_str(), 0777);
}

void ScratchRun::example_files(std::initializer_list<const char*> names) const {
  for (const char* name : names)
    write_file(dir.file(name), read_file(source_dir() + "/examples/" + name));
}

std::string ScratchRun::put(const std::string& name, const std::string& bytes) {
  given[name] = bytes;
  write_file(in(name), bytes);
  // After open_to_all, each new packet is opened as well, since the mode it is created with need
  // not let another user write it.
  if (open_) ::chmod(in(name).c_str(), 0666);
  return in(name);
}

std::string ScratchRun::put(const std::string& name, const PacketBuilder& p) {
  for (const std::string& m : p.messages()) messages.push_back(m);
  return put(name, p.bytes());
}

ProgramResult ScratchRun::run(const std::function<void()>& setup,
                              const std::vector<std::string>& args) {
  // Written anew for each run, so a change to `cfg` or `config` between two runs takes effect in
  // the second.
  write_file(dir.file("Vyx.Cfg"), config.empty() ? cfg.text() : config);
  // The configuration's template, which vyx checks at start-up: the
  // example's, unless the test wrote its own.
  if (::access(dir.file("Pass.Tpl").c_str(), F_OK) != 0)
    example_files({"Pass.Tpl"});
  std::vector<std::string> argv = {program, "-cVyx.Cfg"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, dir.path(), setup);
}

std::vector<ReadMessage> ScratchRun::made_messages() const {
  std::vector<ReadMessage> made;
  for (const std::string& name : files()) {
    if (!is_created_packet_name(name)) continue;
    ReadPacket p = read_packet_file(in(name));
    // A faulty packet fails the test but does not end the loop: whatever messages were read from
    // it are still added.
    EXPECT_TRUE(p.ok) << name << ": " << p.error;
    made.insert(made.end(), p.messages.begin(), p.messages.end());
  }
  return made;
}

std::vector<std::string> ScratchRun::lost_messages(size_t looked_at) const {
  std::string kept;
  // All the files are joined into one text, the newline marking where one ends. A message put
  // twice counts as kept when a single copy is found.
  for (const std::string& name : files())
    if (has_extension(name, ".pkt") || has_extension(name, ".bad"))
      kept += read_prefix(in(name), looked_at) + '\n';
  std::vector<std::string> lost;
  for (const std::string& m : messages)
    if (!contains(kept, m)) lost.push_back(m);
  return lost;
}

void ScratchRun::open_to_all() {
  ::chmod(dir.path().c_str(), 0777);
  ::chmod(in("").c_str(), 0777);
  const std::string log_path = dir.file("Vyx.Log");
  // Only a missing log is created, so that the lines of earlier runs stay.
  if (::access(log_path.c_str(), F_OK) != 0) write_file(log_path, "");
  ::chmod(log_path.c_str(), 0666);
  open_ = true;
}

void ScratchRun::take_all_rights(const std::string& path) {
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type and keeps the permission bits: 0100644 is remembered as 0644.
  // This comes before the chmod, which would lose the mode.
  taken_.emplace_back(path, st.st_mode & 07777);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0) << path;
}

void ScratchRun::give_back_rights() {
  for (const auto& [path, mode] : taken_) ::chmod(path.c_str(), mode);
  taken_.clear();
}

std::string rewritten(const PacketBuilder& p, uint16_t zone) {
  std::string b = p.bytes().substr(0, 58);
  b[24] = static_cast<char>(0xA3);
  // Only the low byte of the little-endian zone at offset 34 is set: zone 2 gives the bytes 2, 0.
  // An origin zone that is already there stays.
  if (zone != 0 && b[34] == 0 && b[35] == 0) b[34] = static_cast<char>(zone);
  for (const std::string& m : p.messages()) b += m;
  return b + std::string(2, '\0');
}

void become_nobody() {
  if (::geteuid() != 0) return;
  // The groups go first, because after setuid the process no longer has the right to change them.
  // A failure ends the child, so the program never runs as root by mistake.
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
      ::setuid(65534) != 0)
    ::_exit(126);
}

std::function<void()> limit_file_size(rlim_t bytes, void (*disposition)(int)) {
  // The values are captured by copy, as the setup runs later, in the child. An ignored signal
  // stays ignored across exec.
  return [bytes, disposition] {
    ::signal(SIGXFSZ, disposition);
    struct rlimit lim {
      bytes, bytes
    };
    ::setrlimit(RLIMIT_FSIZE, &lim);
  };
}

std::function<void()> file_ops_shim(const std::string& name,
                                    const std::string& value) {
  return [name, value] {
    ::setenv("LD_PRELOAD", VYX_FILE_OPS_SHIM, 1);
    // Options already in the environment are kept, with this one added after them.
    std::string asan = "verify_asan_link_order=0";
    if (const char* a = std::getenv("ASAN_OPTIONS"))
      asan = std::string(a) + ":" + asan;
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ::setenv(name.c_str(), value.c_str(), 1);
  };
}

}  // namespace vyx::testing
