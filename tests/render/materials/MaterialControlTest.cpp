// The older material control: it computes nothing, copies and describes
// its arrays, saves them in the current layout and converts every older
// layout while loading (times, weight records, UV offsets).
#include <gtest/gtest.h>

#include <string>

#include "MaterialControlRecords.h"
#include "qv/materials/MaterialControl.h"
#include "qv/materials/Materials.h"
#include "qv/object/MemberVisitor.h"

namespace {

using namespace QV;
using control_test::B;
using control_test::Floats;
using control_test::MemStream;
using material_records::OlderMaterialParts;
using material_records::RecordOf;
using Control = CMaterialControl;

// Fills only some arrays, with uneven lengths, so copying, describing and saving all meet full,
// short and empty ones. The nine search positions differ from each other, which shows exactly
// which of them a copy carries over.
CPointer<Control> Filled() {
  CPointer<Control> c(new Control);
  c->Light.Time = {0.0f, 6000.0f};
  c->Light.Ambient = {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}};
  c->Light.Shininess = {1.0f};  // shorter than its times
  c->Self.Time = {100.0f};
  c->Self.SoftThresh = {0.5f};
  c->Texture.Time = {200.0f};
  Control::WeightRecord w{};
  // Only the last weight is set, so code that handles just twelve weights loses it visibly.
  w[12] = 0.75f;
  c->Texture.Weights = {w};
  c->UvLists[Control::UV_GLOW].Time = {300.0f};
  // The first two numbers are the offset and the last two the tiling.
  c->UvLists[Control::UV_GLOW].Uv = {{0.25f, -0.5f, 2.0f, 4.0f}};
  c->LastIndex = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  return c;
}

TEST(MaterialControl, ComputesNothingAndCopiesItsArrays) {
  CPointer<CStandardMaterial> m(new CStandardMaterial);
  CPointer<Control> c = Filled();
  ASSERT_EQ(m->AddControl(c.Get()), QV_OK);
  // The control is attached to a material and has keys, so the refusal comes from the control's
  // kind and not from a missing target or empty arrays.
  EXPECT_EQ(c->EvaluateData(3000), QV_E_UNSUPPORTED_EVAL);
  EXPECT_EQ(c->GetLastKeyTime(), 0) << "even with keys";

  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  auto* copy = ObjectCast<Control>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Light.Ambient, c->Light.Ambient);
  EXPECT_EQ(copy->LastIndex, c->LastIndex) << "a copy keeps every search position";

  CPointer<Control> target(new Control);
  // The marker 42 shows which positions CopyTo overwrites. The light, self and texture positions
  // keep it, while the six UV positions take the source's 4 to 9. Clone differs, since it carries
  // over all nine.
  target->LastIndex.fill(42);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->UvLists[Control::UV_GLOW].Uv, c->UvLists[Control::UV_GLOW].Uv);
  EXPECT_EQ(target->Texture.Weights, c->Texture.Weights);
  EXPECT_EQ(target->LastIndex, (std::array<std::uint32_t, 9>{42, 42, 42, 4, 5, 6, 7, 8, 9}));
  // Copying onto itself must leave the arrays intact, which clearing the target first would not.
  ASSERT_EQ(c->CopyTo(c.Get(), displaced), QV_OK);
  EXPECT_EQ(c->Light.Time.size(), 2u);
  EXPECT_EQ(c->CopyTo(nullptr, displaced), QV_E_INVALID_ARG);
  CPointer<CMaterialDataControl> other(new CMaterialDataControl);
  EXPECT_EQ(c->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
}

// The time array decides how many items a group has, and an array that is too short is left out of
// the item. The second light item therefore shows an ambient colour but no shininess, and arrays
// without elements don't appear at all.
TEST(MaterialControl, DescribesOneElementPerTime) {
  CPointer<Control> c = Filled();
  material_records::MemberNames v;
  c->DescribeMembers(v);
  const std::vector<std::string> expected = {
      "[CMaterialControl Member", "[Light Data", "#0", "Time", "Ambient3", "Shininess", "#1", "Time", "Ambient3",
      "[Self Data", "#0", "Time", "SoftThresh", "[Texture Data", "#0", "Time", "[Weights", "TT_Metallic",
      "TT_Diffuse", "TT_Specular", "TT_Roughness", "TT_Glow", "TT_Displacement", "TT_Opacity", "TT_DiffuseBlend",
      "TT_Bump", "TT_Reflection", "TT_Refraction", "TT_Cube", "TT_AmbientOcclusion", "[Material UV Keys",
      "[Diffuse", "[Specular", "[Opacity", "[Bump", "[Glow", "#0", "Time", "UV Data.Offest(2", "#0",
      "UV Data.Offest", "#1", "UV Data.Offest", "UV Data.Tiling(2", "#0", "UV Data.Tiling", "#1", "UV Data.Tiling",
      "[Reflect", "LightLastIndex!", "SelfLastIndex!", "TextLastIndex!", "DiffuseLastIndex!", "SpecularLastIndex!",
      "OpacityLastIndex!", "BumpLastIndex!", "GlowLastIndex!", "ReflectLastIndex!"};
  // Compares the whole description, so an added, renamed or reordered member makes this fail.
  EXPECT_EQ(v.Lines, expected);
}

