/*
 * Animates the HDR settings of a scene from time-sorted keys. Evaluation starts from the scene's
 * current settings, replaces them with a mix of the two keys around the time, and writes the
 * result straight to the scene, with no separate apply step here. Loading knows three layouts:
 * current streams, older streams with whole keys, and class version 1.0 with times, settings and
 * transition types in separate lists.
 */
#include "qv/renderscene/HdrControl.h"

#include "qv/control/Time.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/renderscene/Scene.h"
#include "KeyLists.h"

namespace QV {

// ---------------------------------------------------------------- key

const TFieldTable<CHdrControlKey>& CHdrControlKey::Fields() {
  using K = CHdrControlKey;
  using S = SHdrSettings;
  // Each field reaches through the key's member V into the settings struct. LoadSettings reads in
  // table order, so reordering the entries changes the stream layout it expects.
  static const TFieldTable<K> table(nullptr, {
      Field<Nested<&K::V, &S::HDREnable>>(u"HDREnable"),
      Field<Nested<&K::V, &S::BrightThreshold>>(u"BrightThreshold"),
      Field<Nested<&K::V, &S::BloomScale>>(u"BloomScale"),
      Field<Nested<&K::V, &S::ToneEnable>>(u"ToneEnable"),
      Field<Nested<&K::V, &S::GaussianScalar>>(u"GaussianScalar"),
      Field<Nested<&K::V, &S::Exposure>>(u"Exposure"),
      Field<Nested<&K::V, &S::AdaptSpeed>>(u"AdaptSpeed"),
      Field<Nested<&K::V, &S::GlareType>>(u"GlareType").Enum(GlareTypeNames(), kGlareTypeCount),
      Field<Nested<&K::V, &S::GlareScale>>(u"GlareScale"),
  });
  return table;
}

void CHdrControlKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  TKeyRecord::DescribeMembers(visitor);
  visitor.LeaveGroup();
}

// Reads the nine settings alone, without time or transition, because class version 1.0 stores
// those in lists of their own.
Result CHdrControlKey::LoadSettings(CIoStream& stream) { return Fields().Read(stream, *this); }

// ---------------------------------------------------------------- control

Result CHDRControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  // Failure and QV_NOTHING both leave the scene untouched.
  if (Failed(base) || base == QV_NOTHING) return base;
  CTelra* object = GetControlledObject();
  if (object == nullptr) return QV_E_INVALID_ARG;
  auto* scene = ObjectCast<CScene>(object);
  if (scene == nullptr) return QV_E_BAD_DATA;
  // The initializers follow the member order of SHdrSettings. With no keys these values are
  // written back unchanged, though the scene is still marked modified.
  SHdrSettings v{scene->HDREnable,         scene->HDRBrightThreshold, scene->HDRBloomScale,
                 scene->HDRToneEnable,     scene->HDRGaussianScalar,  scene->HDRExposure,
                 scene->HDRAdaptSpeed,     scene->HDRGlareType,       scene->HDRGlareScale};
  // Bracket indexes the key list, so it may only be called when there is a key.
  if (!Keys.empty()) {
    std::uint32_t lo = 0, hi = 0;
    const float e = Bracket(time, lo, hi);
    const SHdrSettings& a = Keys[lo].V;
    const SHdrSettings& b = Keys[hi].V;
    const auto mix = [e](float x, float y) { return x + (y - x) * e; };
    // Taking the lower key whole settles the two switches and the glare type, which cannot be
    // mixed: if HDREnable is false there and true in the upper key, the result is false whatever e
    // is. The six float settings are then replaced by mixes; an exposure of 1.0 and 3.0 with e =
    // 0.25 gives 1.5.
    v = a;
    v.BrightThreshold = mix(a.BrightThreshold, b.BrightThreshold);
    v.BloomScale = mix(a.BloomScale, b.BloomScale);
    v.GaussianScalar = mix(a.GaussianScalar, b.GaussianScalar);
    v.Exposure = mix(a.Exposure, b.Exposure);
    v.AdaptSpeed = mix(a.AdaptSpeed, b.AdaptSpeed);
    v.GlareScale = mix(a.GlareScale, b.GlareScale);
  }
  // Each setting in turn, the scene marked modified after each.
  const auto write = [scene](auto& to, const auto& from) {
    to = from;
    scene->SetModified(true);
  };
  write(scene->HDREnable, v.HDREnable);
  write(scene->HDRBrightThreshold, v.BrightThreshold);
  write(scene->HDRBloomScale, v.BloomScale);
  write(scene->HDRToneEnable, v.ToneEnable);
  write(scene->HDRGaussianScalar, v.GaussianScalar);
  write(scene->HDRExposure, v.Exposure);
  write(scene->HDRAdaptSpeed, v.AdaptSpeed);
  write(scene->HDRGlareType, v.GlareType);
  write(scene->HDRGlareScale, v.GlareScale);
  return QV_OK;
}

