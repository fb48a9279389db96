// The built programs on the files the operator sets up for them, one row a
// case: a statistics file behind symbolic links or with a mode of its own
// (kept by vyx and by vyx-sort), files that are no regular files (a FIFO,
// a device, a packet turned into a FIFO after the listing), which must be
// refused at once, never waited for, and configuration files that begin
// with a byte-order mark. Every run has a time limit, so a program that
// waits ends the row with a failure instead of holding up the suite. Each
// row checks the exit code and the lines that tell the operator what
// happened, and that every message given to the run is still, byte for
// byte, in a *.Pkt or .Bad file of the inbound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/packet_builder.h"
#include "tests/support/process.h"
#include "tests/support/scratch_run.h"
#include "tests/support/stat_files.h"
#include "tests/support/text_match.h"

namespace vyx::testing {
namespace {

// Far beyond what any of these runs takes, sanitizers included.
constexpr unsigned time_limit_seconds = 60;

const char* const stat_name = "Vyx.Sta";

std::string sort_binary() {
  return tool_path("VYX_SORT_BIN", VYX_SORT_DEFAULT_BIN);
}
std::string rpt_binary() {
  return tool_path("VYX_RPT_BIN", VYX_RPT_DEFAULT_BIN);
}

struct Scratch : ScratchRun {
  Scratch() {
    example_files({"Pass.Tpl"});
    cfg.general.push_back(std::string("Stat.File = ") + stat_name);
  }
  std::string stat_path() const { return dir.file(stat_name); }
};

enum class Program { vyx, sort, rpt };

struct Row {
  std::string what;
  std::function<void(Scratch&)> arrange;
  std::function<void()> child;  // in the child, before exec
  int code;
  std::vector<std::string> err_lines;  // each on standard error
  std::vector<std::string> out_lines;  // each on standard output
  std::function<void(const Scratch&, const ProgramResult&)> more;
  // Set after the braces:
  Program program = Program::vyx;
  // vyx's arguments instead of -cVyx.Cfg (Vyx.Cfg is written all the same).
  std::vector<std::string> vyx_args = {};
};

// The child's own setup, then the alarm whose default action ends a run
// that waits for ever.
std::function<void()> limited(const std::function<void()>& child) {
  return [child] {
    if (child) child();
    ::alarm(time_limit_seconds);
  };
}

ProgramResult run_row(const Row& row, Scratch& s) {
  switch (row.program) {
    case Program::sort:
      return run_program({sort_binary(), stat_name}, s.dir.path(),
                         limited(row.child));
    case Program::rpt:
      return run_program({rpt_binary(), stat_name}, s.dir.path(),
                         limited(row.child));
    case Program::vyx:
      break;
  }
  if (row.vyx_args.empty()) return s.run(limited(row.child));
  write_file(s.dir.file("Vyx.Cfg"), s.cfg.text());
  std::vector<std::string> argv = {vyx_binary()};
  argv.insert(argv.end(), row.vyx_args.begin(), row.vyx_args.end());
  return run_program(argv, s.dir.path(), limited(row.child));
}

struct stat status_of(const std::string& path, bool follow = true) {
  struct stat st {};
  int r = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  EXPECT_EQ(r, 0) << path;
  return st;
}

std::string link_text(const std::string& path) {
  char buf[4096];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
}

void make_fifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0666) != 0) ADD_FAILURE() << "mkfifo " << path;
}

void expect_fifo(const std::string& path) {
  EXPECT_TRUE(S_ISFIFO(status_of(path, false).st_mode)) << path;
}

// A packet of one good echo message and one whose from-name is empty:
// the sender is to be informed, so its template is read.
PacketBuilder packet_with_a_bad_message() {
  MessageFields bad = good_echo_message("FIDO.TEST", "Hi.\r", "2:200/7");
  bad.fromUserName = "";
  PacketBuilder p;
  p.message(good_echo_message("FIDO.TEST")).message(bad).terminator();
  return p;
}

PacketBuilder good_packet() {
  PacketBuilder p;
  p.message(good_echo_message("FIDO.TEST")).message(net_message()).terminator();
  return p;
}

