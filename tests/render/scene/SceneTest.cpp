// The scene's settings: defaults and member description, the stored record
// of every class version in both stream forms (older blocks skipped, the
// tone-mapping fix of older scenes), references bound in reading order,
// and a full record written back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "SceneRecords.h"
#include "SceneSettingsFixtures.h"
#include "qv/cameralight/Light.h"
#include "qv/materials/Materials.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using namespace scene_record_test;
using scene_settings_test::RecordOf;

// Member names in order, with the value name of each enumeration.
struct Described : IMemberVisitor {
  std::vector<WString> Names;
  std::vector<WString> EnumValues;
  std::vector<float> ToonLevels;
  void BeginGroup(const WString& t) override { Names.push_back(u"[" + t + u"]"); }
  void MemberBool(const WString& n, bool*, bool) override { Names.push_back(n); }
  void MemberInt(const WString& n, std::int32_t*, bool) override { Names.push_back(n); }
  void MemberFloat(const WString& n, float* v, bool ro) override {
    Names.push_back(ro ? n + u"(ro)" : n);
    if (n == u"ToonLevel") ToonLevels.push_back(*v);
  }
  void MemberVector3(const WString& n, float*, bool) override { Names.push_back(n); }
  void MemberEnum(const WString& n, std::int32_t* v, const WString* names, std::int32_t count, bool) override {
    Names.push_back(n);
    EnumValues.push_back(*v >= 0 && *v < count ? names[*v] : u"?");
  }
  std::ptrdiff_t At(const WString& n) const {
    return std::find(Names.begin(), Names.end(), n) - Names.begin();
  }
};

TEST(Scene, DefaultsAndMemberDescription) {
  CPointer<CScene> scene(new CScene);
  EXPECT_EQ(scene->Fps, 60.0f);
  EXPECT_EQ(scene->DarkenShadowStrength, 0.75f);
  EXPECT_EQ(scene->HDRScaleLayer[3], 0.4f);
  EXPECT_EQ(scene->GlowScaleLayer[2], 0.6f);
  EXPECT_FALSE(scene->HasCustomData());

  Described d;
  scene->ShadowEffect = CScene::PercentageCloserSoft;
  scene->DescribeMembers(d);
  EXPECT_EQ(d.ToonLevels, (std::vector<float>{0.0f, 0.4f, 0.8f, 1.0f}));
  EXPECT_EQ(d.EnumValues[0], u"PercentageCloserSoft");
  EXPECT_EQ(d.EnumValues[1], u"GT_Disable");
  EXPECT_EQ(d.EnumValues[2], u"EC_Silhouette");
  // The groups in order, the unreported members absent, the read-only one
  // marked, the switches after the scales and the world-object part last.
  const std::ptrdiff_t member = d.At(u"[CScene Member]"), shadow = d.At(u"[CScene Shadow]"),
                       hdr = d.At(u"[CScene HDR]"), ssao = d.At(u"[CScene SSAO]"),
                       toon = d.At(u"[CScene Toon Shading]"), telra = d.At(u"[CTelra Member]");
  EXPECT_LT(member, shadow);
  EXPECT_LT(shadow, hdr);
  EXPECT_LT(hdr, ssao);
  EXPECT_LT(ssao, toon);
  EXPECT_LT(toon, d.At(u"GammaFinalShading"));
  EXPECT_LT(d.At(u"HDRScaleLayer8"), d.At(u"EnableExcludeToon"));
  EXPECT_LT(d.At(u"EnableTaa"), telra);
  EXPECT_LT(telra, static_cast<std::ptrdiff_t>(d.Names.size()));
  EXPECT_LT(d.At(u"BlurRadius(ro)"), static_cast<std::ptrdiff_t>(d.Names.size()));
  EXPECT_EQ(d.At(u"ShadowExtraParam"), static_cast<std::ptrdiff_t>(d.Names.size()));

  // Without toon levels the group goes on with the colours.
  scene->ToonLevel.clear();
  Described empty;
  scene->DescribeMembers(empty);
  EXPECT_TRUE(empty.ToonLevels.empty());
  EXPECT_EQ(empty.At(u"ToonNormalSensitivity") + 1, empty.At(u"ToonSilhouetteColor"));
}

// Owned nodes, two materials and two lights, with their ids in a record.
struct Named {
  CPointer<CNode> Slot0{new CNode}, Slot7{new CNode}, Slot8{new CNode}, Listed{new CNode};
  CPointer<CStandardMaterial> M1{new CStandardMaterial}, M2{new CStandardMaterial};
  CPointer<CPointLight> L1{new CPointLight}, L2{new CPointLight};

