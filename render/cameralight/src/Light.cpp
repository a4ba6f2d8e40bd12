/*
 * Implements the common light and its point, spot and directional kinds, covering versioned
 * loading, saving, copying, cloning and world-space evaluation. The common record is read and
 * written as four field tables with the photometric data, the attached object and the attenuation
 * between them, and each kind adds its own terms after that record. Streams up to version 301 use
 * a shorter form in which a class version precedes each class's part. References are only noted
 * while reading and are bound later by the resolve pass, which must repeat the reader's version
 * tests. Evaluation runs the base first and then derives the world vectors from the local ones and
 * the world matrix.
 */
#include "qv/cameralight/Light.h"

#include <cmath>
#include <string>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "HeldObjects.h"
#include "WorldVectors.h"

namespace QV {

namespace {

using L = CLight;

// Floats shown as a group of their own, one member per component.
void FloatGroup(IMemberVisitor& v, const WString& name, float* values, std::size_t n) {
  static const char16_t* const kParts[] = {u"X", u"Y", u"Z", u"W"};
  v.BeginGroup(name);
  v.EnterGroup();
  for (std::size_t i = 0; i < n; ++i) v.MemberFloat(kParts[i], &values[i], false);
  v.LeaveGroup();
}

}  // namespace

// ---------------------------------------------------------------- stored runs

// Items 1 to 6: before the photometric data.
const TFieldTable<CLight>& CLight::HeadFields() {
  // The table is built on the first call and shared by all lights. Its order is the stream order,
  // so moving an entry changes the format. A version 202 record has the first four entries and
  // ends before DarkenShadowStrength.
  static const TFieldTable<CLight> table(nullptr, {
      Field<&L::Rgb>(u"Rgb"),
      Field<&L::Multiplier>(u"Multiplier"),
      Field<&L::CastShadow>(u"CastShadow"),
      Field<&L::Illuminate>(u"Illuminate").Since(202),
      Field<&L::DarkenShadowStrength>(u"DarkenShadowStrength").Since(203),
      Field<&L::GiActive>(u"GiActive").Since(204),
  });
  return table;
}

// Items 9 to 18: between the photometric data and the attached object.
const TFieldTable<CLight>& CLight::ShadowFields() {
  static const TFieldTable<CLight> table(nullptr, {
      Field<&L::Transmission>(u"m_bTransmission").Since(206),
      Field<&L::InverseSquare>(u"m_bInverseSquare").Since(206),
      Field<&L::ShadowMapResolution>(u"m_uShadowMapResolution").Since(207),
      Field<&L::ShadowBias>(u"m_fShadowBias").Since(207),
      Field<&L::IsArea>(u"m_bIsArea").Since(208),
      Field<&L::Area>(u"m_vArea").Since(208),
      Field<&L::ShadowBlurEnable>(u"m_bShadowBlurEnable").Since(209),
      Field<&L::ShadowBlurScale>(u"m_uShadowBlurScale").Since(209),
      Field<&L::IsTube>(u"m_bIsTube").Since(210),
      Field<&L::TubeLengthRadius>(u"m_vTubeLengthRadius").Since(210),
  });
  return table;
}

// Items 20 to 37: after the attached object, with the reserved values of
// the versions that held them.
const TFieldTable<CLight>& CLight::VolumeFields() {
  // The dropped entries stand for bytes that some versions stored between the live fields. They
  // must keep their place and width, or the fields after them would be read from the wrong offset
  // in those versions.
  static const TFieldTable<CLight> table(nullptr, {
      Field<&L::UseIndividualShadowSetting>(u"m_bUseIndividualShadowSetting").Since(211),
      Field<&L::ExtraShadowSetting>(u"m_bExtraShadowSetting").Since(212),
      Field<&L::ShadowRgb>(u"ShadowRgb").Since(213),
      Field<&L::EnableNvvl>(u"Enable Nvvl").Since(214),
      Dropped<L, std::uint64_t>().Since(214).Until(219),
      Field<&L::NvvlScatterColor>(u"Nvvl Scatter Color").Since(214),
      Dropped<L, CVector3<float>>().Since(214).Until(219),
      Field<&L::NvvlMediumDensity>(u"Nvvl Mesium Density").Since(214),
      Dropped<L, std::uint32_t>().Since(214).Until(219),
      Field<&L::NvvlEccentricity>(u"Nvvl Eccentricity").Since(214),
      Field<&L::NvvlSpare>(u"NvvlSpare").Since(214),
      Field<&L::NvvlFogTransmittance>(u"Nvvl Fog Transmittance").Since(214),
      Dropped<L, std::uint16_t>().Since(215).Until(216),
      Field<&L::NvvlTessellationLevel>(u"Nvvl Tessellasion Level").Since(216),
      Field<&L::ShadowType>(u"m_nShadowType").Since(218),
      Field<&L::SizeUv>(u"m_fSizeUv").Since(218),
      Field<&L::SourceAngle>(u"m_fSourceAngle").Since(218),
      Dropped<L, std::uint32_t>().Since(219).Until(219),
  });
  return table;
}

// Items 39 to 41: after the attenuation.
const TFieldTable<CLight>& CLight::TailFields() {
  // A version 220 record has nothing here, 221 has the first two entries and 222 adds the
  // intensity.
  static const TFieldTable<CLight> table(nullptr, {
      Field<&L::NvvlFalloffPower>(u"Nvvl Falloff Power").Since(221),
      Field<&L::NvvlIntensitySyncLight>(u"Nvvl Intensity Sync Light").Since(221),
      Field<&L::NvvlIntensity>(u"Nvvl Intensity").Since(222),
  });
  return table;
}

// ---------------------------------------------------------------- light base

Result CLight::ReadRecord(CIoStream& stream, CMemberLink& link, std::int32_t version) {
  // Items 7 and 8 are the photometric data and its file name, 19 is the attached object and 38 the
  // attenuation. They are read by hand between the tables, and this sequence has to match Save.
  QV_TRY(HeadFields().Read(stream, *this, version));
  if (version >= 205) {
    QV_TRY(ReadCountedArrayOrKeep(stream, IesData));
    QV_TRY(ReadWString(stream, IesFileName));
  }
  QV_TRY(ShadowFields().Read(stream, *this, version));
  // Records older than this switch get it turned off explicitly, whatever value the light held
  // before loading.
  if (version < 206) InverseSquare = false;
  if (version >= 210) QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(VolumeFields().Read(stream, *this, version));
  // The setting has been stored only since 212, so older records get a value derived from their
  // version: 209 gives true and 205 gives false. This has to follow the table read above, which
  // covers the stored case.
  if (version < 212) ExtraShadowSetting = version >= 206;
  // Versions 220 to 222 stored one float and 223 onwards stores four. Earlier records have none,
  // and the attenuation is left as it was.
  if (version >= 223) {
    for (float& a : NvvlAttenuation) QV_TRY(ReadValue(stream, a));
  } else if (version >= 220) {
    // One value, which lands in the second component.
    QV_TRY(ReadValue(stream, NvvlAttenuation[1]));
  }
  return TailFields().Read(stream, *this, version);
}

// The older record: colour, the multiplier (a dropped value before 2.00)
// and the shadow switch.
Result CLight::ReadLegacyRecord(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSpatial::Load(stream, link, nullptr));
  // The class version lies in the stream after the spatial part, and it must be read before the
  // lookup below asks for it.
  QV_TRY(ReadClassVersion(rtti::CLight, stream));
  const std::int32_t version = StoredClassVersion(stream, rtti::CLight);
  QV_TRY(ReadValue(stream, Rgb));
  if (version < 200) {
    float dropped = 0.0f;
    QV_TRY(ReadValue(stream, dropped));
  } else if (version > 200) {
    QV_TRY(ReadValue(stream, Multiplier));
  }
  return ReadBool8(stream, CastShadow);
}

