// Vyx-Sort's keys, help, comparison, file reading and writing, and run.
#include "vyx-sort/sort.h"

#include <cstdio>
#include <new>

#include "common/ascii.h"
#include "common/format.h"
#include "common/standard_options.h"
#include "vyx-sort/quicksort.h"

namespace vyx::sort_tool {

// Sorts a statistics file in place by the keys of the command line. run_vyx_sort drives it in a
// fixed order: a standard option is answered first, then initialize fills the key list,
// read_statistics loads the records and one pointer to each, the quicksort reorders the pointers,
// and write_statistics encodes the records in pointer order. SortState carries the keys, header,
// records and comparison count between these steps. A step that cannot go on prints its message
// and throws SortExit, which run_vyx_sort turns into the exit code. The number in each row below
// is the word compare reads through node_stat_field.
const key_row key_lookup_table[key_count] = {
    {0, "zone", "Zone number"},
    {1, "net", "Net number"},
    {2, "node", "Node number"},
    {3, "point", "Point number"},
    {4, "info", "Number of info messages sent"},
    {5, "delete", "Number of messages deleted"},
    {6, "save", "Number of messages saved"},
    {7, "block", "Number statistically surpressed messages"},
    {8, "uninf", "Number of uninformed deletes"},
    {9, "datetime", "Number of errors in Date/Time field"},
    {10, "to", "Number of errors in To name field"},
    {11, "from", "Number of errors in From name field"},
    {12, "subject", "Number of errors in Subject field"},
    {13, "body", "Number of errors in body of message"},
    {14, "gated", "Number of errors in Gated Origin line"},
    {15, "origin", "Number of errors in origin line"},
    {16, "seenby", "Number of errors in Seen-By line"},
    {17, "path", "Number of errors in Path line"},
};

namespace {

// The messages about the file and about memory go to standard output,
// everything else to standard error.
[[noreturn]] void fail_on_output(Env& env, const std::string& text) {
  env.write_console(Console::out, text);
  throw SortExit{1};
}

// Runs an allocation of `bytes`, turning exhausted memory into the
// program's own message.
template <typename F>
void allocate(Env& env, size_t bytes, F&& f) {
  // `bytes` serves the message alone; `f` makes the real allocation. An exception other than
  // bad_alloc passes through unchanged.
  try {
    f();
  } catch (const std::bad_alloc&) {
    fail_on_output(
        env, string_printf("Could not allocate %zu byte%s of memory.\n", bytes,
                           plural_above_one(bytes)));
  }
}

}  // namespace

namespace {

// The help's texts: the usage, and the list of the keys.
constexpr char usage[] =
    "Usage:  Vyx-Sort <stat-file> [+/-<key> . . .]\n"
    "\n"
    "Where:  <stat-file> is the name of a Vyx produced stat file.\n"
    "        <key> is one of the sort keys defined below.\n"
    "\n"
    " Note:  '+' means sort in ascending order (default).\n"
    "        '-' means sort in descending order.\n"
    "        Default sort order is +zone +net +node +point.\n"
    "        Sort keys must be separated by at least on space.\n"
    "\n";

std::string key_list() {
  std::string text = "---Key---  -----------------Meaning-----------------\n";
  // The width of 9 matches the ---Key--- heading and right-aligns the names: "zone" gets five
  // spaces in front.
  for (const key_row& row : key_lookup_table)
    text += string_printf("%9s  %s\n", row.key, row.meaning);
  return text;
}

}  // namespace

void give_help(Env& env, const read_char_fn& read_char) {
  env.write_console(Console::err, std::string(25, '\n'));
  env.write_console(Console::err, usage);
  env.write_console(Console::err, "Press enter to list sort keys.\n");
  read_char();  // at the end of the input it goes on at once
  env.write_console(Console::err, key_list());
  throw SortExit{1};
}

bool answer_standard_option(Env& env, const std::vector<std::string>& args) {
  // The emptiness test must come first, as args[0] does not exist without arguments. An option
  // further along is not seen here: "-h" after the file name reaches initialize as a key named "h"
  // and is refused.
  if (args.empty() || standard_option_of(args[0]) == standard_option::none)
    return false;
  const std::string keys = key_list();
  return answer_standard_option(env, args[0], "vyx-sort", {usage},
                                {"\n", keys});
}

void initialize(SortState& s, const std::vector<std::string>& args, Env& env,
                const read_char_fn& read_char) {
  s.n_comparisons = 0;
  if (args.empty()) give_help(env, read_char);
  s.n_keys = 0;
  // With a file name alone the keys are fields 0 to 3: zone, net, node and point, all ascending.
  if (args.size() == 1) {
    for (uint16_t field = 0; field < 4; ++field)
      s.key_index[s.n_keys++] = {field, +1};
    return;
  }
  for (size_t a = 1; a < args.size(); ++a) {
    std::string text = args[a];
    for (char& c : text) c = to_lower(c);
    char sign = '+';
    // One sign at most is taken off, so "+-zone" looks for "-zone" and fails. A lone "-" leaves an
    // empty name, which no row has.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
      sign = text[0];
      text.erase(0, 1);
    }
    const key_row* found = nullptr;
    for (const key_row& row : key_lookup_table)
      if (text == row.key) found = &row;
    if (!found) {
      env.write_console(Console::err, "\n\n");
      env.write_console(
          Console::err,
          string_printf("No such sort key: \"%s\".\n", text.c_str()));
      env.write_console(Console::err, "\n\n");
      throw SortExit{1};
    }
    // The lookup above has already run, so a misspelt key ends the program even past the limit. A
    // key given twice is stored twice, but the second cannot decide anything: compare gets to it
    // only when the first found the fields equal.
    if (s.n_keys < max_sort_keys)
      s.key_index[s.n_keys++] = {found->field,
                                 static_cast<int16_t>(sign == '-' ? -1 : +1)};
  }
}

