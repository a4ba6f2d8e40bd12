// The stream form of the avatar profile: the current layout (class version
// 130) and every older one from 100, and the floor-contact record.
#include "qv/character/AvatarProfile.h"

#include "qv/character/CustomDataIo.h"

namespace QV {

// The stored forms of two members' values: the lists of an axis
// conversion, and a material entry's mesh and material names.
template <>
struct TStreamCodec<CAvatarProfile::CAxisConvert>
    : TMembersCodec<&CAvatarProfile::CAxisConvert::Ints, &CAvatarProfile::CAxisConvert::Floats> {};
template <>
struct TStreamCodec<CAvatarProfile::CMaterialInfo>
    : TMembersCodec<&CAvatarProfile::CMaterialInfo::MeshName, &CAvatarProfile::CMaterialInfo::MaterialNames> {};

namespace {

constexpr Result kNewerVersion = static_cast<Result>(0x8000000Au);

Result SkipWString(CIoStream& s, std::int32_t n = 1) {
  WString dropped;
  for (std::int32_t i = 0; i < n; ++i) QV_TRY(ReadWString(s, dropped));
  return QV_OK;
}

Result ReadTransform(CIoStream& s, CTransform<float>& t) {
  static_assert(sizeof(CTransform<float>) == 60);
  return ReadValue(s, t);
}

// A list of wide strings that replaces a member only when it is read whole.
Result ReadNameListInto(CIoStream& s, std::vector<WString>& member) {
  std::vector<WString> list;
  QV_TRY(StreamReadWStringVector(s, list));
  member = std::move(list);
  return QV_OK;
}

Result ReadFacialSubstanceRow(CIoStream& s, CAvatarProfile::CFacialSubstanceSetting& row) {
  QV_TRY(ReadWString(s, row.SourceName));
  QV_TRY(ReadValue(s, row.SubstanceID));
  QV_TRY(ReadValue(s, row.MaxSubstanceValue));
  return ReadValue(s, row.MinSubstanceValue);
}

Result ReadFacialSubstanceRows(CIoStream& s, std::vector<CAvatarProfile::CFacialSubstanceSetting>& rows) {
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(s, n));
  QV_TRY(CheckStreamCount(s, n, 4 + 8 + 32));
  for (std::uint64_t i = 0; i < n; ++i) {
    CAvatarProfile::CFacialSubstanceSetting row;
    QV_TRY(ReadFacialSubstanceRow(s, row));
    QV_TRY(PushBack(rows, row));
  }
  return QV_OK;
}

// A repeated index keeps the entry read last.
Result ReadMaterialInfo(CIoStream& s, std::map<std::uint32_t, CAvatarProfile::CMaterialInfo>& map) {
  return StreamReadEntries<std::uint32_t, CAvatarProfile::CMaterialInfo>(
      s, [&](std::uint32_t index, const CAvatarProfile::CMaterialInfo& info) {
        return SetMaterialInfoEntry(map, index, info, true);
      });
}

// The older form: a dropped value before each material name.
Result ReadOlderMaterialInfo(CIoStream& s, std::map<std::uint32_t, CAvatarProfile::CMaterialInfo>& map) {
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(s, n));
  QV_TRY(CheckStreamCount(s, n, 12));
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint32_t index = 0;
    CAvatarProfile::CMaterialInfo info;
    QV_TRY(ReadValue(s, index));
    QV_TRY(ReadWString(s, info.MeshName));
    {
      std::uint64_t m = 0;
      QV_TRY(StreamReadCount(s, m));
      QV_TRY(CheckStreamCount(s, m, 8));
      for (std::uint64_t k = 0; k < m; ++k) {
        std::uint32_t dropped = 0;
        WString name;
        QV_TRY(ReadValue(s, dropped));
        QV_TRY(ReadWString(s, name));
        QV_TRY(PushBack(info.MaterialNames, name));
      }
    }
    QV_TRY(SetMaterialInfoEntry(map, index, info, true));
  }
  return QV_OK;
}

Result ReadUvPoints(CIoStream& s, std::set<CUvPoint>& points) { return TStreamCodec<std::set<CUvPoint>>::Read(s, points); }