// The stream version picks the form: up to 301 the short record, above that the full one. The
// derived lights call this for both forms, so they need not choose a base reader themselves.
Result CLight::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) {
    InverseSquare = false;
    return ReadLegacyRecord(stream, link);
  }
  QV_TRY(CSpatial::Load(stream, link, progress));
  return ReadRecord(stream, link, StoredClassVersion(stream, rtti::CLight));
}

Result CLight::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress*) { return ReadLegacyRecord(stream, link); }

Result CLight::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSpatial::ResolveReferences(stream, link));
  // These two tests mirror the reader, which notes an attached object only in the newer form and
  // from class version 210. If they differed, a reference belonging to another field could be
  // taken here, or this one left for the next field.
  if (StreamVersion(stream) > 301 && StoredClassVersion(stream, rtti::CLight) >= 210)
    ResolveNextReference(stream, link, AttachedObject);
  return QV_OK;
}

// Writes the newest layout with no version tests. A new item needs its place here, the same place
// in ReadRecord and a version from which it is read, or older records would be read out of step.
Result CLight::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(HeadFields().Write(stream, *this));
  QV_TRY(WriteCountedArray(stream, IesData));
  QV_TRY(WriteWString(stream, IesFileName));
  QV_TRY(ShadowFields().Write(stream, *this));
  QV_TRY(WriteObjectReference(stream, AttachedObject.Get()));
  QV_TRY(VolumeFields().Write(stream, *this));
  for (float a : NvvlAttenuation) QV_TRY(WriteValue(stream, a));
  return TailFields().Write(stream, *this);
}

