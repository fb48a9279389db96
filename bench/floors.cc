// Floors for bench/run.sh, in one process so that no process start counts:
//
//   floors read DIR     every *.pkt file of DIR is read in 65 500-byte
//                       blocks: each packet read once, nothing written;
//   floors copy DIR     every *.pkt file of DIR is copied in 65 500-byte
//                       blocks into a new file created beside it: each
//                       packet read and written once, into a new file;
//   floors replace DIR  the same, and each copy synced and renamed over its
//                       packet: the crash-safe replacement vyx makes for a
//                       packet whose rewritten copy differs from it, here
//                       for every packet and without reading a message.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "read") != 0 &&
                    std::strcmp(argv[1], "copy") != 0 &&
                    std::strcmp(argv[1], "replace") != 0)) {
    std::fprintf(stderr, "usage: floors read|copy|replace DIR\n");
    return 2;
  }
  const bool read_only = std::strcmp(argv[1], "read") == 0;
  const bool replace = std::strcmp(argv[1], "replace") == 0;
  const std::string dir = argv[2];
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return 1;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pkt") == 0) names.push_back(n);
  }
  closedir(d);
  static char buffer[65500];
  unsigned number = 0;
  for (const std::string& n : names) {
    const std::string path = dir + "/" + n;
    char temp_name[32];
    std::snprintf(temp_name, sizeof temp_name, "/%08X.Tmp", number++);
    const std::string temp = dir + temp_name;
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (read_only) {
      if (in < 0) return 1;
      for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0) return 1;
        if (got == 0) break;
      }
      if (close(in) != 0) return 1;
      continue;
    }
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (in < 0 || out < 0) return 1;
    for (;;) {
      ssize_t got = read(in, buffer, sizeof buffer);
      if (got < 0) return 1;
      if (got == 0) break;
      if (write(out, buffer, static_cast<size_t>(got)) != got) return 1;
    }
    if (replace && fsync(out) != 0) return 1;
    if (close(out) != 0 || close(in) != 0) return 1;
    if (replace && rename(temp.c_str(), path.c_str()) != 0) return 1;
  }
  return 0;
}
