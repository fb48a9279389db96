// Why a packet is damaged: what was found wrong at the offset the packet is
// reported at, as a value handed from where it is found (the packet pass,
// the reader, the judgement of the ending) to the line that tells the
// operator, so that a .Bad is explained by the log alone.
#ifndef VYX_INBOUND_DAMAGE_H_
#define VYX_INBOUND_DAMAGE_H_

#include <cstdint>
#include <string>

namespace vyx {

enum class damage_kind : uint8_t {
  none,
  shorter_than_header,      // fewer than the 58 bytes of a packet header
  no_room_for_end_mark,     // a header, but not the 2 bytes after it
  fixed_part_cut,           // the file ends inside a message's 14 bytes
  field_cut,                // ... inside a header field, before its NUL
  text_cut,                 // ... inside the text, before its NUL
  too_long,                 // a message and the 2 bytes after it > buffer
  nothing_after_text,       // the file ends right after the text's NUL
  word_cut,                 // the file ends inside the word after a message
  wrong_word,               // a word neither 0x0002 nor 0x0000
  bytes_after_end_mark,     // bytes after the end mark, not tolerated
  rest_could_hold_message,  // tolerated, but so many they could be mail
};

// The header fields of a packed message, in their order.
enum class header_field : uint8_t { date, to_name, from_name, subject };

struct packet_damage {
  damage_kind kind = damage_kind::none;
  // The message the reason names, counted from 1 in its packet: the one
  // that could not be delimited, or the one the bytes follow; 0 when they
  // follow the packet header.
  uint32_t message = 0;
  header_field field = header_field::date;  // field_cut
  uint16_t word = 0;                        // wrong_word
  // shorter_than_header, no_room_for_end_mark: the packet's size;
  // fixed_part_cut: the bytes of the fixed part the file holds.
  uint64_t bytes = 0;
  // bytes_after_end_mark, rest_could_hold_message: where the bytes counted
  // begin, from the offset the packet is reported at. They run to the end
  // of the file, which may be far beyond the buffer.
  uint64_t rest_from = 0;

  bool found() const { return kind != damage_kind::none; }
};

// The line's text for a packet reported damaged at `offset` of a file of
// `file_size` bytes: one sentence, without a line end.
std::string damage_text(const packet_damage& d, uint64_t offset,
                        uint64_t file_size);

}  // namespace vyx

#endif  // VYX_INBOUND_DAMAGE_H_
