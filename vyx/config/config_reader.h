// What the configuration reader works with: the machine (to open the
// files), the log (for its reports), the arena its texts and lists live
// in, the records it fills, and test mode, in which every check key's
// letters are S alone; and its own working state, the open files, the
// current token and the keys given so far, which no one reads after it.
#ifndef VYX_CONFIG_CONFIG_READER_H_
#define VYX_CONFIG_CONFIG_READER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "common/env.h"
#include "vyx/config/settings.h"
#include "vyx/log/log.h"
#include "vyx/memory/memory.h"

namespace vyx {

// One open configuration file; indirect files stack on their includer.
struct config_file {
  config_file() = default;
  config_file(const config_file&) = delete;
  config_file& operator=(const config_file&) = delete;
  // The chain of enclosing files is freed in a loop: freed by recursion, a
  // deep chain could overflow the stack.
  ~config_file();

  std::unique_ptr<config_file> enclosing;
  std::unique_ptr<File> stream;
  char* name = nullptr;
  // Indirect files between the main file (0) and this one. Counted along
  // the "@" tokens, not the files still open: a file that ends with its
  // "@" token is closed before the file it names is opened.
  uint16_t nesting = 0;
  uint16_t line = 1;
  uint16_t column = 0;
  uint16_t prior_column = 0;
  int16_t current_char = 0;  // look-ahead: 0..255, or -1 at end of input
  // Read-ahead of the stream, so characters are not fetched one system
  // call at a time.
  unsigned char chunk[4096];
  long chunk_len = 0;
  long chunk_pos = 0;
  bool started = false;  // the first read-ahead was taken
  bool ended = false;  // end of file or Ctrl-Z seen
  std::string read_error;  // the system's reason when a read failed
};

// The tokenizer's and the sections' working state.
struct reader_state {
  reader_state() = default;
  // token_last_char points into token.
  reader_state(const reader_state&) = delete;
  reader_state& operator=(const reader_state&) = delete;

  std::unique_ptr<config_file> current_file;  // innermost open file
  char token[257] = {};
  uint16_t token_length = 0;
  char* token_last_char = token;
  uint16_t token_nesting = 0;  // nesting of the file the token began in

  // Keys given in the section being read, by row of their key table. They
  // live here rather than in the tables so the tables stay constant.
  uint8_t general_specified[general_key_count] = {};
  uint8_t default_specified[default_key_count] = {};
};

struct config_reader {
  Env& env;
  Log& log;
  Arena& arena;
  ConfigState& config;
  const bool& test_mode;  // the run's, set by the command line
  reader_state state{};
};

}  // namespace vyx

#endif  // VYX_CONFIG_CONFIG_READER_H_
