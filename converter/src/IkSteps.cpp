// The IK side of the conversion: the solver node's lookups and bone list,
// the reference controls that point back to it, the reach channels of the
// IK manager, the T-pose refresh from the current skeleton and the
// grounding of a character at the origin.
#include <algorithm>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "MotionLayout.h"
#include "StepSupport.h"
#include "qv/character/CharacterData.h"
#include "qv/charcreate/ClothFittingData.h"
#include "qv/control/DataControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/OffsetControls.h"
#include "qv/control/RTSControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/ShareControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/ik/IkMan.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/ik/ReachControls.h"
#include "qv/ik/RetargetControls.h"
#include "qv/object/Helpers.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/SubtreeQueries.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

const WString kSolverNodeName = u"IKSolverDummy";
const WString kBoneRootName = u"QV_BoneRoot";

constexpr std::uint32_t kFootBottomToAnkle = 30;
constexpr std::uint32_t kHipsTOffsetZ = 48;

CNode* SolverNode(const CNode* root) { return DirectChildNode(root, kSolverNodeName); }

// The manager of the solver below a character that has a bone root and a
// solver node with its control; null otherwise.
CIkMan* SolverIkMan(CNode* root) {
  if (!DirectChildNode(root, kBoneRootName)) return nullptr;
  CIKSolverControl* solver = FindIKSolverControl(root);
  return solver ? solver->GetIkMan() : nullptr;
}

struct ReachRow {
  const char16_t* Name;
  std::int32_t Effector;
};

constexpr ReachRow kBodyReach[] = {
    {u"ReachChannelLeftHand", 3}, {u"ReachChannelRightHand", 4}, {u"ReachChannelLeftFoot", 1},
    {u"ReachChannelRightFoot", 2}, {u"ReachChannelHip", 0},       {u"ReachChannelNeck", 10},
    {u"ReachChannelLeftToe", 11}, {u"ReachChannelRightToe", 12},
};
constexpr ReachRow kLimbReach[] = {
    {u"ReachChannelLeftKnee", 5},   {u"ReachChannelRightKnee", 6}, {u"ReachChannelLeftElbow", 7},
    {u"ReachChannelRightElbow", 8}, {u"ReachChannelHead", 15},
};

Result AddReachOffsets(CIkMan& manager, const ReachRow& row) {
  CPointer<CReachOffsetsControl> control;
  QV_TRY(CreateReachOffsetsControl(control, 3));
  control->SetHikEffectorId(row.Effector);
  control->SetName(row.Name);
  control->SetModified(true);
  return manager.AddControl(control.Get());
}

// What the grounding switches off or adds for its measurement, put back
// however the step ends.
class GroundingScope {
 public:
  explicit GroundingScope(CIKSolverControl& solver) : Solver(&solver), SolverActive(solver.Active) {
    solver.Active = false;
  }
  ~GroundingScope() {
    for (CRTSReferenceControl* reference : References) reference->Active = true;
    for (auto& [node, control] : BindPose) node->RemoveControl(control.Get());
    Solver->Active = SolverActive;
  }
  GroundingScope(const GroundingScope&) = delete;
  GroundingScope& operator=(const GroundingScope&) = delete;

  Result AddBindPoseControls(CNode* boneRoot) {
    std::vector<CNode*> nodes;
    NodesOfOwnKind(boneRoot, boneRoot->CustomID, nodes);
    for (CNode* node : nodes) {
      if (FindControlOfClass<CShareControl>(node) || BindPose.count(node)) continue;
      CPointer<CPureRtsControl> control(new (std::nothrow) CPureRtsControl);
      if (!control) return QV_E_OUT_OF_MEMORY;
      QV_TRY(node->AddControl(control.Get()));
      BindPose.emplace(node, control);
    }
    return QV_OK;
  }
  void SwitchOffReferences(CNode* root) {
    References = CollectDistinct<CRTSReferenceControl>(*root);
    for (CRTSReferenceControl* reference : References) reference->Active = false;
  }

 private:
  CPointer<CIKSolverControl> Solver;
  bool SolverActive;
  std::map<CNode*, CPointer<CPureRtsControl>> BindPose;
  std::vector<CRTSReferenceControl*> References;
};

// Multiplies every float key of the curve by the factor.
void ScaleCurveKeys(CPluginRTSControl::Curve* curve, float factor) {
  const auto& keys = curve ? curve->GetCurve() : nullptr;
  if (!keys) return;
  for (std::uint32_t i = 0; i < keys->GetKeyCount(); ++i) {
    std::shared_ptr<ZT::RKey> key;
    if (ZT::ToResult(keys->GetKey(i, key)) != QV_OK || !key) continue;
    if (auto* value = dynamic_cast<ZT::RFloatKey*>(key.get())) keys->SetKeyValue(i, factor * value->Value);
  }
}

