/*
 * Holds a character still by adding named controls to its bones and morphers, and later takes
 * those same controls away by name. The add and remove functions work in pairs and must be given
 * matching options. CBasisPoseHelper and CDisableHikEmptyControlScope wrap such pairs, also
 * keeping the solver state or the hidden flags, while the modified flags are captured and put back
 * around each change. CBindRotationSnapshot reads bone rotations under such a scope and uses them
 * to mirror a pose.
 */
#include "qv/motion/FreezeScope.h"

#include <atomic>
#include <new>
#include <set>
#include <vector>

#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/OffsetControls.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/BoneOperators.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/MotionClips.h"
#include "qv/scene/Geometry.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

const WString kFreeze = kFreezeControlName;

CControl* NamedControl(const CTelra* object, const WString& name, const CRtti& record) {
  if (object == nullptr) return nullptr;
  // The first match in chain order wins, and a control of a derived class matches too.
  for (CControl* c = object->GetControl(); c != nullptr; c = c->GetNextControl())
    if (c->IsKindOf(record) && c->NameRef() == name) return c;
  return nullptr;
}

std::vector<CBase*> ObjectsOf(CBase* root, const CRtti& record) {
  std::vector<CBase*> found, once;
  if (root == nullptr) return once;
  ObjectFilter filter;
  filter.Rtti = &record;
  filter.Derived = true;
  root->CollectObjects(found, filter);
  // The set only filters repeats; the result keeps the order of discovery, which matters to
  // callers that take the front element.
  std::set<CBase*> seen;
  for (CBase* b : found)
    if (seen.insert(b).second) once.push_back(b);
  return once;
}

// The IK solver control of the character, unless a live retarget rig drives
// the bone root.
CControl* SolverToSwitch(CNode* character, CNode* boneRoot) {
  if (FindControlOfKind(boneRoot, rtti::CRetargetControl) != nullptr) return nullptr;
  std::vector<CBase*> solvers = ObjectsOf(character, rtti::CIKSolverControl);
  return solvers.empty() ? nullptr : static_cast<CControl*>(solvers.front());
}

// Captures the flags when built and restores them when the block ends, also when QV_TRY leaves
// early. It must therefore be declared before the chain is changed. A control added in between has
// no captured entry and keeps its own flag.
struct CFlagsKept {
  const CBase* Object;
  bool Keep;
  ModifiedFlags Flags;
  CFlagsKept(const CBase* object, bool keep) : Object(object), Keep(keep) {
    if (Keep) CaptureModifiedFlags(Object, Flags);
  }
  ~CFlagsKept() {
    if (Keep) RestoreModifiedFlags(Object, Flags);
  }
};

Result BonesOf(CNode* character, CNode* boneRoot, bool holdHead, CNode*& head, std::set<CNode*>& facial) {
  // `head` stays null unless a held head was asked for on a supported character, and `facial`
  // gains nothing for an unsupported one, so callers can compare against both without further
  // tests.
  head = nullptr;
  const bool supported = IsSupportedCharacterType(character);
  if (holdHead && supported) {
    head = GetCatalogHikBoneNode(character, 15);
    if (head == nullptr) return QV_E_BAD_DATA;
  }
  if (supported) {
    const Result r = CollectEnabledFacialBones(character, facial, 511);
    // A character without facial profile has no facial bones to leave out.
    if (Failed(r) && r != QV_E_BAD_DATA) return r;
  }
  return QV_OK;
}

void HoldMotion(CNode* bone, bool hold) {
  CMotionClipControl* channel = nullptr;
  // A bone without a motion channel is passed over silently.
  if (Succeeded(GetMotionChannel(bone, channel))) channel->HoldObjectTransform = hold;
}

}  // namespace

// The object's own flag is kept with its controls': adding a control to a
// chain marks the chain's object too.
Result CaptureModifiedFlags(const CBase* object, ModifiedFlags& flags) {
  const auto* telra = ObjectCast<CTelra>(const_cast<CBase*>(object));
  if (telra == nullptr) return QV_NOTHING;
  flags[telra] = telra->IsModified();
  for (CControl* c = telra->GetControl(); c != nullptr; c = c->GetNextControl()) flags[c] = c->IsModified();
  return QV_OK;
}

