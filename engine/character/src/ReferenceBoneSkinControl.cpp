#include "qv/character/ReferenceBoneSkinControl.h"

#include <algorithm>
#include <new>
#include <vector>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Geometry.h"
#include "qv/scene/TriMesh.h"

namespace QV {

Result CReferenceBoneSkinControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CReferenceBoneSkinControl>(out);
}

Result CReferenceBoneSkinControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (base != QV_OK) return base;
  auto* mesh = ObjectCast<CGeometry>(GetControlledObject());
  if (mesh == nullptr) return QV_E_INVALID_ARG;
  if (!mesh->IsActive() || mesh->IsHide) return QV_NOTHING;
  // Deforming work runs in chain order, so positions are deformed when this
  // work runs exactly when an active skin stands ahead of this control.
  bool deformedBefore = false;
  for (CControl* c = mesh->GetControl(); c != nullptr && c != this; c = c->GetNextControl())
    deformedBefore = deformedBefore || (c->Active && ObjectCast<CBoneSkinControl>(c) != nullptr);
  return mesh->AddUpdater([this, mesh, deformedBefore] {
    UnskinMeshVertices(mesh, deformedBefore);
    return QV_OK;
  });
}

bool CReferenceBoneSkinControl::IsChangingAt(QVTime) {
  auto* mesh = ObjectCast<CGeometry>(GetControlledObject());
  if (mesh == nullptr) return true;
  mesh->IsDynamic = true;
  return false;
}

void CReferenceBoneSkinControl::UnskinMeshVertices(CGeometry* mesh, bool deformedBefore) {
  if (mesh == nullptr || Reference == nullptr) return;
  // A skin ahead of this control leaves world positions (and says so);
  // other deforming work leaves them in the mesh's own frame, and the mesh
  // moves them by its world matrix afterwards.
  const bool world = mesh->IsWorldXYZUpdated();
  if (!world && !deformedBefore) return;
  const std::size_t n = mesh->WorldXYZ.GetCount();
  std::vector<CVector3<float>> positions(n);
  for (std::size_t i = 0; i < n; ++i)
    positions[i] = world ? mesh->WorldXYZ[i] : mesh->WorldMatrix.TransformCoord(mesh->WorldXYZ[i]);
  // Only as many positions as the buffer holds are mapped and written back.
  const Result r = Reference->UnskinPositions(positions, positions);
  if (!Failed(r))
    for (std::size_t i = 0; i < n; ++i) mesh->WorldXYZ[i] = positions[i];
  // The buffer now holds positions the mesh still has to place (this runs
  // inside the mesh's world-vertex update, under its lock).
  if (world) mesh->MarkWorldXYZUpdated(false);
}

}  // namespace QV
