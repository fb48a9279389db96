// The fuzz targets' shared harness and loss checks.
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>

#include "common/ascii.h"
#include "common/little_endian.h"
#include "common/statfile.h"
#include "tests/support/packet_reader.h"
#include "tests/support/config_test_support.h"
#include "vyx/run/context.h"
#include "vyx/run/driver.h"

namespace vyx::fuzzing {
namespace {

// An empty dir stands for the top of the disk, so the name is used alone: a leading slash would
// make it another path.
std::string in_dir(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

// Replaces only what follows the last dot, so "a.b.pkt" becomes "a.b.Bad"; a name without a dot
// has ".Bad" added.
std::string bad_name_of(const std::string& name) {
  size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".Bad";
}

// The smallest packed message: the fixed part and five NULs.
constexpr size_t smallest_message = 14 + 5;

// Bytes dropped after the last message read may be no mail: too short to
// hold a message, or zero bytes only.
bool rest_holds_no_mail(const std::string& rest) {
  // Eighteen bytes of anything pass, being one short of the smallest message; from 19 bytes on, a
  // single byte other than zero counts as lost mail. An empty rest passes too.
  return rest.size() < smallest_message ||
         rest.find_first_not_of('\0') == std::string::npos;
}

std::string hex_offset(size_t at) {
  char b[32];
  std::snprintf(b, sizeof b, "%zu (0x%zX)", at, at);
  return b;
}

}  // namespace

// Never returns, and the checks rely on that to stop at the first failure. The context goes only
// to standard error, because the exception carries just `what`; it is therefore printed before the
// throw.
void fail(const std::string& what, const std::string& context) {
  std::fprintf(stderr, "\n*** fuzz property failed: %s\n%s\n", what.c_str(),
               context.c_str());
  throw property_failure(what);
}

// Cuts at the separator until max_parts - 1 pieces are taken; the last piece is the whole
// remainder, further separators included. With "|" and a maximum of 2, "a|b|c" gives "a" and
// "b|c". There is at least one piece, even for empty input, so a caller may use the first without
// asking.
std::vector<std::string> split(const uint8_t* data, size_t size,
                               const std::string& separator, size_t max_parts) {
  std::string all = as_string(data, size);
  std::vector<std::string> parts;
  size_t from = 0;
  while (parts.size() + 1 < max_parts) {
    size_t at = all.find(separator, from);
    if (at == std::string::npos) break;
    parts.push_back(all.substr(from, at - from));
    from = at + separator.size();
  }
  parts.push_back(all.substr(from));
  return parts;
}

// With size 0 the pointer is not touched, so it may be null.
std::string as_string(const uint8_t* data, size_t size) {
  return size ? std::string(reinterpret_cast<const char*>(data), size)
              : std::string();
}

// Two texts are needed because one text can give each switch only one value: other_half turns a
// further group of settings to the values the first text does not set.
std::string every_check_config(bool other_half) {
  testing::ConfigText c;
  c.set("Log.Level", "Log.Level = 4");
  c.set("Log.Screen_Level", "Log.Screen_Level = 4");
  c.set("Mail.Error_Stats", "Mail.Error_Stats = y");
  c.set("Stat.Max_Nr_To_Node", "Stat.Max_Nr_To_Node = 0");
  c.general.push_back("Stat.File = Vyx.Sta");
  // The nodelist prepare_disk writes: the seeds' 2:200/5 is in it.
  c.general.push_back("Nodelist.File = NODELIST.*");
  c.defaults.push_back("Origin.Unlisted = y IS");
  c.set("Subject.Empty", "Subject.Empty = y IS");
  c.set("Date.Old", "Date.Old = 60 IS");
  c.set("Date.New", "Date.New = y IS");
  c.set("Body.Alphabet", "Body.Alphabet = Names IS");
  if (other_half) {
    c.general.push_back("Ignore_Illegal_Packet_Ending = y");
    c.general.push_back("Info.To_Sysop = y");
    c.set("Info_Message.Kill_Sent", "Info_Message.Kill_Sent = n");
    c.set("Date.One_Space_OK", "Date.One_Space_OK = n");
    c.set("Origin.Default_Zone", "Origin.Default_Zone = n");
    c.set("Origin.Default_MsgId", "Origin.Default_MsgId = y");
    c.set("Seen_By.Node_Dupes_OK", "Seen_By.Node_Dupes_OK = y");
    c.set("Seen_By.Node_Sort_OK", "Seen_By.Node_Sort_OK = n");
    c.set("Path.Node_4D_OK", "Path.Node_4D_OK = y");
  }
  // The area sets its own values beside the general ones. In the other half it says n to
  // Path.Node_4D_OK, which was set to y above, so the two levels disagree on purpose.
  c.tail =
      "area:\n"
      "Echoes = FIDO.TEST\n"
      "Message.Length = 8192 IS\n"
      "Origin.Max_Nr = 2 IS\n" +
      std::string(other_half ? "Path.Node_4D_OK = n\n"
                             : "Seen_By.Node_Dupes_OK = y\n");
  return c.text();
}

// Besides the named tokens it holds a doubled ampersand, a token named "unknown" and a bare
// ampersand at the end of a line, so the expansion meets these forms too.
const char* const every_token_template =
    "Hello &from.,\n"
    "&SysOp. found problems in your message in &area.:\n"
    "&why.\n"
    "  From:    &from.\n  To:      &to.\n  Subject: &subject.\n"
    "  Date:    &date.\n  Flags:   &flags.\n  && &unknown. &\n"
    "&body.\n&routing.\n";

// A node's address follows from the Zone and Host lines before it, so the order of the lines
// matters: entry 5 is 2:200/5 only while it stands below Zone 2 and Host 200. The last byte, 0x1A,
// is the DOS end-of-file mark.
const char* const nodelist_sample =
    ";A Nodelist for the machine in memory\r\n"
    "Zone,2,Europe,Somewhere,Zoe_Zone,-Unpublished-,300,CM\r\n"
    "Region,20,Region,Somewhere,Rita_Region,1,300\r\n"
    "Host,200,Net,Somewhere,Hans_Host,1,300\r\n"
    "Hub,1,Hub,Somewhere,Hugo_Hub,1,300\r\n"
    ",5,Sender,Somewhere,Sam_Sender,1,300\r\n"
    "Pvt,6,Private,Somewhere,Paula_Private,-Unpublished-,300\r\n"
    "Down,7,Gone,Somewhere,Dora_Down,1,300\r\n"
    "\x1A";

// The names must agree with their users: run_vyx_on passes Vyx.Cfg, and NODELIST.001 fits the
// pattern in every_check_config. The inbound starts empty; callers add their packets afterwards.
void prepare_disk(testing::MemoryDisk& disk, const std::string& config) {
  disk.put("Vyx.Cfg", config);
  disk.put("Pass.Tpl", every_token_template);
  disk.put("Delete.Tpl", every_token_template);
  disk.put("NODELIST.001", nodelist_sample);
  disk.make_directory("inbound");
}

// Each call builds a new Context, so successive runs on one disk share only what the disk holds.
// The arguments are arrays because argv takes writable strings.
int run_vyx_on(testing::MemoryDisk& disk) {
  Context cx(disk);
  char program[] = "vyx";
  char config[] = "-cVyx.Cfg";
  char* argv[] = {program, config, nullptr};
  return run_vyx(cx, 2, argv);
}

// Accepts three outcomes: set aside unchanged, still in place, or gone. A changed copy may differ
// in two header fields and may lack only a tail without mail; a packet that is gone is judged as a
// copy with no messages.
void check_packet_kept(const testing::MemoryDisk& disk, const std::string& dir,
                       const std::string& name, const std::string& original,
                       bool lenient, uint16_t system_zone) {
  const std::string path = in_dir(dir, name);
  const std::string bad = in_dir(dir, bad_name_of(name));
  const bool kept = disk.is_file(path), set_aside = disk.is_file(bad);
  if (kept && set_aside)
    fail("the packet is both in its place and set aside", log_tail(disk));
  if (set_aside) {
    if (disk.contents(bad) != original)
      fail("the .Bad file is not the packet as it was", log_tail(disk));
    return;
  }
  std::string copy = kept ? disk.contents(path) : std::string();
  if (kept && copy == original) return;  // skipped or left unchanged
  const std::string head =
      original.substr(0, std::min<size_t>(58, original.size()));
  std::string body;  // the messages of the copy
  if (kept) {
    // 60 bytes are the 58-byte header and the two closing NULs. The length 2 is given to compare
    // because a C string would end at the first NUL.
    if (copy.size() < 60 || copy.compare(copy.size() - 2, 2, "\0\0", 2) != 0)
      fail("the copy is no packet: " + std::to_string(copy.size()) + " bytes",
           log_tail(disk));
    if (original.size() < 60)
      fail("a packet shorter than a header was replaced", log_tail(disk));
    // Only two changes are allowed: byte 24 becomes 0xA3, and a zero word at offset 34 takes
    // system_zone. With system_zone 2, bytes 00 00 there must become 02 00; a word other than zero
    // must stay.
    std::string expected_head = head;
    expected_head[24] = static_cast<char>(0xA3);
    if (get_le16(expected_head, 34) == 0)
      put_le16(reinterpret_cast<uint8_t*>(expected_head.data()) + 34,
               system_zone);
    if (copy.compare(0, 58, expected_head) != 0)
      fail("the copy's header is not the packet's own", log_tail(disk));
    body = copy.substr(58, copy.size() - 60);
  } else if (original.size() < 60) {
    fail("a packet shorter than a header is gone", log_tail(disk));
  }
  // Both branches above have ruled out an original under 60 bytes, so substr cannot throw here.
  // The original's own closing NULs stay in `mail` and pass as a rest of zero bytes.
  const std::string mail = original.substr(58);
  // The copy must be a prefix, so a message missing from the middle shows as a difference, not as
  // a shorter tail.
  if (mail.compare(0, body.size(), body) == 0 && body.size() <= mail.size()) {
    if (!rest_holds_no_mail(mail.substr(body.size())))
      fail(std::string(kept ? "the copy" : "the deleted packet") +
               " lacks mail of the packet from offset " +
               hex_offset(58 + body.size()),
           log_tail(disk));
    return;
  }
  // A text cut off by the end of the file, mended with its NUL.
  if (lenient && body == mail + std::string(1, '\0')) return;
  // Counts within the messages; 58 is added below to give the offset in the file.
  size_t differ = 0;
  while (differ < body.size() && differ < mail.size() &&
         body[differ] == mail[differ])
    ++differ;
  fail("the copy differs from the packet at offset " + hex_offset(58 + differ),
       log_tail(disk));
}

// `before` lists the names present before the run, so that packets put there as input are not
// judged as created ones.
void check_created_packets(const testing::MemoryDisk& disk,
                           const std::string& dir,
                           const std::vector<std::string>& before) {
  for (const std::string& name : disk.files_in(dir)) {
    // Stands before the filter, so it applies to every file in the directory, those in `before`
    // included.
    if (ends_with_ignoring_case(name, ".tmp"))
      fail("a temporary file is left: " + name, log_tail(disk));
    if (!testing::is_created_packet_name(name) ||
        std::find(before.begin(), before.end(), name) != before.end())
      continue;
    testing::ReadPacket p =
        testing::read_packet(disk.contents(in_dir(dir, name)));
    if (!p.ok)
      fail("created packet " + name + " is malformed: " + p.error,
           log_tail(disk));
    if (p.prodCode != 0xA3)
      fail("created packet " + name + " is not marked 0xA3", log_tail(disk));
    if (p.messages.empty())
      fail("created packet " + name + " holds no message", log_tail(disk));
  }
}

// No file is accepted. Otherwise 56 bytes (no records) or 92 (one record) pass and 93 fail. The
// lower bound is tested first because the unsigned subtraction would wrap round.
void check_stat_file(const testing::MemoryDisk& disk, const std::string& path) {
  if (!disk.is_file(path)) return;
  size_t n = disk.contents(path).size();
  if (n < stat_header_size || (n - stat_header_size) % node_stat_size != 0)
    fail("the statistics file has " + std::to_string(n) + " bytes",
         log_tail(disk));
}

// Keeps the last 4000 bytes of the log, where the end of the run is, and marks the cut with dots;
// standard error is given whole.
std::string log_tail(const testing::MemoryDisk& disk) {
  std::string log = disk.contents("Vyx.Log");
  if (log.size() > 4000) log = "..." + log.substr(log.size() - 4000);
  return "log:\n" + log + "\nstandard error:\n" + disk.err;
}

}  // namespace vyx::fuzzing
