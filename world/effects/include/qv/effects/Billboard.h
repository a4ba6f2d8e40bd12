// A billboard: a geometry whose vertices come from its data object like any
// mesh, with an orientation mode and a blend mode that the drawing side
// reads, and a list of UVW map objects it holds by counted reference. Its
// world vertices are the data object's positions moved by the world matrix;
// turning them towards a camera is the renderer's business.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/effects/HeldObjectWalks.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Geometry.h"

namespace QV {

class CBillboard : public THeldObjectWalks<CBillboard, CGeometry> {
 public:
  QV_DECLARE_RTTI(rtti::CBillboard)

  enum EBlendMode : std::int32_t { BM_AlphaBlend = 0, BM_Additive = 1, BM_Subtractive = 2 };
  enum EType : std::int32_t { BT_RotateZ = 0, BT_FaceCam = 1 };

  CBillboard() = default;
  // The geometry part, both modes and the UVW maps (shared).
  CBillboard(const CBillboard& other) = default;
  ~CBillboard() override = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // ---- object protocol
  QV_PROTOCOL(Relink, CopyClone, CloneMap, CopyTo, LoadParts, Resolve, Save, Describe, EnumRefs, Memory)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  // The data object's positions, not yet moved, then the world object's
  // evaluation.
  Result EvaluateData(QVTime time) override;
  // Moves the positions by the world matrix, once per evaluation.
  void UpdateWorldXYZ(bool updatersOnly) override;

  // The UVW maps that are set, in list order.
  std::vector<CBase*> Held() const;

  std::int32_t BlendMode = BM_AlphaBlend;
  std::int32_t Type = BT_RotateZ;
  // An entry may be empty (an id that did not resolve).
  std::vector<CPointer<CTelra>> UVWMaps;

 private:
  std::uint32_t ShownQuantity = 0;  // what the member description shows
};

}  // namespace QV