Result CLight::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  const Result r = CSpatial::CopyTo(target, displaced);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* t = ObjectCast<CLight>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Copying a light onto itself succeeds without touching anything, and the attached object is not
  // listed as displaced.
  if (t == this) return QV_OK;
  // The tables cover the plain fields. The attenuation, the photometric data with its file name
  // and the attached object are in none of them, so they are copied separately below.
  for (const TFieldTable<CLight>* table : {&HeadFields(), &ShadowFields(), &VolumeFields(), &TailFields()})
    table->Copy(*this, *t);
  std::copy(std::begin(NvvlAttenuation), std::end(NvvlAttenuation), std::begin(t->NvvlAttenuation));
  t->IesData = IesData;
  t->IesFileName = IesFileName;
  // An attached object that both lights already share is not displaced. Otherwise the old one is
  // put in the list before the assignment replaces it, so the caller still has it.
  if (t->AttachedObject.Get() != AttachedObject.Get()) {
    if (t->AttachedObject) displaced.emplace_back(t->AttachedObject.Get());
    t->AttachedObject = AttachedObject;
  }
  return QV_OK;
}

// The spatial part creates the clone, and the attached object is then cloned with the same map and
// stored in it. A failure or QV_NOTHING from the spatial part ends the work before that.
Result CLight::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CSpatial::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CLight>(out.Get());
  if (clone == nullptr || !AttachedObject) return QV_OK;
  CPointer<CBase> attached;
  QV_TRY(AttachedObject->CloneWithMap(attached, map, context));
  clone->AttachedObject = attached;
  return QV_OK;
}

QV_HELD_OBJECT_WALKS(CLight, CSpatial, {AttachedObject.Get()})

Result CLight::RelinkByName(CBase* root) {
  // A null root is refused before the attached object is touched. The attached object is relinked
  // ahead of the spatial part, and its failure stops the rest.
  if (root == nullptr) return QV_E_INVALID_ARG;
  if (AttachedObject) QV_TRY(AttachedObject->RelinkByName(root));
  return CSpatial::RelinkByName(root);
}

Result CLight::CollectForSave(CIoStream& stream, void* context) {
  return held_objects::CollectForSave({AttachedObject.Get()}, stream, context, CSpatial::CollectForSave(stream, context));
}

