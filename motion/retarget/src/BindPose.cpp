/*
 * Puts a character's bones temporarily into a neutral bind pose by adding a named key control to
 * each posed bone, and takes it off again. Apply reads the bones' current local transforms, has
 * ComputeNeutralBindPose turn them into target poses, adds the controls, switches the solver
 * control off and updates the world; Remove undoes this, and the scope's destructor calls it
 * unless told to keep the pose. The control's name on the bone root is the shared mark that a pose
 * is already in place. ResetBoneInheritance stands apart: it rewrites the bases for new
 * inheritance flags.
 */
#include "qv/retarget/BindPose.h"

#include <algorithm>
#include <set>
#include <vector>

#include "qv/character/AvatarProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSControl.h"
#include "qv/control/ShareControl.h"
#include "qv/foundation/Quaternion.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/FreezeScope.h"
#include "qv/scene/Geometry.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

constexpr std::uint32_t kNewestCharacterType = 0x01000400u;
constexpr std::uint32_t kInheritEverything = 448;

// Keeps the modified flags of an object's control chain across an edit.
class CChainFlagsKept {
 public:
  explicit CChainFlagsKept(const CBase* object) : Object(object) { CaptureModifiedFlags(Object, Flags); }
  ~CChainFlagsKept() { RestoreModifiedFlags(Object, Flags); }
  CChainFlagsKept(const CChainFlagsKept&) = delete;
  CChainFlagsKept& operator=(const CChainFlagsKept&) = delete;

 private:
  const CBase* Object;
  ModifiedFlags Flags;
};

// Matches the exact class and the name, so a control of a derived class or a user's key control is
// passed over.
CKeyframeControl* BindPoseControl(const CNode* node) {
  for (CControl* c = node->GetControl(); c != nullptr; c = c->GetNextControl())
    if (&c->GetRtti() == &CKeyframeControl::Rtti() && c->NameRef() == kBindPoseControlName)
      return static_cast<CKeyframeControl*>(c);
  return nullptr;
}

CControl* FirstSolverControl(CNode* character) {
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &rtti::CIKSolverControl;
  filter.Derived = true;
  character->CollectObjects(found, filter);
  return found.empty() ? nullptr : static_cast<CControl*>(found.front());
}

// The force flag goes back to its earlier value before the result is looked at, so a failed update
// doesn't leave it raised.
Result UpdateWithGeometry(CNode* character) {
  const bool was = CGeometry::RaiseForceGeometryUpdate();
  const Result r = character->UpdateWorld(0, 0, 0.0f, true, 0);
  CGeometry::RestoreForceGeometryUpdate(was);
  return Failed(r) ? r : QV_OK;
}

}  // namespace

Result ComputeNeutralBindPose(CNode* character, const BoneTransforms& currentLocal, BoneTransforms& bindPose) {
  if (character == nullptr) return QV_E_INVALID_ARG;
  if (character->GetCustomIdType() != kNewestCharacterType) return QV_NOTHING;
  CAvatarProfile* profile = nullptr;
  if (Failed(GetAvatarProfileOf(character, profile)) || profile == nullptr) return QV_E_BAD_DATA;
  const std::map<WString, CMatrix4<float>>& bind = CAvatarProfile::GetNeutralBindPose(profile->Generation);
  const std::map<WString, CTransform<float>>& basis = CAvatarProfile::GetNeutralBasis(profile->Generation);
  for (const auto& [name, matrix] : bind) {
    CTransform<float> pose = CTransform<float>::Identity();
    (void)CTransform<float>::FromMatrix(pose, matrix);
    const auto b = basis.find(name);
    CQuaternion<float> q = CQuaternion<float>::Identity();
    // The neutral pose is taken relative to the neutral basis and applied on top of the current
    // rotation: current x inverse(basis) x pose. A bone whose current rotation equals the neutral
    // basis thus ends exactly at the pose rotation. Without a basis entry the inverse stays
    // identity and the full pose rotation is applied.
    if (b != basis.end()) CQuaternion<float>::Inverse(q, b->second.Rotate);
    q *= pose.Rotate;
    const auto c = currentLocal.find(name);
    // Translation and scale stay those of the character's own bone; only the rotation changes
    // below.
    CTransform<float> out = c != currentLocal.end() ? c->second : CTransform<float>::Identity();
    out.Rotate *= q;
    bindPose[name] = out;
  }
  return QV_OK;
}

CBindPoseMakerScope::~CBindPoseMakerScope() {
  if (!KeepAfterScope) (void)Remove(true);
}

Result CBindPoseMakerScope::PosedBones(std::vector<CNode*>& out) const {
  CNode* boneRoot = FindBoneRoot(Character);
  if (boneRoot == nullptr) return QV_E_BAD_DATA;
  CollectObjectNodes(boneRoot, out);
  if (!ExcludeHeadSubtree) return QV_OK;
  CNode* head = GetCatalogHikBoneNode(Character, 15);
  if (head == nullptr) return QV_E_BAD_DATA;
  std::vector<CNode*> below;
  CollectObjectNodes(head, below);
  // The first collected node is the head itself, which stays posed; only the nodes below it are
  // dropped.
  const std::set<CNode*> drop(below.begin() + 1, below.end());
  out.erase(std::remove_if(out.begin(), out.end(), [&](CNode* n) { return drop.count(n) != 0; }), out.end());
  return QV_OK;
}

