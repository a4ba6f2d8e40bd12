/*
 * Holds a sound as raw samples together with their format and, optionally, a second copy as
 * embedded bytes, which may be AAC. The embedded bytes live either in a CMmf block or on the heap,
 * and StoreEmbedded, EmbeddedBytes and ReleaseEmbedded hide which one is in use. Loading AAC bytes
 * decodes them to samples and keeps the bytes as well. Before a save, CollectForSave encodes the
 * samples if AAC is wanted and no bytes exist yet, and Save then writes either the bytes or the
 * samples. Both conversions go through files in a temporary folder.
 */
#include "qv/audio/AudioData.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "qv/audio/AacConverter.h"
#include "qv/audio/Wave.h"

#include "qv/mmf/Mmf.h"
#include "qv/os/File.h"
#include "qv/os/Process.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// The embedded bytes are deliberately absent here. The destructor frees the block named by lMMFID,
// so two objects sharing one id would free it twice; Clone gives the copy a store of its own.
CAudioData::CAudioData(const CAudioData& other)
    : CTelra(other),
      Format(other.Format),
      DataSize(other.DataSize),
      Static(other.Static),
      EmbedFormat(other.EmbedFormat),
      EnableEmbed(other.EnableEmbed),
      Pcm(other.Pcm) {}

CAudioData::~CAudioData() { ReleaseEmbedded(); }

Result CAudioData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CAudioData>(out); }

// Counts whole sample frames, so a trailing partial frame is ignored. For 16-bit stereo at 44100
// Hz a frame has 4 bytes, and 264600 bytes make 66150 frames: 1 whole second plus 0.5, or 1500 ms.
float CAudioData::GetDurationMs() const {
  const std::uint32_t frameSize = static_cast<std::uint32_t>(Format.BitsPerSample / 8) * Format.Channels;
  // Guards both divisions below. The frame size is also 0 for fewer than 8 bits per sample,
  // because the division by 8 drops the remainder.
  if (frameSize == 0 || Format.SamplesPerSec == 0) return 0.0f;
  const std::uint32_t frames = DataSize / frameSize;
  // Seconds and remainder are split as integers first, since a float cannot hold every frame count
  // above 16777216 exactly.
  const float whole = static_cast<float>(frames / Format.SamplesPerSec);
  const float part = static_cast<float>(frames % Format.SamplesPerSec) / static_cast<float>(Format.SamplesPerSec);
  return (whole + part) * 1000.0f;
}

namespace {

// A folder of its own in the system temporary folder (private to the user,
// named uniquely), holding a conversion's two files; both and the folder are
// removed when it goes, on every path.
class CConversionFolder {
 public:
  CConversionFolder(const char* first, const char* second) {
    std::string pattern = qvos::GetTempPath() + "qvaudio-XXXXXX";
    // mkdtemp writes the final name into the pattern. On failure Folder stays empty, which makes
    // Made() false and leaves the destructor nothing to remove.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    Folder = pattern;
    First = Folder + "/" + first;
    Second = Folder + "/" + second;
  }
  ~CConversionFolder() {
    if (Folder.empty()) return;
    // The files go first because rmdir only removes an empty folder. A file that was not created
    // merely makes its remove call fail, which is ignored.
    std::remove(First.c_str());
    std::remove(Second.c_str());
    ::rmdir(Folder.c_str());
  }
  bool Made() const { return !Folder.empty(); }
  std::string Folder, First, Second;
};

}  // namespace

// Writes the samples to a WAV file, converts that to AAC and reads the result into `bytes`.
// Complete success is reported as QV_NOTHING, not QV_OK, so callers should test for failure or
// look at the bytes.
Result CAudioData::EncodeToAac(std::int32_t bitRate, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  CConversionFolder files("tmpSrcWAVEncodePrcoSave.wav", "tmpDstEncodePrcoSave.aac");
  if (!files.Made()) return QV_E_FAIL;
  {
    auto wave = std::make_shared<CQVWave>();
    wave->SetFormat(Format);
    try {
      // The smaller of the two sizes is used so that a DataSize larger than the buffer cannot read
      // past its end.
      wave->Samples().assign(Pcm.begin(), Pcm.begin() + std::min<std::size_t>(DataSize, Pcm.size()));
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    if (wave->SaveWav(files.First) != 1) return QV_E_FAIL;
  }
  {
    CAacConverter converter;
    if (!converter.SetWavSource(files.First) || !converter.ConvertWavToAac(files.Second, bitRate)) return QV_E_FAIL;
  }
  std::FILE* file = qvos::OpenFile(files.Second, "rb");
  if (file == nullptr) return QV_E_INVALID_ARG;
  // Starting at -1 lets one test below catch a failed seek as well as a failed ftell.
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return QV_E_INVALID_ARG;
  }
  try {
    bytes.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    return QV_E_OUT_OF_MEMORY;
  }
  const std::size_t read = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  const bool whole = read == bytes.size();
  bytes.resize(read);
  return whole ? QV_NOTHING : QV_E_ID_TAKEN;
}

