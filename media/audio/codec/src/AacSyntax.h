// Bitstream syntax shared by the AAC decoder and encoder: element ids,
// codebook numbers, window layouts, TNS and program configurations.
#pragma once

#include "AacBits.h"
#include "AacTables.h"
#include "qv/aac/AacCodec.h"

namespace QV::Aac {

enum ElementId { kSce = 0, kCpe = 1, kCce = 2, kLfe = 3, kDse = 4, kPce = 5, kFil = 6, kEnd = 7 };
enum WindowSequence { kOnlyLong = 0, kLongStart = 1, kEightShort = 2, kLongStop = 3 };

inline constexpr int kZeroBook = 0;
inline constexpr int kEscapeBook = 11;
inline constexpr int kReservedBook = 12;
inline constexpr int kNoiseBook = 13;
inline constexpr int kIntensityBook2 = 14;  // out of phase
inline constexpr int kIntensityBook = 15;   // in phase
inline constexpr int kMaxBands = 64;
inline constexpr int kMaxTnsOrder = 12;

struct IcsInfo {
  int WindowSequence = kOnlyLong;
  int WindowShape = 0;
  int MaxSfb = 0;
  int GroupCount = 1;
  int GroupLength[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  bool Short() const { return WindowSequence == kEightShort; }
  int WindowCount() const { return Short() ? 8 : 1; }
};

Status ReadIcsInfo(CBitReader& r, IcsInfo& info, int rateIndex);

struct TnsFilter {
  int Length = 0;
  int Order = 0;
  int Direction = 0;
  int Compress = 0;
  int Coef[kMaxTnsOrder] = {};
};

struct TnsData {
  int FilterCount[8] = {};
  int CoefResolution[8] = {};
  TnsFilter Filters[8][3];
};

Status ReadTnsData(CBitReader& r, const IcsInfo& info, TnsData& tns);
// The all-pole filter of a TNS filter: lpc[1..Order] (lpc[0] = 1).
void TnsLpc(const TnsFilter& filter, int coefResolution, float* lpc);

struct ProgramConfig {
  int ObjectType = 0;
  int RateIndex = 0;
  int Channels = 0;  // front, side and back channels with the LFE channels
};

Status ReadProgramConfig(CBitReader& r, ProgramConfig& pce);

// The values of one codeword: 4 or 2 of them, magnitudes only for the
// unsigned books.
void UnpackSymbol(const SpectralBook& book, int symbol, int* values);

}  // namespace QV::Aac
