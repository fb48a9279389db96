// save_message and the split, routed text of the saved copy.
#include "vyx/compose/saved_copy.h"

#include <algorithm>
#include <cstring>

#include "vyx/compose/info_message.h"
#include "vyx/compose/sink.h"

namespace vyx {
namespace {

constexpr char saved_note[] =
    "This message saved by Vyx for the following reasons:\r\r";

// Ends a part with the routing block and, when the part would otherwise end
// without one, a NUL: each part carries exactly one.
void end_part(message_sink& out, byte_view routing, bool ends_with_nul) {
  write_structure(out, routing.data, routing.len);
  if (!routing.empty()) ends_with_nul = routing[routing.len - 1] == 0;
  if (!ends_with_nul) write_structure(out, "", 1);
}

// Counts what is written and keeps nothing.
class counting_sink : public message_sink {
 public:
  void write(const void*, uint16_t) override {}
};

// Whether the routing lines may end every part: the first part, as far as
// it is written, must hold them, and a later part with its header, its
// note and them must take at most half of Message.Length. Repeated in
// parts that leave little room for the text, they would multiply the copy:
// a block longer than a part would begin a part for every line.
bool routing_fits_every_part(const message_sink& out, Env& env,
                             const message_view& message,
                             const message_settings& s, byte_view routing,
                             const char* bad_area, uint32_t message_start_time,
                             uint16_t n_continuations) {
  if (routing.empty()) return true;
  const uint32_t ends = routing.len + continuation_reserve;
  if (out.structure_length + ends > s.Message_Length) return false;
  counting_sink later;  // stamped with a copy of the clock: nothing moves
  write_echo_message_header(later, env, s.System_Net, s.System_Node, s.System_Net,
                            s.System_Node, message, n_continuations + 1,
                            bad_area, message_start_time);
  write_string(later, continued_from_previous);
  return 2 * (later.structure_length + ends) <= s.Message_Length;
}

}  // namespace

bool is_saved_copy(const message_view& message, const char* bad_area) {
  if (message.fixed_field(2) != message.fixed_field(4) ||
      message.fixed_field(6) != message.fixed_field(8))
    return false;
  std::string_view text = message.text.chars();
  const std::string_view area = bad_area ? bad_area : "";
  // "AREA:" and the area exactly as the copy's header writes them.
  if (!text.starts_with("AREA:") || !text.substr(5).starts_with(area) ||
      !text.substr(5 + area.size()).starts_with('\r'))
    return false;
  text.remove_prefix(5 + area.size() + 1);
  if (text.starts_with(continued_from_previous)) return true;
  // "  (Sender ... message not deleted.)", an empty line, the note.
  const size_t end = text.find("\r\r");
  return text.starts_with("  (Sender ") && end != std::string_view::npos &&
         text.substr(end + 2).starts_with(saved_note);
}

void save_message(message_sink& out, Env& env, const message_view& message,
                  const check_result& checks,
                  const message_decisions& decisions, const char* bad_area,
                  uint32_t& message_start_time) {
  const message_settings& s = *checks.active_message_info;
  uint16_t n_continuations = 1;
  // From this system to itself.
  write_echo_message_header(out, env, s.System_Net, s.System_Node,
                            s.System_Net, s.System_Node, message,
                            n_continuations, bad_area, message_start_time);
  write_formatted_string(out, "  (Sender %sinformed%s, message %seleted.)\r\r",
                         decisions.informed ? "" : "not ",
                         decisions.informed && decisions.kill_sent
                             ? " (kill sent)"
                             : "",
                         "not d");
  write_string(out, saved_note);
  const failure_record& f = checks.failures;
  size_t count = std::min<size_t>(f.n_edit_failures, max_failure_reasons);
  for (size_t i = 0; i < count; ++i) {
    const char* reason = f.failure_reasons[i];
    write_formatted_string(
        out, "    %u)  %.*s\r", static_cast<unsigned>(i + 1),
        static_cast<int>(strnlen(reason, max_reason_length + 1)), reason);
  }
  write_string(out, "\rOriginal text of message follows:\r\r");
  write_echo_message_text(out, env, message, checks, bad_area,
                          message_start_time, n_continuations);
}

void write_echo_message_text(message_sink& out, Env& env,
                             const message_view& message,
                             const check_result& checks, const char* bad_area,
                             uint32_t& message_start_time,
                             uint16_t& n_continuations) {
  const message_settings& s = *checks.active_message_info;
  byte_view routing = routing_block(message, checks.scan);
  // The lines before the routing block, as the scan found it: the body and
  // the block always add up to the whole text, so no line is lost or
  // written twice, whatever the text looks like.
  byte_view body = message_body(message, checks.scan);
  if (!routing_fits_every_part(out, env, message, s, routing, bad_area,
                               message_start_time, n_continuations)) {
    // Quoted once, as the copy's last lines, split like the others.
    body = message.text;
    routing = byte_view{};
  }
  paragraph_walk walk{body.data, body.len};
  bool ends_with_nul = false;
  while (next_paragraph(walk)) {
    if (s.Message_Length < out.structure_length + walk.length + routing.len +
                               continuation_reserve) {
      write_string(out, continued_in_next);
      end_part(out, routing, false);
      ++n_continuations;
      write_echo_message_header(out, env, s.System_Net, s.System_Node,
                                s.System_Net, s.System_Node, message,
                                n_continuations, bad_area, message_start_time);
      write_string(out, continued_from_previous);
    }
    write_structure(out, walk.begin, walk.length);
    ends_with_nul = walk.begin[walk.length - 1] == 0;
  }
  end_part(out, routing, ends_with_nul);
}

}  // namespace vyx
