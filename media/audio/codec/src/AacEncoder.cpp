// The AAC-LC encoder: sine windows, long ones and eight short ones around
// attacks (with start and stop windows between), per-band M/S in stereo,
// scale factors that follow each band's level, and a rate loop that finds
// the finest common offset whose frame fits the bit budget.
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

// The window groups and bands of one frame. Cell (g, b) holds band b of
// every window of group g, in bitstream order, at Start[g][b] of the
// reordered spectrum.
struct FrameLayout {
  bool Short = false;
  int MaxSfb = 0;
  int GroupCount = 1;
  int GroupLength[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  BandTable Bands{};
  int Start[8][kMaxBands]{};
  int Length[8][kMaxBands]{};

  void Build() {
    int at = 0;
    for (int g = 0; g < GroupCount; ++g)
      for (int b = 0; b < MaxSfb; ++b) {
        Start[g][b] = at;
        Length[g][b] = GroupLength[g] * (Bands.Offsets[b + 1] - Bands.Offsets[b]);
        at += Length[g][b];
      }
  }
  int SectionHeaderBits(int length) const {
    const int bits = Short ? 3 : 5;
    const int escape = (1 << bits) - 1;
    return 4 + bits * (1 + length / escape);
  }
};

// One channel of a frame after quantization.
struct ChannelPlan {
  int Scale[8][kMaxBands]{};
  int Book[8][kMaxBands]{};
  int BandBits[8][kMaxBands][12]{};  // bits of each cell in each book that holds it
  std::array<int, 1024> Quant{};     // bitstream order
  std::vector<Section> Sections[8];
  int GlobalGain = 0;
  int Bits = 0;  // sections, scale factors and spectrum
};

// Chooses the books and sections of one group of a quantized channel and
// answers their bits.
int PlanGroup(ChannelPlan& p, const FrameLayout& layout, int g, const int* maxAbs) {
  for (int b = 0; b < layout.MaxSfb; ++b) {
    int* bits = p.BandBits[g][b];
    for (int k = 0; k < 12; ++k) bits[k] = -1;
    if (maxAbs[b] == 0) {
      p.Book[g][b] = kZeroBook;
      bits[0] = 0;
      continue;
    }
    // The two smallest pairs of books that hold the band, and the escape book.
    int best = -1;
    int pairs = 0;
    for (int k = 1; k <= 11; ++k) {
      if (!BookHolds(k, maxAbs[b])) continue;
      if (k < kEscapeBook && (k % 2 == 1) && ++pairs > 2) k = kEscapeBook;
      bits[k] = CountBits(k, p.Quant.data() + layout.Start[g][b], layout.Length[g][b]);
      if (best < 0 || bits[k] < bits[best]) best = k;
    }
    p.Book[g][b] = best;
  }
  // Runs of one book, then merges of neighbours while a merge saves bits.
  std::vector<Section>& sections = p.Sections[g];
  sections.clear();
  for (int b = 0; b < layout.MaxSfb; ++b) {
    if (!sections.empty() && sections.back().Book == p.Book[g][b])
      ++sections.back().Length;
    else
      sections.push_back({p.Book[g][b], b, 1});
  }
  auto sectionBits = [&](int book, int start, int length) {
    int bits = 0;
    for (int b = start; b < start + length; ++b) {
      if (p.BandBits[g][b][book] < 0) return -1;
      bits += p.BandBits[g][b][book];
    }
    return bits;
  };
  for (;;) {
    int bestGain = 0, bestIndex = -1, bestBook = 0;
    for (std::size_t i = 0; i + 1 < sections.size(); ++i) {
      const Section& a = sections[i];
      const Section& c = sections[i + 1];
      if ((a.Book == kZeroBook) != (c.Book == kZeroBook)) continue;
      const int separate = sectionBits(a.Book, a.Start, a.Length) + sectionBits(c.Book, c.Start, c.Length) +
                           layout.SectionHeaderBits(a.Length) + layout.SectionHeaderBits(c.Length);
      const int length = a.Length + c.Length;
      for (int k = a.Book == kZeroBook ? 0 : 1; k <= (a.Book == kZeroBook ? 0 : 11); ++k) {
        const int merged = sectionBits(k, a.Start, length);
        if (merged < 0) continue;
        const int gain = separate - merged - layout.SectionHeaderBits(length);
        if (gain > bestGain) {
          bestGain = gain;
          bestIndex = static_cast<int>(i);
          bestBook = k;
        }
      }
    }
    if (bestIndex < 0) break;
    Section& a = sections[bestIndex];
    a.Book = bestBook;
    a.Length += sections[bestIndex + 1].Length;
    sections.erase(sections.begin() + bestIndex + 1);
  }
  int bits = 0;
  for (const Section& sec : sections) {
    bits += layout.SectionHeaderBits(sec.Length) + sectionBits(sec.Book, sec.Start, sec.Length);
    for (int b = sec.Start; b < sec.Start + sec.Length; ++b) p.Book[g][b] = sec.Book;
  }
  return bits;
}

// Books, sections and the scale-factor chain of a quantized channel.
void PlanSections(ChannelPlan& p, const FrameLayout& layout, const int (*maxAbs)[kMaxBands]) {
  p.GlobalGain = 0;
  int bits = 0;
  for (int g = 0; g < layout.GroupCount; ++g) bits += PlanGroup(p, layout, g, maxAbs[g]);
  // Scale factors of the coded cells, as differences along the chain.
  int last = -1;
  for (int g = 0; g < layout.GroupCount; ++g)
    for (int b = 0; b < layout.MaxSfb; ++b) {
      if (p.Book[g][b] == kZeroBook) continue;
      if (last < 0) {
        p.GlobalGain = p.Scale[g][b];
        last = p.Scale[g][b];
      }
      bits += ScaleFactorLengths()[p.Scale[g][b] - last + 60];
      last = p.Scale[g][b];
    }
  p.Bits = bits;
}

// Quantizes a channel's reordered spectrum with the offset g: each cell's
// scale factor follows the square root of its level, within 60 of the last
// coded cell's.
void Quantize(const FrameLayout& layout, const float* x, const float (*level)[kMaxBands], int g, ChannelPlan& p) {
  int maxAbs[8][kMaxBands] = {};
  int last = -1;
  p.Quant.fill(0);
  for (int grp = 0; grp < layout.GroupCount; ++grp)
    for (int b = 0; b < layout.MaxSfb; ++b) {
      const int begin = layout.Start[grp][b];
      const int end = begin + layout.Length[grp][b];
      int scale = std::clamp(g + static_cast<int>(std::lround(level[grp][b])), 0, kMaxScale);
      if (last >= 0) scale = std::clamp(scale, last - 60, last + 60);
      int m = 0;
      for (;;) {
        const double inverseStep = std::exp2(-0.25 * (scale - 100));
        m = 0;
        for (int k = begin; k < end; ++k) {
          const double a = std::abs(static_cast<double>(x[k])) * inverseStep;
          int q = static_cast<int>(std::pow(a, 0.75) + 0.4054);
          if (q > kMaxQuant) q = kMaxQuant + 1;
          p.Quant[k] = x[k] < 0 ? -q : q;
          m = std::max(m, q);
        }
        if (m <= kMaxQuant || scale >= kMaxScale || (last >= 0 && scale >= last + 60)) break;
        ++scale;
      }
      if (m > kMaxQuant)
        for (int k = begin; k < end; ++k) p.Quant[k] = std::clamp(p.Quant[k], -kMaxQuant, kMaxQuant);
      maxAbs[grp][b] = std::min(m, kMaxQuant);
      p.Scale[grp][b] = scale;
      if (maxAbs[grp][b] > 0) last = scale;
    }
  PlanSections(p, layout, maxAbs);
}

// Whether a block holds an attack: the high-passed energy of a 64-sample
// piece of [from, to) rising tenfold over the eight pieces before it.
bool HasAttack(const std::vector<float>& signal, int from, int to) {
  const int pieces = static_cast<int>(signal.size()) / 64;
  std::vector<double> energy(pieces, 0.0);
  for (int j = 0; j < pieces; ++j)
    for (int n = j * 64; n < j * 64 + 64; ++n) {
      const double d = n > 0 ? signal[n] - signal[n - 1] : 0.0;
      energy[j] += d * d;
    }
  for (int j = from / 64; j < to / 64 && j < pieces; ++j) {
    double before = 0.0;
    int count = 0;
    for (int i = std::max(0, j - 8); i < j; ++i, ++count) before += energy[i];
    const double mean = count > 0 ? before / count : 0.0;
    if (energy[j] > 64.0 * 400.0 * 400.0 && energy[j] > 10.0 * mean) return true;
  }
  return false;
}

}  // namespace

