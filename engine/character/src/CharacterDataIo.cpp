// The stream form of the character data: the layout of class version 226,
// the older ones down to 200, and the binding of its bone references.
#include "qv/character/CharacterData.h"

#include "qv/character/CustomDataIo.h"

namespace QV {
namespace {

Result Drop(CIoStream& s, std::uint32_t bytes) {
  std::uint8_t buffer[16];
  while (bytes > 0) {
    const std::uint32_t n = std::min<std::uint32_t>(bytes, sizeof buffer);
    QV_TRY(s.Read(buffer, sizeof buffer, n));
    bytes -= n;
  }
  return QV_OK;
}

// A count of entries, each a wide string and a fixed-size value, dropped.
Result DropNamedValues(CIoStream& s, std::uint32_t valueBytes) {
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(s, n));
  QV_TRY(CheckStreamCount(s, n, 4 + valueBytes));
  for (std::uint64_t i = 0; i < n; ++i) {
    WString name;
    QV_TRY(ReadWString(s, name));
    QV_TRY(Drop(s, valueBytes));
  }
  return QV_OK;
}

template <class V>
Result ReadIkBlock(CIoStream& s, std::map<WString, V>& map) {
  static_assert(std::is_trivially_copyable_v<V>);
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(s, n));
  QV_TRY(CheckStreamCount(s, n, sizeof(V) + 4));
  std::vector<V> values;
  QV_TRY(detail::Resize(values, n, V{}));
  for (V& v : values) QV_TRY(ReadValue(s, v));
  std::vector<WString> names;
  QV_TRY(detail::Resize(names, n, WString()));
  for (WString& name : names) QV_TRY(ReadWString(s, name));
  map.clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Result r = InsertOrAssign(map, names[i], values[i], false);
    if (r < 0) return r;
  }
  return QV_OK;
}

template <class V>
Result WriteIkBlock(CIoStream& s, const std::map<WString, V>& map) {
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(map.size())));
  for (const auto& [name, value] : map) QV_TRY(WriteValue(s, value));
  for (const auto& [name, value] : map) QV_TRY(WriteWString(s, name));
  return QV_OK;
}

}  // namespace

Result CCharacterData::ReadIKMaps(CIoStream& s) {
  static_assert(sizeof(CIKType) == 8 && sizeof(CIKConstraint) == 24);
  QV_TRY(ReadIkBlock(s, IKTypeMap));
  return ReadIkBlock(s, IKConstraint);
}

Result CCharacterData::ReadBoneMirror(CIoStream& s) {
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(s, n));
  QV_TRY(CheckStreamCount(s, n, 8));
  BoneMirror.clear();
  for (std::uint64_t i = 0; i < n; ++i) {
    WString bone, mirror;
    QV_TRY(ReadWString(s, bone));
    QV_TRY(ReadWString(s, mirror));
    const Result r = InsertOrAssign(BoneMirror, bone, mirror, false);
    if (r < 0) return r;
  }
  return QV_OK;
}

Result CCharacterData::ReadBsm(CIoStream& s) {
  BSM.clear();
  return StreamReadWStringVector3Map(s, BSM);
}

Result CCharacterData::ReadScaleMapsPending(CIoStream& s, CMemberLink& link) {
  for (std::vector<CVector3<float>>& pending : PendingScales) {
    std::uint64_t n = 0;
    QV_TRY(StreamReadCount(s, n));
    QV_TRY(CheckStreamCount(s, n, 20));
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint64_t id = 0;
      CVector3<float> value;
      QV_TRY(ReadValue(s, id));
      QV_TRY(ReadValue(s, value));
      // The id waits in the link, the vector here, both in reading order.
      link.AppendReference(id);
      QV_TRY(PushBack(pending, value));
    }
  }
  return QV_OK;
}

Result CCharacterData::ReadTPosePending(CIoStream& s, CMemberLink& link) {
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(s, n));
  QV_TRY(CheckStreamCount(s, n, 68));
  if (n == 0) return QV_OK;
  QV_TRY(detail::Resize(PendingTPoseTransforms, n, CTransform<float>{}));
  for (CTransform<float>& t : PendingTPoseTransforms) {
    std::uint64_t id = 0;
    QV_TRY(ReadValue(s, id));
    link.AppendReference(id);
    QV_TRY(ReadValue(s, t));
  }
  return QV_OK;
}

Result CCharacterData::WriteScaleMap(CIoStream& s, const CBoneKeyedMap<CVector3<float>>& map) const {
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(map.size())));
  for (const auto& [bone, value] : map) {
    QV_TRY(WriteObjectReference(s, bone));
    QV_TRY(WriteValue(s, value));
  }
  return QV_OK;
}

