// The reference bone skin control: a data control of a mesh that maps the
// mesh's deformed vertices back through the inverse skinning of a bone skin
// control (its own mesh's or another mesh's), so that the mesh then places
// them with its own world matrix.
#pragma once

#include "qv/character/BoneSkinControl.h"
#include "qv/control/ReferenceDataControl.h"
#include "qv/object/Protocol.h"

namespace QV {

class CTriMesh;

class CReferenceBoneSkinControl : public TReferenceDataControl<CReferenceBoneSkinControl, CBoneSkinControl> {
 public:
  QV_DECLARE_RTTI(rtti::CReferenceBoneSkinControl)
  static constexpr const char16_t* kMemberGroup = u"CReferenceBoneSkinControl Member";
  static constexpr const char16_t* kReferenceName = u"Reference BoneSkinControl";

  CReferenceBoneSkinControl() = default;
  CReferenceBoneSkinControl(const CReferenceBoneSkinControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // ---- overrides
  QVTime GetLastKeyTime() const override { return 0; }
  Result EvaluateData(QVTime time) override;
  bool IsChangingAt(QVTime time) override;

  // Does nothing; answers 1.
  virtual Result ReferenceHook() { return QV_NOTHING; }

  // The work queued on the mesh: the mesh's deformed positions back through
  // the referenced skin. `deformedBefore` tells whether a deforming control
  // ahead of this one in the chain has left its positions in the buffer.
  void UnskinMeshVertices(CGeometry* mesh, bool deformedBefore);

  CWatchedPointer<CBoneSkinControl> Reference;  // not owned, not counted; null once it dies
  static constexpr auto kReference = &CReferenceBoneSkinControl::Reference;
};

}  // namespace QV
