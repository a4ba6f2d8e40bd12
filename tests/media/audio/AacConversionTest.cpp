// WAV to AAC and back through the converter and its adapters, their failure
// texts, and the audio data's embedded AAC: encoded before a save, decoded
// after a load, through files that leave nothing behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "SceneFixtures.h"
#include "qv/audio/AacConverter.h"
#include "qv/audio/AudioClasses.h"
#include "qv/audio/WavFile.h"
#include "qv/log/Log.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;

// A private folder that also stands in for the system temporary folder
// while the test runs.
class Scratch {
 public:
  // The system temporary folder is looked up before TMPDIR is changed, so the new folder is
  // created beside other temporary files. Path is set only when mkdtemp succeeds.
  Scratch() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string, which then holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "qvaacconv-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) Path = pattern;
    const char* old = std::getenv("TMPDIR");
    // The old value is copied because the pointer from getenv may no longer be valid after the
    // setenv below. HadTmp keeps an unset variable apart from one set to an empty text.
    if (old != nullptr) OldTmp = old, HadTmp = true;
    ::setenv("TMPDIR", Path.c_str(), 1);
  }
  ~Scratch() {
    if (HadTmp)
      ::setenv("TMPDIR", OldTmp.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::error_code ec;
    // The error_code overload reports failure through ec, so a failed removal does not throw out
    // of the destructor.
    std::filesystem::remove_all(Path, ec);
  }
  std::string File(const std::string& name) const { return Path + "/" + name; }
  // Counts direct children only, without descending. A result of 0 after a conversion shows that
  // its temporary files, which follow TMPDIR into this folder, are gone again.
  std::size_t Entries() const {
    std::size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(Path); it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
  }
  std::string Path, OldTmp;
  bool HadTmp = false;
};

// Builds a consistent PCM format from three numbers: 48000 Hz, 2 channels and 24 bits give a
// BlockAlign of 6 bytes and 288000 bytes per second.
SWaveFormat Pcm(int rate, int channels, int bits) {
  SWaveFormat f;
  f.FormatTag = 1;
  f.Channels = static_cast<std::uint16_t>(channels);
  f.SamplesPerSec = static_cast<std::uint32_t>(rate);
  f.BitsPerSample = static_cast<std::uint16_t>(bits);
  f.BlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  f.AvgBytesPerSec = f.BlockAlign * f.SamplesPerSec;
  return f;
}

// A chirp in the given sample depth; `values` receives it in 16 bits.
std::vector<std::uint8_t> Chirp(const SWaveFormat& f, std::size_t frames, std::vector<std::int16_t>& values) {
  const int bytes = f.BitsPerSample / 8;
  std::vector<std::uint8_t> out(frames * f.BlockAlign);
  values.assign(frames * f.Channels, 0);
  for (std::size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / f.SamplesPerSec;
    for (int c = 0; c < f.Channels; ++c) {
      // The phase 200t + 2000t² sweeps the pitch as 200 + 4000t Hz, so half a second runs from 200
      // to 2200 Hz. Adding c shifts the second channel by one radian, so swapped or merged
      // channels would show up in the comparison.
      const double v = 0.4 * std::sin(2 * std::numbers::pi * (200.0 * t + 2000.0 * t * t) + c);
      const std::int32_t s32 = static_cast<std::int32_t>(std::lround(v * 2147483647.0));
      std::uint8_t* p = out.data() + n * f.BlockAlign + c * bytes;
      if (bytes == 1) {
        // 8-bit WAV samples are unsigned with silence at 128. At amplitude 0.4 the signed top byte
        // lies in -52..51, so the stored bytes lie in 76..179.
        p[0] = static_cast<std::uint8_t>((s32 >> 24) + 128);
      } else {
        // Deeper samples are signed and little-endian, taken from the top of the 32-bit value: 24
        // bits use shifts 8, 16 and 24, while 16 bits use 16 and 24.
        for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(s32 >> (32 - 8 * bytes + 8 * i));
      }
      // For 8 bits the reference is rebuilt from the truncated top byte, so it holds what the file
      // holds and not the finer original. Other depths keep their upper 16 bits.
      values[n * f.Channels + c] = static_cast<std::int16_t>(bytes == 1 ? ((s32 >> 24) * 256) : (s32 >> 16));
    }
  }
  return out;
}

