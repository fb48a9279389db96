// send_info_message with its template expansion, and the line splitter.
#include "vyx/compose/info_message.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/ascii.h"
#include "common/format.h"
#include "vyx/config/catalogue.h"
#include "vyx/inbound/formats.h"
#include "vyx/compose/sink.h"

namespace vyx {
namespace {

enum class token_kind { routing, subject, flags, sysop, area, body, date,
                        from, why, to };

// The &-tokens in the order they are tried, without the ampersand.
struct template_token {
  std::string_view name;
  token_kind kind;
};
constexpr template_token template_tokens[] = {
    {"routing.", token_kind::routing}, {"subject.", token_kind::subject},
    {"flags.", token_kind::flags},     {"SysOp.", token_kind::sysop},
    {"area.", token_kind::area},       {"body.", token_kind::body},
    {"date.", token_kind::date},       {"from.", token_kind::from},
    {"why.", token_kind::why},         {"to.", token_kind::to},
};

// The token that begins at `p` (just after an ampersand), or null. `p` is
// NUL-terminated, so a mismatch ends the comparison in time.
const template_token* token_at(const uint8_t* p) {
  for (const template_token& t : template_tokens)
    if (starts_with_ignoring_case(reinterpret_cast<const char*>(p), t.name))
      return &t;
  return nullptr;
}

void put_char(text_buffer& t, uint8_t c) {
  if (t.w_size < w_capacity) t.w[t.w_size++] = c;
}

// A replacement goes in whole or not at all.
bool fits(const text_buffer& t, size_t n) {
  return t.w_size + n < w_capacity;
}

void put_block(text_buffer& t, const void* data, size_t n) {
  if (n == 0 || !fits(t, n)) return;
  std::memcpy(t.w + t.w_size, data, n);
  t.w_size = static_cast<uint16_t>(t.w_size + n);
}

void put_view(text_buffer& t, byte_view v) { put_block(t, v.data, v.len); }

// A part of the bad message quoted in the text: without its trailing NULs,
// its ^A bytes made visible. Room is judged on the block as it stands.
void put_quoted(text_buffer& t, byte_view v) {
  if (v.len == 0 || !fits(t, v.len)) return;
  uint16_t start = t.w_size;
  put_view(t, v);
  while (t.w_size > start && t.w[t.w_size - 1] == 0) --t.w_size;
  expand_ctl_a(t, start);
}

void put_flags(text_buffer& t, uint16_t attribute) {
  // Gathered in scratch space of their own: all sixteen names and their
  // separators take well under 256 bytes.
  char names[256];
  size_t n = 0;
  for (unsigned bit = 0; bit < 16; ++bit) {
    if (!(attribute & (1u << bit))) continue;
    const char* name = attribute_table[bit];
    size_t len = std::strlen(name);
    if (n + 2 + len > sizeof names) break;
    if (n != 0) {
      names[n++] = ',';
      names[n++] = ' ';
    }
    std::memcpy(names + n, name, len);
    n += len;
  }
  put_block(t, names, n);
}

// Each reason line goes in only if it fits by itself.
void put_reasons(text_buffer& t, const failure_record& f) {
  size_t count = std::min<size_t>(f.n_edit_failures, max_failure_reasons);
  for (size_t i = 0; i < count; ++i) {
    char number[16];
    const size_t n = format_into(number, sizeof number, "    %u)  ",
                                 static_cast<unsigned>(i + 1));
    const char* reason = f.failure_reasons[i];
    size_t len = strnlen(reason, max_reason_length + 1);
    size_t total = n + len + 1;
    if (!fits(t, total)) continue;
    put_block(t, number, n);
    put_block(t, reason, len);
    // The line's own room was judged above, so its CR always goes in.
    t.w[t.w_size++] = '\r';
  }
}

void put_token(text_buffer& t, token_kind kind, const message_view& m,
               const check_result& r) {
  switch (kind) {
    case token_kind::routing:
      if (r.scan.in_control_area) put_quoted(t, routing_block(m, r.scan));
      break;
    case token_kind::subject:
      put_view(t, m.subject);
      break;
    case token_kind::flags:
      put_flags(t, m.attribute());
      break;
    case token_kind::sysop: {
      const char* sysop =
          r.active_message_info ? r.active_message_info->System_Sysop : nullptr;
      if (sysop) put_block(t, sysop, std::strlen(sysop));
      break;
    }
    case token_kind::area:
      put_view(t, r.area);
      break;
    case token_kind::body:
      put_quoted(t, message_body(m, r.scan));
      break;
    case token_kind::date:
      put_view(t, m.dateTime);
      break;
    case token_kind::from:
      put_view(t, m.fromUserName);
      break;
    case token_kind::why:
      put_reasons(t, r.failures);
      break;
    case token_kind::to:
      put_view(t, m.toUserName);
      break;
  }
}

// Reads the template as a text file (CRs dropped, ^Z ends it) in pieces of
// at most 255 characters, each keeping the LF that ends its line, and
// expands every piece. False when a read fails.
bool expand_template(File& file, text_buffer& t, const message_view& m,
                     const check_result& r) {
  char piece[template_piece_length + 1];
  size_t n = 0;
  uint8_t chunk[4096];
  bool ended = false;
  while (!ended) {
    long got = file.read(chunk, sizeof chunk, nullptr);
    if (got < 0) return false;
    if (got == 0) break;
    for (long i = 0; i < got; ++i) {
      uint8_t c = chunk[i];
      if (c == 0x1A) {
        ended = true;
        break;
      }
      if (c == '\r') continue;
      piece[n++] = static_cast<char>(c);
      if (c == '\n' || n == template_piece_length) {
        piece[n] = '\0';
        expand(t, piece, m, r);
        n = 0;
      }
    }
  }
  if (n != 0) {
    piece[n] = '\0';
    expand(t, piece, m, r);
  }
  return true;
}

}  // namespace

byte_view routing_block(const message_view& message, const scan_state& scan) {
  byte_view block;
  if (!scan.in_control_area) return block;
  // To the end of the text by definition, whatever offset the scan gave.
  uint16_t offset = std::min(scan.routing_offset, message.text.len);
  block.data = message.text.data + offset;
  block.len = static_cast<uint16_t>(message.text.len - offset);
  return block;
}

byte_view message_body(const message_view& message, const scan_state& scan) {
  byte_view body = message.text;
  if (scan.in_control_area)
    body.len = std::min(scan.routing_offset, message.text.len);
  return body;
}

void expand(text_buffer& text, const char* line, const message_view& message,
            const check_result& checks) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(line);
  while (*p != 0) {
    if (p[0] == '&' && p[1] == '&') {
      put_char(text, '&');
      p += 2;
    } else if (*p == '\n') {
      put_char(text, '\r');
      ++p;
    } else if (*p != '&') {
      put_char(text, *p);
      ++p;
    } else if (const template_token* t = token_at(p + 1)) {
      p += 1 + t->name.size();
      put_token(text, t->kind, message, checks);
    } else {
      put_char(text, '&');
      ++p;
    }
  }
  // Every put judges its room first (the ^A widening too): the text never
  // runs past the caller's buffer.
  assert(text.w_size <= w_capacity);
}

