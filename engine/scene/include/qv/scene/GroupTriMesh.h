// A triangle mesh that belongs to a numbered group and carries layering
// attributes: a layer, a clip depth and a clip owner, whether it turns to
// face the camera and whether its contour is shown. Everything else is the
// triangle mesh's.
#pragma once

#include "qv/scene/TriMesh.h"

namespace QV {

class CGroupTriMesh : public CTriMesh {
 public:
  QV_DECLARE_RTTI(rtti::CGroupTriMesh)

  CGroupTriMesh() = default;
  CGroupTriMesh(const CGroupTriMesh& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Relink, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, Memory)
  Result EvaluateData(QVTime time) override;

  std::int32_t GroupID = 0;
  std::uint32_t ClipDepth = 0;
  std::int32_t ClipOwner = 0;
  std::uint32_t Layer = 0;
  bool FacingCamera = false;
  bool ShowContour = false;
  // The layer in effect: "Layer" after every load and at the start of every
  // data evaluation. Not described, not saved.
  std::uint32_t CurrentLayer = 0;
};

}  // namespace QV
