// The bind-pose rebake: every key time of the skeleton's keyframe layers is
// played while the old transforms still hold, the callback's answers are
// written back parent before child, the rest keys become the new bases, and
// the skinned meshes and morph targets are re-expressed so that nothing
// moves in world space.
#include "BindPoseRebake.h"

#include <algorithm>
#include <new>
#include <set>

#include "MotionLayout.h"
#include "StepSupport.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/NodeFinders.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorpherControl.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/object/Helpers.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/Node.h"
#include "qv/scene/SubtreeQueries.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

const WString kBasicName = u"BasicKeyframeControl";
const WString kDummyName = u"DummyKeyframeControl";
constexpr std::uint32_t kNoInheritedScale = 0x1C0;

// Transforms of the whole character; the meshes' world vertices are brought
// up to date from their own chains where they are needed.
Result UpdateAt(CNode* root, QVTime t) { return root->UpdateWorld(t, 0, 0.0f, true, WU_NO_DATA_PASS); }

Result RefreshWorldVertices(CTriMesh& mesh) {
  QV_TRY(mesh.EvaluateData(0));
  mesh.UpdateWorldXYZ(false);
  return QV_OK;
}

std::vector<CVector3<float>> WorldVerticesOf(const CTriMesh& mesh) {
  return std::vector<CVector3<float>>(mesh.WorldXYZ.begin(), mesh.WorldXYZ.end());
}

bool IsMotionNode(const CNode* node) { return (node->CustomID & 0xFFFFFF00u) == 0x03000000u; }

// Every node of the subtree, the start first, parents before children.
void CollectSubtreeNodes(CNode* node, std::vector<CNode*>& out) {
  out.push_back(node);
  for (std::size_t i = 0; i < node->GetChildCount(); ++i)
    if (auto* child = ObjectCast<CNode>(node->GetChild(i))) CollectSubtreeNodes(child, out);
}

std::vector<CKeyframeInterface*> KeyframeControlsOf(const CTelra* node) {
  std::vector<CKeyframeInterface*> out;
  for (CChainedControl* c = node->GetControl(); c; c = c->GetNextControl())
    if (auto* k = ObjectCast<CKeyframeInterface>(c)) out.push_back(k);
  return out;
}

// The keyframe control of the node's chain of the name when there is
// exactly one.
CKeyframeInterface* FindSingleKeyframeControl(const CTelra* node, const WString& name) {
  CKeyframeInterface* found = nullptr;
  for (CKeyframeInterface* k : KeyframeControlsOf(node)) {
    if (k->NameRef() != name) continue;
    if (found) return nullptr;
    found = k;
  }
  return found;
}

void ActivateKeyframeControlsNamed(const std::vector<CNode*>& nodes, const WString* name) {
  for (CNode* node : nodes)
    for (CKeyframeInterface* k : KeyframeControlsOf(node)) k->Active = !name || k->NameRef() == *name;
}

Result AddMarker(CNode* node, const WString& name, const CTransform<float>* key, CPointer<CKeyframeControl>& out) {
  out.Reset(new (std::nothrow) CKeyframeControl);
  if (!out) return QV_E_OUT_OF_MEMORY;
  out->SetName(name);
  out->SetModified(true);
  if (key) QV_TRY(out->SetKeyAt(0, *key, TT_NONE, 50.0f));
  return node->AddControl(out.Get());
}

// The markers that hold the rest pose as a layer and the pose the bases give,
// the solver and the morphers switched off while they are in place, and
// their states written back when they go.
class RebakeMarkers {
 public:
  Result Add(CNode* root, CNode* boneRoot, const std::vector<CNode*>& nodes, std::vector<CKeyframeInterface*>& layers) {
    for (CNode* node : nodes) {
      CPointer<CKeyframeControl> basic;
      const CTransform<float>& rest = IsMotionNode(node) ? node->Local : node->Basis;
      QV_TRY(AddMarker(node, kBasicName, &rest, basic));
      if (node == boneRoot) layers.push_back(basic.Get());
    }
    for (CNode* node : nodes) {
      CPointer<CKeyframeControl> dummy;
      QV_TRY(AddMarker(node, kDummyName, nullptr, dummy));
      if (node == boneRoot) layers.push_back(dummy.Get());
    }
    Solver = FindIKSolverControl(root);
    if (Solver) Solver->Active = false;
    for (CTriMesh* mesh : TriMeshesUnder(root))
      for (CChainedControl* c = mesh->GetControl(); c; c = c->GetNextControl())
        if (auto* m = ObjectCast<CMorpherControl>(c)) {
          Morphers.emplace(m, m->Active);
          m->Active = false;
        }
    return QV_OK;
  }
  // Takes the dummy markers away and switches the solver and the morphers
  // back on; a node without its marker fails with 0x80000003.
  Result Remove(const std::vector<CNode*>& nodes) {
    for (CNode* node : nodes) {
      auto* dummy = FindNamedControl<CKeyframeControl>(node, kDummyName, true);
      if (!dummy) return QV_E_INVALID_ARG;
      QV_TRY(node->RemoveControl(dummy));
    }
    if (Solver) Solver->Active = true;
    for (auto& [m, active] : Morphers) m->Active = active;
    return QV_OK;
  }

