#include "qv/character/AvatarProfile.h"

#include "qv/object/MemberReports.h"

#include <cstring>
#include <mutex>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"

namespace QV {
namespace {

bool SameTransform(const CTransform<float>& a, const CTransform<float>& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

const WString kAxisNames[] = {u"XAxis", u"YAxis", u"ZAxis", u"NXAxis", u"NYAxis", u"NZAxis", u"NotSet", u"TotalAxis"};
const WString kRotateModeNames[] = {u"None", u"OffsetMode", u"AxisAlign", u"OffsetAxisAlign"};
const WString kPresetNames[] = {u"Body", u"Face", u"Eyelash", u"Nail"};

void DescribeNameGroup(IMemberVisitor& v, const WString& title, std::vector<WString>& names, const WString& label) {
  v.BeginGroup(title);
  v.EnterGroup();
  for (WString& n : names) v.MemberString(label, &n, false);
  v.LeaveGroup();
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

CAvatarProfile::CAvatarProfile(const CAvatarProfile& other)
    : CCustomData(other),
      Version(other.Version),
      Generation(other.Generation),
      GenerationName(other.GenerationName),
      RootBoneName(other.RootBoneName),
      HipBoneName(other.HipBoneName),
      SkinMaterialKeyword(other.SkinMaterialKeyword),
      BodyMeshName(other.BodyMeshName),
      TongueMeshName(other.TongueMeshName),
      FaceSubstancePath(other.FaceSubstancePath),
      UpperTeethBoneName(other.UpperTeethBoneName),
      LowerTeethBoneName(other.LowerTeethBoneName),
      TongueBoneName(other.TongueBoneName),
      FloorContactData(other.FloorContactData),
      SpringBones(other.SpringBones),
      UnusedBones(other.UnusedBones),
      MeshNameList(other.MeshNameList),
      EyesMaterials(other.EyesMaterials),
      TeethMaterials(other.TeethMaterials),
      UpperSkinBoneList(other.UpperSkinBoneList),
      LowerSkinBoneList(other.LowerSkinBoneList),
      ShoesSkinBoneList(other.ShoesSkinBoneList),
      GlovesSkinBoneList(other.GlovesSkinBoneList),
      ExtendBones(other.ExtendBones),
      AxisConvertMap(other.AxisConvertMap),
      HikMap(other.HikMap),
      RollBoneSettings(other.RollBoneSettings),
      LookAtMap(other.LookAtMap),
      FacialSubstanceSettings(other.FacialSubstanceSettings),
      AvatarPresetMaterial(other.AvatarPresetMaterial),
      IntListMap(other.IntListMap),
      NeckDeformData(other.NeckDeformData),
      BoneParentMap(other.BoneParentMap),
      MaterialInfo(other.MaterialInfo),
      IndexedNameMap(other.IndexedNameMap),
      NameMatrixMap(other.NameMatrixMap),
      LeftEyeBones(other.LeftEyeBones),
      RightEyeBones(other.RightEyeBones) {}

Result CAvatarProfile::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CAvatarProfile>(out); }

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

Result CAvatarProfile::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  if (!target) return QV_E_INVALID_ARG;
  // Only a profile takes a profile's members.
  if (!target->GetRtti().IsA(rtti::CAvatarProfile)) return QV_E_BAD_DATA;
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = static_cast<CAvatarProfile*>(target);
  if (t == this) return QV_OK;
  t->Version = Version;
  t->Generation = Generation;
  t->GenerationName = GenerationName;
  t->RootBoneName = RootBoneName;
  t->HipBoneName = HipBoneName;
  t->SkinMaterialKeyword = SkinMaterialKeyword;
  t->BodyMeshName = BodyMeshName;
  t->TongueMeshName = TongueMeshName;
  t->FaceSubstancePath = FaceSubstancePath;
  t->UpperTeethBoneName = UpperTeethBoneName;
  t->LowerTeethBoneName = LowerTeethBoneName;
  t->TongueBoneName = TongueBoneName;
  t->FloorContactData = FloorContactData;
  t->SpringBones = SpringBones;
  t->UnusedBones = UnusedBones;
  t->MeshNameList = MeshNameList;
  t->EyesMaterials = EyesMaterials;
  t->TeethMaterials = TeethMaterials;
  t->UpperSkinBoneList = UpperSkinBoneList;
  t->LowerSkinBoneList = LowerSkinBoneList;
  t->ShoesSkinBoneList = ShoesSkinBoneList;
  t->GlovesSkinBoneList = GlovesSkinBoneList;
  t->ExtendBones = ExtendBones;
  t->AxisConvertMap = AxisConvertMap;
  t->HikMap = HikMap;
  t->RollBoneSettings = RollBoneSettings;
  t->LookAtMap = LookAtMap;
  t->FacialSubstanceSettings = FacialSubstanceSettings;
  t->AvatarPresetMaterial = AvatarPresetMaterial;
  t->IntListMap = IntListMap;
  t->NeckDeformData = NeckDeformData;
  t->BoneParentMap = BoneParentMap;
  t->MaterialInfo = MaterialInfo;
  t->IndexedNameMap = IndexedNameMap;
  t->NameMatrixMap = NameMatrixMap;
  t->LeftEyeBones = LeftEyeBones;
  t->RightEyeBones = RightEyeBones;
  return QV_OK;
}

std::uint64_t CAvatarProfile::GetMemorySize() const {
  std::uint64_t size = CCustomData::GetMemorySize() + 1040;
  for (const WString* s : {&Generation, &GenerationName, &RootBoneName, &HipBoneName, &SkinMaterialKeyword,
                           &BodyMeshName, &TongueMeshName, &FaceSubstancePath, &UpperTeethBoneName,
                           &LowerTeethBoneName, &TongueBoneName})
    size += 2 * s->size();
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
  AvatarPresetMaterial[key] = meshes;
  SetModified(true);
}
void CAvatarProfile::SetIndexedNameMap(const std::map<std::int32_t, WString>& map) {
  IndexedNameMap = map;
  SetModified(true);
}
void CAvatarProfile::SetLeftEyeBones(const std::vector<WString>& bones) {
  LeftEyeBones = bones;
  if (!IndexedNameMap.count(0) && !LeftEyeBones.empty()) IndexedNameMap[0] = LeftEyeBones.front();
  SetModified(true);
}
void CAvatarProfile::SetRightEyeBones(const std::vector<WString>& bones) {
  RightEyeBones = bones;
  if (!IndexedNameMap.count(1) && !RightEyeBones.empty()) IndexedNameMap[1] = RightEyeBones.front();
  SetModified(true);
}

// ---- map entries

Result SetAxisConvertMapEntry(std::map<WString, CAvatarProfile::CAxisConvert>& map, const WString& key,
                              const CAvatarProfile::CAxisConvert& value, bool assign) {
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

// ---- member description

void CAvatarProfile::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CAvatarProfile Member");
  v.EnterGroup();
  v.MemberUInt(u"Version", &Version, false);
  v.MemberString(u"Generation", &Generation, false);
  v.MemberString(u"GenerationName", &GenerationName, false);
  v.MemberString(u"RootBoneName", &RootBoneName, false);
  v.MemberString(u"HipBoneName", &HipBoneName, false);
  v.MemberString(u"UpperTeethBoneName", &UpperTeethBoneName, false);
  v.MemberString(u"LowerTeethBoneName", &LowerTeethBoneName, false);
  v.MemberString(u"TongueBoneName", &TongueBoneName, false);
  v.MemberString(u"SkinMaterialKeyword", &SkinMaterialKeyword, false);
  v.MemberString(u"BodyMeshName", &BodyMeshName, false);
  v.MemberString(u"FaceSubstancePath", &FaceSubstancePath, false);
  v.MemberStringList(u"SpringBones", &SpringBones, false);
  v.MemberStringList(u"UnusedBones", &UnusedBones, false);
  v.MemberStringList(u"ExtendBones", &ExtendBones, false);

  v.BeginGroup(u"FloorContactData");
  v.EnterGroup();
  for (CFloorContactBoneData& r : FloorContactData) {
    v.BeginGroup(r.Name);
    v.EnterGroup();
    r.DescribeMembers(v);
    v.LeaveGroup();
  }
  v.LeaveGroup();

  v.BeginGroup(u"AxisConvertMap");
  v.EnterGroup();
  for (auto& [bone, value] : AxisConvertMap) {
    v.BeginGroup(bone);
    v.EnterGroup();
    v.LeaveGroup();
  }
  v.LeaveGroup();

  v.BeginGroup(u"HikMap");
  v.EnterGroup();
  for (auto& [bone, id] : HikMap) v.MemberInt(bone, &id, false);
  v.LeaveGroup();

  v.BeginGroup(u"RollBoneSettings");
  v.EnterGroup();
  std::int32_t i = 0;
  for (CRollBoneSetting& r : RollBoneSettings) {
    v.BeginListItem(i++);
    v.EnterGroup();
    v.MemberString(u"SourceName", &r.SourceName, false);
    v.MemberString(u"TargetName", &r.TargetName, false);
    v.MemberFloat(u"ShareRXZ", &r.ShareRXZ, false);
    v.MemberFloat(u"ShareRY", &r.ShareRY, false);
    v.MemberFloat(u"ShareScale", &r.ShareScale, false);
    v.MemberFloat(u"ShareTX", &r.ShareTX, false);
    v.MemberFloat(u"ShareTY", &r.ShareTY, false);
    v.MemberFloat(u"ShareTZ", &r.ShareTZ, false);
    v.MemberEnum(u"Axis", reinterpret_cast<std::int32_t*>(&r.Axis), kAxisNames, 8, false);
    v.MemberEnum(u"RotateMode", reinterpret_cast<std::int32_t*>(&r.RotateMode), kRotateModeNames, 4, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();

  v.BeginGroup(u"LookAtMap");
  v.EnterGroup();
  for (auto& [bone, s] : LookAtMap) {
    v.BeginGroup(bone);
    v.EnterGroup();
    v.MemberEnum(u"LookAxis", reinterpret_cast<std::int32_t*>(&s.LookAxis), kAxisNames, 8, false);
    v.MemberEnum(u"LockAxis", reinterpret_cast<std::int32_t*>(&s.LockAxis), kAxisNames, 8, false);
    v.MemberFloat(u"LeftConstraint", &s.LeftConstraint, false);
    v.MemberFloat(u"RightConstraint", &s.RightConstraint, false);
    v.MemberFloat(u"UpConstraint", &s.UpConstraint, false);
    v.MemberFloat(u"DownConstraint", &s.DownConstraint, false);
    v.MemberFloat(u"DefaultWeight", &s.DefaultWeight, false);
    v.MemberBool(u"ReferenceParent", &s.ReferenceParent, false);
    v.MemberVector3(u"m_vLookDir", &s.m_vLookDir.x, false);
    v.MemberVector3(u"m_vUp", &s.m_vUp.x, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();

  v.BeginGroup(u"FacialSubstanceSettings");
  v.EnterGroup();
  i = 0;
  for (CFacialSubstanceSetting& r : FacialSubstanceSettings) {
    v.BeginListItem(i++);
    v.EnterGroup();
    v.MemberString(u"SourceName", &r.SourceName, false);
    v.MemberUInt64(u"SubstanceID", &r.SubstanceID, false);
    ReportFloat4(v, u"MinSubstanceValue", r.MinSubstanceValue);
    ReportFloat4(v, u"MaxSubstanceValue", r.MaxSubstanceValue);
    v.LeaveGroup();
  }
  v.LeaveGroup();

  v.BeginGroup(u"AvatarPresetMaterial");
  v.EnterGroup();
  for (auto& [key, meshes] : AvatarPresetMaterial) {
    std::int32_t preset = key;
    v.MemberEnum(u"Preset", &preset, kPresetNames, 4, false);
    v.EnterGroup();
    for (auto& [mesh, names] : meshes) {
      WString meshName = mesh;
      v.MemberString(u"Mesh", &meshName, false);
      v.EnterGroup();
      for (WString& n : names) v.MemberString(u"MaterialName", &n, false);
      v.LeaveGroup();
    }
    v.LeaveGroup();
  }
  v.LeaveGroup();

  v.BeginGroup(u"NeckDeformData");
  v.BeginGroup(u"UvSampleGroup");
  v.EnterGroup();
  for (auto& [type, points] : NeckDeformData) {
    v.BeginGroup(type == BodyNeck ? u"BodyNeck" : type == HeadNeck ? u"HeadNeck" : u"Neck");
    for (const CUvPoint& p : points) ReportPoint(v, u"Point", p.U, p.V);
  }
  v.LeaveGroup();

  v.BeginGroup(u"BoneParentMap");
  v.EnterGroup();
  for (auto& [bone, parent] : BoneParentMap) {
    WString b = bone;
    v.MemberString(u"Bone", &b, false);
    v.EnterGroup();
    v.MemberString(u"Parent", &parent, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();

  DescribeNameGroup(v, u"EyesMaterials", EyesMaterials, u"Bone");
  DescribeNameGroup(v, u"TeethMaterials", TeethMaterials, u"Bone");
  DescribeNameGroup(v, u"UpperSkinBoneList", UpperSkinBoneList, u"Bone");
  DescribeNameGroup(v, u"LowerSkinBoneList", LowerSkinBoneList, u"Bone");
  DescribeNameGroup(v, u"ShoesSkinBoneList", ShoesSkinBoneList, u"Bone");
  DescribeNameGroup(v, u"GlovesSkinBoneList", GlovesSkinBoneList, u"Bone");

  v.BeginGroup(u"MaterialInfo");
  v.EnterGroup();
  for (auto& [index, info] : MaterialInfo) {
    v.MemberString(u"Mesh Name", &info.MeshName, false);
    v.EnterGroup();
    for (WString& n : info.MaterialNames) v.MemberString(u"Material Name", &n, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();

  v.MemberString(u"TongueMeshName", &TongueMeshName, false);

  v.BeginGroup(u"Eye Bone List");
  v.EnterGroup();
  DescribeNameGroup(v, u"Left Eye Bone", LeftEyeBones, u"Bone Name");
  DescribeNameGroup(v, u"Right Eye Bonee", RightEyeBones, u"Bone Name");
  v.LeaveGroup();

  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

// ---- renaming and removal

Result CAvatarProfile::EraseFloorContactAt(std::size_t index) {
  if (index >= FloorContactData.size()) return static_cast<Result>(0x80000004u);
  FloorContactData.erase(FloorContactData.begin() + static_cast<std::ptrdiff_t>(index));
  return QV_OK;
}

namespace {

void MapName(const std::map<WString, WString>& renames, WString& name) {
  auto it = renames.find(name);
  if (it != renames.end()) name = it->second;
}

// Rebuilds a bone-keyed map under the mapped keys; where two keys meet, the
// entry first in the old key order stays.
template <class Value, class Insert>
Result RekeyMap(const std::map<WString, WString>& renames, std::map<WString, Value>& map, Insert insert) {
  std::map<WString, Value> old;
  old.swap(map);
  for (auto& [key, value] : old) {
    WString mapped = key;
    MapName(renames, mapped);
    const Result r = insert(map, mapped, value);
    if (r < 0) return r;
  }
  return QV_OK;
}

void EraseNames(const std::set<WString>& bones, std::vector<WString>& list) {
  for (std::size_t i = list.size(); i-- > 0;)
    if (bones.count(list[i])) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace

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
  QV_TRY(RekeyMap(renames, BoneParentMap, [&](auto& m, const WString& k, const WString& parent) {
    WString p = parent;
    MapName(renames, p);
    return InsertOrAssign(m, k, p, false);
  }));
  return QV_OK;
}

Result CAvatarProfile::RemoveBones(const std::set<WString>& bones) {
  if (bones.empty()) return QV_OK;
  for (std::size_t i = FloorContactData.size(); i-- > 0;)
    if (bones.count(FloorContactData[i].Name)) QV_TRY(EraseFloorContactAt(i));
  for (std::vector<WString>* list : {&SpringBones, &UnusedBones, &UpperSkinBoneList, &LowerSkinBoneList,
                                     &ShoesSkinBoneList, &GlovesSkinBoneList, &ExtendBones, &LeftEyeBones,
                                     &RightEyeBones})
    EraseNames(bones, *list);
  for (auto it = BoneParentMap.begin(); it != BoneParentMap.end();)
    it = bones.count(it->first) ? BoneParentMap.erase(it) : std::next(it);
  for (auto it = LookAtMap.begin(); it != LookAtMap.end();)
    it = bones.count(it->first) ? LookAtMap.erase(it) : std::next(it);
  return QV_OK;
}

void RegisterAvatarProfileClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({{"CAvatarProfile", &CAvatarProfile::CreateInstance}});
  });
}

}  // namespace QV
