// A Debian node end to end: two of Debian's binkd on loopback, node
// 2:280/10 sending a ZIP bundle and a bare packet to 2:280/5, whose binkd
// runs the event script (examples/fido-toss.sh) after the session through
// its exec line, with the scratch paths in its environment; the script
// runs the built vyx, then crashmail tosses. Every message is tossed once
// and each bad message is answered once. Every wait is bounded; the test
// skips, saying why, where binkd or crashmail is not installed or binkd
// cannot listen on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bundle_builder.h"
#include "tests/support/crashmail.h"
#include "tests/support/packet_builder.h"
#include "tests/support/process.h"
#include "tests/support/text_match.h"
#include "tests/support/config_test_support.h"

namespace vyx::testing {
namespace {

using namespace std::chrono_literals;

// Where Debian's package puts binkd, or "" when it is not installed.
std::string binkd_binary() {
  for (const char* p : {"/usr/sbin/binkd", "/usr/bin/binkd", "/usr/local/sbin/binkd"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

// A port on 127.0.0.1 that was free a moment ago; 0 when none was had.
int free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// Waits until `done` holds, looking every 50 ms, for `limit` at the most.
template <typename Done>
bool wait_for(Done done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// One binkd node's configuration: its address, its directories under
// `dir`, the one link it has, and whatever else `more` says.
std::string binkd_config(const std::string& dir, const std::string& address,
                         const std::string& link, const std::string& more) {
  return "log " + dir + "/binkd.log\n"
         "loglevel 6\n"
         "conlog 0\n"
         "domain fidonet " + dir + "/outb 2\n"
         "address " + address + "@fidonet\n"
         "sysname \"Loopback " + address + "\"\n"
         "sysop \"Test Sysop\"\n"
         "location \"127.0.0.1\"\n"
         "nodeinfo 115200,TCP,BINKP\n"
         "bindaddr 127.0.0.1\n"
         "pid-file " + dir + "/binkd.pid\n"
         "inbound " + dir + "/inb\n"
         "inbound-nonsecure " + dir + "/inb\n"
         "temp-inbound " + dir + "/tmp\n"
         "node " + link + "\n" +
         more;
}

// Debian's binkd.service runs binkd with ProtectSystem=strict: the whole
// file system is read-only but for /var/spool/ftn and /var/log/binkd (and
// a /tmp of its own). The command that runs `argv` in the like, in a mount
// namespace of its own: those two are empty file systems of their own
// there, so that the machine's stay untouched, and `scratch` stays
// writable as binkd's /tmp would be.
std::vector<std::string> sandboxed(const std::string& scratch,
                                   std::vector<std::string> argv) {
  std::vector<std::string> c = {
      "/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
      "mount -t tmpfs tmpfs /var/spool/ftn && "
      "mount -t tmpfs tmpfs /var/log/binkd && "
      "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro / && "
      "shift && exec \"$@\"",
      scratch, "-"};
  c.insert(c.end(), argv.begin(), argv.end());
  return c;
}

// Whether the sandbox can be made here (root, mount namespaces, the two
// directories of Debian's package).
bool sandbox_works(const std::string& scratch) {
  return run_program(sandboxed(scratch, {"/bin/sh", "-c",
                                         "! test -w /run/lock && test -w \"$0\"",
                                         scratch}),
                     scratch)
             .exit_code == 0;
}

// The receiving binkd, a server in the foreground, its output in a file:
// started with the environment the event script reads, stopped (by its
// process id, the only process it ends) when the test is done with it.
class Server {
 public:
  Server(const std::vector<std::string>& argv, const std::string& output,
         const std::vector<std::string>& env) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = ::open("/dev/null", O_RDONLY);
    if (fd < 0 || null < 0) ::_exit(127);
    ::dup2(null, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ~Server() { stop(); }
  bool running() {
    return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait_for([&] { return ::waitpid(pid_, nullptr, WNOHANG) != 0; }, 10s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The texts of the *.msg files crashmail wrote in `dir`.
std::vector<std::string> msg_files(const std::string& dir) {
  std::vector<std::string> out;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return out;  // no message came
  for (const std::string& n : list_dir(dir))
    if (has_extension(n, ".msg")) out.push_back(read_file(dir + "/" + n));
  return out;
}

size_t holding(const std::vector<std::string>& files, const std::string& text) {
  size_t n = 0;
  for (const std::string& f : files) n += contains(f, text);
  return n;
}

std::string numbered(const std::string& text, int n) {
  return text + std::to_string(n) + ".\r";
}

// An echo message that passes every check, or (bad) one to no one, which
// its sender is told of; each its own by `n`.
MessageFields echo(int n, bool bad) {
  MessageFields m = good_echo_message("FIDO.TEST",
                                      numbered("Loopback message ", n));
  m.subject = (bad ? "Bad one " : "Good one ") + std::to_string(n);
  if (bad) m.toUserName = "";
  return m;
}

TEST(Binkd, TheEventScriptRunByBinkdChecksThenTossesEveryMessageOnce) {
  const std::string binkd = binkd_binary();
  if (binkd.empty())
    GTEST_SKIP() << "binkd is not installed (apt-get install binkd)";
  const std::string crashmail = crashmail_binary();
  if (crashmail.empty()) GTEST_SKIP() << "crashmail is not installed";

  TempDir w;
  for (const char* d : {"a", "a/outb", "a/inb", "a/tmp", "b", "b/outb", "b/inb",
                        "b/tmp", "node", "tmp", "cm"})
    ASSERT_EQ(::mkdir(w.file(d).c_str(), 0755), 0) << d;

  // What node 2:280/10 sends: a bare packet, and a ZIP bundle of two.
  HeaderFields h;
  h.origNet = 280, h.origNode = 10, h.destNet = 280, h.destNode = 5;
  h.password = "";
  std::vector<MessageFields> echoes, netmails;
  PacketBuilder bare(h), first(h), second(h);
  for (int n = 1; n <= 3; ++n) echoes.push_back(echo(n, n == 2));
  for (int n = 4; n <= 7; ++n) echoes.push_back(echo(n, n == 5 || n == 7));
  netmails.push_back(net_message("A netmail, bare.\r"));
  netmails.push_back(net_message("A netmail, bundled.\r"));
  for (int i = 0; i < 3; ++i) bare.message(echoes[i]);
  bare.message(netmails[0]).terminator();
  for (int i = 3; i < 5; ++i) first.message(echoes[i]);
  first.message(netmails[1]).terminator();
  for (int i = 5; i < 7; ++i) second.message(echoes[i]);
  second.terminator();
  write_file(w.file("a/outb/01180005.out"), bare.bytes());
  write_file(w.file("00000005.mo0"),
             make_bundle(bundle_kind::zip_deflated,
                         {member("5e9c0a01.pkt", first.bytes()),
                          member("5e9c0a02.pkt", second.bytes())}));
  write_file(w.file("a/outb/01180005.flo"), "^" + w.file("00000005.mo0") + "\n");

  // Node 2:280/5: Vyx checks its inbound (a message to no one is answered,
  // no copy is saved, so that every echo message is tossed once), then
  // crashmail tosses it.
  ConfigText cfg;
  cfg.set("Mail.Inbound", "Mail.Inbound = " + w.file("b/inb"));
  cfg.set("To.Empty", "To.Empty = y I");
  cfg.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 0");
  cfg.general.push_back("Mail.Unpack_Bundles = y");
  cfg.general.push_back("Stat.File = Vyx.Sta");
  write_file(w.file("node/Vyx.Cfg"), cfg.text());
  write_file(w.file("node/Pass.Tpl"),
             read_file(source_dir() + "/examples/Pass.Tpl"));
  const std::string prefs = make_crashmail_node(w.file("cm"));

  const std::string script = source_dir() + "/examples/fido-toss.sh";
  std::vector<std::string> env = {
      "VYX=" + vyx_binary(),
      "VYX_CFG=" + w.file("node/Vyx.Cfg"),
      "FIDO_DIR=" + w.file("node"),
      "TOSS=" + crashmail + " SETTINGS " + prefs +
          " TOSSDIR " + w.file("b/inb") + " NOSECURITY",
      "TMPDIR=" + w.file("tmp"),
      "TZ=UTC",
  };
  // Under binkd's sandbox the script keeps the lock where it would on
  // Debian; where no sandbox can be made, in the scratch directory.
  const bool sandbox = sandbox_works(w.path());
  if (!sandbox) {
    std::cout << "No mount namespace here: binkd runs without the sandbox of "
                 "Debian's service.\n";
    env.push_back("LOCK=" + w.file("fido-toss.lock"));
  }

  // The receiving binkd, on a free port (taken again if another took it
  // meanwhile, three times at the most).
  std::unique_ptr<Server> b;
  int port = 0;
  for (int attempt = 0; attempt < 3 && !b; ++attempt) {
    port = free_port();
    if (port == 0) break;
    const std::string p = std::to_string(port);
    write_file(w.file("b.cfg"),
               binkd_config(w.file("b"), "2:280/5", "2:280/10@fidonet - secret",
                            "listen 127.0.0.1:" + p + "\n"
                            "exec \"/bin/sh " + script + "\" *.pkt *.PKT "
                            "*.[mwtfs][oehrau][0-9a-zA-Z]\n"));
    ::unlink(w.file("b/binkd.log").c_str());
    std::vector<std::string> server = {binkd, "-s", w.file("b.cfg")};
    if (sandbox) server = sandboxed(w.path(), server);
    auto s = std::make_unique<Server>(server, w.file("b.out"), env);
    const std::string listening = "listen on 127.0.0.1:" + p;
    if (wait_for([&] {
          return contains(read_file(w.file("b/binkd.log")), listening) ||
                 !s->running();
        }, 10s) &&
        s->running() && contains(read_file(w.file("b/binkd.log")), listening))
      b = std::move(s);
  }
  if (!b)
    GTEST_SKIP() << "binkd could not listen on 127.0.0.1:\n"
                 << read_file(w.file("b.out")) << read_file(w.file("b/binkd.log"));

  // The sending binkd calls, sends what waits for 2:280/5, and ends.
  write_file(w.file("a.cfg"),
             binkd_config(w.file("a"), "2:280/10",
                          "2:280/5@fidonet 127.0.0.1:" + std::to_string(port) +
                              " secret",
                          "try 1\n"));
  ProgramResult a = run_program({"/usr/bin/timeout", "60", binkd, "-p", w.file("a.cfg")},
                                w.path());
  EXPECT_EQ(a.exit_code, 0) << a.err << read_file(w.file("a/binkd.log"));

  // The session's server ends once the event script has: binkd logs the
  // end of that process.
  const bool ended = wait_for(
      [&] { return contains(read_file(w.file("b/binkd.log")), "] rc("); }, 120s);
  b->stop();
  const std::string b_log = read_file(w.file("b/binkd.log"));
  ASSERT_TRUE(ended) << "no end of the session in binkd's log:\n" << b_log;
  ASSERT_TRUE(contains(b_log, "executing `/bin/sh " + script + "'")) << b_log;
  // The script ended with 0 (what it said is in binkd's output).
  EXPECT_TRUE(contains(b_log, "rc=0")) << read_file(w.file("b.out"));
  EXPECT_EQ(count_of(b_log, "executing `"), 1u) << b_log;
  // The script complained of nothing: the run went well, nothing was set
  // aside (what binkd shows holds crashmail's own lines).
  EXPECT_FALSE(contains(read_file(w.file("b.out")), "fido-toss:"))
      << read_file(w.file("b.out"));
  const std::string vyx_log = read_file(w.file("node/Vyx.Log"));
  EXPECT_TRUE(contains(vyx_log, "1 bundle: 1 unpacked, 0 set aside, 0 not "
                                "unpacked.\n"))
      << vyx_log;
  EXPECT_TRUE(contains(vyx_log, "Vyx ended successfully.")) << vyx_log;
  // crashmail took every packet: nothing is left in the inbound, the
  // bundle neither.
  EXPECT_EQ(list_dir(w.file("b/inb")), std::vector<std::string>{});

  // Each echo message once in the area crashmail puts them in (none of
  // them is known to it), each netmail once; each bad message is answered
  // by one information netmail that names its subject.
  const std::vector<std::string> echo_area = msg_files(w.file("cm/msg/BAD"));
  const std::vector<std::string> netmail = msg_files(w.file("cm/msg/NETMAIL"));
  size_t bad = 0;
  for (const MessageFields& m : echoes) {
    const size_t at = m.text.find("Loopback message ");
    ASSERT_NE(at, std::string::npos);
    const std::string body = m.text.substr(at, m.text.find('\r', at) - at);
    EXPECT_EQ(holding(echo_area, body), 1u) << m.subject;
    const bool is_bad = m.subject.starts_with("Bad");
    bad += is_bad;
    EXPECT_EQ(holding(netmail, "Subject: " + m.subject + "\r"), is_bad ? 1u : 0u)
        << m.subject;
  }
  EXPECT_EQ(bad, 3u);
  EXPECT_EQ(echo_area.size(), echoes.size());
  for (const MessageFields& m : netmails)
    EXPECT_EQ(holding(netmail, m.text.substr(0, m.text.size() - 1)), 1u) << m.text;
  EXPECT_EQ(netmail.size(), netmails.size() + bad);
}

}  // namespace
}  // namespace vyx::testing
