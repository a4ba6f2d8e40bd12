// The AAC-LC decoder: its tables and transforms, streams made by ffmpeg's
// encoder against ffmpeg's own decode, hand-built frames for the tools
// ffmpeg does not emit, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "AacBits.h"
#include "AacDsp.h"
#include "AacSyntax.h"
#include "AacTables.h"
#include "AacTestSupport.h"
#include "qv/aac/AacCodec.h"

namespace {

using namespace QV::Aac;
using aactest::Signal;

// Every spectral book and the scale-factor book is a complete prefix code:
// a wrong or missing codeword breaks the Kraft sum or the tree.
TEST(AacTables, CodebooksAreCompletePrefixCodes) {
  for (int b = 1; b <= 12; ++b) {
    const bool scale = b == 12;
    const int count = scale ? 121 : Book(b).Count;
    double kraft = 0.0;
    std::vector<std::uint32_t> codes(count);
    std::vector<std::uint8_t> lengths(count);
    for (int i = 0; i < count; ++i) {
      codes[i] = scale ? ScaleFactorCodes()[i] : Book(b).Codes[i];
      lengths[i] = scale ? ScaleFactorLengths()[i] : Book(b).Lengths[i];
      // A codeword must fit its length: a 3-bit code has to be below 8.
      ASSERT_LT(codes[i], 1u << lengths[i]) << "book " << b << " symbol " << i;
      // Each codeword takes up 2^-length of the code space, so lengths 1, 2, 2 give 0.5 + 0.25 +
      // 0.25 = 1. Powers of two add exactly in a double, which lets the sum be compared with 1.
      kraft += std::ldexp(1.0, -lengths[i]);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0) << "book " << b;
    CHuffmanTree tree;
    // This local tree tests Build on the raw tables; the decoding loop below goes through the
    // shared trees instead.
    EXPECT_TRUE(tree.Build(codes.data(), lengths.data(), count)) << "book " << b;
    // Every codeword decodes to its own symbol.
    for (int i = 0; i < count; ++i) {
      CBitWriter w;
      w.Write(codes[i], lengths[i]);
      // Eight more bits follow the codeword, so the position check shows that decoding stopped at
      // the codeword's end and not at the end of the data.
      w.Write(0, 8);
      CBitReader r(w.Data().data(), w.Data().size());
      const CHuffmanTree& t = scale ? ScaleFactorTree() : SpectralTree(b);
      ASSERT_EQ(t.Decode(r), i) << "book " << b;
      ASSERT_EQ(r.Position(), lengths[i]);
    }
  }
}

TEST(AacTables, BandTablesEndAtTheWindowLength) {
  for (int i = 0; i < kSampleRateCount; ++i) {
    const BandTable l = LongBands(i), s = ShortBands(i);
    // Offsets has one entry more than there are bands: entry Count is the end of the last band.
    EXPECT_EQ(l.Offsets[l.Count], 1024);
    EXPECT_EQ(s.Offsets[s.Count], 128);
    for (int b = 0; b < l.Count; ++b) EXPECT_LT(l.Offsets[b], l.Offsets[b + 1]);
    EXPECT_LE(TnsMaxBands(i, false), l.Count);
  }
}

// The fast DCT-IV against the direct sum, and the MDCT pair with either
// window shape rebuilding its input by overlap-add.
TEST(AacDsp, TransformsMatchTheirDefinitions) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (const CDct4* dct : {&ShortDct(), &LongDct()}) {
    const int M = dct->Length();
    std::vector<float> in(M), out(M);
    for (float& v : in) v = dist(rng);
    dct->Run(in.data(), out.data());
    double worst = 0.0;
    // The direct sum costs M products per output, so only every seventh output is checked.
    for (int n = 0; n < M; n += 7) {
      double sum = 0.0;
      for (int k = 0; k < M; ++k) sum += in[k] * std::cos(std::numbers::pi / M * (n + 0.5) * (k + 0.5));
      worst = std::max(worst, std::abs(sum - out[n]));
    }
    // The tolerance grows with the number of summed terms: for M = 1024 it is 1.024.
    EXPECT_LT(worst, 1e-3 * M) << M;

    for (int shape = 0; shape < 2; ++shape) {
      const float* w = M == 1024 ? LongWindow(shape) : ShortWindow(shape);
      // The window is applied before the forward and again after the inverse transform, so the
      // squares of its rising and falling halves must add to 1 for overlap-add to restore the
      // level. The table holds only the rising half.
      for (int n = 0; n < M; ++n) EXPECT_NEAR(w[n] * w[n] + w[M - 1 - n] * w[M - 1 - n], 1.0f, 1e-5f);
      // Three blocks of signal; the middle one comes back from two frames.
      std::vector<float> signal(3 * M);
      for (float& v : signal) v = dist(rng);
      std::vector<float> rebuilt(3 * M, 0.0f), block(2 * M), coef(M), back(2 * M);
      for (int f = 0; f < 2; ++f) {
        // Frames of 2M samples advance by M. The falling half reads the table backwards: n = M
        // takes w[M - 1] and n = 2M - 1 takes w[0].
        for (int n = 0; n < 2 * M; ++n) block[n] = signal[f * M + n] * (n < M ? w[n] : w[2 * M - 1 - n]);
        ForwardMdct(*dct, block.data(), coef.data());
        InverseMdct(*dct, coef.data(), back.data());
        for (int n = 0; n < 2 * M; ++n) rebuilt[f * M + n] += back[n] * (n < M ? w[n] : w[2 * M - 1 - n]);
      }
      // Only the middle block is covered by both frames; the outer blocks still hold the aliasing
      // that a neighbouring frame would cancel.
      for (int n = M; n < 2 * M; ++n) ASSERT_NEAR(rebuilt[n], signal[n], 1e-4f) << M << " " << n;
    }
  }
}