Result CAudioData::DecodeFromAac(const std::uint8_t* bytes, std::uint32_t count) {
  if (bytes == nullptr && count > 0) return QV_E_INVALID_ARG;
  CConversionFolder files("tmpWAVDecodePrcoSave.wav", "tmpAACDecodePrcoSave.aac");
  if (!files.Made()) return QV_E_INVALID_ARG;
  std::FILE* file = qvos::OpenFile(files.Second, "wb");
  if (file == nullptr) return QV_E_INVALID_ARG;
  const std::size_t written = count == 0 ? 0 : std::fwrite(bytes, 1, count, file);
  // Buffered data may only reach the disk on closing, so the result of fclose counts as part of
  // the write.
  if (std::fclose(file) != 0 || written < count) return QV_E_OUT_OF_MEMORY;
  {
    CAacConverter converter;
    if (!converter.SetAacSource(files.Second) || !converter.ConvertAacToWav(files.First)) return QV_E_INVALID_ARG;
  }
  auto wave = std::make_shared<CQVWave>();
  if (wave->LoadWav(files.First) != 1) return QV_E_ID_TAKEN;
  if (!wave->GetFormat()) return QV_E_BAD_DATA;
  // The object is changed only from here on; the failures above leave its previous sound in place.
  Format = *wave->GetFormat();
  // The old samples are released before the new ones are taken over, and DataSize is 0 in between
  // so that it agrees with the empty buffer.
  Pcm.clear();
  Pcm.shrink_to_fit();
  DataSize = 0;
  SetModified(true);
  Result r = QV_OK;
  try {
    Pcm = std::move(wave->Samples());
    DataSize = static_cast<std::uint32_t>(Pcm.size());
  } catch (const std::bad_alloc&) {
    r = QV_E_OUT_OF_MEMORY;
  }
  // Bytes embedded earlier belong to the previous samples. A caller that wants to keep the AAC
  // bytes must store them after this method, as LoadEmbedded does.
  ReleaseEmbedded();
  return r;
}

void CAudioData::SetPcm(const SWaveFormat& format, std::vector<std::uint8_t> samples) {
  Format = format;
  Pcm = std::move(samples);
  // DataSize has to follow the buffer, because GetDurationMs works from DataSize and not from the
  // vector.
  DataSize = static_cast<std::uint32_t>(Pcm.size());
  SetModified(true);
}

// Empties both possible stores and resets the id and size, so a second call finds nothing left to
// free.
void CAudioData::ReleaseEmbedded() {
  if (CMmf::IsBlockId(lMMFID)) CMmf::MemFree(lMMFID);
  lMMFID = 0;
  EmbeddedHeap.clear();
  EmbeddedHeap.shrink_to_fit();
  EmbedSize = 0;
}

