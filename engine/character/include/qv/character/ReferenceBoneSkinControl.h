// The reference bone skin control: a data control of a mesh that maps the
// mesh's deformed vertices back through the inverse skinning of a bone skin
// control (its own mesh's or another mesh's), so that the mesh then places
// them with its own world matrix.
#pragma once

#include "qv/character/BoneSkinControl.h"
#include "qv/control/DataControl.h"
#include "qv/object/Protocol.h"

namespace QV {

class CTriMesh;

class CReferenceBoneSkinControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CReferenceBoneSkinControl)

  CReferenceBoneSkinControl() = default;
  CReferenceBoneSkinControl(const CReferenceBoneSkinControl& other)
      : CDataControl(other), Reference(other.Reference) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // ---- overrides
  QVTime GetLastKeyTime() const override { return 0; }
  QV_PROTOCOL(Remap, Clone, CopyTo, Load, Resolve, Save, Describe)
  std::uint64_t GetMemorySize() const override { return CDataControl::GetMemorySize() + 8; }
  bool HasCustomData() const override { return Reference != nullptr || CDataControl::HasCustomData(); }
  Result EvaluateData(QVTime time) override;
  bool IsChangingAt(QVTime time) override;

  // Does nothing; answers 1.
  virtual Result ReferenceHook() { return QV_NOTHING; }

  // The work queued on the mesh: the mesh's deformed positions back through
  // the referenced skin. `deformedBefore` tells whether a deforming control
  // ahead of this one in the chain has left its positions in the buffer.
  void UnskinMeshVertices(CGeometry* mesh, bool deformedBefore);

  CWatchedPointer<CBoneSkinControl> Reference;  // not owned, not counted; null once it dies
};

}  // namespace QV