  std::map<std::uint64_t, CBase*> Objects() const {
    std::map<std::uint64_t, CBase*> m;
    for (CBase* o : std::initializer_list<CBase*>{Slot0.Get(), Slot7.Get(), Slot8.Get(), Listed.Get(), M1.Get(),
                                                  M2.Get(), L1.Get(), L2.Get()})
      m[o->GetNorqID()] = o;
    return m;
  }
  // Two entries in each map (keys in ascending id), every list filled.
  SceneRefs Refs() const {
    SceneRefs r;
    const std::uint64_t m1 = M1->GetNorqID(), m2 = M2->GetNorqID(), l1 = L1->GetNorqID(), l2 = L2->GetNorqID();
    r.Slots[0] = Slot0->GetNorqID();
    r.Slots[7] = Slot7->GetNorqID();
    r.Slots[8] = Slot8->GetNorqID();
    r.Owned = {Listed->GetNorqID(), 0};
    r.Light = {{std::min(m1, m2), {l1, l2}}, {std::max(m1, m2), {l1}}};
    r.Shadow = {{std::min(m1, m2), {}}, {std::max(m1, m2), {l2, 0}}};
    for (std::size_t i = 0; i < 8; ++i) r.Lists[i] = i % 2 ? std::vector<std::uint64_t>{m2} : std::vector<std::uint64_t>{m1, m2};
    r.Lists[CScene::EX_Toon] = {m1, m1};
    return r;
  }
};

TEST(Scene, FullRecordLoadsBindsAndIsWrittenBackByteForByte) {
  Named n;
  const B record = CurrentHead().Append(CurrentSceneRecord(242, n.Refs()));
  LoadedScene s = LoadScene(record, 242, 306, n.Objects());
  ASSERT_EQ(s.Load, QV_OK);
  ASSERT_EQ(s.Resolve, QV_OK);
  EXPECT_EQ(s.Left, 0u);
  CScene& scene = *s.Scene;
  EXPECT_EQ(scene.OwnedSlots[0].Get(), n.Slot0.Get());
  EXPECT_EQ(scene.OwnedSlots[7].Get(), n.Slot7.Get());
  EXPECT_EQ(scene.OwnedSlots[8].Get(), n.Slot8.Get());
  EXPECT_FALSE(scene.OwnedSlots[1]);
  ASSERT_EQ(scene.OwnedList.size(), 2u);
  EXPECT_EQ(scene.OwnedList[0].Get(), n.Listed.Get());
  EXPECT_EQ(scene.LightExclusionMap.size(), 2u);
  ASSERT_NE(scene.LightExclusionMap.Find(n.M1.Get()), nullptr);
  EXPECT_EQ(scene.LightExclusionMap.Find(n.M1.Get())->Lights, (std::vector<CBase*>{n.L1.Get(), n.L2.Get()}));
  ASSERT_NE(scene.ShadowExclusionMap.Find(n.M2.Get()), nullptr);
  EXPECT_EQ(scene.ShadowExclusionMap.Find(n.M2.Get())->Lights, (std::vector<CBase*>{n.L2.Get(), nullptr}));
  EXPECT_TRUE(scene.ShadowExclusionMap.Find(n.M1.Get())->Lights.empty()) << "a light list of count 0";
  EXPECT_EQ(scene.Exclusion(CScene::EX_Toon), (CExclusionList{n.M1.Get(), n.M1.Get()}));
  EXPECT_EQ(scene.Exclusion(CScene::EX_Fog), (CExclusionList{n.M2.Get()}));
  EXPECT_EQ(scene.Exclusion(CScene::EX_ToneMap), (CExclusionList{n.M1.Get(), n.M2.Get()}));
  // Settings of every row.
  EXPECT_EQ(scene.ShadowEffect, 9) << "taken as read";
  EXPECT_EQ(scene.ShadowMapSize[1], 512);
  EXPECT_EQ(scene.ShadowExtraParam, 0.9f);
  EXPECT_EQ(scene.ToonLevel, (std::vector<float>{0.1f, 0.5f, 0.9f}));
  EXPECT_EQ(scene.HDRGlareType, GT_SnowCross);
  EXPECT_TRUE(scene.HDRToneEnable) << "no tone-mapping fix from 2.40 on";
  EXPECT_EQ(scene.HDRScaleLayer[7], 7.5f);
  EXPECT_EQ(scene.Fps, 30.0f);
  EXPECT_FALSE(scene.SceneTreeByType);
  EXPECT_EQ(scene.MotionBlurPauseCountAfterSwitchCamera, 4);
  EXPECT_TRUE(scene.EnableTaa);
  EXPECT_TRUE(scene.HasCustomData());

  // Written back: the same bytes, and the disk size is what is written.
  scene.BlurRadius = 1.0f;
  scene.CombineSSAOEnable = false;
  const B saved = RecordOf(scene);
  EXPECT_EQ(saved.v, B().Append(stream_bytes::CurrentTelra()).Append(CurrentSceneRecord(242, n.Refs())).v);
  EXPECT_EQ(scene.GetDiskSize(), scene_settings_test::Saved(scene).size());
  // The settings that are not stored come back as their defaults.
  LoadedScene again = LoadScene(CurrentHead().Append(CurrentSceneRecord(242, n.Refs())), 242, 306, n.Objects());
  EXPECT_EQ(again.Scene->BlurRadius, 7.0f);
  EXPECT_TRUE(again.Scene->CombineSSAOEnable);
}

