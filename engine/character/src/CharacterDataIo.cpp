// The stream form of the character data: one table of its members for the
// layout of class version 226 and the older ones down to 200, in both
// stream forms, with the stored and shown form of each member.
#include "qv/character/CharacterData.h"

#include <array>

#include "qv/character/CustomDataIo.h"
#include "qv/control/Keys.h"
#include "qv/object/MemberReports.h"

namespace QV {
namespace {

using C = CCharacterData;
using A = CCharacterData::CAutoBlinkInfo;
// A member of the auto-blink settings.
template <auto Member>
constexpr auto Blink = Nested<&C::AutoBlinkInfo, Member>;
constexpr EStreamForm kLegacy = EStreamForm::Legacy;

void BeginShownGroup(IMemberVisitor& v, const WString& title) {
  v.BeginGroup(title);
  v.EnterGroup();
}

// ---- the members' forms: how each is read, written and shown

// A list of numbers: a count of 0 leaves the member as it was.
template <class V>
struct TNumberList {
  static Result Read(CIoStream& s, std::vector<V>& v) {
    if constexpr (std::is_same_v<V, float>)
      return StreamReadFloatVector(s, v);
    else
      return StreamReadUInt32Vector(s, v);
  }
  static Result Write(CIoStream& s, const std::vector<V>& v) { return detail::WriteFixedList(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, std::vector<V>* v, bool) { ReportNumberList(m, n, *v); }
};

// Four floats, shown as x, y, z, w.
struct TFloat4 : TFieldCodec<CFloat4> {
  static void Describe(IMemberVisitor& m, const WString& n, CFloat4* v, bool) { ReportFloat4(m, n, *v); }
};

struct TTransform : TFieldCodec<CTransform<float>> {
  static void Describe(IMemberVisitor& m, const WString& n, CTransform<float>* v, bool) { ReportTransform(m, n, *v); }
};

// A map of names read whole into an emptied member (Clear) or added to the
// entries it holds; shown as a group, each value under its name.
template <class V, bool Clear>
struct TNamedValues {
  using Map = std::map<WString, V>;
  static Result Read(CIoStream& s, Map& v) {
    if (Clear) v.clear();
    if constexpr (std::is_same_v<V, CVector3<float>>)
      return StreamReadWStringVector3Map(s, v);
    else
      return StreamReadMap(s, v);
  }
  static Result Write(CIoStream& s, const Map& v) { return StreamWriteMap(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, Map* v, bool ro) {
    BeginShownGroup(m, n);
    for (auto& [name, value] : *v) TFieldCodec<V>::Describe(m, name, &value, ro);
    m.LeaveGroup();
  }
};

// Cloth ids and the ids of the cloths inside each.
struct TCollisionOrders {
  using Map = std::map<std::uint32_t, std::vector<std::uint32_t>>;
  static Result Read(CIoStream& s, Map& v) { return StreamReadMap(s, v); }
  static Result Write(CIoStream& s, const Map& v) { return StreamWriteMap(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, Map* v, bool ro) {
    BeginShownGroup(m, n);
    for (const auto& [key, insides] : *v) {
      std::uint32_t cloth = key;
      m.MemberUInt(u"Cloth CustomID", &cloth, ro);
      m.EnterGroup();
      for (std::uint32_t inside : insides) m.MemberUInt(u"Inside-Cloth CustomIDs", &inside, ro);
      m.LeaveGroup();
    }
    m.LeaveGroup();
  }
};

Result CopyBytes(const CBuffer<std::uint8_t>& from, CBuffer<std::uint8_t>& to) {
  if (from.GetData() == to.GetData()) return QV_OK;
  if (!from.GetData() || from.GetCount() == 0) {
    to.Clear();
    return QV_OK;
  }
  return to.Assign(from.GetCount(), from.GetData());
}

// A counted byte buffer; a copy holds bytes of its own.
struct TBytes {
  static Result Read(CIoStream& s, CBuffer<std::uint8_t>& v) { return StreamReadByteBuffer(s, v); }
  static Result Write(CIoStream& s, const CBuffer<std::uint8_t>& v) { return StreamWriteByteBuffer(s, v); }
  static void Describe(IMemberVisitor&, const WString&, CBuffer<std::uint8_t>*, bool) {}
  static void Copy(const CBuffer<std::uint8_t>& from, CBuffer<std::uint8_t>& to) { CopyBytes(from, to); }
};

// A count of entries, each a wide string and Bytes bytes (an older block
// that loading drops).
template <std::size_t Bytes>
struct TDroppedNamedValues {
  static Result Read(CIoStream& s, std::uint8_t&) {
    return StreamReadEntries<WString, std::array<std::uint8_t, Bytes>>(
        s, [](const WString&, const std::array<std::uint8_t, Bytes>&) { return QV_OK; });
  }
};

// ---- blocks of older layouts and resolve steps

// Up to 214 in the older form: one blink frequency, the first of both
// lists (only into elements that exist).
Result ReadOlderFrequency(CIoStream& s, C& c, std::int32_t) {
  float frequency = 0.0f;
  QV_TRY(ReadValue(s, frequency));
  A& a = c.AutoBlinkInfo;
  if (!a.FrequencyMax.empty()) a.FrequencyMax[0] = frequency;
  if (!a.FrequencyMin.empty()) a.FrequencyMin[0] = frequency;
  return QV_OK;
}

// Up to 221: the bone scale in hundredths.
Result ReadOlderBoneScale(CIoStream& s, C& c, std::int32_t) {
  std::int32_t scale[3] = {};
  for (std::int32_t& component : scale) QV_TRY(ReadValue(s, component));
  c.BoneScale = {scale[0] / 100.0f, scale[1] / 100.0f, scale[2] / 100.0f};
  return QV_OK;
}

// 217: the collision flag, then collision shapes by object (never bound).
Result ReadOlderCollisionShapes(CIoStream& s, CMemberLink& link, C& c, std::int32_t) {
  QV_TRY(StreamReadBool(s, c.PhysicsCollisionShapeActive));
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(s, n));
  QV_TRY(CheckStreamCount(s, n, 13));
  for (std::uint64_t i = 0; i < n; ++i) {
    QV_TRY(StreamReadObjectReference64(s, link));
    std::array<std::uint8_t, 5> dropped{};
    QV_TRY(ReadValue(s, dropped));
  }
  return QV_OK;
}

// Up to 220 the scale maps held values no longer used.
Result DropOlderScaleMaps(C& c) {
  c.OriginScaleMap.clear();
  c.TempScaleMap.clear();
  c.ScaleRatio.clear();
  return QV_OK;
}

const WString kIkTypeNames[] = {u"IKTYPE_IKAN", u"IKTYPE_QIK", u"IKTYPE_ROOT"};
const WString kIkanTypeNames[] = {u"IKANTYPE_NONE", u"IKANTYPE_LH", u"IKANTYPE_RH", u"IKANTYPE_F", u"IKANTYPE_FInv"};

using IkTypes = TValuesThenNamesCodec<C::CIKType>;
using IkConstraints = TValuesThenNamesCodec<C::CIKConstraint>;
using ScaleMap = CBoneKeyedMap<CVector3<float>>;
using ShownScales = TKeyedMapCodec<ScaleMap>;

// A scale map by bone: in the older form from 213 on, bound from 213 on;
// its bones belong to the character's tree, which walks them itself.
template <auto Map, auto Pending>
constexpr TField<C> ScaleField(const char16_t* name) {
  return KeyedField<Map, Pending>(name).LegacySince(213).BindsSince(213).NotWalked();
}

}  // namespace

const TFieldTable<C::CIKType>& C::CIKType::Fields() {
  static const TFieldTable<CIKType> table(nullptr, {
                                                       Field<&CIKType::IKtype>(u"IKtype").Enum(kIkTypeNames, 3),
                                                       Field<&CIKType::IKANtype>(u"IKANtype").Enum(kIkanTypeNames, 5),
                                                   });
  return table;
}

const TFieldTable<C::CIKConstraint>& C::CIKConstraint::Fields() {
  static const TFieldTable<CIKConstraint> table(nullptr, {
                                                             Field<&CIKConstraint::Lower>(u"Lower"),
                                                             Field<&CIKConstraint::Higher>(u"Higher"),
                                                         });
  return table;
}

// In stored order. The current stream form holds every member up to those
// of 216 in every class version and gates the later ones by version; the
// older form gains its members by class version. Shown in the order of the
// older tools: the blink transitions beside their blink, the skin colours
// after the weights, the bone length before the IK maps, the bone scale
// before the scale maps.
const TFieldTable<CCharacterData>& CCharacterData::Fields() {
  static const std::vector<WString> transitions(TransitionTypeNames(), TransitionTypeNames() + 36);
  const WString* tt = transitions.data();
  const auto ttCount = static_cast<std::int32_t>(transitions.size());
  static const TFieldTable<C> table(
      u"CCharacterData Member",
      {
          Field<&C::ShowTeeth>(u"ShowTeeth").Unstored().CopiedOnlyBy(kCopyByCopyTo),
          Dropped<C, std::uint16_t>().OnlyIn(kLegacy).Until(207),
          Field<&C::VocalLoop>(u"VocalLoop"),
          OlderBlock<&ReadOlderFrequency>().OnlyIn(kLegacy).Until(214),
          Field<Blink<&A::Label>>(u"AutoBlinkInfo.Label").LegacySince(215).Hidden(),
          Field<Blink<&A::BlinkDown>>(u"AutoBlinkInfo.BlinkDown").LegacySince(215),
          Show<Blink<&A::BlinkDownTransition>>(u"AutoBlinkInfo.BlinkDownTransition").Enum(tt, ttCount),
          Show<Blink<&A::BlinkDownTransitionStrength>>(u"AutoBlinkInfo.BlinkDownTransitionStrength"),
          Field<Blink<&A::BlinkUp>>(u"AutoBlinkInfo.BlinkUp").LegacySince(215),
          Show<Blink<&A::BlinkUpTransition>>(u"AutoBlinkInfo.BlinkUpTransition").Enum(tt, ttCount),
          Show<Blink<&A::BlinkUpTransitionStrength>>(u"AutoBlinkInfo.BlinkUpTransitionStrength"),
          Field<Blink<&A::BlinkIntervalMax>>(u"AutoBlinkInfo.BlinkIntervalMax").LegacySince(215),
          Field<Blink<&A::BlinkIntervalMin>>(u"AutoBlinkInfo.BlinkIntervalMin").LegacySince(215),
          Field<Blink<&A::FrequencyMax>, TNumberList<float>>(u"AutoBlinkInfo.FrequencyMax").LegacySince(215),
          Field<Blink<&A::FrequencyMin>, TNumberList<float>>(u"AutoBlinkInfo.FrequencyMin").LegacySince(215),
          Field<Blink<&A::FrequencyRatio>, TNumberList<float>>(u"AutoBlinkInfo.FrequencyRatio").LegacySince(215),
          Field<Blink<&A::FrequencyMaxTime>, TNumberList<std::int32_t>>(u"AutoBlinkInfo.FrequencyMaxTime")
              .LegacySince(215),
          Field<&C::VisemeWeight>(u"VisemeWeight"),
          Field<&C::ScenarioWeight>(u"ScenarioWeight"),
          Show<&C::AdjustedSkinColor, TFloat4>(u"AdjustedSkinColor"),
          Show<&C::OriginalSkinColor, TFloat4>(u"OriginalSkinColor"),
          Field<&C::Pelvis>(u"Pelvis"),
          Field<&C::Shose>(u"Shose"),
          Show<&C::ActiveIdleMotion>(u"ActiveIdleMotion"),
          Field<&C::AdjustedSkinColor, TFloat4>(u"AdjustedSkinColor").Hidden(),
          Field<&C::OriginalSkinColor, TFloat4>(u"OriginalSkinColor").Hidden(),
          Field<&C::OwnedObjectA, TNarrowReferenceCodec<TOwnedAcyclicCodec>>(u"OwnedObjectA")
              .OnlyIn(kLegacy)
              .Until(205),
          Field<&C::OwnedObjectB, TNarrowReferenceCodec<TOwnedAcyclicCodec>>(u"OwnedObjectB")
              .OnlyIn(kLegacy)
              .Until(205),
          Field<&C::OwnedObjectA, TOwnedAcyclicCodec>(u"OwnedObjectA").LegacySince(206).Hidden(),
          Field<&C::OwnedObjectB, TOwnedAcyclicCodec>(u"OwnedObjectB").LegacySince(206).Hidden(),
          Group<C>(u"CCharacterData Bone Info"),
          Field<&C::CharRootName>(u"CharRootName").LegacySince(201),
          Show<&C::LengthBone>(u"LengthBone"),
          Field<&C::IKTypeMap, IkTypes>(u"IKTypeMap").LegacySince(201),
          Field<&C::IKConstraint, IkConstraints>(u"IKConstraint").LegacySince(201),
          Field<&C::LengthBone>(u"LengthBone").LegacySince(202).Hidden(),
          Field<&C::BoneMirror, TNamedValues<WString, true>>(u"BoneMirror").LegacySince(202),
          Field<&C::BSM, TNamedValues<CVector3<float>, true>>(u"BSM").LegacySince(203),
          Field<&C::ActiveIdleMotion>(u"ActiveIdleMotion").LegacySince(205).Hidden(),
          OlderValue<&C::ActiveIdleMotion, true>().OnlyIn(kLegacy).Until(206),
          Dropped<C, std::uint8_t, TDroppedNamedValues<60>>().LegacySince(209).CurrentUntil(225),
          Dropped<C, std::uint8_t, TDroppedNamedValues<12>>().OnlyIn(kLegacy).Since(210).Until(212),
          Dropped<C, std::uint8_t, TDroppedNamedValues<12>>().OnlyIn(kLegacy).Since(211).Until(212),
          Field<&C::BoneScale>(u"BoneScale").OnlyIn(kLegacy).Since(211).Until(212),
          Dropped<C, std::uint8_t, TDroppedNamedValues<12>>().OnlyIn(kLegacy).Since(212).Until(212),
          Field<&C::BodyScale>(u"BodyScale").Unstored().NotCopied(),
          Show<&C::BoneScale>(u"BoneScale"),
          ScaleField<&C::OriginScaleMap, &C::PendingOriginScales>(u"OriginScaleMap"),
          ScaleField<&C::ScaleRatio, &C::PendingScaleRatios>(u"ScaleRatio").Hidden(),
          ScaleField<&C::TempScaleMap, &C::PendingTempScales>(u"TempScaleMap"),
          Show<&C::ScaleRatio, ShownScales>(u"ScaleRatio"),
          GroupEnd<C>(),
          Field<&C::BoneScale>(u"BoneScale").Since(222).Hidden(),
          OlderBlock<&ReadOlderBoneScale>().LegacySince(213).Until(221),
          Field<&C::kOriginalHipT>(u"kOriginalHipT").LegacySince(213).CopiedOnlyBy(kCopyByClone),
          Field<&C::HipAuxVector>(u"HipAuxVector").LegacySince(213).CopiedOnlyBy(kCopyByClone).Hidden(),
          Show<&C::ImmediateChildBoneT, TNamedValues<CVector3<float>, false>>(u"Immediate Child Bone T"),
          KeyedField<&C::m_mpNonStdOriginalTPose, &C::PendingTPoseTransforms, TTransform>(u"m_mpNonStdOriginalTPose")
              .LegacySince(214)
              .BindsSince(214)
              .NotWalked(),
          ResolveStep<&DropOlderScaleMaps>().Until(220),
          Dropped<C, std::array<std::uint8_t, 10>>().LegacySince(216).CurrentUntil(217),
          OlderBlock<&ReadOlderCollisionShapes>().CurrentSince(217).Until(217),
          Field<&C::PhysicsCollisionShapeActive>(u"Physics Collision Shape Active").CurrentSince(218),
          Field<&C::ShowAllPhysicsCollisionShapeGizmos>(u"Show All Physics Collision Shape Gizmos").CurrentSince(219),
          Field<&C::CustomCollisionOrders, TCollisionOrders>(u"CustomCollisionOrders").CurrentSince(220),
          Field<Blink<&A::BlinkDownTransition>>(u"AutoBlinkInfo.BlinkDownTransition").CurrentSince(221).Hidden(),
          Field<Blink<&A::BlinkDownTransitionStrength>>(u"AutoBlinkInfo.BlinkDownTransitionStrength")
              .CurrentSince(221)
              .Hidden(),
          Field<Blink<&A::BlinkUpTransition>>(u"AutoBlinkInfo.BlinkUpTransition").CurrentSince(221).Hidden(),
          Field<Blink<&A::BlinkUpTransitionStrength>>(u"AutoBlinkInfo.BlinkUpTransitionStrength")
              .CurrentSince(221)
              .Hidden(),
          Field<&C::SerializedData, TBytes>(u"SerializedData").CurrentSince(223).Hidden(),
          Field<&C::SerializedDataFlag>(u"SerializedDataFlag").CurrentSince(226).Hidden(),
          Field<&C::ImmediateChildBoneT, TNamedValues<CVector3<float>, false>>(u"Immediate Child Bone T")
              .CurrentSince(224)
              .CopiedOnlyBy(kCopyByClone)
              .Hidden(),
          Field<&C::OriginHipOffset>(u"Origin Hip Offset").CurrentSince(225),
      });
  return table;
}

Result CCharacterData::ReadIKMaps(CIoStream& s) {
  QV_TRY(IkTypes::Read(s, IKTypeMap, GetClassVersion()));
  return IkConstraints::Read(s, IKConstraint, GetClassVersion());
}

Result CCharacterData::ReadBoneMirror(CIoStream& s) { return TNamedValues<WString, true>::Read(s, BoneMirror); }

Result CCharacterData::ReadBsm(CIoStream& s) { return TNamedValues<CVector3<float>, true>::Read(s, BSM); }

}  // namespace QV
