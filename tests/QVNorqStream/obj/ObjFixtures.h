// Small OBJ and MTL files written by the tests into a fresh folder.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "qv/foundation/Path.h"
#include "qv/foundation/WString.h"

namespace obj_test {

// A 1x1 PNG file, RGB or RGBA (colour type 2 or 6), its pixel data in a
// stored deflate block, so texture fixtures decode without an encoder.
inline std::string TinyPng(bool alpha) {
  // CRC-32 taken bit by bit: 0u - (c & 1u) is all ones when the low bit is set and zero otherwise,
  // so the polynomial is mixed in without a branch.
  auto crc = [](const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  // The length field counts the data alone, while the checksum covers the type and the data.
  auto chunk = [&](const char* type, const std::string& data) {
    const std::string body = std::string(type, 4) + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc(body));
  };
  // The leading zero is the row's filter byte. The explicit length is needed because a plain
  // literal would end at that zero.
  const std::string raw = alpha ? std::string("\0\x10\x20\x30\x80", 5) : std::string("\0\x10\x20\x30", 4);
  std::uint32_t a = 1, b = 0;
  for (unsigned char ch : raw) {
    a = (a + ch) % 65521u;
    b = (b + a) % 65521u;
  }
  const auto n = static_cast<std::uint16_t>(raw.size());
  // One final stored block: length and its complement go low byte first, 04 00 FB FF for RGB, but
  // the Adler-32 sum after the pixels goes high byte first.
  const std::string zlib = std::string("\x78\x01\x01", 3) + char(n & 0xFF) + char(n >> 8) + char(~n & 0xFF) +
                           char((~n >> 8) & 0xFF) + raw + be32((b << 16) | a);
  const std::string header = be32(1) + be32(1) + std::string{char(8), char(alpha ? 6 : 2), 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", "");
}

class TempFolder {
 public:
  explicit TempFolder(const std::string& name) {
    // The process id keeps parallel runs apart; within one process each live folder needs its own
    // name.
    m_path = std::filesystem::temp_directory_path() / ("qv-obj-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() { std::filesystem::remove_all(m_path); }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = m_path / name;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  QV::WString Wide(const std::string& name) const { return QV::FromNativePath((m_path / name).string()); }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace obj_test
