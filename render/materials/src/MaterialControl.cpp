/*
 * Holds a material's animation as parallel arrays: each group has one array of times and, beside
 * it, one array per value. Load and LoadLegacy fill the arrays in place and bring older layouts up
 * to the current one, widening the weight records, turning times into ticks and, for legacy
 * streams, reworking the UV offsets. Save writes the current layout only, so the conversions
 * depend on the version that was read. Nothing forces the arrays of a group to one length, so the
 * code that shows them goes by the times and checks each value array.
 */
#include "qv/materials/MaterialControl.h"

#include <algorithm>

#include "MaterialSupport.h"
#include "qv/control/Time.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"

namespace QV {

namespace {

using material_support::ReadFloatArray;
using material_support::WriteFloatArray;

const char16_t* const kUvListNames[CMaterialControl::UV_LIST_COUNT] = {u"Diffuse", u"Specular", u"Opacity",
                                                                      u"Bump",    u"Glow",     u"Reflect"};
// The order is that of LastIndex: light, self and texture in slots 0 to 2, the UV lists from slot
// 3 on. CopyTo counts on that split.
const char16_t* const kLastIndexNames[CMaterialControl::kLastIndexCount] = {
    u"LightLastIndex",  u"SelfLastIndex",    u"TextLastIndex", u"DiffuseLastIndex", u"SpecularLastIndex",
    u"OpacityLastIndex", u"BumpLastIndex",   u"GlowLastIndex", u"ReflectLastIndex"};
const char16_t* const kWeightNames[kMaterialChannelCount] = {
    u"TT_Metallic", u"TT_Diffuse",    u"TT_Specular",   u"TT_Roughness",  u"TT_Glow",
    u"TT_Displacement", u"TT_Opacity", u"TT_DiffuseBlend", u"TT_Bump",    u"TT_Reflection",
    u"TT_Refraction", u"TT_Cube",     u"TT_AmbientOcclusion"};

// Twelve weights a record, as the older layouts store them; the
// ambient-occlusion weight of each record becomes `occlusion`.
Result ReadTwelveWeights(CIoStream& stream, std::vector<CMaterialControl::WeightRecord>& out, float occlusion) {
  std::vector<std::array<float, kMaterialChannelCount - 1>> stored;
  QV_TRY(ReadCountedArray(stream, stored));
  // Each record grows from twelve floats to thirteen; the stored ones take slots 0 to 11. The
  // caller picks the last one: Load passes 0 and LoadLegacy passes 1.
  out.assign(stored.size(), CMaterialControl::WeightRecord{});
  for (std::size_t i = 0; i < stored.size(); ++i) {
    std::copy(stored[i].begin(), stored[i].end(), out[i].begin());
    out[i][kMaterialChannelCount - 1] = occlusion;
  }
  return QV_OK;
}

Result ReadUvPair(CIoStream& stream, CMaterialControl::UvData& uv) {
  QV_TRY(ReadFloatArray(stream, uv.Time));
  return ReadCountedArray(stream, uv.Uv);
}

// A member of element i of a parallel array, where the array has one.
template <class T, class Show>
void ElementMember(std::vector<T>& values, std::size_t i, Show show) {
  // A shorter array just leaves its value out: with 4 times and 3 opacities, the fourth element
  // shows a time and no opacity.
  if (i < values.size()) show(values[i]);
}

// A group of one element per time, each showing what `element` shows.
template <class Element>
void DescribeElements(IMemberVisitor& visitor, const char16_t* title, std::vector<float>& times, Element element) {
  // The times alone set how many elements appear, so values beyond the last time are not shown.
  // The visitor gets addresses inside the live arrays, not copies.
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  for (std::size_t i = 0; i < times.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberFloat(u"Time", &times[i], false);
    element(i);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
}

template <class T>
std::uint64_t Bytes(const std::vector<T>& v) {
  return v.size() * sizeof(T);
}

}  // namespace

Result CMaterialControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CMaterialControl>(out); }

Result CMaterialControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CMaterialControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CMaterialControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) {
    t->Light = Light;
    t->Self = Self;
    t->Texture = Texture;
    t->UvLists = UvLists;
  }
  // The light, self and texture positions stay the target's.
  std::copy(LastIndex.begin() + 3, LastIndex.end(), t->LastIndex.begin() + 3);
  return QV_OK;
}

