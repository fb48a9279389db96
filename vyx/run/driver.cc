// The program driver: start values, banner and usage text, command-line
// switches, the work buffers, finding the configuration file, and the fixed
// order of a run.
#include "vyx/run/driver.h"

#include <cassert>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/calendar_names.h"
#include "common/format.h"
#include "vyx/bundle/bundle.h"
#include "vyx/bundle/journal.h"
#include "common/standard_options.h"
#include "common/version.h"
#include "vyx/config/grammar.h"
#include "vyx/config/tokenizer.h"
#include "vyx/run/context.h"
#include "vyx/memory/memory.h"
#include "vyx/compose/info_message.h"
#include "vyx/run/pass.h"
#include "vyx/check/calendar.h"
#include "vyx/run/inbound_lock.h"
#include "vyx/run/stop.h"
#include "vyx/nodelist/choose.h"
#include "vyx/nodelist/reader.h"

namespace vyx {
namespace {

constexpr char banner[] =
    "Vyx - Echomail packet checker for FidoNet nodes, version " VYX_VERSION
    "\n"
    "Written by the Vyx developers\n"
    "Documented and distributed by the Vyx project\n"
    "\n";

constexpr char usage[] =
    "Usage:  Vyx [-c<config_file>] [-t]\n\nWhere:  <config_file> is the name "
    "of the Vyx configuration file.\n        -t sets test mode.\n\n Note:  If "
    "the <config_file> is not specified, the  default file is \"Vyx.Cfg\"\n   "
    "     in the current directory.  If it is not found there, the directory\n"
    "        containing Vyx.EXE is then searched for \"Vyx.Cfg\".\n\n";

// Only in the help: "?" shows the usage as it always was.
constexpr char trial_usage[] =
    " Trial:  -n or --dry-run checks and logs as a run does, but changes no "
    "file.\n";

constexpr char default_config_name[] = "Vyx.Cfg";

// Only in the help, around the system's directory: the place looked in
// after the two the usage names.
constexpr char system_usage_head[] = "  Last:  \"";
constexpr char system_usage_tail[] =
    "/Vyx.Cfg\" when neither of them holds one.\n";

bool local_time(Env& env, time_t t, calendar_time* out) {
  std::tm tm{};
  if (!env.local_time(t, &tm)) return false;
  *out = to_calendar_time(tm);
  return true;
}

// Makes an opened configuration file the reader's first file.
void start_config_file(config_reader& reader, std::unique_ptr<File> stream,
                       const std::string& name) {
  config_file& f = *reader.state.current_file;
  f.stream = std::move(stream);
  f.name = reader.arena.string_duplicate(name.c_str());
}

}  // namespace

std::string format_start_line(const calendar_time& t, bool trial) {
  char line[256];
  format_into(
      line, sizeof line, "Vyx started on %s, %s %02d, %04d at %02d:%02d:%02d%s",
      weekday_name(t.day_of_week), month_name(t.month), int{t.day_of_month},
      t.year + 1900, int{t.hour}, int{t.minute}, int{t.second},
      trial ? " (trial run)" : "");
  return line;
}

bool is_trial_switch(const char* arg) {
  return (arg[0] == '-' && same_ignoring_case(arg[1], 'n') && arg[2] == '\0') ||
         std::strcmp(arg, "--dry-run") == 0;
}

bool asks_for_trial(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (is_trial_switch(argv[i])) return true;
  return false;
}

bool answer_standard_option(Env& env, int argc, char** argv,
                            std::string_view system_dir) {
  if (argc < 2) return false;
  if (system_dir.empty())
    return answer_standard_option(env, argv[1], "vyx", {usage, trial_usage});
  return answer_standard_option(
      env, argv[1], "vyx",
      {usage, system_usage_head, system_dir, system_usage_tail, trial_usage});
}

void signon(Log& log, int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "?") == 0) {
    log.message(0, "%s", std::string(25, '\n').c_str());
    log.message(0, "%s", banner);
    log.message(0, "%s", usage);
    throw stop_run{exit_code::success};
  }
  log.message(0, "\n");
  log.message(0, "%s", banner);
}

