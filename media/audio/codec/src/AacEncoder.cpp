// The AAC-LC encoder: long sine windows, per-band M/S in stereo, scale
// factors that follow each band's level, and a rate loop that finds the
// coarsest common offset whose frame fits the bit budget.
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
constexpr int kMaxScale = 255;
constexpr int kMaxQuant = 8191;
// The standard's decoder input buffer per channel: no frame is larger.
constexpr int kMaxBitsPerChannel = 6144;

int RateIndexOf(int sampleRate) {
  for (int i = 0; i < kSampleRateCount; ++i)
    if (kSampleRates[i] == sampleRate) return i;
  return -1;
}

int SymbolIndex(const SpectralBook& book, const int* v) {
  if (book.Dimension == 4) {
    const int o = book.Signed ? 1 : 0;
    return 27 * (v[0] + o) + 9 * (v[1] + o) + 3 * (v[2] + o) + (v[3] + o);
  }
  const int mod = book.Signed ? 2 * book.MaxValue + 1 : book.MaxValue + 1;
  const int o = book.Signed ? book.MaxValue : 0;
  return mod * (v[0] + o) + (v[1] + o);
}

int EscapeBits(int magnitude) {
  if (magnitude < 16) return 0;
  int n = 0;
  while ((magnitude >> (n + 5)) != 0) ++n;
  return 2 * n + 5;
}

void WriteEscape(CBitWriter& w, int magnitude) {
  int n = 0;
  while ((magnitude >> (n + 5)) != 0) ++n;
  for (int i = 0; i < n; ++i) w.Write(1, 1);
  w.Write(0, 1);
  w.Write(static_cast<std::uint32_t>(magnitude - (1 << (n + 4))), n + 4);
}

// Bits of the values q[0..count) in book b (the book must hold them).
int CountBits(int book, const int* q, int count) {
  const SpectralBook& sb = Book(book);
  int bits = 0;
  for (int k = 0; k < count; k += sb.Dimension) {
    int v[4];
    for (int i = 0; i < sb.Dimension; ++i) {
      const int x = q[k + i];
      if (sb.Signed) {
        v[i] = x;
      } else {
        int m = x < 0 ? -x : x;
        if (m != 0) ++bits;
        if (book == kEscapeBook) {
          bits += EscapeBits(m);
          m = std::min(m, 16);
        }
        v[i] = m;
      }
    }
    bits += sb.Lengths[SymbolIndex(sb, v)];
  }
  return bits;
}

void WriteValues(CBitWriter& w, int book, const int* q, int count) {
  const SpectralBook& sb = Book(book);
  for (int k = 0; k < count; k += sb.Dimension) {
    int v[4];
    for (int i = 0; i < sb.Dimension; ++i) {
      const int x = q[k + i];
      v[i] = sb.Signed ? x : std::min(x < 0 ? -x : x, book == kEscapeBook ? 16 : kMaxQuant);
    }
    const int symbol = SymbolIndex(sb, v);
    w.Write(sb.Codes[symbol], sb.Lengths[symbol]);
    if (!sb.Signed) {
      for (int i = 0; i < sb.Dimension; ++i)
        if (q[k + i] != 0) w.Write(q[k + i] < 0 ? 1 : 0, 1);
      if (book == kEscapeBook)
        for (int i = 0; i < sb.Dimension; ++i) {
          const int m = q[k + i] < 0 ? -q[k + i] : q[k + i];
          if (m >= 16) WriteEscape(w, m);
        }
    }
  }
}

// The books that can hold a band whose largest magnitude is m.
bool BookHolds(int book, int m) { return book == kEscapeBook || Book(book).MaxValue >= m; }

struct Section {
  int Book;
  int Start;
  int Length;
};

// One channel of a frame after quantization.
struct ChannelPlan {
  int Scale[kMaxBands]{};
  int Book[kMaxBands]{};
  int BandBits[kMaxBands][12]{};  // bits of each band in each book that holds it
  std::array<int, 1024> Quant{};
  std::vector<Section> Sections;
  int GlobalGain = 0;
  int Bits = 0;  // sections, scale factors and spectrum
};

