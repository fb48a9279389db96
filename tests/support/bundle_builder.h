// Test support: mail bundles made and read with libarchive's own writer
// and reader, for the tests, the fuzz seeds and the example inbound: ZIP
// (deflated, stored, ZIP64, encrypted), 7z and tar (also compressed with
// gzip or xz),
// with members of any name and any type. Needs no GoogleTest, so that the
// example's generator links it too.
#ifndef TESTS_SUPPORT_BUNDLE_BUILDER_H_
#define TESTS_SUPPORT_BUNDLE_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vyx::testing {

enum class bundle_kind {
  zip_deflated,
  zip_stored,
  zip64,
  zip_encrypted,  // traditional PKWARE encryption, passphrase "secret"
  seven_zip,
  tar,
  tar_gzip,
  tar_xz,
};

const char* bundle_kind_name(bundle_kind kind);

struct BundleMember {
  enum class type { file, directory, symbolic_link, hard_link };
  std::string name;
  std::string data;
  type kind = type::file;
  std::string target;  // of a link
  // This many zero bytes after `data`, written a block at a time: a member
  // far larger than memory need be.
  uint64_t zeros = 0;
};

// A member that is a packet file (or any file) with these bytes.
inline BundleMember member(std::string name, std::string data) {
  BundleMember m;
  m.name = std::move(name);
  m.data = std::move(data);
  return m;
}

// The bundle's bytes. Throws std::runtime_error when libarchive refuses.
std::string make_bundle(bundle_kind kind,
                        const std::vector<BundleMember>& members);
// The same for `count` members made one at a time, the ith by
// `member_at(i)`: a bundle whose members would not fit in memory together.
std::string make_bundle(bundle_kind kind, size_t count,
                        const std::function<BundleMember(size_t)>& member_at);

// What a bundle holds, read whole with libarchive from memory, as a tosser
// that unpacks it would get it: `ok` only when every member and its data
// was read without a fault.
struct ReadBundle {
  bool ok = false;
  std::string error;
  std::vector<BundleMember> members;
};
ReadBundle read_bundle(const std::string& bytes);

}  // namespace vyx::testing

#endif  // TESTS_SUPPORT_BUNDLE_BUILDER_H_
