// Name steps: unique names of a character's nodes, valid node and material
// names with the bone, mesh and material references that follow them, and
// meshes named after the nodes that hold them.
#include <algorithm>
#include <set>
#include <vector>

#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/control/Control.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/Naming.h"
#include "qv/materials/Materials.h"
#include "qv/object/AccData.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV::Convert {
namespace {

// Both names are kept by the unique-name step, even when several nodes carry them. They consist of
// letters and underscores, so MakeValidName returns them unchanged too.
const WString kPivotNodeName = u"_Object_Pivot_Node_";
const WString kBlinkDummyName = u"__QV_BLINK_DUMMY_TARGET__";

// Compares class ids, so an object of a derived class does not match, and neither does null.
bool IsExactly(const CBase* object, const CRtti& record) {
  return object && object->GetRtti().ClassId == record.ClassId;
}

// The nodes of exactly the node class below `root` that carry `customId`,
// each once, in collection order (the root included when it matches).
std::vector<CNode*> CollectNodesOfKind(CNode* root, std::uint32_t customId) {
  std::vector<CBase*> found;
  CollectObjectsOfClass(root, rtti::CNode, found, false);
  std::vector<CNode*> out;
  for (CBase* object : found) {
    CNode* node = static_cast<CNode*>(object);
    if (node->CustomID == customId) out.push_back(node);
  }
  return out;
}

// The record of exactly one class found first from the character root.
template <class T>
T* FindFirstRecord(CNode* root, const CRtti& record) {
  ObjectFilter filter;
  CBase* found = FindObjectOfClass(root, record, filter);
  // A first hit of another class gives null; no further search follows. The callers treat null as
  // having no references to rename and return QV_OK.
  return IsExactly(found, record) ? static_cast<T*>(found) : nullptr;
}

// Each name is looked up once, so renames do not chain: with A to B and B to C in the map, A
// becomes B. Unmapped names stay as they are.
void RenameList(std::vector<WString>& list, const RenameMap& map) {
  for (WString& name : list) name = RenameIfMapped(map, name);
}

// A map rebuilt under renamed keys, values unchanged; the entry met later in
// the old key order wins a clash.
template <class Map>
Map RenameKeys(const Map& map, const RenameMap& renames) {
  Map out;
  // With "a b" renamed to "ab" and both keys present, "a b" sorts first, so the value stored under
  // the old "ab" overwrites it.
  for (const auto& [key, value] : map) out[RenameIfMapped(renames, key)] = value;
  return out;
}

// The character's own nodes (depth-first through nodes of the root's kind)
// followed by the top nodes of the items it wears (category 0x0F).
void CollectNodesToSanitize(CNode* root, std::vector<CNode*>& out) {
  std::set<CNode*> seen;
  std::vector<CNode*> stack{root};
  while (!stack.empty()) {
    CNode* node = stack.back();
    stack.pop_back();
    if (!seen.insert(node).second) continue;
    out.push_back(node);
    // Children are pushed last to first, so the stack hands them back in child order and the
    // result is pre-order.
    for (std::size_t i = node->GetChildCount(); i-- > 0;) {
      CSpatial* child = node->GetChild(i);
      if (IsExactly(child, rtti::CNode) && static_cast<CNode*>(child)->CustomID == root->CustomID)
        stack.push_back(static_cast<CNode*>(child));
    }
  }
  std::vector<CBase*> all;
  CollectObjectsOfClass(root, rtti::CNode, all, false);
  for (CBase* object : all) {
    CNode* node = static_cast<CNode*>(object);
    // The mask keeps the top byte, so 0x0F000123 passes. The root is already in the list from the
    // first walk.
    if (node == root || (node->CustomID & 0xFF000000u) != 0x0F000000u) continue;
    const CSpatial* parent = node->GetParent();
    const bool top = parent == nullptr || !parent->IsKindOf(rtti::CNode) ||
                     static_cast<const CNode*>(parent)->CustomID != node->CustomID;
    // Only the item's top node is added; nodes below it with the same id keep their names.
    if (top) out.push_back(node);
  }
}

}  // namespace

Result MakeCharacterNodeNamesUnique(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  std::vector<CNode*> nodes = CollectNodesOfKind(root, root->CustomID);
  // Walks backwards because erasing shifts the later entries. The nodes removed here are neither
  // renamed nor entered in the set of used names.
  for (std::size_t i = nodes.size(); i-- > 0;) {
    const WString& name = nodes[i]->NameRef();
    if (nodes[i] == root || name == kPivotNodeName || name == kBlinkDummyName) nodes.erase(nodes.begin() + i);
  }
  // Holds the final names of the nodes handled so far, so the first holder of a name keeps it. For
  // "Arm", "Arm", "Arm(0)" the second becomes "Arm(0)" and the third, parsed back to base "Arm",
  // becomes "Arm(1)".
  std::set<WString> processed;
  for (CNode* node : nodes) {
    const WString name = node->NameRef();
    if (processed.count(name)) {
      WString base, digits;
      std::int32_t number = 0;
      // A name without a numbered ending serves whole as the base, so counting starts at name(0).
      if (Failed(ParseNumberedName(name, base, digits, number))) base = name;
      WString unique =
          FirstFreeNumberedName(base, [&](const WString& candidate) { return processed.count(candidate) != 0; });
      node->SetName(unique);
      node->SetModified(true);
    }
    // Inserted after a possible rename, so later nodes are checked against the name this node ends
    // up with.
    processed.insert(node->NameRef());
  }
  return QV_OK;
}

