// One PCM sound in memory: its format, its sample bytes and the WAV file it
// belongs to. It reads and writes WAV files, copies frames between waves,
// reads frames as 16-bit values and converts to another PCM format and
// rate (doubling passes, then linear interpolation at quarter frames).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qv/audio/AudioData.h"

namespace QV {

// The PCM format a 32-bit kind flag names (0x1 11025 Hz 8-bit mono up to
// 0x80000000 16000 Hz 8-bit stereo); none for 0 and unknown kinds.
std::optional<SWaveFormat> WaveFormatOfKind(std::uint32_t kind);

class CQVWave {
 public:
  struct SFrame {
    std::int32_t Left = 0;
    std::int32_t Right = 0;
  };

  void SetFormat(const SWaveFormat& format) { Format = format; }
  // 1 for 0 (nothing changes) and for a kind of the table, else 0.
  int SetFormatKind(std::uint32_t kind);
  const std::optional<SWaveFormat>& GetFormat() const { return Format; }
  std::vector<std::uint8_t>& Samples() { return Bytes; }
  const std::vector<std::uint8_t>& Samples() const { return Bytes; }
  bool HasData() const { return Format.has_value() && !Bytes.empty(); }
  std::uint32_t FrameSize() const;
  std::uint64_t FrameCount() const;

  // (0, 0) without data or for a frame that does not lie wholly within the
  // samples.
  SFrame GetSampleAt(std::uint64_t frame) const;
  // Writes a frame in this wave's depth (a mono wave takes the left value).
  void SetSampleAt(std::uint64_t frame, SFrame value);

  // Frames [first, first + count) of the source (clipped to it); answers
  // the frames copied.
  std::uint64_t CopyFramesFrom(const CQVWave& source, std::uint64_t first, std::uint64_t count);
  bool CopyFrom(const CQVWave& source, std::uint64_t frameMask = ~std::uint64_t(0));

  // 0 unreadable, 1 loaded, 2 not PCM, 3 a rate outside 8000..48000, 4 more
  // than 32 bits, 5 the conversion to `kind` failed. Empty path: the file
  // name.
  int LoadWav(const std::string& path, std::uint32_t kind = 0);
  // 1 written, 0 failed.
  int SaveWav(const std::string& path, std::uint32_t kind = 0);
  std::unique_ptr<CQVWave> ConvertToKind(std::uint32_t kind) const;
  std::unique_ptr<CQVWave> ConvertToFormat(const SWaveFormat& target) const;

  std::string FileName;

 private:
  std::optional<SWaveFormat> Format;
  std::vector<std::uint8_t> Bytes;
};

}  // namespace QV
