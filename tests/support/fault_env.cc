// FaultEnv: faults injected in front of the machine it wraps.
#include "tests/support/fault_env.h"

#include <algorithm>
#include <new>

namespace vyx::testing {
namespace {

// Returning false lets a bool operation fail in one statement. The operations that return a file
// call it for the text alone and then return nullptr. A null `err` is allowed.
bool refuse(std::string* err, const char* text) {
  if (err) *err = text;
  return false;
}

// Forwards to the wrapped file, counting each operation on the FaultEnv first. `space_left` and
// the fail flags are read from `env_` at each call, so all open files share one budget, and a test
// may change a flag while a file is open. The read limit belongs to this one opening. `env` is
// kept as a plain pointer and must outlive the file.
class FaultFile : public FileWrapper {
 public:
  FaultFile(std::unique_ptr<File> inner, FaultEnv* env, bool limited,
            long read_limit)
      : FileWrapper(std::move(inner)),
        env_(env),
        limited_(limited),
        read_left_(read_limit) {}

  // With a read limit, a read that would go past it, or starts at it (even
  // at the end of the file), fails as a whole, as a real read does: what it
  // took is lost.
  long read(void* data, size_t n, std::string* err) override {
    env_->step();
    long got = target().read(data, n, err);
    if (read_left_ < 0 || got < 0) return got;
    if (read_left_ == 0 || got > read_left_) {
      // Makes the failure last. With 4 bytes left, a read that got 6 fails, and without this a
      // retry for 3 would succeed.
      read_left_ = 0;
      if (err) *err = "Input/output error";
      return -1;
    }
    read_left_ -= got;
    return got;
  }
  bool write(const void* data, size_t n, std::string* err) override {
    env_->step();
    // With 10 bytes left, a write of 8 passes and leaves 2; a following write of 5 puts down 2 and
    // fails. From then on even one byte is refused, while an empty write still goes through.
    if (limited_ && env_->space_left >= 0 &&
        static_cast<long>(n) > env_->space_left) {
      size_t fits = static_cast<size_t>(env_->space_left);
      target().write(data, fits, nullptr);
      env_->space_left = 0;
      if (err) *err = "No space left on device";
      return false;
    }
    if (limited_ && env_->space_left >= 0)
      env_->space_left -= static_cast<long>(n);
    return target().write(data, n, err);
  }
  // An overwrite in place takes no new space; in a new file, the bytes
  // past its end do (a gap before them is a hole and takes none).
  bool write_at(uint64_t offset, const void* data, size_t n,
                std::string* err) override {
    env_->step();
    if (env_->fail_write_at) return refuse(err, "Input/output error");
    if (!limited_ || env_->space_left < 0)
      return target().write_at(offset, data, n, err);
    int64_t end = std::max<int64_t>(target().size(), 0);
    // Only bytes beyond both the old end and `offset` are charged. In a file of 100 bytes, 30
    // bytes at 90 grow it by 20; at 150 they cost 30, the gap being free.
    uint64_t start = std::max<uint64_t>(offset, static_cast<uint64_t>(end));
    long grows = offset + n > start ? static_cast<long>(offset + n - start) : 0;
    if (grows > env_->space_left) {
      // `grows` is at most `n`, so this can't go below zero. For 30 bytes at 90 in a file of 100
      // with 5 left, it is 30 - (20 - 5) = 15: 10 overwritten and 5 new.
      size_t fits = n - static_cast<size_t>(grows - env_->space_left);
      if (fits > 0) target().write_at(offset, data, fits, nullptr);
      env_->space_left = 0;
      return refuse(err, "No space left on device");
    }
    env_->space_left -= grows;
    return target().write_at(offset, data, n, err);
  }
  bool sync(std::string* err) override {
    env_->step();
    if (env_->fail_sync) {
      if (err) *err = "Input/output error";
      return false;
    }
    return target().sync(err);
  }
  bool close(std::string* err) override {
    env_->step();
    return target().close(err);
  }
  bool seek(uint64_t offset, std::string* err) override {
    env_->step();
    return target().seek(offset, err);
  }

