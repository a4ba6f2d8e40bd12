// Sampling of the older motion layout before stage 1 rebuilds the channels:
// the time range a character's motion covers, the controls that would
// falsify the sampling switched off for its length, every motion bone's
// transforms per frame, and the meshes' world-space vertices at the zero
// time.
#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <set>

#include "StepSupport.h"
#include "qv/character/AvatarProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/object/Helpers.h"
#include "qv/physics/SoftBodyClipControl.h"
#include "qv/scene/Node.h"
#include "qv/scene/SubtreeQueries.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

constexpr QVTime kOpen = 0x3FFFFFFF;

float Rate(float fps) { return fps > 0.0f ? fps : 60.0f; }

std::int32_t FrameOf(QVTime t, float fps) {
  return static_cast<std::int32_t>(std::floor(static_cast<float>(t) * fps / 6000.0f));
}

QVTime TimeOf(std::int32_t frame, float fps) {
  return static_cast<QVTime>(std::lround(static_cast<double>(frame) * 6000.0 / fps));
}

// A clip end rounded up to a whole frame.
QVTime CeilToFrame(QVTime end, float fps) {
  if (end >= kOpen) return end;
  return TimeOf(static_cast<std::int32_t>(std::ceil(static_cast<float>(end) * fps / 6000.0f)), fps);
}

template <class T>
T* NamedControl(CNode* node, const WString& name) {
  for (CChainedControl* c = node->GetControl(); c; c = c->GetNextControl())
    if (c->IsKindOf(T::Rtti()) && c->NameRef() == name) return static_cast<T*>(c);
  return nullptr;
}

template <class T>
T* FirstControl(CTelra* node) {
  for (CChainedControl* c = node ? node->GetControl() : nullptr; c; c = c->GetNextControl())
    if (c->IsKindOf(T::Rtti())) return static_cast<T*>(c);
  return nullptr;
}

CNode* ChildNamed(CNode* node, const WString& name) {
  CSpatial* child = node->FindChild(&name, &rtti::CNode, false, false);
  return child ? static_cast<CNode*>(child) : nullptr;
}

// The Active bytes the sampling switches off, written back on every way out.
struct CControlStateGuard {
  std::map<CControl*, bool> Saved;
  void SwitchOff(CControl* c) {
    if (!c) return;
    Saved.emplace(c, c->Active);
    c->Active = false;
  }
  ~CControlStateGuard() {
    for (auto& [control, active] : Saved) control->Active = active;
  }
};

struct CSamplingRun {
  explicit CSamplingRun(KernelLoadMaps& cache) : Cache(cache) {}
  KernelLoadMaps& Cache;
  CControlStateGuard Guard;
  QVTime Start = kOpen;
  QVTime End = 0;
  float Fps = 60.0f;
};

// The head's look-at control first, then every other look-at control of the
// skeleton that does not hang below the head. A character without a head
// bone in its humanoid map, or a head without look-at control, has none of
// these to switch off.
Result CollectPathControls(CNode* node, std::set<CBase*>& out) {
  if (node == nullptr) return QV_NOTHING;
  return CollectObjectsOfClass(node, rtti::CPathControl, out);
}

Result CollectHeadLookAtControls(CNode* character, std::vector<CControl*>& out) {
  const std::uint32_t type = character->CustomID & 0xFFFFFF00u;
  if (type != 0x01000100u && type != 0x01000200u && type != 0x01000400u) return QV_NOTHING;
  CAvatarProfile* profile = nullptr;
  for (CCustomData* d = character->GetCustomData(); d && !profile; d = d->GetNext()) profile = ObjectCast<CAvatarProfile>(d);
  CNode* boneRoot = FindBoneRoot(character);
  if (!profile || !boneRoot) return QV_NOTHING;
  CNode* head = nullptr;
  for (const auto& [name, id] : profile->HikMap)
    if (id == 15) {
      ObjectFilter filter;
      filter.Rtti = &rtti::CNode;
      filter.Name = &name;
      head = ObjectCast<CNode>(boneRoot->FindObject(filter));
    }
  auto* headLookAt = FirstControl<CLookAtControl>(head);
  if (!headLookAt) return QV_NOTHING;
  out.push_back(headLookAt);
  std::vector<CBase*> all, belowHead;
  ObjectFilter derived;
  derived.Derived = true;
  CollectObjectsOfClass(boneRoot, rtti::CLookAtControl, all, false, derived);
  CollectObjectsOfClass(head, rtti::CLookAtControl, belowHead, false, derived);
  const std::set<CBase*> skip(belowHead.begin(), belowHead.end());
  for (CBase* b : all)
    if (!skip.count(b) && std::find(out.begin(), out.end(), b) == out.end()) out.push_back(static_cast<CControl*>(b));
  return QV_OK;
}

