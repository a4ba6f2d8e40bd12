/*
 * Implements an image object that holds decoded pixels in Record and, beside them, an optional
 * encoded copy, so that a save need not encode again. A non-empty LinkName makes the image
 * external: cloning shares it, and the stream carries its names instead of its pixels. Loading
 * from a file keeps the encoded bytes the codec library hands back. Copying in or drawing pixels
 * drops that copy, since it would no longer match. For a stream, CollectForSave prepares the
 * encoded copy that Save writes, and Load reads the fields in the order Save wrote them, with
 * LoadLegacy for older layouts.
 */
#include "qv/shape2d/Image.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "qv/foundation/FileUtil.h"
#include "qv/foundation/Path.h"
#include "qv/mmf/Mmf.h"
#include "qv/persistence/ExternalFileManager.h"
#include "qv/persistence/StreamIo.h"
#include "qv/progress/Progress.h"
#include "qv/shape2d/ImageCache.h"
#include "qv/shape2d/ImageCodecLib.h"

namespace QV {

namespace {

// Opens a progress range for a scope (nothing without a progress object).
class CRange {
 public:
  CRange(CProgress* p, float fraction) : P(p) {
    if (P) P->BeginRange(fraction);
  }
  // Ending the range here keeps begin and end paired even when a load returns early on failure.
  ~CRange() {
    if (P) P->EndRange(true);
  }

 private:
  CProgress* P;
};

// The kinds are numbered as in kFormatNames: 1 is BMP, 2 JPG, 3 PNG and 5 GIF. The length is
// tested before the bytes are read, so short input gives false. A kind without a case, such as 4,
// is accepted unchecked.
bool HasSignature(std::uint32_t kind, const std::uint8_t* b, std::uint64_t n) {
  switch (kind) {
    case 1: return n >= 2 && b[0] == 0x42 && b[1] == 0x4D;
    case 2: return n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
    case 3: return n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0;
    case 5: return n >= 3 && std::memcmp(b, "GIF", 3) == 0;
    default: return true;
  }
}

// Returns the extension without its dot. A dot inside a folder name does not count: in "a.b\c" the
// last separator lies after the last dot, so the result is empty, while "a.b\c.png" gives "png".
WString FileExtensionOf(const WString& path) {
  const auto dot = path.find_last_of(u'.');
  const auto sep = path.find_last_of(u"\\/");
  if (dot == WString::npos || (sep != WString::npos && sep > dot)) return {};
  return path.substr(dot + 1);
}

// The position in this table is the EmbedFormat value, so 3 is shown as IFF_PNG. Reordering the
// names would mislabel images.
const WString kFormatNames[] = {u"IFF_UNKNOWN", u"IFF_BMP", u"IFF_JPG", u"IFF_PNG",
                                u"IFF_TGA",     u"IFF_GIF", u"IFF_TIF", u"IFF_HDR"};

}  // namespace

CImage::CImage(std::int16_t storageMode) {
  Record.StorageMode = storageMode;
  Record.ResolutionX = Record.ResolutionY = 96;
}

// Locks still open are given up before the record is released, since releasing frees the pixels
// they refer to.
CImage::~CImage() {
  ImageRecordUnlockAll(&Record);
  ImageRecordRelease(&Record);
  DropKeptBytes();
  Keyed.clear();
  NotifyDestroyed();
}

Result CImage::CreateInstance(CPointer<CBase>& handle) {
  CImage* image = new (std::nothrow) CImage(1);
  if (!image) {
    handle.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  handle = image;
  return QV_OK;
}

// Frees both possible homes of the encoded copy, block storage and heap. EmbedSize goes to 0 with
// them, so SaveToFile cannot take a stale size for existing data.
void CImage::DropKeptBytes() {
  CMmf::MemFree(KeptId);
  std::free(KeptHeap);
  KeptHeap = nullptr;
  EmbedSize = 0;
}

// Replaces the encoded copy with a private copy of the given bytes. The old copy is freed first,
// so bytes must not point into it. Block storage is tried first and the heap serves as fallback.
// Empty input leaves no copy and returns QV_NOTHING.
Result CImage::KeepBytes(const std::uint8_t* bytes, std::uint64_t count) {
  DropKeptBytes();
  if (!bytes || count == 0) return QV_NOTHING;
  // EmbedSize has 32 bits, and so has the size field in the stream.
  if (count > UINT32_MAX) return QV_E_OUT_OF_MEMORY;
  std::uint32_t id = 0;
  if (CMmf::MemAlloc(count, id)) {
    void* p = CMmf::Map(id);
    if (!p) {
      CMmf::MemFree(id);
      return QV_E_OUT_OF_MEMORY;
    }
    std::memcpy(p, bytes, static_cast<std::size_t>(count));
    CMmf::UnMap(id);
    KeptId = id;
  } else {
    KeptHeap = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(count)));
    if (!KeptHeap) return QV_E_OUT_OF_MEMORY;
    std::memcpy(KeptHeap, bytes, static_cast<std::size_t>(count));
  }
  // Set only once the bytes are in place, so each failure above leaves the size at 0.
  EmbedSize = static_cast<std::uint32_t>(count);
  return QV_OK;
}

