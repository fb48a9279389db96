// What every one of the three programs answers to -h, --help and --version,
// end to end on the built programs: the text on the standard output,
// nothing on the standard error stream, code 0, no file touched and no
// wait for input. The older forms (vyx '?', vyx-sort without an argument,
// vyx-rpt without one) keep their own texts, streams and codes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/version.h"
#include "tests/support/piped_program.h"
#include "tests/support/process.h"
#include "tests/support/stat_files.h"

namespace vyx::testing {
namespace {

std::string sort_binary() {
  return tool_path("VYX_SORT_BIN", VYX_SORT_DEFAULT_BIN);
}
std::string rpt_binary() {
  return tool_path("VYX_RPT_BIN", VYX_RPT_DEFAULT_BIN);
}

const char also[] =
    " Also:  -h or --help shows this text; --version shows the version.\n";

const char vyx_usage[] =
    "Usage:  Vyx [-c<config_file>] [-t]\n\nWhere:  <config_file> is the name "
    "of the Vyx configuration file.\n        -t sets test mode.\n\n Note:  If "
    "the <config_file> is not specified, the  default file is \"Vyx.Cfg\"\n   "
    "     in the current directory.  If it is not found there, the directory\n"
    "        containing Vyx.EXE is then searched for \"Vyx.Cfg\".\n\n";

// The place looked in last, after the two the usage names: the build's.
const char vyx_last[] =
    "  Last:  \"" VYX_SYSTEM_CONFIG_DIR "/Vyx.Cfg\" when neither of them holds "
    "one.\n";

const char vyx_trial[] =
    " Trial:  -n or --dry-run checks and logs as a run does, but changes no "
    "file.\n";

const char sort_usage[] =
    "Usage:  Vyx-Sort <stat-file> [+/-<key> . . .]\n"
    "\n"
    "Where:  <stat-file> is the name of a Vyx produced stat file.\n"
    "        <key> is one of the sort keys defined below.\n"
    "\n"
    " Note:  '+' means sort in ascending order (default).\n"
    "        '-' means sort in descending order.\n"
    "        Default sort order is +zone +net +node +point.\n"
    "        Sort keys must be separated by at least on space.\n"
    "\n";

const char sort_keys[] =
    "---Key---  -----------------Meaning-----------------\n"
    "     zone  Zone number\n"
    "      net  Net number\n"
    "     node  Node number\n"
    "    point  Point number\n"
    "     info  Number of info messages sent\n"
    "   delete  Number of messages deleted\n"
    "     save  Number of messages saved\n"
    "    block  Number statistically surpressed messages\n"
    "    uninf  Number of uninformed deletes\n"
    " datetime  Number of errors in Date/Time field\n"
    "       to  Number of errors in To name field\n"
    "     from  Number of errors in From name field\n"
    "  subject  Number of errors in Subject field\n"
    "     body  Number of errors in body of message\n"
    "    gated  Number of errors in Gated Origin line\n"
    "   origin  Number of errors in origin line\n"
    "   seenby  Number of errors in Seen-By line\n"
    "     path  Number of errors in Path line\n";

const char rpt_usage[] =
    "Usage:  Vyx-Rpt <stat-file>\n"
    "        Vyx-Rpt --tsv <stat-file>\n"
    "\n"
    "Where:  <stat-file> is the name of a Vyx produced stat file.\n"
    "        --tsv prints the same figures as tab-separated values.\n"
    "\n";

std::string joined(std::initializer_list<const char*> parts) {
  std::string text;
  for (const char* part : parts) text += part;
  return text;
}

struct Program {
  const char* name;
  std::string binary;
  std::string help;
};

std::vector<Program> programs() {
  return {
      {"vyx", vyx_binary(), joined({vyx_usage, vyx_last, vyx_trial, also})},
      {"vyx-sort", sort_binary(), joined({sort_usage, also, "\n", sort_keys})},
      {"vyx-rpt", rpt_binary(), joined({rpt_usage, also})},
  };
}

// The programs run with a pipe on their standard input that is never
// written to: one that waited for a key would still be running.
ProgramResult run_without_waiting(const std::vector<std::string>& argv,
                                  const std::string& cwd) {
  PipedProgram p(argv, cwd);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!p.exited() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ProgramResult r;
  if (!p.exited()) {
    ADD_FAILURE() << argv[1] << " of " << argv[0] << " waits for input";
    p.write_stdin("\n");
  }
  r.exit_code = p.wait();
  r.out = p.out();
  r.err = p.err();
  return r;
}

TEST(HelpAndVersion, OnTheStandardOutputWithCodeZeroAndNoWait) {
  for (const Program& program : programs()) {
    std::string version = program.name;
    version += " (Vyx) ";
    version += VYX_VERSION;
    version += "\n";
    struct Case {
      std::vector<std::string> args;
      const std::string& out;
    } cases[] = {
        {{"--help"}, program.help},
        {{"-h"}, program.help},
        {{"-H"}, program.help},
        {{"--version"}, version},
        // Only the first argument is looked at, as for vyx's "?".
        {{"--help", "Vyx.Sta", "-t"}, program.help},
        {{"--version", "-h"}, version},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program.name) + " " + c.args[0] + " (" +
                   std::to_string(c.args.size()) + " arguments)");
      TempDir cwd;
      std::vector<std::string> argv{program.binary};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      ProgramResult r = run_without_waiting(argv, cwd.path());
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(list_dir(cwd.path()).empty());
    }
  }
}

// The older forms stay as they were: vyx '?' on the error stream with the
// run summary, vyx-sort's help waiting for Enter with code 1, vyx-rpt's
// usage line with code 1; and a near miss is no help.
TEST(HelpAndVersion, OtherArgumentsKeepTheirMeaning) {
  TempDir cwd;
  ProgramResult r = run_program({vyx_binary(), "?"}, cwd.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, 25), std::string(25, '\n'));
  EXPECT_NE(r.err.find(vyx_usage), std::string::npos);
  EXPECT_EQ(r.err.find(also), std::string::npos);
  EXPECT_NE(r.err.find("\nVyx ended successfully.\n"), std::string::npos);

  struct Case {
    std::vector<std::string> argv;
    int code;
    std::string err;
  } cases[] = {
      // After another switch, or spelt otherwise, it is an unknown switch.
      {{vyx_binary(), "-t", "--help"},
       7,
       "Unknown switch \"--help\" on command line.\n"},
      {{vyx_binary(), "--Help"}, 7, "Unknown switch \"--Help\" on command line.\n"},
      {{vyx_binary(), "-help"}, 7, "Unknown switch \"-help\" on command line.\n"},
      {{rpt_binary()}, 1, "Usage:  Vyx-Rpt <stat-file>\n"},
      {{rpt_binary(), "A", "--help"}, 1, "Usage:  Vyx-Rpt <stat-file>\n"},
      {{rpt_binary(), "--versions"},
       1,
       "Could not open \"--versions\" for input.\n"},
      {{sort_binary(), "--helps"},
       1,
       "\nCould not open statistics file \"--helps\" for input.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0] + " " + (c.argv.size() > 1 ? c.argv[1] : ""));
    ProgramResult r = run_program(c.argv, cwd.path());
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_NE((r.err + r.out).find(c.err), std::string::npos)
        << r.err << r.out;
    EXPECT_EQ(r.out.find(also), std::string::npos);
  }
  EXPECT_TRUE(list_dir(cwd.path()).empty());
}

}  // namespace
}  // namespace vyx::testing
