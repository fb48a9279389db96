// Packets past 4 GiB: every position in them, and every byte count of their
// copies, goes beyond 32 bits. Such a packet is one message of about 64 KiB
// repeated some 66 000 times, then its last messages past 4 GiB and its
// end. It cannot be mostly a hole: zero bytes are no mail, and a packet
// whose messages are followed by them is set aside. The built vyx runs on a
// real one, written in large writes; the paths that write a copy of the
// packet run in process on one that is never stored, served by the test's
// Env, which compares the copy with the packet as it is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture_env.h"
#include "tests/support/log_text.h"
#include "tests/support/packet_builder.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/text_match.h"
#include "tests/support/run_fixture.h"

namespace vyx::testing {
namespace {

constexpr uint64_t four_gib = uint64_t{1} << 32;
constexpr size_t repeated_size = 65000;  // a message the inbound buffer holds
constexpr uint64_t copies = 66100;       // past 4 GiB by about 1.5 MB

// The header, `copies` times `message`, then `tail`.
struct LargePacket {
  std::string head;
  std::string message;
  std::string tail;

  uint64_t tail_at() const { return head.size() + copies * message.size(); }
  uint64_t size() const { return tail_at() + tail.size(); }
  // The n bytes at `at`; all of them lie within the packet.
  void read(uint64_t at, char* out, size_t n) const {
    if (at + n > size()) std::abort();
    while (n > 0) {
      const char* from;
      uint64_t k;
      if (at < head.size()) {
        from = head.data() + at;
        k = head.size() - at;
      } else if (at < tail_at()) {
        uint64_t in = (at - head.size()) % message.size();
        from = message.data() + in;
        k = std::min<uint64_t>(message.size() - in, tail_at() - at);
      } else {
        from = tail.data() + (at - tail_at());
        k = size() - at;
      }
      k = std::min<uint64_t>(k, n);
      std::memcpy(out, from, k);
      out += k;
      at += k;
      n -= k;
    }
  }
};

// A net mail of exactly repeated_size bytes.
std::string repeated_message() {
  MessageFields m = net_message();
  m.subject = "Large";
  std::string text;
  while (text.size() < repeated_size) text += std::string(69, 'x') + "\r";
  m.text = text;
  size_t fixed = message_bytes(m).size() - m.text.size();
  m.text.resize(repeated_size - fixed);
  std::string bytes = message_bytes(m);
  if (bytes.size() != repeated_size) std::abort();
  return bytes;
}

// An echo mail whose origin line fails a check without action letters
// (Origin.Alphabet runs whatever its letters): logged, nothing else.
std::string bad_echo_message() {
  MessageFields m = good_echo_message("FIDO.TEST");
  size_t at = m.text.find("A test system");
  m.text.replace(at, 13, "A test\x7fsystem");
  return message_bytes(m);
}

// `copies` net mails from 2:200/5 to 2:100/1, then `tail`.
LargePacket large_packet(const std::string& tail) {
  return LargePacket{header_bytes(HeaderFields()), repeated_message(), tail};
}

// How the log shows the bad echo mail that follows the net mails.
std::string problem_line(uint64_t at) {
  return "\nProblem with message " + std::to_string(copies + 1) +
         " from 2:200/5.0 at offset " + std::to_string(at) + " (0x" +
         hex_of(at) + "):\n";
}

// What the rewritten copy of `p` holds: its header marked, and `tail`.
LargePacket rewritten_as(const LargePacket& p, const std::string& tail) {
  LargePacket c = p;
  c.head[24] = '\xA3';
  c.tail = tail;
  return c;
}

// Where the file at `path` first differs from `p` (its size when it is
// shorter or longer); -1 when it is `p`.
int64_t first_difference(const std::string& path, const LargePacket& p) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  struct stat st {};
  ::fstat(fd, &st);
  const size_t chunk = 8 << 20;
  std::vector<char> got(chunk), want(chunk);
  int64_t differs = -1;
  const uint64_t common = std::min<uint64_t>(st.st_size, p.size());
  for (uint64_t at = 0; at < common && differs < 0; at += chunk) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, common - at));
    if (::pread(fd, got.data(), n, static_cast<off_t>(at)) !=
        static_cast<ssize_t>(n))
      differs = static_cast<int64_t>(at);
    p.read(at, want.data(), n);
    if (differs < 0 && std::memcmp(got.data(), want.data(), n) != 0)
      differs = static_cast<int64_t>(
          at + (std::mismatch(got.begin(), got.begin() + n, want.begin()).first -
                got.begin()));
  }
  ::close(fd);
  if (differs < 0 && static_cast<uint64_t>(st.st_size) != p.size())
    differs = static_cast<int64_t>(common);
  return differs;
}