namespace {

// The last ^A byte in [lo, hi), which holds one; eight bytes at a time
// where there are eight. The high bit of each byte of the word that was a
// ^A, exactly: no sum carries from one byte into the next.
const uint8_t* last_ctl_a(const uint8_t* lo, const uint8_t* hi) {
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t lows = 0x7F7F7F7F7F7F7F7Full;
  if constexpr (std::endian::native == std::endian::little) {
    for (; hi - lo >= 8; hi -= 8) {
      uint64_t x;
      std::memcpy(&x, hi - 8, sizeof x);
      x ^= ones;  // a ^A byte becomes 0
      const uint64_t zero = ~(((x & lows) + lows) | x | lows);
      if (zero) return hi - 8 + (63 - std::countl_zero(zero)) / 8;
    }
  }
  while (*--hi != 0x01) {
  }
  return hi;
}

}  // namespace

void expand_ctl_a(text_buffer& text, uint16_t start) {
  if (start >= text.w_size) return;
  uint8_t* const w = text.w;
  // As many ^A bytes as there is room for, from the first on, each widened
  // by one byte: found forwards, then moved into place backwards, a run of
  // other bytes at a time.
  const size_t room = text.w_size < w_capacity ? w_capacity - text.w_size : 0;
  size_t widen = 0;
  size_t last = 0;
  for (const uint8_t* p = w + start;
       widen < room &&
       (p = static_cast<const uint8_t*>(
            std::memchr(p, 0x01, static_cast<size_t>(w + text.w_size - p))));
       ++p) {
    ++widen;
    last = static_cast<size_t>(p - w);
  }
  if (widen == 0) return;
  size_t end = text.w_size;  // the bytes from `at` + 1 to `end` move by k
  text.w_size = static_cast<uint16_t>(text.w_size + widen);
  for (size_t k = widen, at = last;; --k) {
    std::memmove(w + at + 1 + k, w + at + 1, end - (at + 1));
    w[at + k] = 'a';
    w[at + k - 1] = '^';
    if (k == 1) break;
    end = at;
    at = static_cast<size_t>(last_ctl_a(w + start, w + at) - w);
  }
}

