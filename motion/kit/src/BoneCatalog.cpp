/*
 * Sorts the nodes of a character's skeleton into kinds (HIK, facial, spring, extend and so on),
 * body regions and mirror pairs, and finds the skeleton root and motion bind node of characters
 * and other objects. CCharacterBoneCatalog::SetCharacter empties the cached maps and sets and,
 * when asked to build, fills them from the avatar profile, the HIK bone source and the node tree.
 * Many queries first call the matching Build method, so a catalogue set without building fills
 * itself on demand. SetBoneKind moves a bone between the kind operators and then drops the caches
 * again. CCharacterMotionTarget wraps one catalogue and extends the same questions to objects that
 * are not characters.
 */
#include "qv/motion/BoneCatalog.h"

#include "qv/motion/MotionClips.h"
#include "qv/plugin/PluginRTSControl.h"

#include <algorithm>
#include <new>

#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/control/Control.h"
#include "qv/control/ShareControl.h"
#include "qv/motion/MirrorBones.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

const WString kBoneRootName = u"QV_BoneRoot";
const WString kMotionRootName = u"QV_MotionRoot";
// CollectBonesByMask and the motion target's bone list leave out nodes of this name, and
// FindMotionBindNode steps through such a node to reach the real candidates below it.
const WString kPivotName = u"_Object_Pivot_Node_";
const WString kBlinkDummyName = u"__QV_BLINK_DUMMY_TARGET__";

// A function-local static is constructed on first use, so the source is ready even when another
// file's static initialiser asks for it.
HikBoneSource& DefaultSource() {
  static HikBoneSource source = &HikBonesFromAvatarProfile;
  return source;
}

// The custom data form a linked list; the first record that casts to T wins, and later ones of the
// same class are not looked at.
template <class T>
T* FindCustomData(const CNode* node) {
  if (node == nullptr) return nullptr;
  for (CCustomData* d = node->GetCustomData(); d != nullptr; d = d->GetNext())
    if (T* t = ObjectCast<T>(d)) return t;
  return nullptr;
}

// Looks only at direct children, then falls back to the node itself, so a caller may pass either
// the character or the root node. The type test applies to children and not to that fallback.
// Nodes outside the character category give null.
CNode* FindRootChild(CNode* node, const WString& name, bool sameType) {
  if (node == nullptr || !node->IsCustomIdCategory(kCharacterCategory)) return nullptr;
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
    auto* child = ObjectCast<CNode>(node->GetChild(i));
    if (child == nullptr || child->NameRef() != name) continue;
    if (sameType && !child->HasSameCustomIdType(*node)) continue;
    return child;
  }
  return node->NameRef() == name ? node : nullptr;
}

// Gathers in pre-order, parents before children. A child with another CustomID ends the descent,
// so a node of the right id below it is not reached.
void CollectObjectNodesInto(CNode* node, std::uint32_t id, std::vector<CNode*>& out) {
  out.push_back(node);
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
    auto* child = ObjectCast<CNode>(node->GetChild(i));
    if (child != nullptr && child->CustomID == id) CollectObjectNodesInto(child, id, out);
  }
}

// Searches only nodes that share the root's CustomID, so an attached object that happens to use
// the same bone name is not found.
CNode* FindNamedInObject(CNode* root, const WString& name) {
  if (root == nullptr) return nullptr;
  std::vector<CNode*> nodes;
  CollectObjectNodes(root, nodes);
  for (CNode* n : nodes)
    if (n->NameRef() == name) return n;
  return nullptr;
}

// Unlike FindNamedInObject this enters node children whatever their CustomID. A child that is no
// CNode casts to null and ends its branch.
CNode* FindNamedInSubtree(CNode* root, const WString& name) {
  if (root == nullptr) return nullptr;
  if (root->NameRef() == name) return root;
  for (std::size_t i = 0; i < root->GetChildCount(); ++i)
    if (CNode* found = FindNamedInSubtree(ObjectCast<CNode>(root->GetChild(i)), name)) return found;
  return nullptr;
}

bool IsFloorContactName(const WString& name) {
  static const std::set<WString> names = [] {
    std::set<WString> s;
    // Each prefix already ends in 0, so the digits 1 to 6 give "QV_L_Foot01_Floor01" to
    // "QV_L_Foot01_Floor06", and the four prefixes make 24 names.
    for (const char16_t* part : {u"QV_L_Foot01_Floor0", u"QV_R_Foot01_Floor0", u"QV_L_Hand01_Floor0", u"QV_R_Hand01_Floor0"})
      for (char16_t d = u'1'; d <= u'6'; ++d) s.insert(WString(part) + d);
    return s;
  }();
  return names.count(name) != 0;
}

// Counts only the nodes joined to this one through an unbroken run of equal CustomIDs, the node
// itself included.
std::size_t CountObjectNodes(CNode* node) {
  std::vector<CNode*> nodes;
  CollectObjectNodes(node, nodes);
  return nodes.size();
}

}  // namespace

