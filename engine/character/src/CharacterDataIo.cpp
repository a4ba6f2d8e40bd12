// The stream form of the character data: the layout of class version 226,
// the older ones down to 200, and the binding of its bone references.
#include "qv/character/CharacterData.h"

#include "qv/character/CustomDataIo.h"
#include "qv/object/Protocol.h"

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

// A count of entries, each a wide string and a value of Bytes bytes, dropped.
template <std::size_t Bytes>
Result DropNamedValues(CIoStream& s) {
  return StreamReadEntries<WString, std::array<std::uint8_t, Bytes>>(
      s, [](const WString&, const std::array<std::uint8_t, Bytes>&) { return QV_OK; });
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
  BoneMirror.clear();
  return StreamReadMap(s, BoneMirror);
}

Result CCharacterData::ReadBsm(CIoStream& s) {
  BSM.clear();
  return StreamReadWStringVector3Map(s, BSM);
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
  QV_TRY(StreamWriteMap(s, BoneMirror));
  QV_TRY(StreamWriteMap(s, BSM));
  QV_TRY(WriteBool8(s, ActiveIdleMotion));
  for (const CBoneKeyedMap<CVector3<float>>* map : {&OriginScaleMap, &ScaleRatio, &TempScaleMap})
    QV_TRY(StreamWriteObjectKeyedMap(s, *map));
  QV_TRY(WriteValue(s, BoneScale));
  QV_TRY(WriteValue(s, kOriginalHipT));
  QV_TRY(WriteValue(s, HipAuxVector));
  QV_TRY(StreamWriteObjectKeyedMap(s, m_mpNonStdOriginalTPose));
  QV_TRY(WriteBool8(s, PhysicsCollisionShapeActive));
  QV_TRY(WriteBool8(s, ShowAllPhysicsCollisionShapeGizmos));
  QV_TRY(StreamWriteMap(s, CustomCollisionOrders));
  QV_TRY(WriteValue(s, a.BlinkDownTransition));
  QV_TRY(WriteValue(s, a.BlinkDownTransitionStrength));
  QV_TRY(WriteValue(s, a.BlinkUpTransition));
  QV_TRY(WriteValue(s, a.BlinkUpTransitionStrength));
  QV_TRY(StreamWriteByteBuffer(s, SerializedData));
  QV_TRY(WriteBool8(s, SerializedDataFlag));
  QV_TRY(StreamWriteMap(s, ImmediateChildBoneT));
  return WriteValue(s, OriginHipOffset);
}

QV_LOAD_PARTS(CCharacterData, CCustomData)

// One reading of both stream forms: the older form (streams up to 301)
// gains its members by class version, the current form holds them all and
// adds the members of 217 and later.
Result CCharacterData::LoadOwnPart(CIoStream& s, CMemberLink& link, std::int32_t v, bool legacy) {
  const auto since = [&](std::int32_t version) { return !legacy || v >= version; };
  LoadedVersion = v;
  CAutoBlinkInfo& a = AutoBlinkInfo;
  if (legacy && v <= 207) QV_TRY(Drop(s, 2));
  QV_TRY(StreamReadBool(s, VocalLoop));
  if (!since(215)) {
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
  for (int i = 0; i < 2; ++i)
    QV_TRY(since(206) ? StreamReadObjectReference64(s, link) : StreamReadObjectReference(s, link));
  if (since(201)) {
    QV_TRY(ReadWString(s, CharRootName));
    QV_TRY(ReadIKMaps(s));
  }
  if (since(202)) {
    QV_TRY(ReadValue(s, LengthBone));
    QV_TRY(ReadBoneMirror(s));
  }
  if (since(203)) QV_TRY(ReadBsm(s));
  if (since(205)) QV_TRY(StreamReadBool(s, ActiveIdleMotion));
  if (!since(207)) ActiveIdleMotion = true;
  if (legacy ? v >= 209 : v < 226) QV_TRY(DropNamedValues<60>(s));
  if (legacy && v >= 210 && v < 213) QV_TRY(DropNamedValues<12>(s));
  if (legacy && v >= 211 && v < 213) {
    QV_TRY(DropNamedValues<12>(s));
    QV_TRY(ReadValue(s, BoneScale));
  }
  if (legacy && v == 212) QV_TRY(DropNamedValues<12>(s));
  if (since(213)) {
    for (std::vector<CVector3<float>>& pending : PendingScales)
      QV_TRY(StreamReadObjectKeyedPending(s, link, pending));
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
  if (since(214)) QV_TRY(StreamReadObjectKeyedPending(s, link, PendingTPoseTransforms));
  if (legacy ? v >= 216 : v < 218) QV_TRY(Drop(s, 1 + 1 + 4 + 4));
  if (legacy) return QV_OK;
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
  if (v >= 220) QV_TRY(StreamReadMap(s, CustomCollisionOrders));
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
  if (v >= 213)
    for (int m = 0; m < 3; ++m)
      QV_TRY(BindObjectKeyedPending(s, link, PendingScales[m], [&](CBase* bone, const CVector3<float>& value) {
        return SetObjectVector3MapEntry(*maps[m], bone, value, false);
      }));
  for (std::vector<CVector3<float>>& pending : PendingScales) pending.clear();
  if (v >= 214)
    QV_TRY(BindObjectKeyedPending(s, link, PendingTPoseTransforms, [&](CBase* bone, const CTransform<float>& t) {
      return m_mpNonStdOriginalTPose.Insert(bone, t, false);
    }));
  if (v <= 220) {
    OriginScaleMap.clear();
    TempScaleMap.clear();
    ScaleRatio.clear();
  }
  return QV_OK;
}

}  // namespace QV
