// The configuration tokenizer: characters of the (possibly nested) files
// into tokens, with line and column for error reports, and the character
// classes, comparisons and numbers of the configuration.
#include "vyx/config/tokenizer.h"

#include <cassert>
#include <cstring>
#include <string>

#include <cstdarg>
#include <string_view>

#include "common/ascii.h"
#include "common/decimal.h"
#include "vyx/config/config_reader.h"
#include "vyx/exit/stop_run.h"
#include "vyx/memory/memory.h"

namespace vyx {
namespace {

constexpr uint16_t token_capacity = 256;

// The UTF-8 byte-order mark some editors write before the first line.
constexpr unsigned char byte_order_mark[] = {0xEF, 0xBB, 0xBF};
constexpr long byte_order_mark_size = sizeof byte_order_mark;

// Takes the next read-ahead; false at the end or on a read error. The first
// one holds the whole byte-order mark where the file begins with one, so
// that the mark is passed over there, and only there.
bool refill(config_file& f) {
  std::string err;
  const long wanted = f.started ? 1 : byte_order_mark_size;
  f.chunk_len = 0;
  f.chunk_pos = 0;
  while (f.chunk_len < wanted) {
    long n = f.stream ? f.stream->read(f.chunk + f.chunk_len,
                                       sizeof f.chunk - f.chunk_len, &err)
                      : 0;
    // A read that fails after some bytes came is met again by the next.
    if (n < 0 && f.chunk_len == 0)
      f.read_error = err.empty() ? "read error" : err;
    if (n <= 0) break;
    f.chunk_len += n;
  }
  if (!f.started) {
    f.started = true;
    if (f.chunk_len >= byte_order_mark_size &&
        std::memcmp(f.chunk, byte_order_mark, byte_order_mark_size) == 0)
      f.chunk_pos = byte_order_mark_size;
  }
  return f.chunk_len > 0;
}

// One byte of the file's stream through its read-ahead: -1 at the end, on
// a read error or at a Ctrl-Z. Carriage returns never come out of here.
int next_file_byte(config_file& f) {
  for (;;) {
    if (f.ended) return -1;
    if (f.chunk_pos >= f.chunk_len) {
      if (!refill(f)) {
        f.ended = true;
        return -1;
      }
      continue;
    }
    int c = f.chunk[f.chunk_pos++];
    if (c == 0x0D) continue;
    if (c == 0x1A) {
      f.ended = true;
      return -1;
    }
    return c;
  }
}

void terminate_token(config_reader& cr) {
  // add_to_token stops the run before a byte goes past the capacity, so
  // the terminator always has its byte.
  assert(cr.state.token_length <= token_capacity);
  cr.state.token[cr.state.token_length] = '\0';
}

}  // namespace

config_file::~config_file() {
  std::unique_ptr<config_file> next = std::move(enclosing);
  while (next) next = std::move(next->enclosing);
}

bool string_is_numeric(const char* text) { return all_digits(text); }

uint32_t get_numeric(const char* text) {
  std::string_view digits(text);
  int base = 10;
  if (digits.size() >= 2 && digits[0] == '0' &&
      (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.starts_with('0')) {
    base = 8;
  }
  uint32_t value = 0;
  read_saturating(digits, value, base);  // the rest of the text is ignored
  return value;
}

int16_t get_next_char(config_reader& cr) {
  reader_state& c = cr.state;
  config_file* f = c.current_file.get();
  if (!f) return -1;
  if (f->current_char == -1) return -1;
  f->current_char = static_cast<int16_t>(next_file_byte(*f));
  // A file that fails part-way is not a shorter file: settings after the
  // failure would be lost without a word.
  if (f->current_char == -1 && !f->read_error.empty()) {
    if (f->enclosing)
      log_config_error(cr, exit_code::indirect_file_unreadable, "Could not read indirect file \"%s\": %s.\n",
                       f->name ? f->name : "", f->read_error.c_str());
    log_config_error(cr, exit_code::config_file_unreadable, "Could not read the configuration file \"%s\": %s.\n",
                     f->name ? f->name : "", f->read_error.c_str());
  }
  if (f->current_char == -1) {
    // An indirect file ends: reading goes on with the look-ahead its
    // includer had after the "@" token.
    while (c.current_file->current_char == -1 && c.current_file->enclosing) {
      std::unique_ptr<config_file> done = std::move(c.current_file);
      c.current_file = std::move(done->enclosing);
      cr.arena.free_memory(done->name);
    }
  } else if (f->current_char == '\n') {
    ++f->line;
    f->prior_column = f->column;
    f->column = 0;
  } else {
    ++f->column;
  }
  return c.current_file->current_char;
}

namespace {

char* last_char(char* text) {
  size_t n = std::strlen(text);
  return n ? text + n - 1 : text;
}

int16_t look_ahead(config_reader& cr) {
  return cr.state.current_file ? cr.state.current_file->current_char : -1;
}

void add_to_token(config_reader& cr) {
  reader_state& c = cr.state;
  if (c.token_length >= token_capacity) {
    terminate_token(cr);
    cr.log.message(0, "Token too long.  (Possible unmatched quotes.)\n");
    cr.log.message(0, "Token:  \"%s\"\n", c.token);
    throw stop_run{exit_code::token_too_long};
  }
  c.token[c.token_length++] = static_cast<char>(look_ahead(cr));
  get_next_char(cr);
}

void mandatory_character(config_reader& cr) {
  if (look_ahead(cr) != -1) return;
  terminate_token(cr);
  cr.log.message(0, "End of input in quoted string.\n");
  cr.log.message(0, "Token:  \"%s\"\n", cr.state.token);
  throw stop_run{exit_code::end_in_quoted_string};
}

const char* get_token_level_2(config_reader& cr) {
  reader_state& c = cr.state;
  c.token_length = 0;
  terminate_token(cr);
  for (;;) {
    if (look_ahead(cr) == -1) return nullptr;
    while (is_white_space(look_ahead(cr))) {
      if (get_next_char(cr) == -1) return nullptr;
    }
    if (look_ahead(cr) != ';') break;
    while (look_ahead(cr) != '\n') {
      if (get_next_char(cr) == -1) return nullptr;
    }
  }
  // The token begins with the look-ahead of the current file; an "@" token
  // may end that file before it is returned.
  c.token_nesting = c.current_file ? c.current_file->nesting : 0;
  int16_t ch = look_ahead(cr);
  if (ch == '"') {
    get_next_char(cr);
    for (;;) {
      mandatory_character(cr);
      if (look_ahead(cr) == '"') break;
      if (look_ahead(cr) == '`') {
        get_next_char(cr);
        mandatory_character(cr);
      }
      add_to_token(cr);
    }
    get_next_char(cr);
  } else if (ch == '=' || ch == ',') {
    add_to_token(cr);
  } else if (ch == '\'') {
    add_to_token(cr);
    // The end of input is no character; it would otherwise be stored as a
    // byte of the token.
    if (look_ahead(cr) == -1) {
      terminate_token(cr);
      log_config_error(cr, exit_code::character_constant, "Illegal character constant.\n");
    }
    add_to_token(cr);
    if (look_ahead(cr) != '\'') {
      terminate_token(cr);
      log_config_error(cr, exit_code::character_constant, "Illegal character constant.\n");
    }
    add_to_token(cr);
  } else {
    while (true) {
      ch = look_ahead(cr);
      if (ch == -1 || is_white_space(ch) || ch == '=' || ch == ',' ||
          ch == ';' || ch == '"')
        break;
      add_to_token(cr);
    }
  }
  terminate_token(cr);
  return c.token;
}

}  // namespace

const char* get_token(config_reader& cr) {
  reader_state& c = cr.state;
  const char* t = get_token_level_2(cr);
  while (t && c.token[0] == '@') {
    auto file = std::make_unique<config_file>();
    file->name = cr.arena.string_duplicate(c.token + 1);
    file->line = 1;
    file->column = 0;
    file->nesting = static_cast<uint16_t>(c.token_nesting + 1);
    if (file->nesting > max_indirect_nesting)
      log_config_error(cr, exit_code::indirect_file_unreadable,
                       "Could not open indirect file \"%s\": nested more "
                       "than %u deep.\n",
                       file->name, max_indirect_nesting);
    file->stream = cr.env.open_read(file->name, nullptr);
    if (!file->stream) {
      // Reported at the "@" token: the new file is not current yet.
      log_config_error(cr, exit_code::indirect_file_unreadable, "Could not open indirect file \"%s\".\n",
                       file->name);
    }
    file->enclosing = std::move(c.current_file);
    c.current_file = std::move(file);
    get_next_char(cr);
    t = get_token_level_2(cr);
  }
  c.token_last_char = last_char(c.token);
  return t;
}

bool token_is(config_reader& cr, const char* text) {
  return equals_ignoring_case(cr.state.token, text);
}

void parse_mandatory_token(config_reader& cr) {
  if (!get_token(cr))
    log_config_error(cr, exit_code::unexpected_end, "Unexpected EOF.\n");
}

void parse_expect_token(config_reader& cr, const char* text) {
  if (!token_is(cr, text))
    log_config_error(cr, exit_code::expected_token, "Expected \"%s\".\n",
                     text);
  parse_mandatory_token(cr);
}

void log_config_error(config_reader& cr, exit_code code, const char* format, ...) {
  unsigned line = 0;
  unsigned column = 0;
  const char* name = "";
  if (const config_file* f = cr.state.current_file.get()) {
    name = f->name ? f->name : "";
    if (f->column != 0) {
      line = f->line;
      column = f->column;
    } else {
      // Just after a line feed: the error belongs to the line that ended.
      line = static_cast<uint16_t>(f->line - 1);
      column = f->prior_column;
    }
  }
  // The screen only: the log file is not open while the configuration is
  // being read.
  cr.log.screen_error(
      "Error in config file \"%s\" at or near line %u, column %u.\n", name,
      line, column);
  va_list args;
  va_start(args, format);
  cr.log.screen_error(format, args);
  va_end(args);
  cr.log.screen_error("\n");
  throw stop_run{code};
}

}  // namespace vyx
