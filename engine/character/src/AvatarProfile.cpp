/*
 * Implements a character's profile record: names of bones, meshes and materials, along with the
 * lists and maps keyed by them. The setters replace a member whole, or one entry of the preset
 * materials, and mark the profile modified. Renaming and removing bones instead run across many
 * members at once, through small helpers for single names, lists and keyed maps, and do not call
 * SetModified themselves. Comparison goes member by member, with transforms compared as raw bytes,
 * which is why a new floor contact starts out zeroed.
 */
#include "qv/character/AvatarProfile.h"

#include "qv/object/MemberReports.h"

#include <cstring>
#include <mutex>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"

namespace QV {
namespace {

// Compares bytes, not numbers: 0.0 and -0.0 count as different, while two NaNs with the same bits
// count as equal. Bytes that no one has set would count as well.
bool SameTransform(const CTransform<float>& a, const CTransform<float>& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// ---------------------------------------------------------------- floor contacts

CFloorContactBoneData::CFloorContactBoneData() {
  // Only scale and translation are set by a transform's maker; the rest is
  // zeroed so that records compare and save alike.
  std::memset(static_cast<void*>(&NakedNeutral), 0, sizeof NakedNeutral);
  std::memset(static_cast<void*>(&Naked), 0, sizeof Naked);
}

bool CFloorContactBoneData::operator==(const CFloorContactBoneData& o) const {
  return Name == o.Name && SameTransform(NakedNeutral, o.NakedNeutral) && SameTransform(Naked, o.Naked) &&
         ContactFlags == o.ContactFlags;
}

void CFloorContactBoneData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.MemberString(u"Name", &Name, false);
  ReportTransform(visitor, u"NakedNeutral", NakedNeutral);
  ReportTransform(visitor, u"Naked", Naked);
}

// ---------------------------------------------------------------- profile

Result CAvatarProfile::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CAvatarProfile>(out); }

// A member missing from this chain would let two profiles that differ only there pass as equal, so
// a new member needs a term here.
bool CAvatarProfile::SameMembers(const CAvatarProfile& o) const {
  return Version == o.Version && Generation == o.Generation && GenerationName == o.GenerationName &&
         RootBoneName == o.RootBoneName && HipBoneName == o.HipBoneName &&
         SkinMaterialKeyword == o.SkinMaterialKeyword && BodyMeshName == o.BodyMeshName &&
         TongueMeshName == o.TongueMeshName && FaceSubstancePath == o.FaceSubstancePath &&
         UpperTeethBoneName == o.UpperTeethBoneName && LowerTeethBoneName == o.LowerTeethBoneName &&
         TongueBoneName == o.TongueBoneName && FloorContactData == o.FloorContactData &&
         SpringBones == o.SpringBones && UnusedBones == o.UnusedBones && MeshNameList == o.MeshNameList &&
         EyesMaterials == o.EyesMaterials && TeethMaterials == o.TeethMaterials &&
         UpperSkinBoneList == o.UpperSkinBoneList && LowerSkinBoneList == o.LowerSkinBoneList &&
         ShoesSkinBoneList == o.ShoesSkinBoneList && GlovesSkinBoneList == o.GlovesSkinBoneList &&
         ExtendBones == o.ExtendBones && AxisConvertMap == o.AxisConvertMap && HikMap == o.HikMap &&
         RollBoneSettings == o.RollBoneSettings && LookAtMap == o.LookAtMap &&
         FacialSubstanceSettings == o.FacialSubstanceSettings && AvatarPresetMaterial == o.AvatarPresetMaterial &&
         IntListMap == o.IntListMap && NeckDeformData == o.NeckDeformData && BoneParentMap == o.BoneParentMap &&
         MaterialInfo == o.MaterialInfo && IndexedNameMap == o.IndexedNameMap &&
         NameMatrixMap == o.NameMatrixMap && LeftEyeBones == o.LeftEyeBones && RightEyeBones == o.RightEyeBones;
}

// Only a profile takes a profile's members; a target of another class is
// refused before anything is copied.
Result CAvatarProfile::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  // A null target gets its own code, and the check must come first because the next line reads the
  // target's class.
  if (!target) return QV_E_INVALID_ARG;
  if (!target->GetRtti().IsA(rtti::CAvatarProfile)) return QV_E_BAD_DATA;
  return TFieldRecord::CopyTo(target, replaced);
}

