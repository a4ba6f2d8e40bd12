// The motion clip control: motion clip keys and their older versions, the
// bisection key search, the blend windows between clips, looping motions
// that carry the root forward, single-clip and hold modes, persistence and
// keys that name no source.
#include <gtest/gtest.h>

#include "../scene/SceneFixtures.h"
#include "ControlTestSupport.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using namespace control_test;

namespace {

CTransform<float> At(float x, float z = 0.0f) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(x, 0, z);
  return t;
}

// The first key always has z 0, so x and z both run evenly over the length: Ramp(0, 10, 1000, 4)
// is at x 5, z 2 after 500 ticks.
CPointer<CKeyframeControl> Ramp(float from, float to, QVTime length, float z = 0.0f) {
  CPointer<CKeyframeControl> k(new CKeyframeControl);
  k->AddRtsKeyAt(0, At(from));
  k->AddRtsKeyAt(length, At(to, z));
  return k;
}

// With length -1 the clip takes its length from the source it names. Tests without sources pass a
// length of their own and can then use clip id -1.
CMotionClipKey Motion(QVTime time, std::int32_t id, QVTime length = -1) {
  CMotionClipKey k;
  k.Time = time;
  k.ClipID = id;
  k.Length = length;
  return k;
}

TEST(MotionClipKey, SaveLoadAndOlderVersions) {
  CMotionClipKey k = Motion(600, 2, 900);
  k.LoopCount = 2.5f;
  k.Attribute = 3;
  k.ForwardOffsetWeight0 = 200;
  k.BackwardOffsetWeight1 = -40;
  k.eBackwardTransition = TT_EASE_IN;
  k.kStartOffset = 30;
  MemStream out(kStreamWriteVersion);
  ASSERT_EQ(k.Save(out.Stream), QV_OK);
  EXPECT_EQ(out.Written().size(), 85u);
  // The announced size must equal the number of bytes written, so a new stored field has to be
  // counted in both places.
  EXPECT_EQ(k.GetDiskSize(), 85u);
  MemStream in(kStreamWriteVersion, out.Written());
  CMotionClipKey back;
  ASSERT_EQ(back.Load(in.Stream), QV_OK);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(back.Time, 600);
  EXPECT_EQ(back.ClipID, 2);
  EXPECT_EQ(back.LoopCount, 2.5f);
  EXPECT_EQ(back.Attribute, 3u);
  EXPECT_EQ(back.ForwardOffsetWeight0, 200);
  EXPECT_EQ(back.BackwardOffsetWeight1, -40);
  EXPECT_EQ(back.eBackwardTransition, TT_EASE_IN);
  EXPECT_EQ(back.kStartOffset, 30);

  // Version 1.01: attribute bytes (1, 0) give bit value 2; no transition
  // fields and no start offset; windows kept inside the clip.
  B old;
  // The first two integers are the key's version, 1 and 1 here. The clip lasts 600 ticks: a length
  // of 300, looped 2 times at frequency 1. That figure is the limit for the windows below.
  old.U32(1).U32(1).U32(1).U32(1).I32(100).I32(0).F32(2.0f).F32(1.0f).U8(0).I32(TT_LINEAR).F32(50.0f).I32(300);
  // The window values are corrected on loading: -10 is raised to 0, 50 is then cut to that outer
  // edge of 0, -700 is raised to -600, and 20 stays.
  old.U8(1).U8(0).I32(-10).I32(50).I32(-700).I32(20);
  MemStream older(kStreamWriteVersion, old.v);
  CMotionClipKey o;
  ASSERT_EQ(o.Load(older.Stream), QV_OK);
  EXPECT_TRUE(older.AtEnd());
  EXPECT_EQ(o.Attribute, 2u);
  EXPECT_EQ(o.ForwardOffsetWeight0, 0);
  EXPECT_EQ(o.ForwardOffsetWeight1, 0);       // at most the outer edge
  EXPECT_EQ(o.BackwardOffsetWeight1, -600);   // at least minus the 600-tick clip
  EXPECT_EQ(o.BackwardOffsetWeight0, 20);
  EXPECT_EQ(o.eForwardTransition, TT_LINEAR);

  // Version 1.00 stores a whole loop count; 1.06 is newer than the class.
  B first;
  // The loop count is an integer in this version, so it is written with U32 and must come back as
  // 4.0, not as the float with the same bits.
  first.U32(1).U32(0).U32(1).U32(1).I32(0).I32(0).U32(4).F32(1.0f).U8(0).I32(0).F32(50.0f).I32(0);
  first.U8(0).U8(1).I32(0).I32(0).I32(0).I32(0);
  MemStream v100(kStreamWriteVersion, first.v);
  CMotionClipKey z;
  ASSERT_EQ(z.Load(v100.Stream), QV_OK);
  EXPECT_EQ(z.LoopCount, 4.0f);
  // The bytes are (0, 1) this time: the second byte stands for bit value 1, the first for bit
  // value 2.
  EXPECT_EQ(z.Attribute, 1u);
  B newer;
  // Nothing follows the version, so the load has to refuse on these two numbers alone.
  newer.U32(1).U32(6);
  MemStream v106(kStreamWriteVersion, newer.v);
  EXPECT_EQ(CMotionClipKey().Load(v106.Stream), QV_E_TOO_NEW);
}

