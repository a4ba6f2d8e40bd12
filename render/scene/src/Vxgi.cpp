/*
 * Gives CVxgiObject its creation, copying, loading, saving, member description and memory size,
 * nearly all of it driven by one static field table. Load and Save handle the CSpatial part first
 * and then the fields in table order, so the table order is also the byte order of the stored
 * data. Class version 104 is the exception: a hand-written sequence reads it instead of the table.
 * A field added to the table therefore reaches copying, reading, writing, describing and size at
 * once, but not the version 104 reader.
 */
#include "qv/renderscene/Vxgi.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace {

// Fields passes the number of names along with each of these arrays, here 5, so a name added or
// removed must change both places.
const WString kDebugModes[] = {u"DISABLED", u"ALLOCATION_MAP", u"OPACITY_TEXTURE", u"EMITTANCE_TEXTURE",
                               u"INDIRECT_IRRADIANCE_TEXTURE"};
// The trailing space is part of each of these six texts, so a comparison with the bare word does
// not match.
const WString kEmittanceFormats[] = {u"NONE ", u"PERFORMANCE ", u"QUALITY ", u"UNORM8 ", u"FLOAT16 ", u"FLOAT32 "};
const WString kSpecularFilters[] = {u"FILTER_NONE", u"FILTER_TEMPORAL", u"FILTER_SIMPLE"};
const WString kDirectionCounts[] = {u"3D", u"6D"};

}  // namespace

// The settings in stored order. Class version 1.0 held one more byte after
// the direction count and twelve after the range; the display switches came
// with 1.2 and 1.3.
const TFieldTable<CVxgiObject>& CVxgiObject::Fields() {
  using V = CVxgiObject;
  // The table is built on the first call and shared by all objects. Version limits are the major
  // number times 100 plus the minor, so 1.2 is 102. A name alone does not identify a field:
  // irradianceScale stands here three times, for the voxel, diffuse and specular scales, and only
  // the position tells them apart.
  static const TFieldTable<V> table(u"CVxgiObject Member", {
      Field<&V::Enable>(u"Enable"),
      Field<&V::Debug>(u"debug").Enum(kDebugModes, 5),
      Field<&V::MapSize>(u"mapSize"),
      Field<&V::OpacityDirectionCount>(u"opacityDirectionCount").Enum(kDirectionCounts, 2),
      Dropped<V, std::uint8_t>().Until(100),
      Field<&V::EmittanceFormat>(u"emittanceFormat").Enum(kEmittanceFormats, 6),
      Field<&V::UseHighQualityEmittanceDownsampling>(u"useHighQualityEmittanceDownsampling"),
      Field<&V::EnableMultiBounce>(u"enableMultiBounce"),
      Field<&V::GiRange>(u"giRange"),
      Dropped<V, std::uint32_t>().Until(100),
      Dropped<V, std::uint32_t>().Until(100),
      Dropped<V, std::uint32_t>().Until(100),
      Field<&V::VoxelIrradianceScale>(u"irradianceScale"),
      Field<&V::NumCones>(u"numCones"),
      Field<&V::DiffuseIrradianceScale>(u"irradianceScale"),
      Field<&V::DiffuseOpacityCorrectionFactor>(u"opacityCorrectionFactor"),
      Field<&V::DiffuseInitialOffsetBias>(u"initialOffsetBias"),
      Field<&V::AmbientRange>(u"ambientRange"),
      Field<&V::AmbientScale>(u"ambientScale"),
      Field<&V::AmbientBias>(u"ambientBias"),
      Field<&V::AmbientPower>(u"ambientPower"),
      Field<&V::AmbientDistanceDarkening>(u"ambientDistanceDarkening"),
      Field<&V::EnableSpecularTracing>(u"bEnableSpecularTracing"),
      Field<&V::SpecularIrradianceScale>(u"irradianceScale"),
      Field<&V::SpecularOpacityCorrectionFactor>(u"opacityCorrectionFactor"),
      Field<&V::SpecularInitialOffsetBias>(u"initialOffsetBias"),
      Field<&V::SpecularFilter>(u"filter").Enum(kSpecularFilters, 3),
      Field<&V::TangentJitterScale>(u"tangentJitterScale"),
      Field<&V::ComputeVxao>(u"bComputeVxao"),
      Field<&V::EnableAoAmplify>(u"bEnableAoAmplify"),
      Field<&V::VxaoIntensity>(u"vxaoIntensity"),
      Field<&V::VxaoContrast>(u"vxaoContrast"),
      Field<&V::VxaoBrightness>(u"vxaoBrightness"),
      Field<&V::EnableExtraShadowMap>(u"bEnableExtraShadowMap"),
      Field<&V::ReplaceAmbientLight>(u"bReplaceAmbientLight"),
      Field<&V::DisplayRange>(u"bDisplayRange").Since(102),
      Field<&V::DisplayAnchor>(u"bDisplayAnchor").Since(103),
  });
  return table;
}