// The bytes of the scene's own part.
std::size_t OwnPartSize(const CScene& scene) {
  qvtest::ByteStream whole, base;
  EXPECT_EQ(scene.Save(whole, nullptr), QV_OK);
  EXPECT_EQ(scene.CTelra::Save(base, nullptr), QV_OK);
  return whole.Data.size() - base.Data.size();
}

TEST(Scene, EmptyListsAndSlotsStoreAsCountsAndZeros) {
  CPointer<CScene> scene(new CScene);
  scene->ToonLevel.clear();
  // The fixed part: 474 bytes when every list and map is empty.
  EXPECT_EQ(OwnPartSize(*scene), 474u);
  LoadedScene back = LoadScene(B().U64(77).Wide(u"").U64(0).Append(RecordOf(*scene)), 242, 306, {});
  ASSERT_EQ(back.Load, QV_OK);
  EXPECT_EQ(back.Left, 0u);
  EXPECT_EQ(back.Scene->ToonLevel, (std::vector<float>{0.0f, 0.4f, 0.8f, 1.0f})) << "a count of 0 keeps the defaults";
  EXPECT_FALSE(back.Scene->OwnedSlots[0]);
  // 4 per level, 8 per owned entry, 12 + 8 per light for a map entry, 8 per
  // listed material.
  scene->ToonLevel = {1.0f};
  scene->OwnedList.resize(2);
  CPointer<CStandardMaterial> m(new CStandardMaterial);
  scene->LightExclusionMap.Insert(m.Get(), {nullptr, nullptr});
  scene->Exclusion(CScene::EX_Fog) = {m.Get()};
  EXPECT_EQ(OwnPartSize(*scene), 474u + 4 + 16 + 12 + 16 + 8);
}

// Each class version reads its own rows and no others.
TEST(Scene, EveryClassVersionReadsItsRows) {
  struct Case {
    int Version;
    bool ToneEnable;    // off below 2.40 when HDR is off
    float Gamma;        // from 2.09
    std::int32_t Shadow;  // from 2.07
    float Fps;          // from 2.24
    bool Taa;           // from 2.42
  } cases[] = {
      {205, false, 2.2f, 0, 60.0f, false}, {207, false, 2.2f, 9, 60.0f, false},
      {211, false, 1.8f, 9, 60.0f, false}, {212, false, 1.8f, 9, 60.0f, false},
      {213, false, 1.8f, 9, 60.0f, false}, {214, false, 1.8f, 9, 60.0f, false},
      {226, false, 1.8f, 9, 30.0f, false}, {239, false, 1.8f, 9, 30.0f, false},
      {240, true, 1.8f, 9, 30.0f, false},  {242, true, 1.8f, 9, 30.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Version);
    SceneRefs refs;
    LoadedScene s = LoadScene(CurrentHead().Append(CurrentSceneRecord(c.Version, refs)), c.Version, 306, {});
    ASSERT_EQ(s.Load, QV_OK);
    EXPECT_EQ(s.Resolve, QV_OK);
    EXPECT_EQ(s.Left, 0u) << "every stored byte read, no more";
    EXPECT_FALSE(s.Scene->HDREnable);
    EXPECT_EQ(s.Scene->HDRToneEnable, c.ToneEnable);
    EXPECT_EQ(s.Scene->GammaFinalShading, c.Gamma);
    EXPECT_EQ(s.Scene->ShadowEffect, c.Shadow);
    EXPECT_EQ(s.Scene->Fps, c.Fps);
    EXPECT_EQ(s.Scene->EnableTaa, c.Taa);
    EXPECT_EQ(s.Scene->ToonInterSectionLine, true);
  }
  // A record cut short fails at the stream's answer; what was read stays.
  const B whole = CurrentHead().Append(CurrentSceneRecord(242, SceneRefs{}));
  LoadedScene cut = LoadScene(B().Raw(whole.v.data(), whole.v.size() - 1), 242, 306, {});
  EXPECT_TRUE(Failed(cut.Load));
  EXPECT_EQ(cut.Scene->Fps, 30.0f);
}