TEST(MotionClipControl, BisectionSearch) {
  std::vector<CMotionClipKey> keys;
  for (QVTime t : {0, 100, 200, 300, 400}) keys.push_back(Motion(t, 0));
  // `cached` is the key index where the search starts, and it decides the direction. From key 0,
  // time 250 is found forward and the upper key 3 is remembered; from key 4, time 50 is found
  // backward and the lower key 0 is remembered. `f` is the fraction between the two keys, as in
  // (250 - 200) / 100 = 0.5. The 9 is beyond the five keys and must still give a valid result.
  struct Case {
    QVTime a;
    std::uint32_t cached;
    std::int32_t code;
    std::uint32_t lo, hi, cachedAfter;
    float f;
  };
  const Case cases[] = {
      {-5, 3, KS_BEFORE_FIRST, 0, 0, 0, 0.0f}, {450, 0, KS_AFTER_LAST, 4, 4, 4, 0.0f},
      {200, 2, KS_ON_KEY, 2, 2, 2, 0.0f},      {250, 0, KS_FORWARD, 2, 3, 3, 0.5f},
      {300, 0, KS_ON_KEY, 3, 3, 3, 0.0f},      {50, 4, KS_BACKWARD, 0, 1, 0, 0.5f},
      {100, 4, KS_ON_KEY, 1, 1, 1, 0.0f},      {375, 9, KS_FORWARD, 3, 4, 4, 0.75f},
      {400, 1, KS_ON_KEY, 4, 4, 4, 0.0f},
  };
  for (const Case& c : cases) {
    // Values that no case expects, so an output the search leaves unwritten is noticed.
    std::uint32_t cached = c.cached, lo = 77, hi = 77;
    float f = -1.0f;
    EXPECT_EQ(BisectKeyIndexAtTime(c.a, keys, cached, f, lo, hi), c.code) << c.a;
    EXPECT_EQ(lo, c.lo) << c.a;
    EXPECT_EQ(hi, c.hi) << c.a;
    EXPECT_EQ(cached, c.cachedAfter) << c.a;
    EXPECT_FLOAT_EQ(f, c.f) << c.a;
  }
  // Without keys the two indices are set to 0, but the fraction and the cached index keep what the
  // caller had in them.
  std::uint32_t cached = 5, lo = 1, hi = 1;
  float f = 0.25f;
  EXPECT_EQ(BisectKeyIndexAtTime(0, {}, cached, f, lo, hi), KS_NO_KEYS);
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(cached, 5u);
}

