// The data control that keeps the vertices of a fitted cloth mesh on the
// surface of a reference mesh: each controlled vertex is placed at the
// barycentric point of its skin record's reference triangle, in the mesh's
// updater pass, over all vertices in parallel.
#pragma once

#include <cstdint>

#include "qv/charcreate/ClothFittingData.h"
#include "qv/control/DataControl.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Geometry.h"

namespace QV {

class CSurfaceOffsetControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CSurfaceOffsetControl)

  CSurfaceOffsetControl() = default;
  CSurfaceOffsetControl(const CSurfaceOffsetControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // out[i] := O[i] + (P[i] - O[i]) for every vertex i, with O the fitted
  // local position and P the barycentric point on the reference positions;
  // the same results in parallel as in order. The counts must agree and
  // every corner must lie inside `reference`.
  static void PlaceVertices(const CClothFittingData& fitting, CVector3<float>* out, std::uint64_t count,
                            const CVector3<float>* reference, bool parallel);

  // ---- control protocol
  Result EvaluateData(QVTime time) override;
  Result ComputeDataDepth(QVTime time, std::int32_t& depth) override;
  bool IsChangingAt(QVTime time) override;

  // ---- object protocol
  QV_PROTOCOL(Remap, Relink, Clone, CloneMap, CopyTo, Load, Resolve, Save, Describe, Memory)
  bool HasCustomData() const override {
    return FittingData != nullptr || ReferenceMesh != nullptr || CDataControl::HasCustomData();
  }

  // Not owned; each forgotten when its object goes.
  CWatchedPointer<CClothFittingData> FittingData;
  CWatchedPointer<CGeometry> ReferenceMesh;

 private:
  // Its preparation raises a flag of the reference mesh.
  [[no_unique_address]] CrossPreparerMark CrossPreparing;
  CGeometry* Controlled() const;
  Result RunUpdater();
};

}  // namespace QV
