/*
 * Animates the volumetric scattering settings of a light from a list of keys. Loading reads key
 * records of several versions into one layout, and saving writes the newest. EvaluateData finds
 * the two keys for a time, blends them through Interpolate into a temporary key and copies the
 * result into the control's members. ApplyData then writes those members into the light, so it
 * depends on an earlier evaluation.
 */
#include <algorithm>
#include <new>

#include "qv/cameralight/FamilyKeyControl.h"
#include "qv/cameralight/Light.h"
#include "qv/cameralight/LightControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

using Key = CVolumetricLightControl::CVolumetricLightKey;

// Reads and drops the bytes in pieces of at most 4, the size of the buffer: 6 bytes go as 4 and
// then 2.
Result Skip(CIoStream& stream, std::uint32_t bytes) {
  std::uint8_t dropped[4] = {};
  for (; bytes > 0; bytes -= std::min<std::uint32_t>(bytes, 4)) {
    const std::uint32_t n = std::min<std::uint32_t>(bytes, 4);
    QV_TRY(stream.Read(dropped, n, n));
  }
  return QV_OK;
}

// Straight-line blend: 2 and 6 at 0.25 give 3. The weight is not clamped, so one outside 0 to 1
// runs past the ends.
float Mix(float a, float b, float w) { return a + (b - a) * w; }

}  // namespace

// ---------------------------------------------------------------- key

// Versions before 1.6 hold dropped values and fewer settings: one
// attenuation value from 1.2 (the second component), the falloff power
// from 1.4 and the intensity from 1.5.
Result Key::Load(CIoStream& stream) {
  QV_TRY(CTransitionKey::Load(stream));
  std::int32_t v = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CVolumetricLightControlCVolumetricLightKey, v));
  // Each skip stands where the dropped value lay in the stream, so the order matters even where
  // two tests are alike. Version 100 drops 1 + 4 + 4 + 4 = 13 bytes here, version 102 drops 4, and
  // from 103 on nothing is dropped.
  if (v < 101) QV_TRY(Skip(stream, 1));
  if (v < 102) QV_TRY(Skip(stream, 4));
  if (v < 103) QV_TRY(Skip(stream, 4));
  if (v < 102) QV_TRY(Skip(stream, 4));
  QV_TRY(ReadValue(stream, ScatterColor));
  QV_TRY(ReadValue(stream, MediumDensity));
  QV_TRY(ReadValue(stream, Eccentricity));
  QV_TRY(ReadValue(stream, FogTransmittance));
  if (v < 102) QV_TRY(Skip(stream, 4));
  // Versions 102 to 105 fill just the second component and earlier ones none; the other components
  // keep the values the key already had.
  if (v >= 106) {
    for (float& a : Attenuation) QV_TRY(ReadValue(stream, a));
  } else if (v >= 102) {
    QV_TRY(ReadValue(stream, Attenuation[1]));
  }
  if (v >= 104) QV_TRY(ReadValue(stream, FalloffPower));
  if (v >= 105) QV_TRY(ReadValue(stream, Intensity));
  return QV_OK;
}

Result Key::Save(CIoStream& stream) const {
  QV_TRY(CTransitionKey::Save(stream));
  // Load depends on this order; a new field needs a higher class version and a matching test
  // there.
  QV_TRY(WriteKeyVersion(stream, rtti::CVolumetricLightControlCVolumetricLightKey));
  QV_TRY(WriteValue(stream, ScatterColor));
  for (float f : {MediumDensity, Eccentricity, FogTransmittance}) QV_TRY(WriteValue(stream, f));
  for (float a : Attenuation) QV_TRY(WriteValue(stream, a));
  QV_TRY(WriteValue(stream, FalloffPower));
  return WriteValue(stream, Intensity);
}

void Key::DescribeMembers(IMemberVisitor& visitor) {
  static const char16_t* const kParts[] = {u"X", u"Y", u"Z", u"W"};
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberVector3(u"ScatterColor", &ScatterColor.x, false);
  visitor.MemberFloat(u"Intensity", &Intensity, false);
  visitor.MemberFloat(u"Medium Density", &MediumDensity, false);
  visitor.MemberFloat(u"Eccentricity", &Eccentricity, false);
  visitor.MemberFloat(u"FogTransmittance", &FogTransmittance, false);
  visitor.BeginGroup(u"Attenuation");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < 4; ++i) visitor.MemberFloat(kParts[i], &Attenuation[i], false);
  visitor.LeaveGroup();
  visitor.MemberFloat(u"Falloff Power", &FalloffPower, false);
  DescribeTransition(visitor);
  visitor.LeaveGroup();
}