// There are 25 arrays with a four-byte count each: seven for light, four for self, two for texture
// and two for each of the six UV lists.
std::size_t EmptyArraysBytes() { return 25 * 4; }

TEST(MaterialControl, CurrentLayouts) {
  CPointer<Control> c = Filled();
  const control_test::Bytes record = RecordOf(*c);
  const control_test::Bytes data = material_records::DataPart<Control>(EmptyArraysBytes());
  // The added terms follow the filled arrays in order: two light times, two ambient colours, one
  // shininess, a self time with its threshold, a texture time, thirteen weights, a UV time and
  // four UV numbers, 120 bytes in all.
  EXPECT_EQ(record.size(), data.size() + EmptyArraysBytes() + 4 * 2 + 12 * 2 + 4 + 4 * 2 + 4 + 52 + 4 + 16);
  MemStream in(306, record);
  CPointer<Control> back(new Control);
  ASSERT_EQ(back->Load(in.Stream, *in.Link, nullptr), QV_OK);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(back->Light.Time, c->Light.Time);
  EXPECT_EQ(back->Light.Shininess, c->Light.Shininess);
  EXPECT_EQ(back->Self.SoftThresh, c->Self.SoftThresh);
  EXPECT_EQ(back->Texture.Weights, c->Texture.Weights);
  EXPECT_EQ(back->UvLists[Control::UV_GLOW].Uv, c->UvLists[Control::UV_GLOW].Uv);
  EXPECT_EQ(back->LastIndex[0], 0u) << "search positions are not stored";
  material_records::LoadsOnlyWhole<Control>(record, 306);

  // Class version 2.04: 48-byte weight records (no ambient-occlusion
  // weight) and times in milliseconds. Saved again it is the 2.06 layout.
  B v204;
  v204.Append(data).Append(Floats({1000.0f}));
  for (int i = 0; i < 10; ++i) v204.U32(0);
  v204.Append(Floats({500.0f})).U32(1);
  for (int i = 0; i < 12; ++i) v204.F32(0.5f);
  for (int l = 0; l < 6; ++l) v204.U32(0).U32(0);
  MemStream s(306, v204.v);
  // These bytes carry no version of their own for this class, so the stream has to supply it. It
  // must be set before Load, which picks the 48-byte weight record and the time conversion by it.
  s.Stream.SetClassVersion(&rtti::CMaterialControl, 204);
  CPointer<Control> older(new Control);
  ASSERT_EQ(older->Load(s.Stream, *s.Link, nullptr), QV_OK);
  EXPECT_TRUE(s.AtEnd());
  EXPECT_FLOAT_EQ(older->Light.Time[0], 6000.0f);
  EXPECT_FLOAT_EQ(older->Texture.Time[0], 3000.0f);
  ASSERT_EQ(older->Texture.Weights.size(), 1u);
  EXPECT_FLOAT_EQ(older->Texture.Weights[0][11], 0.5f);
  // In this layout the missing weight becomes 0, unlike the 1 that the 2.02 record in OlderLayouts
  // gets.
  EXPECT_FLOAT_EQ(older->Texture.Weights[0][12], 0.0f);
  // Beyond the empty arrays there are two four-byte times and one weight record, which has grown
  // from 48 to 52 bytes.
  EXPECT_EQ(RecordOf(*older).size(), data.size() + EmptyArraysBytes() + 4 + 4 + 52);

  // A count past the bytes is refused.
  B huge;
  huge.Append(data).U32(0x10000000);
  MemStream h(306, huge.v);
  EXPECT_NE(older->Load(h.Stream, *h.Link, nullptr), QV_OK);
}

