// Echo mail traffic for bench/run.sh, written here from the packet layout
// alone and apart from the project's own generator, so that the benchmark
// does not measure vyx only on mail shaped by the same hands as its tests:
//
//   traffic DIR --packets N --kib K [--defective PERCENT] [--seed S]
//
// N packets, each filled with messages until it holds K KiB (so a packet
// ends somewhat above K KiB), of echo mail in eight areas: 10 to 60 body
// lines, a tear line, an origin line and SEEN-BY lines of 20 to 120 nodes,
// then a PATH line; PERCENT of the messages (default 2, 0 for a clean
// inbound) carry one defect each, of eight kinds in turn. Dates are of the
// last two days. Prints "N packets, M messages, B bytes".
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// xorshift64*: the same numbers on every machine for the same seed.
struct Random {
  uint64_t s;
  uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 2685821657736338717ull;
  }
  // From lo to hi, both included.
  unsigned in(unsigned lo, unsigned hi) {
    return lo + static_cast<unsigned>(next() % (hi - lo + 1));
  }
};

const char* const areas[] = {"FIDO_SYSOP",    "FIDONEWS",     "R24_LOCAL",
                             "LINUX.GENERAL", "BBS_CARNIVAL", "NET_DEV",
                             "MODEMS",        "RETRO.COMPUTING"};
const char* const first_names[] = {"Anna",  "Bernd", "Carla", "Dieter",
                                   "Erika", "Frank", "Greta", "Hans",
                                   "Ines",  "Jonas", "Karin", "Lutz"};
const char* const last_names[] = {"Meier",  "Schulz", "Novak",  "Berger",
                                  "Keller", "Wolff",  "Brandt", "Kuhn"};
const char* const words[] = {
    "the",    "modem",  "packet", "node",   "echo",     "sysop",   "mail",
    "line",   "today",  "again",  "works",  "tosser",   "binkp",   "nodelist",
    "weekly", "from",   "with",   "about",  "question", "answer",  "zone",
    "net",    "hub",    "poll",   "outbound", "inbound", "thanks", "config",
    "it",     "is",     "not",    "but",    "when",     "we",      "you"};
