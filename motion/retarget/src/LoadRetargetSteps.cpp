/*
 * Adjusts motions and moves their key controls around a retarget. One step shifts the hips' keys
 * by the difference in hip height, two others carry controls from the motion's tree, or from an
 * extended root, into the retargeted tree, and the last makes an IK record bound to the retargeted
 * bones. Nodes in different trees are paired by name. The moves take controls out of their source
 * nodes, so the source tree is changed by them and a second run finds those controls gone.
 */
#include "qv/retarget/LoadRetargetSteps.h"

#include <cmath>
#include <new>
#include <set>
#include <vector>

#include "qv/control/KeyframeControl.h"
#include "qv/ik/IkMan.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ChannelTree.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// The first node of the root's object (its CustomID) of class exactly
// CNode with the name.
CNode* FindNamedInObject(CNode& root, const WString& name) {
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Name = &name;
  std::vector<CBase*> found;
  root.CollectObjectsIf(found, root.CustomID, filter);
  for (CBase* b : found)
    if (&b->GetRtti() == &CNode::Rtti()) return static_cast<CNode*>(b);
  return nullptr;
}

// Finds either kind of key control, curve based or keyframe based, or null. Callers that edit keys
// must check the exact class first, because the two store their keys differently.
CKeyframeInterface* FirstKeyControl(CNode& node) {
  return static_cast<CKeyframeInterface*>(FindControlOfKind(&node, rtti::CKeyframeInterface));
}

template <class T>
T* FirstOfExactClass(CNode& node) {
  // Comparing the class records by address leaves out derived classes, which makes this stricter
  // than FirstKeyControl.
  for (CControl* c = node.GetControl(); c != nullptr; c = c->GetNextControl())
    if (&c->GetRtti() == &T::Rtti()) return static_cast<T*>(c);
  return nullptr;
}

bool Near(const CVector3<float>& a, const CVector3<float>& b) {
  // The tolerance applies to each axis by itself: 1.00005 against 1.0 is near, 1.001 is not. A NaN
  // on any axis counts as different.
  return std::fabs(a.x - b.x) <= 1e-4f && std::fabs(a.y - b.y) <= 1e-4f && std::fabs(a.z - b.z) <= 1e-4f;
}

// The inherit bits of translation, rotation and scale.
constexpr std::uint32_t kInheritsParent = 0x1C0;

// Takes a control out of one node and puts it in place of another node's
// control.
Result MoveControl(CNode& from, CControl* moving, CNode& to, CControl* replaced) {
  // This reference keeps the control alive while it belongs to neither node; removing it could
  // otherwise release the last one.
  CPointer<CControl> keep(moving);
  QV_TRY(from.RemoveControl(moving));
  QV_TRY(to.RemoveControl(replaced));
  return to.AddControl(moving);
}

}  // namespace

// Raises or lowers the motion's hips so that they fit the character, by editing the existing keys
// in place. Both sides need an IK solver, else there is nothing to do. Running it twice would add
// the offset twice, because the T poses it measures from do not change.
Result MatchHipHeight(CNode* motionCharacter, CNode* character) {
  CIkMan* motion = GetCharacterIkSolver(motionCharacter);
  CIkMan* own = GetCharacterIkSolver(character);
  if (motion == nullptr || own == nullptr) return QV_NOTHING;
  CNode* hips = motion->GetBoneByHikId(1);
  if (hips == nullptr) return QV_E_BAD_DATA;
  // The offset is the character's T-pose hip height minus the motion's: 100 against 90 gives 10,
  // so a key at height 88 becomes 98.
  const float b = own->GetTPoseByHikId(1).GetTranslation().z - motion->GetTPoseByHikId(1).GetTranslation().z;
  if (std::fabs(b) < 1e-5f) return QV_NOTHING;
  CKeyframeInterface* control = FirstKeyControl(*hips);
  if (control == nullptr) return QV_NOTHING;
  // The exact class picks how keys are edited. A key control of some other class passes through
  // both branches unchanged and the result is still QV_OK.
  if (auto* curves = ObjectCast<CPluginRTSControl>(control); curves != nullptr && &control->GetRtti() == &CPluginRTSControl::Rtti()) {
    // Channel 2 carries the height, matching the z component changed in the keyframe branch.
    CPluginRTSControl::Curve* holder = curves->GetChannelCurve(2);
    if (holder == nullptr || !holder->GetCurve()) return QV_OK;  // no height curve: nothing to move
    ZT::RFloatControl& curve = *holder->GetCurve();
    for (std::uint32_t i = 0; i < curve.GetKeyCount(); ++i) {
      std::shared_ptr<ZT::RKey> key;
      QV_TRY(ZT::ToResult(curve.GetKey(i, key)));
      auto* value = dynamic_cast<ZT::RFloatKey*>(key.get());
      if (value == nullptr) return QV_E_BAD_DATA;
      QV_TRY(ZT::ToResult(curve.SetKeyValue(i, value->Value + b)));
    }
    curves->SetModified(true);
  } else if (&control->GetRtti() == &CKeyframeControl::Rtti()) {
    for (std::uint64_t i = 0; i < control->GetKeyCount(); ++i) {
      // Keys are read as copies, so the changed transform has to be written back; rotation and
      // scale return as they were.
      CTransform<float> key;
      QV_TRY(control->GetKeyTransform(i, key));
      key.Translate.z += b;
      QV_TRY(control->SetKeyTransform(i, key));
    }
  }
  return QV_OK;
}

