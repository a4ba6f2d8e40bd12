// The keyframe transform control: key editing, evaluation and sticky
// state, a two-bone chain through the world update, persistence with
// save-load-save byte identity, hand-built older layouts and damaged input.
#include <gtest/gtest.h>

#include <cmath>

#include "../scene/SceneFixtures.h"
#include "ControlTestSupport.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/KeyframeControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using namespace control_test;

namespace {

constexpr float kPi = 3.14159265358979f;

CTransform<float> Moved(float x, float y, float z) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(x, y, z);
  return t;
}

CTransform<float> TurnedZ(float angle, float x = 0, float y = 0, float z = 0) {
  CTransform<float> t = Moved(x, y, z);
  t.Rotate = CQuaternion<float>(0, 0, std::sin(angle / 2), std::cos(angle / 2));
  return t;
}

std::vector<QVTime> Times(const CKeyframeControl& c) {
  std::vector<QVTime> out;
  for (const auto& k : c.GetRtsKeys()) out.push_back(k.Time);
  return out;
}

TEST(KeyframeControl, KeyEditing) {
  CPointer<CKeyframeControl> c(new CKeyframeControl);
  std::uint64_t index = 7;
  EXPECT_EQ(c->FindKey(100, index), QV_E_FAIL);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(c->RemoveAllKeys(), QV_NOTHING);
  EXPECT_EQ(c->MoveKey(0, 10), QV_NOTHING);

  // TT_NONE on a new time becomes linear with strength 50.
  CRtsKey k;
  k.Time = 20;
  k.TransitionType = TT_NONE;
  k.TransitionStrength = 3.0f;
  ASSERT_EQ(c->SetKey(k), QV_OK);
  EXPECT_EQ(c->GetRtsKeys()[0].TransitionType, TT_LINEAR);
  EXPECT_EQ(c->GetRtsKeys()[0].TransitionStrength, 50.0f);
  // On an existing time TT_NONE keeps the stored transition.
  ASSERT_EQ(c->SetKeyAt(20, Moved(1, 0, 0), TT_EASE_IN, 80.0f), QV_OK);
  ASSERT_EQ(c->SetKeyAt(20, Moved(2, 0, 0), TT_NONE, 1.0f), QV_OK);
  EXPECT_EQ(c->GetRtsKeys()[0].TransitionType, TT_EASE_IN);
  EXPECT_EQ(c->GetRtsKeys()[0].TransitionStrength, 80.0f);
  EXPECT_EQ(c->GetRtsKeys()[0].Value.Translate.x, 2.0f);

  for (QVTime t : {10, 15, 0, 30}) ASSERT_EQ(c->AddRtsKeyAt(t, Moved(float(t), 0, 0)), QV_OK);
  EXPECT_EQ(Times(*c), (std::vector<QVTime>{0, 10, 15, 20, 30}));
  EXPECT_EQ(c->FindKey(17, index), QV_E_FAIL);
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(c->FindKey(15, index), QV_OK);
  EXPECT_EQ(index, 2u);

  EXPECT_EQ(c->RemoveKeysInRange(10, 20, true), QV_OK);
  EXPECT_EQ(Times(*c), (std::vector<QVTime>{0, 10, 20, 30}));
  EXPECT_EQ(c->RemoveKeysInRange(11, 19, true), QV_NOTHING);
  EXPECT_EQ(c->RemoveKeysInRange(10, 20, false), QV_OK);
  EXPECT_EQ(Times(*c), (std::vector<QVTime>{0, 30}));

  // Moving onto another key's time replaces it.
  ASSERT_EQ(c->MoveKey(0, 30), QV_OK);
  EXPECT_EQ(Times(*c), (std::vector<QVTime>{30}));
  EXPECT_EQ(c->GetRtsKeys()[0].Value.Translate.x, 0.0f);

  // Index checks.
  QVTime t = 0;
  CTransform<float> v;
  EXPECT_EQ(c->GetKeyTime(1, t), QV_E_INVALID_ARG);
  EXPECT_EQ(c->GetKey(1, k), QV_E_INVALID_ARG);
  EXPECT_EQ(c->GetKeyTransform(1, v), QV_E_RANGE);
  EXPECT_EQ(c->SetKeyTransform(1, v), QV_E_RANGE);
  EXPECT_EQ(c->MoveKeyAt(1, 5), QV_E_RANGE);
  EXPECT_EQ(c->RemoveStickyKeyAt(0), QV_E_RANGE);

  // Copy to the buffer and paste at an offset.
  ASSERT_EQ(c->CopyKeyToBuffer(30, [](QVTime x) { return x - 30; }), QV_OK);
  EXPECT_EQ(c->CopyKeyToBuffer(30, nullptr), QV_E_INVALID_ARG);
  ASSERT_EQ(c->PasteKeyBuffer(100), QV_OK);
  EXPECT_EQ(Times(*c), (std::vector<QVTime>{30, 100}));
  EXPECT_EQ(c->GetKeyBuffer().size(), 1u);
  c->ClearKeyBuffer();
  EXPECT_TRUE(c->GetKeyBuffer().empty());

  // Frequency bake; Frequency 0 leaves the times.
  c->Frequency = 2.0f;
  ASSERT_EQ(c->BakeFrequency(), QV_OK);
  EXPECT_EQ(Times(*c), (std::vector<QVTime>{15, 50}));
  EXPECT_EQ(c->Frequency, 1.0f);
  c->Frequency = 0.0f;
  c->BakeFrequency();
  EXPECT_EQ(Times(*c), (std::vector<QVTime>{15, 50}));
}