Result RestoreModifiedFlags(const CBase* object, const ModifiedFlags& flags) {
  const auto* telra = ObjectCast<CTelra>(const_cast<CBase*>(object));
  if (telra == nullptr) return QV_NOTHING;
  for (CControl* c = telra->GetControl(); c != nullptr; c = c->GetNextControl())
    if (auto it = flags.find(c); it != flags.end()) c->SetModified(it->second);
  // The object comes last, so its captured flag also overrides anything that setting the flags of
  // its controls did to it.
  if (auto it = flags.find(telra); it != flags.end()) const_cast<CTelra*>(telra)->SetModified(it->second);
  return QV_OK;
}

Result AddDisableHikEmptyControls(CNode* character, CNode* boneRoot, bool skipFacialBones, bool alsoMorphs,
                                  bool holdHead, bool keepModifiedFlags) {
  if (character == nullptr || boneRoot == nullptr) return QV_E_INVALID_ARG;
  // The control on the bone root doubles as the sign that the freeze is in place, so a second call
  // adds nothing.
  if (NamedControl(boneRoot, kFreeze, CKeyframeControl::Rtti()) != nullptr) return QV_NOTHING;
  CNode* head = nullptr;
  std::set<CNode*> facial;
  QV_TRY(BonesOf(character, boneRoot, holdHead, head, facial));
  std::vector<CNode*> nodes;
  CollectObjectNodes(boneRoot, nodes);
  for (CNode* node : nodes) {
    // Bones with a share control get no freeze control. The bone root is exempt from this test,
    // since the check above looks for the control there.
    if (node != boneRoot && FindControlOfKind(node, rtti::CShareControl) != nullptr) continue;
    CFlagsKept kept(node, keepModifiedFlags);
    // The head is held through its motion channel and gets no freeze control of its own.
    if (node == head) {
      HoldMotion(node, true);
      continue;
    }
    if (skipFacialBones && facial.count(node)) continue;
    CPointer<CKeyframeControl> freeze(new (std::nothrow) CKeyframeControl);
    if (!freeze) return QV_E_OUT_OF_MEMORY;
    freeze->SetName(kFreeze);
    // A failure here leaves the bones already handled frozen; RemoveDisableHikEmptyControls copes
    // with that, as it passes over nodes without the control.
    QV_TRY(node->AddControl(freeze.Get()));
  }
  if (CControl* solver = SolverToSwitch(character, boneRoot)) solver->Active = false;
  if (alsoMorphs) QV_TRY(AddDisableMorphControls(character, keepModifiedFlags, kFreeze));
  // The flag is raised for this one update and put back before the result is looked at, so a
  // failed update does not leave it raised.
  const bool force = CGeometry::RaiseForceGeometryUpdate();
  const Result r = character->UpdateWorld(0, 0, 0.0f, true, 0);
  CGeometry::RestoreForceGeometryUpdate(force);
  return Failed(r) ? r : QV_OK;
}

// The options must repeat those of the add call. With skipFacialBones set only here, the controls
// on the facial bones would stay; with holdHead set only in the add call, the head would stay
// held.
Result RemoveDisableHikEmptyControls(CNode* character, CNode* boneRoot, bool skipFacialBones, bool alsoMorphs,
                                     bool holdHead, bool updateWorld, bool keepModifiedFlags) {
  if (character == nullptr || boneRoot == nullptr) return QV_E_INVALID_ARG;
  CNode* head = nullptr;
  std::set<CNode*> facial;
  QV_TRY(BonesOf(character, boneRoot, holdHead, head, facial));
  std::vector<CNode*> nodes;
  CollectObjectNodes(boneRoot, nodes);
  for (CNode* node : nodes) {
    if (node == head) {
      HoldMotion(node, false);
      continue;
    }
    if (skipFacialBones && facial.count(node)) continue;
    CControl* freeze = NamedControl(node, kFreeze, rtti::CKeyframeInterface);
    if (freeze == nullptr) continue;
    CFlagsKept kept(node, keepModifiedFlags);
    // Holds a reference so that the control outlives its removal from the chain until the block
    // ends.
    CPointer<CControl> hold(freeze);
    QV_TRY(node->RemoveControl(freeze));
  }
  if (CControl* solver = SolverToSwitch(character, boneRoot)) solver->Active = true;
  if (alsoMorphs) QV_TRY(RemoveDisableMorphControls(character, keepModifiedFlags, kFreeze));
  if (updateWorld) return character->UpdateWorld(0, 0, 0.0f, true, 0);
  return QV_OK;
}