// Name is also the test's suffix, and a name containing "short" turns on the check for short
// windows. Options goes into ffmpeg's command line as it stands.
struct FfmpegCase {
  const char* Name;
  Signal Kind;
  int Rate;
  int Channels;
  const char* Options;
  bool Noise;  // noise substitution: only the band energies can agree
};

class AacDecoderFfmpeg : public ::testing::TestWithParam<FfmpegCase> {};

// Streams of ffmpeg's encoder decode like ffmpeg's own decoder decodes them.
TEST_P(AacDecoderFfmpeg, MatchesFfmpegDecode) {
  QV_NEED(qvtest::MissingTool(aactest::kFfmpeg));
  const FfmpegCase& c = GetParam();
  aactest::ScratchDir dir;
  ASSERT_FALSE(dir.Path.empty());
  const std::vector<std::int16_t> source = aactest::MakeSignal(c.Kind, c.Rate, c.Channels, 1.0);
  const std::string adts = dir.File("stream.aac");
  ASSERT_TRUE(aactest::FfmpegEncode(dir, source, c.Rate, c.Channels, c.Options, adts));
  std::vector<std::int16_t> reference;
  // Encoding is lossy, so the reference is ffmpeg's decode of the same stream and not the source
  // signal.
  ASSERT_TRUE(aactest::FfmpegDecode(dir, adts, reference));
  const std::vector<std::uint8_t> bytes = aactest::ReadBytes(adts);

  int rate = 0, channels = 0;
  std::vector<std::int16_t> ours;
  ASSERT_EQ(DecodeStream(bytes.data(), bytes.size(), rate, channels, ours), Status::Ok);
  EXPECT_EQ(rate, c.Rate);
  EXPECT_EQ(channels, c.Channels);
  // This has to stop the test on a mismatch, because the loops below index both vectors by the
  // size of ours.
  ASSERT_EQ(ours.size(), reference.size());

  // Without an eight-short frame in the stream, these cases would pass without testing short
  // windows at all.
  if (std::string(c.Name).find("short") != std::string::npos) {
    const std::vector<int> sequences = aactest::WindowSequences(bytes);
    EXPECT_NE(std::find(sequences.begin(), sequences.end(), kEightShort), sequences.end());
  }
  if (!c.Noise) {
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - reference[i]));
    // The first limit bounds a single sample's error to two 16-bit steps, the second the error
    // over the whole signal.
    EXPECT_LE(worst, 2);
    EXPECT_GT(aactest::SnrDb(reference, ours), 60.0);
  } else {
    // Frame by frame the energies agree within 1 dB.
    const std::size_t frame = 1024 * static_cast<std::size_t>(c.Channels);
    // A frame is 1024 samples per channel, interleaved, so 2048 values in stereo. The comparison
    // starts at the second frame.
    for (std::size_t f = frame; f + frame <= ours.size(); f += frame) {
      double a = 0.0, b = 0.0;
      for (std::size_t i = f; i < f + frame; ++i) {
        a += static_cast<double>(reference[i]) * reference[i];
        b += static_cast<double>(ours[i]) * ours[i];
      }
      // Near-silent frames are skipped, as their ratio means little and a zero energy would divide
      // by zero. In mono the limit is an RMS of about 31.
      if (a < 1e6) continue;
      EXPECT_NEAR(10.0 * std::log10(b / a), 0.0, 1.0) << "frame " << f / frame;
    }
  }
}

