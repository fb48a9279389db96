// packed_header_bytes: the declaration of a 7z archive's packed header,
// read as the format lays it out: a signature header of 32 bytes that
// says where the next header is and how long, which, where it is packed,
// begins with kEncodedHeader and the streams' information; of that, the
// unpacked sizes of the folders' output streams are added up.
#include "vyx/bundle/packed_header.h"

#include <cstring>
#include <vector>

#include "common/env.h"
#include "common/little_endian.h"

namespace vyx::bundle {
namespace {

constexpr unsigned char signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t signature_header_size = 32;
// The start of the next header read at the most: what is looked for sits
// at its very start.
constexpr size_t looked_at = 64 * 1024;
// Numbers of things read at the most; more is no archive to look into.
constexpr uint64_t max_items = 1024;

enum : uint8_t {
  k_end = 0x00,
  k_pack_info = 0x06,
  k_unpack_info = 0x07,
  k_size = 0x09,
  k_crc = 0x0A,
  k_folder = 0x0B,
  k_coders_unpack_size = 0x0C,
  k_encoded_header = 0x17,
};

// The bytes of the next header, read in order; any read past their end
// fails the cursor, and every later read with it.
class cursor {
 public:
  cursor(const unsigned char* data, size_t n) : data_(data), n_(n) {}
  bool ok() const { return ok_; }
  uint8_t byte() {
    if (at_ >= n_) {
      ok_ = false;
      return 0;
    }
    return data_[at_++];
  }
  void skip(uint64_t n) {
    if (n > n_ - at_) {
      ok_ = false;
      at_ = n_;
      return;
    }
    at_ += static_cast<size_t>(n);
  }
  // The format's number: the first byte's leading one bits say how many
  // bytes follow, its other bits are the highest.
  uint64_t number() {
    const uint8_t first = byte();
    uint8_t mask = 0x80;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        const uint64_t high = first & (mask - 1u);
        return value + (high << (8 * i));
      }
      value |= uint64_t{byte()} << (8 * i);
      mask = static_cast<uint8_t>(mask >> 1);
    }
    return value;
  }
  // A count that must be small.
  uint64_t count() {
    uint64_t n = number();
    if (n > max_items) ok_ = false;
    return ok_ ? n : 0;
  }

 private:
  const unsigned char* data_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Digests of `n` items: whether all are there, else a bit for each, then
// four bytes for each that is.
void skip_digests(cursor& c, uint64_t n) {
  uint64_t defined = n;
  if (c.byte() == 0) {
    defined = 0;
    uint8_t bits = 0;
    for (uint64_t i = 0; i < n; ++i) {
      if (i % 8 == 0) bits = c.byte();
      if (bits & (0x80 >> (i % 8))) ++defined;
    }
  }
  c.skip(defined * 4);
}

// Past the packed streams' information, which `id` begins; false where it
// cannot be made out. `id` becomes the byte after it.
bool skip_pack_info(cursor& c, uint8_t& id) {
  c.number();  // where the packed streams begin
  const uint64_t streams = c.count();
  for (id = c.byte(); c.ok() && id != k_end; id = c.byte()) {
    if (id == k_size) {
      for (uint64_t i = 0; i < streams; ++i) c.number();
    } else if (id == k_crc) {
      skip_digests(c, streams);
    } else {
      return false;
    }
  }
  id = c.byte();
  return true;
}

// One folder: its coders read and its bindings and packed streams passed;
// adds its outputs. False where it cannot be made out.
bool folder_outputs(cursor& c, uint64_t& outputs) {
  const uint64_t coders = c.count();
  uint64_t ins = 0, outs = 0;
  for (uint64_t k = 0; k < coders && c.ok(); ++k) {
    const uint8_t flags = c.byte();
    c.skip(flags & 0x0F);  // the method's id
    if (flags & 0x10) {
      ins += c.count();
      outs += c.count();
    } else {
      ++ins;
      ++outs;
    }
    if (flags & 0x20) c.skip(c.number());  // its properties
  }
  if (outs == 0 || outs > max_items || ins > max_items) return false;
  const uint64_t bound = outs - 1;
  for (uint64_t b = 0; b < bound; ++b) {
    c.number();
    c.number();
  }
  if (ins < bound) return false;
  const uint64_t packed = ins - bound;
  if (packed > 1)
    for (uint64_t p = 0; p < packed; ++p) c.number();
  outputs += outs;
  return true;
}

// The sum of the unpacked sizes the streams' information declares; false
// where it cannot be made out.
bool declared_unpacked(cursor& c, uint64_t* total) {
  uint8_t id = c.byte();
  if (id == k_pack_info && !skip_pack_info(c, id)) return false;
  if (!c.ok() || id != k_unpack_info || c.byte() != k_folder) return false;
  const uint64_t folders = c.count();
  if (c.byte() != 0) return false;  // the folders kept elsewhere
  uint64_t outputs = 0;
  for (uint64_t f = 0; f < folders && c.ok(); ++f)
    if (!folder_outputs(c, outputs)) return false;
  if (!c.ok() || c.byte() != k_coders_unpack_size) return false;
  *total = 0;
  for (uint64_t o = 0; o < outputs && c.ok(); ++o) {
    const uint64_t size = c.number();
    *total = size > UINT64_MAX - *total ? UINT64_MAX : *total + size;
  }
  return c.ok();
}

bool read_at(File& file, uint64_t offset, unsigned char* data, size_t n,
             size_t* got, std::string* why) {
  *got = 0;
  if (!file.seek(offset, why)) return false;
  while (*got < n) {
    long r = file.read(data + *got, n - *got, why);
    if (r < 0) return false;
    if (r == 0) break;
    *got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

header_status packed_header_bytes(File& file, uint64_t* bytes,
                                  std::string* why) {
  unsigned char start[signature_header_size];
  size_t got = 0;
  header_status status = header_status::none;
  if (!read_at(file, 0, start, sizeof start, &got, why))
    return header_status::unreadable;
  if (got == sizeof start &&
      std::memcmp(start, signature, sizeof signature) == 0) {
    auto le64 = [](const unsigned char* p) {
      return uint64_t{get_le32(p)} | uint64_t{get_le32(p + 4)} << 32;
    };
    const uint64_t offset = le64(start + 12);
    const uint64_t size = le64(start + 20);
    if (size > 0 && offset < UINT64_MAX / 2) {
      std::vector<unsigned char> next(size < looked_at ? size : looked_at);
      if (!read_at(file, signature_header_size + offset, next.data(),
                   next.size(), &got, why))
        return header_status::unreadable;
      cursor c(next.data(), got);
      if (c.byte() == k_encoded_header && declared_unpacked(c, bytes))
        status = header_status::declared;
    }
  }
  if (!file.seek(0, why)) return header_status::unreadable;
  return status;
}

}  // namespace vyx::bundle