Result AddDisableMorphControls(CNode* character, bool keepModifiedFlags, const WString& name) {
  for (CBase* b : ObjectsOf(character, rtti::CMorpherControl)) {
    auto* morpher = static_cast<CMorpherControl*>(b);
    // The preview morphers are left out by name and keep running.
    if (morpher->NameRef() == u"PreviewMorpher" || morpher->NameRef() == u"PreviewMeshEditMorpher") continue;
    // A morpher that already has a control of this name is left alone, so repeated calls do not
    // stack controls.
    if (NamedControl(morpher, name, rtti::CMorphWeightKeyControl) != nullptr) continue;
    CPointer<CMorphWeightKeyControl> freeze(new (std::nothrow) CMorphWeightKeyControl);
    if (!freeze) return QV_E_OUT_OF_MEMORY;
    freeze->SetName(name);
    // The control gets one channel for each morph target of its morpher, set before it joins the
    // chain.
    QV_TRY(freeze->SetChannelCount(morpher->GetMorphTargetCount(), true));
    CFlagsKept kept(morpher, keepModifiedFlags);
    QV_TRY(morpher->AddControl(freeze.Get()));
  }
  return QV_OK;
}

Result RemoveDisableMorphControls(CNode* character, bool keepModifiedFlags, const WString& name) {
  for (CBase* b : ObjectsOf(character, rtti::CMorphWeightKeyControl)) {
    auto* freeze = static_cast<CMorphWeightKeyControl*>(b);
    // The search covers the morph key controls below the character, so the name is the only thing
    // that separates the added ones from the character's own.
    if (freeze->NameRef() != name) continue;
    CTelra* owner = freeze->GetControlledObject();
    if (owner == nullptr) return QV_E_BAD_DATA;
    CFlagsKept kept(owner, keepModifiedFlags);
    CPointer<CControl> hold(freeze);
    QV_TRY(owner->RemoveControl(freeze));
  }
  return QV_OK;
}

// ---------------------------------------------------------------- the basis pose

CBasisPoseHelper::CBasisPoseHelper(CNode* character) : Character(character) { Applied = Apply(); }

CBasisPoseHelper::~CBasisPoseHelper() { Remove(); }

Result CBasisPoseHelper::Apply() {
  if (Character == nullptr) return QV_NOTHING;
  // A name is given on the first run and never cleared here, so one helper applies its pose at
  // most once.
  if (!ControlName.empty()) return QV_E_INVALID_ARG;
  // The counter is shared by all helpers, giving BasisPoseHelper0, BasisPoseHelper1 and so on; two
  // helpers on one character thus remove only their own controls. Relaxed order is enough, since
  // only the uniqueness of the number matters.
  static std::atomic<std::uint32_t> counter{0};
  const std::string digits = std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  // Set before the first control is added, so Remove can also undo an Apply that failed halfway.
  ControlName = u"BasisPoseHelper" + WString(digits.begin(), digits.end());
  std::vector<CNode*> nodes;
  CollectObjectNodes(Character, nodes);
  for (CNode* node : nodes) {
    if (FindControlOfKind(node, rtti::CShareControl) != nullptr) continue;
    CFlagsKept kept(node, true);
    CPointer<CPureRtsControl> pose(new (std::nothrow) CPureRtsControl);
    if (!pose) return QV_E_OUT_OF_MEMORY;
    pose->SetName(ControlName);
    QV_TRY(node->AddControl(pose.Get()));
  }
  QV_TRY(AddDisableMorphControls(Character, true, ControlName));
  std::vector<CBase*> solvers = ObjectsOf(Character, rtti::CIKSolverControl);
  if (!solvers.empty()) {
    Solver = static_cast<CControl*>(solvers.front());
    // The earlier state is kept so that a solver that was already off stays off after Remove.
    SavedSolverActive = Solver->Active;
    Solver->Active = false;
  }
  const Result r = Character->UpdateWorld(0, 0, 0.0f, true, 0);
  return Failed(r) ? r : QV_OK;
}