TEST(KeyframeControl, InterpolationAndSticky) {
  CPointer<CKeyframeControl> c(new CKeyframeControl);
  CTransform<float> out;
  ASSERT_EQ(c->EvaluateAtLocalTime(10, out), QV_OK);
  EXPECT_EQ(out.Scale.x, 1.0f);

  c->AddRtsKeyAt(100, Moved(1, 0, 0));
  c->AddRtsKeyAt(200, Moved(3, 0, 0));
  ASSERT_EQ(c->EvaluateAtLocalTime(0, out), QV_OK);
  EXPECT_EQ(out.Translate.x, 1.0f);
  ASSERT_EQ(c->EvaluateAtLocalTime(500, out), QV_OK);
  EXPECT_EQ(out.Translate.x, 3.0f);
  ASSERT_EQ(c->EvaluateAtLocalTime(150, out), QV_OK);
  EXPECT_FLOAT_EQ(out.Translate.x, 2.0f);
  // The later key's easing shapes the segment: a step holds the first value.
  c->SetKeyTransitionType(200, TT_STEP);
  ASSERT_EQ(c->EvaluateAtLocalTime(199, out), QV_OK);
  EXPECT_EQ(out.Translate.x, 1.0f);

  // Sign +1 to -1: halfway the scale passes through zero.
  CPointer<CKeyframeControl> s(new CKeyframeControl);
  CTransform<float> neg = CTransform<float>::Identity();
  neg.Sign = -1.0f;
  s->AddRtsKeyAt(0, CTransform<float>::Identity());
  s->AddRtsKeyAt(100, neg);
  ASSERT_EQ(s->EvaluateAtLocalTime(50, out), QV_OK);
  EXPECT_EQ(out.Sign, 1.0f);
  EXPECT_EQ(out.Scale.x, 0.0f);

  // Sticky keys (0 on) (100 on) (200 off).
  s->SetStickyKey(0, true);
  s->SetStickyKey(200, false);
  s->SetStickyKey(100, true);
  struct Case {
    QVTime t;
    bool enable;
    QVTime start, end;
  };
  for (const Case& k : {Case{150, true, 100, 200}, Case{250, false, 200, kUnboundedTime}}) {
    ASSERT_EQ(s->EvaluateRts(k.t), QV_OK);
    EXPECT_EQ(s->StickyEnable, k.enable) << k.t;
    EXPECT_EQ(s->StickyStart, k.start) << k.t;
    EXPECT_EQ(s->StickyEnd, k.end) << k.t;
  }
  ASSERT_EQ(s->EvaluateRts(-10), QV_OK);
  EXPECT_FALSE(s->StickyEnable);

  // Frequency 2: keys and sticky keys are read at the same mapped time.
  CPointer<CKeyframeControl> f(new CKeyframeControl);
  f->AddRtsKeyAt(0, Moved(0, 0, 0));
  f->AddRtsKeyAt(100, Moved(100, 0, 0));
  f->Frequency = 2.0f;
  ASSERT_EQ(f->EvaluateRts(10), QV_OK);
  EXPECT_FLOAT_EQ(f->Local.Translate.x, 20.0f);
  f->Active = false;
  EXPECT_EQ(f->EvaluateRts(10), QV_NOTHING);
}

