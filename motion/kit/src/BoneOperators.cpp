/*
 * Moves bones in and out of the kinds a character's bones are sorted into, keeping the profile and
 * the controls on each bone in step. The profile-list operators record a bone by name and share
 * one base, whose subclasses choose the list through List and StoreList. The facial operator works
 * on the bone sets of a facial profile and caches the enabled bones in FacialBones. Attach fills
 * this state and Reset drops it, so Attach comes before any accept or release.
 */
#include "qv/motion/BoneOperators.h"

#include <algorithm>
#include <new>

#include "qv/character/AvatarProfile.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/Control.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipClearing.h"
#include "qv/physics/SpringControl.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// Exact mode compares the addresses of the class records, so a subclass is passed over; derived
// mode takes subclasses too. The first match along the bone's control chain wins.
CControl* FirstControlOf(CNode* bone, const CRtti& record, bool derived) {
  for (CControl* c = bone->GetControl(); c != nullptr; c = c->GetNextControl())
    if (derived ? c->IsKindOf(record) : &c->GetRtti() == &record) return c;
  return nullptr;
}

// The facial profile of a character: on the character itself or on its
// "QV_Face" child; one on each counts as none.
CFacialProfile* FindCharacterFacialProfile(CNode* character) {
  auto own = [](const CBase* object) -> CFacialProfile* {
    if (object == nullptr) return nullptr;
    for (CCustomData* d = object->GetCustomData(); d != nullptr; d = d->GetNext())
      if (auto* p = ObjectCast<CFacialProfile>(d)) return p;
    return nullptr;
  };
  if (character == nullptr) return nullptr;
  CFacialProfile* onNode = own(character);
  CFacialProfile* onFace = nullptr;
  for (std::size_t i = 0; i < character->GetChildCount(); ++i) {
    CSpatial* child = character->GetChild(i);
    if (child != nullptr && child->NameRef() == u"QV_Face") onFace = own(child);
  }
  if (onNode != nullptr && onFace != nullptr) return nullptr;
  return onNode != nullptr ? onNode : onFace;
}

}  // namespace

