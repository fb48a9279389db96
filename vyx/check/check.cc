// The check driver: the area selection, the order of the checks and the
// return address choice.
#include "vyx/check/check.h"

#include "common/ascii.h"
#include "vyx/check/body_scan.h"
#include "vyx/check/failure_record.h"
#include "vyx/check/header_fields.h"
#include "vyx/check/line_scan.h"
#include "vyx/check/origin.h"
#include "vyx/check/seen_by_path.h"

namespace vyx {

namespace {

// The area tag: the first line after its five-byte "AREA:", blanks and all;
// the rest of the text (less its NUL) when no CR ends the line.
byte_view area_tag(byte_view text) {
  text_line first;
  uint16_t next = 0;
  byte_view rest = text;
  if (!find_line(text, 0, text.len, first, next)) {
    if (rest.len > 0 && rest[rest.len - 1] == 0) rest.len--;
    first.bytes = rest;
  }
  const uint16_t skip = first.bytes.len < 5 ? first.bytes.len : 5;
  return first.after(skip);
}

const message_settings* area_settings(byte_view area,
                                      const message_settings& def,
                                      const echo_entry* echo_list) {
  for (const echo_entry* e = echo_list; e; e = e->next)
    if (e->area_name && equals_ignoring_case(area.chars(), e->area_name))
      return e->settings;
  return &def;
}

}  // namespace

check_result edit_message(const message_view& message,
                          const message_settings& def,
                          const echo_entry* echo_list,
                          const check_today& today,
                          const nodelist* nodes) {
  // Only the fields with initializers are set: the reason slots are filled
  // as failures come, so making the record costs next to nothing.
  check_result result;
  failure_record& r = result.failures;
  result.active_message_info = &def;
  result.area = area_tag(message.text);
  if (result.area.empty())
    add_failure(r, def, failure_code::echo_area_missing);
  else
    result.active_message_info = area_settings(result.area, def, echo_list);
  const message_settings& s = *result.active_message_info;

  edit_dateTime(message.dateTime, s, today, r);
  edit_fromUserName(message, s, r);
  edit_toUserName(message, s, r);
  edit_subject(message, s, r);
  edit_text(message.text, s, result);
  edit_end_of_message(message, s, r);

  if (result.origin_node_set) {
    result.return_to = result.origin_node;
    result.return_address_set = true;
  } else if (result.msgid_node_set && result.scan.n_origin_lines <= 1) {
    result.return_to = result.msgid_node;
    result.return_address_set = true;
  }
  if (result.return_address_set)
    check_origin_listed(result.return_to, nodes, s, r);

  check_message_length(message, s, r);
  check_origin_count(result.scan, s, r);
  check_origin_exists(result.scan, s, r);
  check_seen_by_exists(result.scan, s, r);
  check_seen_by_node_count(result.scan, s, r);
  check_path_exists(result.scan,
                    result.return_address_set ? &result.return_to : nullptr,
                    s, r);
  check_path_node_count(result.scan, s, r);
  return result;
}

}  // namespace vyx
