// The message reader: the delimiting of one packed message in the inbound
// buffer. A message's end is confirmed by what follows it (the next type
// word 02 00 or the end mark 00 00), never by the text's NUL alone. Offsets
// count from the message's first byte, because a top-up moves the message
// to the front of the buffer.
#include "vyx/inbound/message_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "vyx/inbound/buffer.h"
#include "vyx/inbound/packet.h"

namespace vyx {

namespace {

parsed_message damaged(damage_kind kind) {
  parsed_message r;
  r.damage.kind = kind;
  return r;
}

// What was needed is not at hand: the buffer is full, so the message does
// not fit in it, or else the file ended (`cut`).
parsed_message missing(const packet_file& in, damage_kind cut) {
  return damaged(in.count >= buffer_size ? damage_kind::too_long : cut);
}

// More bytes after the end mark than allowed; they begin at `from`.
parsed_message bytes_after_end_mark(size_t from) {
  parsed_message r = damaged(damage_kind::bytes_after_end_mark);
  r.damage.rest_from = from;
  return r;
}

// Where the text that `nul` ends ends, from the bytes after it: the next
// message's type word, or the packet's end mark. Sets `len`; returns the
// damage when the bytes there are neither.
std::optional<parsed_message> text_length(packet_file& in, size_t nul,
                                          bool lenient, size_t& len) {
  if (in.cursor[nul - 1] == 0x02) {
    // The NUL is the second byte of the next message's type word; this
    // text has lost its own NUL.
    len = nul - 1;
    return std::nullopt;
  }
  if (!have(in, nul + 2)) return missing(in, damage_kind::nothing_after_text);
  uint8_t next = in.cursor[nul + 1];
  if (next != 0) {
    // Its second byte too, for the word the reason names.
    if (!have(in, nul + 3)) return missing(in, damage_kind::word_cut);
    if (next != 0x02 || in.cursor[nul + 2] != 0) {
      parsed_message r = damaged(damage_kind::wrong_word);
      r.damage.word = static_cast<uint16_t>(next | in.cursor[nul + 2] << 8);
      return r;
    }
    len = nul + 1;
    return std::nullopt;
  }
  // The end mark follows: bring in all the file still holds, so that
  // bytes after the end mark are seen.
  if (in.count < buffer_size) buffer_fill(in);
  size_t after = in.count - (nul + 1);
  if (after >= 2 && in.cursor[nul + 2] == 0) {
    len = nul + 1;
    if (after != 2 && !lenient) return bytes_after_end_mark(nul + 3);
  } else {
    // The NUL is the end mark's first byte: the text had none.
    len = nul;
    if (after != 1 && !lenient) return bytes_after_end_mark(nul + 2);
  }
  return std::nullopt;
}

// The NULs that end the four header strings, when all four lie in the
// bytes at hand within the first `reach` bytes after the fixed part: found
// in one pass a word at a time, not in a search for each (the strings are
// a few bytes long, mostly). False otherwise; the strings are then looked
// for one by one, the buffer topped up as needed.
bool header_nuls_at_hand(const packet_file& in, size_t nul[4]) {
  if constexpr (std::endian::native != std::endian::little) return false;
  constexpr size_t reach = 256;
  constexpr uint64_t lows = 0x7F7F7F7F7F7F7F7Full;
  const uint8_t* const p = in.cursor;
  const size_t end = std::min<size_t>(in.count, packed_message_header_size + reach);
  size_t off = packed_message_header_size;
  unsigned found = 0;
  for (; off + 8 <= end; off += 8) {
    uint64_t w;
    std::memcpy(&w, p + off, sizeof w);
    // The high bit of each zero byte, exactly: no sum leaves its byte.
    for (uint64_t zeros = ~(((w & lows) + lows) | w) & ~lows; zeros;
         zeros &= zeros - 1) {
      nul[found++] = off + static_cast<size_t>(std::countr_zero(zeros)) / 8;
      if (found == 4) return true;
    }
  }
  for (; off < end; ++off) {
    if (p[off] != 0) continue;
    nul[found++] = off;
    if (found == 4) return true;
  }
  return false;
}

// Where dateTime, toUserName, fromUserName, subject and the text begin,
// each string up to its NUL; the damage when a string is cut.
std::optional<parsed_message> find_header_strings(packet_file& in,
                                                  size_t start[5]) {
  start[0] = packed_message_header_size;
  size_t nul[4];
  if (header_nuls_at_hand(in, nul)) {
    for (int i = 0; i < 4; ++i) start[i + 1] = nul[i] + 1;
    return std::nullopt;
  }
  for (int i = 0; i < 4; ++i) {
    long found = find_nul(in, start[i]);
    if (found < 0) {
      parsed_message r = missing(in, damage_kind::field_cut);
      r.damage.field = static_cast<header_field>(i);
      return r;
    }
    start[i + 1] = static_cast<size_t>(found) + 1;
  }
  return std::nullopt;
}

}  // namespace

parsed_message parse_message(packet_file& in,
                             bool ignore_illegal_packet_ending) {
  const bool lenient = ignore_illegal_packet_ending;

  // The fixed part and at least the NUL of dateTime.
  if (!have(in, packed_message_header_size + 1)) {
    if (in.count >= packed_message_header_size) {
      parsed_message r = damaged(damage_kind::field_cut);
      r.damage.field = header_field::date;
      return r;
    }
    parsed_message r = damaged(damage_kind::fixed_part_cut);
    r.damage.bytes = in.count;
    return r;
  }

  // dateTime, toUserName, fromUserName, subject: each up to its NUL.
  size_t start[5];
  if (std::optional<parsed_message> d = find_header_strings(in, start))
    return *d;

  long found = find_nul(in, start[4]);
  bool supplied = false;
  if (found < 0) {
    // A packet cut off inside the text. When allowed, three zero bytes give
    // the text its NUL and the packet an end mark, if the buffer has room.
    // Not after a read error: the text was not cut, only its reading.
    size_t used = static_cast<size_t>(in.cursor - in.buffer) + in.count;
    if (!lenient || in.failed) return missing(in, damage_kind::text_cut);
    if (used + 3 > buffer_size) return damaged(damage_kind::too_long);
    std::memset(in.cursor + in.count, 0, 3);
    found = in.count;
    in.count = static_cast<uint16_t>(in.count + 3);
    supplied = true;
  }
  size_t nul = static_cast<size_t>(found);

  size_t len = 0;
  if (std::optional<parsed_message> d = text_length(in, nul, lenient, len))
    return *d;

  // Taken from where the message lies now, after the last top-up.
  const uint8_t* base = in.cursor;
  auto field = [base](size_t from, size_t to) {
    return byte_view{base + from, static_cast<uint16_t>(to - from)};
  };
  message_view m;
  m.header = base;
  m.dateTime = field(start[0], start[1] - 1);
  m.toUserName = field(start[1], start[2] - 1);
  m.fromUserName = field(start[2], start[3] - 1);
  m.subject = field(start[3], start[4] - 1);
  m.text = field(start[4], len);
  m.len = static_cast<uint16_t>(len);
  m.nul_supplied = supplied;
  parsed_message r;
  r.view = m;
  return r;
}

}  // namespace vyx
