// Vyx-Rpt: prints a statistics file as a table, one line per node record
// in file order and a totals line, then a summary of the period from the
// file's header; or, with --tsv, the same figures as tab-separated values
// for a spreadsheet. It only reads the file, and reports only a whole one: a
// file that is not 56 bytes plus whole records, or cannot be read to its
// end, fails the run, and so does a report the output did not take whole.
#ifndef VYX_RPT_REPORT_H_
#define VYX_RPT_REPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/env.h"
#include "common/statfile.h"

namespace vyx::report_tool {

// The eighteen column headings, of which the fourteen over the counters
// are printed.
extern const char* const headers[node_stat_fields];

// "%A, %b %d, %Y at %H:%M:%S" with English names whatever the locale.
std::string format_period_time(const calendar_time& t);

// The same time as "YYYY-MM-DD HH:MM:SS", which spreadsheets read as one.
std::string iso_period_time(const calendar_time& t);

// The whole program, for the arguments after the program's name: returns
// its exit code, 0 after a whole report, else 1 with a message on the
// standard error stream. The arguments are a file, or --tsv and a file. With -h, -H, --help or --version as the first
// argument it shows the usage or the version on the standard output
// instead, and returns 0.
int run_vyx_rpt(Env& env, const std::vector<std::string>& args);

}  // namespace vyx::report_tool

#endif  // VYX_RPT_REPORT_H_
