// Normative tables of AAC-LC (codebooks, band layouts, TNS limits).
#pragma once

#include <cstdint>

namespace QV::Aac {

// One spectral Huffman codebook (1..11), codewords in index order.
struct SpectralBook {
  int Dimension;      // values per codeword: 4 or 2
  int MaxValue;       // largest magnitude a value holds (16: escape in book 11)
  bool Signed;        // values carry their sign in the codeword
  int Count;          // codewords
  const std::uint16_t* Codes;
  const std::uint8_t* Lengths;
};

const SpectralBook& Book(int index);
// The scale-factor codebook: 121 codewords for differences -60..60.
const std::uint32_t* ScaleFactorCodes();
const std::uint8_t* ScaleFactorLengths();

inline constexpr int kSampleRateCount = 12;
extern const int kSampleRates[kSampleRateCount];

// Band starts of one window: Offsets[0..Count], Offsets[Count] the window length.
struct BandTable {
  const std::uint16_t* Offsets;
  int Count;
};

BandTable LongBands(int rateIndex);
BandTable ShortBands(int rateIndex);
int TnsMaxBands(int rateIndex, bool shortWindow);

}  // namespace QV::Aac