// Bit s of the mask selects bone set s, so a mask of 1 takes set 0 alone. Bones are added to
// whatever out already holds.
Result CollectEnabledFacialBones(CNode* character, std::set<CNode*>& out, std::int32_t mask) {
  CFacialProfile* profile = FindCharacterFacialProfile(character);
  if (profile == nullptr) return QV_E_BAD_DATA;
  try {
    for (std::size_t s = 0; s < CFacialProfile::kBoneSetCount; ++s) {
      if ((mask & (1 << s)) == 0) continue;
      const CFacialProfile::CBoneSet& set = profile->BoneSet(s);
      // Enabled runs parallel to Bones, and a bone whose index lies past the end of Enabled counts
      // as disabled.
      for (std::size_t i = 0; i < set.Bones.size(); ++i)
        if (i < set.Enabled.size() && set.Enabled[i])
          if (auto* n = ObjectCast<CNode>(set.Bones[i])) out.insert(n);
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// ---------------------------------------------------------------- profile lists

Result CProfileListBoneOperator::Attach(CNode* character) {
  Character = character;
  // A profile that is already held stays, so Reset has to run before the operator is attached to a
  // different character.
  if (Profile != nullptr) return QV_NOTHING;
  return GetAvatarProfileOf(character, Profile);
}

void CProfileListBoneOperator::Reset() {
  Character = nullptr;
  Profile = nullptr;
}

// Ownership goes by name, so two bones with the same name get the same answer.
bool CProfileListBoneOperator::OwnsBone(CNode* bone) const {
  if (Profile == nullptr || bone == nullptr) return false;
  const std::vector<WString>& list = List();
  return std::find(list.begin(), list.end(), bone->NameRef()) != list.end();
}

Result CProfileListBoneOperator::AppendName(CNode* bone) const {
  if (Profile == nullptr || bone == nullptr) return QV_E_FAIL;
  try {
    // The edit is made on a copy and handed to StoreList, so that a subclass can pass it through a
    // profile setter. If push_back runs out of memory, the profile's own list is still as it was.
    std::vector<WString> list = List();
    list.push_back(bone->NameRef());
    StoreList(std::move(list));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CProfileListBoneOperator::RemoveName(CNode* bone) const {
  if (Profile == nullptr || bone == nullptr) return QV_E_FAIL;
  try {
    std::vector<WString> list = List();
    auto it = std::find(list.begin(), list.end(), bone->NameRef());
    // Takes out the first match only, while AppendName does not look for duplicates; a name
    // appended twice needs two removals. A name that is not listed is no error.
    if (it != list.end()) list.erase(it);
    StoreList(std::move(list));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// These accessors dereference Profile unchecked, which is why OwnsBone, AppendName and RemoveName
// test it for null first.
std::vector<WString>& CSpringBoneOperator::List() const { return Profile->SpringBones; }
void CSpringBoneOperator::StoreList(std::vector<WString> list) const { Profile->SetSpringBones(list); }
std::vector<WString>& CExtendBoneOperator::List() const { return Profile->ExtendBones; }
void CExtendBoneOperator::StoreList(std::vector<WString> list) const { Profile->ExtendBones = std::move(list); }
std::vector<WString>& CUnusedBoneOperator::List() const { return Profile->UnusedBones; }
void CUnusedBoneOperator::StoreList(std::vector<WString> list) const { Profile->SetUnusedBones(list); }

// AppendName comes first because it also rejects a missing profile or bone, which the rest of the
// method uses without further checks. The name ends up in two lists, the spring list and the
// extend list, and ReleaseBone takes it out of both.
Result CSpringBoneOperator::AcceptBone(CNode* bone, std::int32_t fromKind) {
  QV_TRY(AppendName(bone));
  // The bone's spring control of exactly that class, or a new one.
  auto* spring = static_cast<CSpringControl*>(FirstControlOf(bone, rtti::CSpringControl, false));
  if (spring == nullptr) {
    CPointer<CSpringControl> created(new (std::nothrow) CSpringControl);
    if (!created) return QV_E_OUT_OF_MEMORY;
    QV_TRY(bone->AddControl(created.Get()));
    // This raw pointer is used after created has gone out of scope, so it depends on the bone
    // holding the control by then.
    spring = created.Get();
  }
  spring->Active = true;
  spring->SetModified(true);
  try {
    std::vector<WString> extend = Profile->ExtendBones;
    extend.push_back(bone->NameRef());
    Profile->ExtendBones = std::move(extend);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CSpringBoneOperator::ReleaseBone(CNode* bone, std::int32_t toKind) {
  QV_TRY(RemoveName(bone));
  // The control stays on the bone, switched off and without spring data. A later AcceptBone finds
  // it through the same exact-class lookup and switches it on again instead of creating another.
  if (auto* spring = static_cast<CSpringControl*>(FirstControlOf(bone, rtti::CSpringControl, false))) {
    spring->Active = false;
    spring->SetModified(true);
    QV_TRY(spring->SetSpringData(nullptr));
  }
  // Clip links to what the released bone took along go with it.
  if (Character != nullptr) QV_TRY(PruneClipLinksOutside(Character, nullptr));
  // Mirrors the last step of AcceptBone, again on a copy that replaces the profile's list only
  // once the edit is complete.
  try {
    std::vector<WString> extend = Profile->ExtendBones;
    auto it = std::find(extend.begin(), extend.end(), bone->NameRef());
    if (it != extend.end()) extend.erase(it);
    Profile->ExtendBones = std::move(extend);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// ---------------------------------------------------------------- facial

Result CFacialBoneOperator::Attach(CNode* character) {
  Character = character;
  // A held profile or a filled bone set means the operator is already attached; nothing is
  // collected again until Reset.
  if (FacialProfile != nullptr || !FacialBones.empty()) return QV_NOTHING;
  if (character != nullptr && character->IsCustomIdType(kCharacterType300)) return QV_NOTHING;
  FacialProfile = FindCharacterFacialProfile(character);
  if (FacialProfile == nullptr) return QV_NOTHING;
  return CollectEnabledFacialBones(character, FacialBones, BoneGroupMask);
}

void CFacialBoneOperator::Reset() {
  Character = nullptr;
  FacialProfile = nullptr;
  FacialBones.clear();
  SavedLookAt.clear();
}

bool CFacialBoneOperator::OwnsBone(CNode* bone) const {
  if (Character != nullptr && Character->IsCustomIdType(kCharacterType300)) return false;
  // A missing profile or bone answers true here, whereas CanReleaseBone, AcceptBone and
  // ReleaseBone refuse in the same situation.
  if (FacialProfile == nullptr || bone == nullptr) return true;
  return FacialBones.count(bone) != 0;
}

bool CFacialBoneOperator::CanReleaseBone(CNode* bone, std::int32_t toKind) const {
  if (FacialProfile == nullptr || bone == nullptr) return false;
  // The head root is the one bone that must stay facial.
  return FacialProfile->HeadRoot != bone;
}

// Only a bone already listed in the expression set can be accepted; there it is just enabled. The
// viseme set is more lenient and gets the bone added when it is not listed.
Result CFacialBoneOperator::AcceptBone(CNode* bone, std::int32_t fromKind) {
  if (FacialProfile == nullptr || bone == nullptr) return QV_E_FAIL;
  CFacialProfile::CBoneSet& expression = FacialProfile->Expression();
  auto listed = std::find(expression.Bones.begin(), expression.Bones.end(), bone);
  if (listed == expression.Bones.end()) return QV_E_INVALID_ARG;
  QV_TRY(expression.SetBoneEnabled(bone, true));
  CFacialProfile::CBoneSet& viseme = FacialProfile->Viseme();
  if (std::find(viseme.Bones.begin(), viseme.Bones.end(), bone) == viseme.Bones.end()) {
    QV_TRY(viseme.AddBone(bone, 16));
  } else {
    QV_TRY(viseme.SetBoneEnabled(bone, true));
  }
  if (CControl* motion = FirstControlOf(bone, rtti::CMotionClipControl, false)) {
    // Holds a reference so that the control outlives its removal from the bone, even if the bone
    // had the last one.
    CPointer<CControl> hold(motion);
    QV_TRY(bone->RemoveControl(motion));
  }
  if (FirstControlOf(bone, rtti::CLookAtControl, true) == nullptr) {
    auto saved = SavedLookAt.find(bone);
    // A look-at control is put back only on a move from facial to facial, the case in which
    // ReleaseBone saved it. The entry is erased after AddControl succeeds, so a failure leaves the
    // control in SavedLookAt.
    if (fromKind == BK_FACIAL && saved != SavedLookAt.end()) {
      QV_TRY(bone->AddControl(saved->second.Get()));
      SavedLookAt.erase(saved);
    } else {
      QV_TRY(EnsureLookAtControl(bone, true));
    }
  }
  try {
    FacialBones.insert(bone);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Undoes AcceptBone: the bone is disabled in the sets that list it, but remains listed, so that it
// can be accepted again later.
Result CFacialBoneOperator::ReleaseBone(CNode* bone, std::int32_t toKind) {
  if (FacialProfile == nullptr || bone == nullptr) return QV_E_FAIL;
  for (CFacialProfile::CBoneSet* set : {&FacialProfile->Expression(), &FacialProfile->Viseme()})
    if (std::find(set->Bones.begin(), set->Bones.end(), bone) != set->Bones.end())
      QV_TRY(set->SetBoneEnabled(bone, false));
  CControl* layer = FirstControlOf(bone, rtti::CRTSLayerControl, true);
  if (layer == nullptr) return QV_E_INVALID_ARG;
  {
    CPointer<CControl> hold(layer);
    QV_TRY(bone->RemoveControl(layer));
  }
  if (CControl* lookAt = FirstControlOf(bone, rtti::CLookAtControl, true)) {
    CPointer<CControl> hold(lookAt);
    // Saved before the removal, with its own reference. emplace leaves an existing entry for this
    // bone untouched.
    if (toKind == BK_FACIAL) SavedLookAt.emplace(bone, hold);
    QV_TRY(bone->RemoveControl(lookAt));
  }
  // From here on OwnsBone answers no for this bone.
  FacialBones.erase(bone);
  return QV_OK;
}

}  // namespace QV
