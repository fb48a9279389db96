// Vyx-Rpt's table, totals and period summary.
#include "vyx-rpt/report.h"

#include <cstdio>
#include <memory>

#include "common/format.h"

namespace vyx::report_tool {

const char* const headers[node_stat_fields] = {
    "  zn", " net", " nod", "  pt", " inf", " del", " sav", " blk", " unf",
    " tim", "  to", " frm", " sub", " txt", " gtd", " org", " s/b", " pth"};

namespace {

// The counters' headings follow the address's four.
constexpr size_t first_counter = 4;

std::string record_line(const node_stat& r,
                        uint16_t (&total_bucket)[stat_counter_count]) {
  std::string address =
      string_printf("%u:%u/%u.%u", r.zone, r.net, r.node, r.point);
  std::string line = string_printf("%-15s ", address.c_str());
  for (size_t i = 0; i < stat_counter_count; ++i) {
    line += string_printf("%4u", r.counters[i]);
    total_bucket[i] = static_cast<uint16_t>(total_bucket[i] + r.counters[i]);
  }
  return line + "\n";
}

}  // namespace

std::string format_period_time(const calendar_time& t) {
  char text[128];
  std::snprintf(text, sizeof text, "%s, %s %02d, %d at %02d:%02d:%02d",
                weekday_name(t.day_of_week), month_abbreviation(t.month),
                t.day_of_month, t.year + 1900, t.hour, t.minute, t.second);
  return text;
}

int run_vyx_rpt(Env& env, const std::vector<std::string>& args) {
  if (args.size() != 1) return 1;
  const std::string& name = args[0];
  std::string reason;
  std::unique_ptr<File> infile = env.open_read(name, &reason);
  if (!infile) {
    env.write_console(
        Console::err,
        string_printf("Could not open \"%s\" for input.\n", name.c_str()));
    return 1;
  }
  // A read error is reported, never taken for the end of the file: a
  // report cut short must not pass for the whole one.
  auto read_failed = [&] {
    env.write_console(Console::err,
                      string_printf("Could not read \"%s\": %s.\n",
                                    name.c_str(), reason.c_str()));
    return 1;
  };

  std::string out = string_printf("%-15s ", "Network Address");
  for (size_t i = 0; i < stat_counter_count; ++i)
    out += string_printf("%-4s", headers[first_counter + i]);
  out += "\n";
  uint16_t total_bucket[stat_counter_count] = {};

  // A header cut short is read as far as it goes; the rest stays 0.
  uint8_t head[stat_header_size] = {};
  size_t got = 0;
  if (!read_fully(*infile, head, sizeof head, &got, &reason))
    return read_failed();
  stat_header header = decode_stat_header(head);

  // Records in blocks; a final incomplete record is ignored.
  std::vector<uint8_t> block(stat_block_records * node_stat_size);
  for (;;) {
    if (!read_fully(*infile, block.data(), block.size(), &got, &reason)) {
      env.write_console(Console::out, out);
      return read_failed();
    }
    for (size_t at = 0; at + node_stat_size <= got; at += node_stat_size)
      out += record_line(decode_node_stat(block.data() + at), total_bucket);
    env.write_console(Console::out, out);
    out.clear();
    if (got < block.size()) break;
  }
  infile->close(nullptr);

  out += string_printf("%15s ", " ");
  for (size_t i = 0; i < stat_counter_count; ++i)
    out += string_printf("%4s", " ---");
  out += "\n";
  out += string_printf("%15s ", "Totals: ");
  for (uint16_t total : total_bucket) out += string_printf("%4u", total);
  out += "\n";
  out += "\n";

  out += string_printf("Reporting period:\n%s to ",
                       format_period_time(header.period_start).c_str());
  out += string_printf("%s.\n", format_period_time(header.period_end).c_str());
  auto was = [](unsigned n) { return n == 1 ? "as" : "ere"; };
  out += string_printf(
      "In that time, Vyx was executed %u time%s and failed %u time%s.\n",
      header.runs, plural(header.runs), header.failed_runs,
      plural(header.failed_runs));
  out += string_printf("Vyx ran for a total of %u second%s.\n", header.seconds,
                       plural(header.seconds));
  out += string_printf(
      "A total of %u packet%s containing %lu byte%s were processed.\n",
      header.packets, plural(header.packets),
      static_cast<unsigned long>(header.bytes), plural(header.bytes));
  out += string_printf("%u of those packets w%s bad.\n", header.bad_packets,
                       was(header.bad_packets));
  out += string_printf("There were %lu message%s in those packets.\n",
                       static_cast<unsigned long>(header.messages),
                       plural(header.messages));
  out += string_printf("%u of those messages w%s bad.\n", header.bad_messages,
                       was(header.bad_messages));
  env.write_console(Console::out, out);
  return 0;
}

}  // namespace vyx::report_tool