void parse_command_line(Log& log, RunState& r, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '-' && same_ignoring_case(arg[1], 't') && arg[2] == '\0') {
      if (r.test_mode) {
        log.message(0, "\"-t\" switch duplicated on command line.\n");
        throw stop_run{exit_code::test_switch_twice};
      }
      r.test_mode = true;
    } else if (is_trial_switch(arg)) {
      // Given twice, it asks for nothing more.
      r.trial = true;
    } else if (arg[0] == '-' && same_ignoring_case(arg[1], 'c')) {
      // An earlier "-c" counts even when its name was empty.
      if (r.has_command_line_config_filename) {
        log.message(0, "\"-c\" switch duplicated on command line.\n");
        throw stop_run{exit_code::config_switch_twice};
      }
      r.has_command_line_config_filename = true;
      r.command_line_config_filename = arg + 2;
    } else {
      log.message(0, "Unknown switch \"%s\" on command line.\n", arg);
      throw stop_run{exit_code::unknown_switch};
    }
  }
}

void open_config_file(config_reader& reader, const RunState& r,
                      const std::string& program_path,
                      const std::string& system_dir) {
  Env& env = reader.env;
  Log& log = reader.log;
  auto first = std::make_unique<config_file>();
  first->line = 1;
  first->column = 0;
  reader.state.current_file = std::move(first);

  if (r.has_command_line_config_filename) {
    // A name the operator gave is used as given; there is no fall-back.
    const std::string& name = r.command_line_config_filename;
    std::string why;
    std::unique_ptr<File> stream = env.open_read(name, &why);
    if (!stream) {
      log.message(0, "Could not open the configuration file \"%s\".\n",
                  name.c_str());
      // The reason in the form the search gives it.
      if (!why.empty())
        log.message(0, "  Tried \"%s\": %s.\n", name.c_str(), why.c_str());
      throw stop_run{exit_code::config_file_unreadable};
    }
    start_config_file(reader, std::move(stream), name);
  } else {
    // In the current directory, then beside the program, then in the
    // system's directory (where a package keeps it). The operator is told
    // each name tried and why it would not open.
    struct failed_name {
      std::string name, why;
    };
    std::vector<failed_name> tried;
    auto try_open = [&env, &tried](const std::string& name) {
      std::string why;
      std::unique_ptr<File> file = env.open_read(name, &why);
      if (!file) tried.push_back({name, why});
      return file;
    };
    std::string name = default_config_name;
    std::unique_ptr<File> stream = try_open(name);
    if (!stream) {
      size_t slash = program_path.rfind('/');
      std::string dir =
          slash == std::string::npos ? "" : program_path.substr(0, slash + 1);
      // A program path without a directory names the same file again.
      if (!dir.empty()) {
        name = dir + default_config_name;
        stream = try_open(name);
      }
    }
    if (!stream && !system_dir.empty()) {
      name = join_path(system_dir, default_config_name);
      stream = try_open(name);
    }
    if (!stream) {
      log.message(0, "Could not open the configuration file.\n");
      for (const failed_name& f : tried) {
        if (f.why.empty())
          log.message(0, "  Tried \"%s\".\n", f.name.c_str());
        else
          log.message(0, "  Tried \"%s\": %s.\n", f.name.c_str(),
                      f.why.c_str());
      }
      throw stop_run{exit_code::config_file_unreadable};
    }
    start_config_file(reader, std::move(stream), name);
  }
  get_next_char(reader);
}

