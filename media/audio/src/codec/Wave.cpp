/*
 * Keeps a wave as a format record with interleaved sample bytes, and loads, saves, copies and
 * converts it. Samples of 8, 16, 24 or 32 bits pass through ReadValue and WriteValue on one 16-bit
 * scale, so changing depth or channels is just reading a frame from one wave and setting it in
 * another. Loading and saving go through the wave file classes and, when a kind is given, through
 * ConvertToKind, which turns the flag into a format for ConvertToFormat.
 */
#include "qv/audio/Wave.h"

#include <cstring>

#include "qv/audio/WavFile.h"

namespace QV {

namespace {

SWaveFormat Pcm(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels) {
  SWaveFormat f;
  f.FormatTag = 1;
  f.Channels = channels;
  f.SamplesPerSec = rate;
  f.BitsPerSample = bits;
  // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
  f.BlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  f.AvgBytesPerSec = rate * f.BlockAlign;
  return f;
}

// Compares the whole record, so formats that differ only in a derived field such as BlockAlign
// count as different and are resampled.
bool SameFormat(const SWaveFormat& a, const SWaveFormat& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::int32_t ReadValue(const std::uint8_t* p, std::uint16_t bits) {
  switch (bits) {
    // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
    // 32512.
    case 8: return (std::int32_t(p[0]) - 128) * 256;
    case 16: return std::int16_t(std::uint16_t(p[0] | (p[1] << 8)));
    case 24: {
      // The three bytes go to the top of the word so that their sign bit lands in bit 31 and the
      // shift below extends it. The division then rounds toward zero: FF FF FF is -1 and yields 0,
      // where a further shift would yield -1.
      std::int32_t v = std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24);
      return (v >> 8) / 256;
    }
    case 32: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return v / 65536;
    }
    default: return 0;
  }
}

// Values must lie within -32768..32767. Outside that range the 8-bit and 16-bit cases wrap and the
// 32-bit product overflows.
void WriteValue(std::uint8_t* p, std::uint16_t bits, std::int32_t v) {
  switch (bits) {
    case 8: p[0] = static_cast<std::uint8_t>(v / 256 + 128); break;
    case 16: {
      const auto u = static_cast<std::uint16_t>(v);
      p[0] = std::uint8_t(u), p[1] = std::uint8_t(u >> 8);
      break;
    }
    case 24: {
      const auto u = static_cast<std::uint32_t>(v * 256);
      p[0] = std::uint8_t(u), p[1] = std::uint8_t(u >> 8), p[2] = std::uint8_t(u >> 16);
      break;
    }
    case 32: {
      const std::int32_t u = v * 65536;
      std::memcpy(p, &u, 4);
      break;
    }
    default: break;
  }
}

}  // namespace

std::optional<SWaveFormat> WaveFormatOfKind(std::uint32_t kind) {
  struct Row {
    std::uint32_t rate;
    std::uint16_t bits;
  };
  // By flag bit, two bits (mono, stereo) a row.
  static const Row kRows[16] = {{11025, 8},  {11025, 16}, {22050, 8}, {22050, 16}, {44100, 8}, {44100, 16},
                                {48000, 8},  {48000, 16}, {96000, 8}, {96000, 16}, {8000, 16}, {16000, 16},
                                {32000, 8},  {32000, 16}, {8000, 8},  {16000, 8}};
  // Exactly one bit may be set: kind & (kind - 1) clears the lowest set bit, and anything left
  // means there were more.
  if (kind == 0 || (kind & (kind - 1)) != 0) return std::nullopt;
  int bit = 0;
  while (!(kind & (1u << bit))) ++bit;
  // Bit 7, for example, selects row 3 (22050 Hz, 16 bits) and, being odd, stereo.
  const Row& r = kRows[bit / 2];
  return Pcm(r.rate, r.bits, static_cast<std::uint16_t>(bit % 2 + 1));
}

int CQVWave::SetFormatKind(std::uint32_t kind) {
  // Kind 0 keeps the present format and still counts as success. In no case are the stored bytes
  // converted.
  if (kind == 0) return 1;
  const std::optional<SWaveFormat> f = WaveFormatOfKind(kind);
  if (!f) return 0;
  Format = *f;
  return 1;
}

std::uint32_t CQVWave::FrameSize() const {
  // Uses whole bytes per sample, not BlockAlign. Depths below 8 bits give 0, which the callers
  // treat as having no frames.
  return Format ? std::uint32_t(Format->Channels) * (Format->BitsPerSample / 8) : 0;
}

