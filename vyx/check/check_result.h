// What the checks find out about one message (check_result), and today as
// the date checks see it.
#ifndef VYX_CHECK_CHECK_RESULT_H_
#define VYX_CHECK_CHECK_RESULT_H_

#include <cstdint>

#include "vyx/check/failure_record.h"
#include "vyx/check/line_scan.h"
#include "vyx/check/node_address.h"
#include "vyx/config/settings.h"
#include "vyx/inbound/message.h"

namespace vyx {

// Today as the date checks see it, fixed at the start of the run.
struct check_today {
  uint16_t current_year = 0;
  uint16_t century = 0;
  uint16_t relative_day_of_today = 0;
};

// Everything edit_message finds out about one message. Made fresh for
// every message.
struct check_result {
  failure_record failures;
  // The settings that governed the message: its area's, or the default
  // section's when no area section lists it.
  const message_settings* active_message_info = nullptr;
  byte_view area;  // the area tag, a view into the text, blanks included
  node_address origin_node;
  bool origin_node_set = false;
  node_address msgid_node;
  bool msgid_node_set = false;
  // The address the sender is answered at: the origin line's, or else the
  // MSGID line's.
  node_address return_to;
  bool return_address_set = false;
  scan_state scan;
};

}  // namespace vyx

#endif  // VYX_CHECK_CHECK_RESULT_H_