struct CEncoder::State {
  int RateIndex = -1;
  int ChannelCount = 0;
  int BitRate = 0;
  int MeanBits = 0;
  int Reservoir = 0;
  int LongMaxSfb = 0;
  int ShortMaxSfb = 0;
  // The two blocks before the newest: frame k covers blocks k-1 and k, and
  // is written once block k+1 shows whether frame k+1 needs short windows.
  std::array<std::array<float, 1024>, kMaxChannels> Older{}, Newer{};
  std::int64_t Calls = 0;
  bool PreviousShort = false;  // the frame last written
  bool PendingShort = false;   // the frame to write next
  bool Open = false;

  int SideBits(const FrameLayout& layout, bool msMask) const {
    const int info = layout.Short ? 1 + 2 + 1 + 4 + 7 : 1 + 2 + 1 + 6 + 1;
    int bits = 56 + 3 + 4 + 3;  // header, element id and tag, end element
    if (ChannelCount == 2) {
      bits += 1 + info + 2 + (msMask ? layout.MaxSfb * layout.GroupCount : 0);
      bits += 2 * (8 + 3);
    } else {
      bits += 8 + info + 3;
    }
    return bits + 7;  // byte alignment
  }

  void WriteIcsInfo(CBitWriter& w, const FrameLayout& layout, int sequence) const {
    w.Write(0, 1);
    w.Write(static_cast<std::uint32_t>(sequence), 2);
    w.Write(0, 1);  // sine window
    if (layout.Short) {
      w.Write(static_cast<std::uint32_t>(layout.MaxSfb), 4);
      for (int g = 0; g < layout.GroupCount; ++g)
        for (int i = 0; i < layout.GroupLength[g]; ++i)
          if (g > 0 || i > 0) w.Write(i > 0 ? 1 : 0, 1);
    } else {
      w.Write(static_cast<std::uint32_t>(layout.MaxSfb), 6);
      w.Write(0, 1);
    }
  }

