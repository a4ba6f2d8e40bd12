// The VXGI settings object: defaults, its 102-byte record, and the layouts
// of every older class version (the odd one of 1.4 included).
#include <gtest/gtest.h>

#include <cstring>

#include "SceneSettingsFixtures.h"
#include "qv/renderscene/Vxgi.h"

namespace QV {
namespace {

using namespace scene_settings_test;

// The spatial part of a current record.
B SpatialPart() {
  // A new object's own part is the last 102 bytes of its record, so cutting them leaves the part
  // ahead of it. The length must follow the one DefaultsAndRecordSize checks, or every record
  // built on this starts at the wrong byte.
  CPointer<CVxgiObject> plain(new CVxgiObject);
  B all = RecordOf(*plain);
  all.v.resize(all.v.size() - 102);
  return all;
}

// A record of the common layout for a class version, with distinct values:
// emittance format `emittance`, diffuse scale 2.5, specular scale 3.5 and
// both display switches on where the version holds them.
B CommonLayout(std::int32_t version, std::int32_t emittance) {
  // The own part comes to 100 bytes for version 101, 101 for 102 and 102 from 103 on. Version 100
  // takes 113, since it has 13 filler bytes and neither display switch.
  B b = SpatialPart();
  b.U8(1).I32(2).U32(128).I32(3);
  // The 0xEE bytes here and after the range belong to no checked field. A reader that skips too
  // few or too many of them shifts each later value, which the distinct numbers then reveal.
  if (version <= 100) b.U8(0xEE);
  b.I32(emittance).U8(1).U8(0).F32(99.0f);
  if (version <= 100) b.U32(0xEEEEEEEE).U32(0xEEEEEEEE).U32(0xEEEEEEEE);
  b.F32(1.5f).U32(16).F32(2.5f).F32(1.25f).F32(3.0f).F32(200.0f).F32(1.0f).F32(0.5f).F32(2.0f).F32(0.75f);
  b.U8(0).F32(3.5f).F32(1.0f).F32(2.0f).I32(CVxgiObject::FILTER_TEMPORAL).F32(0.125f);
  b.U8(1).U8(1).F32(2.0f).F32(0.25f).F32(0.5f).U8(0).U8(0);
  // Both switches are written as on, so a version that lacks them is told apart by reading back
  // false.
  if (version >= 102) b.U8(1);
  if (version >= 103) b.U8(1);
  return b;
}

TEST(VxgiObject, DefaultsAndRecordSize) {
  CPointer<CVxgiObject> v(new CVxgiObject);
  std::uint32_t bits = 0;
  // Comparing the bits demands the exact stored float, where a decimal literal could hide a
  // rounding difference.
  std::memcpy(&bits, &v->AmbientRange, 4);
  EXPECT_EQ(bits, 0x439E1C29u);
  EXPECT_EQ(OwnPartSize(*v), 102u);
  EXPECT_EQ(v->GetDiskSize(), Saved(*v).size());
  CStream s;
  auto* back = LoadRecord<CVxgiObject>(s, 105, RecordOf(*v));
  ASSERT_NE(back, nullptr);
  // RecordOf cuts a header of fixed length that has no room for name characters, so a name kept
  // from loading would move the cut and spoil the comparison.
  back->SetName(u"");
  EXPECT_EQ(RecordOf(*back).v, RecordOf(*v).v) << "a new object reads back as saved";
  EXPECT_EQ(back->EmittanceFormat, CVxgiObject::EF_QUALITY);
  EXPECT_TRUE(back->EnableMultiBounce);
  EXPECT_EQ(back->NumCones, 8u);
}

TEST(VxgiObject, EveryClassVersionOfTheCommonLayout) {
  struct Case {
    std::uint32_t version;
    std::int32_t emittance, expectedEmittance;
    bool range, anchor;
  } cases[] = {
      {100, 5, 5, false, false}, {101, 0, 2, false, false}, {102, 1, 2, true, false},
      {103, 4, 4, true, true},   {105, 5, 5, true, true},
  };
  for (const Case& c : cases) {
    // The stream stays in scope while the raw pointer taken from its root is read.
    CStream s;
    Result answer = QV_OK;
    auto* v = LoadRecord<CVxgiObject>(s, c.version, CommonLayout(c.version, c.emittance), &answer);
    ASSERT_NE(v, nullptr) << c.version << " answered " << std::hex << answer;
    EXPECT_TRUE(v->Enable);
    EXPECT_EQ(v->Debug, CVxgiObject::OPACITY_TEXTURE);
    EXPECT_EQ(v->MapSize, 128u);
    EXPECT_EQ(v->OpacityDirectionCount, 3);
    // Stored formats 0 (version 101) and 1 (version 102) both come back as 2, while 4 and 5 come
    // back unchanged.
    EXPECT_EQ(v->EmittanceFormat, c.expectedEmittance) << c.version;
    EXPECT_EQ(v->GiRange, 99.0f);
    EXPECT_EQ(v->VoxelIrradianceScale, 1.5f);
    EXPECT_EQ(v->NumCones, 16u);
    EXPECT_EQ(v->DiffuseIrradianceScale, 2.5f) << c.version;
    EXPECT_EQ(v->AmbientDistanceDarkening, 0.75f);
    EXPECT_FALSE(v->EnableSpecularTracing);
    EXPECT_EQ(v->SpecularIrradianceScale, 3.5f);
    EXPECT_EQ(v->SpecularFilter, CVxgiObject::FILTER_TEMPORAL);
    EXPECT_EQ(v->TangentJitterScale, 0.125f);
    EXPECT_EQ(v->VxaoBrightness, 0.5f);
    EXPECT_FALSE(v->ReplaceAmbientLight);
    EXPECT_EQ(v->DisplayRange, c.range) << c.version;
    EXPECT_EQ(v->DisplayAnchor, c.anchor) << c.version;
  }
}

TEST(VxgiObject, ClassVersion104KeepsItsOwnLayout) {
  // This own part is 90 bytes, 12 fewer than the current one, because it has no cone count,
  // distance darkening or jitter scale. The 1, 2, 3 stand where the common layout keeps map size,
  // direction count and emittance format, and 77 where it keeps the range. None of them may reach
  // those fields, so the checks below expect 64, 6, EF_QUALITY and 120.
  B b = SpatialPart();
  b.U8(1).I32(1).U32(1).U32(2).U32(3).U8(1).U8(0).F32(77.0f);
  b.Floats({1.5f, 2.5f, 1.25f, 3.0f, 200.0f, 1.0f, 0.5f, 2.0f});
  b.U8(0).Floats({3.5f, 1.0f, 2.0f}).I32(CVxgiObject::FILTER_NONE);
  b.U8(1).U8(0).Floats({2.0f, 0.25f, 0.5f}).U8(0).U8(1).U8(1).U8(0);
  CStream s;
  auto* v = LoadRecord<CVxgiObject>(s, 104, b);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Debug, CVxgiObject::ALLOCATION_MAP);
  // The twelve and the four skipped bytes leave these as they are.
  EXPECT_EQ(v->MapSize, 64u);
  EXPECT_EQ(v->OpacityDirectionCount, 6);
  EXPECT_EQ(v->EmittanceFormat, CVxgiObject::EF_QUALITY);
  EXPECT_EQ(v->GiRange, 120.0f);
  EXPECT_EQ(v->NumCones, 8u);
  EXPECT_EQ(v->AmbientDistanceDarkening, 1.0f);
  EXPECT_EQ(v->TangentJitterScale, 0.0f);
  EXPECT_TRUE(v->UseHighQualityEmittanceDownsampling);
  EXPECT_EQ(v->VoxelIrradianceScale, 1.5f);
  EXPECT_EQ(v->DiffuseIrradianceScale, 2.5f);
  EXPECT_EQ(v->AmbientPower, 2.0f);
  EXPECT_EQ(v->SpecularIrradianceScale, 3.5f);
  EXPECT_EQ(v->SpecularFilter, CVxgiObject::FILTER_NONE);
  EXPECT_TRUE(v->ComputeVxao);
  EXPECT_EQ(v->VxaoBrightness, 0.5f);
  EXPECT_FALSE(v->EnableExtraShadowMap);
  EXPECT_TRUE(v->DisplayRange);
  EXPECT_FALSE(v->DisplayAnchor);
  // One byte short fails.
  b.v.pop_back();
  CStream t;
  EXPECT_EQ(LoadRecord<CVxgiObject>(t, 104, b), nullptr);
}

TEST(VxgiObject, CopiesAndDescription) {
  CPointer<CVxgiObject> v(new CVxgiObject);
  v->DiffuseIrradianceScale = 4.0f;
  v->DisplayAnchor = true;
  v->MapSize = 256;
  // The target starts from the defaults, with a map size of 64, so finding 256 in it proves the
  // copy.
  CPointer<CVxgiObject> target(new CVxgiObject);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(v->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->DiffuseIrradianceScale, 4.0f);
  EXPECT_TRUE(target->DisplayAnchor);
  EXPECT_EQ(target->MapSize, 256u);
  EXPECT_EQ(v->CopyTo(nullptr, displaced), QV_E_INVALID_ARG);
  CPointer<CBase> clone;
  ASSERT_EQ(v->Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CVxgiObject>(clone.Get())->MapSize, 256u);

  NameRecorder names;
  v->DescribeMembers(names);
  // This must stop the test when the list is short, because index 33 is read below. The group
  // title takes index 0, which makes bDisplayAnchor the 33rd member.
  ASSERT_GE(names.Names.size(), 34u);
  EXPECT_EQ(names.Names[0], u"[CVxgiObject Member]");
  EXPECT_EQ(names.Names[1], u"Enable");
  EXPECT_EQ(names.Names[33], u"bDisplayAnchor");
  // Names are recorded without their group, so only a count shows that each of the like-named
  // members was reported.
  EXPECT_EQ(names.Count(u"irradianceScale"), 3u);
  EXPECT_EQ(names.Count(u"initialOffsetBias"), 2u);
}

}  // namespace
}  // namespace QV