// Returns a copy, which stays usable after the mapping ends with this scope. An empty result means
// either that nothing is kept or that mapping failed; callers that must tell them apart ask
// HasKeptBytes first, as CopyKeptFrom does.
std::vector<std::uint8_t> CImage::GetKeptBytes() const {
  std::vector<std::uint8_t> out;
  if (!HasKeptBytes()) return out;
  CQVSmartMap map(KeptId);
  const auto* p = static_cast<const std::uint8_t*>(map.GetMapAddress(KeptHeap));
  if (p) out.assign(p, p + EmbedSize);
  return out;
}

// Makes this image's encoded copy equal to the other's, which includes dropping it when the other
// has none; that case returns QV_NOTHING. Self-copy must leave early, because KeepBytes would free
// the source.
Result CImage::CopyKeptFrom(const CImage& other) {
  if (&other == this) return QV_OK;
  if (!other.HasKeptBytes()) {
    DropKeptBytes();
    return QV_NOTHING;
  }
  const std::vector<std::uint8_t> bytes = other.GetKeptBytes();
  // The other image does have kept bytes, so an empty vector here means they could not be mapped.
  if (bytes.empty()) return QV_E_OUT_OF_MEMORY;
  return KeepBytes(bytes.data(), bytes.size());
}

Result CImage::LoadFromFile(const WString& givenPath, CProgress* progress) {
  WString path = givenPath;
  if (!FileExists(path)) {
    const WString found = CExternalFileManager::SearchAbsolutePath(path);
    if (!found.empty()) path = found;
  }
  {
    CRange range(progress, 0.1f);
    // The encoded copy and the keyed buffers belong to the old picture. They go before decoding
    // starts, so a failed load does not bring them back.
    DropKeptBytes();
    ClearKeyed();
    SetModified(true);
  }
  std::uint8_t* bytes = nullptr;
  std::uint64_t count = 0;
  std::uint32_t kind = 0;
  {
    CRange range(progress, 0.8f);
    const Result rc = ImageLibLoadFile(&Record, &kind, path, &bytes, &count, progress);
    if (Failed(rc)) return rc;
  }
  CRange range(progress, 0.1f);
  EmbedFormat = static_cast<std::int32_t>(kind);
  Result result = QV_NOTHING;
  if (bytes && count) result = KeepBytes(bytes, count);
  // The codec library allocated this buffer, so it goes back through the library's own release
  // function. KeepBytes has made its own copy by then.
  if (bytes) ImageLibReleaseMemory(bytes);
  Gamma = 1.0f;
  return result;
}

// Tries basePath with each extension in table order and stops at the first file that loads with
// QV_OK; only then is chosen set. With both "a.jpg" and "a.png" present, "a.jpg" wins. If no
// candidate exists the result is QV_E_FAIL, otherwise it is that of the last attempt.
Result CImage::LoadTryingExtensions(const WString& basePath, WString& chosen, CProgress* progress) {
  static const char16_t* const kExtensions[] = {u".bmp", u".jpg", u".tga", u".png", u".tiff"};
  Result result = QV_E_FAIL;
  for (const char16_t* ext : kExtensions) {
    const WString candidate = basePath + ext;
    if (!FileExists(candidate)) continue;
    result = LoadFromFile(candidate, progress);
    if (result == QV_OK) {
      chosen = ext;
      break;
    }
  }
  return result;
}