Result CVxgiObject::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CVxgiObject>(out); }

// The spatial part is copied before the class of the target is checked, and a failure there ends
// the copy before any field of the table is touched.
Result CVxgiObject::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSpatial::CopyTo(target, displaced));
  auto* t = ObjectCast<CVxgiObject>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  Fields().Copy(*this, *t);
  return QV_OK;
}

// Class version 1.4 kept its own layout: twelve bytes where the map size,
// direction count and emittance format go, four for the range, and no cone
// count, distance darkening or jitter scale.
Result CVxgiObject::LoadVersion104(CIoStream& stream) {
  QV_TRY(ReadBool8(stream, Enable));
  QV_TRY(ReadI32(stream, Debug));
  // MapSize, OpacityDirectionCount and EmittanceFormat are not assigned on this path and keep the
  // values the object had before.
  QV_TRY(stream.Skip(12));
  QV_TRY(ReadBool8(stream, UseHighQualityEmittanceDownsampling));
  QV_TRY(ReadBool8(stream, EnableMultiBounce));
  QV_TRY(stream.Skip(4));
  // The floats are listed in stored order, which is what makes one loop enough; moving a name in
  // the list would move the bytes it receives.
  for (float* f : {&VoxelIrradianceScale, &DiffuseIrradianceScale, &DiffuseOpacityCorrectionFactor,
                   &DiffuseInitialOffsetBias, &AmbientRange, &AmbientScale, &AmbientBias, &AmbientPower})
    QV_TRY(ReadValue(stream, *f));
  QV_TRY(ReadBool8(stream, EnableSpecularTracing));
  for (float* f : {&SpecularIrradianceScale, &SpecularOpacityCorrectionFactor, &SpecularInitialOffsetBias})
    QV_TRY(ReadValue(stream, *f));
  QV_TRY(ReadI32(stream, SpecularFilter));
  QV_TRY(ReadBool8(stream, ComputeVxao));
  QV_TRY(ReadBool8(stream, EnableAoAmplify));
  for (float* f : {&VxaoIntensity, &VxaoContrast, &VxaoBrightness}) QV_TRY(ReadValue(stream, *f));
  // DisplayRange and DisplayAnchor need no version test here, because 104 is later than 102 and
  // 103, where they came in.
  for (bool* b : {&EnableExtraShadowMap, &ReplaceAmbientLight, &DisplayRange, &DisplayAnchor})
    QV_TRY(ReadBool8(stream, *b));
  return QV_OK;
}

Result CVxgiObject::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  const std::int32_t version = StoredClassVersion(stream, rtti::CVxgiObject);
  QV_TRY(CSpatial::Load(stream, link, progress));
  if (version == 104) return LoadVersion104(stream);
  // The result is held back so that the format is adjusted even after a read that failed part way.
  // The comparison is unsigned: a stored 0 or 1 becomes EF_QUALITY, while -1 turns into a huge
  // number and stays as it is.
  const Result r = Fields().Read(stream, *this, version);
  // The two fastest emittance formats are no longer offered.
  if (static_cast<std::uint32_t>(EmittanceFormat) < 2) EmittanceFormat = EF_QUALITY;
  return r;
}

Result CVxgiObject::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  // There is no branch for version 104, so an object loaded from that layout is written in the
  // table's layout.
  return Fields().Write(stream, *this);
}

void CVxgiObject::DescribeMembers(IMemberVisitor& visitor) {
  Fields().Describe(visitor, *this);
  CSpatial::DescribeMembers(visitor);
}

std::uint64_t CVxgiObject::GetMemorySize() const { return CSpatial::GetMemorySize() + Fields().MemorySize(*this); }

}  // namespace QV