// The ASSERT macros need a void function and leave only this helper, so the calling test continues
// after a failure here and fails later on the unusable file.
void WriteWav(const std::string& path, const SWaveFormat& f, const std::vector<std::uint8_t>& data) {
  CWavFileWriter w;
  ASSERT_EQ(w.Create(path, f), QV_OK);
  ASSERT_EQ(w.Write(static_cast<std::uint32_t>(data.size()), data.data()), QV_OK);
  ASSERT_EQ(w.Close(), QV_OK);
}

// Gives the interleaved samples of all channels and assumes 16-bit data. When the file does not
// open, the result is empty and format stays as the caller passed it.
std::vector<std::int16_t> ReadWav16(const std::string& path, SWaveFormat& format) {
  CWavFileReader r;
  if (Failed(r.Open(path))) return {};
  format = r.Format();
  std::vector<std::int16_t> v(r.DataSize() / 2);
  std::uint32_t got = 0;
  (void)r.Read(r.DataSize(), v.data(), got);
  // Cut to the bytes really read, so a short read does not leave zero samples at the end.
  v.resize(got / 2);
  return v;
}

// The first argument is the reference signal, and noise is its difference from the second at the
// same index. Noise power at a thousandth of the signal gives 30 dB. Only the common length
// counts, so padding at the end is ignored. Equal input answers 200 instead of dividing by zero,
// and so does empty input, which is why callers check the length as well.
double SnrDb(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  double s = 0, n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    s += double(a[i]) * a[i];
    n += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  }
  return n == 0 ? 200.0 : 10 * std::log10(s / n);
}

// WAV files of several depths come back from AAC at their first sample,
// in 16 bits, a whole number of frames long.
TEST(AacConverter, WavToAacAndBack) {
  Scratch dir;
  struct Case {
    int Rate, Channels, Bits;
  };
  for (const Case& c : {Case{44100, 2, 16}, Case{22050, 1, 8}, Case{48000, 2, 24}, Case{32000, 1, 32}}) {
    SCOPED_TRACE(c.Bits);
    const SWaveFormat f = Pcm(c.Rate, c.Channels, c.Bits);
    // The extra 100 frames keep each case off a multiple of 1024, so the last AAC frame is always
    // a partly filled one.
    const std::size_t frames = static_cast<std::size_t>(c.Rate) / 2 + 100;
    std::vector<std::int16_t> expected;
    WriteWav(dir.File("in.wav"), f, Chirp(f, frames, expected));
    {
      // This converter is gone before decoding starts, so only mid.aac carries anything over to
      // the second one.
      CAacConverter converter;
      ASSERT_TRUE(converter.SetWavSource(dir.File("in.wav")));
      EXPECT_EQ(converter.Format().SamplesPerSec, f.SamplesPerSec);
      EXPECT_EQ(converter.Format().BitsPerSample, f.BitsPerSample);
      ASSERT_TRUE(converter.ConvertWavToAac(dir.File("mid.aac"), 96000 * c.Channels)) << converter.LastMessage().size();
    }
    CAacConverter converter;
    ASSERT_TRUE(converter.SetAacSource(dir.File("mid.aac")));
    ASSERT_TRUE(converter.ConvertAacToWav(dir.File("out.wav")));
    SWaveFormat got;
    const std::vector<std::int16_t> decoded = ReadWav16(dir.File("out.wav"), got);
    EXPECT_EQ(got.FormatTag, 1);
    EXPECT_EQ(got.Channels, c.Channels);
    EXPECT_EQ(got.SamplesPerSec, static_cast<std::uint32_t>(c.Rate));
    EXPECT_EQ(got.BitsPerSample, 16);
    // Rounds up to whole AAC frames of 1024: 44100 Hz gives 22150 source frames, which become 22
    // blocks or 22528 frames.
    const std::size_t whole = (frames + 1023) / 1024 * 1024;
    EXPECT_EQ(decoded.size(), whole * c.Channels);
    // The comparison goes index by index, so a leftover codec delay would ruin the ratio even if
    // the sound were right. The 8-bit source is coarser and gets a lower limit.
    EXPECT_GT(SnrDb(expected, decoded), c.Bits == 8 ? 25.0 : 30.0);
  }
}