std::uint64_t CQVWave::FrameCount() const {
  const std::uint32_t s = FrameSize();
  // An incomplete frame at the end is not counted.
  return s == 0 ? 0 : Bytes.size() / s;
}

CQVWave::SFrame CQVWave::GetSampleAt(std::uint64_t frame) const {
  const std::uint32_t s = FrameSize();
  if (!HasData() || s == 0 || frame >= Bytes.size() / s) return {};
  const std::uint8_t* p = Bytes.data() + frame * s;
  const std::uint16_t bits = Format->BitsPerSample;
  SFrame out;
  out.Left = ReadValue(p, bits);
  // Mono answers its one sample on both sides; channels after the second are not read.
  out.Right = Format->Channels >= 2 ? ReadValue(p + bits / 8, bits) : out.Left;
  return out;
}

void CQVWave::SetSampleAt(std::uint64_t frame, SFrame value) {
  const std::uint32_t s = FrameSize();
  if (!HasData() || s == 0 || frame >= Bytes.size() / s) return;
  std::uint8_t* p = Bytes.data() + frame * s;
  const std::uint16_t bits = Format->BitsPerSample;
  WriteValue(p, bits, value.Left);
  if (Format->Channels >= 2) WriteValue(p + bits / 8, bits, value.Right);
}

std::uint64_t CQVWave::CopyFramesFrom(const CQVWave& source, std::uint64_t first, std::uint64_t count) {
  if (!source.HasData()) return 0;
  const std::uint32_t s = source.FrameSize();
  if (s == 0) return 0;
  const std::uint64_t total = source.Bytes.size() / s;
  if (first > total) return 0;
  // Compared by subtraction because first + count could overflow. A first equal to the total is
  // allowed and leaves an empty wave with the source's format.
  if (count > total - first) count = total - first;
  Format = source.Format;
  Bytes.assign(source.Bytes.begin() + static_cast<std::ptrdiff_t>(first * s),
               source.Bytes.begin() + static_cast<std::ptrdiff_t>((first + count) * s));
  return count;
}

bool CQVWave::CopyFrom(const CQVWave& source, std::uint64_t frameMask) {
  if (!source.HasData()) return false;
  // The mask is ANDed with the frame count and is not a limit: 0xFF on 300 frames copies 44. A
  // mask with all bits set copies everything.
  const std::uint64_t count = frameMask & source.FrameCount();
  return CopyFramesFrom(source, 0, count) == count;
}

// Answers 1 on success, 0 when the file cannot be read or has no data, 2 when it is not PCM, 3 for
// a rate outside 8000..48000, 4 for more than 32 bits and 5 when converting or copying fails. An
// empty path loads FileName again.
int CQVWave::LoadWav(const std::string& path, std::uint32_t kind) {
  const std::string file = path.empty() ? FileName : path;
  CWavFileReader reader;
  if (Failed(reader.Open(file, true))) return 0;
  const SWaveFormat f = reader.Format();
  if (f.FormatTag != 1) return 2;
  if (f.SamplesPerSec < 8000 || f.SamplesPerSec > 48000) return 3;
  if (f.BitsPerSample > 32) return 4;
  if (reader.DataSize() == 0) return 0;
  // Everything is read and converted in separate waves, so this one stays untouched until both
  // have succeeded.
  CQVWave loaded;
  loaded.Format = f;
  loaded.Bytes.resize(reader.DataSize());
  std::uint32_t got = 0;
  if (Failed(reader.Read(reader.DataSize(), loaded.Bytes.data(), got)) || got != reader.DataSize()) return 0;
  reader.Close();
  std::unique_ptr<CQVWave> converted;
  if (kind != 0) {
    converted = loaded.ConvertToKind(kind);
    if (!converted) return 5;
  }
  Bytes.clear();
  FileName = file;
  if (!CopyFrom(converted ? *converted : loaded)) {
    Bytes.clear();
    FileName.clear();
    return 5;
  }
  return 1;
}

int CQVWave::SaveWav(const std::string& path, std::uint32_t kind) {
  std::unique_ptr<CQVWave> written = kind != 0 ? ConvertToKind(kind) : std::make_unique<CQVWave>();
  if (!written || (kind == 0 && !written->CopyFrom(*this)) || !written->HasData()) return 0;
  // The new name is kept even if creating the file fails afterwards.
  if (!path.empty()) FileName = path;
  CWavFileWriter writer;
  if (Failed(writer.Create(FileName, *written->Format))) return 0;
  const bool ok = Succeeded(writer.Write(static_cast<std::uint32_t>(written->Bytes.size()), written->Bytes.data()));
  // Close stands first in the condition so that it runs, and its result is checked, after a failed
  // write too.
  return Succeeded(writer.Close()) && ok ? 1 : 0;
}

