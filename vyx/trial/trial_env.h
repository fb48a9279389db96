// TrialEnv: the machine as a trial run sees it. Every change the run makes
// to files (a create, a write, a write in place, a rename, a remove, a time
// of last change, permission bits, a sync) is kept apart and shown back to
// the run through this Env alone, so the run takes each decision as it
// would on the real machine while the disk stays exactly as it was, times
// included. Reads and listings of what was not changed, the console, the
// clocks and memory go to the machine beneath, as every call not overridden
// here does (EnvWrapper).
//
// What the run writes (the error packets, copies of packets and the
// packets of bundles) lives in a scratch file of the machine's without a
// name (Env::create_scratch_file), so that the trial needs no more memory
// than the real run: memory keeps where each file's bytes are, and what
// the run wrote in place of a machine file's (its new header). The system
// removes the scratch file however the trial ends: a killed trial leaves
// nothing behind, anywhere.
//
// The log file is not for this Env: the driver opens it on the machine.
#ifndef VYX_TRIAL_TRIAL_ENV_H_
#define VYX_TRIAL_TRIAL_ENV_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/env.h"
#include "common/env_wrapper.h"

namespace vyx {

class TrialEnv : public EnvWrapper {
 public:
  explicit TrialEnv(Env& machine);
  ~TrialEnv() override;

  std::unique_ptr<File> open_read(const std::string& path,
                                  std::string* err) override;
  std::unique_ptr<File> create_exclusive(const std::string& path,
                                         std::string* err) override;
  std::unique_ptr<File> open_append(const std::string& path,
                                    std::string* err) override;
  std::unique_ptr<File> open_update(const std::string& path,
                                    std::string* err) override;
  bool exists(const std::string& path) override;
  bool read_link(const std::string& path, std::string* target) override;
  bool rename_noreplace(const std::string& from, const std::string& to,
                        std::string* err) override;
  bool rename_replace(const std::string& from, const std::string& to,
                      std::string* err) override;
  bool remove(const std::string& path, std::string* err) override;
  // Nothing reaches the disk, so there is nothing to wait for.
  bool sync_file_system(const std::string& dir, std::string* err) override;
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
  // A trial keeps no lock: while it held one, the real run that cron
  // starts meanwhile would be turned away. It only looks whether a run
  // holds the inbound's lock now ("busy"), since packets read while another
  // run rewrites them tell nothing, taking it shared for an instant (which
  // a real run waits out), and fails where the real run could not lock.
  lock_status lock_exclusive(const std::string& path,
                             std::unique_ptr<File>* handle,
                             std::string* err) override;
  bool get_identity(const std::string& path, file_identity* id) override;

  // Whether a call failed while another run of Vyx held the lock the
  // trial looked at: that run changed the inbound under the trial (took a
  // work name, a packet away), and what the trial tells from then on is
  // no run's. Asked for by the driver; failures stay failures.
  bool overrun() const { return overrun_; }

  // Shared with the open files, so that they keep their contents across a
  // rename or a remove, as on a POSIX file system.
  class Spool;      // where the bytes of the files the run makes are kept
  struct Held;      // a file the run made
  struct Changed;   // a file of the machine, with what the run did to it

 private:
  struct Entry {
    enum class Kind { gone, held, machine } kind = Kind::gone;
    std::shared_ptr<Held> held;
    std::shared_ptr<Changed> changed;
  };

  // What the run sees under `path`: the record, or a machine file as it
  // is; nothing when the name is free.
  std::optional<Entry> look(const std::string& path);
  // look, through symbolic links as the system follows them; `path` is
  // where it led.
  std::optional<Entry> follow(std::string* path, std::string* err);
  // Whether the run sees a regular file there, through links.
  bool is_regular(const std::string& path);
  // The record of `path`, made for a machine file as it is when it has
  // none; `path` must be seen.
  Entry& record(const std::string& path);
  std::unique_ptr<File> make_held(const std::string& path);
  bool rename(const std::string& from, const std::string& to, bool replace,
              std::string* err);
  bool list(const std::string& dir, std::vector<std::string>* names,
            std::string* err, bool regular_only);
  timespec now();
  // After a failure (the reason in `err`): whether another run holds the
  // lock now.
  void look_for_another_run(std::string* err);

  // By normal path ("a//./b" is "a/b"); a name not here is as on the
  // machine.
  std::map<std::string, Entry> entries_;
  std::shared_ptr<Spool> spool_;
  std::string lock_path_;  // as lock_exclusive was given it
  bool overrun_ = false;
  uint64_t serials_ = 0;
  file_permissions new_file_permissions_;
};

}  // namespace vyx

#endif  // VYX_TRIAL_TRIAL_ENV_H_
