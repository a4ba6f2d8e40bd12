// The avatar profile of a character and its bone lists: the extend bones that a character
// animates beyond the standard skeleton, found by spring controls, by the
// body's soft-tissue bone names or, for skeletons of other naming, per body
// part; the bones that play no role in the rig, recorded from one shared
// classification, and the motion clips that such plain bones lose.
#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "MotionLayout.h"
#include "StepSupport.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/ShareControl.h"
#include "qv/converter/ConversionChain.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/ik/IkMan.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"

namespace QV::Convert {
namespace {

const WString kBoneRootName = u"QV_BoneRoot";
const WString kPivotNodeName = u"_Object_Pivot_Node_";

constexpr const char16_t* kBodyExtendBoneNames[] = {
    u"QV_L_RibsTwist", u"QV_R_RibsTwist", u"QV_L_Breast",    u"QV_R_Breast", u"QV_L_Breast01",
    u"QV_R_Breast01",  u"QV_L_Abdominal", u"QV_R_Abdominal", u"QV_L_Hip0",   u"QV_R_Hip0",
};

bool IsBodyExtendBoneName(const WString& name) {
  return std::any_of(std::begin(kBodyExtendBoneNames), std::end(kBodyExtendBoneNames),
                     [&](const char16_t* n) { return name == n; });
}

using BodyPartTable = std::map<std::uint32_t, std::vector<std::int32_t>>;

// The key bones of the 13 body parts by humanoid id.
const BodyPartTable& BodyParts() {
  static const BodyPartTable table = {
      {1, {49}},          {2, {1}},           {4, {18, 9}},
      {8, {19, 12}},      {16, {11}},         {32, {14}},
      {64, {50, 54, 58, 62, 66}},             {128, {74, 78, 82, 86, 90}},
      {256, {2}},         {512, {5}},         {1024, {4}},
      {2048, {7}},        {4096, {20, 15}},
  };
  return table;
}

CNode* BoneRootOf(CNode* object) {
  if (!object || object->GetCustomIdCategory() != 0x01000000u) return nullptr;
  if (auto* child = ObjectCast<CNode>(object->FindChild(&kBoneRootName, &rtti::CNode, false, false))) return child;
  return object->NameRef() == kBoneRootName ? object : nullptr;
}

bool IsBelow(const CSpatial* node, const CSpatial* ancestor) {
  for (const CSpatial* up = node ? node->GetParent() : nullptr; up; up = up->GetParent())
    if (up == ancestor) return true;
  return false;
}

bool HasNodeNamed(CNode* under, const char16_t* name) {
  const WString wanted = name;
  ObjectFilter filter;
  filter.Rtti = &rtti::CNode;
  filter.Name = &wanted;
  CBase* found = under->FindObject(filter);
  return found && found != under;
}

// Bone to humanoid id from the character's IK manager.
std::map<const CNode*, std::int32_t> CollectIkBoneIds(CNode* root) {
  std::map<const CNode*, std::int32_t> ids;
  if (CIkMan* manager = CharacterIkMan(root)) {
    const auto& bones = manager->GetBones();
    const auto& hik = manager->GetHikIds();
    for (std::size_t i = 0; i < bones.size() && i < hik.size(); ++i)
      if (bones[i]) ids[bones[i]] = hik[i];
  }
  return ids;
}

using BodyPartBones = std::map<std::uint32_t, std::vector<CNode*>>;

void TakeBodyPartChildren(CNode* node, const std::map<const CNode*, std::int32_t>& ids,
                          const std::set<std::int32_t>& excluded, std::vector<CNode*>& out) {
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
    auto* child = ObjectCast<CNode>(node->GetChild(i));
    if (!child || child->GetCustomIdType() != node->GetCustomIdType()) continue;
    const auto id = ids.find(child);
    if (id != ids.end() && excluded.count(id->second)) continue;
    out.push_back(child);
    TakeBodyPartChildren(child, ids, excluded, out);
  }
}

BodyPartBones CollectBodyPartBones(CNode* root) {
  const std::map<const CNode*, std::int32_t> ids = CollectIkBoneIds(root);
  std::map<std::int32_t, CNode*> byId;
  for (const auto& [bone, id] : ids) byId[id] = const_cast<CNode*>(bone);
  BodyPartBones parts;
  for (const auto& [flag, keys] : BodyParts()) {
    std::set<std::int32_t> excluded;
    for (const auto& [other, otherKeys] : BodyParts())
      if (other != flag) excluded.insert(otherKeys.begin(), otherKeys.end());
    std::vector<CNode*>& list = parts[flag];
    for (std::int32_t key : keys) {
      const auto bone = byId.find(key);
      if (bone == byId.end()) continue;
      list.push_back(bone->second);
      TakeBodyPartChildren(bone->second, ids, excluded, list);
    }
  }
  return parts;
}

// The first bone of each body part that the profile names an extend bone.
std::vector<CNode*> CollectFirstExtendBonePerPart(CNode* root, const CAvatarProfile& profile,
                                                  const BodyPartBones& parts) {
  std::set<const CNode*> extend;
  if (CNode* boneRoot = BoneRootOf(root))
    for (const WString& name : profile.ExtendBones) {
      ObjectFilter filter;
      filter.Rtti = &rtti::CNode;
      filter.Name = &name;
      if (auto* node = ObjectCast<CNode>(boneRoot->FindObject(filter))) extend.insert(node);
    }
  std::vector<CNode*> out;
  for (const auto& [flag, bones] : parts)
    for (CNode* bone : bones)
      if (extend.count(bone) && bone->NameRef() != kPivotNodeName &&
          std::find(out.begin(), out.end(), bone) == out.end()) {
        out.push_back(bone);
        break;
      }
  return out;
}

bool IsExtendBoneCandidate(CNode* root, const CAvatarProfile& profile, CNode* bone) {
  if (!bone) return false;
  CNode* objectRoot = bone->GetObjectRoot(0xFFFFFFFFu);
  CNode* boneRoot = BoneRootOf(objectRoot);
  const std::uint32_t type = bone->GetCustomIdType();
  if (type == 0x01000100u) return bone != boneRoot && IsBelow(bone, boneRoot) && IsBodyExtendBoneName(bone->NameRef());
  if (type != 0x01000200u) return false;
  if (bone == boneRoot || !IsBelow(bone, boneRoot)) return false;
  CNode* top = objectRoot ? objectRoot->GetObjectRoot(0xFFFFFFFFu) : nullptr;
  const std::uint32_t topType = top ? top->GetCustomIdType() : 0;
  if (!top || (topType != 0x01000100u && topType != 0x01000200u)) return IsBodyExtendBoneName(bone->NameRef());
  CNode* k = BoneRootOf(top);
  if (k && (HasNodeNamed(k, u"QV_Spine02") || HasNodeNamed(k, u"QV_L_CalfTwist01") || HasNodeNamed(k, u"QV_Head")))
    return IsBodyExtendBoneName(bone->NameRef());
  const std::vector<CNode*> first = CollectFirstExtendBonePerPart(root, profile, CollectBodyPartBones(root));
  return std::find(first.begin(), first.end(), bone) != first.end();
}

bool IsRootKind(const CNode* root, std::uint32_t kind) { return (root->CustomID & 0xFFFFFF00u) == kind; }

// Whether the first control of exactly the spring class in the bone's chain
// is active.
bool HasActiveSpring(const CNode* bone) {
  for (CChainedControl* c = bone->GetControl(); c; c = c->GetNextControl())
    if (c->GetRtti().ClassId == rtti::CSpringControl.ClassId) return c->IsActive();
  return false;
}

// The facial profile's bones by flag: 0x10 the enabled viseme bones, 0x20
// the enabled expression bones, 0x80 and 0x40 the left and right upper
// eyelid blink bones each with its lower partner (0x10000000 skips a blink
// dummy partner), and 0x100 leaves the head root out.
void CollectFacialProfileBones(const CFacialProfile& profile, std::set<const CBase*>& out, std::uint32_t flags) {
  out.clear();
  auto enabledBones = [&](const CFacialProfile::CBoneSet& set) {
    for (std::size_t i = 0; i < set.Bones.size(); ++i)
      if (set.Bones[i] && i < set.Enabled.size() && set.Enabled[i]) out.insert(set.Bones[i]);
  };
  auto blinkPairs = [&](const std::vector<CBase*>& upper, const std::vector<CBase*>& lower) {
    for (std::size_t i = 0; i < upper.size(); ++i) {
      if (upper[i]) out.insert(upper[i]);
      CBase* partner = i < lower.size() ? lower[i] : nullptr;
      if (!partner) continue;
      if ((flags & 0x10000000u) && partner->NameRef() == u"__QV_BLINK_DUMMY_TARGET__") continue;
      out.insert(partner);
    }
  };
  if (flags & 0x10u) enabledBones(profile.BoneSet(0));
  if (flags & 0x20u) enabledBones(profile.BoneSet(1));
  if (flags & 0x80u) blinkPairs(profile.UpperEyelidBlinkBoneL, profile.LowerEyelidBlinkBoneL);
  if (flags & 0x40u) blinkPairs(profile.UpperEyelidBlinkBoneR, profile.LowerEyelidBlinkBoneR);
  if (flags & 0x100u) out.erase(profile.HeadRoot);
}

// What the classification of a character's bones reads, gathered once
// from the character root.
class BoneClassifier {
 public:
  explicit BoneClassifier(CNode* root) : Root(root), Kind3(IsRootKind(root, 0x01000300u)) {
    Profile = OwnCustomData<CAvatarProfile>(root);
    BoneRoot = DirectChildNode(root, kBoneRootName);
    if (Kind3) return;  // only spring controls count for these
    IkIds = CollectIkBoneIds(root);
    CFacialProfile* facial = nullptr;
    NoFacialProfile = Failed(FindConvertibleFacialProfile(root, facial)) || !facial;
    if (facial) CollectFacialProfileBones(*facial, Facial, 0xFFu);
    if (Profile && BoneRoot)
      for (const WString& name : Profile->ExtendBones) {
        ObjectFilter filter;
        filter.Rtti = &rtti::CNode;
        filter.Name = &name;
        if (CBase* node = BoneRoot->FindObject(filter)) Extend.insert(node);
      }
    for (const auto& [bone, id] : IkIds)
      for (const CSpatial* up = bone->GetParent(); up && up != BoneRoot; up = up->GetParent())
        if (up->IsKindOf(rtti::CNode) && !IkIds.count(static_cast<const CNode*>(up))) IkChain.insert(up);
    for (CShareControl* share : CollectDistinct<CShareControl>(*root))
      if (const CTelra* owner = share->GetControlledObject()) ShareTargets.insert(owner);
    if (IsRootKind(root, 0x01000100u)) {
      for (const char16_t* limb : {u"QV_L_Foot01_Floor0", u"QV_R_Foot01_Floor0", u"QV_L_Hand01_Floor0", u"QV_R_Hand01_Floor0"})
        for (char16_t digit = u'1'; digit <= u'6'; ++digit) FloorNames.insert(WString(limb) + digit);
    } else if (Profile) {
      for (const CFloorContactBoneData& contact : Profile->FloorContactData) FloorNames.insert(contact.Name);
    }
  }