std::unique_ptr<CQVWave> CQVWave::ConvertToKind(std::uint32_t kind) const {
  const std::optional<SWaveFormat> f = WaveFormatOfKind(kind);
  return f ? ConvertToFormat(*f) : nullptr;
}

// A same-format conversion copies the samples unchanged. Otherwise the rate
// is doubled (each new frame the mean of its neighbours) until it reaches
// the target's, and the output frames are read at quarter-frame steps from
// there; the last output frames, which have no later source frame, take the
// last one.
std::unique_ptr<CQVWave> CQVWave::ConvertToFormat(const SWaveFormat& target) const {
  if (!HasData() || Format->AvgBytesPerSec == 0 || Format->SamplesPerSec == 0 || target.SamplesPerSec == 0)
    return nullptr;
  auto out = std::make_unique<CQVWave>();
  out->Format = target;
  if (SameFormat(*Format, target)) {
    out->Bytes = Bytes;
    return out;
  }
  const std::uint64_t rs = Format->SamplesPerSec, rt = target.SamplesPerSec;
  // From 11025 to 48000 Hz this gives 22050, 44100, then 88200, so k is 8. When the target rate is
  // not higher, k stays 1 and no frames are added.
  std::uint64_t ru = rs;
  while (ru < rt) ru *= 2;
  const std::uint64_t k = ru / rs;
  CQVWave up;
  up.Format = target;
  // The raised wave already has the target's depth and channels, so precision is reduced before
  // the averaging.
  up.Format->SamplesPerSec = static_cast<std::uint32_t>(ru);
  const std::uint32_t t = up.FrameSize();
  if (t == 0) return nullptr;
  up.Format->AvgBytesPerSec = static_cast<std::uint32_t>(t * ru);
  const std::uint64_t n = FrameCount();
  up.Bytes.assign(t * n * k, 0);
  // Source frames land k apart, and the loop below halves the gaps. With k = 4, frame 2 is made
  // from 0 and 4, then frame 1 from 0 and 2 and frame 3 from 2 and 4.
  for (std::uint64_t i = 0; i < n; ++i) up.SetSampleAt(i * k, GetSampleAt(i));
  for (std::uint64_t s = k; s >= 2; s /= 2)
    for (std::uint64_t v = 0; v + s <= n * k; v += s) {
      const SFrame b = up.GetSampleAt(v);
      // Past the last source frame there is no right neighbour, so the left one is repeated.
      const SFrame a = v + s < n * k ? up.GetSampleAt(v + s) : b;
      up.SetSampleAt(v + s / 2, {(a.Left + b.Left) / 2, (a.Right + b.Right) / 2});
    }
  // Scales the byte length by the byte rates, rounded to nearest: 1002 bytes at 88200 a second
  // become 250.5, so 251, at 22050. The next step rounds up to whole blocks.
  std::uint64_t length = (std::uint64_t(target.AvgBytesPerSec) * Bytes.size() + Format->AvgBytesPerSec / 2) /
                         Format->AvgBytesPerSec;
  if (target.BlockAlign != 0) length = (length + target.BlockAlign - 1) / target.BlockAlign * target.BlockAlign;
  out->Bytes.assign(length, 0);
  const std::uint64_t nu = up.FrameCount(), no = out->FrameCount();
  for (std::uint64_t c = 0; c < no; ++c) {
    // The position is in quarter frames. With ru 88200 and rt 48000, frame 1 gives p = 7, and (p +
    // j) / 4 reads frames 1, 2, 2, 2, which weights them for position 1.75.
    const std::uint64_t p = c * ru * 4 / rt;
    SFrame v;
    if (p / 4 + 1 < nu) {
      std::int64_t l = 0, r = 0;
      for (std::uint64_t j = 0; j < 4; ++j) {
        const SFrame f = up.GetSampleAt((p + j) / 4);
        l += f.Left;
        r += f.Right;
      }
      v = {static_cast<std::int32_t>(l / 4), static_cast<std::int32_t>(r / 4)};
    } else if (nu > 0) {
      v = up.GetSampleAt(p / 4 < nu ? p / 4 : nu - 1);
    }
    out->SetSampleAt(c, v);
  }
  return out;
}

}  // namespace QV