// Four readers at once bring the file into the page cache: on a virtual
// machine, filling the cache is what a read of some GiB spends its time on,
// and one reader (the run) takes twice as long or more.
void read_into_cache(const std::string& path, uint64_t size) {
  constexpr unsigned readers = 4;
  const size_t chunk = 8 << 20;
  std::vector<std::thread> threads;
  for (unsigned r = 0; r < readers; ++r)
    threads.emplace_back([&path, size, chunk, r] {
      int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0) return;
      std::vector<char> buf(chunk);
      for (uint64_t at = r * chunk; at < size; at += readers * chunk)
        if (::pread(fd, buf.data(), chunk, static_cast<off_t>(at)) <= 0) break;
      ::close(fd);
    });
  for (std::thread& t : threads) t.join();
}

// Writes `p` to `path` in writes of 8 MiB, past the page cache where the
// file system allows it (a cache filled by the writes is slower to fill,
// and then written back while the run reads), then reads it into the cache.
// "" when written, else why not.
std::string write_large_packet(const std::string& path, const LargePacket& p) {
  const size_t chunk = 8 << 20;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_DIRECT, 0644);
  if (fd < 0 && errno == EINVAL)
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return std::strerror(errno);
  void* area = std::aligned_alloc(4096, chunk);
  char* buf = static_cast<char*>(area);
  std::string why;
  // Whole chunks through this descriptor, the rest through a plain one:
  // direct writes take whole blocks only.
  const uint64_t whole = p.size() / chunk * chunk;
  for (uint64_t at = 0; at < whole && why.empty(); at += chunk) {
    p.read(at, buf, chunk);
    if (::pwrite(fd, buf, chunk, static_cast<off_t>(at)) !=
        static_cast<ssize_t>(chunk))
      why = std::strerror(errno);
  }
  ::close(fd);
  if (why.empty()) {
    fd = ::open(path.c_str(), O_WRONLY);
    size_t rest = static_cast<size_t>(p.size() - whole);
    p.read(whole, buf, rest);
    if (fd < 0 || ::pwrite(fd, buf, rest, static_cast<off_t>(whole)) !=
                      static_cast<ssize_t>(rest))
      why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
  }
  std::free(area);
  if (!why.empty())
    ::unlink(path.c_str());
  else
    read_into_cache(path, p.size());
  return why;
}

// The operator's case: a packet of net mail past 4 GiB that ends properly.
// It is its own rewritten copy but for the header, whatever its size: only
// the header is written, every message stays, and what the log says of the
// message past 4 GiB is where it lies.
TEST(PacketsPast4GiB, TheBuiltVyxKeepsEveryMessageInPlace) {
  ScratchRun s;
  s.example_files({"Pass.Tpl", "Delete.Tpl"});
  s.cfg.set("Origin.Alphabet", "Origin.Alphabet = Names");
  LargePacket p = large_packet(bad_echo_message() + std::string("\0\0", 2));
  ASSERT_GT(p.tail_at(), four_gib);
  struct statvfs fs {};
  const uint64_t room_needed = p.size() + (uint64_t{64} << 20);
  ASSERT_EQ(::statvfs(s.in("").c_str(), &fs), 0);
  const uint64_t room = uint64_t{fs.f_bavail} * fs.f_frsize;
  if (room < room_needed)
    GTEST_SKIP() << "a packet of " << p.size() << " bytes needs "
                 << room_needed << " bytes free in " << s.dir.path()
                 << ", and only " << room << " are";
  const std::string path = s.in("0000BEEF.pkt");
  std::string why = write_large_packet(path, p);
  if (!why.empty())
    GTEST_SKIP() << "a packet of " << p.size() << " bytes could not be "
                 << "written in " << s.dir.path() << ": " << why;

  ProgramResult r = s.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string log = s.log();
  EXPECT_TRUE(contains(log, "\nProcessing \"inbound/0000BEEF.pkt\" (Id=FE) "
                            "from 2:200/5 to 2:100/1 (" +
                                std::to_string(p.size()) + "b)\n"))
      << log;
  EXPECT_TRUE(contains(log, problem_line(p.tail_at()))) << log;
  EXPECT_TRUE(contains(log, summary(static_cast<unsigned>(copies) + 1, 1, 1)))
      << log;
  EXPECT_EQ(s.files(), std::vector<std::string>{"0000BEEF.pkt"});
  EXPECT_EQ(first_difference(path, rewritten_as(p, p.tail)), -1);
}