  CNode* GetBoneRoot() const { return BoneRoot; }
  CAvatarProfile* GetProfile() const { return Profile; }
  bool IsKind3() const { return Kind3; }
  bool IsIkMapped(const CNode* bone) const { return IkIds.count(bone) != 0; }
  bool IsExtendBone(const CNode* bone) const { return Extend.count(bone) != 0; }

  // The bone's class: 3 IK-mapped facial bone, 1 IK-mapped, 2 facial (or no
  // facial profile), 8 extend, 4 active spring, 32 share target, 16 floor
  // contact (or no avatar profile), 64 IK chain, 0 plain, 128 already
  // recorded as unused; the first rule that holds wins.
  std::uint32_t Classify(const CNode* bone) const {
    if (!Kind3) {
      const bool ik = IsIkMapped(bone), facial = Facial.count(bone) != 0;
      if (ik) return facial ? 3 : 1;
      if (facial || NoFacialProfile) return 2;
      if (IsExtendBone(bone)) return 8;
    }
    if (HasActiveSpring(bone)) return 4;
    if (Kind3) return 0;
    if (ShareTargets.count(bone)) return 32;
    if (FloorNames.count(bone->NameRef())) return 16;
    if (!IsRootKind(Root, 0x01000100u) && !Profile) return 16;
    if (IkChain.count(bone)) return 64;
    if (Profile && std::find(Profile->UnusedBones.begin(), Profile->UnusedBones.end(), bone->NameRef()) ==
                       Profile->UnusedBones.end())
      return 0;
    return 128;
  }