Result CCharacterData::Save(CIoStream& s, CProgress* progress) const {
  QV_TRY(CCustomData::Save(s, progress));
  const CAutoBlinkInfo& a = AutoBlinkInfo;
  QV_TRY(WriteBool8(s, VocalLoop));
  QV_TRY(WriteWString(s, a.Label));
  for (float f : {a.BlinkDown, a.BlinkUp, a.BlinkIntervalMax, a.BlinkIntervalMin}) QV_TRY(WriteValue(s, f));
  QV_TRY(detail::WriteFixedList(s, a.FrequencyMax));
  QV_TRY(detail::WriteFixedList(s, a.FrequencyMin));
  QV_TRY(detail::WriteFixedList(s, a.FrequencyRatio));
  QV_TRY(detail::WriteFixedList(s, a.FrequencyMaxTime));
  for (float f : {VisemeWeight, ScenarioWeight, Pelvis, Shose}) QV_TRY(WriteValue(s, f));
  QV_TRY(WriteValue(s, AdjustedSkinColor));
  QV_TRY(WriteValue(s, OriginalSkinColor));
  QV_TRY(WriteObjectReference(s, OwnedObjectA.Get()));
  QV_TRY(WriteObjectReference(s, OwnedObjectB.Get()));
  QV_TRY(WriteWString(s, CharRootName));
  QV_TRY(WriteIkBlock(s, IKTypeMap));
  QV_TRY(WriteIkBlock(s, IKConstraint));
  QV_TRY(WriteValue(s, LengthBone));
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(BoneMirror.size())));
  for (const auto& [bone, mirror] : BoneMirror) {
    QV_TRY(WriteWString(s, bone));
    QV_TRY(WriteWString(s, mirror));
  }
  QV_TRY(StreamWriteWStringValueMap(s, BSM));
  QV_TRY(WriteBool8(s, ActiveIdleMotion));
  QV_TRY(WriteScaleMap(s, OriginScaleMap));
  QV_TRY(WriteScaleMap(s, ScaleRatio));
  QV_TRY(WriteScaleMap(s, TempScaleMap));
  QV_TRY(WriteValue(s, BoneScale));
  QV_TRY(WriteValue(s, kOriginalHipT));
  QV_TRY(WriteValue(s, HipAuxVector));
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(m_mpNonStdOriginalTPose.size())));
  for (const auto& [bone, t] : m_mpNonStdOriginalTPose) {
    QV_TRY(WriteObjectReference(s, bone));
    QV_TRY(WriteValue(s, t));
  }
  QV_TRY(WriteBool8(s, PhysicsCollisionShapeActive));
  QV_TRY(WriteBool8(s, ShowAllPhysicsCollisionShapeGizmos));
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(CustomCollisionOrders.size())));
  for (const auto& [key, inside] : CustomCollisionOrders) {
    QV_TRY(WriteValue(s, key));
    QV_TRY(StreamWriteUInt32Vector(s, inside));
  }
  QV_TRY(WriteValue(s, a.BlinkDownTransition));
  QV_TRY(WriteValue(s, a.BlinkDownTransitionStrength));
  QV_TRY(WriteValue(s, a.BlinkUpTransition));
  QV_TRY(WriteValue(s, a.BlinkUpTransitionStrength));
  QV_TRY(StreamWriteByteBuffer(s, SerializedData));
  QV_TRY(WriteBool8(s, SerializedDataFlag));
  QV_TRY(StreamWriteWStringValueMap(s, ImmediateChildBoneT));
  return WriteValue(s, OriginHipOffset);
}