// Parent keys: 0 -> no turn at x 0; 3000 -> 90 degrees about z at x 3;
// 6000 -> 90 degrees at x 6. Child one unit along the parent's x, keys:
// no turn at 0 and 3000, 90 degrees at 6000. All linear.
struct Chain {
  CPointer<CNode> root, parent, child;
  CPointer<CKeyframeControl> pc, cc;
};

Chain MakeChain() {
  Chain c;
  c.root = scene_test::MakeNode(u"Root");
  c.parent = scene_test::MakeNode(u"UpperArm");
  c.child = scene_test::MakeNode(u"LowerArm");
  c.root->AttachChild(c.parent.Get());
  c.parent->AttachChild(c.child.Get());
  c.pc = new CKeyframeControl;
  c.cc = new CKeyframeControl;
  c.pc->AddRtsKeyAt(0, TurnedZ(0, 0));
  c.pc->AddRtsKeyAt(3000, TurnedZ(kPi / 2, 3));
  c.pc->AddRtsKeyAt(6000, TurnedZ(kPi / 2, 6));
  c.cc->AddRtsKeyAt(0, TurnedZ(0, 1));
  c.cc->AddRtsKeyAt(3000, TurnedZ(0, 1));
  c.cc->AddRtsKeyAt(6000, TurnedZ(kPi / 2, 1));
  c.parent->AddControl(c.pc.Get());
  c.child->AddControl(c.cc.Get());
  return c;
}

TEST(KeyframeControl, TwoBoneChainEveryFrame) {
  Chain c = MakeChain();
  for (QVTime t = 0; t <= 6000; t += 100) {  // one frame at 60 frames per second
    ASSERT_EQ(c.root->UpdateWorld(t, 0, 0.0f, false, WU_NO_DATA_PASS), QV_OK);
    const float phi = (kPi / 2) * std::min(t, 3000) / 3000.0f;
    const float theta = (kPi / 2) * std::max(0, t - 3000) / 3000.0f;
    const float x = t / 1000.0f;
    const CMatrix4<float>& P = c.parent->WorldMatrix;
    const CMatrix4<float>& M = c.child->WorldMatrix;
    // Parent: rotation phi, at (x, 0, 0).
    EXPECT_NEAR(P(0, 0), std::cos(phi), 1e-5) << t;
    EXPECT_NEAR(P(0, 1), std::sin(phi), 1e-5) << t;
    EXPECT_NEAR(P(1, 0), -std::sin(phi), 1e-5) << t;
    EXPECT_NEAR(P(3, 0), x, 1e-5) << t;
    // Child: rotation theta + phi, one unit along the parent's turned x axis.
    EXPECT_NEAR(M(0, 0), std::cos(theta + phi), 1e-5) << t;
    EXPECT_NEAR(M(0, 1), std::sin(theta + phi), 1e-5) << t;
    EXPECT_NEAR(M(2, 2), 1.0f, 1e-5) << t;
    EXPECT_NEAR(M(3, 0), x + std::cos(phi), 1e-5) << t;
    EXPECT_NEAR(M(3, 1), std::sin(phi), 1e-5) << t;
    EXPECT_NEAR(M(3, 2), 0.0f, 1e-5) << t;
  }
  // Spot values: at 1500 the parent has turned 45 degrees, at 4500 the
  // child has turned 45 degrees past it.
  c.root->UpdateWorld(1500, 0, 0.0f, false, WU_NO_DATA_PASS);
  EXPECT_NEAR(c.child->WorldMatrix(3, 0), 1.5f + 0.70710678f, 1e-5);
  EXPECT_NEAR(c.child->WorldMatrix(3, 1), 0.70710678f, 1e-5);
  c.root->UpdateWorld(4500, 0, 0.0f, false, WU_NO_DATA_PASS);
  EXPECT_NEAR(c.child->WorldMatrix(3, 0), 4.5f, 1e-5);
  EXPECT_NEAR(c.child->WorldMatrix(3, 1), 1.0f, 1e-5);
  EXPECT_NEAR(c.child->WorldMatrix(0, 0), -0.70710678f, 1e-5);
}

