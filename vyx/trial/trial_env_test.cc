// TrialEnv: each sequence of file operations reads back through it as it
// does on the real machine after the same operations, while the directory
// it ran over stays as it was, byte for byte and time for time.
#include "vyx/trial/trial_env.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "tests/support/process.h"

namespace vyx {
namespace {

using testing::TempDir;
using testing::write_file;

// What a sequence of operations told, line by line.
using Script = std::function<void(Env&, const std::string& dir,
                                  std::vector<std::string>& told)>;

std::string contents(Env& env, const std::string& path) {
  std::unique_ptr<File> f = env.open_read(path, nullptr);
  if (!f) return "<none>";
  std::string out;
  char b[7];  // small, so that reads cross the changes
  for (long r; (r = f->read(b, sizeof b, nullptr)) > 0;)
    out.append(b, static_cast<size_t>(r));
  return out;
}

// Everything the programs can see of a directory.
std::vector<std::string> view(Env& env, const std::string& dir) {
  std::vector<std::string> out, names, regular;
  env.list_names(dir, &names, nullptr);
  env.list_regular_files(dir, &regular, nullptr);
  // Two directories with the same names may list them in different orders, so both lists are
  // sorted before anything is compared. The binary search below also needs the regular names in
  // order.
  std::sort(names.begin(), names.end());
  std::sort(regular.begin(), regular.end());
  for (const std::string& n : names) {
    std::string path = join_path(dir, n);
    file_permissions p;
    env.get_permissions(path, &p, nullptr);
    bool is_regular = std::binary_search(regular.begin(), regular.end(), n);
    // Only regular files have their bytes read. A directory or a link that the regular listing
    // leaves out appears as "(other)" with its mode alone.
    out.push_back(n + (is_regular ? " = " + contents(env, path) : " (other)") +
                  " mode " + std::to_string(p.mode & 0777));
  }
  return out;
}

// Equality takes in every member. Putting a modification time back still moves the change time,
// and a file replaced by an identical copy shows by its inode. The access time is left out because
// merely reading a file may move it.
struct stamp {
  std::string bytes;
  int64_t mtime_ns, ctime_ns;
  ino_t inode;
  mode_t mode;
  bool operator==(const stamp&) const = default;
};

// The directory as the disk holds it, times of change included.
std::map<std::string, stamp> snapshot(const std::string& dir) {
  std::map<std::string, stamp> out;
  struct stat d;
  ::lstat(dir.c_str(), &d);
  // The directory's own entry catches a file that was made and removed again: the names end up the
  // same, but the directory's times have moved. Times are joined into one count of nanoseconds,
  // which for present dates fits well within 64 bits.
  out["."] = {"", d.st_mtim.tv_sec * 1000000000LL + d.st_mtim.tv_nsec,
              d.st_ctim.tv_sec * 1000000000LL + d.st_ctim.tv_nsec, d.st_ino,
              d.st_mode};
  for (const std::string& n : testing::list_dir(dir)) {
    std::string path = dir + "/" + n;
    struct stat st;
    ::lstat(path.c_str(), &st);
    // The stamp comes from lstat, so a link is recorded as itself and not as its target. Bytes are
    // read for regular files only; for a subdirectory, its times tell of names added or removed
    // inside it.
    out[n] = {S_ISREG(st.st_mode) ? testing::read_file(path) : "",
              st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
              st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec, st.st_ino,
              st.st_mode};
  }
  return out;
}

// Both directories of a comparison are filled by this one function, so they start with the same
// names, bytes and modes. The scripts rely on these contents, such as the 16 bytes of a.pkt and
// the 4 of journal.
void fill(const std::string& dir) {
  write_file(dir + "/a.pkt", "0123456789abcdef");
  write_file(dir + "/b.pkt", "bravo");
  write_file(dir + "/journal", "one\n");
  EXPECT_EQ(::chmod((dir + "/b.pkt").c_str(), 0640), 0);
  EXPECT_EQ(::symlink("a.pkt", (dir + "/link.pkt").c_str()), 0);
  EXPECT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
  // Nobody but root may change names in here.
  EXPECT_EQ(::mkdir((dir + "/ro").c_str(), 0755), 0);
  write_file(dir + "/ro/kept", "kept");
  // This has to come after the write of "kept", since without the write bit an ordinary user could
  // no longer create it.
  EXPECT_EQ(::chmod((dir + "/ro").c_str(), 0555), 0);
}

// So that the directory can go with the test.
void unfill(const std::string& dir) {
  // Removing "kept" needs write permission on the directory that holds it, so this must run before
  // the temporary directory is cleared away.
  EXPECT_EQ(::chmod((dir + "/ro").c_str(), 0755), 0);
}

std::string yes(bool b) { return b ? "yes" : "no"; }

// The script runs twice, in two different directories, and its told lines must match. It may
// therefore tell results, sizes and reasons, but not a path under dir, a raw inode number or the
// current time.
struct Case {
  const char* name;
  Script script;
};

// Each case starts from freshly filled directories, so the order of cases does not matter and none
// can lean on what another left behind.
const Case cases[] = {
    {"write in place, within and past the end, then the time back",
     [](Env& env, const std::string& dir, std::vector<std::string>& told) {
       std::string a = join_path(dir, "a.pkt");
       timespec before{};
       env.get_mtime(a, &before);
       std::unique_ptr<File> f = env.open_update(a, nullptr);
       told.push_back(yes(f != nullptr));
       f->write_at(2, "XY", 2, nullptr);
       // The file is 16 bytes long, so a write at 18 leaves a gap at 16 and 17 and brings the size
       // to 21. The gap reads as zero bytes, which the later view of the directory compares.
       f->write_at(18, "end", 3, nullptr);
       // This write names no offset, so it lands wherever the handle's position stands after the
       // two positioned writes. The trial has to agree with the machine about that place.
       f->write("S", 1, nullptr);
       told.push_back(std::to_string(f->size()));
       f->close(nullptr);
       timespec t{1700000000, 5};
       told.push_back(yes(env.set_mtime(a, t, nullptr)));
       timespec after{};
       env.get_mtime(a, &after);
       // The nanoseconds are not padded: 5 of them after 1700000000 seconds are told as
       // "1700000000.5". That suffices for comparing two runs but is not a decimal fraction.
       told.push_back(std::to_string(after.tv_sec) + "." +
                      std::to_string(after.tv_nsec));
       // Neither a link nor a directory is written in place.
       told.push_back(yes(env.open_update(join_path(dir, "link.pkt"), nullptr) !=
                          nullptr));
       told.push_back(yes(env.open_update(join_path(dir, "sub"), nullptr) !=
                          nullptr));
     }},
    {"new files: created once, renamed without replacing, replacing",
     [](Env& env, const std::string& dir, std::vector<std::string>& told) {
       std::string n = join_path(dir, "new.tmp");
       std::unique_ptr<File> f = env.create_exclusive(n, nullptr);
       f->write("fresh", 5, nullptr);
       f->close(nullptr);
       std::string why;
       // The reason is told along with the answer, so the trial must refuse in the machine's own
       // words and not merely refuse.
       told.push_back(yes(env.create_exclusive(n, &why) != nullptr) + why);
       // b.pkt exists, so this rename is refused and new.tmp has to stay where it is; the next
       // rename, to the free name c.pkt, depends on that.
       told.push_back(yes(env.rename_noreplace(n, join_path(dir, "b.pkt"), &why)) +
                      why);
       told.push_back(yes(env.rename_noreplace(n, join_path(dir, "c.pkt"), &why)));
       told.push_back(yes(env.exists(n)));
       told.push_back(
           yes(env.rename_replace(join_path(dir, "c.pkt"), join_path(dir, "a.pkt"),
                                  nullptr)));
       told.push_back(yes(env.rename_noreplace(join_path(dir, "missing"),
                                              join_path(dir, "x"), &why)) +
                      why);
     }},
    {"removes, and a name used again",
     [](Env& env, const std::string& dir, std::vector<std::string>& told) {
       std::string why;
       told.push_back(yes(env.remove(join_path(dir, "b.pkt"), nullptr)));
       told.push_back(yes(env.remove(join_path(dir, "b.pkt"), &why)) + why);
       told.push_back(yes(env.exists(join_path(dir, "b.pkt"))));
       // In the trial b.pkt is still on the disk at this point, because the earlier remove touched
       // nothing there. Exclusive creation must go by the trial's own record of the name, or it
       // would be refused.
       std::unique_ptr<File> f = env.create_exclusive(join_path(dir, "b.pkt"), nullptr);
       f->write("again", 5, nullptr);
       f->close(nullptr);
       told.push_back(yes(env.remove(join_path(dir, "link.pkt"), nullptr)));
     }},
    {"an open file keeps its bytes across a rename and a remove",
     [](Env& env, const std::string& dir, std::vector<std::string>& told) {
       // The handle is opened before its name is moved and then removed. All 16 bytes must still
       // come through it, as an open file on the machine outlives its name.
       std::unique_ptr<File> f = env.open_read(join_path(dir, "a.pkt"), nullptr);
       env.rename_noreplace(join_path(dir, "a.pkt"), join_path(dir, "z.pkt"),
                            nullptr);
       env.remove(join_path(dir, "z.pkt"), nullptr);
       char b[32] = {};
       told.push_back(std::string(b, static_cast<size_t>(f->read(b, sizeof b, nullptr))));
       std::unique_ptr<File> made = env.create_exclusive(join_path(dir, "m"), nullptr);
       made->write("made", 4, nullptr);
       std::unique_ptr<File> r = env.open_read(join_path(dir, "m"), nullptr);
       env.rename_replace(join_path(dir, "m"), join_path(dir, "journal"), nullptr);
       // The writer and the reader were both opened under the name "m", which has since become
       // "journal". The added byte must reach the reader all the same: it reads "made+" and sees a
       // size of 5.
       made->write("+", 1, nullptr);
       told.push_back(std::string(b, static_cast<size_t>(r->read(b, sizeof b, nullptr))));
       told.push_back(std::to_string(r->size()));
     }},
    {"appending and seeking",
     [](Env& env, const std::string& dir, std::vector<std::string>& told) {
       std::unique_ptr<File> j = env.open_append(join_path(dir, "journal"), nullptr);
       j->write("two\n", 4, nullptr);
       j->close(nullptr);
       // No file has this name yet, so opening it for appending must create it; the write that
       // follows uses the handle without a check.
       std::unique_ptr<File> n = env.open_append(join_path(dir, "fresh"), nullptr);
       n->write("x", 1, nullptr);
       n->close(nullptr);
       std::unique_ptr<File> r = env.open_read(join_path(dir, "journal"), nullptr);
       // The journal began as the 4 bytes "one\n", so offset 4 is where the appended "two\n"
       // starts, and the read returns just those bytes.
       told.push_back(yes(r->seek(4, nullptr)));
       char b[8] = {};
       told.push_back(std::string(b, static_cast<size_t>(r->read(b, sizeof b, nullptr))));
       std::string why;
       told.push_back(yes(env.open_append(join_path(dir, "sub"), &why) != nullptr) + why);
     }},
    {"what the machine would refuse: a directory not writable or missing",
     [](Env& env, const std::string& dir, std::vector<std::string>& told) {
       std::string why;
       std::string ro = join_path(dir, "ro");
       // Creating, renaming away and removing each change the names in "ro", so each needs write
       // permission on that directory, whatever the mode of the file concerned. The answers are
       // not fixed here: the real run gives them, which also covers a run as root.
       auto made = env.create_exclusive(join_path(ro, "new"), &why);
       told.push_back(yes(made != nullptr) + why);
       // The reason is emptied before each step so that the text of an earlier refusal cannot be
       // told as part of a later answer.
       why.clear();
       told.push_back(yes(env.rename_noreplace(join_path(ro, "kept"),
                                              join_path(dir, "out"), &why)) +
                      why);
       why.clear();
       told.push_back(yes(env.remove(join_path(ro, "kept"), &why)) + why);
       why.clear();
       made = env.create_exclusive(join_path(dir, "none/new"), &why);
       told.push_back(yes(made != nullptr) + why);
       why.clear();
       // Appending may create a missing file but not the missing directory above it, so this must
       // fail as the exclusive creation did.
       made = env.open_append(join_path(dir, "none/log"), &why);
       told.push_back(yes(made != nullptr) + why);
       told.push_back(contents(env, join_path(ro, "kept")));
     }},
    {"large new files written in turns, in place across their regions and "
     "past their end",
     [](Env& env, const std::string& dir, std::vector<std::string>& told) {
       std::unique_ptr<File> one =
           env.create_exclusive(join_path(dir, "one"), nullptr);
       std::unique_ptr<File> two =
           env.create_exclusive(join_path(dir, "two"), nullptr);
       std::string block(10000, 'a');
       // In turns, so that neither file's bytes lie end to end.
       for (int i = 0; i < 60; ++i) {
         // The first byte marks the turn, A to Z and round again, so a block put in the wrong
         // place shows when the bytes are compared. After 60 turns "one" holds 600000 bytes.
         block[0] = static_cast<char>('A' + i % 26);
         told.push_back(yes(one->write(block.data(), block.size(), nullptr)));
         block[1] = static_cast<char>('a' + i % 26);
         told.push_back(yes(two->write(block.data(), 999 + i, nullptr)));
       }
       one->close(nullptr);
       two->close(nullptr);
       std::unique_ptr<File> u =
           env.open_update(join_path(dir, "one"), nullptr);
       std::string across(300000, 'x');
       // The write covers offsets 65000 to 364999, starting inside the seventh block of 10000 and
       // ending inside the thirty-seventh, so parts of both must survive around it.
       told.push_back(
           yes(u->write_at(65000, across.data(), across.size(), nullptr)));
       // The file ends at 600000, so this leaves a gap of 100000 zero bytes and makes the size
       // 700003.
       told.push_back(yes(u->write_at(700000, "end", 3, nullptr)));
       told.push_back(std::to_string(u->size()));
       u->close(nullptr);
       std::unique_ptr<File> r = env.open_read(join_path(dir, "one"), nullptr);
       std::string back(800000, '?');
       told.push_back(yes(r->seek(64990, nullptr)));
       // Starting at 64990, the read first meets ten old bytes, then the x run, old blocks, the
       // gap and "end": 635013 bytes up to the end of the file. The buffer is larger than that, so
       // the count told shows where reading stopped.
       long got = r->read(back.data(), back.size(), nullptr);
       told.push_back(std::to_string(got));
       // A failed read gives a negative count, which would become a huge length once made
       // unsigned; taking at least 0 tells an empty string instead.
       told.push_back(back.substr(0, static_cast<size_t>(std::max(got, 0L))));
       // The two files were written in turns, and removing one must leave the other's bytes whole
       // when the directory is viewed afterwards.
       env.remove(join_path(dir, "two"), nullptr);
     }},
    {"permissions and identities",
     [](Env& env, const std::string& dir, std::vector<std::string>& told) {
       std::string a = join_path(dir, "a.pkt"), b = join_path(dir, "b.pkt");
       file_permissions p;
       env.get_permissions(b, &p, nullptr);
       // The mode is told in decimal, so 0640 appears as 416, from 6 * 64 + 4 * 8.
       told.push_back(std::to_string(p.mode & 0777));
       std::unique_ptr<File> f = env.create_exclusive(join_path(dir, "t"), nullptr);
       f->close(nullptr);
       told.push_back(yes(env.set_permissions(join_path(dir, "t"), p, nullptr)));
       file_identity before, after, other;
       env.get_identity(a, &before);
       env.rename_noreplace(a, join_path(dir, "moved"), nullptr);
       env.get_identity(join_path(dir, "moved"), &after);
       // Identities differ between the two directories, so only comparisons are told: a rename
       // keeps the identity, while another file has another inode.
       told.push_back(yes(before == after));
       env.get_identity(join_path(dir, "t"), &other);
       told.push_back(yes(other.inode == after.inode));
       // a.pkt has been renamed by now, so the link points at nothing. The answer thus depends on
       // whether the link itself or its target is looked up, and the trial must choose as the
       // machine does.
       told.push_back(yes(env.get_identity(join_path(dir, "link.pkt"), &other)));
       std::string target;
       told.push_back(yes(env.read_link(join_path(dir, "link.pkt"), &target)) + target);
     }},
};

// The real run comes first and its answers serve as the expected ones, so no case spells out
// results by hand. A script passes when the told lines and the final view agree and the trial's
// directory has kept its stamps.
TEST(TrialEnv, ShowsWhatTheMachineWouldAndChangesNothing) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir real, trial_dir;
    fill(real.path());
    fill(trial_dir.path());
    PosixEnv machine;
    std::vector<std::string> told_real, told_trial;
    c.script(machine, real.path(), told_real);

