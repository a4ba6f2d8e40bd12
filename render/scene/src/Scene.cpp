// The scene's settings: defaults, the stored layout of every class version
// (one field table for both stream forms), loading, saving and the member
// description.
#include "qv/renderscene/Scene.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/HeldObjects.h"
#include "qv/object/MemberReports.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// Element I of an array member, as a field-table member.
template <auto Array, std::size_t I>
struct TElementOf {
  // T is deduced as CScene or const CScene, so this one function gives a writable element when
  // loading and a read-only one when saving.
  template <class T>
  static constexpr auto& Get(T& o) {
    return (o.*Array)[I];
  }
};

namespace detail {
// The field table asks this trait for the class and the value type behind a row. The class comes
// from the array's own member pointer and the value type from the array's value_type, so the array
// must be a std::array or another type that has one; a plain C array would not compile. For
// Slot<3> it yields CScene and the element type of OwnedSlots.
template <auto Array, std::size_t I>
struct TMemberPointer<TElementOf<Array, I>> {
  using Class = typename TMemberPointer<decltype(Array)>::Class;
  using Value = typename TMemberPointer<decltype(Array)>::Value::value_type;
};
}  // namespace detail

namespace {

// Tag object that stands for OwnedSlots[I] where the table otherwise takes a member pointer, so
// Field<Slot<3>, OwnedCodec> is a row for the fourth slot. With rows of its own each slot can have
// its own place and version range: Slot<7> stands after the HDR values, and Slot<8> is read from
// 237 on.
template <std::size_t I>
inline constexpr TElementOf<&CScene::OwnedSlots, I> Slot{};
// The same for one category list, indexed by its EX_ enumerator. The lists need separate rows
// because they joined the stored form at different versions: EX_Fog at 235, EX_ToneMap at 241, the
// others in the table at 233.
template <std::size_t I>
inline constexpr TElementOf<&CScene::Categories, I> Category{};

// An owned sub-object: a reference that leads back to the scene is dropped.
struct OwnedCodec : TFieldCodec<CPointer<CBase>> {
  // Binds one owned slot in the resolve step. A dropped reference leaves null and still counts as
  // success, so loading goes on without it.
  static Result Resolve(CIoStream& s, CMemberLink& link, CPointer<CBase>& v, const CBase& owner) {
    // The reference is taken before the check so that a dropped one still uses up its turn;
    // otherwise the fields after it would be bound to the wrong objects.
    CBase* found = ResolveNextReference(s, link, nullptr);
    // If it were kept, a walk over the owned objects, such as CloneWithMap, could arrive back at
    // the scene it started from.
    v = LeadsBackTo(found, &owner) ? nullptr : found;
    return QV_OK;
  }
};
using NarrowOwnedCodec = TNarrowReferenceCodec<OwnedCodec>;

struct OwnedListCodec : TFieldCodec<std::vector<CPointer<CBase>>> {
  // The list must already have its final length: one reference is taken per entry, in order, and
  // none for an empty list. A dropped entry stays in the list as null, so the others keep their
  // positions.
  static Result Resolve(CIoStream& s, CMemberLink& link, List& v, const CBase& owner) {
    for (CPointer<CBase>& p : v) QV_TRY(OwnedCodec::Resolve(s, link, p, owner));
    return QV_OK;
  }
};

// A float list whose stored count of 0 keeps the list as it is.
struct FloatListCodec {
  // Because of the rule above, a list that was saved empty takes on loading whatever levels the
  // receiving scene already holds.
  static Result Read(CIoStream& s, std::vector<float>& v) { return ReadCountedArrayOrKeep(s, v); }
  static Result Write(CIoStream& s, const std::vector<float>& v) { return WriteCountedArray(s, v); }
  // Reports nothing, as DescribeMembers passes the levels to the visitor by hand.
  static void Describe(IMemberVisitor&, const WString&, std::vector<float>*, bool) {}
  // A fixed 24 plus four bytes for each float in use, so three levels count as 24 + 12 = 36; spare
  // capacity is not counted.
  static std::uint64_t Memory(const std::vector<float>& v) { return 24 + 4 * v.size(); }
};

// Hands the table's calls on to the map, which keeps its own stored layout. The owner is ignored
// in Resolve because the map holds plain pointers to materials and lights and owns none of them,
// so no way back to the scene has to be looked for.
struct ExclusionMapCodec {
  static Result Read(CIoStream& s, CMemberLink& link, CExclusionMap& v) { return v.Read(s, link); }
  static Result Resolve(CIoStream& s, CMemberLink& link, CExclusionMap& v, const CBase&) { return v.Resolve(s, link); }
  static Result Write(CIoStream& s, const CExclusionMap& v) { return v.Write(s); }
  // The maps are not shown to the visitor, neither here nor by DescribeMembers.
  static void Describe(IMemberVisitor&, const WString&, CExclusionMap*, bool) {}
  // Each entry adds 48 plus eight per light. Two entries with three and one lights give 24 + (48 +
  // 24) + (48 + 8) = 152.
  static std::uint64_t Memory(const CExclusionMap& v) {
    std::uint64_t n = 24;
    for (const auto& e : v) n += 48 + 8 * e.Lights.size();
    return n;
  }
};

// A saved list of materials: a u32 count and the ids; loading leaves as
// many null entries for the resolve step to bind in place.
struct ExclusionListCodec {
  static Result Read(CIoStream& s, CMemberLink& link, CExclusionList& v) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(s, count));
    // The count is checked, at eight bytes for each id, before the list is sized by it, so a count
    // that is turned down never leads to an allocation.
    QV_TRY(CheckStreamCount(s, count, 8));
    v.assign(count, nullptr);
    for (std::uint32_t i = 0; i < count; ++i) QV_TRY(StreamReadObjectReference64(s, link));
    return QV_OK;
  }
  // Takes exactly as many references as Read left entries, in the same order. Adding or removing
  // entries between the two steps would shift every reference that follows in the stream.
  static Result Resolve(CIoStream& s, CMemberLink& link, CExclusionList& v, const CBase&) {
    for (CBase*& entry : v) entry = ResolveNextReference(s, link, nullptr);
    return QV_OK;
  }
  static Result Write(CIoStream& s, const CExclusionList& v) {
    QV_TRY(WriteValue(s, static_cast<std::uint32_t>(v.size())));
    // Null entries are written as well, since the count above includes them; skipping one would
    // make the reader take the next field's bytes for an id.
    for (const CBase* entry : v) QV_TRY(WriteObjectReference(s, entry));
    return QV_OK;
  }
  static void Describe(IMemberVisitor&, const WString&, CExclusionList*, bool) {}
  static std::uint64_t Memory(const CExclusionList& v) { return 24 + 8 * v.size(); }
};

