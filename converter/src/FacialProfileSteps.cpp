// The facial steps that tidy the facial morphers, move the facial weight
// object and bring the facial profile's expression set, action descriptor
// flags, head root, blink names and eye data to the current layout.
#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "FacialConversion.h"
#include "StepSupport.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/LookAtControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/facial/BlinkControls.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/facial/RtsBlendControl.h"
#include "qv/object/Helpers.h"
#include "qv/scene/TriMesh.h"

namespace QV::Convert {
namespace {

const WString kFacialMorpherName = u"FacialMorpher5.4";
const WString kMorphChannelName = u"FacialWeightMorphChannel";
const WString kBoneRootName = u"QV_BoneRoot";

// A null node is of no type. A step that stops on a match therefore runs on past this test with a
// null root, while one that stops on a mismatch returns here.
bool IsCharacterType(const CNode* node, std::uint32_t type) { return node && node->IsCustomIdType(type); }

// Every "FacialMorpher5.4" morpher of the subtree, each once.
std::vector<CMorpherControl*> CollectFacialMorphers(CNode* root) {
  std::vector<CMorpherControl*> out;
  if (!root) return out;
  for (CMorpherControl* m : CollectDistinct<CMorpherControl>(*root, true))
    if (m->NameRef() == kFacialMorpherName) out.push_back(m);
  return out;
}

CAvatarProfile* FindAvatarProfile(CNode* root) {
  return ObjectCast<CAvatarProfile>(FindObjectOfClass(root, rtti::CAvatarProfile));
}

// A null object is in no list, even if the list itself holds null entries, so an unset target
// cannot match by accident.
bool Lists(const std::vector<CBase*>& list, const CBase* object) {
  return object && std::find(list.begin(), list.end(), object) != list.end();
}

// The expression-set name tables and eye-look tables of the facial profile
// hold no entries in this system: every list drawn from them is empty.
std::vector<WString> ExpressionSetNames(std::int32_t /*set*/, int /*eye: 0 shared, 1 left, 2 right*/) { return {}; }
std::vector<WString> EyeLookNames(std::int32_t /*set*/, bool /*left*/) { return {}; }

bool Near(float a, float b) { return std::fabs(a - b) <= 1e-5f; }

// A quaternion and its negation describe the same rotation, so w may be near 1 or near -1.
bool IsIdentityRotation(const CQuaternion<float>& q) {
  const bool same = Near(q.x, 0) && Near(q.y, 0) && Near(q.z, 0) && Near(q.w, 1);
  const bool negated = Near(q.x, 0) && Near(q.y, 0) && Near(q.z, 0) && Near(q.w, -1);
  return same || negated;
}

// The identity within 1e-5 on the factor, the scale, the translation and
// both rotations (a rotation or its negation).
bool IsIdentityTransform(const CTransform<float>& t) {
  return Near(t.Sign, 1) && Near(t.Scale.x, 1) && Near(t.Scale.y, 1) && Near(t.Scale.z, 1) &&
         Near(t.Translate.x, 0) && Near(t.Translate.y, 0) && Near(t.Translate.z, 0) &&
         IsIdentityRotation(t.Stretch) && IsIdentityRotation(t.Rotate);
}

// The identity as the bone merge tests it: factor, scale and translation
// exactly, both rotations within 1e-5 (or negated).
bool IsExactIdentityTransform(const CTransform<float>& t) {
  // The exact comparison keeps small but real values: a scale of 1.000001 counts as data here and
  // survives a merge, although IsIdentityTransform would take it for the identity.
  return t.Sign == 1.0f && t.Scale == CVector3<float>(1, 1, 1) && t.Translate == CVector3<float>(0, 0, 0) &&
         IsIdentityRotation(t.Stretch) && IsIdentityRotation(t.Rotate);
}


// Declares the profile variable in the calling function and returns from that function with the
// lookup's result unless it is QV_OK. It must stand as a statement of its own in a function
// returning Result, before the first use of the profile.
#define QV_FIND_PROFILE(root, profile)                              \
  CFacialProfile* profile = nullptr;                                \
  if (const Result found = ProfileToConvert(root, profile); found != QV_OK) return found

}  // namespace

// ---------------------------------------------------------------- lookups

Result ProfileToConvert(CNode* root, CFacialProfile*& profile) {
  // Only the bad-data result is softened; other failures reach the caller unchanged.
  const Result r = FindConvertibleFacialProfile(root, profile);
  return r == QV_E_BAD_DATA ? QV_NOTHING : r;
}

// Looks below the bone root first and falls back to the whole node, so an object under the bone
// root wins over one found elsewhere.
CFacialWeightObject* FindFacialWeightObject(CNode* node) {
  if (!node) return nullptr;
  const WString name = u"FacialWeightObject";
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
    auto* child = ObjectCast<CNode>(node->GetChild(i));
    // The class must be exactly CNode; a derived node that carries the bone root's name is passed
    // over.
    if (child && child->GetRtti().ClassId == rtti::CNode.ClassId && child->NameRef() == kBoneRootName) {
      if (auto* found = FindNamedControl<CFacialWeightObject>(child, name, true)) return found;
      // Only the first matching child is searched. If it holds no weight object, the search goes
      // on from the node itself.
      break;
    }
  }
  return FindNamedControl<CFacialWeightObject>(node, name, true);
}

