/*
 * Turns AAC-LC bitstreams into 16-bit PCM, one raw data block at a time. The ADTS, ADIF and raw
 * entry points differ in how they find the rate, the channel count and the block's first bit, but
 * all end in DecodeRawBlock. There each channel element is parsed into a ChannelStream,
 * dequantized and given its stereo and TNS processing; once the whole block is read, the channels
 * are transformed and overlap-added. Overlap, window shape and noise seed carry over between
 * blocks, so blocks must be decoded in stream order.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "AacBits.h"
#include "AacDsp.h"
#include "AacSyntax.h"
#include "AacTables.h"
#include "qv/aac/AacCodec.h"

namespace QV::Aac {

namespace {

constexpr int kMaxChannels = 2;

// One channel's stream of a frame, as read from the bitstream.
struct ChannelStream {
  IcsInfo Info;
  int GlobalGain = 0;
  // Indexed by window group, then band. A frame fills only the entries below GroupCount and
  // MaxSfb; the others may hold an earlier frame's values, so loops must stay within those bounds.
  std::uint8_t BandType[8][kMaxBands]{};
  int ScaleFactor[8][kMaxBands]{};
  bool PulsePresent = false;
  int PulseCount = 0, PulseStart = 0;
  int PulseOffset[4]{}, PulseAmp[4]{};
  bool TnsPresent = false;
  TnsData Tns;
  std::array<int, 1024> Quant{};
  std::array<float, 1024> Spec{};
};

// What a channel carries to its next block: the windowed second half of the last transform, still
// to be added, and the window shape it fades out with.
struct ChannelHistory {
  std::array<float, 1024> Overlap{};
  int PreviousShape = 0;
};

// Holds i^(4/3) for 0 to 8191, the largest magnitude an escape sequence can yield; filled once, on
// first use.
const float* PowFourThirds() {
  static const std::vector<float> table = [] {
    std::vector<float> t(8192);
    for (int i = 0; i < 8192; ++i) t[i] = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
    return t;
  }();
  return table.data();
}

float Gain(int quarterSteps) { return static_cast<float>(std::exp2(0.25 * quarterSteps)); }

// Each section is a 4-bit book and a length sent in pieces, where an all-ones piece means another
// follows. For long windows, pieces 31 and 4 make a section of 35 bands.
Status ReadSectionData(CBitReader& r, ChannelStream& cs) {
  const IcsInfo& info = cs.Info;
  const int bits = info.Short() ? 3 : 5;
  const int escape = (1 << bits) - 1;
  for (int g = 0; g < info.GroupCount; ++g) {
    int k = 0;
    while (k < info.MaxSfb) {
      const int book = static_cast<int>(r.Read(4));
      if (book == kReservedBook) return Status::BadData;
      int length = 0;
      int increment;
      do {
        increment = static_cast<int>(r.Read(bits));
        length += increment;
        // Past the end the reader yields zeros, which would be sections of length 0 that never
        // advance k; without this check the outer loop would not end.
        if (r.Failed()) return Status::NeedMoreData;
      } while (increment == escape);
      if (k + length > info.MaxSfb) return Status::BadData;
      for (int i = 0; i < length; ++i) cs.BandType[g][k + i] = static_cast<std::uint8_t>(book);
      k += length;
    }
  }
  return r.Failed() ? Status::BadData : Status::Ok;
}

// Gains, intensity positions and noise energies are three running sums, each continuing from the
// last band of its own kind, across groups too, so bands must be visited in stream order. Symbols
// 0 to 120 stand for -60 to 60: with a global gain of 150, symbol 63 gives 153.
Status ReadScaleFactors(CBitReader& r, ChannelStream& cs) {
  const CHuffmanTree& tree = ScaleFactorTree();
  int scale = cs.GlobalGain;
  int position = 0;
  int noise = cs.GlobalGain - 90;
  bool firstNoise = true;
  for (int g = 0; g < cs.Info.GroupCount; ++g) {
    for (int sfb = 0; sfb < cs.Info.MaxSfb; ++sfb) {
      const int book = cs.BandType[g][sfb];
      int& out = cs.ScaleFactor[g][sfb];
      if (book == kZeroBook) {
        out = 0;
      } else if (book == kIntensityBook || book == kIntensityBook2) {
        const int d = tree.Decode(r);
        if (d < 0) return Status::BadData;
        position += d - 60;
        // Only the stored copy is clamped; the running position stays as it is, because later
        // differences build on it. Noise is treated the same way.
        out = std::clamp(position, -155, 100);
      } else if (book == kNoiseBook) {
        if (firstNoise) {
          // The first noise band sends 9 plain bits in place of a codeword. With a global gain of
          // 150, noise starts at 60, and a read value of 260 makes it 64.
          noise += static_cast<int>(r.Read(9)) - 256;
          firstNoise = false;
        } else {
          const int d = tree.Decode(r);
          if (d < 0) return Status::BadData;
          noise += d - 60;
        }
        out = std::clamp(noise, -100, 155);
      } else {
        const int d = tree.Decode(r);
        if (d < 0) return Status::BadData;
        scale += d - 60;
        if (scale < 0 || scale > 255) return Status::BadData;
        out = scale;
      }
    }
  }
  return r.Failed() ? Status::BadData : Status::Ok;
}

// The first distance counts from the start of band PulseStart, each later one from the pulse
// before. A band starting at coefficient 40 with distances 3 and 5 puts pulses at 43 and 48.
Status ReadPulseData(CBitReader& r, ChannelStream& cs, const BandTable& bands) {
  cs.PulseCount = static_cast<int>(r.Read(2)) + 1;
  cs.PulseStart = static_cast<int>(r.Read(6));
  if (cs.PulseStart >= bands.Count) return Status::BadData;
  int k = bands.Offsets[cs.PulseStart];
  for (int i = 0; i < cs.PulseCount; ++i) {
    k += static_cast<int>(r.Read(5));
    if (k >= 1024) return Status::BadData;
    cs.PulseOffset[i] = k;
    cs.PulseAmp[i] = static_cast<int>(r.Read(4));
  }
  return r.Failed() ? Status::BadData : Status::Ok;
}

// Coefficients arrive by group, then band, then window, but Quant is laid out window by window,
// 128 apart for short windows. The variable window is the group's first window: group lengths 3
// and 5 start the second group at index 384.
Status ReadSpectralData(CBitReader& r, ChannelStream& cs, const BandTable& bands) {
  const IcsInfo& info = cs.Info;
  cs.Quant.fill(0);
  int window = 0;
  for (int g = 0; g < info.GroupCount; ++g) {
    for (int sfb = 0; sfb < info.MaxSfb; ++sfb) {
      const int book = cs.BandType[g][sfb];
      if (book == kZeroBook || book >= kNoiseBook) continue;
      const SpectralBook& sb = Book(book);
      const CHuffmanTree& tree = SpectralTree(book);
      const int begin = bands.Offsets[sfb];
      const int end = bands.Offsets[sfb + 1];
      for (int w = 0; w < info.GroupLength[g]; ++w) {
        int* q = cs.Quant.data() + (window + w) * (info.Short() ? 128 : 0);
        for (int k = begin; k < end; k += sb.Dimension) {
          const int symbol = tree.Decode(r);
          if (symbol < 0) return Status::BadData;
          int values[4];
          UnpackSymbol(sb, symbol, values);
          for (int i = 0; i < sb.Dimension; ++i) {
            int v = values[i];
            // In an escape pair both sign bits come before either escape sequence, so signs and
            // escapes need separate loops.
            if (!sb.Signed && v != 0 && r.Bit()) v = -v;
            values[i] = v;
          }
          if (book == kEscapeBook) {
            for (int i = 0; i < 2; ++i) {
              const int magnitude = values[i] < 0 ? -values[i] : values[i];
              if (magnitude != 16) continue;
              int n = 0;
              while (r.Bit()) {
                // With eight ones the word has 12 bits and the value peaks at 4096 + 4095 = 8191,
                // the end of the power table. With a single one, 5 bits follow, and a word of 3
                // gives 32 + 3 = 35.
                if (++n > 8 || r.Failed()) return Status::BadData;
              }
              const int escaped = (1 << (n + 4)) + static_cast<int>(r.Read(n + 4));
              values[i] = values[i] < 0 ? -escaped : escaped;
            }
          }
          for (int i = 0; i < sb.Dimension; ++i) q[k + i] = values[i];
        }
      }
    }
    window += info.GroupLength[g];
  }
  return r.Failed() ? Status::BadData : Status::Ok;
}

// Reads the parts in the order they are sent. With commonWindow set, the caller must already have
// filled cs.Info, because the pair's shared window description precedes both channels.
Status ReadChannelStream(CBitReader& r, ChannelStream& cs, bool commonWindow, int rateIndex) {
  cs.GlobalGain = static_cast<int>(r.Read(8));
  if (!commonWindow) {
    const Status s = ReadIcsInfo(r, cs.Info, rateIndex);
    if (s != Status::Ok) return s;
  }
  const BandTable bands = cs.Info.Short() ? ShortBands(rateIndex) : LongBands(rateIndex);
  Status s = ReadSectionData(r, cs);
  if (s != Status::Ok) return s;
  s = ReadScaleFactors(r, cs);
  if (s != Status::Ok) return s;
  cs.PulsePresent = r.Bit() != 0;
  if (cs.PulsePresent) {
    if (cs.Info.Short()) return Status::BadData;
    s = ReadPulseData(r, cs, bands);
    if (s != Status::Ok) return s;
  }
  cs.TnsPresent = r.Bit() != 0;
  if (cs.TnsPresent) {
    s = ReadTnsData(r, cs.Info, cs.Tns);
    if (s != Status::Ok) return s;
  }
  if (r.Bit()) return Status::Unsupported;  // gain control belongs to the SSR profile
  s = ReadSpectralData(r, cs, bands);
  if (s != Status::Ok) return s;
  return r.Failed() ? Status::BadData : Status::Ok;
}

// Noise substitution: a pseudo-random vector scaled to the band's energy.
struct NoiseSource {
  // The state runs on across bands, channels and frames; Reset and SetConfig restart it from this
  // seed.
  std::uint32_t Seed = 0x1f2e3d4c;
  float Next() {
    Seed = Seed * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<std::int32_t>(Seed));
  }
};

// Makes the root of the summed squares equal Gain(energy), whatever the band's width. An energy of
// 8 gives a gain of 4, so the squares sum to 16.
void FillNoise(NoiseSource& noise, float* out, int count, int energy) {
  float total = 0.0f;
  for (int i = 0; i < count; ++i) {
    out[i] = noise.Next();
    total += out[i] * out[i];
  }
  const float scale = total > 0.0f ? Gain(energy) / std::sqrt(total) : 0.0f;
  for (int i = 0; i < count; ++i) out[i] *= scale;
}

// Spectral values become sign(q) * |q|^(4/3) * 2^((sf - 100) / 4): a quantized -8 with scale
// factor 104 gives -16 * 2 = -32. Intensity bands stay zero here, as ApplyStereo writes them
// later.
void Dequantize(ChannelStream& cs, const BandTable& bands, NoiseSource& noise) {
  const IcsInfo& info = cs.Info;
  if (cs.PulsePresent) {
    for (int i = 0; i < cs.PulseCount; ++i) {
      int& q = cs.Quant[cs.PulseOffset[i]];
      // Pulses enlarge the magnitude before the power law applies. Zero takes the negative branch,
      // so an amplitude of 2 turns 5 into 7 but 0 into -2.
      q += q > 0 ? cs.PulseAmp[i] : -cs.PulseAmp[i];
    }
  }
  const float* pow43 = PowFourThirds();
  cs.Spec.fill(0.0f);
  int window = 0;
  const int stride = info.Short() ? 128 : 0;
  for (int g = 0; g < info.GroupCount; ++g) {
    for (int sfb = 0; sfb < info.MaxSfb; ++sfb) {
      const int book = cs.BandType[g][sfb];
      const int begin = bands.Offsets[sfb];
      const int end = bands.Offsets[sfb + 1];
      for (int w = 0; w < info.GroupLength[g]; ++w) {
        float* x = cs.Spec.data() + (window + w) * stride;
        const int* q = cs.Quant.data() + (window + w) * stride;
        if (book == kNoiseBook) {
          FillNoise(noise, x + begin, end - begin, cs.ScaleFactor[g][sfb]);
        } else if (book != kZeroBook && book < kNoiseBook) {
          const float gain = Gain(cs.ScaleFactor[g][sfb] - 100);
          for (int k = begin; k < end; ++k) {
            const int v = q[k];
            // Added pulses can lift a magnitude past 8191, so the table index is capped.
            const int m = std::min(v < 0 ? -v : v, 8191);
            x[k] = (v < 0 ? -pow43[m] : pow43[m]) * gain;
          }
        }
      }
    }
    window += info.GroupLength[g];
  }
}

// Needs dequantized spectra and must run before TNS. It walks both channels by the left one's
// window grouping, which holds only when they share a window description, and DecodeElementCpe
// calls it in that case alone.
void ApplyStereo(ChannelStream& left, ChannelStream& right, const BandTable& bands, int msMaskPresent,
                 const std::uint8_t (&msUsed)[8][kMaxBands]) {
  const IcsInfo& info = left.Info;
  const int stride = info.Short() ? 128 : 0;
  int window = 0;
  for (int g = 0; g < info.GroupCount; ++g) {
    for (int sfb = 0; sfb < info.MaxSfb; ++sfb) {
      const int lb = left.BandType[g][sfb];
      const int rb = right.BandType[g][sfb];
      const bool ms = msMaskPresent == 2 || (msMaskPresent == 1 && msUsed[g][sfb]);
      const int begin = bands.Offsets[sfb];
      const int end = bands.Offsets[sfb + 1];
      for (int w = 0; w < info.GroupLength[g]; ++w) {
        float* l = left.Spec.data() + (window + w) * stride;
        float* r = right.Spec.data() + (window + w) * stride;
        if (rb == kIntensityBook || rb == kIntensityBook2) {
          // An intensity band is a scaled copy of the left spectrum. Position 4 gives 2^-1, half
          // the left's amplitude; the second intensity book flips the sign.
          float scale = std::exp2(-0.25f * static_cast<float>(right.ScaleFactor[g][sfb]));
          if (rb == kIntensityBook2) scale = -scale;
          // The standard inverts by the mask only when it is sent band by band
          // (ms_mask_present 1), not when M/S covers every band.
          if (msMaskPresent == 1 && msUsed[g][sfb]) scale = -scale;
          for (int k = begin; k < end; ++k) r[k] = l[k] * scale;
        } else if (lb == kNoiseBook && rb == kNoiseBook) {
          if (ms) {
            // Correlated noise: the right band takes the left band's shape.
            float le = 0.0f;
            for (int k = begin; k < end; ++k) le += l[k] * l[k];
            const float scale = le > 0.0f ? Gain(right.ScaleFactor[g][sfb]) / std::sqrt(le) : 0.0f;
            for (int k = begin; k < end; ++k) r[k] = l[k] * scale;
          }
        } else if (ms && lb < kNoiseBook && rb < kNoiseBook) {
          // Mid 10 and side 4 become left 14 and right 6. Both are read first, since the results
          // overwrite them.
          for (int k = begin; k < end; ++k) {
            const float m = l[k], s = r[k];
            l[k] = m + s;
            r[k] = m - s;
          }
        }
      }
    }
    window += info.GroupLength[g];
  }
}

// Filters each window in place with feedback from values already written. Filters are listed from
// the highest band down, each taking the Length bands below the one before. With 49 bands, lengths
// 20 and 10 cover bands 29 to 48 and 19 to 28, before the cap at maxBand.
void ApplyTns(ChannelStream& cs, const BandTable& bands, int rateIndex) {
  const IcsInfo& info = cs.Info;
  const int maxBand = std::min(TnsMaxBands(rateIndex, info.Short()), info.MaxSfb);
  for (int w = 0; w < info.WindowCount(); ++w) {
    float* x = cs.Spec.data() + w * (info.Short() ? 128 : 0);
    int top = bands.Count;
    for (int f = 0; f < cs.Tns.FilterCount[w]; ++f) {
      const TnsFilter& filter = cs.Tns.Filters[w][f];
      const int bottom = std::max(top - filter.Length, 0);
      const int order = filter.Order;
      const int filterTop = top;
      // Moved down before the order test, because a filter of order 0 still occupies its bands.
      top = bottom;
      if (order == 0) continue;
      float lpc[kMaxTnsOrder + 1];
      TnsLpc(filter, cs.Tns.CoefResolution[w], lpc);
      const int start = bands.Offsets[std::min(bottom, maxBand)];
      const int end = bands.Offsets[std::min(filterTop, maxBand)];
      const int size = end - start;
      if (size <= 0) continue;
      const int inc = filter.Direction ? -1 : 1;
      int pos = filter.Direction ? end - 1 : start;
      for (int m = 0; m < size; ++m, pos += inc) {
        float v = x[pos];
        // The limit of m keeps the first values from reading outside the filtered range. When
        // Direction is set, the walk goes downwards and the feedback comes from the coefficients
        // above.
        for (int i = 1; i <= std::min(m, order); ++i) v -= x[pos - i * inc] * lpc[i];
        x[pos] = v;
      }
    }
  }
}

// Inverse transform, windowing and overlap-add of one channel: 1024 new
// samples into out.
void Synthesize(const ChannelStream& cs, ChannelHistory& h, float* out) {
  // The first half of buffer completes the samples waiting in Overlap and the second half replaces
  // them. The rise uses the previous block's shape and the fall this one's, so that overlapping
  // slopes match.
  const IcsInfo& info = cs.Info;
  std::array<float, 2048> buffer{};
  const int shape = info.WindowShape;
  const int previous = h.PreviousShape;
  if (info.Short()) {
    float block[256];
    const float* prevShort = ShortWindow(previous);
    const float* curShort = ShortWindow(shape);
    for (int w = 0; w < 8; ++w) {
      InverseMdct(ShortDct(), cs.Spec.data() + w * 128, block);
      const float* rise = w == 0 ? prevShort : curShort;
      // The short blocks sit in the middle and overlap by 128, hence the additions. Block 0 starts
      // at 448 and block 7 ends at 448 + 896 + 256 = 1600.
      float* dst = buffer.data() + 448 + 128 * w;
      for (int n = 0; n < 128; ++n) {
        dst[n] += block[n] * rise[n];
        dst[128 + n] += block[128 + n] * curShort[127 - n];
      }
    }
  } else {
    InverseMdct(LongDct(), cs.Spec.data(), buffer.data());
    const float* riseLong = LongWindow(previous);
    const float* fallLong = LongWindow(shape);
    const float* riseShort = ShortWindow(previous);
    const float* fallShort = ShortWindow(shape);
    switch (info.WindowSequence) {
      case kLongStart:
        // Samples 1024 to 1471 pass unchanged, and the short slope at 1472 to 1599 lies exactly
        // where the first short block of a following frame rises, at its samples 448 to 575.
        for (int n = 0; n < 1024; ++n) buffer[n] *= riseLong[n];
        for (int n = 0; n < 128; ++n) buffer[1472 + n] *= fallShort[127 - n];
        for (int n = 1600; n < 2048; ++n) buffer[n] = 0.0f;
        break;
      case kLongStop:
        // The mirror image: the rise at 448 to 575 meets the fall of the preceding frame's last
        // short block, and samples 576 to 1023 pass unchanged.
        for (int n = 0; n < 448; ++n) buffer[n] = 0.0f;
        for (int n = 0; n < 128; ++n) buffer[448 + n] *= riseShort[n];
        for (int n = 0; n < 1024; ++n) buffer[1024 + n] *= fallLong[1023 - n];
        break;
      default:
        for (int n = 0; n < 1024; ++n) {
          buffer[n] *= riseLong[n];
          buffer[1024 + n] *= fallLong[1023 - n];
        }
        break;
    }
  }
  for (int n = 0; n < 1024; ++n) {
    out[n] = buffer[n] + h.Overlap[n];
    h.Overlap[n] = buffer[1024 + n];
  }
  h.PreviousShape = shape;
}

// Saturates before the cast, since converting an out-of-range float to an integer is undefined;
// 40000 becomes 32767.
std::int16_t ToPcm(float v) {
  const float r = std::nearbyint(v);
  if (r >= 32767.0f) return 32767;
  if (r <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(r);
}

}  // namespace

struct CDecoder::State {
  int RateIndex = -1;
  int ChannelCount = 0;
  ChannelHistory History[kMaxChannels];
  NoiseSource Noise;
  ChannelStream Streams[kMaxChannels];
  // Filled only when a frame's mask mode is 1 and read only in that mode; otherwise it holds older
  // flags.
  std::uint8_t MsUsed[8][kMaxBands]{};

  void ResetHistory() {
    for (auto& h : History) h = ChannelHistory{};
  }

  Status DecodeElementSce(CBitReader& r, int channel) {
    ChannelStream& cs = Streams[channel];
    Status s = ReadChannelStream(r, cs, false, RateIndex);
    if (s != Status::Ok) return s;
    const BandTable bands = cs.Info.Short() ? ShortBands(RateIndex) : LongBands(RateIndex);
    for (int g = 0; g < cs.Info.GroupCount; ++g)
      for (int sfb = 0; sfb < cs.Info.MaxSfb; ++sfb)
        if (cs.BandType[g][sfb] == kIntensityBook || cs.BandType[g][sfb] == kIntensityBook2) return Status::BadData;
    Dequantize(cs, bands, Noise);
    if (cs.TnsPresent) ApplyTns(cs, bands, RateIndex);
    return Status::Ok;
  }

  Status DecodeElementCpe(CBitReader& r) {
    ChannelStream& left = Streams[0];
    ChannelStream& right = Streams[1];
    const bool common = r.Bit() != 0;
    int msMaskPresent = 0;
    if (common) {
      Status s = ReadIcsInfo(r, left.Info, RateIndex);
      if (s != Status::Ok) return s;
      right.Info = left.Info;
      msMaskPresent = static_cast<int>(r.Read(2));
      if (msMaskPresent == 3) return Status::BadData;
      if (msMaskPresent == 1)
        for (int g = 0; g < left.Info.GroupCount; ++g)
          for (int sfb = 0; sfb < left.Info.MaxSfb; ++sfb) MsUsed[g][sfb] = static_cast<std::uint8_t>(r.Bit());
    }
    Status s = ReadChannelStream(r, left, common, RateIndex);
    if (s != Status::Ok) return s;
    s = ReadChannelStream(r, right, common, RateIndex);
    if (s != Status::Ok) return s;
    const BandTable lb = left.Info.Short() ? ShortBands(RateIndex) : LongBands(RateIndex);
    const BandTable rb = right.Info.Short() ? ShortBands(RateIndex) : LongBands(RateIndex);
    for (int g = 0; g < left.Info.GroupCount; ++g)
      for (int sfb = 0; sfb < left.Info.MaxSfb; ++sfb)
        if (left.BandType[g][sfb] == kIntensityBook || left.BandType[g][sfb] == kIntensityBook2)
          return Status::BadData;
    // Only the right channel may use intensity books, and only with a shared window, because
    // ApplyStereo, which fills such bands, is not called otherwise.
    if (!common) {
      for (int g = 0; g < right.Info.GroupCount; ++g)
        for (int sfb = 0; sfb < right.Info.MaxSfb; ++sfb)
          if (right.BandType[g][sfb] == kIntensityBook || right.BandType[g][sfb] == kIntensityBook2)
            return Status::BadData;
    }
    Dequantize(left, lb, Noise);
    Dequantize(right, rb, Noise);
    if (common) ApplyStereo(left, right, lb, msMaskPresent, MsUsed);
    if (left.TnsPresent) ApplyTns(left, lb, RateIndex);
    if (right.TnsPresent) ApplyTns(right, rb, RateIndex);
    return Status::Ok;
  }

  // One raw_data_block: the elements up to the end element.
  Status DecodeRawBlock(CBitReader& r, std::vector<std::int16_t>& pcm) {
    // Synthesis waits until every element is in, so a block that fails on the way leaves pcm, the
    // overlap and the window shapes untouched, though the noise seed may have moved on.
    int decoded = 0;  // channels filled
    bool done = false;
    while (!done) {
      const int id = static_cast<int>(r.Read(3));
      if (r.Failed()) return Status::NeedMoreData;
      switch (id) {
        case kSce:
        case kLfe: {
          r.Read(4);
          if (decoded >= ChannelCount) return ChannelCount == 0 ? Status::BadData : Status::Unsupported;
          if (ChannelCount != 1) return Status::Unsupported;
          const Status s = DecodeElementSce(r, decoded);
          if (s != Status::Ok) return s;
          decoded += 1;
          break;
        }
        case kCpe: {
          r.Read(4);
          if (decoded != 0 || ChannelCount != 2) return Status::Unsupported;
          const Status s = DecodeElementCpe(r);
          if (s != Status::Ok) return s;
          decoded += 2;
          break;
        }
        case kCce: return Status::Unsupported;
        case kDse: {
          r.Read(4);
          const bool align = r.Bit() != 0;
          int count = static_cast<int>(r.Read(8));
          // A count of 255 announces a second byte to add: 255 followed by 10 means 265 bytes.
          if (count == 255) count += static_cast<int>(r.Read(8));
          if (align) r.ByteAlign();
          r.Skip(static_cast<std::size_t>(count) * 8);
          break;
        }
        case kPce: {
          ProgramConfig pce;
          // Parsed only to move past it; Configure settled the channel count before the block.
          const Status s = ReadProgramConfig(r, pce);
          if (s != Status::Ok) return s;
          break;
        }
        case kFil: {
          int count = static_cast<int>(r.Read(4));
          // Here the extra byte counts from 14: 15 followed by 1 means 15 bytes.
          if (count == 15) count += static_cast<int>(r.Read(8)) - 1;
          r.Skip(static_cast<std::size_t>(count) * 8);
          break;
        }
        default: done = true; break;
      }
      if (r.Failed()) return Status::BadData;
    }
    // Without this, a channel that never arrived would be synthesized from whatever its stream
    // held before.
    if (decoded != ChannelCount) return Status::BadData;
    float out[kMaxChannels][1024];
    for (int c = 0; c < ChannelCount; ++c) Synthesize(Streams[c], History[c], out[c]);
    const std::size_t base = pcm.size();
    pcm.resize(base + static_cast<std::size_t>(1024) * ChannelCount);
    for (int n = 0; n < 1024; ++n)
      for (int c = 0; c < ChannelCount; ++c) pcm[base + n * ChannelCount + c] = ToPcm(out[c][n]);
    return Status::Ok;
  }

  // Called for each ADTS frame. The first success fixes rate and channel count, and later calls
  // pass only with the same values.
  Status Configure(int rateIndex, int channels) {
    if (rateIndex < 0 || rateIndex >= kSampleRateCount) return Status::BadData;
    if (channels < 1 || channels > kMaxChannels) return Status::Unsupported;
    if (RateIndex != -1 && (RateIndex != rateIndex || ChannelCount != channels)) return Status::Unsupported;
    if (RateIndex == -1) ResetHistory();
    RateIndex = rateIndex;
    ChannelCount = channels;
    return Status::Ok;
  }
};

Status ParseAdtsHeader(const std::uint8_t* data, std::size_t size, AdtsHeader& header) {
  if (data == nullptr || size < 7) return Status::NeedMoreData;
  CBitReader r(data, size);
  if (r.Read(12) != 0xFFF) return Status::BadData;
  r.Read(1);  // MPEG version
  if (r.Read(2) != 0) return Status::BadData;
  const bool protectionAbsent = r.Bit() != 0;
  header.Profile = static_cast<int>(r.Read(2));
  header.RateIndex = static_cast<int>(r.Read(4));
  r.Read(1);
  header.ChannelConfig = static_cast<int>(r.Read(3));
  r.Read(4);
  header.FrameLength = r.Read(13);
  r.Read(11);
  header.RawBlocks = static_cast<int>(r.Read(2)) + 1;
  header.HeaderLength = protectionAbsent ? 7 : 9;
  if (header.RateIndex >= kSampleRateCount) return Status::BadData;
  header.SampleRate = kSampleRates[header.RateIndex];
  // DecodeAdtsFrame subtracts these unsigned lengths, so a frame shorter than its header would
  // wrap round to a huge size.
  if (header.FrameLength < header.HeaderLength) return Status::BadData;
  if (!protectionAbsent && size < 9) return Status::NeedMoreData;
  return Status::Ok;
}

CDecoder::CDecoder() : S(std::make_unique<State>()) {}
CDecoder::~CDecoder() = default;

// The fresh state also drops the rate and channel count, so raw frames need SetConfig again.
void CDecoder::Reset() { S = std::make_unique<State>(); }

int CDecoder::SampleRate() const { return S->RateIndex < 0 ? 0 : kSampleRates[S->RateIndex]; }
int CDecoder::Channels() const { return S->ChannelCount; }

Status CDecoder::DecodeAdtsFrame(const std::uint8_t* data, std::size_t size, std::size_t& consumed,
                                 std::vector<std::int16_t>& pcm) {
  consumed = 0;
  AdtsHeader header;
  Status s = ParseAdtsHeader(data, size, header);
  if (s != Status::Ok) return s;
  if (size < header.FrameLength) return Status::NeedMoreData;
  // Set before the checks that follow, so a frame they refuse can be stepped over. A bad header or
  // an incomplete frame leaves it at 0.
  consumed = header.FrameLength;
  if (header.Profile != 1) return Status::Unsupported;
  if (header.ChannelConfig > kMaxChannels) return Status::Unsupported;
  // Multiple raw blocks with a CRC carry block positions we do not read.
  if (header.RawBlocks > 1 && header.HeaderLength == 9) return Status::Unsupported;
  int channels = header.ChannelConfig;
  CBitReader r(data + header.HeaderLength, header.FrameLength - header.HeaderLength);
  if (channels == 0) {
    // The channels come from a program configuration at the block's start.
    CBitReader peek = r;
    // Reads from a copy, because DecodeRawBlock has to meet the same element again at the block's
    // start.
    if (peek.Read(3) != kPce) return Status::Unsupported;
    ProgramConfig pce;
    s = ReadProgramConfig(peek, pce);
    if (s != Status::Ok) return s;
    if (pce.Channels < 1 || pce.Channels > kMaxChannels) return Status::Unsupported;
    channels = pce.Channels;
  }
  s = S->Configure(header.RateIndex, channels);
  if (s != Status::Ok) return s;
  const std::size_t base = pcm.size();
  for (int b = 0; b < header.RawBlocks; ++b) {
    s = S->DecodeRawBlock(r, pcm);
    if (s != Status::Ok) {
      // Drops the samples of blocks already decoded, so a frame adds all of its samples or none.
      // The frame's bytes are all present by now, so running out of bits means bad data.
      pcm.resize(base);
      return s == Status::NeedMoreData ? Status::BadData : s;
    }
    r.ByteAlign();
  }
  return Status::Ok;
}

Status CDecoder::SetConfig(const std::uint8_t* config, std::size_t size) {
  if (config == nullptr || size < 2) return Status::BadArgument;
  CBitReader r(config, size);
  const int objectType = static_cast<int>(r.Read(5));
  if (objectType != 2) return Status::Unsupported;
  int rateIndex = static_cast<int>(r.Read(4));
  // Index 15 means the rate follows in 24 bits. It must equal a table entry, since the band tables
  // are chosen by index.
  if (rateIndex == 15) {
    const int rate = static_cast<int>(r.Read(24));
    rateIndex = -1;
    for (int i = 0; i < kSampleRateCount; ++i)
      if (kSampleRates[i] == rate) rateIndex = i;
    if (rateIndex < 0) return Status::Unsupported;
  }
  int channels = static_cast<int>(r.Read(4));
  // GASpecificConfig: frame length flag, core coder, extension.
  if (r.Bit()) return Status::Unsupported;  // 960-sample frames
  if (r.Bit()) r.Read(14);
  r.Bit();
  if (channels == 0) {
    ProgramConfig pce;
    const Status s = ReadProgramConfig(r, pce);
    if (s != Status::Ok) return s;
    channels = pce.Channels;
  }
  if (r.Failed()) return Status::BadData;
  // The old state goes only once the fields are parsed. If Configure then refuses them, the new
  // state stays unconfigured and DecodeRawFrame answers BadArgument.
  S = std::make_unique<State>();
  return S->Configure(rateIndex, channels);
}

Status CDecoder::DecodeRawFrame(const std::uint8_t* data, std::size_t size, std::vector<std::int16_t>& pcm,
                               std::size_t* consumed) {
  if (consumed != nullptr) *consumed = 0;
  if (S->RateIndex < 0) return Status::BadArgument;
  if (data == nullptr && size > 0) return Status::BadArgument;
  CBitReader r(data, size);
  const std::size_t base = pcm.size();
  const Status s = S->DecodeRawBlock(r, pcm);
  if (s != Status::Ok) {
    pcm.resize(base);
    // An overrun outranks the parser's own verdict, because zeros read past the end can look like
    // other errors.
    return r.Failed() ? Status::NeedMoreData : s;
  }
  r.ByteAlign();
  if (consumed != nullptr) *consumed = r.Position() / 8;
  return Status::Ok;
}

namespace {

Status DecodeAdif(const std::uint8_t* data, std::size_t size, int& sampleRate, int& channels,
                  std::vector<std::int16_t>& pcm) {
  CBitReader r(data, size);
  r.Read(32);
  if (r.Bit()) r.Skip(72);
  r.Read(2);
  const bool variable = r.Bit() != 0;
  r.Read(23);
  const int programs = static_cast<int>(r.Read(4)) + 1;
  ProgramConfig first;
  for (int p = 0; p < programs; ++p) {
    if (!variable) r.Read(20);
    ProgramConfig pce;
    const Status s = ReadProgramConfig(r, pce);
    if (s != Status::Ok) return s;
    // All configurations are read, as the audio starts after the last one, but the first alone
    // decides the format.
    if (p == 0) first = pce;
  }
  r.ByteAlign();
  if (r.Failed()) return Status::BadData;
  if (first.ObjectType != 1) return Status::Unsupported;
  CDecoder decoder;
  std::vector<std::uint8_t> config(2);
  // An AudioSpecificConfig for the first program: LC, its rate, its channels.
  const int channelsOfProgram = first.Channels;
  if (channelsOfProgram < 1 || channelsOfProgram > 2) return Status::Unsupported;
  // Packs 5 bits of object type, 4 of rate index, 4 of channels and three zero flags: rate index 4
  // with two channels gives 0x12, 0x10.
  config[0] = static_cast<std::uint8_t>((2 << 3) | (first.RateIndex >> 1));
  config[1] = static_cast<std::uint8_t>(((first.RateIndex & 1) << 7) | (channelsOfProgram << 3));
  Status s = decoder.SetConfig(config.data(), config.size());
  if (s != Status::Ok) return s;
  std::size_t offset = r.Position() / 8;
  int blocks = 0;
  // ADIF blocks carry no length, so used is what locates the next one. It is at least 1 on
  // success, so the loop advances.
  while (offset < size) {
    std::size_t used = 0;
    s = decoder.DecodeRawFrame(data + offset, size - offset, pcm, &used);
    if (s == Status::NeedMoreData && blocks > 0) break;  // a cut last block ends the stream
    if (s != Status::Ok) return s == Status::NeedMoreData ? Status::BadData : s;
    offset += used;
    ++blocks;
  }
  sampleRate = decoder.SampleRate();
  channels = decoder.Channels();
  return Status::Ok;
}

}  // namespace

Status DecodeStream(const std::uint8_t* data, std::size_t size, int& sampleRate, int& channels,
                    std::vector<std::int16_t>& pcm) {
  pcm.clear();
  sampleRate = 0;
  channels = 0;
  if (data == nullptr || size == 0) return Status::NeedMoreData;
  if (size >= 4 && std::memcmp(data, "ADIF", 4) == 0) return DecodeAdif(data, size, sampleRate, channels, pcm);
  CDecoder decoder;
  std::size_t offset = 0;
  while (offset + 1 < size && !(data[offset] == 0xFF && (data[offset + 1] & 0xF6) == 0xF0)) ++offset;
  // The search wants the 12 sync bits and zero layer bits but ignores the version and CRC bits, so
  // FF F1 and FF F9 both match.
  if (offset + 1 >= size) return Status::BadData;
  int frames = 0;
  // Later frames must follow each other directly, as the search is not repeated. An error between
  // them returns its status with the samples so far in pcm and the rate and channels still 0.
  while (offset < size) {
    std::size_t consumed = 0;
    const Status s = decoder.DecodeAdtsFrame(data + offset, size - offset, consumed, pcm);
    if (s == Status::NeedMoreData && frames > 0) break;  // a cut last frame ends the stream
    if (s != Status::Ok) return s;
    offset += consumed;
    ++frames;
  }
  sampleRate = decoder.SampleRate();
  channels = decoder.Channels();
  return Status::Ok;
}

}  // namespace QV::Aac
