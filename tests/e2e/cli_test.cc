// The vyx command line end to end: the usage screen, every switch error,
// and where the configuration file is looked for, on the built program in
// scratch directories.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_run.h"

namespace vyx::testing {
namespace {

namespace fs = std::filesystem;

const std::string banner =
    "Vyx - Echomail packet checker for FidoNet nodes, version 3.01\n"
    "Written by the Vyx developers\n"
    "Documented and distributed by the Vyx project\n"
    "\n";

const std::string usage =
    "Usage:  Vyx [-c<config_file>] [-t]\n\nWhere:  <config_file> is the name of the Vyx configuration file.\n        -t sets test mode.\n\n Note:  If the <config_file> is not specified, the  default file is \"Vyx.Cfg\"\n        in the current directory.  If it is not found there, the directory\n        containing Vyx.EXE is then searched for \"Vyx.Cfg\".\n\n";

std::string summary(bool ok) {
  return std::string("\nVyx ended ") + (ok ? "successfully" : "UNSUCCESSFULLY") +
         ".\n0 messages (0 bad) in 0 packets.  Processed in 0 seconds.\n\n";
}

ProgramResult run_vyx_in(const std::string& cwd, std::vector<std::string> args,
                         const std::string& program = vyx_binary()) {
  args.insert(args.begin(), program);
  return run_program(args, cwd);
}

// The configuration file `name` was found and opened: the fixtures are
// empty, so the reader stops at once, naming the file it opened.
void expect_config_opened(const ProgramResult& r, const std::string& name) {
  EXPECT_EQ(r.exit_code, 14) << r.err;
  EXPECT_NE(r.err.find("Error in config file \"" + name + "\""),
            std::string::npos)
      << r.err;
}

TEST(CommandLine, QuestionMarkShowsUsageAndSummaryOnly) {
  TempDir cwd;
  ProgramResult r = run_vyx_in(cwd.path(), {"?"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string(25, '\n') + banner + usage + summary(true));
  EXPECT_TRUE(list_dir(cwd.path()).empty());  // no log file, nothing else
}

TEST(CommandLine, EarlyStopsShowTheirMessageAndCode) {
  // No run below may find a configuration by accident beside the program.
  ASSERT_FALSE(fs::exists(fs::path(vyx_binary()).parent_path() / "Vyx.Cfg"))
      << "remove the Vyx.Cfg beside the built vyx";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  // Without -c, the names tried are listed: the one in the current
  // directory, then the one beside the program, by its real path, then the
  // one in the system's directory (for this build of vyx, etc/vyx under
  // the current directory, so that the machine's own /etc is no part of it).
  std::string none_found = "Could not open the configuration file.\n";
  none_found += "  Tried \"Vyx.Cfg\": No such file or directory.\n";
  none_found += "  Tried \"";
  none_found +=
      (fs::canonical(VYX_LOCAL_ETC_BIN).parent_path() / "Vyx.Cfg").string();
  none_found += "\": No such file or directory.\n";
  none_found += "  Tried \"etc/vyx/Vyx.Cfg\": No such file or directory.\n";
  // A file named with -c that will not open: the name, and why it would not.
  const std::string enoent = "\": No such file or directory.\n";
  const Case cases[] = {
      {{"-t", "?"}, 7, "Unknown switch \"?\" on command line.\n"},
      {{"-t", "-t"}, 5, "\"-t\" switch duplicated on command line.\n"},
      {{"-T", "-t"}, 5, "\"-t\" switch duplicated on command line.\n"},
      {{"-ca", "-cb"}, 6, "\"-c\" switch duplicated on command line.\n"},
      {{"-c", "-cb"}, 6, "\"-c\" switch duplicated on command line.\n"},
      {{"-c"}, 1,
       "Could not open the configuration file \"\".\n  Tried \"" + enoent},
      {{"-CNone.Cfg"}, 1,
       "Could not open the configuration file \"None.Cfg\".\n"
       "  Tried \"None.Cfg" + enoent},
      {{"-c."}, 1,
       "Could not open the configuration file \".\".\n"
       "  Tried \".\": Is a directory.\n"},
      {{"/t"}, 7, "Unknown switch \"/t\" on command line.\n"},
      {{"-tx"}, 7, "Unknown switch \"-tx\" on command line.\n"},
      {{"-"}, 7, "Unknown switch \"-\" on command line.\n"},
      {{"%s%n"}, 7, "Unknown switch \"%s%n\" on command line.\n"},
      {{}, 1, none_found},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    TempDir cwd;
    // The search is that of the build that looks in etc/vyx last.
    ProgramResult r = c.args.empty()
                          ? run_vyx_in(cwd.path(), c.args, VYX_LOCAL_ETC_BIN)
                          : run_vyx_in(cwd.path(), c.args);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\n" + banner + c.message + summary(false));
    EXPECT_TRUE(list_dir(cwd.path()).empty());
  }
}

TEST(CommandLine, SwitchesAreAcceptedInAnyCase) {
  TempDir cwd;
  write_file(cwd.file("MY.CFG"), "");
  ProgramResult r = run_vyx_in(cwd.path(), {"-T", "-CMY.CFG"});
  expect_config_opened(r, "MY.CFG");
  EXPECT_EQ(r.err.rfind("\n" + banner, 0), 0u) << r.err;
}

// No name opens: each is listed with the reason it would not.
TEST(ConfigFile, NoneFoundNamesEachNameTriedAndWhy) {
  TempDir root;
  fs::create_directories(root.file("bin"));
  fs::create_directories(root.file("work/Vyx.Cfg"));
  const std::string program = root.file("bin/vyx");
  fs::copy_file(VYX_LOCAL_ETC_BIN, program);
  fs::permissions(program, fs::perms::owner_all);
  const std::string beside = fs::canonical(root.file("bin")).string() + "/Vyx.Cfg";
  ASSERT_EQ(::mkfifo(beside.c_str(), 0644), 0);

  ProgramResult r = run_vyx_in(root.file("work"), {}, program);
  EXPECT_EQ(r.exit_code, 1);
  std::string want = "\n";
  want += banner;
  want += "Could not open the configuration file.\n";
  want += "  Tried \"Vyx.Cfg\": Is a directory.\n";
  want += "  Tried \"";
  want += beside;
  want += "\": Not a regular file.\n";
  want += "  Tried \"etc/vyx/Vyx.Cfg\": No such file or directory.\n";
  want += summary(false);
  EXPECT_EQ(r.err, want);
}

TEST(ConfigFile, CurrentDirectoryFirstThenBesideTheProgram) {
  TempDir root;
  fs::create_directories(root.file("bin"));
  fs::create_directories(root.file("work"));
  const std::string program = root.file("bin/vyx");
  fs::copy_file(vyx_binary(), program);
  fs::permissions(program, fs::perms::owner_all);
  write_file(root.file("bin/Vyx.Cfg"), "");

  // Only beside the program: found there, by its full path.
  ProgramResult beside = run_vyx_in(root.file("work"), {}, program);
  expect_config_opened(beside, root.file("bin/Vyx.Cfg"));

  // A directory of that name in the current directory is no file to read.
  fs::create_directories(root.file("work/Vyx.Cfg"));
  ProgramResult dir = run_vyx_in(root.file("work"), {}, program);
  expect_config_opened(dir, root.file("bin/Vyx.Cfg"));
  fs::remove(root.file("work/Vyx.Cfg"));

  // In the current directory as well: that one wins.
  write_file(root.file("work/Vyx.Cfg"), "");
  ProgramResult here = run_vyx_in(root.file("work"), {}, program);
  expect_config_opened(here, "Vyx.Cfg");

  // A name given with -c has no fall-back.
  ProgramResult named = run_vyx_in(root.file("work"), {"-cother.cfg"}, program);
  EXPECT_EQ(named.exit_code, 1);
  EXPECT_NE(named.err.find(
                "Could not open the configuration file \"other.cfg\".\n"),
            std::string::npos);
}

// After the current directory and the program's, the system's directory
// (where the package installs Vyx.Cfg): used only when neither of the two
// has one. This build of vyx has it at etc/vyx under the working directory.
TEST(ConfigFile, SystemDirectoryIsLookedInLast) {
  TempDir root;
  fs::create_directories(root.file("bin"));
  fs::create_directories(root.file("work/etc/vyx"));
  const std::string program = root.file("bin/vyx");
  fs::copy_file(VYX_LOCAL_ETC_BIN, program);
  fs::permissions(program, fs::perms::owner_all);
  write_file(root.file("work/etc/vyx/Vyx.Cfg"), "");

  // Only there: found, by the name it was looked for under.
  expect_config_opened(run_vyx_in(root.file("work"), {}, program),
                       "etc/vyx/Vyx.Cfg");
  // Beside the program too: that one wins.
  write_file(root.file("bin/Vyx.Cfg"), "");
  expect_config_opened(run_vyx_in(root.file("work"), {}, program),
                       root.file("bin/Vyx.Cfg"));
  // And in the current directory: that one, before both.
  write_file(root.file("work/Vyx.Cfg"), "");
  expect_config_opened(run_vyx_in(root.file("work"), {}, program), "Vyx.Cfg");

  // One that will not open is passed over with its reason, as the others.
  fs::remove(root.file("work/Vyx.Cfg"));
  fs::remove(root.file("bin/Vyx.Cfg"));
  fs::remove(root.file("work/etc/vyx/Vyx.Cfg"));
  fs::create_directories(root.file("work/etc/vyx/Vyx.Cfg"));
  ProgramResult none = run_vyx_in(root.file("work"), {}, program);
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("Could not open the configuration file.\n"),
            std::string::npos)
      << none.err;
  EXPECT_NE(none.err.find("  Tried \"etc/vyx/Vyx.Cfg\": Is a directory.\n"),
            std::string::npos)
      << none.err;
}

// The vyx of this build (the one installed and packaged) looks last in the
// directory the build was given, /etc/vyx unless told otherwise.
TEST(ConfigFile, BuiltProgramNamesItsSystemDirectoryLast) {
  const std::string system_file =
      std::string(VYX_SYSTEM_CONFIG_DIR) + "/Vyx.Cfg";
  std::error_code ec;
  if (fs::exists(system_file, ec) || ec)
    GTEST_SKIP() << system_file << " is there: a run would read it";
  TempDir cwd;
  ProgramResult r = run_vyx_in(cwd.path(), {});
  EXPECT_EQ(r.exit_code, 1);
  const std::string last =
      "  Tried \"" + system_file + "\": No such file or directory.\n";
  ASSERT_GE(r.err.size(), last.size() + summary(false).size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - summary(false).size() - last.size(),
                         last.size()),
            last)
      << r.err;
}

// A file named with -c that cannot be read: the system's reason follows the
// message, as the search gives it for each name it tried.
TEST(ConfigFile, NamedFileThatCannotBeReadGivesTheReason) {
  TempDir cwd;
  fs::permissions(cwd.path(), fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec |
                                  fs::perms::others_read |
                                  fs::perms::others_exec);
  write_file(cwd.file("Locked.Cfg"), "general:\n");
  fs::permissions(cwd.file("Locked.Cfg"), fs::perms::none);
  ASSERT_EQ(::mkfifo(cwd.file("Pipe.Cfg").c_str(), 0644), 0);
  struct Case {
    std::string name;
    std::string why;
  };
  const Case cases[] = {
      {"Locked.Cfg", "Permission denied"},
      {"Pipe.Cfg", "Not a regular file"},
      {"Gone/Vyx.Cfg", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Root reads a file of mode 0: the run is nobody's.
    ProgramResult r = run_program({vyx_binary(), "-c" + c.name}, cwd.path(),
                                  become_nobody);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "\n" + banner + "Could not open the configuration file \"" +
                         c.name + "\".\n  Tried \"" + c.name + "\": " + c.why +
                         ".\n" + summary(false));
  }
}

}  // namespace
}  // namespace vyx::testing
