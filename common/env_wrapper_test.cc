// EnvWrapper and FileWrapper: each call reaches the target as given, the
// same call with the same arguments, and its answer comes back unchanged.
// A virtual added to Env or File gets a row here.
#include "common/env_wrapper.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vyx {
namespace {

// A pure virtual of Env left without an override keeps EnvWrapper abstract, so the build stops
// here. A virtual that has a default body would not trip this; the table of calls below is what
// covers that case.
static_assert(!std::is_abstract_v<EnvWrapper>,
              "EnvWrapper must forward every pure virtual of Env");
static_assert(!std::is_abstract_v<FileWrapper>,
              "FileWrapper must forward every pure virtual of File");

// A file that says which of its calls was made, with what.
class RecordingFile : public File {
 public:
  // The string is borrowed, not owned: it must outlive this file, because note() writes through
  // the pointer on every recorded call.
  explicit RecordingFile(std::string* calls) : calls_(calls) {}
  long read(void*, size_t n, std::string* err) override {
    // The comma operator runs note() first and then yields 7 as the result. With 16 bytes asked
    // for, 7 can't be mistaken for the requested count handed back.
    return note("read " + std::to_string(n), err), 7;
  }
  bool write(const void*, size_t n, std::string* err) override {
    return note("write " + std::to_string(n), err), true;
  }
  bool write_at(uint64_t offset, const void*, size_t n,
                std::string* err) override {
    // Offset and length are recorded in that order with a blank between, so write_at(10, "ab", 2)
    // gives "write_at 10 2" and swapped numbers would show.
    return note("write_at " + std::to_string(offset) + " " + std::to_string(n),
                err),
           true;
  }
  bool sync(std::string* err) override { return note("sync", err), true; }
  bool close(std::string* err) override { return note("close", err), true; }
  int64_t size() override { return note("size", nullptr), 42; }
  bool seek(uint64_t offset, std::string* err) override {
    return note("seek " + std::to_string(offset), err), true;
  }
  bool modified_time(timespec* t) override {
    // The value goes straight into the caller's timespec, so t must not be null. The test's own
    // starts at zero, so a 9 there proves the pointer came through.
    t->tv_sec = 9;
    return note("modified_time", nullptr), true;
  }
  void release(uint64_t offset, uint64_t n) override {
    // There is no result to check, so the recorded text is the one trace this call leaves.
    note("release " + std::to_string(offset) + " " + std::to_string(n),
         nullptr);
  }
  bool identity(file_identity* id) override {
    id->inode = 5;
    return note("identity", nullptr), true;
  }

 private:
  // Assigns instead of appending: the string holds just the latest call, with nothing left of
  // those before it.
  void note(const std::string& call, std::string* err) {
    *calls_ = call;
    // The reason is written even though the calls succeed, so passing err through can be tested
    // without making a call fail. Calls that have no err parameter pass null here.
    if (err) *err = "from the target";
  }
  std::string* calls_;
};

// A machine that says which of its calls was made, with what, and answers
// each in a way no default would.
class RecordingEnv : public Env {
 public:
  // The latest call made on this machine, in words. It is public so that the test can clear it
  // before a row and compare it after.
  std::string call;

