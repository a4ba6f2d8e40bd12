// WAV files written and read back byte for byte, refused headers, reads
// past the data, rewinding, and the player's four blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "qv/audio/WavFile.h"
#include "qvtest/ByteBuilder.h"

namespace {

using namespace QV;
using Bytes = std::vector<std::uint8_t>;
using B = qvtest::ByteBuilder;

class WavFile : public testing::Test {
 protected:
  void SetUp() override {
    Folder = std::filesystem::temp_directory_path() /
             ("qv_wav_" + std::to_string(::getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Folder);
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }
  std::string PathOf(const char* name) const { return (Folder / name).string(); }
  Bytes FileBytes(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const std::string& path, const Bytes& bytes) const {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path Folder;
};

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

B Header(std::uint32_t riffLength, std::uint32_t dataLength) {
  return B().Ascii("RIFF").U32(riffLength).Ascii("WAVE").Ascii("fmt ").U32(16).U16(1).U16(1).U32(11025).U32(11025)
      .U16(1).U16(8).Ascii("data").U32(dataLength);
}

TEST_F(WavFile, WrittenBytesAndTheOddPadByte) {
  const std::string path = PathOf("one.wav");
  CWavFileWriter writer;
  ASSERT_EQ(writer.Create(path, Mono8()), QV_OK);
  const std::uint8_t sample = 0x80;
  ASSERT_EQ(writer.Write(1, &sample), QV_OK);
  ASSERT_EQ(writer.Close(), QV_OK);
  EXPECT_EQ(writer.Close(), QV_OK) << "closing again does nothing";
  EXPECT_EQ(FileBytes(path), Header(38, 1).U8(0x80).U8(0).v) << "the RIFF length counts the pad byte";

  // Another format than PCM keeps its extra bytes in an 18-byte record.
  SWaveFormat other = Mono8();
  other.FormatTag = 0xFF;
  ASSERT_EQ(writer.Create(PathOf("aac.wav"), other, {7, 8}), QV_OK);
  ASSERT_EQ(writer.Write(2, "ab"), QV_OK);
  ASSERT_EQ(writer.Close(), QV_OK);
  const Bytes aac = FileBytes(PathOf("aac.wav"));
  ASSERT_EQ(aac.size(), 12u + 8 + 20 + 8 + 2);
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
  ASSERT_EQ(writer.Write(5, "\x01\x02\x03\x04\x05"), QV_OK);
  ASSERT_EQ(writer.Close(), QV_OK);

  CWavFileReader reader;
  ASSERT_EQ(reader.Open(path), QV_OK);
  EXPECT_EQ(reader.Format().SamplesPerSec, 11025u);
  std::uint8_t buffer[8] = {};
  std::uint32_t got = 0;
  ASSERT_EQ(reader.Read(3, buffer, got), QV_OK);
  EXPECT_EQ(got, 3u);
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
  ASSERT_EQ(reader.Open(PathOf("list.wav")), QV_OK);
  ASSERT_EQ(reader.Read(1, buffer, got), QV_OK);
  EXPECT_EQ(buffer[0], 42);
}

TEST_F(WavFile, RefusedFiles) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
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
    EXPECT_EQ(reader.Open(PathOf("bad.wav")), QV_E_FAIL);
    std::uint32_t got = 0;
    std::uint8_t b = 0;
    EXPECT_EQ(reader.Read(1, &b, got), QV_E_FAIL) << "nothing is open after a refusal";
  }
  CWavFileReader reader;
  EXPECT_EQ(reader.Open(PathOf("missing.wav")), QV_E_FAIL);
  // A data chunk that claims more than the file holds fails the read.
  WriteFile(PathOf("claims.wav"), Header(36 + 100, 100).U8(1).v);
  ASSERT_EQ(reader.Open(PathOf("claims.wav")), QV_OK);
  std::uint8_t buffer[100];
  std::uint32_t got = 0;
  EXPECT_EQ(reader.Read(100, buffer, got), QV_E_FAIL);
  EXPECT_EQ(got, 1u);
}

// A device that keeps its blocks until told that one is done.
class HoldingDevice : public IWaveOutDevice {
 public:
  Result Open(const SWaveFormat&, std::function<void()> done) override {
    Done = std::move(done);
    return QV_OK;
  }
  Result Write(const std::uint8_t* block, std::size_t) override {
    Firsts.push_back(block[0]);
    Written.fetch_add(1);
    return QV_OK;
  }
  void Close() override {}
  std::function<void()> Done;
  std::vector<std::uint8_t> Firsts;
  std::atomic<int> Written{0};
};

TEST(WaveOutPlayer, FourBlocksInTurnAndAFifthWaits) {
  SWaveFormat format = Mono8();
  format.BlockAlign = 2;
  CMemoryWaveOut memory;
  CWaveOutPlayer player;
  ASSERT_EQ(player.Open(format, memory), QV_OK);
  ASSERT_EQ(player.BlockSize(), 2048u);
  std::vector<std::uint8_t> bytes(2048);
  for (std::uint8_t i = 0; i < 6; ++i) {
    bytes[0] = i;
    ASSERT_EQ(player.Queue(bytes.data()), QV_OK);
  }
  player.Close();
  ASSERT_EQ(memory.Played.size(), 6u * 2048);
  EXPECT_EQ(memory.Played[5 * 2048], 5);

  HoldingDevice device;
  ASSERT_EQ(player.Open(format, device), QV_OK);
  for (std::uint8_t i = 0; i < 4; ++i) {
    bytes[0] = i;
    ASSERT_EQ(player.Queue(bytes.data()), QV_OK);
  }
  bytes[0] = 4;
  std::thread fifth([&] { EXPECT_EQ(player.Queue(bytes.data()), QV_OK); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(device.Written.load(), 4) << "the fifth block waits while four are queued";
  device.Done();
  fifth.join();
  EXPECT_EQ(device.Written.load(), 5);
  EXPECT_EQ(device.Firsts, (std::vector<std::uint8_t>{0, 1, 2, 3, 4}));
  for (int i = 0; i < 4; ++i) device.Done();
  player.Close();
}

}  // namespace
