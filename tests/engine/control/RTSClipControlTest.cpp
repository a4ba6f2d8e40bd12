// Clip keys and the clip template: time mapping, clip search, the
// cross-fade between clips, source removal and copying, persistence and
// keys that name no source.
#include <gtest/gtest.h>

#include "../scene/SceneFixtures.h"
#include "ControlTestSupport.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;

namespace {

CTransform<float> At(float x) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(x, 0, 0);
  return t;
}

// A source moving along x from `from` at 0 to `to` at `length`.
CPointer<CKeyframeControl> Ramp(float from, float to, QVTime length) {
  CPointer<CKeyframeControl> k(new CKeyframeControl);
  k->AddRtsKeyAt(0, At(from));
  k->AddRtsKeyAt(length, At(to));
  return k;
}

CClipKey Clip(QVTime time, std::int32_t id, QVTime range = 1200) {
  CClipKey k;
  k.Time = time;
  k.ClipID = id;
  k.TransitionRange = range;
  return k;
}

TEST(ClipKey, SaveLoadAndOlderVersions) {
  CClipKey k = Clip(600, 2, 900);
  k.LoopCount = 2.5f;
  k.Reverse = true;
  k.StartOffset = 30;
  control_test::MemStream out(306);
  ASSERT_EQ(k.Save(out.Stream), QV_OK);
  EXPECT_EQ(out.Written().size(), 78u);
  control_test::MemStream in(306, out.Written());
  CClipKey back;
  ASSERT_EQ(back.Load(in.Stream), QV_OK);
  EXPECT_EQ(back.Time, 600);
  EXPECT_EQ(back.ClipID, 2);
  EXPECT_EQ(back.TransitionRange, 900);
  EXPECT_EQ(back.LoopCount, 2.5f);
  EXPECT_TRUE(back.Reverse);
  EXPECT_EQ(back.StartOffset, 30);

  // Version 1.04: range in milliseconds, a whole loop count, Length in ms.
  control_test::B old;
  old.U32(1).U32(1).I32(0).U32(1).U32(0).I32(TT_LINEAR).F32(50.0f);
  old.U32(1).U32(4).F32(200.0f).I32(1).U32(3).F32(1.0f).U8(0).F32(0.0f).U8(0).I32(0).F32(50.0f).U32(7).I32(500);
  control_test::MemStream legacy(306, old.v);
  CClipKey o;
  ASSERT_EQ(o.Load(legacy.Stream), QV_OK);
  EXPECT_EQ(o.TransitionRange, 1200);
  EXPECT_EQ(o.LoopCount, 3.0f);
  EXPECT_EQ(o.Length, 3000);
  EXPECT_EQ(o.Channel, 7u);
  EXPECT_TRUE(legacy.AtEnd());
}

TEST(ClipTemplate, SearchAndTimeMapping) {
  CPointer<CRTSClipControl> c(new CRTSClipControl);
  for (QVTime t : {0, 1000, 2000}) c->Keys.push_back(Clip(t, -1));
  struct Case {
    QVTime t;
    std::uint32_t hint;
    std::int32_t mode;
    std::uint32_t current, next;
    QVTime remaining;
  };
  const Case cases[] = {
      {1500, 0, 4, 1, 2, 500}, {1000, 0, 3, 1, 1, 0}, {2500, 0, 2, 2, 2, 0},    {-10, 0, 1, 0, 0, 0},
      {1000, 2, 3, 1, 1, 1000}, {500, 2, 5, 0, 1, 500}, {1500, 9, 4, 1, 2, 500},
  };
  for (const Case& k : cases) {
    std::uint32_t cur = 77, next = 77;
    QVTime rem = -1;
    EXPECT_EQ(c->FindClipKeyAtTime(k.t, k.hint, cur, next, rem), k.mode) << k.t;
    EXPECT_EQ(cur, k.current) << k.t;
    EXPECT_EQ(next, k.next) << k.t;
    EXPECT_EQ(rem, k.remaining) << k.t;
  }

  // A pass of 1000 ticks.
  CClipKey k = Clip(0, -1);
  k.Length = 1000;
  k.LoopCount = 2.5f;
  EXPECT_EQ(c->ToSourceTime(400, k), 400);
  EXPECT_EQ(c->ToSourceTime(1400, k), 400);
  EXPECT_EQ(c->ToSourceTime(1000, k), 1000);  // the end of a pass shows its last frame
  EXPECT_EQ(c->ToSourceTime(9000, k), 500);   // held at the end of 2.5 passes
  k.LoopCount = 2.0f;
  EXPECT_EQ(c->ToSourceTime(9000, k), 1000);
  k.Reverse = true;
  EXPECT_EQ(c->ToSourceTime(0, k), 1000);
  EXPECT_EQ(c->ToSourceTime(300, k), 700);
  EXPECT_EQ(c->ToSourceTime(9000, k), 0);
  k.Reverse = false;
  k.Frequency = 2.0f;
  EXPECT_EQ(c->ToSourceTime(300, k), 600);
  k.Length = 0;
  EXPECT_EQ(c->ToSourceTime(300, k), 0);
}

