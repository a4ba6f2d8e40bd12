/*
 * Parses AAC side information from a bit reader and turns decoded indices into numbers a filter or
 * spectrum can use. ReadIcsInfo must run before ReadTnsData, whose field widths and window count
 * come from the IcsInfo; TnsLpc then takes one filter with its window's resolution. The readers
 * test Failed() only at the end, so a struct can be partly filled when BadData is returned.
 */
#include "AacSyntax.h"

#include <cmath>
#include <numbers>

namespace QV::Aac {

Status ReadIcsInfo(CBitReader& r, IcsInfo& info, int rateIndex) {
  r.Bit();  // reserved
  info.WindowSequence = static_cast<int>(r.Read(2));
  info.WindowShape = static_cast<int>(r.Bit());
  if (info.Short()) {
    info.MaxSfb = static_cast<int>(r.Read(4));
    info.GroupCount = 1;
    info.GroupLength[0] = 1;
    // One bit per window after the first: 1 joins the current group, 0 starts a new one. Bits
    // 0,1,1,0,1,1,1 give lengths 1,3,4; the lengths sum to 8.
    for (int i = 0; i < 7; ++i) {
      if (r.Bit()) {
        ++info.GroupLength[info.GroupCount - 1];
      } else {
        info.GroupLength[info.GroupCount++] = 1;
      }
    }
    if (info.MaxSfb > ShortBands(rateIndex).Count) return Status::BadData;
  } else {
    info.MaxSfb = static_cast<int>(r.Read(6));
    info.GroupCount = 1;
    info.GroupLength[0] = 1;
    if (r.Bit()) return Status::BadData;  // prediction is not part of LC
    if (info.MaxSfb > LongBands(rateIndex).Count) return Status::BadData;
  }
  return r.Failed() ? Status::BadData : Status::Ok;
}

Status ReadTnsData(CBitReader& r, const IcsInfo& info, TnsData& tns) {
  const bool isShort = info.Short();
  for (int w = 0; w < info.WindowCount(); ++w) {
    tns.FilterCount[w] = static_cast<int>(r.Read(isShort ? 1 : 2));
    if (tns.FilterCount[w] == 0) continue;
    tns.CoefResolution[w] = static_cast<int>(r.Bit());
    for (int f = 0; f < tns.FilterCount[w]; ++f) {
      TnsFilter& filter = tns.Filters[w][f];
      filter.Length = static_cast<int>(r.Read(isShort ? 4 : 6));
      filter.Order = static_cast<int>(r.Read(isShort ? 3 : 5));
      // Must precede the coefficient loop: the 5-bit field reaches 31, but Coef holds 12 entries.
      if (filter.Order > (isShort ? 7 : kMaxTnsOrder)) return Status::BadData;
      if (filter.Order == 0) continue;
      filter.Direction = static_cast<int>(r.Bit());
      filter.Compress = static_cast<int>(r.Bit());
      const int bits = tns.CoefResolution[w] + 3 - filter.Compress;
      for (int i = 0; i < filter.Order; ++i) {
        int v = static_cast<int>(r.Read(bits));
        // Sign-extends the 2 to 4 bit field: with 3 bits, 5 becomes -3.
        if (v >= (1 << (bits - 1))) v -= 1 << bits;
        filter.Coef[i] = v;
      }
    }
  }
  return r.Failed() ? Status::BadData : Status::Ok;
}

void TnsLpc(const TnsFilter& filter, int coefResolution, float* lpc) {
  const double half = std::numbers::pi / 2.0;
  const int resBits = coefResolution + 3;
  // Separate scales for the two signs keep every |k| below 1, so the all-pole filter stays stable.
  // At 4 bits, 7 gives sin(84°) and -8 about sin(-84.7°). Compress plays no part here, as it
  // narrows the field and not the step.
  const double iqfac = ((1 << (resBits - 1)) - 0.5) / half;
  const double iqfacM = ((1 << (resBits - 1)) + 0.5) / half;
  double k[kMaxTnsOrder];
  for (int i = 0; i < filter.Order; ++i) {
    const int c = filter.Coef[i];
    k[i] = std::sin(c / (c >= 0 ? iqfac : iqfacM));
  }
  double a[kMaxTnsOrder + 1] = {1.0};
  for (int m = 1; m <= filter.Order; ++m) {
    double b[kMaxTnsOrder + 1];
    // Step-up from reflection to direct coefficients. Both a[i] and a[m - i] must be the old
    // values, hence the copy in b. k = 0.5, 0.2 ends as 1, 0.6, 0.2.
    for (int i = 1; i < m; ++i) b[i] = a[i] + k[m - 1] * a[m - i];
    for (int i = 1; i < m; ++i) a[i] = b[i];
    a[m] = k[m - 1];
  }
  for (int i = 0; i <= filter.Order; ++i) lpc[i] = static_cast<float>(a[i]);
}

Status ReadProgramConfig(CBitReader& r, ProgramConfig& pce) {
  r.Read(4);
  pce.ObjectType = static_cast<int>(r.Read(2));
  pce.RateIndex = static_cast<int>(r.Read(4));
  const int front = static_cast<int>(r.Read(4));
  const int side = static_cast<int>(r.Read(4));
  const int back = static_cast<int>(r.Read(4));
  const int lfe = static_cast<int>(r.Read(2));
  const int assoc = static_cast<int>(r.Read(3));
  const int cc = static_cast<int>(r.Read(4));
  if (r.Bit()) r.Read(4);
  if (r.Bit()) r.Read(4);
  if (r.Bit()) r.Read(3);
  int channels = 0;
  for (int i = 0; i < front + side + back; ++i) {
    // A set bit marks a channel pair; the 4 bits after it are the element's tag.
    channels += r.Bit() ? 2 : 1;
    r.Read(4);
  }
  channels += lfe;
  r.Skip(static_cast<std::size_t>(lfe) * 4 + static_cast<std::size_t>(assoc) * 4 + static_cast<std::size_t>(cc) * 5);
  // The comment's length byte starts on a byte boundary, so aligning has to come first.
  r.ByteAlign();
  const int comment = static_cast<int>(r.Read(8));
  r.Skip(static_cast<std::size_t>(comment) * 8);
  pce.Channels = channels;
  if (r.Failed()) return Status::BadData;
  // The 4-bit index can reach 15, past the 12 known rates.
  return pce.RateIndex < kSampleRateCount ? Status::Ok : Status::BadData;
}

void UnpackSymbol(const SpectralBook& book, int symbol, int* values) {
  if (book.Dimension == 4) {
    const int offset = book.Signed ? 1 : 0;
    // The symbol is a four-digit base-3 number, first value most significant: signed, 0 gives four
    // times -1 and 40 gives four zeros.
    values[0] = symbol / 27 - offset;
    values[1] = (symbol / 9) % 3 - offset;
    values[2] = (symbol / 3) % 3 - offset;
    values[3] = symbol % 3 - offset;
  } else {
    // With MaxValue 16 unsigned, the base is 17 and symbol 35 gives 2 and 1. An escape stays a
    // plain 16 here.
    const int mod = book.Signed ? 2 * book.MaxValue + 1 : book.MaxValue + 1;
    const int offset = book.Signed ? book.MaxValue : 0;
    values[0] = symbol / mod - offset;
    values[1] = symbol % mod - offset;
  }
}

}  // namespace QV::Aac