// Every conversion keeps its own state: the second and third conversions of
// the process give what the first gave.
TEST(AacConverter, ConversionsDoNotShareState) {
  Scratch dir;
  const SWaveFormat f = Pcm(16000, 1, 16);
  std::vector<std::int16_t> expected;
  WriteWav(dir.File("in.wav"), f, Chirp(f, 5000, expected));
  std::vector<std::vector<std::uint8_t>> aac;
  std::vector<std::vector<std::int16_t>> wav;
  CAacConverter shared;
  for (int i = 0; i < 3; ++i) {
    CAacConverter fresh;
    // The first two passes use a new converter each. The third uses one constructed before any
    // conversion ran, so the two kinds of object are compared too.
    CAacConverter& converter = i == 2 ? shared : fresh;
    ASSERT_TRUE(converter.SetWavSource(dir.File("in.wav")));
    ASSERT_TRUE(converter.ConvertWavToAac(dir.File("mid.aac"), 48000));
    // The bytes are collected in each pass because the next one writes to the same file name.
    std::ifstream in(dir.File("mid.aac"), std::ios::binary);
    aac.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_TRUE(converter.SetAacSource(dir.File("mid.aac")));
    ASSERT_TRUE(converter.ConvertAacToWav(dir.File("out.wav")));
    SWaveFormat got;
    wav.push_back(ReadWav16(dir.File("out.wav"), got));
  }
  EXPECT_EQ(aac[0], aac[1]);
  EXPECT_EQ(aac[0], aac[2]);
  EXPECT_EQ(wav[0], wav[1]);
  EXPECT_EQ(wav[0], wav[2]);
  // 5000 mono frames fill five blocks of 1024, hence 5120 samples.
  EXPECT_EQ(wav[0].size(), 5120u);
}

