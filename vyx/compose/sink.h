// Where a composed message goes, and the writers the composers write it
// with.
#ifndef VYX_COMPOSE_SINK_H_
#define VYX_COMPOSE_SINK_H_

#include <cstdint>

namespace vyx {

// Where a composed message goes: the error packet (packet_sink), or a
// string in a test. The composers write only through it and the writers
// below, so they never need the whole run's state.
class message_sink {
 public:
  virtual ~message_sink() = default;
  // Appends the bytes as they are.
  virtual void write(const void* data, uint16_t length) = 0;

  // Bytes of the message being written since its header began: each header
  // writer sets it to 0, the writers below add what they wrote, and the
  // composers compare it with Message.Length to split long messages. Wider
  // than any message, so one overlong line cannot wrap it.
  uint32_t structure_length = 0;
};

// The message writers; each adds what it wrote to the sink's
// structure_length. Formats into scratch space of its own, never `w`, and
// writes nothing for an empty result.
void write_formatted_string(message_sink& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The text and its NUL (one NUL for an empty text).
void write_full_string(message_sink& out, const char* text);
// The text without its NUL; nothing for an empty text.
void write_string(message_sink& out, const char* text);
// The bytes; nothing for length 0.
void write_structure(message_sink& out, const void* data, uint16_t length);

}  // namespace vyx

#endif  // VYX_COMPOSE_SINK_H_