// The test's machine: the real file system of a scratch inbound, but for one
// packet past 4 GiB, served from its description and never stored. A header
// written into it in place is kept beside it; a file created in the inbound
// is compared, as it is written, with what the packet's rewritten copy must
// hold, and only its first megabyte is stored; when it replaces the packet,
// what it was is kept.
class LargePacketEnv : public CaptureEnv {
 public:
  // How a file created in the inbound compares with the copy expected.
  struct Written {
    uint64_t length = 0;
    int64_t differs_at = -1;  // the first byte that differs; -1 none
  };

  LargePacketEnv(LargePacket packet, LargePacket copy)
      : packet(std::move(packet)), expected(std::move(copy)) {}

  std::string path;     // where the packet lies
  LargePacket packet;   // its bytes
  LargePacket expected;  // what its rewritten copy must hold
  bool refuse_update = false;  // it cannot be written in place

  // What became of it.
  bool there = true;        // still under its name
  std::string renamed_to;   // the name it took, if any
  std::string head_written;  // the header written in place, if any
  bool replaced = false;    // a copy took its place, which was this:
  Written copy;

  std::unique_ptr<File> open_read(const std::string& p,
                                  std::string* err) override {
    if (p != path) return CaptureEnv::open_read(p, err);
    if (!there) return missing(err);
    return std::make_unique<Source>(packet);
  }
  std::unique_ptr<File> open_update(const std::string& p,
                                    std::string* err) override {
    if (p != path) return CaptureEnv::open_update(p, err);
    if (!there || refuse_update) return missing(err);
    return std::make_unique<Update>(head_written);
  }
  std::unique_ptr<File> create_exclusive(const std::string& p,
                                         std::string* err) override {
    std::unique_ptr<File> f = CaptureEnv::create_exclusive(p, err);
    if (!f) return f;
    auto w = std::make_shared<Written>();
    written_[p] = w;
    return std::make_unique<Compared>(std::move(f), expected, w);
  }
  bool exists(const std::string& p) override {
    return p == path ? there : CaptureEnv::exists(p);
  }
  bool rename_noreplace(const std::string& from, const std::string& to,
                        std::string* err) override {
    if (from != path) return CaptureEnv::rename_noreplace(from, to, err);
    there = false;
    renamed_to = to;
    return true;
  }
  bool rename_replace(const std::string& from, const std::string& to,
                      std::string* err) override {
    if (to != path) return CaptureEnv::rename_replace(from, to, err);
    auto w = written_.find(from);
    if (w == written_.end()) {
      ADD_FAILURE() << "the packet replaced by \"" << from
                    << "\", which was not created in the inbound";
      return false;
    }
    copy = *w->second;
    replaced = true;
    return CaptureEnv::remove(from, err);
  }
  bool remove(const std::string& p, std::string* err) override {
    if (p != path) return CaptureEnv::remove(p, err);
    there = false;
    return true;
  }
  bool list_regular_files(const std::string& dir,
                          std::vector<std::string>* names,
                          std::string* err) override {
    if (!CaptureEnv::list_regular_files(dir, names, err)) return false;
    if (there && join_path(dir, name()) == path) names->push_back(name());
    return true;
  }
  bool list_names(const std::string& dir, std::vector<std::string>* names,
                  std::string* err) override {
    if (!CaptureEnv::list_names(dir, names, err)) return false;
    if (there && join_path(dir, name()) == path) names->push_back(name());
    return true;
  }
  bool get_mtime(const std::string& p, timespec* t) override {
    if (p != path) return CaptureEnv::get_mtime(p, t);
    *t = time_;
    return there;
  }
  bool set_mtime(const std::string& p, const timespec& t,
                 std::string* err) override {
    if (p != path) return CaptureEnv::set_mtime(p, t, err);
    time_ = t;
    return true;
  }
  bool get_permissions(const std::string& p, file_permissions* perm,
                       std::string* err) override {
    if (p != path) return CaptureEnv::get_permissions(p, perm, err);
    *perm = {0644, static_cast<uint32_t>(::getuid()),
             static_cast<uint32_t>(::getgid())};
    return true;
  }

