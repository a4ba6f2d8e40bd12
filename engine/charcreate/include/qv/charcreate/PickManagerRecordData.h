// The state of the character-creation application's pick manager: one
// object, a list of objects and a list of pick records, each marking the
// triangles or vertices of a mesh in a bit array. Kept and written back.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/BitArray.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CPickManagerRecordData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CPickManagerRecordData)

  enum EPickType : std::int32_t { PickByTriangle = 0, PickByVertex = 1, None = 2 };

  struct CPickMeshInfo {
    std::int32_t Type = None;
    CBitArray PickBits;
  };

  CPickManagerRecordData() = default;
  CPickManagerRecordData(const CPickManagerRecordData& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Clone, CopyTo, Load, Resolve, Save, Describe, Memory)

  // Plain references, forgotten when their objects go.
  CWatchedPointer<CBase> RecordObject;
  std::vector<CWatchedPointer<CBase>> Objects;
  std::vector<CPickMeshInfo> MeshInfos;
};

}  // namespace QV
