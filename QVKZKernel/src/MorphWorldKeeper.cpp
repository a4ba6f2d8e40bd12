/*
 * Records the world-space shape the mesh takes with each morph target at full weight, and later
 * turns those shapes back into vertex offsets against the mesh as it then stands. Capture gathers
 * the morphers, runs them one at a time and fills WorldShapes, indexed by morpher and then by
 * target. Apply walks the same two lists, takes each shape to mesh space and writes it into the
 * bases or targets. Capture has to come first, and Apply empties the record once it succeeds.
 */
#include "qv/MorphWorldKeeper.h"

#include <algorithm>
#include <new>

#include "qv/character/BoneSkinControl.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Geometry.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

// Compares RTTI addresses, so a control of a class derived from T is passed over.
template <class T>
T* FirstExactControl(const CTelra& object) {
  for (CControl* c = object.GetControl(); c; c = c->GetNextControl())
    if (&c->GetRtti() == &T::Rtti()) return static_cast<T*>(c);
  return nullptr;
}

// The mesh's world data at time 0 (transform and data passes).
Result UpdateMeshWorld(CGeometry& mesh) { return mesh.UpdateWorld(0, 0, 0.0f, true, 0); }

// Restores the recorded switches however Capture ends.
struct ActiveFlagsGuard {
  std::vector<std::pair<CDataControl*, bool>> Saved;
  ~ActiveFlagsGuard() {
    for (auto& [morpher, active] : Saved) morpher->Active = active;
  }
};

}  // namespace

// Unskins the positions when the mesh has a skin control, and otherwise sends them through the
// inverse world matrix. The vertex counts must agree, and a matrix without an inverse gives
// QV_E_BAD_DATA.
Result SetMeshVerticesFromWorld(CGeometry& mesh, const CBuffer<CVector3<float>>& world,
                                CBuffer<CVector3<float>>& out) {
  CGeometryData* data = mesh.GetData(0);
  if (!data || data->XYZ.GetCount() != world.GetCount()) return QV_E_BAD_DATA;
  QV_TRY(out.Assign(world.GetCount(), world.GetData()));
  if (CBoneSkinControl* skin = FirstExactControl<CBoneSkinControl>(mesh)) {
    std::vector<CVector3<float>> positions(world.begin(), world.end());
    QV_TRY(skin->UnskinPositions(positions, positions));
    std::copy(positions.begin(), positions.end(), out.begin());
    return QV_OK;
  }
  CMatrix4<float> toLocal;
  if (!mesh.WorldMatrix.Inverse(toLocal)) return QV_E_BAD_DATA;
  for (CVector3<float>& p : out) p = toLocal.TransformCoord(p);
  return QV_OK;
}

