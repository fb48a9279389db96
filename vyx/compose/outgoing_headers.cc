// The headers of created messages, byte for byte, and their date stamp.
#include "vyx/compose/outgoing_headers.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "common/calendar_names.h"
#include "common/env.h"
#include "vyx/inbound/formats.h"
#include "vyx/compose/sink.h"

namespace vyx {
namespace {

// Bits to be OR-ed into the attribute word: a net message starts from the first and adds the
// second on kill_sent, 0x0001 | 0x0080 = 0x0081, while an echo header passes 0.
constexpr uint16_t attribute_private = 0x0001;
constexpr uint16_t attribute_kill_sent = 0x0080;

// The fixed 14 bytes; every header starts the message's count afresh.
void write_fixed_part(message_sink& out, uint16_t orig_node,
                      uint16_t dest_node, uint16_t orig_net, uint16_t dest_net,
                      uint16_t attribute) {
  packed_message_header h{};
  h.messageType = 2;
  h.origNode = orig_node;
  h.destNode = dest_node;
  h.origNet = orig_net;
  h.destNet = dest_net;
  h.attribute = attribute;
  h.cost = 0;
  uint8_t bytes[packed_message_header_size];
  encode_packed_message_header(h, bytes);
  // Reset ahead of the first write, so that nothing of the previous message stays in the count.
  out.structure_length = 0;
  write_structure(out, bytes, packed_message_header_size);
}

// The stamp of a created message; every use moves the clock on a second so
// that the messages made for one bad message have distinct dates.
void write_stamp(message_sink& out, Env& env, uint32_t& message_start_time) {
  char date[created_date_length + 1];
  format_message_date(env, message_start_time, date);
  write_full_string(out, date);
  // Moved only after formatting, so the first message bears the caller's own second; the caller's
  // variable is changed through the reference.
  message_start_time += 1;
}

const char* text_or_empty(const char* s) { return s ? s : ""; }

// A null text is written as an empty one, leaving just the field's NUL.
void write_cut_text(message_sink& out, const char* text, size_t max) {
  const char* t = text_or_empty(text);
  write_cut_field(out, t, std::strlen(t), max);
}

// Brings any int into 0 to 99 before splitting it, so a tm_year of 126 gives "26" and -1 gives
// "99". Exactly two characters are stored and no NUL.
void two_digits(char* at, int value) {
  value = ((value % 100) + 100) % 100;
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

// Fills a fixed layout of 19 characters and a NUL, as in "24 Dec 25  13:05:09", with two spaces
// between date and time.
void format_message_date(Env& env, uint32_t when,
                         char out[created_date_length + 1]) {
  // Written by hand rather than with strftime: the month names must be
  // English whatever the locale says.
  time_t t = static_cast<time_t>(when);
  std::tm tm{};
  // When the local time can't be had, the stamp becomes 01 Jan 70 00:00:00. The day is set by hand
  // because a cleared tm has day 0, and tm_year counts from 1900.
  if (!env.local_time(t, &tm)) {
    tm = std::tm{};
    tm.tm_mday = 1;
    tm.tm_year = 70;
  }
  // A month outside 0 to 11 falls back to the first entry instead of indexing past the table.
  const char* month =
      month_abbreviations[tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0];
  two_digits(out, tm.tm_mday);
  out[2] = ' ';
  std::copy(month, month + 3, out + 3);
  out[6] = ' ';
  two_digits(out + 7, tm.tm_year);
  out[9] = ' ';
  out[10] = ' ';
  two_digits(out + 11, tm.tm_hour);
  out[13] = ':';
  two_digits(out + 14, tm.tm_min);
  out[16] = ':';
  two_digits(out + 17, tm.tm_sec);
  out[19] = '\0';
}

// Takes at most max bytes and then adds the NUL, so a field fills up to max + 1 bytes. The length
// is explicit, so the data needs no terminator of its own; max must fit in 16 bits for the cast to
// keep its value.
void write_cut_field(message_sink& out, const void* data, size_t length,
                     size_t max) {
  size_t n = std::min(length, max);
  write_structure(out, data, static_cast<uint16_t>(n));
  static const char nul = '\0';
  write_structure(out, &nul, 1);
}

void write_net_message_header(message_sink& out, Env& env,
                              const node_address& return_to,
                              const message_settings& system, bool kill_sent,
                              uint32_t& message_start_time,
                              std::string_view to) {
  uint16_t attribute = attribute_private;
  if (kill_sent) attribute |= attribute_kill_sent;
  write_fixed_part(out, system.System_Node, return_to.node, system.System_Net,
                   return_to.net, attribute);
  write_stamp(out, env, message_start_time);
  // To the operator of the sender's node, not to the writer of the message.
  if (to.empty())
    write_full_string(out, "SysOp");
  else
    write_cut_field(out, to.data(), to.size(), created_name_length);
  write_cut_text(out, system.System_Sysop, created_name_length);
  write_cut_text(out, system.Info_Message_Pass_Subject,
                 created_subject_length);

  if (return_to.point != 0)
    write_formatted_string(out, "\x01" "TOPT %u\r", unsigned{return_to.point});
  // The literal is split because a \x escape takes in every hex digit that follows: joined, the F
  // of FMPT would become part of the escape. The D of DOMAIN needs the same.
  if (system.System_Point != 0)
    write_formatted_string(out, "\x01" "FMPT %u\r",
                           unsigned{system.System_Point});
  // Destination first, origin second; a return zone of 0 is left out.
  write_string(out, "\x01" "INTL ");
  if (return_to.zone != 0)
    write_formatted_string(out, "%u:", unsigned{return_to.zone});
  // A return address of 2:200/5 and a system at 2:100/1 give "INTL 2:200/5 2:100/1"; with return
  // zone 0 the line starts at "200/5", but the system's zone is still written.
  write_formatted_string(out, "%u/%u %u:%u/%u\r", unsigned{return_to.net},
                         unsigned{return_to.node}, unsigned{system.System_Zone},
                         unsigned{system.System_Net},
                         unsigned{system.System_Node});
  if (!return_to.domain.empty()) {
    // In pieces: the domains are written as they stand, whatever their
    // length.
    write_string(out, "\x01" "DOMAIN: ");
    write_structure(out, return_to.domain.data,
                    std::min<uint16_t>(return_to.domain.len,
                                       max_domain_length));
    // Here the return zone is written even when it is 0, unlike in the INTL line.
    write_formatted_string(out, " %u:%u/%u ", unsigned{return_to.zone},
                           unsigned{return_to.net}, unsigned{return_to.node});
    write_string(out, text_or_empty(system.System_Domain));
    write_formatted_string(out, " %u:%u/%u\r", unsigned{system.System_Zone},
                           unsigned{system.System_Net},
                           unsigned{system.System_Node});
  }
}

void write_echo_message_header(message_sink& out, Env& env, uint16_t orig_net,
                               uint16_t orig_node, uint16_t dest_net,
                               uint16_t dest_node, const message_view& bad,
                               uint16_t n_continuations, const char* bad_area,
                               uint32_t& message_start_time) {
  // The helper takes both nodes before both nets, unlike this function's own parameters; all are
  // uint16_t, so the compiler would not notice a swap.
  write_fixed_part(out, orig_node, dest_node, orig_net, dest_net, 0);
  // Part 1 keeps the bad message's own date text and leaves the clock alone; any other number
  // takes a fresh stamp and moves the clock on.
  if (n_continuations == 1)
    write_cut_field(out, bad.dateTime.data, bad.dateTime.len,
                    created_date_length);
  else
    write_stamp(out, env, message_start_time);
  write_cut_field(out, bad.toUserName.data, bad.toUserName.len,
                  created_name_length);
  write_cut_field(out, bad.fromUserName.data, bad.fromUserName.len,
                  created_name_length);
  write_cut_field(out, bad.subject.data, bad.subject.len,
                  created_subject_length);
  // The area line opens the message text, straight after the subject's NUL; a null bad_area leaves
  // "AREA:" with nothing behind it.
  write_string(out, "AREA:");
  write_string(out, text_or_empty(bad_area));
  write_string(out, "\r");
}

}  // namespace vyx