    std::map<std::string, stamp> before = snapshot(trial_dir.path());
    // Times of change have whole-second parts at least: a change would show.
    ::usleep(20000);
    TrialEnv trial(machine);
    c.script(trial, trial_dir.path(), told_trial);
    EXPECT_EQ(told_trial, told_real);
    // The view must go through the same trial object that ran the script, since its changes exist
    // only there. Taking the snapshot afterwards means that this reading, too, is held to leaving
    // the disk alone.
    EXPECT_EQ(view(trial, trial_dir.path()), view(machine, real.path()));
    EXPECT_TRUE(snapshot(trial_dir.path()) == before);
    unfill(real.path());
    unfill(trial_dir.path());
  }
}

TEST(TrialEnv, ListsNewNamesAfterTheMachinesAndHidesRemovedOnes) {
  TempDir d;
  fill(d.path());
  PosixEnv machine;
  TrialEnv trial(machine);
  std::vector<std::string> first;
  machine.list_regular_files(d.path(), &first, nullptr);
  trial.remove(join_path(d.path(), "journal"), nullptr);
  // This name would come first in a sorted list, yet it is expected last, which shows that new
  // names are appended. The returned handle is dropped at once; the file stays known to the trial.
  trial.create_exclusive(join_path(d.path(), "0000.Pkt"), nullptr);
  // Spelt another way, the same names.
  trial.create_exclusive(d.path() + "//./sub/x", nullptr);
  std::vector<std::string> names, in_sub;
  ASSERT_TRUE(trial.list_regular_files(d.path(), &names, nullptr));
  std::vector<std::string> expected;
  for (const std::string& n : first)
    if (n != "journal") expected.push_back(n);
  expected.push_back("0000.Pkt");
  // The comparison includes order: the machine's names keep the order in which the machine listed
  // them, without the removed one.
  EXPECT_EQ(names, expected);
  ASSERT_TRUE(trial.list_regular_files(join_path(d.path(), "sub"), &in_sub, nullptr));
  EXPECT_EQ(in_sub, std::vector<std::string>{"x"});
  // A missing directory must make the listing fail rather than succeed with no names.
  EXPECT_FALSE(trial.list_regular_files(join_path(d.path(), "none"), &names, nullptr));
}