TEST(MotionClipControl, BlendWindows) {
  CPointer<CMotionClipControl> c(new CMotionClipControl);
  std::uint32_t p = 9, q = 9;
  float w = 0.0f;
  EXPECT_EQ(c->FindClipBlend(0, p, q, w), CB_NO_KEYS);
  // Two 1000-tick clips without windows at 0 and 1000.
  c->SetMotionClipKey(Motion(0, -1, 1000));
  // No source is attached in this test: window lookup works from the keys alone, here from their
  // explicit lengths.
  c->SetMotionClipKey(Motion(1000, -1, 1000));
  EXPECT_EQ(c->GetClipDuration(0), 1000);
  EXPECT_EQ(c->FindClipBlend(500, p, q, w), CB_SINGLE);
  EXPECT_EQ(p, 0u);
  EXPECT_EQ(q, 0u);
  EXPECT_EQ(w, 1.0f);
  EXPECT_EQ(c->FindClipBlend(1500, p, q, w), CB_FADE_IN);  // clip 1 with itself: unblended
  EXPECT_EQ(p, 1u);
  EXPECT_EQ(q, 1u);
  EXPECT_EQ(c->FindClipBlend(-1, p, q, w), CB_BEFORE_FIRST);
  // Clip 1 ends at 2000. Past that the last clip is still reported, so a caller can hold its end.
  EXPECT_EQ(c->FindClipBlend(2500, p, q, w), CB_AFTER_LAST);
  EXPECT_EQ(p, 1u);

  // A forward window of 200 ticks on clip 1: clip 0 fades into it from 800.
  c->Keys[1].ForwardOffsetWeight0 = 200;
  // Forward offsets count back from the clip's start: 1000 - 200 opens the window and 1000 - 0
  // closes it. A linear transition makes the weight the plain fraction of the window.
  c->Keys[1].eForwardTransition = TT_LINEAR;
  EXPECT_EQ(c->GetClipFadeInStart(1), 800);
  EXPECT_EQ(c->GetClipFadeInEnd(1), 1000);
  struct Case {
    QVTime a;
    std::int32_t mode;
    std::uint32_t p, q;
    float w;
  };
  // `w` is the share of the incoming clip q: at 950 it is (950 - 800) / 200 = 0.75. The window
  // includes its first tick, so 800 already counts as fading, with weight 0.
  const Case cases[] = {{700, CB_SINGLE, 0, 0, 1.0f},
                        {800, CB_FADE_OUT, 0, 1, 0.0f},
                        {900, CB_FADE_OUT, 0, 1, 0.5f},
                        {950, CB_FADE_OUT, 0, 1, 0.75f}};
  for (const Case& k : cases) {
    EXPECT_EQ(c->FindClipBlend(k.a, p, q, w), k.mode) << k.a;
    EXPECT_EQ(p, k.p) << k.a;
    EXPECT_EQ(q, k.q) << k.a;
    EXPECT_NEAR(w, k.w, 1e-6) << k.a;
  }

  // A backward window on clip 0 (fade out over its last 200 ticks toward a
  // later clip without a forward window).
  c->Keys[1].ForwardOffsetWeight0 = 0;
  // Clip 0 now ends at 1000 and clip 1 starts only at 1400, which leaves room for clip 0's window
  // to reach beyond its own end.
  c->Keys[1].Time = 1400;
  c->Keys[0].BackwardOffsetWeight0 = 300;
  c->Keys[0].BackwardOffsetWeight1 = -200;
  // Backward offsets are added to the clip's end at 1000: 300 gives 1300 as the outer edge, -200
  // gives 800 as the inner one.
  EXPECT_EQ(c->GetClipFadeOutEnd(0), 1300);
  EXPECT_EQ(c->GetClipFadeOutStart(0), 800);
  EXPECT_EQ(c->FindClipBlend(700, p, q, w), CB_SINGLE);
  EXPECT_EQ(q, 0u);
  EXPECT_EQ(c->FindClipBlend(1050, p, q, w), CB_FADE_OUT);
  EXPECT_EQ(p, 0u);
  EXPECT_EQ(q, 1u);
  // 1050 is 250 ticks into a window of 500. Clip 1 is the partner although its own start at 1400
  // has not come.
  EXPECT_NEAR(w, 0.5f, 1e-6);
}

// The source is kept beside the control so that a test can edit its keys or name it when removing
// its layer.
struct Walk {
  CPointer<CNode> node;
  CPointer<CMotionClipControl> clip;
  CPointer<CKeyframeControl> source;
};