// The caller names the format. EmbedFormat and Gamma are set before decoding, so they change even
// when decoding fails.
Result CImage::LoadFromMemory(std::uint32_t kind, const std::uint8_t* bytes, std::uint64_t count,
                              CProgress* progress) {
  EmbedFormat = static_cast<std::int32_t>(kind);
  Gamma = 1.0f;
  return ImageLibLoadFileInMemory(&Record, kind, bytes, count, progress);
}

// Writes the kept bytes unchanged when the target extension asks for the format they are in, which
// avoids encoding a lossy picture twice; quality, flag and option then have no effect. In other
// cases the pixels are encoded. An image without pixels writes no file and returns QV_NOTHING.
Result CImage::SaveToFile(const WString& path, std::uint32_t quality, std::uint8_t flag, std::int32_t option) {
  if (!IsValid()) return QV_NOTHING;
  const std::uint32_t kind = ImageFileKindFromExtension(FileExtensionOf(path));
  if (kind == static_cast<std::uint32_t>(EmbedFormat) && IsBlockStorageId(KeptId) && EmbedSize > 0) {
    const std::vector<std::uint8_t> bytes = GetKeptBytes();
    // EmbedFormat alone does not prove what the bytes are, so their first bytes must agree with
    // the kind before they are written out verbatim. On a mismatch the encoder below takes over.
    if (!bytes.empty() && HasSignature(kind, bytes.data(), bytes.size())) {
      QV_TRY(WriteBytesToFile(path, bytes.data(), bytes.size()));
      return QV_OK;
    }
  }
  QV_TRY(ImageLibSaveFile(&Record, path, quality, flag, option));
  return QV_OK;
}

Result CImage::EncodeToMemory(std::uint8_t** bytes, std::uint64_t* count, std::int32_t quality,
                              std::int32_t option) {
  return ImageLibSaveFileInMemory(bytes, count, &Record, static_cast<std::uint32_t>(EmbedFormat), quality, 0, option);
}

Result CImage::SplitColorAndAlpha(CImage* colour, CImage* alpha) {
  QV_TRY(ImageRecordSplitColorAndAlpha(&Record, colour ? &colour->Record : nullptr,
                                       alpha ? &alpha->Record : nullptr));
  return QV_OK;
}

// The encoded copy must go when the pixels are replaced: SaveToFile and PrepareSave prefer it to
// the pixels and would otherwise store the old picture.
Result CImage::CopyFromImageRecord(const ImageRecord* record) {
  SetModified(true);
  DropKeptBytes();
  ClearKeyed();
  return ImageRecordCopy(&Record, record);
}

// Drawing changes the pixels in place, so the encoded copy is dropped for the same reason as in
// CopyFromImageRecord.
Result CImage::DrawImageRegion(std::int32_t x, std::int32_t y, CImage* source, std::int32_t sx, std::int32_t sy,
                               std::int32_t w, std::int32_t h, std::uint8_t opacity) {
  SetModified(true);
  DropKeptBytes();
  ClearKeyed();
  return ImageRecordDrawRegion(&Record, x, y, source ? &source->Record : nullptr, sx, sy, w, h, opacity);
}

// A null image reports false for both, so lacksPixels is true only for an existing image without
// pixels.
void CImage::QueryState(const CImage* image, bool& hasLink, bool& lacksPixels) {
  hasLink = lacksPixels = false;
  if (!image) return;
  hasLink = !image->LinkName.empty();
  lacksPixels = !image->IsValid();
}

// Links the image to a file without loading it. From then on Clone shares the image and Save omits
// its pixels. An empty path clears all three names and makes the image internal again.
void CImage::SetFilePath(const WString& given) {
  WString path = ToBackslashPath(given);
  if (!path.empty() && !FileExists(path)) {
    const WString found = CExternalFileManager::SearchAbsolutePath(path);
    if (!found.empty()) path = found;
  }
  LinkName = path;
  LastLoadName = path;
  RelName = path.empty() ? WString() : CExternalFileManager::AbsolutePathToRelativePath(path);
}