// Drops the source's translation and scale from a control that is about to drive a bone of the
// target, if the offsets along the two parent chains differ. The rotation keys stay. A missing
// bone or control means there is nothing to adjust.
Result KeepExtendBoneOffsets(CNode* sourceBone, CNode* targetBone, CKeyframeInterface* control) {
  if (sourceBone == nullptr || targetBone == nullptr) return QV_OK;
  CNode* targetRoot = FindBoneRoot(targetBone->GetObjectRoot(0xFFFFFFFFu));
  bool differs = false;
  // Both chains are climbed in step, starting at the bones themselves. The target's bone root is
  // not compared, and the walk ends when either chain runs out.
  for (CNode *s = sourceBone, *t = targetBone; s != nullptr && t != nullptr && t != targetRoot;
       s = ObjectCast<CNode>(s->GetParent()), t = ObjectCast<CNode>(t->GetParent())) {
    // This test comes before the inherit test, so a bone's own offsets are compared even if its
    // inherit bits would end the walk.
    if (!Near(s->Basis.Translate, t->Basis.Translate) || !Near(s->Basis.Scale, t->Basis.Scale)) {
      differs = true;
      break;
    }
    // Any one of the three bits is enough to stop here with the control unchanged; differences
    // further up are then not looked at.
    if (t->Inherited & kInheritsParent) return QV_OK;
  }
  if (!differs || control == nullptr) return QV_OK;
  if (&control->GetRtti() == &CPluginRTSControl::Rtti()) {
    auto* curves = static_cast<CPluginRTSControl*>(control);
    // Channels 3 to 5 are skipped and keep their keys, while the curves of the listed channels are
    // emptied but remain in the control.
    for (std::uint32_t channel : {0u, 1u, 2u, 6u, 7u, 8u}) {
      CPluginRTSControl::Curve* holder = curves->GetChannelCurve(channel);
      if (holder == nullptr || !holder->GetCurve()) continue;
      QV_TRY(ZT::ToResult(holder->GetCurve()->RemoveAllKeys()));
      holder->GetCurve()->Modified = 1;
    }
    curves->SetModified(true);
  } else if (&control->GetRtti() == &CKeyframeControl::Rtti()) {
    for (std::uint64_t i = 0; i < control->GetKeyCount(); ++i) {
      CTransform<float> key;
      QV_TRY(control->GetKeyTransform(i, key));
      // The target's own offset and scale become constant over the whole motion, leaving the key's
      // rotation as the moving part.
      key.Translate = targetBone->Basis.Translate;
      key.Scale = targetBone->Basis.Scale;
      QV_TRY(control->SetKeyTransform(i, key));
    }
  }
  return QV_OK;
}

