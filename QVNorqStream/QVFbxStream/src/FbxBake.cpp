// The top-level animation bake of an FBX load: the root comes to rest and
// only the levels below carry motion; skinned meshes and morph shapes are
// bound again on the new rest pose so that the meshes look as before.
#include <cmath>
#include <map>
#include <set>

#include "qv/object/Helpers.h"
#include "qv/MorphWorldKeeper.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSControl.h"
#include "qv/fbxstream/FbxStream.h"

namespace QV {
namespace {

// The bake samples at most this many frames (an hour at 60 frames per
// second), like the take import.
constexpr std::int64_t kMaxBakeFrames = 216000;
// Capture all morphers, write the base morphs, clear targets made from bases.
constexpr std::uint32_t kBakeKeeperFlags = 39;

CKeyframeInterface* FirstKeyInterface(const CTelra& object) {
  for (CControl* c = object.GetControl(); c; c = c->GetNextControl())
    if (auto* k = ObjectCast<CKeyframeInterface>(c)) return k;
  return nullptr;
}

QVTime TickOfFrame(std::int64_t frame, float rate) {
  return static_cast<QVTime>(std::llround(static_cast<double>(frame) * 6000.0 / rate));
}

}  // namespace

Result BakeTopLevelAnimation(CNode& root, const FbxLoadSettings& settings) {
  const float rate = settings.FrameRate > 0 && std::isfinite(settings.FrameRate) ? settings.FrameRate : 60.0f;
  QV_TRY(root.UpdateWorld(0, 0, 60.0f, true, 0));
  // The meshes, their world vertices and their morph shapes in world space.
  const std::vector<CTriMesh*> meshes = CollectDistinct<CTriMesh>(root);
  std::vector<CMorphWorldKeeper> keepers(meshes.size(), CMorphWorldKeeper(kBakeKeeperFlags));
  std::vector<CBuffer<CVector3<float>>> worldCopies(meshes.size());
  for (std::size_t m = 0; m < meshes.size(); ++m) {
    CTriMesh& mesh = *meshes[m];
    if (!mesh.IsWorldXYZUpdated()) mesh.UpdateWorldXYZ(false);
    QV_TRY(worldCopies[m].Assign(mesh.WorldXYZ.GetCount(), mesh.WorldXYZ.GetData()));
    const Result captured = keepers[m].Capture(mesh);
    if (Failed(captured)) return captured;
  }
  // The root, its children and their children.
  std::vector<CNode*> sampled{&root};
  for (std::size_t c = 0; c < root.GetChildCount(); ++c) {
    auto* child = ObjectCast<CNode>(root.GetChild(c));
    if (!child) continue;
    sampled.push_back(child);
    for (std::size_t g = 0; g < child->GetChildCount(); ++g)
      if (auto* grandchild = ObjectCast<CNode>(child->GetChild(g))) sampled.push_back(grandchild);
  }
  // The frames of the root's animation; a root without keys gives one.
  std::int64_t last = 0;
  if (CKeyframeInterface* control = FirstKeyInterface(root)) {
    const float frequency = control->Frequency != 0 && std::isfinite(control->Frequency) ? control->Frequency : 1.0f;
    const double n = std::round(static_cast<double>(control->GetLastKeyTime()) / frequency);
    last = static_cast<std::int64_t>(std::floor(n * rate / 6000.0));
  }
  last = std::clamp<std::int64_t>(last, 0, kMaxBakeFrames);
  std::vector<std::map<CNode*, CMatrix4<float>>> frames(static_cast<std::size_t>(last + 1));
  for (std::int64_t i = 0; i <= last; ++i) {
    QV_TRY(root.UpdateWorld(TickOfFrame(i, rate), 0, 60.0f, true, 1));
    for (CNode* node : sampled) frames[i][node] = node->WorldMatrix;
  }
  std::map<CNode*, CKeyframeInterface*> controls;
  for (CNode* node : sampled) {
    CKeyframeInterface* control = FirstKeyInterface(*node);
    controls[node] = control;
    if (control) QV_TRY(control->RemoveAllKeys());
  }
  for (std::int64_t k = 0; k <= last; ++k) {
    const QVTime t = TickOfFrame(k, rate);
    for (CNode* node : sampled) {
      CKeyframeInterface* control = controls[node];
      if (!control) continue;
      CMatrix4<float> w = frames[k][node];
      CSpatial* parent = node->GetParent();
      if (parent) RemoveParentWorld(w, parent, node->Inherited);
      CTransform<float> local;
      QV_TRY(CTransform<float>::FromMatrix(local, w));
      CTransform<float> key = CTransform<float>::Identity();
      if (parent == &root) {
        key.Scale = local.Scale;
        key.Translate = local.Translate;
      } else if (node != &root) {
        key = local;
      }
      if (k == 0) node->SetBasis(key);
      QV_TRY(control->SetKeyAt(t, key, -1, 50.0f));
      QV_TRY(node->UpdateRts(t));
    }
  }
  QV_TRY(root.UpdateWorld(0, 0, 60.0f, true, 1));
  // The meshes bound again on the new rest pose, their world shapes kept.
  for (std::size_t m = 0; m < meshes.size(); ++m) {
    CTriMesh& mesh = *meshes[m];
    for (CControl* c = mesh.GetControl(); c; c = c->GetNextControl()) {
      if (&c->GetRtti() != &CBoneSkinControl::Rtti()) continue;
      auto* skin = static_cast<CBoneSkinControl*>(c);
      std::vector<CMatrix4<float>> bones, skins;
      for (CSpatial* bone : skin->ReferenceBone) {
        bones.push_back(bone ? bone->WorldMatrix : CMatrix4<float>::Identity());
        skins.push_back(CMatrix4<float>::Identity());
      }
      QV_TRY(skin->SetBoneAndSkinPose(bones, skins));
      break;
    }
    CGeometryData* data = mesh.GetData(0);
    if (!data) return QV_E_BAD_DATA;
    CBuffer<CVector3<float>> local;
    QV_TRY(SetMeshVerticesFromWorld(mesh, worldCopies[m], local));
    QV_TRY(data->XYZ.Assign(local.GetCount(), local.GetData()));
    data->UpdateBound();
    data->SetModified(true);
    QV_TRY(mesh.AllocateWorldXYZ(local.GetCount()));
    QV_TRY(keepers[m].Apply(&mesh));
  }
  return QV_OK;
}

}  // namespace QV
