// The editor's effector pivots of a character's hands and feet (three per
// hand, four per foot), each a local matrix, and the size and opacity of
// each effector's controller gizmo. Nothing in the library reads the values;
// the record loads, copies, describes and saves them.
#pragma once

#include <cstdint>
#include <map>

#include "qv/foundation/Matrix4.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

class CEffectorPivotData : public TFieldRecord<CEffectorPivotData, false> {
 public:
  QV_DECLARE_RTTI(rtti::CEffectorPivotData)
  enum EEffectorPivotType : std::uint32_t {
    LHandFront = 0, LHandLeft, LHandRight, RHandFront, RHandLeft, RHandRight,
    LFootFront, LFootLeft, LFootRight, LFootBack, RFootFront, RFootLeft, RFootRight, RFootBack,
  };

  CEffectorPivotData() = default;
  CEffectorPivotData(const CEffectorPivotData& other) = default;

  static Result Create(CPointer<CBase>& out);

  // Every member, in stored order (qv/object/Fields.h).
  static const TFieldTable<CEffectorPivotData>& Fields();
  QV_PROTOCOL(Memory)

  // Each map in ascending key order, one value per key.
  std::map<std::uint32_t, CMatrix4<float>> PivotMatrices;  // by pivot type
  std::map<std::uint32_t, float> GizmoSizes;               // by effector id
  std::map<std::uint32_t, float> GizmoOpacities;           // by effector id
};

void RegisterEffectorPivotDataClass();

}  // namespace QV
