// Vyx-Sort: puts the node records of a statistics file into the order the
// command line's keys give and writes the file back under its name, its
// header unchanged. Only references to the records are sorted.
#ifndef VYX_SORT_SORT_H_
#define VYX_SORT_SORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/env.h"
#include "common/statfile.h"

namespace vyx::sort_tool {

struct key_row {
  uint16_t field;  // the record's 16-bit word, 0 to 17
  const char* key;
  const char* meaning;
};
constexpr size_t key_count = 18;
extern const key_row key_lookup_table[key_count];

// Keys after this many are looked up but not used.
constexpr size_t max_sort_keys = 17;

struct sort_key {
  uint16_t field;
  int16_t direction;  // +1 ascending, -1 descending
};

// Thrown where the program ends early; run_vyx_sort returns the code.
struct SortExit {
  int code;
};

// One character of standard input, or EOF at its end.
using read_char_fn = std::function<int()>;

struct SortState {
  sort_key key_index[max_sort_keys] = {};
  uint16_t n_keys = 0;
  uint32_t n_comparisons = 0;
  stat_header header;
  // The records, in blocks of at most stat_block_records, and one
  // reference per record: in file order at first, then sorted.
  std::vector<std::vector<node_stat>> blocks;
  std::vector<const node_stat*> errors;
};

// Reads the keys from the arguments after the program's name; with none
// at all shows the help. Throws SortExit where the program ends.
void initialize(SortState& s, const std::vector<std::string>& args, Env& env,
                const read_char_fn& read_char);

// Shows the help on the standard error stream, waiting for one character
// before the key list; always ends the program with code 1.
[[noreturn]] void give_help(Env& env, const read_char_fn& read_char);

// With -h, -H, --help or --version as the first argument: the help (with
// the keys, waiting for nothing) or the version on the standard output, and
// true; the program then ends with code 0, touching no file.
bool answer_standard_option(Env& env, const std::vector<std::string>& args);

// Counts the comparison; then the chosen keys in order decide.
int compare(SortState& s, const node_stat* a, const node_stat* b);

void read_statistics(SortState& s, Env& env, const std::string& name);
void write_statistics(const SortState& s, Env& env, const std::string& name);

// The whole program: returns its exit code.
int run_vyx_sort(Env& env, const std::vector<std::string>& args,
                 const read_char_fn& read_char);

}  // namespace vyx::sort_tool

#endif  // VYX_SORT_SORT_H_
