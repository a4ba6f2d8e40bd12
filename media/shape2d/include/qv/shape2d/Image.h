// The reflective image object: one pixel record, linked to an image file or
// embedded in content (as the encoded bytes of an image file, or as raw
// pixels), decoded and encoded through the image codec library.
#pragma once

#include <cstdint>
#include <map>

#include "qv/mmf/MmfBuffer.h"
#include "qv/object/Base.h"
#include "qv/object/Catalogue.h"
#include "qv/shape2d/ImageRecordOps.h"
#include "qv/object/Protocol.h"

namespace QV {

class CProgress;

class CImage : public CBase {
 public:
  QV_DECLARE_RTTI(rtti::CImage)

  // storageMode: 0 heap, 1 block storage (what the class creator uses).
  explicit CImage(std::int16_t storageMode = 1);
  CImage(const CImage&) = delete;
  ~CImage() override;
  static Result CreateInstance(CPointer<CBase>& handle);

  Result LoadFromFile(const WString& path, CProgress* progress);
  Result LoadTryingExtensions(const WString& basePath, WString& chosenExtension, CProgress* progress);
  Result LoadFromMemory(std::uint32_t kind, const std::uint8_t* bytes, std::uint64_t count, CProgress* progress);
  Result SaveToFile(const WString& path, std::uint32_t quality = 100, std::uint8_t flag = 0, std::int32_t option = 0);
  // Encodes the record in EmbedFormat; the buffer is released with std::free.
  Result EncodeToMemory(std::uint8_t** bytes, std::uint64_t* count, std::int32_t quality, std::int32_t option);
  Result SplitColorAndAlpha(CImage* colour, CImage* alpha);
  Result CopyFromImageRecord(const ImageRecord* record);
  Result DrawImageRegion(std::int32_t x, std::int32_t y, CImage* source, std::int32_t sourceX, std::int32_t sourceY,
                         std::int32_t width, std::int32_t height, std::uint8_t opacity);
  Result LockPixels() { return ImageRecordLock(&Record); }
  Result UnlockPixels() {
    ImageRecordUnlock(&Record);
    return QV_OK;
  }
  bool IsValid() const { return ImageRecordIsValid(&Record); }
  bool HasAlphaChannel() const { return PixelKindHasAlpha(Record.PixelKind); }
  static void QueryState(const CImage* image, bool& hasLink, bool& lacksPixels);
  WString GetFormatName() const { return ImageFileKindExtension(static_cast<std::uint32_t>(EmbedFormat)); }
  void SetFilePath(const WString& path);
  bool HasSamePixels(CImage* other);

  // Record and fields.
  ImageRecord& GetRecord() { return Record; }
  const ImageRecord& GetRecord() const { return Record; }
  std::int32_t GetWidth() const { return Record.Width; }
  std::int32_t GetHeight() const { return Record.Height; }
  const WString& GetLinkName() const { return LinkName; }
  const WString& GetLastLoadName() const { return LastLoadName; }
  const WString& GetRelName() const { return RelName; }
  std::int32_t GetEmbedFormat() const { return EmbedFormat; }
  void SetEmbedFormat(std::int32_t kind) { EmbedFormat = kind; }
  bool GetEnableEmbed() const { return EnableEmbed; }
  void SetEnableEmbed(bool on) { EnableEmbed = on; }
  float GetGamma() const { return Gamma; }
  void SetGamma(float gamma) { Gamma = gamma; }
  std::uint32_t GetEmbedSize() const { return EmbedSize; }
  bool HasKeptBytes() const { return EmbedSize > 0 && (IsBlockStorageId(KeptId) || KeptHeap); }
  // A copy of the kept encoded file bytes (empty when none).
  std::vector<std::uint8_t> GetKeptBytes() const;
  void DropKeptBytes();
  std::map<std::int32_t, CMmfBuffer<char>>& KeyedBuffers() { return Keyed; }

  QV_PROTOCOL(Clone, CloneMap, CopyTo, Load, LoadLegacy, CollectSave, PrepareSave, Save, Describe, Memory)

 private:
  Result KeepBytes(const std::uint8_t* bytes, std::uint64_t count);
  Result CopyKeptFrom(const CImage& other);
  Result LoadLinked(CIoStream& stream, CMemberLink& link, bool setSubstitutionFlag);
  Result LoadEmbedded(CIoStream& stream, CProgress* progress, bool legacy, std::int32_t classVersion);
  void ClearKeyed() { Keyed.clear(); }

  WString LinkName;
  WString LastLoadName;
  WString RelName;
  ImageRecord Record{};
  std::int32_t EmbedFormat = 3;
  bool EnableEmbed = true;
  std::uint32_t EmbedSize = 0;
  std::uint32_t KeptId = 0;
  std::uint8_t* KeptHeap = nullptr;  // malloc'd, when block storage cannot take the bytes
  float Gamma = 1.0f;
  std::map<std::int32_t, CMmfBuffer<char>> Keyed;
};

}  // namespace QV
