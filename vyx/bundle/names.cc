// Bundle, member and work file names.
#include "vyx/bundle/names.h"

#include <charconv>
#include <cstdio>

#include "common/ascii.h"

namespace vyx::bundle {
namespace {

// Recognises bundle names, and spells and takes apart the work names built on them. The three work
// name builders all go through work_file, and parse_work_name is their inverse: it accepts just
// one spelling of each name, so a parsed name can be built again byte for byte. Nothing here
// touches the disk or keeps state. Text from inside a bundle is escaped and cut by the last two
// functions.
constexpr std::string_view work_prefix = ".vyx.";
constexpr size_t bundle_name_size = 12;

}  // namespace

bool is_bundle_name(std::string_view name) {
  // The size is tested first, which makes the fixed indexes up to 11 valid.
  if (name.size() != bundle_name_size || name[8] != '.' || name[0] == '.')
    return false;
  for (size_t i = 0; i < 8; ++i)
    if (name[i] == '.' || name[i] == '/' || name[i] == '\0') return false;
  static constexpr std::string_view days[] = {"mo", "tu", "we", "th",
                                              "fr", "sa", "su"};
  const char day[2] = {to_lower(name[9]), to_lower(name[10])};
  bool known = false;
  for (std::string_view d : days) known = known || std::string_view(day, 2) == d;
  return known && (is_digit(name[11]) || is_letter(name[11]));
}

namespace {

// A number as the work names spell it: digits, no sign, no leading zero,
// not 0.
bool work_number(std::string_view digits, uint32_t* n) {
  // An empty field or a number over 4294967295 sets ec, so digits[0] below is read only when there
  // is a digit.
  auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), *n);
  return ec == std::errc() && end == digits.data() + digits.size() &&
         *n != 0 && digits[0] != '0';
}

}  // namespace

// Callers must look at kind first: a name refused late may already have left a number in take or
// part.
work_name parse_work_name(std::string_view name) {
  work_name w;
  if (name.substr(0, work_prefix.size()) != work_prefix) return w;
  name.remove_prefix(work_prefix.size());
  // A bundle name has a dot of its own, so it is cut off by length; only the rest is split at
  // dots.
  if (name.size() < bundle_name_size + 1 ||
      !is_bundle_name(name.substr(0, bundle_name_size)) ||
      name[bundle_name_size] != '.')
    return w;
  std::string_view bundle = name.substr(0, bundle_name_size);
  std::string_view rest = name.substr(bundle_name_size + 1);
  // "[K.]bundle", "[K.]done" or "[K.]N.part".
  std::string_view fields[4];
  size_t count = 0;
  for (size_t at = 0;;) {
    if (count == 4) return w;
    size_t dot = rest.find('.', at);
    fields[count++] = rest.substr(at, dot == std::string_view::npos
                                          ? std::string_view::npos
                                          : dot - at);
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  const std::string_view last = fields[count - 1];
  work_kind kind = work_kind::none;
  size_t numbers = count - 1;
  if (last == "bundle") {
    kind = work_kind::hidden;
  } else if (last == "done") {
    kind = work_kind::done;
  } else if (last == "part") {
    kind = work_kind::part;
    // For "2.7.part" numbers starts at 2: the field next to "part" gives part 7, and the one left
    // over gives take 2.
    if (numbers == 0) return w;
    if (!work_number(fields[numbers - 1], &w.part)) return w;
    --numbers;
  }
  if (kind == work_kind::none || numbers > 1) return w;
  if (numbers == 1 && !work_number(fields[0], &w.take)) return w;
  w.kind = kind;
  w.bundle = std::string(bundle);
  return w;
}

namespace {

// ".vyx.", the bundle's name, a dot, the take's number and a dot where it
// is not 0, and `tail`.
std::string work_file(std::string_view bundle, uint32_t take,
                      std::string_view tail) {
  std::string name(work_prefix);
  name += bundle;
  name += '.';
  // A take of 0 must be left out, since parse_work_name refuses a written 0.
  if (take != 0) name += std::to_string(take) + '.';
  name += tail;
  return name;
}

}  // namespace

std::string hidden_name(std::string_view bundle, uint32_t take) {
  return work_file(bundle, take, "bundle");
}

std::string done_name(std::string_view bundle, uint32_t take) {
  return work_file(bundle, take, "done");
}

std::string part_name(std::string_view bundle, uint32_t part, uint32_t take) {
  return work_file(bundle, take, std::to_string(part).append(".part"));
}

std::string bad_name(std::string_view bundle, unsigned trial) {
  std::string name(bundle);
  if (trial != 0) {
    name += '.';
    name += std::to_string(trial);
  }
  return name + ".Bad";
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that a byte such as 0xE9 prints as two hex digits and is not sign-extended.
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02X", unsigned{c});
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string printable_start(std::string_view text) {
  if (text.size() <= shown_bytes) return printable(text);
  // Cut before escaping, so no \xNN is split; the result can reach 4 * 160 + 3 = 643 characters.
  return printable(text.substr(0, shown_bytes)) + "...";
}

}  // namespace vyx::bundle
