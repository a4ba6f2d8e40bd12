// MD5 message digest (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QV {

struct Md5Context {
  std::uint32_t state[4];
  std::uint32_t count[2];  // bytes taken in: low word, high word
  std::uint8_t block[64];
};

void Md5Init(Md5Context& ctx);
void Md5Update(Md5Context& ctx, const void* data, std::size_t length);
// Pads, appends the bit length and stores A, B, C, D little-endian. The
// context must be initialised again before further use.
void Md5Final(Md5Context& ctx, std::uint8_t out[16]);

// 32 lower-case hexadecimal characters of 16 digest bytes.
std::string DigestToHex(const std::uint8_t digest[16]);
// Convenience: the hexadecimal MD5 of a block.
std::string Md5Hex(const void* data, std::size_t length);

}  // namespace QV