void initialize(Context& cx, int argc, char** argv) {
  RunState& r = cx.run;
  time_t now = 0;
  calendar_time start{};
  if (!cx.env.calendar_time(&now) || !local_time(cx.env, now, &start)) {
    // The clock is read here only so the summary does not count the
    // seconds since the machine started as this run's time.
    r.start_time = cx.env.monotonic_ns();
    cx.log.message(0, "System does not support time of day.\n");
    throw stop_run{exit_code::no_time_of_day};
  }
  cx.writer.set_next_number(static_cast<uint32_t>(now));
  r.start_time = cx.env.monotonic_ns();
  r.start_tm = start;
  r.current_year = static_cast<uint16_t>(start.year + 1900);
  r.century = static_cast<uint16_t>(r.current_year - r.current_year % 100);
  r.relative_day_of_today = get_relative_day(
      r.current_year, static_cast<uint16_t>(start.month + 1),
      static_cast<uint16_t>(start.day_of_month));

  signon(cx.log, argc, argv);
  parse_command_line(cx.log, r, argc, argv);
  if (r.trial && &cx.env == &cx.machine) {
    // The files would change after all: better no run than that.
    cx.log.message(0, "A trial run cannot keep the files from change.\n");
    throw stop_run{exit_code::unknown_switch};
  }

  PacketState& p = cx.packet;
  p.incoming_packet_file.buffer =
      static_cast<uint8_t*>(cx.arena.allocate_memory(buffer_size));
  p.outgoing_packet_file.buffer =
      static_cast<uint8_t*>(cx.arena.allocate_memory(buffer_size));
  p.outgoing_error_file.buffer =
      static_cast<uint8_t*>(cx.arena.allocate_memory(buffer_size));
  p.w = static_cast<uint8_t*>(cx.arena.allocate_memory(buffer_size));
  // allocate_memory stops the run rather than return null: the pass never
  // meets a packet without its buffers.
  assert(p.incoming_packet_file.buffer && p.outgoing_packet_file.buffer &&
         p.outgoing_error_file.buffer && p.w);

  // The running executable's real path; argv[0] only where the system
  // cannot tell it.
  std::string program_path = cx.env.executable_path();
  if (program_path.empty() && argc > 0 && argv[0]) program_path = argv[0];
  open_config_file(cx.reader, r, program_path, cx.system_config_dir);
}

void open_log_file(Env& env, Log& log, const char* name) {
  if (!name) return;
  std::unique_ptr<File> file = env.open_append(name, nullptr);
  if (!file) {
    log.message(0, "Could not open log file \"%s\".\n", name);
    return;
  }
  log.set_file(std::move(file), name);
}

bool load_statistics(Env& env, Log& log, const char* file,
                     const calendar_time& start_tm, StatsState& st) {
  stats_read_result r = read_statistics(env, file, start_tm, st.nodes, st.header);
  stats_log_line line = read_statistics_log(r, file);
  if (!line.text.empty()) log.message(line.level, "%s", line.text.c_str());
  if (r.status == stats_read_status::wrong_size) return false;
  st.write_at_end = r.write_at_end();
  // A file that is there but could not be read whole is neither replaced
  // by a new period nor written back, and the run does not end as a success.
  st.not_kept = r.status == stats_read_status::read_error;
  return true;
}

std::vector<std::string> unpack_bundles(Env& env, Log& log,
                                        const general_info_t& g, RunState& r,
                                        PacketWriter& writer) {
  bundle::settings s;
  s.unpack = g.Mail_Unpack_Bundles != 0;
  s.max_megabytes = g.Mail_Max_Bundle_Size;
  // The packets it makes take the numbers before the error packets'.
  s.first_number = writer.next_number();
  s.journal = bundle::journal_path(g.Stat_File);
  bundle::counts c = bundle::unpack_inbound(
      env, g.Mail_Inbound ? g.Mail_Inbound : "", s,
      [&log](int16_t level, std::string_view text) { log.text(level, text); });
  writer.set_next_number(c.next_number);
  r.bundles_found = c.found;
  r.bundles_unpacked = c.unpacked;
  r.bundles_set_aside = c.set_aside;
  r.bundle_failed = c.machine_fault;
  log.flush();
  return std::move(c.named);
}