// A pass of 1000 ticks that moves the root by (10, 0, z), looping 3 times.
Walk MakeWalk(std::uint32_t attribute, float z = 0.0f) {
  Walk w;
  w.node = scene_test::MakeNode(u"Hips");
  w.clip = new CMotionClipControl;
  w.node->AddControl(w.clip.Get());
  w.source = Ramp(0, 10, 1000, z);
  // The first clip added gets index 0, which is the ClipID of the key below.
  EXPECT_EQ(w.clip->AddClip(w.source.Get(), false), QV_OK);
  CMotionClipKey k = Motion(0, 0);
  // Three passes of 1000 ticks, so the clip ends at 3000.
  k.LoopCount = 3.0f;
  k.Attribute = attribute;
  EXPECT_EQ(w.clip->SetMotionClipKey(k), QV_OK);
  return w;
}

// Bit 1 of the attribute adds the source's move once for each finished pass: at 2500 two passes
// are done and the third is half through, so x is 2 * 10 + 5 = 25. Bit 2 leaves z out of that:
// with a z move of 4 the result is 2 instead of 2 * 4 + 2 = 10.
TEST(MotionClipControl, LoopingWalkCarriesTheRoot) {
  struct Case {
    std::uint32_t attribute;
    float z;
    QVTime t;
    float x, zOut;
  };
  const Case cases[] = {
      {1, 0.0f, 500, 5.0f, 0.0f},   {1, 0.0f, 1500, 15.0f, 0.0f}, {1, 0.0f, 2500, 25.0f, 0.0f},
      {1, 0.0f, 2000, 20.0f, 0.0f},  // the end of the second pass plus one move
      {1, 0.0f, 9000, 30.0f, 0.0f},  // held at the end of the last pass
      {0, 0.0f, 2500, 5.0f, 0.0f},   // without the carry the pass repeats
      {3, 4.0f, 2500, 25.0f, 2.0f},  // the third component is not carried
      {1, 4.0f, 2500, 25.0f, 10.0f},
  };
  for (const Case& c : cases) {
    // A new walk for each case, because the control keeps the per-pass move between evaluations.
    Walk w = MakeWalk(c.attribute, c.z);
    ASSERT_EQ(w.clip->EvaluateRts(c.t), QV_OK);
    EXPECT_NEAR(w.clip->Local.Translate.x, c.x, 1e-3) << c.t << " " << c.attribute;
    EXPECT_NEAR(w.clip->Local.Translate.z, c.zOut, 1e-3) << c.t << " " << c.attribute;
    // The node has no parent, so world and local position must agree.
    EXPECT_NEAR(w.clip->WorldMatrix.GetTranslation().x, c.x, 1e-3) << c.t;
  }
  // Damaged timing: a zero frequency divides nothing, a huge loop count
  // saturates instead of overflowing.
  for (auto [frequency, loops] : {std::pair<float, float>{0.0f, 3.0f}, {1.0f, 3e9f}, {1e-30f, 2.0f}}) {
    // The values are put straight into the key after it was set, so the evaluation itself has to
    // cope with them. 1000 ticks times 3e9 loops is far beyond 32 bits, and dividing by 1e-30 is
    // as well.
    Walk odd = MakeWalk(1);
    odd.clip->Keys[0].Frequency = frequency;
    odd.clip->Keys[0].LoopCount = loops;
    EXPECT_EQ(odd.clip->EvaluateRts(2500), QV_OK) << frequency << " " << loops;
    std::uint32_t p = 0, q = 0;
    float w = 0.0f;
    odd.clip->FindClipBlend(2500, p, q, w);
    EXPECT_EQ(p, 0u);
    odd.clip->GetLastKeyTime();
  }
  // Reversed play walks the other way.
  Walk back = MakeWalk(1);
  back.clip->Keys[0].Reverse = true;
  ASSERT_EQ(back.clip->EvaluateRts(2500), QV_OK);
  // Halfway through a reversed pass the source is at 5, and each of the two finished passes moved
  // x by -10.
  EXPECT_NEAR(back.clip->Local.Translate.x, 5.0f - 20.0f, 1e-3);

  // Editing the control recomputes the per-pass move.
  Walk w = MakeWalk(1);
  // Evaluated once before the edit so that the old move of 10 is already stored; otherwise a stale
  // value could not show.
  ASSERT_EQ(w.clip->EvaluateRts(1500), QV_OK);
  w.source->SetKeyAt(1000, At(20), TT_LINEAR, 50.0f);
  // The edit is made on the source, so the control has to be told. At 1500 the new move gives 20 +
  // 10 = 30, while the old one would give 10 + 10 = 20.
  w.clip->SetModified(true);
  ASSERT_EQ(w.clip->EvaluateRts(1500), QV_OK);
  EXPECT_NEAR(w.clip->Local.Translate.x, 30.0f, 1e-3);
}

