// vyx-make-packets: writes an inbound of realistic FidoNet traffic for
// benchmarks and large tests: packets of echo mail as tossers pass it on
// (AREA line, MSGID, REPLY and PID or TZUTC kludges, body lines of 40 to 79
// characters with quotes now and then, tear line, origin line, sorted
// SEEN-BY lines of 20 to 200 nodes, PATH lines of the hubs on the way) mixed
// with net mail, and a chosen share of defective messages of every kind
// that a message can fail (see Defect). The output
// depends only on the options: the same seed and day give the same bytes.
//
//   vyx-make-packets DIR [--packets N] [--messages M] [--seed S]
//                        [--bad PER_MILLE] [--netmail PERCENT]
//                        [--today YYYY-MM-DD] [--mib SIZE]
//                        [--defects KIND,KIND...]
//
// --messages is per packet. --bad PER_MILLE of the echo messages are
// defective, taking the kinds of defect in turn (all of them, or those
// --defects names: see defect_names). --mib stops adding messages to the
// last packet once the inbound holds SIZE MiB (the packet count is then a
// most). Prints what it wrote.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/calendar_names.h"
#include "common/little_endian.h"
#include "tools/random.h"

namespace {

using vyx::append_le16;

using vyx::tools::Random;

const char* const first_names[] = {
    "Jane",  "John",   "Anna",   "Pieter", "Maria", "Erik",   "Olga",
    "Mike",  "Sven",   "Ingrid", "Tom",    "Ruth",  "Karel",  "Bjorn",
    "Elena", "Marco",  "Paul",   "Nadia",  "Frank", "Agnes"};
const char* const last_names[] = {
    "Doe",     "Smith",  "Jansen", "de Vries", "Novak",  "Larsen",
    "Petrov",  "Miller", "Berg",   "Hansen",   "Weber",  "Rossi",
    "Kowalski", "Dubois", "Schmidt", "Olsen",   "Fischer", "Meyer"};
const char* const words[] = {
    "the",     "mail",    "node",    "packet",   "echo",    "message",
    "system",  "modem",   "tosser",  "bbs",      "sysop",   "point",
    "network", "file",    "archive", "nodelist", "weekend", "update",
    "today",   "really",  "think",   "about",    "which",   "version",
    "works",   "better",  "than",    "before",   "again",   "question",
    "answer",  "thanks",  "hello",   "regards",  "problem", "running",
    "linux",   "config",  "binkley", "poll",     "route",   "crash",
    "hold",    "direct",  "zone",    "net",      "uplink",  "downlink"};
const char* const areas[] = {"FIDO_SYSOP",    "FIDONEWS",       "R24_LOCAL",
                             "LINUX.GENERAL", "BBS_CARNIVAL",   "NET_DEV",
                             "MODEMS",        "RETRO.COMPUTING"};

// The kinds of defect a bad message carries, one each; the bad messages
// take them in turn. Each is made so that, with every check on, it fails
// exactly one check in any area (the limits it breaks lie beyond the widest
// a configuration allows for them).
enum Defect {
  from_too_long,         // From name field too long.
  from_illegal,          // From name field has illegal character.
  to_empty,              // To name field empty.
  subject_too_long,      // Subject field too long.
  subject_empty,         // Subject field empty.
  date_format,           // Date field format not valid.
  date_future,           // Date too far in future.
  date_old,              // Date too far in past (not where Date.Old is 0).
  body_illegal,          // Message text has illegal character.
  no_origin,             // No ORIGIN line.
  origin_too_long,       // ORIGIN line too long.
  origin_no_zone,        // Zone missing on ORIGIN line.
  two_origins,           // Too many ORIGIN lines.
  no_seen_by,            // No SEEN-BY lines (and so PATH out of sequence).
  seen_by_invalid,       // SEEN-BY line not valid.
  seen_by_too_long,      // SEEN-BY line too long.
  seen_by_hidden,        // SEEN-BY line hidden.
  too_many_seen_by,      // Too many SEEN-BY lines.
  no_path,               // No PATH lines.
  path_invalid,          // PATH line not valid.
  path_out_of_sequence,  // PATH line out of sequence.
  too_long,              // Message header and text too long.
  defect_kinds
};

const char* const defect_names[defect_kinds] = {
    "from_too_long",    "from_illegal",     "to_empty",
    "subject_too_long", "subject_empty",    "date_format",
    "date_future",      "date_old",         "body_illegal",
    "no_origin",        "origin_too_long",  "origin_no_zone",
    "two_origins",      "no_seen_by",       "seen_by_invalid",
    "seen_by_too_long", "seen_by_hidden",   "too_many_seen_by",
    "no_path",          "path_invalid",     "path_out_of_sequence",
    "too_long"};

struct Options {
  std::string dir;
  unsigned packets = 64;
  unsigned messages = 560;
  uint64_t seed = 1;
  unsigned bad_per_mille = 20;
  unsigned netmail_percent = 5;
  std::tm today{};
  double mib = 0;
  std::vector<int> defects;  // the kinds the bad messages take in turn
};

std::string packet_header(unsigned orig_net, unsigned orig_node,
                          const std::tm& t) {
  std::string b;
  append_le16(b, orig_node);
  append_le16(b, 5);  // to the example node 2:280/5
  append_le16(b, t.tm_year + 1900);
  append_le16(b, t.tm_mon);
  append_le16(b, t.tm_mday);
  append_le16(b, 12), append_le16(b, 0), append_le16(b, 0);
  append_le16(b, 0);  // baud
  append_le16(b, 2);  // packet type
  append_le16(b, orig_net);
  append_le16(b, 280);
  b += static_cast<char>(0xFE);  // product code of "some other program"
  b += '\1';
  b.append("PASSWD\0\0", 8);
  append_le16(b, 2), append_le16(b, 2);
  b.append(20, '\0');
  return b;
}

// A date `days` from today (negative: in the past), at a random time.
std::string date_text(std::tm t, int days, Random& r) {
  time_t s = std::mktime(&t) + static_cast<time_t>(days) * 86400;
  std::tm d{};
  localtime_r(&s, &d);
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02u:%02u:%02u", d.tm_mday,
                vyx::month_abbreviations[d.tm_mon], d.tm_year % 100,
                r.below(24), r.below(60), r.below(60));
  return text;
}

