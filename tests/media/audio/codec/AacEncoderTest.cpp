// The AAC-LC encoder: its streams decode close to the input with our
// decoder and with ffmpeg's, at the asked rate, and its delay is one frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AacBits.h"
#include "AacTestSupport.h"
#include "qv/aac/AacCodec.h"

namespace {

using namespace QV::Aac;
using aactest::Signal;

struct RoundTrip {
  const char* Name;
  Signal Kind;
  int Rate;
  int Channels;
  int BitRate;
  double MinSnrDb;
};

class AacEncoderRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Our decoder gives back the input one frame late, within the noise the bit
// rate leaves; the stream's size follows the bit rate.
TEST_P(AacEncoderRoundTrip, DecodesCloseToTheInput) {
  const RoundTrip& c = GetParam();
  const double seconds = 1.0;
  const std::vector<std::int16_t> input = aactest::MakeSignal(c.Kind, c.Rate, c.Channels, seconds);
  std::vector<std::uint8_t> adts;
  ASSERT_EQ(EncodeStream(input.data(), input.size() / c.Channels, c.Rate, c.Channels, c.BitRate, adts), Status::Ok);
  int rate = 0, channels = 0;
  std::vector<std::int16_t> output;
  ASSERT_EQ(DecodeStream(adts.data(), adts.size(), rate, channels, output), Status::Ok);
  EXPECT_EQ(rate, c.Rate);
  EXPECT_EQ(channels, c.Channels);
  const std::size_t frames = (input.size() / c.Channels + kFrameSamples - 1) / kFrameSamples + 1;
  ASSERT_EQ(output.size(), frames * kFrameSamples * c.Channels);
  const std::size_t delay = static_cast<std::size_t>(kFrameSamples) * c.Channels;
  EXPECT_GT(aactest::SnrDb(input, output, delay), c.MinSnrDb);
  const double kbits = adts.size() * 8.0 / 1000.0;
  EXPECT_LT(kbits, c.BitRate / 1000.0 * seconds * 1.2);
}

INSTANTIATE_TEST_SUITE_P(Signals, AacEncoderRoundTrip,
                         ::testing::Values(RoundTrip{"mono44_tone", Signal::Tone, 44100, 1, 96000, 40.0},
                                           RoundTrip{"stereo44_tone", Signal::Tone, 44100, 2, 128000, 38.0},
                                           RoundTrip{"mono48_chirp", Signal::Chirp, 48000, 1, 128000, 38.0},
                                           RoundTrip{"stereo22_chirp", Signal::Chirp, 22050, 2, 96000, 30.0},
                                           RoundTrip{"mono8_tone", Signal::Tone, 8000, 1, 24000, 36.0},
                                           RoundTrip{"stereo32_noise", Signal::Noise, 32000, 2, 64000, 8.0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ffmpeg's decoder accepts our streams and hears what ours hears.
TEST(AacEncoderFfmpeg, FfmpegDecodesOurStreams) {
  QV_NEED(qvtest::MissingTool(aactest::kFfmpeg));
  aactest::ScratchDir dir;
  ASSERT_FALSE(dir.Path.empty());
  struct Case {
    Signal Kind;
    int Rate, Channels, BitRate;
  };
  for (const Case& c : {Case{Signal::Chirp, 44100, 2, 128000}, Case{Signal::Tone, 16000, 1, 32000},
                        Case{Signal::Transient, 48000, 2, 96000}}) {
    const std::vector<std::int16_t> input = aactest::MakeSignal(c.Kind, c.Rate, c.Channels, 1.0);
    std::vector<std::uint8_t> adts;
    ASSERT_EQ(EncodeStream(input.data(), input.size() / c.Channels, c.Rate, c.Channels, c.BitRate, adts),
              Status::Ok);
    const std::string path = dir.File("ours.aac");
    aactest::WriteBytes(path, adts.data(), adts.size());
    std::vector<std::int16_t> theirs, ours;
    ASSERT_TRUE(aactest::FfmpegDecode(dir, path, theirs)) << c.Rate;
    int rate = 0, channels = 0;
    ASSERT_EQ(DecodeStream(adts.data(), adts.size(), rate, channels, ours), Status::Ok);
    ASSERT_EQ(theirs.size(), ours.size()) << c.Rate;
    EXPECT_GT(aactest::SnrDb(ours, theirs), 60.0) << c.Rate;
    EXPECT_GT(aactest::SnrDb(input, theirs, static_cast<std::size_t>(kFrameSamples) * c.Channels), 15.0) << c.Rate;
  }
}

// A part frame is padded with silence; the flush frame brings out the
// last samples.
TEST(AacEncoder, PartFramesAndTheFlush) {
  const std::vector<std::int16_t> tone = aactest::MakeSignal(Signal::Tone, 44100, 1, 0.01);
  ASSERT_EQ(tone.size(), 441u);
  CEncoder encoder;
  std::vector<std::uint8_t> adts;
  EXPECT_EQ(encoder.EncodeFrame(tone.data(), 441, adts), Status::BadArgument);  // not open
  ASSERT_EQ(encoder.Open(44100, 1, 64000), Status::Ok);
  ASSERT_EQ(encoder.EncodeFrame(tone.data(), 441, adts), Status::Ok);
  EXPECT_LE(adts.size(), encoder.MaxFrameBytes());
  ASSERT_EQ(encoder.Flush(adts), Status::Ok);
  int rate = 0, channels = 0;
  std::vector<std::int16_t> out;
  ASSERT_EQ(DecodeStream(adts.data(), adts.size(), rate, channels, out), Status::Ok);
  ASSERT_EQ(out.size(), 2048u);
  // Before the first sample and after the last only the quantization noise
  // of the tone's block (pre-echo of the long window): 20 dB below it.
  auto energy = [&](std::size_t from, std::size_t to) {
    double e = 0.0;
    for (std::size_t i = from; i < to; ++i) e += static_cast<double>(out[i]) * out[i];
    return e / static_cast<double>(to - from);
  };
  const double toneEnergy = energy(1024, 1024 + 441);
  EXPECT_LT(energy(0, 1024), toneEnergy * 1e-2);
  EXPECT_LT(energy(1024 + 441, 2048), toneEnergy * 1e-2);
  EXPECT_GT(aactest::SnrDb(tone, out, 1024), 20.0);

  EXPECT_EQ(encoder.Open(12345, 1, 64000), Status::BadArgument);
  EXPECT_EQ(encoder.Open(44100, 3, 64000), Status::BadArgument);
  EXPECT_EQ(encoder.Open(44100, 1, 0), Status::BadArgument);
  ASSERT_EQ(encoder.Open(44100, 1, 64000), Status::Ok);
  EXPECT_EQ(encoder.EncodeFrame(tone.data(), 1025, adts), Status::BadArgument);
  EXPECT_EQ(encoder.EncodeFrame(nullptr, 10, adts), Status::BadArgument);
}

// Silence and full-scale square waves (escape values) at the extremes of
// the bit rate still give valid frames.
TEST(AacEncoder, ExtremesGiveValidFrames) {
  std::vector<std::int16_t> square(48000 * 2);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 2 / 40) % 2 ? 32767 : -32768;
  const std::vector<std::int16_t> silence(22050, 0);
  struct Case {
    const std::vector<std::int16_t>* Pcm;
    int Rate, Channels, BitRate;
  };
  for (const Case& c : {Case{&square, 48000, 2, 8000}, Case{&square, 48000, 2, 576000}, Case{&silence, 22050, 1, 32000},
                        Case{&square, 96000, 1, 1000000}}) {
    std::vector<std::uint8_t> adts;
    ASSERT_EQ(EncodeStream(c.Pcm->data(), c.Pcm->size() / c.Channels, c.Rate, c.Channels, c.BitRate, adts),
              Status::Ok);
    int rate = 0, channels = 0;
    std::vector<std::int16_t> out;
    ASSERT_EQ(DecodeStream(adts.data(), adts.size(), rate, channels, out), Status::Ok) << c.BitRate;
    if (c.Pcm == &silence) {
      for (const std::int16_t v : out) ASSERT_EQ(v, 0);
    } else if (c.BitRate > 100000) {
      EXPECT_GT(aactest::SnrDb(*c.Pcm, out, static_cast<std::size_t>(kFrameSamples) * c.Channels), 20.0);
    }
  }
}

// The raw access units of an ADTS stream, behind an AudioSpecificConfig
// or in an ADIF file, decode to the same samples as the ADTS stream.
TEST(AacDecoderForms, RawUnitsAndAdifMatchAdts) {
  for (const int channels : {1, 2}) {
    const std::vector<std::int16_t> input = aactest::MakeSignal(Signal::Chirp, 32000, channels, 0.3);
    std::vector<std::uint8_t> adts;
    ASSERT_EQ(EncodeStream(input.data(), input.size() / channels, 32000, channels, 64000, adts), Status::Ok);
    int rate = 0, ch = 0;
    std::vector<std::int16_t> expected;
    ASSERT_EQ(DecodeStream(adts.data(), adts.size(), rate, ch, expected), Status::Ok);

    std::vector<std::vector<std::uint8_t>> units;
    AdtsHeader h;
    for (std::size_t offset = 0; offset < adts.size(); offset += h.FrameLength) {
      ASSERT_EQ(ParseAdtsHeader(adts.data() + offset, adts.size() - offset, h), Status::Ok);
      units.emplace_back(adts.begin() + static_cast<std::ptrdiff_t>(offset + h.HeaderLength),
                         adts.begin() + static_cast<std::ptrdiff_t>(offset + h.FrameLength));
    }
    const int rateIndex = h.RateIndex;
    const std::uint8_t config[2] = {static_cast<std::uint8_t>((2 << 3) | (rateIndex >> 1)),
                                    static_cast<std::uint8_t>(((rateIndex & 1) << 7) | (channels << 3))};
    CDecoder decoder;
    std::vector<std::int16_t> raw;
    EXPECT_EQ(decoder.DecodeRawFrame(units[0].data(), units[0].size(), raw), Status::BadArgument);  // no config
    ASSERT_EQ(decoder.SetConfig(config, sizeof config), Status::Ok);
    EXPECT_EQ(decoder.SampleRate(), 32000);
    EXPECT_EQ(decoder.Channels(), channels);
    for (const auto& unit : units) {
      std::size_t used = 0;
      ASSERT_EQ(decoder.DecodeRawFrame(unit.data(), unit.size(), raw, &used), Status::Ok);
      EXPECT_EQ(used, unit.size());
    }
    EXPECT_EQ(raw, expected);
    EXPECT_EQ(decoder.DecodeRawFrame(units[1].data(), units[1].size() / 2, raw), Status::NeedMoreData);

    // ADIF: the magic, no copyright id, a constant rate, one program.
    CBitWriter w;
    for (const char c : {'A', 'D', 'I', 'F'}) w.Write(static_cast<std::uint8_t>(c), 8);
    w.Write(0, 3);
    w.Write(0, 1);  // constant rate
    w.Write(64000, 23);
    w.Write(0, 4);  // one program
    w.Write(0, 20);
    w.Write(0, 4);  // program config: tag, LC, the rate
    w.Write(1, 2);
    w.Write(static_cast<std::uint32_t>(rateIndex), 4);
    w.Write(1, 4);  // one front element
    w.Write(0, 4 + 4 + 2 + 3 + 4);
    w.Write(0, 3);
    w.Write(channels == 2 ? 1 : 0, 1);
    w.Write(0, 4);
    w.ByteAlign();
    w.Write(0, 8);  // no comment
    w.ByteAlign();
    std::vector<std::uint8_t> adif = w.Data();
    for (const auto& unit : units) adif.insert(adif.end(), unit.begin(), unit.end());
    std::vector<std::int16_t> fromAdif;
    ASSERT_EQ(DecodeStream(adif.data(), adif.size(), rate, ch, fromAdif), Status::Ok);
    EXPECT_EQ(rate, 32000);
    EXPECT_EQ(ch, channels);
    EXPECT_EQ(fromAdif, expected);
  }
}

// Attacks get short windows, led in by a start window and out by a stop
// window; the clicks come back in place.
TEST(AacEncoder, AttacksGetShortWindows) {
  for (const int channels : {1, 2}) {
    const std::vector<std::int16_t> input = aactest::MakeSignal(Signal::Transient, 44100, channels, 1.0);
    std::vector<std::uint8_t> adts;
    ASSERT_EQ(EncodeStream(input.data(), input.size() / channels, 44100, channels, 64000 * channels, adts),
              Status::Ok);
    const std::vector<int> sequences = aactest::WindowSequences(adts);
    ASSERT_EQ(sequences.size(), 45u);
    int shortFrames = 0;
    for (std::size_t i = 0; i < sequences.size(); ++i) {
      const int before = i > 0 ? sequences[i - 1] : 0;
      if (sequences[i] == 2) {
        ++shortFrames;
        EXPECT_TRUE(before == 1 || before == 2) << i;
      }
      if (before == 2) {
        EXPECT_TRUE(sequences[i] == 2 || sequences[i] == 3) << i;
      }
      if (before == 1) {
        EXPECT_EQ(sequences[i], 2) << i;
      }
    }
    // Four clicks, at 0.25 s steps (the first at the very start stays long).
    EXPECT_GE(shortFrames, 3);
    EXPECT_LE(shortFrames, 12);
    int rate = 0, ch = 0;
    std::vector<std::int16_t> output;
    ASSERT_EQ(DecodeStream(adts.data(), adts.size(), rate, ch, output), Status::Ok);
    EXPECT_GT(aactest::SnrDb(input, output, static_cast<std::size_t>(kFrameSamples) * channels), 20.0);
  }
}

}  // namespace
