// The program driver: start values, banner and usage text, command-line
// switches, the work buffers, finding the configuration file, and the fixed
// order of a run.
#include "vyx/run/driver.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "vyx/bundle/bundle.h"
#include "vyx/config/grammar.h"
#include "vyx/config/tokenizer.h"
#include "vyx/context.h"
#include "vyx/message/info_message.h"
#include "vyx/packet/scan.h"
#include "vyx/run/calendar.h"
#include "vyx/run/log.h"

namespace vyx {
namespace {

constexpr char banner[] =
    "Vyx - Echomail packet checker for FidoNet nodes, version 3.01\n"
    "Written by the Vyx developers\n"
    "Documented and distributed by the Vyx project\n"
    "\n";

constexpr char usage[] =
    "Usage:  Vyx [-c<config_file>] [-t]\n\nWhere:  <config_file> is the name "
    "of the Vyx configuration file.\n        -t sets test mode.\n\n Note:  If "
    "the <config_file> is not specified, the  default file is \"Vyx.Cfg\"\n   "
    "     in the current directory.  If it is not found there, the directory\n"
    "        containing Vyx.EXE is then searched for \"Vyx.Cfg\".\n\n";

constexpr char default_config_name[] = "Vyx.Cfg";

// Our own name tables: the C library's would follow the locale, and the
// log must read the same on every machine.
constexpr const char* weekday_names[7] = {"Sunday",   "Monday", "Tuesday",
                                          "Wednesday", "Thursday", "Friday",
                                          "Saturday"};
constexpr const char* month_names[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

template <size_t N>
const char* name_of(const char* const (&table)[N], int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? table[index] : "?";
}

bool ascii_lower_equal(char a, char b) {
  auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return lower(a) == lower(b);
}

bool local_time(time_t t, calendar_time* out) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return false;
  *out = to_calendar_time(tm);
  return true;
}

// Makes an opened configuration file the reader's first file.
void start_config_file(Context& cx, std::unique_ptr<File> stream,
                       const std::string& name) {
  config_file& f = *cx.config.current_file;
  f.stream = std::move(stream);
  f.name = string_duplicate(cx, name.c_str());
}

}  // namespace

std::string format_start_line(const calendar_time& t) {
  char line[256];
  std::snprintf(line, sizeof line,
                "Vyx started on %s, %s %02d, %04d at %02d:%02d:%02d",
                name_of(weekday_names, t.day_of_week),
                name_of(month_names, t.month), int{t.day_of_month},
                t.year + 1900, int{t.hour}, int{t.minute}, int{t.second});
  return line;
}

void signon(Context& cx, int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "?") == 0) {
    log_message(cx, 0, "%s", std::string(25, '\n').c_str());
    log_message(cx, 0, "%s", banner);
    log_message(cx, 0, "%s", usage);
    shutdown(cx, 0);
  }
  log_message(cx, 0, "\n");
  log_message(cx, 0, "%s", banner);
}

void parse_command_line(Context& cx, int argc, char** argv) {
  RunState& r = cx.run;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '-' && ascii_lower_equal(arg[1], 't') && arg[2] == '\0') {
      if (r.test_mode == 1) {
        log_message(cx, 0, "\"-t\" switch duplicated on command line.\n");
        shutdown(cx, 5);
      }
      r.test_mode = 1;
    } else if (arg[0] == '-' && ascii_lower_equal(arg[1], 'c')) {
      // An earlier "-c" counts even when its name was empty.
      if (r.has_command_line_config_filename) {
        log_message(cx, 0, "\"-c\" switch duplicated on command line.\n");
        shutdown(cx, 6);
      }
      r.has_command_line_config_filename = true;
      r.command_line_config_filename = arg + 2;
    } else {
      log_message(cx, 0, "Unknown switch \"%s\" on command line.\n", arg);
      shutdown(cx, 7);
    }
  }
}

void open_config_file(Context& cx, const std::string& program_path) {
  auto first = std::make_unique<config_file>();
  first->line = 1;
  first->column = 0;
  cx.config.current_file = std::move(first);

  const RunState& r = cx.run;
  if (r.has_command_line_config_filename) {
    // A name the operator gave is used as given; there is no fall-back.
    const std::string& name = r.command_line_config_filename;
    std::unique_ptr<File> stream = cx.env.open_read(name, nullptr);
    if (!stream) {
      log_message(cx, 0, "Could not open the configuration file \"%s\".\n",
                  name.c_str());
      shutdown(cx, 1);
    }
    start_config_file(cx, std::move(stream), name);
  } else {
    std::string name = default_config_name;
    std::unique_ptr<File> stream = cx.env.open_read(name, nullptr);
    if (!stream) {
      size_t slash = program_path.rfind('/');
      std::string dir =
          slash == std::string::npos ? "" : program_path.substr(0, slash + 1);
      name = dir + default_config_name;
      stream = cx.env.open_read(name, nullptr);
    }
    if (!stream) {
      log_message(cx, 0, "Could not open the configuration file.\n");
      shutdown(cx, 1);
    }
    start_config_file(cx, std::move(stream), name);
  }
  get_next_char(cx);
}