// The older layout: the attribute arrays (times given), twelve-weight
// records, then the UV pairs the version holds.
B OlderRecord(std::uint32_t minor, float weight, std::initializer_list<float> lightTimes, int uvPairs,
              std::initializer_list<float> uv = {}) {
  // The weight goes into the base control's part and the minor number into this class's version
  // pair. With uvPairs above 0 the uv list must hold four numbers, because they are read without a
  // check; the empty default suits only records without UV pairs.
  B b = OlderMaterialParts(minor, weight);
  b.Append(Floats(lightTimes));
  // The ten empty counts cover the six light value arrays and the four self arrays.
  for (int i = 0; i < 10; ++i) b.U32(0);
  b.Append(Floats({1000.0f})).U32(1);
  for (int i = 0; i < 12; ++i) b.F32(0.25f);
  for (int l = 0; l < uvPairs; ++l) {
    b.Append(Floats({0.0f}));
    b.U32(1).F32(*uv.begin()).F32(*(uv.begin() + 1)).F32(*(uv.begin() + 2)).F32(*(uv.begin() + 3));
  }
  return b;
}

TEST(MaterialControl, OlderLayouts) {
  CPointer<Control> c;
  // 2.02: five UV pairs, no Specular one; legacy weight records get an
  // ambient-occlusion weight of 1; offsets become -(offset * tiling).
  ASSERT_EQ(control_test::LoadOlderRecord(OlderRecord(2, 1.0f, {1000.0f}, 5, {0.25f, -0.5f, 2.0f, 4.0f}), c), QV_OK);
  EXPECT_TRUE(c->UvLists[Control::UV_SPECULAR].Time.empty());
  // The offset x becomes -(0.25 * 2) = -0.5 and y becomes -(-0.5 * 4) = 2, while the tiling stays
  // 2 and 4. The five stored pairs must skip the Specular list, or the later ones would land one
  // list too early.
  for (std::size_t l : {0u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(l);
    ASSERT_EQ(c->UvLists[l].Uv.size(), 1u);
    EXPECT_FLOAT_EQ(c->UvLists[l].Uv[0][0], -0.5f);
    EXPECT_FLOAT_EQ(c->UvLists[l].Uv[0][1], 2.0f);
    EXPECT_FLOAT_EQ(c->UvLists[l].Uv[0][3], 4.0f);
  }
  EXPECT_FLOAT_EQ(c->Texture.Weights[0][12], 1.0f);
  // The control's weight is 1 here and isn't subtracted: 1000 * 6 = 6000, where taking it off
  // would give 5994.
  EXPECT_FLOAT_EQ(c->Light.Time[0], 6000.0f);
  material_records::LoadsOnlyWhole<Control>(OlderRecord(2, 1.0f, {1000.0f}, 5, {0.25f, -0.5f, 2.0f, 4.0f}).v, 301);

  // 2.04: all six pairs, offsets as stored.
  ASSERT_EQ(control_test::LoadOlderRecord(OlderRecord(4, 1.0f, {}, 6, {0.25f, -0.5f, 2.0f, 4.0f}), c), QV_OK);
  // The first offset number stays 0.25; the sign and tiling conversion of 2.02 would have made it
  // -0.5.
  EXPECT_FLOAT_EQ(c->UvLists[Control::UV_SPECULAR].Uv[0][0], 0.25f);

  // 2.00 with the control's weight: it is taken off every light, self and
  // texture time before the conversion; a weight of 0 leaves them.
  ASSERT_EQ(control_test::LoadOlderRecord(OlderRecord(0, 500.0f, {1500.0f}, 0), c), QV_OK);
  // Light gives (1500 - 500) * 6 = 6000 and texture (1000 - 500) * 6 = 3000. Subtracting after the
  // conversion would give 8500 and 5500.
  EXPECT_FLOAT_EQ(c->Light.Time[0], 6000.0f);
  EXPECT_FLOAT_EQ(c->Texture.Time[0], 3000.0f);
  ASSERT_EQ(control_test::LoadOlderRecord(OlderRecord(0, 0.0f, {1500.0f}, 0), c), QV_OK);
  // With nothing to take off, 1500 * 6 = 9000.
  EXPECT_FLOAT_EQ(c->Light.Time[0], 9000.0f);

  // 2.06 keeps the times as stored; 2.07 is refused.
  ASSERT_EQ(control_test::LoadOlderRecord(OlderRecord(6, 1.0f, {1500.0f}, 6, {0, 0, 1, 1}), c), QV_OK);
  EXPECT_FLOAT_EQ(c->Light.Time[0], 1500.0f);
  // The record ends right after the version pair, so the version must be refused before any array
  // is read.
  EXPECT_EQ(control_test::LoadOlderRecord(OlderMaterialParts(7), c), QV_E_TOO_NEW);
}

}  // namespace