struct TwoClips {
  CPointer<CNode> node;
  CPointer<CRTSClipControl> clip;
  CPointer<CKeyframeControl> a, b;
};

// Clip 0 plays a ramp from 0 to 6 over 6000 ticks; clip 1, at 6000, holds
// 100, fading in over 1200 ticks.
TwoClips MakeTwoClips() {
  TwoClips t;
  t.node = scene_test::MakeNode(u"Hips");
  t.clip = new CRTSClipControl;
  t.node->AddControl(t.clip.Get());
  t.a = Ramp(0, 6, 6000);
  t.b = Ramp(100, 100, 6000);
  EXPECT_EQ(t.clip->AddClip(t.a.Get(), false), QV_OK);
  EXPECT_EQ(t.clip->AddClip(t.b.Get(), true), QV_OK);
  EXPECT_EQ(t.clip->SetClipKey(Clip(0, 0)), QV_OK);
  EXPECT_EQ(t.clip->SetClipKey(Clip(6000, 1)), QV_OK);
  return t;
}

TEST(RTSClipControl, CrossFadeBetweenTwoClips) {
  TwoClips t = MakeTwoClips();
  EXPECT_EQ(t.a->GetControlledObject(), t.node.Get());
  struct Case {
    QVTime time;
    float x;
  };
  // Weight 0 at 4800 and 0.5 at 5400 (linear), the second clip alone from 6000.
  const Case cases[] = {{0, 0.0f},     {3000, 3.0f},   {4799, 4.799f}, {4800, 4.8f},
                        {5400, 52.7f}, {5700, 76.425f}, {6000, 100.0f}, {9000, 100.0f}};
  for (const Case& c : cases) {
    ASSERT_EQ(t.node->UpdateWorld(c.time, 0, 0.0f, false, WU_NO_DATA_PASS), QV_OK);
    EXPECT_NEAR(t.node->Local.Translate.x, c.x, 1e-3) << c.time;
  }
  ASSERT_EQ(t.clip->EvaluateRts(5400), QV_OK);
  EXPECT_EQ(t.clip->TransitionLength, 1200);
  EXPECT_EQ(t.clip->TransitionRemaining, 600);
  EXPECT_EQ(t.clip->NextSourceTime, 0);
  // The clip timeline ends with the second clip.
  EXPECT_EQ(t.clip->GetLastKeyTime(), 12000);
}

TEST(RTSClipControl, LoopingClip) {
  TwoClips t = MakeTwoClips();
  CClipKey k = Clip(0, 0);
  k.LoopCount = 3.0f;
  k.Length = 3000;
  ASSERT_EQ(t.clip->SetClipKey(k), QV_OK);
  ASSERT_EQ(t.clip->RemoveLayer(t.b.Get()), QV_OK);
  ASSERT_EQ(t.clip->Keys.size(), 1u);
  for (auto [time, x] : {std::pair<QVTime, float>{1500, 1.5f}, {4500, 1.5f}, {7500, 1.5f}, {9000, 3.0f}, {20000, 3.0f}}) {
    ASSERT_EQ(t.clip->EvaluateRts(time), QV_OK);
    EXPECT_NEAR(t.clip->Local.Translate.x, x, 1e-4) << time;
  }
  EXPECT_EQ(t.clip->GetLastKeyTime(), 9000);
  k.LoopCount = 0.0f;
  t.clip->SetClipKey(k);
  EXPECT_EQ(t.clip->GetLastKeyTime(), kUnboundedTime);
}