 private:
  static std::unique_ptr<File> missing(std::string* err) {
    if (err) *err = "Permission denied";
    return nullptr;
  }
  std::string name() const { return path.substr(path.rfind('/') + 1); }

  class Source : public File {
   public:
    explicit Source(const LargePacket& p) : p_(p) {}
    long read(void* data, size_t n, std::string*) override {
      n = static_cast<size_t>(std::min<uint64_t>(n, p_.size() - at_));
      p_.read(at_, static_cast<char*>(data), n);
      at_ += n;
      return static_cast<long>(n);
    }
    bool write(const void*, size_t, std::string*) override { return false; }
    bool write_at(uint64_t, const void*, size_t, std::string*) override {
      return false;
    }
    bool sync(std::string*) override { return true; }
    bool close(std::string*) override { return true; }
    int64_t size() override { return static_cast<int64_t>(p_.size()); }

   private:
    const LargePacket& p_;
    uint64_t at_ = 0;
  };

  // Takes the header, the one write in place there is.
  class Update : public File {
   public:
    explicit Update(std::string& head) : head_(head) {}
    long read(void*, size_t, std::string*) override { return -1; }
    bool write(const void*, size_t, std::string*) override { return false; }
    bool write_at(uint64_t at, const void* data, size_t n,
                  std::string*) override {
      if (at != 0) return false;
      head_.assign(static_cast<const char*>(data), n);
      return true;
    }
    bool sync(std::string*) override { return true; }
    bool close(std::string*) override { return true; }
    int64_t size() override { return -1; }

   private:
    std::string& head_;
  };

  class Compared : public File {
   public:
    Compared(std::unique_ptr<File> inner, const LargePacket& expected,
             std::shared_ptr<Written> w)
        : inner_(std::move(inner)), expected_(expected), w_(std::move(w)) {}
    long read(void*, size_t, std::string*) override { return -1; }
    bool write(const void* data, size_t n, std::string* err) override {
      const char* bytes = static_cast<const char*>(data);
      const uint64_t at = w_->length;
      if (w_->differs_at < 0) {
        uint64_t fits = at < expected_.size() ? expected_.size() - at : 0;
        size_t k = static_cast<size_t>(std::min<uint64_t>(n, fits));
        want_.resize(k);
        expected_.read(at, want_.data(), k);
        if (std::memcmp(bytes, want_.data(), k) != 0 || k < n)
          w_->differs_at = static_cast<int64_t>(
              at + (std::mismatch(bytes, bytes + k, want_.data()).first -
                    bytes));
      }
      w_->length += n;
      if (at >= stored) return true;
      return inner_->write(data, std::min<uint64_t>(n, stored - at), err);
    }
    bool write_at(uint64_t, const void*, size_t, std::string*) override {
      return false;
    }
    bool sync(std::string* err) override { return inner_->sync(err); }
    bool close(std::string* err) override { return inner_->close(err); }
    int64_t size() override { return static_cast<int64_t>(w_->length); }

