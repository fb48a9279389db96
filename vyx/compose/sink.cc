// The message writers over a sink: formatted lines cut safely, texts with
// and without their NUL, and bytes as they are.
#include "vyx/compose/sink.h"

#include <cstdarg>
#include <cstring>

#include "common/format.h"
#include "vyx/inbound/packet.h"

namespace vyx {

void write_formatted_string(message_sink& out, const char* format, ...) {
  // The longest line formatted here is a reason line, a 511-byte reason
  // and its number; texts of unbounded length are written as they are.
  // Longer than the area can only be a fault of the caller; cut safely.
  char area[1024];
  va_list args;
  va_start(args, format);
  size_t len = vformat_into(area, sizeof area, format, args);
  va_end(args);
  write_structure(out, area, static_cast<uint16_t>(len));
}

void write_full_string(message_sink& out, const char* text) {
  size_t len = std::strlen(text) + 1;
  if (len > buffer_size) len = buffer_size;
  write_structure(out, text, static_cast<uint16_t>(len));
}

void write_string(message_sink& out, const char* text) {
  size_t len = std::strlen(text);
  if (len > buffer_size) len = buffer_size;
  write_structure(out, text, static_cast<uint16_t>(len));
}

void write_structure(message_sink& out, const void* data, uint16_t length) {
  if (length == 0) return;
  out.write(data, length);
  out.structure_length += length;
}

}  // namespace vyx