 private:
  FaultEnv* env_;
  bool limited_;
  long read_left_;  // below 0: reads never fail
};

}  // namespace

// Called before the operation reaches the machine, so with `crash_at` 3 two operations are done
// and the third is not. The count then stands past that number, so operations during unwinding
// don't throw again. If both points name the same operation, CrashPoint wins.
void FaultEnv::step() {
  ++operations;
  if (crash_at != 0 && operations == crash_at) throw CrashPoint{operations};
  if (bad_alloc_at != 0 && operations == bad_alloc_at) throw std::bad_alloc();
}

std::unique_ptr<File> FaultEnv::wrap(std::unique_ptr<File> f, bool limited,
                                     long read_limit) {
  // A failed open stays null, with the error text the machine gave.
  if (!f) return nullptr;
  return std::make_unique<FaultFile>(std::move(f), this, limited, read_limit);
}

std::unique_ptr<File> FaultEnv::open_read(const std::string& path,
                                          std::string* err) {
  step();
  // The path must match as text, exactly as the caller spells it. The limit is copied here, so
  // each opening starts with a full allowance and later changes to `read_fails_after` don't reach
  // files already open.
  long limit = !fail_read_path.empty() && path == fail_read_path
                   ? read_fails_after
                   : -1;
  return wrap(target().open_read(path, err), false, limit);
}

std::unique_ptr<File> FaultEnv::open_update(const std::string& path,
                                            std::string* err) {
  step();
  if (fail_open_update) {
    refuse(err, "Permission denied");
    return nullptr;
  }
  return wrap(target().open_update(path, err), false);
}

std::unique_ptr<File> FaultEnv::create_exclusive(const std::string& path,
                                                 std::string* err) {
  step();
  // Recorded before the outcome is known, so refused creates are listed too; one stopped by
  // `step()` is not.
  created.push_back(path);
  if (fail_create) {
    refuse(err, "Permission denied");
    return nullptr;
  }
  return wrap(target().create_exclusive(path, err), true);
}

// Its bytes are new ones: the disk's space holds for them.
std::unique_ptr<File> FaultEnv::create_scratch_file(std::string* err) {
  step();
  return wrap(target().create_scratch_file(err), true);
}

bool FaultEnv::rename_noreplace(const std::string& from, const std::string& to,
                                std::string* err) {
  step();
  if (fail_rename) return refuse(err, "Permission denied");
  return target().rename_noreplace(from, to, err);
}

bool FaultEnv::rename_replace(const std::string& from, const std::string& to,
                              std::string* err) {
  step();
  if (fail_rename) return refuse(err, "Permission denied");
  return target().rename_replace(from, to, err);
}

bool FaultEnv::remove(const std::string& path, std::string* err) {
  step();
  if (fail_remove) return refuse(err, "Permission denied");
  return target().remove(path, err);
}

bool FaultEnv::sync_file_system(const std::string& dir, std::string* err) {
  step();
  // Failed syncs count as well: with `fail_file_system_sync_at` 2, the first passes, the second
  // fails and the third passes again. Syncs of single files don't move this number.
  ++file_system_syncs;
  if (fail_sync || file_system_syncs == fail_file_system_sync_at)
    return refuse(err, "Input/output error");
  return target().sync_file_system(dir, err);
}

std::unique_ptr<PendingSync> FaultEnv::start_sync_file_system(
    const std::string& dir, std::function<void()> then) {
  // Done at once through sync_file_system, so that its faults and counts
  // hold and every run takes the same steps.
  return Env::start_sync_file_system(dir, std::move(then));
}

bool FaultEnv::set_mtime(const std::string& path, const timespec& t,
                         std::string* err) {
  step();
  return target().set_mtime(path, t, err);
}

bool FaultEnv::get_permissions(const std::string& path, file_permissions* p,
                               std::string* err) {
  step();
  return target().get_permissions(path, p, err);
}

bool FaultEnv::set_permissions(const std::string& path,
                               const file_permissions& p, std::string* err) {
  step();
  if (fail_set_permissions) return refuse(err, "Operation not permitted");
  return target().set_permissions(path, p, err);
}

bool FaultEnv::write_console(Console which, std::string_view text,
                             std::string* err) {
  // Console writes don't call `step()`, so they are never a crash point. Only standard output has
  // a limit; other consoles pass straight through.
  if (which != Console::out || console_out_left < 0 ||
      static_cast<long>(text.size()) <= console_out_left) {
    if (which == Console::out && console_out_left >= 0)
      console_out_left -= static_cast<long>(text.size());
    return CaptureEnv::write_console(which, text, err);
  }
  CaptureEnv::write_console(
      which, text.substr(0, static_cast<size_t>(console_out_left)), err);
  console_out_left = 0;
  return refuse(err, "No space left on device");
}

}  // namespace vyx::testing