// Compares shape, resolution and pixel kind before the pixel data. False can also mean that a
// record could not be locked, so it does not prove a difference.
bool CImage::HasSamePixels(CImage* other) {
  if (!other) return false;
  if (other == this) return true;
  const ImageRecord &a = Record, &b = other->Record;
  if (a.Width != b.Width || a.Height != b.Height || a.BytesPerPixel != b.BytesPerPixel ||
      a.PixelKind != b.PixelKind || a.ResolutionX != b.ResolutionX || a.ResolutionY != b.ResolutionY)
    return false;
  // The pixels are compared as one block, which only works when rows have the same length in both
  // images.
  if (a.Stride != b.Stride) return false;
  if (ImageRecordLock(&Record) < 0) return false;
  // The first lock is already held here and must be undone before leaving.
  if (ImageRecordLock(&other->Record) < 0) {
    ImageRecordUnlock(&Record);
    return false;
  }
  const std::uint64_t n = ImageRecordPixelBytes(&a);
  // The pixel pointers are read only after both locks succeeded. Two images with no pixel bytes
  // count as equal.
  const bool same = n == 0 || (a.Pixels && b.Pixels && std::memcmp(a.Pixels, b.Pixels, n) == 0);
  ImageRecordUnlock(&Record);
  ImageRecordUnlock(&other->Record);
  return same;
}

// A linked image is handed out itself, so all its users keep sharing one object. An embedded one
// gets a full copy of names, pixels, keyed buffers and encoded bytes. On success the result can be
// QV_NOTHING, which says that there were no kept bytes to copy.
Result CImage::Clone(CPointer<CBase>& out) const {
  if (!LinkName.empty()) {
    out = const_cast<CImage*>(this);
    return QV_OK;
  }
  CImage* copy = new (std::nothrow) CImage(1);
  if (!copy) return QV_E_OUT_OF_MEMORY;
  // Owns the copy until it is handed out, so each early return below releases it.
  CPointer<CBase> hold(copy);
  copy->SetName(NameRef());
  copy->SetModified(false);
  copy->LinkName = LinkName;
  copy->LastLoadName = LastLoadName;
  copy->RelName = RelName;
  copy->EmbedFormat = EmbedFormat;
  copy->EnableEmbed = EnableEmbed;
  copy->Gamma = Gamma;
  if (IsValid()) QV_TRY(ImageRecordCopy(&copy->Record, &Record));
  copy->Keyed = Keyed;
  const Result kept = copy->CopyKeptFrom(*this);
  if (Failed(kept)) return kept;
  out = hold;
  const Result sync = copy->SyncFrom(this);
  return Failed(sync) ? sync : kept;
}

// A linked image is entered in the map as its own copy, which matches the sharing in Clone.
Result CImage::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  if (!LinkName.empty()) {
    map[this] = const_cast<CImage*>(this);
    out = const_cast<CImage*>(this);
    return QV_OK;
  }
  return CBase::CloneWithMap(out, map, context);
}

// The base class copies its part first. A target of another type is refused, and copying onto
// itself ends before any field is touched.
Result CImage::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CBase::CopyTo(target, replaced));
  auto* t = ObjectCast<CImage>(target);
  if (!t) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->LinkName = LinkName;
  t->LastLoadName = LastLoadName;
  t->RelName = RelName;
  if (IsValid()) {
    QV_TRY(ImageRecordCopy(&t->Record, &Record));
  } else {
    // Without this the target would go on showing its former picture.
    ImageRecordRelease(&t->Record);
  }
  t->EmbedFormat = EmbedFormat;
  t->EnableEmbed = EnableEmbed;
  t->Gamma = Gamma;
  QV_TRY(t->CopyKeptFrom(*this));
  t->Keyed = Keyed;
  return QV_OK;
}

// Removes empty keyed buffers and encodes the pixels if an embedded image has no encoded copy yet.
// It has to run before Save, which is const and writes a size of 0 when no bytes are kept.
// Existing bytes are reused, and linked or pixelless images need none.
Result CImage::PrepareSave() {
  // Erasing returns the next valid iterator, so the loop steps forward by itself only when it
  // keeps an entry.
  for (auto it = Keyed.begin(); it != Keyed.end();) it = it->second.IsEmpty() ? Keyed.erase(it) : std::next(it);
  if (HasKeptBytes() || !EnableEmbed) return QV_NOTHING;
  if (!LinkName.empty() || !IsValid()) return QV_NOTHING;
  std::uint8_t* bytes = nullptr;
  std::uint64_t count = 0;
  QV_TRY(ImageLibSaveFileInMemory(&bytes, &count, &Record, static_cast<std::uint32_t>(EmbedFormat), 100, 0, 0));
  Result rc = QV_NOTHING;
  if (bytes && count) rc = KeepBytes(bytes, count);
  std::free(bytes);
  return rc;
}

