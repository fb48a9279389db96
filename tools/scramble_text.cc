// scramble-text: copies a packet with some of its message bytes replaced by
// bytes that the line scan and the checks react to (blanks, digits, the
// separators of addresses, CR, LF, ^A, high bytes), for the differential
// check of two builds on hostile text. Bytes 00 and 02 are neither replaced
// nor written, so every message keeps its bounds and the packet stays
// readable as far as it was; the 58-byte packet header is left alone.
//
//   scramble-text IN OUT PER_MILLE SEED
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/random.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: scramble-text IN OUT PER_MILLE SEED\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) return 1;
  std::vector<unsigned char> bytes;
  for (int c; (c = std::fgetc(in)) != EOF;)
    bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(in);
  const unsigned per_mille = static_cast<unsigned>(std::atoi(argv[3]));
  vyx::tools::Random r{std::strtoull(argv[4], nullptr, 10)};
  static const unsigned char telling[] = {
      ' ', ' ', '\t', '/', '/', ':', '.', '@', '(', ')', '\r', '\r', '\n',
      0x01, 0x8D, 'S', '*', '#', '0', '1', '5', '9', '9', 0x7F, 0x1A, 0xFF};
  for (size_t i = 58; i < bytes.size(); ++i) {
    if (bytes[i] == 0 || bytes[i] == 2 || r.below(1000) >= per_mille) continue;
    unsigned char c;
    do {
      c = r.below(3) ? r.pick(telling) : static_cast<unsigned char>(r.below(256));
    } while (c == 0 || c == 2);
    bytes[i] = c;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0)
    return 1;
  return 0;
}
