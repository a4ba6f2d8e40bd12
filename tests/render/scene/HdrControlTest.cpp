// The HDR control: keys of nine HDR settings blended by the later key's
// easing (switches and glare type held from the earlier key), written into
// the scene, and the key records of the current and the oldest layout.
#include <gtest/gtest.h>

#include "SceneSettingsFixtures.h"
#include "qv/renderscene/HdrControl.h"
#include "qv/renderscene/Scene.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using namespace scene_settings_test;
using Key = CHDRControl::CHdrKey;

// A scene that counts the times it was marked.
class HdrScene : public CScene {
 public:
  // Counts just the calls that set the mark, then passes every call on so that the scene still
  // behaves as usual.
  void SetModified(bool modified) override {
    if (modified) ++Marks;
    CScene::SetModified(modified);
  }
  int Marks = 0;
};

// Derives several settings from two arguments, so that a mix-up between fields shows: the tone
// switch is the opposite of the HDR switch and the bloom scale is twice the exposure. Exposure 3
// gives bloom scale 6. Settings not named here keep their defaults.
Key MakeKey(QVTime t, bool on, float exposure, std::int32_t glare) {
  Key k;
  k.Time = t;
  k.V.HDREnable = on;
  k.V.ToneEnable = !on;
  k.V.Exposure = exposure;
  k.V.BloomScale = exposure * 2;
  k.V.GlareType = glare;
  return k;
}

TEST(HdrControl, BlendsTheKeysIntoTheScene) {
  CPointer<HdrScene> scene(new HdrScene);
  scene->HDRExposure = 0.25f;
  CPointer<CHDRControl> c(new CHDRControl);
  EXPECT_EQ(c->EvaluateData(0), QV_E_INVALID_ARG) << "no controlled object";
  ASSERT_EQ(scene->AddControl(c.Get()), QV_OK);
  // Reset after attaching, so that the count below covers the writes of EvaluateData alone.
  scene->Marks = 0;
  ASSERT_EQ(c->EvaluateData(0), QV_OK);
  EXPECT_EQ(scene->HDRExposure, 0.25f) << "without keys the scene's own values stay";
  // The writes and their marks take place even when the values do not change.
  EXPECT_EQ(scene->Marks, 9) << "marked after each of the nine writes";

  ASSERT_EQ(c->SetKey(MakeKey(0, true, 1.0f, GT_Camera)), QV_OK);
  for (QVTime t : {-600, 0, 9000}) {
    ASSERT_EQ(c->EvaluateData(t), QV_OK);
    EXPECT_EQ(scene->HDRExposure, 1.0f) << "one key holds everywhere";
  }
  // From here on there are two keys, 6000 time units apart. At 3000 the weight is 0.5, so the
  // exposure is 1 + 0.5 * (3 - 1) = 2 and the bloom scale 4.
  ASSERT_EQ(c->SetKey(MakeKey(6000, false, 3.0f, GT_SnowCross)), QV_OK);
  // Times before the first key and after the last one hold the nearest key. At exactly 6000 the
  // later key already applies in full, its switches and glare type included.
  struct Case {
    QVTime t;
    bool on;
    float exposure;
    std::int32_t glare;
  } cases[] = {{-100, true, 1.0f, GT_Camera},
               {3000, true, 2.0f, GT_Camera},  // switches and glare from the earlier key
               {6000, false, 3.0f, GT_SnowCross},
               {7000, false, 3.0f, GT_SnowCross}};
  for (const Case& k : cases) {
    ASSERT_EQ(c->EvaluateData(k.t), QV_OK);
    EXPECT_EQ(scene->HDREnable, k.on) << k.t;
    EXPECT_EQ(scene->HDRToneEnable, !k.on) << k.t;
    EXPECT_FLOAT_EQ(scene->HDRExposure, k.exposure) << k.t;
    EXPECT_FLOAT_EQ(scene->HDRBloomScale, 2 * k.exposure) << k.t;
    EXPECT_EQ(scene->HDRGlareType, k.glare) << k.t;
  }
  EXPECT_EQ(c->GetLastKeyTime(), 6000);

  // Inactive: answer 1, the scene left alone.
  c->Active = false;
  // A value that neither key nor a blend of them gives; an evaluation at 3000 that still wrote
  // would replace it with 2.
  scene->HDRExposure = 9.0f;
  EXPECT_EQ(c->EvaluateData(3000), QV_NOTHING);
  EXPECT_EQ(scene->HDRExposure, 9.0f);
  // A controlled object that is not a scene.
  CPointer<CNode> node(new CNode);
  CPointer<CHDRControl> stray(new CHDRControl);
  // Attaching to a plain node is accepted. The kind of object is checked when the control
  // evaluates, which is where the error appears.
  ASSERT_FALSE(Failed(stray->SetControlledObject(node.Get())));
  EXPECT_EQ(stray->EvaluateData(0), QV_E_BAD_DATA);
}