std::optional<nodelist> load_nodelist(Env& env, Log& log,
                                      const general_info_t& g,
                                      const calendar_time& today) {
  if (!g.Nodelist_File) return std::nullopt;
  const nodelist_choice c =
      choose_nodelist(env, g.Nodelist_File, today.day_of_year + 1);
  nodelist_reading r;
  if (c.found) r = read_nodelist(env, c.path);
  if (!c.found || !r.read) {
    log.message(0,
                "Nodelist \"%s\" could not be read: %s.\n"
                "  Nodelist.File of the general section.\n",
                c.found ? c.path.c_str() : g.Nodelist_File,
                c.found ? r.error.c_str() : c.error.c_str());
    throw stop_run{exit_code::template_missing};
  }
  log.message(1, "%s", nodelist_log_line(c.path, r).c_str());
  return std::move(r.table);
}

namespace {

// The fixed order of a run, but for its orderly stop; false when it ended
// at once, without it.
bool run_steps(Context& cx, int argc, char** argv) {
  initialize(cx, argc, argv);
  parse_config_file(cx.reader);
  const general_info_t& g = cx.config.general_info;
  cx.log.set_levels(g.Log_Level, g.Log_Screen_Level);
  // On the machine itself, also in a trial.
  open_log_file(cx.machine, cx.log, g.Log_File);

  time_t now = 0;
  calendar_time started = cx.run.start_tm;
  if (cx.env.calendar_time(&now)) local_time(cx.env, now, &started);
  cx.log.message(0, "%s\n", format_start_line(started, cx.run.trial).c_str());

  cx.inbound_lock = lock_inbound(cx.env, cx.log, g.Mail_Inbound);
  // Before any packet is touched: a template found missing in the middle
  // of the pass would stop it there.
  if (std::optional<template_source> missing =
          missing_template(cx.env, cx.config.def, cx.config.echo_list)) {
    cx.log.text(0,
                missing_template_lines(*missing, cx.env.current_directory()));
    throw stop_run{exit_code::template_missing};
  }
  // The driver keeps the nodelist for the pass; read before any packet too.
  const std::optional<nodelist> nodes =
      load_nodelist(cx.env, cx.log, g, cx.run.start_tm);
  if (!load_statistics(cx.env, cx.log, g.Stat_File, cx.run.start_tm,
                       cx.stats)) {
    // Not through the orderly stop: no summary, and the file stays as it is.
    cx.log.close();
    release_inbound_lock(cx.inbound_lock);
    return false;
  }
  std::vector<std::string> unpacked =
      unpack_bundles(cx.env, cx.log, g, cx.run, cx.writer);
  if (changed_under_trial(cx.log, cx.run, g.Mail_Inbound))
    throw stop_run{exit_code::inbound_locked};
  packet_pass_of(cx, nodes ? &*nodes : nullptr).process_packets(unpacked);
  return true;
}

}  // namespace


int run_vyx(Context& cx, int argc, char** argv) {
  if (answer_standard_option(cx.env, argc, argv, cx.system_config_dir))
    return exit_status(exit_code::success);
  try {
    exit_code code = exit_code::success;
    try {
      if (!run_steps(cx, argc, argv))
      return exit_status(exit_code::statistics_wrong_size);
    } catch (const stop_run& stop) {
      code = stop.code;
    }
    return shutdown(cx, code);
  } catch (const std::bad_alloc&) {
    // Memory ran out where no size was known (the standard library, a
    // table built with new), also in the stop's own last steps: the same
    // stop as allocate_memory's.
    cx.log.message(0, "Could not allocate memory.\n");
    return shutdown(cx, exit_code::out_of_memory);
  }
}

}  // namespace vyx