// Global-illumination settings that class versions 2.10 to 2.12 kept after
// the gamma, read value by value and dropped.
Result ReadObsoleteGiBlock(CIoStream& stream, CScene&, std::int32_t version) {
  // Byte sizes of the stored values in their order. They add up to 102 bytes for version 210; with
  // the additions below, 211 drops 107 bytes and 212 drops 120. A wrong size here would misplace
  // every field read after the gamma.
  static constexpr std::uint8_t kBlock[] = {1, 4, 4, 4, 4, 1, 4, 1, 1, 4, 12, 4, 1, 4, 4, 4, 4,
                                            4, 4, 4, 4, 4, 1, 4, 4, 4, 4, 4};
  static constexpr std::uint8_t kAdded211[] = {1, 4};
  static constexpr std::uint8_t kAdded212[] = {1, 4, 4, 4};
  // As large as the biggest size in the tables; a larger entry there needs a larger buffer. Each
  // value overwrites the one before.
  std::uint8_t scratch[12];
  // A generic lambda, because the tables are arrays of different lengths and so of different
  // types. A failed read leaves the lambda first, and the QV_TRY around its call then passes the
  // result on.
  const auto skip = [&](const auto& sizes) -> Result {
    for (std::uint8_t n : sizes) QV_TRY(stream.Read(scratch, sizeof scratch, n));
    return QV_OK;
  };
  QV_TRY(skip(kBlock));
  // The additions build on each other: version 212 reads all three tables, 211 the first two. The
  // upper bound of 212 is not tested here but set by the row in Fields().
  if (version >= 211) QV_TRY(skip(kAdded211));
  if (version >= 212) QV_TRY(skip(kAdded212));
  return QV_OK;
}

// A name is tied to its value by position alone, so the order must stay. DescribeMembers passes
// the length as a literal 8, which has to change together with this table.
const WString kShadowEffects[] = {u"None", u"Hard", u"UniformSoft", u"PercentageCloserSoft",
                                  u"Drop", u"SoftDrop", u"Wall", u"SoftWall"};
// Passed by DescribeMembers with a literal length of 2.
const WString kToonEdgeColors[] = {u"EC_Silhouette", u"EC_Texture"};

}  // namespace