 private:
  CNode* Root;
  CNode* BoneRoot = nullptr;
  CAvatarProfile* Profile = nullptr;
  bool Kind3;
  bool NoFacialProfile = false;
  std::map<const CNode*, std::int32_t> IkIds;
  std::set<const CBase*> Facial, Extend, IkChain, ShareTargets;
  std::set<WString> FloorNames;
};

// The bone's basis becomes the current transform of the first keyframe
// control of its chain, which leaves the chain; 1 without one.
Result BakeKeyframeControlToBasis(CNode* bone) {
  auto* keys = FindControlOfClass<CKeyframeControl>(bone);
  if (!keys) return QV_NOTHING;
  bone->Basis = keys->Local;
  bone->SetModified(true);
  CPointer<CKeyframeControl> keep(keys);
  return bone->RemoveControl(keys);
}

// The root's avatar profile and the converter's bone list; 0x80000005
// without a profile.
Result ProfileAndBones(CNode* root, CAvatarProfile*& profile, std::vector<CNode*>& bones) {
  profile = root ? OwnCustomData<CAvatarProfile>(root) : nullptr;
  if (!profile) return QV_E_BAD_DATA;
  return CollectBoneNodes(root, bones);
}

// Runs `use` with the classification of the character's bones and the
// nodes of the bone root's kind below it (the bone root left out);
// 0x80000005 without root, bone root or avatar profile.
template <class Use>
Result WithPlainBoneCandidates(CNode* root, Use&& use) {
  if (!root) return QV_E_BAD_DATA;
  const BoneClassifier classifier(root);
  if (!classifier.GetBoneRoot() || !classifier.GetProfile()) return QV_E_BAD_DATA;
  std::vector<CNode*> bones;
  NodesOfOwnKind(classifier.GetBoneRoot(), classifier.GetBoneRoot()->CustomID, bones);
  bones.erase(bones.begin());
  return use(classifier, bones);
}

// Removes the sources that no clip key uses, recursing into sources that
// are motion clip controls; with `keepStatic`, sources marked static stay.
template <class K>
Result PruneUnusedClipSources(CClipBase<K>& clips, CControl& owner, bool keepStatic) {
  std::vector<bool> used(clips.Layers.size(), false);
  for (const K& key : clips.Keys) {
    CControl* source = clips.SourceOf(key);
    if (!source) return QV_E_BAD_DATA;
    used[static_cast<std::size_t>(key.ClipID)] = true;
    auto* nested = ObjectCast<CMotionClipControl>(source);
    if (!nested) continue;
    QV_TRY(PruneUnusedClipSources<CMotionClipKey>(*nested, *nested, keepStatic));
    for (const CPointer<CControl>& inner : nested->Layers) {
      if (!inner) return QV_E_BAD_DATA;
      for (std::size_t j = 0; j < clips.Layers.size(); ++j)
        if (clips.Layers[j].Get() == inner.Get()) used[j] = true;
    }
  }
  bool removed = false;
  for (std::size_t i = clips.Layers.size(); i-- > 0;) {
    const bool isStatic = i < clips.ControlStatic.size() && clips.ControlStatic[i];
    if (used[i] || (keepStatic && isStatic)) continue;
    QV_TRY(clips.RemoveLayer(clips.Layers[i].Get()));
    removed = true;
  }
  if (removed) owner.SetModified(true);
  return QV_OK;
}

// Every clip key goes and every source but the static ones; 1 without keys.
template <class K>
Result ClearClipsKeepingStatic(CClipBase<K>& clips, CControl& owner) {
  if (clips.Keys.empty()) return QV_NOTHING;
  clips.Keys.clear();
  for (std::size_t i = clips.Layers.size(); i-- > 0;)
    if (!(i < clips.ControlStatic.size() && clips.ControlStatic[i])) QV_TRY(clips.RemoveLayer(clips.Layers[i].Get()));
  owner.SetModified(true);
  return PruneUnusedClipSources(clips, owner, true);
}

// The motion channel of a bone in either layout: a motion clip control or
// an older clip control; null when the bone has none.
CControl* MotionChannelOf(CNode* bone) {
  CControl* channel = nullptr;
  if (Succeeded(FindBoneMotionChannel(bone, channel)) && channel) return channel;
  CRTSControl* older = nullptr;
  return Succeeded(FindMotionLayerControl(bone, older)) ? older : nullptr;
}

}  // namespace

