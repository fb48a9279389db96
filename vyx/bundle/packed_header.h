// What a 7z archive's packed header unpacks to, told from the few bytes
// that declare it. libarchive unpacks that header whole into memory when
// it opens the archive, before the first member is seen, and it holds
// every member's name: a small bundle could declare gigabytes of them.
// So the size is looked at first and counted against the limit.
#ifndef VYX_BUNDLE_PACKED_HEADER_H_
#define VYX_BUNDLE_PACKED_HEADER_H_

#include <cstdint>
#include <string>

namespace vyx {
class File;
}

namespace vyx::bundle {

enum class header_status {
  none,        // no 7z archive, or one whose header is not packed
  declared,    // a packed header of `*bytes` unpacked bytes
  unreadable,  // the file could not be read (the reason in `why`)
};

// Looks at the start of `file` and at its header; the file is read from
// its start again afterwards. What cannot be made out is none: the
// archive's reader then finds it damaged, or reads it as it would.
header_status packed_header_bytes(File& file, uint64_t* bytes,
                                  std::string* why);

}  // namespace vyx::bundle

#endif  // VYX_BUNDLE_PACKED_HEADER_H_