void CLight::DescribeMembers(IMemberVisitor& visitor) {
  // The size and file name are shown through local strings, so the visitor never gets the light's
  // own photometric data. The digits are plain ASCII, so widening each char gives the right
  // character.
  WString iesSize;
  for (char c : std::to_string(IesData.size())) iesSize.push_back(static_cast<char16_t>(c));
  WString iesName = IesFileName;
  visitor.BeginGroup(u"CLight Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"CastShadow", &CastShadow, false);
  visitor.MemberVector3(u"Rgb", &Rgb.x, false);
  visitor.MemberFloat(u"Multiplier", &Multiplier, false);
  visitor.MemberBool(u"Illuminate", &Illuminate, false);
  visitor.MemberFloat(u"DarkenShadowStrength", &DarkenShadowStrength, false);
  visitor.MemberBool(u"GiActive", &GiActive, false);
  visitor.MemberVector3(u"ShadowRgb", &ShadowRgb.x, false);
  visitor.MemberText(u"IesBufferSize", iesSize);
  visitor.MemberText(u"IesFileName", iesName);
  visitor.MemberBool(u"m_bTransmission", &Transmission, false);
  visitor.MemberBool(u"m_bInverseSquare", &InverseSquare, false);
  visitor.MemberBool(u"m_bIsArea", &IsArea, false);
  FloatGroup(visitor, u"m_vArea", Area, 2);
  visitor.MemberUInt(u"m_uShadowMapResolution", &ShadowMapResolution, false);
  visitor.MemberFloat(u"m_fShadowBias", &ShadowBias, false);
  visitor.MemberBool(u"m_bShadowBlurEnable", &ShadowBlurEnable, false);
  visitor.MemberUInt(u"m_uShadowBlurScale", &ShadowBlurScale, false);
  visitor.MemberInt(u"m_nShadowType", &ShadowType, false);
  visitor.MemberFloat(u"m_fSizeUv", &SizeUv, false);
  visitor.MemberFloat(u"m_fSourceAngle", &SourceAngle, false);
  visitor.MemberBool(u"m_bIsTube", &IsTube, false);
  visitor.MemberVector3(u"m_vTubeLengthRadius", &TubeLengthRadius.x, false);
  visitor.MemberBool(u"m_bUseIndividualShadowSetting", &UseIndividualShadowSetting, false);
  visitor.MemberBool(u"m_bExtraShadowSetting", &ExtraShadowSetting, false);
  visitor.MemberBool(u"Enable Nvvl", &EnableNvvl, false);
  visitor.MemberVector3(u"Nvvl Scatter Color", &NvvlScatterColor.x, false);
  visitor.MemberFloat(u"Nvvl Intensity", &NvvlIntensity, false);
  visitor.MemberFloat(u"Nvvl Mesium Density", &NvvlMediumDensity, false);
  visitor.MemberFloat(u"Nvvl Eccentricity", &NvvlEccentricity, false);
  visitor.MemberFloat(u"Nvvl Fog Transmittance", &NvvlFogTransmittance, false);
  visitor.MemberUInt(u"Nvvl Tessellasion Level", &NvvlTessellationLevel, false);
  FloatGroup(visitor, u"Nvvl Attenuation", NvvlAttenuation, 4);
  visitor.MemberFloat(u"Nvvl Falloff Power", &NvvlFalloffPower, false);
  visitor.MemberBool(u"Nvvl Intensity Sync Light", &NvvlIntensitySyncLight, false);
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

void CLight::EnumReferences(IReferenceVisitor& visitor) {
  if (AttachedObject) visitor.Visit(AttachedObject.Get(), true);
  CSpatial::EnumReferences(visitor);
}

// The size difference adds only this class's own fields, since the base has counted its part. The
// photometric bytes and the name, at two bytes per character, lie outside the object and are added
// separately. The attached object is not counted.
std::uint64_t CLight::GetMemorySize() const {
  return CSpatial::GetMemorySize() + (sizeof(CLight) - sizeof(CSpatial)) + IesData.size() +
         2 * IesFileName.size();
}

bool CLight::HasCustomData() const { return AttachedObject || CSpatial::HasCustomData(); }

// Only the centre of the bound follows the light; its extent is left alone.
Result CLight::UpdateWorldBound() {
  WorldBound.GetCenter() = WorldMatrix.GetTranslation();
  return QV_OK;
}

// Directions go through the normal-matrix helper, not the point transform, so the light's position
// does not enter. The result is normalised afterwards because the matrix may carry scale.
CVector3<float> CLight::ToWorldDirection(const CVector3<float>& v) const {
  return world_vectors::Normalised(world_vectors::ByNormalMatrix(v, WorldMatrix));
}

// ---------------------------------------------------------------- point and spot

Result CLocalLight::EvaluateData(QVTime time) {
  // The base evaluation comes first, and if it fails the world vectors keep their previous values.
  // The location is transformed as a point and so picks up the translation, unlike the direction
  // and tangent.
  QV_TRY(CTelra::EvaluateData(time));
  WorldLocation = WorldMatrix.TransformCoord(Location);
  WorldDirection = ToWorldDirection(Direction);
  WorldTangent = ToWorldDirection(Tangent);
  return QV_OK;
}

// The world vectors are copied along with the local ones, so the target matches the source even
// before its own next evaluation.
void CLocalLight::CopyLocalTerms(CLocalLight& to) const {
  to.Location = Location;
  to.WorldLocation = WorldLocation;
  to.Direction = Direction;
  to.WorldDirection = WorldDirection;
  to.Tangent = Tangent;
  to.WorldTangent = WorldTangent;
  to.Range = Range;
  to.Attenuation0 = Attenuation0;
  to.Attenuation1 = Attenuation1;
  to.Attenuation2 = Attenuation2;
}

void CLocalLight::DescribeVectors(IMemberVisitor& visitor) {
  visitor.MemberVector3(u"Location", &Location.x, true);
  visitor.MemberVector3(u"WorldLocation", &WorldLocation.x, true);
  visitor.MemberVector3(u"Direction", &Direction.x, true);
  visitor.MemberVector3(u"WorldDirection", &WorldDirection.x, true);
  visitor.MemberVector3(u"Tangent", &Tangent.x, true);
  visitor.MemberVector3(u"WorldTangent", &WorldTangent.x, true);
}

Result CPointLight::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPointLight>(out); }
Result CPointLight::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CPointLight::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CLight::CopyTo(target, displaced));
  auto* t = ObjectCast<CPointLight>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  CopyLocalTerms(*t);
  return QV_OK;
}

