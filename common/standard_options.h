// The options every program of Vyx answers alike, as the programs of the
// system around it do: -h (or -H) and --help show the usage on the standard
// output, --version the program and its version; each ends the program
// with code 0, waiting for nothing. They are looked for in the first
// argument only, as vyx looks for its "?".
#ifndef COMMON_STANDARD_OPTIONS_H_
#define COMMON_STANDARD_OPTIONS_H_

#include <initializer_list>
#include <string_view>

#include "common/env.h"
#include "common/version.h"

namespace vyx {

enum class standard_option { none, help, version };

inline standard_option standard_option_of(std::string_view first_argument) {
  if (first_argument == "-h" || first_argument == "-H" ||
      first_argument == "--help")
    return standard_option::help;
  if (first_argument == "--version") return standard_option::version;
  return standard_option::none;
}

// The block each program's help ends its usage with.
inline constexpr char standard_options_usage[] =
    " Also:  -h or --help shows this text; --version shows the version.\n";

// Answers the option `first_argument` names, if it names one: the help
// (the pieces of `help`, the block on these options, then the pieces of
// `after`) or the version of `program`, on the standard output. True when
// it did: the program then ends with code 0. The help comes as pieces so
// that nothing is built: vyx answers before the part that stops cleanly
// when memory runs out, and counts on allocating nothing there.
inline bool answer_standard_option(
    Env& env, std::string_view first_argument, std::string_view program,
    std::initializer_list<std::string_view> help,
    std::initializer_list<std::string_view> after = {}) {
  switch (standard_option_of(first_argument)) {
    case standard_option::none:
      return false;
    case standard_option::help:
      for (std::string_view piece : help)
        env.write_console(Console::out, piece);
      env.write_console(Console::out, standard_options_usage);
      for (std::string_view piece : after)
        env.write_console(Console::out, piece);
      return true;
    case standard_option::version:
      // As "vyx-sort (Vyx) 3.01\n".
      env.write_console(Console::out, program);
      env.write_console(Console::out, " (Vyx) " VYX_VERSION "\n");
      return true;
  }
  return false;
}

}  // namespace vyx

#endif  // COMMON_STANDARD_OPTIONS_H_
