// The check driver and the failure record: the one table of failure codes,
// add_failure, the area selection, the order of the checks, the return
// address choice, and the small readers every check group shares.
#include "vyx/check/check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vyx/check/body_scan.h"
#include "vyx/check/header_fields.h"
#include "vyx/check/origin.h"
#include "vyx/check/seen_by_path.h"
#include "vyx/check/wide_scan.h"

namespace vyx {

using ms = message_settings;

// Reason formats quote header fields with "%.*s": the fields are views, not
// zero-terminated texts.
const failure_info error_table[failure_code_count] = {
    {"Information messages.", counter_info, nullptr, nullptr},
    {"Deleted messages.", counter_delete, nullptr, nullptr},
    {"Saved messages.", counter_save, nullptr, nullptr},
    {"Surpressed inform messages.", counter_block, nullptr, nullptr},
    {"Uninformed deletes.", counter_uninf, nullptr, nullptr},
    {"Date does not exist.", counter_datetime,
     "Date \"%.*s\" does not exist.", &ms::Date_Bad_ids},
    {"Date field format not valid.", counter_datetime,
     "Date format \"%.*s\" not valid.", &ms::Date_Bad_ids},
    {"Date too far in future.", counter_datetime,
     "Date \"%.*s\" more than 1 day in the future.", &ms::Date_New_ids},
    {"Date has one space between year and hour.", counter_datetime,
     "Date \"%.*s\" has only one space between year and hour.",
     &ms::Date_Bad_ids},
    {"Date too far in past.", counter_datetime,
     "Date \"%.*s\" more than %u day%s in the past.", &ms::Date_Old_ids},
    {"Date field too long.", counter_datetime,
     "Date field length (%u bytes) cannot exceed %u bytes.", &ms::Date_Bad_ids},
    {"Echo area missing from message text.", counter_body,
     "Echo area name missing.", nullptr},
    {"From name field empty.", counter_from, "'From' name field empty",
     &ms::From_Empty_ids},
    {"From name field has illegal character.", counter_from,
     "Illegal character 0x%02X found at offset %u (0x%02X) in 'From' name "
     "field.",
     &ms::From_Alphabet_ids},
    {"From name field too long.", counter_from,
     "'From' name field of %u bytes exceeds maximum of %u bytes",
     &ms::From_Length_ids},
    {"Gated ORIGIN line has illegal character.", counter_gated,
     "Gated ORIGIN line at offset %u (0x%04X) has illegal character 0x%02X.",
     &ms::Gated_Origin_Alphabet_ids},
    {"Gated ORIGIN line out of sequence.", counter_gated,
     "Gated ORIGIN line at offset %u (0x%04X) out of sequence.",
     &ms::Gated_Origin_Sequence_ids},
    {"Gated ORIGIN line too long.", counter_gated,
     "Gated ORIGIN line (%u bytes) at offset %u (0x%04X) exceeds max of %u "
     "bytes.",
     &ms::Gated_Origin_Max_Len_ids},
    {"Message not terminated properly.", counter_body,
     "Message not terminated with null, ^Z, or two CRs.",
     &ms::End_Sequence_ids},
    {"Message header and text too long.", counter_body,
     "Header and text of %u bytes exceeds maximum of %u bytes.",
     &ms::Message_Length_ids},
    {"ORIGIN line has illegal zone.", counter_origin,
     "Zone on ORIGIN line (%u) at offset %u (0x%04X) not legal.",
     &ms::Origin_Zones_ids},
    {"ORIGIN has characters after final \")\".", counter_origin,
     "ORIGIN line at offset %u (0x%04X) has characters after final \")\".",
     &ms::Origin_Ending_ids},
    {"ORIGIN line has illegal character.", counter_origin,
     "ORIGIN line at offset %u (0x%04X) has illegal character 0x%02X.",
     &ms::Origin_Alphabet_ids},
    {"ORIGIN line has invalid format.", counter_origin,
     "ORIGIN line at offset %u (0x%04X) has invalid format.",
     &ms::Origin_Node_ids},
    {"No ORIGIN line.", counter_origin, "Message has no ORIGIN line.",
     &ms::Origin_Exist_ids},
    {"ORIGIN line out of sequence.", counter_origin,
     "ORIGIN line at offset %u (0x%04X) out of sequence.",
     &ms::Origin_Sequence_ids},
    {"ORIGIN line too long.", counter_origin,
     "ORIGIN line (%u bytes) at offset %u (0x%04X) exceeds max of %u bytes.",
     &ms::Origin_Max_Len_ids},
    {"Too many ORIGIN lines.", counter_origin,
     "The number of ORIGIN lines (%u) exceeds the maximum of %u.",
     &ms::Origin_Max_Nr_ids},
    {"Zone missing on ORIGIN line.", counter_origin,
     "ORIGIN line at offset %u (0x%04X) missing zone from network address.",
     &ms::Origin_Node_ids},
    {"PATH line empty.", counter_path,
     "PATH line at offset %u (0x%04X) is empty.", &ms::Path_Empty_ids},
    {"PATH line not valid.", counter_path,
     "PATH line at offset %u (0x%04X) has invalid syntax.", &ms::Path_Node_ids},
    {"No PATH lines.", counter_path, "Message has no PATH lines.",
     &ms::Path_Exist_ids},
    {"PATH line out of sequence.", counter_path,
     "PATH line at offset %u (0x%04X) not after a SEEN-BY line.",
     &ms::Path_Sequence_ids},
    {"PATH line too long.", counter_path,
     "PATH line (%u bytes) at offset %u (0x%04X) exceeds max of %u bytes.",
     &ms::Path_Max_Len_ids},
    {"Too many PATH lines.", counter_path,
     "Message has %u PATH node%s, %u is the maximum.", &ms::Path_Max_Nodes_ids},
    {"SEEN-BY line empty.", counter_seenby,
     "SEEN-BY line at offset %u (0x%04X) is empty.", &ms::Seen_By_Empty_ids},
    {"SEEN-BY line hidden.", counter_seenby,
     "SEEN-BY line at offset %u (0x%04X) is hidden.", &ms::Seen_By_Node_ids},
    {"SEEN-BY line not valid.", counter_seenby,
     "SEEN-BY line at offset %u (0x%04X) has invalid or unsorted nodes.",
     &ms::Seen_By_Node_ids},
    {"No SEEN-BY lines.", counter_seenby, "Message has no SEEN-BY lines.",
     &ms::Seen_By_Exist_ids},
    {"SEEN-BY line out of sequence.", counter_seenby,
     "SEEN-BY line at offset %u (0x%04X) not after an ORIGIN line.",
     &ms::Seen_By_Sequence_ids},
    {"SEEN-BY line too long.", counter_seenby,
     "SEEN-BY line (%u bytes) at offset %u (0x%04X) exceeds max of %u bytes.",
     &ms::Seen_By_Max_Len_ids},
    {"Too many SEEN-BY lines.", counter_seenby,
     "Message has %u SEEN-BY node%s, %u is the maximum.",
     &ms::Seen_By_Max_Nodes_ids},
    {"Subject field empty.", counter_subject, "'Subject' field empty",
     &ms::Subject_Empty_ids},
    {"Subject field has illegal character.", counter_subject,
     "Illegal character 0x%02X found at offset %u (0x%02X) in 'Subject' "
     "field.",
     &ms::Subject_Alphabet_ids},
    {"Subject field too long.", counter_subject,
     "'Subject' field of %u bytes exceeds maximum of %u bytes",
     &ms::Subject_Length_ids},
    {"Message text has illegal character.", counter_body,
     "Illegal character 0x%02X found at offset %u (0x%04X) in message text.",
     &ms::Body_Alphabet_ids},
    {"To name field empty.", counter_to, "'To' name field empty",
     &ms::To_Empty_ids},
    {"To name field has illegal character.", counter_to,
     "Illegal character 0x%02X found at offset %u (0x%02X) in 'To' name "
     "field.",
     &ms::To_Alphabet_ids},
    {"To name field too long.", counter_to,
     "'To' name field of %u bytes exceeds maximum of %u bytes",
     &ms::To_Length_ids},
};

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
  std::vsnprintf(slot, max_reason_length + 1, format, args);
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

bool equals_ignoring_case(byte_view a, const char* b) {
  // No strlen first: every message's area is compared with the list.
  for (size_t i = 0; i < a.len; ++i)
    if (b[i] == '\0' ||
        fold_case(a[i]) != fold_case(static_cast<uint8_t>(b[i])))
      return false;
  return b[a.len] == '\0';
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
    if (e->area_name && equals_ignoring_case(area, e->area_name))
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
