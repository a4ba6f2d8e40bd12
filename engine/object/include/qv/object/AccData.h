// Accessory data: the bone an accessory follows and per-bone offsets.
#pragma once

#include <map>

#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

namespace rtti {
extern const CRtti CAccData;
}

// A rotation (x, y, z, w) then a translation, 28 bytes as stored.
struct CAccOffset {
  float Rotation[4] = {0, 0, 0, 1};
  float Translate[3] = {0, 0, 0};
  bool operator==(const CAccOffset&) const = default;
};

class CAccData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CAccData)

  CAccData() = default;
  CAccData(const CAccData& other);

  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, CollectSave, Save, Describe, Memory)

  std::map<WString, CAccOffset> OffsetMap;
  WString DefBoneName;
  std::int32_t DefaultBoneId = -1;
  bool ActiveIdleMotion = true;
  WString SecondaryName;
  std::int32_t SecondaryValue = 0;

 private:
  Result ReadOffsets(CIoStream& stream, bool legacyRotationOrder);
};

}  // namespace QV