Result CBindPoseMakerScope::Apply() {
  if (Character == nullptr) return QV_E_FAIL;
  if (Character->GetCustomIdType() != kNewestCharacterType) return QV_NOTHING;
  CNode* boneRoot = FindBoneRoot(Character);
  if (boneRoot == nullptr) return QV_E_BAD_DATA;
  // A scope that finds the pose in place adds nothing, and its Remove does nothing, so the pose
  // stays until the scope that placed it ends.
  if (BindPoseControl(boneRoot) != nullptr) {
    AlreadyApplied = true;
    return QV_NOTHING;
  }
  BoneTransforms current;
  {
    // The inner block ends this scope once the local transforms are copied, before any control is
    // added.
    CDisableHikEmptyControlScope frozen(Character, false, false, false);
    std::vector<CNode*> bones;
    CollectObjectNodes(boneRoot, bones);
    for (CNode* bone : bones)
      if (bone != boneRoot) current[bone->NameRef()] = bone->Local;
  }
  BoneTransforms bindPose;
  QV_TRY(ComputeNeutralBindPose(Character, current, bindPose));
  bindPose[boneRoot->NameRef()] = CTransform<float>::Identity();
  std::vector<CNode*> bones;
  QV_TRY(PosedBones(bones));
  // Set before the first control is added, so that Remove also cleans up after a failure partway
  // through the loop.
  Placed = true;
  for (CNode* bone : bones) {
    // The bone root gets its control even beside a share control, because later Apply calls look
    // for the mark there.
    if (bone != boneRoot && FindControlOfKind(bone, rtti::CShareControl) != nullptr) continue;
    const auto pose = bindPose.find(bone->NameRef());
    if (pose == bindPose.end()) continue;
    CChainFlagsKept kept(bone);
    CPointer<CBase> made;
    if (Failed(CKeyframeControl::CreateInstance(made)) || made.Get() == nullptr) return QV_E_OUT_OF_MEMORY;
    CPointer<CKeyframeControl> control(static_cast<CKeyframeControl*>(made.Get()));
    control->SetName(kBindPoseControlName);
    control->SlaveMode = SM_DEFAULT_BASIS;
    QV_TRY(control->SetKeyAt(0, pose->second, TT_NONE, 50.0f));
    QV_TRY(bone->AddControl(control.Get()));
  }
  if ((Solver = FirstSolverControl(Character)) != nullptr) {
    SavedSolverActive = Solver->Active;
    Solver->Active = false;
  }
  if (!SkipMorphs) QV_TRY(AddDisableMorphControls(Character, true, kFreezeControlName));
  return UpdateWithGeometry(Character);
}

Result CBindPoseMakerScope::Remove(bool updateWorld) {
  if (AlreadyApplied || !Placed || Character == nullptr) return QV_NOTHING;
  std::vector<CNode*> bones;
  // Collects the bones anew, so ExcludeHeadSubtree must hold the value it had in Apply, or
  // controls could stay behind.
  QV_TRY(PosedBones(bones));
  for (CNode* bone : bones) {
    CKeyframeControl* control = BindPoseControl(bone);
    if (control == nullptr) continue;
    CChainFlagsKept kept(bone);
    // Keeps the control alive while it is unlinked from the bone.
    CPointer<CControl> hold(control);
    QV_TRY(bone->RemoveControl(control));
  }
  if (Solver != nullptr) {
    Solver->Active = SavedSolverActive;
    Solver->SetModified(true);
  }
  Placed = false;
  if (!SkipMorphs) QV_TRY(RemoveDisableMorphControls(Character, true, kFreezeControlName));
  return updateWorld ? UpdateWithGeometry(Character) : QV_OK;
}

Result ResetBoneInheritance(CNode* character) {
  if (character == nullptr) return QV_E_FAIL;
  switch (character->GetCustomIdType()) {
    case 0x01000100u:
    case 0x01000200u:
    case 0x01000300u:
    case 0x01000400u:
      break;
    default:
      return QV_E_FAIL;
  }
  CNode* boneRoot = FindBoneRoot(character);
  if (boneRoot == nullptr) return QV_E_BAD_DATA;
  QV_TRY(boneRoot->UpdateWorld(0, 0, 0.0f, true, 0));
  std::vector<CNode*> bones;
  CollectObjectNodes(boneRoot, bones);
  std::set<CNode*> headSubtree;
  // Without a head the set stays empty and every bone gets the new flags.
  if (CNode* head = GetCatalogHikBoneNode(character, 15)) {
    std::vector<CNode*> below;
    CollectObjectNodes(head, below);
    headSubtree.insert(below.begin() + 1, below.end());
  }
  // All world matrices are copied before any flag or basis changes; each new basis is derived from
  // its bone's copy, so the bones can keep their place in the world. Bones below the head are
  // recomputed too, with their old flags.
  std::vector<CMatrix4<float>> world;
  world.reserve(bones.size());
  for (CNode* bone : bones) world.push_back(bone->WorldMatrix);
  for (CNode* bone : bones)
    if (headSubtree.count(bone) == 0) bone->Inherited = kInheritEverything;
  for (std::size_t i = 0; i < bones.size(); ++i) {
    CNode* bone = bones[i];
    CMatrix4<float> local = world[i];
    RemoveParentWorld(local, bone->GetParent(), bone->Inherited);
    CTransform<float> t = CTransform<float>::Identity();
    QV_TRY(CTransform<float>::FromMatrix(t, local));
    bone->Basis = t;
    bone->SetModified(true);
    bone->Local = t;
  }
  return QV_OK;
}

}  // namespace QV