// A map of 4-byte keys to lists of 32-bit values, read and dropped.
Result SkipIntListMap(CIoStream& s) {
  return StreamReadEntries<std::int32_t, std::vector<std::uint32_t>>(
      s, [](std::int32_t, const std::vector<std::uint32_t>&) { return QV_OK; });
}

Result WriteNames(CIoStream& s, const std::vector<WString>& names) { return StreamWriteWStringVector(s, names); }

}  // namespace

// ---------------------------------------------------------------- floor contacts

Result CFloorContactBoneData::Load(CIoStream& stream) {
  std::int32_t major = 0, minor = 0;
  QV_TRY(ReadValue(stream, major));
  QV_TRY(ReadValue(stream, minor));
  const std::int64_t version = static_cast<std::int64_t>(major) * 100 + minor;
  if (version > GetClassVersion()) return kNewerVersion;
  QV_TRY(stream.SetClassVersion(&GetRtti(), static_cast<std::int32_t>(version)));
  QV_TRY(ReadWString(stream, Name));
  QV_TRY(ReadTransform(stream, NakedNeutral));
  QV_TRY(ReadTransform(stream, Naked));
  return ReadValue(stream, ContactFlags);
}

Result CFloorContactBoneData::Save(CIoStream& stream) const {
  QV_TRY(WriteValue<std::int32_t>(stream, GetRtti().MajorVersion));
  QV_TRY(WriteValue<std::int32_t>(stream, GetRtti().MinorVersion));
  QV_TRY(WriteWString(stream, Name));
  QV_TRY(WriteValue(stream, NakedNeutral));
  QV_TRY(WriteValue(stream, Naked));
  return WriteValue(stream, ContactFlags);
}

// ---------------------------------------------------------------- profile

Result CAvatarProfile::Save(CIoStream& s, CProgress* progress) const {
  QV_TRY(CCustomData::Save(s, progress));
  QV_TRY(StreamWriteUInt32(s, Version));
  for (const WString* str : {&Generation, &GenerationName, &RootBoneName, &HipBoneName, &UpperTeethBoneName,
                             &LowerTeethBoneName, &TongueBoneName, &SkinMaterialKeyword, &BodyMeshName,
                             &FaceSubstancePath})
    QV_TRY(WriteWString(s, *str));
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(FloorContactData.size())));
  for (const CFloorContactBoneData& r : FloorContactData) QV_TRY(r.Save(s));
  QV_TRY(WriteNames(s, SpringBones));
  QV_TRY(WriteNames(s, UnusedBones));
  QV_TRY(WriteNames(s, MeshNameList));
  QV_TRY(StreamWriteMap(s, AxisConvertMap));
  QV_TRY(StreamWriteMap(s, HikMap));
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(RollBoneSettings.size())));
  for (const CRollBoneSetting& r : RollBoneSettings) {
    QV_TRY(WriteWString(s, r.SourceName));
    QV_TRY(WriteWString(s, r.TargetName));
    for (float f : {r.ShareRXZ, r.ShareRY, r.ShareScale, r.ShareTX, r.ShareTY, r.ShareTZ}) QV_TRY(WriteValue(s, f));
    QV_TRY(WriteValue<std::int32_t>(s, r.Axis));
    QV_TRY(WriteValue<std::int32_t>(s, r.RotateMode));
  }
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(LookAtMap.size())));
  for (const auto& [bone, a] : LookAtMap) {
    QV_TRY(WriteWString(s, bone));
    QV_TRY(WriteValue<std::int32_t>(s, a.LookAxis));
    QV_TRY(WriteValue<std::int32_t>(s, a.LockAxis));
    for (float f : {a.UpConstraint, a.DownConstraint, a.LeftConstraint, a.RightConstraint, a.DefaultWeight})
      QV_TRY(WriteValue(s, f));
    QV_TRY(WriteBool8(s, a.ReferenceParent));
    QV_TRY(WriteValue(s, a.m_vLookDir));
    QV_TRY(WriteValue(s, a.m_vUp));
  }
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(FacialSubstanceSettings.size())));
  for (const CFacialSubstanceSetting& r : FacialSubstanceSettings) {
    QV_TRY(WriteWString(s, r.SourceName));
    QV_TRY(WriteValue(s, r.SubstanceID));
    QV_TRY(WriteValue(s, r.MaxSubstanceValue));
    QV_TRY(WriteValue(s, r.MinSubstanceValue));
  }
  static_assert(sizeof(EPresetMaterial) == 4 && sizeof(ENeckType) == 4);
  QV_TRY(StreamWriteMap(s, AvatarPresetMaterial));
  QV_TRY(StreamWriteMap(s, IntListMap));
  QV_TRY(StreamWriteMap(s, BoneParentMap));
  QV_TRY(WriteNames(s, EyesMaterials));
  QV_TRY(WriteNames(s, TeethMaterials));
  QV_TRY(StreamWriteUInt32(s, 0));  // two empty strings
  QV_TRY(StreamWriteUInt32(s, 0));
  QV_TRY(WriteNames(s, UpperSkinBoneList));
  QV_TRY(WriteNames(s, LowerSkinBoneList));
  QV_TRY(WriteNames(s, ShoesSkinBoneList));
  QV_TRY(WriteNames(s, GlovesSkinBoneList));
  QV_TRY(WriteNames(s, ExtendBones));
  QV_TRY(StreamWriteMap(s, MaterialInfo));
  QV_TRY(StreamWriteMap(s, IndexedNameMap));
  QV_TRY(StreamWriteUInt32(s, 0));  // an empty map of keys to value lists
  QV_TRY(StreamWriteMap(s, NeckDeformData));
  QV_TRY(WriteWString(s, TongueMeshName));
  QV_TRY(StreamWriteUInt32(s, 0));  // the name-to-matrix map stands empty in the file
  QV_TRY(WriteNames(s, LeftEyeBones));
  return WriteNames(s, RightEyeBones);
}