std::string sentence(Random& r, unsigned min_len, unsigned max_len) {
  unsigned target = r.between(min_len, max_len);
  std::string line;
  while (line.size() < target) {
    if (!line.empty()) line += ' ';
    line += r.pick(words);
  }
  if (line.size() > max_len) line.resize(max_len);
  while (line.size() < min_len) line += '.';
  return line;
}

// Lines of 2D net/node lists as tossers write them: "PREFIX" and then the
// nodes in order, a net written once per run of its nodes, each line at
// most `max_line` bytes.
std::string node_lines(const std::string& prefix,
                       const std::vector<std::pair<unsigned, unsigned>>& nodes,
                       size_t max_line) {
  std::string out, line;
  unsigned last_net = 0;
  for (auto [nt, nd] : nodes) {
    std::string item = nt == last_net ? std::to_string(nd)
                                      : std::to_string(nt) + "/" + std::to_string(nd);
    if (!line.empty() && line.size() + 1 + item.size() > max_line) {
      out += line + "\r";
      line.clear();
      item = std::to_string(nt) + "/" + std::to_string(nd);
    }
    line += line.empty() ? prefix + " " + item : " " + item;
    last_net = nt;
  }
  return out + line + "\r";
}

// n distinct nodes sorted by net and node.
std::vector<std::pair<unsigned, unsigned>> sorted_nodes(Random& r, unsigned n) {
  std::vector<std::pair<unsigned, unsigned>> nodes;
  unsigned net = 100;
  while (nodes.size() < n) {
    net += r.between(1, 40);
    unsigned node = 0;
    for (unsigned k = r.between(1, 12); k > 0 && nodes.size() < n; --k) {
      node += r.between(1, 300);
      nodes.push_back({net, node});
    }
  }
  return nodes;
}

struct Sender {
  unsigned net, node;
};

std::string full_name(Random& r) {
  return std::string(r.pick(first_names)) + " " + r.pick(last_names);
}

