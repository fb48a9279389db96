// The saved copy of a bad message: an echo message in the bad-message area
// that says what was done and why, then quotes the bad message's text,
// split into parts that each end with its routing lines while those are
// short beside a part.
#ifndef VYX_COMPOSE_SAVED_COPY_H_
#define VYX_COMPOSE_SAVED_COPY_H_

#include <cstdint>

#include "vyx/check/check.h"
#include "vyx/inbound/message.h"
#include "vyx/compose/outgoing_headers.h"

namespace vyx {

class Env;
class message_sink;

// Whether `message` is a part of a saved copy as save_message writes it
// into `bad_area`: echo mail from a node to itself in that area, whose text
// begins with the copy's note or with the note of a part that goes on.
// Met again in an error packet that the record of own packets lost, it is
// passed unchecked: answered, it would answer Vyx's own notices, and in
// the bad-message area it reaches no echo.
bool is_saved_copy(const message_view& message, const char* bad_area);

// Writes the saved copy of `message`, whose checks found `checks` (their
// active settings give the system's address and Message.Length), into
// `bad_area` (Mail.Bad_Area). Called after the information message, if
// any. Later parts are stamped with message_start_time, a second each, in
// the local time `env` gives.
void save_message(message_sink& out, Env& env, const message_view& message,
                  const check_result& checks,
                  const message_decisions& decisions, const char* bad_area,
                  uint32_t& message_start_time);

// The quoted text of the saved copy: the bad message's lines up to its
// routing block, a new part begun (n_continuations counting up) whenever the
// next line would take the part past Message.Length, every part ending with
// the routing block and exactly one NUL. The block ends every part only when
// the first part holds it and a later part with its header, its note and
// the block is at most half of Message.Length; otherwise its lines are
// quoted once, as the last ones, and split like the others, so that a copy
// is never much longer than its message.
void write_echo_message_text(message_sink& out, Env& env,
                             const message_view& message,
                             const check_result& checks, const char* bad_area,
                             uint32_t& message_start_time,
                             uint16_t& n_continuations);

}  // namespace vyx

#endif  // VYX_COMPOSE_SAVED_COPY_H_
