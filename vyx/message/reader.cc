// The message reader: the message loop of a packet and the delimiting of one
// packed message in the inbound buffer. A message's end is confirmed by what
// follows it (the next type word 02 00 or the end mark 00 00), never by the
// text's NUL alone. Offsets count from the message's first byte, because a
// top-up moves the message to the front of the buffer.
#include "vyx/message/reader.h"

#include <algorithm>
#include <cstring>

#include "vyx/context.h"
#include "vyx/message/disposition.h"
#include "vyx/packet/scan.h"

namespace vyx {
namespace {

// Tops up until at least n bytes are at hand from the cursor; false when the
// file (or the buffer) holds no more.
bool have(Context& cx, size_t n) {
  packet_file& in = cx.packet.incoming_packet_file;
  while (in.count < n) {
    if (in.count >= buffer_size || !buffer_fill(cx)) return false;
  }
  return true;
}

// Offset of the first NUL at or after `from`, topping up while the file has
// more; -1 when there is none within reach.
long find_nul(Context& cx, size_t from) {
  packet_file& in = cx.packet.incoming_packet_file;
  size_t searched = from;
  for (;;) {
    if (searched < in.count) {
      const void* p =
          std::memchr(in.cursor + searched, 0, in.count - searched);
      if (p) return static_cast<const uint8_t*>(p) - in.cursor;
      searched = in.count;
    }
    if (in.count >= buffer_size || !buffer_fill(cx)) return -1;
  }
}

// With a tolerated ending, the bytes after the last message read are junk
// to drop only when no message can hide in them: fewer bytes than the
// smallest packed message (the fixed part and five NULs), or zero bytes
// only, however many. Anything else is mail that could not be read. Reads
// on past a full buffer while the rest is all zero, so that a message behind
// a long run of zero bytes is seen too.
bool rest_could_hold_message(Context& cx) {
  constexpr size_t smallest_packed_message = packed_message_header_size + 5;
  packet_file& in = cx.packet.incoming_packet_file;
  size_t zeros = 0;
  for (;;) {
    uint8_t* end = in.cursor + in.count;
    if (std::find_if(in.cursor, end, [](uint8_t b) { return b != 0; }) != end)
      return zeros + in.count >= smallest_packed_message;
    // Zero bytes only so far: they are dropped anyway.
    zeros += in.count;
    in.count = 0;
    if (!buffer_fill(cx)) return false;
  }
}

}  // namespace

bool parse_message(Context& cx) {
  packet_file& in = cx.packet.incoming_packet_file;
  const bool lenient = cx.config.general_info.Ignore_Illegal_Packet_Ending != 0;

  // The fixed part and at least the NUL of dateTime.
  if (!have(cx, packed_message_header_size + 1)) return false;

  // dateTime, toUserName, fromUserName, subject: each up to its NUL.
  size_t start[5];
  size_t off = packed_message_header_size;
  for (int i = 0; i < 4; ++i) {
    start[i] = off;
    long nul = find_nul(cx, off);
    if (nul < 0) return false;
    off = static_cast<size_t>(nul) + 1;
  }
  start[4] = off;  // the text

  long found = find_nul(cx, start[4]);
  if (found < 0) {
    // A packet cut off inside the text. When allowed, three zero bytes give
    // the text its NUL and the packet an end mark, if the buffer has room.
    // Not after a read error: the text was not cut, only its reading.
    size_t used = static_cast<size_t>(in.cursor - in.buffer) + in.count;
    if (!lenient || in.failed || used + 3 > buffer_size) return false;
    std::memset(in.cursor + in.count, 0, 3);
    found = in.count;
    in.count = static_cast<uint16_t>(in.count + 3);
  }
  size_t nul = static_cast<size_t>(found);

  size_t len;
  if (in.cursor[nul - 1] == 0x02) {
    // The NUL is the second byte of the next message's type word; this
    // text has lost its own NUL.
    len = nul - 1;
  } else {
    if (!have(cx, nul + 2)) return false;
    uint8_t next = in.cursor[nul + 1];
    if (next == 0x02) {
      if (!have(cx, nul + 3) || in.cursor[nul + 2] != 0) return false;
      len = nul + 1;
    } else if (next != 0) {
      return false;
    } else {
      // The end mark follows: bring in all the file still holds, so that
      // bytes after the end mark are seen.
      if (in.count < buffer_size) buffer_fill(cx);
      size_t after = in.count - (nul + 1);
      if (after >= 2 && in.cursor[nul + 2] == 0) {
        len = nul + 1;
        if (after != 2 && !lenient) return false;
      } else {
        // The NUL is the end mark's first byte: the text had none.
        len = nul;
        if (after != 1 && !lenient) return false;
      }
    }
  }

  MessageState& m = cx.message;
  uint8_t* base = in.cursor;
  m.incoming_msg_header = base;
  m.incoming_msg_dateTime = base + start[0];
  m.incoming_msg_dateTime_len = static_cast<uint16_t>(start[1] - start[0] - 1);
  m.incoming_msg_toUserName = base + start[1];
  m.incoming_msg_toUserName_len =
      static_cast<uint16_t>(start[2] - start[1] - 1);
  m.incoming_msg_fromUserName = base + start[2];
  m.incoming_msg_fromUserName_len =
      static_cast<uint16_t>(start[3] - start[2] - 1);
  m.incoming_msg_subject = base + start[3];
  m.incoming_msg_subject_len = static_cast<uint16_t>(start[4] - start[3] - 1);
  m.incoming_msg_text = base + start[4];
  m.incoming_msg_text_len = static_cast<uint16_t>(len - start[4]);
  m.incoming_msg_len = static_cast<uint16_t>(len);
  return true;
}

void process_messages(Context& cx) {
  PacketState& p = cx.packet;
  packet_file& in = p.incoming_packet_file;
  cx.message.packet_message_count = 0;

  for (;;) {
    if (p.incoming_packet_grunged || in.failed) break;
    if (in.count < 2 && !have(cx, 2)) break;
    if (in.cursor[0] != 0x02 || in.cursor[1] != 0x00) break;
    process_message(cx);
  }

  if (in.count < buffer_size) buffer_fill(cx);
  if (!cx.config.general_info.Ignore_Illegal_Packet_Ending && in.count > 2)
    p.incoming_packet_grunged = 1;
  if (p.incoming_packet_grunged)
    p.incoming_packet_ends_wrong = 0;
  else
    p.incoming_packet_ends_wrong =
        (in.count == 2 && in.cursor[0] == 0 && in.cursor[1] == 0) ? 0 : 1;
  // The tolerance is for junk after the mail, never for mail: a rest that
  // could hold a message sets the packet aside as without the setting.
  if (p.incoming_packet_ends_wrong && rest_could_hold_message(cx)) {
    p.incoming_packet_grunged = 1;
    p.incoming_packet_ends_wrong = 0;
  }
}

}  // namespace vyx