// The light and self arrays and the texture times.
Result CMaterialControl::ReadAttributeArrays(CIoStream& stream) {
  // Both load paths share this part, so its order is fixed by data already stored. A failed read
  // returns at once and leaves the control half loaded, as the arrays before it have been filled
  // in place.
  QV_TRY(ReadFloatArray(stream, Light.Time));
  QV_TRY(ReadCountedArray(stream, Light.Ambient));
  QV_TRY(ReadCountedArray(stream, Light.Diffuse));
  QV_TRY(ReadCountedArray(stream, Light.Specular));
  QV_TRY(ReadFloatArray(stream, Light.Shininess));
  QV_TRY(ReadFloatArray(stream, Light.ShineStrength));
  QV_TRY(ReadFloatArray(stream, Light.SelfIllum));
  QV_TRY(ReadFloatArray(stream, Self.Time));
  QV_TRY(ReadFloatArray(stream, Self.Opacity));
  QV_TRY(ReadFloatArray(stream, Self.Opfall));
  QV_TRY(ReadFloatArray(stream, Self.SoftThresh));
  return ReadFloatArray(stream, Texture.Time);
}

void CMaterialControl::TimesToTicks() {
  // Must run once per load at most: a second run would take ticks for stored times and convert
  // them again.
  auto convert = [](std::vector<float>& times) {
    for (float& t : times) MsToFrameTicks(t);
  };
  convert(Light.Time);
  convert(Self.Time);
  convert(Texture.Time);
  for (UvData& uv : UvLists) convert(uv.Time);
}

Result CMaterialControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (material_support::IsLegacyStream(stream)) return LoadLegacy(stream, link, progress);
  QV_TRY(CMaterialDataControl::Load(stream, link, progress));
  // The version drives both conversions below. A 2.04 stream has twelve weights and old times; a
  // 2.05 stream has thirteen weights but still old times; from 2.06 on neither step applies.
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  QV_TRY(ReadAttributeArrays(stream));
  if (v >= 205) {
    QV_TRY(ReadCountedArray(stream, Texture.Weights));
  } else {
    QV_TRY(ReadTwelveWeights(stream, Texture.Weights, 0.0f));
  }
  for (UvData& uv : UvLists) QV_TRY(ReadUvPair(stream, uv));
  // Waits until the UV lists are read, because their times are converted along with the others.
  if (v < 206) TimesToTicks();
  return QV_OK;
}

// The steps after reading depend on their order and on the version: times are shifted, then
// converted to ticks, and the UV offsets are reworked last. A stream of 2.02 has every UV list but
// the Specular one, which then stays as it was.
Result CMaterialControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CMaterialDataControl::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(Rtti(), stream));
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  QV_TRY(ReadAttributeArrays(stream));
  QV_TRY(ReadTwelveWeights(stream, Texture.Weights, 1.0f));
  // The Specular list came with 2.03, the others with 2.02.
  for (std::size_t l = 0; l < UV_LIST_COUNT; ++l)
    if (v >= (l == UV_SPECULAR ? 203 : 202)) QV_TRY(ReadUvPair(stream, UvLists[l]));
  if (v < 201 && Weight != 0.0f) {
    // Weight comes off the times while they are still in the stored unit, so this has to stay
    // ahead of TimesToTicks. The UV times are left out because a stream this old brings no UV
    // lists. With a Weight of 100, a time of 250 becomes 150.
    for (auto* times : {&Light.Time, &Self.Time, &Texture.Time})
      for (float& t : *times) t -= Weight;
  }
  if (v < 206) TimesToTicks();
  if (v <= 203) {
    // Offsets were stored before tiling and with the opposite sign.
    for (UvData& uv : UvLists)
      for (UvRecord& r : uv.Uv) {
        // The tiling in r[2] and r[3] is used but not changed. An offset of 0.25 with a tiling of
        // 4 becomes -(0.25 * 4) = -1.
        r[0] = -(r[0] * r[2]);
        r[1] = -(r[1] * r[3]);
      }
  }
  return QV_OK;
}