 private:
  CIKSolverControl* Solver = nullptr;
  std::map<CMorpherControl*, bool> Morphers;
};

// The recorded rest keys become the bases (motion nodes take them into their
// motion channel), and the markers go.
Result ApplyRestTransformToMotionNode(CNode* node, const CTransform<float>& t, std::int32_t type);

Result ApplyBasicKeysToBasis(const std::vector<CNode*>& nodes) {
  for (CNode* node : nodes) {
    auto* basic = FindNamedControl<CKeyframeControl>(node, kBasicName, true);
    if (!basic) return QV_E_BAD_DATA;
    CTransform<float> rest;
    std::int32_t type = TT_NONE;
    QV_TRY(basic->GetKeyAtTime(0, rest, type));
    if (IsMotionNode(node)) {
      QV_TRY(ApplyRestTransformToMotionNode(node, rest, type));
    } else {
      node->Basis = rest;
      node->SetModified(true);
    }
    QV_TRY(node->RemoveControl(basic));
  }
  return QV_OK;
}

Result ApplyRestTransformToMotionNode(CNode* node, const CTransform<float>& t, std::int32_t type) {
  if (node->NameRef() == u"_Object_Pivot_Node_") return QV_NOTHING;
  if (const auto* parent = ObjectCast<CNode>(node->GetParent()); parent && parent->CustomID == node->CustomID) {
    // A part of a prop: the rest goes into a fresh sub-motion of its clip.
    CControl* channel = nullptr;
    QV_TRY(FindBoneMotionChannel(node, channel));
    CControl* first = nullptr;
    if (auto* motion = ObjectCast<CMotionClipControl>(channel); motion && !motion->Layers.empty())
      first = motion->Layers[0].Get();
    else if (auto* clips = ObjectCast<CRTSClipControl>(channel); clips && !clips->Layers.empty())
      first = clips->Layers[0].Get();
    auto* clip = ObjectCast<CRTSLayerControl>(first);
    auto* old = clip && clip->GetLayerCount() >= 2 ? ObjectCast<CPluginRTSControl>(clip->GetLayer(1)) : nullptr;
    if (!old) return QV_E_BAD_DATA;
    CPointer<CPluginRTSControl> sub(new (std::nothrow) CPluginRTSControl);
    if (!sub) return QV_E_OUT_OF_MEMORY;
    QV_TRY(sub->CreatePluginControl(old->GetPluginClass(), old->RtsFlag));
    sub->SlaveMode = SM_DEFAULT_BASIS;
    sub->SetName(u"SubMotionChannel");
    sub->SetModified(true);
    QV_TRY(sub->SetKeyAt(0, t, type, 50.0f));
    return clip->SetLayerAt(1, sub.Get());
  }
  auto* layer = FindNamedControl<CRTSLayerControl>(node, u"RootChannelLayer", false);
  auto* base = layer ? ObjectCast<CKeyframeInterface>(layer->GetLayer(0)) : nullptr;
  if (!base) return QV_E_BAD_DATA;
  QV_TRY(base->RemoveAllKeys());
  return base->SetKeyAt(0, t, type, 50.0f);
}

bool InSubtree(const CSpatial* node, const CSpatial* top) {
  for (const CSpatial* n = node; n; n = n->GetParent())
    if (n == top) return true;
  return false;
}

// The skin's bind pose through the callback, and the mesh's own vertices so
// that its world shape is the kept one.
Result RebindMesh(CTriMesh& mesh, const std::vector<CVector3<float>>& world, const LocalTransformCallback& callback) {
  if (CBoneSkinControl* skin = FindControlOfClass<CBoneSkinControl>(&mesh)) {
    std::vector<CMatrix4<float>> bonePose = skin->BonePose, skinPose = skin->SkinPose;
    for (std::size_t j = 0; j < skin->ReferenceBone.size() && j < bonePose.size() && j < skinPose.size(); ++j) {
      auto* bone = ObjectCast<CNode>(skin->ReferenceBone[j].Get());
      if (!bone) continue;
      CTransform<float> local = CTransform<float>::Identity();
      QV_TRY(callback(*bone, bonePose[j], local));
      CMatrix4<float> pose = local.GetMatrix();
      MultiplyByParentWorldMatrix(pose, bone->GetParent(), bone->Inherited);
      bonePose[j] = pose;
      skinPose[j] = CMatrix4<float>::Identity();
    }
    QV_TRY(skin->SetBoneAndSkinPose(bonePose, skinPose));
  }
  CTriMeshData* data = mesh.GetMeshData(0);
  if (!data) return QV_E_BAD_DATA;
  std::vector<CVector3<float>> own;
  QV_TRY(MeshPositionsFromWorld(mesh, world, own));
  QV_TRY(data->XYZ.Assign(own.size(), own.data()));
  data->UpdateBound();
  data->SetModified(true);
  mesh.SetModified(true);
  return data->ComputeVertexNormals();
}

}  // namespace

