// The one seam between the programs and the machine: files, directories,
// the console, the clocks and the local time zone. Production code uses
// PosixEnv; the trial and the tests wrap it (EnvWrapper, in
// common/env_wrapper.h, which a new virtual here must forward too) to keep
// a trial's changes apart, or to inject a full disk, a failed rename or a
// crash point without touching the real machine.
//
// Every call that can fail reports the system's error text through `err`
// (when not null), so callers can name the cause in the log. Memory that
// cannot be had is no such failure: it throws std::bad_alloc, as everywhere
// in the program, but for the blocks of allocate_zeroed.
#ifndef COMMON_ENV_H_
#define COMMON_ENV_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vyx {

// What tells a file apart from another under the same name: a file
// replaced or changed since has another. Only regular files have one.
struct file_identity {
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  bool operator==(const file_identity&) const = default;
};

// An open file. Reads and writes are raw bytes; there is no text mode.
class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes; returns the number read (0 at end), or -1 on error.
  virtual long read(void* data, size_t n, std::string* err) = 0;
  // Writes all n bytes or fails.
  virtual bool write(const void* data, size_t n, std::string* err) = 0;
  // Writes all n bytes at `offset` of a file opened for update, leaving the
  // rest of the file as it is.
  virtual bool write_at(uint64_t offset, const void* data, size_t n,
                        std::string* err) = 0;
  // Pushes written data to stable storage (fsync).
  virtual bool sync(std::string* err) = 0;
  // Closes the file; later calls fail. The destructor closes silently.
  virtual bool close(std::string* err) = 0;
  // Size in bytes, or -1 when it cannot be told.
  virtual int64_t size() = 0;
  // Moves where the next read starts to `offset` bytes from the file's
  // start, for readers that look at a file out of order (an archive's
  // directory at its end). This default: files cannot be read out of order.
  virtual bool seek(uint64_t offset, std::string* err);
  // The time of last change the file had when it was opened, where that
  // was seen then; this default: it was not.
  virtual bool modified_time(timespec* t);
  // Gives back the disk space of `n` bytes at `offset`, which then read as
  // zeros; the size stays. This default: the space stays taken.
  virtual void release(uint64_t offset, uint64_t n);
  // The identity of the open file itself, whatever name it has now (see
  // file_identity); this default: it cannot be told.
  virtual bool identity(file_identity* id);
};

// A sync of a file system that may still be under way (see
// Env::start_sync_file_system).
class PendingSync {
 public:
  // Waits for the sync when nobody did.
  virtual ~PendingSync() = default;
  // Waits until the sync is over; false, with the reason, when it failed.
  // Only the first call waits; later ones give the same answer.
  virtual bool wait(std::string* err) = 0;
};

enum class Console { out, err };

// What lock_exclusive found.
enum class lock_status {
  held,   // the lock is ours while the handle lives
  busy,   // another process holds it
  failed  // it could not be taken (the reason in err)
};

// Who may read and write a file: its permission bits, owner and group.
struct file_permissions {
  uint32_t mode = 0;  // the permission bits (07777 at most)
  uint32_t owner = 0;
  uint32_t group = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // Files.
  // Opens an existing regular file for reading. Anything else under the
  // name (a directory, a FIFO, a device) is refused at once, never waited
  // for: "Is a directory", else "Not a regular file".
  virtual std::unique_ptr<File> open_read(const std::string& path,
                                          std::string* err) = 0;
  // Creates a new file; fails (EEXIST) when the name is taken, so two
  // processes can never write the same new file.
  virtual std::unique_ptr<File> create_exclusive(const std::string& path,
                                                 std::string* err) = 0;
  // Opens a regular file for appending, creating it when it is missing;
  // anything else is refused as open_read refuses it.
  virtual std::unique_ptr<File> open_append(const std::string& path,
                                            std::string* err) = 0;
  // A new file to read and write, at any offset, that has no name and that
  // only this process can use (mode 0600), in the directory for temporary
  // files ($TMPDIR, else /tmp): the system removes it when it is closed,
  // however the process ends. This default: there is none to be had.
  virtual std::unique_ptr<File> create_scratch_file(std::string* err);
  // Opens an existing file for writing in place: nothing is created or cut.
  // Only a regular file under this one name qualifies, not a symbolic link
  // nor a file with other hard links, whose other names would change too;
  // and only one whose time of last change the process may set (its own).
  virtual std::unique_ptr<File> open_update(const std::string& path,
                                            std::string* err) = 0;
  // Whether the name is taken, by anything (a symbolic link that leads
  // nowhere too).
  virtual bool exists(const std::string& path) = 0;
  // What the symbolic link `path` holds, as written in it; false when the
  // name is no symbolic link. This default: the machine has none.
  virtual bool read_link(const std::string& path, std::string* target);
  // Renames without ever replacing an existing target.
  virtual bool rename_noreplace(const std::string& from, const std::string& to,
                                std::string* err) = 0;
  // Renames, atomically replacing an existing target.
  virtual bool rename_replace(const std::string& from, const std::string& to,
                              std::string* err) = 0;
  virtual bool remove(const std::string& path, std::string* err) = 0;
  // Pushes everything written to the file system that holds `dir` to
  // stable storage at once (syncfs): one flush for many files.
  virtual bool sync_file_system(const std::string& dir, std::string* err) = 0;
  // sync_file_system, but the caller goes on while the disk works: what was
  // written before the call is on stable storage once wait() says so. When
  // the sync succeeded, `then` (if any) runs after it, alongside the caller
  // too: it may only use what the caller leaves alone until wait() returns,
  // and must not throw where it runs on a thread of its own. This default
  // syncs, and runs `then`, before it returns.
  virtual std::unique_ptr<PendingSync> start_sync_file_system(
      const std::string& dir, std::function<void()> then = {});
  // Names (not paths) of the regular files in a directory, in the order the
  // directory listing gives them. False when the directory cannot be read,
  // or its listing fails part-way.
  virtual bool list_regular_files(const std::string& dir,
                                  std::vector<std::string>* names,
                                  std::string* err) = 0;
  // Names of every entry of a directory, whatever it is, but "." and "..";
  // false as for list_regular_files.
  virtual bool list_names(const std::string& dir,
                          std::vector<std::string>* names,
                          std::string* err) = 0;
  // Time of last change, with sub-second precision where the file system
  // keeps it.
  virtual bool get_mtime(const std::string& path, timespec* t) = 0;
  virtual bool set_mtime(const std::string& path, const timespec& t,
                         std::string* err) = 0;
  virtual bool get_permissions(const std::string& path, file_permissions* p,
                               std::string* err) = 0;
  // Gives a file the owner and group where the process may (silently kept
  // otherwise; the group alone is tried too), then the permission bits;
  // false only when the bits cannot be set.
  virtual bool set_permissions(const std::string& path,
                               const file_permissions& p, std::string* err) = 0;