Result CMaterialControl::Save(CIoStream& stream, CProgress* progress) const {
  // The order is the one Load reads, with thirteen weights a record and times as they stand in
  // memory. A change to this layout needs a new version test in Load.
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteFloatArray(stream, Light.Time));
  QV_TRY(WriteCountedArray(stream, Light.Ambient));
  QV_TRY(WriteCountedArray(stream, Light.Diffuse));
  QV_TRY(WriteCountedArray(stream, Light.Specular));
  QV_TRY(WriteFloatArray(stream, Light.Shininess));
  QV_TRY(WriteFloatArray(stream, Light.ShineStrength));
  QV_TRY(WriteFloatArray(stream, Light.SelfIllum));
  QV_TRY(WriteFloatArray(stream, Self.Time));
  QV_TRY(WriteFloatArray(stream, Self.Opacity));
  QV_TRY(WriteFloatArray(stream, Self.Opfall));
  QV_TRY(WriteFloatArray(stream, Self.SoftThresh));
  QV_TRY(WriteFloatArray(stream, Texture.Time));
  QV_TRY(WriteCountedArray(stream, Texture.Weights));
  for (const UvData& uv : UvLists) {
    QV_TRY(WriteFloatArray(stream, uv.Time));
    QV_TRY(WriteCountedArray(stream, uv.Uv));
  }
  return QV_OK;
}

void CMaterialControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMaterialControl Member");
  visitor.EnterGroup();
  auto color = [&visitor](const char16_t* name) {
    // `name` is captured by value because it is a parameter of the outer lambda, which has
    // returned by the time this one is called.
    return [&visitor, name](Color& c) { visitor.MemberVector3(name, c.data(), false); };
  };
  auto scalar = [&visitor](const char16_t* name) {
    return [&visitor, name](float& f) { visitor.MemberFloat(name, &f, false); };
  };
  DescribeElements(visitor, u"Light Data", Light.Time, [&](std::size_t i) {
    ElementMember(Light.Ambient, i, color(u"Ambient"));
    ElementMember(Light.Diffuse, i, color(u"Diffuse"));
    ElementMember(Light.Specular, i, color(u"Specular"));
    ElementMember(Light.Shininess, i, scalar(u"Shininess"));
    ElementMember(Light.ShineStrength, i, scalar(u"ShineStrength"));
    ElementMember(Light.SelfIllum, i, scalar(u"SelfIllum"));
  });
  DescribeElements(visitor, u"Self Data", Self.Time, [&](std::size_t i) {
    ElementMember(Self.Opacity, i, scalar(u"Opacity"));
    ElementMember(Self.Opfall, i, scalar(u"Opfall"));
    ElementMember(Self.SoftThresh, i, scalar(u"SoftThresh"));
  });
  DescribeElements(visitor, u"Texture Data", Texture.Time, [&](std::size_t i) {
    ElementMember(Texture.Weights, i, [&visitor](WeightRecord& w) {
      visitor.BeginGroup(u"Weights");
      visitor.EnterGroup();
      for (std::size_t c = 0; c < kMaterialChannelCount; ++c) visitor.MemberFloat(kWeightNames[c], &w[c], false);
      visitor.LeaveGroup();
    });
  });
  visitor.BeginGroup(u"Material UV Keys");
  visitor.EnterGroup();
  for (std::size_t l = 0; l < UV_LIST_COUNT; ++l) {
    UvData& uv = UvLists[l];
    DescribeElements(visitor, kUvListNames[l], uv.Time, [&](std::size_t i) {
      ElementMember(uv.Uv, i, [&visitor](UvRecord& r) {
        // A UvRecord keeps the offset in 0 and 1 and the tiling in 2 and 3; each call gets the
        // address of the first float of its pair.
        material_support::DescribeFloatPair(visitor, u"UV Data.Offest", &r[0], false);
        material_support::DescribeFloatPair(visitor, u"UV Data.Tiling", &r[2], false);
      });
    });
  }
  visitor.LeaveGroup();
  for (std::size_t i = 0; i < kLastIndexCount; ++i) visitor.MemberUInt(kLastIndexNames[i], &LastIndex[i], true);
  visitor.LeaveGroup();
  CMaterialDataControl::DescribeMembers(visitor);
}

// Counts elements in use, not vector capacity.
std::uint64_t CMaterialControl::GetMemorySize() const {
  std::uint64_t size = CMaterialDataControl::GetMemorySize() + sizeof(Light) + sizeof(Self) + sizeof(Texture) +
                       sizeof(UvLists) + sizeof(LastIndex);
  size += Bytes(Light.Time) + Bytes(Light.Ambient) + Bytes(Light.Diffuse) + Bytes(Light.Specular) +
          Bytes(Light.Shininess) + Bytes(Light.ShineStrength) + Bytes(Light.SelfIllum);
  size += Bytes(Self.Time) + Bytes(Self.Opacity) + Bytes(Self.Opfall) + Bytes(Self.SoftThresh);
  size += Bytes(Texture.Time) + Bytes(Texture.Weights);
  for (const UvData& uv : UvLists) size += Bytes(uv.Time) + Bytes(uv.Uv);
  return size;
}

}  // namespace QV
