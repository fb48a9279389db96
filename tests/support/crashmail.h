// Test support: Debian's crashmail, a tosser no one here wrote, as a second
// reader of the packets vyx leaves in the inbound. It reads a packet as a
// peer's tosser would and logs every structural fault it meets; it exits 0
// either way, so what it found is read from its log.
#ifndef TESTS_SUPPORT_CRASHMAIL_H_
#define TESTS_SUPPORT_CRASHMAIL_H_

#include <string>
#include <vector>

namespace vyx::testing {

// What one toss of one packet showed.
struct Toss {
  int read = -1;  // its count of messages read; -1 when it logged none
  // Every line it logged as a fault, time stamp cut, in order; an echo area
  // it does not know (every area here) is not a fault, and the line saying
  // that it renamed the packet is `set_aside` instead.
  std::vector<std::string> faults;
  bool set_aside = false;  // it gave the packet the .bad name
  std::string log;         // its whole log, for failure messages

  bool clean() const { return faults.empty() && !set_aside && read >= 0; }
  bool operator==(const Toss& o) const {
    return read == o.read && faults == o.faults && set_aside == o.set_aside;
  }
};

// The installed crashmail (on the PATH, or in /usr/bin or /usr/local/bin),
// or "" when there is none.
std::string crashmail_binary();

// Makes a crashmail node 2:280/5 in the directory `dir` (its settings, its
// inbound "inb", its areas under "msg": every echo message in BAD, each a
// *.msg file, every netmail in NETMAIL) and returns the settings file's
// path, for crashmail's SETTINGS.
std::string make_crashmail_node(const std::string& dir);

// Tosses `packet` with crashmail in a scratch set-up of its own. It takes
// only 8.3 names ending in .pkt and moves what it tosses, so it is given a
// copy under such a name.
Toss toss_with_crashmail(const std::string& packet);

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_CRASHMAIL_H_