// Location and the range terms; the direction from 2.01 and the tangent
// from 2.02. The older record holds the location and, from 2.00, the
// range terms.
Result CPointLight::ReadTerms(CIoStream& stream, bool legacy) {
  // A current-form record of version 201 gives the location, four range terms and the direction
  // but no tangent. An older-form record of version 200 stops after the range terms.
  const std::int32_t version = StoredClassVersion(stream, rtti::CPointLight);
  QV_TRY(ReadValue(stream, Location));
  if (legacy && version < 200) return QV_OK;
  for (float* f : {&Range, &Attenuation0, &Attenuation1, &Attenuation2}) QV_TRY(ReadValue(stream, *f));
  if (legacy) return QV_OK;
  if (version >= 201) QV_TRY(ReadValue(stream, Direction));
  if (version >= 202) QV_TRY(ReadValue(stream, Tangent));
  return QV_OK;
}

Result CPointLight::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  const bool legacy = StreamVersion(stream) <= 301;
  QV_TRY(CLight::Load(stream, link, progress));
  // In the older form the class version sits between the common light's part and these terms. It
  // has to be read here, because ReadTerms looks it up to decide how much follows.
  if (legacy) QV_TRY(ReadClassVersion(rtti::CPointLight, stream));
  return ReadTerms(stream, legacy);
}

Result CPointLight::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Load works out the form from the stream version by itself. The qualified call stays in this
  // class even if a derived one overrides Load.
  return CPointLight::Load(stream, link, progress);
}

Result CPointLight::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CLight::Save(stream, progress));
  QV_TRY(WriteValue(stream, Location));
  for (float f : {Range, Attenuation0, Attenuation1, Attenuation2}) QV_TRY(WriteValue(stream, f));
  QV_TRY(WriteValue(stream, Direction));
  return WriteValue(stream, Tangent);
}

void CPointLight::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPointLight Member");
  visitor.EnterGroup();
  DescribeVectors(visitor);
  visitor.MemberFloat(u"Range", &Range, false);
  visitor.MemberFloat(u"Attenuation0", &Attenuation0, false);
  visitor.MemberFloat(u"Attenuation1", &Attenuation1, false);
  visitor.MemberFloat(u"Attenuation2", &Attenuation2, false);
  visitor.LeaveGroup();
  CLight::DescribeMembers(visitor);
}

std::uint64_t CPointLight::GetMemorySize() const {
  return CLight::GetMemorySize() + (sizeof(CPointLight) - sizeof(CLight));
}

Result CSpotLight::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CSpotLight>(out); }
Result CSpotLight::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CSpotLight::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CLight::CopyTo(target, displaced));
  auto* t = ObjectCast<CSpotLight>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  CopyLocalTerms(*t);
  t->Start = Start;
  t->Falloff = Falloff;
  t->Theta = Theta;
  t->Phi = Phi;
  t->ToonShading = ToonShading;
  return QV_OK;
}

// The cone terms after the location and direction; the tangent from 2.01,
// the toon switch from 2.02 and the start from 2.03. The older record ends
// after Phi.
Result CSpotLight::ReadTerms(CIoStream& stream, bool legacy) {
  const std::int32_t version = StoredClassVersion(stream, rtti::CSpotLight);
  QV_TRY(ReadValue(stream, Location));
  QV_TRY(ReadValue(stream, Direction));
  // This is the stream order and must stay the same as in Save. Start is missing because it was
  // added later and sits at the end of the record.
  for (float* f : {&Range, &Falloff, &Attenuation0, &Attenuation1, &Attenuation2, &Theta, &Phi})
    QV_TRY(ReadValue(stream, *f));
  if (legacy) return QV_OK;
  if (version >= 201) QV_TRY(ReadValue(stream, Tangent));
  if (version >= 202) QV_TRY(ReadBool8(stream, ToonShading));
  if (version >= 203) QV_TRY(ReadValue(stream, Start));
  return QV_OK;
}