  void WriteChannel(CBitWriter& w, const FrameLayout& layout, int sequence, const ChannelPlan& p,
                    bool withInfo) const {
    w.Write(static_cast<std::uint32_t>(p.GlobalGain), 8);
    if (withInfo) WriteIcsInfo(w, layout, sequence);
    const int lengthBits = layout.Short ? 3 : 5;
    const int escape = (1 << lengthBits) - 1;
    for (int g = 0; g < layout.GroupCount; ++g)
      for (const Section& sec : p.Sections[g]) {
        w.Write(static_cast<std::uint32_t>(sec.Book), 4);
        int length = sec.Length;
        while (length >= escape) {
          w.Write(static_cast<std::uint32_t>(escape), lengthBits);
          length -= escape;
        }
        w.Write(static_cast<std::uint32_t>(length), lengthBits);
      }
    int last = p.GlobalGain;
    for (int g = 0; g < layout.GroupCount; ++g)
      for (int b = 0; b < layout.MaxSfb; ++b) {
        if (p.Book[g][b] == kZeroBook) continue;
        const int d = p.Scale[g][b] - last + 60;
        w.Write(ScaleFactorCodes()[d], ScaleFactorLengths()[d]);
        last = p.Scale[g][b];
      }
    w.Write(0, 1);  // pulse data
    w.Write(0, 1);  // TNS
    w.Write(0, 1);  // gain control
    for (int g = 0; g < layout.GroupCount; ++g)
      for (int b = 0; b < layout.MaxSfb; ++b)
        if (p.Book[g][b] != kZeroBook)
          WriteValues(w, p.Book[g][b], p.Quant.data() + layout.Start[g][b], layout.Length[g][b]);
  }