void CBasisPoseHelper::Remove() {
  // Nothing to undo without a character or a name. Remove clears Character at its end, so a
  // further call, such as the one from the destructor, stops here.
  if (Character == nullptr || ControlName.empty()) return;
  std::vector<CNode*> nodes;
  CollectObjectNodes(Character, nodes);
  for (CNode* node : nodes) {
    if (FindControlOfKind(node, rtti::CShareControl) != nullptr) continue;
    CControl* pose = NamedControl(node, ControlName, CPureRtsControl::Rtti());
    if (pose == nullptr) continue;
    CFlagsKept kept(node, true);
    CPointer<CControl> hold(pose);
    (void)node->RemoveControl(pose);
  }
  (void)RemoveDisableMorphControls(Character, true, ControlName);
  // Solver is still null when Apply failed before reaching it or found none. There is no world
  // update in this method, so a caller that needs fresh transforms has to run one.
  if (Solver != nullptr) Solver->Active = SavedSolverActive;
  Character = nullptr;
}

// ---------------------------------------------------------------- the scope

CDisableHikEmptyControlScope::CDisableHikEmptyControlScope(CNode* character, bool alsoMorphs, bool skipFacialBones,
                                                           bool holdHead)
    : Character(character), AlsoMorphs(alsoMorphs), SkipFacialBones(skipFacialBones), HoldHead(holdHead) {
  if (Character == nullptr) return;
  ObjectFilter filter;
  filter.Rtti = &rtti::CKeyframeInterface;
  filter.Derived = true;
  const WString name = kFreeze;
  filter.Name = &name;
  // A freeze control counts only when it is the last in its chain. The scope then changes nothing
  // and Restore does nothing, so an inner scope does not lift the freeze of an outer one.
  if (auto* found = ObjectCast<CControl>(Character->FindObject(filter)); found != nullptr && found->GetNextControl() == nullptr) {
    AlreadyFrozen = true;
    return;
  }
  for (CBase* b : ObjectsOf(Character, CSpatial::Rtti())) {
    auto* s = static_cast<CSpatial*>(b);
    // Everything is shown while the scope holds, and the earlier hidden flag is remembered for
    // each object. Modify blocking is on only around the change and then returns to its earlier
    // value, which keeps a block set elsewhere.
    SavedHide[s] = s->IsHide;
    const bool block = s->IsBlockModify();
    s->SetBlockModify(true);
    s->SetHide(false);
    s->SetBlockModify(block);
  }
  // Objects outside the character category are only unhidden; no controls are added to them.
  if (Character->IsCustomIdCategory(kCharacterCategory))
    if (CNode* bones = FindBoneRoot(Character))
      (void)AddDisableHikEmptyControls(Character, bones, SkipFacialBones, AlsoMorphs, HoldHead, true);
}