Result CSpotLight::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  const bool legacy = StreamVersion(stream) <= 301;
  QV_TRY(CLight::Load(stream, link, progress));
  if (legacy) QV_TRY(ReadClassVersion(rtti::CSpotLight, stream));
  return ReadTerms(stream, legacy);
}

Result CSpotLight::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return CSpotLight::Load(stream, link, progress);
}

Result CSpotLight::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CLight::Save(stream, progress));
  QV_TRY(WriteValue(stream, Location));
  QV_TRY(WriteValue(stream, Direction));
  for (float f : {Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi}) QV_TRY(WriteValue(stream, f));
  QV_TRY(WriteValue(stream, Tangent));
  QV_TRY(WriteBool8(stream, ToonShading));
  return WriteValue(stream, Start);
}

void CSpotLight::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CSpotLight Member");
  visitor.EnterGroup();
  DescribeVectors(visitor);
  // The order here is for display only and differs from the stream's. Each pair holds a plain
  // character pointer, so names of different lengths still share one type and fit in one list.
  for (auto [name, value] : {std::pair{u"Range", &Range}, std::pair{u"Start", &Start}, std::pair{u"Falloff", &Falloff},
                             std::pair{u"Attenuation0", &Attenuation0}, std::pair{u"Attenuation1", &Attenuation1},
                             std::pair{u"Attenuation2", &Attenuation2}, std::pair{u"Theta", &Theta},
                             std::pair{u"Phi", &Phi}})
    visitor.MemberFloat(name, value, false);
  visitor.MemberBool(u"ToonShading", &ToonShading, false);
  visitor.LeaveGroup();
  CLight::DescribeMembers(visitor);
}

std::uint64_t CSpotLight::GetMemorySize() const {
  return CLight::GetMemorySize() + (sizeof(CSpotLight) - sizeof(CLight));
}

// ---------------------------------------------------------------- directional

Result CDirectionalLight::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CDirectionalLight>(out); }
Result CDirectionalLight::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CDirectionalLight::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CLight::CopyTo(target, displaced));
  auto* t = ObjectCast<CDirectionalLight>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // The world direction is copied too, so the target need not be evaluated before it is read.
  t->Direction = Direction;
  t->WorldDirection = WorldDirection;
  t->ToonShading = ToonShading;
  return QV_OK;
}

Result CDirectionalLight::ReadTerms(CIoStream& stream, bool legacy) {
  QV_TRY(ReadValue(stream, Direction));
  // An older-form record ends after the direction whatever its class version; a current one has
  // the toon switch from 201.
  if (!legacy && StoredClassVersion(stream, rtti::CDirectionalLight) >= 201) QV_TRY(ReadBool8(stream, ToonShading));
  return QV_OK;
}

Result CDirectionalLight::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  const bool legacy = StreamVersion(stream) <= 301;
  QV_TRY(CLight::Load(stream, link, progress));
  if (legacy) QV_TRY(ReadClassVersion(rtti::CDirectionalLight, stream));
  return ReadTerms(stream, legacy);
}

Result CDirectionalLight::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return CDirectionalLight::Load(stream, link, progress);
}

Result CDirectionalLight::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CLight::Save(stream, progress));
  QV_TRY(WriteValue(stream, Direction));
  return WriteBool8(stream, ToonShading);
}

void CDirectionalLight::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CDirectionalLight Member");
  visitor.EnterGroup();
  visitor.MemberVector3(u"Direction", &Direction.x, false);
  visitor.MemberBool(u"ToonShading", &ToonShading, false);
  visitor.MemberVector3(u"WorldDirection", &WorldDirection.x, true);
  visitor.LeaveGroup();
  CLight::DescribeMembers(visitor);
}

std::uint64_t CDirectionalLight::GetMemorySize() const {
  return CLight::GetMemorySize() + (sizeof(CDirectionalLight) - sizeof(CLight));
}

// This kind has no location or tangent, so only the direction is brought to world space, again
// after the base evaluation has succeeded.
Result CDirectionalLight::EvaluateData(QVTime time) {
  QV_TRY(CTelra::EvaluateData(time));
  WorldDirection = ToWorldDirection(Direction);
  return QV_OK;
}

}  // namespace QV
