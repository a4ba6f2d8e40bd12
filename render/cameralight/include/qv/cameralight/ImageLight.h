// The image-based light: a spatial object (not one of the light kinds) with
// a strength, two environment images and the blend weight between them
// (set by the image controls while they play), a video track for a moving
// environment, a light-source object with its switch, and a global-
// illumination flag.
#pragma once

#include <cstdint>

#include "qv/control/AttributeTargets.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CImageLight : public CSpatial, public IImageLightAttributes {
 public:
  QV_DECLARE_RTTI(rtti::CImageLight)
  CImageLight() = default;
  // Everything but the blend weight and the object of older files.
  CImageLight(const CImageLight& other);

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Remap, Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe,
              EnumRefs, Memory, HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  Result UpdateWorldBound() override { return QV_NOTHING; }

  // ---- IImageLightAttributes
  void SetFirstImage(CBase* image) override { FirstImage = image; }
  void SetSecondImage(CBase* image) override { SecondImage = image; }
  void SetBlendWeight(float weight) override { ImageWeight = weight; }

  CBase* FirstImage = nullptr;  // not owned, not stored
  CPointer<CBase> LightSourceObject;
  bool LightSourceEnable = false;
  bool GiActive = false;
  CPointer<CTelra> VideoTrack;  // a video track
  float Strength = 1.0f;
  CBase* SecondImage = nullptr;  // not owned, not stored
  float ImageWeight = 0.0f;      // not stored
  CPointer<CBase> ObsoleteObject;  // what records before 2.05 named first; kept alive only

 private:
  Result ReadRecord(CIoStream& stream, CMemberLink& link, bool legacy);
};

}  // namespace QV