std::string echo_message(Random& r, const Options& o, const Sender& s,
                         int defect) {
  std::string from = full_name(r);
  std::string to = r.below(3) == 0 ? full_name(r) : "All";
  std::string subject = sentence(r, 8, 40);
  if (r.below(4) == 0) subject = "Re: " + subject;
  std::string date = date_text(o.today, -static_cast<int>(r.below(5)), r);
  switch (defect) {
    case from_too_long: from = "A name far longer than the field it is in"; break;
    case from_illegal: from[1] = '\x07'; break;
    case to_empty: to.clear(); break;
    case subject_too_long: subject = sentence(r, 80, 90); break;
    case subject_empty: subject.clear(); break;
    case date_format: date = "32 Foo 99  12:00"; break;
    case date_future: date = date_text(o.today, 10, r); break;
    // Beyond the largest Date.Old there is.
    case date_old: date = date_text(o.today, -400, r); break;
    default: break;
  }

  char address[32];
  std::snprintf(address, sizeof address, "2:%u/%u", s.net, s.node);
  std::string text = std::string("AREA:") + r.pick(areas) + "\r";
  char kludge[96];
  std::snprintf(kludge, sizeof kludge, "\x01MSGID: %s %08llx\r", address,
                static_cast<unsigned long long>(r.next() & 0xFFFFFFFF));
  text += kludge;
  if (subject.compare(0, 4, "Re: ") == 0) {
    std::snprintf(kludge, sizeof kludge, "\x01REPLY: 2:%u/%u %08llx\r",
                  r.between(280, 299), r.between(1, 400),
                  static_cast<unsigned long long>(r.next() & 0xFFFFFFFF));
    text += kludge;
  }
  text += r.below(2) ? "\x01PID: GenEdit 1.0\r" : "\x01TZUTC: 0100\r";
  // Past the largest Message.Length there is.
  // A message too long for any Message.Length (60 000 at most) that still
  // fits the reader's buffer.
  const unsigned lines = defect == too_long ? 100000 : r.between(8, 36);
  const std::string initials = {from[0], from[from.find(' ') + 1]};
  for (unsigned i = 0; i < lines && text.size() < 60500; ++i) {
    std::string line = sentence(r, 40, 79);
    // Now and then a quote of the message answered.
    if (i < 3 && r.below(4) == 0) line = " " + initials + "> " + sentence(r, 36, 70);
    if (defect == body_illegal && i == 4) line[10] = '\x07';
    text += line + "\r";
    if (r.below(6) == 0) text += "\r";
  }
  text += "\r--- GenEdit 1.0\r";
  std::string origin_at = address;
  if (defect == origin_no_zone) origin_at.erase(0, origin_at.find(':') + 1);
  std::string origin = sentence(r, 10, 40);
  if (defect == origin_too_long) origin = sentence(r, 300, 320);
  if (defect != no_origin)
    text += " * Origin: " + origin + " (" + origin_at + ")\r";
  // A line between them, so that the second is not out of sequence.
  if (defect == two_origins)
    text += "Forwarded\r * Origin: " + sentence(r, 10, 40) + " (" + origin_at +
            ")\r";

  // SEEN-BY: at most 200 nodes, or past the largest Seen_By.Max_Nodes.
  std::string seen_by;
  if (defect != no_seen_by) {
    unsigned n = defect == too_many_seen_by   ? 2100
                 : defect == seen_by_too_long ? 200
                                              : r.between(20, 200);
    seen_by = node_lines("SEEN-BY:", sorted_nodes(r, n), 79);
    // The first four lines made one, past the largest Seen_By.Max_Len.
    if (defect == seen_by_too_long)
      for (int k = 0; k < 3; ++k) seen_by.replace(seen_by.find("\rSEEN-BY:"), 9, "");
    // The last line hidden.
    if (defect == seen_by_hidden)
      seen_by.insert(seen_by.rfind("SEEN-BY:"), "\x01");
    // A node that is no number.
    if (defect == seen_by_invalid) seen_by[seen_by.find('/') + 1] = 'x';
  }
  // PATH: the sender, the hubs on the way, and the uplink 280/10.
  std::vector<std::pair<unsigned, unsigned>> hops = {{s.net, s.node}};
  for (unsigned k = r.below(4); k > 0; --k)
    hops.push_back({r.between(100, 999), r.between(1, 400)});
  hops.push_back({280, 10});
  std::string path = node_lines("\x01PATH:", hops, 79);
  if (defect == path_invalid) path.insert(path.find('\r'), " 280/");

  if (defect == path_out_of_sequence)
    text += seen_by + "Routed by hand\r" + path;
  else if (defect == no_path)
    text += seen_by;
  else
    text += seen_by + path;

  std::string m;
  append_le16(m, 2), append_le16(m, s.node), append_le16(m, 5);
  append_le16(m, s.net), append_le16(m, 280);
  append_le16(m, 0), append_le16(m, 0);
  m += date + '\0' + to + '\0' + from + '\0' + subject + '\0' + text + '\0';
  return m;
}

std::string net_message(Random& r, const Options& o, const Sender& s) {
  std::string text;
  char kludge[96];
  std::snprintf(kludge, sizeof kludge, "\x01INTL 2:280/5 2:%u/%u\r", s.net,
                s.node);
  text += kludge;
  std::snprintf(kludge, sizeof kludge, "\x01MSGID: 2:%u/%u %08llx\r", s.net,
                s.node, static_cast<unsigned long long>(r.next() & 0xFFFFFFFF));
  text += kludge;
  for (unsigned i = r.between(3, 12); i > 0; --i)
    text += sentence(r, 40, 79) + "\r";
  text += "\r--- GenEdit 1.0\r";
  std::string m;
  append_le16(m, 2), append_le16(m, s.node), append_le16(m, 5);
  append_le16(m, s.net), append_le16(m, 280);
  append_le16(m, 1), append_le16(m, 0);
  m += date_text(o.today, 0, r) + '\0' + "Example Sysop" + '\0' +
       full_name(r) + '\0' + sentence(r, 8, 40) + '\0' + text + '\0';
  return m;
}