// The translation keys of the hips' one clip scaled by the bone root's
// former scale.
Result BakeBoneRootScaleIntoHips(CNode* hips, const CVector3<float>& scale) {
  auto* clips = FindNamedControl<CMotionClipControl>(hips, u"MotionChannel", true);
  if (!clips || clips->Keys.size() != 1 || clips->Layers.empty()) return QV_E_BAD_DATA;
  auto* clip = ObjectCast<CRTSLayerControl>(clips->Layers[0].Get());
  if (!clip || clip->GetRtti().ClassId != rtti::CRTSLayerControl.ClassId || clip->GetLayerCount() != 2)
    return QV_E_BAD_DATA;
  auto* motion = ObjectCast<CPluginRTSControl>(clip->GetLayer(1));
  if (!motion) return QV_E_BAD_DATA;
  CPluginRTSControl::Curve* curves[3] = {motion->GetChannelCurve(0), motion->GetChannelCurve(1),
                                         motion->GetChannelCurve(2)};
  if (!curves[0] || !curves[1] || !curves[2]) return QV_E_BAD_DATA;
  ScaleCurveKeys(curves[0], scale.x);
  ScaleCurveKeys(curves[1], scale.y);
  ScaleCurveKeys(curves[2], scale.z);
  return QV_OK;
}

// Moves the world positions of the cloth fitted to every accessory and
// garment below the root by d.
Result ShiftClothFitting(CNode* root, const CVector3<float>& d) {
  std::vector<CNode*> worn;
  QV_TRY(CollectTopNodesOfCategory(root, worn, true, 0x0F000000u));
  for (CNode* node : worn) {
    const std::vector<CTriMesh*> meshes = TriMeshesUnder(node);
    if (meshes.empty()) return QV_E_BAD_DATA;
    auto* fitting = OwnCustomData<CClothFittingData>(meshes.front());
    if (!fitting) continue;
    CBuffer<CVector3<float>> world = fitting->OriginalWorldNormalBuffer;
    for (std::size_t i = 0; i < world.GetCount(); ++i) world[i] = world[i] + d;
    QV_TRY(fitting->SetOriginalBuffers(fitting->OriginalLocalXyzBuffer, world));
  }
  return QV_OK;
}

}  // namespace

CIKSolverControl* FindIKSolverControl(CNode* node) {
  CNode* solverNode = SolverNode(node);
  return solverNode ? FindControlOfClass<CIKSolverControl>(solverNode) : nullptr;
}

Result CollectIKBoneNodes(CNode* root, const CIkMan* manager, std::vector<CNode*>& out) {
  CNode* boneRoot = DirectChildNode(root, kBoneRootName);
  if (!boneRoot || !manager) return QV_E_BAD_DATA;
  std::set<const CSpatial*> keep;
  for (CNode* bone : manager->GetBones()) {
    if (!bone) continue;
    keep.insert(bone);
    std::vector<const CSpatial*> between;
    for (const CSpatial* up = bone->GetParent(); up; up = up->GetParent()) {
      if (manager->GetHikIdOfBone(up) != -1) {
        keep.insert(between.begin(), between.end());
        break;
      }
      between.push_back(up);
    }
  }
  std::vector<CNode*> nodes;
  NodesOfOwnKind(boneRoot, boneRoot->CustomID, nodes);
  for (CNode* node : nodes)
    if (keep.count(node)) out.push_back(node);
  return QV_OK;
}

Result RefreshIKSolverBones(CNode* root) {
  CIKSolverControl* solver = FindIKSolverControl(root);
  if (!solver || !DirectChildNode(root, kBoneRootName)) return QV_E_BAD_DATA;
  std::vector<CNode*> bones;
  QV_TRY(CollectIKBoneNodes(root, solver->GetIkMan(), bones));
  solver->SetBoneNodes(bones);
  return QV_OK;
}

Result AddRtsReferenceControls(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (!CollectDistinct<CRTSReferenceControl>(*root).empty()) return QV_NOTHING;
  RefreshIKSolverBones(root);  // its answer does not matter here
  CNode* solverNode = SolverNode(root);
  CIKSolverControl* solver = FindIKSolverControl(root);
  if (!solver) return QV_E_BAD_DATA;
  for (CNode* bone : solver->GetBoneNodes()) {
    if (FindControlOfClass<CRTSReferenceControl>(bone)) continue;
    CPointer<CRTSReferenceControl> reference(new (std::nothrow) CRTSReferenceControl);
    if (!reference) return QV_E_OUT_OF_MEMORY;
    reference->SetName(u"RtsReferenceControl");
    reference->ReferenceNode = solverNode;
    reference->SetModified(true);
    QV_TRY(bone->AddControl(reference.Get()));
  }
  return QV_OK;
}

