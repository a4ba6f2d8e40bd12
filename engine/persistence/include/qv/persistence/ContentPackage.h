// Content files (characters, motions, templates): one object-graph stream
// whose root is the saved node, with a full-quality JPEG of the thumbnail,
// an application version record, flags for the kinds of external file the
// content uses, and the file-information tags.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CBase;
class CStream;
class CProgress;
class CRawData;
class CVersionData;

// What the package needs of the image library, which builds on this one and
// installs these at start-up. Without them a thumbnail is saved as it is,
// with no JPEG record, and image objects count as naming no file.
struct SPackageImageServices {
  // The thumbnail's pixels at their current size as a JPEG of quality 100.
  Result (*EncodeThumbnailJpeg)(CBase& thumbnail, std::vector<std::uint8_t>& jpeg) = nullptr;
  Result (*GetThumbnailSize)(CBase& thumbnail, std::int32_t& width, std::int32_t& height) = nullptr;
  Result (*ScaleThumbnail)(CBase& thumbnail, std::int32_t width, std::int32_t height) = nullptr;
  // Replaces the thumbnail's pixels by a decoded JPEG.
  Result (*RestoreThumbnailJpeg)(CBase& thumbnail, const std::uint8_t* jpeg, std::size_t size) = nullptr;
  // Whether an image object names a file.
  bool (*ImageHasFileName)(CBase& image) = nullptr;
  // An image object's size in pixels.
  Result (*GetImageSize)(CBase& image, std::int32_t& width, std::int32_t& height) = nullptr;
};
void SetPackageImageServices(const SPackageImageServices& services);
const SPackageImageServices& GetPackageImageServices();

inline constexpr std::uint32_t kPackageSaveFlags = 91;
inline constexpr std::int32_t kSavedAppVersion = 8000000;

// Saves root as a content file of application "Morvik" version 8000000.
Result SaveContentFile(const WString& path, CBase* root, bool compress, const WString* lzmaPropertyFile,
                       CBase* thumbnail, CProgress* progress, const std::int32_t* dataVersion,
                       const std::vector<CBase*>* tags);
Result SaveFilePackage(const WString& path, const WString* lzmaPropertyFile, CBase* root, const WString& appName,
                       std::int32_t appVersion, CBase* thumbnail, bool compress, const std::int32_t* dataVersion,
                       const std::vector<CBase*>* tags, CProgress* progress);
// Adds the package records to a filled stream and saves it safely.
Result WritePackage(const WString& path, CStream& stream, const WString& appName, std::int32_t appVersion,
                    CBase* thumbnail, const std::int32_t* dataVersion, const std::vector<CBase*>* tags,
                    CProgress* progress);
// Loads a content file into a stream that has a codec attached, restores
// the full-size thumbnail and moves "ConversionData" records to root 0.
Result LoadFilePackage(CStream& stream, const WString& path, CProgress* progress, std::uint32_t loadFlags);

CVersionData* FindFileAppVersion(CStream& stream);
CRawData* FindHighQualityThumbnail(CStream& stream);
Result RemoveVersionRecords(CStream& stream, const WString& name);
Result SetVersionDataVersion(CVersionData* record, std::int32_t version);

}  // namespace QV
