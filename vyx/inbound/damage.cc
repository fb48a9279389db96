// The reason line of a damaged packet.
#include "vyx/inbound/damage.h"

#include "common/format.h"
#include "vyx/inbound/packet.h"

namespace vyx {
namespace {

// Named as the reasons of failing messages name them.
const char* field_name(header_field f) {
  switch (f) {
    case header_field::date: return "date field";
    case header_field::to_name: return "'To' name field";
    case header_field::from_name: return "'From' name field";
    case header_field::subject: return "'Subject' field";
  }
  // Reached only for a value outside the four enumerators, so the sentence still has a noun.
  return "field";
}

// What the bytes follow: "message 3", or "the packet header".
std::string after_what(uint32_t message) {
  // Messages count from 1, so 0 is free to mean that no message was read before these bytes.
  if (message == 0) return "the packet header";
  return string_printf("message %u", unsigned{message});
}

}  // namespace

// Picks one sentence by `d.kind`, and each case uses only the members that belong to its kind.
// `offset` and `file_size` serve only the count of the trailing bytes.
std::string damage_text(const packet_damage& d, uint64_t offset,
                        uint64_t file_size) {
  const unsigned n = d.message;
  const uint64_t start = offset + d.rest_from;
  // `rest_from` counts from `offset`, so their sum is a place in the file: offset 200, rest_from 2
  // and a file of 210 bytes leave 8. A start at or past the end gives 0, where the unsigned
  // subtraction would wrap to a huge count.
  const unsigned long long rest =
      file_size > start ? file_size - start : 0;
  const unsigned long long bytes = d.bytes;
  switch (d.kind) {
    case damage_kind::none:
      break;
    case damage_kind::shorter_than_header:
      return string_printf("The packet is shorter than its header: %llu "
                           "byte%s of %u.",
                           bytes, plural(bytes), unsigned{packet_header_size});
    case damage_kind::no_room_for_end_mark:
      // The packet has its 58 header bytes but not 60, so the count is 58 or 59 and the noun can
      // stay in the plural.
      return string_printf("The packet is too short for its header and an "
                           "end mark: %llu bytes of at least %u.",
                           bytes, unsigned{packet_header_size + 2});
    case damage_kind::fixed_part_cut:
      return string_printf("The file ends inside the %u-byte header of "
                           "message %u, after %llu byte%s.",
                           unsigned{packed_message_header_size}, n, bytes,
                           plural(bytes));
    case damage_kind::field_cut:
      return string_printf("The %s of message %u has no end before the end "
                           "of the file.",
                           field_name(d.field), n);
    case damage_kind::text_cut:
      return string_printf("The text of message %u has no end before the "
                           "end of the file.",
                           n);
    case damage_kind::too_long:
      return string_printf("Message %u and the 2 bytes after it do not fit "
                           "in %u bytes.",
                           n, unsigned{buffer_size});
    case damage_kind::nothing_after_text:
      return string_printf("The file ends right after the text of message "
                           "%u, without an end mark.",
                           n);
    case damage_kind::word_cut:
      // The string from after_what is a temporary that lives until the whole call has returned, so
      // its c_str() stays valid while the text is formatted.
      return string_printf("The file ends inside the word after %s, where "
                           "0x0002 or the end mark 0x0000 was expected.",
                           after_what(n).c_str());
    case damage_kind::wrong_word:
      return string_printf("Message type 0x%04X after %s, where 0x0002 or "
                           "the end mark 0x0000 was expected.",
                           unsigned{d.word}, after_what(n).c_str());
    case damage_kind::bytes_after_end_mark:
      // Noun and verb take opposite endings: 1 byte follows, 5 bytes follow.
      return string_printf("%llu byte%s follow%s the end mark after %s.",
                           rest, plural(rest), plural(rest, "s", ""),
                           after_what(n).c_str());
    case damage_kind::rest_could_hold_message:
      return string_printf("The %llu bytes after %s are too many to pass as "
                           "stray bytes: they could hold a message.",
                           rest, after_what(n).c_str());
  }
  // Kind `none` ends here: without damage there is no sentence.
  return "";
}

}  // namespace vyx