int compare(SortState& s, const node_stat* a, const node_stat* b) {
  ++s.n_comparisons;
  for (uint16_t k = 0; k < s.n_keys; ++k) {
    const sort_key& key = s.key_index[k];
    uint16_t x = node_stat_field(*a, key.field);
    uint16_t y = node_stat_field(*b, key.field);
    // The unsigned words are compared, not subtracted, and the direction flips the sign: under
    // "-info", 1 against 7 gives -(-1) = +1, which puts the record with 1 after the one with 7.
    if (x < y) return -key.direction;
    if (x > y) return key.direction;
  }
  return 0;
}

void read_statistics(SortState& s, Env& env, const std::string& name) {
  stat_read_result r = read_stat_file(
      env, name, &s.header,
      [&](const node_stat* records, size_t n) {
        // Each block is a vector of its own. When `blocks` grows, the inner vectors are moved and
        // their elements stay where they are, so the pointers already in `errors` remain valid.
        // One flat vector growing the same way would leave them dangling.
        allocate(env, n * sizeof(node_stat), [&] {
          s.blocks.reserve(s.blocks.size() + 1);
          s.blocks.emplace_back(records, records + n);
        });
        for (const node_stat& rec : s.blocks.back()) s.errors.push_back(&rec);
      },
      [&](uint32_t records) {
        // Room for one pointer per record; push_back within that capacity allocates nothing. With
        // 8-byte pointers, 70000 records ask for 560000 bytes.
        allocate(env, records * sizeof(const node_stat*),
                 [&] { s.errors.reserve(records); });
      });
  switch (r.status) {
    case stat_read_status::ok:
      return;
    case stat_read_status::cannot_open:
      fail_on_output(
          env,
          string_printf("\nCould not open statistics file \"%s\" for input.\n",
                        name.c_str()));
    case stat_read_status::wrong_size:
      fail_on_output(env, incorrect_format_message(name));
    case stat_read_status::read_error:
      fail_on_output(
          env, string_printf("\nCould not read statistics file \"%s\": %s.\n",
                             name.c_str(), r.reason.c_str()));
  }
}

void write_statistics(const SortState& s, Env& env, const std::string& name) {
  size_t size = stat_header_size + s.errors.size() * node_stat_size;
  std::string bytes;
  // The whole image is built before replace_file is called, so running out of memory here leaves
  // the file alone. Five records take 56 + 5 * 36 = 236 bytes.
  allocate(env, size, [&] { bytes.resize(size); });
  auto* out = reinterpret_cast<uint8_t*>(bytes.data());
  encode_stat_header(s.header, out);
  out += stat_header_size;
  for (const node_stat* rec : s.errors) {
    encode_node_stat(*rec, out);
    out += node_stat_size;
  }
  replace_result r = replace_file(env, name, bytes);
  switch (r.status) {
    case replace_status::ok:
      return;
    case replace_status::cannot_create:
      fail_on_output(
          env,
          string_printf("Could not open statistics file \"%s\" for output.\n",
                        name.c_str()));
    case replace_status::failed:
      fail_on_output(
          env, string_printf("Could not write statistics file \"%s\": %s.\n",
                             name.c_str(), r.reason.c_str()));
  }
}

int run_vyx_sort(Env& env, const std::vector<std::string>& args,
                 const read_char_fn& read_char) {
  try {
    // Inside: the help builds the list of keys.
    if (answer_standard_option(env, args)) return 0;
    int64_t time_start = env.monotonic_ns();
    SortState s;
    initialize(s, args, env, read_char);
    // args[0] exists by now: initialize throws through give_help when there are no arguments.
    read_statistics(s, env, args[0]);
    quick_sort_composite_median(s.errors.data(),
                                static_cast<uint32_t>(s.errors.size()),
                                [&](const node_stat* a, const node_stat* b) {
                                  return compare(s, a, b);
                                });
    write_statistics(s, env, args[0]);
    int64_t time_stop = env.monotonic_ns();
    auto records = static_cast<uint32_t>(s.errors.size());
    auto seconds = static_cast<unsigned>((time_stop - time_start) / 1000000000);
    env.write_console(Console::err, "\n");
    env.write_console(
        Console::err,
        string_printf(
            "Sorted %u record%s in %u second%s using %lu comparision%s.\n",
            records, plural(records), seconds, plural(seconds),
            static_cast<unsigned long>(s.n_comparisons),
            plural(s.n_comparisons)));
    env.write_console(Console::err, "\n");
    return 0;
  } catch (const SortExit& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    // Reached by allocations made outside `allocate`, such as the strings of the key list, where
    // no size is at hand to report.
    env.write_console(Console::out, "Could not allocate memory.\n");
    return 1;
  }
}

}  // namespace vyx::sort_tool
