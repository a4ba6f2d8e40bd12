// The preview picture that travels with a saved content file.
#pragma once

#include "qv/object/Base.h"
#include "qv/object/Catalogue.h"
#include "qv/shape2d/ImageRecordOps.h"
#include "qv/object/Protocol.h"

namespace QV {

class CImage;

class CThumbnail : public CBase {
 public:
  QV_DECLARE_RTTI(rtti::CThumbnail)

  CThumbnail();
  CThumbnail(const CThumbnail&) = delete;
  ~CThumbnail() override;

  Result CopyToImage(CImage* image) const;
  Result Scale(std::int32_t width, std::int32_t height);
  Result SetFromImage(const CImage* image);

  ImageRecord& GetRecord() { return Record; }
  const ImageRecord& GetRecord() const { return Record; }

  std::int32_t TotalFrame = 1;
  std::int32_t CurrentFrame = 0;
  bool EnableKeyColor = false;
  std::uint32_t KeyColor = 0;

  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

 private:
  Result LoadBody(CIoStream& stream);
  ImageRecord Record{};
};

// Hands the creators of "CImage" and "CThumbnail" to the creator lists,
// enters them into the class-creator map and installs the thumbnail
// services of content packages; later calls do nothing.
void RegisterShape2dClasses();

}  // namespace QV