TEST(MotionClipControl, CrossFadeSingleClipAndHold) {
  CPointer<CNode> node = scene_test::MakeNode(u"Hips");
  node->Basis = At(-7);  // what the control captures while it holds the object
  CPointer<CMotionClipControl> c(new CMotionClipControl);
  node->AddControl(c.Get());
  // The second source stands still at 100, so a blended result doesn't depend on how far into that
  // clip the time falls.
  CPointer<CKeyframeControl> a = Ramp(0, 10, 1000), b = Ramp(100, 100, 1000);
  ASSERT_EQ(c->AddClip(a.Get(), false), QV_OK);
  ASSERT_EQ(c->AddClip(b.Get(), true), QV_OK);
  c->SetMotionClipKey(Motion(0, 0));
  CMotionClipKey k = Motion(1000, 1);
  k.ForwardOffsetWeight0 = 200;
  c->SetMotionClipKey(k);
  ASSERT_EQ(c->EvaluateRts(500), QV_OK);
  EXPECT_NEAR(c->Local.Translate.x, 5.0f, 1e-4);
  ASSERT_EQ(c->EvaluateRts(900), QV_OK);  // halfway through the window: 9 and 100
  // At 900 the window from 800 to 1000 is half over: (9 + 100) / 2 = 54.5.
  EXPECT_NEAR(c->Local.Translate.x, 54.5f, 1e-3);
  ASSERT_EQ(c->EvaluateRts(1500), QV_OK);
  EXPECT_NEAR(c->Local.Translate.x, 100.0f, 1e-4);
  EXPECT_EQ(c->GetLastKeyTime(), 2000);

  c->SetSingleClip(0);
  ASSERT_EQ(c->EvaluateRts(1500), QV_OK);
  EXPECT_NEAR(c->Local.Translate.x, 10.0f, 1e-4);  // clip 0 alone, held at its end
  // Two clips have the indices 0 and 1. The bad index is reported by the evaluation, not by the
  // setter.
  c->SetSingleClip(2);
  EXPECT_EQ(c->EvaluateRts(1500), QV_E_RANGE);
  c->ClearSingleClip();
  c->HoldObjectTransform = true;
  // Holding overrides the keys: clip 0 would give 5 at this time, as it did above.
  ASSERT_EQ(c->EvaluateRts(500), QV_OK);
  EXPECT_NEAR(c->Local.Translate.x, -7.0f, 1e-4);
  c->HoldObjectTransform = false;

  // Keys that name no source are refused.
  c->Keys[0].ClipID = 5;
  // Evaluated at 500 because key 0 is the one in force there. An id past the clips, a negative id
  // and a valid id whose layer is empty all end in the same error.
  EXPECT_EQ(c->EvaluateRts(500), QV_E_BAD_DATA);
  c->Keys[0].ClipID = -1;
  EXPECT_EQ(c->EvaluateRts(500), QV_E_BAD_DATA);
  c->Keys[0].ClipID = 0;
  c->Layers[0].Reset();
  EXPECT_EQ(c->EvaluateRts(500), QV_E_BAD_DATA);
}