// ---------------------------------------------------------------- morph keeper

Result CMorphWorldKeeper::Keep(CTriMesh& mesh) {
  std::vector<CMorpherControl*> morphers;
  for (CChainedControl* c = mesh.GetControl(); c; c = c->GetNextControl())
    if (auto* m = ObjectCast<CMorpherControl>(c)) morphers.push_back(m);
  if (morphers.empty()) return QV_NOTHING;
  Mesh = &mesh;
  Morphers = morphers;
  CTriMeshData* data = mesh.GetMeshData(0);
  if (!data) return QV_E_BAD_DATA;
  // Every morpher off while each target alone is played: the target's
  // offsets on the mesh's rest positions, through the mesh's skin.
  std::vector<bool> active;
  for (CMorpherControl* m : morphers) {
    active.push_back(m->Active);
    m->Active = false;
  }
  const std::vector<CVector3<float>> rest(data->XYZ.begin(), data->XYZ.end());
  auto restore = [&]() {
    data->XYZ.Assign(rest.size(), rest.data());
    for (std::size_t i = 0; i < morphers.size(); ++i) morphers[i]->Active = active[i];
  };
  Result r = QV_OK;
  Targets.assign(morphers.size(), {});
  for (std::size_t i = 0; i < morphers.size() && Succeeded(r); ++i) {
    CMorpherControl* m = morphers[i];
    if (m->GetMorphTargetCount() == 0 && m->GetMorphBaseCount() > 0) {
      for (std::size_t b = 0; b < m->GetMorphBaseCount() && Succeeded(r); ++b) r = m->AddMorphTarget(m->GetMorphBase(b).Get());
      if (Succeeded(r)) r = m->ClearMorphBases();
    }
    Targets[i].resize(m->GetMorphTargetCount());
    for (std::size_t p = 0; p < m->GetMorphTargetCount() && Succeeded(r); ++p) {
      CPointer<CMorphData> target = m->GetMorphTarget(p);
      if (!target) continue;
      CBuffer<CVector3<float>> shaped;
      r = shaped.Assign(rest.size(), rest.data());
      if (Succeeded(r)) r = target->AddWeightedOffsets(1.0f, shaped);
      if (Succeeded(r)) r = data->XYZ.Assign(shaped.GetCount(), shaped.GetData());
      if (Succeeded(r)) r = RefreshWorldVertices(mesh);
      if (Succeeded(r)) r = Targets[i][p].Assign(mesh.WorldXYZ.GetCount(), mesh.WorldXYZ.GetData());
    }
  }
  restore();
  if (Failed(r)) return r;
  return RefreshWorldVertices(mesh);
}

Result CMorphWorldKeeper::Restore(CTriMesh* mesh) {
  if (!mesh) mesh = Mesh;
  if (!mesh) return QV_NOTHING;
  CTriMeshData* data = mesh->GetMeshData(0);
  for (std::size_t i = 0; i < Morphers.size() && i < Targets.size(); ++i) {
    CMorpherControl* m = Morphers[i];
    if (m->GetMorphTargetCount() == 0 && m->GetMorphBaseCount() == 0) continue;
    if (!data) return QV_E_BAD_DATA;
    for (std::size_t p = 0; p < Targets[i].size(); ++p) {
      const CBuffer<CVector3<float>>& kept = Targets[i][p];
      CPointer<CMorphData> target = m->GetMorphTarget(p);
      if (kept.IsEmpty() || !target) continue;
      std::vector<CVector3<float>> own;
      QV_TRY(MeshPositionsFromWorld(*mesh, std::vector<CVector3<float>>(kept.begin(), kept.end()), own));
      if (own.size() != data->XYZ.GetCount()) return QV_E_BAD_DATA;
      CBuffer<CVector3<float>> offsets;
      QV_TRY(offsets.Assign(own.size(), nullptr));
      for (std::size_t v = 0; v < own.size(); ++v) offsets[v] = own[v] - data->XYZ[v];
      QV_TRY(target->SetVertexOffsets(offsets));
      QV_TRY(target->Lock());
    }
  }
  Mesh = nullptr;
  Morphers = {};
  Targets = {};
  return QV_OK;
}

