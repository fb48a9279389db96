// Fuzz target: template expansion. An arbitrary template and an arbitrary
// packed message: the message is delimited by the reader and checked with
// every check on, then the information message is expanded from the
// template and written, and the saved copy after it. Whatever both hold,
// nothing is written outside the work buffer (its exact size, so the
// sanitizer sees a byte too far) and what was written reads back as
// well-formed packed messages with header fields of their created sizes.
#include <memory>

#include "fuzz/fuzz_support.h"
#include "fuzz/targets.h"
#include "tests/support/packet_builder.h"
#include "tests/support/packet_reader.h"
#include "vyx/check/check.h"
#include "vyx/config/grammar.h"
#include "vyx/config/tokenizer.h"
#include "vyx/run/context.h"
#include "vyx/memory/memory.h"
#include "vyx/compose/info_message.h"
#include "vyx/inbound/message_reader.h"
#include "vyx/compose/saved_copy.h"
#include "vyx/inbound/buffer.h"
#include "vyx/outbound/writer.h"
#include "vyx/check/calendar.h"
#include "vyx/run/stop.h"

namespace vyx::fuzzing {
namespace {

class string_sink : public message_sink {
 public:
  void write(const void* data, uint16_t length) override {
    bytes.append(static_cast<const char*>(data), length);
  }
  std::string bytes;
};

// The settings of every_check_config, read once: they are read-only after
// the configuration is parsed, so every input may share them.
struct parsed_settings {
  testing::MemoryDisk disk;
  Context cx{disk};
  parsed_settings() {
    disk.put("Vyx.Cfg", every_check_config(true));
    auto f = std::make_unique<config_file>();
    f->stream = disk.open_read("Vyx.Cfg", nullptr);
    f->name = cx.arena.string_duplicate("Vyx.Cfg");
    cx.reader.state.current_file = std::move(f);
    try {
      get_next_char(cx.reader);
      parse_config_file(cx.reader);
    } catch (const stop_run& stop) {
      fail("the fuzz configuration does not parse: code " +
               std::to_string(exit_status(stop.code)),
           disk.err);
    }
  }
};

const parsed_settings& settings() {
  static const parsed_settings* s = new parsed_settings;
  return *s;
}

}  // namespace

int template_target(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = split(data, size, file_separator, 2);
  if (parts.size() < 2) return 0;
  const parsed_settings& s = settings();

  testing::MemoryDisk disk;
  disk.put("Pass.Tpl", parts[0]);
  disk.put("message", parts[1] + std::string("\0\0", 2));

  packet_file in;
  auto buffer = std::make_unique<uint8_t[]>(buffer_size);
  in.buffer = buffer.get();
  in.cursor = in.buffer;
  in.stream = disk.open_read("message", nullptr);
  buffer_fill(in);
  if (!have(in, 2) || in.cursor[0] != 2 || in.cursor[1] != 0) return 0;
  std::optional<message_view> m = parse_message(in, true).view;
  if (!m || !is_echo_mail(*m)) return 0;

  check_today today{2026, 2000, get_relative_day(2026, 1, 1)};
  check_result r =
      edit_message(*m, s.cx.config.def, s.cx.config.echo_list, today);
  message_decisions d;
  d.informed = d.kill_sent = d.saved = true;

  // The work buffer at its exact size.
  auto w = std::make_unique<uint8_t[]>(w_capacity);
  string_sink out;
  uint32_t start_time = static_cast<uint32_t>(disk.now);
  info_message_result sent =
      send_info_message(out, disk, *m, r, d, w.get(), start_time);
  if (!sent.written) fail("the template was not read");
  save_message(out, disk, *m, r, d, "BAD_MSGS", start_time);

  testing::ReadPacket p =
      testing::read_packet(testing::header_bytes(testing::HeaderFields()) +
                           out.bytes + std::string("\0\0", 2));
  if (!p.ok) fail("the composed messages are malformed: " + p.error);
  if (p.messages.size() < 2) fail("fewer than two messages composed");
  for (const testing::ReadMessage& c : p.messages) {
    if (c.dateTime.size() > created_date_length ||
        c.toUserName.size() > created_name_length ||
        c.fromUserName.size() > created_name_length ||
        c.subject.size() > created_subject_length)
      fail("a created header field is too long");
  }
  return 0;
}

}  // namespace vyx::fuzzing
