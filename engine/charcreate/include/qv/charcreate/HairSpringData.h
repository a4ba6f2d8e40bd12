// Records of hair meshes (an offset matrix, the hair positions in local and
// world space, bone and skin poses) and of spring-bone settings (per node
// an on/off flag, ratios, connected nodes and spring parameters), with the
// list readers other records share.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Buffer.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CHairData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CHairData)

  CHairData() = default;
  CHairData(const CHairData& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe, Memory)

  CMatrix4<float> HairOffset;
  CBuffer<CVector3<float>> HairXyz;
  CBuffer<CVector3<float>> WorldHairXyz;
  std::vector<CMatrix4<float>> BonePose;
  std::vector<CMatrix4<float>> SkinPose;
  bool UpdateOnce = false;
};

class CSpringCtrlData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CSpringCtrlData)

  struct SpringControlParams {
    float Gravity = 0.0f;
    float MaxLength = 0.0f;
    float K = 0.0f;
    float Damp = 0.0f;
    float Mass = 0.0f;
    float MaxAngle = 0.0f;
    float NotUsed = 0.0f;
    std::int32_t MoveActivity = 0;
    std::int32_t Type = 0;
    WString Group;
  };
  struct SpringNodeData {
    WString NodeName;
    bool Active = false;
    float MassRatio = 100.0f;
    float SpringRatio = 100.0f;
    float DampRatio = 100.0f;
    std::vector<WString> ConnectedNodeNames;
    std::vector<SpringControlParams> SpringControlData;
  };

  CSpringCtrlData() = default;
  CSpringCtrlData(const CSpringCtrlData& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe, Memory)

  std::vector<SpringNodeData> SpringData;
};

// A u32 count and that many matrices of 64 bytes.
Result StreamWriteMatrixList(CIoStream& stream, const std::vector<CMatrix4<float>>& list);
// A u32 count and that many 4-byte values; a count of 0 leaves the list as
// it is. The count is checked against the bytes left before the list is
// sized, and a list that cannot be made answers 0x80000002.
Result StreamReadInt32Vector(CIoStream& stream, std::vector<std::int32_t>& list);
// Kept for callers of the unguarded name: the same checked read (a count a
// stream cannot hold is refused rather than allocated).
Result StreamReadInt32VectorUnguarded(CIoStream& stream, std::vector<std::int32_t>& list);

}  // namespace QV