void CDisableHikEmptyControlScope::Restore(bool updateWorld) {
  if (AlreadyFrozen || Character == nullptr) return;
  for (CBase* b : ObjectsOf(Character, CSpatial::Rtti())) {
    auto* s = static_cast<CSpatial*>(b);
    auto it = SavedHide.find(s);
    // Objects that joined the character after the scope began have no saved state and keep their
    // current one.
    if (it == SavedHide.end()) continue;
    const bool block = s->IsBlockModify();
    s->SetBlockModify(true);
    s->SetHide(it->second);
    s->SetBlockModify(block);
  }
  SavedHide.clear();
  // Runs after the hidden flags are back, so the optional world update sees the original
  // visibility. Without a bone root that update does not happen.
  if (CNode* bones = FindBoneRoot(Character))
    (void)RemoveDisableHikEmptyControls(Character, bones, SkipFacialBones, AlsoMorphs, HoldHead, updateWorld, true);
  Character = nullptr;
}

// ---------------------------------------------------------------- bind rotations

Result CBindRotationSnapshot::SetCharacter(CNode* character) {
  if (character == nullptr || !IsSupportedCharacterType(character)) return QV_E_INVALID_ARG;
  if (character == Character) return QV_NOTHING;
  Character = character;
  BoneRoot = FindBoneRoot(character);
  // Capture fills the maps with emplace, which does not replace existing entries, so they must be
  // emptied first.
  InverseWorldRotations.clear();
  WorldRotations.clear();
  return Capture();
}

Result CBindRotationSnapshot::Capture() {
  if (Character == nullptr || BoneRoot == nullptr) return QV_E_BAD_DATA;
  // Built before any rotation is read, because freezing updates the world transforms that the loop
  // copies. Facial bones and the head are frozen like the rest, and morphs are left alone.
  CDisableHikEmptyControlScope frozen(Character, false, false, false);
  std::vector<CNode*> nodes;
  CollectObjectNodes(BoneRoot, nodes);
  for (CNode* bone : nodes) {
    CMatrix3<float> inverse;
    bone->WorldRotate.Inverse(inverse);
    InverseWorldRotations.emplace(bone, inverse);
    WorldRotations.emplace(bone, bone->WorldRotate);
  }
  return QV_OK;
}

Result CBindRotationSnapshot::MirrorRotation(CNode* bone, CNode* mirrorBone, CNode* ancestor, CMatrix3<float>& rotation,
                                             CVector3<float>& position) const {
  if (bone == nullptr || mirrorBone == nullptr || ancestor == nullptr) return QV_E_INVALID_ARG;
  auto inv = [&](CNode* n) {
    auto it = InverseWorldRotations.find(n);
    // A bone that was not captured falls back to a default matrix; only the mirror bone is
    // required to be in the snapshot.
    return it != InverseWorldRotations.end() ? it->second : CMatrix3<float>();
  };
  auto bind = WorldRotations.find(mirrorBone);
  if (bind == WorldRotations.end()) return QV_E_BAD_DATA;
  // `da` and `ds` are the turns of the ancestor and the bone since the capture. Taking `da` out of
  // `ds` leaves the bone's own turn, so the mirroring does not depend on how the whole character
  // is turned.
  const CMatrix3<float> da = inv(ancestor) * ancestor->WorldRotate;
  const CMatrix3<float> ds = inv(bone) * bone->WorldRotate;
  CMatrix3<float> daInverse;
  da.Inverse(daInverse);
  CMatrix3<float> r = ds * daInverse;
  float x = 0, y = 0, z = 0;
  r.ToEuler(0, &x, &y, &z);
  // Negating y and z mirrors the turn across the plane x = 0: angles (10, 20, 30) become (10, -20,
  // -30).
  CMatrix3<float>::FromEuler(r, 0, x, -y, -z);
  // The ancestor's turn goes back in and the result is applied to the mirror bone's captured
  // rotation, so differing rest orientations of the two sides are respected.
  rotation = bind->second * (r * da);
  CVector3<float> v = daInverse.Transform(bone->WorldMatrix.GetTranslation());
  // The position is mirrored in the same frame: with an unturned ancestor (3, 1, 2) becomes (-3,
  // 1, 2). The plane passes through the world origin, not through the ancestor.
  v.x = -v.x;
  position = da.Transform(v);
  return QV_OK;
}

}  // namespace QV