// Maps a region bit to the HIK ids where the region starts; BuildRegions walks down from these.
// The keys are single bits so that they can be joined in a region mask: mask 12, for example,
// selects the regions 4 (ids 18 and 9) and 8 (ids 19 and 12).
const std::map<std::int32_t, std::vector<std::int32_t>>& BoneRegionTable() {
  static const std::map<std::int32_t, std::vector<std::int32_t>> table = {
      {1, {49}},        {2, {1}},           {4, {18, 9}},    {8, {19, 12}},  {16, {11}},
      {32, {14}},       {64, {50, 54, 58, 62, 66}},          {128, {74, 78, 82, 86, 90}},
      {256, {2}},       {512, {5}},         {1024, {4}},     {2048, {7}},    {4096, {20, 15}},
  };
  return table;
}

void SetDefaultHikBoneSource(HikBoneSource source) { DefaultSource() = std::move(source); }
const HikBoneSource& GetDefaultHikBoneSource() { return DefaultSource(); }

// Appends to two parallel vectors, bones[i] having the id ids[i]. Both stay untouched with
// QV_NOTHING when the profile, its HikMap or the bone root is missing.
Result HikBonesFromAvatarProfile(CNode* character, std::vector<CNode*>& bones, std::vector<std::int32_t>& ids) {
  CAvatarProfile* profile = nullptr;
  CNode* boneRoot = FindBoneRoot(character);
  if (Failed(GetAvatarProfileOf(character, profile)) || boneRoot == nullptr || profile->HikMap.empty())
    return QV_NOTHING;
  std::vector<CNode*> nodes;
  CollectObjectNodes(boneRoot, nodes);
  for (CNode* n : nodes) {
    auto it = profile->HikMap.find(n->NameRef());
    // Map entries with an id of 0 or below count as unmapped.
    if (it == profile->HikMap.end() || it->second <= 0) continue;
    bones.push_back(n);
    ids.push_back(it->second);
  }
  return QV_OK;
}

void CollectObjectNodes(CNode* node, std::vector<CNode*>& out) {
  if (node != nullptr) CollectObjectNodesInto(node, node->CustomID, out);
}

CNode* FindBoneRoot(CNode* node) { return FindRootChild(node, kBoneRootName, true); }
CNode* FindMotionRoot(CNode* node) { return FindRootChild(node, kMotionRootName, false); }

// Type 300 is left out on purpose of the HIK maps: BuildHikMaps relies on this test to skip it.
bool IsSupportedCharacterType(const CNode* node) {
  if (node == nullptr) return false;
  const std::uint32_t type = node->GetCustomIdType();
  return type == kCharacterType100 || type == kCharacterType200 || type == kCharacterType400;
}

