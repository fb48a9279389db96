// Floors for bench/run.sh, in one process so that no process start counts:
//
//   floors read DIR     every *.pkt file of DIR is read in 65 500-byte
//                       blocks: each packet read once, nothing written;
//   floors copy DIR     every *.pkt file of DIR is copied in 65 500-byte
//                       blocks into a new file created beside it: each
//                       packet read and written once, into a new file;
//   floors durable DIR  the same, and then the copies synced to disk with
//                       one sync of the file system (as vyx syncs its
//                       files, many at a time), each renamed over its
//                       packet, and DIR synced after the last rename: the
//                       least a crash-safe rewrite of every packet costs
//                       (the replacement vyx makes for a packet whose
//                       rewritten copy differs from it, here for every
//                       packet and without reading a message). A sync of
//                       each copy on its own costs far more: about 1 ms a
//                       packet on the machine of docs/performance.md.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Mode { read, copy, durable };

bool read_all(int in) {
  static char buffer[65500];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
  }
}

bool copy_all(int in, int out) {
  static char buffer[65500];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    if (write(out, buffer, static_cast<size_t>(got)) != got) return false;
  }
}

// One packet: read, or copied under a temporary name.
bool one_packet(Mode mode, const std::string& path, const std::string& temp) {
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  if (mode == Mode::read) return read_all(in) && close(in) == 0;
  int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0 || !copy_all(in, out)) return false;
  return close(out) == 0 && close(in) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::read;
  if (argc == 3 && std::strcmp(argv[1], "copy") == 0) mode = Mode::copy;
  else if (argc == 3 && std::strcmp(argv[1], "durable") == 0) mode = Mode::durable;
  else if (argc != 3 || std::strcmp(argv[1], "read") != 0) {
    std::fprintf(stderr, "usage: floors read|copy|durable DIR\n");
    return 2;
  }
  const std::string dir = argv[2];
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return 1;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pkt") == 0) names.push_back(n);
  }
  closedir(d);
  std::vector<std::string> temps;
  for (const std::string& n : names) {
    char temp_name[32];
    std::snprintf(temp_name, sizeof temp_name, "/%08X.Tmp",
                  static_cast<unsigned>(temps.size()));
    temps.push_back(dir + temp_name);
    if (!one_packet(mode, dir + "/" + n, temps.back())) return 1;
  }
  if (mode != Mode::durable) return 0;
  // The copies on disk before any takes its packet's name; the renames
  // durable only once the directory holding them is.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0 || syncfs(dfd) != 0) return 1;
  for (size_t i = 0; i < names.size(); ++i)
    if (rename(temps[i].c_str(), (dir + "/" + names[i]).c_str()) != 0) return 1;
  if (fsync(dfd) != 0 || close(dfd) != 0) return 1;
  return 0;
}