TEST(KeyframeControl, SaveLoadSaveKeepsTheBytes) {
  scene_test::Creators();
  RegisterControlClasses();
  Chain c = MakeChain();
  c.cc->SetStickyKey(0, true);
  c.cc->SetStickyKey(3000, false);
  c.pc->SetKeyTransitionType(3000, TT_EASE_IN_OUT);
  const Bytes first = scene_test::SaveRoot(c.root.Get());
  ASSERT_FALSE(first.empty());

  // Objects made by loading take fresh ids: two loads from the same id
  // start give the same graph, whose saves must be byte-identical.
  CStream loaded;
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  ASSERT_EQ(loaded.GetRootNodeCount(), 1u);
  auto* root = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  auto* arm = ObjectCast<CNode>(root->GetChild(0));
  ASSERT_NE(arm, nullptr);
  auto* kc = ObjectCast<CKeyframeControl>(arm->GetControl());
  ASSERT_NE(kc, nullptr);
  EXPECT_EQ(Times(*kc), (std::vector<QVTime>{0, 3000, 6000}));
  EXPECT_EQ(kc->GetRtsKeys()[1].TransitionType, TT_EASE_IN_OUT);
  EXPECT_EQ(kc->LastIndex, 0u);
  EXPECT_EQ(kc->GetControlledObject(), arm);
  auto* lower = ObjectCast<CNode>(arm->GetChild(0));
  ASSERT_NE(lower, nullptr);
  auto* lc = ObjectCast<CKeyframeControl>(lower->GetControl());
  ASSERT_NE(lc, nullptr);
  ASSERT_EQ(lc->GetStickyKeys().size(), 2u);
  EXPECT_TRUE(lc->GetStickyKeys()[0].Enable);
  EXPECT_EQ(lc->GetStickyKeys()[1].Time, 3000);
  const Bytes second = scene_test::SaveRoot(root);
  EXPECT_EQ(second.size(), first.size());

  CStream again;
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  ASSERT_EQ(again.GetRootNodeCount(), 1u);
  const Bytes third = scene_test::SaveRoot(again.GetRootNode(0));
  EXPECT_EQ(second, third);
}