// Stored order of class version 2.42. The older stream form (up to 301)
// holds the first thirty rows only, with four-byte ids before 2.03; the
// current form gates every later row by its class version. Owned slots and
// the owned list are copied by hand (CopyTo reports what it displaces), as
// are the settings CopyTo leaves alone.
const TFieldTable<CScene>& CScene::Fields() {
  using S = CScene;
  constexpr auto kLegacy = EStreamForm::Legacy;
  constexpr auto kCurrent = EStreamForm::Current;
  // Marks rows that the copy constructor takes over, as it copies with kCopyByClone, and that
  // CopyTo skips, as it copies with kCopyByCopyTo.
  constexpr auto kClone = kCopyByClone;
  // Built on the first call and then shared by loading, resolving, saving, copying and the memory
  // count. Row order is stored order, so a new stored field goes behind the last stored row with a
  // version gate of its own; put in the middle without one, it would shift all older data. For
  // example, a current-form scene of version 215 reads GammaFinalShading (209), passes over the
  // block of 210 to 212 and the four bytes of 214, and ends before AoBias (216).
  static const TFieldTable<S> table(nullptr, {
      Field<Slot<0>, OwnedCodec>(u"Slot0").LegacySince(203).CopiedOnlyBy(kClone),
      Field<Slot<0>, NarrowOwnedCodec>(u"Slot0").OnlyIn(kLegacy).Until(202),
      Field<Slot<1>, OwnedCodec>(u"Slot1").LegacySince(203).CopiedOnlyBy(kClone),
      Field<Slot<1>, NarrowOwnedCodec>(u"Slot1").OnlyIn(kLegacy).Until(202),
      Field<Slot<2>, OwnedCodec>(u"Slot2").LegacySince(203).CopiedOnlyBy(kClone),
      Field<Slot<2>, NarrowOwnedCodec>(u"Slot2").OnlyIn(kLegacy).Until(202),
      Field<Slot<3>, OwnedCodec>(u"Slot3").LegacySince(203).CopiedOnlyBy(kClone),
      Field<Slot<3>, NarrowOwnedCodec>(u"Slot3").OnlyIn(kLegacy).Until(202),
      Field<Slot<4>, OwnedCodec>(u"Slot4").LegacySince(203).CopiedOnlyBy(kClone),
      Field<Slot<4>, NarrowOwnedCodec>(u"Slot4").OnlyIn(kLegacy).Until(202),
      Field<Slot<5>, OwnedCodec>(u"Slot5").LegacySince(203).CopiedOnlyBy(kClone),
      Field<Slot<5>, NarrowOwnedCodec>(u"Slot5").OnlyIn(kLegacy).Until(202),
      Field<Slot<6>, OwnedCodec>(u"Slot6").LegacySince(203).CopiedOnlyBy(kClone),
      Field<Slot<6>, NarrowOwnedCodec>(u"Slot6").OnlyIn(kLegacy).Since(201).Until(202),
      Field<&S::AmbientColor>(u"AmbientColor"),
      Field<&S::BackgroundColor>(u"BackgroundColor"),
      Field<&S::FogEnable>(u"FogEnable"),
      Field<&S::FogColor>(u"FogColor"),
      Field<&S::FogDistance>(u"FogDistance"),
      Field<&S::Glowness>(u"Glowness"),
      Field<&S::HDREnable>(u"HDREnable").LegacySince(202),
      Field<&S::HDRBrightThreshold>(u"HDRBrightThreshold").LegacySince(202),
      Field<&S::HDRBloomScale>(u"HDRBloomScale").LegacySince(202),
      Field<&S::HDRToneEnable>(u"HDRToneEnable").LegacySince(202),
      Field<&S::HDRGaussianScalar>(u"HDRGaussianScalar").LegacySince(202),
      Field<&S::HDRExposure>(u"HDRExposure").LegacySince(202),
      Field<&S::HDRAdaptSpeed>(u"HDRAdaptSpeed").LegacySince(202),
      Field<&S::HDRGlareScale>(u"HDRGlareScale").LegacySince(202),
      Field<&S::HDRGlareType>(u"HDRGlareType").LegacySince(202),
      Field<Slot<7>, OwnedCodec>(u"Slot7").LegacySince(202).CopiedOnlyBy(kClone),
      Field<&S::SSAOEnable>(u"SSAOEnable").LegacySince(204),
      Field<&S::SSAOQuality>(u"SSAOQuality").LegacySince(204),
      Field<&S::SSAORadius>(u"SSAORadius").LegacySince(204),
      Field<&S::SSAOContrast>(u"SSAOContrast").LegacySince(204),
      Field<&S::ToonEnable>(u"ToonEnable").LegacySince(204),
      Field<&S::ToonEdgeColor>(u"ToonEdgeColor").LegacySince(204),
      Field<&S::ToonEdgeWidth>(u"ToonEdgeWidth").LegacySince(204),
      Field<&S::ToonLevel, FloatListCodec>(u"ToonLevel").LegacySince(204),
      Field<&S::ToonSilhouetteColor>(u"ToonSilhouetteColor").LegacySince(204),
      Field<&S::ToonLightedColor>(u"ToonLightedColor").LegacySince(204),
      Field<&S::ToonShadedColor>(u"ToonShadedColor").LegacySince(204),
      Field<&S::ToonEdgeIntensity>(u"ToonEdgeIntensity").LegacySince(204),
      Field<&S::ToonNormalThreshold>(u"ToonNormalThreshold").LegacySince(204),
      Field<&S::ToonNormalSensitivity>(u"ToonNormalSensitivity").LegacySince(204),
      // A byte and four bytes that class versions before 2.08 kept here (the
      // older stream form always keeps them).
      Dropped<S, std::uint8_t>().OnlyIn(kCurrent).Until(207),
      Dropped<S, std::uint32_t>().OnlyIn(kCurrent).Until(207),
      Dropped<S, std::uint8_t>().OnlyIn(kLegacy).Since(204),
      Dropped<S, std::uint32_t>().OnlyIn(kLegacy).Since(204),
      Field<&S::OwnedList, OwnedListCodec>(u"OwnedList").LegacySince(205).NotCopied(),
      Field<&S::ToonInterSectionLine>(u"ToonInterSectionLine").LegacySince(206),
      Field<&S::ShadowEffect>(u"ShadowEffect").CurrentSince(207),
      Field<&S::WallShadowOffset>(u"WallShadowOffset").CurrentSince(207),
      Field<&S::ShadowMapSize>(u"ShadowMapSize").CurrentSince(207),
      Field<&S::ShadowOpacity>(u"ShadowOpacity").CurrentSince(207),
      Field<&S::ShadowBlur>(u"ShadowBlur").CurrentSince(207),
      Field<&S::ShadowBias>(u"ShadowBias").CurrentSince(207),
      Field<&S::ShadowExtraParam>(u"ShadowExtraParam").CurrentSince(207),
      Field<&S::ShadowThreshold>(u"ShadowThreshold").CurrentSince(207),
      Field<&S::StabilizedShadowMap>(u"StabilizedShadowMap").CurrentSince(207),
      Field<&S::ShadowMapCascadeSplitRatio>(u"ShadowMapCascadeSplitRatio").CurrentSince(207),
      Field<&S::GammaFinalShading>(u"GammaFinalShading").CurrentSince(209),
      OlderBlock<&ReadObsoleteGiBlock>().CurrentSince(210).Until(212),
      Dropped<S, std::uint32_t>().CurrentSince(214).Until(214),
      Field<&S::AoBias>(u"AoBias").CurrentSince(216),
      Field<&S::AoBright>(u"AoBright").CurrentSince(216),
      Field<&S::AoContrast>(u"AoContrast").CurrentSince(216),
      Field<&S::AoBlendIntensity>(u"AoBlendIntensity").CurrentSince(216),
      Field<&S::PostEffectActive>(u"PostEffectActive").CurrentSince(217).CopiedOnlyBy(kClone),
      Field<&S::AoMode>(u"AoMode").CurrentSince(218),
      Field<&S::DarkenShadowStrength>(u"DarkenShadowStrength").CurrentSince(219),
      Field<&S::HDRGlareLength>(u"HDRGlareLength").CurrentSince(220),
      Field<&S::SuppressShadowFlicker>(u"SuppressShadowFlicker").CurrentSince(221),
      Field<&S::GlowScaleLayer>(u"GlowScaleLayer").CurrentSince(222),
      Field<&S::HDRScaleLayer>(u"HDRScaleLayer").CurrentSince(222),
      Field<&S::EnableInterpolateColor>(u"EnableInterpolateColor").CurrentSince(223).CopiedOnlyBy(kClone),
      Field<&S::Fps>(u"Fps").CurrentSince(224),
      Field<&S::MotionBlurEnable>(u"MotionBlurEnable").CurrentSince(225),
      Field<&S::MotionBlurIntensity>(u"MotionBlurIntensity").CurrentSince(225),
      Field<&S::MotionBlurFrameBlendRatio>(u"MotionBlurFrameBlendRatio").CurrentSince(225),
      Field<&S::EnableExcludeToon>(u"EnableExcludeToon").CurrentSince(226),
      Field<&S::InvertExcludeToonSelection>(u"InvertExcludeToonSelection").CurrentSince(226),
      Field<&S::LightExclusionMap, ExclusionMapCodec>(u"LightExclusionMap").CurrentSince(227),
      Field<&S::EnableExcludeIbl>(u"EnableExcludeIbl").CurrentSince(228),
      Field<&S::InvertExcludeIblSelection>(u"InvertExcludeIblSelection").CurrentSince(228),
      Field<&S::EnableExcludeAo>(u"EnableExcludeAo").CurrentSince(228),
      Field<&S::InvertExcludeAoSelection>(u"InvertExcludeAoSelection").CurrentSince(228),
      Field<&S::ShadowExclusionMap, ExclusionMapCodec>(u"ShadowExclusionMap").CurrentSince(229),
      Field<&S::EnableExcludeVxgi>(u"EnableExcludeVxgi").CurrentSince(230),
      Field<&S::InvertExcludeVxgiSelection>(u"InvertExcludeVxgiSelection").CurrentSince(230),
      Field<&S::EnableExcludePostEffect>(u"EnableExcludePostEffect").CurrentSince(230),
      Field<&S::InvertExcludePostEffect>(u"InvertExcludePostEffect").CurrentSince(230),
      Field<&S::EnableExcludeHdr>(u"EnableExcludeHdr").CurrentSince(231),
      Field<&S::InvertExcludeHdr>(u"InvertExcludeHdr").CurrentSince(231),
      Field<&S::EnableTintAo>(u"EnableTintAo").CurrentSince(232),
      Field<Category<EX_Toon>, ExclusionListCodec>(u"ToonExclusion").CurrentSince(233),
      Field<Category<EX_Ibl>, ExclusionListCodec>(u"IblExclusion").CurrentSince(233),
      Field<Category<EX_Ao>, ExclusionListCodec>(u"AoExclusion").CurrentSince(233),
      Field<Category<EX_Vxgi>, ExclusionListCodec>(u"VxgiExclusion").CurrentSince(233),
      Field<Category<EX_PostEffect>, ExclusionListCodec>(u"PostEffectExclusion").CurrentSince(233),
      Field<Category<EX_Hdr>, ExclusionListCodec>(u"HdrExclusion").CurrentSince(233),
      Field<&S::EnableExcludeLight>(u"EnableExcludeLight").CurrentSince(234),
      Field<&S::EnableExcludeShadow>(u"EnableExcludeShadow").CurrentSince(234),
      Field<&S::ImageLayerAffectByPostEffect>(u"ImageLayerAffectByPostEffect").CurrentSince(234),
      Field<&S::EnableExcludeFog>(u"EnableExcludeFog").CurrentSince(235),
      Field<Category<EX_Fog>, ExclusionListCodec>(u"FogExclusion").CurrentSince(235),
      Field<&S::m_nShadowType>(u"m_nShadowType").CurrentSince(236),
      Field<&S::m_fSizeUv>(u"m_fSizeUv").CurrentSince(236),
      Field<&S::m_fSourceAngle>(u"m_fSourceAngle").CurrentSince(236),
      Field<&S::SceneTreeByType>(u"SceneTreeByType").CurrentSince(237),
      Field<Slot<8>, OwnedCodec>(u"Slot8").CurrentSince(237).CopiedOnlyBy(kClone),
      Field<&S::EV100>(u"EV100").CurrentSince(238),
      Field<&S::MotionBlurPauseAfterSwitchCamera>(u"MotionBlurPauseAfterSwitchCamera").CurrentSince(239),
      Field<&S::MotionBlurPauseCountAfterSwitchCamera>(u"MotionBlurPauseCountAfterSwitchCamera").CurrentSince(239),
      Field<&S::EnableExcludeToneMap>(u"EnableExcludeToneMap").CurrentSince(241),
      Field<&S::InvertExcludeToneMap>(u"InvertExcludeToneMap").CurrentSince(241),
      Field<Category<EX_ToneMap>, ExclusionListCodec>(u"ToneMapExclusion").CurrentSince(241),
      Field<&S::EnableTaa>(u"EnableTaa").CurrentSince(242),
      Field<&S::BlurRadius>(u"BlurRadius").Unstored().CopiedOnlyBy(kClone),
      Field<&S::CombineSSAOEnable>(u"CombineSSAOEnable").Unstored().CopiedOnlyBy(kClone),
  });
  return table;
}