Result CImage::CollectForSave(CIoStream& stream, void* context) {
  QV_TRY(PrepareSave());
  return CBase::CollectForSave(stream, context);
}

// Writes the names and storage mode, then the picture unless the image is linked, then Gamma and
// the keyed buffers. The order and widths form the file format that Load expects. With EnableEmbed
// the picture is format, size and encoded bytes; otherwise it is the raw shape, a presence word
// and the pixels.
Result CImage::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CBase::Save(stream, progress));
  QV_TRY(WriteWString(stream, LinkName));
  QV_TRY(WriteWString(stream, LastLoadName));
  QV_TRY(WriteWString(stream, RelName));
  QV_TRY(WriteValue(stream, Record.StorageMode));
  Result result = QV_OK;
  if (LinkName.empty()) {
    QV_TRY(WriteBool8(stream, EnableEmbed));
    if (EnableEmbed) {
      QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(EmbedFormat)));
      const std::vector<std::uint8_t> bytes = GetKeptBytes();
      QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(bytes.size())));
      if (!bytes.empty()) result = stream.Write(bytes.data(), bytes.size());
      QV_TRY(result);
    } else {
      QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Record.Width)));
      QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Record.Height)));
      QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Record.PixelKind)));
      QV_TRY(WriteValue(stream, Record.RowAlignment));
      QV_TRY(WriteValue(stream, Record.ResolutionX));
      QV_TRY(WriteValue(stream, Record.ResolutionY));
      if (IsValid()) {
        ImageRecord& r = const_cast<ImageRecord&>(Record);
        ImageRecordLock(&r);
        const std::uint32_t has = r.Pixels ? 1 : 0;
        // The outcome is held in w instead of returning at once, so that the record is unlocked on
        // failure too.
        Result w = WriteValue(stream, has);
        if (!Failed(w) && has) w = stream.Write(r.Pixels, ImageRecordPixelBytes(&r));
        ImageRecordUnlock(&r);
        QV_TRY(w);
      } else {
        QV_TRY(WriteValue<std::uint32_t>(stream, 0));
      }
    }
  }
  QV_TRY(WriteValue(stream, Gamma));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keyed.size())));
  for (const auto& [key, buffer] : Keyed) {
    QV_TRY(WriteValue(stream, key));
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(buffer.GetCount())));
    if (buffer.GetCount()) {
      auto& b = const_cast<CMmfBuffer<char>&>(buffer);
      const char* p = b.Map();
      if (!p) return QV_E_OUT_OF_MEMORY;
      const Result w = stream.Write(p, b.GetCount());
      b.UnMap();
      QV_TRY(w);
    }
  }
  return result;
}

// Resolves a linked image from its stored names and the stream's folder. If the cache already has
// that file, the link is pointed at the cached image and QV_NOTHING is returned, so this object
// goes unused. A file that is missing or cannot be decoded still gives QV_OK, so one lost picture
// does not stop the document from loading.
Result CImage::LoadLinked(CIoStream& stream, CMemberLink& link, bool setSubstitutionFlag) {
  WString folder;
  stream.GetFolder(folder);
  const WString resolved =
      CExternalFileManager::GetActivePath(LinkName, RelName, LastLoadName, CArrayList<WString>(), folder);
  if (!resolved.empty()) {
    if (CPointer<CImage> cached = FindCachedImage(resolved)) {
      link.SetObject(cached.Get());
      return QV_NOTHING;
    }
  }
  const Result rc = resolved.empty() ? QV_E_FAIL : LoadFromFile(resolved, nullptr);
  if (Failed(rc)) {
    // A failed image is cached under its LinkName, since there may be no resolved path to use as
    // key.
    AddImageToCache(LinkName, this);
    LastLoadName = LinkName;
  } else {
    AddImageToCache(resolved, this);
    LastLoadName = resolved;
  }
  // LoadFromFile marked the image as modified, but reading a document is not an edit.
  SetModified(false);
  return QV_OK;
}