Result GatherCharacterSampleRange(CSamplingRun& run, CNode* character) {
  CNode* motionRoot = ChildNamed(character, u"QV_MotionRoot");
  CNode* owner = motionRoot ? motionRoot : FindMotionOwner(character);
  if (!owner) return QV_E_FAIL;
  auto* layer = NamedControl<CRTSLayerControl>(owner, u"RootChannelLayer");
  auto* base = layer ? ObjectCast<CKeyframeInterface>(layer->GetLayer(0)) : nullptr;
  if (!base) return QV_E_BAD_DATA;
  QVTime a = kOpen, b = 0;
  if (base->GetKeyCount() > 0) {
    QVTime first = 0, last = 0;
    QV_TRY(base->GetKeyTime(0, first));
    if (first < 0) QV_TRY(base->RemoveKey(first));
    if (base->GetKeyCount() > 0) {
      QV_TRY(base->GetKeyTime(0, a));
      QV_TRY(base->GetKeyTime(base->GetKeyCount() - 1, last));
      b = last;
    }
  }
  run.Start = std::min(run.Start, a);
  run.End = std::max(run.End, b);
  // The retarget data of older characters is not carried by this engine.
  if (motionRoot) {
    auto* link = NamedControl<CRTSClipControl>(motionRoot, u"LinkChannel");
    if (!link) return QV_E_BAD_DATA;
    run.Guard.SwitchOff(link);
  }
  // Look-at and path controls hold still while the old layout plays; both
  // lists are complete before any control is switched off.
  std::vector<CControl*> lookAts;
  QV_TRY(CollectHeadLookAtControls(character, lookAts));
  std::set<CBase*> paths;
  QV_TRY(CollectPathControls(character, paths));
  for (CControl* c : lookAts) run.Guard.SwitchOff(c);
  for (CBase* c : paths) run.Guard.SwitchOff(static_cast<CControl*>(c));
  std::vector<CNode*> bones;
  QV_TRY(CollectBoneNodes(character, bones));
  if (motionRoot) {
    std::vector<CNode*> motionNodes;
    QV_TRY(CollectMotionNodes(motionRoot, motionNodes));
    if (CNode* extended = ChildNamed(character, u"QV_ExtendedRoot")) QV_TRY(CollectMotionNodes(extended, motionNodes));
    for (CNode* n : motionNodes) {
      CRTSControl* control = nullptr;
      QV_TRY(FindMotionLayerControl(n, control));
      auto* clips = ObjectCast<CRTSClipControl>(control);
      if (!clips) continue;
      CFrameClipData snap;
      snap.SnapToFrame = true;
      snap.FrameRate = run.Fps;
      for (std::size_t i = 0; i < clips->Keys.size(); ++i) {
        const QVTime start = clips->Keys[i].Time;
        const QVTime end = CeilToFrame(clips->GetClipEndTime(i, &snap), run.Fps);
        a = std::min(a, start);
        b = std::max(b, end);
        run.Start = std::min(run.Start, start);
        run.End = std::max(run.End, end);
      }
    }
  }
  try {
    for (CNode* bone : bones) run.Cache.BoneRows.emplace(bone, std::vector<BoneSampleRow>());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  if (b < a) a = b = 0;
  run.Cache.CharacterRanges[character] = TimeRange{a, b};
  return QV_OK;
}

// Every mesh that plays soft-body clips is sampled over its clips: from the
// first key to the latest clip end rounded up to a whole frame.
Result GatherSoftBodySampleRanges(CSamplingRun& run, CNode* root) {
  std::set<CBase*> meshes;
  QV_TRY(CollectTriMeshes(root, meshes));
  for (CBase* object : meshes) {
    auto* mesh = ObjectCast<CTriMesh>(object);
    auto* clips = mesh ? FirstControl<CPhysicsSoftClipControl>(mesh) : nullptr;
    if (!clips) continue;
    QVTime a = kOpen, b = 0;
    for (std::size_t i = 0; i < clips->Keys.size(); ++i) {
      a = std::min(a, clips->Keys[i].Time);
      b = std::max(b, CeilToFrame(clips->GetClipEndTime(i), run.Fps));
    }
    run.Start = std::min(run.Start, a);
    run.End = std::max(run.End, b);
    if (b < a) a = b = 0;
    try {
      run.Cache.MeshFrames.emplace(mesh, std::vector<std::shared_ptr<VertexBuffer>>());
      run.Cache.SoftBodyRanges[mesh] = TimeRange{a, b};
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  return QV_OK;
}

// The world update of one frame, with no frame rate. Only the transforms
// are updated: the rows hold transforms, and the meshes' world vertices are
// brought up to date on their own; a data pass would evaluate the
// material channels into the materials while nothing is being played.
Result UpdateAt(CNode* root, QVTime t) { return root->UpdateWorld(t, 0, 0.0f, true, WU_NO_DATA_PASS); }

Result CopyWorldVertices(CTriMesh* mesh, std::vector<CVector3<float>>& out) {
  if (!mesh->IsWorldXYZUpdated()) mesh->UpdateWorldXYZ(false);
  const CBuffer<CVector3<float>>& world = mesh->WorldXYZ;
  try {
    out.assign(world.GetData(), world.GetData() + world.GetCount());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

}  // namespace

Result SnapshotMeshWorldVertices(CNode* root, MeshWorldSnapshot& snapshot) {
  if (!root) return QV_OK;
  const std::vector<CTriMesh*> meshes = TriMeshesUnder(root);
  // The transforms of the whole content, then each mesh's own chain (skin
  // and morphs) for its world vertices: a data pass over the whole content
  // would also evaluate the material and facial channels into values that
  // no file keeps.
  QV_TRY(UpdateAt(root, 0));
  QV_TRY(UpdateAt(root, 0));
  for (CTriMesh* mesh : meshes) {
    QV_TRY(mesh->EvaluateData(0));
    mesh->UpdateWorldXYZ(false);
    QV_TRY(CopyWorldVertices(mesh, snapshot.Vertices[mesh]));
  }
  return QV_OK;
}

Result RestoreMeshWorldVertices(CNode* node, MeshWorldSnapshot& snapshot) {
  if (!node) return QV_E_BAD_DATA;
  const std::vector<CTriMesh*> meshes = TriMeshesUnder(node);
  QV_TRY(node->UpdateWorld(0, 0, 0.0f, true, WU_NO_DATA_PASS));
  for (CTriMesh* mesh : meshes) {
    auto entry = snapshot.Vertices.find(mesh);
    if (entry == snapshot.Vertices.end()) continue;
    const std::vector<CVector3<float>>& world = entry->second;
    QV_TRY(mesh->WorldXYZ.Assign(world.size(), world.data()));
    QV_TRY(ApplyWorldVerticesToMesh(*mesh));
  }
  return QV_OK;
}

Result SampleLegacyCharacterMotion(CNode* root, KernelLoadMaps& cache, MeshWorldSnapshot& snapshot, float fps) {
  if (!root) return QV_E_BAD_DATA;
  CSamplingRun run(cache);
  run.Fps = Rate(fps);
  if (CNode* manRoot = ChildNamed(root, u"ManRoot")) {
    for (std::size_t i = 0; i < manRoot->GetChildCount(); ++i) {
      const CSpatial* child = manRoot->GetChild(i);
      if (!child || !child->IsKindOf(rtti::CNode)) return QV_E_BAD_DATA;
    }
    for (std::size_t i = 0; i < manRoot->GetChildCount(); ++i)
      QV_TRY(GatherCharacterSampleRange(run, static_cast<CNode*>(manRoot->GetChild(i))));
  } else {
    if (root->GetCustomIdCategory() != 0x01000000u) return QV_E_INVALID_ARG;
    QV_TRY(GatherCharacterSampleRange(run, root));
  }
  QV_TRY(SnapshotMeshWorldVertices(root, snapshot));
  QV_TRY(GatherSoftBodySampleRanges(run, root));
  if (run.End < run.Start) run.Start = run.End = 0;
  cache.StartTime = run.Start;
  cache.EndTime = run.End;
  // Rows are kept from the zero time on; a range reaching before it starts
  // at frame 0.
  const std::int32_t f0 = std::max(FrameOf(run.Start, run.Fps), 0);
  const std::int32_t f1 = std::max(FrameOf(run.End, run.Fps), 0);
  try {
    for (auto& [bone, rows] : cache.BoneRows) rows.assign(static_cast<std::size_t>(f1) + 1, BoneSampleRow{});
    for (auto& [mesh, frames] : cache.MeshFrames) {
      frames.assign(static_cast<std::size_t>(f1) + 1, nullptr);
      for (std::int32_t k = f0; k <= f1; ++k) frames[static_cast<std::size_t>(k)] = std::make_shared<VertexBuffer>();
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  if (cache.BoneRows.empty() && cache.MeshFrames.empty()) return QV_OK;
  for (std::int32_t k = f0; k <= f1; ++k) {
    const QVTime t = TimeOf(k, run.Fps);
    QV_TRY(UpdateAt(root, t));
    if (k == f0) QV_TRY(UpdateAt(root, t));
    for (auto& [bone, rows] : cache.BoneRows) {
      BoneSampleRow& row = rows[static_cast<std::size_t>(k)];
      row.WorldMatrix = bone->WorldMatrix;
      row.WorldRotate = bone->WorldRotate;
      row.Local = bone->Local;
    }
    // The soft-body meshes play their clips in their own data pass.
    for (auto& [mesh, frames] : cache.MeshFrames) {
      QV_TRY(mesh->EvaluateData(t));
      if (!mesh->IsWorldXYZUpdated()) mesh->UpdateWorldXYZ(false);
      QV_TRY(frames[static_cast<std::size_t>(k)]->Assign(mesh->WorldXYZ.GetCount(), mesh->WorldXYZ.GetData()));
    }
  }
  return QV_OK;
}

}  // namespace QV::Convert
