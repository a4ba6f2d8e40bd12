/*
 * Turns codeword tables into binary trees held in one flat array. Decoding walks a tree from its
 * root, one bit per step, until it meets a leaf. The spectral and scale factor trees are built
 * together on the first request for either and then shared read-only.
 */
#include "AacBits.h"

#include "AacTables.h"

namespace QV::Aac {

bool CHuffmanTree::Build(const std::uint32_t* codes, const std::uint8_t* lengths, int count) {
  Nodes.assign(2, 0);
  for (int symbol = 0; symbol < count; ++symbol) {
    const int length = lengths[symbol];
    if (length <= 0 || length > 32) return false;
    std::size_t node = 0;
    for (int i = length - 1; i >= 0; --i) {
      const std::size_t slot = 2 * node + ((codes[symbol] >> i) & 1u);
      if (i == 0) {
        // A taken slot means a duplicate codeword, or one that is a prefix of a longer code
        // already stored.
        if (Nodes[slot] != 0) return false;
        Nodes[slot] = -(symbol + 1);
        break;
      }
      if (Nodes[slot] < 0) return false;
      if (Nodes[slot] == 0) {
        // Indices count from the root at 0, so a child is never 0. Code 10 for symbol 3 puts 1 in
        // slot 1 and -4 in slot 2.
        Nodes[slot] = static_cast<std::int32_t>(Nodes.size() / 2);
        Nodes.push_back(0);
        Nodes.push_back(0);
      }
      node = static_cast<std::size_t>(Nodes[slot]);
    }
  }
  return true;
}

bool CHuffmanTree::Build16(const std::uint16_t* codes, const std::uint8_t* lengths, int count) {
  std::vector<std::uint32_t> wide(codes, codes + count);
  return Build(wide.data(), lengths, count);
}

int CHuffmanTree::Decode(CBitReader& reader) const {
  std::size_t node = 0;
  for (int depth = 0; depth < 32; ++depth) {
    const std::int32_t next = Nodes[2 * node + reader.Bit()];
    if (reader.Failed() || next == 0) return -1;
    if (next < 0) return -next - 1;
    node = static_cast<std::size_t>(next);
  }
  return -1;
}

namespace {

struct Trees {
  CHuffmanTree Spectral[12];
  CHuffmanTree Scale;
  Trees() {
    for (int b = 1; b <= 11; ++b) {
      const SpectralBook& book = Book(b);
      Spectral[b].Build16(book.Codes, book.Lengths, book.Count);
    }
    Scale.Build(ScaleFactorCodes(), ScaleFactorLengths(), 121);
  }
};

const Trees& AllTrees() {
  static const Trees trees;
  return trees;
}

}  // namespace

const CHuffmanTree& SpectralTree(int book) { return AllTrees().Spectral[book]; }
const CHuffmanTree& ScaleFactorTree() { return AllTrees().Scale; }

}  // namespace QV::Aac