Result CAvatarProfile::ReadPresetMaterialGroup(CIoStream& s, EPresetMaterial key) {
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(s, n));
  QV_TRY(CheckStreamCount(s, n, 8));
  for (std::uint64_t i = 0; i < n; ++i) {
    WString mesh;
    std::vector<WString> names;
    QV_TRY(ReadWString(s, mesh));
    std::uint64_t m = 0;
    QV_TRY(StreamReadCount(s, m));
    QV_TRY(CheckStreamCount(s, m, 4));
    QV_TRY(detail::Resize(names, m, WString()));
    for (WString& name : names) QV_TRY(ReadWString(s, name));
    MeshMaterialMap* meshes = nullptr;
    try {
      meshes = &AvatarPresetMaterial[key];
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    const Result r = SetWStringMapVector(*meshes, mesh, names, false);
    if (r < 0) return r;
  }
  return QV_OK;
}

Result CAvatarProfile::LoadOldFloorContacts(CIoStream& s, std::int32_t v) {
  std::vector<WString> a, b;
  std::vector<CTransform<float>> t1, t2, t3, t4;
  QV_TRY(StreamReadWStringVector(s, a));
  QV_TRY(StreamReadWStringVector(s, b));
  if (v >= 101) QV_TRY(StreamReadWStringVector(s, SpringBones));
  QV_TRY(StreamReadTransformVector(s, t1));
  QV_TRY(StreamReadTransformVector(s, t2));
  if (v >= 109) {
    QV_TRY(StreamReadTransformVector(s, t3));
    QV_TRY(StreamReadTransformVector(s, t4));
  } else {
    t3 = t1;
    t4 = t2;
  }
  if (t3.size() != t1.size() || t4.size() != t2.size()) {
    t3 = t1;
    t4 = t2;
  }
  // Every name needs its transforms; a block that lacks them is damaged.
  if (t1.size() < a.size() || t2.size() < b.size()) return QV_E_BAD_DATA;
  std::vector<CFloorContactBoneData> records(a.size() + b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    records[i].Name = a[i];
    records[i].NakedNeutral = t3[i];
    records[i].Naked = t1[i];
    records[i].ContactFlags = CFloorContactBoneData::kFootContact;
  }
  for (std::size_t j = 0; j < b.size(); ++j) {
    CFloorContactBoneData& r = records[a.size() + j];
    r.Name = b[j];
    r.NakedNeutral = t4[j];
    r.Naked = t2[j];
    r.ContactFlags = CFloorContactBoneData::kHandContact;
  }
  FloorContactData = std::move(records);
  return QV_OK;
}

