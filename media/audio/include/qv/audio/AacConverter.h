// Conversions between WAV files and AAC files over our AAC-LC codec: the
// decoder and encoder adapters drive the codec frame by frame between
// files, and the converter bundles one of each with the paths of one
// conversion and sends every failure text to the log.
//
// Paths are UTF-8. Every conversion keeps its own state: its first decoded
// frame (the encoder's priming frame) is left out of the output, so that a
// WAV file encoded here and decoded again starts at its first sample.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qv/audio/WavFile.h"
#include "qv/foundation/WString.h"

namespace QV {

namespace Aac {
class CDecoder;
class CEncoder;
}  // namespace Aac

// AAC (ADTS or ADIF) to PCM: into a WAV file, a raw PCM file or a wave-out
// player. Open, Run answer 0 for success and 1 for failure with the
// failure text in the message.
class CAacDecoder {
 public:
  CAacDecoder();
  virtual ~CAacDecoder();
  CAacDecoder(const CAacDecoder&) = delete;
  CAacDecoder& operator=(const CAacDecoder&) = delete;

  // target: the WAV file (or, with RawOutput, the raw PCM file); not used
  // when a player is set.
  int Open(const std::string& source, const std::string& target, WString& message);
  // Decodes the whole source. A frame the codec cannot decode fails the run
  // (what was written stays); a cut last frame ends the stream.
  int Run(WString& message);
  void Close();
  // Ends a running conversion after its current frame.
  void Stop() { Running = false; }

  // Output to a player in place of a file (mono and stereo only).
  void SetPlayer(IWaveOutDevice* device) { Device = device; }
  // Output as bare PCM bytes in place of a WAV file.
  bool RawOutput = false;

 private:
  // 0 a frame was decoded and sent, 1 the stream ended, 2 a frame failed.
  int DecodeFrame(WString& message);
  bool Output(const std::int16_t* samples, std::size_t count);

  bool IsOpen = false;
  std::FILE* Source = nullptr;
  std::FILE* RawTarget = nullptr;
  std::string WavTarget;
  CWavFileWriter Writer;
  bool WriterOpen = false;
  IWaveOutDevice* Device = nullptr;
  CWaveOutPlayer Player;
  bool PlayerOpen = false;
  std::unique_ptr<Aac::CDecoder> Codec;
  std::vector<std::uint8_t> Input;  // the whole source (an ADIF file: its samples)
  bool Adif = false;
  SWaveFormat Format;
  std::size_t InputPos = 0;
  std::uint64_t DecodedFrames = 0;
  std::atomic<bool> Running{false};
};

// PCM (a WAV file, or a raw PCM file of a given format) to an ADTS file.
class CAacEncoder {
 public:
  enum : int { kWavSource = 0, kRawPcmSource = 1 };

  CAacEncoder();
  virtual ~CAacEncoder();
  CAacEncoder(const CAacEncoder&) = delete;
  CAacEncoder& operator=(const CAacEncoder&) = delete;

  // WAV source: the file's format is copied into `format`. Raw source:
  // `format` names the format of the file's bytes.
  int Open(int mode, const std::string& path, SWaveFormat& format, WString& message);
  // Encodes the whole source at bitRate (bits per second, all channels).
  // Integer PCM of 8 to 32 bits at an AAC sample rate, mono or stereo.
  int Encode(const std::string& target, std::int32_t bitRate, WString& message);
  void Close();
  void Stop() { Running = false; }

 private:
  bool IsOpen = false;
  int Mode = kWavSource;
  SWaveFormat SourceFormat;
  std::FILE* RawSource = nullptr;
  CWavFileReader Reader;
  std::FILE* Target = nullptr;
  std::unique_ptr<Aac::CEncoder> Codec;
  std::atomic<bool> Running{false};
};

class CAacConverter {
 public:
  CAacConverter();
  ~CAacConverter();

  bool SetAacSource(const std::string& path);
  bool SetWavSource(const std::string& path);
  bool ConvertWavToAac(const std::string& path, std::int32_t bitRate);
  bool ConvertAacToWav(const std::string& path);

  // The source's format (after SetWavSource) and the last failure text.
  const SWaveFormat& Format() const { return FormatRecord; }
  const WString& LastMessage() const { return Message; }

 private:
  bool Report(bool ok);

  std::string WavSource, AacSource, WavTarget, AacTarget;
  SWaveFormat FormatRecord;
  WString Message;
  // Destroyed in reverse order: the encoder before the decoder.
  std::unique_ptr<CAacDecoder> Decoder;
  std::unique_ptr<CAacEncoder> Encoder;
};

}  // namespace QV