// The lock is on the directory itself: nothing is made in it.
TEST(TrialEnv, TakesNoLockButSeesOneHeld) {
  TempDir d;
  PosixEnv machine;
  TrialEnv trial(machine);
  std::string lock = d.file("inbound");
  // Mode 0555 leaves an ordinary user unable to create anything inside, so locking cannot depend
  // on a lock file there.
  ASSERT_EQ(::mkdir(lock.c_str(), 0555), 0);
  std::unique_ptr<File> handle;
  EXPECT_EQ(trial.lock_exclusive(lock, &handle, nullptr), lock_status::held);
  // The trial answers "held" but hands over no handle, so callers cannot take an empty handle as a
  // sign of failure.
  EXPECT_FALSE(handle);

  std::unique_ptr<File> held;
  ASSERT_EQ(machine.lock_exclusive(lock, &held, nullptr), lock_status::held);
  EXPECT_EQ(trial.lock_exclusive(lock, &handle, nullptr), lock_status::busy);
  held.reset();
  EXPECT_EQ(trial.lock_exclusive(lock, &handle, nullptr), lock_status::held);
  // Nor is it kept: a real run takes it at once, and another then finds
  // it busy.
  EXPECT_EQ(machine.lock_exclusive(lock, &held, nullptr), lock_status::held);
  std::unique_ptr<File> second;
  EXPECT_EQ(machine.lock_exclusive(lock, &second, nullptr), lock_status::busy);
  EXPECT_FALSE(second);
  std::vector<std::string> names;
  ASSERT_TRUE(machine.list_names(lock, &names, nullptr));
  EXPECT_TRUE(names.empty());
}