TEST(RTSClipControl, RemovingASourceRenumbersTheKeys) {
  CPointer<CNode> node = scene_test::MakeNode(u"N");
  CPointer<CRTSClipControl> c(new CRTSClipControl);
  node->AddControl(c.Get());
  CPointer<CKeyframeControl> s[3] = {Ramp(0, 1, 100), Ramp(0, 1, 100), Ramp(0, 1, 100)};
  for (auto& x : s) ASSERT_EQ(c->AddClip(x.Get(), false), QV_OK);
  const std::int32_t ids[] = {0, 1, 2, 1};
  for (int i = 0; i < 4; ++i) c->SetClipKey(Clip(i * 1000, ids[i]));
  ASSERT_EQ(c->RemoveLayer(s[1].Get()), QV_OK);
  ASSERT_EQ(c->Keys.size(), 2u);
  EXPECT_EQ(c->Keys[0].ClipID, 0);
  EXPECT_EQ(c->Keys[1].ClipID, 1);
  EXPECT_EQ(c->Keys[1].Time, 2000);
  EXPECT_EQ(c->ControlStatic.size(), 2u);
  EXPECT_EQ(s[1]->GetControlledObject(), nullptr);
  EXPECT_EQ(c->RemoveLayer(s[1].Get()), QV_E_INVALID_ARG);
  // A source bound to another object is refused.
  CPointer<CNode> other = scene_test::MakeNode(u"O");
  CPointer<CKeyframeControl> bound = Ramp(0, 1, 100);
  other->AddControl(bound.Get());
  EXPECT_EQ(c->AddClip(bound.Get(), false), QV_E_INVALID_ARG);
  EXPECT_EQ(c->SetLayerAt(5, s[1].Get()), QV_E_INVALID_ARG);
}

TEST(RTSClipControl, CopyMovesTheSources) {
  TwoClips t = MakeTwoClips();
  CPointer<CRTSClipControl> to(new CRTSClipControl);
  CPointer<CKeyframeControl> old = Ramp(0, 1, 10);
  ASSERT_EQ(to->AddClip(old.Get(), false), QV_OK);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(t.clip->CopyTo(to.Get(), displaced), QV_OK);
  EXPECT_EQ(t.clip->Layers.size(), 0u);
  ASSERT_EQ(to->Layers.size(), 2u);
  EXPECT_EQ(to->Layers[0].Get(), t.a.Get());
  EXPECT_EQ(to->Keys.size(), 2u);
  EXPECT_EQ(t.clip->Keys.size(), 2u);  // keys are copied, not moved
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  // The parent lists follow: the moved sources name their new owner only,
  // the displaced one no owner, so the old owner can go away safely.
  EXPECT_EQ(t.a->GetParentObjects(), (std::vector<CControl*>{to.Get()}));
  EXPECT_TRUE(old->GetParentObjects().empty());
  t.node->RemoveControl(t.clip.Get());
  t.clip.Reset();
  ASSERT_EQ(to->RemoveLayer(t.b.Get()), QV_OK);
  EXPECT_EQ(to->Keys.size(), 1u);
  EXPECT_TRUE(t.b->GetParentObjects().empty());
  TwoClips u = MakeTwoClips();
  t.clip = u.clip;
  CPointer<CKeyframeControl> plain(new CKeyframeControl);
  EXPECT_EQ(t.clip->CopyTo(plain.Get(), displaced), QV_E_BAD_DATA);
}

TEST(RTSClipControl, KeysNamingNoSourceAreRefused) {
  CPointer<CNode> node = scene_test::MakeNode(u"N");
  CPointer<CRTSClipControl> c(new CRTSClipControl);
  node->AddControl(c.Get());
  c->SetClipKey(Clip(0, 5));
  EXPECT_EQ(c->EvaluateRts(100), QV_E_BAD_DATA);
  EXPECT_FALSE(c->IsChangingAt(100));
  c->Keys[0].ClipID = -1;
  EXPECT_EQ(c->EvaluateRts(100), QV_E_BAD_DATA);
  EXPECT_EQ(c->GetPriorityAt(100), c->Priority);
  EXPECT_EQ(c->GetLastKeyTime(), 0);  // a pass of no source has no length
}