// Reads the picture part of an image without a link, either as encoded bytes or as raw pixels, in
// the layout Save writes.
Result CImage::LoadEmbedded(CIoStream& stream, CProgress* progress, bool legacy, std::int32_t classVersion) {
  QV_TRY(ReadBool8(stream, EnableEmbed));
  if (EnableEmbed) {
    // Legacy streams below class version 200 store no format, so it stays 3, which is PNG.
    std::uint32_t format = 3, count = 0;
    if (!legacy || classVersion >= 200) QV_TRY(ReadU32(stream, format));
    EmbedFormat = static_cast<std::int32_t>(format);
    QV_TRY(ReadU32(stream, count));
    if (count == 0) return QV_OK;
    std::vector<std::uint8_t> bytes;
    QV_TRY(ReadArray(stream, bytes, count));
    Gamma = 1.0f;
    if (Failed(ImageLibLoadFileInMemory(&Record, format, bytes.data(), bytes.size(), progress))) {
      // Bytes that cannot be decoded show the placeholder picture.
      std::uint64_t length = 0;
      const std::uint8_t* block = PlaceholderRunBlock(length);
      const std::int16_t mode = Record.StorageMode;
      QV_TRY(DecodeRunImage(&Record, block, length));
      (void)mode;
      return QV_OK;
    }
    return KeepBytes(bytes.data(), bytes.size());
  }
  std::uint32_t w = 0, h = 0, kind = 0, has = 0;
  QV_TRY(ReadU32(stream, w));
  QV_TRY(ReadU32(stream, h));
  QV_TRY(ReadU32(stream, kind));
  QV_TRY(ReadValue(stream, Record.RowAlignment));
  QV_TRY(ReadU32(stream, Record.ResolutionX));
  QV_TRY(ReadU32(stream, Record.ResolutionY));
  QV_TRY(ReadU32(stream, has));
  if (!has) return QV_OK;
  // The shape comes from the file: refuse what cannot be in the stream
  // before any pixels are allocated.
  if (kind > 14 || w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return QV_E_BAD_DATA;
  // Computed in 64 bits, so a large width cannot wrap. The kind was checked above because it
  // indexes this table.
  std::uint64_t stride = std::uint64_t{w} * kPixelKindBytes[kind];
  // Rounds the row up to a multiple of 4: five pixels of 3 bytes make 15, and (15 + 3) & ~3 gives
  // 16.
  if (Record.RowAlignment) stride = (stride + 3) & ~std::uint64_t{3};
  if (stride > INT32_MAX || stride * h / h != stride) return QV_E_BAD_DATA;
  QV_TRY(CheckStreamCount(stream, stride * h, 1));
  QV_TRY(ImageRecordCreate(&Record, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                           static_cast<std::int32_t>(kind)));
  CQVSmartMap map(Record.BlockId);
  // In mode 1 the pixels lie in block storage and must be mapped to be written; map keeps them
  // reachable until the read below is done. In the other mode Pixels is used directly.
  void* p = Record.StorageMode == 1 ? map.GetMapAddress(nullptr) : Record.Pixels;
  if (!p) return QV_E_OUT_OF_MEMORY;
  return stream.Read(p, ImageRecordPixelBytes(&Record), ImageRecordPixelBytes(&Record));
}

// Reads what Save wrote. Streams up to version 301 have another layout and go to LoadLegacy. The
// class version then decides on the tail: Gamma from 206 on, keyed buffers from 207 on.
Result CImage::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return LoadLegacy(stream, link, progress);
  QV_TRY(CBase::Load(stream, link, progress));
  QV_TRY(ReadWString(stream, LinkName));
  QV_TRY(ReadWString(stream, LastLoadName));
  if (LastLoadName.empty()) LastLoadName = LinkName;
  QV_TRY(ReadWString(stream, RelName));
  std::int16_t mode = 1;
  QV_TRY(ReadValue(stream, mode));
  // The mode says where pixels live, so it may change only while there are none. Values other than
  // 0 count as 1.
  if (mode != Record.StorageMode && !IsValid()) Record.StorageMode = mode == 0 ? 0 : 1;
  Result result = QV_OK;
  if (!LinkName.empty()) {
    result = LoadLinked(stream, link, true);
  } else {
    QV_TRY(LoadEmbedded(stream, progress, false, rtti::CImage.Version()));
  }
  const std::int32_t version = StoredClassVersion(stream, rtti::CImage);
  if (version >= 206) QV_TRY(ReadValue(stream, Gamma));
  if (version >= 207) {
    std::uint32_t entries = 0;
    QV_TRY(ReadU32(stream, entries));
    // An entry takes at least 8 bytes, 4 for the key and 4 for the count, so 3 entries need 24
    // bytes left. A corrupt count is refused before the loop.
    QV_TRY(CheckStreamCount(stream, entries, 8));
    for (std::uint32_t i = 0; i < entries; ++i) {
      std::int32_t key = 0;
      std::uint32_t count = 0;
      QV_TRY(ReadI32(stream, key));
      QV_TRY(ReadU32(stream, count));
      std::vector<char> bytes;
      QV_TRY(ReadArray(stream, bytes, count));
      // The first entry of a repeated key wins. Its bytes were read anyway, so the stream stands
      // at the next entry.
      if (Keyed.count(key)) continue;
      CMmfBuffer<char> buffer;
      if (count) QV_TRY(buffer.Assign(count, bytes.data()));
      Keyed.emplace(key, std::move(buffer));
    }
  }
  // Handed on only now, because the fields after the picture have to be consumed even when
  // LoadLinked returned QV_NOTHING for a cached image.
  return result;
}