Result CreateReachChannels(CNode* root) {
  CIkMan* manager = SolverIkMan(root);
  if (!manager) return QV_E_BAD_DATA;
  for (CChainedControl* c = manager->GetControl(); c; c = c->GetNextControl())
    if (c->GetRtti().ClassId == rtti::CReachOffsetsControl.ClassId) return QV_NOTHING;
  for (const ReachRow& row : kBodyReach) QV_TRY(AddReachOffsets(*manager, row));
  return QV_OK;
}

Result CreateLimbReachChannels(CNode* root) {
  CIkMan* manager = SolverIkMan(root);
  if (!manager) return QV_E_BAD_DATA;
  if (!FindNamedControl<CReachClipControl>(manager, u"ReachChannelHead", true)) {
    for (const ReachRow& row : kLimbReach) {
      CPointer<CReachClipControl> clip = CreateReachClipControl(row.Effector, row.Name);
      if (!clip) return QV_E_OUT_OF_MEMORY;
      if (CControl* first = manager->GetControl())
        QV_TRY(manager->InsertControlBefore(first, clip.Get()));
      else
        QV_TRY(manager->AddControl(clip.Get()));
    }
  }
  if (FindNamedControl<CReachOffsetsControl>(manager, u"ReachChannelHead", true)) return QV_OK;
  for (const ReachRow& row : kLimbReach) QV_TRY(AddReachOffsets(*manager, row));
  return QV_OK;
}

Result SetReachOffsetChannelMasks(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  std::vector<CBase*> found;
  root->CollectObjectsIf(found, root->CustomID, ObjectFilter{nullptr, nullptr, &rtti::CReachOffsetsControl, false});
  std::set<CBase*> seen;
  for (CBase* object : found)
    if (seen.insert(object).second) static_cast<CReachOffsetsControl*>(object)->OffsetFlag = OFFSET_TRANSLATE | OFFSET_ROTATE;
  return QV_OK;
}

Result RefreshIkTPose(CNode* root) {
  CNode* boneRoot = FindBoneRoot(root);
  if (!boneRoot) return QV_E_BAD_DATA;
  CIkMan* manager = CharacterIkMan(root);
  if (!manager) return QV_E_BAD_DATA;
  std::map<CNode*, CNode*> map;
  CPointer<CNode> clone;
  QV_TRY(boneRoot->CloneSubtree(map, clone, nullptr));
  if (!clone) return QV_E_OUT_OF_MEMORY;
  std::map<WString, CNode*> byName;
  for (CNode* node : CollectDistinct<CNode>(*clone, true)) {
    CPointer<CPureRtsControl> pose(new (std::nothrow) CPureRtsControl);
    if (!pose) return QV_E_OUT_OF_MEMORY;
    QV_TRY(node->AddControl(pose.Get()));
    byName.emplace(node->NameRef(), node);
  }
  QV_TRY(clone->UpdateWorld(0, 0, 0.0f, true, 0));
  std::vector<CMatrix4<float>> poses;
  for (CNode* bone : manager->GetBones()) {
    auto it = bone ? byName.find(bone->NameRef()) : byName.end();
    if (it == byName.end()) return QV_E_BAD_DATA;  // the skeleton lost a bone of the table
    CMatrix4<float> m(it->second->WorldRotate);
    m.SetTranslation(it->second->WorldMatrix.GetTranslation());
    poses.push_back(m);
  }
  const std::vector<CNode*> bones = manager->GetBones();
  const std::vector<std::int32_t> ids = manager->GetHikIds();
  QV_TRY(manager->SetBoneInfo(bones, ids, poses));
  manager->ReleaseSolverCharacter();
  return manager->CreateSolverCharacter();
}

Result ResetHipsTOffsetZ(CNode* root) {
  CIkMan* manager = root ? CharacterIkMan(root) : nullptr;
  if (!manager) return QV_E_BAD_DATA;
  manager->SetProperty(kHipsTOffsetZ, 0.0f);
  return QV_OK;
}

Result EnableAnkleCompensation(CNode* root) {
  CIkMan* manager = root ? CharacterIkMan(root) : nullptr;
  if (!manager) return QV_E_BAD_DATA;
  manager->SetAnkleHeightCompensationMode(1);
  manager->SetAnkleProximityCompensationMode(1);
  return QV_OK;
}

