// The exit codes of vyx, one name each: the codes the exit-code table and
// the manual pages list, which scripts test. A leaf: the configuration
// reader, the packet pass, the statistics and the driver all name them.
#ifndef VYX_EXIT_EXIT_CODE_H_
#define VYX_EXIT_EXIT_CODE_H_

#include <cstdint>

namespace vyx {

enum class exit_code : int16_t {
  success = 0,  // also after the usage text, the help or the version
  // The command line and the configuration file (codes 1 to 31 stop the run
  // before any packet is touched).
  config_file_unreadable = 1,    // cannot be opened, or fails part-way
  token_too_long = 2,            // more than 256 characters
  end_in_quoted_string = 3,      // the file ends inside a quoted string
  out_of_memory = 4,             // also every std::bad_alloc at the top
  test_switch_twice = 5,         // "-t" given twice
  config_switch_twice = 6,       // "-c" given twice
  unknown_switch = 7,            // any other argument
  indirect_file_unreadable = 8,  // or nested too deep
  general_section_missing = 9,
  sets_section_missing = 10,
  default_section_missing = 11,
  invalid_key = 12,  // not of its section, or letters after a key without
  // 13 is not used.
  unexpected_end = 14,  // the file ends where a token is needed
  expected_token = 15,  // "=" or "Echoes" expected
  key_missing = 16,     // a key that must be given
  invalid_node_list = 17,
  not_numeric = 18,
  number_out_of_bounds = 19,
  set_defined_twice = 20,
  set_item_syntax = 21,    // neither a number nor a character
  set_value_illegal = 22,  // above 255, or a range low above high
  set_not_defined = 23,
  illegal_letters = 24,  // IDS letters, or a yes/no other than y or n
  // 25 and 26 are not used.
  area_defined_twice = 27,
  key_defined_twice = 28,   // in one section
  no_time_of_day = 29,      // the system cannot tell the time
  text_length = 30,         // a text shorter or longer than its key allows
  character_constant = 31,  // not closed by a single quote
  // The run itself.
  statistics_wrong_size = 32,  // ends at once, without the orderly stop
  template_missing = 33,       // at start-up, or vanished during the run
  packet_failed = 34,          // a packet left unchanged; the run went on
  statistics_failed = 35,      // the statistics or the own-packet record
  inbound_locked = 36,         // another run holds the inbound
  inbound_not_locked = 37,     // the inbound's lock could not be had
  log_failed = 38,             // the log file could not be written whole
};

// As the process returns it.
constexpr int exit_status(exit_code code) { return static_cast<int>(code); }

}  // namespace vyx

#endif  // VYX_EXIT_EXIT_CODE_H_