// Rewrites the profile's bone references from old to new names. Fields with a setter are changed
// in a copy and handed back through it; the teeth, tongue and extend bones are written directly.
Result RenameAvatarProfileBones(CNode* root, const RenameMap& map) {
  auto* profile = FindFirstRecord<CAvatarProfile>(root, rtti::CAvatarProfile);
  if (!profile) return QV_OK;
  CAvatarProfile& p = *profile;
  p.SetRootBoneName(RenameIfMapped(map, p.RootBoneName));
  p.SetHipBoneName(RenameIfMapped(map, p.HipBoneName));
  p.UpperTeethBoneName = RenameIfMapped(map, p.UpperTeethBoneName);
  p.LowerTeethBoneName = RenameIfMapped(map, p.LowerTeethBoneName);
  p.TongueBoneName = RenameIfMapped(map, p.TongueBoneName);
  std::vector<WString> list = p.SpringBones;
  RenameList(list, map);
  p.SetSpringBones(list);
  list = p.UnusedBones;
  RenameList(list, map);
  p.SetUnusedBones(list);
  RenameList(p.ExtendBones, map);
  std::vector<CAvatarProfile::CRollBoneSetting> rolls = p.RollBoneSettings;
  for (auto& row : rolls) {
    row.SourceName = RenameIfMapped(map, row.SourceName);
    row.TargetName = RenameIfMapped(map, row.TargetName);
  }
  p.SetRollBoneSettings(rolls);
  std::vector<CFloorContactBoneData> floor = p.FloorContactData;
  for (auto& row : floor) row.Name = RenameIfMapped(map, row.Name);
  p.SetFloorContactData(floor);
  // In these three maps the bone name is the key, so the entries must be rebuilt; the values carry
  // over untouched.
  p.SetHikMap(RenameKeys(p.HikMap, map));
  p.SetAxisConvertMap(RenameKeys(p.AxisConvertMap, map));
  p.SetLookAtMap(RenameKeys(p.LookAtMap, map));
  std::map<WString, WString> parents;
  // Both sides are bone names. Renaming only the key would leave the parent link pointing at a
  // name that no longer exists.
  for (const auto& [bone, parent] : p.BoneParentMap) parents[RenameIfMapped(map, bone)] = RenameIfMapped(map, parent);
  p.SetBoneParentMap(parents);
  std::map<std::int32_t, WString> eyes = p.IndexedNameMap;
  // Here the key is an index and the bone name is the value, so the names can change in place
  // without rebuilding the map.
  for (auto& [key, name] : eyes) name = RenameIfMapped(map, name);
  p.SetIndexedNameMap(eyes);
  list = p.LeftEyeBones;
  RenameList(list, map);
  p.SetLeftEyeBones(list);
  list = p.RightEyeBones;
  RenameList(list, map);
  p.SetRightEyeBones(list);
  return QV_OK;
}

Result RenameCharacterDataBones(CNode* root, const RenameMap& map) {
  auto* data = FindFirstRecord<CCharacterData>(root, rtti::CCharacterData);
  if (!data) return QV_OK;
  data->CharRootName = RenameIfMapped(map, data->CharRootName);
  data->IKTypeMap = RenameKeys(data->IKTypeMap, map);
  data->IKConstraint = RenameKeys(data->IKConstraint, map);
  data->BSM = RenameKeys(data->BSM, map);
  // Mirror pairs name a bone on both sides. The new map is filled separately because the loop is
  // still reading the old one.
  std::map<WString, WString> mirror;
  for (const auto& [bone, other] : data->BoneMirror) mirror[RenameIfMapped(map, bone)] = RenameIfMapped(map, other);
  data->BoneMirror = std::move(mirror);
  return QV_OK;
}

Result RenameAccessoryDataBones(CNode* root, const RenameMap& map) {
  auto* data = FindFirstRecord<CAccData>(root, rtti::CAccData);
  if (!data) return QV_OK;
  data->DefBoneName = RenameIfMapped(map, data->DefBoneName);
  data->SetModified(true);
  data->OffsetMap = RenameKeys(data->OffsetMap, map);
  return QV_OK;
}