// On failure the output is null rather than its former value.
Result GetAvatarProfileOf(const CNode* node, CAvatarProfile*& out) {
  out = FindCustomData<CAvatarProfile>(node);
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

CCharacterData* GetCharacterDataOf(const CNode* node) { return FindCustomData<CCharacterData>(node); }

// Tells skeleton layouts apart by marker bones, from 0 to 7. The first matching test decides, so
// the order matters: a skeleton with both QV_Spine02 and QV_L_CalfTwist01 answers 3 and never
// reaches the twist test. 7 stands for null or another character type, 6 for a missing bone root
// or a skeleton without any of the markers.
std::int32_t GetSkeletonGeneration(CNode* character) {
  if (character == nullptr) return 7;
  const std::uint32_t type = character->GetCustomIdType();
  if (type == kCharacterType400) return 5;
  if (type != kCharacterType100 && type != kCharacterType200) return 7;
  CNode* root = FindBoneRoot(character);
  if (root == nullptr) return 6;
  if (FindNamedInSubtree(root, u"QV_Kestra6Beta_Spine03")) return 4;
  if (FindNamedInSubtree(root, u"QV_Spine02")) return 3;
  // Without the calf twist bone, a head bone is enough for 0. With it, the parent of
  // QV_L_Abdominal decides: directly under QV_Hips gives 1, anywhere else or absent gives 2.
  if (!FindNamedInSubtree(root, u"QV_L_CalfTwist01")) return FindNamedInSubtree(root, u"QV_Head") ? 0 : 6;
  CNode* abdominal = FindNamedInSubtree(root, u"QV_L_Abdominal");
  auto* parent = abdominal ? ObjectCast<CNode>(abdominal->GetParent()) : nullptr;
  return parent != nullptr && parent->NameRef() == u"QV_Hips" ? 1 : 2;
}

std::int32_t GetSkeletonGenerationOfNode(CNode* node) {
  return node == nullptr ? 7 : GetSkeletonGeneration(node->GetObjectRoot(0xFFFFFFFFu));
}

// Appends to the vector without clearing it; QV_E_BAD_DATA means that no bone root was found.
Result CollectBoneRootTree(CNode* node, std::vector<CNode*>& out) {
  CNode* root = FindBoneRoot(node);
  if (root == nullptr) return QV_E_BAD_DATA;
  CollectObjectNodes(root, out);
  return QV_OK;
}

bool HasSpringControl(const CNode* node) {
  if (node == nullptr) return false;
  for (CControl* c = node->GetControl(); c != nullptr; c = c->GetNextControl())
    if (c->IsKindOf(rtti::CSpringControl)) return true;
  return false;
}

// Asks the default source afresh at each call and keeps nothing, so it needs no catalogue but also
// ignores a catalogue's own HikSource. When two bones share an id the first one is returned,
// whereas BoneOfHikId keeps the last.
CNode* GetCatalogHikBoneNode(CNode* character, std::int32_t id) {
  if (character == nullptr) return nullptr;
  if (id == kHikBoneRootId) return FindBoneRoot(character);
  std::vector<CNode*> bones;
  std::vector<std::int32_t> ids;
  const HikBoneSource& source = GetDefaultHikBoneSource();
  if (!source || Failed(source(character, bones, ids))) return nullptr;
  for (std::size_t i = 0; i < bones.size() && i < ids.size(); ++i)
    if (ids[i] == id) return bones[i];
  return nullptr;
}

// ---------------------------------------------------------------- catalogue

CCharacterBoneCatalog::CCharacterBoneCatalog() : RegionStartIds(BoneRegionTable()) {
  Operators[BK_FACIAL] = std::make_shared<CFacialBoneOperator>();
  Operators[BK_SPRING] = std::make_shared<CSpringBoneOperator>();
  Operators[BK_EXTEND] = std::make_shared<CExtendBoneOperator>();
  Operators[BK_UNUSED] = std::make_shared<CUnusedBoneOperator>();
}

bool CCharacterBoneCatalog::IsType300() const {
  return Character != nullptr && Character->IsCustomIdType(kCharacterType300);
}

CBoneTypeOperator* CCharacterBoneCatalog::Operator(std::int32_t kind) const {
  auto it = Operators.find(kind);
  return it == Operators.end() ? nullptr : it->second.get();
}

// Setting the same character again does nothing unless forced. Without build the caches are left
// empty for the queries to fill later; a caller that changed the skeleton must pass force, or old
// bone pointers stay in the maps.
Result CCharacterBoneCatalog::SetCharacter(CNode* character, bool build, bool force) {
  if (character == Character && !force) return QV_NOTHING;
  Character = character;
  BoneRoot = FindBoneRoot(character);
  HikIdOfBone.clear();
  BoneOfHikId.clear();
  RegionBones.clear();
  RegionOfBone.clear();
  MirrorBones.clear();
  IntermediateBones.clear();
  ExtendBones.clear();
  SpringBones.clear();
  FacialBones.clear();
  ShareDrivenBones.clear();
  ExtendSetBuilt = false;
  for (auto& [kind, op] : Operators) op->Reset();
  if (!build) return QV_OK;
  // The operators are attached to the new character after their reset and before the sets are
  // built. A failure in this chain returns at once and leaves the later sets empty.
  for (auto& [kind, op] : Operators) QV_TRY(op->Attach(character));
  QV_TRY(BuildHikMaps());
  QV_TRY(BuildFacialSet());
  QV_TRY(BuildExtendSet());
  QV_TRY(BuildSpringSet());
  QV_TRY(BuildIntermediateSet());
  QV_TRY(BuildShareDrivenSet());
  QV_TRY(BuildRegions());
  QV_TRY(BuildMirrorMap());
  return QV_OK;
}

// Runs once per character: the root entry written at the end keeps HikIdOfBone from being empty,
// even when the source gave no bones, and the test on entry then returns early.
Result CCharacterBoneCatalog::BuildHikMaps() {
  if (!IsSupportedCharacterType(Character) || !HikIdOfBone.empty()) return QV_NOTHING;
  try {
    std::vector<CNode*> bones;
    std::vector<std::int32_t> ids;
    const HikBoneSource& source = HikSource ? HikSource : GetDefaultHikBoneSource();
    if (source) {
      const Result r = source(Character, bones, ids);
      // A failing source counts as one without bones; the catalogue still gets its root entry.
      if (Failed(r)) bones.clear();
    }
    for (std::size_t i = 0; i < bones.size() && i < ids.size(); ++i) {
      if (bones[i] == nullptr) continue;
      HikIdOfBone[bones[i]] = ids[i];
      BoneOfHikId[ids[i]] = bones[i];
    }
    // The root id belongs to BoneRoot alone. If the source gave it to another bone, that bone
    // loses its entry here, otherwise it would still pass IsHikBone with the root's id.
    if (auto it = BoneOfHikId.find(kHikBoneRootId); it != BoneOfHikId.end() && it->second != BoneRoot)
      HikIdOfBone.erase(it->second);
    HikIdOfBone[BoneRoot] = kHikBoneRootId;
    BoneOfHikId[kHikBoneRootId] = BoneRoot;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// A character without facial data answers QV_E_BAD_DATA, which is turned into QV_NOTHING so that
// SetCharacter goes on with the other sets.
Result CCharacterBoneCatalog::BuildFacialSet() {
  if (IsType300() || !FacialBones.empty()) return QV_NOTHING;
  const Result r = CollectEnabledFacialBones(Character, FacialBones, FacialBoneMask);
  return r == QV_E_BAD_DATA ? QV_NOTHING : r;
}

// Names that match no node of the skeleton are skipped without an error, so a profile may list
// bones that this character lacks.
Result CCharacterBoneCatalog::InsertNamedBones(const std::vector<WString>& names, std::set<CNode*>& into) {
  if (BoneRoot == nullptr) return QV_OK;
  try {
    for (const WString& name : names)
      if (CNode* n = FindNamedInObject(BoneRoot, name)) into.insert(n);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// A flag marks this set as built because a profile may list no extend bones; an empty set would
// otherwise look unbuilt. It is set only after success, so a failed build is tried again.
Result CCharacterBoneCatalog::BuildExtendSet() {
  if (ExtendSetBuilt) return QV_NOTHING;
  if (!IsType300()) {
    QV_TRY(BuildHikMaps());
    QV_TRY(BuildFacialSet());
    QV_TRY(BuildShareDrivenSet());
  }
  QV_TRY(BuildSpringSet());
  CAvatarProfile* profile = nullptr;
  QV_TRY(GetAvatarProfileOf(Character, profile));
  QV_TRY(InsertNamedBones(profile->ExtendBones, ExtendBones));
  ExtendSetBuilt = true;
  return QV_OK;
}

Result CCharacterBoneCatalog::BuildSpringSet() {
  if (!SpringBones.empty()) return QV_NOTHING;
  CAvatarProfile* profile = nullptr;
  // Unlike the facial set, a missing avatar profile is a failure here, and it also ends
  // BuildExtendSet and a full SetCharacter build.
  QV_TRY(GetAvatarProfileOf(Character, profile));
  return InsertNamedBones(profile->SpringBones, SpringBones);
}

// Intermediate bones are the unmapped nodes between a HIK bone and the next HIK bone above it.
// With the chain root, A, x, y, B where A and B are mapped, the walk up from B takes y and x and
// stops at A; the walk from A meets the root at once and takes nothing.
Result CCharacterBoneCatalog::BuildIntermediateSet() {
  if (IsType300() || !IntermediateBones.empty()) return QV_NOTHING;
  QV_TRY(BuildHikMaps());
  try {
    for (const auto& [bone, id] : HikIdOfBone) {
      if (bone == nullptr || bone == BoneRoot) continue;
      for (auto* p = ObjectCast<CNode>(bone->GetParent()); p != nullptr && p != BoneRoot;
           p = ObjectCast<CNode>(p->GetParent())) {
        if (HikIdOfBone.count(p) != 0) break;
        IntermediateBones.insert(p);
      }
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Only share controls that hold references count; one without references drives nothing, and its
// node stays out of the set.
Result CCharacterBoneCatalog::BuildShareDrivenSet() {
  if (IsType300() || !ShareDrivenBones.empty() || Character == nullptr) return QV_NOTHING;
  std::vector<CBase*> shares;
  QV_TRY(CollectObjectsOfClass(Character, rtti::CShareControl, shares, false));
  try {
    for (CBase* s : shares) {
      auto* share = static_cast<CShareControl*>(s);
      if (share->GetReferences().empty()) continue;
      if (auto* n = ObjectCast<CNode>(share->GetControlledObject())) ShareDrivenBones.insert(n);
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CCharacterBoneCatalog::BuildRegions() {
  if (!RegionBones.empty()) return QV_NOTHING;
  try {
    if (IsType300()) {
      std::vector<CNode*> bones;
      // CollectMotionBones includes the bone root, so it is taken out before the rest become
      // BR_ALL; the root gets a region of its own and each bone belongs to exactly one region.
      QV_TRY(CollectMotionBones(bones));
      bones.erase(std::remove(bones.begin(), bones.end(), BoneRoot), bones.end());
      for (CNode* b : bones) RegionOfBone[b] = BR_ALL;
      RegionBones[BR_ALL] = std::move(bones);
      RegionBones[BR_BONE_ROOT] = {BoneRoot};
      RegionOfBone[BoneRoot] = BR_BONE_ROOT;
      return QV_OK;
    }
    QV_TRY(BuildHikMaps());
    for (const auto& region : RegionStartIds) {
      // Plain names: the walk below captures the region's bit.
      const auto bit = region.first;
      const auto& starts = region.second;
      std::vector<CNode*>& list = RegionBones[bit];
      // The start ids of all other regions form the borders of this one. A walk from id 2 (region
      // 256) that meets a child with id 4 skips it and everything below it, since that id starts
      // region 1024.
      std::set<std::int32_t> foreign;
      for (const auto& [other, ids] : RegionStartIds)
        if (other != bit) foreign.insert(ids.begin(), ids.end());
      // A std::function is used because the walk calls itself by name. It takes unmapped nodes
      // such as twist bones along with their region, but does not enter a child whose CustomID
      // type differs, which keeps attached objects out.
      std::function<void(CNode*)> walk = [&](CNode* node) {
        for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
          auto* child = ObjectCast<CNode>(node->GetChild(i));
          if (child == nullptr || !child->HasSameCustomIdType(*node)) continue;
          auto id = HikIdOfBone.find(child);
          if (id != HikIdOfBone.end() && foreign.count(id->second) != 0) continue;
          list.push_back(child);
          // emplace leaves an existing entry alone, so a bone stays with the region that claimed
          // it first.
          RegionOfBone.emplace(child, bit);
          walk(child);
        }
      };
      for (std::int32_t start : starts) {
        auto it = BoneOfHikId.find(start);
        // A character may lack some start bones; the region then keeps an empty list, which still
        // marks the regions as built.
        if (it == BoneOfHikId.end() || it->second == nullptr) continue;
        list.push_back(it->second);
        RegionOfBone.emplace(it->second, bit);
        walk(it->second);
      }
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CCharacterBoneCatalog::BuildMirrorMap() {
  if (IsType300() || !MirrorBones.empty()) return QV_NOTHING;
  std::vector<CNode*> bones;
  CollectObjectNodes(BoneRoot, bones);
  if (bones.empty()) return QV_NOTHING;
  std::map<CNode*, std::int32_t> side;
  return BuildMirrorBoneMap(bones, MirrorBones, side, false);
}

// The build result is ignored here and in the queries below: if the build fails, the bone is
// simply not found and the answer is no.
bool CCharacterBoneCatalog::IsHikBone(CNode* bone) {
  if (IsType300()) return false;
  BuildHikMaps();
  return bone != nullptr && HikIdOfBone.count(bone) != 0;
}

bool CCharacterBoneCatalog::IsHeadBone(CNode* bone) {
  if (IsType300()) return false;
  BuildHikMaps();
  if (HikIdOfBone.empty()) return false;
  auto it = BoneOfHikId.find(15);
  return bone != nullptr && it != BoneOfHikId.end() && it->second == bone;
}

bool CCharacterBoneCatalog::IsIntermediateBone(CNode* bone) {
  if (IsType300()) return false;
  BuildIntermediateSet();
  return IntermediateBones.count(bone) != 0;
}

bool CCharacterBoneCatalog::IsShareDrivenBone(CNode* bone) {
  if (IsType300()) return false;
  BuildShareDrivenSet();
  return ShareDrivenBones.count(bone) != 0;
}

// The blink dummy is refused by name before the operator is asked. The operator is attached at
// each query because SetCharacter without build leaves it reset.
bool CCharacterBoneCatalog::IsFacialBone(CNode* bone) {
  if (bone != nullptr && bone->NameRef() == kBlinkDummyName) return false;
  CBoneTypeOperator* op = Operator(BK_FACIAL);
  op->Attach(Character);
  return op->OwnsBone(bone);
}

bool CCharacterBoneCatalog::IsSpringBone(CNode* bone) {
  CBoneTypeOperator* op = Operator(BK_SPRING);
  op->Attach(Character);
  return op->OwnsBone(bone);
}

bool CCharacterBoneCatalog::IsExtendBone(CNode* bone) {
  CBoneTypeOperator* op = Operator(BK_EXTEND);
  op->Attach(Character);
  return op->OwnsBone(bone);
}

bool CCharacterBoneCatalog::IsUnusedBone(CNode* bone) {
  CBoneTypeOperator* op = Operator(BK_UNUSED);
  op->Attach(Character);
  return op->OwnsBone(bone);
}

// Characters of type 100 are judged by the fixed name list; for the other types the
// FloorContactData of the avatar profile names the bones.
bool CCharacterBoneCatalog::IsFloorContactBone(CNode* bone) {
  if (IsType300() || bone == nullptr) return false;
  if (Character != nullptr && Character->IsCustomIdType(kCharacterType100)) return IsFloorContactName(bone->NameRef());
  CAvatarProfile* profile = nullptr;
  if (Failed(GetAvatarProfileOf(Character, profile))) return true;
  for (const CFloorContactBoneData& d : profile->FloorContactData)
    if (d.Name == bone->NameRef()) return true;
  return false;
}

// The root and the head pass before the pivot name is tested. For type 300, which has no HIK
// bones, only the root and the extend bones remain.
bool CCharacterBoneCatalog::IsMotionBone(CNode* bone) {
  if (bone == nullptr) return false;
  if (IsBoneRoot(bone)) return true;
  if (!IsType300() && IsHeadBone(bone)) return true;
  if (bone->NameRef() == kPivotName) return false;
  return IsHikBone(bone) || IsExtendBone(bone);
}

// Decides between channel masks 3 and 1 in GetChannelMask: the root, the bone with HIK id 1 and
// extend bones may move, other bones of a mapped character only get the mask without translation.
bool CCharacterBoneCatalog::HasTranslationChannel(CNode* bone) {
  if (IsType300()) return true;
  if (bone == nullptr) return false;
  if (IsBoneRoot(bone)) return true;
  BuildHikMaps();
  if (auto it = BoneOfHikId.find(1); it != BoneOfHikId.end() && it->second == bone) return true;
  return IsExtendBone(bone);
}

// A bone can satisfy several tests, and the first hit names its kind, so the order is a ranking: a
// HIK bone that is also a spring bone answers BK_HIK. Reordering the tests would change the
// operator that SetBoneKind releases the bone from.
std::int32_t CCharacterBoneCatalog::GetBoneKind(CNode* bone) {
  const bool hik = IsHikBone(bone);
  if (hik && IsFacialBone(bone)) return BK_HIK_FACIAL;
  if (hik) return BK_HIK;
  if (IsIntermediateBone(bone)) return BK_INTERMEDIATE;
  // Asks the operator directly rather than through IsFacialBone, so the blink dummy is not
  // excluded by name here.
  CBoneTypeOperator* facial = Operator(BK_FACIAL);
  facial->Attach(Character);
  if (facial->OwnsBone(bone)) return BK_FACIAL;
  if (IsSpringBone(bone)) return BK_SPRING;
  if (IsExtendBone(bone)) return BK_EXTEND;
  if (IsShareDrivenBone(bone)) return BK_SHARE_DRIVEN;
  if (IsFloorContactBone(bone)) return BK_FLOOR_CONTACT;
  if (IsUnusedBone(bone)) return BK_UNUSED;
  return BK_NONE;
}

// Releases the bone from its old kind before the new one accepts it, each operator being told the
// other kind. Without force, an unchanged kind or a refusal from either side gives QV_NOTHING and
// changes nothing. Kinds without an operator, such as BK_HIK, have no release or accept step.
Result CCharacterBoneCatalog::SetBoneKind(CNode* bone, std::int32_t kind, bool force) {
  const std::int32_t oldKind = GetBoneKind(bone);
  CBoneTypeOperator* oldOp = Operator(oldKind);
  CBoneTypeOperator* newOp = Operator(kind);
  if (!force) {
    if (kind == oldKind) return QV_NOTHING;
    if (oldOp != nullptr && !oldOp->CanReleaseBone(bone, kind)) return QV_NOTHING;
    if (newOp != nullptr && !newOp->CanAcceptBone(bone, oldKind)) return QV_NOTHING;
  }
  if (oldOp != nullptr) {
    QV_TRY(oldOp->Attach(Character));
    QV_TRY(oldOp->ReleaseBone(bone, kind));
  }
  if (newOp != nullptr) {
    QV_TRY(newOp->Attach(Character));
    QV_TRY(newOp->AcceptBone(bone, oldKind));
  }
  if (bone != nullptr) {
    // Takes the first control of each listed class out of the bone's chain and adds it again, in
    // the order of this list. Classes are compared by exact record, so a derived control does not
    // match.
    for (const CRtti* record : {&rtti::CRTSLayerControl, &rtti::CDataClipControl, &rtti::CMotionClipControl,
                                &rtti::CRTSOffsetControl, &rtti::CSpringControl, &rtti::CLookAtControl}) {
      CControl* found = nullptr;
      for (CControl* c = bone->GetControl(); c != nullptr; c = c->GetNextControl())
        if (&c->GetRtti() == record) {
          found = c;
          break;
        }
      if (found == nullptr) continue;
      // Holds a reference across the removal, so the control survives until it has been added
      // again.
      CPointer<CControl> hold(found);
      QV_TRY(bone->RemoveControl(found));
      QV_TRY(bone->AddControl(found));
    }
  }
  // The cached sets still describe the old kinds, so they are emptied by force; without build, the
  // next queries fill them from the changed state.
  return Failed(SetCharacter(Character, false, true)) ? QV_E_FAIL : QV_OK;
}

CNode* CCharacterBoneCatalog::GetMirrorBone(CNode* bone) {
  BuildMirrorMap();
  auto it = MirrorBones.find(bone);
  return it == MirrorBones.end() ? nullptr : it->second;
}

bool CCharacterBoneCatalog::HasExtendBones() {
  if (IsType300()) return false;
  auto* op = static_cast<CExtendBoneOperator*>(Operator(BK_EXTEND));
  op->Attach(Character);
  return op->GetProfile() == nullptr || !op->GetProfile()->ExtendBones.empty();
}

Result CCharacterBoneCatalog::CollectMotionBones(std::vector<CNode*>& out) {
  std::vector<CNode*> nodes;
  CollectObjectNodes(BoneRoot, nodes);
  try {
    for (CNode* n : nodes)
      if (IsMotionBone(n)) out.push_back(n);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CCharacterBoneCatalog::CollectMotionBones(std::set<CNode*>& out) {
  std::vector<CNode*> list;
  QV_TRY(CollectMotionBones(list));
  out.insert(list.begin(), list.end());
  return QV_OK;
}

// A bone is taken when its region bit is in the first mask and at least one kind named by the
// second mask fits. Bones outside every region are never returned, even if their kind matches.
Result CCharacterBoneCatalog::CollectBonesByMask(std::vector<CNode*>& out, std::int32_t regionMask,
                                                 std::int32_t selectionMask) {
  QV_TRY(BuildRegions());
  const std::pair<std::int32_t, bool (CCharacterBoneCatalog::*)(CNode*)> tests[] = {
      {BS_HIK, &CCharacterBoneCatalog::IsHikBone},
      {BS_FACIAL, &CCharacterBoneCatalog::IsFacialBone},
      {BS_INTERMEDIATE, &CCharacterBoneCatalog::IsIntermediateBone},
      {BS_SHARE_DRIVEN, &CCharacterBoneCatalog::IsShareDrivenBone},
      {BS_SPRING, &CCharacterBoneCatalog::IsSpringBone},
      {BS_EXTEND, &CCharacterBoneCatalog::IsExtendBone},
      {BS_UNUSED, &CCharacterBoneCatalog::IsUnusedBone},
      {BS_FLOOR_CONTACT, &CCharacterBoneCatalog::IsFloorContactBone},
  };
  try {
    for (const auto& [bit, bones] : RegionBones) {
      if ((bit & regionMask) == 0) continue;
      for (CNode* bone : bones) {
        bool take = (selectionMask & BS_BONE_ROOT) != 0 && IsBoneRoot(bone);
        for (const auto& [flag, test] : tests)
          if (!take && (flag & selectionMask) != 0 && (this->*test)(bone)) take = true;
        if (!take || bone == nullptr || bone->NameRef() == kPivotName) continue;
        // Keeps the output free of duplicates, also against bones the caller already had in it. A
        // region's list can name a bone twice when one of its start bones lies below another.
        if (std::find(out.begin(), out.end(), bone) == out.end()) out.push_back(bone);
      }
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Answers -1 for a bone without an id, which differs from the region lookup below, where 0 means
// no region bit.
std::int32_t CCharacterBoneCatalog::GetHikId(CNode* bone) {
  BuildHikMaps();
  auto it = HikIdOfBone.find(bone);
  return it == HikIdOfBone.end() ? -1 : it->second;
}

CNode* CCharacterBoneCatalog::GetHikBone(std::int32_t id) {
  BuildHikMaps();
  auto it = BoneOfHikId.find(id);
  return it == BoneOfHikId.end() ? nullptr : it->second;
}

std::int32_t CCharacterBoneCatalog::GetRegionOf(CNode* bone) {
  BuildRegions();
  auto it = RegionOfBone.find(bone);
  return it == RegionOfBone.end() ? 0 : it->second;
}

// The pointer leads into the catalogue's own map and is valid only until SetCharacter clears it,
// which SetBoneKind also does at its end.
const std::vector<CNode*>* CCharacterBoneCatalog::GetRegionBones(std::int32_t bit) {
  BuildRegions();
  auto it = RegionBones.find(bit);
  return it == RegionBones.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- motion target

Result CCharacterMotionTarget::Attach(CNode* node, bool build) {
  if (node == nullptr) return QV_E_BAD_DATA;
  RootObject = node->GetObjectRoot(0xFFFFFFFFu);
  const std::uint32_t category = node->GetCustomIdCategory();
  if (category == kCharacterCategory) {
    QV_TRY(Catalog.SetCharacter(RootObject, build, false));
  }
  if (category == kCharacterCategory || category == 0x02000000u || category == 0x03000000u) {
    QV_TRY(FindSkeletonRoot(RootObject, SkeletonRoot));
    MotionBindNode = FindMotionBindNode(RootObject);
    return QV_OK;
  }
  const std::uint32_t type = node->GetCustomIdType();
  if (type == 0x05000100u) {
    SkeletonRoot = node;
    return QV_OK;
  }
  return type == 0 ? QV_NOTHING : QV_E_NOT_SUPPORTED;
}

Result CCharacterMotionTarget::CollectMotionBones(std::vector<CNode*>& out) {
  if (RootObject != nullptr && RootObject->IsCustomIdCategory(kCharacterCategory))
    return Catalog.CollectMotionBones(out);
  std::vector<CNode*> nodes;
  CollectObjectNodes(RootObject, nodes);
  for (CNode* n : nodes)
    if (n->NameRef() != kPivotName) out.push_back(n);
  return QV_OK;
}

// Only a failure stops here: QV_NOTHING from GetChannelMask, given for type 0, still carries mask
// 7 and makes a control. The output is assigned after creation succeeded, so a failed call leaves
// it as it was.
Result CCharacterMotionTarget::CreateBoneControl(CNode* node, CPointer<CPluginRTSControl>& out) {
  std::uint32_t mask = 0;
  const Result r = GetChannelMask(node, mask);
  if (Failed(r)) return r;
  CPointer<CPluginRTSControl> made;
  QV_TRY(CreateCurveRtsControl(made, static_cast<std::int32_t>(mask)));
  out = made;
  return out ? QV_OK : QV_E_FAIL;
}

// Bit 2 is the translation part, as the choice between 3 and 1 shows. Objects that are not
// characters get all three bits, and the mask is written before their type is checked, so callers
// must go by the result.
Result CCharacterMotionTarget::GetChannelMask(CNode* node, std::uint32_t& mask) {
  if (node == nullptr) return QV_E_BAD_DATA;
  if (node->IsCustomIdCategory(kCharacterCategory)) {
    mask = Catalog.HasTranslationChannel(node) ? 3u : 1u;
    return QV_OK;
  }
  const std::uint32_t type = node->GetCustomIdType();
  mask = 7;
  if (type == 0) return QV_NOTHING;
  if (type == 0x02000000u || type == 0x03000000u || type == 0x05000100u) return QV_OK;
  return QV_E_NOT_SUPPORTED;
}

// ---------------------------------------------------------------- skeleton roots

Result FindSkeletonRoot(CNode* object, CNode*& root) {
  root = nullptr;
  if (object == nullptr) return QV_E_FAIL;
  const std::uint32_t category = object->GetCustomIdCategory();
  if (category == 0x09000000u) return QV_E_FAIL;
  if (category == kCharacterCategory) {
    root = FindBoneRoot(object);
  } else if (category == 0x0B000000u) {
    root = ObjectCast<CNode>(object->FindChild(nullptr, &rtti::CImageLayer, false, false));
  } else {
    root = object->GetObjectRoot(0xFFFFFFFFu);
  }
  return root != nullptr ? QV_OK : QV_E_FAIL;
}

Result FindSkeletonRootOfNode(CNode* node, CNode*& root) {
  if (node == nullptr) return QV_E_INVALID_ARG;
  if (node->GetCustomIdCategory() == 0x09000000u) {
    root = ObjectCast<CNode>(node->FindChild(nullptr, &rtti::CCamera, false, false));
    return root != nullptr ? QV_OK : QV_E_FAIL;
  }
  return FindSkeletonRoot(node, root);
}

// Picks the node that carries the motion of the whole object. Mapped character types use the bone
// with HIK id 1, type 300 goes by CharRootName or by subtree size, and other objects use their
// first child of exactly the CNode class, or themselves when they have none.
CNode* FindMotionBindNode(CNode* object) {
  if (object == nullptr) return nullptr;
  const std::uint32_t type = object->GetCustomIdType();
  if (type == kCharacterType100 || type == kCharacterType200 || type == kCharacterType400)
    return GetCatalogHikBoneNode(object, 1);
  if (type == kCharacterType300) {
    CCharacterData* data = GetCharacterDataOf(object);
    CNode* r = nullptr;
    FindSkeletonRoot(object, r);
    const WString name = data != nullptr ? data->CharRootName : WString();
    CNode* s = r;
    if (!name.empty()) {
      CNode* found = FindNamedInSubtree(r, name);
      // A named root other than the pivot is final, even when the search found nothing and the
      // answer is null. The pivot name only says where the search below starts.
      if (name != kPivotName) return found;
      s = found;
    }
    if (s == nullptr) return nullptr;
    // A lone pivot child is a mere wrapper; without this step it would itself win as the largest
    // child.
    if (s->GetChildCount() == 1) {
      auto* only = ObjectCast<CNode>(s->GetChild(0));
      if (only != nullptr && only->NameRef() == kPivotName) s = only;
    }
    CNode* best = nullptr;
    std::size_t bestCount = 0;
    for (std::size_t i = 0; i < s->GetChildCount(); ++i) {
      auto* child = ObjectCast<CNode>(s->GetChild(i));
      if (child == nullptr) continue;
      const std::size_t count = CountObjectNodes(child);
      // The child with the largest subtree wins, and the strict comparison keeps the earlier one
      // on a tie: counts of 3, 12 and 12 choose the second child.
      if (best == nullptr || count > bestCount) {
        best = child;
        bestCount = count;
      }
    }
    return best != nullptr ? best : s;
  }
  for (std::size_t i = 0; i < object->GetChildCount(); ++i) {
    CSpatial* child = object->GetChild(i);
    if (child != nullptr && &child->GetRtti() == &rtti::CNode) return static_cast<CNode*>(child);
  }
  return object;
}

// `which` selects the hand: 0 the left (id 11), 1 the right (id 14), 2 either; any other value
// tests nothing and answers false. The hands themselves do not count as below, and a hand missing
// from the skeleton is skipped.
bool IsBelowHand(CNode* node, std::int32_t which) {
  if (node == nullptr) return false;
  CNode* root = node->GetObjectRoot(0xFFFFFFFFu);
  CNode* left = GetCatalogHikBoneNode(root, 11);
  CNode* right = GetCatalogHikBoneNode(root, 14);
  if (node == left || node == right) return false;
  std::vector<CNode*> tested;
  if (which == 0) tested = {left};
  else if (which == 1) tested = {right};
  else if (which == 2) tested = {right, left};
  for (CNode* hand : tested) {
    if (hand == nullptr) continue;
    for (CSpatial* p = node->GetParent(); p != nullptr; p = p->GetParent())
      if (p == hand) return true;
  }
  return false;
}

}  // namespace QV
