// Bundles for bench/run.sh: every PER packets (*.pkt) of DIR, in the
// listing's order sorted by name, go into one ZIP bundle, deflated, as a
// mailer receives them ("%08x.mo0", "%08x.tu0", ...), and the packets are
// removed:
//
//   bundles DIR PER
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Collects the packet names of a directory, sorts them and walks the list in groups, writing one
// ZIP archive per group through libarchive. Each packet is read whole into memory and becomes one
// entry under its bare name. A failed archive write or unlink ends the run with status 1, so
// packets further down the list stay where they are.
int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[2]) < 1) {
    std::fprintf(stderr, "usage: bundles DIR PER\n");
    return 2;
  }
  const std::string dir = argv[1];
  const size_t per = static_cast<size_t>(std::atoi(argv[2]));
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return 1;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // The length test keeps the subtraction from wrapping on short names, and passes over a file
    // called just ".pkt".
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pkt") == 0) names.push_back(n);
  }
  closedir(d);
  // readdir promises no order; sorting makes the grouping repeatable.
  std::sort(names.begin(), names.end());
  static const char* const days[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
  for (size_t first = 0, k = 0; first < names.size(); first += per, ++k) {
    char name[32];
    // Bundle k = 9 becomes "/00000009.we1": 9 % 7 picks "we", 9 / 7 gives 1. The digit starts
    // again at 0 from k = 70, but the hex part still differs.
    std::snprintf(name, sizeof name, "/%08zx.%s%zu", k, days[k % 7], k / 7 % 10);
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, (dir + name).c_str()) != ARCHIVE_OK) {
      std::fprintf(stderr, "%s\n", archive_error_string(a));
      return 1;
    }
    // The last bundle may be smaller: 10 packets with PER 4 give 4, 4 and 2.
    for (size_t i = first; i < names.size() && i < first + per; ++i) {
      const std::string path = dir + "/" + names[i];
      std::ifstream in(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), {});
      struct archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, names[i].c_str());
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
      if (archive_write_header(a, e) != ARCHIVE_OK ||
          archive_write_data(a, bytes.data(), bytes.size()) !=
              static_cast<la_ssize_t>(bytes.size())) {
        std::fprintf(stderr, "%s\n", archive_error_string(a));
        return 1;
      }
      archive_entry_free(e);
      if (unlink(path.c_str()) != 0) return 1;
    }
    if (archive_write_close(a) != ARCHIVE_OK) return 1;
    archive_write_free(a);
  }
  return 0;
}
