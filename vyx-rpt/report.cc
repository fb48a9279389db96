// Vyx-Rpt's two forms of a statistics file: the table with its totals and
// period summary, and the same figures as tab-separated values.
#include "vyx-rpt/report.h"

#include <iterator>
#include <string_view>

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

// A heading without the blanks that align it in the table.
std::string_view bare_heading(size_t field) {
  std::string_view h = headers[field];
  return h.substr(h.find_first_not_of(' '));
}

std::string address_text(const node_stat& r) {
  return string_printf("%u:%u/%u.%u", r.zone, r.net, r.node, r.point);
}

void add_to_totals(const node_stat& r,
                   uint16_t (&total_bucket)[stat_counter_count]) {
  for (size_t i = 0; i < stat_counter_count; ++i)
    total_bucket[i] = static_cast<uint16_t>(total_bucket[i] + r.counters[i]);
}

// Thrown where the output did not take a piece of the report.
struct ReportNotWritten {};

// --- The table --------------------------------------------------------------

std::string table_heading() {
  std::string out = string_printf("%-15s ", "Network Address");
  for (size_t i = 0; i < stat_counter_count; ++i)
    out += string_printf("%-4s", headers[first_counter + i]);
  return out + "\n";
}

std::string table_row(const node_stat& r) {
  std::string line = string_printf("%-15s ", address_text(r).c_str());
  for (uint16_t counter : r.counters) line += string_printf("%4u", counter);
  return line + "\n";
}

// The rule, the totals and the period's summary.
std::string table_ending(const uint16_t (&total_bucket)[stat_counter_count],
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

// --- Tab-separated values ---------------------------------------------------
// One rectangle a spreadsheet takes whole: every row has every column, and
// the first, "kind", says which of them it fills: "node" the address and
// the counters, "total" the counters, "period" the period's own columns.
// Only digits, ':', '/', '.', '-' and ' ' appear inside a field.

// The period's columns, named as the file's header names its fields.
constexpr const char* period_columns[] = {
    "start",   "end",   "runs",        "failed_runs", "seconds",
    "packets", "bytes", "bad_packets", "messages",    "bad_messages"};
constexpr size_t period_column_count = std::size(period_columns);

// Its values, in the order of period_columns, each after a tab.
std::string period_values(const stat_header& h) {
  return string_printf("\t%s\t%s\t%u\t%u\t%u\t%u\t%lu\t%u\t%lu\t%u",
                       iso_period_time(h.period_start).c_str(),
                       iso_period_time(h.period_end).c_str(), h.runs,
                       h.failed_runs, h.seconds, h.packets,
                       static_cast<unsigned long>(h.bytes), h.bad_packets,
                       static_cast<unsigned long>(h.messages), h.bad_messages);
}

// The tabs of n empty columns after a filled one.
std::string empty_columns(size_t n) { return std::string(n, '\t'); }

// Each after a tab.
std::string counter_values(const uint16_t (&counters)[stat_counter_count]) {
  std::string out;
  for (uint16_t c : counters) out += string_printf("\t%u", c);
  return out;
}

std::string tsv_heading() {
  std::string out = "kind";
  for (size_t i = 0; i < node_stat_fields; ++i) {
    // The address as text follows its four parts.
    if (i == first_counter) out += "\taddress";
    out += "\t";
    out += bare_heading(i);
  }
  for (const char* name : period_columns) (out += "\t") += name;
  return out + "\n";
}

std::string tsv_row(const node_stat& r) {
  return string_printf("node\t%u\t%u\t%u\t%u\t%s", r.zone, r.net, r.node,
                       r.point, address_text(r).c_str()) +
         counter_values(r.counters) + empty_columns(period_column_count) + "\n";
}

// The totals as the table gives them, then the period.
std::string tsv_ending(const uint16_t (&total_bucket)[stat_counter_count],
                       const stat_header& header) {
  return "total" + empty_columns(first_counter + 1) +
         counter_values(total_bucket) + empty_columns(period_column_count) +
         "\nperiod" + empty_columns(first_counter + 1 + stat_counter_count) +
         period_values(header) + "\n";
}

// The two forms of the same figures.
struct report_form {
  std::string (*heading)();
  std::string (*row)(const node_stat&);
  std::string (*ending)(const uint16_t (&)[stat_counter_count],
                        const stat_header&);
};
constexpr report_form table_form = {table_heading, table_row, table_ending};
constexpr report_form tsv_form = {tsv_heading, tsv_row, tsv_ending};

constexpr char tsv_option[] = "--tsv";
constexpr char usage_lines[] =
    "Usage:  Vyx-Rpt <stat-file>\n"
    "        Vyx-Rpt --tsv <stat-file>\n";

}  // namespace

std::string format_period_time(const calendar_time& t) {
  char text[128];
  format_into(text, sizeof text, "%s, %s %02d, %d at %02d:%02d:%02d",
              weekday_name(t.day_of_week), month_abbreviation(t.month),
              t.day_of_month, t.year + 1900, t.hour, t.minute, t.second);
  return text;
}

std::string iso_period_time(const calendar_time& t) {
  return string_printf("%04d-%02d-%02d %02d:%02d:%02d", t.year + 1900,
                       t.month + 1, t.day_of_month, t.hour, t.minute, t.second);
}

int run_vyx_rpt(Env& env, const std::vector<std::string>& args) {
  if (!args.empty() &&
      answer_standard_option(env, args[0], "vyx-rpt",
                             {usage_lines,
                              "\n"
                              "Where:  <stat-file> is the name of a Vyx "
                              "produced stat file.\n"
                              "        --tsv prints the same figures as "
                              "tab-separated values.\n"
                              "\n"}))
    return 0;
  const bool tsv = args.size() == 2 && args[0] == tsv_option;
  if (!tsv && (args.size() != 1 || args[0] == tsv_option)) {
    env.write_console(Console::err, usage_lines);
    return 1;
  }
  const report_form& form = tsv ? tsv_form : table_form;
  const std::string& name = args.back();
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
          for (size_t i = 0; i < n; ++i) {
            out += form.row(records[i]);
            add_to_totals(records[i], total_bucket);
          }
          print(out);
        },
        [&](uint32_t) { print(form.heading()); });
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
    print(form.ending(total_bucket, header));
  } catch (const ReportNotWritten&) {
    return fail(string_printf("Could not write the report of \"%s\": %s.\n",
                              name.c_str(), write_error.c_str()));
  }
  return 0;
}

}  // namespace vyx::report_tool
