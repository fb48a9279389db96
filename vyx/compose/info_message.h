// The information message to the sender of a bad message: its template is
// expanded into the work buffer `w`, &-tokens replaced by parts of the bad
// message and its reasons, and the text is written line by line, split into
// several messages when it would exceed the area's Message.Length. The line
// splitter serves the saved copy as well.
#ifndef VYX_COMPOSE_INFO_MESSAGE_H_
#define VYX_COMPOSE_INFO_MESSAGE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "common/env.h"
#include "vyx/check/check.h"
#include "vyx/inbound/message.h"
#include "vyx/compose/outgoing_headers.h"
#include "vyx/inbound/packet.h"

namespace vyx {

class message_sink;

// `w`'s size; nothing is ever written beyond it.
constexpr uint16_t w_capacity = buffer_size;
// A template line arrives in pieces of at most this many characters.
constexpr size_t template_piece_length = 255;

// A message too long for one part goes on in the next: the notes at the
// cut, and the room each part keeps at its end for the note and a NUL
// (besides the routing block of a saved copy).
constexpr uint32_t continuation_reserve = 30;
inline constexpr char continued_in_next[] = "\r(Continued in next message)\r";
inline constexpr char continued_from_previous[] =
    "(Continued from previous message)\r\r";

// The text being built in `w` (w_capacity bytes, owned by the caller);
// w_ptr is w + w_size.
struct text_buffer {
  uint8_t* w = nullptr;
  uint16_t w_size = 0;
};

// The message's routing block (from its first origin line to the end of
// the text, the text's NUL included) and its body (the text before it).
// Without an origin line the block is empty and the body is the whole text.
byte_view routing_block(const message_view& message, const scan_state& scan);
byte_view message_body(const message_view& message, const scan_state& scan);

// Appends the expansion of one template piece (NUL-terminated, as read) to
// `w`. Single characters are added while w_size is below w_capacity, a
// replacement only when all of it stays below; what does not fit is
// dropped, the token still consumed.
void expand(text_buffer& text, const char* line, const message_view& message,
            const check_result& checks);

// Shows every ^A byte from `start` to the end of the text as "^a", as far
// as room is left; later ones stay as they are.
void expand_ctl_a(text_buffer& text, uint16_t start);

// A walk over the lines of `size` bytes at `text`. A line runs to its first
// CR, inclusive, and takes in the LFs right after it; with no CR left it is
// all that is left.
struct paragraph_walk {
  const uint8_t* text = nullptr;
  uint16_t size = 0;
  const uint8_t* begin = nullptr;  // the current line; none before the first
  uint16_t length = 0;             // its bytes
  uint16_t left = 0;               // bytes after it
};
// Advances to the next line; false when the text is used up.
bool next_paragraph(paragraph_walk& walk);

// An information template and where the configuration names it, so that
// the operator can find the line to mend.
struct template_source {
  const char* name = "";  // as Info_Message.Pass_File gives it
  // The first name of the area section that gives the key; null: the
  // default section (also for an area that keeps the default's value).
  const char* area = nullptr;
};
// The template of the settings `s` (def or an area's) and its section.
template_source template_source_of(const message_settings& s,
                                   const message_settings& def,
                                   const echo_entry* areas);

// The first information template a failing message could need, of the
// default section or of an area that may inform (a check with the letter
// I), that cannot be opened and read to its end; none when every one can.
// Checked at start-up, so that a missing template stops the run before any
// packet is touched.
std::optional<template_source> missing_template(Env& env,
                                                const message_settings& def,
                                                const echo_entry* areas);

// What the log says of a template that is missing: "File \"%s\" missing.\n"
// and a line with its key, its section and, for a relative name, the
// working directory `directory` it was looked for from (left out when
// that cannot be told).
std::string missing_template_lines(const template_source& t,
                                   const std::string& directory);

struct info_message_result {
  // False: the template could not be opened or read, and nothing was
  // written. The caller logs missing_template_lines for template_name and
  // stops the run with code 33.
  bool written = false;
  const char* template_name = "";
};

// Composes the information message for the bad message `message`, whose
// checks found `checks` (their active settings, which must be set, its
// return address, area, routing block and reasons), from the template
// Info_Message.Pass_File,
// opened afresh through `env`. Uses `w` (w_capacity bytes) and stamps each
// part with message_start_time, moving it on a second each. Addressed to
// `to` (the sysop's name); empty: to "SysOp".
info_message_result send_info_message(message_sink& out, Env& env,
                                      const message_view& message,
                                      const check_result& checks,
                                      const message_decisions& decisions,
                                      uint8_t* w,
                                      uint32_t& message_start_time,
                                      std::string_view to = {});

}  // namespace vyx

#endif  // VYX_COMPOSE_INFO_MESSAGE_H_
