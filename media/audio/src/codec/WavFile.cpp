/*
 * Writes and reads RIFF wave files and feeds audio blocks to an output device. The writer puts
 * zero sizes in the header, appends data and fills the sizes in when it closes, so a file is
 * complete only after a successful Close. The reader locates the format and data chunks on
 * opening, then hands out data while counting down what is left. The player copies buffers into a
 * ring of blocks and uses a semaphore to wait until the device has finished with one.
 */
#include "qv/audio/WavFile.h"

#include <cstring>

#include "qv/os/File.h"

namespace QV {

namespace {

// A zero length succeeds without touching the pointer, so the null data() of an empty vector may
// be passed.
bool Put(std::FILE* f, const void* p, std::size_t n) { return n == 0 || std::fwrite(p, 1, n, f) == n; }
bool PutU32(std::FILE* f, std::uint32_t v) { return Put(f, &v, 4); }
bool PutTag(std::FILE* f, const char* tag) { return Put(f, tag, 4); }
bool Get(std::FILE* f, void* p, std::size_t n) { return n == 0 || std::fread(p, 1, n, f) == n; }
bool Seek(std::FILE* f, std::uint64_t at) { return std::fseek(f, static_cast<long>(at), SEEK_SET) == 0; }

// Finds a chunk by id among the chunks from `at` to `end` (each padded to
// an even length) and answers the offset of its first data byte.
bool FindChunk(std::FILE* f, std::uint64_t at, std::uint64_t end, const char* id, std::uint64_t& data,
               std::uint32_t& size) {
  while (at + 8 <= end) {
    char tag[4];
    std::uint32_t length = 0;
    if (!Seek(f, at) || !Get(f, tag, 4) || !Get(f, &length, 4)) return false;
    if (std::memcmp(tag, id, 4) == 0) {
      data = at + 8;
      size = length;
      return true;
    }
    // The sum is made in 64 bits so that a huge length cannot wrap. A chunk at 12 with length 5 is
    // followed by one at 12 + 8 + 5 + 1 = 26.
    at += 8 + std::uint64_t(length) + (length & 1u);
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- writer

Result CWavFileWriter::Create(const std::string& path, const SWaveFormat& format,
                              const std::vector<std::uint8_t>& extra) {
  Close();
  std::FILE* f = qvos::OpenFile(path, "w+b");
  if (f == nullptr) return QV_E_FAIL;
  const bool pcm = format.FormatTag == 1;
  const std::uint16_t extraSize = static_cast<std::uint16_t>(pcm ? 0 : extra.size());
  // PCM stores the bare 16-byte record. Other formats add a 2-byte count and the extra bytes, so 4
  // extra bytes give 22.
  const std::uint32_t fmtLength = pcm ? 16 : 18u + extraSize;
  bool ok = PutTag(f, "RIFF") && PutU32(f, 0) && PutTag(f, "WAVE") && PutTag(f, "fmt ") && PutU32(f, fmtLength) &&
            Put(f, &format, sizeof format);
  if (ok && !pcm) ok = Put(f, &extraSize, 2) && Put(f, extra.data(), extraSize);
  // The empty literal supplies its terminating zero as the pad byte.
  if (ok && (fmtLength & 1u)) ok = Put(f, "", 1);
  if (!ok) {
    std::fclose(f);
    return QV_E_FAIL;
  }
  File = f;
  DataBytes = 0;
  if (!PutTag(f, "data") || !PutU32(f, 0)) return QV_E_FAIL;
  // 12 bytes of RIFF header and 8 of "fmt " header, then the padded record and the 8-byte "data"
  // header: 20 + 16 + 0 + 8 = 44 for PCM.
  DataStart = 20 + fmtLength + (fmtLength & 1u) + 8;
  return QV_OK;
}

Result CWavFileWriter::Write(std::uint32_t count, const void* bytes) {
  if (File == nullptr || (count != 0 && bytes == nullptr)) return QV_E_FAIL;
  if (!Put(File, bytes, count)) return QV_E_FAIL;
  DataBytes += count;
  return QV_OK;
}

Result CWavFileWriter::Close() {
  if (File == nullptr) return QV_OK;
  std::FILE* f = File;
  // Cleared first, so a second Close finds nothing to do and succeeds.
  File = nullptr;
  bool ok = DataBytes <= 0xFFFFFFFFu - DataStart;
  // The pad must be written before the seeks below, while the position is still at the end of the
  // data. It counts in the RIFF size but not in the data size: 5 PCM bytes give an end of 50, a
  // data size of 5 and a RIFF size of 42.
  if (ok && (DataBytes & 1u)) ok = Put(f, "", 1);
  const std::uint64_t end = DataStart + DataBytes + (DataBytes & 1u);
  ok = ok && Seek(f, DataStart - 4) && PutU32(f, static_cast<std::uint32_t>(DataBytes)) && Seek(f, 4) &&
       PutU32(f, static_cast<std::uint32_t>(end - 8));
  // The file is closed even after a failure, and the result counts because buffered bytes may only
  // reach the disk here.
  ok = std::fclose(f) == 0 && ok;
  return ok ? QV_OK : QV_E_FAIL;
}

// ---------------------------------------------------------------- reader

Result CWavFileReader::Open(const std::string& path, bool recordOnly) {
  Close();
  FormatRecord = SWaveFormat();
  ExtraBytes.clear();
  File = qvos::OpenFile(path, "rb");
  if (File == nullptr) return QV_E_FAIL;
  auto fail = [this] {
    Close();
    FormatRecord = SWaveFormat();
    ExtraBytes.clear();
    return QV_E_FAIL;
  };
  char riff[4], wave[4];
  std::uint32_t length = 0;
  if (!Get(File, riff, 4) || !Get(File, &length, 4) || !Get(File, wave, 4)) return fail();
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(wave, "WAVE", 4) != 0) return fail();
  RiffEnd = 8 + std::uint64_t(length);
  std::uint64_t fmt = 0;
  std::uint32_t fmtSize = 0;
  if (!FindChunk(File, 12, RiffEnd, "fmt ", fmt, fmtSize) || fmtSize < 16) return fail();
  if (!Seek(File, fmt) || !Get(File, &FormatRecord, sizeof FormatRecord)) return fail();
  // With recordOnly the extra bytes are skipped, so a caller can inspect the format of a non-PCM
  // file without needing them to be readable.
  if (FormatRecord.FormatTag != 1 && !recordOnly) {
    std::uint16_t extraSize = 0;
    if (!Get(File, &extraSize, 2)) return fail();
    ExtraBytes.resize(extraSize);
    if (!Get(File, ExtraBytes.data(), extraSize)) return fail();
  }
  if (Failed(FindData())) return fail();
  return QV_OK;
}

Result CWavFileReader::FindData() {
  std::uint32_t size = 0;
  if (File == nullptr || !FindChunk(File, 12, RiffEnd, "data", DataStart, size) || !Seek(File, DataStart))
    return QV_E_FAIL;
  DataTotal = DataLeft = size;
  return QV_OK;
}

Result CWavFileReader::Read(std::uint32_t count, void* buffer, std::uint32_t& delivered) {
  delivered = 0;
  if (File == nullptr || (count != 0 && buffer == nullptr)) return QV_E_FAIL;
  // Requests are cut to what is left of the data chunk, so reading at its end succeeds with 0
  // bytes delivered.
  const std::uint32_t n = count < DataLeft ? count : DataLeft;
  delivered = static_cast<std::uint32_t>(std::fread(buffer, 1, n, File));
  DataLeft -= delivered;
  return delivered == n ? QV_OK : QV_E_FAIL;
}

Result CWavFileReader::Rewind() { return FindData(); }

void CWavFileReader::Close() {
  if (File != nullptr) std::fclose(File);
  File = nullptr;
}

// ---------------------------------------------------------------- player

Result CMemoryWaveOut::Open(const SWaveFormat&, std::function<void()> done) {
  Done = std::move(done);
  return QV_OK;
}

Result CMemoryWaveOut::Write(const std::uint8_t* block, std::size_t size) {
  Played.insert(Played.end(), block, block + size);
  // The block counts as played at once, so a waiting player gets it back before Write returns.
  if (Done) Done();
  return QV_OK;
}

Result CWaveOutPlayer::Open(const SWaveFormat& format, IWaveOutDevice& device) {
  Close();
  Size = std::size_t(format.BlockAlign) * 1024;
  for (std::vector<std::uint8_t>& block : Blocks) block.assign(Size, 0);
  Free = std::make_unique<std::counting_semaphore<kBlocks>>(kBlocks);
  Next = 0;
  Device = &device;
  // The callback keeps a bare pointer to the semaphore, which must therefore outlive every block
  // the device still holds.
  return device.Open(format, [free = Free.get()] { free->release(); });
}

Result CWaveOutPlayer::Queue(const std::uint8_t* bytes) {
  if (Device == nullptr || bytes == nullptr) return QV_E_FAIL;
  // Waits while all blocks are with the device. The caller's buffer must hold Size bytes, that is
  // 1024 frames.
  Free->acquire();
  std::vector<std::uint8_t>& block = Blocks[Next];
  std::memcpy(block.data(), bytes, Size);
  Next = (Next + 1) % kBlocks;
  const Result r = Device->Write(block.data(), Size);
  // A block the device refused is free again.
  if (Failed(r)) Free->release();
  return r;
}

void CWaveOutPlayer::Close() {
  if (Device == nullptr) return;
  // Taking all kBlocks permits waits until every queued block is done; only then may the device be
  // closed and the semaphore destroyed.
  for (int i = 0; i < kBlocks; ++i) Free->acquire();
  Device->Close();
  Device = nullptr;
  Free.reset();
}

}  // namespace QV
