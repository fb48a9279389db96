// The program driver: start-up, switches, the configuration file, and the
// fixed order of a run.
#ifndef VYX_RUN_DRIVER_H_
#define VYX_RUN_DRIVER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/statfile.h"
#include "vyx/config/config_reader.h"
#include "vyx/log/log.h"
#include "vyx/nodelist/nodelist.h"
#include "vyx/outbound/writer.h"
#include "vyx/run/run.h"
#include "vyx/stats/stats_file.h"

namespace vyx {

struct Context;

// One whole run of Vyx (what main does); returns the exit code that
// shutdown chose.
int run_vyx(Context& cx, int argc, char** argv);

// Everything before the configuration is read: the start time and dates,
// the banner or usage text, the switches, the work buffers and the
// configuration file.
void initialize(Context& cx, int argc, char** argv);
// With -h, -H, --help or --version as the first argument: the usage text
// (and the line on these options) or the version on the standard output,
// and true; the program then ends with code 0 at once, before the banner,
// without the run summary: no run was begun. The help names system_dir,
// when not empty, as the place looked in last for Vyx.Cfg.
bool answer_standard_option(Env& env, int argc, char** argv,
                            std::string_view system_dir = {});
// The banner; with a sole "?" as first argument also the usage text, then
// the orderly stop.
void signon(Log& log, int argc, char** argv);
// "-t", "-n" and "-c<name>" into the run's switches; anything else stops
// the run.
void parse_command_line(Log& log, RunState& run, int argc, char** argv);
// "-n" or "--dry-run": a trial run, which main must give an Env that keeps
// every change from the disk, before anything else is read.
bool is_trial_switch(const char* arg);
bool asks_for_trial(int argc, char** argv);
// Opens the "-c" file, or Vyx.Cfg in the current directory, else in
// program_path's directory, else in system_dir (none when empty), as the
// reader's first file, and primes it.
void open_config_file(config_reader& reader, const RunState& run,
                      const std::string& program_path,
                      const std::string& system_dir);

// Reads Stat.File into the node table and logs how that went; false for a
// file of the wrong size, which ends the program at once with code 32,
// without the orderly stop.
bool load_statistics(Env& env, Log& log, const char* file,
                     const calendar_time& start_tm, StatsState& stats);
// Reads the nodelist of Nodelist.File (the newest of a ".*" name on the
// day of the year of `today`) and logs what it found; none when no file is
// configured. One that cannot be had stops the run with code 33, as a
// missing template does.
std::optional<nodelist> load_nodelist(Env& env, Log& log,
                                      const general_info_t& g,
                                      const calendar_time& today);
// Opens Log.File (`name`) for appending, when one is set; a failure is
// reported and the run goes on without a log file.
void open_log_file(Env& env, Log& log, const char* name);
// Before the pass: finishes or undoes what a stopped run left of the
// unpacking of bundles and, with Mail.Unpack_Bundles, unpacks the bundles of
// the inbound, so that the pass finds their packets, named from the
// writer's numbers on; keeps the counts for the summary. A fault of the
// machine makes the run end with code 34. Returns the names of the packets
// it made, in the order it made them.
std::vector<std::string> unpack_bundles(Env& env, Log& log,
                                        const general_info_t& general,
                                        RunState& run, PacketWriter& writer);
// "Vyx started on Monday, January 06, 2025 at 14:03:05", with English
// names whatever the locale; " (trial run)" follows for a trial.
std::string format_start_line(const calendar_time& t, bool trial = false);

}  // namespace vyx

#endif  // VYX_RUN_DRIVER_H_