Result RecordUnusedBones(CNode* root) {
  return WithPlainBoneCandidates(root, [](const BoneClassifier& classifier, const std::vector<CNode*>& bones) {
    std::vector<WString> recorded;
    for (CNode* bone : bones) {
      const std::uint32_t code = classifier.Classify(bone);
      if (code == 0) recorded.push_back(bone->NameRef());
      if (code == 0 || code == 64) QV_TRY(BakeKeyframeControlToBasis(bone));
    }
    if (recorded.empty()) return QV_OK;
    CAvatarProfile* profile = classifier.GetProfile();
    if (classifier.IsKind3()) {
      profile->SetExtendBones(recorded);
      profile->SetModified(true);
      return QV_OK;
    }
    std::vector<WString> unused = profile->UnusedBones;
    for (const WString& name : recorded)
      if (std::find(unused.begin(), unused.end(), name) == unused.end()) unused.push_back(name);
    profile->SetUnusedBones(unused);
    return QV_OK;
  });
}

Result PruneUnusedBoneList(CNode* root) {
  return WithPlainBoneCandidates(root, [](const BoneClassifier& classifier, const std::vector<CNode*>& bones) {
    std::vector<WString> kept;
    for (CNode* bone : bones)
      if (classifier.Classify(bone) == 128 && std::find(kept.begin(), kept.end(), bone->NameRef()) == kept.end())
        kept.push_back(bone->NameRef());
    if (!kept.empty()) classifier.GetProfile()->SetUnusedBones(kept);
    return QV_OK;
  });
}