// The creation function that RegisterRenderSceneClasses lists under the name "CScene"; the new
// object is returned through out.
Result CScene::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CScene>(out); }

// ---------------------------------------------------------------- stored form

Result CScene::LoadOwnPart(CIoStream& stream, CMemberLink& link, EStreamForm form) {
  // Version and form are kept in the scene because ResolveReferences runs later and must choose
  // the same rows. With another choice it would take more or fewer references than were read.
  LoadedVersion = StoredClassVersion(stream, rtti::CScene);
  LoadedForm = form;
  // Objects named by the stream are not bound yet after this call; only plain values can be used
  // here. The check below relies on two of them: a version 239 scene stored with HDREnable off and
  // HDRToneEnable on ends with both off, while one of version 240 keeps the pair as stored. A
  // failed read returns before the check and may leave the scene partly filled.
  QV_TRY(Fields().Read(stream, &link, *this, LoadedVersion, form));
  // Older scenes switched tone mapping on even with HDR off; it follows HDR.
  if (LoadedVersion < 240 && !HDREnable && HDRToneEnable) HDRToneEnable = false;
  return QV_OK;
}

// Chooses between the two stream forms by the version of the whole stream, not of the class.
// Either way the values are read here and the objects bound in ResolveReferences, which has to
// follow before the owned slots and exclusion data can be used.
Result CScene::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Stream version 301 still takes the older path, 302 the current one. Naming the class in the
  // call turns virtual dispatch off, so an override in a derived class is not entered from here.
  if (StreamVersion(stream) <= 301) return CScene::LoadLegacy(stream, link, progress);
  // The base part comes first because Save writes it first.
  QV_TRY(CTelra::Load(stream, link, progress));
  return LoadOwnPart(stream, link, EStreamForm::Current);
}