// Appends to the list without clearing it, so callers can gather several kinds into one. A failure
// can leave the nodes found so far in it.
Result CollectTopObjectsOfKind(CNode* root, const std::function<bool(const CNode&)>& accept, std::vector<CNode*>& out) {
  if (!root) return QV_OK;
  try {
    for (CNode* n : CollectDistinct<CNode>(*root, true)) {
      // Only the direct parent is compared. In a chain of nodes with the IDs 5, 5, 7, 5, the
      // first, third and fourth are tops: the second shares its parent's ID, while the fourth
      // counts again because a 7 stands between.
      auto* parent = ObjectCast<CNode>(n->GetParent());
      if ((parent == nullptr || parent->CustomID != n->CustomID) && accept(*n)) out.push_back(n);
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// ---------------------------------------------------------------- facial morphers

Result RemoveUnlinkedAccessoryFacialMorphers(CNode* root) {
  if (!IsCharacterType(root, 0x01000400u)) return QV_NOTHING;
  std::vector<CNode*> accessories;
  for (std::uint32_t kind : {0x0F000700u, 0x0F000600u})
    QV_TRY(CollectTopObjectsOfKind(root, [kind](const CNode& n) { return n.IsCustomIdType(kind); }, accessories));
  for (CNode* accessory : accessories)
    for (CMorpherControl* morpher : CollectFacialMorphers(accessory)) {
      // A morpher with a weight channel of this name below it is linked and stays; the others are
      // taken off their owner. The morphers were gathered into a list beforehand, so removing one
      // does not disturb the loop.
      if (FindBelow<CRefMorphWeightControl>(morpher, &kMorphChannelName)) continue;
      if (auto* owner = ObjectCast<CTelra>(morpher->GetControlledObject())) QV_TRY(owner->RemoveControl(morpher));
    }
  return QV_OK;
}

Result RemoveMisplacedFacialMorphers(CNode* root) {
  for (CMorpherControl* morpher : CollectFacialMorphers(root)) {
    auto* mesh = ObjectCast<CTriMesh>(morpher->GetControlledObject());
    auto* parent = mesh ? ObjectCast<CNode>(mesh->GetParent()) : nullptr;
    if (!parent) continue;  // a morpher off a mesh, or on a mesh without parent, stays
    // The low byte is masked off, so 0x02000005 matches the first type, but 0x02000100 does not.
    const std::uint32_t type = parent->CustomID & 0xFFFFFF00u;
    // The result is dropped, so a removal that fails does not keep the remaining morphers from
    // being handled.
    if (type == 0x02000000u || type == 0x03000000u) (void)mesh->RemoveControl(morpher);
  }
  return QV_OK;
}

// Names the morph targets from index 16 on after the weight names of the morpher's reference
// control. The first 16 belong to the visemes, which RenameVisemeMorphTargets names.
Result NameExpressionMorphTargets(CNode* root) {
  const std::vector<CMorpherControl*> morphers = CollectFacialMorphers(root);
  CFacialProfile* profile = nullptr;
  // Any failure of the lookup, not just a missing profile, ends the step as nothing to do.
  if (FindConvertibleFacialProfile(root, profile) != QV_OK) return QV_NOTHING;
  for (CMorpherControl* morpher : morphers) {
    auto* reference = FindBelow<CRefMorphWeightControl>(morpher, nullptr);
    if (!reference || morpher->GetMorphTargetCount() <= 16) continue;
    const std::vector<WString>& names = reference->GetWeightNameList();
    // Targets past the end of the name list keep their empty names.
    for (std::size_t i = 16; i < morpher->GetMorphTargetCount() && i - 16 < names.size(); ++i) {
      CPointer<CMorphData> target = morpher->GetMorphTarget(i);
      // Only unnamed targets are filled, so existing names survive and a second run changes
      // nothing.
      if (!target || !target->NameRef().empty()) continue;
      // Target 16 takes names[0] and target 18 takes names[2]. With 20 targets and three names,
      // target 19 is left as it was.
      target->SetName(names[i - 16]);
      target->SetModified(true);
    }
  }
  return QV_OK;
}

Result RemoveHikEmptyMorphControls(CNode* root) {
  if (!root) return QV_OK;
  const WString name = u"DisableHikEmptyControl";
  for (CMorphWeightKeyControl* placeholder : CollectDistinct<CMorphWeightKeyControl>(*root, true)) {
    if (placeholder->NameRef() != name) continue;
    auto* owner = ObjectCast<CTelra>(placeholder->GetControlledObject());
    // A placeholder without an owner ends the step as bad data; those already removed before it
    // stay removed.
    if (!owner) return QV_E_BAD_DATA;
    QV_TRY(owner->RemoveControl(placeholder));
  }
  return QV_OK;
}

// ---------------------------------------------------------------- weight object

Result MoveFacialWeightObjectToCharacter(CNode* root) {
  if (IsCharacterType(root, 0x01000300u)) return QV_NOTHING;
  CNode* boneRoot = FindBoneRoot(root);
  if (!boneRoot) return QV_E_BAD_DATA;
  CFacialWeightObject* object = FindControlOfClass<CFacialWeightObject>(boneRoot);
  // A bone root that is the character itself already has the object in the right place.
  if (!object || boneRoot == root) return QV_NOTHING;
  // Holds the object between its removal from the bone root and its addition to the character,
  // when no control chain owns it.
  CPointer<CFacialWeightObject> keep(object);
  QV_TRY(boneRoot->RemoveControl(object));
  return root->AddControl(object);
}

// ---------------------------------------------------------------- facial profile

Result SetDefaultExpressionSet(CNode* root) {
  if (IsCharacterType(root, 0x01000300u)) return QV_NOTHING;
  QV_FIND_PROFILE(root, profile);
  // Only an unset value is replaced, and the profile is marked modified only when that happens.
  if (profile->ExpressionSet == CFacialProfile::None) {
    profile->ExpressionSet = CFacialProfile::OldStd;
    profile->SetModified(true);
  }
  return QV_OK;
}

Result UnifyActionDescriptorGroupFlags(CNode* root) {
  if (IsCharacterType(root, 0x01000300u)) return QV_NOTHING;
  QV_FIND_PROFILE(root, profile);
  for (CFacialProfile::CActionDescriptorGroup* group : profile->GetActionDescriptorGroups()) {
    const std::vector<CFacialProfile::CActionDescriptor*> members = group->GetDescriptors();
    // One custom descriptor makes its whole group custom: the flags false, true, false become
    // true, true, true. A group without a custom member stays entirely non-custom.
    const bool any = std::any_of(members.begin(), members.end(), [](auto* d) { return d->IsCustom(); });
    for (CFacialProfile::CActionDescriptor* d : members) d->SetCustom(any);
  }
  return QV_OK;
}

Result MergeDuplicateExpressionBones(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (root->IsCustomIdType(0x01000300u)) return QV_NOTHING;
  QV_FIND_PROFILE(root, profile);
  CFacialProfile::CBoneSet& set = profile->Expression();
  const std::set<CBase*> distinct(set.Bones.begin(), set.Bones.end());
  // A set drops repeats, so equal sizes mean that no bone is listed twice and the tables can stay
  // untouched.
  if (distinct.size() == set.Bones.size()) return QV_NOTHING;
  // Each bone once, in the order first met, with its first row; a column
  // takes the first transform of the bone's rows that is not the identity.
  std::vector<CBase*> bones;
  // Runs parallel to the bone list: rows[i] belongs to bones[i], so both must grow together.
  std::vector<std::vector<CTransform<float>>> rows;
  for (std::size_t i = 0; i < set.Bones.size(); ++i) {
    const std::vector<CTransform<float>> empty;
    // A bone without a row in the table is treated as having an empty one.
    const std::vector<CTransform<float>>& row = i < set.TransformTable.size() ? set.TransformTable[i] : empty;
    const auto at = std::find(bones.begin(), bones.end(), set.Bones[i]);
    if (at == bones.end()) {
      bones.push_back(set.Bones[i]);
      rows.push_back(row);
      continue;
    }
    std::vector<CTransform<float>>& kept = rows[static_cast<std::size_t>(at - bones.begin())];
    // If a bone's first row is {identity, A} and a later one is {B, C}, the result is {B, A}: the
    // first column was free, the second was taken. The kept row never grows, so columns beyond its
    // length are not taken over.
    for (std::size_t j = 0; j < row.size() && j < kept.size(); ++j)
      if (IsExactIdentityTransform(kept[j])) kept[j] = row[j];
  }
  QV_TRY(set.SetBones(bones, false));
  return set.SetTransformRows(rows);
}

Result NormalizeFacialHeadRoot(CNode* root) {
  QV_FIND_PROFILE(root, profile);
  for (CBase** cached : {&profile->CachedVisemeBone, &profile->CachedExpressionBone})
    if (*cached) {
      *cached = nullptr;
      // Set only when a cached bone was really cleared, so a profile without any is not marked by
      // this loop.
      profile->SetModified(true);
    }
  CFacialProfile::CBoneSet& viseme = profile->Viseme();
  // The membership test keeps a repeated run from adding the head root a second time. The
  // callbacks are cleared only after this, so the bone is added while the viseme set's callback is
  // still in place.
  if (profile->HeadRoot && !Lists(viseme.Bones, profile->HeadRoot)) QV_TRY(viseme.AddBone(profile->HeadRoot, 16));
  viseme.ChangeCallback = nullptr;
  profile->Expression().ChangeCallback = nullptr;
  return QV_OK;
}

Result AssignBlinkControlWeightNames(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (root->IsCustomIdType(0x01000300u)) return QV_NOTHING;
  QV_FIND_PROFILE(root, profile);
  const std::vector<WString> shared = ExpressionSetNames(profile->ExpressionSet, 0);
  // Each side starts with the shared names and appends its own. As the name tables are empty, all
  // three lists come out empty and the loop below leaves the controls' names as they are.
  std::vector<WString> left = shared, right = shared;
  for (const WString& n : ExpressionSetNames(profile->ExpressionSet, 1)) left.push_back(n);
  for (const WString& n : ExpressionSetNames(profile->ExpressionSet, 2)) right.push_back(n);
  for (CRtsBlinkControl* blink : CollectDistinct<CRtsBlinkControl>(*root, true)) {
    const CBase* driven = blink->GetControlledObject();
    const CBase* dst = blink->Dst.Get();
    // A control belongs to a side if either the object it drives or its Dst is in that side's
    // upper or lower eyelid list.
    auto on = [&](const std::vector<CBase*>& upper, const std::vector<CBase*>& lower) {
      return Lists(upper, driven) || Lists(lower, driven) || Lists(upper, dst) || Lists(lower, dst);
    };
    // The right side is tested first, so a control that touches the lists of both sides gets the
    // right names; one that touches neither gets the shared names.
    const std::vector<WString>& names = on(profile->UpperEyelidBlinkBoneR, profile->LowerEyelidBlinkBoneR) ? right
                                        : on(profile->UpperEyelidBlinkBoneL, profile->LowerEyelidBlinkBoneL)
                                            ? left
                                            : shared;
    // Names a control holds are never replaced by an empty list.
    if (!names.empty()) blink->SetWeightNames(names);
  }
  return QV_OK;
}

// Finds the bones that the named expressions move. Each name is looked up as a column, and a bone
// counts when its transform in that column is not the identity. If a name sits at column 3, the
// bones with a non-identity entry 3 are returned. Unknown names are skipped, and the set makes the
// result sorted and free of repeats.
std::vector<WString> CollectEyeLookBoneNames(const CFacialProfile& profile, const std::vector<WString>& names) {
  std::set<WString> bones;
  const std::vector<WString>& columns = profile.ExpressionControlWeightNameList;
  const CFacialProfile::CBoneSet& set = profile.BoneSet(1);
  for (const WString& name : names) {
    const auto at = std::find(columns.begin(), columns.end(), name);
    if (at == columns.end()) continue;
    const std::size_t k = static_cast<std::size_t>(at - columns.begin());
    for (std::size_t i = 0; i < set.Bones.size() && i < set.TransformTable.size(); ++i) {
      // Rows can be shorter than the name list, so the column is checked against each row before
      // it is read.
      if (!set.Bones[i] || k >= set.TransformTable[i].size()) continue;
      // The test with tolerance keeps rounding noise below 1e-5 from counting as movement.
      if (!IsIdentityTransform(set.TransformTable[i][k])) bones.insert(set.Bones[i]->GetName());
    }
  }
  return std::vector<WString>(bones.begin(), bones.end());
}

Result FillAvatarEyeBoneLists(CNode* root) {
  if (IsCharacterType(root, 0x01000300u)) return QV_NOTHING;
  QV_FIND_PROFILE(root, profile);
  CAvatarProfile* avatar = FindAvatarProfile(root);
  if (!avatar) return QV_E_BAD_DATA;
  // The step is skipped only when both sides have names; with one side empty, both are looked up
  // again.
  if (!avatar->LeftEyeBones.empty() && !avatar->RightEyeBones.empty()) return QV_NOTHING;
  if (profile->ExpressionSet >= 2 && profile->ExpressionSet <= 5) {
    // An eye list that has names keeps them when the tables yield none.
    const std::vector<WString> left = CollectEyeLookBoneNames(*profile, EyeLookNames(profile->ExpressionSet, true));
    const std::vector<WString> right = CollectEyeLookBoneNames(*profile, EyeLookNames(profile->ExpressionSet, false));
    if (!left.empty()) avatar->SetLeftEyeBones(left);
    if (!right.empty()) avatar->SetRightEyeBones(right);
  }
  return QV_OK;
}

Result MoveEyeLookAtMapsToAvatarProfile(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (!root->IsCustomIdType(0x01000200u)) return QV_NOTHING;
  CAvatarProfile* avatar = FindAvatarProfile(root);
  if (!avatar) return QV_E_BAD_DATA;
  QV_FIND_PROFILE(root, profile);
  // Works on a copy that is handed back in one call at the end, and only if an entry was added.
  std::map<WString, CAvatarProfile::CLookAtSetting> map = avatar->LookAtMap;
  bool added = false;
  auto take = [&](const CFacialProfile::LookAtMap& from, CAvatarProfile::EAxis axis) {
    for (const auto& [bone, eye] : from) {
      // Entries already in the map win over those of the facial profile. Since the left map is
      // taken first, a bone listed on both sides keeps its left settings.
      if (!bone || map.count(bone->GetName())) continue;
      CAvatarProfile::CLookAtSetting s;
      s.LeftConstraint = eye.LeftConstraint;
      s.RightConstraint = eye.RightConstraint;
      s.UpConstraint = eye.UpConstraint;
      s.DownConstraint = eye.DownConstraint;
      s.LookAxis = axis;
      s.LockAxis = axis;
      s.DefaultWeight = 0.7f;
      s.ReferenceParent = true;
      s.m_vLookDir = eye.LookDir;
      s.m_vUp = eye.Up;
      map.emplace(bone->GetName(), s);
      added = true;
    }
  };
  take(profile->LeftLookAtMap, CAvatarProfile::NotSet);
  take(profile->RightLookAtMap, CAvatarProfile::NYAxis);
  if (added) avatar->SetLookAtMap(map);
  // The old maps are emptied even when every bone was already known, so a second run finds nothing
  // to move.
  profile->LeftLookAtMap.clear();
  profile->RightLookAtMap.clear();
  return QV_OK;
}

// Accepts any node, null included, and reports that there is nothing to convert.
Result SkipRetiredConversion(CNode*) { return QV_NOTHING; }

// ---------------------------------------------------------------- profiles and look-at controls

Result RemoveDuplicateLookAtControls(CNode* root) {
  if (!root) return QV_NOTHING;
  ObjectFilter filter;
  filter.Rtti = &rtti::CLookAtControl;
  // Derived controls are collected too, but this only widens the list of owners; the walk below
  // counts controls of the exact class alone.
  filter.Derived = true;
  std::vector<CBase*> found;
  root->CollectObjectsIf(found, root->CustomID, filter);
  std::vector<CTelra*> owners;
  for (CBase* c : found)
    if (auto* owner = ObjectCast<CTelra>(static_cast<CControl*>(c)->GetControlledObject()))
      if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
  for (CTelra* owner : owners) {
    // Duplicates are noted during the walk and removed after it, because removing a control while
    // following the chain could cut off its next link. For a chain of look-at, derived look-at,
    // look-at, only the last goes.
    std::vector<CChainedControl*> later;
    bool first = true;
    for (CChainedControl* c = owner->GetControl(); c; c = c->GetNextControl()) {
      if (c->GetRtti().ClassId != rtti::CLookAtControl.ClassId) continue;
      if (!first) later.push_back(c);
      first = false;
    }
    for (CChainedControl* c : later) QV_TRY(owner->RemoveControl(c));
  }
  return QV_OK;
}

// ---------------------------------------------------------------- facial bones and viseme targets

Result ResetFacialBoneScales(CNode* root) {
  // Here a null root or a missing profile counts as success, unlike in the steps that report
  // nothing to do.
  CFacialProfile* profile = root ? OwnCustomData<CFacialProfile>(root) : nullptr;
  if (!profile) return QV_OK;
  for (CFacialProfile::CBoneSet* set : {&profile->Expression(), &profile->Viseme()}) {
    // The rows are changed in a copy and handed back through the set. Only the scale is reset;
    // translation and rotations stay.
    std::vector<std::vector<CTransform<float>>> rows = set->TransformTable;
    for (auto& row : rows)
      for (CTransform<float>& t : row) t.Scale = CVector3<float>(1.0f, 1.0f, 1.0f);
    QV_TRY(set->SetTransformRows(rows));
  }
  // The blend controls hold target transforms of their own, so they need the same reset to agree
  // with the expression table.
  for (CBase* bone : profile->Expression().Bones) {
    auto* node = ObjectCast<CTelra>(bone);
    if (!node) continue;
    for (CChainedControl* c = node->GetControl(); c; c = c->GetNextControl())
      if (auto* blend = ObjectCast<CRtsBlendControl>(c)) {
        const std::vector<CTransform<float>> targets = blend->GetBlendTargets();
        for (std::size_t i = 0; i < targets.size(); ++i) {
          CTransform<float> t = targets[i];
          t.Scale = CVector3<float>(1.0f, 1.0f, 1.0f);
          blend->SetBlendTargetTransform(i, t);
        }
        // Only the first blend control in a bone's chain is reset.
        break;
      }
  }
  return QV_OK;
}

namespace {

// The position in this table and the next is the index of the morph target that gets the name, so
// the order must not change.
const char16_t* const kPhonemeVisemes[16] = {u"None", u"EE",  u"Er",      u"IH",    u"Ah",       u"Oh",
                                             u"W_OO", u"S_Z", u"Ch_J",    u"F_V",   u"TH",       u"T_L_D_N",
                                             u"B_M_P", u"K_G_H_NG", u"AE", u"R"};
const char16_t* const kVisemes[16] = {u"V_None",         u"V_Open",          u"V_Explosive",    u"V_Dental_Lip",
                                      u"V_Tight_O",      u"V_Tight",         u"V_Wide",         u"V_Affricate",
                                      u"V_Lip_Open",     u"V_Tongue_up",     u"V_Tongue_Raise", u"V_Tongue_Out",
                                      u"V_Tongue_Narrow", u"V_Tongue_Lower", u"V_Tongue_Curl_U", u"V_Tongue_Curl_D"};
const std::uint32_t kFacialAccessoryKinds[] = {0x0F000B00u, 0x0F000A00u, 0x0F001000u,
                                               0x0F001200u, 0x0F000600u, 0x0F000700u};

// The facial morphers (exactly of the class) among the nodes of the top
// node's own CustomID, added to the set.
void CollectOwnFacialMorphers(CNode& top, std::set<CMorpherControl*>& out) {
  // Derived is not switched on here, so the filter admits the exact class only, which the cast
  // below relies on.
  ObjectFilter filter;
  filter.Name = &kFacialMorpherName;
  filter.Rtti = &rtti::CMorpherControl;
  std::vector<CBase*> found;
  top.CollectObjectsIf(found, top.CustomID, filter);
  for (CBase* m : found) out.insert(static_cast<CMorpherControl*>(m));
}

}  // namespace

Result CollectCharacterFacialMorphers(CNode* root, std::set<CMorpherControl*>& out) {
  if (!root) return QV_E_BAD_DATA;
  std::vector<CNode*> accessories;
  try {
    CollectOwnFacialMorphers(*root, out);
    for (std::uint32_t kind : kFacialAccessoryKinds)
      (void)CollectTopObjectsOfKind(root, [kind](const CNode& n) { return n.IsCustomIdType(kind); }, accessories);
    // The search from the root covers only nodes with the root's own CustomID, so each accessory
    // is searched from its own top node. The set keeps a morpher that is reached twice from being
    // listed twice.
    for (CNode* accessory : accessories) CollectOwnFacialMorphers(*accessory, out);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result RenameVisemeMorphTargets(CNode* root) {
  if (IsCharacterType(root, 0x01000300u)) return QV_NOTHING;
  QV_FIND_PROFILE(root, profile);
  // Version 1 selects the second table and any other version the first: target 3 becomes
  // "V_Dental_Lip" or "IH".
  const char16_t* const* names = profile->TalkDataVersion == 1 ? kVisemes : kPhonemeVisemes;
  std::set<CMorpherControl*> morphers;
  QV_TRY(CollectCharacterFacialMorphers(root, morphers));
  for (CMorpherControl* morpher : morphers)
    for (std::size_t i = 0; i < 16 && i < morpher->GetMorphTargetCount(); ++i)
      if (CPointer<CMorphData> target = morpher->GetMorphTarget(i)) {
        // An existing name is overwritten here, unlike in NameExpressionMorphTargets; targets from
        // 16 on are not touched.
        target->SetName(names[i]);
        target->SetModified(true);
      }
  return QV_OK;
}

}  // namespace QV::Convert