int SectionHeaderBits(int length) { return 4 + 5 * (1 + length / 31); }

// Chooses the books and sections of a quantized channel and counts its bits.
void PlanSections(ChannelPlan& p, const BandTable& bands, int maxSfb, const int* maxAbs) {
  p.GlobalGain = 0;
  for (int b = 0; b < maxSfb; ++b) {
    const int begin = bands.Offsets[b];
    const int width = bands.Offsets[b + 1] - begin;
    for (int k = 0; k < 12; ++k) p.BandBits[b][k] = -1;
    if (maxAbs[b] == 0) {
      p.Book[b] = kZeroBook;
      p.BandBits[b][0] = 0;
      continue;
    }
    // The two smallest pairs of books that hold the band, and the escape book.
    int best = -1;
    int pairs = 0;
    for (int k = 1; k <= 11; ++k) {
      if (!BookHolds(k, maxAbs[b])) continue;
      if (k < kEscapeBook && (k % 2 == 1) && ++pairs > 2) k = kEscapeBook;
      p.BandBits[b][k] = CountBits(k, p.Quant.data() + begin, width);
      if (best < 0 || p.BandBits[b][k] < p.BandBits[b][best]) best = k;
    }
    p.Book[b] = best;
  }
  // Runs of one book, then merges of neighbours while a merge saves bits.
  p.Sections.clear();
  for (int b = 0; b < maxSfb; ++b) {
    if (!p.Sections.empty() && p.Sections.back().Book == p.Book[b])
      ++p.Sections.back().Length;
    else
      p.Sections.push_back({p.Book[b], b, 1});
  }
  auto sectionBits = [&](int book, int start, int length) {
    int bits = 0;
    for (int b = start; b < start + length; ++b) {
      if (p.BandBits[b][book] < 0) return -1;
      bits += p.BandBits[b][book];
    }
    return bits;
  };
  for (;;) {
    int bestGain = 0, bestIndex = -1, bestBook = 0;
    for (std::size_t i = 0; i + 1 < p.Sections.size(); ++i) {
      const Section& a = p.Sections[i];
      const Section& c = p.Sections[i + 1];
      if ((a.Book == kZeroBook) != (c.Book == kZeroBook)) continue;
      const int separate = sectionBits(a.Book, a.Start, a.Length) + sectionBits(c.Book, c.Start, c.Length) +
                           SectionHeaderBits(a.Length) + SectionHeaderBits(c.Length);
      const int length = a.Length + c.Length;
      for (int k = a.Book == kZeroBook ? 0 : 1; k <= (a.Book == kZeroBook ? 0 : 11); ++k) {
        const int merged = sectionBits(k, a.Start, length);
        if (merged < 0) continue;
        const int gain = separate - merged - SectionHeaderBits(length);
        if (gain > bestGain) {
          bestGain = gain;
          bestIndex = static_cast<int>(i);
          bestBook = k;
        }
      }
    }
    if (bestIndex < 0) break;
    Section& a = p.Sections[bestIndex];
    a.Book = bestBook;
    a.Length += p.Sections[bestIndex + 1].Length;
    p.Sections.erase(p.Sections.begin() + bestIndex + 1);
  }
  int bits = 0;
  for (const Section& s : p.Sections) {
    bits += SectionHeaderBits(s.Length) + sectionBits(s.Book, s.Start, s.Length);
    for (int b = s.Start; b < s.Start + s.Length; ++b) p.Book[b] = s.Book;
  }
  // Scale factors of the coded bands, as differences from the global gain.
  int last = -1;
  for (int b = 0; b < maxSfb; ++b) {
    if (p.Book[b] == kZeroBook) continue;
    if (last < 0) {
      p.GlobalGain = p.Scale[b];
      last = p.Scale[b];
    }
    bits += ScaleFactorLengths()[p.Scale[b] - last + 60];
    last = p.Scale[b];
  }
  p.Bits = bits;
}

}  // namespace