  std::unique_ptr<File> open_read(const std::string& p,
                                  std::string* err) override {
    return note("open_read " + p, err), file();
  }
  std::unique_ptr<File> create_exclusive(const std::string& p,
                                         std::string* err) override {
    return note("create_exclusive " + p, err), file();
  }
  std::unique_ptr<File> open_append(const std::string& p,
                                    std::string* err) override {
    return note("open_append " + p, err), file();
  }
  std::unique_ptr<File> create_scratch_file(std::string* err) override {
    return note("create_scratch_file", err), file();
  }
  std::unique_ptr<File> open_update(const std::string& p,
                                    std::string* err) override {
    return note("open_update " + p, err), file();
  }
  bool exists(const std::string& p) override {
    return note("exists " + p, nullptr), true;
  }
  bool read_link(const std::string& p, std::string* target) override {
    *target = "there";
    return note("read_link " + p, nullptr), true;
  }
  bool rename_noreplace(const std::string& from, const std::string& to,
                        std::string* err) override {
    // Both names are kept in the order they arrived: "a" to "b" reads "rename_noreplace a b", so a
    // wrapper that swapped them would fail the comparison.
    return note("rename_noreplace " + from + " " + to, err), true;
  }
  bool rename_replace(const std::string& from, const std::string& to,
                      std::string* err) override {
    return note("rename_replace " + from + " " + to, err), true;
  }
  bool remove(const std::string& p, std::string* err) override {
    return note("remove " + p, err), true;
  }
  bool sync_file_system(const std::string& dir, std::string* err) override {
    return note("sync_file_system " + dir, err), true;
  }
  std::unique_ptr<PendingSync> start_sync_file_system(
      const std::string& dir, std::function<void()> then) override {
    note("start_sync_file_system " + dir, nullptr);
    // The callback runs at once, before the return, so its effect is visible as soon as the call
    // comes back. An empty std::function would throw if called, hence the test first.
    if (then) then();
    // Null is the answer the test expects here, together with a callback that has run.
    return nullptr;
  }
  bool list_regular_files(const std::string& dir,
                          std::vector<std::string>* names,
                          std::string* err) override {
    // assign() replaces whatever the vector held. This listing and list_names answer with
    // different words, so one forwarded to the other would be noticed even though the test reuses
    // one vector.
    names->assign({"regular"});
    return note("list_regular_files " + dir, err), true;
  }
  bool list_names(const std::string& dir, std::vector<std::string>* names,
                  std::string* err) override {
    names->assign({"any"});
    return note("list_names " + dir, err), true;
  }
  bool get_mtime(const std::string& p, timespec* t) override {
    t->tv_sec = 11;
    return note("get_mtime " + p, nullptr), true;
  }
  bool set_mtime(const std::string& p, const timespec& t,
                 std::string* err) override {
    // Only the seconds go into the text: timespec{5, 0} for "a" gives "set_mtime a 5".
    return note("set_mtime " + p + " " + std::to_string(t.tv_sec), err), true;
  }
  bool get_permissions(const std::string& p, file_permissions* perm,
                       std::string* err) override {
    perm->mode = 0600;
    return note("get_permissions " + p, err), true;
  }
  bool set_permissions(const std::string& p, const file_permissions& perm,
                       std::string* err) override {
    // to_string writes the mode in decimal: octal 0640 is 6*64 + 4*8 = 416, which is why the
    // expected text ends in 416.
    return note("set_permissions " + p + " " + std::to_string(perm.mode), err),
           true;
  }
  bool write_console(Console which, std::string_view text,
                     std::string* err) override {
    // The stream is spelled out before the text, so output sent to the wrong console changes the
    // record. The view is copied into a std::string because it can't be joined to one with +.
    return note(std::string("write_console ") +
                    (which == Console::err ? "err " : "out ") +
                    std::string(text),
                err),
           true;
  }
  bool calendar_time(time_t* t) override {
    *t = 1234;
    return note("calendar_time", nullptr), true;
  }
  int64_t monotonic_ns() override { return note("monotonic_ns", nullptr), 77; }
  bool local_time(time_t t, std::tm* out) override {
    out->tm_year = 99;
    return note("local_time " + std::to_string(t), nullptr), true;
  }
  unsigned char* allocate_zeroed(size_t size) override {
    note("allocate_zeroed " + std::to_string(size), nullptr);
    // The empty parentheses zero the bytes; without them they would be indeterminate. The caller
    // owns the block and must free it with delete[].
    return new unsigned char[size]();
  }
  std::string executable_path() override {
    return note("executable_path", nullptr), "/bin/x";
  }
  std::string current_directory() override {
    return note("current_directory", nullptr), "/cwd";
  }
  size_t open_file_limit() override {
    return note("open_file_limit", nullptr), 3;
  }
  lock_status lock_exclusive(const std::string& p,
                             std::unique_ptr<File>* handle,
                             std::string* err) override {
    *handle = file();
    // Busy is returned although a handle was also set, so the test can see that the status and the
    // out parameter each pass through, whatever the other says.
    return note("lock_exclusive " + p, err), lock_status::busy;
  }
  lock_status test_lock(const std::string& p, std::string* err) override {
    return note("test_lock " + p, err), lock_status::busy;
  }
  bool get_identity(const std::string& p, file_identity* id) override {
    // Differs from the 5 that RecordingFile::identity gives, so the two sources can't be confused.
    id->inode = 13;
    return note("get_identity " + p, nullptr), true;
  }

  std::string file_call;  // what the last file made here was asked