// Replaces the embedded bytes, preferring a CMmf block and falling back to the heap if none can be
// allocated. The old store is dropped first, so `bytes` must not point into it.
Result CAudioData::StoreEmbedded(const std::uint8_t* bytes, std::uint32_t count) {
  if (CMmf::IsBlockId(lMMFID)) CMmf::MemFree(lMMFID);
  lMMFID = 0;
  EmbeddedHeap.clear();
  EmbedSize = 0;
  if (count == 0) return QV_OK;
  std::uint32_t id = 0;
  if (CMmf::MemAlloc(count, id)) {
    lMMFID = id;
    void* address = CMmf::Map(id);
    // A block that cannot be mapped is given back at once, so that lMMFID does not name a block
    // without content.
    if (address == nullptr) {
      CMmf::MemFree(lMMFID);
      lMMFID = 0;
      return QV_E_OUT_OF_MEMORY;
    }
    std::memcpy(address, bytes, count);
    CMmf::UnMap(id);
  } else {
    lMMFID = 0;
    try {
      EmbeddedHeap.assign(bytes, bytes + count);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  // The size is set last: after any failure above it is still 0, and EmbeddedBytes then reports
  // nothing.
  EmbedSize = count;
  return QV_OK;
}

// Returns a copy from whichever store is in use. The result is also empty when the block cannot be
// mapped, so callers go by the size of the result.
std::vector<std::uint8_t> CAudioData::EmbeddedBytes() const {
  if (EmbedSize == 0) return {};
  if (CMmf::IsBlockId(lMMFID)) {
    CQVSmartMap map(lMMFID);
    const auto* address = static_cast<const std::uint8_t*>(map.GetMapAddress(nullptr));
    if (address == nullptr) return {};
    return std::vector<std::uint8_t>(address, address + EmbedSize);
  }
  return EmbeddedHeap;
}

bool CAudioData::WritesEmbedded() const {
  // AAC embedding of samples that could not be encoded saves the samples
  // themselves, so that no sound is lost.
  return EnableEmbed && (EmbedSize > 0 || EmbedFormat != AEF_ACC);
}

Result CAudioData::PrepareSave() {
  // Bytes that already exist are kept, so a sound loaded as AAC is not encoded a second time with
  // further loss.
  if (CMmf::IsBlockId(lMMFID) || (!EmbeddedHeap.empty() && EmbedSize > 0) || !EnableEmbed) return QV_NOTHING;
  if (EmbedFormat != AEF_ACC) return QV_NOTHING;
  std::vector<std::uint8_t> encoded;
  (void)EncodeToAac(128000, encoded);
  // A failed encoding is not an error here: with nothing stored, WritesEmbedded makes Save write
  // the samples instead.
  if (encoded.empty()) return QV_NOTHING;
  return Failed(StoreEmbedded(encoded.data(), static_cast<std::uint32_t>(encoded.size()))) ? QV_E_OUT_OF_MEMORY
                                                                                            : QV_OK;
}

// The save's collecting pass encodes samples that are to be embedded as AAC,
// before any size is measured.
Result CAudioData::CollectForSave(CIoStream& stream, void* context) {
  const Result base = CTelra::CollectForSave(stream, context);
  if (Failed(base) || base == QV_NOTHING) return base;
  const Result r = PrepareSave();
  // Only a failure of PrepareSave is passed on; otherwise the caller sees the base result, whether
  // or not anything was encoded.
  return Failed(r) ? r : base;
}

Result CAudioData::LoadEmbedded(CIoStream& stream) {
  QV_TRY(ReadI32(stream, EmbedFormat));
  std::uint32_t size = 0;
  QV_TRY(ReadU32(stream, size));
  if (size == 0) return QV_OK;
  std::vector<std::uint8_t> bytes;
  QV_TRY(ReadArray(stream, bytes, size));
  // AAC bytes are decoded to samples and kept as they are, so that saving
  // writes them back unchanged.
  if (EmbedFormat == AEF_ACC) QV_TRY(DecodeFromAac(bytes.data(), size));
  // This must follow the decoding, because DecodeFromAac ends by releasing the embedded store.
  return StoreEmbedded(bytes.data(), size);
}

Result CAudioData::LoadPcm(CIoStream& stream) {
  QV_TRY(ReadU32(stream, DataSize));
  const Result r = ReadArray(stream, Pcm, DataSize);
  // After a short or failed read, samples and size are both cleared so that they still agree.
  if (Failed(r)) {
    Pcm.clear();
    DataSize = 0;
  }
  return r;
}

Result CAudioData::LoadCurrent(CIoStream& stream) {
  // For embedded AAC this format is provisional, since DecodeFromAac replaces it with the format
  // of the decoded wave.
  QV_TRY(ReadValue(stream, Format));
  QV_TRY(ReadBool8(stream, EnableEmbed));
  if (EnableEmbed)
    QV_TRY(LoadEmbedded(stream));
  else
    QV_TRY(LoadPcm(stream));
  return ReadBool8(stream, Static);
}

Result CAudioData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CAudioData::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  return LoadCurrent(stream);
}

Result CAudioData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CAudioData, stream));
  const std::int32_t version = StoredClassVersion(stream, rtti::CAudioData);
  // Embedding came with version 202. Older records hold plain samples, and the Static flag is
  // present only from 201; before that the object keeps its current value.
  if (version >= 202) return LoadCurrent(stream);
  EnableEmbed = false;
  QV_TRY(ReadValue(stream, Format));
  QV_TRY(LoadPcm(stream));
  if (version >= 201) QV_TRY(ReadBool8(stream, Static));
  return QV_OK;
}

