// The statistics file's byte layouts and its replace helper.
#include "common/statfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/fault_env.h"
#include "tests/support/process.h"
#include "tests/support/stat_files.h"

namespace vyx {
namespace {

using testing::make_node;
using testing::sample_header;

// Two lower-case digits a byte, in memory order and with nothing between, so byte k stands at
// characters 2k and 2k+1 and an expected text can be checked by offset.
std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// Every field at its offset, little-endian, no padding.
TEST(StatFileLayout, HeaderBytesFieldByField) {
  stat_header h;
  // The -1 shows that a negative value passes through the unsigned 16-bit form: it is stored as
  // ffff and decoded as -1 again.
  h.period_start = {1, 2, 3, 4, 5, 6, 7, 8, -1};
  h.period_end = {0x0102, 0, 0, 0, 0, 0, 0, 0, 0x7fff};
  // From here the values are picked so that the stored bytes count up from 01 to 14 (hexadecimal):
  // a field swapped, misplaced or written high byte first breaks the run.
  h.bytes = 0x04030201;
  h.messages = 0x08070605;
  h.bad_messages = 0x0a09;
  h.packets = 0x0c0b;
  h.bad_packets = 0x0e0d;
  h.runs = 0x100f;
  h.failed_runs = 0x1211;
  h.seconds = 0x1413;
  uint8_t b[stat_header_size];
  encode_stat_header(h, b);
  EXPECT_EQ(hex(b, 18), "01000200030004000500060007000800ffff");
  EXPECT_EQ(hex(b + 18, 18), "0201" + std::string(28, '0') + "ff7f");
  EXPECT_EQ(hex(b + 36, 20), "0102030405060708090a0b0c0d0e0f1011121314");
  EXPECT_EQ(decode_stat_header(b), h);
}

TEST(StatFileLayout, NodeRecordIsEighteenWordsInKeyOrder) {
  node_stat n =
      make_node(1, 0x0201, 3, 0xffff,
                {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x1100});
  uint8_t b[node_stat_size];
  encode_node_stat(n, b);
  EXPECT_EQ(hex(b, node_stat_size),
            "010001020300ffff040005000600070008000900"
            "0a000b000c000d000e000f0010000011");
  // Ties the sort keys' numbering to the stored layout: word 17 is the last counter, bytes 34 and
  // 35, 0x00 | 0x11 << 8 = 0x1100.
  for (size_t field = 0; field < node_stat_fields; ++field)
    EXPECT_EQ(node_stat_field(n, field), b[2 * field] | b[2 * field + 1] << 8)
        << field;
  EXPECT_EQ(decode_node_stat(b), n);
}

// The old file changes only when the new one is wholly written; a failure
// leaves it byte for byte and no temporary file behind.
TEST(ReplaceFile, FailureAtAnyStepLeavesTheOldFile) {
  std::string old_bytes =
      testing::stat_file_bytes(sample_header(), {make_node(1, 2, 3, 4)});
  // Goes out as three pieces of 65500 bytes and one of 3500; the 70000 bytes of room in the first
  // case run out within the second piece.
  std::string new_bytes(200000, 'n');  // several buffer-fulls
  struct Case {
    const char* name;
    void (*fault)(testing::FaultEnv&);
    replace_status status;
    const char* reason;
  } cases[] = {
      {"full disk", [](testing::FaultEnv& e) { e.space_left = 70000; },
       replace_status::failed, "No space left on device"},
      {"sync", [](testing::FaultEnv& e) { e.fail_sync = true; },
       replace_status::failed, "Input/output error"},
      {"rename", [](testing::FaultEnv& e) { e.fail_rename = true; },
       replace_status::failed, "Permission denied"},
      {"create", [](testing::FaultEnv& e) { e.fail_create = true; },
       replace_status::cannot_create, "Permission denied"},
      {"the old file's permissions",
       [](testing::FaultEnv& e) { e.fail_set_permissions = true; },
       replace_status::failed, "Operation not permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory and environment for each case, so that no fault or file carries over into
    // the next.
    testing::TempDir dir;
    std::string path = dir.file("STATS.DAT");
    testing::write_file(path, old_bytes);
    testing::FaultEnv env;
    c.fault(env);
    replace_result r = replace_file(env, path, new_bytes);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(testing::read_file(path), old_bytes);
    // The exact listing is what catches a temporary file left behind; the old file's bytes alone
    // would not show it.
    EXPECT_EQ(testing::list_dir(dir.path()),
              std::vector<std::string>{"STATS.DAT"});
  }
}

TEST(ReplaceFile, WritesWholeAndStepsAroundALeftoverTemporaryFile) {
  testing::TempDir dir;
  std::string path = dir.file("STATS.DAT");
  testing::write_file(path, "old");
  // Takes the first name replace_file tries, so it must move on to ".tmp1", which the rename then
  // uses up.
  testing::write_file(path + ".tmp", "someone's");
  PosixEnv env;
  // Two full pieces and one of 19001 bytes; the differing first and last bytes show a text cut or
  // shifted at either end.
  std::string bytes(150001, 'x');
  bytes[0] = 'a';
  bytes.back() = 'z';
  replace_result r = replace_file(env, path, bytes);
  ASSERT_EQ(r.status, replace_status::ok) << r.reason;
  EXPECT_EQ(testing::read_file(path), bytes);
  EXPECT_EQ(testing::read_file(path + ".tmp"), "someone's");
  EXPECT_EQ(testing::list_dir(dir.path()),
            (std::vector<std::string>{"STATS.DAT", "STATS.DAT.tmp"}));
}

// Links that lead round in a circle name no file: nothing is made, and
// neither link is replaced.
TEST(ReplaceFile, LinksInACircleAreLeftAlone) {
  testing::TempDir dir;
  // Both targets are relative, so each is looked up in the link's own directory; follow_links
  // gives up after 41 lookups.
  ASSERT_EQ(::symlink("B.DAT", dir.file("A.DAT").c_str()), 0);
  ASSERT_EQ(::symlink("A.DAT", dir.file("B.DAT").c_str()), 0);
  PosixEnv env;
  replace_result r = replace_file(env, dir.file("A.DAT"), "new");
  EXPECT_EQ(r.status, replace_status::cannot_create);
  EXPECT_EQ(r.reason, "Too many levels of symbolic links");
  std::string target;
  EXPECT_TRUE(env.read_link(dir.file("A.DAT"), &target));
  EXPECT_EQ(target, "B.DAT");
  EXPECT_EQ(testing::list_dir(dir.path()),
            (std::vector<std::string>{"A.DAT", "B.DAT"}));
}

// The name is no link, so it is its own target. Empty contents skip the write loop, yet the file
// is still created, synced, closed and renamed.
TEST(ReplaceFile, MakesAMissingFile) {
  testing::TempDir dir;
  PosixEnv env;
  ASSERT_EQ(replace_file(env, dir.file("NEW.DAT"), "").status,
            replace_status::ok);
  EXPECT_EQ(testing::list_dir(dir.path()), std::vector<std::string>{"NEW.DAT"});
}

}  // namespace
}  // namespace vyx
