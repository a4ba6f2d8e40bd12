// WAV files (RIFF "WAVE" with a "fmt " and a "data" chunk) written and read
// in the layout the codecs exchange, and the wave-out player that plays
// decoded sound in blocks of 1024 frames through an output device.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

#include "qv/audio/AudioData.h"
#include "qv/foundation/Result.h"

namespace QV {

// Writes "RIFF", "WAVE", the "fmt " chunk (the 16-byte record for PCM,
// otherwise the 18-byte record with its extra bytes) and the samples; the
// lengths and the pad byte of an odd data chunk are written on Close.
class CWavFileWriter {
 public:
  CWavFileWriter() = default;
  CWavFileWriter(const CWavFileWriter&) = delete;
  CWavFileWriter& operator=(const CWavFileWriter&) = delete;
  ~CWavFileWriter() { Close(); }

  // path: UTF-8. `extra`: the extra bytes of a format other than PCM.
  Result Create(const std::string& path, const SWaveFormat& format, const std::vector<std::uint8_t>& extra = {});
  Result Write(std::uint32_t count, const void* bytes);
  // Nothing happens when no file is open; the file is forgotten in every case.
  Result Close();

 private:
  std::FILE* File = nullptr;
  std::uint64_t DataStart = 0;  // offset of the first sample byte
  std::uint64_t DataBytes = 0;
};

class CWavFileReader {
 public:
  CWavFileReader() = default;
  CWavFileReader(const CWavFileReader&) = delete;
  CWavFileReader& operator=(const CWavFileReader&) = delete;
  ~CWavFileReader() { Close(); }

  // Refuses (QV_E_FAIL, the file closed) anything but a RIFF "WAVE" file
  // with a "fmt " chunk of 16 bytes or more and a "data" chunk. With
  // `recordOnly` the 16-byte record alone is read, whatever the format.
  Result Open(const std::string& path, bool recordOnly = false);
  // Delivers min(count, the data bytes not yet read); QV_E_FAIL when the
  // file ends before the data chunk says.
  Result Read(std::uint32_t count, void* buffer, std::uint32_t& delivered);
  // Back to the first byte of the data.
  Result Rewind();
  void Close();

  const SWaveFormat& Format() const { return FormatRecord; }
  // The extra bytes of a format other than PCM.
  const std::vector<std::uint8_t>& Extra() const { return ExtraBytes; }
  std::uint32_t DataSize() const { return DataTotal; }

 private:
  Result FindData();

  std::FILE* File = nullptr;
  SWaveFormat FormatRecord;
  std::vector<std::uint8_t> ExtraBytes;
  std::uint64_t RiffEnd = 0;
  std::uint64_t DataStart = 0;
  std::uint32_t DataTotal = 0;
  std::uint32_t DataLeft = 0;
};

// The output device a player writes its blocks to. `done` is called once
// for each block the device has finished with, on any thread.
class IWaveOutDevice {
 public:
  virtual ~IWaveOutDevice() = default;
  virtual Result Open(const SWaveFormat& format, std::function<void()> done) = 0;
  virtual Result Write(const std::uint8_t* block, std::size_t size) = 0;
  virtual void Close() = 0;
};

// A device that plays into memory: every block is appended to Played and
// done at once.
class CMemoryWaveOut final : public IWaveOutDevice {
 public:
  Result Open(const SWaveFormat&, std::function<void()> done) override;
  Result Write(const std::uint8_t* block, std::size_t size) override;
  void Close() override {}
  std::vector<std::uint8_t> Played;

 private:
  std::function<void()> Done;
};

// Four blocks of block alignment x 1024 bytes in the fixed order 0, 1, 2,
// 3, 0, ...: a fifth queued block waits until the device is done with the
// oldest one. Close waits until the device has returned every block.
class CWaveOutPlayer {
 public:
  static constexpr int kBlocks = 4;
  CWaveOutPlayer() = default;
  CWaveOutPlayer(const CWaveOutPlayer&) = delete;
  CWaveOutPlayer& operator=(const CWaveOutPlayer&) = delete;
  ~CWaveOutPlayer() { Close(); }

  Result Open(const SWaveFormat& format, IWaveOutDevice& device);
  // Copies one block size of bytes into the next block and writes it.
  Result Queue(const std::uint8_t* bytes);
  void Close();
  std::size_t BlockSize() const { return Size; }

 private:
  IWaveOutDevice* Device = nullptr;
  std::size_t Size = 0;
  std::vector<std::uint8_t> Blocks[kBlocks];
  int Next = 0;
  std::unique_ptr<std::counting_semaphore<kBlocks>> Free;
};

}  // namespace QV
