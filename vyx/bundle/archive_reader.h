// One bundle read member by member through libarchive, from a File of the
// seam (common/env.h), so that every byte of it comes through the Env and
// a test's faults reach it. The format is told from the content alone, by
// the readers of the formats mail bundles come in: ZIP (through its central
// directory), 7z, RAR, RAR5, LHA and tar, the last also compressed with
// bzip2, xz or lzip. Those check what they unpack, where the format has a
// check at all (a tar member has none), and need no other program nor any
// other file. gzip, compress, lz4 and zstd are not among them: libarchive
// passes over their checksums, and would hand on a flipped byte as mail.
// Nothing of libarchive shows outside archive_reader.cc.
#ifndef VYX_BUNDLE_ARCHIVE_READER_H_
#define VYX_BUNDLE_ARCHIVE_READER_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

struct archive;  // libarchive's

namespace vyx {
class File;
}

namespace vyx::bundle {

// What a member says of itself; nothing of it is trusted.
struct member_header {
  enum class type { regular, directory, symbolic_link, hard_link, other };
  bool has_name = false;
  std::string name;  // as stored, any bytes
  type kind = type::other;
  bool encrypted = false;
  bool size_known = false;
  uint64_t size = 0;  // as declared, when known
};

enum class read_status {
  ok,            // a member's header, or some of its data
  end,           // no more members, or the member's data is over
  unrecognized,  // no format these readers know (the file is as it was)
  damaged,       // the bundle cannot be read whole; why() says why
  unreadable,    // the file could not be read (a fault of the machine)
};

class archive_reader {
 public:
  explicit archive_reader(File& file);
  ~archive_reader();
  archive_reader(const archive_reader&) = delete;
  archive_reader& operator=(const archive_reader&) = delete;

  // Tells the format and reads the first member's header (end for an
  // archive without members). Memory that runs out throws std::bad_alloc;
  // what a File throws comes through.
  read_status open(member_header* first);
  // The next member's header.
  read_status next(member_header* m);
  // Up to `n` bytes of the current member's data into `data`; `*got` is
  // what came. end once the member's data is over, after its check (a
  // checksum) held.
  read_status read(void* data, size_t n, size_t* got);

  // The format as the log names it: "ZIP", "7z", "tar, bzip2", ...; "" while
  // it is not known.
  std::string format_name() const;
  // Why the bundle was damaged, or the system's reason it was unreadable.
  const std::string& why() const { return why_; }

  struct source;  // the callbacks' state

 private:
  read_status header(member_header* m);
  read_status failed(const char* fallback);
  // What a File threw while libarchive called it, thrown on now.
  void rethrow();
  void start(bool only_streamed_zip);
  void finish();

  File& file_;
  std::unique_ptr<source> source_;
  ::archive* archive_ = nullptr;
  std::string why_;
  bool streamed_zip_ = false;  // a ZIP file only the streamed reader knew
  std::string compressed_;     // the compression of one damaged within it
};

}  // namespace vyx::bundle

#endif  // VYX_BUNDLE_ARCHIVE_READER_H_
