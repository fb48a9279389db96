// The check driver and the failure record (its table of failure codes is
// in check.h): add_failure, the area selection, the order of the checks,
// the return address choice, and the small readers every check group
// shares.
#include "vyx/check/check.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "common/ascii.h"
#include "common/format.h"
#include "vyx/check/body_scan.h"
#include "vyx/check/header_fields.h"
#include "vyx/check/origin.h"
#include "vyx/check/seen_by_path.h"
#include "vyx/check/wide_scan.h"

namespace vyx {
namespace check_detail {

char* count_failure(failure_record& record, const message_settings& settings,
                    failure_code code) {
  const size_t c = static_cast<size_t>(code);
  record.code_counts[c]++;
  record.message_bucket[error_table[c].column]++;
  record.ikds |= letters_of(settings, code);
  if (record.n_edit_failures >= max_failure_reasons) return nullptr;
  return record.failure_reasons[record.n_edit_failures++];
}

void format_reason(char* slot, const char* format, ...) {
  // Codes 0 to 4 have no reason; they are the disposition's to count.
  if (!format) {
    slot[0] = '\0';
    return;
  }
  va_list args;
  va_start(args, format);
  vformat_into(slot, max_reason_length + 1, format, args);
  va_end(args);
}

}  // namespace check_detail

set_test edit_set_ok(byte_view field, const set_entry* area_set,
                     const uint8_t* base_set) {
  const uint8_t* const start = field.data;
  const uint8_t* const end = start + field.len;
  auto fails = [&](const uint8_t* p) {
    return base_set[*p] != 1 && !in_set(area_set, *p);
  };
  auto failure = [&](const uint8_t* p) {
    return set_test{false, *p, static_cast<uint16_t>(p - start)};
  };
  if (base_set != basic_set_1.data() && base_set != basic_set_2.data()) {
    for (const uint8_t* p = start; p < end; ++p)
      if (fails(p)) return failure(p);
    return set_test{};
  }
  // Both basic sets hold every printable ASCII character, and nearly every
  // byte of real text is one: only the other bytes are looked up, a run of
  // them byte by byte, the printable bytes between the runs passed over
  // many at a time.
  const uint8_t* p = find_unprintable(start, end);
  while (p < end) {
    for (; p < end && (*p < 0x20 || *p > 0x7E); ++p)
      if (fails(p)) return failure(p);
    p = find_unprintable(p, end);
  }
  return set_test{};
}

address_reading read_node_address(byte_cursor& at, bool default_zone,
                                  uint16_t system_zone, bool origin) {
  address_reading r;
  node_address& a = r.address;
  simple_number first = parse_simple_number(at);
  if (first.found && at.peek() == ':') {
    at.advance();
    a.zone = first.value;
    a.net = parse_simple_number(at).value;
    r.zone_written = true;
  } else {
    if (!default_zone) return r;
    a.zone = system_zone;
    a.net = first.value;
  }
  if (at.peek() != '/') return address_reading{};
  at.advance();
  a.node = parse_simple_number(at).value;
  if (at.peek() == '.') {
    at.advance();
    a.point = parse_simple_number(at).value;
  }
  if (at.peek() == '@') {
    at.advance();
    const uint8_t* start = at.at;
    // A domain longer than a node_address holds is cut; the reading stops
    // there, so what is left of it stands between the address and its end.
    while (!at.at_end() && !is_white_space(at.peek()) &&
           !(origin && at.peek() == ')') &&
           at.at - start < static_cast<ptrdiff_t>(max_domain_length))
      at.advance();
    a.domain = byte_view{start, static_cast<uint16_t>(at.at - start)};
    if (origin)
      while (!at.at_end() && is_white_space(at.peek())) at.advance();
  }
  r.stored = true;
  r.usable = a.net != 0 && (r.zone_written || a.zone != 0);
  return r;
}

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
                          const check_today& today) {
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