 private:
  void note(const std::string& c, std::string* err) {
    call = c;
    if (err) *err = "from the target";
  }
  // Each file made here points at this object's file_call, so the RecordingEnv must outlive the
  // files it hands out.
  std::unique_ptr<File> file() {
    return std::make_unique<RecordingFile>(&file_call);
  }
};

TEST(EnvWrapper, ForwardsEveryCallWithItsArgumentsAndAnswer) {
  // Declared before the handle that lock_exclusive fills, and so destroyed after it: that file
  // keeps a pointer into this object.
  RecordingEnv machine;
  EnvWrapper env(machine);
  std::string err;
  std::unique_ptr<File> handle;
  std::vector<std::string> names;
  // Zeroed at the start, so the 11 checked later can only have come through the call.
  timespec t{};
  time_t now = 0;
  std::tm tm{};
  file_permissions perm;
  file_identity id;
  std::string link;
  bool then_ran = false;
  struct Case {
    const char* call;          // what the target must see
    // The lambdas capture the locals above by reference, so they may run only while this test's
    // frame is alive. The rows share those locals, err and names among them.
    std::function<bool()> run;  // true when the answer is the target's
  } cases[] = {
      {"open_read a", [&] { return env.open_read("a", &err) != nullptr; }},
      {"create_exclusive a",
       [&] { return env.create_exclusive("a", &err) != nullptr; }},
      {"open_append a", [&] { return env.open_append("a", &err) != nullptr; }},
      {"create_scratch_file",
       [&] { return env.create_scratch_file(&err) != nullptr; }},
      {"open_update a", [&] { return env.open_update("a", &err) != nullptr; }},
      {"exists a", [&] { return env.exists("a"); }},
      {"read_link a",
       [&] { return env.read_link("a", &link) && link == "there"; }},
      {"rename_noreplace a b",
       [&] { return env.rename_noreplace("a", "b", &err); }},
      {"rename_replace a b", [&] { return env.rename_replace("a", "b", &err); }},
      {"remove a", [&] { return env.remove("a", &err); }},
      {"sync_file_system d", [&] { return env.sync_file_system("d", &err); }},
      {"start_sync_file_system d",
       [&] {
         // The left side of && makes the call and wants a null result; then_ran is read only
         // afterwards, when the callback has had its chance to run.
         return !env.start_sync_file_system("d", [&] { then_ran = true; }) &&
                then_ran;
       }},
      {"list_regular_files d",
       [&] {
         return env.list_regular_files("d", &names, &err) &&
                names == std::vector<std::string>{"regular"};
       }},
      {"list_names d",
       [&] {
         return env.list_names("d", &names, &err) &&
                names == std::vector<std::string>{"any"};
       }},
      {"get_mtime a", [&] { return env.get_mtime("a", &t) && t.tv_sec == 11; }},
      {"set_mtime a 5",
       [&] { return env.set_mtime("a", timespec{5, 0}, &err); }},
      {"get_permissions a",
       [&] { return env.get_permissions("a", &perm, &err) && perm.mode == 0600; }},
      {"set_permissions a 416",
       [&] { return env.set_permissions("a", {0640, 0, 0}, &err); }},
      {"write_console err text",
       [&] { return env.write_console(Console::err, "text", &err); }},
      {"calendar_time", [&] { return env.calendar_time(&now) && now == 1234; }},
      {"monotonic_ns", [&] { return env.monotonic_ns() == 77; }},
      {"local_time 8",
       [&] { return env.local_time(8, &tm) && tm.tm_year == 99; }},
      {"allocate_zeroed 16",
       [&] {
         unsigned char* block = env.allocate_zeroed(16);
         delete[] block;
         return block != nullptr;
       }},
      {"executable_path", [&] { return env.executable_path() == "/bin/x"; }},
      {"current_directory", [&] { return env.current_directory() == "/cwd"; }},
      {"open_file_limit", [&] { return env.open_file_limit() == 3; }},
      {"lock_exclusive d",
       [&] {
         // Both halves must hold: the status is the target's busy, and the file it made has
         // reached the caller's handle.
         return env.lock_exclusive("d", &handle, &err) == lock_status::busy &&
                handle != nullptr;
       }},
      {"test_lock d",
       [&] { return env.test_lock("d", &err) == lock_status::busy; }},
      {"get_identity a",
       [&] { return env.get_identity("a", &id) && id.inode == 13; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Cleared before each row, so a call that never reaches the target leaves an empty string
    // instead of the text of the row before.
    machine.call.clear();
    EXPECT_TRUE(c.run());
    // Must follow run(), which is what fills the string. The EXPECT forms don't stop the test, so
    // one bad row still lets the rest be tried.
    EXPECT_EQ(machine.call, c.call);
  }
  // The reason a call gives is the target's.
  err.clear();
  // The rows above have already filled err, so it is emptied first; the text compared next can
  // then come only from this call.
  env.remove("a", &err);
  EXPECT_EQ(err, "from the target");
}

TEST(FileWrapper, ForwardsEveryCallWithItsArgumentsAndAnswer) {
  std::string call, err;
  // The wrapper is handed the recording file itself, while the test keeps the string it writes to.
  // That string is declared first, so it outlives f.
  FileWrapper f(std::make_unique<RecordingFile>(&call));
  // Its contents are never looked at: the recording file ignores the buffer, and only the size
  // matters, giving "read 16".
  char b[16];
  timespec t{};
  file_identity id;
  struct Case {
    const char* call;
    std::function<bool()> run;
  } cases[] = {
      {"read 16", [&] { return f.read(b, sizeof b, &err) == 7; }},
      {"write 3", [&] { return f.write("abc", 3, &err); }},
      {"write_at 10 2", [&] { return f.write_at(10, "ab", 2, &err); }},
      {"sync", [&] { return f.sync(&err); }},
      {"close", [&] { return f.close(&err); }},
      {"size", [&] { return f.size() == 42; }},
      {"seek 4", [&] { return f.seek(4, &err); }},
      {"modified_time",
       [&] { return f.modified_time(&t) && t.tv_sec == 9; }},
      {"release 8 4",
       [&] {
         // Nothing comes back to judge, so the lambda reports true and the row rests on the
         // recorded "release 8 4".
         f.release(8, 4);
         return true;
       }},
      {"identity", [&] { return f.identity(&id) && id.inode == 5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // As in the test above, an empty string here makes a call that was not forwarded fail the
    // comparison below.
    call.clear();
    EXPECT_TRUE(c.run());
    EXPECT_EQ(call, c.call);
  }
}

}  // namespace
}  // namespace vyx
