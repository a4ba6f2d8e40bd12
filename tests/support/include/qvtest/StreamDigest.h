// Patching saved stream bytes in a test or a fuzz target: finding a run of
// bytes, and stamping the objects body's digest again after a change, so
// that the reader goes past its digest check to the records themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qv/foundation/Md5.h"

namespace qvtest {

// The offset of the first run of n bytes equal to pattern, or SIZE_MAX.
inline std::size_t FindBytes(const std::vector<std::uint8_t>& bytes, const void* pattern, std::size_t n) {
  for (std::size_t i = 0; i + n <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], pattern, n) == 0) return i;
  return SIZE_MAX;
}

// Stamps the digest over the objects body (the bytes after the last section
// size up to the 32-byte digest at the end) again. False, with the bytes
// untouched, where the header does not walk: too short, no digest flag, or
// a section running past the end.
inline bool RestampStreamDigest(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 21 + 32 || bytes[15] != 0 || bytes[16] == 0) return false;
  auto u32 = [&](std::size_t at, std::uint32_t& out) {
    if (at > bytes.size() || bytes.size() - at < 4) return false;
    std::memcpy(&out, &bytes[at], 4);
    return true;
  };
  std::uint32_t t = 0;
  if (!u32(17, t)) return false;
  std::size_t pos = 21 + std::size_t(t);
  for (int section = 0; section < 3; ++section) {
    std::uint32_t length = 0;
    if (!u32(pos, length)) return false;
    pos += 4 + std::size_t(length);
  }
  pos += 8 + 4;  // data version, objects section size
  if (pos > bytes.size() || bytes.size() - pos < 32) return false;
  const std::string digest = QV::Md5Hex(bytes.data() + pos, bytes.size() - 32 - pos);
  if (digest.size() != 32) return false;
  std::memcpy(bytes.data() + bytes.size() - 32, digest.data(), 32);
  return true;
}

}  // namespace qvtest