Result CAvatarProfile::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::Load(stream, link, progress));
  return LoadBody(stream, StoredClassVersion(stream, rtti::CAvatarProfile));
}

Result CAvatarProfile::LoadBody(CIoStream& s, std::int32_t v) {
  if (v <= 118) {
    std::uint64_t dropped = 0;
    QV_TRY(ReadValue(s, dropped));
  }
  if (v >= 107) QV_TRY(ReadValue(s, Version));
  else Version = 0x10000;
  QV_TRY(ReadWString(s, Generation));
  QV_TRY(ReadWString(s, GenerationName));
  QV_TRY(ReadWString(s, RootBoneName));
  QV_TRY(ReadWString(s, HipBoneName));
  if (v >= 103) {
    QV_TRY(ReadWString(s, UpperTeethBoneName));
    QV_TRY(ReadWString(s, LowerTeethBoneName));
  }
  if (v >= 104) QV_TRY(ReadWString(s, TongueBoneName));
  QV_TRY(ReadWString(s, SkinMaterialKeyword));
  if (v <= 122) QV_TRY(SkipWString(s));
  if (v <= 121) QV_TRY(SkipWString(s));
  if (v == 122) {
    std::vector<WString> dropped;
    QV_TRY(StreamReadWStringVector(s, dropped));
  }
  QV_TRY(ReadWString(s, BodyMeshName));
  QV_TRY(ReadWString(s, FaceSubstancePath));
  if (v <= 118) QV_TRY(SkipWString(s, 8));
  if (v >= 119) {
    std::uint64_t n = 0;
    QV_TRY(StreamReadCount(s, n));
    QV_TRY(CheckStreamCount(s, n, 136));
    if (n != 0) {
      QV_TRY(detail::Resize(FloorContactData, n, CFloorContactBoneData()));
      for (CFloorContactBoneData& r : FloorContactData) QV_TRY(r.Load(s));
    }
    QV_TRY(StreamReadWStringVector(s, SpringBones));
  } else {
    QV_TRY(LoadOldFloorContacts(s, v));
  }
  QV_TRY(StreamReadWStringVector(s, UnusedBones));
  if (v >= 102) QV_TRY(StreamReadWStringVector(s, MeshNameList));

  QV_TRY(StreamReadMap(s, AxisConvertMap));
  QV_TRY(StreamReadMap(s, HikMap));
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(s, n));
  QV_TRY(CheckStreamCount(s, n, v <= 117 ? 36 : 40));
  for (std::uint64_t i = 0; i < n; ++i) {
    CRollBoneSetting row;
    QV_TRY(ReadWString(s, row.SourceName));
    QV_TRY(ReadWString(s, row.TargetName));
    for (float* f : {&row.ShareRXZ, &row.ShareRY, &row.ShareScale, &row.ShareTX, &row.ShareTY, &row.ShareTZ})
      QV_TRY(ReadValue(s, *f));
    QV_TRY(ReadValue(s, row.Axis));
    if (v <= 117) row.RotateMode = OffsetMode;
    else QV_TRY(ReadValue(s, row.RotateMode));
    QV_TRY(PushBack(RollBoneSettings, row));
  }
  QV_TRY(StreamReadCount(s, n));
  QV_TRY(CheckStreamCount(s, n, v <= 128 ? 33 : 57));
  for (std::uint64_t i = 0; i < n; ++i) {
    WString bone;
    CLookAtSetting a;
    QV_TRY(ReadWString(s, bone));
    QV_TRY(ReadValue(s, a.LookAxis));
    QV_TRY(ReadValue(s, a.LockAxis));
    for (float* f : {&a.UpConstraint, &a.DownConstraint, &a.LeftConstraint, &a.RightConstraint, &a.DefaultWeight})
      QV_TRY(ReadValue(s, *f));
    QV_TRY(StreamReadBool(s, a.ReferenceParent));
    if (v > 128) {
      QV_TRY(ReadValue(s, a.m_vLookDir));
      QV_TRY(ReadValue(s, a.m_vUp));
    }
    const Result r = InsertOrAssign(LookAtMap, bone, a, false);
    if (r < 0) return r;
  }
  if (v >= 106) QV_TRY(ReadFacialSubstanceRows(s, FacialSubstanceSettings));
  if (v <= 105) {
    QV_TRY(StreamReadCount(s, n));
    QV_TRY(CheckStreamCount(s, n, 4));
    for (std::uint64_t g = 0; g < n; ++g) {
      std::vector<CFacialSubstanceSetting> group;
      QV_TRY(ReadFacialSubstanceRows(s, group));
      if (g == 0) FacialSubstanceSettings = std::move(group);
    }
  }
  if (v >= 126) {
    QV_TRY(StreamReadCount(s, n));
    QV_TRY(CheckStreamCount(s, n, 8));
    for (std::uint64_t i = 0; i < n; ++i) {
      std::int32_t key = 0;
      QV_TRY(ReadValue(s, key));
      if (key < Body || key > Nail) return QV_E_BAD_DATA;
      QV_TRY(ReadPresetMaterialGroup(s, static_cast<EPresetMaterial>(key)));
    }
  } else if (v >= 105) {
    QV_TRY(ReadPresetMaterialGroup(s, Face));
    QV_TRY(ReadPresetMaterialGroup(s, Body));
  }
  if (v >= 108) {
    QV_TRY(SkipIntListMap(s));
    IntListMap.clear();
  }
  if (v >= 110 && v <= 121) {
    std::set<CUvPoint> points;
    QV_TRY(ReadUvPoints(s, points));
    if (!points.empty()) {
      const Result r = SetNeckDeformEntry(NeckDeformData, BodyNeck, points, false);
      if (r < 0) return r;
    }
  }
  if (v >= 111) {
    std::map<WString, WString> parents;
    QV_TRY(StreamReadMap(s, parents));
    SetBoneParentMap(parents);
  }
  if (v >= 112) {
    QV_TRY(ReadNameListInto(s, EyesMaterials));
    QV_TRY(ReadNameListInto(s, TeethMaterials));
  }
  if (v >= 113) QV_TRY(SkipWString(s, 2));
  if (v >= 114) {
    QV_TRY(ReadNameListInto(s, UpperSkinBoneList));
    QV_TRY(ReadNameListInto(s, LowerSkinBoneList));
    QV_TRY(ReadNameListInto(s, ShoesSkinBoneList));
    QV_TRY(ReadNameListInto(s, GlovesSkinBoneList));
  }
  if (v >= 128) QV_TRY(StreamReadWStringVector(s, ExtendBones));
  if (v >= 115 && v <= 118) QV_TRY(SkipWString(s, 16));
  if (v == 116) {
    QV_TRY(StreamReadCount(s, n));
    QV_TRY(CheckStreamCount(s, n, 8));
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint32_t dropped = 0;
      QV_TRY(ReadValue(s, dropped));
      QV_TRY(SkipWString(s));
    }
  }
  if (v >= 124) QV_TRY(ReadMaterialInfo(s, MaterialInfo));
  if (v >= 117 && v <= 123) QV_TRY(ReadOlderMaterialInfo(s, MaterialInfo));
  if (v >= 120) QV_TRY(StreamReadMap(s, IndexedNameMap));
  if (v >= 121) QV_TRY(SkipIntListMap(s));
  if (v >= 122) {
    QV_TRY(StreamReadCount(s, n));
    QV_TRY(CheckStreamCount(s, n, 8));
    for (std::uint64_t i = 0; i < n; ++i) {
      std::int32_t type = 0;
      std::set<CUvPoint> points;
      QV_TRY(ReadValue(s, type));
      if (type != BodyNeck && type != HeadNeck) return QV_E_BAD_DATA;
      QV_TRY(ReadUvPoints(s, points));
      const Result r = SetNeckDeformEntry(NeckDeformData, static_cast<ENeckType>(type), points, false);
      if (r < 0) return r;
    }
  }
  if (v >= 125) QV_TRY(ReadWString(s, TongueMeshName));
  if (v >= 127) {
    std::map<WString, CMatrix4<float>> dropped;
    QV_TRY(StreamReadWStringMatrixMap(s, dropped));
  }
  if (v >= 130) {
    for (std::vector<WString>* list : {&LeftEyeBones, &RightEyeBones}) {
      std::vector<WString> names;
      QV_TRY(StreamReadWStringVector(s, names));
      for (WString& name : names) QV_TRY(PushBack(*list, name));
    }
  }
  return QV_OK;
}

}  // namespace QV
