// The traffic generator vyx-make-packets, judged by the built vyx: its good
// traffic passes every check, and each kind of defect fails the check it is
// made for and no other. The benchmark and the large tests rest on both.
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/scratch_run.h"

namespace vyx::testing {
namespace {

// A scratch directory with an inbound the generator fills, and a
// configuration with every check on.
class GeneratedRun : public ScratchRun {
 public:
  GeneratedRun() {
    for (const char* t : {"Pass.Tpl", "Delete.Tpl"})
      template_file(t, "Hello &from.,\r\n\r\n&why.\r\n");
    cfg.set("Subject.Empty", "Subject.Empty = y IS");
  }
  ProgramResult generate(std::vector<std::string> options,
                         const std::string& into = "inbound") {
    options.insert(options.begin(), {VYX_MAKE_PACKETS_BIN, into});
    return run_program(options, dir.path());
  }
  // The failure rows of the error statistics, by summary text.
  std::map<std::string, unsigned> failure_rows() const {
    std::map<std::string, unsigned> rows;
    const std::string text = log();
    size_t at = text.find("Error statistics:\n\n");
    if (at == std::string::npos) return rows;
    at += 19;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos &&
                     end > at;
         at = end + 1) {
      const std::string line = text.substr(at, end - at);
      const std::string summary = line.substr(8);
      // The dispositions are no failures.
      if (summary == "Information messages." || summary == "Saved messages." ||
          summary == "Surpressed inform messages.")
        continue;
      rows[summary] = static_cast<unsigned>(std::stoul(line.substr(0, 5)));
    }
    return rows;
  }
};

TEST(Generator, GoodTrafficPassesEveryCheckAndTheSameSeedGivesTheSameBytes) {
  GeneratedRun g;
  const std::vector<std::string> options = {"--packets", "3",  "--messages",
                                            "300",       "--bad", "0",
                                            "--seed",    "11",    "--today",
                                            "2026-03-14"};
  for (const char* into : {"first", "second"}) {
    ::mkdir(g.dir.file(into).c_str(), 0777);
    ProgramResult made = g.generate(options, into);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.out.substr(0, 23), "3 packets, 900 messages");
  }
  const std::vector<std::string> names = list_dir(g.dir.file("first"));
  ASSERT_EQ(names.size(), 3u);
  ASSERT_EQ(list_dir(g.dir.file("second")), names);
  for (const std::string& n : names)
    EXPECT_EQ(read_file(g.dir.file("second/" + n)),
              read_file(g.dir.file("first/" + n)))
        << n;

  // Dated today, so that the date checks see the messages as fresh.
  ASSERT_EQ(g.generate({"--packets", "6", "--messages", "300", "--bad", "0",
                        "--seed", "12"})
                .exit_code,
            0);
  ProgramResult r = g.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(g.log().find("1800 messages (0 bad) in 6 packets."),
            std::string::npos)
      << g.log();
}

TEST(Generator, EachDefectFailsItsOwnCheck) {
  // Every echo message defective, each kind twice.
  const std::map<std::string, unsigned> expected = {
      {"From name field too long.", 2},
      {"From name field has illegal character.", 2},
      {"To name field empty.", 2},
      {"Subject field too long.", 2},
      {"Subject field empty.", 2},
      {"Date field format not valid.", 2},
      {"Date too far in future.", 2},
      {"Date too far in past.", 2},
      {"Message text has illegal character.", 2},
      {"No ORIGIN line.", 2},
      {"ORIGIN line too long.", 2},
      {"Zone missing on ORIGIN line.", 2},
      {"Too many ORIGIN lines.", 2},
      // A PATH line without SEEN-BY lines before it is out of sequence too.
      {"No SEEN-BY lines.", 2},
      {"PATH line out of sequence.", 4},
      {"SEEN-BY line not valid.", 2},
      {"SEEN-BY line too long.", 2},
      {"SEEN-BY line hidden.", 2},
      {"Too many SEEN-BY lines.", 2},
      {"No PATH lines.", 2},
      {"PATH line not valid.", 2},
      {"Message header and text too long.", 2},
  };
  GeneratedRun g;
  ProgramResult made = g.generate(
      {"--packets", "1", "--messages", "44", "--bad", "1000", "--netmail", "0"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ProgramResult r = g.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(g.log().find("44 messages (44 bad) in 1 packet."), std::string::npos)
      << g.log();
  EXPECT_EQ(g.failure_rows(), expected) << g.log();

  // --defects narrows the kinds.
  GeneratedRun one;
  ASSERT_EQ(one.generate({"--packets", "1", "--messages", "10", "--bad", "1000",
                          "--netmail", "0", "--defects", "no_path,to_empty"})
                .exit_code,
            0);
  EXPECT_EQ(one.run().exit_code, 0);
  EXPECT_EQ(one.failure_rows(),
            (std::map<std::string, unsigned>{{"No PATH lines.", 5},
                                             {"To name field empty.", 5}}))
      << one.log();
  EXPECT_NE(one.generate({"--defects", "no_such_kind"}).exit_code, 0);
}

}  // namespace
}  // namespace vyx::testing