// "a,b,c" of defect names; false for an unknown one.
bool parse_defects(const char* list, std::vector<int>* out) {
  out->clear();
  std::string s = list;
  size_t at = 0;
  while (at <= s.size()) {
    size_t comma = s.find(',', at);
    std::string name = s.substr(at, comma == std::string::npos ? std::string::npos
                                                               : comma - at);
    int found = -1;
    for (int k = 0; k < defect_kinds; ++k)
      if (name == defect_names[k]) found = k;
    if (found < 0) return false;
    out->push_back(found);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return !out->empty();
}

bool parse_day(const char* s, std::tm* t) {
  int y, m, d;
  if (std::sscanf(s, "%d-%d-%d", &y, &m, &d) != 3) return false;
  *t = std::tm{};
  t->tm_year = y - 1900, t->tm_mon = m - 1, t->tm_mday = d, t->tm_hour = 12;
  t->tm_isdst = -1;
  return std::mktime(t) != static_cast<time_t>(-1);
}

int usage() {
  std::fprintf(stderr,
               "usage: vyx-make-packets DIR [--packets N] [--messages M] "
               "[--seed S] [--bad PER_MILLE] [--netmail PERCENT] "
               "[--today YYYY-MM-DD] [--mib SIZE] [--defects KIND,...]\n"
               "kinds:");
  for (const char* name : defect_names) std::fprintf(stderr, " %s", name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  time_t now = std::time(nullptr);
  localtime_r(&now, &o.today);
  o.today.tm_hour = 12, o.today.tm_min = 0, o.today.tm_sec = 0;
  if (argc < 2) return usage();
  o.dir = argv[1];
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return usage();
    std::string k = argv[i];
    const char* v = argv[i + 1];
    if (k == "--packets") o.packets = static_cast<unsigned>(std::atoi(v));
    else if (k == "--messages") o.messages = static_cast<unsigned>(std::atoi(v));
    else if (k == "--seed") o.seed = std::strtoull(v, nullptr, 10);
    else if (k == "--bad") o.bad_per_mille = static_cast<unsigned>(std::atoi(v));
    else if (k == "--netmail") o.netmail_percent = static_cast<unsigned>(std::atoi(v));
    else if (k == "--mib") o.mib = std::atof(v);
    else if (k == "--defects") {
      if (!parse_defects(v, &o.defects)) return usage();
    }
    else if (k == "--today") {
      if (!parse_day(v, &o.today)) return usage();
    } else return usage();
  }

  if (o.defects.empty())
    for (int k = 0; k < defect_kinds; ++k) o.defects.push_back(k);
  Random r{o.seed};
  std::vector<Sender> senders;
  for (unsigned i = 0; i < 40; ++i) senders.push_back({r.between(280, 299), r.between(1, 400)});

  uint64_t total = 0, limit = static_cast<uint64_t>(o.mib * 1048576.0);
  unsigned written = 0, messages = 0, bad = 0, net = 0, defect = 0;
  for (unsigned p = 0; p < o.packets && (limit == 0 || total < limit); ++p) {
    const Sender& uplink = senders[r.below(static_cast<unsigned>(senders.size()))];
    std::string b = packet_header(uplink.net, uplink.node, o.today);
    for (unsigned i = 0; i < o.messages; ++i) {
      if (limit && total + b.size() >= limit) break;
      const Sender& s = senders[r.below(static_cast<unsigned>(senders.size()))];
      if (r.below(100) < o.netmail_percent) {
        b += net_message(r, o, s);
        ++net;
      } else if (r.below(1000) < o.bad_per_mille) {
        b += echo_message(r, o, s, o.defects[defect++ % o.defects.size()]);
        ++bad;
      } else {
        b += echo_message(r, o, s, -1);
      }
      ++messages;
    }
    b.append(2, '\0');
    char name[32];
    std::snprintf(name, sizeof name, "/%08X.pkt",
                  static_cast<unsigned>((o.seed * 0x10000 + p) & 0xFFFFFFFF));
    std::string path = o.dir + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size() ||
        std::fclose(f) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    total += b.size();
    ++written;
  }
  std::printf("%u packets, %u messages (%u net mail, %u defective), %llu bytes\n",
              written, messages, net, bad,
              static_cast<unsigned long long>(total));
  return 0;
}