TEST(MotionClipControl, CopyCloneAndRemove) {
  Walk w = MakeWalk(1);
  CPointer<CKeyframeControl> second = Ramp(0, 1, 100);
  // The flag given here becomes this clip's entry in ControlStatic, checked after the copy.
  ASSERT_EQ(w.clip->AddClip(second.Get(), true), QV_OK);
  w.clip->SetMotionClipKey(Motion(5000, 1));
  w.clip->UseSingleClip = true;
  CPointer<CBase> out;
  // Cloned before CopyTo empties the layers, so an empty list in the clone shows that Clone leaves
  // them out. The keys are kept, while single-clip mode is switched off.
  ASSERT_EQ(w.clip->Clone(out), QV_OK);
  auto* copy = ObjectCast<CMotionClipControl>(out.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Keys.size(), 2u);
  EXPECT_TRUE(copy->Layers.empty());
  EXPECT_FALSE(copy->UseSingleClip);

  CPointer<CMotionClipControl> to(new CMotionClipControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(w.clip->CopyTo(to.Get(), displaced), QV_OK);
  ASSERT_EQ(to->Layers.size(), 2u);
  // CopyTo hands the layers over instead of sharing them, so the old control is left without
  // sources.
  EXPECT_TRUE(w.clip->Layers.empty());
  EXPECT_EQ(to->ControlStatic, (std::vector<bool>{false, true}));
  // Removing a layer also removes the keys that name it and shifts the higher ids down: the key at
  // 5000 named clip 1 and now names clip 0.
  ASSERT_EQ(to->RemoveLayer(w.source.Get()), QV_OK);
  ASSERT_EQ(to->Keys.size(), 1u);
  EXPECT_EQ(to->Keys[0].ClipID, 0);
}

TEST(MotionClipControl, SaveLoadSaveKeepsTheBytes) {
  scene_test::Creators();
  RegisterControlClasses();
  Walk w = MakeWalk(3);
  w.clip->Keys[0].ForwardOffsetWeight0 = 120;
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  root->AttachChild(w.node.Get());
  const scene_test::Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(30000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* r = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(r, nullptr);
  auto* node = ObjectCast<CNode>(r->GetChild(0));
  ASSERT_NE(node, nullptr);
  auto* clip = ObjectCast<CMotionClipControl>(node->GetControl());
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(clip->Layers.size(), 1u);
  // The layer must have been resolved to a loaded source, or the evaluation below would fail.
  ASSERT_NE(clip->Layers[0].Get(), nullptr);
  ASSERT_EQ(clip->Keys.size(), 1u);
  EXPECT_EQ(clip->Keys[0].Attribute, 3u);
  EXPECT_EQ(clip->Keys[0].ForwardOffsetWeight0, 120);
  ASSERT_EQ(clip->EvaluateRts(2500), QV_OK);
  EXPECT_NEAR(clip->Local.Translate.x, 25.0f, 1e-3);
  const scene_test::Bytes second = scene_test::SaveRoot(r);
  // Only the sizes are compared with the first save, since the original objects had ids from
  // before the reset. Equal bytes are expected from the second save on.
  EXPECT_EQ(second.size(), first.size());
  CStream again;
  ResetUniqueIDs(30000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

}  // namespace

namespace {

TEST(MotionClipControl, ExtremeTimesDoNotOverflow) {
  const QVTime big = INT32_MAX, small = INT32_MIN;
  Walk w = MakeWalk(1);
  CMotionClipKey k = Motion(big, 0, big);
  k.ForwardOffsetWeight0 = small;
  // The key's time minus an offset of INT32_MIN doesn't fit in 32 bits, and signed overflow is
  // undefined in C++, so the window edges have to be limited, not just subtracted.
  k.ForwardOffsetWeight1 = big;
  k.BackwardOffsetWeight0 = big;
  k.BackwardOffsetWeight1 = small;
  k.LoopCount = 3e9f;
  w.clip->SetMotionClipKey(k);
  // Written directly into the key, which stays the first one because INT32_MIN is still the
  // earliest time.
  w.clip->Keys[0].Time = small;
  w.clip->Keys[0].BackwardOffsetWeight0 = big;
  for (QVTime time : {small, QVTime(0), big}) {
    // The result is left open at such times. What must hold is that both clip indices stay below
    // the two keys, since callers index with them.
    w.clip->EvaluateRts(time);
    std::uint32_t p = 0, q = 0;
    float weight = 0.0f;
    w.clip->FindClipBlend(time, p, q, weight);
    EXPECT_LT(p, 2u);
    EXPECT_LT(q, 2u);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    // Called for the arithmetic alone: each edge is worked out from the extreme offsets of both
    // keys.
    w.clip->GetClipFadeOutEnd(i);
    w.clip->GetClipFadeOutStart(i);
    w.clip->GetClipFadeInStart(i);
    w.clip->GetClipFadeInEnd(i);
  }
  w.clip->GetLastKeyTime();
}

}  // namespace
