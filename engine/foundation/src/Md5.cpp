// MD5 (RFC 1321): the plain context and the stream digest share one
// compression function.
#include <cstring>

#include "qv/foundation/Md5.h"
#include "qv/foundation/StreamDigest.h"

namespace QV {
namespace {

// Starting state shared by Md5Init and StreamDigest::Reset, so the same bytes give the same digest
// through either interface.
constexpr std::uint32_t kInit[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

constexpr std::uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Left-rotation amounts indexed by step, one row of sixteen per round. They run from 4 to 23,
// which keeps both shifts in Rotl below the width of a 32-bit word.
constexpr int kS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

inline std::uint32_t Rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// Folds one block of exactly 64 bytes into state. It keeps nothing between calls, so callers do
// their own buffering and may pass a pointer straight into the input.
void Compress(std::uint32_t state[4], const std::uint8_t* block) {
  std::uint32_t w[16];
  // Words are built byte by byte, low byte first, so the result depends on neither the host's byte
  // order nor the block's alignment: bytes 01 02 03 04 give 0x04030201.
  for (int i = 0; i < 16; ++i)
    w[i] = static_cast<std::uint32_t>(block[i * 4]) | (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8) |
           (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    // Each round of sixteen steps has its own mixing function and its own walk through the message
    // words. In the second round g starts 1, 6, 11, 0, since i = 16 gives 81 % 16 = 1 and i = 17
    // gives 86 % 16 = 6.
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The order of these assignments matters: d is saved before it is overwritten, and b is
    // updated after its old value has moved to c, while a still holds the value of the previous
    // step.
    const std::uint32_t tmp = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kK[i] + w[g], kS[i]);
    a = tmp;
  }
  // The working copies are added to the old state rather than replacing it, which chains this
  // block to the ones before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// Writes each word low byte first, the same order in which Compress reads its input.
void StoreState(const std::uint32_t state[4], std::uint8_t out[16]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i * 4 + j] = static_cast<std::uint8_t>(state[i] >> (8 * j));
}

// Needs room for 33 characters in out: two lower-case digits per byte, high half first, then the
// terminator.
void ToHex(const std::uint8_t digest[16], char* out) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[32] = 0;
}

}  // namespace

void Md5Init(Md5Context& ctx) {
  std::memcpy(ctx.state, kInit, sizeof kInit);
  ctx.count[0] = ctx.count[1] = 0;
  std::memset(ctx.block, 0, sizeof ctx.block);
}

void Md5Update(Md5Context& ctx, const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // count holds the message length in bytes, low word first, so its low six bits are also the
  // number of bytes waiting in block. This must be read before the count is advanced.
  std::size_t fill = ctx.count[0] & 63;
  const std::uint64_t total = ((static_cast<std::uint64_t>(ctx.count[1]) << 32) | ctx.count[0]) + length;
  ctx.count[0] = static_cast<std::uint32_t>(total);
  ctx.count[1] = static_cast<std::uint32_t>(total >> 32);
  // A partly filled block is completed first. With 60 bytes waiting and 10 arriving, 4 fill the
  // block, it is compressed, and the other 6 end up at the start of block.
  if (fill) {
    const std::size_t take = length < 64 - fill ? length : 64 - fill;
    std::memcpy(ctx.block + fill, p, take);
    fill += take;
    p += take;
    length -= take;
    if (fill < 64) return;
    Compress(ctx.state, ctx.block);
  }
  // Whole blocks are compressed straight from the caller's memory without passing through
  // ctx.block.
  while (length >= 64) {
    Compress(ctx.state, p);
    p += 64;
    length -= 64;
  }
  if (length) std::memcpy(ctx.block, p, length);
}

// Pads the message, writes the digest and leaves the context altered, so Md5Init has to run before
// the context takes another message.
void Md5Final(Md5Context& ctx, std::uint8_t out[16]) {
  // The trailer carries the length in bits, hence the shift by 3. It is taken from count, which
  // the padding below does not touch.
  const std::uint64_t bits = ((static_cast<std::uint64_t>(ctx.count[1]) << 32) | ctx.count[0]) << 3;
  std::size_t fill = ctx.count[0] & 63;
  ctx.block[fill++] = 0x80;
  // The length needs the last 8 bytes of a block. A 55-byte message fits with its 0x80 marker in
  // one block; at 56 bytes fill becomes 57, so this block is zero-filled and compressed and the
  // length goes into a second one.
  if (fill > 56) {
    std::memset(ctx.block + fill, 0, 64 - fill);
    Compress(ctx.state, ctx.block);
    fill = 0;
  }
  std::memset(ctx.block + fill, 0, 56 - fill);
  for (int i = 0; i < 8; ++i) ctx.block[56 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  Compress(ctx.state, ctx.block);
  StoreState(ctx.state, out);
}

std::string DigestToHex(const std::uint8_t digest[16]) {
  char text[33];
  ToHex(digest, text);
  return std::string(text, 32);
}

std::string Md5Hex(const void* data, std::size_t length) {
  Md5Context ctx;
  Md5Init(ctx);
  Md5Update(ctx, data, length);
  std::uint8_t digest[16];
  Md5Final(ctx, digest);
  return DigestToHex(digest);
}

// ---- StreamDigest ----

void StreamDigest::Reset() {
  std::memcpy(m_state, kInit, sizeof kInit);
  std::memset(m_block, 0, sizeof m_block);
  m_fill = 0;
  m_bits = 0;
  std::memset(m_digest, 0, sizeof m_digest);
  std::memset(m_text, 0, sizeof m_text);
  m_finished = false;
}

void StreamDigest::Transform(const std::uint8_t* block) { Compress(m_state, block); }

void StreamDigest::Update(const void* data, std::size_t length) {
  m_finished = false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Counts bits, where Md5Context counts bytes. Padding sent through here is counted too, which is
  // why Finish takes its copy of m_bits first.
  m_bits += static_cast<std::uint64_t>(length) << 3;
  while (length) {
    const std::size_t take = length < static_cast<std::size_t>(64 - m_fill) ? length : 64 - m_fill;
    // Full blocks bypass the buffer only while it is empty; otherwise bytes would be hashed out of
    // order.
    if (m_fill == 0 && length >= 64) {
      Transform(p);
      p += 64;
      length -= 64;
      continue;
    }
    std::memcpy(m_block + m_fill, p, take);
    m_fill += static_cast<std::int32_t>(take);
    p += take;
    length -= take;
    if (m_fill == 64) {
      Transform(m_block);
      m_fill = 0;
    }
  }
}

void StreamDigest::Finish() {
  // A repeated call keeps the digest and text already made instead of padding a second time.
  if (m_finished) return;
  const std::uint64_t bits = m_bits;
  static const std::uint8_t kPad[64] = {0x80};
  // Brings the fill to 56 modulo 64, adding at least one byte for the marker: a fill of 55 needs 1
  // byte, a fill of 56 needs 64, which is the full size of kPad.
  const std::size_t padLen = m_fill < 56 ? 56 - m_fill : 120 - m_fill;
  Update(kPad, padLen);
  std::uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  // These 8 bytes complete the block, so Update runs the last Transform before the state is
  // stored.
  Update(len, 8);
  StoreState(m_state, m_digest);
  ToHex(m_digest, m_text);
  // Set last, because both Update calls above clear it.
  m_finished = true;
}

}  // namespace QV