TEST(HdrControl, KeyRecordsAndCopies) {
  Key k = MakeKey(1200, true, 0.5f, GT_CineCam_HorizontalSlits);
  k.V.GlareScale = 4.0f;
  qvtest::ByteStream out;
  ASSERT_EQ(k.Save(out), QV_OK);
  ASSERT_EQ(out.Data.size(), 66u);
  EXPECT_EQ(k.GetDiskSize(), 66u);
  qvtest::ByteStream in(out.Data);
  Key back;
  ASSERT_EQ(back.Load(in), QV_OK);
  EXPECT_EQ(back.Time, 1200);
  EXPECT_TRUE(back.V.HDREnable);
  EXPECT_EQ(back.V.GlareType, GT_CineCam_HorizontalSlits);
  EXPECT_EQ(back.V.GlareScale, 4.0f);
  qvtest::Bytes newer = out.Data;
  // Byte 32 lies in the version part of the key record; raising it makes the record newer than the
  // reader, and Load must refuse it.
  newer[32] = 1;
  qvtest::ByteStream tooNew(newer);
  EXPECT_EQ(back.Load(tooNew), QV_E_TOO_NEW);

  CPointer<CHDRControl> c(new CHDRControl);
  ASSERT_EQ(c->SetKey(k), QV_OK);
  // Set by hand to a value that one key would not lead to, so the check on the target shows that
  // CopyTo carries this member over as well.
  c->LastIndex = 3;
  CPointer<CHDRControl> target(new CHDRControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetKeys().size(), 1u);
  EXPECT_EQ(target->LastIndex, 3u);
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(c->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);

  NameRecorder names;
  c->DescribeMembers(names);
  EXPECT_TRUE(names.Has(u"[CHDRControl Member]"));
  EXPECT_TRUE(names.Has(u"LastIndex"));
  EXPECT_TRUE(names.Has(u"GlareType"));
  EXPECT_TRUE(names.Has(u"HDREnable"));
}

// The oldest layout: key times in milliseconds, the settings of every key,
// then the transition types.
TEST(HdrControl, ClassVersion100StoresTimesAndTypesApart) {
  B rec;
  rec.U32(2).U32(2).U64(41).Wide(u"Hdr");
  rec.U32(2).U32(2).U64(0).U64(0).U64(0);
  rec.U32(2).U32(5).I32(0).F32(0.0f).F32(1.0f).F32(1.0f).U8(1).U64(0).U64(0).U32(0);
  rec.U32(2).U32(0);  // data control 2.0
  rec.U32(1).U32(0);  // HDR control 1.0
  // The count, then every key time together as floats in milliseconds. Loading turns them into
  // time units at 6 per millisecond, so 1000 becomes 6000.
  rec.U32(2).F32(0.0f).F32(1000.0f);
  // Each of the three arrays is led by its own count.
  rec.U32(2);
  // The two keys differ in the exposure alone, the sixth value of the row, so the check for 3.0 on
  // the second key proves that the settings were read in order and matched to the right key.
  for (float exposure : {1.0f, 3.0f})
    rec.U8(1).F32(0.5f).F32(0.25f).U8(0).F32(1.0f).F32(exposure).F32(2.0f).I32(GT_Camera).F32(1.5f);
  rec.U32(2).I32(TT_LINEAR).I32(TT_STEP);
  CMemberLink link;
  CPointer<CHDRControl> c(new CHDRControl);
  // Starts at a value the load must overwrite; 0 afterwards means that the record was read to its
  // last byte.
  std::size_t left = 99;
  ASSERT_EQ(LoadFrom(*c, rec, 301, link, &left), QV_OK);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(c->GetKeys().size(), 2u);
  EXPECT_EQ(c->GetKeys()[0].Time, 0);
  EXPECT_EQ(c->GetKeys()[1].Time, 6000) << "1000 ms at 60 frames a second";
  EXPECT_EQ(c->GetKeys()[1].TransitionType, TT_STEP);
  // The record holds no strength, so this is the value a key has after loading from this layout.
  EXPECT_EQ(c->GetKeys()[1].TransitionStrength, 50.0f);
  EXPECT_EQ(c->GetKeys()[1].V.Exposure, 3.0f);
  EXPECT_EQ(c->GetKeys()[0].V.GlareType, GT_Camera);
  EXPECT_EQ(c->NameRef(), u"Hdr");
}

}  // namespace
}  // namespace QV
