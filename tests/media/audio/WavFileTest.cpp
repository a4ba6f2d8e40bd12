// WAV files written and read back byte for byte, refused headers, reads
// past the data, rewinding, the player's four blocks, and in-memory waves:
// sample values, format kinds, conversions and their WAV files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "qv/audio/WavFile.h"
#include "qv/audio/Wave.h"
#include "qvtest/ByteBuilder.h"

namespace {

using namespace QV;
using Bytes = std::vector<std::uint8_t>;
using B = qvtest::ByteBuilder;

class WavFile : public testing::Test {
 protected:
  // The folder name joins the process id and the test name, so tests running at the same time in
  // several processes do not touch each other's files.
  void SetUp() override {
    Folder = std::filesystem::temp_directory_path() /
             ("qv_wav_" + std::to_string(::getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Folder);
  }
  // GoogleTest runs this after a failed assertion too, so the folder goes away whether or not the
  // test passed.
  void TearDown() override { std::filesystem::remove_all(Folder); }
  std::string PathOf(const char* name) const { return (Folder / name).string(); }
  // A file that cannot be opened gives an empty vector, which then shows up as a mismatch in the
  // comparison.
  Bytes FileBytes(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const std::string& path, const Bytes& bytes) const {
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // a reader opens it. An existing file is replaced, which lets a loop reuse one name.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path Folder;
};

// One frame is one byte in this format, so byte counts and frame counts are the same number in the
// tests that use it.
SWaveFormat Mono8() {
  SWaveFormat f;
  f.FormatTag = 1;
  f.Channels = 1;
  f.SamplesPerSec = 11025;
  f.AvgBytesPerSec = 11025;
  f.BlockAlign = 1;
  f.BitsPerSample = 8;
  return f;
}

// Builds the 44 bytes in front of the samples. The RIFF length leaves out its own first 8 bytes,
// so it is 36 plus the data and any pad byte, while the data length leaves the pad out: one sample
// gives 38 and 1.
B Header(std::uint32_t riffLength, std::uint32_t dataLength) {
  return B().Ascii("RIFF").U32(riffLength).Ascii("WAVE").Ascii("fmt ").U32(16).U16(1).U16(1).U32(11025).U32(11025)
      .U16(1).U16(8).Ascii("data").U32(dataLength);
}

TEST_F(WavFile, WrittenBytesAndTheOddPadByte) {
  const std::string path = PathOf("one.wav");
  CWavFileWriter writer;
  ASSERT_EQ(writer.Create(path, Mono8()), QV_OK);
  const std::uint8_t sample = 0x80;
  // A single byte makes the data odd in length, which is what calls for the pad byte.
  ASSERT_EQ(writer.Write(1, &sample), QV_OK);
  ASSERT_EQ(writer.Close(), QV_OK);
  EXPECT_EQ(writer.Close(), QV_OK) << "closing again does nothing";
  EXPECT_EQ(FileBytes(path), Header(38, 1).U8(0x80).U8(0).v) << "the RIFF length counts the pad byte";

  // Another format than PCM keeps its extra bytes in an 18-byte record.
  SWaveFormat other = Mono8();
  other.FormatTag = 0xFF;
  // The same writer is used for a second file after Close.
  ASSERT_EQ(writer.Create(PathOf("aac.wav"), other, {7, 8}), QV_OK);
  ASSERT_EQ(writer.Write(2, "ab"), QV_OK);
  ASSERT_EQ(writer.Close(), QV_OK);
  const Bytes aac = FileBytes(PathOf("aac.wav"));
  // The parts are the RIFF header, the format chunk's header, its record of 18 bytes plus 2 extra
  // ones, the data chunk's header and the two data bytes: 50 in all.
  ASSERT_EQ(aac.size(), 12u + 8 + 20 + 8 + 2);
  // Offset 16 is the low byte of the format chunk's length, after the 12-byte RIFF header and the
  // 4-byte chunk name.
  EXPECT_EQ(aac[16], 20);
  CWavFileReader reader;
  ASSERT_EQ(reader.Open(PathOf("aac.wav")), QV_OK);
  EXPECT_EQ(reader.Format().FormatTag, 0xFF);
  EXPECT_EQ(reader.Extra(), (Bytes{7, 8}));
  EXPECT_EQ(reader.DataSize(), 2u);
}

TEST_F(WavFile, ReadsTheRemainderAndRewinds) {
  const std::string path = PathOf("five.wav");
  CWavFileWriter writer;
  ASSERT_EQ(writer.Create(path, Mono8()), QV_OK);
  // Five bytes are odd, so the file also holds a pad byte. The reads below must stop at five and
  // not hand out the pad as a sixth.
  ASSERT_EQ(writer.Write(5, "\x01\x02\x03\x04\x05"), QV_OK);
  ASSERT_EQ(writer.Close(), QV_OK);

  CWavFileReader reader;
  ASSERT_EQ(reader.Open(path), QV_OK);
  EXPECT_EQ(reader.Format().SamplesPerSec, 11025u);
  std::uint8_t buffer[8] = {};
  std::uint32_t got = 0;
  ASSERT_EQ(reader.Read(3, buffer, got), QV_OK);
  EXPECT_EQ(got, 3u);
  // Asking for more than is left is not an error: three of five bytes are gone, so the call
  // succeeds with two, and the next one succeeds with none.
  ASSERT_EQ(reader.Read(8, buffer, got), QV_OK);
  EXPECT_EQ(got, 2u) << "only what is left of the data";
  EXPECT_EQ(buffer[1], 5);
  ASSERT_EQ(reader.Read(8, buffer, got), QV_OK);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(reader.Rewind(), QV_OK);
  ASSERT_EQ(reader.Read(8, buffer, got), QV_OK);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(buffer[0], 1);

  // Other chunks before "fmt " and "data" are passed over.
  WriteFile(PathOf("list.wav"), B().Ascii("RIFF").U32(4 + 10 + 24 + 9).Ascii("WAVE").Ascii("LIST").U32(1).U8(9).U8(0)
                                    .Ascii("fmt ").U32(16).U16(1).U16(1).U32(8000).U32(8000).U16(1).U16(8)
                                    .Ascii("data").U32(1).U8(42).v);
  // The LIST chunk has one byte of content and one pad byte. A reader that stepped over the
  // content but not the pad would look for the next chunk name one byte too early and miss "fmt ".
  ASSERT_EQ(reader.Open(PathOf("list.wav")), QV_OK);
  ASSERT_EQ(reader.Read(1, buffer, got), QV_OK);
  EXPECT_EQ(buffer[0], 42);
}

TEST_F(WavFile, RefusedFiles) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The record stops after the block size, at 14 bytes, so the bits per sample are missing. The
  // lengths around it are consistent, which leaves the short record as the only reason to refuse.
  B shortFmt = B().Ascii("RIFF").U32(4 + 8 + 14).Ascii("WAVE").Ascii("fmt ").U32(14).U16(1).U16(1).U32(1).U32(1).U16(1);
  const Case cases[] = {
      {"not riff", B().Ascii("RIFX").U32(36).Ascii("WAVE").v},
      {"not wave", B().Ascii("RIFF").U32(36).Ascii("AVI ").v},
      {"short fmt", shortFmt.v},
      {"no data", B().Ascii("RIFF").U32(28).Ascii("WAVE").Ascii("fmt ").U32(16).U16(1).U16(1).U32(1).U32(1).U16(1)
                      .U16(8).v},
      {"cut short", B().Ascii("RIFF").U32(4).v},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(PathOf("bad.wav"), c.bytes);
    CWavFileReader reader;
    // All these refusals share one result, so a caller cannot tell from it what was wrong with the
    // file.
    EXPECT_EQ(reader.Open(PathOf("bad.wav")), QV_E_FAIL);
    std::uint32_t got = 0;
    std::uint8_t b = 0;
    EXPECT_EQ(reader.Read(1, &b, got), QV_E_FAIL) << "nothing is open after a refusal";
  }
  CWavFileReader reader;
  EXPECT_EQ(reader.Open(PathOf("missing.wav")), QV_E_FAIL);
  // A data chunk that claims more than the file holds fails the read.
  WriteFile(PathOf("claims.wav"), Header(36 + 100, 100).U8(1).v);
  // Opening succeeds because the headers are complete; the missing 99 bytes come to light only
  // when they are read.
  ASSERT_EQ(reader.Open(PathOf("claims.wav")), QV_OK);
  std::uint8_t buffer[100];
  std::uint32_t got = 0;
  EXPECT_EQ(reader.Read(100, buffer, got), QV_E_FAIL);
  // The count is filled in even though the read fails, and gives the one byte that was there.
  EXPECT_EQ(got, 1u);
}

// A device that keeps its blocks until told that one is done.
class HoldingDevice : public IWaveOutDevice {
 public:
  // Keeps the callback so that the test decides when a block counts as played.
  Result Open(const SWaveFormat&, std::function<void()> done) override {
    Done = std::move(done);
    return QV_OK;
  }
  Result Write(const std::uint8_t* block, std::size_t) override {
    // The first byte is enough to identify a block, as the test numbers its blocks there.
    Firsts.push_back(block[0]);
    Written.fetch_add(1);
    return QV_OK;
  }
  void Close() override {}
  std::function<void()> Done;
  std::vector<std::uint8_t> Firsts;
  // Atomic because the test reads it while another thread may be inside Queue. Firsts has no such
  // protection and is read only after that thread has been joined.
  std::atomic<int> Written{0};
};

// The first half uses a device that lets six blocks through from one thread, the second half a
// device that holds each block until Done is called.
TEST(WaveOutPlayer, FourBlocksInTurnAndAFifthWaits) {
  SWaveFormat format = Mono8();
  format.BlockAlign = 2;
  CMemoryWaveOut memory;
  CWaveOutPlayer player;
  ASSERT_EQ(player.Open(format, memory), QV_OK);
  ASSERT_EQ(player.BlockSize(), 2048u);
  // Queue takes a pointer without a length, so the buffer must hold a full block of BlockSize
  // bytes.
  std::vector<std::uint8_t> bytes(2048);
  for (std::uint8_t i = 0; i < 6; ++i) {
    bytes[0] = i;
    ASSERT_EQ(player.Queue(bytes.data()), QV_OK);
  }
  player.Close();
  // Six blocks are more than the four that may be queued at once, so this device has to report
  // blocks as done; otherwise the fifth Queue would never return.
  ASSERT_EQ(memory.Played.size(), 6u * 2048);
  EXPECT_EQ(memory.Played[5 * 2048], 5);

  HoldingDevice device;
  ASSERT_EQ(player.Open(format, device), QV_OK);
  for (std::uint8_t i = 0; i < 4; ++i) {
    bytes[0] = i;
    ASSERT_EQ(player.Queue(bytes.data()), QV_OK);
  }
  bytes[0] = 4;
  // Queue is expected to block here, so it needs a thread of its own; on the test's thread nobody
  // would be left to call Done.
  std::thread fifth([&] { EXPECT_EQ(player.Queue(bytes.data()), QV_OK); });
  // Gives the thread time to reach Queue. On a slow machine the count below would still be 4, so
  // the delay cannot make a correct player fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(device.Written.load(), 4) << "the fifth block waits while four are queued";
  device.Done();
  // Joining first makes sure the fifth Write has finished before its results are read.
  fifth.join();
  EXPECT_EQ(device.Written.load(), 5);
  EXPECT_EQ(device.Firsts, (std::vector<std::uint8_t>{0, 1, 2, 3, 4}));
  // Five blocks were written and one is done, so four are still held; each is reported done before
  // the player is closed.
  for (int i = 0; i < 4; ++i) device.Done();
  player.Close();
}

}  // namespace

namespace {

CQVWave WaveOf(std::uint32_t kind, const std::vector<std::int32_t>& lefts) {
  CQVWave w;
  // EXPECT is used because the ASSERT macros return without a value and do not compile in a
  // function that returns one.
  EXPECT_EQ(w.SetFormatKind(kind), 1);
  // The sample bytes must exist before SetSampleAt fills them in. Both channels get the same
  // value, so the helper serves mono and stereo kinds alike.
  w.Samples().assign(lefts.size() * w.FrameSize(), 0);
  for (std::size_t i = 0; i < lefts.size(); ++i) w.SetSampleAt(i, {lefts[i], lefts[i]});
  return w;
}

std::vector<std::int32_t> Lefts(const CQVWave& w) {
  std::vector<std::int32_t> out;
  for (std::uint64_t i = 0; i < w.FrameCount(); ++i) out.push_back(w.GetSampleAt(i).Left);
  return out;
}

TEST(Wave, FormatKindsAndSampleValues) {
  const std::optional<SWaveFormat> f = WaveFormatOfKind(0x800);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->SamplesPerSec, 44100u);
  EXPECT_EQ(f->Channels, 2);
  EXPECT_EQ(f->BitsPerSample, 16);
  EXPECT_EQ(f->BlockAlign, 4);
  // 44100 frames of 4 bytes each, two channels of 2 bytes.
  EXPECT_EQ(f->AvgBytesPerSec, 176400u);
  EXPECT_EQ(WaveFormatOfKind(0x80000000)->SamplesPerSec, 16000u);
  EXPECT_EQ(WaveFormatOfKind(0x80000000)->BitsPerSample, 8);
  EXPECT_EQ(WaveFormatOfKind(0x100000)->SamplesPerSec, 8000u);
  // 0x1 and 0x2 are each a kind, but their combination is not.
  EXPECT_FALSE(WaveFormatOfKind(0x3));
  CQVWave w;
  EXPECT_EQ(w.SetFormatKind(0x3), 0);
  EXPECT_FALSE(w.GetFormat());