// Gives the retargeted tree the motion's original controls for the character's extend bones. The
// character supplies the list of bones and their bases; the controls go from the motion's tree to
// the retargeted one. Bones that lack a counterpart or a control on either side are skipped
// without an error.
Result MoveExtendBoneControls(CNode* motionRoot, CNode* retargeted, CNode* character) {
  if (motionRoot == nullptr || retargeted == nullptr || character == nullptr) return QV_E_INVALID_ARG;
  CCharacterBoneCatalog catalog;
  QV_TRY(catalog.SetCharacter(character, false, false));
  if (character->IsCustomIdType(kCharacterType300) || !catalog.HasExtendBones()) return QV_NOTHING;
  std::vector<CNode*> bones;
  QV_TRY(catalog.CollectMotionBones(bones));
  for (CNode* bone : bones) {
    if (!catalog.IsExtendBone(bone)) continue;
    CNode* from = FindNamedInObject(*motionRoot, bone->NameRef());
    CNode* to = FindNamedInObject(*retargeted, bone->NameRef());
    if (from == nullptr || to == nullptr) continue;
    auto* fromParent = ObjectCast<CNode>(from->GetParent());
    auto* toParent = ObjectCast<CNode>(to->GetParent());
    // Keys are relative to the parent, so a control is moved only between bones whose parents
    // carry the same name.
    if (fromParent == nullptr || toParent == nullptr || fromParent->NameRef() != toParent->NameRef()) continue;
    CKeyframeInterface* moving = FirstKeyControl(*from);
    CKeyframeInterface* replaced = FirstKeyControl(*to);
    if (moving == nullptr || replaced == nullptr) continue;
    // The offsets are adjusted while the control still sits in the motion, so a failure here
    // leaves both nodes with their controls.
    QV_TRY(KeepExtendBoneOffsets(from, bone, moving));
    QV_TRY(MoveControl(*from, static_cast<CControl*>(moving), *to, static_cast<CControl*>(replaced)));
  }
  return QV_OK;
}

Result MoveExtendedRootKeyframes(CNode* extendedRoot, CNode* retargeted) {
  if (extendedRoot == nullptr || retargeted == nullptr) return QV_E_INVALID_ARG;
  std::vector<CBase*> below;
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  // Nodes of derived classes are collected too, although the counterpart looked up by name must be
  // exactly a CNode.
  filter.Derived = true;
  extendedRoot->CollectObjects(below, filter);
  std::set<CNode*> seen;
  for (CBase* b : below) {
    auto* node = static_cast<CNode*>(b);
    // The root itself is left out, and a node listed more than once is handled the first time.
    if (node == extendedRoot || !seen.insert(node).second) continue;
    CNode* counterpart = FindNamedInObject(*retargeted, node->NameRef());
    if (counterpart == nullptr) continue;
    auto* keys = FirstOfExactClass<CKeyframeControl>(*node);
    auto* curves = FirstOfExactClass<CPluginRTSControl>(*counterpart);
    // The swap needs a keyframe control on the extended side and a curve control on the retargeted
    // side; other pairings stay as they are.
    if (keys == nullptr || curves == nullptr) continue;
    QV_TRY(MoveControl(*node, keys, *counterpart, curves));
  }
  return QV_OK;
}

// Clones the manager and points the clone at the retargeted tree's bones. The manager's own bone
// list is only read.
Result BuildMotionIkData(CPointer<CIkManData>& holder, CIkMan* manager, CNode* retargeted) {
  if (manager == nullptr || retargeted == nullptr) return QV_E_INVALID_ARG;
  CPointer<CBase> made;
  QV_TRY(manager->Clone(made));
  CPointer<CIkMan> copy(ObjectCast<CIkMan>(made.Get()));
  if (!copy) return QV_E_BAD_DATA;
  std::vector<CNode*> bones;
  try {
    bones.reserve(manager->GetBones().size());
    for (CNode* bone : manager->GetBones()) {
      CNode* found = nullptr;
      if (bone != nullptr) {
        ObjectFilter filter;
        filter.Rtti = &CNode::Rtti();
        filter.Name = &bone->NameRef();
        found = ObjectCast<CNode>(retargeted->FindObject(filter));
      }
      // A bone that is not found still takes up a place as null, because the ids and T poses
      // passed along are matched by index. Leaving out entry 2 would shift entry 3 onto the id of
      // entry 2.
      bones.push_back(found);
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  (void)copy->SetBoneInfo(bones, manager->GetHikIds(), manager->GetTPoses());
  // A record handed in by the caller is reused and just gets a new manager; one is created only if
  // the pointer is empty.
  if (!holder) {
    holder.Reset(new (std::nothrow) CIkManData);
    if (!holder) return QV_E_OUT_OF_MEMORY;
  }
  // Assigned last, so an earlier failure leaves an existing record with its former manager.
  holder->IkMan = copy;
  return QV_OK;
}

}  // namespace QV
