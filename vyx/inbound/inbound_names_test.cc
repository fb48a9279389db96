// The numbered names read back: only the spelling numbered_name writes
// names a number, so that the packet writer steps over exactly the files
// it (or the bundle unpacker) could have made.
#include "vyx/inbound/inbound_names.h"

#include <gtest/gtest.h>

namespace vyx::testing {
namespace {

TEST(NumberedNames, ReadBackTheNumberTheyWereWrittenWith) {
  for (uint32_t n : {0u, 1u, 9u, 10u, 0xC0DEu, 0x0ABCDEF0u, 0xFFFFFFFFu}) {
    for (const char* ext : {"Pkt", "Tmp"}) {
      SCOPED_TRACE(numbered_name(n, ext));
      uint32_t got = 1234;
      ASSERT_TRUE(read_numbered_name(numbered_name(n, ext), ext, &got));
      EXPECT_EQ(got, n);
    }
  }
}

TEST(NumberedNames, AnyOtherSpellingNamesNoNumber) {
  struct Case {
    const char* name;
    const char* why;
  };
  const Case cases[] = {
      {"0000c0de.Pkt", "lower-case digits"},
      {"0000C0DE.pkt", "the extension in another case"},
      {"0000C0DE.PKT", "the extension in capitals"},
      {"0000C0DE.Tmp", "the other extension"},
      {"000C0DE.Pkt", "seven digits"},
      {"00000C0DE.Pkt", "nine digits"},
      {"+000C0DE.Pkt", "a sign"},
      {" 000C0DE.Pkt", "a blank"},
      {"0000C0DG.Pkt", "a letter past F"},
      {"0000C0D@.Pkt", "the byte before A"},
      {"0000C0D:.Pkt", "the byte after 9"},
      {"0000C0DE_Pkt", "no dot"},
      {"0000C0DE.Pk", "a short extension"},
      {"0000C0DE.Pktx", "a long extension"},
      {"", "nothing"},
  };
  for (const Case& c : cases) {
    uint32_t got = 1234;
    EXPECT_FALSE(read_numbered_name(c.name, "Pkt", &got)) << c.name << ": " << c.why;
    EXPECT_EQ(got, 1234u) << c.name;
  }
}

}  // namespace
}  // namespace vyx::testing
