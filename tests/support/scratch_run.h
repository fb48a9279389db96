// Test support: the built vyx on a scratch directory of its own (Vyx.Cfg
// written from a ConfigText, the templates, an inbound, the log), what was
// put into the inbound so that every message can be looked for after the
// run, and the child setups the end-to-end tests run it with: another
// user, a file-size limit, the file-operations shim.
#ifndef TESTS_SUPPORT_SCRATCH_RUN_H_
#define TESTS_SUPPORT_SCRATCH_RUN_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "tests/support/process.h"
#include "tests/support/config_test_support.h"

namespace vyx::testing {

// One scratch directory for runs of the built vyx; a test derives from it
// for what only its runs need.
class ScratchRun {
 public:
  explicit ScratchRun(ConfigText config = ConfigText());
  ScratchRun(const ScratchRun&) = delete;
  ScratchRun& operator=(const ScratchRun&) = delete;

  std::string in(const std::string& name) const {
    return dir.file("inbound/" + name);
  }
  // Copies these files of examples/ (its templates) into the directory.
  void example_files(std::initializer_list<const char*> names) const;
  void template_file(const std::string& name, const std::string& text) const {
    write_file(dir.file(name), text);
  }

  // Writes a packet into the inbound and remembers its bytes by name; a
  // built packet's messages too, which lost_messages then looks for.
  // Returns the packet's path.
  std::string put(const std::string& name, const std::string& bytes);
  std::string put(const std::string& name, const PacketBuilder& p);

  // Writes Vyx.Cfg (and Pass.Tpl, the example's, when the directory has
  // none) and runs `program` (the built vyx) on it with `args`, `setup` in
  // the child before exec.
  ProgramResult run(const std::function<void()>& setup = nullptr,
                    const std::vector<std::string>& args = {});

  std::vector<std::string> files() const { return list_dir(in("")); }
  // The messages of the packets Vyx made in the inbound (names it gives,
  // "XXXXXXXX.Pkt"), each packet read strictly (a fault fails the test).
  std::vector<ReadMessage> made_messages() const;
  std::string log() const { return read_file(dir.file("Vyx.Log")); }

  // The remembered messages not found whole in any *.Pkt or *.Bad file of
  // the inbound, looking at the first `looked_at` bytes of each file.
  std::vector<std::string> lost_messages(
      size_t looked_at = std::string::npos) const;

  // For runs as another user: everyone may enter and write the directory,
  // the inbound and the log, and every packet put in from now on.
  void open_to_all();

  // Takes every right to `path` away for the run to meet; give_back_rights
  // returns its mode, so that the test reads back what the run left as
  // whoever runs it (only root reads a file of mode 0).
  void take_all_rights(const std::string& path);
  void give_back_rights();

  TempDir dir;
  std::string program = vyx_binary();  // what run() runs
  ConfigText cfg;
  std::string config;  // when set, Vyx.Cfg as it stands, else cfg's text
  std::map<std::string, std::string> given;  // what put() wrote, by name
  std::vector<std::string> messages;         // of the built packets put

 private:
  bool open_ = false;
  std::vector<std::pair<std::string, mode_t>> taken_;  // path, its mode
};

// What the rewritten copy of `p` must hold: its header marked 0xA3 (and a
// zero origin zone given `zone`, when not 0), its messages as they were, a
// proper end mark.
std::string rewritten(const PacketBuilder& p, uint16_t zone = 0);

// Child setups for run() and run_program.
//
// Root reads and writes whatever the modes say, so a run that must meet a
// mode drops to nobody (uid and gid 65534) when the tests run as root.
void become_nobody();
// Files may grow to `bytes` at the most; SIGXFSZ gets `disposition`
// (SIG_DFL: the program must see to it itself that the limit fails a write
// instead of ending the run).
std::function<void()> limit_file_size(rlim_t bytes, void (*disposition)(int));
// The file-operations shim (tests/support/file_ops_shim.cc) preloaded,
// steered by the variable `name` set to `value`. It is built without the
// sanitizers, whose runtime is then told that it is not first in line.
std::function<void()> file_ops_shim(const std::string& name,
                                    const std::string& value);

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_SCRATCH_RUN_H_
