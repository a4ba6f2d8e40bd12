/*
 * Moves the vertices of the controlled mesh outwards along the directions stored in the fitting
 * data. EvaluateData only checks and queues the work; RunUpdater does it later on the mesh's
 * WorldXYZ.
 */
#include "qv/charcreate/ClothFittingMorpherControl.h"

#include <cmath>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

Result CClothFittingMorpherControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CClothFittingMorpherControl>(out);
}

CGeometry* CClothFittingMorpherControl::Controlled() const { return ObjectCast<CGeometry>(GetControlledObject()); }

// The stored vector gives both direction and distance: (0, 0, 2) with an extra offset of 0.5 moves
// the vertex 2.5 along z. A zero vector has no direction, so that vertex stays put despite the
// extra offset. The fitting data needs at least count records, which CheckFitting ensures.
void CClothFittingMorpherControl::PushVertices(const CClothFittingData& fitting, CVector3<float>* positions,
                                               std::uint64_t count) {
  const float extra = fitting.ExtraSkinOffset;
  for (std::uint64_t i = 0; i < count; ++i) {
    CVector3<float> d = fitting.VertexSkinData[i].LocalSkinOffsetDirection;
    const float length =
        static_cast<float>(std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z));
    if (length != 0.0f) d = CVector3<float>(d.x / length, d.y / length, d.z / length);
    const float by = extra + length;
    CVector3<float>& p = positions[i];
    p = CVector3<float>(p.x + by * d.x, p.y + by * d.y, p.z + by * d.z);
  }
}

Result CClothFittingMorpherControl::CheckFitting(const CGeometry& mesh) const {
  if (!FittingData) return QV_NOTHING;
  // Surplus records are accepted, too few are not, since PushVertices indexes them by vertex.
  return FittingData->VertexSkinData.size() < mesh.WorldXYZ.GetCount() ? QV_E_BAD_DATA : QV_OK;
}

Result CClothFittingMorpherControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  CGeometry* mesh = Controlled();
  if (mesh == nullptr || !mesh->IsActive() || mesh->IsHide) return QV_NOTHING;
  const Result fits = CheckFitting(*mesh);
  if (fits != QV_OK) return fits;
  // The queued lambda holds this pointer, so the control stays referenced until the update has
  // run.
  CPointer<CClothFittingMorpherControl> self(this);
  return mesh->AddUpdater([self] { return self->RunUpdater(); });
}

Result CClothFittingMorpherControl::RunUpdater() {
  CGeometry* mesh = Controlled();
  if (mesh == nullptr) return QV_E_BAD_DATA;
  // Checked again: the data may have changed since the evaluation queued
  // this update.
  const Result fits = CheckFitting(*mesh);
  if (fits != QV_OK) return fits;
  PushVertices(*FittingData, mesh->WorldXYZ.GetData(), mesh->WorldXYZ.GetCount());
  // The positions have moved, so the old normals no longer fit.
  mesh->ReCalculateNormal = true;
  return QV_OK;
}

bool CClothFittingMorpherControl::IsChangingAt(QVTime) {
  CGeometry* mesh = Controlled();
  if (mesh == nullptr) return true;
  mesh->IsDynamic = true;
  return false;
}

}  // namespace QV
