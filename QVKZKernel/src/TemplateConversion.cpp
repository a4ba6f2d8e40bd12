// The template-character conversion steps: facial morphers and facial
// profile, body mesh topology and share rotate modes from a template of the
// current generation.
#include "qv/kernel/TemplateConversion.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>
#include <vector>

#include "qv/MorphWorldKeeper.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/ShareControl.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/MorpherControl.h"
#include "qv/kernel/ClipHelpers.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/object/Helpers.h"
#include "qv/physics/SpringData.h"
#include "qv/scene/Node.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/scene/TriMesh.h"

namespace QV {

namespace {

// Four steps carry data from a template character to another character: facial morphers with the
// facial profile, body mesh topology, spring controls, and rotate modes of share controls. The
// facial step moves objects, so the template loses them; the other three copy or clone and leave
// the template's objects in place. Bones are paired by name through Counterpart, which searches
// only nodes with the bone root's CustomID. The steps share no state and can run separately, but
// within each one the order of lookups, removals and remaps matters.
constexpr char16_t kFacialMorpher[] = u"FacialMorpher5.4";
constexpr char16_t kSliderMorpher[] = u"HXSliderMorpher";

bool SameId(std::uint32_t a, std::uint32_t b) { return a == b; }

// The first node of exactly class CNode with that name within the bone
// root's nodes.
CNode* Counterpart(CNode* boneRoot, const WString& name) {
  if (boneRoot == nullptr) return nullptr;
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Name = &name;
  return static_cast<CNode*>(boneRoot->FindObjectIf(filter, boneRoot->CustomID, SameId));
}

// Every node of exactly class CNode within the root's nodes (those that
// carry its CustomID), the root first, each once.
std::vector<CNode*> NodesOfRoot(CNode* root) {
  std::vector<CNode*> out;
  if (root == nullptr) return out;
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  std::vector<CBase*> found;
  root->CollectObjectsIf(found, root->CustomID, filter);
  // The set only answers whether a node was seen; the vector keeps the order found. Iterating the
  // set instead would give an order by address, which differs from run to run.
  std::set<CBase*> seen;
  for (CBase* b : found)
    if (seen.insert(b).second) out.push_back(static_cast<CNode*>(b));
  return out;
}

// The controls of exactly class T in the object's chain, in chain order,
// with the name when one is given.
template <class T>
std::vector<T*> ChainControls(CTelra& object, const char16_t* name = nullptr) {
  // The matches are gathered into a list first, so a caller can remove controls from the chain
  // while it walks the result.
  std::vector<T*> out;
  for (CControl* c = object.GetControl(); c != nullptr; c = c->GetNextControl())
    if (&c->GetRtti() == &T::Rtti() && (name == nullptr || c->NameRef() == name)) out.push_back(static_cast<T*>(c));
  return out;
}

// Reads both transforms as flat runs of floats starting at Sign, so CTransform<float> must hold
// nothing but floats and have Sign as its first member. The tolerance applies to each float by
// itself: 1.0000005 against 1 passes, 1.00001 does not.
bool IsIdentity(const CTransform<float>& t) {
  const CTransform<float> i = CTransform<float>::Identity();
  const float* a = &t.Sign;
  const float* b = &i.Sign;
  for (std::size_t k = 0; k < sizeof(CTransform<float>) / sizeof(float); ++k)
    if (std::fabs(a[k] - b[k]) > 1e-6f) return false;
  return true;
}

// Where a facial profile hangs: the node itself or its face child.
CBase* HolderOf(CNode& node, CFacialProfile* profile) {
  // The profile is matched by address, not by name or class. Only the node and its direct children
  // are looked at; a profile hanging deeper gives null, which the caller turns into QV_E_BAD_DATA.
  for (CCustomData* d = node.GetCustomData(); d != nullptr; d = d->GetNext())
    if (d == profile) return &node;
  for (std::size_t i = 0; i < node.GetChildCount(); ++i)
    if (CBase* child = node.GetChild(i))
      for (CCustomData* d = child->GetCustomData(); d != nullptr; d = d->GetNext())
        if (d == profile) return child;
  return nullptr;
}

// The slider morpher's last target of each name the facial morpher's base
// morphs carry goes, once per base morph.
Result PruneSliderTargets(CMorpherControl& slider, const CMorpherControl& facial) {
  for (std::size_t b = 0; b < facial.GetMorphBaseCount(); ++b) {
    CPointer<CMorphData> base = facial.GetMorphBase(b);
    if (!base) continue;
    // Counts down from the last target, and the test before the decrement also copes with zero
    // targets. With targets A, B, A and one base morph A, index 2 goes and A, B remain; a second
    // base morph A would then take index 0. The break keeps it to one removal per base morph.
    for (std::size_t t = slider.GetMorphTargetCount(); t-- > 0;) {
      CPointer<CMorphData> target = slider.GetMorphTarget(t);
      if (target && target->NameRef() == base->NameRef()) {
        QV_TRY(slider.RemoveMorphTarget(t));
        break;
      }
    }
  }
  return QV_OK;
}

// Moves one template facial morpher onto the character's mesh of its
// mesh's name; 1 when the character has no such mesh of the same size.
Result MoveFacialMorpher(CNode& character, CMorpherControl& morpher, const CloneMap& boneMap, bool keepWorldShapes) {
  auto* from = ObjectCast<CTriMesh>(morpher.GetControlledObject());
  if (from == nullptr) return QV_NOTHING;
  ObjectFilter filter;
  filter.Rtti = &CTriMesh::Rtti();
  filter.Name = &from->NameRef();
  auto* to = static_cast<CTriMesh*>(character.FindObject(filter));
  // A matching name is not enough: both meshes need data, and their vertex counts must agree,
  // before the morpher may change owner. Nothing has been modified up to here.
  if (to == nullptr || from->GetData(0) == nullptr || to->GetData(0) == nullptr ||
      from->GetData(0)->GetVertexCount() != to->GetData(0)->GetVertexCount())
    return QV_NOTHING;
  CMorphWorldKeeper keeper(27);
  if (keepWorldShapes) {
    // The template mesh is pointed at the character's bones and updated before the capture, so the
    // kept shapes are those it takes on the character's skeleton. This has to happen while the
    // morpher still sits on the template mesh; Apply follows once the character's chain is
    // complete.
    QV_TRY(CTelra::RemapReferencesInTree(from, boneMap));
    QV_TRY(from->UpdateData(0));
    QV_TRY(keeper.Capture(*from));
  }
  // Listed before the new morpher arrives. It carries the same name as the old ones, so a later
  // scan would pick it up too and the loop below would remove it again.
  const std::vector<CMorpherControl*> oldMorphers = ChainControls<CMorpherControl>(*to, kFacialMorpher);
  const std::vector<CBoneSkinControl*> skins = ChainControls<CBoneSkinControl>(*to);
  // The first skin control stays and marks the insertion point, so the morpher comes before the
  // skin in the chain. Further skin controls are removed below; a mesh without any gets the
  // morpher through AddControl.
  CBoneSkinControl* kept = skins.empty() ? nullptr : skins.front();
  // Keeps the morpher alive between leaving the template mesh and joining the character's, when no
  // chain holds it.
  CPointer<CMorpherControl> hold(&morpher);
  QV_TRY(from->RemoveControl(&morpher));
  QV_TRY(kept != nullptr ? to->InsertControlBefore(kept, &morpher) : to->AddControl(&morpher));
  for (CMorpherControl* old : oldMorphers) QV_TRY(to->RemoveControl(old));
  for (CBoneSkinControl* skin : skins)
    if (skin != kept) QV_TRY(to->RemoveControl(skin));
  if (keepWorldShapes) QV_TRY(keeper.Apply(to));
  auto* parent = ObjectCast<CNode>(to->GetParent());
  // Slider targets are pruned only when the mesh's direct parent has one of these two type codes,
  // and only in the first slider morpher. Otherwise a name could stay in both the facial and the
  // slider morpher.
  if (parent != nullptr && (parent->IsCustomIdType(0x0F000A00u) || parent->IsCustomIdType(0x0F000B00u))) {
    const std::vector<CMorpherControl*> sliders = ChainControls<CMorpherControl>(*to, kSliderMorpher);
    if (!sliders.empty()) QV_TRY(PruneSliderTargets(*sliders.front(), morpher));
  }
  return QV_OK;
}

}  // namespace

// The argument order matters: this asks whether set falls short of other, not whether they differ.
// A set is lacking when it has no bones, when its table or the other's bone list has a different
// size, when a row is shorter than the other's, or when it holds nothing but identity transforms.
bool IsBoneSetLacking(const CFacialProfile::CBoneSet& set, const CFacialProfile::CBoneSet& other) {
  const std::size_t bones = set.Bones.size();
  if (bones == 0 || bones != set.TransformTable.size() || bones != other.Bones.size()) return true;
  bool any = false;
  for (std::size_t row = 0; row < bones; ++row) {
    const std::vector<CTransform<float>>& own = set.TransformTable[row];
    // Longer rows are accepted. With 5 transforms here and 6 in the other's row the set is
    // lacking; with 6 here and 5 there the check goes on.
    if (row < other.TransformTable.size() && own.size() < other.TransformTable[row].size()) return true;
    for (const CTransform<float>& t : own) any = any || !IsIdentity(t);
  }
  // One transform off identity anywhere is enough to count as filled. Rows that are all empty
  // leave the flag false, so such a set is lacking as well.
  return !any;
}

// Without force, nothing happens when both the viseme and the expression set of the character hold
// up against the template's. Force skips only that comparison; both profiles must still be found.
Result ConvertFacialMorphersFromTemplate(CNode& character, CNode& templateCharacter, bool force,
                                         bool keepWorldShapes) {
  CFacialProfile* fromProfile = nullptr;
  CFacialProfile* ownProfile = nullptr;
  QV_TRY(FindFacialProfile(&templateCharacter, fromProfile));
  QV_TRY(FindFacialProfile(&character, ownProfile));
  if (!force && !IsBoneSetLacking(ownProfile->Viseme(), fromProfile->Viseme()) &&
      !IsBoneSetLacking(ownProfile->Expression(), fromProfile->Expression()))
    return QV_NOTHING;

  // Template bones to the character's bones of their names (null where the
  // character has none).
  CNode* ownBones = FindBoneRoot(&character);
  CloneMap boneMap;
  for (CNode* bone : NodesOfRoot(FindBoneRoot(&templateCharacter)))
    boneMap[bone] = Counterpart(ownBones, bone->NameRef());

  for (CMorpherControl* morpher : CollectDistinct<CMorpherControl>(templateCharacter))
    if (morpher->NameRef() == kFacialMorpher) QV_TRY(MoveFacialMorpher(character, *morpher, boneMap, keepWorldShapes));

  // The facial profile moves over with its bones mapped.
  CBase* fromHolder = HolderOf(templateCharacter, fromProfile);
  // Both holders are looked up before either profile is detached, so a missing holder leaves both
  // profiles where they hang.
  CBase* ownHolder = HolderOf(character, ownProfile);
  if (fromHolder == nullptr || ownHolder == nullptr) return QV_E_BAD_DATA;
  // Holds the profile while it belongs to neither character.
  CPointer<CFacialProfile> moving(fromProfile);
  QV_TRY(fromHolder->RemoveCustomData(fromProfile));
  QV_TRY(moving->RemapReferences(boneMap));
  // The profile goes on the character node itself, even if the old one hung on a child. The old
  // one is removed last, so a failed remap or add leaves the character with its own profile.
  QV_TRY(character.AddCustomData(moving.Get()));
  QV_TRY(ownHolder->RemoveCustomData(ownProfile));
  return QV_OK;
}

// Replaces the polygons, UV maps and index lists of the character's body mesh while its positions,
// normals and colours stay. The template's avatar profile supplies the mesh name for both sides,
// so the character's mesh must bear that same name.
Result CopyBodyMeshTopologyFromTemplate(CNode& character, CNode& templateCharacter) {
  CAvatarProfile* profile = nullptr;
  QV_TRY(GetAvatarProfileOf(&templateCharacter, profile));
  if (profile == nullptr) return QV_NOTHING;
  auto bodyMesh = [&](CNode& owner) -> CPolyMeshData* {
    ObjectFilter filter;
    filter.Rtti = &CTriMesh::Rtti();
    filter.Name = &profile->BodyMeshName;
    auto* mesh = static_cast<CTriMesh*>(owner.FindObjectIf(filter, owner.CustomID, SameId));
    return mesh != nullptr ? ObjectCast<CPolyMeshData>(mesh->GetData(0)) : nullptr;
  };
  CPolyMeshData* from = bodyMesh(templateCharacter);
  CPolyMeshData* to = bodyMesh(character);
  if (from == nullptr || to == nullptr) return QV_NOTHING;

  // The copied lists index the character's own positions, normals and
  // colours: a template whose lists reach past them would leave a broken
  // mesh, so it is refused before anything changes.
  auto within = [](const CBuffer<std::uint32_t>& list, std::uint64_t count) {
    // An index equal to the count is already outside: with 100 positions, 99 passes and 100 is
    // refused. An empty list passes even when the count is zero.
    for (std::uint64_t i = 0; i < list.GetCount(); ++i)
      if (list.GetData()[i] >= count) return false;
    return true;
  };
  auto cornersWithin = [](const CIndexList& list, std::uint64_t count) {
    return std::all_of(list.begin(), list.end(), [&](std::uint32_t i) { return i < count; });
  };
  const std::uint64_t positions = to->XYZ.GetCount(), normals = to->Normal.GetCount(), colors = to->Color.GetCount();
  if (!within(from->XYZTriIndex, positions) || !within(from->NormalTriIndex, normals) ||
      !within(from->ColorTriIndex, colors) || !within(from->VertexXYZMap, positions) ||
      !within(from->VertexNormalMap, normals) || !within(from->VertexColorMap, colors))
    return QV_E_BAD_DATA;
  // Polygons carry corner indices of their own, apart from the triangle lists, so they need the
  // same check.
  for (const PolygonRecord& p : from->Polygons)
    if (!cornersWithin(p.XYZIndex, positions) || !cornersWithin(p.NormalIndex, normals) ||
        !cornersWithin(p.ColorIndex, colors))
      return QV_E_BAD_DATA;

  // The first write to the character's mesh; all refusals for bad indices come before it.
  try {
    to->Polygons = from->Polygons;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // Clearing first makes the template's maps replace the character's instead of joining them.
  QV_TRY(to->ClearUvwMaps());
  for (std::size_t i = 0; i < from->GetUvwMapCount(); ++i) {
    CUvwMap* map = from->GetUvwMap(i);
    if (map == nullptr) continue;
    // A fresh clone map for each UV map, so the remap below involves only objects cloned along
    // with this one.
    CloneMap clones;
    CPointer<CBase> made;
    QV_TRY(map->CloneWithMap(made, clones, nullptr));
    auto* clone = ObjectCast<CUvwMap>(made.Get());
    if (clone == nullptr) return QV_E_FAIL;
    QV_TRY(clone->RemapReferences(clones));
    QV_TRY(to->AddUvwMap(clone));
  }
  QV_TRY(CopyBuffer(from->VertexTriIndex, to->VertexTriIndex));
  QV_TRY(CopyBuffer(from->XYZTriIndex, to->XYZTriIndex));
  QV_TRY(CopyBuffer(from->ColorTriIndex, to->ColorTriIndex));
  QV_TRY(CopyBuffer(from->NormalTriIndex, to->NormalTriIndex));
  QV_TRY(CopyBuffer(from->Smooth, to->Smooth));
  QV_TRY(CopyBuffer(from->TriangleMtlID, to->TriangleMtlID));
  QV_TRY(CopyBuffer(from->VertexXYZMap, to->VertexXYZMap));
  QV_TRY(CopyBuffer(from->VertexNormalMap, to->VertexNormalMap));
  QV_TRY(CopyBuffer(from->VertexColorMap, to->VertexColorMap));
  QV_TRY(CopyBuffer(from->VertexSmoothNormalMap, to->VertexSmoothNormalMap));
  QV_TRY(CopyBuffer(from->VertexSmoothNormalFlag, to->VertexSmoothNormalFlag));
  // The triangle count follows the lists it counts.
  to->TriangleQuantity = from->TriangleQuantity;
  to->HasSmoothFlag = from->HasSmoothFlag;
  to->SetModified(true);
  return QV_OK;
}

// Acts only when the character has no spring control of its own. That test is limited to objects
// with the character's CustomID, while the template is searched without such a limit.
Result CopySpringControlsFromTemplate(CNode& character, CNode& templateCharacter) {
  auto exactly = [](const CRtti& record) {
    ObjectFilter filter;
    filter.Rtti = &record;
    filter.Derived = false;
    return filter;
  };
  std::vector<CBase*> own;
  character.CollectObjectsIf(own, character.CustomID, exactly(CSpringControl::Rtti()));
  if (!own.empty()) return QV_NOTHING;
  std::vector<CBase*> found;
  templateCharacter.CollectObjects(found, exactly(CSpringControl::Rtti()));
  std::vector<CSpringControl*> springs;
  for (CBase* b : found)
    if (std::find(springs.begin(), springs.end(), b) == springs.end()) springs.push_back(static_cast<CSpringControl*>(b));

  CNode* ownBones = FindBoneRoot(&character);
  // One map serves all the clones, so the final remap knows the pairs from the whole loop.
  CloneMap map;
  std::vector<CPointer<CSpringData>> datas;
  // Clones whose bone the character lacks are held until the references
  // are remapped, then leave their spring data.
  std::vector<CPointer<CSpringControl>> homeless;
  for (CSpringControl* spring : springs) {
    CPointer<CBase> made;
    // A spring that cannot be cloned is skipped; it does not fail the step.
    if (Failed(spring->CloneWithMap(made, map, nullptr))) continue;
    auto* clone = ObjectCast<CSpringControl>(made.Get());
    if (clone == nullptr) continue;
    std::vector<CBase*> held;
    clone->CollectObjects(held, exactly(CSpringData::Rtti()));
    for (CBase* b : held)
      if (std::none_of(datas.begin(), datas.end(), [&](const auto& d) { return d.Get() == b; }))
        datas.emplace_back(static_cast<CSpringData*>(b));
    // The bone is asked of the original, since the fresh clone is not yet attached to anything.
    const CTelra* bone = spring->GetControlledObject();
    CNode* counterpart = bone != nullptr ? Counterpart(ownBones, bone->NameRef()) : nullptr;
    if (counterpart == nullptr) {
      homeless.emplace_back(clone);
      continue;
    }
    QV_TRY(counterpart->AddControl(clone));
  }
  // Runs after the loop because spring data may refer to a control cloned in a later round;
  // remapping inside the loop would work with an incomplete map.
  for (const auto& data : datas) QV_TRY(CTelra::RemapReferencesInTree(data.Get(), map));
  for (const auto& clone : homeless) QV_TRY(clone->SetSpringData(nullptr));
  return QV_OK;
}

// Only RotateMode is taken over; the share controls and their references stay the character's own.
// Both characters need a bone root.
Result CopyShareRotateModesFromTemplate(CNode& character, CNode& templateCharacter) {
  CNode* fromBones = FindBoneRoot(&templateCharacter);
  CNode* ownBones = FindBoneRoot(&character);
  if (fromBones == nullptr || ownBones == nullptr) return QV_E_BAD_DATA;
  std::set<CBase*> shares;
  QV_TRY(CollectShareControlsIntoSet(shares, fromBones, nullptr, false, nullptr, false));
  // In the order of the template's bones, so that the answer does not
  // depend on where the controls live.
  for (CNode* bone : NodesOfRoot(fromBones))
    for (CShareControl* share : ChainControls<CShareControl>(*bone)) {
      if (shares.count(share) == 0) continue;
      CNode* own = Counterpart(ownBones, bone->NameRef());
      // A bone missing from the character is an error, whereas a bone that exists without a share
      // control is passed over. Where there are several, only the first in the chain takes the
      // mode.
      if (own == nullptr) return QV_E_BAD_DATA;
      const std::vector<CShareControl*> ownShares = ChainControls<CShareControl>(*own);
      if (ownShares.empty()) continue;
      ownShares.front()->RotateMode = share->RotateMode;
      ownShares.front()->SetModified(true);
    }
  return QV_NOTHING;
}

}  // namespace QV