Result CCharacterData::Load(CIoStream& s, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(s) <= 301) return LoadLegacy(s, link, progress);
  QV_TRY(CCustomData::Load(s, link, progress));
  const std::int32_t v = StoredClassVersion(s, rtti::CCharacterData);
  LoadedVersion = v;
  CAutoBlinkInfo& a = AutoBlinkInfo;
  QV_TRY(StreamReadBool(s, VocalLoop));
  QV_TRY(ReadWString(s, a.Label));
  for (float* f : {&a.BlinkDown, &a.BlinkUp, &a.BlinkIntervalMax, &a.BlinkIntervalMin}) QV_TRY(ReadValue(s, *f));
  QV_TRY(StreamReadFloatVector(s, a.FrequencyMax));
  QV_TRY(StreamReadFloatVector(s, a.FrequencyMin));
  QV_TRY(StreamReadFloatVector(s, a.FrequencyRatio));
  QV_TRY(StreamReadUInt32Vector(s, a.FrequencyMaxTime));
  for (float* f : {&VisemeWeight, &ScenarioWeight, &Pelvis, &Shose}) QV_TRY(ReadValue(s, *f));
  QV_TRY(ReadValue(s, AdjustedSkinColor));
  QV_TRY(ReadValue(s, OriginalSkinColor));
  QV_TRY(StreamReadObjectReference64(s, link));
  QV_TRY(StreamReadObjectReference64(s, link));
  QV_TRY(ReadWString(s, CharRootName));
  QV_TRY(ReadIKMaps(s));
  QV_TRY(ReadValue(s, LengthBone));
  QV_TRY(ReadBoneMirror(s));
  QV_TRY(ReadBsm(s));
  QV_TRY(StreamReadBool(s, ActiveIdleMotion));
  if (v < 226) QV_TRY(DropNamedValues(s, 60));
  QV_TRY(ReadScaleMapsPending(s, link));
  if (v >= 222) {
    QV_TRY(ReadValue(s, BoneScale));
  } else {
    std::int32_t scale[3] = {};
    for (std::int32_t& c : scale) QV_TRY(ReadValue(s, c));
    BoneScale = {scale[0] / 100.0f, scale[1] / 100.0f, scale[2] / 100.0f};
  }
  QV_TRY(ReadValue(s, kOriginalHipT));
  QV_TRY(ReadValue(s, HipAuxVector));
  QV_TRY(ReadTPosePending(s, link));
  if (v < 218) QV_TRY(Drop(s, 1 + 1 + 4 + 4));
  if (v == 217) {
    QV_TRY(StreamReadBool(s, PhysicsCollisionShapeActive));
    std::uint64_t n = 0;
    QV_TRY(StreamReadCount(s, n));
    QV_TRY(CheckStreamCount(s, n, 13));
    for (std::uint64_t i = 0; i < n; ++i) {
      QV_TRY(StreamReadObjectReference64(s, link));  // never bound
      QV_TRY(Drop(s, 5));
    }
  }
  if (v >= 218) QV_TRY(StreamReadBool(s, PhysicsCollisionShapeActive));
  if (v >= 219) QV_TRY(StreamReadBool(s, ShowAllPhysicsCollisionShapeGizmos));
  if (v >= 220) {
    std::uint64_t n = 0;
    QV_TRY(StreamReadCount(s, n));
    QV_TRY(CheckStreamCount(s, n, 8));
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint32_t key = 0;
      std::vector<std::uint32_t> inside;
      QV_TRY(ReadValue(s, key));
      QV_TRY(StreamReadUInt32Vector(s, inside));
      const Result r = SetCollisionOrderEntry(CustomCollisionOrders, key, inside, false);
      if (r < 0) return r;
    }
  }
  if (v >= 221) {
    QV_TRY(ReadValue(s, a.BlinkDownTransition));
    QV_TRY(ReadValue(s, a.BlinkDownTransitionStrength));
    QV_TRY(ReadValue(s, a.BlinkUpTransition));
    QV_TRY(ReadValue(s, a.BlinkUpTransitionStrength));
  }
  if (v >= 223) QV_TRY(StreamReadByteBuffer(s, SerializedData));
  if (v >= 226) QV_TRY(StreamReadBool(s, SerializedDataFlag));
  if (v >= 224) QV_TRY(StreamReadWStringVector3Map(s, ImmediateChildBoneT));
  if (v >= 225) QV_TRY(ReadValue(s, OriginHipOffset));
  return QV_OK;
}

