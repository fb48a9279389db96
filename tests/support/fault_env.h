// Test support: a machine (the real file system unless another is given,
// such as a MemoryDisk) with faults on demand in front of it; a trial's
// TrialEnv over it meets them as the real run does. A disk that fills up
// after N bytes, a file whose reads fail after N bytes, creates,
// renames, removes, syncs or changes of permission bits that fail, and
// a crash point that stops everything at the Nth operation, or memory that
// runs out there, or a standard output that fills up. The console, the
// clocks and the local zone are as in CaptureEnv.
#ifndef TESTS_SUPPORT_FAULT_ENV_H_
#define TESTS_SUPPORT_FAULT_ENV_H_

#include <string>
#include <vector>

#include "tests/support/capture_env.h"

namespace vyx::testing {

// Thrown at the crash point: the run stops there, as if the machine died.
struct CrashPoint {
  long operation;
};

class FaultEnv : public CaptureEnv {
 public:
  FaultEnv() = default;
  explicit FaultEnv(Env& machine) : CaptureEnv(machine) {}

  // Bytes new files (created, not appended to, and scratch files) may
  // still take; below 0 no limit. A write past the limit writes what fits
  // and then fails. Under a trial every byte it writes is in its scratch
  // file, what it appends too.
  long space_left = -1;
  bool fail_create = false;  // every create fails ("Permission denied")
  bool fail_rename = false;  // every rename fails ("Permission denied")
  bool fail_remove = false;  // every remove fails ("Permission denied")
  // every sync, of a file or the file system, fails ("Input/output error")
  bool fail_sync = false;
  // only the file system's sync with this number (from 1) fails; 0 none
  long fail_file_system_sync_at = 0;
  // every opening for update fails ("Permission denied")
  bool fail_open_update = false;
  // every write in place fails ("Input/output error")
  bool fail_write_at = false;
  // every change of permission bits fails ("Operation not permitted")
  bool fail_set_permissions = false;
  // Reads of the file opened under this path fail ("Input/output error")
  // from the first that would take it past read_fails_after bytes, or
  // starts there; "" none.
  std::string fail_read_path;
  long read_fails_after = 0;
  // Bytes the standard output may still take; below 0 no limit. A write
  // past it keeps what fits and fails ("No space left on device").
  long console_out_left = -1;
  // The operation (counted from 1) at which CrashPoint is thrown; 0 none.
  long crash_at = 0;
  // The operation at which std::bad_alloc is thrown, as if memory ran out
  // there; 0 none.
  long bad_alloc_at = 0;
  long operations = 0;  // file and directory operations so far
  long file_system_syncs = 0;  // of them, syncs of the file system
  std::vector<std::string> created;  // paths of exclusive creates, in order

  // Counts an operation; throws at the crash point or the bad_alloc point.
  void step();

  std::unique_ptr<File> open_read(const std::string& path,
                                  std::string* err) override;
  std::unique_ptr<File> open_update(const std::string& path,
                                    std::string* err) override;
  std::unique_ptr<File> create_exclusive(const std::string& path,
                                         std::string* err) override;
  std::unique_ptr<File> create_scratch_file(std::string* err) override;
  bool rename_noreplace(const std::string& from, const std::string& to,
                        std::string* err) override;
  bool rename_replace(const std::string& from, const std::string& to,
                      std::string* err) override;
  bool remove(const std::string& path, std::string* err) override;
  bool sync_file_system(const std::string& dir, std::string* err) override;
  std::unique_ptr<PendingSync> start_sync_file_system(
      const std::string& dir, std::function<void()> then = {}) override;
  bool set_mtime(const std::string& path, const timespec& t,
                 std::string* err) override;
  bool get_permissions(const std::string& path, file_permissions* p,
                       std::string* err) override;
  bool set_permissions(const std::string& path, const file_permissions& p,
                       std::string* err) override;
  bool write_console(Console which, std::string_view text,
                     std::string* err = nullptr) override;

 private:
  std::unique_ptr<File> wrap(std::unique_ptr<File> f, bool limited,
                             long read_limit = -1);
};

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_FAULT_ENV_H_
