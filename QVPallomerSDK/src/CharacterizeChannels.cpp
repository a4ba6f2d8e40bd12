// The character's channels (IK dummy, id map, character data records, bone
// lists, rest transforms, look-at) and the facial profile from the preset.
#include <algorithm>
#include <map>
#include <vector>

#include "CharacterizeHelpers.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/RTSControl.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/TriMesh.h"
#include "qv/sdk/Characterize.h"

namespace QVSdk {

// Builds the character's IK dummy, channel records and look-at controls, and fills its facial
// profile from a preset read from disk. CharacterizeCore calls
// PrepareDefaultFacialProfileExpression first: it loads the preset, and ApplyPresetFacialProfile
// copies its names and sets HeadRoot and identity transform rows. SetupCharacterizeChannels then
// relies on that HeadRoot and on the profile's HikMap, from which it derives the id-to-bone map
// that its later steps share. IK, bone kinds, facial channels and floor contacts are handed to the
// object returned by CharacterizeSubsystems.
QV::Result EnsureLookAtControl(QV::CSpatial* object, bool active);

using namespace characterize;

namespace {

constexpr char16_t kBoneRoot[] = u"QV_BoneRoot";
constexpr std::int32_t kHipsId = 1;
constexpr std::int32_t kHeadId = 15;
constexpr std::size_t kVisemeColumns = 16;

// The character and the plain nodes below it with its CustomID, entering
// only plain nodes; the character itself left out.
std::vector<QV::CNode*> CharacterNodes(QV::CNode* character) {
  std::vector<QV::CNode*> out;
  std::vector<QV::CNode*> stack{character};
  while (!stack.empty()) {
    QV::CNode* n = stack.back();
    stack.pop_back();
    if (n != character) out.push_back(n);
    // Children are pushed last to first, so the first child is popped first and the list comes out
    // parents before children, in child order. The name map built from it depends on that order
    // when two nodes share a name.
    for (std::size_t k = n->GetChildCount(); k-- > 0;) {
      auto* c = QV::ObjectCast<QV::CNode>(n->GetChild(k));
      // Comparing the Rtti address admits CNode itself and no derived class. A node with a
      // different CustomID is skipped with its whole subtree, so the CustomIDs must be uniform
      // before this runs.
      if (c != nullptr && &c->GetRtti() == &QV::CNode::Rtti() && c->CustomID == character->CustomID) stack.push_back(c);
    }
  }
  return out;
}

// Drops one occurrence at most; a second entry of the same name stays, and a missing name is no
// error.
void RemoveFirst(std::vector<QV::WString>& list, const QV::WString& name) {
  const auto it = std::find(list.begin(), list.end(), name);
  if (it != list.end()) list.erase(it);
}

// A node that only holds a mesh: same CustomID as its parent (or
// 0x13000000), one child, and that child a triangle mesh.
bool IsMeshHolder(const QV::CNode& node, const QV::CNode& parent) {
  if (node.CustomID != parent.CustomID && node.CustomID != 0x13000000u) return false;
  return node.GetChildCount() == 1 && QV::ObjectCast<QV::CTriMesh>(node.GetChild(0)) != nullptr;
}

// Basis and Local of every bone from the world matrices.
QV::Result RebuildBoneLocalTransforms(QV::CNode* boneRoot) {
  // The world matrices are the input here and must be current; Basis and Local both receive the
  // same result, so the rest pose equals the current pose.
  for (QV::CNode* bone : PlainBonesUnder(boneRoot)) {
    QV::CTransform<float> local;
    QV::WorldMatrixToLocalTransform(bone->WorldMatrix, *bone, local);
    bone->Basis = local;
    bone->Local = local;
    bone->SetModified(true);
  }
  return QV::QV_OK;
}

}  // namespace

QV::Result SetupCharacterizeChannels(QV::CNode* character, QV::CAvatarProfile* profile, QV::CFacialProfile* facial) {
  if (character == nullptr || profile == nullptr) return QV::QV_E_INVALID_ARG;
  QV::CNode* boneRoot = FindBone(character, kBoneRoot);
  if (boneRoot == nullptr) return QV::QV_E_BAD_DATA;
  ICharacterizeSubsystems& subsystems = CharacterizeSubsystems();

  QV::CPointer<QV::CNode> dummy(new (std::nothrow) QV::CNode);
  if (!dummy) return QV::QV_E_OUT_OF_MEMORY;
  dummy->SetName(u"IKSolverDummy");
  dummy->CustomID = character->CustomID;
  dummy->SetModified(true);
  QV_TRY(dummy->AddControl(new QV::CKeyframeControl));
  QV_TRY(character->AttachChild(dummy.Get()));

  // Humanoid-IK id to bone, ascending ids; names met twice map to the last.
  std::map<QV::WString, QV::CNode*> byName;
  for (QV::CNode* node : CharacterNodes(character)) byName[node->GetName()] = node;
  std::map<std::int32_t, QV::CNode*> byId;
  for (const auto& [name, id] : profile->HikMap) {
    const auto it = byName.find(name);
    if (it == byName.end()) continue;
    if (it->second == nullptr) return QV::QV_E_BAD_DATA;
    // emplace keeps the first bone for an id, so of two HikMap names with the same id the later
    // one is ignored.
    byId.emplace(id, it->second);
  }
  const std::vector<std::pair<std::int32_t, QV::CNode*>> bones(byId.begin(), byId.end());
  QV_TRY(subsystems.SetupIk(*character, *dummy, bones));

  if (auto* data = FirstCustomData<QV::CCharacterData>(character)) {
    const auto hips = byId.find(kHipsId);
    if (hips == byId.end()) return QV::QV_E_BAD_DATA;  // no hips: nothing to root the character on
    data->CharRootName = hips->second->GetName();
    // Starts from the stored entries, so names that are no longer children of the bone root keep
    // their value while current children overwrite theirs. The translations are read before
    // RebuildBoneLocalTransforms rewrites Basis.
    std::map<QV::WString, QV::CVector3<float>> children = data->ImmediateChildBoneT;
    for (std::size_t i = 0; i < boneRoot->GetChildCount(); ++i) {
      auto* child = QV::ObjectCast<QV::CNode>(boneRoot->GetChild(i));
      if (child == nullptr || IsMeshHolder(*child, *boneRoot)) continue;
      children[child->GetName()] = child->Basis.Translate;
    }
    data->ImmediateChildBoneT = children;
    data->SetModified(true);
  }

  // The bone lists keep no bone that the catalogue files elsewhere.
  std::vector<QV::WString> extend = profile->ExtendBones, unused = profile->UnusedBones,
                           spring = profile->SpringBones;
  std::vector<QV::CBase*> expressionBones;
  // Copied before the loop below disables bones, so SetupFacialChannels gets the list as it stood
  // on entry.
  if (facial != nullptr) expressionBones = facial->Expression().Bones;
  const auto head = byId.find(kHeadId);
  const std::vector<QV::CNode*> catalogued = PlainBonesUnder(boneRoot);
  const std::map<const QV::CNode*, std::uint32_t> kinds = subsystems.BoneKinds(*character, catalogued);
  for (QV::CNode* bone : catalogued) {
    const QV::WString& name = bone->GetName();
    const auto known = kinds.find(bone);
    // A bone the catalogue did not report counts as kind 0: it leaves the lists alone unless it is
    // the bone root or the head.
    const std::uint32_t kind = known != kinds.end() ? known->second : 0u;
    // 65 is 64 + 1, so either bit is enough. An ordinary bone of kind 8, for instance, fails 8 &
    // 65 and 8 & 2 but passes 8 & 12, and so is removed from the unused list alone.
    const bool rootOrBody = bone == boneRoot || (kind & 65u) != 0;
    if (rootOrBody && facial != nullptr) {
      facial->Viseme().SetBoneEnabled(bone, false);
      facial->Expression().SetBoneEnabled(bone, false);
    }
    if (rootOrBody || (head != byId.end() && head->second == bone) || (kind & 2u) != 0) {
      RemoveFirst(extend, name);
      RemoveFirst(unused, name);
      RemoveFirst(spring, name);
    } else if ((kind & 12u) != 0) {
      RemoveFirst(unused, name);
    }
  }
  profile->SetExtendBones(extend);
  profile->SetUnusedBones(unused);
  profile->SetSpringBones(spring);

  if (facial != nullptr) QV_TRY(subsystems.SetupFacialChannels(*character, *facial, expressionBones));
  QV_TRY(RebuildBoneLocalTransforms(boneRoot));
  QV_TRY(subsystems.SetFloorContacts(*character));

  auto* headRoot = facial != nullptr ? QV::ObjectCast<QV::CSpatial>(facial->HeadRoot) : nullptr;
  // A head root is required from here on; without it the call fails although the steps above have
  // already changed the character.
  if (headRoot == nullptr) return QV::QV_E_BAD_DATA;
  QV_TRY(EnsureLookAtControl(headRoot, false));
  for (const std::vector<QV::WString>* list : {&profile->LeftEyeBones, &profile->RightEyeBones})
    for (const QV::WString& name : *list)
      if (QV::CNode* eye = FindBone(boneRoot, name)) QV_TRY(EnsureLookAtControl(eye, true));
  return QV::QV_OK;
}

// ---------------------------------------------------------------- facial profile from the preset

namespace {

QV::Result SettingExpressionNameList(QV::CFacialProfile& target, const QV::CFacialProfile& preset) {
  for (QV::CFacialProfile::CActionDescriptorGroup* group : preset.GetActionDescriptorGroups()) {
    const QV::WString groupName = group->GetName();
    if (target.GetOrCreateActionDescriptorGroup(groupName) == nullptr) return QV::QV_E_OUT_OF_MEMORY;
    for (QV::CFacialProfile::CActionDescriptor* descriptor : group->GetDescriptors()) {
      const QV::WString name = descriptor->GetName();
      if (target.GetOrCreateActionDescriptor(name, descriptor->IsCustom()) == nullptr) return QV::QV_E_OUT_OF_MEMORY;
      QV_TRY(target.MoveActionDescriptorToGroup(name, groupName));
    }
  }
  target.SetExpressionControlWeightNames(preset.ExpressionControlWeightNameList);
  target.TalkDataVersion = preset.TalkDataVersion;
  target.ExpressionSet = preset.ExpressionSet;
  target.SetModified(true);
  return QV::QV_OK;
}

QV::Result ApplyPresetFacialProfile(QV::CNode* character, const QV::CFacialProfile& preset) {
  auto* facial = FirstCustomData<QV::CFacialProfile>(character);
  auto* profile = FirstCustomData<QV::CAvatarProfile>(character);
  if (facial == nullptr || profile == nullptr) return QV::QV_E_BAD_DATA;
  // HikMap is keyed by bone name, so the head's id is searched among the values.
  const auto entry = std::find_if(profile->HikMap.begin(), profile->HikMap.end(),
                                  [](const auto& e) { return e.second == kHeadId; });
  if (entry == profile->HikMap.end()) return QV::QV_E_BAD_DATA;
  QV::CNode* head = FindPlainNode(character, entry->first);
  if (head == nullptr) return QV::QV_E_BAD_DATA;
  SettingExpressionNameList(*facial, preset);  // its answer is not looked at

  const std::vector<QV::CNode*> found = PlainBonesUnder(head);
  const std::vector<QV::CBase*> bones(found.begin(), found.end());
  facial->HeadRoot = head;
  facial->SetModified(true);
  QV_TRY(facial->Expression().Clear());
  QV_TRY(facial->Expression().SetBones(bones, true));
  QV_TRY(facial->Viseme().Clear());
  QV_TRY(facial->Viseme().SetBones(bones, true));
  const QV::CTransform<float> identity = QV::CTransform<float>::Identity();
  // Counted after SettingExpressionNameList has taken over the preset's names. With 40 bones and
  // 60 names the expression table gets 40 rows of 60 identity transforms, and the viseme table 40
  // rows of 16.
  const std::size_t columns = facial->ExpressionControlWeightNameList.size();
  QV_TRY(facial->Expression().SetTransformRows(
      std::vector<std::vector<QV::CTransform<float>>>(bones.size(), std::vector<QV::CTransform<float>>(columns, identity))));
  QV_TRY(facial->Viseme().SetTransformRows(std::vector<std::vector<QV::CTransform<float>>>(
      bones.size(), std::vector<QV::CTransform<float>>(kVisemeColumns, identity))));
  return QV::QV_OK;
}

}  // namespace

QV::Result PrepareDefaultFacialProfileExpression(QV::CNode* character, const QV::WString& facialFolder) {
  if (character == nullptr) return QV::QV_E_INVALID_ARG;
  QV::WString path = facialFolder + u"HX4 Standard";
  if (path.back() != u'\\') path += u'\\';
  path += u"QV_HX3_Plus.hxfacialprofile";
  QV::CStream stream;
  QV_TRY(QV::OpenContentFile(stream, path, nullptr, QV::kPackageSaveFlags));
  if (stream.GetRootNodeCount() < 2) return QV::QV_E_BAD_DATA;
  // Root 0 is never looked at; if several later roots match, the last one wins. The pointer refers
  // to an object read through stream, which stays in scope until the preset has been applied.
  const QV::CFacialProfile* preset = nullptr;
  for (std::size_t i = 1; i < stream.GetRootNodeCount(); ++i) {
    auto* root = QV::ObjectCast<QV::CNode>(stream.GetRootNode(i));
    if (root == nullptr || root->GetName() != u"AvatarPresetFacialMorph") continue;
    if (const auto* found = FirstCustomData<QV::CFacialProfile>(root)) preset = found;
  }
  if (preset == nullptr) return QV::QV_E_BAD_DATA;
  return ApplyPresetFacialProfile(character, *preset);
}

// Hand and 3 give Hand(3). std::to_string yields only ASCII digits and a minus sign, so each char
// can be widened by itself.
QV::WString FormatIndexedName(const QV::WString& name, int number) {
  QV::WString out = name + u"(";
  for (char c : std::to_string(number)) out.push_back(static_cast<char16_t>(c));
  return out + u")";
}

}  // namespace QVSdk
