// The record of an avatar part node: per standard character series the
// neutral floor-contact transform of each floor-contact bone, a transform
// of the part, and whether the part's skin gives way to the body skin.
#pragma once

#include <map>

#include "qv/foundation/Transform.h"
#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CAvatarPartData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CAvatarPartData)

  using BoneMap = std::map<WString, CTransform<float>>;
  using SeriesMap = std::map<WString, BoneMap>;

  CAvatarPartData() = default;
  CAvatarPartData(const CAvatarPartData& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // The series' bone map becomes a copy of `bones` (made when missing).
  Result SetFloorContactNeutralBones(const WString& series, const BoneMap& bones);

  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  SeriesMap FloorContactNeutralMap;
  CTransform<float> Transform = CTransform<float>::Identity();
  bool ReplaceSkinWithBodySkin = true;
};

// overwrite: map[series] := bones (0); otherwise only when the series is
// absent (0), else 1 with the stored map unchanged. 0x80000002 when memory
// runs out.
Result SetFloorContactNeutralEntry(CAvatarPartData::SeriesMap& map, const WString& series,
                                   const CAvatarPartData::BoneMap& bones, bool overwrite);

}  // namespace QV
