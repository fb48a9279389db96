// archive_reader: libarchive over a File of the seam.
#include "vyx/bundle/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "common/env.h"

namespace vyx::bundle {

struct archive_reader::source {
  File* file = nullptr;
  uint64_t position = 0;  // where the next read starts
  bool failed = false;    // the File failed, for the reason in `error`
  std::string error;
  // What a File threw (a test's crash point, memory that ran out): it must
  // not pass through libarchive's C frames, so it waits here until
  // libarchive has returned.
  std::exception_ptr thrown;
  unsigned char block[64 * 1024];
};

namespace {

using source = archive_reader::source;

la_ssize_t read_block(struct archive*, void* client, const void** buffer) {
  source& s = *static_cast<source*>(client);
  // After a failure nothing more is read: a reader that passes over a
  // failed read (a format's bid) must not go on as if it had not been.
  if (s.failed || s.thrown) return ARCHIVE_FATAL;
  try {
    long n = s.file->read(s.block, sizeof s.block, &s.error);
    if (n < 0) {
      s.failed = true;
      return ARCHIVE_FATAL;
    }
    s.position += static_cast<uint64_t>(n);
    *buffer = s.block;
    return n;
  } catch (...) {
    s.thrown = std::current_exception();
    return ARCHIVE_FATAL;
  }
}

la_int64_t seek_to(struct archive*, void* client, la_int64_t offset,
                   int whence) {
  source& s = *static_cast<source*>(client);
  if (s.failed || s.thrown) return ARCHIVE_FATAL;
  try {
    int64_t base = 0;
    if (whence == SEEK_CUR) {
      base = static_cast<int64_t>(s.position);
    } else if (whence == SEEK_END) {
      base = s.file->size();
      if (base < 0) return ARCHIVE_FATAL;
    }
    int64_t target = base + offset;
    if (target < 0) return ARCHIVE_FATAL;
    if (!s.file->seek(static_cast<uint64_t>(target), &s.error)) {
      s.failed = true;
      return ARCHIVE_FATAL;
    }
    s.position = static_cast<uint64_t>(target);
    return target;
  } catch (...) {
    s.thrown = std::current_exception();
    return ARCHIVE_FATAL;
  }
}

using support_fn = int (*)(struct archive*);

// The decompression filters that verify what they decompress, where
// libarchive has them built in. A filter it lacks a library for it would
// run as another program (and says so with a warning), so each is tried
// once on an archive of its own and only those that need nothing else are
// used.
const std::vector<support_fn>& built_in_filters() {
  static const std::vector<support_fn> filters = [] {
    std::vector<support_fn> usable;
    for (support_fn f :
         {archive_read_support_filter_bzip2, archive_read_support_filter_xz,
          archive_read_support_filter_lzip}) {
      struct archive* a = archive_read_new();
      if (!a) throw std::bad_alloc();
      if (f(a) == ARCHIVE_OK) usable.push_back(f);
      archive_read_free(a);
    }
    return usable;
  }();
  return filters;
}

// The compression a file's first bytes announce, of those read.
std::string compression_of(const unsigned char* b, size_t n) {
  auto starts = [&](const char* magic, size_t len) {
    return n >= len && std::memcmp(b, magic, len) == 0;
  };
  if (starts("\xFD" "7zXZ\x00", 6)) return "xz";
  if (starts("BZh", 3) && n >= 4 && b[3] >= '1' && b[3] <= '9') return "bzip2";
  if (starts("LZIP", 4)) return "lzip";
  return "";
}

const char* base_format_name(int format) {
  switch (format & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP: return "ZIP";
    case ARCHIVE_FORMAT_7ZIP: return "7z";
    case ARCHIVE_FORMAT_RAR: return "RAR";
    case ARCHIVE_FORMAT_RAR_V5: return "RAR5";
    case ARCHIVE_FORMAT_LHA: return "LHA";
    case ARCHIVE_FORMAT_TAR: return "tar";
    default: return "";
  }
}

}  // namespace

archive_reader::archive_reader(File& file)
    : file_(file), source_(std::make_unique<source>()) {
  source_->file = &file_;
}

archive_reader::~archive_reader() { finish(); }

void archive_reader::finish() {
  if (archive_) archive_read_free(archive_);
  archive_ = nullptr;
}

void archive_reader::start(bool only_streamed_zip) {
  archive_ = archive_read_new();
  if (!archive_) throw std::bad_alloc();
  if (only_streamed_zip) {
    archive_read_support_format_zip_streamable(archive_);
  } else {
    // Not "all": the mtree reader would read the files an archive names
    // on this machine, raw and empty would take any file, and the rest
    // carry no mail.
    for (support_fn f :
         {archive_read_support_format_zip_seekable,
          archive_read_support_format_7zip, archive_read_support_format_rar,
          archive_read_support_format_rar5, archive_read_support_format_lha,
          archive_read_support_format_tar})
      f(archive_);
    for (support_fn f : built_in_filters()) f(archive_);
  }
  archive_read_set_read_callback(archive_, read_block);
  archive_read_set_seek_callback(archive_, seek_to);
  archive_read_set_callback_data(archive_, source_.get());
}

void archive_reader::rethrow() {
  if (!source_->thrown) return;
  std::exception_ptr e = source_->thrown;
  source_->thrown = nullptr;
  // Nothing more is read from this archive.
  source_->failed = true;
  std::rethrow_exception(e);
}

read_status archive_reader::failed(const char* fallback) {
  source& s = *source_;
  rethrow();
  if (s.failed) {
    why_ = s.error;
    return read_status::unreadable;
  }
  if (archive_errno(archive_) == ENOMEM) throw std::bad_alloc();
  const char* text = archive_error_string(archive_);
  why_ = text && *text ? text : fallback;
  return read_status::damaged;
}

read_status archive_reader::open(member_header* first) {
  start(false);
  // The format is chosen here; its first header, below, may still find
  // the archive damaged.
  int r = archive_read_open1(archive_);
  rethrow();
  if (r == ARCHIVE_OK) return header(first);
  read_status st = failed("cannot be read");
  if (st == read_status::unreadable) return st;
  // A compression known by its first bytes whose content could not be
  // read: the bundle is damaged within it (libarchive forgets its filters
  // when the opening fails, so they are looked at here).
  const std::string reason = why_;
  finish();
  unsigned char magic[6] = {};
  if (!file_.seek(0, &why_)) return read_status::unreadable;
  long got = file_.read(magic, sizeof magic, &why_);
  if (got < 0) return read_status::unreadable;
  compressed_ = compression_of(magic, static_cast<size_t>(got));
  if (!compressed_.empty()) {
    why_ = reason;
    return read_status::damaged;
  }
  // No reader knew it. A ZIP file without its central directory at the
  // end (cut short, or never finished) is one the streamed reader would
  // still read member by member: it is damaged, not unknown.
  why_.clear();
  if (!file_.seek(0, &why_)) return read_status::unreadable;
  source_->position = 0;
  start(true);
  r = archive_read_open1(archive_);
  rethrow();
  if (r == ARCHIVE_OK) {
    streamed_zip_ = true;
    // One with no member at all (the central directory's end alone) is
    // an empty archive, which only this reader takes.
    st = header(first);
    if (st == read_status::end || st == read_status::unreadable) return st;
    why_ = "ZIP archive without its central directory";
    return read_status::damaged;
  }
  st = failed("cannot be read");
  if (st == read_status::unreadable) return st;
  why_ = "no archive format that can be read";
  return read_status::unrecognized;
}

read_status archive_reader::next(member_header* m) { return header(m); }

read_status archive_reader::header(member_header* m) {
  *m = member_header{};
  struct archive_entry* e = nullptr;
  int r = archive_read_next_header(archive_, &e);
  rethrow();
  if (r == ARCHIVE_EOF) return read_status::end;
  // A warning of the header (a name in a character set that cannot be
  // converted) leaves it readable; the data's own check comes with it.
  if ((r != ARCHIVE_OK && r != ARCHIVE_WARN) || !e)
    return failed("a member's header cannot be read");
  if (const char* name = archive_entry_pathname(e)) {
    m->has_name = true;
    m->name = name;
  }
  if (archive_entry_hardlink(e)) {
    m->kind = member_header::type::hard_link;
  } else if (archive_entry_symlink(e) || archive_entry_filetype(e) == AE_IFLNK) {
    m->kind = member_header::type::symbolic_link;
  } else {
    switch (archive_entry_filetype(e)) {
      case AE_IFREG: m->kind = member_header::type::regular; break;
      case AE_IFDIR: m->kind = member_header::type::directory; break;
      default: m->kind = member_header::type::other; break;
    }
  }
  m->encrypted = archive_entry_is_encrypted(e) != 0;
  if (archive_entry_size_is_set(e) && archive_entry_size(e) >= 0) {
    m->size_known = true;
    m->size = static_cast<uint64_t>(archive_entry_size(e));
  }
  return read_status::ok;
}

read_status archive_reader::read(void* data, size_t n, size_t* got) {
  *got = 0;
  la_ssize_t r = archive_read_data(archive_, data, n);
  rethrow();
  if (r > 0) {
    *got = static_cast<size_t>(r);
    return read_status::ok;
  }
  if (r == 0) return read_status::end;
  return failed("data cannot be read");
}

std::string archive_reader::format_name() const {
  if (streamed_zip_) return "ZIP";
  if (!compressed_.empty()) return compressed_;
  std::string name = archive_ ? base_format_name(archive_format(archive_)) : "";
  if (name.empty()) return name;
  // The filters it was compressed with; the last is the file itself.
  int filters = archive_filter_count(archive_);
  for (int i = 0; i + 1 < filters; ++i) {
    const char* f = archive_filter_name(archive_, i);
    if (!f) continue;
    name += ", ";
    name += f;
  }
  return name;
}

}  // namespace vyx::bundle
