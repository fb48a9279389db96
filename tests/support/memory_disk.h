// Test and fuzz support: a whole machine in memory behind the seam. Files
// and directories live in maps, so a run of the real code touches no disk
// and a fresh machine costs next to nothing: the fuzz targets make one per
// input. Open files keep their contents across a rename or a delete, as on
// a POSIX file system; a disk that fills up after N bytes can be asked for.
// The console, both clocks, the local zone and memory are CaptureEnv's;
// every call of the file system is the memory disk's own, so that none
// reaches the real machine beneath (one added to Env must be answered here
// too).
#ifndef TESTS_SUPPORT_MEMORY_DISK_H_
#define TESTS_SUPPORT_MEMORY_DISK_H_

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/env.h"
#include "tests/support/capture_env.h"

namespace vyx::testing {

class MemoryDisk : public CaptureEnv {
 public:
  struct Inode {
    std::string data;
    timespec mtime{};
    file_permissions permissions{0644, 0, 0};
    // Never the same for two inodes, as an inode number while both live.
    uint64_t serial = ++serials;
    static inline uint64_t serials = 0;
  };

  MemoryDisk();

  // Setting up and looking at the machine. Paths are relative to the
  // current directory, which always exists; "a//b/" is "a/b".
  void make_directory(const std::string& path);
  void put(const std::string& path, const std::string& bytes);
  bool is_file(const std::string& path) const;
  bool is_directory(const std::string& path) const;
  std::string contents(const std::string& path) const;  // "" when none
  // Names of the files directly in `dir`, sorted.
  std::vector<std::string> files_in(const std::string& dir) const;
  // Every file's path, sorted.
  std::vector<std::string> all_files() const;

  static std::string normal(const std::string& path);

  // Bytes new files (created, not appended to) may still take; below 0 no
  // limit. A write past it writes what fits and fails.
  long space_left = -1;

  // Env.
  std::unique_ptr<File> open_read(const std::string& path,
                                  std::string* err) override;
  std::unique_ptr<File> create_exclusive(const std::string& path,
                                         std::string* err) override;
  std::unique_ptr<File> open_append(const std::string& path,
                                    std::string* err) override;
  std::unique_ptr<File> open_update(const std::string& path,
                                    std::string* err) override;
  bool exists(const std::string& path) override;
  bool rename_noreplace(const std::string& from, const std::string& to,
                        std::string* err) override;
  bool rename_replace(const std::string& from, const std::string& to,
                      std::string* err) override;
  bool remove(const std::string& path, std::string* err) override;
  bool sync_file_system(const std::string& dir, std::string* err) override;
  bool list_regular_files(const std::string& dir,
                          std::vector<std::string>* names,
                          std::string* err) override;
  bool list_names(const std::string& dir, std::vector<std::string>* names,
                  std::string* err) override;
  bool get_mtime(const std::string& path, timespec* t) override;
  bool set_mtime(const std::string& path, const timespec& t,
                 std::string* err) override;
  bool get_permissions(const std::string& path, file_permissions* p,
                       std::string* err) override;
  bool set_permissions(const std::string& path, const file_permissions& p,
                       std::string* err) override;
  bool get_identity(const std::string& path, file_identity* id) override;
  // What the memory machine has none of: symbolic links, scratch files, a
  // working directory it can name, a limit of open files, locks (always
  // held, as only one run uses the disk).
  bool read_link(const std::string& path, std::string* target) override;
  std::unique_ptr<File> create_scratch_file(std::string* err) override;
  std::string current_directory() override;
  size_t open_file_limit() override;
  lock_status lock_exclusive(const std::string& path,
                             std::unique_ptr<File>* handle,
                             std::string* err) override;
  lock_status test_lock(const std::string& path, std::string* err) override;
  // At once, through sync_file_system.
  std::unique_ptr<PendingSync> start_sync_file_system(
      const std::string& dir, std::function<void()> then = {}) override;

 private:
  bool parent_exists(const std::string& normal_path) const;
  std::unique_ptr<File> create(const std::string& path, bool exclusive,
                               bool append, std::string* err);
  bool rename(const std::string& from, const std::string& to, bool replace,
              std::string* err);

  std::map<std::string, std::shared_ptr<Inode>> files_;
  std::set<std::string> directories_;
};

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_MEMORY_DISK_H_