// Each failure answers false with its text, which also goes to the log.
TEST(AacConverter, FailuresAnswerTheirTexts) {
  Scratch dir;
  std::vector<std::string> logged;
  // The sink holds a reference to the local `logged`, so it has to be replaced before this
  // function ends.
  SetLogSink([&](std::string_view line) { logged.emplace_back(line); });
  const SWaveFormat f = Pcm(44100, 1, 16);
  std::vector<std::int16_t> expected;
  WriteWav(dir.File("in.wav"), f, Chirp(f, 3000, expected));
  WriteWav(dir.File("odd-rate.wav"), Pcm(7000, 1, 16), Chirp(Pcm(7000, 1, 16), 100, expected));
  std::ofstream(dir.File("empty.aac")).close();
  std::ofstream(dir.File("junk.aac")) << "this is not an AAC stream, but it is long enough to look at";
  {
    CAacConverter good;
    ASSERT_TRUE(good.SetWavSource(dir.File("in.wav")));
    ASSERT_TRUE(good.ConvertWavToAac(dir.File("good.aac"), 64000));
  }
  // A stream whose third frame is damaged past decoding.
  std::vector<std::uint8_t> damaged;
  {
    std::ifstream in(dir.File("good.aac"), std::ios::binary);
    damaged.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::size_t offset = 0;
    // Steps over two ADTS frames. The 13-bit length is spread over the low two bits of byte 3, all
    // of byte 4 and the top three bits of byte 5, and includes the header: 0, 0x20 and 0x60 give
    // 256 + 3 = 259 bytes.
    for (int i = 0; i < 2; ++i) offset += ((damaged[offset + 3] & 3u) << 11) | (damaged[offset + 4] << 3) | (damaged[offset + 5] >> 5);
    // The 7-byte header stays intact, so the frame is still found and the damage is met only while
    // decoding its payload.
    for (std::size_t i = offset + 7; i < offset + 20; ++i) damaged[i] = 0xFF;
    std::ofstream(dir.File("damaged.aac"), std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()), static_cast<std::streamsize>(damaged.size()));
  }
  const std::string missingFolder = dir.File("no/such/folder/x");

  struct Case {
    const char* Name;
    // Where a case chains two calls with &&, a failing setup call also gives false. The exact text
    // compared below tells such a failure from the intended one.
    std::function<bool(CAacConverter&)> Run;
    std::u16string Text;
  };
  const std::vector<Case> cases = {
      {"missing wav", [&](CAacConverter& c) { return c.SetWavSource(dir.File("none.wav")); }, u"Failed to open .wav file"},
      {"encode unopened", [&](CAacConverter& c) { return c.ConvertWavToAac(dir.File("x.aac"), 64000); }, u"no source file"},
      {"empty aac target",
       [&](CAacConverter& c) { return c.SetWavSource(dir.File("in.wav")) && c.ConvertWavToAac("", 64000); },
       u"no target file"},
      {"rate the codec lacks",
       [&](CAacConverter& c) { return c.SetWavSource(dir.File("odd-rate.wav")) && c.ConvertWavToAac(dir.File("x.aac"), 64000); },
       u"failed to initialize AAC encoder"},
      {"aac target folder missing",
       [&](CAacConverter& c) { return c.SetWavSource(dir.File("in.wav")) && c.ConvertWavToAac(missingFolder, 64000); },
       u"failed to open target file"},
      {"no aac source", [&](CAacConverter& c) { return c.ConvertAacToWav(dir.File("o.wav")); }, u"no source file"},
      {"missing aac",
       [&](CAacConverter& c) { return c.SetAacSource(dir.File("none.aac")) && c.ConvertAacToWav(dir.File("o.wav")); },
       u"Failed to open .aac file"},
      {"empty wav target", [&](CAacConverter& c) { return c.SetAacSource(dir.File("good.aac")) && c.ConvertAacToWav(""); },
       u"no target file"},
      {"wav target folder missing",
       [&](CAacConverter& c) { return c.SetAacSource(dir.File("good.aac")) && c.ConvertAacToWav(missingFolder); },
       u"Failed to open " + std::u16string(missingFolder.begin(), missingFolder.end()) + u" file"},
      {"empty aac",
       [&](CAacConverter& c) { return c.SetAacSource(dir.File("empty.aac")) && c.ConvertAacToWav(dir.File("o.wav")); },
       u"Failed to read AAC data"},
      {"not aac",
       [&](CAacConverter& c) { return c.SetAacSource(dir.File("junk.aac")) && c.ConvertAacToWav(dir.File("o.wav")); },
       u"Failed to read AAC data"},
      {"damaged frame",
       [&](CAacConverter& c) { return c.SetAacSource(dir.File("damaged.aac")) && c.ConvertAacToWav(dir.File("o.wav")); },
       u"invalid AAC data in frame 3"},
  };
  for (const Case& c : cases) {
    // A new converter for each case, so that a message left by an earlier case cannot satisfy the
    // check.
    CAacConverter converter;
    logged.clear();
    EXPECT_FALSE(c.Run(converter)) << c.Name;
    EXPECT_EQ(converter.LastMessage(), c.Text) << c.Name;
    // This has to stop the test on a mismatch, since the next line reads logged[0]. It also
    // requires that one failure logs one line, not several.
    ASSERT_EQ(logged.size(), 1u) << c.Name;
    EXPECT_NE(logged[0].find(std::string(c.Text.begin(), c.Text.end())), std::string::npos) << c.Name;
  }
  // Two cases name x.aac as their target, one without a source and one with an unsupported rate.
  // Neither may leave a file there.
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.aac")));
  SetLogSink({});
}