// The sample-exact cases switch noise substitution off, since a decoder fills such bands with its
// own random values. The last two switch it on and set Noise. Names must be unique and use only
// letters, digits and underscores for gtest.
INSTANTIATE_TEST_SUITE_P(
    Streams, AacDecoderFfmpeg,
    ::testing::Values(FfmpegCase{"mono44_tone", Signal::Tone, 44100, 1, "-b:a 96k -aac_pns 0", false},
                      FfmpegCase{"stereo48_chirp", Signal::Chirp, 48000, 2, "-b:a 128k -aac_pns 0", false},
                      FfmpegCase{"stereo44_intensity", Signal::Panned, 44100, 2,
                                 "-b:a 48k -aac_pns 0 -aac_is 1", false},
                      FfmpegCase{"mono22_short", Signal::Transient, 22050, 1, "-b:a 64k -aac_pns 0", false},
                      FfmpegCase{"stereo32_short", Signal::Transient, 32000, 2, "-b:a 96k -aac_pns 0", false},
                      FfmpegCase{"mono8_tone", Signal::Tone, 8000, 1, "-b:a 24k -aac_pns 0", false},
                      FfmpegCase{"stereo16_tns", Signal::Transient, 16000, 2, "-b:a 48k -aac_pns 0 -aac_tns 1",
                                 false},
                      FfmpegCase{"mono44_noise", Signal::Noise, 44100, 1, "-b:a 32k -aac_pns 1", true},
                      FfmpegCase{"stereo44_noise", Signal::Noise, 44100, 2, "-b:a 48k -aac_pns 1", true}),
    [](const auto& info) { return std::string(info.param.Name); });