Result CCharacterData::LoadLegacy(CIoStream& s, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::Load(s, link, progress));
  QV_TRY(CBase::ReadClassVersion(rtti::CCharacterData, s));
  const std::int32_t v = StoredClassVersion(s, rtti::CCharacterData);
  LoadedVersion = v;
  CAutoBlinkInfo& a = AutoBlinkInfo;
  if (v <= 207) QV_TRY(Drop(s, 2));
  QV_TRY(StreamReadBool(s, VocalLoop));
  if (v < 215) {
    float frequency = 0.0f;
    QV_TRY(ReadValue(s, frequency));
    // Only into elements that exist.
    if (!a.FrequencyMax.empty()) a.FrequencyMax[0] = frequency;
    if (!a.FrequencyMin.empty()) a.FrequencyMin[0] = frequency;
  } else {
    QV_TRY(ReadWString(s, a.Label));
    for (float* f : {&a.BlinkDown, &a.BlinkUp, &a.BlinkIntervalMax, &a.BlinkIntervalMin}) QV_TRY(ReadValue(s, *f));
    QV_TRY(StreamReadFloatVector(s, a.FrequencyMax));
    QV_TRY(StreamReadFloatVector(s, a.FrequencyMin));
    QV_TRY(StreamReadFloatVector(s, a.FrequencyRatio));
    QV_TRY(StreamReadUInt32Vector(s, a.FrequencyMaxTime));
  }
  for (float* f : {&VisemeWeight, &ScenarioWeight, &Pelvis, &Shose}) QV_TRY(ReadValue(s, *f));
  QV_TRY(ReadValue(s, AdjustedSkinColor));
  QV_TRY(ReadValue(s, OriginalSkinColor));
  if (v <= 205) {
    QV_TRY(StreamReadObjectReference(s, link));
    QV_TRY(StreamReadObjectReference(s, link));
  } else {
    QV_TRY(StreamReadObjectReference64(s, link));
    QV_TRY(StreamReadObjectReference64(s, link));
  }
  if (v >= 201) {
    QV_TRY(ReadWString(s, CharRootName));
    QV_TRY(ReadIKMaps(s));
  }
  if (v >= 202) {
    QV_TRY(ReadValue(s, LengthBone));
    QV_TRY(ReadBoneMirror(s));
  }
  if (v >= 203) QV_TRY(ReadBsm(s));
  if (v >= 205) QV_TRY(StreamReadBool(s, ActiveIdleMotion));
  if (v < 207) ActiveIdleMotion = true;
  if (v >= 209) QV_TRY(DropNamedValues(s, 60));
  if (v >= 210 && v < 213) QV_TRY(DropNamedValues(s, 12));
  if (v >= 211 && v < 213) {
    QV_TRY(DropNamedValues(s, 12));
    QV_TRY(ReadValue(s, BoneScale));
  }
  if (v == 212) QV_TRY(DropNamedValues(s, 12));
  if (v >= 213) {
    QV_TRY(ReadScaleMapsPending(s, link));
    if (v >= 222) {
      QV_TRY(ReadValue(s, BoneScale));
    } else {
      std::int32_t scale[3] = {};
      for (std::int32_t& c : scale) QV_TRY(ReadValue(s, c));
      BoneScale = {scale[0] / 100.0f, scale[1] / 100.0f, scale[2] / 100.0f};
    }
    QV_TRY(ReadValue(s, kOriginalHipT));
    QV_TRY(ReadValue(s, HipAuxVector));
  }
  if (v >= 214) QV_TRY(ReadTPosePending(s, link));
  if (v >= 216) QV_TRY(Drop(s, 1 + 1 + 4 + 4));
  return QV_OK;
}

Result CCharacterData::BindOwned(CIoStream& s, CMemberLink& link, CPointer<CBase>& owned) {
  CBase* found = s.FindObjectById(link.NextReference());
  // An owned object that holds this record in its custom data would make
  // the record own itself.
  if (found && (found == this || CustomDataChainReaches(found, this))) return QV_E_BAD_DATA;
  owned = found;
  return QV_OK;
}

Result CCharacterData::ResolveReferences(CIoStream& s, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(s, link));
  QV_TRY(BindOwned(s, link, OwnedObjectA));
  QV_TRY(BindOwned(s, link, OwnedObjectB));
  const std::int32_t v = LoadedVersion;
  CBoneKeyedMap<CVector3<float>>* maps[3] = {&OriginScaleMap, &ScaleRatio, &TempScaleMap};
  if (v >= 213) {
    for (int m = 0; m < 3; ++m) {
      for (const CVector3<float>& value : PendingScales[m]) {
        CBase* bone = s.FindObjectById(link.NextReference());
        const Result r = SetObjectVector3MapEntry(*maps[m], bone, value, false);
        if (r < 0) return r;
      }
    }
  }
  for (std::vector<CVector3<float>>& pending : PendingScales) pending.clear();
  if (v >= 214) {
    for (const CTransform<float>& t : PendingTPoseTransforms) {
      CBase* bone = s.FindObjectById(link.NextReference());
      const Result r = m_mpNonStdOriginalTPose.Insert(bone, t, false);
      if (r < 0) return r;
    }
    PendingTPoseTransforms.clear();
  }
  if (v <= 220) {
    OriginScaleMap.clear();
    TempScaleMap.clear();
    ScaleRatio.clear();
  }
  return QV_OK;
}

}  // namespace QV