struct CEncoder::State {
  int RateIndex = -1;
  int ChannelCount = 0;
  int BitRate = 0;
  int MeanBits = 0;
  int Reservoir = 0;
  int MaxSfb = 0;
  BandTable Bands{};
  std::array<std::array<float, 1024>, kMaxChannels> Previous{};
  bool Open = false;

  // Quantizes one channel's spectrum with the offset g.
  void Quantize(const float* x, const float* level, int g, ChannelPlan& p) const {
    int maxAbs[kMaxBands] = {};
    int last = -1;
    p.Quant.fill(0);
    for (int b = 0; b < MaxSfb; ++b) {
      const int begin = Bands.Offsets[b];
      const int end = Bands.Offsets[b + 1];
      int scale = std::clamp(g + static_cast<int>(std::lround(level[b])), 0, kMaxScale);
      if (last >= 0) scale = std::clamp(scale, last - 60, last + 60);
      for (;;) {
        const double inverseStep = std::exp2(-0.25 * (scale - 100));
        int m = 0;
        for (int k = begin; k < end; ++k) {
          const double a = std::abs(static_cast<double>(x[k])) * inverseStep;
          int q = static_cast<int>(std::pow(a, 0.75) + 0.4054);
          if (q > kMaxQuant) q = kMaxQuant + 1;
          p.Quant[k] = x[k] < 0 ? -q : q;
          m = std::max(m, q);
        }
        if (m <= kMaxQuant || scale >= kMaxScale || (last >= 0 && scale >= last + 60)) {
          if (m > kMaxQuant)
            for (int k = begin; k < end; ++k) p.Quant[k] = std::clamp(p.Quant[k], -kMaxQuant, kMaxQuant);
          maxAbs[b] = std::min(m, kMaxQuant);
          break;
        }
        ++scale;
      }
      p.Scale[b] = scale;
      if (maxAbs[b] > 0) last = scale;
    }
    PlanSections(p, Bands, MaxSfb, maxAbs);
  }

  int SideBits(bool msMask) const {
    int bits = 56 + 3 + 4 + 3;  // header, element id and tag, end element
    if (ChannelCount == 2) {
      bits += 1 + 11 + 2 + (msMask ? MaxSfb : 0);
      bits += 2 * (8 + 3);
    } else {
      bits += 8 + 11 + 3;
    }
    return bits + 7;  // byte alignment
  }

  void WriteChannel(CBitWriter& w, const ChannelPlan& p, bool withInfo) const {
    w.Write(static_cast<std::uint32_t>(p.GlobalGain), 8);
    if (withInfo) WriteIcsInfo(w);
    for (const Section& s : p.Sections) {
      w.Write(static_cast<std::uint32_t>(s.Book), 4);
      int length = s.Length;
      while (length >= 31) {
        w.Write(31, 5);
        length -= 31;
      }
      w.Write(static_cast<std::uint32_t>(length), 5);
    }
    int last = p.GlobalGain;
    for (int b = 0; b < MaxSfb; ++b) {
      if (p.Book[b] == kZeroBook) continue;
      const int d = p.Scale[b] - last + 60;
      w.Write(ScaleFactorCodes()[d], ScaleFactorLengths()[d]);
      last = p.Scale[b];
    }
    w.Write(0, 1);  // pulse data
    w.Write(0, 1);  // TNS
    w.Write(0, 1);  // gain control
    for (int b = 0; b < MaxSfb; ++b) {
      if (p.Book[b] == kZeroBook) continue;
      const int begin = Bands.Offsets[b];
      WriteValues(w, p.Book[b], p.Quant.data() + begin, Bands.Offsets[b + 1] - begin);
    }
  }

  void WriteIcsInfo(CBitWriter& w) const {
    w.Write(0, 1);
    w.Write(kOnlyLong, 2);
    w.Write(0, 1);  // sine window
    w.Write(static_cast<std::uint32_t>(MaxSfb), 6);
    w.Write(0, 1);
  }

