// All the state of one run of Vyx, one record per subsystem. The program
// makes one Context in main; a test makes a fresh one per case.
#ifndef VYX_RUN_CONTEXT_H_
#define VYX_RUN_CONTEXT_H_

#include <memory>
#include <string>
#include <vector>

#include "common/env.h"
#include "vyx/log/log.h"
#include "vyx/config/config_reader.h"
#include "vyx/config/settings.h"
#include "vyx/memory/memory.h"
#include "vyx/inbound/message.h"
#include "vyx/inbound/packet.h"
#include "vyx/outbound/writer.h"
#include "vyx/run/pass.h"
#include "vyx/run/run.h"
#include "vyx/stats/stats_file.h"

namespace vyx {

struct Context {
  explicit Context(Env& e) : Context(e, e) {}
  // `e` for the mail, the statistics and all else the run reads and
  // writes; `machine_env` for the log file and the console, which a trial
  // run writes as any other.
  Context(Env& e, Env& machine_env)
      : env(e),
        machine(machine_env),
        log(machine_env),
        arena(e, log),
        writer(e, log),
        reader{e, log, arena, config, run.test_mode} {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Env& env;
  Env& machine;
  // Where Vyx.Cfg is looked for last, after the current directory and the
  // program's: the directory the build was given (main sets it); none when
  // empty.
  std::string system_config_dir;
  Log log;
  // The run's memory blocks: they live as long as the context.
  Arena arena;
  RunState run;
  ConfigState config;
  PacketState packet;
  MessageState message;
  StatsState stats;
  // What the pass adds to the run: filled by the pass alone, read by the
  // stop.
  pass_tally tally;
  // The lock on the inbound directory, taken by the driver before the
  // pass, held for the whole run and let go at the stop.
  std::unique_ptr<File> inbound_lock;
  // The new packet files of the pass, numbered from the start's calendar
  // time on.
  PacketWriter writer;
  // The configuration reader over config.
  config_reader reader;
};

// The packet pass over the run's records, with the nodelist the run read
// (null: none).
PacketPass packet_pass_of(Context& cx, const nodelist* nodes = nullptr);

}  // namespace vyx

#endif  // VYX_RUN_CONTEXT_H_
