// The avatar profile of a character and its bone lists: the extend bones that a character
// animates beyond the standard skeleton, found by spring controls, by the
// body's soft-tissue bone names or, for skeletons of other naming, per body
// part.
#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "MotionLayout.h"
#include "StepSupport.h"
#include "qv/character/AvatarProfile.h"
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

}  // namespace

Result EnsureAvatarProfile(CNode* root) {
  if (!root) return QV_E_INVALID_ARG;
  for (CCustomData* d = root->GetCustomData(); d; d = d->GetNext())
    if (d->IsKindOf(rtti::CAvatarProfile)) return QV_NOTHING;
  CPointer<CAvatarProfile> profile(new (std::nothrow) CAvatarProfile);
  if (!profile) return QV_E_OUT_OF_MEMORY;
  return root->AddCustomData(profile.Get());
}

Result FillAvatarExtendBones(CNode* root) {
  auto* profile = root ? OwnCustomData<CAvatarProfile>(root) : nullptr;
  if (!profile) return QV_E_BAD_DATA;
  std::vector<CNode*> bones;
  QV_TRY(CollectBoneNodes(root, bones));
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