Result CAudioData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteValue(stream, Format));
  // The flag written is the choice actually made, not EnableEmbed, because the loader uses it to
  // decide which kind of data follows.
  const bool embedded = WritesEmbedded();
  QV_TRY(WriteBool8(stream, embedded));
  if (embedded) {
    QV_TRY(WriteValue(stream, EmbedFormat));
    const std::vector<std::uint8_t> bytes = EmbeddedBytes();
    // The count comes from the bytes in hand and not from EmbedSize, so it matches what is written
    // even if the block could not be mapped.
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(bytes.size())));
    if (!bytes.empty()) QV_TRY(stream.Write(bytes.data(), bytes.size()));
  } else {
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Pcm.size())));
    if (!Pcm.empty()) QV_TRY(stream.Write(Pcm.data(), Pcm.size()));
  }
  return WriteBool8(stream, Static);
}

// Copies the samples through the constructor and the embedded bytes into a store of the clone's
// own. Without embedded bytes the result is QV_NOTHING, which still means that `out` is set; on
// failure `out` is left alone.
Result CAudioData::Clone(CPointer<CBase>& out) const {
  CPointer<CAudioData> copy(new (std::nothrow) CAudioData(*this));
  if (!copy) return QV_E_OUT_OF_MEMORY;
  Result r = QV_NOTHING;
  if (EmbedSize > 0) {
    const std::vector<std::uint8_t> bytes = EmbeddedBytes();
    r = copy->StoreEmbedded(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (Failed(r)) return r;
  }
  out = copy.Get();
  return r;
}

Result CAudioData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CAudioData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->Format = Format;
  t->Static = Static;
  t->Pcm = Pcm;
  t->DataSize = DataSize;
  t->EmbedFormat = EmbedFormat;
  t->EnableEmbed = EnableEmbed;
  const std::vector<std::uint8_t> bytes = EmbeddedBytes();
  // Without embedded bytes in the source, the target must drop its own, which would belong to its
  // former samples.
  if (bytes.empty()) {
    t->ReleaseEmbedded();
    return QV_OK;
  }
  return t->StoreEmbedded(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void CAudioData::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kFormats[] = {u"AEF_UNKNOWN", u"AEF_WAV_PCM", u"AEF_ACC"};
  visitor.BeginGroup(u"CAudioData Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"CAudioData AudioFormat");
  visitor.EnterGroup();
  visitor.MemberUShort(u"FormatTag", &Format.FormatTag, false);
  visitor.MemberUShort(u"Channels", &Format.Channels, false);
  visitor.MemberUInt(u"SamplesPerSec", &Format.SamplesPerSec, false);
  visitor.MemberUInt(u"AvgBytesPerSec", &Format.AvgBytesPerSec, false);
  visitor.MemberUShort(u"BlockAlign", &Format.BlockAlign, false);
  visitor.MemberUShort(u"BitsPerSample", &Format.BitsPerSample, false);
  visitor.LeaveGroup();
  visitor.MemberUInt(u"DataSize", &DataSize, true);
  visitor.MemberBool(u"Static", &Static, false);
  visitor.MemberEnum(u"EmbedFormat", &EmbedFormat, kFormats, 3, true);
  visitor.MemberBool(u"EnableEmbed", &EnableEmbed, true);
  visitor.MemberUInt(u"EmbedSize", &EmbedSize, true);
  visitor.MemberUInt(u"lMMFID", &lMMFID, true);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

// A fixed amount is added to the base size; neither samples nor embedded bytes are measured.
std::uint64_t CAudioData::GetMemorySize() const { return CTelra::GetMemorySize() + 64; }

}  // namespace QV
