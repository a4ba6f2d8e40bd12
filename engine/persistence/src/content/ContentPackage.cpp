/*
 * Saves object graphs as packages and loads them back, using the stream's extend info list for
 * everything that travels beside the root nodes. Saving puts the full-size thumbnail, the
 * application version, flags for scripts, images and videos, and the caller's tags into that list
 * before the stream is written. Loading reads the stream, restores the thumbnail and moves
 * conversion records to the first root. The image work goes through one shared table of callbacks,
 * which has to be installed before the first save or load that needs it.
 */
#include "qv/persistence/ContentPackage.h"

#include <new>
#include <set>

#include "qv/object/Catalogue.h"
#include "qv/object/RawData.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/FileStreams.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/Stream.h"

namespace QV {

namespace {

SPackageImageServices g_imageServices;

const WString kHighQualityThumbnail = u"HQ_Thumbnail_JPG";
const WString kFileAppVersion = u"FileAppVersion";
const WString kConversionData = u"ConversionData";

// All four callbacks count as one feature: if one is missing, AsThumbnail returns null and both
// the save and the load step skip the high-quality thumbnail without an error. ImageHasFileName is
// separate and is tested where it is used.
bool ThumbnailServicesInstalled() {
  return g_imageServices.EncodeThumbnailJpeg && g_imageServices.GetThumbnailSize &&
         g_imageServices.ScaleThumbnail && g_imageServices.RestoreThumbnailJpeg;
}

// A thumbnail the package can encode and restore.
CBase* AsThumbnail(CBase* object) {
  return ThumbnailServicesInstalled() ? IsKindOf(object, rtti::CThumbnail) : nullptr;
}

CBase* FindInGraph(CBase& root, const CRtti& record) {
  ObjectFilter filter;
  filter.Rtti = &record;
  filter.Derived = true;
  return root.FindObject(filter);
}

template <class T>
Result MakeNamed(CPointer<T>& out, const WString& name) {
  T* made = new (std::nothrow) T();
  if (!made) return QV_E_OUT_OF_MEMORY;
  out = CPointer<T>(made);
  made->SetName(name);
  return QV_OK;
}

Result AddFlag(CStream& stream, const WString& name) {
  CPointer<CExternalFileFlag> flag;
  QV_TRY(MakeNamed(flag, name));
  return stream.AddExtendInfo(flag.Get());
}

Result WriteHighQualityThumbnail(CStream& stream) {
  CBase* thumbnail = AsThumbnail(stream.GetThumbnail());
  // An existing record ends the step early, so a thumbnail that was already scaled down is not
  // encoded again in place of the full-size picture.
  if (!thumbnail || FindHighQualityThumbnail(stream)) return QV_OK;
  std::vector<std::uint8_t> jpeg;
  // Encoding has to come before the scaling below, or the record would hold the small picture.
  QV_TRY(g_imageServices.EncodeThumbnailJpeg(*thumbnail, jpeg));
  CPointer<CRawData> record;
  QV_TRY(MakeNamed(record, kHighQualityThumbnail));
  QV_TRY(record->SetBytes(jpeg.size(), jpeg.data()));
  // Index 0 is the only place where FindHighQualityThumbnail looks, so the record must go to the
  // front.
  QV_TRY(stream.InsertExtendInfoAt(0, record.Get()));
  std::int32_t width = 0, height = 0;
  QV_TRY(g_imageServices.GetThumbnailSize(*thumbnail, width, height));
  if (height <= 0) return QV_E_BAD_DATA;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Keeps the aspect ratio at a height of 125 and cuts the width to a whole number: 400 x 200
  // becomes 250 x 125, and 100 x 300 becomes 41 x 125. The check above keeps a height of 0 out of
  // the division.
  return g_imageServices.ScaleThumbnail(*thumbnail, static_cast<std::int32_t>(w / h * 125.0), 125);
}

Result AddExternalFileFlags(CStream& stream, CBase& root) {
  if (FindInGraph(root, rtti::CLuaRawData)) QV_TRY(AddFlag(stream, u"ScriptFile"));
  ObjectFilter images;
  images.Rtti = &rtti::CImage;
  images.Derived = true;
  std::vector<CBase*> found;
  root.CollectObjects(found, images);
  // An image collected more than once is tested once, and one image with a file name is enough for
  // the flag.
  const std::set<CBase*> distinct(found.begin(), found.end());
  if (g_imageServices.ImageHasFileName) {
    for (CBase* image : distinct) {
      if (g_imageServices.ImageHasFileName(*image)) {
        QV_TRY(AddFlag(stream, u"ImageFile"));
        break;
      }
    }
  }
  if (FindInGraph(root, rtti::CVideo)) QV_TRY(AddFlag(stream, u"VideoFile"));
  return QV_OK;
}

Result RestoreHighQualityThumbnail(CStream& stream) {
  CBase* thumbnail = AsThumbnail(stream.GetThumbnail());
  CRawData* record = FindHighQualityThumbnail(stream);
  if (!thumbnail || !record) return QV_OK;
  // This refers to the record's own bytes, so the record is removed only after the thumbnail has
  // been restored from them. If restoring fails, the record stays in the list.
  const std::vector<std::uint8_t>& jpeg = record->GetBytes();
  QV_TRY(g_imageServices.RestoreThumbnailJpeg(*thumbnail, jpeg.data(), jpeg.size()));
  return stream.RemoveExtendInfoAt(0);
}

Result MoveConversionDataToRoot(CStream& stream) {
  CBase* root = stream.GetRootNode(0);
  if (!root) return QV_OK;
  // Walking from the end keeps the indices still to be visited valid when an entry is removed.
  // Several conversion records therefore reach the root last one first.
  for (std::size_t i = stream.GetExtendInfoCount(); i-- > 0;) {
    auto* record = ObjectCast<CRawData>(stream.GetExtendInfoAt(i));
    if (!record || record->NameRef() != kConversionData) continue;
    CPointer<CBase> clone;
    // The root receives a clone, and the original leaves the list only once the clone has been
    // added, so a failure in between does not lose the data.
    QV_TRY(record->Clone(clone));
    auto* data = ObjectCast<CCustomData>(clone.Get());
    if (!data) return QV_E_BAD_DATA;
    QV_TRY(root->AddCustomData(data));
    QV_TRY(stream.RemoveExtendInfoAt(i));
  }
  return QV_OK;
}

}  // namespace

void SetPackageImageServices(const SPackageImageServices& services) { g_imageServices = services; }
const SPackageImageServices& GetPackageImageServices() { return g_imageServices; }

CVersionData* FindFileAppVersion(CStream& stream) {
  for (std::size_t i = 0; i < stream.GetExtendInfoCount(); ++i) {
    auto* record = ObjectCast<CVersionData>(stream.GetExtendInfoAt(i));
    if (record && record->NameRef() == kFileAppVersion) return record;
  }
  return nullptr;
}

// Checks the front entry alone; a record of that name further back is not found.
// RestoreHighQualityThumbnail relies on this when it removes index 0.
CRawData* FindHighQualityThumbnail(CStream& stream) {
  auto* record = ObjectCast<CRawData>(stream.GetExtendInfoAt(0));
  return record && record->NameRef() == kHighQualityThumbnail ? record : nullptr;
}

Result RemoveVersionRecords(CStream& stream, const WString& name) {
  for (std::size_t i = stream.GetExtendInfoCount(); i-- > 0;) {
    CBase* object = stream.GetExtendInfoAt(i);
    // Compares the class record itself, so an object of a class derived from CVersionData stays
    // even if its name matches. The backward walk allows removal on the way.
    if (object && &object->GetRtti() == &rtti::CVersionData && object->NameRef() == name)
      QV_TRY(stream.RemoveExtendInfoAt(i));
  }
  return QV_OK;
}

Result SetVersionDataVersion(CVersionData* record, std::int32_t version) {
  if (!record) return QV_E_INVALID_ARG;
  return record->SetDataVersion(version);
}

// Fills the extend info in a fixed order and then writes the file. A null thumbnail, dataVersion
// or tags skips its step. An error returns at once and leaves the stream with what was added so
// far.
Result WritePackage(const WString& path, CStream& stream, const WString& appName, std::int32_t appVersion,
                    CBase* thumbnail, const std::int32_t* dataVersion, const std::vector<CBase*>* tags,
                    CProgress* progress) {
  stream.SetNumberedIds(true);
  if (thumbnail) {
    stream.SetThumbnail(thumbnail);
    QV_TRY(WriteHighQualityThumbnail(stream));
  }
  CPointer<CVersionData> version;
  QV_TRY(MakeNamed(version, kFileAppVersion));
  QV_TRY(version->SetApp(appName, appVersion));
  QV_TRY(stream.AddExtendInfo(version.Get()));
  for (std::size_t i = 0; i < stream.GetRootNodeCount(); ++i)
    if (CBase* root = stream.GetRootNode(i)) QV_TRY(AddExternalFileFlags(stream, *root));
  // Has to follow the AddExtendInfo call for the version record, because the record is looked up
  // in the stream; without one the save would stop with QV_E_INVALID_ARG.
  if (dataVersion) QV_TRY(SetVersionDataVersion(FindFileAppVersion(stream), *dataVersion));
  if (tags)
    for (CBase* tag : *tags) QV_TRY(stream.AddExtendInfo(tag));
  CQVLzma* codec = new (std::nothrow) CQVLzma();
  if (!codec) return QV_E_OUT_OF_MEMORY;
  // The local reference lasts until the function returns, so the codec stays alive through the
  // whole write.
  TIoRef<CQVLzma> hold = TIoRef<CQVLzma>::Adopt(codec);
  QV_TRY(stream.SetLzma(codec));
  QV_TRY(WriteStreamToFile(stream, path, kPackageSaveFlags, progress));
  return QV_OK;
}

Result SaveFilePackage(const WString& path, const WString* lzmaPropertyFile, CBase* root, const WString& appName,
                       std::int32_t appVersion, CBase* thumbnail, bool compress, const std::int32_t* dataVersion,
                       const std::vector<CBase*>* tags, CProgress* progress) {
  CStream stream;
  stream.SetCompressed(compress);
  if (lzmaPropertyFile) stream.SetCodecSettingsPath(*lzmaPropertyFile);
  QV_TRY(stream.AddRootNode(root));
  return WritePackage(path, stream, appName, appVersion, thumbnail, dataVersion, tags, progress);
}

Result SaveContentFile(const WString& path, CBase* root, bool compress, const WString* lzmaPropertyFile,
                       CBase* thumbnail, CProgress* progress, const std::int32_t* dataVersion,
                       const std::vector<CBase*>* tags) {
  // Note the argument order: the settings file comes second here but after compress in
  // SaveContentFile.
  return SaveFilePackage(path, lzmaPropertyFile, root, u"Morvik", kSavedAppVersion, thumbnail, compress, dataVersion,
                         tags, progress);
}

Result LoadFilePackage(CStream& stream, const WString& path, CProgress* progress, std::uint32_t loadFlags) {
  // No codec is set here; OpenContentFile sets one on the stream before it calls this.
  QV_TRY(ReadStreamFromFile(stream, &path, 0, loadFlags, progress));
  QV_TRY(RestoreHighQualityThumbnail(stream));
  stream.SetFilePath(path);
  // With kStreamObjectsRaw set, conversion records stay in the extend info and the root is left
  // alone.
  if (!(loadFlags & kStreamObjectsRaw)) QV_TRY(MoveConversionDataToRoot(stream));
  return QV_OK;
}

}  // namespace QV
