// MD5 with the standard initial words, so that md5sum of the covered bytes
// gives the stored digest text.
#include <cstring>

#include "qv/persistence/Stream.h"

namespace QV {
namespace {

// Indexed by step number in Transform, so changing the order or a single value changes every
// digest.
constexpr std::uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                        14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// The count must stay within 1 to 31, since a shift by 32 is undefined; kS only holds 4 to 23.
std::uint32_t Rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

void Transform(std::uint32_t st[4], const std::uint8_t* block) {
  std::uint32_t m[16];
  // Words are assembled byte by byte, low byte first, so the result depends on neither the host's
  // byte order nor the alignment of block.
  for (int i = 0; i < 16; ++i)
    m[i] = std::uint32_t(block[i * 4]) | std::uint32_t(block[i * 4 + 1]) << 8 | std::uint32_t(block[i * 4 + 2]) << 16 |
           std::uint32_t(block[i * 4 + 3]) << 24;
  std::uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    if (i < 16) { f = (b & c) | (~b & d); g = i; }
    else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
    else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
    else { f = c ^ (b | ~d); g = (7 * i) % 16; }
    // The old d is held back because the next three lines shift the registers along; b is computed
    // last, while a still has its old value.
    const std::uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kK[i] + m[g], kS[i]);
    a = t;
  }
  st[0] += a; st[1] += b; st[2] += c; st[3] += d;
}

}  // namespace

void CStreamDigest::Reset() {
  State[0] = 0x67452301; State[1] = 0xefcdab89; State[2] = 0x98badcfe; State[3] = 0x10325476;
  Length = 0;
}

// Length % 64 doubles as the fill level of Block, so no separate counter is kept. With 60 bytes
// pending and 100 arriving, 4 complete the block, 64 are hashed straight from the input and 32
// stay in Block, matching 160 % 64.
void CStreamDigest::Update(const void* data, std::uint64_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint64_t used = Length % 64;
  Length += size;
  if (used) {
    const std::uint64_t take = std::min<std::uint64_t>(64 - used, size);
    std::memcpy(Block + used, p, take);
    p += take; size -= take; used += take;
    // Still short of a full block, so all input has been consumed.
    if (used < 64) return;
    Transform(State, Block);
  }
  while (size >= 64) { Transform(State, p); p += 64; size -= 64; }
  if (size) std::memcpy(Block, p, size);
}

std::string CStreamDigest::FinishText() {
  // Taken before padding, because Update adds the padding to Length as well.
  const std::uint64_t bits = Length * 8;
  std::uint8_t pad[72] = {0x80};
  const std::uint64_t used = Length % 64;
  // Padding stops 8 bytes short of a block boundary, leaving room for the length. With 3 bytes
  // pending it is 53; with 60 it is 60, running into a second block. It is at least 1, so the 0x80
  // marker always goes in.
  const std::uint64_t padLen = used < 56 ? 56 - used : 120 - used;
  Update(pad, padLen);
  std::uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  Update(len, 8);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (std::uint32_t w : State)
    for (int i = 0; i < 4; ++i) {
      // Low byte first: a word 0x67452301 prints as 01234567.
      const std::uint8_t b = static_cast<std::uint8_t>(w >> (8 * i));
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  Reset();
  return out;
}

}  // namespace QV
