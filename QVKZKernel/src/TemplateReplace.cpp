// The look-at map and the twist bones (share controls) of a character taken
// from a template avatar, at the end of characterization.
#include <map>
#include <new>
#include <set>
#include <vector>

#include "qv/character/AvatarProfile.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/ShareControl.h"
#include "qv/kernel/ClipHelpers.h"
#include "qv/kernel/KZKernel.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// Replaces a character's look-at map and its share controls with those of a source avatar,
// matching bones by name below each QV_BoneRoot. The two entry points are independent and leave
// the source as it is. The look-at step drops settings that fit no bone, while the share control
// step answers QV_E_BAD_DATA when a bone it needs has no counterpart.
bool SameId(std::uint32_t a, std::uint32_t b) { return a == b; }

CAvatarProfile* AvatarProfileOf(CNode& node) {
  ObjectFilter filter;
  filter.Rtti = &CAvatarProfile::Rtti();
  return static_cast<CAvatarProfile*>(node.FindObjectIf(filter, node.CustomID, SameId));
}

CNode* BoneRootOf(CNode& node) {
  const WString name = u"QV_BoneRoot";
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Name = &name;
  return static_cast<CNode*>(node.FindObjectIf(filter, node.CustomID, SameId));
}

// The first node of that name within the bone root's nodes.
CNode* Counterpart(CNode* boneRoot, const WString& name) {
  // Lets the look-at step run without a bone root: no name matches, and the resulting map is
  // empty.
  if (!boneRoot) return nullptr;
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Name = &name;
  return static_cast<CNode*>(boneRoot->FindObjectIf(filter, boneRoot->CustomID, SameId));
}

// Compares type records by address, so a control of a derived class does not count.
bool HasLookAtControl(CNode& node) {
  for (CControl* c = node.GetControl(); c; c = c->GetNextControl())
    if (&c->GetRtti() == &CLookAtControl::Rtti()) return true;
  return false;
}

}  // namespace

Result ReplaceLookAtFromAvatarImpl(CNode& character, CNode& source) {
  CAvatarProfile* from = AvatarProfileOf(source);
  if (!from) return QV_E_BAD_DATA;
  CAvatarProfile* to = AvatarProfileOf(character);
  if (!to) {
    // Only this character type gets a profile made for it; for others a missing one is an error.
    if (!character.IsCustomIdType(kCharacterTypeStandardB)) return QV_E_BAD_DATA;
    CPointer<CAvatarProfile> made(new (std::nothrow) CAvatarProfile);
    if (!made) return QV_E_OUT_OF_MEMORY;
    QV_TRY(character.AddCustomData(made.Get()));
    // The raw pointer outlives the local handle because the character's custom data now holds the
    // profile.
    to = made.Get();
  }
  CNode* bones = BoneRootOf(character);
  // Built from scratch, so earlier settings are replaced, not merged. If three settings name two
  // existing bones and one of those has a look-at control, one setting remains.
  std::map<WString, CAvatarProfile::CLookAtSetting> map;
  for (const auto& [name, setting] : from->LookAtMap) {
    CNode* bone = Counterpart(bones, name);
    if (bone && HasLookAtControl(*bone)) map.emplace(name, setting);
  }
  to->SetLookAtMap(map);
  return QV_OK;
}

Result ReplaceTwistBoneFromAvatarImpl(CNode& character, CNode& source) {
  CNode* sourceBones = BoneRootOf(source);
  CNode* bones = BoneRootOf(character);
  if (!sourceBones || !bones) return QV_E_BAD_DATA;
  std::set<CBase*> shares;
  QV_TRY(CollectShareControlsIntoSet(shares, sourceBones, nullptr, false, nullptr, false));
  std::vector<CNode*> sourceNodes;
  CollectUniqueNodes(sourceNodes, sourceBones);
  // Source bones without a counterpart get no entry, so the lookups below fail for them instead of
  // yielding null.
  std::map<const CBase*, CNode*> boneMap;
  for (CNode* n : sourceNodes)
    if (CNode* c = Counterpart(bones, n->NameRef())) boneMap[n] = c;
  // Set order is by address; handle the controls in the order their bones
  // come so that the result does not depend on where objects live.
  std::vector<CShareControl*> ordered;
  for (CNode* n : sourceNodes)
    for (CControl* c = n->GetControl(); c; c = c->GetNextControl())
      if (shares.count(c)) ordered.push_back(static_cast<CShareControl*>(c));
  for (CShareControl* share : ordered) {
    auto* controlled = ObjectCast<CSpatial>(share->GetControlledObject());
    // Controls on the bone root itself are not carried over.
    if (!controlled || controlled->NameRef() == u"QV_BoneRoot") continue;
    CPointer<CBase> cloned;
    QV_TRY(share->Clone(cloned));
    auto* clone = ObjectCast<CShareControl>(cloned.Get());
    if (!clone) return QV_E_FAIL;
    for (std::size_t i = 0; i < clone->GetReferences().size(); ++i) {
      CShareReference record = clone->GetReferences()[i];
      // An empty reference stands for the controlled bone itself, so the clone receives that
      // bone's counterpart explicitly.
      const CBase* reference = record.Reference ? static_cast<const CBase*>(record.Reference) : controlled;
      auto found = boneMap.find(reference);
      if (found == boneMap.end()) return QV_E_BAD_DATA;
      record.Reference = found->second;
      QV_TRY(clone->SetReferenceAt(i, record));
    }
    auto target = boneMap.find(controlled);
    if (target == boneMap.end()) return QV_E_BAD_DATA;
    CNode* bone = target->second;
    // The old share control is searched for and removed before the clone is added; afterwards the
    // search could find the clone instead.
    if (CControl* first = bone->GetControl()) {
      ObjectFilter filter;
      filter.Rtti = &CShareControl::Rtti();
      if (auto* old = static_cast<CShareControl*>(first->FindObject(filter))) QV_TRY(bone->RemoveControl(old));
    }
    QV_TRY(bone->AddControl(clone));
  }
  return QV_OK;
}

}  // namespace QV