// With one flag set, only exact CMorpherControl objects of the matching name on the mesh's own
// chain are taken. Repeats are skipped, so a morpher is captured once.
Result CMorphWorldKeeper::CollectMorphers(CTelra& mesh) {
  auto add = [&](CMorpherControl* m) {
    if (std::find(Morphers.begin(), Morphers.end(), m) != Morphers.end()) return QV_OK;
    try {
      Morphers.push_back(m);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    return QV_OK;
  };
  const bool facial = (Flags & kFacialMorphers) != 0, custom = (Flags & kCustomMorphers) != 0;
  if (facial && custom) {
    std::vector<CBase*> found;
    if (CControl* first = mesh.GetControl()) QV_TRY(CollectMorpherControls(first, found, false));
    for (CBase* b : found) QV_TRY(add(static_cast<CMorpherControl*>(b)));
    return QV_OK;
  }
  if (!facial && !custom) return QV_OK;
  const WString name = facial ? u"FacialMorpher5.4" : u"CustomMorpher";
  for (CControl* c = mesh.GetControl(); c; c = c->GetNextControl())
    if (&c->GetRtti() == &CMorpherControl::Rtti() && c->GetName() == name)
      QV_TRY(add(static_cast<CMorpherControl*>(c)));
  return QV_OK;
}

Result CMorphWorldKeeper::Capture(CSpatial& node) {
  QV_TRY(CollectMorphers(node));
  if (Morphers.empty()) return QV_NOTHING;
  auto* mesh = ObjectCast<CGeometry>(&node);
  if (!mesh) return QV_E_INVALID_ARG;
  Mesh = mesh;
  // Skinning comes after the morphers.
  if (CBoneSkinControl* skin = FirstExactControl<CBoneSkinControl>(*mesh)) {
    // Holds a reference while the skin is off the chain, since removal may otherwise drop the last
    // one before AddControl puts it back.
    CPointer<CBoneSkinControl> keep(skin);
    QV_TRY(mesh->RemoveControl(skin));
    QV_TRY(mesh->AddControl(skin));
  }
  ActiveFlagsGuard guard;
  // All morphers go off before the first measurement, so a recorded shape holds the effect of one
  // morpher alone.
  for (CMorpherControl* m : Morphers) {
    guard.Saved.emplace_back(m, m->Active);
    m->Active = false;
    if (CMorphWeightLayerControl* layers = FirstExactControl<CMorphWeightLayerControl>(*m)) {
      guard.Saved.emplace_back(layers, layers->Active);
      layers->Active = false;
    }
  }
  WorldShapes.resize(Morphers.size());
  for (std::size_t i = 0; i < Morphers.size(); ++i) {
    CMorpherControl& morpher = *Morphers[i];
    bool madeFromBases = false;
    if (morpher.GetMorphTargetCount() == 0) {
      // Leaves WorldShapes[i] empty but in place, so the indexes still match Morphers in Apply.
      if (morpher.GetMorphBaseCount() == 0) continue;
      for (std::size_t b = 0; b < morpher.GetMorphBaseCount(); ++b)
        QV_TRY(morpher.AddMorphTarget(morpher.GetMorphBase(b).Get()));
      if (Flags & kClearBasesAfterCopy) QV_TRY(morpher.ClearMorphBases());
      madeFromBases = true;
    }
    const std::size_t n = morpher.GetMorphTargetCount();
    WorldShapes[i].resize(n);
    CPointer<CMorphWeightKeyControl> weights(new (std::nothrow) CMorphWeightKeyControl);
    if (!weights) return QV_E_OUT_OF_MEMORY;
    QV_TRY(weights->SetChannelCount(n, false));
    QV_TRY(weights->SetWeightKey(0, 0, 1.0f, 0, 50.0f));
    QV_TRY(morpher.AddControl(weights.Get()));
    morpher.Active = true;
    // Slot 0 is borrowed for each target in turn, so its owner is kept here and put back
    // afterwards. With three targets, slot 0 holds the first, the second, then the third, while
    // slots 1 and 2 stay as they were.
    const CPointer<CMorphData> first = morpher.GetMorphTarget(0);
    const float full = 1.0f;
    for (std::size_t j = 0; j < n; ++j) {
      CPointer<CMorphData> target = morpher.GetMorphTarget(j);
      QV_TRY(morpher.SetMorphTarget(0, target.Get()));
      QV_TRY(target->Lock());
      morpher.SetWeights(&full, 1);
      QV_TRY(UpdateMeshWorld(*mesh));
      if (!mesh->IsWorldXYZUpdated()) mesh->UpdateWorldXYZ(false);
      CBuffer<CVector3<float>>& shape = WorldShapes[i][j];
      if (mesh->WorldXYZ.IsEmpty()) {
        shape.Clear();
      } else if (shape.GetData() != mesh->WorldXYZ.GetData()) {
        QV_TRY(shape.Assign(mesh->WorldXYZ.GetCount(), mesh->WorldXYZ.GetData()));
      }
    }
    QV_TRY(morpher.RemoveControl(weights.Get()));
    if (madeFromBases && (Flags & kClearTargetsMadeFromBases)) {
      QV_TRY(morpher.ClearMorphTargets());
    } else {
      QV_TRY(morpher.SetMorphTarget(0, first.Get()));
      const float zero = 0.0f;
      morpher.SetWeights(&zero, 1);
    }
    morpher.Active = false;
  }
  // The guard's destructor runs after this update, so the mesh is refreshed with the morphers
  // still off.
  return UpdateMeshWorld(*mesh);
}

// A null node means the mesh from Capture. A successful call clears the record, so calling again
// with null returns QV_NOTHING.
Result CMorphWorldKeeper::Apply(CSpatial* node) {
  CGeometry* mesh = node ? ObjectCast<CGeometry>(node) : Mesh;
  if (!mesh) return node ? QV_E_INVALID_ARG : QV_NOTHING;
  QV_TRY(UpdateMeshWorld(*mesh));
  if (!mesh->IsWorldXYZUpdated()) mesh->UpdateWorldXYZ(false);
  for (std::size_t i = 0; i < Morphers.size() && i < WorldShapes.size(); ++i) {
    CMorpherControl& morpher = *Morphers[i];
    if (morpher.GetMorphTargetCount() == 0 && morpher.GetMorphBaseCount() == 0) continue;
    CGeometryData* data = mesh->GetData(0);
    if (!data) return QV_E_BAD_DATA;
    for (std::size_t j = 0; j < WorldShapes[i].size(); ++j) {
      const CBuffer<CVector3<float>>& world = WorldShapes[i][j];
      if (world.IsEmpty()) continue;
      CPointer<CMorphData> morph;
      // Bases win when both write flags are set; with neither, morph stays null and the shape is
      // skipped.
      if (Flags & kWriteBases) morph = morpher.GetMorphBase(j);
      else if (Flags & kWriteTargets) morph = morpher.GetMorphTarget(j);
      if (!morph) continue;
      CBuffer<CVector3<float>> local;
      QV_TRY(SetMeshVerticesFromWorld(*mesh, world, local));
      // Offsets are relative to the mesh's own vertices: a local x of 5 over a vertex x of 3 is
      // stored as 2. The count check in SetMeshVerticesFromWorld keeps v inside XYZ.
      for (std::uint64_t v = 0; v < local.GetCount(); ++v) local[v] = local[v] - data->XYZ[v];
      QV_TRY(morph->SetVertexOffsets(local));
      if (Flags & kWriteTargets) QV_TRY(morph->Lock());
    }
  }
  Mesh = nullptr;
  Morphers.clear();
  WorldShapes.clear();
  return QV_OK;
}

}  // namespace QV
