// The packet as a whole: skipped or examined, its ending, its copy, its
// .Bad names.
#include "vyx/inbound/packet_rules.h"

#include <algorithm>

#include "common/little_endian.h"
#include "vyx/inbound/buffer.h"
#include "vyx/inbound/formats.h"

namespace vyx {
namespace {

// With a tolerated ending, the bytes after the last message read are junk
// to drop only when no message can hide in them: fewer bytes than the
// smallest packed message (the fixed part and five NULs), or zero bytes
// only, however many. Anything else is mail that could not be read. Reads
// on past a full buffer while the rest is all zero, so that a message behind
// a long run of zero bytes is seen too.
bool rest_could_hold_message(packet_file& in) {
  constexpr size_t smallest_packed_message = packed_message_header_size + 5;
  size_t zeros = 0;
  for (;;) {
    uint8_t* end = in.cursor + in.count;
    if (std::find_if(in.cursor, end, [](uint8_t b) { return b != 0; }) != end)
      return zeros + in.count >= smallest_packed_message;
    // Zero bytes only so far: they are dropped anyway.
    zeros += in.count;
    in.count = 0;
    if (!buffer_fill(in)) return false;
  }
}

}  // namespace

header_verdict judge_header(Env& env, const std::string& path,
                            const packet_header& header, bool ignore_to,
                            const own_packets& own) {
  if (ignore_to) return header_verdict::skip;
  if (header.prodCode != vyx_prod_code) return header_verdict::examine;
  file_identity id;
  if (env.get_identity(path, &id) && is_own(own, own_name_of(path), id))
    return header_verdict::skip;
  return header_verdict::examine_marked;
}

packet_ending judge_ending(packet_file& in, bool lenient,
                           const packet_damage& found, uint32_t messages) {
  packet_ending e;
  e.damage = found;
  if (in.count < buffer_size) buffer_fill(in);
  if (!lenient && in.count > 2 && !e.grunged()) {
    // More than the end mark: bytes after it, or no end mark at all.
    e.damage.message = messages;
    const uint16_t word = get_le16(in.cursor);
    if (word == 0) {
      e.damage.kind = damage_kind::bytes_after_end_mark;
      e.damage.rest_from = 2;
    } else {
      e.damage.kind = damage_kind::wrong_word;
      e.damage.word = word;
    }
  }
  if (!e.grunged())
    e.ends_wrong = !(in.count == 2 && in.cursor[0] == 0 && in.cursor[1] == 0);
  // The tolerance is for junk after the mail, never for mail: a rest that
  // could hold a message sets the packet aside as without the setting.
  if (e.ends_wrong && rest_could_hold_message(in)) {
    e.damage = packet_damage{};
    e.damage.kind = damage_kind::rest_could_hold_message;
    e.damage.message = messages;
    e.ends_wrong = false;
  }
  return e;
}

bool copy_is_the_packet(const packet_file& in, const packet_file& out,
                        bool ends_wrong) {
  if (out.in_place_end == 0 || out.stream || out.failed || ends_wrong)
    return false;
  int64_t size = in.stream->size();
  return size >= 0 && static_cast<uint64_t>(size) == out.in_place_end + 2u;
}

std::string stem_of(const std::string& path) {
  std::string s(path);
  size_t dot = s.rfind('.');
  size_t slash = s.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    s.erase(dot);
  return s;
}

std::string bad_name(const std::string& stem, unsigned trial) {
  if (trial == 0) return stem + ".Bad";
  return stem + "." + std::to_string(trial) + ".Bad";
}

}  // namespace vyx
