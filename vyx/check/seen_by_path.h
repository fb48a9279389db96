// The SEEN-BY and PATH checks: each line's place, length, node list and
// emptiness, the node counts, and the whole-message checks of their
// presence and number.
#ifndef VYX_CHECK_SEEN_BY_PATH_H_
#define VYX_CHECK_SEEN_BY_PATH_H_

#include <cstdint>

#include "vyx/check/failure_record.h"
#include "vyx/check/line_scan.h"
#include "vyx/check/node_address.h"
#include "vyx/config/settings.h"
#include "vyx/inbound/message.h"

namespace vyx {

// The last node read in the current group of consecutive SEEN-BY lines
// (kludge lines between them keep the group); 0/0 before its first.
struct seen_by_order {
  uint16_t net = 0;
  uint16_t node = 0;
};

// Whether any check of SEEN-BY lines, or of PATH lines, is on: when none
// is, their lines need not be looked at.
bool seen_by_lines_checked(const message_settings& s);
bool path_lines_checked(const message_settings& s);

void process_seen_by_line(const text_line& line, line_type prior,
                          const message_settings& s, failure_record& r,
                          scan_state& scan, seen_by_order& order);
void process_path_line(const text_line& line, line_type prior,
                       const message_settings& s, failure_record& r,
                       scan_state& scan);

// The node tests: true when the list passes. Every node read is counted,
// also when the test fails. `order` becomes the last node read, except with
// Seen_By.Node_Sort_OK yes, when no order is kept.
bool count_seen_by_nodes(byte_view list, const message_settings& s,
                         seen_by_order& order, uint16_t& count);
bool count_path_nodes(byte_view list, bool four_d, uint16_t& count);
// Nothing but blanks.
bool check_for_empty(byte_view list);

void check_seen_by_exists(const scan_state& scan, const message_settings& s,
                          failure_record& r);
void check_seen_by_node_count(const scan_state& scan,
                              const message_settings& s, failure_record& r);
// `return_to`: the message's return address, null when it has none; the
// system's own and its private net's messages need no PATH line.
void check_path_exists(const scan_state& scan, const node_address* return_to,
                       const message_settings& s, failure_record& r);
void check_path_node_count(const scan_state& scan, const message_settings& s,
                           failure_record& r);

}  // namespace vyx

#endif  // VYX_CHECK_SEEN_BY_PATH_H_
