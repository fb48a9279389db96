// MemoryDisk: files and directories in maps.
#include "tests/support/memory_disk.h"

#include <algorithm>
#include <cstring>


namespace vyx::testing {
namespace {

// Always returns false, so a bool method can report an error and return in one statement; methods
// that return a File call it for the text alone and return nullptr themselves. err may be null.
bool fail(std::string* err, const char* text) {
  if (err) *err = text;
  return false;
}

// Expects a path already in normal form: "a/b/c" gives "a/b", and "a" gives "", the key of the
// root directory.
std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// An open handle on an inode shared with the disk's map. Since it holds the inode and not the
// path, a rename, a remove or a put on that path leaves the handle with the bytes it had open.
class MemoryFile : public File {
 public:
  enum class Mode { read, write, append };
  MemoryFile(std::shared_ptr<MemoryDisk::Inode> inode, Mode mode,
             MemoryDisk* disk, bool limited)
      : inode_(std::move(inode)), mode_(mode), disk_(disk), limited_(limited) {}

  // Returns the bytes copied, 0 at the end and -1 on a closed handle or one not opened for
  // reading. With 10 bytes in the file and pos_ at 8, asking for 5 gives 2, and the next call
  // gives 0.
  long read(void* data, size_t n, std::string* err) override {
    if (!inode_ || mode_ != Mode::read) {
      fail(err, "Bad file descriptor");
      return -1;
    }
    const std::string& d = inode_->data;
    // seek may have left pos_ past the end, where the unsigned subtraction would wrap to a huge
    // count, so the comparison has to come first.
    size_t k = pos_ < d.size() ? std::min(n, d.size() - pos_) : 0;
    if (k) std::memcpy(data, d.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
  }

  // Copies what the disk still has room for and only then reports a full disk. With space_left at
  // 3, a write of 5 bytes stores 3, leaves space_left at 0 and returns false.
  bool write(const void* data, size_t n, std::string* err) override {
    if (!inode_ || mode_ == Mode::read) return fail(err, "Bad file descriptor");
    size_t fits = n;
    bool full = false;
    // Zero is still a limit, and only a negative value lifts it. As fits is never more than
    // space_left, the subtraction below cannot turn a limited disk into an unlimited one.
    if (limited_ && disk_->space_left >= 0 &&
        static_cast<long>(n) > disk_->space_left) {
      fits = static_cast<size_t>(disk_->space_left);
      full = true;
    }
    if (limited_ && disk_->space_left >= 0)
      disk_->space_left -= static_cast<long>(fits);
    std::string& d = inode_->data;
    // The end is looked up again at each write, so two append handles on one inode add after each
    // other's bytes and do not overwrite them.
    if (mode_ == Mode::append) pos_ = d.size();
    if (pos_ > d.size()) d.resize(pos_, '\0');
    // Overwrites what lies under the new bytes and lets the rest extend the file. With 10 bytes,
    // pos_ at 8 and 5 to write, 2 are replaced and the size becomes 13.
    d.replace(pos_, std::min(fits, d.size() - pos_),
              static_cast<const char*>(data), fits);
    pos_ += fits;
    if (full) return fail(err, "No space left on device");
    return true;
  }

  // In place: the file keeps its size unless the bytes reach past its end.
  bool write_at(uint64_t offset, const void* data, size_t n,
                std::string* err) override {
    if (!inode_ || mode_ == Mode::read) return fail(err, "Bad file descriptor");
    std::string& d = inode_->data;
    // A gap between the old end and offset reads as zeros: 2 bytes at offset 6 of a 4-byte file
    // make it 8 long, with bytes 4 and 5 zero. The resize may move the buffer, so d.data() is
    // taken after it. Neither pos_ nor space_left changes here.
    if (offset + n > d.size()) d.resize(offset + n, '\0');
    std::memcpy(d.data() + offset, data, n);
    return true;
  }

  bool sync(std::string* err) override {
    return inode_ ? true : fail(err, "Bad file descriptor");
  }
  // Dropping the inode is what marks the handle closed: from then on each call fails, a second
  // close included, and size gives -1. The bytes live on while the map or another handle holds
  // them.
  bool close(std::string* err) override {
    if (!inode_) return fail(err, "Bad file descriptor");
    inode_.reset();
    return true;
  }
  int64_t size() override {
    return inode_ ? static_cast<int64_t>(inode_->data.size()) : -1;
  }
  // Past the end as on a POSIX file: reads there find nothing.
  bool seek(uint64_t offset, std::string* err) override {
    if (!inode_ || mode_ != Mode::read) return fail(err, "Bad file descriptor");
    pos_ = static_cast<size_t>(offset);
    return true;
  }

 private:
  // Null once closed.
  std::shared_ptr<MemoryDisk::Inode> inode_;
  Mode mode_;
  // Not owned. write reads and lowers its space_left, so the disk must outlive a handle that is
  // limited.
  MemoryDisk* disk_;
  // Whether writes count against space_left; set only for files made by create without append.
  bool limited_;
  size_t pos_ = 0;
};

}  // namespace

// The root is stored as "", which is what parent_of gives for a top-level name; without it
// parent_exists would refuse every file there.
MemoryDisk::MemoryDisk() { directories_.insert(""); }

// Gives the one spelling used as key in both maps, so each public method must pass its path
// through here before a lookup. "/a/./b//" becomes "a/b", and "/", "." and "" all become "", the
// root. It works on the text alone, and ".." stays as an ordinary part.
std::string MemoryDisk::normal(const std::string& path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(i, slash - i);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    i = slash + 1;
  }
  return out;
}

bool MemoryDisk::parent_exists(const std::string& p) const {
  return directories_.count(parent_of(p)) != 0;
}

void MemoryDisk::make_directory(const std::string& path) {
  std::string p = normal(path);
  // Adds the missing ancestors too: "a/b/c" inserts "a/b/c", "a/b" and "a", then stops at the
  // root, which the constructor has added.
  while (!p.empty()) {
    directories_.insert(p);
    p = parent_of(p);
  }
}

void MemoryDisk::put(const std::string& path, const std::string& bytes) {
  std::string p = normal(path);
  make_directory(parent_of(p));
  // A new inode rather than new bytes in the old one: handles already open keep the old contents,
  // and the path gets a new serial, default permissions and the time in now. space_left is not
  // charged.
  auto inode = std::make_shared<Inode>();
  inode->data = bytes;
  inode->mtime.tv_sec = now;
  files_[p] = inode;
}

bool MemoryDisk::is_file(const std::string& path) const {
  return files_.count(normal(path)) != 0;
}

bool MemoryDisk::is_directory(const std::string& path) const {
  return directories_.count(normal(path)) != 0;
}

std::string MemoryDisk::contents(const std::string& path) const {
  auto it = files_.find(normal(path));
  return it == files_.end() ? std::string() : it->second->data;
}

std::vector<std::string> MemoryDisk::files_in(const std::string& dir) const {
  std::vector<std::string> names;
  std::string d = normal(dir);
  for (const auto& [path, inode] : files_)
    if (parent_of(path) == d)
      names.push_back(d.empty() ? path : path.substr(d.size() + 1));
  return names;
}

std::vector<std::string> MemoryDisk::all_files() const {
  std::vector<std::string> paths;
  for (const auto& entry : files_) paths.push_back(entry.first);
  return paths;
}

std::unique_ptr<File> MemoryDisk::open_read(const std::string& path,
                                            std::string* err) {
  std::string p = normal(path);
  auto it = files_.find(p);
  if (it == files_.end()) {
    fail(err, directories_.count(p) ? "Is a directory"
                                    : "No such file or directory");
    return nullptr;
  }
  return std::make_unique<MemoryFile>(it->second, MemoryFile::Mode::read, this,
                                      false);
}

// Shared by create_exclusive and open_append. The parent must exist already, unlike in put, which
// makes it.
std::unique_ptr<File> MemoryDisk::create(const std::string& path,
                                         bool exclusive, bool append,
                                         std::string* err) {
  std::string p = normal(path);
  if (p.empty() || directories_.count(p)) {
    fail(err, "Is a directory");
    return nullptr;
  }
  if (!parent_exists(p)) {
    fail(err, "No such file or directory");
    return nullptr;
  }
  auto it = files_.find(p);
  if (it != files_.end() && exclusive) {
    fail(err, "File exists");
    return nullptr;
  }
  std::shared_ptr<Inode> inode;
  if (it != files_.end()) {
    inode = it->second;
    if (!append) inode->data.clear();
  } else {
    inode = std::make_shared<Inode>();
    // The time is set when the inode is made; later writes through a handle leave it as it is, and
    // set_mtime changes it.
    inode->mtime.tv_sec = now;
    files_[p] = inode;
  }
  return std::make_unique<MemoryFile>(
      inode, append ? MemoryFile::Mode::append : MemoryFile::Mode::write, this,
      !append);
}

// There is nothing to flush, so only the directory's existence is checked.
bool MemoryDisk::sync_file_system(const std::string& dir, std::string* err) {
  if (!directories_.count(normal(dir)))
    return fail(err, "No such file or directory");
  return true;
}

// Opens an existing file without emptying it and never makes one. Writing starts at offset 0 and
// is free of the space limit.
std::unique_ptr<File> MemoryDisk::open_update(const std::string& path,
                                              std::string* err) {
  auto it = files_.find(normal(path));
  if (it == files_.end()) {
    fail(err, "No such file or directory");
    return nullptr;
  }
  return std::make_unique<MemoryFile>(it->second, MemoryFile::Mode::write,
                                      this, false);
}

std::unique_ptr<File> MemoryDisk::create_exclusive(const std::string& path,
                                                   std::string* err) {
  return create(path, true, false, err);
}

std::unique_ptr<File> MemoryDisk::open_append(const std::string& path,
                                              std::string* err) {
  return create(path, false, true, err);
}

bool MemoryDisk::exists(const std::string& path) {
  std::string p = normal(path);
  return files_.count(p) != 0 || directories_.count(p) != 0;
}

// Moves files only, since the source is looked up among the files. The checks come before any
// change, so a failed rename leaves both paths as they were.
bool MemoryDisk::rename(const std::string& from, const std::string& to,
                        bool replace, std::string* err) {
  std::string f = normal(from), t = normal(to);
  auto it = files_.find(f);
  if (it == files_.end()) return fail(err, "No such file or directory");
  if (directories_.count(t)) return fail(err, "Is a directory");
  if (!parent_exists(t)) return fail(err, "No such file or directory");
  // Stands before the test for equal paths, so renaming a file to itself fails without replace and
  // succeeds with it.
  if (!replace && files_.count(t)) return fail(err, "File exists");
  if (f == t) return true;
  // A copy of the pointer, because erasing the entry ends the life of the one in the map. The
  // inode itself moves, so serial, times and permissions go with it.
  std::shared_ptr<Inode> inode = it->second;
  files_.erase(it);
  files_[t] = inode;
  return true;
}

bool MemoryDisk::rename_noreplace(const std::string& from,
                                  const std::string& to, std::string* err) {
  return rename(from, to, false, err);
}

bool MemoryDisk::rename_replace(const std::string& from, const std::string& to,
                                std::string* err) {
  return rename(from, to, true, err);
}

// Takes away the name only; handles still open keep the inode alive. Space the file used is not
// given back to space_left.
bool MemoryDisk::remove(const std::string& path, std::string* err) {
  std::string p = normal(path);
  if (directories_.count(p)) return fail(err, "Is a directory");
  if (files_.erase(p) == 0) return fail(err, "No such file or directory");
  return true;
}

bool MemoryDisk::list_regular_files(const std::string& dir,
                                    std::vector<std::string>* names,
                                    std::string* err) {
  std::string d = normal(dir);
  if (!directories_.count(d)) {
    if (files_.count(d)) return fail(err, "Not a directory");
    return fail(err, "No such file or directory");
  }
  // Appends to names without clearing what the caller has there.
  for (const std::string& name : files_in(d)) names->push_back(name);
  return true;
}

bool MemoryDisk::list_names(const std::string& dir,
                            std::vector<std::string>* names,
                            std::string* err) {
  if (!list_regular_files(dir, names, err)) return false;
  std::string d = normal(dir);
  // Subdirectories follow the files, so the list as a whole is not sorted. The root must be
  // skipped because parent_of("") is "" again, which would make it its own child.
  for (const std::string& sub : directories_)
    if (!sub.empty() && sub != d && parent_of(sub) == d)
      names->push_back(d.empty() ? sub : sub.substr(d.size() + 1));
  return true;
}

bool MemoryDisk::get_mtime(const std::string& path, timespec* t) {
  auto it = files_.find(normal(path));
  if (it == files_.end()) return false;
  *t = it->second->mtime;
  return true;
}

// The serial tells a file replaced by put or by a rename from the one that was there, even when
// size and time are equal. Directories have no identity here and give false.
bool MemoryDisk::get_identity(const std::string& path, file_identity* id) {
  auto it = files_.find(normal(path));
  if (it == files_.end()) return false;
  id->inode = it->second->serial;
  id->size = it->second->data.size();
  id->mtime_sec = it->second->mtime.tv_sec;
  id->mtime_nsec = it->second->mtime.tv_nsec;
  return true;
}

bool MemoryDisk::set_mtime(const std::string& path, const timespec& t,
                           std::string* err) {
  auto it = files_.find(normal(path));
  if (it == files_.end()) return fail(err, "No such file or directory");
  it->second->mtime = t;
  return true;
}

bool MemoryDisk::get_permissions(const std::string& path, file_permissions* p,
                                 std::string* err) {
  auto it = files_.find(normal(path));
  if (it == files_.end()) return fail(err, "No such file or directory");
  *p = it->second->permissions;
  return true;
}

bool MemoryDisk::set_permissions(const std::string& path,
                                 const file_permissions& p, std::string* err) {
  auto it = files_.find(normal(path));
  if (it == files_.end()) return fail(err, "No such file or directory");
  it->second->permissions = p;
  // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 is stored as
  // 0644.
  it->second->permissions.mode &= 07777;
  return true;
}

// The qualified call here and in the methods below runs Env's own version, passing over any
// override in CaptureEnv.
bool MemoryDisk::read_link(const std::string& path, std::string* target) {
  return Env::read_link(path, target);
}

std::unique_ptr<File> MemoryDisk::create_scratch_file(std::string* err) {
  return Env::create_scratch_file(err);
}

std::string MemoryDisk::current_directory() {
  return Env::current_directory();
}

size_t MemoryDisk::open_file_limit() { return Env::open_file_limit(); }

lock_status MemoryDisk::lock_exclusive(const std::string& path,
                                       std::unique_ptr<File>* handle,
                                       std::string* err) {
  return Env::lock_exclusive(path, handle, err);
}

lock_status MemoryDisk::test_lock(const std::string& path, std::string* err) {
  return Env::test_lock(path, err);
}

std::unique_ptr<PendingSync> MemoryDisk::start_sync_file_system(
    const std::string& dir, std::function<void()> then) {
  return Env::start_sync_file_system(dir, std::move(then));
}

}  // namespace vyx::testing