TEST(RTSClipControl, SaveLoadSaveKeepsTheBytes) {
  scene_test::Creators();
  RegisterControlClasses();
  TwoClips t = MakeTwoClips();
  t.clip->UpdateType = SINGLE_FRAME_TO_KEY;
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  root->AttachChild(t.node.Get());
  const scene_test::Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(30000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* r = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(r, nullptr);
  auto* node = ObjectCast<CNode>(r->GetChild(0));
  ASSERT_NE(node, nullptr);
  auto* clip = ObjectCast<CRTSClipControl>(node->GetControl());
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(clip->Layers.size(), 2u);
  ASSERT_NE(clip->Layers[1].Get(), nullptr);
  EXPECT_EQ(clip->Keys.size(), 2u);
  EXPECT_EQ(clip->ControlStatic, (std::vector<bool>{false, true}));
  EXPECT_EQ(clip->UpdateType, SINGLE_FRAME_TO_KEY);
  const scene_test::Bytes second = scene_test::SaveRoot(r);
  EXPECT_EQ(second.size(), first.size());
  CStream again;
  ResetUniqueIDs(30000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

TEST(ClipTemplate, MoreMappingCases) {
  CPointer<CRTSClipControl> c(new CRTSClipControl);
  CClipKey k = Clip(0, -1);
  k.Length = 6000;
  k.LoopCount = 2.0f;
  const std::pair<QVTime, QVTime> forward[] = {{3000, 3000}, {6000, 6000}, {9000, 3000}, {12000, 6000}, {20000, 6000}};
  for (auto [local, source] : forward) EXPECT_EQ(c->ToSourceTime(local, k), source) << local;
  k.Reverse = true;
  const std::pair<QVTime, QVTime> reversed[] = {{0, 6000}, {1500, 4500}, {6000, 0}, {13000, 0}};
  for (auto [local, source] : reversed) EXPECT_EQ(c->ToSourceTime(local, k), source) << local;
  k.Reverse = false;
  k.LoopCount = 1.5f;
  EXPECT_EQ(c->ToSourceTime(50000, k), 3000);
  k.LoopCount = 1.0f;
  k.Frequency = 2.0f;
  EXPECT_EQ(c->ToSourceTime(1000, k), 2000);

  // The source's own length: last key 3000 at frequency 2.
  CPointer<CKeyframeControl> s = Ramp(0, 1, 3000);
  s->Frequency = 2.0f;
  ASSERT_EQ(c->AddClip(s.Get(), false), QV_OK);
  CClipKey own = Clip(0, 0);
  EXPECT_EQ(c->GetClipLength(own, nullptr), 1500);

  for (QVTime t : {0, 10, 20}) c->Keys.push_back(Clip(t, 0));
  std::uint32_t cur = 0, next = 0;
  QVTime rem = 0;
  EXPECT_EQ(c->FindClipKeyAtTime(10, 2, cur, next, rem), CS_ON_KEY);
  EXPECT_EQ(cur, 1u);
  EXPECT_EQ(next, 1u);
  EXPECT_EQ(rem, 10);
}

TEST(RTSClipControl, ShortGapsAndSingleFrameClips) {
  TwoClips t = MakeTwoClips();
  // Clips 1000 apart: the fade takes the whole gap.
  t.clip->Keys[1].Time = 1000;
  ASSERT_EQ(t.clip->EvaluateRts(500), QV_OK);
  EXPECT_EQ(t.clip->TransitionLength, 1000);
  EXPECT_NEAR(t.clip->Local.Translate.x, 0.5f + (100 - 0.5f) * 0.5f, 1e-3);

  // A single-frame clip at 10000 after a clip that ends at 6000.
  t.clip->Keys[1].Time = 10000;
  t.clip->Keys[1].Length = 0;
  t.clip->UpdateType = SINGLE_FRAME_TO_KEY;
  ASSERT_EQ(t.clip->EvaluateRts(8000), QV_OK);
  EXPECT_EQ(t.clip->TransitionLength, 4000);
  EXPECT_NEAR(t.clip->Local.Translate.x, 6.0f + (100 - 6.0f) * 0.5f, 1e-3);
}

TEST(ClipTemplate, MergeDuplicateSources) {
  CPointer<CRTSClipControl> c(new CRTSClipControl);
  CPointer<CKeyframeControl> a = Ramp(0, 1, 100), b = Ramp(0, 1, 100);
  c->Layers = {CPointer<CControl>(a.Get()), CPointer<CControl>(b.Get()), CPointer<CControl>(a.Get()),
               CPointer<CControl>(b.Get())};
  c->ControlStatic = {false, true, false, true};
  for (int i = 0; i < 4; ++i) c->Keys.push_back(Clip(i * 100, i));
  c->MergeDuplicateClips();
  ASSERT_EQ(c->Layers.size(), 2u);
  EXPECT_EQ(c->Layers[0].Get(), a.Get());
  EXPECT_EQ(c->Layers[1].Get(), b.Get());
  const std::int32_t want[] = {0, 1, 0, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c->Keys[i].ClipID, want[i]);
  EXPECT_EQ(c->ControlStatic, (std::vector<bool>{false, true}));
  c->Layers.clear();
}

}  // namespace
