// make_bundle and read_bundle over libarchive.
#include "tests/support/bundle_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace vyx::testing {
namespace {

// The write callback for libarchive: `client` is the string make_bundle hands to
// archive_write_open. Returning the full count says all bytes were taken.
la_ssize_t append(struct archive*, void* client, const void* data, size_t n) {
  static_cast<std::string*>(client)->append(static_cast<const char*>(data), n);
  return static_cast<la_ssize_t>(n);
}

// Anything but ARCHIVE_OK throws, a warning included, so a bundle made with reservations fails the
// test that wants it. libarchive may have no error text, hence the fallback: "zip: failed".
void check(struct archive* a, int r, const char* what) {
  if (r == ARCHIVE_OK) return;
  std::string why = what;
  why += ": ";
  const char* e = archive_error_string(a);
  why += e ? e : "failed";
  throw std::runtime_error(why);
}

}  // namespace

// The switch has no default, so a compiler that warns of unhandled enumerators can point out a
// kind added without a name.
const char* bundle_kind_name(bundle_kind kind) {
  switch (kind) {
    case bundle_kind::zip_deflated: return "zip_deflated";
    case bundle_kind::zip_stored: return "zip_stored";
    case bundle_kind::zip64: return "zip64";
    case bundle_kind::zip_encrypted: return "zip_encrypted";
    case bundle_kind::seven_zip: return "seven_zip";
    case bundle_kind::tar: return "tar";
    case bundle_kind::tar_gzip: return "tar_gzip";
    case bundle_kind::tar_xz: return "tar_xz";
  }
  return "?";
}

// The lambda may hold `members` by reference because it is called only before this returns; each
// call copies one member.
std::string make_bundle(bundle_kind kind,
                        const std::vector<BundleMember>& members) {
  return make_bundle(kind, members.size(),
                     [&members](size_t i) { return members[i]; });
}

// Asks `member_at` for each index once, in rising order, and drops a member before the next, so
// large bundles need not have all their members in memory together.
std::string make_bundle(bundle_kind kind, size_t count,
                        const std::function<BundleMember(size_t)>& member_at) {
  std::unique_ptr<struct archive, int (*)(struct archive*)> owner(
      archive_write_new(), archive_write_free);
  struct archive* a = owner.get();
  // The format comes first: the "zip:" options below are addressed to the zip writer, which must
  // be registered by then.
  switch (kind) {
    case bundle_kind::zip_deflated:
    case bundle_kind::zip_stored:
    case bundle_kind::zip64:
    case bundle_kind::zip_encrypted:
      check(a, archive_write_set_format_zip(a), "zip");
      break;
    case bundle_kind::seven_zip:
      check(a, archive_write_set_format_7zip(a), "7z");
      break;
    case bundle_kind::tar:
    case bundle_kind::tar_gzip:
    case bundle_kind::tar_xz:
      check(a, archive_write_set_format_pax_restricted(a), "tar");
      break;
  }
  // Only tar needs an outer filter; zip and 7z compress inside their own format.
  if (kind == bundle_kind::tar_gzip)
    check(a, archive_write_add_filter_gzip(a), "gzip");
  if (kind == bundle_kind::tar_xz)
    check(a, archive_write_add_filter_xz(a), "xz");
  if (kind == bundle_kind::zip_stored)
    check(a, archive_write_set_options(a, "zip:compression=store"), "store");
  if (kind == bundle_kind::zip64)
    check(a, archive_write_set_options(a, "zip:zip64"), "zip64");
  // read_bundle sets no passphrase, so encrypted data ends there in `error`.
  if (kind == bundle_kind::zip_encrypted) {
    check(a, archive_write_set_options(a, "zip:encryption=zipcrypt"),
          "encryption");
    check(a, archive_write_set_passphrase(a, "secret"), "passphrase");
  }
  // No padding to a block: the bundle ends where its format does.
  check(a, archive_write_set_bytes_in_last_block(a, 1), "block");
  std::string out;
  check(a, archive_write_open(a, &out, nullptr, append, nullptr), "open");
  for (size_t i = 0; i < count; ++i) {
    const BundleMember m = member_at(i);
    std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> e(
        archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), m.name.c_str());
    archive_entry_set_perm(e.get(), 0644);
    // A fixed time, so that the members' times do not follow the clock.
    archive_entry_set_mtime(e.get(), 1767225600, 0);
    uint64_t size = 0;
    switch (m.kind) {
      case BundleMember::type::file:
        archive_entry_set_filetype(e.get(), AE_IFREG);
        // A file is its `data` followed by `zeros` null bytes: 3 bytes and 70000 zeros make 70003.
        // Other kinds keep size 0 and get no data below.
        size = m.data.size() + m.zeros;
        break;
      case BundleMember::type::directory:
        archive_entry_set_filetype(e.get(), AE_IFDIR);
        archive_entry_set_perm(e.get(), 0755);
        break;
      case BundleMember::type::symbolic_link:
        archive_entry_set_filetype(e.get(), AE_IFLNK);
        archive_entry_set_symlink(e.get(), m.target.c_str());
        break;
      case BundleMember::type::hard_link:
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_hardlink(e.get(), m.target.c_str());
        break;
    }
    // The size goes into the entry before its header is written, and the data written after must
    // add up to it.
    archive_entry_set_size(e.get(), static_cast<la_int64_t>(size));
    check(a, archive_write_header(a, e.get()), "header");
    if (m.kind != BundleMember::type::file) continue;
    // The return value is a byte count, not a status, so a short or failed write is passed to
    // check as ARCHIVE_FATAL to make it throw.
    if (!m.data.empty() &&
        archive_write_data(a, m.data.data(), m.data.size()) !=
            static_cast<la_ssize_t>(m.data.size()))
      check(a, ARCHIVE_FATAL, "data");
    static const std::string zero_block(64 * 1024, '\0');
    // One shared block serves any length: 70000 zeros go out as 65536, then 4464.
    for (uint64_t left = m.zeros; left > 0;) {
      size_t n = left < zero_block.size() ? static_cast<size_t>(left)
                                          : zero_block.size();
      if (archive_write_data(a, zero_block.data(), n) !=
          static_cast<la_ssize_t>(n))
        check(a, ARCHIVE_FATAL, "zeros");
      left -= n;
    }
  }
  // Closing writes what the format keeps for the end, such as zip's central directory, so `out` is
  // a whole bundle only after this.
  check(a, archive_write_close(a), "close");
  return out;
}

