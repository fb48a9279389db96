// The headers of the messages Vyx creates in the error packet: the net mail
// header of an information message with its address kludge lines, the echo
// mail header of a saved copy, the date they are stamped with, and the cut
// every created header makes to FTS-0001's field sizes.
#ifndef VYX_COMPOSE_OUTGOING_HEADERS_H_
#define VYX_COMPOSE_OUTGOING_HEADERS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vyx/check/check.h"
#include "vyx/config/settings.h"
#include "vyx/inbound/message.h"

namespace vyx {

class Env;
class message_sink;

// What the disposition decided for a bad message; the composers say so in
// what they write.
struct message_decisions {
  bool informed = false;   // an information message goes to the sender
  bool kill_sent = false;  // it goes with the KillSent attribute (K)
  bool saved = false;      // a copy goes into the bad-message area
};

// Created headers keep to FTS-0001's field sizes, each field then ending
// with its NUL: some tossers set a whole packet aside for one longer field,
// and the bad message's own fields can be any length.
constexpr size_t created_date_length = 19;
constexpr size_t created_name_length = 35;
constexpr size_t created_subject_length = 71;

// "%d %b %y  %H:%M:%S" in the local time `env` gives, always with English
// month names: 19 characters and a NUL.
void format_message_date(Env& env, uint32_t when,
                         char out[created_date_length + 1]);

// Writes at most `max` bytes of the field, then a NUL.
void write_cut_field(message_sink& out, const void* data, size_t length,
                     size_t max);

// Begins an information message: from this system (`system`, the message's
// active settings) to `to` (cut to the field; empty: "SysOp") at `return_to`, Private and, with
// `kill_sent`, KillSent; stamped with message_start_time (local time
// through `env`), which then moves on by a second; then the TOPT, FMPT,
// INTL and DOMAIN lines the addresses ask for. Sets structure_length to 0
// first.
void write_net_message_header(message_sink& out, Env& env,
                              const node_address& return_to,
                              const message_settings& system, bool kill_sent,
                              uint32_t& message_start_time,
                              std::string_view to = {});

// Begins a part of the saved copy of `bad` in `bad_area`: the first part
// (n_continuations 1) keeps the bad message's own date, later ones are
// stamped with message_start_time (local time through `env`), which then
// moves on by a second. The names and subject are the bad message's; the
// text begins with the AREA line. Sets structure_length to 0 first.
void write_echo_message_header(message_sink& out, Env& env, uint16_t orig_net,
                               uint16_t orig_node, uint16_t dest_net,
                               uint16_t dest_node, const message_view& bad,
                               uint16_t n_continuations, const char* bad_area,
                               uint32_t& message_start_time);

}  // namespace vyx

#endif  // VYX_COMPOSE_OUTGOING_HEADERS_H_