// A name taken or a file gone is another run's doing only while another
// run holds the lock the trial looked at; the reason then says so.
TEST(TrialEnv, AFailureIsAnotherRunsOnlyWhileItHoldsTheLock) {
  TempDir d;
  PosixEnv machine;
  TrialEnv trial(machine);
  // The lock is the inbound directory's own.
  const std::string& lock = d.path();
  std::unique_ptr<File> handle;
  // This call comes first because it tells the trial which lock to look at when a later operation
  // fails.
  ASSERT_EQ(trial.lock_exclusive(lock, &handle, nullptr), lock_status::held);
  // The file is written straight to the disk, behind the trial's back, as another run would do it.
  write_file(d.file("taken"), "x");
  std::string why;
  EXPECT_FALSE(trial.create_exclusive(d.file("taken"), &why));
  EXPECT_EQ(why, "File exists");
  EXPECT_FALSE(trial.overrun());

  std::unique_ptr<File> held;
  ASSERT_EQ(machine.lock_exclusive(lock, &held, nullptr), lock_status::held);
  EXPECT_TRUE(trial.exists(d.file("taken")));
  EXPECT_FALSE(trial.overrun());  // what succeeds tells nothing
  EXPECT_FALSE(trial.create_exclusive(d.file("taken"), &why));
  EXPECT_EQ(why, "File exists; another run of Vyx holds the inbound");
  EXPECT_TRUE(trial.overrun());
  held.reset();
  // The lock has been released, yet the reason still names the other run: once a failure has been
  // put down to it, the trial holds to that for later failures.
  EXPECT_FALSE(trial.open_read(d.file("gone"), &why));
  EXPECT_EQ(why, "No such file or directory; another run of Vyx holds the "
                 "inbound");
}