// Reads the older layouts, whose fields depend on the class version. Version 150, for example,
// skips three words, reads LinkName, copies it to LastLoadName, derives RelName from it, and reads
// a storage mode that is then replaced by 1.
Result CImage::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CBase::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CImage, stream));
  const std::int32_t version = StoredClassVersion(stream, rtti::CImage);
  std::uint32_t skipped = 0;
  // These words have no counterpart in the object; they are read only to move the stream forward.
  if (version < 200) {
    QV_TRY(ReadU32(stream, skipped));
    if (version >= 101) {
      QV_TRY(ReadU32(stream, skipped));
      QV_TRY(ReadU32(stream, skipped));
    }
  }
  QV_TRY(ReadWString(stream, LinkName));
  if (version > 202) QV_TRY(ReadWString(stream, LastLoadName));
  if (LastLoadName.empty()) LastLoadName = LinkName;
  if (version > 203)
    QV_TRY(ReadWString(stream, RelName));
  else
    RelName = CExternalFileManager::AbsolutePathToRelativePath(LinkName);
  std::int16_t mode = 1;
  QV_TRY(ReadValue(stream, mode));
  if (version < 205) mode = 1;
  if (!IsValid()) Record.StorageMode = mode == 0 ? 0 : 1;
  if (!LinkName.empty()) return LoadLinked(stream, link, false);
  return LoadEmbedded(stream, progress, true, version);
}

void CImage::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CImage Member");
  v.EnterGroup();
  v.MemberString(u"LinkName", &LinkName, false);
  v.MemberString(u"LastLoadName", &LastLoadName, false);
  v.MemberString(u"RelName", &RelName, false);
  v.MemberObject(u"QVImage", nullptr);
  v.MemberEnum(u"EmbedFormat", &EmbedFormat, kFormatNames, 8, false);
  v.MemberBool(u"EnableEmbed", &EnableEmbed, false);
  v.MemberUInt(u"EmbedSize", &EmbedSize, false);
  v.MemberUInt(u"lMMFID", &KeptId, false);
  v.MemberFloat(u"Gamma", &Gamma, false);
  v.LeaveGroup();
  v.BeginGroup(u"debug info");
  v.EnterGroup();
  // The values in this group are computed for display and live in locals, so their addresses are
  // valid only during the visit.
  bool external = !LinkName.empty();
  v.MemberBool(u"external", &external, true);
  if (external) {
    WString active =
        CExternalFileManager::GetActivePath(LinkName, RelName, LastLoadName, CArrayList<WString>(), WString());
    v.MemberString(u"active path", &active, true);
    bool exist = FileExists(active);
    v.MemberBool(u"exist", &exist, true);
  }
  v.LeaveGroup();
  CBase::DescribeMembers(v);
}

// LinkName counts two bytes per UTF-16 unit, so a name of 10 units adds 20.
std::uint64_t CImage::GetMemorySize() const {
  return CBase::GetMemorySize() + ImageRecordPixelBytes(&Record) + 2 * LinkName.size() + 220;
}

}  // namespace QV