  // The windowed transform of blocks Older and Newer: 1024 coefficients per
  // channel, per window for short frames (8 x 128).
  void Transform(int sequence, std::array<std::array<float, 1024>, kMaxChannels>& spec) const {
    const float* longRise = LongWindow(0);
    const float* shortRise = ShortWindow(0);
    for (int c = 0; c < ChannelCount; ++c) {
      std::array<float, 2048> block{};
      for (int n = 0; n < 1024; ++n) {
        block[n] = Older[c][n];
        block[1024 + n] = Newer[c][n];
      }
      if (sequence == kEightShort) {
        for (int w = 0; w < 8; ++w) {
          float piece[256];
          const float* at = block.data() + 448 + 128 * w;
          for (int n = 0; n < 128; ++n) {
            piece[n] = at[n] * shortRise[n];
            piece[128 + n] = at[128 + n] * shortRise[127 - n];
          }
          ForwardMdct(ShortDct(), piece, spec[c].data() + 128 * w);
        }
        continue;
      }
      for (int n = 0; n < 2048; ++n) {
        float v;
        if (n < 1024) {
          if (sequence == kLongStop)
            v = n < 448 ? 0.0f : (n < 576 ? shortRise[n - 448] : 1.0f);
          else
            v = longRise[n];
        } else if (sequence == kLongStart) {
          v = n < 1472 ? 1.0f : (n < 1600 ? shortRise[1599 - n] : 0.0f);
        } else {
          v = longRise[2047 - n];
        }
        block[n] *= v;
      }
      ForwardMdct(LongDct(), block.data(), spec[c].data());
    }
  }