   private:
    static constexpr uint64_t stored = 1 << 20;
    std::unique_ptr<File> inner_;
    const LargePacket& expected_;
    std::shared_ptr<Written> w_;
    std::vector<char> want_;
  };

  timespec time_{1600000000, 0};
  std::map<std::string, std::shared_ptr<Written>> written_;
};

// The packet's ways through the pass, in process: in place, by a copy
// (where it cannot be written in place, after junk behind the end mark or
// a last text cut off, both tolerated), or set aside for damage past 4 GiB. A copy holds every byte; the log
// lines name positions past 4 GiB. Every row's last echo mail, past 4 GiB,
// is bad.
TEST(PacketsPast4GiB, EveryWayThroughThePassKeepsTheWholePacket) {
  const std::string end("\0\0", 2);
  const std::string last = bad_echo_message();
  const std::string cut_text = message_bytes(net_message("Cut off"));
  const std::string cut = cut_text.substr(0, cut_text.size() - 1);  // no NUL
  struct Row {
    const char* what;
    std::string tail;  // after the repeated messages
    bool lenient;      // Ignore_Illegal_Packet_Ending
    bool refuse_update;    // it cannot be written in place
    enum { in_place, copied, set_aside } outcome;
    std::string kept;      // the copy's tail
    unsigned messages;     // read in all
    std::string log_line;  // "" none
  };
  const uint64_t tail_at = 58 + copies * repeated_size;
  const uint64_t damaged_at = tail_at + last.size();
  const unsigned n = static_cast<unsigned>(copies);
  const std::vector<Row> rows = {
      {"ends properly: its header written in place", last + end, false,
       false, Row::in_place, "", n + 1, ""},
      {"not to be written in place: a copy", last + end, false, true,
       Row::copied, last + end, n + 1, ""},
      {"junk after its end mark: a copy without it", last + end + "junk!",
       true, false, Row::copied, last + end, n + 1,
       "/0000BEEF.pkt\" does not end with 0x0000.\n"},
      {"its last text cut off: a copy with its NUL", last + cut, true, false,
       Row::copied, last + cut + '\0' + end, n + 2, ""},
      {"damaged past 4 GiB: set aside", last + std::string("\x02\0\x05\0", 4),
       false, false, Row::set_aside, "", n + 1,
       "/0000BEEF.pkt\" is grunged at offset " + std::to_string(damaged_at) +
           " (0x" + hex_of(damaged_at) + ").\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LargePacket p = large_packet(row.tail);
    ASSERT_GT(p.tail_at(), four_gib);
    LargePacket copy = rewritten_as(p, row.kept);
    LargePacketEnv env(p, copy);
    PacketRun run(env);
    env.path = run.in("0000BEEF.pkt");
    env.refuse_update = row.refuse_update;
    run.cx.config.general_info.Ignore_Illegal_Packet_Ending = row.lenient;
    run.set_log_level(2);
    run.pass();
    EXPECT_EQ(run.stop(), 0) << env.err;
    const std::string log = run.log();
    EXPECT_TRUE(contains(log, problem_line(tail_at))) << log;
    EXPECT_TRUE(contains(log, row.log_line)) << log;
    EXPECT_TRUE(contains(log, summary(row.messages, 1, 1))) << log;
    if (row.outcome == Row::set_aside) {
      EXPECT_EQ(env.renamed_to, run.in("0000BEEF.Bad"));
      EXPECT_FALSE(env.replaced);
      EXPECT_EQ(env.head_written, "");
      continue;
    }
    EXPECT_TRUE(env.there);
    if (row.outcome == Row::in_place) {
      // Only the header is written, nothing else.
      EXPECT_FALSE(env.replaced) << "a copy of " << env.copy.length
                                 << " bytes replaced it";
      EXPECT_EQ(env.head_written, copy.head);
    } else {
      ASSERT_TRUE(env.replaced);
      EXPECT_EQ(env.copy.length, copy.size());
      EXPECT_EQ(env.copy.differs_at, -1);
      EXPECT_EQ(env.head_written, "");
    }
  }
}

}  // namespace
}  // namespace vyx::testing
