/*
 * Locates the facial records, controls, meshes and bones attached to a character's node tree and
 * prepares its morphers. Lookups go by CustomID, object name and class, and the class usually has
 * to match exactly. The constraint rebuild ties most of it together: it gathers the morphers,
 * finds the one profile that applies, turns the profile's expression names into weight channel
 * numbers and gives those to each morpher. Nothing is cached between calls; results go to out
 * parameters, return values or the morphers themselves. The bone-set test at the end only reads
 * the two sets it is given.
 */
#include "qv/facial/FacialSetup.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "qv/character/AvatarProfile.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorpherControl.h"
#include "qv/object/CustomData.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {

namespace {

// Compared with the top byte of a CustomID, so an id of the form 0x01xxxxxx passes whatever its
// lower bytes are.
constexpr std::uint32_t kCharacterCategory = 0x01000000u;

// The first record of exactly the class in an object's custom-data chain.
template <class T>
T* FindRecordExactly(const CBase* object) {
  if (object == nullptr) return nullptr;
  // Comparing Rtti addresses accepts T itself and not a class derived from it, which is what makes
  // the static_cast valid.
  for (CCustomData* r = object->GetCustomData(); r != nullptr; r = r->GetNext())
    if (&r->GetRtti() == &T::Rtti()) return static_cast<T*>(r);
  return nullptr;
}

// The precision of `wanted` picks the comparison. Given the id 0x01000203, a wanted value of
// 0x01000000 matches by top byte, 0x01000200 matches because the low byte is ignored, 0x01000203
// matches exactly, and 0x01000100 does not match.
bool MatchesCustomId(std::uint32_t id, std::uint32_t wanted) {
  if ((wanted & 0x00FFFFFFu) == 0) return (id & 0xFF000000u) == wanted;
  if ((wanted & 0xFFu) != 0) return id == wanted;
  return (id & 0xFFFFFF00u) == (wanted & 0xFFFFFF00u);
}

// Every object named `name` of exactly class `record` that the node's
// CustomID-bounded collect reaches.
template <class T>
void CollectNamedExactly(CBase* start, std::uint32_t customId, const char16_t* name, std::vector<T*>& out) {
  // A start object that is not a CSpatial adds nothing and reports nothing; hits are appended, so
  // `out` keeps what it held.
  auto* spatial = ObjectCast<CSpatial>(start);
  if (spatial == nullptr) return;
  // The filter stores the address of this string, so it has to live until the collect has
  // returned.
  const WString wanted(name);
  ObjectFilter filter;
  filter.Name = &wanted;
  filter.Rtti = &T::Rtti();
  std::vector<CBase*> found;
  spatial->CollectObjectsIf(found, customId, filter);
  for (CBase* b : found)
    if (&b->GetRtti() == &T::Rtti()) out.push_back(static_cast<T*>(b));
}


// The object roots under a node whose CustomID matches: by category when
// only the top byte is given, exactly when the low byte is set, otherwise
// apart from the low byte; a node whose parent matches too is skipped. (The
// motion kit's CollectObjectsByCustomId is a query of its own.)
Result CollectPartRoots(CNode* node, std::vector<CNode*>& out, std::uint32_t customId, bool clearFirst) {
  // Cleared before the null test, so even a refused call leaves the list empty when clearFirst is
  // set.
  if (clearFirst) out.clear();
  if (node == nullptr) return QV_E_INVALID_ARG;
  // Depth first, with a parent listed before its descendants. The std::function is what lets the
  // lambda call itself.
  std::function<void(CNode*, bool)> walk = [&](CNode* n, bool parentMatches) {
    for (std::size_t i = 0; i < n->GetChildCount(); ++i) {
      auto* child = ObjectCast<CNode>(n->GetChild(i));
      // A child that is not a node is passed over.
      if (child == nullptr) continue;
      const bool matches = MatchesCustomId(child->CustomID, customId);
      // Only the direct parent counts. If a branch runs match, match, other, match, the first and
      // the last are taken: the second sits directly under a match, while the last is separated
      // from it by the other node.
      if (matches && !parentMatches) out.push_back(child);
      walk(child, matches);
    }
  };
  // The start node is never added itself, but when it matches, its direct matching children count
  // as part of it and are skipped.
  walk(node, MatchesCustomId(node->CustomID, customId));
  return QV_OK;
}

}  // namespace