Result ClearPlainBoneMotionClips(CNode* root) {
  if (!IsSupportedCharacterType(root)) return QV_NOTHING;
  const BoneClassifier classifier(root);
  CNode* boneRoot = classifier.GetBoneRoot();
  if (!boneRoot) return QV_E_FAIL;
  std::vector<CNode*> bones;
  QV_TRY(CollectBoneNodes(root, bones));
  for (CNode* bone : bones) {
    if (bone == boneRoot || classifier.IsIkMapped(bone) || classifier.IsExtendBone(bone)) continue;
    CControl* channel = MotionChannelOf(bone);
    if (auto* motion = ObjectCast<CMotionClipControl>(channel))
      QV_TRY(ClearClipsKeepingStatic<CMotionClipKey>(*motion, *motion));
    else if (auto* older = ObjectCast<CRTSClipControl>(channel))
      QV_TRY(ClearClipsKeepingStatic<CClipKey>(*older, *older));
  }
  return QV_OK;
}

Result SyncSpringBoneList(CNode* root) {
  CAvatarProfile* profile = nullptr;
  std::vector<CNode*> bones;
  QV_TRY(ProfileAndBones(root, profile, bones));
  std::vector<WString> springs = profile->SpringBones;
  for (const CNode* bone : bones) {
    const auto listed = std::find(springs.begin(), springs.end(), bone->NameRef());
    const bool sprung = HasActiveSpring(bone);
    if (sprung && listed == springs.end())
      springs.push_back(bone->NameRef());
    else if (!sprung && listed != springs.end())
      springs.erase(listed);
  }
  profile->SetSpringBones(springs);
  return QV_OK;
}

Result EnsureAvatarProfile(CNode* root) {
  if (!root) return QV_E_INVALID_ARG;
  for (CCustomData* d = root->GetCustomData(); d; d = d->GetNext())
    if (d->IsKindOf(rtti::CAvatarProfile)) return QV_NOTHING;
  CPointer<CAvatarProfile> profile(new (std::nothrow) CAvatarProfile);
  if (!profile) return QV_E_OUT_OF_MEMORY;
  return root->AddCustomData(profile.Get());
}

Result FillAvatarExtendBones(CNode* root) {
  CAvatarProfile* profile = nullptr;
  std::vector<CNode*> bones;
  QV_TRY(ProfileAndBones(root, profile, bones));
  std::vector<WString> names = profile->ExtendBones;
  for (CNode* bone : bones) {
    // Spring controls are not carried by this engine: a bone is an extend
    // bone by its name or its body part.
    if (!IsExtendBoneCandidate(root, *profile, bone)) continue;
    if (std::find(names.begin(), names.end(), bone->NameRef()) == names.end()) names.push_back(bone->NameRef());
  }
  if (names != profile->ExtendBones) {
    profile->SetExtendBones(names);
    profile->SetModified(true);
  }
  return QV_OK;
}

}  // namespace QV::Convert