// Renames the nodes first and collects old to new names, then applies that map to the three
// records that refer to bones by name. "Arm (1)" becomes "Arm_1" in the node and in each of those
// references.
Result SanitizeNodeNames(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  std::vector<CNode*> nodes;
  CollectNodesToSanitize(root, nodes);
  RenameMap map;
  for (CNode* node : nodes) {
    const WString old = node->NameRef();
    WString valid = MakeValidName(old);
    // The map takes its copy before the name is moved into the node. Nodes sharing an old name get
    // the same valid name, so keeping only the first entry loses nothing.
    map.emplace(old, valid);
    node->SetName(std::move(valid));
    node->SetModified(true);
  }
  QV_TRY(RenameAvatarProfileBones(root, map));
  QV_TRY(RenameCharacterDataBones(root, map));
  return RenameAccessoryDataBones(root, map);
}

Result RenameAvatarProfileMeshes(CNode* root, const RenameMap& map) {
  auto* profile = FindFirstRecord<CAvatarProfile>(root, rtti::CAvatarProfile);
  if (!profile) return QV_OK;
  CAvatarProfile& p = *profile;
  p.SetBodyMeshName(RenameIfMapped(map, p.BodyMeshName));
  p.SetTongueMeshName(RenameIfMapped(map, p.TongueMeshName));
  std::vector<WString> meshes = p.MeshNameList;
  RenameList(meshes, map);
  p.SetMeshNameList(meshes);
  // Loops over a temporary copy of the map, so SetMaterialInfo can write to the profile without
  // disturbing the iteration.
  for (auto& [index, info] : std::map<std::uint32_t, CAvatarProfile::CMaterialInfo>(p.MaterialInfo)) {
    CAvatarProfile::CMaterialInfo renamed = info;
    renamed.MeshName = RenameIfMapped(map, info.MeshName);
    p.SetMaterialInfo(index, renamed);
  }
  return QV_OK;
}

// Gives a mesh the name of the node directly above it, carries the change into the names of its
// selection controls, and finally updates the profile's mesh references.
Result RenameMeshesAfterParents(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  std::vector<CBase*> meshes;
  CollectObjectsOfClass(root, rtti::CTriMesh, meshes, false);
  const bool layeredBody = root->IsCustomIdType(0x01000400u);
  RenameMap map;
  for (CBase* object : meshes) {
    auto* mesh = static_cast<CTriMesh*>(object);
    CSpatial* parentSpatial = mesh->GetParent();
    if (!parentSpatial || !parentSpatial->IsKindOf(rtti::CNode)) continue;
    const CNode* parent = static_cast<const CNode*>(parentSpatial);
    // Under a root of this type, meshes held directly by a node of the same type keep their names.
    if (layeredBody && parent->IsCustomIdType(0x01000400u)) continue;
    // Must be a copy: the old name is still needed for the controls and as the map key, while the
    // mesh itself gets a new one.
    const WString meshName = mesh->NameRef();
    if (meshName == parent->NameRef()) continue;
    for (CChainedControl* c = mesh->GetControl(); c; c = c->GetNextControl()) {
      if (!IsExactly(c, rtti::CMeshSelControl)) continue;
      const WString& name = c->NameRef();
      if (name.find(meshName) == WString::npos) continue;
      c->SetName(parent->NameRef() + name.substr(std::min(meshName.size(), name.size())));
      c->SetModified(true);
    }
    // Assignment lets the last mesh win when several share an old name. With "Mesh" under "Hat"
    // and then under "Shoe", profile references to "Mesh" become "Shoe".
    map[meshName] = parent->NameRef();
    mesh->SetName(parent->NameRef());
    mesh->SetModified(true);
  }
  return RenameAvatarProfileMeshes(root, map);
}

Result RenameAvatarProfileMaterials(CNode* root, const RenameMap& map) {
  auto* profile = FindFirstRecord<CAvatarProfile>(root, rtti::CAvatarProfile);
  if (!profile) return QV_OK;
  CAvatarProfile& p = *profile;
  RenameList(p.EyesMaterials, map);
  RenameList(p.TeethMaterials, map);
  for (auto& [index, info] : std::map<std::uint32_t, CAvatarProfile::CMaterialInfo>(p.MaterialInfo)) {
    CAvatarProfile::CMaterialInfo renamed = info;
    // Only the material names change here; the mesh name in the same entry belongs to
    // RenameAvatarProfileMeshes.
    RenameList(renamed.MaterialNames, map);
    p.SetMaterialInfo(index, renamed);
  }
  return QV_OK;
}

// Follows the same order as SanitizeNodeNames: the map is complete before the profile is touched,
// so a reference is resolved whichever material it names.
Result SanitizeMaterialNames(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  std::vector<CBase*> materials;
  CollectObjectsOfClass(root, rtti::CStandardMaterial, materials, false);
  RenameMap map;
  for (CBase* material : materials) {
    const WString old = material->NameRef();
    WString valid = MakeValidName(old);
    map.emplace(old, valid);
    material->SetName(std::move(valid));
    material->SetModified(true);
  }
  return RenameAvatarProfileMaterials(root, map);
}

}  // namespace QV::Convert