Result CHDRControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  QV_TRY(CopyKeysTo(target));
  // The cast holds because CopyKeysTo has just failed for any target that is not a CHDRControl.
  // The search position is carried over here, whereas the copy constructor starts it again at
  // zero.
  static_cast<CHDRControl*>(target)->LastIndex = LastIndex;
  return QV_OK;
}

Result CHDRControl::LoadKeys(CIoStream& stream) {
  return scene_keys::ReadOrKeep(stream, Keys, [&](CHdrKey& k) { return k.Load(stream); });
}

Result CHDRControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Streams up to version 301 take the older path, where the class version decides between whole
  // keys and separate lists.
  if (StreamVersion(stream) <= 301) return CHDRControl::LoadLegacy(stream, link, progress);
  QV_TRY(CDataControl::Load(stream, link, progress));
  return LoadKeys(stream);
}

// Class version 1.0 stored the key times apart, as milliseconds, then the
// settings of every key, then the transition types; each key takes its
// time and type from the lists (a list shorter than the keys leaves the
// rest at their defaults).
Result CHDRControl::LoadVersion100(CIoStream& stream) {
  std::vector<QVTime> times;
  QV_TRY(StreamReadKeyTimes(stream, 100, times, 1, 1));
  // Keys hold their times in ticks, so the whole list is converted before any key takes a time
  // from it.
  for (QVTime& t : times) ConvertLegacyTimeToTicks(t);
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // The stored count is checked at 26 bytes per key before it sizes the list.
  QV_TRY(CheckStreamCount(stream, count, 26));
  Keys.assign(count, CHdrKey());
  for (std::size_t i = 0; i < Keys.size(); ++i) {
    if (i < times.size()) Keys[i].Time = times[i];
    // A failed read returns at once; the old keys are gone by then, and the keys from this one on
    // are not fully loaded.
    QV_TRY(Keys[i].LoadSettings(stream));
  }
  std::vector<std::int32_t> types;
  QV_TRY(ReadCountedArray(stream, types));
  for (std::size_t i = 0; i < Keys.size() && i < types.size(); ++i) Keys[i].TransitionType = types[i];
  return QV_OK;
}

Result CHDRControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::Load(stream, link, progress));
  // The class version has to be read from the stream before the next line can ask for it.
  QV_TRY(ReadClassVersion(rtti::CHDRControl, stream));
  if (StoredClassVersion(stream, rtti::CHDRControl) == 100) return LoadVersion100(stream);
  return LoadKeys(stream);
}

Result CHDRControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return scene_keys::Write(stream, Keys);
}

void CHDRControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CHDRControl Member");
  visitor.EnterGroup();
  // Shown read-only, as it is only the position of the key search.
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.BeginList(u"CHdrKey", static_cast<std::int32_t>(Keys.size()));
  visitor.EnterGroup();
  DescribeListItems(visitor, Keys);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

}  // namespace QV
