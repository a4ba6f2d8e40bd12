// One piece of sound of a content file: a PCM wave format with its sample
// bytes, and optionally the bytes of an encoded audio file stored in the
// content in place of the samples (embedded audio), kept in memory-mapped
// block storage when it grants a block.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/object/Protocol.h"
#include "qv/scene/Telra.h"

namespace QV {

enum EAudioEmbedFormat : std::int32_t { AEF_UNKNOWN = 0, AEF_WAV_PCM = 1, AEF_ACC = 2 };

// The 16-byte PCM wave format record, as stored.
struct SWaveFormat {
  std::uint16_t FormatTag = 0;
  std::uint16_t Channels = 1;
  std::uint32_t SamplesPerSec = 22050;
  std::uint32_t AvgBytesPerSec = 44100;
  std::uint16_t BlockAlign = 2;
  std::uint16_t BitsPerSample = 16;
};
static_assert(sizeof(SWaveFormat) == 16);

class CAudioData : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CAudioData)
  CAudioData() = default;
  // Copies the format, the samples and the settings; the copy holds no
  // embedded bytes.
  CAudioData(const CAudioData& other);
  CAudioData& operator=(const CAudioData&) = delete;
  ~CAudioData() override;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, CollectSave, PrepareSave, Save, Describe, Memory)

  // The length of the sound in milliseconds (0 for a format without frames).
  float GetDurationMs() const;
  // Conversions through WAV and AAC files in a private folder of the system
  // temporary folder. EncodeToAac hands out the bytes of an ADTS file made
  // from the PCM data: 1 when the whole file was read, 0x80000000 when the
  // samples could not be encoded. DecodeFromAac replaces format and samples
  // by the decoded content of AAC file bytes and drops the embedded bytes:
  // 0x80000003 when the bytes do not decode.
  Result EncodeToAac(std::int32_t bitRate, std::vector<std::uint8_t>& bytes);
  Result DecodeFromAac(const std::uint8_t* bytes, std::uint32_t count);

  // Replaces the PCM samples.
  void SetPcm(const SWaveFormat& format, std::vector<std::uint8_t> samples);
  const std::vector<std::uint8_t>& GetPcm() const { return Pcm; }
  // Stores embedded bytes: in a block of the block storage when it grants
  // one, else on the heap. 0x80000002 when neither holds them.
  Result StoreEmbedded(const std::uint8_t* bytes, std::uint32_t count);
  // A copy of the embedded bytes (empty when none are held).
  std::vector<std::uint8_t> EmbeddedBytes() const;

  SWaveFormat Format;
  std::uint32_t DataSize = 0;
  bool Static = false;
  std::int32_t EmbedFormat = AEF_UNKNOWN;
  bool EnableEmbed = false;
  std::uint32_t EmbedSize = 0;
  std::uint32_t lMMFID = 0;

 private:
  void ReleaseEmbedded();
  // Whether Save writes the embedded form: embedding is on and there are
  // bytes to write, or the bytes are of a kind that needs no encoding.
  bool WritesEmbedded() const;
  Result LoadEmbedded(CIoStream& stream);
  Result LoadPcm(CIoStream& stream);
  Result LoadCurrent(CIoStream& stream);

  std::vector<std::uint8_t> Pcm;
  std::vector<std::uint8_t> EmbeddedHeap;
};

}  // namespace QV
