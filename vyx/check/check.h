// The checks of an echomail message: edit_message runs every check on one
// message and returns what it found (check_result.h). The checks read the
// message in place and never change it: it is copied into the rewritten
// packet after them.
#ifndef VYX_CHECK_CHECK_H_
#define VYX_CHECK_CHECK_H_

#include "vyx/check/check_result.h"
#include "vyx/config/settings.h"
#include "vyx/inbound/message.h"
#include "vyx/nodelist/nodelist.h"

namespace vyx {

// Runs every check on one echomail message (its text begins with "AREA:").
// `nodes`: the nodelist the return address is looked up in; none, null.
check_result edit_message(const message_view& message,
                          const message_settings& def,
                          const echo_entry* echo_list,
                          const check_today& today,
                          const nodelist* nodes = nullptr);

}  // namespace vyx

#endif  // VYX_CHECK_CHECK_H_