// What keeps the real run from locking keeps the trial from it too: a
// file where the directory goes.
TEST(TrialEnv, ALockTheMachineCannotTakeFailsTheTrialToo) {
  TempDir d;
  PosixEnv machine;
  TrialEnv trial(machine);
  std::string lock = d.file("lock");
  write_file(lock, "");
  std::unique_ptr<File> handle;
  EXPECT_EQ(machine.lock_exclusive(lock, &handle, nullptr),
            lock_status::failed);
  std::string why;
  // The answer must be "failed" and not "busy", since nobody holds this lock and waiting would not
  // help.
  EXPECT_EQ(trial.lock_exclusive(lock, &handle, &why), lock_status::failed);
  EXPECT_FALSE(why.empty());
}

// A trial tests the lock by taking it for an instant: a real run that
// meets that instant waits it out instead of ending as if another run held
// the inbound. Here the instant is a few milliseconds long.
TEST(TrialEnv, ARunWaitsOutALockHeldForAnInstant) {
  TempDir d;
  PosixEnv machine;
  std::string lock = d.path();
  int fd = ::open(lock.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The non-blocking flag makes an unexpected holder fail the test at once instead of hanging it.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // Closing the only descriptor releases the lock after about 2 milliseconds. Until the join
  // below, checks must be of the EXPECT kind: a failed ASSERT would return early, and destroying a
  // thread that was not joined ends the whole program.
  std::thread instant([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::close(fd);
  });
  std::unique_ptr<File> held;
  EXPECT_EQ(machine.lock_exclusive(lock, &held, nullptr), lock_status::held);
  instant.join();
}

}  // namespace
}  // namespace vyx
