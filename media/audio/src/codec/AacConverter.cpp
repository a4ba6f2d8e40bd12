/*
 * Converts AAC files to WAV, raw PCM or a playback device, and WAV or raw PCM files to AAC. The
 * decoder and the encoder are both opened first, then run to the end in one call that closes them
 * again, so each further run needs a new Open. Internally they return 0 for success and 1 for
 * failure with a message; CAacConverter turns that into a bool and logs failures. The decoder
 * loads its whole input into memory and steps through it by InputPos, while the encoder reads
 * block by block.
 */
#include "qv/audio/AacConverter.h"

#include <cstring>
#include <new>

#include "qv/aac/AacCodec.h"
#include "qv/foundation/TextCodec.h"
#include "qv/log/Log.h"
#include "qv/os/File.h"

namespace QV {

namespace {

// The fixed parts are widened one char at a time, which suits plain ASCII literals. The path may
// hold any UTF-8 and therefore goes through the decoder.
WString FileText(const char* before, const std::string& path, const char* after) {
  WString text;
  for (const char* p = before; *p; ++p) text += static_cast<char16_t>(*p);
  text += Utf8ToWide(path);
  for (const char* p = after; *p; ++p) text += static_cast<char16_t>(*p);
  return text;
}

// Every status other than Unsupported gets the second text, so callers that want to treat
// NeedMoreData differently must test for it first.
WString CodecText(Aac::Status status) {
  return status == Aac::Status::Unsupported ? u"unsupported AAC stream (AAC-LC, mono or stereo, is decoded)"
                                             : u"invalid AAC data";
}

bool ReadWhole(std::FILE* file, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    bytes.insert(bytes.end(), chunk, chunk + n);
    // A short read means end of file or an error, and ferror tells them apart. A file of 100000
    // bytes takes two reads, of 65536 and 34464. An empty file succeeds with no bytes, so the
    // caller checks for that itself.
    if (n < sizeof chunk) return std::ferror(file) == 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- decoder

CAacDecoder::CAacDecoder() = default;
CAacDecoder::~CAacDecoder() { Close(); }

int CAacDecoder::Open(const std::string& source, const std::string& target, WString& message) {
  if (IsOpen) Close();
  // The choice between playing and writing is made from Device, which therefore has to be set
  // before Open. Playing needs no target path.
  const bool play = Device != nullptr;
  if (source.empty()) {
    message = u"no source file";
    return 1;
  }
  if (!play && target.empty()) {
    message = u"no target file";
    return 1;
  }
  Source = qvos::OpenFile(source, "rb");
  if (Source == nullptr) {
    message = u"Failed to open .aac file";
    return 1;
  }
  if (!play) {
    // The target is made now, so that a folder that cannot take it fails
    // the open; the WAV writer makes it again with the stream's format.
    RawTarget = qvos::OpenFile(target, "wb");
    if (RawTarget == nullptr) {
      // Close does nothing until IsOpen is set, so a failure at this point has to release the
      // source file by hand.
      std::fclose(Source);
      Source = nullptr;
      message = FileText("Failed to open ", target, " file");
      return 1;
    }
    // Only raw output keeps this handle. For WAV it is closed at once, leaving an empty file that
    // the writer replaces in Run.
    if (!RawOutput) {
      std::fclose(RawTarget);
      RawTarget = nullptr;
    }
    // Kept for raw output as well, where the error messages use it.
    WavTarget = target;
  }
  IsOpen = true;
  return 0;
}

int CAacDecoder::Run(WString& message) {
  if (!IsOpen) {
    message = u"no source file";
    return 1;
  }
  // Failures after this point go through here, so the files and the player are closed before the
  // caller sees the message.
  auto fail = [&](WString text) {
    message = std::move(text);
    Close();
    return 1;
  };
  if (!ReadWhole(Source, Input) || Input.empty()) return fail(u"Failed to read AAC data");
  InputPos = 0;
  DecodedFrames = 0;
  Codec = std::make_unique<Aac::CDecoder>();

  int rate = 0, channels = 0;
  if (Input.size() >= 4 && std::memcmp(Input.data(), "ADIF", 4) == 0) {
    // An ADIF file has no frame boundaries to step by: it is decoded whole
    // and sent frame by frame.
    std::vector<std::int16_t> pcm;
    const Aac::Status s = Aac::DecodeStream(Input.data(), Input.size(), rate, channels, pcm);
    if (s != Aac::Status::Ok) return fail(CodecText(s));
    // The PCM takes the place of the file bytes in Input, and InputPos, still 0, now counts PCM
    // bytes. DecodeFrame looks at Adif to know which kind it is stepping through.
    Input.assign(reinterpret_cast<const std::uint8_t*>(pcm.data()),
                 reinterpret_cast<const std::uint8_t*>(pcm.data() + pcm.size()));
    Adif = true;
  } else {
    // Bytes before the first frame (a tag) are skipped.
    while (InputPos + 1 < Input.size() && !(Input[InputPos] == 0xFF && (Input[InputPos + 1] & 0xF6) == 0xF0))
      ++InputPos;
    Aac::AdtsHeader header;
    const Aac::Status s = Aac::ParseAdtsHeader(Input.data() + InputPos, Input.size() - InputPos, header);
    if (s != Aac::Status::Ok) return fail(s == Aac::Status::NeedMoreData ? u"Failed to read AAC data" : CodecText(s));
    rate = header.SampleRate;
    channels = header.ChannelConfig;
    if (channels == 0) {
      // The channels come from the program configuration inside the frame.
      Aac::CDecoder probe;
      std::vector<std::int16_t> pcm;
      std::size_t consumed = 0;
      const Aac::Status p = probe.DecodeAdtsFrame(Input.data() + InputPos, Input.size() - InputPos, consumed, pcm);
      if (p != Aac::Status::Ok) return fail(CodecText(p));
      channels = probe.Channels();
    }
    Adif = false;
  }
  // Describes 16-bit PCM. Stereo at 44100 Hz gives a BlockAlign of 4 and 176400 bytes per second.
  Format.FormatTag = 1;
  Format.Channels = static_cast<std::uint16_t>(channels);
  Format.SamplesPerSec = static_cast<std::uint32_t>(rate);
  Format.BitsPerSample = 16;
  Format.BlockAlign = static_cast<std::uint16_t>(channels * 2);
  Format.AvgBytesPerSec = Format.BlockAlign * Format.SamplesPerSec;
  if (Device != nullptr) {
    if (Failed(Player.Open(Format, *Device))) return fail(u"Failed to open the wave-out player");
    PlayerOpen = true;
  } else if (!RawOutput) {
    if (Failed(Writer.Create(WavTarget, Format))) return fail(FileText("Failed to open ", WavTarget, " file"));
    WriterOpen = true;
  }
  Running = true;
  for (;;) {
    // The result is 0 to go on, 1 at the end of the stream and 2 on an error whose message is
    // already set. Running is checked between frames, so clearing it stops after the current frame
    // and the output is still finished normally.
    const int r = DecodeFrame(message);
    if (r == 2) {
      Close();
      return 1;
    }
    if (r == 1 || !Running) break;
  }
  bool finished = true;
  if (WriterOpen) {
    // The outputs are closed here because Close ignores their results, and a full disk may not
    // show until the last data is flushed.
    finished = Succeeded(Writer.Close());
    WriterOpen = false;
  }
  if (RawTarget != nullptr) {
    // The fclose stands first in the expression so that it runs even when finished is already
    // false.
    finished = std::fclose(RawTarget) == 0 && finished;
    RawTarget = nullptr;
  }
  Close();
  if (!finished) {
    message = FileText("Failed to write ", WavTarget, " file");
    return 1;
  }
  return 0;
}

int CAacDecoder::DecodeFrame(WString& message) {
  std::vector<std::int16_t> pcm;
  if (Adif) {
    const std::size_t frameBytes = static_cast<std::size_t>(Aac::kFrameSamples) * Format.BlockAlign;
    if (InputPos >= Input.size()) return 1;
    // The last piece of an ADIF stream may be shorter than a frame and is passed on at its real
    // size.
    const std::size_t n = std::min(frameBytes, Input.size() - InputPos);
    pcm.resize(n / 2);
    std::memcpy(pcm.data(), Input.data() + InputPos, n);
    InputPos += n;
  } else {
    if (InputPos >= Input.size()) return 1;
    std::size_t consumed = 0;
    const Aac::Status s = Codec->DecodeAdtsFrame(Input.data() + InputPos, Input.size() - InputPos, consumed, pcm);
    if (s == Aac::Status::NeedMoreData) return 1;  // a cut last frame ends the stream
    if (s != Aac::Status::Ok) {
      // Counted from one: after three good frames, the message names frame 4.
      message = CodecText(s) + u" in frame " + Utf8ToWide(std::to_string(DecodedFrames + 1));
      return 2;
    }
    InputPos += consumed;
  }
  // The first frame of a stream is the encoder's priming frame.
  if (DecodedFrames++ == 0) return 0;
  if (!Output(pcm.data(), pcm.size())) {
    message = FileText("Failed to write ", WavTarget, " file");
    return 2;
  }
  return 0;
}

// The count is in 16-bit values over all channels, not in frames, hence the factor of two for
// bytes. An empty frame counts as success.
bool CAacDecoder::Output(const std::int16_t* samples, std::size_t count) {
  if (count == 0) return true;
  if (PlayerOpen) {
    // The player takes whole blocks of 1024 frames.
    std::vector<std::uint8_t> block(Player.BlockSize(), 0);
    std::memcpy(block.data(), samples, std::min(block.size(), count * 2));
    return Succeeded(Player.Queue(block.data()));
  }
  if (RawTarget != nullptr) return std::fwrite(samples, 2, count, RawTarget) == count;
  return Succeeded(Writer.Write(static_cast<std::uint32_t>(count * 2), samples));
}

// Can be called repeatedly: handles and flags are reset as they are released, and a second call
// returns at the IsOpen test. Results of closing are ignored, so Run closes its outputs itself
// when it needs them.
void CAacDecoder::Close() {
  Running = false;
  if (!IsOpen) return;
  if (PlayerOpen) Player.Close();
  PlayerOpen = false;
  if (WriterOpen) (void)Writer.Close();
  WriterOpen = false;
  if (Source != nullptr) std::fclose(Source);
  if (RawTarget != nullptr) std::fclose(RawTarget);
  Source = RawTarget = nullptr;
  Codec.reset();
  Input.clear();
  // clear alone would keep the memory of the whole file allocated; this asks for it to be given
  // back.
  Input.shrink_to_fit();
  InputPos = 0;
  IsOpen = false;
}

// ---------------------------------------------------------------- encoder

CAacEncoder::CAacEncoder() = default;
CAacEncoder::~CAacEncoder() { Close(); }

// The format argument works both ways: a WAV source fills it in, while a raw PCM source has no
// header and takes the caller's values. Whether the format can be encoded is not tested until
// Encode.
int CAacEncoder::Open(int mode, const std::string& path, SWaveFormat& format, WString& message) {
  if (IsOpen) Close();
  if (mode == kWavSource) {
    if (Failed(Reader.Open(path))) {
      message = u"Failed to open .wav file";
      return 1;
    }
    SourceFormat = Reader.Format();
    format = SourceFormat;
  } else if (mode == kRawPcmSource) {
    RawSource = qvos::OpenFile(path, "rb");
    if (RawSource == nullptr) {
      message = u"Failed to open .pcm file";
      return 1;
    }
    SourceFormat = format;
  } else {
    message = u"no source file";
    return 1;
  }
  Mode = mode;
  IsOpen = true;
  return 0;
}

namespace {

// Integer PCM of 8 to 32 bits to 16-bit samples (the top 16 bits).
void ToSixteenBits(const std::uint8_t* in, std::size_t samples, int bytesPerSample, std::int16_t* out) {
  for (std::size_t i = 0; i < samples; ++i) {
    const std::uint8_t* s = in + i * bytesPerSample;
    // Eight-bit samples are unsigned with silence at 128, so 0 becomes -32768 and 255 becomes
    // 32512. Wider ones are little-endian and signed, and their top two bytes are taken without
    // rounding: the 24-bit bytes 56 34 12 give 0x1234.
    if (bytesPerSample == 1)
      out[i] = static_cast<std::int16_t>((s[0] - 128) * 256);
    else
      out[i] = static_cast<std::int16_t>(s[bytesPerSample - 2] | (s[bytesPerSample - 1] << 8));
  }
}

}  // namespace

int CAacEncoder::Encode(const std::string& target, std::int32_t bitRate, WString& message) {
  if (!IsOpen) {
    message = u"no source file";
    return 1;
  }
  if (target.empty()) {
    // Returns without closing, so the source stays open and Encode can be called again with a
    // path.
    message = u"no target file";
    return 1;
  }
  auto fail = [&](const char16_t* text) {
    message = text;
    Close();
    return 1;
  };
  const SWaveFormat& f = SourceFormat;
  const int bytesPerSample = f.BitsPerSample / 8;
  // Checks that the fields agree with each other, as for 24-bit stereo with a BlockAlign of 6. It
  // also guarantees a nonzero BlockAlign, which the loop below divides by.
  const bool pcm = f.FormatTag == 1 && f.BitsPerSample % 8 == 0 && bytesPerSample >= 1 && bytesPerSample <= 4 &&
                   f.Channels >= 1 && f.BlockAlign == f.Channels * bytesPerSample;
  Codec = std::make_unique<Aac::CEncoder>();
  if (!pcm || Codec->Open(static_cast<int>(f.SamplesPerSec), f.Channels, bitRate) != Aac::Status::Ok)
    return fail(u"failed to initialize AAC encoder");
  // Opened after the format check, so an unsupported source does not empty an existing target
  // file.
  Target = qvos::OpenFile(target, "wb");
  if (Target == nullptr) return fail(u"failed to open target file");
  std::vector<std::uint8_t> input;
  std::vector<std::int16_t> samples;
  std::vector<std::uint8_t> output;
  try {
    input.resize(static_cast<std::size_t>(f.BlockAlign) * Aac::kFrameSamples);
    samples.resize(static_cast<std::size_t>(f.Channels) * Aac::kFrameSamples);
  } catch (const std::bad_alloc&) {
    return fail(u"failed to allocate source buffer");
  }
  try {
    // Reserves room for the largest frame up front; clear keeps that capacity from one block to
    // the next.
    output.reserve(Codec->MaxFrameBytes());
  } catch (const std::bad_alloc&) {
    return fail(u"failed to allocate target buffer");
  }
  if (Mode == kWavSource) {
    if (Failed(Reader.Rewind())) return fail(u"Wave File Reset failed");
  } else if (std::fseek(RawSource, 0, SEEK_SET) != 0) {
    return fail(u"PCM Files seek failed");
  }
  // A call that produced no bytes is not a write error.
  auto emit = [&]() { return output.empty() || std::fwrite(output.data(), 1, output.size(), Target) == output.size(); };
  Running = true;
  for (;;) {
    std::uint32_t delivered = 0;
    if (Mode == kWavSource) {
      // A data chunk that claims more than the file holds ends with the file.
      (void)Reader.Read(static_cast<std::uint32_t>(input.size()), input.data(), delivered);
    } else {
      delivered = static_cast<std::uint32_t>(std::fread(input.data(), 1, input.size(), RawSource));
    }
    // An incomplete block at the end is dropped: 10 bytes with a BlockAlign of 4 give 2 frames. A
    // short last read is still encoded, and the next read then delivers nothing and leads to the
    // flush.
    const int frames = static_cast<int>(delivered / f.BlockAlign);
    output.clear();
    if (frames == 0) {
      // The frame that completes the last block of samples.
      if (Codec->Flush(output) != Aac::Status::Ok) return fail(u"failed to encode AAC frame");
      if (!emit()) return fail(u"failed to write target file");
      // Closed here to learn whether the last data was written. The pointer is cleared even on
      // failure so that Close does not close the file a second time.
      const bool closed = std::fclose(Target) == 0;
      Target = nullptr;
      if (!closed) return fail(u"failed to write target file");
      Close();
      return 0;
    }
    ToSixteenBits(input.data(), static_cast<std::size_t>(frames) * f.Channels, bytesPerSample, samples.data());
    if (Codec->EncodeFrame(samples.data(), frames, output) != Aac::Status::Ok)
      return fail(u"failed to encode AAC frame");
    if (!emit()) return fail(u"failed to write target file");
    // Tested after the block has been written. Clearing Running ends the loop with success and
    // without the flush.
    if (!Running) {
      Close();
      return 0;
    }
  }
}

void CAacEncoder::Close() {
  Running = false;
  if (!IsOpen) return;
  if (Target != nullptr) std::fclose(Target);
  Target = nullptr;
  if (RawSource != nullptr) std::fclose(RawSource);
  RawSource = nullptr;
  // Mode is set together with IsOpen, so at this point it tells reliably whether the reader was
  // used.
  if (Mode == kWavSource) Reader.Close();
  Codec.reset();
  IsOpen = false;
}

// ---------------------------------------------------------------- converter

CAacConverter::CAacConverter()
    : FormatRecord{0, 0, 0, 0, 0, 0},
      Decoder(std::make_unique<CAacDecoder>()),
      Encoder(std::make_unique<CAacEncoder>()) {}

CAacConverter::~CAacConverter() {
  Encoder.reset();
  Decoder.reset();
}

// Hands its argument back, so callers can wrap their result in it. The text comes from Message,
// which must be filled in before the call.
bool CAacConverter::Report(bool ok) {
  if (!ok) WriteLogLine("AAC conversion failed: " + LogText(Message));
  return ok;
}

// Just remembers the path. A missing file is first noticed in ConvertAacToWav.
bool CAacConverter::SetAacSource(const std::string& path) {
  AacSource = path;
  return true;
}

bool CAacConverter::SetWavSource(const std::string& path) {
  WavSource = path;
  Message.clear();
  // Opens the file at once, unlike SetAacSource, so a bad path fails here. FormatRecord receives
  // the format found in the file.
  return Report(Encoder->Open(CAacEncoder::kWavSource, path, FormatRecord, Message) == 0);
}

bool CAacConverter::ConvertWavToAac(const std::string& path, std::int32_t bitRate) {
  AacTarget = path;
  Message.clear();
  // Needs a successful SetWavSource before each conversion, because Encode closes the source when
  // it finishes or fails while encoding.
  return Report(Encoder->Encode(path, bitRate, Message) == 0);
}

bool CAacConverter::ConvertAacToWav(const std::string& path) {
  // Both settings must be in place before Open, which uses them to choose between playing, raw
  // output and WAV. AacSource stays stored, so the same source can be converted again without
  // setting it anew.
  Decoder->SetPlayer(nullptr);
  Decoder->RawOutput = false;
  WavTarget = path;
  Message.clear();
  if (Decoder->Open(AacSource, path, Message) != 0) return Report(false);
  return Report(Decoder->Run(Message) == 0);
}

}  // namespace QV