bool next_paragraph(paragraph_walk& walk) {
  if (!walk.begin) {
    walk.begin = walk.text;
    walk.left = walk.size;
  } else {
    walk.begin += walk.length;
  }
  walk.length = 0;
  if (walk.left == 0 || !walk.begin) return false;
  const void* cr = std::memchr(walk.begin, '\r', walk.left);
  uint16_t length =
      cr ? static_cast<uint16_t>(static_cast<const uint8_t*>(cr) - walk.begin +
                                 1)
         : walk.left;
  walk.left = static_cast<uint16_t>(walk.left - length);
  while (walk.left > 0 && walk.begin[length] == '\n') {
    ++length;
    --walk.left;
  }
  walk.length = length;
  return true;
}

info_message_result send_info_message(message_sink& out, Env& env,
                                      const message_view& message,
                                      const check_result& checks,
                                      const message_decisions& decisions,
                                      uint8_t* w,
                                      uint32_t& message_start_time,
                                      std::string_view to) {
  const message_settings& s = *checks.active_message_info;
  info_message_result result;
  if (s.Info_Message_Pass_File) result.template_name = s.Info_Message_Pass_File;

  // The template is expanded before the header is written, so that a
  // template that cannot be read leaves nothing half-written behind.
  std::unique_ptr<File> file = env.open_read(result.template_name, nullptr);
  if (!file) return result;
  text_buffer text{w, 0};
  bool read = expand_template(*file, text, message, checks);
  file->close(nullptr);
  if (!read) return result;

  write_net_message_header(out, env, checks.return_to, s,
                           decisions.kill_sent, message_start_time,
                           to);
  paragraph_walk walk{text.w, text.w_size};
  while (next_paragraph(walk)) {
    if (s.Message_Length <
        out.structure_length + walk.length + continuation_reserve) {
      write_full_string(out, continued_in_next);
      write_net_message_header(out, env, checks.return_to, s,
                               decisions.kill_sent, message_start_time,
                               to);
      write_string(out, continued_from_previous);
    }
    write_structure(out, walk.begin, walk.length);
  }
  write_full_string(out, "");
  result.written = true;
  return result;
}

namespace {

// Whether a failing message of an area with these settings may be answered:
// some check carries the letter I.
bool may_inform(const message_settings& s) {
  const uint8_t* record = reinterpret_cast<const uint8_t*>(&s);
  for (const info_table_entry& row : default_info_table)
    if (row.ids != no_ids && (record[row.ids] & ids_I) != 0) return true;
  return false;
}

// The template opens and reads to its end.
bool template_readable(Env& env, const char* name) {
  std::unique_ptr<File> file = env.open_read(name, nullptr);
  if (!file) return false;
  char chunk[4096];
  long got;
  while ((got = file->read(chunk, sizeof chunk, nullptr)) > 0) {
  }
  file->close(nullptr);
  return got == 0;
}

}  // namespace

template_source template_source_of(const message_settings& s,
                                   const message_settings& def,
                                   const echo_entry* areas) {
  template_source t;
  if (s.Info_Message_Pass_File) t.name = s.Info_Message_Pass_File;
  // An area that does not give the key holds the default's very text.
  if (&s == &def || s.Info_Message_Pass_File == def.Info_Message_Pass_File)
    return t;
  // The list holds the newest name first: the section's first name is the
  // last of its entries.
  for (const echo_entry* e = areas; e; e = e->next)
    if (e->settings == &s) t.area = e->area_name;
  return t;
}

std::optional<template_source> missing_template(Env& env,
                                                const message_settings& def,
                                                const echo_entry* areas) {
  auto missing = [&env](const message_settings& s) {
    if (!may_inform(s)) return false;
    const char* name =
        s.Info_Message_Pass_File ? s.Info_Message_Pass_File : "";
    return !template_readable(env, name);
  };
  if (missing(def)) return template_source_of(def, def, areas);
  // The sections of an area's several names share their settings.
  const message_settings* last = nullptr;
  for (const echo_entry* e = areas; e; e = e->next) {
    if (e->settings == last) continue;
    last = e->settings;
    if (missing(*e->settings))
      return template_source_of(*e->settings, def, areas);
  }
  return std::nullopt;
}

std::string missing_template_lines(const template_source& t,
                                   const std::string& directory) {
  std::string text = "File \"";
  text += t.name;
  text += "\" missing.\n  Info_Message.Pass_File of the ";
  if (t.area) {
    text += "area section of \"";
    text += t.area;
    text += "\"";
  } else {
    text += "default section";
  }
  // An absolute name is looked for nowhere else.
  if (t.name[0] != '/' && !directory.empty()) {
    text += ", looked for from \"";
    text += directory;
    text += "\"";
  }
  text += ".\n";
  return text;
}

}  // namespace vyx