  // Console. False, with the reason, when the text could not be written
  // whole (a full disk, a closed pipe); most callers have no better place
  // to say so and pass over it.
  virtual bool write_console(Console which, std::string_view text,
                             std::string* err = nullptr) = 0;

  // Clocks. Calendar time in seconds since 1970; false when unavailable.
  virtual bool calendar_time(time_t* t) = 0;
  // A monotonic clock for elapsed times, in nanoseconds.
  virtual int64_t monotonic_ns() = 0;
  // The broken-down local time of calendar time `t`, in the zone the run
  // keeps its dates in; false when it cannot be told.
  virtual bool local_time(time_t t, std::tm* out) = 0;

  // Memory. A zero-filled block of `size` bytes (one at least) that delete[]
  // releases; null when there is none to be had. The run's own blocks
  // (allocate_memory) come from here, which says what size could not be
  // had. This default: the heap.
  virtual unsigned char* allocate_zeroed(size_t size);

  // Full path of the running executable ("" when it cannot be told).
  virtual std::string executable_path() = 0;
  // The working directory, by its absolute path, which relative names start
  // from; this default: "", it cannot be told.
  virtual std::string current_directory();
  // How many files the process may have open at once; this default: no
  // limit known.
  virtual size_t open_file_limit();

  // An exclusive lock on the directory `path` itself, without waiting, for
  // as long as `*handle` lives; the system drops it when the process dies,
  // however. Nothing is made in the directory, and the right to read it is
  // enough. This default: always held, with no handle.
  virtual lock_status lock_exclusive(const std::string& path,
                                     std::unique_ptr<File>* handle,
                                     std::string* err);
  // Whether another process holds the lock of lock_exclusive on the
  // directory `path` now ("busy"), found without keeping a lock ("held"
  // when nobody does; "failed" when it cannot be told, the directory
  // missing too). This default: nobody does.
  virtual lock_status test_lock(const std::string& path, std::string* err);
  // The identity of the regular file under `path` itself (a link is not
  // followed); false for anything else, and where this default cannot
  // tell.
  virtual bool get_identity(const std::string& path, file_identity* id);
};

// The real machine.
class PosixEnv : public Env {
 public:
  std::unique_ptr<File> open_read(const std::string& path,
                                  std::string* err) override;
  std::unique_ptr<File> create_exclusive(const std::string& path,
                                         std::string* err) override;
  std::unique_ptr<File> open_append(const std::string& path,
                                    std::string* err) override;
  std::unique_ptr<File> open_update(const std::string& path,
                                    std::string* err) override;
  // O_TMPFILE, or where the file system has none, a file made with mkstemp
  // and removed at once.
  std::unique_ptr<File> create_scratch_file(std::string* err) override;
  bool exists(const std::string& path) override;
  bool read_link(const std::string& path, std::string* target) override;
  bool rename_noreplace(const std::string& from, const std::string& to,
                        std::string* err) override;
  bool rename_replace(const std::string& from, const std::string& to,
                      std::string* err) override;
  bool remove(const std::string& path, std::string* err) override;
  bool sync_file_system(const std::string& dir, std::string* err) override;
  // On a thread of its own.
  std::unique_ptr<PendingSync> start_sync_file_system(
      const std::string& dir, std::function<void()> then = {}) override;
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
  bool write_console(Console which, std::string_view text,
                     std::string* err = nullptr) override;
  bool calendar_time(time_t* t) override;
  int64_t monotonic_ns() override;
  // In the zone of the process (TZ), as the operator set it.
  bool local_time(time_t t, std::tm* out) override;
  std::string executable_path() override;
  std::string current_directory() override;
  // The soft limit of open files (getrlimit).
  size_t open_file_limit() override;
  // flock on a descriptor of the directory, opened for reading.
  lock_status lock_exclusive(const std::string& path,
                             std::unique_ptr<File>* handle,
                             std::string* err) override;
  lock_status test_lock(const std::string& path, std::string* err) override;
  bool get_identity(const std::string& path, file_identity* id) override;
};

// Joins a directory and a name with exactly one '/' between them.
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace vyx

#endif  // COMMON_ENV_H_