  Status Frame(const std::int16_t* pcm, int frames, std::vector<std::uint8_t>& out) {
    if (!Open) return Status::BadArgument;
    if (frames < 0 || frames > kFrameSamples || (frames > 0 && pcm == nullptr)) return Status::BadArgument;
    // Spectrum of the previous and this block under the sine window.
    std::array<std::array<float, 1024>, kMaxChannels> spec{};
    const float* window = LongWindow(0);
    for (int c = 0; c < ChannelCount; ++c) {
      std::array<float, 2048> block{};
      for (int n = 0; n < 1024; ++n) block[n] = Previous[c][n] * window[n];
      for (int n = 0; n < 1024; ++n) {
        const float v = n < frames ? static_cast<float>(pcm[n * ChannelCount + c]) : 0.0f;
        Previous[c][n] = v;
        block[1024 + n] = v * window[1023 - n];
      }
      ForwardMdct(LongDct(), block.data(), spec[c].data());
    }
    // Mid/side per band where it lowers the product of the band energies.
    bool msUsed[kMaxBands] = {};
    bool anyMs = false;
    if (ChannelCount == 2) {
      for (int b = 0; b < MaxSfb; ++b) {
        double el = 0, er = 0, em = 0, es = 0;
        for (int k = Bands.Offsets[b]; k < Bands.Offsets[b + 1]; ++k) {
          const double l = spec[0][k], r = spec[1][k];
          el += l * l;
          er += r * r;
          em += 0.25 * (l + r) * (l + r);
          es += 0.25 * (l - r) * (l - r);
        }
        msUsed[b] = std::log(em + 1.0) + std::log(es + 1.0) < std::log(el + 1.0) + std::log(er + 1.0) - 0.5;
        if (msUsed[b]) {
          anyMs = true;
          for (int k = Bands.Offsets[b]; k < Bands.Offsets[b + 1]; ++k) {
            const float l = spec[0][k], r = spec[1][k];
            spec[0][k] = 0.5f * (l + r);
            spec[1][k] = 0.5f * (l - r);
          }
        }
      }
    }
    // Each band's step follows the square root of its level.
    float level[kMaxChannels][kMaxBands] = {};
    for (int c = 0; c < ChannelCount; ++c)
      for (int b = 0; b < MaxSfb; ++b) {
        double e = 0;
        const int begin = Bands.Offsets[b], end = Bands.Offsets[b + 1];
        for (int k = begin; k < end; ++k) e += static_cast<double>(spec[c][k]) * spec[c][k];
        level[c][b] = static_cast<float>(std::log2(e / (end - begin) + 1.0));
      }
    const int side = SideBits(anyMs);
    const int hardLimit = std::min(kMaxBitsPerChannel * ChannelCount, static_cast<int>(kMaxAdtsFrameBytes) * 8) - 8;
    const int budget = std::min(hardLimit, MeanBits + Reservoir / 2);
    ChannelPlan plans[kMaxChannels];
    auto total = [&](int g) {
      int bits = side;
      for (int c = 0; c < ChannelCount; ++c) {
        Quantize(spec[c].data(), level[c], g, plans[c]);
        bits += plans[c].Bits;
      }
      return bits;
    };
    // The smallest offset whose frame fits.
    int lo = -160, hi = kMaxScale;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (total(mid) <= budget)
        hi = mid;
      else
        lo = mid + 1;
    }
    int g = lo;
    int bits = total(g);
    while (bits > hardLimit && g < kMaxScale) bits = total(++g);