// Failures are returned, not thrown: `error` says why, and `members` keeps those read completely
// before it.
ReadBundle read_bundle(const std::string& bytes) {
  ReadBundle r;
  std::unique_ptr<struct archive, int (*)(struct archive*)> owner(
      archive_read_new(), archive_read_free);
  struct archive* a = owner.get();
  archive_read_support_format_all(a);
  archive_read_support_filter_all(a);
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
    r.error = archive_error_string(a) ? archive_error_string(a) : "open";
    return r;
  }
  for (;;) {
    struct archive_entry* e = nullptr;
    int h = archive_read_next_header(a, &e);
    if (h == ARCHIVE_EOF) break;
    // A header with a warning is still usable; any other result ends the reading.
    if (h != ARCHIVE_OK && h != ARCHIVE_WARN) {
      r.error = archive_error_string(a) ? archive_error_string(a) : "header";
      return r;
    }
    BundleMember m;
    const char* name = archive_entry_pathname(e);
    m.name = name ? name : "";
    // Asked before the file type, since a hard link can carry the type of a regular file, as
    // make_bundle writes it.
    if (archive_entry_hardlink(e)) {
      m.kind = BundleMember::type::hard_link;
      m.target = archive_entry_hardlink(e);
    } else if (archive_entry_filetype(e) == AE_IFLNK) {
      m.kind = BundleMember::type::symbolic_link;
      const char* t = archive_entry_symlink(e);
      m.target = t ? t : "";
    } else if (archive_entry_filetype(e) == AE_IFDIR) {
      m.kind = BundleMember::type::directory;
    }
    char block[64 * 1024];
    for (;;) {
      la_ssize_t n = archive_read_data(a, block, sizeof block);
      if (n == 0) break;
      // Returning here leaves out the member whose data broke off.
      if (n < 0) {
        r.error = archive_error_string(a) ? archive_error_string(a) : "data";
        return r;
      }
      // Zeros come back as plain bytes in `data`; the `zeros` count is not restored.
      m.data.append(block, static_cast<size_t>(n));
    }
    r.members.push_back(std::move(m));
  }
  // Reached only through ARCHIVE_EOF, after every member was read to its end.
  r.ok = true;
  return r;
}

}  // namespace vyx::testing