// In the older form the class version stands in the stream between the base part and the scene's
// own part, so it takes a step of its own. The base part goes through CTelra::Load on both paths.
Result CScene::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  // Has to come before LoadOwnPart, which asks for the stored version of this class as its first
  // step.
  QV_TRY(ReadClassVersion(rtti::CScene, stream));
  return LoadOwnPart(stream, link, EStreamForm::Legacy);
}

// Second half of loading. The base class goes first because its references were read first, and
// references are handed out in reading order.
Result CScene::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  // Uses the version and form noted by LoadOwnPart, so Load must have run on this same object.
  QV_TRY(Fields().Resolve(stream, link, *this, LoadedVersion, LoadedForm));
  // Only now do the maps and category lists point at objects, so watching cannot start any
  // earlier. Renewing also lets go of objects watched for the data the scene held before loading.
  RenewWatching();
  return QV_OK;
}

// Base part first, then the scene's rows, in the order in which Load takes them back.
Result CScene::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  return Fields().Write(stream, *this);
}

// ---------------------------------------------------------------- description

namespace {

// Reports a fixed-size array as a list of unnamed items. The branch is chosen at compile time, so
// for a float array the MemberInt call is not even compiled, and the other way round. The visitor
// is given the address of each element, not its value.
template <class T, std::size_t N>
void ReportNumbers(IMemberVisitor& v, const WString& name, std::array<T, N>& values) {
  v.BeginList(name, static_cast<std::int32_t>(N));
  v.EnterGroup();
  for (std::size_t i = 0; i < N; ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    if constexpr (std::is_same_v<T, float>)
      v.MemberFloat(u"", &values[i], false);
    else
      v.MemberInt(u"", &values[i], false);
  }
  // Closes the group entered after BeginList; without it the members reported next would land
  // inside this list.
  v.LeaveGroup();
}

// Begins and enters a titled group. Each call needs one matching LeaveGroup from the caller, or
// the following groups would be nested in this one.
void OpenGroup(IMemberVisitor& v, const char16_t* title) {
  v.BeginGroup(title);
  v.EnterGroup();
}

}  // namespace

