// Bit reading and writing, most significant bit first, and the Huffman
// decoding trees built from the codebooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV::Aac {

// Reads past the end give zeros and mark the reader overrun, so that a
// truncated element is found by one check after it.
class CBitReader {
 public:
  CBitReader(const std::uint8_t* data, std::size_t size) : Data(data), Bits(size * 8) {}

  std::uint32_t Read(int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 1) | Bit();
    return v;
  }
  std::uint32_t Bit() {
    if (Pos >= Bits) {
      Overrun = true;
      return 0;
    }
    const std::uint32_t b = (Data[Pos >> 3] >> (7 - (Pos & 7))) & 1u;
    ++Pos;
    return b;
  }
  void Skip(std::size_t count) {
    if (count > Bits - Pos) {
      Overrun = true;
      Pos = Bits;
    } else {
      Pos += count;
    }
  }
  void ByteAlign() { Skip((8 - (Pos & 7)) & 7); }
  std::size_t Position() const { return Pos; }
  std::size_t Left() const { return Bits - Pos; }
  bool Failed() const { return Overrun; }

 private:
  const std::uint8_t* Data;
  std::size_t Bits;
  std::size_t Pos = 0;
  bool Overrun = false;
};

class CBitWriter {
 public:
  void Write(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if ((Pos & 7) == 0) Bytes.push_back(0);
      if ((value >> i) & 1u) Bytes.back() |= static_cast<std::uint8_t>(0x80u >> (Pos & 7));
      ++Pos;
    }
  }
  void ByteAlign() {
    while (Pos & 7) Write(0, 1);
  }
  std::size_t Position() const { return Pos; }
  std::vector<std::uint8_t>& Data() { return Bytes; }

 private:
  std::vector<std::uint8_t> Bytes;
  std::size_t Pos = 0;
};

// A binary tree over a prefix code: Decode answers the symbol, or -1 for
// a bit path that no codeword takes (or a reader overrun).
class CHuffmanTree {
 public:
  CHuffmanTree() = default;
  // False when the codes do not form a prefix code.
  bool Build(const std::uint32_t* codes, const std::uint8_t* lengths, int count);
  bool Build16(const std::uint16_t* codes, const std::uint8_t* lengths, int count);
  int Decode(CBitReader& reader) const;

 private:
  // Two entries per node: > 0 a child node, < 0 a leaf -(symbol + 1), 0 none.
  std::vector<std::int32_t> Nodes{0, 0};
};

// Decoding trees of the spectral books 1..11 and of the scale factors.
const CHuffmanTree& SpectralTree(int book);
const CHuffmanTree& ScaleFactorTree();

}  // namespace QV::Aac