TEST(KeyframeControl, CloneAndCopy) {
  Chain c = MakeChain();
  CPointer<CBase> clone;
  ASSERT_EQ(c.pc->Clone(clone), QV_OK);
  auto* kc = ObjectCast<CKeyframeControl>(clone.Get());
  ASSERT_NE(kc, nullptr);
  EXPECT_EQ(Times(*kc), Times(*c.pc));
  CPointer<CRTSControl> plain(new CRTSControl);
  std::vector<CPointer<CBase>> displaced;
  EXPECT_EQ(c.pc->CopyTo(plain.Get(), displaced), QV_E_BAD_DATA);
  CPointer<CKeyframeControl> target(new CKeyframeControl);
  ASSERT_EQ(c.cc->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(Times(*target), Times(*c.cc));
}

// ---------------------------------------------------------------- older layouts

// Object, world-object, control (2.05) and transform-control (2.02) parts
// of a version-301 stream.
B OlderControlParts(float weight, float frequency) {
  B b;
  b.U32(2).U32(2).U64(41).Wide(u"K");
  b.U32(2).U32(2).U64(0).U64(0).U64(0);
  b.U32(2).U32(5).I32(RT_CLAMP).F32(0.0f).F32(weight).F32(frequency).U8(1).U64(0).U64(0).U32(0);
  b.U32(2).U32(2).I32(SM_DEFAULT_BASIS);
  return b;
}

B FloatArray(std::initializer_list<float> fs) {
  B b;
  b.U32(static_cast<std::uint32_t>(fs.size()));
  for (float f : fs) b.F32(f);
  return b;
}

// A channel layout of the given minor version (2.0x) with key times (ms)
// and one value of each channel per key.
B ChannelLayout(std::uint32_t minor, std::initializer_list<float> keyMs) {
  const std::uint32_t n = static_cast<std::uint32_t>(keyMs.size());
  B b;
  b.U32(2).U32(minor);
  if (minor == 0) b.Raw(std::vector<std::uint8_t>(65).data(), 65);
  b.U32(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (minor >= 6)
      b.Floats({0, 0, 0, 1});
    else
      b.Floats({1, 0, 0, 0});  // (w, x, y, z)
  }
  b.U32(n);
  for (std::uint32_t i = 0; i < n; ++i) b.Floats({float(i), 0, 0});
  b.U32(n);
  for (std::uint32_t i = 0; i < n; ++i) b.Floats({1, 1, 1});
  b.Append(FloatArray(keyMs)).U32(0).U32(0).U32(0);
  if (minor == 0) b.U32(0);
  if (minor >= 2) {
    b.U32(0);
    b.U32(n);
    for (std::uint32_t i = 0; i < n; ++i) b.I32(minor >= 3 ? TT_EASE_IN : 0);
  }
  if (minor >= 6) {
    b.U32(n);
    for (std::uint32_t i = 0; i < n; ++i) b.Floats({0, 0, 0, 1});
  }
  if (minor >= 7) {
    b.U32(n);
    for (std::uint32_t i = 0; i < n; ++i) b.F32(1.0f);
  }
  return b;
}

Result LoadOlder(const B& record, CPointer<CKeyframeControl>& out) {
  MemStream s(301, record.v);
  out = new CKeyframeControl;
  const Result r = out->Load(s.Stream, *s.Link, nullptr);
  if (r == QV_OK) { EXPECT_TRUE(s.AtEnd()); }
  return r;
}

TEST(KeyframeControlLegacy, ChannelLayouts) {
  struct Case {
    std::uint32_t minor;
    float weight, frequency;
    std::vector<float> ms;
    std::vector<QVTime> ticks;
    float frequencyAfter;
    std::int32_t type;
  };
  const Case cases[] = {
      {7, 1.0f, 1.0f, {0, 500, 1000}, {0, 3000, 6000}, 1.0f, TT_EASE_IN},
      {0, 100.0f, 1.0f, {100, 600}, {0, 3000}, 1.0f, TT_LINEAR},  // Weight is a time offset
      {3, 1.0f, 2.0f, {0, 1000}, {0, 3000}, 1.0f, TT_EASE_IN},    // Frequency baked
      {4, 1.0f, 2.0f, {0, 1000}, {0, 6000}, 2.0f, TT_EASE_IN},
      {5, 1.0f, 1.0f, {0, 1000}, {0, 6000}, 1.0f, TT_EASE_IN},    // (w, x, y, z) rotations
  };
  for (const Case& c : cases) {
    B rec = OlderControlParts(c.weight, c.frequency);
    B layout;
    if (c.ms.size() == 3)
      layout = ChannelLayout(c.minor, {c.ms[0], c.ms[1], c.ms[2]});
    else
      layout = ChannelLayout(c.minor, {c.ms[0], c.ms[1]});
    rec.Append(layout);
    CPointer<CKeyframeControl> k;
    ASSERT_EQ(LoadOlder(rec, k), QV_OK) << c.minor;
    EXPECT_EQ(Times(*k), c.ticks) << c.minor;
    EXPECT_EQ(k->Frequency, c.frequencyAfter) << c.minor;
    EXPECT_EQ(k->GetRtsKeys()[0].TransitionType, c.type) << c.minor;
    EXPECT_NEAR(k->GetRtsKeys()[0].Value.Rotate.w, 1.0f, 1e-6) << c.minor;
    EXPECT_NEAR(k->GetRtsKeys()[1].Value.Translate.x, 1.0f, 1e-6) << c.minor;
  }
}

TEST(KeyframeControlLegacy, SeparateChannelsMerge) {
  // 2.05: no key times; rotation times 0 and 1000 ms, scale time 500 ms.
  const float h = std::sqrt(0.5f);
  B rec = OlderControlParts(1.0f, 1.0f);
  rec.U32(2).U32(5);
  rec.U32(2).Floats({1, 0, 0, 0}).Floats({h, h, 0, 0});  // (w, x, y, z): identity, 90 deg about x
  rec.U32(0);
  rec.U32(1).Floats({2, 2, 2});
  rec.U32(0).Append(FloatArray({0, 1000})).U32(0).Append(FloatArray({500}));
  rec.U32(0).U32(0);
  CPointer<CKeyframeControl> k;
  ASSERT_EQ(LoadOlder(rec, k), QV_OK);
  ASSERT_EQ(Times(*k), (std::vector<QVTime>{0, 3000, 6000}));
  const auto& mid = k->GetRtsKeys()[1].Value;
  EXPECT_NEAR(mid.Rotate.x, std::sin(kPi / 8), 1e-5);  // halfway: 45 degrees
  EXPECT_NEAR(mid.Rotate.w, std::cos(kPi / 8), 1e-5);
  EXPECT_NEAR(k->GetRtsKeys()[0].Value.Scale.x, 2.0f, 1e-5);
  EXPECT_NEAR(mid.Scale.y, 2.0f, 1e-5);

  // Nothing at all: a control without keys.
  B none = OlderControlParts(1.0f, 1.0f);
  none.U32(2).U32(5).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  ASSERT_EQ(LoadOlder(none, k), QV_OK);
  EXPECT_EQ(k->GetKeyCount(), 0u);
}

TEST(KeyframeControlLegacy, DamagedInputIsRefused) {
  // Value arrays shorter than the key times.
  B rec = OlderControlParts(1.0f, 1.0f);
  rec.U32(2).U32(7);
  rec.U32(1).Floats({0, 0, 0, 1});
  rec.U32(1).Floats({0, 0, 0});
  rec.U32(1).Floats({1, 1, 1});
  rec.Append(FloatArray({0, 500})).U32(0).U32(0).U32(0);
  rec.U32(0).U32(0).U32(0).U32(0);
  CPointer<CKeyframeControl> k;
  EXPECT_EQ(LoadOlder(rec, k), QV_E_BAD_DATA);
  EXPECT_EQ(k->GetKeyCount(), 0u);

  // Channel values shorter than their times.
  B merge = OlderControlParts(1.0f, 1.0f);
  merge.U32(2).U32(5).U32(0).U32(0).U32(0);
  merge.U32(0).Append(FloatArray({0, 1000})).U32(0).U32(0).U32(0).U32(0);
  EXPECT_EQ(LoadOlder(merge, k), QV_E_BAD_DATA);

  // A key count past the bytes left, in the current layout.
  B current = OlderControlParts(1.0f, 1.0f);
  current.U32(3).U32(0).U32(0x10000000).U32(0);
  EXPECT_EQ(LoadOlder(current, k), QV_E_BAD_DATA);

  // A class version newer than 3.0.
  B newer = OlderControlParts(1.0f, 1.0f);
  newer.U32(3).U32(1).U32(0).U32(0);
  EXPECT_EQ(LoadOlder(newer, k), QV_E_TOO_NEW);

  // Keys stored out of order (and twice at one time) load sorted, one per time.
  MemStream keys(306);
  for (QVTime t : {100, 0, 100}) {
    CRtsKey k;
    k.Time = t;
    k.Value.Translate.x = float(t);
    ASSERT_EQ(k.Save(keys.Stream), QV_OK);
  }
  B unsorted = OlderControlParts(1.0f, 1.0f);
  unsorted.U32(3).U32(0).U32(3);
  const Bytes kb = keys.Written();
  unsorted.Raw(kb.data(), kb.size()).U32(0);
  ASSERT_EQ(LoadOlder(unsorted, k), QV_OK);
  EXPECT_EQ(Times(*k), (std::vector<QVTime>{0, 100}));
}

}  // namespace