// The raw road: PCM bytes of a given format in, bare PCM bytes out.
TEST(AacConverter, RawPcmSourceAndOutput) {
  Scratch dir;
  const SWaveFormat f = Pcm(24000, 2, 16);
  std::vector<std::int16_t> expected;
  // 4096 frames are exactly four AAC frames, so no padding is added and the output can be required
  // to match the input in size.
  const std::vector<std::uint8_t> bytes = Chirp(f, 4096, expected);
  std::ofstream(dir.File("in.pcm"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  WString message;
  CAacEncoder encoder;
  SWaveFormat format = f;
  ASSERT_EQ(encoder.Open(CAacEncoder::kRawPcmSource, dir.File("in.pcm"), format, message), 0);
  ASSERT_EQ(encoder.Encode(dir.File("raw.aac"), 96000, message), 0);
  CAacDecoder decoder;
  // Set before Open. Without a WAV header in the output, the file size equals the sample bytes
  // alone.
  decoder.RawOutput = true;
  ASSERT_EQ(decoder.Open(dir.File("raw.aac"), dir.File("out.pcm"), message), 0);
  ASSERT_EQ(decoder.Run(message), 0);
  std::ifstream in(dir.File("out.pcm"), std::ios::binary);
  const std::vector<char> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(out.size(), bytes.size());
  std::vector<std::int16_t> decoded(out.size() / 2);
  std::memcpy(decoded.data(), out.data(), out.size());
  EXPECT_GT(SnrDb(expected, decoded), 30.0);
}

// The player road: the decoded frames go to the wave-out player in blocks
// of 1024 frames; an ADIF file decodes like the ADTS stream it came from.
TEST(AacConverter, PlayerAndAdif) {
  Scratch dir;
  const SWaveFormat f = Pcm(22050, 2, 16);
  std::vector<std::int16_t> expected;
  WriteWav(dir.File("in.wav"), f, Chirp(f, 3000, expected));
  {
    CAacConverter converter;
    ASSERT_TRUE(converter.SetWavSource(dir.File("in.wav")));
    ASSERT_TRUE(converter.ConvertWavToAac(dir.File("in.aac"), 64000));
  }
  WString message;
  CMemoryWaveOut device;
  CAacDecoder player;
  player.SetPlayer(&device);
  ASSERT_EQ(player.Open(dir.File("in.aac"), "", message), 0);
  ASSERT_EQ(player.Run(message), 0);
  // 3000 frames become three blocks of 1024, at 4 bytes for each 16-bit stereo frame: 12288 bytes.
  ASSERT_EQ(device.Played.size(), 3u * 1024 * 4);
  std::vector<std::int16_t> played(device.Played.size() / 2);
  std::memcpy(played.data(), device.Played.data(), device.Played.size());
  EXPECT_GT(SnrDb(expected, played), 25.0);

  // The same frames behind an ADIF header.
  std::ifstream in(dir.File("in.aac"), std::ios::binary);
  const std::vector<std::uint8_t> adts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> adif = {'A', 'D', 'I', 'F'};
  // After the magic: no copyright id, copy, home, constant rate, a rate of
  // 0, one program, buffer fullness 0 (51 bits); then the program: tag 0,
  // LC, rate index 7 (22050), one front element (a pair), nothing else.
  const std::uint32_t pce[] = {0, 1, 7, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  // Bit widths of the fields in pce, pairwise. They add up to 39, so with the 51 bits before them
  // the header has 90 bits and is padded to 96. Both arrays and the loop count of 14 must change
  // together.
  const int widths[] = {4, 2, 4, 4, 4, 4, 2, 3, 4, 1, 1, 1, 1, 4};
  std::vector<bool> bits(51, false);
  for (int i = 0; i < 14; ++i)
    for (int b = widths[i] - 1; b >= 0; --b) bits.push_back((pce[i] >> b) & 1u);
  while (bits.size() % 8) bits.push_back(false);
  for (int b = 0; b < 8; ++b) bits.push_back(false);  // no comment
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t v = 0;
    // Packs the first bit as the highest. The padding above made the count a multiple of 8, so
    // bits[i + b] stays in range.
    for (int b = 0; b < 8; ++b) v = static_cast<std::uint8_t>((v << 1) | (bits[i + b] ? 1 : 0));
    adif.push_back(v);
  }
  // ADIF has one header for the whole file, so each ADTS frame loses its own 7 bytes and only the
  // payload is appended. The length includes the header, which makes it the step to the next
  // frame.
  for (std::size_t offset = 0; offset + 7 <= adts.size();) {
    const std::size_t length = ((adts[offset + 3] & 3u) << 11) | (adts[offset + 4] << 3) | (adts[offset + 5] >> 5);
    adif.insert(adif.end(), adts.begin() + static_cast<std::ptrdiff_t>(offset + 7),
                adts.begin() + static_cast<std::ptrdiff_t>(offset + length));
    offset += length;
  }
  std::ofstream(dir.File("in.adif"), std::ios::binary)
      .write(reinterpret_cast<const char*>(adif.data()), static_cast<std::streamsize>(adif.size()));
  CAacConverter converter;
  ASSERT_TRUE(converter.SetAacSource(dir.File("in.adif")));
  ASSERT_TRUE(converter.ConvertAacToWav(dir.File("adif.wav")));
  SWaveFormat got;
  // Equality is exact, not a ratio: the same payloads must decode to the same samples whichever
  // header and output are used.
  EXPECT_EQ(ReadWav16(dir.File("adif.wav"), got), played);
  EXPECT_EQ(got.SamplesPerSec, 22050u);
}

void Classes() {
  scene_test::Creators();
  RegisterAudioClasses();
}

// Samples embedded as AAC are encoded before the save, decoded after the
// load (the AAC bytes kept, so that a second save writes the same bytes),
// and the conversions leave nothing in the temporary folder.
TEST(AacConverter, AudioDataEmbedsAac) {
  Classes();
  Scratch dir;
  const SWaveFormat f = Pcm(44100, 2, 16);
  std::vector<std::int16_t> expected;
  std::vector<std::uint8_t> samples = Chirp(f, 44100, expected);
  // The same starting id is set again before the load, so that the ids cannot make the second save
  // differ from the first.
  ResetUniqueIDs(400);
  CPointer<CAudioData> sound(new CAudioData);
  sound->SetPcm(f, samples);
  sound->EnableEmbed = true;
  sound->EmbedFormat = AEF_ACC;
  const scene_test::Bytes first = scene_test::SaveRoot(sound.Get());
  EXPECT_GT(sound->EmbedSize, 10000u);
  // One second of 16-bit stereo is 176400 bytes, so the embedded AAC has to stay below 35280.
  EXPECT_LT(sound->EmbedSize, samples.size() / 5);
  EXPECT_EQ(dir.Entries(), 0u);

  CStream back;
  ResetUniqueIDs(400);
  ASSERT_EQ(scene_test::ReadStream(back, first), QV_OK);
  auto* loaded = ObjectCast<CAudioData>(back.GetRootNode(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Format.Channels, 2);
  EXPECT_EQ(loaded->Format.SamplesPerSec, 44100u);
  EXPECT_EQ(loaded->Format.BitsPerSample, 16);
  // 44100 frames round up to 44 blocks of 1024, or 45056 frames of 4 bytes. The loaded sound is
  // therefore slightly longer than the saved one.
  EXPECT_EQ(loaded->DataSize, 45056u * 4);
  std::vector<std::int16_t> decoded(loaded->GetPcm().size() / 2);
  std::memcpy(decoded.data(), loaded->GetPcm().data(), decoded.size() * 2);
  EXPECT_GT(SnrDb(expected, decoded), 30.0);
  EXPECT_EQ(loaded->EmbeddedBytes(), sound->EmbeddedBytes());
  EXPECT_EQ(scene_test::SaveRoot(loaded), first);
  EXPECT_EQ(dir.Entries(), 0u);

  // Direct use: bytes that are no AAC change nothing and answer 0x80000003.
  const std::uint8_t junk[] = {0xFF, 0xF1, 0, 0, 0, 0, 0, 0};
  // The junk starts with an ADTS sync pattern, but its length field is 0, so it must be rejected
  // on more than the first two bytes.
  EXPECT_EQ(loaded->DecodeFromAac(junk, sizeof junk), QV_E_INVALID_ARG);
  EXPECT_EQ(loaded->DataSize, 45056u * 4);
  std::vector<std::uint8_t> aac;
  // QV_NOTHING is the expected answer here although bytes are produced, so the filled vector is
  // checked separately.
  EXPECT_EQ(loaded->EncodeToAac(64000, aac), QV_NOTHING);
  EXPECT_FALSE(aac.empty());
  EXPECT_EQ(dir.Entries(), 0u);

  // Samples the encoder cannot take are saved as samples.
  CPointer<CAudioData> odd(new CAudioData);
  odd->SetPcm(Pcm(7000, 1, 16), std::vector<std::uint8_t>(1400, 0));
  odd->EnableEmbed = true;
  odd->EmbedFormat = AEF_ACC;
  CStream oddBack;
  ASSERT_EQ(scene_test::ReadStream(oddBack, scene_test::SaveRoot(odd.Get())), QV_OK);
  auto* oddLoaded = ObjectCast<CAudioData>(oddBack.GetRootNode(0));
  ASSERT_NE(oddLoaded, nullptr);
  // Exact equality shows that no AAC step took place: 700 mono frames would have come back as
  // 1024.
  EXPECT_EQ(oddLoaded->GetPcm(), odd->GetPcm());
  EXPECT_EQ(dir.Entries(), 0u);
}

}  // namespace
