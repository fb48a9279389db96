// Test support: tossing a packet with crashmail.
#include "tests/support/crashmail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/process.h"

namespace vyx::testing {
namespace {

// A minimal node 2:280/5 with no area of its own: echo mail goes to BAD,
// net mail to NETMAIL, each message a numbered *.msg file. W is the
// scratch directory.
const char* const settings =
    "SYSOP \"Peer Check\"\n"
    "LOGFILE \"W/cm.log\"\n"
    "LOGLEVEL 6\n"
    "DUPEFILE \"W/dupes\" 2000\n"
    "DUPEMODE IGNORE\n"
    "LOOPMODE IGNORE\n"
    "DEFAULTZONE 2\n"
    "INBOUND \"W/inb\"\n"
    "OUTBOUND \"W/outb\"\n"
    "TEMPDIR \"W/tmp\"\n"
    "CREATEPKTDIR \"W/tmp\"\n"
    "PACKETDIR \"W/pkt\"\n"
    "STATSFILE \"W/stats\"\n"
    "NOROUTE\n"
    "AKA 2:280/5\n"
    "NETMAIL \"NETMAIL\" 2:280/5 MSG \"W/msg/NETMAIL\"\n"
    "AREA \"BAD\" 2:280/5 MSG \"W/msg/BAD\"\n"
    "AREA \"DEFAULT\" 2:280/5 MSG \"W/msg/%a\"\n";

// Puts `dir` in place of the W that follows an opening quote, so with /tmp/x the entry "W/cm.log"
// becomes "/tmp/x/cm.log"; a W anywhere else stays.
std::string with_dir(std::string s, const std::string& dir) {
  const std::string from = "\"W/", to = "\"" + dir + "/";
  // The search resumes after the inserted text, so a `dir` that itself holds the pattern cannot
  // make the loop run forever.
  for (size_t at = s.find(from); at != std::string::npos;
       at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

// The full path of the first executable crashmail, with the directories of PATH tried before the
// two fixed ones; empty when there is none.
std::string crashmail_binary() {
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path ? path : "") + ":/usr/bin:/usr/local/bin";
  // `<=` lets `at` reach the end of the string; after the last entry `at` is size + 1, which ends
  // the loop.
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string file = dirs.substr(at, end - at) + "/crashmail";
    // Empty and relative entries are passed over, so the path found does not depend on the working
    // directory.
    if (end > at && file[0] == '/' && ::access(file.c_str(), X_OK) == 0)
      return file;
    at = end + 1;
  }
  return "";
}

// `dir` must exist already, since mkdir makes one level only. The names match the directories in
// `settings`.
std::string make_crashmail_node(const std::string& dir) {
  for (const char* d : {"inb", "outb", "tmp", "msg", "pkt"})
    ::mkdir((dir + "/" + d).c_str(), 0777);
  const std::string prefs = dir + "/crashmail.prefs";
  write_file(prefs, with_dir(settings, dir));
  return prefs;
}

Toss toss_with_crashmail(const std::string& packet) {
  TempDir w;
  const std::string prefs = make_crashmail_node(w.path());
  write_file(w.file("inb/0000e001.pkt"), packet);
  run_program({crashmail_binary(), "SETTINGS", prefs, "TOSSDIR", w.file("inb"),
               "NOSECURITY"},
              w.path());

  Toss t;
  t.log = read_file(w.file("cm.log"));
  // Each line: a severity mark, a blank, "dd-Mon-yy hh:mm:ss", a blank, the
  // text. "!" marks what went wrong.
  for (size_t at = 0; at < t.log.size();) {
    size_t end = t.log.find('\n', at);
    if (end == std::string::npos) end = t.log.size();
    std::string line = t.log.substr(at, end - at);
    // Moved on before the tests below, so that their `continue` goes to the next line.
    at = end + 1;
    // 21 = mark 1 + blank 1 + date and time 18 + blank 1.
    std::string text = line.size() > 21 ? line.substr(21) : line;
    if (line.starts_with("! ")) {
      if (text.starts_with("Unknown area ")) continue;
      // The renaming is reported through `set_aside` instead.
      if (text.starts_with("Renaming ") && text.ends_with(" to .bad")) continue;
      t.faults.push_back(text);
    }
    size_t n = text.find("Read messages:");
    // 14 is the length of "Read messages:"; atoi skips the blanks after it. The last such line
    // wins.
    if (n != std::string::npos) t.read = std::atoi(text.c_str() + n + 14);
  }
  t.set_aside = ::access(w.file("inb/0000e001.pkt.bad").c_str(), F_OK) == 0;
  return t;
}

}  // namespace vyx::testing
