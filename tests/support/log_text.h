// Test support: the log lines of a bad message as the operator reads them,
// written out from their parts, the lines of a packet set aside, the
// summary, and the part of a log one packet wrote.
#ifndef TESTS_SUPPORT_LOG_TEXT_H_
#define TESTS_SUPPORT_LOG_TEXT_H_

#include <cstdio>
#include <string>
#include <vector>

namespace vyx::testing {

// An offset in hexadecimal as the log shows it beside the decimal one.
inline std::string hex_of(size_t n) {
  char b[24];
  std::snprintf(b, sizeof b, "%zX", n);
  return b;
}

// A line offset as the reasons show it: four hexadecimal digits.
inline std::string hex4(size_t n) {
  char b[24];
  std::snprintf(b, sizeof b, "%04zX", n);
  return b;
}

// The lines of the packet `name` of the inbound, damaged at `offset` for
// the reason `why` and set aside under its .Bad name.
inline std::string grunged_at(const std::string& name, size_t offset,
                              const std::string& why) {
  std::string bad = name.substr(0, name.rfind('.')) + ".Bad";
  std::string s = "\nPacket  \"inbound/";
  s += name;
  s += "\" is grunged at offset ";
  s += std::to_string(offset);
  s += " (0x";
  s += hex_of(offset);
  s += ").\n  ";
  s += why;
  s += "\nRenamed to \"inbound/";
  s += bad;
  s += "\".\n";
  return s;
}

// The first lines of a successful run's summary, with their plurals.
inline std::string summary(unsigned messages, unsigned bad, unsigned packets) {
  return "\nVyx ended successfully.\n" + std::to_string(messages) + " message" +
         (messages == 1 ? "" : "s") + " (" + std::to_string(bad) + " bad) in " +
         std::to_string(packets) + " packet" + (packets == 1 ? "" : "s") + ".";
}

// One bad message's lines: the sender's address text ("2:200/7.0" or
// "(no address)"), where the message begins in its packet, what was done
// and the reasons.
struct Problem {
  unsigned number = 0;  // in its packet, from 1
  std::string sender;
  size_t offset = 0;
  bool informed = false;
  bool kill_sent = false;
  bool saved = false;
  std::string from, area;
  std::string to, date, subject;  // shown from level 3 on
  std::vector<std::string> reasons;
  // Why the sender was not informed: the line after the one that says
  // what was done, when not empty.
  std::string not_informed = {};
};

// A name as the log pads and cuts it to 35 bytes.
inline std::string name_column(const std::string& name) {
  std::string s = name.substr(0, 35);
  s.resize(35, ' ');
  return s;
}

// The lines the message leaves in a log of `level` 2 or more.
inline std::string problem_block(const Problem& p, int level) {
  std::string s = "\nProblem with message " + std::to_string(p.number) +
                  " from " + p.sender + " at offset " +
                  std::to_string(p.offset) + " (0x" + hex_of(p.offset) +
                  "):\n  (Sender " + (p.informed ? "" : "not ") + "informed" +
                  (p.kill_sent ? " (kill sent)" : "") +
                  ", message not deleted, copy " + (p.saved ? "" : "not ") +
                  "saved.)\n";
  if (!p.not_informed.empty()) {
    s += "  Not informed:  ";
    s += p.not_informed;
    s += ".\n";
  }
  s += "  From:  ";
  s += name_column(p.from);
  s += "  Area:  ";
  s += p.area;
  s += "\n";
  if (level >= 3)
    s += "    To:  " + name_column(p.to) + "  Date:  " + p.date +
         "\n    Re:  " + p.subject + "\n";
  s += "  Reasons failed:\n";
  for (size_t i = 0; i < p.reasons.size(); ++i)
    s += "    " + std::to_string(i + 1) + ")  " + p.reasons[i] + "\n";
  return s;
}

// What the log holds for the packet `name` of the inbound: from its
// "Processing" line up to the next packet's first line or the summary.
inline std::string packet_section(const std::string& log,
                                  const std::string& name) {
  const std::string start = "\nProcessing \"inbound/" + name + "\"";
  size_t from = log.find(start);
  if (from == std::string::npos) return "(no section for " + name + ")";
  size_t to = log.size();
  for (const char* next : {"\nProcessing \"", "\nSkipping \"", "\nVyx ended "}) {
    size_t at = log.find(next, from + 1);
    if (at != std::string::npos && at < to) to = at;
  }
  return log.substr(from, to - from);
}

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_LOG_TEXT_H_