Result DisableBodyLookAtControls(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  const std::uint32_t type = root->CustomID & 0xFFFFFF00u;
  if (type != 0x01000100u && type != 0x01000200u && type != 0x01000400u) return QV_NOTHING;
  CIkMan* manager = CharacterIkMan(root);
  CNode* head = manager ? manager->GetBoneByHikId(15) : nullptr;
  if (!head) return QV_E_BAD_DATA;
  auto* own = FindControlOfClass<CLookAtControl>(head);
  if (!own) return QV_E_FAIL;
  own->Active = false;
  CNode* boneRoot = DirectChildNode(root, kBoneRootName);
  if (!boneRoot) return QV_E_BAD_DATA;
  const ObjectFilter filter{nullptr, nullptr, &rtti::CLookAtControl, false};
  std::vector<CBase*> body, belowHead;
  boneRoot->CollectObjectsIf(body, boneRoot->CustomID, filter);
  head->CollectObjectsIf(belowHead, head->CustomID, filter);
  const std::set<CBase*> keep(belowHead.begin(), belowHead.end());
  for (CBase* control : body)
    if (!keep.count(control)) static_cast<CLookAtControl*>(control)->Active = false;
  return QV_OK;
}

Result GroundCharacterAtOrigin(CNode* root) {
  if (!root) return QV_E_INVALID_ARG;
  CNode* boneRoot = FindBoneRoot(root);
  if (!boneRoot) return QV_E_BAD_DATA;
  CIKSolverControl* solver = FindIKSolverControl(root);
  CIkMan* manager = CharacterIkMan(root);
  CNode* hips = manager ? manager->GetBoneByHikId(1) : nullptr;
  if (!solver || !hips) return QV_E_BAD_DATA;

  GroundingScope scope(*solver);
  QV_TRY(scope.AddBindPoseControls(boneRoot));
  scope.SwitchOffReferences(root);

  const CVector3<float> scale = boneRoot->Basis.Scale;
  CTransform<float> basis = boneRoot->Basis;
  basis.Scale = CVector3<float>(1.0f, 1.0f, 1.0f);
  boneRoot->SetBasis(basis);
  boneRoot->SetModified(true);
  QV_TRY(root->UpdateWorld(0, 0, 0.0f, true, WU_NO_DATA_PASS));

  const std::vector<CTriMesh*> meshes = TriMeshesUnder(root);
  if (meshes.empty()) return QV_NOTHING;
  float minZ = std::numeric_limits<float>::max();
  for (CTriMesh* mesh : meshes) {
    // Only the mesh's own data is evaluated (its positions and its skin),
    // so that nothing else of the character, its materials above all,
    // takes the bind pose's values.
    QV_TRY(mesh->EvaluateData(0));
    mesh->UpdateWorldXYZ(false);
    for (std::size_t i = 0; i < mesh->WorldXYZ.GetCount(); ++i) minZ = std::min(minZ, mesh->WorldXYZ[i].z);
  }
  // Meshes without positions give no lowest point; the hips keep their height.
  if (minZ == std::numeric_limits<float>::max()) minZ = 0.0f;

  CMatrix4<float> world = hips->WorldMatrix;
  const CVector3<float> was = world.GetTranslation();
  const CVector3<float> d(-was.x, -was.y, -minZ);
  world.SetTranslation(CVector3<float>(0.0f, 0.0f, was.z - minZ));
  RemoveParentWorld(world, hips->GetParent(), hips->Inherited);
  CTransform<float> hipsBasis;
  QV_TRY(CTransform<float>::FromMatrix(hipsBasis, world));
  hips->SetBasis(hipsBasis);
  hips->SetModified(true);
  QV_TRY(RefreshIkTPose(root));

  const bool scaled = std::abs(scale.x - 1.0f) >= 1e-5f || std::abs(scale.y - 1.0f) >= 1e-5f ||
                      std::abs(scale.z - 1.0f) >= 1e-5f;
  if (root->IsCustomIdType(0x01000400u) && scaled) QV_TRY(BakeBoneRootScaleIntoHips(hips, scale));

  auto* data = OwnCustomData<CCharacterData>(root);
  if (root->IsCustomIdType(0x01000200u) && data && data->CharRootName != hips->NameRef()) {
    CNode* foot = manager->GetBoneByHikId(4);
    if (!foot) return QV_E_BAD_DATA;
    manager->SetProperty(kFootBottomToAnkle, foot->WorldMatrix.GetTranslation().z - minZ);
    data->CharRootName = hips->NameRef();
  }
  if (root->IsCustomIdType(0x01000100u) || root->IsCustomIdType(0x01000400u)) {
    if (data) {
      data->OriginHipOffset = data->OriginHipOffset + d;
      data->SetModified(true);
    }
    QV_TRY(ShiftClothFitting(root, d));
  }
  return QV_OK;
}

}  // namespace QV::Convert