// Reports the settings in five titled groups, then the remaining ones without a group, then those
// of the base class. The list is kept by hand and not drawn from Fields(), so a new setting needs
// a row there to be stored and a line here to be shown. Owned objects, exclusion maps and category
// lists are left out, as is ShadowExtraParam.
void CScene::DescribeMembers(IMemberVisitor& v) {
  OpenGroup(v, u"CScene Member");
  // Only the address of x is passed; the visitor depends on y and z following it directly in
  // memory.
  v.MemberVector3(u"AmbientColor", &AmbientColor.x, false);
  ReportFloat4(v, u"BackgroundColor", BackgroundColor);
  v.MemberBool(u"FogEnable", &FogEnable, false);
  v.MemberVector3(u"FogColor", &FogColor.x, false);
  v.MemberVector3(u"FogDistance", &FogDistance.x, false);
  v.MemberFloat(u"Glowness", &Glowness, false);
  v.LeaveGroup();

  OpenGroup(v, u"CScene Shadow");
  v.MemberEnum(u"ShadowEffect", &ShadowEffect, kShadowEffects, 8, false);
  ReportNumbers(v, u"WallShadowOffset", WallShadowOffset);
  ReportNumbers(v, u"ShadowMapSize", ShadowMapSize);
  v.MemberFloat(u"ShadowOpacity", &ShadowOpacity, false);
  v.MemberFloat(u"DarkenShadowStrength", &DarkenShadowStrength, false);
  v.MemberFloat(u"ShadowThreshold", &ShadowThreshold, false);
  v.MemberBool(u"StabilizedShadowMap", &StabilizedShadowMap, false);
  v.MemberFloat(u"ShadowBlur", &ShadowBlur, false);
  v.MemberFloat(u"ShadowBias", &ShadowBias, false);
  v.MemberFloat(u"ShadowMapCascadeSplitRatio", &ShadowMapCascadeSplitRatio, false);
  v.MemberBool(u"SuppressShadowFlicker", &SuppressShadowFlicker, false);
  v.MemberInt(u"m_nShadowType", &m_nShadowType, false);
  v.MemberFloat(u"m_fSizeUv", &m_fSizeUv, false);
  v.MemberFloat(u"m_fSourceAngle", &m_fSourceAngle, false);
  v.LeaveGroup();

  OpenGroup(v, u"CScene HDR");
  v.MemberBool(u"HDREnable", &HDREnable, false);
  v.MemberFloat(u"HDRBrightThreshold", &HDRBrightThreshold, false);
  v.MemberFloat(u"HDRBloomScale", &HDRBloomScale, false);
  v.MemberBool(u"HDRToneEnable", &HDRToneEnable, false);
  v.MemberFloat(u"HDRGaussianScalar", &HDRGaussianScalar, false);
  v.MemberFloat(u"HDRExposure", &HDRExposure, false);
  v.MemberFloat(u"HDRAdaptSpeed", &HDRAdaptSpeed, false);
  // The names and their count come from outside this file, unlike the two enum tables above, so a
  // new glare type needs no change here.
  v.MemberEnum(u"HDRGlareType", &HDRGlareType, GlareTypeNames(), kGlareTypeCount, false);
  v.MemberFloat(u"HDRGlareScale", &HDRGlareScale, false);
  v.MemberFloat(u"HDRGlareLength", &HDRGlareLength, false);
  v.LeaveGroup();

  OpenGroup(v, u"CScene SSAO");
  v.MemberBool(u"SSAOEnable", &SSAOEnable, false);
  v.MemberFloat(u"SSAOQuality", &SSAOQuality, false);
  v.MemberFloat(u"SSAORadius", &SSAORadius, false);
  // BlurRadius and CombineSSAOEnable are the two Unstored rows of the table: a saved scene does
  // not carry them, and CopyTo leaves the target's values alone. Only the copy constructor takes
  // them over.
  v.MemberFloat(u"BlurRadius", &BlurRadius, true);
  v.MemberFloat(u"SSAOContrast", &SSAOContrast, false);
  v.MemberBool(u"CombineSSAOEnable", &CombineSSAOEnable, false);
  v.MemberFloat(u"AoBias", &AoBias, false);
  v.MemberFloat(u"AoBright", &AoBright, false);
  v.MemberFloat(u"AoContrast", &AoContrast, false);
  v.MemberFloat(u"AoBlendIntensity", &AoBlendIntensity, false);
  v.MemberInt(u"AoMode", &AoMode, false);
  v.LeaveGroup();

  OpenGroup(v, u"CScene Toon Shading");
  v.MemberBool(u"ToonEnable", &ToonEnable, false);
  v.MemberBool(u"ToonInterSectionLine", &ToonInterSectionLine, false);
  v.MemberEnum(u"ToonEdgeColor", &ToonEdgeColor, kToonEdgeColors, 2, false);
  v.MemberFloat(u"ToonEdgeWidth", &ToonEdgeWidth, false);
  v.MemberFloat(u"ToonEdgeIntensity", &ToonEdgeIntensity, false);
  v.MemberFloat(u"ToonNormalThreshold", &ToonNormalThreshold, false);
  v.MemberInt(u"ToonNormalSensitivity", &ToonNormalSensitivity, false);
  // Every level is reported under the same name, so three levels give three members called
  // ToonLevel and an empty list gives none. The addresses point into the vector and go stale once
  // it is resized.
  for (float& level : ToonLevel) v.MemberFloat(u"ToonLevel", &level, false);
  v.MemberVector3(u"ToonSilhouetteColor", &ToonSilhouetteColor.x, false);
  v.MemberVector3(u"ToonLightedColor", &ToonLightedColor.x, false);
  v.MemberVector3(u"ToonShadedColor", &ToonShadedColor.x, false);
  v.LeaveGroup();

  v.MemberFloat(u"GammaFinalShading", &GammaFinalShading, false);
  v.MemberBool(u"PostEffectActive", &PostEffectActive, false);
  // Static, so the strings are built once and not on every call. The names count from 1 while the
  // arrays count from 0: GlowScaleLayer[0] is shown as GlowScaleLayer1.
  static const WString kGlowNames[8] = {u"GlowScaleLayer1", u"GlowScaleLayer2", u"GlowScaleLayer3",
                                        u"GlowScaleLayer4", u"GlowScaleLayer5", u"GlowScaleLayer6",
                                        u"GlowScaleLayer7", u"GlowScaleLayer8"};
  static const WString kHdrNames[8] = {u"HDRScaleLayer1", u"HDRScaleLayer2", u"HDRScaleLayer3",
                                       u"HDRScaleLayer4", u"HDRScaleLayer5", u"HDRScaleLayer6",
                                       u"HDRScaleLayer7", u"HDRScaleLayer8"};
  // The 8 is the length of the name tables, and both layer arrays must have at least that many
  // elements.
  for (std::size_t i = 0; i < 8; ++i) v.MemberFloat(kGlowNames[i], &GlowScaleLayer[i], false);
  for (std::size_t i = 0; i < 8; ++i) v.MemberFloat(kHdrNames[i], &HDRScaleLayer[i], false);
  v.MemberBool(u"EnableInterpolateColor", &EnableInterpolateColor, false);
  v.MemberFloat(u"Fps", &Fps, false);
  v.MemberBool(u"MotionBlurEnable", &MotionBlurEnable, false);
  v.MemberFloat(u"MotionBlurIntensity", &MotionBlurIntensity, false);
  v.MemberFloat(u"MotionBlurFrameBlendRatio", &MotionBlurFrameBlendRatio, false);
  // The table gathers the flags so that one loop can report them in this order. It must not be
  // made static like the name tables above: it holds addresses inside this scene, and a static
  // copy would go on pointing at the first scene described. EV100 is an on/off flag here, not a
  // number.
  const std::pair<const char16_t*, bool*> switches[] = {
      {u"EnableExcludeToon", &EnableExcludeToon},
      {u"InvertExcludeToonSelection", &InvertExcludeToonSelection},
      {u"EnableExcludeIbl", &EnableExcludeIbl},
      {u"InvertExcludeIblSelection", &InvertExcludeIblSelection},
      {u"EnableExcludeAo", &EnableExcludeAo},
      {u"InvertExcludeAoSelection", &InvertExcludeAoSelection},
      {u"EnableExcludeVxgi", &EnableExcludeVxgi},
      {u"InvertExcludeVxgiSelection", &InvertExcludeVxgiSelection},
      {u"EnableExcludePostEffect", &EnableExcludePostEffect},
      {u"InvertExcludePostEffect", &InvertExcludePostEffect},
      {u"EnableExcludeHdr", &EnableExcludeHdr},
      {u"InvertExcludeHdr", &InvertExcludeHdr},
      {u"EnableExcludeToneMap", &EnableExcludeToneMap},
      {u"InvertExcludeToneMap", &InvertExcludeToneMap},
      {u"EnableTintAo", &EnableTintAo},
      {u"EnableExcludeLight", &EnableExcludeLight},
      {u"EnableExcludeShadow", &EnableExcludeShadow},
      {u"ImageLayerAffectByPostEffect", &ImageLayerAffectByPostEffect},
      {u"EnableExcludeFog", &EnableExcludeFog},
      {u"SceneTreeByType", &SceneTreeByType},
      {u"EV100", &EV100},
      {u"MotionBlurPauseAfterSwitchCamera", &MotionBlurPauseAfterSwitchCamera},
  };
  for (const auto& [name, value] : switches) v.MemberBool(name, value, false);
  v.MemberInt(u"MotionBlurPauseCountAfterSwitchCamera", &MotionBlurPauseCountAfterSwitchCamera, false);
  v.MemberBool(u"EnableTaa", &EnableTaa, false);
  // The base members come last here, although they are stored first; the order of the description
  // has no bearing on the stored form.
  CTelra::DescribeMembers(v);
}

// The base class accounts for its own bytes, so only the difference in object size is added for
// the scene, followed by what the fields hold as counted by their codecs. Subtracting
// sizeof(CTelra) keeps the base part from being counted twice.
std::uint64_t CScene::GetMemorySize() const {
  return CTelra::GetMemorySize() + (sizeof(CScene) - sizeof(CTelra)) + Fields().MemorySize(*this);
}

}  // namespace QV
