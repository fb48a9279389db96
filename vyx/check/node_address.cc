// Reading an address from an origin or MSGID line.
#include "vyx/check/node_address.h"

#include "common/ascii.h"

namespace vyx {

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

}  // namespace vyx