// An ADTS frame of one mono LC element at 44.1 kHz around a payload.
std::vector<std::uint8_t> AdtsFrame(CBitWriter& payload, int channelConfig = 1, int profile = 1) {
  // The end element and the alignment go into the caller's writer, so a payload can be framed only
  // once.
  payload.Write(kEnd, 3);
  payload.ByteAlign();
  const std::vector<std::uint8_t>& body = payload.Data();
  CBitWriter h;
  h.Write(0xFFF, 12);
  h.Write(0, 1);
  h.Write(0, 2);
  // Protection absent: no CRC follows, and the header is 7 bytes.
  h.Write(1, 1);
  // The field is the audio object type less one, so LC (type 2) is written as 1.
  h.Write(static_cast<std::uint32_t>(profile), 2);
  h.Write(4, 4);
  h.Write(0, 1);
  h.Write(static_cast<std::uint32_t>(channelConfig), 3);
  h.Write(0, 4);
  // The length counts the header too: a 20-byte body gives 27.
  h.Write(static_cast<std::uint32_t>(7 + body.size()), 13);
  // All ones in the buffer fullness mark a variable bit rate; the 0 after it means one raw data
  // block.
  h.Write(0x7FF, 11);
  h.Write(0, 2);
  std::vector<std::uint8_t> frame = h.Data();
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// Writes the codeword alone. With a book of unsigned values the caller must write the sign bits
// after it.
void WriteCode(CBitWriter& w, int book, int symbol) { w.Write(Book(book).Codes[symbol], Book(book).Lengths[symbol]); }

// A long-window SCE whose first band holds 4 values: with pulse data on a
// book-1 codeword, or the same values spelled out with book 7.
std::vector<std::uint8_t> PulseFrame(bool pulse) {
  CBitWriter w;
  w.Write(kSce, 3);
  w.Write(0, 4);
  w.Write(160, 8);  // global gain
  w.Write(0, 1);    // ics_info: reserved, only long, sine, max_sfb 1, no prediction
  w.Write(kOnlyLong, 2);
  w.Write(0, 1);
  w.Write(1, 6);
  w.Write(0, 1);
  w.Write(pulse ? 1 : 7, 4);  // one section of one band
  w.Write(1, 5);
  // Index 60 is the middle of the table, a difference of 0, so the band's scale factor equals the
  // global gain of 160.
  w.Write(ScaleFactorCodes()[60], ScaleFactorLengths()[60]);  // difference 0
  w.Write(pulse ? 1 : 0, 1);
  if (pulse) {
    w.Write(0, 2);  // one pulse
    w.Write(0, 6);  // from band 0
    w.Write(2, 5);  // at line 2
    w.Write(5, 4);  // amplitude 5
  }
  w.Write(0, 1);  // no TNS
  w.Write(0, 1);  // no gain control
  if (pulse) {
    // Book 1 packs four values from -1 to 1 as base-3 digits, each raised by 1: 0, 0, -1, 0
    // becomes 1, 1, 0, 1, index 27 + 9 + 0 + 1 = 37.
    WriteCode(w, 1, 27 * 1 + 9 * 1 + 3 * 0 + 1);  // 0, 0, -1, 0
  } else {
    WriteCode(w, 7, 0);  // 0, 0
    // Book 7 codes pairs of magnitudes as 8 * first + second, so 6, 0 is index 48. One sign bit
    // follows for each nonzero value, hence none after the pair 0, 0.
    WriteCode(w, 7, 8 * 6 + 0);  // 6, 0
    w.Write(1, 1);  // the 6 is negative
  }
  return AdtsFrame(w);
}

// Pulse data adds its amplitude away from zero: -1 and a pulse of 5 decode
// like -6 coded directly.
TEST(AacDecoderFrames, PulseDataAddsToTheQuantizedValue) {
  std::vector<std::int16_t> withPulse, direct;
  for (const bool pulse : {true, false}) {
    // Each variant needs its own decoder, because the overlap kept from one frame is added to the
    // next.
    CDecoder decoder;
    std::vector<std::uint8_t> frame = PulseFrame(pulse);
    std::vector<std::int16_t>& out = pulse ? withPulse : direct;
    // The second pass adds the overlap of the first, so both halves of the window reach the
    // output. Samples are appended, giving 2 * 1024.
    for (int i = 0; i < 2; ++i) {
      std::size_t consumed = 0;
      ASSERT_EQ(decoder.DecodeAdtsFrame(frame.data(), frame.size(), consumed, out), Status::Ok);
      EXPECT_EQ(consumed, frame.size());
    }
  }
  ASSERT_EQ(withPulse.size(), 2048u);
  EXPECT_EQ(withPulse, direct);
  // Two silent outputs would be equal as well; this makes sure there is a signal.
  EXPECT_GT(*std::max_element(withPulse.begin(), withPulse.end()), 100);
}

// A short stream of ffmpeg's (or, without ffmpeg, the hand-built frames).
std::vector<std::uint8_t> SampleStream() {
  std::vector<std::uint8_t> stream;
  // Six mono frames, with pulse data and direct coding in turn. The cut-stream test counts on six
  // when it expects five frames back.
  for (int i = 0; i < 6; ++i) {
    const std::vector<std::uint8_t> f = PulseFrame(i % 2 == 0);
    stream.insert(stream.end(), f.begin(), f.end());
  }
  return stream;
}

TEST(AacDecoderFrames, BadHeadersAnswerTheirCodes) {
  const std::vector<std::uint8_t> good = PulseFrame(true);
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    Status Expected;
  };
  std::vector<Case> cases;
  cases.push_back({"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 5), Status::NeedMoreData});
  cases.push_back({"cut frame", std::vector<std::uint8_t>(good.begin(), good.end() - 1), Status::NeedMoreData});
  std::vector<std::uint8_t> b = good;
  b[0] = 0x12;
  cases.push_back({"wrong sync", b, Status::BadData});
  b = good;
  // Bits 1 and 2 of the second byte are the layer, which must be 0 in ADTS.
  b[1] |= 0x06;
  cases.push_back({"layer bits", b, Status::BadData});
  b = good;
  // The 13-bit length lies in the low 2 bits of byte 3, all of byte 4 and the top 3 bits of byte
  // 5. Here it becomes at least 8184, more than the buffer holds, which reads as a cut frame and
  // not as bad data.
  b[3] = static_cast<std::uint8_t>((b[3] & 0xFC) | 0x03);
  b[4] = 0xFF;
  cases.push_back({"absurd length", b, Status::NeedMoreData});
  b = good;
  // The same three pieces cleared give a length of 0, less than the header itself.
  b[3] &= 0xFC;
  b[4] = 0;
  b[5] &= 0x1F;
  cases.push_back({"length below header", b, Status::BadData});
  b = good;
  // The mask keeps all but the four bits of the rate index; 13 is a reserved index.
  b[2] = static_cast<std::uint8_t>((b[2] & 0xC3) | (13 << 2));
  cases.push_back({"rate index", b, Status::BadData});
  CBitWriter w;
  w.Write(kSce, 3);
  w.Write(0, 4);
  cases.push_back({"profile main", AdtsFrame(w, 1, 0), Status::Unsupported});
  CBitWriter w6;
  cases.push_back({"six channels", AdtsFrame(w6, 6), Status::Unsupported});
  CBitWriter wr;
  wr.Write(kSce, 3);
  wr.Write(0, 4);
  wr.Write(100, 8);
  // Four zero bits cover the reserved bit, a long window sequence and the sine shape; max_sfb 1
  // then makes the decoder read a section, where it meets the reserved book.
  wr.Write(0, 4);
  wr.Write(1, 6);
  wr.Write(0, 1);
  wr.Write(kReservedBook, 4);
  cases.push_back({"reserved book", AdtsFrame(wr), Status::BadData});
  CBitWriter wc;
  wc.Write(kCpe, 3);
  wc.Write(0, 4);
  cases.push_back({"stereo element in mono", AdtsFrame(wc), Status::Unsupported});
  CBitWriter we;
  cases.push_back({"no element", AdtsFrame(we), Status::BadData});

  for (const Case& c : cases) {
    // A fresh decoder per case keeps one failure from affecting the next.
    CDecoder decoder;
    std::vector<std::int16_t> pcm;
    std::size_t consumed = 0;
    EXPECT_EQ(decoder.DecodeAdtsFrame(c.Bytes.data(), c.Bytes.size(), consumed, pcm), c.Expected) << c.Name;
    EXPECT_TRUE(pcm.empty()) << c.Name;
  }

  int rate = 0, channels = 0;
  std::vector<std::int16_t> pcm;
  EXPECT_EQ(DecodeStream(nullptr, 0, rate, channels, pcm), Status::NeedMoreData);
  const std::uint8_t text[] = "no audio in here at all";
  EXPECT_EQ(DecodeStream(text, sizeof text, rate, channels, pcm), Status::BadData);
  // A stream cut inside its last frame keeps the frames before the cut.
  std::vector<std::uint8_t> stream = SampleStream();
  // Only the sixth frame loses bytes, so the result is still Ok, with 5 * 1024 mono samples.
  stream.resize(stream.size() - 3);
  EXPECT_EQ(DecodeStream(stream.data(), stream.size(), rate, channels, pcm), Status::Ok);
  EXPECT_EQ(pcm.size(), 5u * 1024);
}

// Random damage to valid streams answers a status and never reads or
// writes out of bounds (the sanitizers watch).
TEST(AacDecoderFrames, DamagedStreamsNeverCrash) {
  std::vector<std::vector<std::uint8_t>> seeds{SampleStream()};
  // An empty answer means ffmpeg is there; otherwise the hand-built stream is the only seed.
  if (qvtest::MissingTool(aactest::kFfmpeg).empty()) {
    aactest::ScratchDir dir;
    for (const char* options : {"-b:a 64k -aac_pns 1", "-b:a 32k -aac_is 1"}) {
      const std::string adts = dir.File("seed.aac");
      ASSERT_TRUE(aactest::FfmpegEncode(dir, aactest::MakeSignal(Signal::Transient, 22050, 2, 0.3), 22050, 2,
                                        options, adts));
      seeds.push_back(aactest::ReadBytes(adts));
    }
  }
  // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
  std::mt19937 rng(99);
  for (const auto& seed : seeds) {
    for (int round = 0; round < 300; ++round) {
      std::vector<std::uint8_t> bytes = seed;
      const int flips = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      // Every tenth round also cuts the stream, possibly to nothing. The cut must come after the
      // flips, which take a remainder by the size.
      if (round % 10 == 0) bytes.resize(rng() % bytes.size());
      int rate = 0, channels = 0;
      std::vector<std::int16_t> pcm;
      const Status s = DecodeStream(bytes.data(), bytes.size(), rate, channels, pcm);
      // Flips may leave a stream decodable, so no particular status is expected; an Ok must still
      // come with whole frames.
      if (s == Status::Ok) {
        EXPECT_EQ(pcm.size() % 1024, 0u);
      }
    }
  }
  // Random bytes behind a valid header.
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> bytes = PulseFrame(true);
    // Starting at byte 7 keeps the header and its length valid, so the random bytes reach the
    // payload parser.
    for (std::size_t i = 7; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(rng());
    CDecoder decoder;
    std::vector<std::int16_t> pcm;
    std::size_t consumed = 0;
    (void)decoder.DecodeAdtsFrame(bytes.data(), bytes.size(), consumed, pcm);
    // Random bytes can form a valid frame by chance; the output is then one whole mono frame,
    // otherwise nothing.
    EXPECT_TRUE(pcm.empty() || pcm.size() == 1024u);
  }
}

}  // namespace
