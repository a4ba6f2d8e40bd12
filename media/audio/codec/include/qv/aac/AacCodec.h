// An AAC-LC codec of our own: a decoder of ADTS and ADIF streams and of raw
// access units after an AudioSpecificConfig (mono and stereo), and an
// encoder that writes ADTS. Samples are 16-bit interleaved PCM; every frame
// carries 1024 sample frames per channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace QV::Aac {

enum class Status {
  Ok = 0,
  NeedMoreData,  // the bytes end inside a header or frame
  BadData,       // the bytes are not a valid AAC-LC stream
  Unsupported,   // valid, but of a kind this codec does not decode
  BadArgument,
};

inline constexpr int kFrameSamples = 1024;
// An ADTS frame's length field has 13 bits.
inline constexpr std::size_t kMaxAdtsFrameBytes = 8191;

struct AdtsHeader {
  int Profile = 0;          // audio object type - 1 (1 = LC)
  int RateIndex = 0;
  int SampleRate = 0;
  int ChannelConfig = 0;
  std::size_t FrameLength = 0;   // header included
  std::size_t HeaderLength = 0;  // 7, or 9 with a CRC
  int RawBlocks = 1;
};

// Reads an ADTS header at the start of data.
Status ParseAdtsHeader(const std::uint8_t* data, std::size_t size, AdtsHeader& header);

class CDecoder {
 public:
  CDecoder();
  ~CDecoder();
  CDecoder(const CDecoder&) = delete;
  CDecoder& operator=(const CDecoder&) = delete;

  // Forgets the stream: the next frame starts from silence.
  void Reset();

  // Decodes the ADTS frame at the start of data. consumed is its length
  // (also on BadData and Unsupported, so that the caller can skip it);
  // pcm receives its samples. A stream's rate and channel count may not
  // change between frames.
  Status DecodeAdtsFrame(const std::uint8_t* data, std::size_t size, std::size_t& consumed,
                         std::vector<std::int16_t>& pcm);

  // Raw access units: SetConfig takes the AudioSpecificConfig, then each
  // DecodeRawFrame one access unit; consumed, when given, receives the
  // bytes its block took (byte aligned). NeedMoreData: the bytes end inside
  // the block.
  Status SetConfig(const std::uint8_t* config, std::size_t size);
  Status DecodeRawFrame(const std::uint8_t* data, std::size_t size, std::vector<std::int16_t>& pcm,
                        std::size_t* consumed = nullptr);

  int SampleRate() const;
  int Channels() const;

 private:
  struct State;
  std::unique_ptr<State> S;
};

// Decodes a whole stream: ADTS frames (bytes before the first sync are
// skipped) or an ADIF file. Every frame's samples are kept, the encoder's
// priming frame included.
Status DecodeStream(const std::uint8_t* data, std::size_t size, int& sampleRate, int& channels,
                    std::vector<std::int16_t>& pcm);

class CEncoder {
 public:
  CEncoder();
  ~CEncoder();
  CEncoder(const CEncoder&) = delete;
  CEncoder& operator=(const CEncoder&) = delete;

  // One of the twelve AAC sample rates, 1 or 2 channels, the total bit
  // rate in bits per second (clamped to what the rate can carry).
  Status Open(int sampleRate, int channels, int bitRate);
  // Room one encoded frame may need.
  std::size_t MaxFrameBytes() const;

  // Takes up to 1024 sample frames (fewer are padded with silence) and
  // appends the ADTS frame of the block before them (none for the first
  // call): each frame is written once the next block shows whether it must
  // lead into short windows. The stream's first frame carries no sound of
  // its own (the decoder's priming frame).
  Status EncodeFrame(const std::int16_t* pcm, int frames, std::vector<std::uint8_t>& out);
  // Appends the frames of the last block and the one that completes it.
  Status Flush(std::vector<std::uint8_t>& out);

 private:
  struct State;
  std::unique_ptr<State> S;
};

// Encodes interleaved samples into an ADTS stream (priming frame first,
// the completing frame last).
Status EncodeStream(const std::int16_t* pcm, std::size_t frames, int sampleRate, int channels, int bitRate,
                    std::vector<std::uint8_t>& out);

}  // namespace QV::Aac