// ---------------------------------------------------------------- rebake

Result RebakeToBindPose(CNode* root, const std::map<WString, std::int32_t>& hikMap,
                        const LocalTransformCallback& callback) {
  if (!root) return QV_E_BAD_DATA;
  struct FinalUpdate {
    CNode* Root;
    ~FinalUpdate() { (void)UpdateAt(Root, 0); }
  } finalUpdate{root};

  const std::vector<CTriMesh*> meshes = TriMeshesUnder(root);
  std::vector<CMorphWorldKeeper> keepers(meshes.size());
  for (std::size_t i = 0; i < meshes.size(); ++i) QV_TRY(keepers[i].Keep(*meshes[i]));

  CNode* boneRoot = FindBoneRoot(root);
  if (!boneRoot) return QV_NOTHING;
  std::vector<CKeyframeInterface*> layers;
  for (CKeyframeInterface* k : KeyframeControlsOf(boneRoot))
    if (std::find(layers.begin(), layers.end(), k) == layers.end()) layers.push_back(k);
  std::vector<CNode*> skeleton;
  CollectSubtreeNodes(boneRoot, skeleton);

  RebakeMarkers markers;
  QV_TRY(markers.Add(root, boneRoot, skeleton, layers));
  QV_TRY(UpdateAt(root, 0));

  std::map<CTriMesh*, std::vector<CVector3<float>>> saved;
  for (CTriMesh* mesh : meshes) {
    QV_TRY(RefreshWorldVertices(*mesh));
    saved[mesh] = WorldVerticesOf(*mesh);
  }

  // The old poses: per layer, per key time, every node's world matrix.
  using Pose = std::map<CNode*, CMatrix4<float>>;
  std::vector<std::map<QVTime, Pose>> poses(layers.size());
  auto record = [&](std::size_t i, QVTime t) {
    Pose& pose = poses[i][t];
    for (CNode* node : skeleton) pose[node] = node->WorldMatrix;
  };
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const WString name = layers[i]->GetName();
    ActivateKeyframeControlsNamed(skeleton, &name);
    const std::uint64_t keys = layers[i]->GetKeyCount();
    if (keys == 0) {
      QV_TRY(UpdateAt(root, 0));
      record(i, 0);
    }
    for (std::uint64_t k = 0; k < keys; ++k) {
      QVTime t = 0;
      QV_TRY(layers[i]->GetKeyTime(k, t));
      QV_TRY(UpdateAt(root, t));
      record(i, t);
    }
  }

  // The head and everything outside its subtree stop inheriting scale.
  CSpatial* head = nullptr;
  for (const auto& [name, id] : hikMap)
    if (id == 15) {
      head = ObjectCast<CSpatial>(FindNodeByName(root, name));
      break;
    }
  std::vector<CNode*> bones;
  NodesOfOwnKind(boneRoot, boneRoot->CustomID, bones);
  for (CNode* bone : bones)
    if (bone != boneRoot && (bone == head || !head || !InSubtree(bone, head))) bone->Inherited = kNoInheritedScale;

  // The keys, parent before child: each layer's controls play while its
  // keys are written, so that a child is solved against its parent's new
  // pose at the same time.
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const WString name = layers[i]->GetName();
    ActivateKeyframeControlsNamed(skeleton, &name);
    for (const auto& [t, pose] : poses[i])
      for (CNode* bone : bones) {
        if (CKeyframeInterface* k = FindSingleKeyframeControl(bone, name)) {
          CTransform<float> local = CTransform<float>::Identity();
          QV_TRY(callback(*bone, pose.at(bone), local));
          for (std::uint64_t index = 0; index < k->GetKeyCount(); ++index) {
            QVTime keyTime = 0;
            QV_TRY(k->GetKeyTime(index, keyTime));
            if (keyTime != t) continue;
            QV_TRY(k->SetKeyTransform(index, local));
            break;
          }
        }
        QV_TRY(bone->UpdateRts(t));
      }
  }
  ActivateKeyframeControlsNamed(skeleton, nullptr);
  QV_TRY(ApplyBasicKeysToBasis(skeleton));
  QV_TRY(RefreshIkTPose(root));
  QV_TRY(UpdateAt(root, 0));
  for (auto& [mesh, world] : saved) QV_TRY(RebindMesh(*mesh, world, callback));
  QV_TRY(markers.Remove(skeleton));
  QV_TRY(UpdateAt(root, 0));
  for (CTriMesh* mesh : meshes) QV_TRY(RefreshWorldVertices(*mesh));
  for (CMorphWorldKeeper& keeper : keepers) QV_TRY(keeper.Restore(nullptr));
  return QV_OK;
}

}  // namespace QV::Convert
