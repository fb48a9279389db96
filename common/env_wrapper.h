// EnvWrapper and FileWrapper: an Env (a File) that hands every call on to
// another one given at construction. A machine that differs from another
// in a few calls (the trial's, one with faults injected, one that captures
// the console) derives from the wrapper and overrides only those, so that
// it can be put over any machine, another wrapper too. A virtual added to
// Env or File is forwarded here as well (see env_wrapper_test.cc).
#ifndef COMMON_ENV_WRAPPER_H_
#define COMMON_ENV_WRAPPER_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/env.h"

namespace vyx {

// Once a call has passed to the target, it runs wholly on the target: any virtual the target calls
// on itself lands there, not in an override made here. A derived class that changes
// sync_file_system must therefore change start_sync_file_system too, or syncs started that way
// pass it by. A pure virtual of Env left out here fails to compile when a wrapper is created, but
// one with a default body would silently answer with that default instead of asking the target.
class EnvWrapper : public Env {
 public:
  // `target` must outlive the wrapper.
  explicit EnvWrapper(Env& target) : target_(&target) {}

  // The machine beneath.
  Env& target() const { return *target_; }

  // The File comes back exactly as the target made it. To alter its reads as well, an override has
  // to put the result in a FileWrapper, after checking it for null.
  std::unique_ptr<File> open_read(const std::string& path,
                                  std::string* err) override {
    return target_->open_read(path, err);
  }
  std::unique_ptr<File> create_exclusive(const std::string& path,
                                         std::string* err) override {
    return target_->create_exclusive(path, err);
  }
  std::unique_ptr<File> open_append(const std::string& path,
                                    std::string* err) override {
    return target_->open_append(path, err);
  }
  std::unique_ptr<File> create_scratch_file(std::string* err) override {
    return target_->create_scratch_file(err);
  }
  std::unique_ptr<File> open_update(const std::string& path,
                                    std::string* err) override {
    return target_->open_update(path, err);
  }
  bool exists(const std::string& path) override {
    return target_->exists(path);
  }
  bool read_link(const std::string& path, std::string* target) override {
    return target_->read_link(path, target);
  }
  bool rename_noreplace(const std::string& from, const std::string& to,
                        std::string* err) override {
    return target_->rename_noreplace(from, to, err);
  }
  bool rename_replace(const std::string& from, const std::string& to,
                      std::string* err) override {
    return target_->rename_replace(from, to, err);
  }
  bool remove(const std::string& path, std::string* err) override {
    return target_->remove(path, err);
  }
  bool sync_file_system(const std::string& dir, std::string* err) override {
    return target_->sync_file_system(dir, err);
  }
  // A default argument goes by the static type of the call, so it is repeated here for callers
  // that hold an EnvWrapper. `then` is this call's own copy and is moved on, which spares a second
  // copy of whatever it captured.
  std::unique_ptr<PendingSync> start_sync_file_system(
      const std::string& dir, std::function<void()> then = {}) override {
    return target_->start_sync_file_system(dir, std::move(then));
  }
  bool list_regular_files(const std::string& dir,
                          std::vector<std::string>* names,
                          std::string* err) override {
    return target_->list_regular_files(dir, names, err);
  }
  bool list_names(const std::string& dir, std::vector<std::string>* names,
                  std::string* err) override {
    return target_->list_names(dir, names, err);
  }
  bool get_mtime(const std::string& path, timespec* t) override {
    return target_->get_mtime(path, t);
  }
  bool set_mtime(const std::string& path, const timespec& t,
                 std::string* err) override {
    return target_->set_mtime(path, t, err);
  }
  bool get_permissions(const std::string& path, file_permissions* p,
                       std::string* err) override {
    return target_->get_permissions(path, p, err);
  }
  bool set_permissions(const std::string& path, const file_permissions& p,
                       std::string* err) override {
    return target_->set_permissions(path, p, err);
  }
  bool write_console(Console which, std::string_view text,
                     std::string* err = nullptr) override {
    return target_->write_console(which, text, err);
  }
  bool calendar_time(time_t* t) override { return target_->calendar_time(t); }
  int64_t monotonic_ns() override { return target_->monotonic_ns(); }
  bool local_time(time_t t, std::tm* out) override {
    return target_->local_time(t, out);
  }
  // Without this forward the block would come from the heap default, and a target that limits or
  // refuses memory would never be asked.
  unsigned char* allocate_zeroed(size_t size) override {
    return target_->allocate_zeroed(size);
  }
  std::string executable_path() override { return target_->executable_path(); }
  std::string current_directory() override {
    return target_->current_directory();
  }
  size_t open_file_limit() override { return target_->open_file_limit(); }
  // The lock hangs on the handle the target fills in, not on this wrapper. Left to Env's default,
  // the call would report "held" with no lock taken at all.
  lock_status lock_exclusive(const std::string& path,
                             std::unique_ptr<File>* handle,
                             std::string* err) override {
    return target_->lock_exclusive(path, handle, err);
  }
  lock_status test_lock(const std::string& path, std::string* err) override {
    return target_->test_lock(path, err);
  }
  bool get_identity(const std::string& path, file_identity* id) override {
    return target_->get_identity(path, id);
  }

 private:
  // Not owned, and never null, since it is taken from a reference. Copies of a wrapper share the
  // same target.
  Env* target_;
};

// Unlike EnvWrapper, this one owns what it wraps, so destroying the wrapper destroys the inner
// file, which closes it. The read position lives in the inner file alone, so reads and seeks made
// through the wrapper or through target() move the same one.
class FileWrapper : public File {
 public:
  // `target` must not be null, as every method dereferences it unchecked. The null of a failed
  // open has to be caught before wrapping.
  explicit FileWrapper(std::unique_ptr<File> target)
      : target_(std::move(target)) {}

  File& target() const { return *target_; }

  long read(void* data, size_t n, std::string* err) override {
    return target_->read(data, n, err);
  }
  bool write(const void* data, size_t n, std::string* err) override {
    return target_->write(data, n, err);
  }
  // A separate path to the disk from write: an override that counts or fails writes needs both.
  bool write_at(uint64_t offset, const void* data, size_t n,
                std::string* err) override {
    return target_->write_at(offset, data, n, err);
  }
  bool sync(std::string* err) override { return target_->sync(err); }
  // The inner file object stays in place after closing, so later calls still reach it and fail
  // there as File demands.
  bool close(std::string* err) override { return target_->close(err); }
  int64_t size() override { return target_->size(); }
  // Were this left to File's default, a file that can seek would look as if it could not once
  // wrapped.
  bool seek(uint64_t offset, std::string* err) override {
    return target_->seek(offset, err);
  }
  bool modified_time(timespec* t) override {
    return target_->modified_time(t);
  }
  void release(uint64_t offset, uint64_t n) override {
    target_->release(offset, n);
  }
  bool identity(file_identity* id) override { return target_->identity(id); }

 private:
  // Being a unique_ptr, it makes the wrapper impossible to copy, so one open file never has two
  // owners.
  std::unique_ptr<File> target_;
};

}  // namespace vyx

#endif  // COMMON_ENV_WRAPPER_H_