  // 24-bit samples: -1 (FF FF FF) reads as 0, -256 (00 FF FF) as -1.
  SWaveFormat deep = *WaveFormatOfKind(0x4);
  deep.BitsPerSample = 24;
  deep.BlockAlign = 3;
  w.SetFormat(deep);
  w.Samples() = {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF};
  // The value is divided by 256 and rounded toward zero. An arithmetic shift would round down and
  // give -1 here.
  EXPECT_EQ(w.GetSampleAt(0).Left, 0);
  EXPECT_EQ(w.GetSampleAt(1).Left, -1);
  EXPECT_EQ(w.GetSampleAt(2).Left, 0) << "past the samples";
  // 8-bit samples: (x - 128) x 256.
  CQVWave byte;
  byte.SetFormatKind(0x2);
  byte.Samples() = {0x80, 0x81, 0x00, 0xFF};
  EXPECT_EQ(byte.GetSampleAt(0).Left, 0);
  EXPECT_EQ(byte.GetSampleAt(0).Right, 256);
  // The lowest byte value gives (0 - 128) x 256 = -32768, the bottom of the 16-bit range.
  EXPECT_EQ(byte.GetSampleAt(1).Left, -32768);
}

TEST(Wave, Conversions) {
  // 22050 -> 44100: every source frame on an even frame, the odd ones the
  // means of their neighbours; the last holds the last source frame.
  const CQVWave low = WaveOf(0x40, {100, 300, -500});
  std::unique_ptr<CQVWave> high = low.ConvertToKind(0x400);
  ASSERT_TRUE(high);
  // The means are (100 + 300) / 2 = 200 and (300 - 500) / 2 = -100.
  EXPECT_EQ(Lefts(*high), (std::vector<std::int32_t>{100, 200, 300, -100, -500, -500}));
  // 44100 -> 22050 keeps every second frame.
  std::unique_ptr<CQVWave> back = high->ConvertToKind(0x40);
  ASSERT_TRUE(back);
  EXPECT_EQ(Lefts(*back), (std::vector<std::int32_t>{100, 300, -500}));
  // 11025 -> 48000 runs up to 88200 (three midpoint passes): a constant
  // sound stays constant and the length follows the rates.
  std::unique_ptr<CQVWave> odd = WaveOf(0x4, std::vector<std::int32_t>(441, 1000)).ConvertToKind(0x4000);
  ASSERT_TRUE(odd);
  // 441 frames at 11025 per second last 40 ms, which is 1920 frames at 48000. By way of 88200 it
  // is 441 x 8 = 3528 frames, and 3528 x 48000 / 88200 is 1920 again.
  EXPECT_EQ(odd->FrameCount(), 1920u);
  for (std::int32_t v : Lefts(*odd)) ASSERT_EQ(v, 1000);
  // The same format copies the bytes unchanged, 24-bit ones too.
  CQVWave deep;
  SWaveFormat f = *WaveFormatOfKind(0x4);
  f.BitsPerSample = 24, f.BlockAlign = 3, f.AvgBytesPerSec = 3 * 11025;
  deep.SetFormat(f);
  deep.Samples() = {1, 2, 3, 4, 5, 6};
  std::unique_ptr<CQVWave> same = deep.ConvertToFormat(f);
  ASSERT_TRUE(same);
  // GetSampleAt drops the low byte of a 24-bit sample, so equal bytes show that the copy did not
  // go through sample values.
  EXPECT_EQ(same->Samples(), deep.Samples());
  // 8-bit stereo to 16-bit mono keeps the left channel.
  CQVWave stereo;
  stereo.SetFormatKind(0x20);
  stereo.Samples() = {0x90, 0x10, 0x90, 0x10};
  std::unique_ptr<CQVWave> mono = stereo.ConvertToKind(0x40);
  ASSERT_TRUE(mono);
  // 0x90 is 144, and (144 - 128) x 256 = 4096. The right channel, 0x10, is -28672, so a mix of the
  // two would give a clearly different number.
  EXPECT_EQ(Lefts(*mono), (std::vector<std::int32_t>{16 * 256, 16 * 256}));
  EXPECT_FALSE(CQVWave().ConvertToKind(0x40)) << "no data";
  EXPECT_FALSE(low.ConvertToKind(0x3)) << "no such kind";
}

TEST_F(WavFile, WaveFilesInAndOut) {
  CQVWave one;
  one.SetFormatKind(0x1);
  one.Samples() = {0x7F};
  ASSERT_EQ(one.SaveWav(PathOf("one.wav")), 1);
  EXPECT_EQ(FileBytes(PathOf("one.wav")), Header(38, 1).U8(0x7F).U8(0).v);
  EXPECT_EQ(one.FileName, PathOf("one.wav"));

  const CQVWave low = WaveOf(0x40, {100, 300, -500});
  // Saving records the path in FileName, so it is done on a copy and the constant wave stays as it
  // was.
  CQVWave saved = low;
  ASSERT_EQ(saved.SaveWav(PathOf("low.wav"), 0x400), 1);
  CQVWave loaded;
  ASSERT_EQ(loaded.LoadWav(PathOf("low.wav")), 1);
  EXPECT_EQ(loaded.GetFormat()->SamplesPerSec, 44100u);
  // The file was converted to 44100 while saving, so three frames became six. Loading without a
  // kind keeps the format of the file.
  EXPECT_EQ(Lefts(loaded).size(), 6u);
  ASSERT_EQ(loaded.LoadWav(PathOf("low.wav"), 0x40), 1);
  // Converting back on load keeps every second frame, which are exactly the original ones.
  EXPECT_EQ(Lefts(loaded), (std::vector<std::int32_t>{100, 300, -500}));

  struct Case {
    std::uint16_t tag;
    std::uint32_t rate;
    std::uint16_t bits;
    int answer;
  };
  // The answer tells the reason: 2 for the format tag, 3 for a rate that is too high or too low, 4
  // for the bits per sample. The row for 4 has a tag and a rate that are accepted elsewhere, so
  // only the 40 bits can cause it.
  for (const Case& c : {Case{3, 44100, 32, 2}, Case{1, 96000, 16, 3}, Case{1, 7999, 16, 3}, Case{1, 44100, 40, 4}}) {
    SCOPED_TRACE(c.answer);
    WriteFile(PathOf("odd.wav"), B().Ascii("RIFF").U32(38).Ascii("WAVE").Ascii("fmt ").U32(16).U16(c.tag).U16(1)
                                     .U32(c.rate).U32(c.rate).U16(1).U16(c.bits).Ascii("data").U32(1).U8(0).U8(0).v);
    EXPECT_EQ(loaded.LoadWav(PathOf("odd.wav")), c.answer);
  }
  // Unlike the numbered refusals, a file that cannot be opened gives 0.
  EXPECT_EQ(loaded.LoadWav(PathOf("missing.wav")), 0);
  EXPECT_EQ(CQVWave().SaveWav(PathOf("empty.wav")), 0) << "nothing to write";
}

}  // namespace