const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <size_t N>
const char* pick(Random& r, const char* const (&list)[N]) {
  return list[r.next() % N];
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// The defects, one per defective message, in turn.
enum Defect {
  none,
  seen_by_too_long,  // one SEEN-BY line of more than 80 bytes
  bad_date,          // a month that does not exist
  no_origin,         // the origin line left out
  body_control,      // a BEL byte in a body line
  empty_from,        // no from-name
  long_subject,      // a subject of more than 71 bytes
  no_path,           // the PATH line left out
  empty_seen_by,     // a SEEN-BY line with no node
  defect_kinds
};

std::string name(Random& r) {
  return std::string(pick(r, first_names)) + " " + pick(r, last_names);
}

// The SEEN-BY lines of `count` nodes, sorted, each net given once per
// line, each line at most `limit` bytes long.
std::string seen_by(Random& r, unsigned count, size_t limit) {
  std::vector<std::pair<unsigned, unsigned>> nodes;
  while (nodes.size() < count) {
    std::pair<unsigned, unsigned> n{r.in(280, 299), r.in(1, 400)};
    if (std::find(nodes.begin(), nodes.end(), n) == nodes.end())
      nodes.push_back(n);
  }
  std::sort(nodes.begin(), nodes.end());
  std::string out, line = "SEEN-BY:";
  unsigned net = 0;
  for (const auto& [n, node] : nodes) {
    std::string entry = " ";
    if (n != net) entry += std::to_string(n) + "/";
    entry += std::to_string(node);
    if (line.size() + entry.size() > limit) {
      out += line + "\r";
      line = "SEEN-BY:";
      entry = " " + std::to_string(n) + "/" + std::to_string(node);
    }
    line += entry;
    net = n;
  }
  return out + line + "\r";
}

std::string message(Random& r, Defect d, time_t now) {
  const unsigned orig_net = r.in(280, 299), orig_node = r.in(1, 400);
  std::string m;
  put16(m, 2);
  put16(m, orig_node);
  put16(m, 5);
  put16(m, orig_net);
  put16(m, 280);
  put16(m, 0);  // attributes
  put16(m, 0);  // cost
  // The date field: 19 characters and a NUL, 20 bytes.
  time_t when = now - static_cast<time_t>(r.in(0, 2 * 86400));
  std::tm t{};
  gmtime_r(&when, &t);
  char date[21];
  std::snprintf(date, sizeof date, "%02d %s %02d  %02d:%02d:%02d", t.tm_mday,
                d == bad_date ? "Xyz" : months[t.tm_mon], t.tm_year % 100,
                t.tm_hour, t.tm_min, t.tm_sec);
  m.append(date, 20);
  m += "All";
  m += '\0';
  if (d != empty_from) m += name(r);
  m += '\0';
  if (d == long_subject)
    m += "A subject that goes on and on and on, far longer than any editor "
         "would allow it to be";
  else
    m += std::string("Re: ") + pick(r, words) + " " + pick(r, words);
  m += '\0';
  const char* area = pick(r, areas);
  m += std::string("AREA:") + area + "\r";
  char kludge[64];
  std::snprintf(kludge, sizeof kludge, "\x01MSGID: 2:%u/%u %08llx\r", orig_net,
                orig_node, static_cast<unsigned long long>(r.next() >> 32));
  m += kludge;
  const unsigned lines = r.in(10, 60);
  const unsigned broken = d == body_control ? r.in(0, lines - 1) : lines;
  for (unsigned i = 0; i < lines; ++i) {
    std::string line;
    const unsigned length = r.in(0, 76);
    while (line.size() < length) {
      if (!line.empty()) line += ' ';
      line += pick(r, words);
    }
    if (line.size() > 76) line.resize(76);
    if (i == broken) line += '\x07';
    m += line + "\r";
  }
  m += "--- BenchEdit 1.0\r";
  if (d != no_origin) {
    char origin[96];
    std::snprintf(origin, sizeof origin,
                  " * Origin: The %s BBS, somewhere (2:%u/%u)\r",
                  pick(r, last_names), orig_net, orig_node);
    m += origin;
  }
  m += seen_by(r, r.in(20, 120), d == seen_by_too_long ? 120 : 79);
  if (d == empty_seen_by) m += "SEEN-BY:\r";
  if (d != no_path) {
    char path[64];
    std::snprintf(path, sizeof path, "\x01PATH: %u/%u 280/1\r", orig_net,
                  orig_node);
    m += path;
  }
  m += '\0';
  return m;
}

std::string packet_header(Random& r, time_t now) {
  std::tm t{};
  gmtime_r(&now, &t);
  std::string h;
  const unsigned link = r.in(1, 400);
  put16(h, link);        // origin node
  put16(h, 5);           // destination node
  put16(h, t.tm_year + 1900);
  put16(h, t.tm_mon);
  put16(h, t.tm_mday);
  put16(h, t.tm_hour);
  put16(h, t.tm_min);
  put16(h, t.tm_sec);
  put16(h, 0);           // baud
  put16(h, 2);           // packet type
  put16(h, 281);         // origin net
  put16(h, 280);         // destination net
  h += static_cast<char>(0xFE);  // product code: not Vyx's mark
  h += '\0';             // serial number
  h.append(8, '\0');     // no password
  put16(h, 2);           // origin zone
  put16(h, 2);           // destination zone
  h.append(20, '\0');    // the rest of the 58 bytes
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: traffic DIR --packets N --kib K [--defective PERCENT]"
                 " [--seed S]\n");
    return 2;
  }
  const std::string dir = argv[1];
  unsigned long packets = 0, kib = 0, defective = 2, seed = 1;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const unsigned long value = std::strtoul(argv[i + 1], nullptr, 10);
    if (key == "--packets") packets = value;
    else if (key == "--kib") kib = value;
    else if (key == "--defective") defective = value;
    else if (key == "--seed") seed = value;
    else {
      std::fprintf(stderr, "traffic: unknown option %s\n", key.c_str());
      return 2;
    }
  }
  if (packets == 0 || kib == 0 || defective > 100) {
    std::fprintf(stderr, "traffic: --packets and --kib are needed\n");
    return 2;
  }
  mkdir(dir.c_str(), 0777);
  Random r{seed * 0x9E3779B97F4A7C15ull + 1};
  const time_t now = std::time(nullptr);
  unsigned long long messages = 0, bytes = 0, defect_count = 0;
  for (unsigned long p = 0; p < packets; ++p) {
    std::string pkt = packet_header(r, now);
    while (pkt.size() < kib * 1024) {
      Defect d = none;
      if (defective && r.in(1, 100 * 100) <= defective * 100)
        d = static_cast<Defect>(1 + defect_count++ % (defect_kinds - 1));
      pkt += message(r, d, now);
      ++messages;
    }
    put16(pkt, 0);
    char file[64];
    std::snprintf(file, sizeof file, "/%08lx.pkt", 0x10000000ul + p);
    FILE* f = std::fopen((dir + file).c_str(), "wb");
    if (!f || std::fwrite(pkt.data(), 1, pkt.size(), f) != pkt.size() ||
        std::fclose(f) != 0) {
      std::perror(file);
      return 1;
    }
    bytes += pkt.size();
  }
  std::printf("%lu packets, %llu messages, %llu bytes\n", packets, messages,
              bytes);
  return 0;
}
