// The names the unpacking of bundles goes by: which files of the inbound
// are bundles and which members of a bundle are packets; the work files of
// its own, whose names alone record how far a bundle's unpacking got, so
// that a run stopped anywhere is finished or undone by the next; the names
// a bundle set aside may take; and the names of the packets it makes.
#ifndef VYX_BUNDLE_NAMES_H_
#define VYX_BUNDLE_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vyx::bundle {

// A mailer's bundle name: eight characters (no dot, and not hidden), a dot,
// a day of the week (mo tu we th fr sa su) and one digit or letter, in any
// case: "0000fe01.mo0", "1A2B3C4D.TU1".
bool is_bundle_name(std::string_view name);

// The work files of one bundle B in the inbound. Each begins with ".vyx."
// and ends in neither a bundle's nor a packet's extension, so that neither
// the pass nor a tosser takes it for one:
//   ".vyx.B.bundle"  B under a name no tosser unpacks, being unpacked;
//   ".vyx.B.done"    the same once every packet of it is complete on disk:
//                    from then on the unpacking is finished, never undone;
//   ".vyx.B.N.part"  its Nth packet (from 1), until it takes a packet name.
// A mailer writes whatever names a sender gives, these too: where one of
// them is taken by a file Vyx did not make, the bundle is taken under
// names with a number K of its own after B (".vyx.B.K.bundle",
// ".vyx.B.K.done", ".vyx.B.K.N.part"); K 0 is spelt without it.
enum class work_kind { none, hidden, done, part };

struct work_name {
  work_kind kind = work_kind::none;
  std::string bundle;  // B
  uint32_t take = 0;   // K
  uint32_t part = 0;   // N of a part
};

// What a name of the inbound is; kind none for every other name.
work_name parse_work_name(std::string_view name);
std::string hidden_name(std::string_view bundle, uint32_t take = 0);
std::string done_name(std::string_view bundle, uint32_t take = 0);
std::string part_name(std::string_view bundle, uint32_t part,
                      uint32_t take = 0);

// The names a bundle set aside may take, in turn: "B.Bad", then
// "B.1.Bad", "B.2.Bad", ... The whole bundle name stays in it, so that the
// operator knows which bundle to ask the link for again.
std::string bad_name(std::string_view bundle, unsigned trial);

// A text from inside a bundle (a member's name, a reason the library
// gives) fit for the log: bytes below 0x20, 0x7F and above, a backslash and
// a double quote are written as \xNN, so that no member can end a log line
// or write to the terminal.
std::string printable(std::string_view text);

// What the log and the run keep of such a text, which a bundle may make
// as long as it likes: printable, and at most its first shown_bytes bytes,
// with "..." after them where it was cut.
constexpr size_t shown_bytes = 160;
std::string printable_start(std::string_view text);

}  // namespace vyx::bundle

#endif  // VYX_BUNDLE_NAMES_H_
