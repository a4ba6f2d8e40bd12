// The eyelid blink controls (the closed pose, the move towards the
// destination, the plane constraint, weights from the facial weight object
// or from keys, older keyed layouts) and the expression data controls
// (sampling along the later key's curve, layered adds, key layouts old and
// new).
#include <gtest/gtest.h>

#include <cmath>

#include "../character/ByteStream.h"
#include "../character/SavedRecord.h"
#include "../scene/SceneFixtures.h"
#include "FacialClassSet.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/ControlClasses.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/facial/BlinkControls.h"
#include "qv/facial/ExpressionData.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/object/Helpers.h"
#include "qv/persistence/MemberLink.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;
using Q = CQuaternion<float>;

void Classes() { facial_test::RegisterFacialTestClasses(); }

using qvtest::Saved;
using qvtest::AfterId;

template <class T>
void ExpectStableRoundTrip(const T& record) {
  const Bytes first = Saved(record);
  T back;
  ByteStream in(Bytes(first.begin() + 12, first.end()));
  CLoadContext link;
  ASSERT_EQ(back.Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  EXPECT_EQ(AfterId(Saved(back)), AfterId(first));
}

void ExpectNear(const CVector3<float>& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-5f) << what;
  EXPECT_NEAR(v.y, y, 1e-5f) << what;
  EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

// The angle of a rotation about x, from its quaternion.
float AngleAboutX(const Q& q) { return 2.0f * std::atan2(q.x, q.w); }

const float kQuarter = 3.14159265f / 4.0f;

// A parent at the origin with an eyelid bone one unit up, a destination
// node three units up, and the character's facial weight object with a
// blink key control of two names.
struct Lid {
  CPointer<CNode> Character, Parent, Bone, Dst;
  CPointer<CFacialWeightObject> Object;
  CPointer<CFacialWeightKeyControl> Keys;

  Lid(float both, float left) {
    Classes();
    Character = scene_test::MakeNode(u"Char");
    Parent = scene_test::MakeNode(u"Head");
    Bone = scene_test::MakeNode(u"Lid");
    Dst = scene_test::MakeNode(u"Dst");
    Character->AttachChild(Parent.Get());
    Parent->AttachChild(Bone.Get());
    Parent->AttachChild(Dst.Get());
    Bone->Local.Translate = {0, 1, 0};
    Bone->WorldMatrix.SetTranslation({0, 1, 0});
    Dst->WorldMatrix.SetTranslation({0, 3, 0});
    Object = new CFacialWeightObject;
    EXPECT_EQ(Character->AddControl(Object.Get()), QV_OK);
    Keys = new CFacialWeightKeyControl;
    Keys->SetWeightNames({u"Eyes_Blink", u"Eye_Blink_L"});
    EXPECT_EQ(Keys->BuildWeightCurves(), QV_OK);
    Keys->SetWeightKey(both, 0, u"Eyes_Blink");
    Keys->SetWeightKey(left, 0, u"Eye_Blink_L");
    EXPECT_EQ(Object->SetWeightControl(1, Keys.Get()), QV_OK);
    EXPECT_EQ(Object->EvaluateRts(0), QV_OK);
  }

  CPointer<CRtsBlinkControl> Blink(bool withDst) {
    CPointer<CRtsBlinkControl> b(new CRtsBlinkControl);
    b->Offset = Q(std::sin(kQuarter), 0, 0, std::cos(kQuarter));  // 90 degrees about x
    if (withDst) b->Dst = Dst.Get();
    b->WeightObject = Object.Get();
    b->SetWeightNames({u"Eyes_Blink", u"Eye_Blink_L"});
    EXPECT_EQ(Bone->AddControl(b.Get()), QV_OK);
    return b;
  }
};

TEST(RtsBlink, WeightsCloseTheLidTowardsTheDestination) {
  struct Row {
    float Both, Left;
    float Weight;  // after the sum and its upper clamp
  } rows[] = {{0, 0, 0}, {0.25f, 0.25f, 0.5f}, {1, 1, 1}, {-0.25f, 0, -0.25f}};
  for (const Row& r : rows) {
    Lid lid(r.Both, r.Left);
    CPointer<CRtsBlinkControl> b = lid.Blink(true);
    EXPECT_FLOAT_EQ(b->BlinkWeight(), r.Weight);
    ASSERT_EQ(b->EvaluateRts(0), QV_OK);
    EXPECT_NEAR(AngleAboutX(b->Local.Rotate), 2 * kQuarter * r.Weight, 1e-5f) << r.Weight;
    // The destination is two units above the bone: its origin gets there at 1.
    ExpectNear(b->Local.Translate, 0, 1 + 2 * r.Weight, 0, "moved");
  }
  // Without a destination the lid only turns.
  Lid lid(1, 0);
  CPointer<CRtsBlinkControl> turn = lid.Blink(false);
  ASSERT_EQ(turn->EvaluateRts(0), QV_OK);
  ExpectNear(turn->Local.Translate, 0, 1, 0, "no destination");
  // Without a weight object the bone keeps its own transform.
  turn->WeightObject = nullptr;
  lid.Bone->Local.Translate = {0, 4, 0};
  ASSERT_EQ(turn->EvaluateRts(0), QV_OK);
  ExpectNear(turn->Local.Translate, 0, 4, 0, "kept");
  CRtsBlinkControl unbound;
  EXPECT_EQ(unbound.EvaluateRts(0), QV_E_INVALID_ARG);
  unbound.Active = false;
  EXPECT_EQ(unbound.EvaluateRts(0), QV_NOTHING);
}

TEST(RtsBlink, ThePlaneConstraintKeepsTheLidOnItsSide) {
  // The plane y = 0 of the destination frame is at height 3: the open lid
  // (height 1) is lifted onto it; a frame turned upside down leaves it.
  Lid lid(0, 0);
  CPointer<CRtsBlinkControl> b = lid.Blink(true);
  b->Contraint = true;
  ASSERT_EQ(b->EvaluateRts(0), QV_OK);
  ExpectNear(b->Local.Translate, 0, 3, 0, "lifted");
  b->ConstraintSpace.m[1][1] = -1.0f;
  ASSERT_EQ(b->EvaluateRts(0), QV_OK);
  ExpectNear(b->Local.Translate, 0, 1, 0, "other side");
  // On the plane it stays.
  b->ConstraintSpace = CMatrix4<float>::Identity();
  lid.Bone->Local.Translate = {0, 3, 0};
  ASSERT_EQ(b->EvaluateRts(0), QV_OK);
  ExpectNear(b->Local.Translate, 0, 3, 0, "on the plane");
  // Constraint on without a destination does nothing.
  b->Dst = nullptr;
  lid.Bone->Local.Translate = {0, -5, 0};
  ASSERT_EQ(b->EvaluateRts(0), QV_OK);
  ExpectNear(b->Local.Translate, 0, -5, 0, "no destination");
}

TEST(RtsBlink, LayoutReferencesAndDeletedObjects) {
  Lid lid(1, 0);
  CPointer<CRtsBlinkControl> b = lid.Blink(true);
  b->Contraint = true;
  const std::size_t base = Saved(CRTSControl()).size();
  EXPECT_EQ(Saved(*b).size(), base + 101 + (4 + 20) + (4 + 22));
  CRtsBlinkControl free;
  free.SetWeightNames({u"A"});
  free.Offset = Q(0, 1, 0, 0);
  free.ConstraintSpace.m[3][0] = 5;
  ExpectStableRoundTrip(free);

  ResetUniqueIDs(800);
  const Bytes tree = scene_test::SaveRoot(lid.Character.Get());
  CStream loaded;
  ASSERT_EQ(scene_test::ReadStream(loaded, tree), QV_OK);
  auto* l = ObjectCast<CRtsBlinkControl>(FindObjectOfClass(loaded.GetRootNode(0), rtti::CRtsBlinkControl));
  ASSERT_NE(l, nullptr);
  ASSERT_NE(l->Dst.Get(), nullptr);
  EXPECT_EQ(l->Dst->GetName(), u"Dst");
  ASSERT_NE(l->WeightObject.Get(), nullptr);
  EXPECT_EQ(l->GetWeightNames(), (std::vector<WString>{u"Eyes_Blink", u"Eye_Blink_L"}));
  EXPECT_TRUE(l->Contraint);

  // A copy takes the shape and the weight object, not the names.
  CRtsBlinkControl copy;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(b->CopyTo(&copy, displaced), QV_OK);
  EXPECT_EQ(copy.Dst.Get(), lid.Dst.Get());
  EXPECT_EQ(copy.WeightObject.Get(), lid.Object.Get());
  EXPECT_TRUE(copy.GetWeightNames().empty());
  CBlinkControl other;
  EXPECT_EQ(b->CopyTo(&other, displaced), QV_E_BAD_DATA);

  // The destination and the weight object go: nothing dangles.
  ASSERT_EQ(lid.Parent->DetachChild(lid.Dst.Get()), QV_OK);
  lid.Dst.Reset();
  EXPECT_EQ(b->Dst.Get(), nullptr);
  ASSERT_EQ(lid.Character->RemoveControl(lid.Object.Get()), QV_OK);
  lid.Object.Reset();
  EXPECT_EQ(b->WeightObject.Get(), nullptr);
  EXPECT_EQ(b->EvaluateRts(0), QV_OK);
}

CBlinkControl::CBlinkKey BlinkKey(QVTime t, float w, std::int32_t type = TT_LINEAR, float strength = 50) {
  CBlinkControl::CBlinkKey k;
  k.Time = t;
  k.Weight = w;
  k.TransitionType = type;
  k.TransitionStrength = strength;
  return k;
}

TEST(BlinkControl, KeysGiveTheWeightAtATime) {
  CBlinkControl b;
  EXPECT_EQ(b.SlaveMode, SM_CURRENT_WORLD);
  b.Keys = {BlinkKey(0, 0), BlinkKey(6000, 1)};
  struct Row {
    QVTime T;
    float W;
  } linear[] = {{-100, 0}, {0, 0}, {3000, 0.5f}, {6000, 1}, {9000, 1}};
  for (const Row& r : linear) EXPECT_FLOAT_EQ(b.WeightAt(r.T), r.W) << r.T;
  // The easing always runs at strength 50, whatever the key holds.
  b.Keys[1] = BlinkKey(6000, 1, TT_EASE_IN, 100);
  EXPECT_FLOAT_EQ(b.WeightAt(3000), EvaluateTransitionCurve(0.5f, TT_EASE_IN, 50));
  EXPECT_FLOAT_EQ(b.WeightAt(3000), 0.25f);
  // Weights beyond 0..1 are used as they are; one key holds everywhere.
  b.Keys = {BlinkKey(600, 1.5f)};
  EXPECT_FLOAT_EQ(b.WeightAt(0), 1.5f);
  EXPECT_FLOAT_EQ(b.WeightAt(99999), 1.5f);

  // Evaluated on a lid: the pose of the RTS blink at the keyed weight.
  Lid lid(0, 0);
  CPointer<CBlinkControl> keyed(new CBlinkControl);
  keyed->Offset = Q(std::sin(kQuarter), 0, 0, std::cos(kQuarter));
  keyed->Dst = lid.Dst.Get();
  keyed->Keys = {BlinkKey(0, 0), BlinkKey(6000, 1)};
  ASSERT_EQ(lid.Bone->AddControl(keyed.Get()), QV_OK);
  ASSERT_EQ(keyed->EvaluateRts(3000), QV_OK);
  EXPECT_NEAR(AngleAboutX(keyed->Local.Rotate), kQuarter, 1e-5f);
  ExpectNear(keyed->Local.Translate, 0, 2, 0, "halfway");
  EXPECT_EQ(keyed->GetLastKeyTime(), 6000);
  keyed->Keys.clear();
  ASSERT_EQ(keyed->EvaluateRts(3000), QV_OK);
  ExpectNear(keyed->Local.Translate, 0, 1, 0, "no keys");
}

TEST(BlinkControl, LayoutsOldAndNew) {
  CBlinkControl b;
  b.Keys = {BlinkKey(0, 0), BlinkKey(6000, 1)};
  const std::size_t base = Saved(CRTSControl()).size();
  EXPECT_EQ(Saved(b).size(), base + 93 + 2 * 40);
  ExpectStableRoundTrip(b);

  // A newer stream with class 1.3: the three key arrays, times as int32
  // milliseconds; a missing weight or type keeps its default.
  const Bytes head = Saved(CRTSControl());
  B older;
  older.bytes(Bytes(head.begin() + 12, head.end())).u64(0).floats({0, 0, 0, 1}).u8(0).zeros(64);
  older.u32(2).i32(0).i32(1000).u32(1).f32(0.5f).u32(0);
  {
    ByteStream in(older.d);
    in.ClassVersions[&rtti::CBlinkControl] = 103;
    CLoadContext link;
    CBlinkControl o;
    ASSERT_EQ(o.Load(in, link, nullptr), QV_OK);
    EXPECT_EQ(in.BytesLeft(), 0u);
    ASSERT_EQ(o.Keys.size(), 2u);
    EXPECT_EQ(o.Keys[1].Time, 6000);
    EXPECT_EQ(o.Keys[0].Weight, 0.5f);
    EXPECT_EQ(o.Keys[1].Weight, 0.0f);
    EXPECT_EQ(o.Keys[1].TransitionType, TT_LINEAR);
  }

  // A stream of 301 with class 1.1: the offset stored as (w, x, y, z), float
  // times; the older slave mode becomes the current world.
  auto legacy = [](std::int32_t minor) {
    B l;
    l.i32(2).i32(2).u64(31).wstr(u"Blink");       // object
    l.i32(2).i32(2).u64(0).u64(0).u64(0);         // telra
    l.i32(2).i32(4).i32(0).f32(0).f32(1).f32(1).u8(1).u64(0).u64(0).u32(0);  // control
    l.i32(2).i32(1).u8(0);                        // RTS control
    l.i32(1).i32(minor).u64(0);
    if (minor >= 1) l.floats({0.5f, 0.1f, 0.2f, 0.3f});
    l.u8(1).zeros(64);
    l.u32(1).f32(500.4f).u32(1).f32(1).u32(1).i32(TT_EASE_IN);
    return l.d;
  };
  for (std::int32_t minor : {0, 1}) {
    ByteStream in(legacy(minor), 301);
    CLoadContext link;
    CBlinkControl o;
    ASSERT_EQ(o.Load(in, link, nullptr), QV_OK) << minor;
    EXPECT_EQ(in.BytesLeft(), 0u);
    EXPECT_EQ(o.SlaveMode, SM_CURRENT_WORLD);
    if (minor == 1) {
      EXPECT_EQ(o.Offset, Q(0.1f, 0.2f, 0.3f, 0.5f));
    } else {
      EXPECT_EQ(o.Offset, Q(0, 0, 0, 1));
    }
    EXPECT_TRUE(o.Contraint);
    ASSERT_EQ(o.Keys.size(), 1u);
    EXPECT_EQ(o.Keys[0].Time, 3000);  // 500 ms
    EXPECT_EQ(o.Keys[0].TransitionType, TT_EASE_IN);
  }
  // A key of a newer layout is refused.
  B newer;
  newer.bytes(Bytes(head.begin() + 12, head.end())).u64(0).floats({0, 0, 0, 1}).u8(0).zeros(64);
  newer.u32(1).u32(1).u32(1).i32(0).u32(1).u32(0).i32(0).f32(50).u32(1).u32(1).f32(0);
  ByteStream in(newer.d);
  CLoadContext link;
  CBlinkControl refused;
  EXPECT_EQ(refused.Load(in, link, nullptr), QV_E_TOO_NEW);
}

// ---------------------------------------------------------------- expressions

CExpressionDataKey FaceKey(QVTime t, float w5, std::int32_t type = TT_LINEAR) {
  CExpressionDataKey k;
  k.Time = t;
  k.DefaultWeight[5] = w5;
  k.TransitionType = type;
  return k;
}

TEST(ExpressionData, SamplesAlongTheLaterKeysCurve) {
  EXPECT_EQ(StandardExpressionNames()[5], u"Brow_Drop_Right");
  EXPECT_EQ(StandardExpressionNames()[59], u"Mouth_Open");
  CExpressionData face;
  const CExpressionDataKey none = face.GetKeyAtTime(100);
  EXPECT_EQ(none.DefaultWeight[5], 0.0f);
  EXPECT_EQ(none.Expressiveness, 1.0f);
  EXPECT_EQ(none.TransitionType, TT_EASE_IN_OUT);
  EXPECT_EQ(face.GetLastKeyTime(), 0);

  struct Row {
    std::int32_t Type;
    QVTime T;
    float W;
  } rows[] = {
      {TT_LINEAR, -50, 0},    {TT_LINEAR, 3000, 0.5f},      {TT_LINEAR, 9000, 1},
      {TT_STEP, 3000, 0},     {TT_STEP, 5999, 0},           {TT_STEP, 6000, 1},
      {TT_EASE_IN_OUT, 3000, 0.5f}, {TT_EASE_IN_OUT, 1500, EvaluateTransitionCurve(0.25f, TT_EASE_IN_OUT, 50)},
  };
  for (const Row& r : rows) {
    face.Keys.clear();
    ASSERT_EQ(face.SetKey(FaceKey(6000, 1, r.Type)), QV_OK);
    ASSERT_EQ(face.SetKey(FaceKey(0, 0)), QV_OK);  // put before the first
    EXPECT_NEAR(face.GetKeyAtTime(r.T).DefaultWeight[5], r.W, 1e-6f) << r.Type << " at " << r.T;
  }
  EXPECT_EQ(face.Keys[0].Time, 0);
  ASSERT_EQ(face.SetKey(FaceKey(6000, 0.25f)), QV_OK);  // replaces
  EXPECT_EQ(face.Keys.size(), 2u);

  // Expressiveness moves like any value; t is not clamped.
  CExpressionDataKey a = FaceKey(0, 0), b = FaceKey(6000, 1), out;
  b.Expressiveness = 0.0f;
  CExpressionData::InterpolateKeys(a, b, out, 0.5f);
  EXPECT_FLOAT_EQ(out.Expressiveness, 0.5f);
  CExpressionData::InterpolateKeys(a, b, out, 1.5f);
  EXPECT_FLOAT_EQ(out.DefaultWeight[5], 1.5f);

  // Layered sources add by expressiveness onto a default sum.
  CExpressionDataKey k = FaceKey(0, 0.8f), sum;
  k.Expressiveness = 0.5f;
  k.JawMove = {2, 0, 0};
  k.AddWeighted(sum, sum);
  EXPECT_FLOAT_EQ(sum.DefaultWeight[5], 0.4f);
  k.AddWeighted(sum, sum);
  EXPECT_FLOAT_EQ(sum.DefaultWeight[5], 0.8f);
  EXPECT_FLOAT_EQ(sum.JawMove.x, 2.0f);
  EXPECT_EQ(sum.Expressiveness, 1.0f);

  CExpressionHeadKey h1, h2;
  h1.Tilt = 1;
  h2.Tilt = 2;
  h1.Add(h2, h2);
  EXPECT_EQ(h2.Tilt, 3.0f);
  CExpressionHeadData head;
  h1.Time = 0;
  h2.Time = 6000;
  h2.TransitionType = TT_LINEAR;
  head.Keys = {h1, h2};
  EXPECT_FLOAT_EQ(head.GetKeyAtTime(1500).Tilt, 1.5f);
}

TEST(ExpressionData, KeyLayoutsOldAndNewAndCopies) {
  CExpressionData face;
  face.Keys = {FaceKey(0, 0.1f), FaceKey(600, 0.2f)};
  face.Keys[1].CustomWeight[63] = 7;
  face.Keys[1].Expressiveness = 0.25f;
  const std::size_t base = Saved(CDataControl()).size();
  const Bytes bytes = Saved(face);
  ASSERT_EQ(bytes.size(), base + 4 + 1120);
  EXPECT_EQ(Bytes(bytes.begin() + base + 4, bytes.begin() + base + 12), (Bytes{1, 0, 0, 0, 2, 0, 0, 0}));
  ExpectStableRoundTrip(face);
  CExpressionHeadData head;
  head.Keys.resize(3);
  EXPECT_EQ(Saved(head).size(), base + 4 + 3 * 48);
  CExpressionEyeData eye;
  eye.Keys.resize(1);
  eye.Keys[0].RightEyeTurnVertical = -2;
  EXPECT_EQ(Saved(eye).size(), base + 4 + 52);
  ExpectStableRoundTrip(eye);

  // Older face keys: 1.0 has 36 + 24 weights and no expressiveness, 1.1
  // 60 + 24; 1.3 is refused.
  const Bytes head0(bytes.begin() + 12, bytes.begin() + static_cast<std::ptrdiff_t>(base));
  for (std::uint32_t minor : {0u, 1u, 3u}) {
    B b;
    b.bytes(head0).u32(1).u32(1).u32(minor).u32(1).u32(1).i32(600).u32(1).u32(0).i32(TT_LINEAR).f32(50);
    const int defaults = minor >= 1 ? 60 : 36;
    for (int i = 0; i < defaults; ++i) b.f32(float(i));
    for (int i = 0; i < 24; ++i) b.f32(100.0f + float(i));
    b.floats({1, 2, 3, 4, 5, 6});
    if (minor >= 1) b.f32(0.5f);
    ByteStream in(b.d);
    CLoadContext link;
    CExpressionData o;
    const Result r = o.Load(in, link, nullptr);
    if (minor == 3) {
      EXPECT_EQ(r, QV_E_TOO_NEW);
      continue;
    }
    ASSERT_EQ(r, QV_OK) << minor;
    EXPECT_EQ(in.BytesLeft(), 0u) << minor;
    const CExpressionDataKey& k = o.Keys[0];
    EXPECT_EQ(k.DefaultWeight[35], 35.0f);
    EXPECT_EQ(k.DefaultWeight[59], minor >= 1 ? 59.0f : 0.0f);
    EXPECT_EQ(k.CustomWeight[23], 123.0f);
    EXPECT_EQ(k.CustomWeight[24], 0.0f);
    EXPECT_EQ(k.JawMove.z, 6.0f);
    EXPECT_EQ(k.Expressiveness, minor >= 1 ? 0.5f : 1.0f);
  }
  B newerHead;
  newerHead.bytes(head0).u32(1).u32(1).u32(1).u32(1).u32(1).i32(0).u32(1).u32(0).i32(0).f32(50).floats({0, 0, 0});
  ByteStream in(newerHead.d);
  CLoadContext link;
  CExpressionHeadData refused;
  EXPECT_EQ(refused.Load(in, link, nullptr), QV_E_TOO_NEW);

  // Copies: onto itself nothing changes; onto another the keys are
  // replaced; onto another class nothing is copied.
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(face.CopyTo(&face, displaced), QV_OK);
  EXPECT_EQ(face.Keys.size(), 2u);
  CExpressionData other;
  other.Keys.resize(5);
  ASSERT_EQ(face.CopyTo(&other, displaced), QV_OK);
  EXPECT_EQ(other.Keys.size(), 2u);
  EXPECT_EQ(other.Keys[1].CustomWeight[63], 7.0f);
  EXPECT_EQ(face.CopyTo(&head, displaced), QV_E_BAD_DATA);
  EXPECT_EQ(head.Keys.size(), 3u);
  CPointer<CBase> clone;
  ASSERT_EQ(face.Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CExpressionData>(clone.Get())->Keys.size(), 2u);
  EXPECT_EQ(face.EvaluateData(0), QV_NOTHING);
}

}  // namespace
}  // namespace QV