std::uint64_t CAvatarProfile::GetMemorySize() const {
  std::uint64_t size = CCustomData::GetMemorySize() + 1040;
  for (const WString* s : {&Generation, &GenerationName, &RootBoneName, &HipBoneName, &SkinMaterialKeyword,
                           &BodyMeshName, &TongueMeshName, &FaceSubstancePath, &UpperTeethBoneName,
                           &LowerTeethBoneName, &TongueBoneName})
    size += 2 * s->size();
  // Rows count at a fixed number of bytes each, whatever their names hold: two floor contacts and
  // one roll bone setting add 2 * 168 + 96 = 432. Entries of the maps add nothing to the sum.
  size += 168 * FloorContactData.size() + 96 * RollBoneSettings.size() + 72 * FacialSubstanceSettings.size();
  for (const std::vector<WString>* l : {&SpringBones, &UnusedBones, &MeshNameList, &EyesMaterials, &TeethMaterials,
                                        &UpperSkinBoneList, &LowerSkinBoneList, &ShoesSkinBoneList,
                                        &GlovesSkinBoneList, &ExtendBones, &LeftEyeBones, &RightEyeBones})
    size += GetWStringVectorMemorySize(*l);
  return size;
}

// ---- setters

void CAvatarProfile::SetVersion(std::uint32_t version) {
  Version = version;
  SetModified(true);
}
void CAvatarProfile::SetGeneration(const WString& generation, const WString& name) {
  Generation = generation;
  GenerationName = name;
  SetModified(true);
}
void CAvatarProfile::SetRootBoneName(const WString& name) {
  RootBoneName = name;
  SetModified(true);
}
void CAvatarProfile::SetHipBoneName(const WString& name) {
  HipBoneName = name;
  SetModified(true);
}
void CAvatarProfile::SetBodyMeshName(const WString& name) {
  BodyMeshName = name;
  SetModified(true);
}
void CAvatarProfile::SetTongueMeshName(const WString& name) {
  TongueMeshName = name;
  SetModified(true);
}
void CAvatarProfile::SetFloorContactData(const std::vector<CFloorContactBoneData>& data) {
  FloorContactData = data;
  SetModified(true);
}
void CAvatarProfile::SetSpringBones(const std::vector<WString>& bones) {
  SpringBones = bones;
  SetModified(true);
}
void CAvatarProfile::SetUnusedBones(const std::vector<WString>& bones) {
  UnusedBones = bones;
  SetModified(true);
}
void CAvatarProfile::SetMeshNameList(const std::vector<WString>& names) {
  MeshNameList = names;
  SetModified(true);
}
void CAvatarProfile::SetAxisConvertMap(const std::map<WString, CAxisConvert>& map) {
  AxisConvertMap = map;
  SetModified(true);
}
void CAvatarProfile::SetHikMap(const std::map<WString, std::int32_t>& map) {
  HikMap = map;
  SetModified(true);
}
void CAvatarProfile::SetRollBoneSettings(const std::vector<CRollBoneSetting>& rows) {
  RollBoneSettings = rows;
  SetModified(true);
}
void CAvatarProfile::SetLookAtMap(const std::map<WString, CLookAtSetting>& map) {
  LookAtMap = map;
  SetModified(true);
}
void CAvatarProfile::SetPresetMaterial(EPresetMaterial key, const MeshMaterialMap& meshes) {
  // Replaces all meshes held under this key, or creates the key; the other presets stay.
  AvatarPresetMaterial[key] = meshes;
  SetModified(true);
}
void CAvatarProfile::SetIndexedNameMap(const std::map<std::int32_t, WString>& map) {
  IndexedNameMap = map;
  SetModified(true);
}
void CAvatarProfile::SetLeftEyeBones(const std::vector<WString>& bones) {
  LeftEyeBones = bones;
  // Entry 0 is only a default taken from the first left bone. With an empty map, the list {"A",
  // "B"} sets entry 0 to "A", and a later list {"C"} leaves it at "A". The empty check guards
  // front(), which needs an element.
  if (!IndexedNameMap.count(0) && !LeftEyeBones.empty()) IndexedNameMap[0] = LeftEyeBones.front();
  SetModified(true);
}
void CAvatarProfile::SetRightEyeBones(const std::vector<WString>& bones) {
  RightEyeBones = bones;
  // Works as for the left eye, but with entry 1. SetIndexedNameMap replaces the whole map, so
  // calling it after the eye setters discards these defaults, while calling it before lets its own
  // entries win.
  if (!IndexedNameMap.count(1) && !RightEyeBones.empty()) IndexedNameMap[1] = RightEyeBones.front();
  SetModified(true);
}