void expect_examined(const Scratch& s, const std::string& name) {
  std::string bytes = read_file(s.in(name));
  ASSERT_GT(bytes.size(), 24u) << name;
  EXPECT_EQ(static_cast<uint8_t>(bytes[24]), 0xA3) << name;
}

const std::string bom = "\xEF\xBB\xBF";

std::vector<Row> rows() {
  std::vector<Row> rows;
  const PacketBuilder good = good_packet();
  const stat_header old_header = sample_header();
  const std::string old_stats = stat_file_bytes(
      old_header, {make_node(2, 200, 7, 0, {1, 0, 1, 0, 0, 0, 0, 1})});

  // The statistics file behind links: the file the links name is replaced,
  // beside itself, and the links stay. One link absolute, the next relative
  // to its own directory, not to the one the run works in.
  for (Program program : {Program::vyx, Program::sort}) {
    const bool vyx = program == Program::vyx;
    rows.push_back(
        {vyx ? "3. vyx: a statistics file behind two links is updated, the "
               "links stay"
             : "3. vyx-sort: a statistics file behind two links is sorted, "
               "the links stay",
         [=](Scratch& s) {
           s.put("a.pkt", good);
           ::mkdir(s.dir.file("stats").c_str(), 0777);
           write_file(s.dir.file("stats/2026.sta"), old_stats);
           ASSERT_EQ(
               ::symlink("2026.sta", s.dir.file("stats/current.sta").c_str()),
               0);
           ASSERT_EQ(::symlink(s.dir.file("stats/current.sta").c_str(),
                               s.stat_path().c_str()),
                     0);
         },
         nullptr, 0, {}, {},
         [=](const Scratch& s, const ProgramResult&) {
           EXPECT_EQ(link_text(s.stat_path()), s.dir.file("stats/current.sta"));
           EXPECT_EQ(link_text(s.dir.file("stats/current.sta")), "2026.sta");
           std::string now = read_file(s.dir.file("stats/2026.sta"));
           ASSERT_EQ(now.size(), old_stats.size());
           EXPECT_EQ(stat_file_header(now).runs, old_header.runs + (vyx ? 1 : 0));
           EXPECT_EQ(stat_file_records(now), stat_file_records(old_stats));
           EXPECT_EQ(list_dir(s.dir.file("stats")),
                     (std::vector<std::string>{"2026.sta", "current.sta"}));
           if (vyx) expect_examined(s, "a.pkt");
         }});
    rows.back().program = program;
  }
  rows.push_back(
      {"3. a link to a statistics file not made yet: the first run makes it "
       "where the link points",
       [=](Scratch& s) {
         s.put("a.pkt", good);
         ::mkdir(s.dir.file("stats").c_str(), 0777);
         ASSERT_EQ(::symlink("stats/Vyx.Sta", s.stat_path().c_str()), 0);
       },
       nullptr, 0,
       {"\nCould not open statistics file \"Vyx.Sta\" for input.\n"}, {},
       [=](const Scratch& s, const ProgramResult&) {
         EXPECT_EQ(link_text(s.stat_path()), "stats/Vyx.Sta");
         struct stat st = status_of(s.dir.file("stats/Vyx.Sta"), false);
         EXPECT_TRUE(S_ISREG(st.st_mode));
         EXPECT_EQ(stat_file_header(read_file(s.stat_path())).runs, 1);
         EXPECT_FALSE(contains(s.log(), "Could not read"));
       }});

  // Its mode, and as root its owner and group, whatever the umask.
  for (Program program : {Program::vyx, Program::sort}) {
    for (bool group_readable : {false, true}) {
      const bool vyx = program == Program::vyx;
      const mode_t mode = group_readable ? 0640 : 0600;
      const mode_t mask = group_readable ? 077 : 022;
      const bool give_away = ::geteuid() == 0;
      std::string what = std::string("3. ") + (vyx ? "vyx" : "vyx-sort") +
                         (group_readable ? ": a 0640 statistics file stays "
                                           "0640 under umask 077"
                                         : ": a 0600 statistics file stays "
                                           "0600 under umask 022");
      rows.push_back(
          {what,
           [=](Scratch& s) {
             s.put("a.pkt", good);
             write_file(s.stat_path(), old_stats);
             ::chmod(s.stat_path().c_str(), mode);
             if (give_away && ::chown(s.stat_path().c_str(), 4321, 4322) != 0)
               ADD_FAILURE() << "chown";
           },
           [=] { ::umask(mask); }, 0, {}, {},
           [=](const Scratch& s, const ProgramResult&) {
             struct stat st = status_of(s.stat_path(), false);
             EXPECT_TRUE(S_ISREG(st.st_mode));
             EXPECT_EQ(st.st_mode & 07777, mode);
             if (give_away) {
               EXPECT_EQ(st.st_uid, 4321u);
               EXPECT_EQ(st.st_gid, 4322u);
             }
             EXPECT_EQ(stat_file_header(read_file(s.stat_path())).runs,
                       old_header.runs + (vyx ? 1 : 0));
           }});
      rows.back().program = program;
    }
  }

  // Files that are no regular files are refused as files that cannot be
  // opened, at once.
  rows.push_back(
      {"4. vyx: a FIFO as the statistics file is not read and not written, "
       "code 35",
       [=](Scratch& s) {
         s.put("a.pkt", good);
         make_fifo(s.stat_path());
       },
       nullptr, 35,
       {"\nCould not read statistics file \"Vyx.Sta\": Not a regular file.\n",
        "\nVyx ended UNSUCCESSFULLY.\n"},
       {},
       [=](const Scratch& s, const ProgramResult&) {
         expect_fifo(s.stat_path());
         expect_examined(s, "a.pkt");
         EXPECT_EQ(list_dir(s.dir.path()),
                   (std::vector<std::string>{"Pass.Tpl", "Vyx.Cfg", "Vyx.Log",
                                             "Vyx.Own", "Vyx.Sta", "inbound"}));
       }});
  rows.push_back(
      {"4. vyx-sort: a FIFO as the statistics file, code 1",
       [=](Scratch& s) { make_fifo(s.stat_path()); }, nullptr, 1, {},
       {"\nCould not open statistics file \"Vyx.Sta\" for input.\n"},
       [=](const Scratch& s, const ProgramResult&) {
         expect_fifo(s.stat_path());
       }});
  rows.back().program = Program::sort;
  rows.push_back(
      {"4. vyx-rpt: a FIFO as the statistics file, code 1",
       [=](Scratch& s) { make_fifo(s.stat_path()); }, nullptr, 1,
       {"Could not open \"Vyx.Sta\" for input.\n"}, {}, nullptr});
  rows.back().program = Program::rpt;
  for (const char* log : {"fifo.log", "/dev/null"}) {
    const std::string name = log;
    const bool fifo = name == "fifo.log";
    rows.push_back(
        {fifo ? "4. a FIFO as the log file: the run goes on without a log, "
                "code 0"
              : "4. /dev/null as the log file: the run goes on without a "
                "log, code 0",
         [=](Scratch& s) {
           s.put("a.pkt", good);
           s.cfg.set("Log.File", "Log.File = " + name);
           if (fifo) make_fifo(s.dir.file(name));
         },
         nullptr, 0,
         {"Could not open log file \"" + name + "\".\n",
          "\nVyx ended successfully.\n"},
         {},
         [=](const Scratch& s, const ProgramResult&) {
           if (fifo) expect_fifo(s.dir.file(name));
           expect_examined(s, "a.pkt");
         }});
  }
  for (const char* tpl : {"fifo.tpl", "/dev/zero"}) {
    const std::string name = tpl;
    const bool fifo = name == "fifo.tpl";
    rows.push_back(
        {fifo ? "4. a FIFO as the template: the template is missing, code 33"
              : "4. /dev/zero as the template: the template is missing, "
                "code 33",
         [=](Scratch& s) {
           s.put("a.pkt", packet_with_a_bad_message());
           s.cfg.set("Info_Message.Pass_File",
                     "Info_Message.Pass_File = " + name);
           if (fifo) make_fifo(s.dir.file(name));
         },
         nullptr, 33, {"File \"" + name + "\" missing.\n"}, {},
         [=](const Scratch& s, const ProgramResult&) {
           if (fifo) expect_fifo(s.dir.file(name));
         }});
  }
  for (const char* cfg : {"fifo.cfg", "/dev/zero"}) {
    const std::string name = cfg;
    const bool fifo = name == "fifo.cfg";
    Row row{fifo ? "4. a FIFO as the configuration file, code 1"
                 : "4. /dev/zero as the configuration file, code 1",
            [=](Scratch& s) {
              s.put("a.pkt", good);
              if (fifo) make_fifo(s.dir.file(name));
            },
            nullptr, 1,
            {"Could not open the configuration file \"" + name + "\".\n"}, {},
            [=](const Scratch& s, const ProgramResult&) {
              EXPECT_EQ(read_file(s.in("a.pkt")), good.bytes());
            }};
    row.vyx_args = {"-c" + name};
    rows.push_back(row);
  }
  rows.push_back(
      {"4. a FIFO as an indirect file, code 8",
       [=](Scratch& s) {
         s.put("a.pkt", good);
         s.cfg.general.push_back("@fifo.cfg");
         make_fifo(s.dir.file("fifo.cfg"));
       },
       nullptr, 8, {"Could not open indirect file \"fifo.cfg\".\n"}, {},
       [=](const Scratch& s, const ProgramResult&) {
         EXPECT_EQ(read_file(s.in("a.pkt")), good.bytes());
       }});
  rows.push_back(
      {"4. a packet that becomes a FIFO between the listing and its reading: "
       "the others are done, code 34",
       [=](Scratch& s) {
         write_file(s.in("fifo.pkt"), good.bytes());  // its messages go
         s.put("a.pkt", good);
       },
       file_ops_shim("VYX_FIFO_BEFORE_OPEN", "inbound/fifo.pkt"), 34,
       {"\nCould not open packet \"inbound/fifo.pkt\".\n",
        "\nVyx ended UNSUCCESSFULLY.\n"},
       {},
       [=](const Scratch& s, const ProgramResult&) {
         expect_fifo(s.in("fifo.pkt"));
         ::unlink(s.in("fifo.pkt").c_str());
         expect_examined(s, "a.pkt");
         EXPECT_TRUE(contains(s.log(), "\nProcessing \"inbound/a.pkt\""));
       }});

  // A byte-order mark before the first line, as some editors save a file,
  // with their line ends too.
  rows.push_back(
      {"5. a configuration that begins with a byte-order mark, code 0",
       [=](Scratch& s) {
         s.put("a.pkt", good);
         std::string crlf;
         for (char c : s.cfg.text()) crlf += c == '\n' ? "\r\n" : std::string(1, c);
         s.config = bom + crlf;
       },
       nullptr, 0, {"\nVyx ended successfully.\n"}, {},
       [=](const Scratch& s, const ProgramResult&) {
         expect_examined(s, "a.pkt");
       }});
  rows.push_back(
      {"5. an indirect file that begins with a byte-order mark, code 0",
       [=](Scratch& s) {
         s.put("a.pkt", good);
         s.cfg.remove("Stat.Max_Nr_To_Node");
         s.cfg.general.push_back("@more.cfg");
         write_file(s.dir.file("more.cfg"),
                    bom + "Stat.Max_Nr_To_Node = 3\r\n");
       },
       nullptr, 0, {"\nVyx ended successfully.\n"}, {},
       [=](const Scratch& s, const ProgramResult&) {
         expect_examined(s, "a.pkt");
       }});

  return rows;
}

TEST(OperatorFiles, EveryCaseEndsRightWithoutWaiting) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    Scratch s;
    row.arrange(s);
    ProgramResult r = run_row(row, s);
    EXPECT_EQ(r.exit_code, row.code) << r.err << r.out;
    for (const std::string& line : row.err_lines)
      EXPECT_TRUE(contains(r.err, line)) << "missing: " << line << "\n" << r.err;
    for (const std::string& line : row.out_lines)
      EXPECT_TRUE(contains(r.out, line)) << "missing: " << line << "\n" << r.out;
    // First: a row's checks take away what no test may read (a FIFO).
    if (row.more) row.more(s, r);
    EXPECT_TRUE(s.lost_messages().empty());
  }
}

}  // namespace
}  // namespace vyx::testing
