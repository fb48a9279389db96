// Fuzz target: the configuration reader on arbitrary text, indirect files
// included, followed by the whole run its settings make over an inbound of
// good and bad mail. Whatever the configuration says, the run ends with
// one of vyx's codes, says why on standard error when that is not 0, and
// loses none of the inbound's messages.
#include <algorithm>

#include "common/ascii.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/targets.h"
#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "vyx/run/context.h"
#include "vyx/run/driver.h"

namespace vyx::fuzzing {
namespace {

// Indirect files an input can name: "@1" to "@7".
constexpr size_t max_files = 8;

struct inbound_packet {
  std::string bytes;
  std::vector<std::string> messages;
};

// A good echo message, a netmail, and echo mail that fails a check or
// several (no origin, an empty name, an old date). Its size is no
// statistics file's, so naming it as one stops the run before it is read.
const inbound_packet& mail_packet() {
  static const inbound_packet packet = [] {
    using namespace testing;
    PacketBuilder p;
    MessageFields good = good_echo_message("FIDO.TEST");
    good.dateTime = fuzz_date_time;
    MessageFields other_area =
        good_echo_message("OTHER.AREA", "Hi.\r", "1:2/3.4@fidonet");
    other_area.dateTime = fuzz_date_time;
    MessageFields no_origin = echo_message("FIDO.TEST", "No origin.\r");
    MessageFields no_name = good;
    no_name.fromUserName = "";
    no_name.toUserName = std::string(40, 'T');
    p.message(good)
        .message(net_message())
        .message(other_area)
        .message(no_origin)
        .message(no_name)
        .terminator();
    inbound_packet out{p.bytes(), p.messages()};
    if ((out.bytes.size() - stat_header_size) % node_stat_size == 0)
      fail("the inbound packet has the size of a statistics file");
    return out;
  }();
  return packet;
}

}  // namespace

int config_target(const uint8_t* data, size_t size) {
  std::vector<std::string> files = split(data, size, file_separator, max_files);
  testing::MemoryDisk disk;
  prepare_disk(disk, files[0]);
  for (size_t i = 1; i < files.size(); ++i)
    disk.put(std::to_string(i), files[i]);
  const inbound_packet& packet = mail_packet();
  disk.put("inbound/mail.pkt", packet.bytes);

  int code;
  std::string mail_inbound, log_file, stat_file;
  {
    Context cx(disk);
    char program[] = "vyx";
    char config[] = "-cVyx.Cfg";
    char* argv[] = {program, config, nullptr};
    code = run_vyx(cx, 2, argv);
    const general_info_t& g = cx.config.general_info;
    if (g.Mail_Inbound) mail_inbound = g.Mail_Inbound;
    if (g.Log_File) log_file = testing::MemoryDisk::normal(g.Log_File);
    if (g.Stat_File) stat_file = testing::MemoryDisk::normal(g.Stat_File);
  }

  if (code < 0 || code > 35)
    fail("exit code " + std::to_string(code), log_tail(disk));
  if (code != 0 && disk.err.empty())
    fail("exit code " + std::to_string(code) +
             " without a word on standard error",
         log_tail(disk));

  std::string kept;
  for (const std::string& name : disk.files_in("inbound"))
    if (ends_with_ignoring_case(name, ".pkt") ||
        ends_with_ignoring_case(name, ".bad"))
      kept += disk.contents("inbound/" + name) + '\n';
  for (size_t i = 0; i < packet.messages.size(); ++i)
    if (kept.find(packet.messages[i]) == std::string::npos)
      fail("message " + std::to_string(i + 1) + " of the inbound is lost",
           log_tail(disk));

  // What the run created where it put its packets reads back whole; the
  // log and statistics file may have been given any name.
  const std::string dir = testing::MemoryDisk::normal(mail_inbound);
  for (const std::string& name : disk.files_in(dir)) {
    std::string path = dir.empty() ? name : dir + "/" + name;
    if (!testing::is_created_packet_name(name) || path == log_file ||
        path == stat_file || path.starts_with(stat_file + ".tmp"))
      continue;
    testing::ReadPacket p = testing::read_packet(disk.contents(path));
    if (!p.ok) fail("created packet " + path + ": " + p.error, log_tail(disk));
  }
  return 0;
}

}  // namespace vyx::fuzzing
