// The data control of a fitted garment mesh that pushes the mesh's world
// vertices out along the skin offsets of its cloth-fitting data, so that
// the garment keeps its distance from the skin after the body moved or
// changed shape.
#pragma once

#include <cstdint>

#include "qv/charcreate/ClothFittingData.h"
#include "qv/control/ReferenceDataControl.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Geometry.h"

namespace QV {

class CClothFittingMorpherControl : public TReferenceDataControl<CClothFittingMorpherControl, CClothFittingData> {
 public:
  QV_DECLARE_RTTI(rtti::CClothFittingMorpherControl)
  static constexpr const char16_t* kMemberGroup = u"CClothFittingMorpherControl Member";
  static constexpr const char16_t* kReferenceName = u"Reference ClothFittingData";

  CClothFittingMorpherControl() = default;
  CClothFittingMorpherControl(const CClothFittingMorpherControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // Moves every position i by (e + |L|) L / |L|, with e the extra skin
  // offset and L the local skin offset direction of record i; a zero
  // offset leaves its vertex. The records must cover the positions.
  static void PushVertices(const CClothFittingData& fitting, CVector3<float>* positions, std::uint64_t count);

  // ---- control protocol
  Result EvaluateData(QVTime time) override;
  bool IsChangingAt(QVTime time) override;

  // Not owned; forgotten when the fitting data goes.
  CWatchedPointer<CClothFittingData> FittingData;
  static constexpr auto kReference = &CClothFittingMorpherControl::FittingData;

 private:
  CGeometry* Controlled() const;
  // 0 when the fitting data covers the mesh's positions, 1 without fitting
  // data, 0x80000005 for too few skin records.
  Result CheckFitting(const CGeometry& mesh) const;
  Result RunUpdater();
};

}  // namespace QV
