// Character-creation records that the engine keeps with hair and accessory
// nodes without interpreting them: a hair object's offset matrix and an
// accessory's facial-hair group.
#pragma once

#include "qv/foundation/Matrix4.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CHairOffsetData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CHairOffsetData)

  CHairOffsetData() = default;
  CHairOffsetData(const CHairOffsetData& other) : CCustomData(other), HairOffset(other.HairOffset) {}

  static Result CreateInstance(CPointer<CBase>& out);

  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(*this, out); }
  QV_PROTOCOL(CopyTo, Load, Resolve, CollectSave, Save, Describe, Memory)

  CMatrix4<float> HairOffset;
};

class CAccessoryFacialHairCustomData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CAccessoryFacialHairCustomData)

  CAccessoryFacialHairCustomData() = default;
  CAccessoryFacialHairCustomData(const CAccessoryFacialHairCustomData& other)
      : CCustomData(other), FacialHairGroup(other.FacialHairGroup) {}

  static Result CreateInstance(CPointer<CBase>& out);

  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(*this, out); }
  QV_PROTOCOL(Relink, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, Memory)

  // "Facail Hair Group" in the member description.
  std::int32_t FacialHairGroup = 0;
};

}  // namespace QV
