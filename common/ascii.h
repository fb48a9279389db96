// ASCII character classes, case folding and comparison without regard to
// case, for all three programs. Only the letters A to Z fold, and nothing
// from 0x80 up is a letter, a digit or white space, whatever the locale
// says: keys, area names, file extensions and packet tags must compare the
// same on every machine. Inline and constexpr: the checks fold message
// bytes with these.
#ifndef COMMON_ASCII_H_
#define COMMON_ASCII_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vyx {

// Of any character type, or an int holding a byte or -1 (end of input).
template <typename C>
constexpr bool is_digit(C c) {
  return c >= '0' && c <= '9';
}
// Space, tab, line feed, vertical tab, form feed and carriage return.
template <typename C>
constexpr bool is_white_space(C c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

template <typename C>
constexpr C to_lower(C c) {
  return c >= 'A' && c <= 'Z' ? static_cast<C>(c - 'A' + 'a') : c;
}
template <typename C>
constexpr C to_upper(C c) {
  return c >= 'a' && c <= 'z' ? static_cast<C>(c - 'a' + 'A') : c;
}
template <typename C>
constexpr bool is_letter(C c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One character each: against a letter, that letter in either case (the
// only two bytes that give its small letter when or'ed with 0x20); against
// anything else, itself. Cheap where `b` is a constant, as in the prefixes
// the checks look for.
constexpr bool same_ignoring_case(char a, char b) {
  return is_letter(b) ? (a | 0x20) == (b | 0x20) : a == b;
}

// Two zero-terminated texts.
constexpr bool equals_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (!same_ignoring_case(*a, *b)) return false;
    if (*a == '\0') return true;
  }
}

// A text of known length and a zero-terminated one, without measuring the
// second first: every message's area is compared with the area list.
constexpr bool equals_ignoring_case(std::string_view a, const char* b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (b[i] == '\0' || !same_ignoring_case(a[i], b[i])) return false;
  return b[a.size()] == '\0';
}

constexpr bool starts_with_ignoring_case(std::string_view text,
                                         std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (!same_ignoring_case(text[i], prefix[i])) return false;
  return true;
}

// A zero-terminated text, read no further than its end: a mismatch at its
// terminator stops the comparison.
constexpr bool starts_with_ignoring_case(const char* text,
                                         std::string_view prefix) {
  for (size_t i = 0; i < prefix.size(); ++i)
    if (!same_ignoring_case(text[i], prefix[i])) return false;
  return true;
}

constexpr bool ends_with_ignoring_case(std::string_view text,
                                       std::string_view suffix) {
  return text.size() >= suffix.size() &&
         starts_with_ignoring_case(text.substr(text.size() - suffix.size()),
                                   suffix);
}

}  // namespace vyx

#endif  // COMMON_ASCII_H_