void initialize(Context& cx, int argc, char** argv) {
  RunState& r = cx.run;
  time_t now = 0;
  calendar_time start{};
  if (!cx.env.calendar_time(&now) || !local_time(now, &start)) {
    // The clock is read here only so the summary does not count the
    // seconds since the machine started as this run's time.
    r.start_time = cx.env.monotonic_ns();
    log_message(cx, 0, "System does not support time of day.\n");
    shutdown(cx, 29);
  }
  r.filename_time = static_cast<uint32_t>(now);
  r.start_time = cx.env.monotonic_ns();
  r.start_tm = start;
  r.current_year = static_cast<uint16_t>(start.year + 1900);
  r.century = static_cast<uint16_t>(r.current_year - r.current_year % 100);
  r.relative_day_of_today = get_relative_day(
      r.current_year, static_cast<uint16_t>(start.month + 1),
      static_cast<uint16_t>(start.day_of_month));
  for (uint32_t& counter : r.error_stats) counter = 0;

  signon(cx, argc, argv);
  parse_command_line(cx, argc, argv);

  PacketState& p = cx.packet;
  p.incoming_packet_file.buffer =
      static_cast<uint8_t*>(allocate_memory(cx, buffer_size));
  p.outgoing_packet_file.buffer =
      static_cast<uint8_t*>(allocate_memory(cx, buffer_size));
  p.outgoing_error_file.buffer =
      static_cast<uint8_t*>(allocate_memory(cx, buffer_size));
  r.w = static_cast<uint8_t*>(allocate_memory(cx, buffer_size));

  // The running executable's real path; argv[0] only where the system
  // cannot tell it.
  std::string program_path = cx.env.executable_path();
  if (program_path.empty() && argc > 0 && argv[0]) program_path = argv[0];
  open_config_file(cx, program_path);
}

void open_log_file(Context& cx) {
  const char* name = cx.config.general_info.Log_File;
  if (!name) return;
  cx.run.log_file = cx.env.open_append(name, nullptr);
  if (!cx.run.log_file)
    log_message(cx, 0, "Could not open log file \"%s\".\n", name);
}

void load_statistics(Context& cx) {
  const char* file = cx.config.general_info.Stat_File;
  StatsState& st = cx.stats;
  stats_read_result r =
      read_statistics(cx.env, file, cx.run.start_tm, st.nodes, st.header);
  stats_log_line line = read_statistics_log(r, file);
  if (!line.text.empty()) log_message(cx, line.level, "%s", line.text.c_str());
  if (r.status == stats_read_status::wrong_size) {
    // Not through the orderly stop: no summary, and the file stays as it is.
    flush_log(cx);
    cx.run.log_file.reset();
    release_inbound_lock(cx);
    throw ExitRequest{exit_statistics_wrong_size};
  }
  st.write_at_end = r.write_at_end();
  // A file that is there but could not be read whole is neither replaced
  // by a new period nor written back, and the run does not end as a success.
  st.not_kept = r.status == stats_read_status::read_error;
}

void lock_inbound(Context& cx) {
  const char* dir = cx.config.general_info.Mail_Inbound;
  std::string inbound = dir && *dir ? dir : ".";
  std::string why;
  std::string path = join_path(inbound, inbound_lock_name);
  switch (cx.env.lock_exclusive(path, &cx.run.inbound_lock, &why)) {
    case lock_status::held:
      if (cx.run.inbound_lock) cx.run.inbound_lock_path = std::move(path);
      return;
    case lock_status::busy:
      log_message(cx, 0,
                  "Another run of Vyx holds the inbound directory \"%s\".\n",
                  inbound.c_str());
      shutdown(cx, exit_inbound_locked);
    case lock_status::failed:
      // An inbound that is not there holds nothing to guard; the pass says
      // so. Any other failure leaves the run unguarded, and it says so too.
      if (!cx.env.exists(inbound)) return;
      log_message(cx, 0, "Could not lock the inbound directory \"%s\": %s.\n",
                  inbound.c_str(), why.c_str());
      cx.run.packet_failed = true;
      return;
  }
}

void unpack_bundles(Context& cx) {
  const general_info_t& g = cx.config.general_info;
  bundle::settings s;
  s.unpack = g.Mail_Unpack_Bundles != 0;
  s.max_megabytes = g.Mail_Max_Bundle_Size;
  // The packets it makes take the numbers before the error packets'.
  s.first_number = cx.run.filename_time;
  bundle::counts c = bundle::unpack_inbound(
      cx.env, g.Mail_Inbound ? g.Mail_Inbound : "", s,
      [&cx](int16_t level, std::string_view text) {
        log_text(cx, level, text);
      });
  RunState& r = cx.run;
  r.filename_time = c.next_number;
  r.bundles_found = c.found;
  r.bundles_unpacked = c.unpacked;
  r.bundles_set_aside = c.set_aside;
  if (c.machine_fault) r.packet_failed = true;
  flush_log(cx);
}

namespace {

// The fixed order of a run, ended by the orderly stop.
[[noreturn]] void run_steps(Context& cx, int argc, char** argv) {
  initialize(cx, argc, argv);
  parse_config_file(cx);
  open_log_file(cx);

  time_t now = 0;
  calendar_time started = cx.run.start_tm;
  if (cx.env.calendar_time(&now)) local_time(now, &started);
  log_message(cx, 0, "%s\n", format_start_line(started).c_str());

  lock_inbound(cx);
  // Before any packet is touched: a template found missing in the middle
  // of the pass would stop it there.
  if (const char* name =
          missing_template(cx.env, cx.config.def, cx.config.echo_list)) {
    log_message(cx, 0, "File \"%s\" missing.\n", name);
    shutdown(cx, exit_template_missing);
  }
  load_statistics(cx);
  unpack_bundles(cx);
  process_packets(cx);
  shutdown(cx, 0);
}

}  // namespace

int run_vyx(Context& cx, int argc, char** argv) {
  try {
    try {
      run_steps(cx, argc, argv);
    } catch (const std::bad_alloc&) {
      // Memory ran out below, where no size was known (the standard
      // library, a table built with new): the same stop as allocate_memory's.
      log_message(cx, 0, "Could not allocate memory.\n");
      shutdown(cx, exit_out_of_memory);
    }
  } catch (const ExitRequest& e) {
    return e.code;
  }
}

}  // namespace vyx
