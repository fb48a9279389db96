// Tests only: one in-process run of the packet pass on a scratch inbound,
// with the buffers reserved, the settings filled by hand and the log written
// to a real file, ended through the orderly stop to learn the exit code.
#ifndef TESTS_SUPPORT_RUN_FIXTURE_H_
#define TESTS_SUPPORT_RUN_FIXTURE_H_

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/packet_builder.h"
#include "tests/support/process.h"
#include "vyx/run/context.h"
#include "vyx/memory/memory.h"
#include "vyx/run/pass.h"
#include "vyx/run/driver.h"
#include "vyx/run/stop.h"

namespace vyx::testing {

class PacketRun {
 public:
  explicit PacketRun(Env& env, bool trailing_slash = false) : cx(env) {
    inbound = dir.path() + "/in";
    ::mkdir(inbound.c_str(), 0777);
    log_path = dir.file("Vyx.Log");
    cx.packet.incoming_packet_file.buffer =
        static_cast<uint8_t*>(cx.arena.allocate_memory(buffer_size));
    cx.packet.outgoing_packet_file.buffer =
        static_cast<uint8_t*>(cx.arena.allocate_memory(buffer_size));
    cx.packet.outgoing_error_file.buffer =
        static_cast<uint8_t*>(cx.arena.allocate_memory(buffer_size));
    cx.packet.w = static_cast<uint8_t*>(cx.arena.allocate_memory(buffer_size));
    general_info_t& g = cx.config.general_info;
    g.Mail_Inbound =
        cx.arena.string_duplicate((inbound + (trailing_slash ? "/" : "")).c_str());
    // Not read, so never written; the record of own packets goes beside it,
    // in the scratch directory.
    g.Stat_File = cx.arena.string_duplicate(dir.file("Vyx.Sta").c_str());
    g.Log_Level = 3;
    g.Log_Screen_Level = 0;
    cx.log.set_levels(g.Log_Level, g.Log_Screen_Level);
    cx.config.def.System_Zone = 2;
    cx.config.def.System_Net = 100;
    cx.config.def.System_Node = 1;
    cx.writer.set_next_number(0x5F000000);
    cx.writer.set_inbound(g.Mail_Inbound);
    cx.log.set_file(env.open_append(log_path, nullptr));
  }

  std::string put(const std::string& name, const std::string& bytes) {
    std::string path = inbound + "/" + name;
    write_file(path, bytes);
    return path;
  }
  std::string in(const std::string& name) const {
    return inbound + "/" + name;
  }
  std::vector<std::string> files() const { return list_dir(inbound); }

  // The log's level, as the configuration sets it (the screen stays 0).
  void set_log_level(uint16_t level) {
    cx.config.general_info.Log_Level = level;
    cx.log.set_levels(level, 0);
  }
  void pass() { packet_pass_of(cx).process_packets(); }
  // The orderly stop; its exit code.
  int stop(exit_code code = exit_code::success) {
    return shutdown(cx, code);
  }
  std::string log() const { return read_file(log_path); }

  TempDir dir;
  std::string inbound;
  std::string log_path;
  Context cx;
};

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_RUN_FIXTURE_H_