  // Writes the frame of blocks Older and Newer with the given window sequence.
  Status WriteFrame(int sequence, std::vector<std::uint8_t>& out) {
    std::array<std::array<float, 1024>, kMaxChannels> spec{};
    Transform(sequence, spec);
    FrameLayout layout;
    layout.Short = sequence == kEightShort;
    layout.Bands = layout.Short ? ShortBands(RateIndex) : LongBands(RateIndex);
    layout.MaxSfb = layout.Short ? ShortMaxSfb : LongMaxSfb;
    if (layout.Short) {
      // Windows of like energy share a group.
      double energy[8] = {};
      for (int w = 0; w < 8; ++w)
        for (int c = 0; c < ChannelCount; ++c)
          for (int k = 0; k < 128; ++k) energy[w] += static_cast<double>(spec[c][128 * w + k]) * spec[c][128 * w + k];
      layout.GroupCount = 1;
      layout.GroupLength[0] = 1;
      double first = energy[0];
      for (int w = 1; w < 8; ++w) {
        const double ratio = (energy[w] + 1.0) / (first + 1.0);
        if (ratio < 4.0 && ratio > 0.25) {
          ++layout.GroupLength[layout.GroupCount - 1];
        } else {
          layout.GroupLength[layout.GroupCount++] = 1;
          first = energy[w];
        }
      }
    }
    layout.Build();
    // The spectrum in bitstream order: group, band, window, line.
    std::array<std::array<float, 1024>, kMaxChannels> x{};
    for (int c = 0; c < ChannelCount; ++c) {
      if (!layout.Short) {
        x[c] = spec[c];
        continue;
      }
      int window = 0;
      for (int g = 0; g < layout.GroupCount; ++g) {
        for (int b = 0; b < layout.MaxSfb; ++b) {
          int at = layout.Start[g][b];
          for (int w = window; w < window + layout.GroupLength[g]; ++w)
            for (int k = layout.Bands.Offsets[b]; k < layout.Bands.Offsets[b + 1]; ++k) x[c][at++] = spec[c][128 * w + k];
        }
        window += layout.GroupLength[g];
      }
    }
    // Mid/side per cell where it lowers the product of the cell energies.
    bool msUsed[8][kMaxBands] = {};
    bool anyMs = false;
    if (ChannelCount == 2) {
      for (int g = 0; g < layout.GroupCount; ++g)
        for (int b = 0; b < layout.MaxSfb; ++b) {
          const int begin = layout.Start[g][b], end = begin + layout.Length[g][b];
          double el = 0, er = 0, em = 0, es = 0;
          for (int k = begin; k < end; ++k) {
            const double l = x[0][k], r = x[1][k];
            el += l * l;
            er += r * r;
            em += 0.25 * (l + r) * (l + r);
            es += 0.25 * (l - r) * (l - r);
          }
          msUsed[g][b] = std::log(em + 1.0) + std::log(es + 1.0) < std::log(el + 1.0) + std::log(er + 1.0) - 0.5;
          if (!msUsed[g][b]) continue;
          anyMs = true;
          for (int k = begin; k < end; ++k) {
            const float l = x[0][k], r = x[1][k];
            x[0][k] = 0.5f * (l + r);
            x[1][k] = 0.5f * (l - r);
          }
        }
    }
    float level[kMaxChannels][8][kMaxBands] = {};
    for (int c = 0; c < ChannelCount; ++c)
      for (int g = 0; g < layout.GroupCount; ++g)
        for (int b = 0; b < layout.MaxSfb; ++b) {
          double e = 0;
          const int begin = layout.Start[g][b], end = begin + layout.Length[g][b];
          for (int k = begin; k < end; ++k) e += static_cast<double>(x[c][k]) * x[c][k];
          level[c][g][b] = static_cast<float>(std::log2(e / (end - begin) + 1.0));
        }
    const int side = SideBits(layout, anyMs);
    const int hardLimit = std::min(kMaxBitsPerChannel * ChannelCount, static_cast<int>(kMaxAdtsFrameBytes) * 8) - 8;
    // Short frames (attacks) may draw more of the reservoir.
    const int budget = std::min(hardLimit, MeanBits + (layout.Short ? Reservoir * 3 / 4 : Reservoir / 2));
    ChannelPlan plans[kMaxChannels];
    auto total = [&](int g) {
      int bits = side;
      for (int c = 0; c < ChannelCount; ++c) {
        Quantize(layout, x[c].data(), level[c], g, plans[c]);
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
      WriteIcsInfo(w, layout, sequence);
      w.Write(anyMs ? 1 : 0, 2);
      if (anyMs)
        for (int grp = 0; grp < layout.GroupCount; ++grp)
          for (int b = 0; b < layout.MaxSfb; ++b) w.Write(msUsed[grp][b] ? 1 : 0, 1);
      WriteChannel(w, layout, sequence, plans[0], false);
      WriteChannel(w, layout, sequence, plans[1], false);
    } else {
      w.Write(kSce, 3);
      w.Write(0, 4);
      WriteChannel(w, layout, sequence, plans[0], true);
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

  Status Frame(const std::int16_t* pcm, int frames, std::vector<std::uint8_t>& out) {
    if (!Open) return Status::BadArgument;
    if (frames < 0 || frames > kFrameSamples || (frames > 0 && pcm == nullptr)) return Status::BadArgument;
    std::array<std::array<float, 1024>, kMaxChannels> block{};
    for (int c = 0; c < ChannelCount; ++c)
      for (int n = 0; n < frames; ++n) block[c][n] = static_cast<float>(pcm[n * ChannelCount + c]);
    // Frame k+1 (blocks Newer and the new one) needs short windows when an
    // attack falls where they would lie.
    std::vector<float> mix(2048, 0.0f);
    for (int c = 0; c < ChannelCount; ++c)
      for (int n = 0; n < 1024; ++n) {
        mix[n] += Newer[c][n];
        mix[1024 + n] += block[c][n];
      }
    bool nextShort = HasAttack(mix, 448, 1600);
    Status s = Status::Ok;
    if (Calls++ > 0) {
      // Short windows between two short frames; start and stop windows
      // around short frames.
      const bool shortNow = PendingShort || (PreviousShort && nextShort);
      const int sequence = shortNow ? kEightShort : nextShort ? kLongStart : PreviousShort ? kLongStop : kOnlyLong;
      s = WriteFrame(sequence, out);
      PreviousShort = shortNow;
    } else {
      nextShort = false;  // the first frame starts from silence
    }
    PendingShort = nextShort;
    Older = Newer;
    Newer = block;
    return s;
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
  // Audio bandwidth grows with the bits per channel.
  const double perChannel = static_cast<double>(S->BitRate) / channels;
  const double cutoff = std::min(0.48 * sampleRate, std::clamp(2000.0 + perChannel * 0.25, 3000.0, 20000.0));
  const int cutoffLine = static_cast<int>(cutoff / (sampleRate / 2.0) * 1024.0);
  const BandTable longBands = LongBands(rateIndex), shortBands = ShortBands(rateIndex);
  while (S->LongMaxSfb < longBands.Count && longBands.Offsets[S->LongMaxSfb] < cutoffLine) ++S->LongMaxSfb;
  while (S->ShortMaxSfb < shortBands.Count && shortBands.Offsets[S->ShortMaxSfb] * 8 < cutoffLine) ++S->ShortMaxSfb;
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

Status CEncoder::Flush(std::vector<std::uint8_t>& out) {
  // The frame of the last block, then the frame that completes it.
  const Status s = S->Frame(nullptr, 0, out);
  return s == Status::Ok ? S->Frame(nullptr, 0, out) : s;
}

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