// ---------------------------------------------------------------- lookups

Result FindFacialProfile(CNode* node, CFacialProfile*& out) {
  out = nullptr;
  if (node == nullptr) return QV_E_INVALID_ARG;
  CFacialProfile* own = FindRecordExactly<CFacialProfile>(node);
  // Ids from 0x01000100 to 0x010001FF may carry the profile on the node or on its face child, so
  // both places are read. Other nodes are judged by their own records alone.
  if ((node->CustomID & 0xFFFFFF00u) == 0x01000100u) {
    const WString faceName(kFacialChildName);
    auto* face = ObjectCast<CNode>(node->FindChild(&faceName, &rtti::CNode, false, false));
    CFacialProfile* onFace = face != nullptr && &face->GetRtti() == &rtti::CNode ? FindRecordExactly<CFacialProfile>(face)
                                                                                  : nullptr;
    if (onFace != nullptr && own != nullptr) return QV_E_BAD_DATA;  // ambiguous
    out = onFace != nullptr ? onFace : own;
  } else {
    out = own;
  }
  // No profile and two competing profiles give the same code, with `out` null in both cases.
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

// Folds the failures into null: a missing node, no profile, an ambiguous profile and a profile
// without a HeadRoot look alike to the caller.
CBase* GetFacialHeadRoot(CNode* node) {
  CFacialProfile* profile = nullptr;
  if (Failed(FindFacialProfile(node, profile)) || profile == nullptr) return nullptr;
  return profile->HeadRoot;
}

// The category test is made on the node passed in, while the search runs over the controls of its
// topmost ancestor, so parts of one character lead to the same object. A null node or wrong
// category gives QV_E_FAIL; a missing object gives QV_E_BAD_DATA.
Result GetFacialWeightObject(CNode* node, CFacialWeightObject*& out) {
  out = nullptr;
  if (node == nullptr || (node->CustomID & 0xFF000000u) != kCharacterCategory) return QV_E_FAIL;
  CNode* top = node->GetTopAncestor();
  if (top == nullptr) top = node;
  for (CControl* c = top->GetControl(); c != nullptr; c = c->GetNextControl())
    if (&c->GetRtti() == &rtti::CFacialWeightObject) {
      out = static_cast<CFacialWeightObject*>(c);
      return QV_OK;
    }
  return QV_E_BAD_DATA;
}

// The search starts at the object's first control. If the hit is not exactly a CRTSLayerControl
// the answer is null; the search does not go on to a later candidate.
CRTSLayerControl* FindFaceLayer(CTelra* object) {
  if (object == nullptr || object->GetControl() == nullptr) return nullptr;
  const WString name(kFaceLayerName);
  ObjectFilter filter;
  filter.Name = &name;
  filter.Rtti = &rtti::CRTSLayerControl;
  CBase* found = object->GetControl()->FindObject(filter);
  return found != nullptr && &found->GetRtti() == &rtti::CRTSLayerControl ? static_cast<CRTSLayerControl*>(found)
                                                                            : nullptr;
}

Result GetFaceLayer(CTelra* object, CRTSLayerControl*& out) {
  out = FindFaceLayer(object);
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

// Searches through the face layer and not the whole object, so an object without that layer has no
// viseme channel either.
CRTSClipControl* FindVisemeChannel(CTelra* object) {
  CRTSLayerControl* layer = FindFaceLayer(object);
  if (layer == nullptr) return nullptr;
  const WString name(kVisemeChannelName);
  ObjectFilter filter;
  filter.Name = &name;
  filter.Rtti = &rtti::CRTSClipControl;
  CBase* found = layer->FindObject(filter);
  return found != nullptr && &found->GetRtti() == &rtti::CRTSClipControl ? static_cast<CRTSClipControl*>(found)
                                                                          : nullptr;
}

// The mesh name to look for comes from the first CAvatarProfile in the node's custom data; without
// such a record there is nothing to compare and the result is null.
CTriMesh* FindBodyMeshNode(CNode* node) {
  if (node == nullptr) return nullptr;
  CAvatarProfile* profile = nullptr;
  for (CCustomData* r = node->GetCustomData(); r != nullptr && profile == nullptr; r = r->GetNext())
    profile = ObjectCast<CAvatarProfile>(r);
  if (profile == nullptr) return nullptr;
  const WString& bodyName = profile->BodyMeshName;
  const std::uint32_t id = node->CustomID;
  std::function<CTriMesh*(CNode*)> walk = [&](CNode* n) -> CTriMesh* {
    // A match needs a holder with the start node's CustomID whose one and only child is the named
    // mesh. A holder with a second child does not qualify, though its node children are still
    // searched below.
    if (n->CustomID == id && n->GetChildCount() == 1) {
      CSpatial* child = n->GetChild(0);
      if (child != nullptr && &child->GetRtti() == &rtti::CTriMesh && child->NameRef() == bodyName)
        return static_cast<CTriMesh*>(child);
    }
    for (std::size_t i = 0; i < n->GetChildCount(); ++i) {
      CSpatial* child = n->GetChild(i);
      // Descends into plain CNode children only; a subclass of CNode is skipped together with its
      // subtree.
      if (child == nullptr || &child->GetRtti() != &rtti::CNode) continue;
      if (CTriMesh* m = walk(static_cast<CNode*>(child))) return m;
    }
    return nullptr;
  };
  return walk(node);
}

// ---------------------------------------------------------------- collections

Result CollectFaceLayers(CNode* node, std::set<CBase*>& out) {
  // Null is answered with QV_NOTHING and not an error. The set is added to, never cleared, so
  // calls for several nodes accumulate.
  if (node == nullptr) return QV_NOTHING;
  std::vector<CRTSLayerControl*> found;
  CollectNamedExactly(node, node->CustomID, kFaceLayerName, found);
  out.insert(found.begin(), found.end());
  return QV_OK;
}

Result CollectFacialMorphers(CNode* node, std::vector<CMorpherControl*>& out) {
  if (node == nullptr) return QV_E_BAD_DATA;
  std::vector<CNode*> parts;
  // Passing false keeps the parts found for earlier ids; true would leave only those of the last
  // id.
  for (std::uint32_t id : kFacialMorpherPartIds) QV_TRY(CollectPartRoots(node, parts, id, false));
  // The node itself goes last, so morphers found under the parts come first in the result.
  parts.push_back(node);
  for (CNode* part : parts) {
    if (part == nullptr) continue;
    std::vector<CMorpherControl*> found;
    CollectNamedExactly(part, part->CustomID, kFacialMorpherName, found);
    // A morpher can be reached through a part and again through the node. The linear search keeps
    // its first position, which a set ordered by pointer would lose.
    for (CMorpherControl* m : found)
      if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
  }
  return QV_OK;
}

Result CollectFacialMorphersIntoSet(CNode* node, std::set<CMorpherControl*>& out) {
  // Collected into a local list first, so a failure leaves the caller's set unchanged.
  std::vector<CMorpherControl*> found;
  QV_TRY(CollectFacialMorphers(node, found));
  out.insert(found.begin(), found.end());
  return QV_OK;
}

// Sorts the profile's bones into `out` and `excluded` as the flags ask. The bone sets have to be
// handled before the eyelids, because the eyelid pass consults `excluded`. A bone enabled in one
// set and disabled in the other ends up in both results.
Result CollectFacialBonesOfProfile(const CFacialProfile& profile, std::set<CBase*>& out, std::set<CBase*>& excluded,
                                   std::uint32_t flags) {
  out.clear();
  excluded.clear();
  auto boneSet = [&](const CFacialProfile::CBoneSet& set) {
    for (std::size_t i = 0; i < set.Bones.size(); ++i) {
      CBase* bone = set.Bones[i];
      if (bone == nullptr) continue;
      // A missing Enabled entry counts as off: with five bones and three flags, the bones at index
      // 3 and 4 go to `excluded`.
      if (i < set.Enabled.size() && set.Enabled[i])
        out.insert(bone);
      else
        excluded.insert(bone);
    }
  };
  if (flags & kFacialBonesViseme) boneSet(profile.BoneSet(0));
  if (flags & kFacialBonesExpression) boneSet(profile.BoneSet(1));
  auto eyelids = [&](const std::vector<CBase*>& upper, const std::vector<CBase*>& lower) {
    // The upper list drives the loop. A shorter lower list just contributes fewer bones, and lower
    // entries beyond the upper list's length are not visited.
    for (std::size_t i = 0; i < upper.size(); ++i) {
      if (upper[i] != nullptr && !excluded.count(upper[i])) out.insert(upper[i]);
      if (i >= lower.size() || lower[i] == nullptr) continue;
      if ((flags & kFacialBonesWithoutDummyTargets) && lower[i]->NameRef() == kBlinkDummyTargetName) continue;
      out.insert(lower[i]);
    }
  };
  if (flags & kFacialBonesLeftEyelids) eyelids(profile.UpperEyelidBlinkBoneL, profile.LowerEyelidBlinkBoneL);
  if (flags & kFacialBonesRightEyelids) eyelids(profile.UpperEyelidBlinkBoneR, profile.LowerEyelidBlinkBoneR);
  // Done last, so the head root is removed whichever pass put it in.
  if ((flags & kFacialBonesWithoutHeadRoot) && profile.HeadRoot != nullptr) out.erase(profile.HeadRoot);
  return QV_OK;
}

Result CollectEnabledFacialBones(CNode* node, std::set<CBase*>& out, std::uint32_t flags) {
  CFacialProfile* profile = nullptr;
  // A failed lookup returns before `out` is cleared, so its former content is still there.
  QV_TRY(FindFacialProfile(node, profile));
  std::set<CBase*> excluded;
  return CollectFacialBonesOfProfile(*profile, out, excluded, flags);
}

// ---------------------------------------------------------------- morpher constraints

Result CollectWeightChannelIndices(const std::vector<WString>& weightNames, const std::vector<WString>& names,
                                   std::set<std::uint32_t>& channels) {
  // A channel number is the name's position in weightNames plus kFacialMorphFirstWeightChannel, so
  // position 2 gives that constant plus 2. Names not in the list are skipped without an error, and
  // a repeated entry counts at its first position.
  for (const WString& name : names) {
    const auto at = std::find(weightNames.begin(), weightNames.end(), name);
    if (at != weightNames.end())
      channels.insert(kFacialMorphFirstWeightChannel + static_cast<std::uint32_t>(at - weightNames.begin()));
  }
  return QV_OK;
}

// The profile's second and third per-expression-set name tables are empty
// (nothing fills them), so sets A and B stay empty; set C comes from the
// whole expression name map.
Result CollectExpressionChannelSets(const CFacialProfile& profile, std::set<std::uint32_t>& a,
                                    std::set<std::uint32_t>& b, std::set<std::uint32_t>& c) {
  const std::vector<WString> list = profile.ExpressionControlWeightNameList;
  std::vector<WString> names;
  for (const auto& [name, value] : profile.GetExpressionNameMap()) names.push_back(name);
  return CollectWeightChannelIndices(list, names, c);
}

// Constrains each channel to itself and then pairs the channels of a and b with those of c. With c
// holding 5 and 6 and the others empty, each morpher gets (5, 5) and (6, 6) and the pairing loops
// add nothing.
Result SetUpFacialMorpherConstraints(const CFacialProfile& profile, const std::set<CMorpherControl*>& morphers) {
  std::set<std::uint32_t> a, b, c;
  QV_TRY(CollectExpressionChannelSets(profile, a, b, c));
  for (CMorpherControl* m : morphers) {
    if (m == nullptr) continue;
    // The old constraints go first, so setting up the same morpher again does not pile them up.
    QV_TRY(m->ClearConstraints());
    for (std::uint32_t x : c) QV_TRY(m->AddConstraint(x, x, 1.0f));
    for (std::uint32_t x : a) QV_TRY(m->AddConstraint(x, x, 1.0f));
    for (std::uint32_t x : b) QV_TRY(m->AddConstraint(x, x, 1.0f));
    for (std::uint32_t y : c) {
      for (std::uint32_t x : a) QV_TRY(m->AddConstraint(x, y, 1.0f));
      for (std::uint32_t x : b) QV_TRY(m->AddConstraint(x, y, 1.0f));
    }
  }
  return QV_OK;
}

Result RebuildFacialMorpherConstraints(CNode* character) {
  if (character == nullptr) return QV_NOTHING;
  const std::uint32_t kind = character->CustomID & 0xFFFFFF00u;
  // The low byte is masked off, so 0x01000203 is treated as 0x01000200. Other kinds of node are
  // left untouched.
  if (kind != 0x01000200u && kind != 0x01000100u && kind != 0x01000400u) return QV_NOTHING;
  std::vector<CMorpherControl*> found;
  QV_TRY(CollectFacialMorphers(character, found));
  // Tested before the profile lookup, so a character without morphers is not reported as an error
  // for lacking a profile.
  if (found.empty()) return QV_NOTHING;
  CFacialProfile* profile = nullptr;
  QV_TRY(FindFacialProfile(character, profile));
  return SetUpFacialMorpherConstraints(*profile, std::set<CMorpherControl*>(found.begin(), found.end()));
}

// ---------------------------------------------------------------- pose data

namespace {

// q and -q describe the same rotation, so w may be near 1 or near -1; each component has a
// tolerance of 1e-5.
bool IsIdentityQuaternion(const CQuaternion<float>& q) {
  auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-5f; };
  return (near(q.x, 0) && near(q.y, 0) && near(q.z, 0) && near(q.w, 1)) ||
         (near(q.x, 0) && near(q.y, 0) && near(q.z, 0) && near(q.w, -1));
}

bool IsIdentity(const CTransform<float>& t) {
  return t.Sign == 1.0f && t.Scale == CVector3<float>(1, 1, 1) && t.Translate == CVector3<float>(0, 0, 0) &&
         IsIdentityQuaternion(t.Stretch) && IsIdentityQuaternion(t.Rotate);
}

}  // namespace

// True when the set cannot serve as it stands: it is empty, its row count or the reference's bone
// count differs from its own bone count, a row is shorter than the reference row, or it holds
// nothing but identity transforms.
bool BoneSetNeedsPoseData(const CFacialProfile::CBoneSet& set, const CFacialProfile::CBoneSet& reference) {
  const std::size_t n = set.Bones.size();
  if (n != set.TransformTable.size() || n != reference.Bones.size() || n == 0) return true;
  // Set by the first transform that is not an identity. The loop still runs on after that, because
  // a later row may turn out too short.
  bool carries = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& row = set.TransformTable[i];
    // A reference with fewer rows asks for nothing beyond them: the missing row counts as length
    // 0.
    const std::size_t refLen = i < reference.TransformTable.size() ? reference.TransformTable[i].size() : 0;
    if (row.size() < refLen) return true;
    if (!carries)
      for (const CTransform<float>& t : row)
        if (!IsIdentity(t)) {
          carries = true;
          break;
        }
  }
  return !carries;
}

}  // namespace QV
