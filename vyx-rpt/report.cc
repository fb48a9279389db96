// Vyx-Rpt's table, totals and period summary.
#include "vyx-rpt/report.h"

#include "common/calendar_names.h"
#include "common/format.h"
#include "common/standard_options.h"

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

// Thrown where the output did not take a piece of the report.
struct ReportNotWritten {};

std::string heading_line() {
  std::string out = string_printf("%-15s ", "Network Address");
  for (size_t i = 0; i < stat_counter_count; ++i)
    out += string_printf("%-4s", headers[first_counter + i]);
  return out + "\n";
}

// The rule, the totals and the period's summary.
std::string totals_and_summary(
    const uint16_t (&total_bucket)[stat_counter_count],
    const stat_header& header) {
  std::string out = string_printf("%15s ", " ");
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
                       plural(header.bad_packets, "as", "ere"));
  out += string_printf("There were %lu message%s in those packets.\n",
                       static_cast<unsigned long>(header.messages),
                       plural(header.messages));
  out += string_printf("%u of those messages w%s bad.\n", header.bad_messages,
                       plural(header.bad_messages, "as", "ere"));
  return out;
}

}  // namespace

std::string format_period_time(const calendar_time& t) {
  char text[128];
  format_into(text, sizeof text, "%s, %s %02d, %d at %02d:%02d:%02d",
              weekday_name(t.day_of_week), month_abbreviation(t.month),
              t.day_of_month, t.year + 1900, t.hour, t.minute, t.second);
  return text;
}

int run_vyx_rpt(Env& env, const std::vector<std::string>& args) {
  if (!args.empty() &&
      answer_standard_option(env, args[0], "vyx-rpt",
                             {"Usage:  Vyx-Rpt <stat-file>\n"
                             "\n"
                             "Where:  <stat-file> is the name of a Vyx "
                             "produced stat file.\n"
                             "\n"}))
    return 0;
  if (args.size() != 1) {
    env.write_console(Console::err, "Usage:  Vyx-Rpt <stat-file>\n");
    return 1;
  }
  const std::string& name = args[0];
  auto fail = [&](const std::string& message) {
    env.write_console(Console::err, message);
    return 1;
  };
  // Every piece must reach the output whole: a report cut short by a full
  // disk or a closed pipe fails the run, so that a script does not move
  // the statistics away after a report that was lost.
  std::string write_error;
  auto print = [&](const std::string& text) {
    if (!env.write_console(Console::out, text, &write_error))
      throw ReportNotWritten{};
  };

  try {
    uint16_t total_bucket[stat_counter_count] = {};
    stat_header header;
    // Nothing is printed before the file's size is known to be right; the
    // records are printed a block at a time as they come.
    stat_read_result r = read_stat_file(
        env, name, &header,
        [&](const node_stat* records, size_t n) {
          std::string out;
          for (size_t i = 0; i < n; ++i)
            out += record_line(records[i], total_bucket);
          print(out);
        },
        [&](uint32_t) { print(heading_line()); });
    switch (r.status) {
      case stat_read_status::ok:
        break;
      case stat_read_status::cannot_open:
        return fail(
            string_printf("Could not open \"%s\" for input.\n", name.c_str()));
      case stat_read_status::wrong_size:
        return fail(incorrect_format_message(name));
      case stat_read_status::read_error:
        // A read error is never taken for the end of the file: a report
        // cut short must not pass for the whole one.
        return fail(string_printf("Could not read \"%s\": %s.\n", name.c_str(),
                                  r.reason.c_str()));
    }
    print(totals_and_summary(total_bucket, header));
  } catch (const ReportNotWritten&) {
    return fail(string_printf("Could not write the report of \"%s\": %s.\n",
                              name.c_str(), write_error.c_str()));
  }
  return 0;
}

}  // namespace vyx::report_tool