    CBitWriter w;
    for (int i = 0; i < 7; ++i) w.Write(0, 8);  // header, filled in below
    if (ChannelCount == 2) {
      w.Write(kCpe, 3);
      w.Write(0, 4);
      w.Write(1, 1);  // common window
      WriteIcsInfo(w);
      w.Write(anyMs ? 1 : 0, 2);
      if (anyMs)
        for (int b = 0; b < MaxSfb; ++b) w.Write(msUsed[b] ? 1 : 0, 1);
      WriteChannel(w, plans[0], false);
      WriteChannel(w, plans[1], false);
    } else {
      w.Write(kSce, 3);
      w.Write(0, 4);
      WriteChannel(w, plans[0], true);
    }
    w.Write(kEnd, 3);
    w.ByteAlign();
    std::vector<std::uint8_t>& frame = w.Data();
    if (frame.size() > kMaxAdtsFrameBytes) return Status::BadData;
    CBitWriter h;
    h.Write(0xFFF, 12);
    h.Write(0, 1);  // MPEG-4
    h.Write(0, 2);
    h.Write(1, 1);  // no CRC
    h.Write(1, 2);  // LC
    h.Write(static_cast<std::uint32_t>(RateIndex), 4);
    h.Write(0, 1);
    h.Write(static_cast<std::uint32_t>(ChannelCount), 3);
    h.Write(0, 4);
    h.Write(static_cast<std::uint32_t>(frame.size()), 13);
    h.Write(0x7FF, 11);  // variable rate
    h.Write(0, 2);
    std::memcpy(frame.data(), h.Data().data(), 7);
    const int used = static_cast<int>(frame.size()) * 8;
    Reservoir = std::clamp(Reservoir + MeanBits - used, 0, std::max(0, hardLimit - MeanBits));
    out.insert(out.end(), frame.begin(), frame.end());
    return Status::Ok;
  }
};

CEncoder::CEncoder() : S(std::make_unique<State>()) {}
CEncoder::~CEncoder() = default;

Status CEncoder::Open(int sampleRate, int channels, int bitRate) {
  const int rateIndex = RateIndexOf(sampleRate);
  if (rateIndex < 0 || channels < 1 || channels > kMaxChannels || bitRate <= 0) return Status::BadArgument;
  S = std::make_unique<State>();
  S->RateIndex = rateIndex;
  S->ChannelCount = channels;
  // Between 8 kbit/s per channel and what the largest frames carry.
  const long long maxRate = static_cast<long long>(kMaxBitsPerChannel) * channels * sampleRate / kFrameSamples;
  S->BitRate = static_cast<int>(std::clamp<long long>(bitRate, 8000LL * channels, maxRate));
  S->MeanBits = static_cast<int>(static_cast<long long>(S->BitRate) * kFrameSamples / sampleRate);
  S->Bands = LongBands(rateIndex);
  // Audio bandwidth grows with the bits per channel.
  const double perChannel = static_cast<double>(S->BitRate) / channels;
  const double cutoff = std::min(0.48 * sampleRate, std::clamp(2000.0 + perChannel * 0.25, 3000.0, 20000.0));
  const int cutoffLine = static_cast<int>(cutoff / (sampleRate / 2.0) * 1024.0);
  S->MaxSfb = 0;
  while (S->MaxSfb < S->Bands.Count && S->Bands.Offsets[S->MaxSfb] < cutoffLine) ++S->MaxSfb;
  S->Open = true;
  return Status::Ok;
}

std::size_t CEncoder::MaxFrameBytes() const {
  return std::min<std::size_t>(kMaxAdtsFrameBytes, static_cast<std::size_t>(kMaxBitsPerChannel / 8) *
                                                       static_cast<std::size_t>(std::max(1, S->ChannelCount)));
}

Status CEncoder::EncodeFrame(const std::int16_t* pcm, int frames, std::vector<std::uint8_t>& out) {
  return S->Frame(pcm, frames, out);
}

Status CEncoder::Flush(std::vector<std::uint8_t>& out) { return S->Frame(nullptr, 0, out); }

Status EncodeStream(const std::int16_t* pcm, std::size_t frames, int sampleRate, int channels, int bitRate,
                    std::vector<std::uint8_t>& out) {
  out.clear();
  if (pcm == nullptr && frames > 0) return Status::BadArgument;
  CEncoder encoder;
  Status s = encoder.Open(sampleRate, channels, bitRate);
  if (s != Status::Ok) return s;
  for (std::size_t start = 0; start < frames; start += kFrameSamples) {
    const int count = static_cast<int>(std::min<std::size_t>(kFrameSamples, frames - start));
    s = encoder.EncodeFrame(pcm + start * static_cast<std::size_t>(channels), count, out);
    if (s != Status::Ok) return s;
  }
  return encoder.Flush(out);
}

}  // namespace QV::Aac
