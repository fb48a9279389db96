// The line scan of an echomail text: finding the lines, telling their
// types, the body (MSGID address and body alphabet) and the control area
// from the first origin line on, whose lines go to the origin, SEEN-BY and
// PATH checks.
#ifndef VYX_CHECK_BODY_SCAN_H_
#define VYX_CHECK_BODY_SCAN_H_

#include <cstdint>

#include "vyx/check/check_result.h"
#include "vyx/check/line_scan.h"
#include "vyx/check/node_address.h"
#include "vyx/config/settings.h"
#include "vyx/inbound/message.h"

namespace vyx {

// The line rule: after any LFs, the bytes up to the first CR among the `n`
// bytes from offset `start`, less the LFs right before that CR. False when
// a zero byte stands there or no CR follows. `next` is the offset after
// the CR.
bool find_line(byte_view text, uint16_t start, uint16_t n, text_line& line,
               uint16_t& next);

// The address of a MSGID line ("\x01MSGID: " in any case, then the address).
address_reading read_msgid_address(const text_line& line,
                                   const message_settings& s);

// Scans `text` once, in place: fills result.scan, the MSGID and origin
// addresses, and the failures of the body and the control lines.
void edit_text(byte_view text, const message_settings& s, check_result& result);

}  // namespace vyx

#endif  // VYX_CHECK_BODY_SCAN_H_