TEST(Scene, OlderStreamFormsOfVersions200To206) {
  CPointer<CNode> a(new CNode), b(new CNode), c(new CNode);
  SceneRefs refs;
  refs.Slots[0] = 5;  // four-byte ids before 2.03
  refs.Slots[5] = 6;
  refs.Slots[6] = 7;
  refs.Slots[7] = 8;
  refs.Owned = {5, 6};
  const std::map<std::uint64_t, CBase*> objects{{5, a.Get()}, {6, b.Get()}, {7, c.Get()}, {8, c.Get()}};
  struct Case {
    int Version;
    CBase* Slot6;
    CBase* Slot7;
    std::size_t Owned;
    bool Toon;
  } cases[] = {
      {200, nullptr, nullptr, 0, false}, {201, c.Get(), nullptr, 0, false}, {202, c.Get(), c.Get(), 0, false},
      {203, c.Get(), c.Get(), 0, false}, {204, c.Get(), c.Get(), 0, true},  {206, c.Get(), c.Get(), 2, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Version);
    LoadedScene s = LoadScene(LegacySceneRecord(k.Version, refs), k.Version, 301, objects);
    ASSERT_EQ(s.Load, QV_OK);
    ASSERT_EQ(s.Resolve, QV_OK);
    EXPECT_EQ(s.Left, 0u);
    EXPECT_EQ(s.Scene->OwnedSlots[0].Get(), a.Get());
    EXPECT_EQ(s.Scene->OwnedSlots[5].Get(), b.Get());
    EXPECT_EQ(s.Scene->OwnedSlots[6].Get(), k.Slot6);
    EXPECT_EQ(s.Scene->OwnedSlots[7].Get(), k.Slot7);
    EXPECT_EQ(s.Scene->OwnedList.size(), k.Owned);
    EXPECT_EQ(s.Scene->ToonEnable, k.Toon);
    EXPECT_EQ(s.Scene->Glowness, 0.25f);
    EXPECT_FALSE(s.Scene->HDRToneEnable) << "the older form ends with the tone-mapping fix";
  }
  // A stored class version newer than the scene's is refused.
  LoadedScene newer = LoadScene(LegacySceneRecord(243, refs), 243, 301, objects);
  EXPECT_EQ(newer.Load, QV_E_TOO_NEW);
}

TEST(Scene, BindingDropsRepeatedKeysAndLinksBackToTheScene) {
  Named n;
  SceneRefs refs = n.Refs();
  // The second entry names the first one's material again.
  refs.Light[1].first = refs.Light[0].first;
  refs.Light.push_back({0xFFFF, {0xFFFE}});  // ids that name nothing
  LoadedScene s = LoadScene(CurrentHead().Append(CurrentSceneRecord(242, refs)), 242, 306, n.Objects());
  ASSERT_EQ(s.Resolve, QV_OK);
  CExclusionMap& light = s.Scene->LightExclusionMap;
  ASSERT_EQ(light.size(), 2u);
  CBase* first = refs.Light[0].first == n.M1->GetNorqID() ? n.M1.Get() : static_cast<CBase*>(n.M2.Get());
  EXPECT_EQ(light.Find(first)->Lights.size(), 2u) << "the first entry of a key stays";
  ASSERT_NE(light.Find(nullptr), nullptr);
  EXPECT_EQ(light.Find(nullptr)->Lights, (std::vector<CBase*>{nullptr}));

  // An owned slot that names the scene's own holder would make a cycle.
  CPointer<CScene> scene(new CScene);
  std::map<std::uint64_t, CBase*> self{{1234, scene.Get()}};
  SceneRefs cyclic;
  cyclic.Slots[2] = 1234;
  qvtest::ByteStream loop(CurrentHead().Append(CurrentSceneRecord(242, cyclic)).v, 306);
  loop.ClassVersions[&rtti::CScene] = 242;
  loop.Objects = self;
  CMemberLink link;
  ASSERT_EQ(scene->Load(loop, link, nullptr), QV_OK);
  ASSERT_EQ(scene->ResolveReferences(loop, link), QV_OK);
  EXPECT_FALSE(scene->OwnedSlots[2]);
}

}  // namespace
}  // namespace QV