// ---- map entries

Result SetAxisConvertMapEntry(std::map<WString, CAvatarProfile::CAxisConvert>& map, const WString& key,
                              const CAvatarProfile::CAxisConvert& value, bool assign) {
  // With assign false, an entry already under the key keeps its value; RenameBones relies on this
  // when two old keys map to one new key.
  return InsertOrAssign(map, key, value, assign);
}
Result SetMaterialInfoEntry(std::map<std::uint32_t, CAvatarProfile::CMaterialInfo>& map, std::uint32_t key,
                            const CAvatarProfile::CMaterialInfo& value, bool assign) {
  return InsertOrAssign(map, key, value, assign);
}
Result SetIndexedNameMapEntry(std::map<std::int32_t, WString>& map, std::int32_t key, const WString& value,
                              bool assign) {
  return InsertOrAssign(map, key, value, assign);
}
Result SetNeckDeformEntry(std::map<CAvatarProfile::ENeckType, std::set<CUvPoint>>& map, CAvatarProfile::ENeckType key,
                          const std::set<CUvPoint>& value, bool assign) {
  return InsertOrAssign(map, key, value, assign);
}

// ---- renaming and removal

Result CAvatarProfile::EraseFloorContactAt(std::size_t index) {
  // An index past the end answers with an error and leaves the list untouched.
  if (index >= FloorContactData.size()) return static_cast<Result>(0x80000004u);
  FloorContactData.erase(FloorContactData.begin() + static_cast<std::ptrdiff_t>(index));
  return QV_OK;
}