// Blends the settings but not the time or transition of r, which keep what r held. The parameters
// match those EvaluateData passes to Interpolate.
Result CVolumetricLightControl::BlendVolumetricLightKeys(const Key& a, const Key& b, Key& r, float w) {
  r.ScatterColor = Rgb(Mix(a.ScatterColor.x, b.ScatterColor.x, w), Mix(a.ScatterColor.y, b.ScatterColor.y, w),
                       Mix(a.ScatterColor.z, b.ScatterColor.z, w));
  r.Intensity = Mix(a.Intensity, b.Intensity, w);
  r.MediumDensity = Mix(a.MediumDensity, b.MediumDensity, w);
  r.Eccentricity = Mix(a.Eccentricity, b.Eccentricity, w);
  r.FogTransmittance = Mix(a.FogTransmittance, b.FogTransmittance, w);
  for (std::size_t i = 0; i < 4; ++i) r.Attenuation[i] = Mix(a.Attenuation[i], b.Attenuation[i], w);
  r.FalloffPower = Mix(a.FalloffPower, b.FalloffPower, w);
  return QV_OK;
}

// ---------------------------------------------------------------- control

Result CVolumetricLightControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CVolumetricLightControl>(out);
}

Result CVolumetricLightControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CVolumetricLightControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // A missing object is an error even with no keys. Without keys the members are not refreshed
  // from the light, unlike in the spot and point controls; QV_NOTHING is returned instead.
  if (GetControlledObject() == nullptr) return QV_E_BAD_DATA;
  if (Keys.empty()) return QV_NOTHING;
  Key result;
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  // The upper key's transition turns f into the blend weight. The members below are set after a
  // successful blend, so a failing one leaves them as they were.
  FindKeyIndexAtTime(time, Keys, LastIndex, f, lo, hi);
  QV_TRY(Interpolate(Keys[lo], Keys[hi], result, Keys[hi].EvaluateTransition(f)));
  ScatterColor = result.ScatterColor;
  Intensity = result.Intensity;
  MediumDensity = result.MediumDensity;
  Eccentricity = result.Eccentricity;
  FogTransmittance = result.FogTransmittance;
  std::copy(std::begin(result.Attenuation), std::end(result.Attenuation), std::begin(Attenuation));
  FalloffPower = result.FalloffPower;
  return QV_OK;
}

// Writes the values into the light, each write marking it modified, while
// its BlockModify flag is raised.
Result CVolumetricLightControl::ApplyData() {
  auto* light = ObjectCast<CLight>(GetControlledObject());
  if (light == nullptr) return QV_E_BAD_DATA;
  CTelra::RestoreBlockModifyOnExit guard(light);
  light->NvvlScatterColor = ScatterColor;
  light->SetModified(true);
  light->NvvlIntensity = Intensity;
  light->SetModified(true);
  light->NvvlMediumDensity = MediumDensity;
  light->SetModified(true);
  light->NvvlEccentricity = Eccentricity;
  light->SetModified(true);
  light->NvvlFogTransmittance = FogTransmittance;
  light->SetModified(true);
  std::copy(std::begin(Attenuation), std::end(Attenuation), std::begin(light->NvvlAttenuation));
  light->SetModified(true);
  light->NvvlFalloffPower = FalloffPower;
  light->SetModified(true);
  return QV_OK;
}

Result CVolumetricLightControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CVolumetricLightControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Copies the keys alone at this level: the blended values and LastIndex are not passed on here,
  // and copying onto itself skips the assignment.
  if (t != this) t->Keys = Keys;
  return QV_OK;
}

Result CVolumetricLightControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::Load(stream, link, progress));
  // The oldest key records are the shortest.
  return ReadKeysOrKeep(stream, Keys, 28 + 8 + 32);
}

Result CVolumetricLightControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  const Result r = CDataControl::ResolveReferences(stream, link);
  // A result that is not a failure becomes QV_OK, so a base answer such as QV_NOTHING does not
  // reach the caller.
  return Failed(r) ? r : QV_OK;
}

Result CVolumetricLightControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CDataControl::CollectForSave(stream, context);
  return Failed(r) ? r : QV_OK;
}

Result CVolumetricLightControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

void CVolumetricLightControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CVolumetricLightControl Member");
  visitor.EnterGroup();
  DescribeListItems(visitor, Keys);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CVolumetricLightControl::GetMemorySize() const {
  // The sums count the colour (12), four single floats (16), the four attenuation values (16) and
  // the falloff power (4), 48 bytes together.
  return CDataControl::GetMemorySize() + sizeof(Keys) + Keys.size() * sizeof(Key) + sizeof(Interpolate) +
         sizeof(LastIndex) + 3 * 4 + 4 * 4 + 4 * 4 + 4;
}

}  // namespace QV
