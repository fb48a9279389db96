// The network addresses read from a message's text: an origin or MSGID
// line's [zone:]net/node[.point][@domain].
#ifndef VYX_CHECK_NODE_ADDRESS_H_
#define VYX_CHECK_NODE_ADDRESS_H_

#include <cstddef>
#include <cstdint>

#include "vyx/check/byte_cursor.h"
#include "vyx/inbound/message.h"

namespace vyx {

constexpr size_t max_domain_length = 255;

// An address read from an origin or MSGID line. The domain is a view into
// the message text, at most max_domain_length bytes.
struct node_address {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  byte_view domain;
};

// An address as an origin or MSGID line writes it, [zone:]net/node[.point]
// [@domain], read from `at`.
struct address_reading {
  bool stored = false;        // read up to its node; else nothing was stored
  bool zone_written = false;  // false: the system's zone was put in
  // Fit to answer: a net other than 0, and a zone written or not 0.
  bool usable = false;
  node_address address;
};
// `default_zone`: an address without a zone takes `system_zone` instead of
// being refused. `origin`: the domain also ends at ")", and the white space
// after it is stepped over.
address_reading read_node_address(byte_cursor& at, bool default_zone,
                                  uint16_t system_zone, bool origin);

}  // namespace vyx

#endif  // VYX_CHECK_NODE_ADDRESS_H_
