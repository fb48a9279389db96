// The origin line checks: a gated origin line's and an origin line's place,
// characters, length and ending, the origin address, the two whole-message
// checks of how many origin lines there are, and whether the address the
// message comes from is in the nodelist.
#ifndef VYX_CHECK_ORIGIN_H_
#define VYX_CHECK_ORIGIN_H_

#include "vyx/check/failure_record.h"
#include "vyx/check/line_scan.h"
#include "vyx/check/node_address.h"
#include "vyx/config/settings.h"
#include "vyx/nodelist/nodelist.h"

namespace vyx {

void process_gated_origin_line(const text_line& line, line_type prior,
                               const message_settings& s, failure_record& r);

// Also counts the line and leaves its address (usable or not) behind: the
// last origin line's address is the message's.
void process_origin_line(const text_line& line, line_type prior,
                         const message_settings& s, failure_record& r,
                         scan_state& scan, node_address& origin_node,
                         bool& origin_node_set);

// The address in the last parentheses of an origin line.
struct origin_address {
  address_reading reading;
  // Read to the closing ")" with nothing else before it.
  bool well_formed = false;
};
origin_address parse_origin_node(const text_line& line,
                                 const message_settings& s);

void check_origin_count(const scan_state& scan, const message_settings& s,
                        failure_record& r);
// The return address `return_to` (the origin line's, or else the MSGID's)
// is listed in `nodes`: a point counts as its node. No nodelist, no check.
void check_origin_listed(const node_address& return_to, const nodelist* nodes,
                         const message_settings& s, failure_record& r);
void check_origin_exists(const scan_state& scan, const message_settings& s,
                         failure_record& r);

}  // namespace vyx

#endif  // VYX_CHECK_ORIGIN_H_