namespace {

void MapName(const std::map<WString, WString>& renames, WString& name) {
  // Looks a name up once and does not follow chains: with A to B and B to C, A becomes B, not C.
  // That also lets two bones swap names in one call. A name without an entry stays.
  auto it = renames.find(name);
  if (it != renames.end()) name = it->second;
}

// Rebuilds a bone-keyed map under the mapped keys; where two keys meet, the
// entry first in the old key order stays.
template <class Value, class Insert>
Result RekeyMap(const std::map<WString, WString>& renames, std::map<WString, Value>& map, Insert insert) {
  std::map<WString, Value> old;
  // Emptying the map first keeps new keys from meeting old ones that are still to be renamed, so a
  // swap of A and B works. When A is renamed to B and both exist, A comes first in key order and
  // its value takes B; the old B value is then dropped.
  old.swap(map);
  for (auto& [key, value] : old) {
    WString mapped = key;
    MapName(renames, mapped);
    const Result r = insert(map, mapped, value);
    // Only negative results stop the rebuild. The map then holds just the entries inserted so far,
    // since the old ones go away with the local map.
    if (r < 0) return r;
  }
  return QV_OK;
}

void EraseNames(const std::set<WString>& bones, std::vector<WString>& list) {
  // Walking from the back means an erase shifts only names already checked, so none is skipped.
  // The test comes before the decrement takes effect in the body, so an empty list never enters
  // the loop.
  for (std::size_t i = list.size(); i-- > 0;)
    if (bones.count(list[i])) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace

// Plain names and lists are mapped in place, while bone-keyed maps are rebuilt. A failing rebuild
// returns at once, and the members handled before it keep their new names.
Result CAvatarProfile::RenameBones(const std::map<WString, WString>& renames) {
  if (renames.empty()) return QV_OK;
  for (WString* name : {&RootBoneName, &HipBoneName, &UpperTeethBoneName, &LowerTeethBoneName, &TongueBoneName})
    MapName(renames, *name);
  for (CFloorContactBoneData& r : FloorContactData) MapName(renames, r.Name);
  for (std::vector<WString>* list : {&SpringBones, &UnusedBones, &UpperSkinBoneList, &LowerSkinBoneList,
                                     &ShoesSkinBoneList, &GlovesSkinBoneList, &ExtendBones, &LeftEyeBones,
                                     &RightEyeBones})
    RenameNameList(renames, *list);
  QV_TRY(RekeyMap(renames, AxisConvertMap, [](auto& m, const WString& k, const CAxisConvert& v) {
    return SetAxisConvertMapEntry(m, k, v, false);
  }));
  QV_TRY(RekeyMap(renames, HikMap,
                  [](auto& m, const WString& k, std::int32_t v) { return InsertOrAssign(m, k, v, false); }));
  for (CRollBoneSetting& r : RollBoneSettings) {
    MapName(renames, r.SourceName);
    MapName(renames, r.TargetName);
  }
  QV_TRY(RekeyMap(renames, LookAtMap,
                  [](auto& m, const WString& k, const CLookAtSetting& v) { return InsertOrAssign(m, k, v, false); }));
  // Here the value is a bone name too, so key and parent are both mapped: with Arm renamed to
  // Arm2, the entry Hand with parent Arm becomes Hand with parent Arm2. The parent is copied first
  // because the callback receives it as const.
  QV_TRY(RekeyMap(renames, BoneParentMap, [&](auto& m, const WString& k, const WString& parent) {
    WString p = parent;
    MapName(renames, p);
    return InsertOrAssign(m, k, p, false);
  }));
  return QV_OK;
}

Result CAvatarProfile::RemoveBones(const std::set<WString>& bones) {
  if (bones.empty()) return QV_OK;
  // Goes backwards for the same reason as EraseNames; the index stays below the size, so the range
  // error of EraseFloorContactAt cannot arise here.
  for (std::size_t i = FloorContactData.size(); i-- > 0;)
    if (bones.count(FloorContactData[i].Name)) QV_TRY(EraseFloorContactAt(i));
  for (std::vector<WString>* list : {&SpringBones, &UnusedBones, &UpperSkinBoneList, &LowerSkinBoneList,
                                     &ShoesSkinBoneList, &GlovesSkinBoneList, &ExtendBones, &LeftEyeBones,
                                     &RightEyeBones})
    EraseNames(bones, *list);
  // Entries go by their key. Erasing invalidates the iterator, so the loop continues from the one
  // erase returns and steps on by itself only when the entry stays.
  for (auto it = BoneParentMap.begin(); it != BoneParentMap.end();)
    it = bones.count(it->first) ? BoneParentMap.erase(it) : std::next(it);
  for (auto it = LookAtMap.begin(); it != LookAtMap.end();)
    it = bones.count(it->first) ? LookAtMap.erase(it) : std::next(it);
  return QV_OK;
}

void RegisterAvatarProfileClass() {
  static std::once_flag once;
  // Repeated or concurrent calls register the creator a single time.
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({{"CAvatarProfile", &CAvatarProfile::CreateInstance}});
  });
}

}  // namespace QV
