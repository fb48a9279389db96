// Fuzz target: a nodelist file of arbitrary bytes. Read whole and in
// pieces of any size, it gives the same table and the same lines skipped;
// the table is sorted without twins, its names fit a netmail's To field
// and hold no control character nor underscore; no more addresses than
// lines, the skipped lines named in order. Read through the Env of a
// machine in memory it gives the same, and a whole run with every check
// on (the nodelist's too) over it ends with code 0 and loses no message.
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/targets.h"
#include "tests/support/packet_builder.h"
#include "vyx/nodelist/reader.h"

namespace vyx::fuzzing {
namespace {

using listing =
    std::vector<std::tuple<uint16_t, uint16_t, uint16_t, std::string>>;

listing listing_of(const nodelist& n) {
  listing out;
  n.each([&out](uint16_t zone, uint16_t net, uint16_t node,
                std::string_view sysop) {
    out.emplace_back(zone, net, node, std::string(sysop));
  });
  return out;
}

nodelist_reading parse_in_pieces(const std::string& file, size_t piece) {
  nodelist_parser p;
  for (size_t at = 0; at < file.size(); at += piece)
    p.feed(file.data() + at, std::min(piece, file.size() - at));
  return p.finish();
}

void same_reading(const nodelist_reading& a, const nodelist_reading& b,
                  const std::string& how) {
  if (a.skipped != b.skipped || a.first_skipped != b.first_skipped)
    fail("the lines skipped differ " + how);
  if (listing_of(a.table) != listing_of(b.table))
    fail("the addresses differ " + how);
}

void check_table(const nodelist_reading& r, const std::string& file) {
  size_t lines = 1;
  for (char c : file) lines += c == '\n';
  if (r.table.size() + r.skipped > lines)
    fail("more addresses and skipped lines than lines");
  if (r.first_skipped.size() > nodelist_lines_named ||
      r.first_skipped.size() > r.skipped)
    fail("more lines named than skipped");
  for (size_t i = 1; i < r.first_skipped.size(); ++i)
    if (r.first_skipped[i] <= r.first_skipped[i - 1])
      fail("the skipped lines are not named in order");
  const listing l = listing_of(r.table);
  for (size_t i = 0; i < l.size(); ++i) {
    const auto& [zone, net, node, sysop] = l[i];
    if (i > 0 && std::tie(std::get<0>(l[i - 1]), std::get<1>(l[i - 1]),
                          std::get<2>(l[i - 1])) >=
                     std::tie(zone, net, node))
      fail("the table is not sorted, or holds an address twice");
    if (!r.table.listed(zone, net, node) || r.table.sysop(zone, net, node) != sysop)
      fail("an address of the table is not found");
    if (zone == 0 || net == 0) fail("an address without zone or net");
    if (sysop.size() > nodelist_sysop_length) fail("a name too long");
    for (char c : sysop)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '_')
        fail("a name holds a control character or an underscore");
  }
}

// A whole run with the nodelist: a good message and a bad one from the
// seeds' sender and one from a node the sample does not list.
void through_a_run(const std::string& file) {
  testing::MemoryDisk disk;
  prepare_disk(disk, every_check_config(false));
  disk.put("NODELIST.001", file);
  testing::PacketBuilder p;
  testing::MessageFields good =
      testing::good_echo_message("FIDO.TEST", "Hello there.\r", "2:200/5");
  good.dateTime = fuzz_date_time;
  testing::MessageFields other = good;
  other.text = testing::good_echo_message("FIDO.TEST", "Hi.\r", "2:200/99").text;
  testing::MessageFields bad = good;
  bad.toUserName = "";
  p.message(good).message(bad).message(other).terminator();
  disk.put("inbound/mail.pkt", p.bytes());
  int code = run_vyx_on(disk);
  if (code != 0) fail("exit code " + std::to_string(code), log_tail(disk));
  check_packet_kept(disk, "inbound", "mail.pkt", p.bytes(), false, 2);
  check_created_packets(disk, "inbound", {});
}

}  // namespace

int nodelist_target(const uint8_t* data, size_t size) {
  const std::string file = as_string(data, size);
  nodelist_parser whole;
  whole.feed(file.data(), file.size());
  const nodelist_reading r = whole.finish();
  check_table(r, file);
  const size_t piece = size == 0 ? 1 : 1 + data[0] % 97;
  same_reading(r, parse_in_pieces(file, piece),
               "in pieces of " + std::to_string(piece));
  if (size <= 4096) same_reading(r, parse_in_pieces(file, 1), "byte by byte");

  testing::MemoryDisk disk;
  disk.put("NODELIST.001", file);
  nodelist_reading through_env = read_nodelist(disk, "NODELIST.001");
  if (!through_env.read) fail("the file could not be read: " + through_env.error);
  same_reading(r, through_env, "through the Env");
  through_a_run(file);
  return 0;
}

}  // namespace vyx::fuzzing
