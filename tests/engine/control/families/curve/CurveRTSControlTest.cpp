// The curve transform control made through the class factory: its key
// times, channel answers, Euler continuity, conversion from another
// transform control with baking, unwrapping and reduction, and its block's
// round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cmath>
#include <memory>
#include <vector>

#include "qv/curve/BezierFloatControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/curve/CurveRTSControl.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Vector3.h"
#include "qv/opentelra/DataBlock.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/Stream.h"

using QV::CQuaternion;
using QV::CVector3;
using ZT::RStatus;
using ZT::RTime;

namespace {

constexpr float kPi = 3.1415927f;

// Registers on each call, so a test can run alone or in any order. This relies on a repeated
// registration keeping the same descriptor, which the first test checks by comparing pointers.
const QV::CClassDesc* CurveClass() {
  QV::RegisterCurvePlugin();
  return QV::CClassFactory::Instance().GetClassDescByIDString(u"QVCurve/CurveRTSControl");
}

// Builds a control the way the factory does: the descriptor creates the object, and its attribute
// list shapes the block that SetAttribute hands over. The shared pointer takes ownership of the
// raw object from Create. A nonzero order is written into the block before the control receives
// it; for 0 the block is left as it was made.
std::shared_ptr<CCurveRTSControl> MakeControl(std::int32_t order = 0) {
  const QV::CClassDesc* d = CurveClass();
  EXPECT_NE(d, nullptr);
  std::shared_ptr<CCurveRTSControl> c(dynamic_cast<CCurveRTSControl*>(d->Create()));
  auto block = std::make_shared<QV::CCompoundData>(0, d->GetAttributes());
  if (order != 0) block->SetValue(u"EulerOrder", 0, ZT::RVariant(order));
  c->SetAttribute(block);
  return c;
}

// Angles are in radians, and the order is the same number that the block's EulerOrder holds, so a
// test can pass one value to both MakeControl and this helper.
CQuaternion<float> FromAngles(std::int32_t order, float x, float y, float z) {
  QV::CMatrix3<float> m;
  QV::CMatrix3<float>::FromEuler(m, order, x, y, z);
  CQuaternion<float> q;
  CQuaternion<float>::FromMatrix3(q, m);
  return q;
}

// Reads a single channel past the control's own Evaluate. The status is dropped, so a curve that
// writes nothing shows up as 0.
float Channel(CCurveRTSControl& c, std::uint32_t channel, RTime t) {
  float v = 0;
  c.GetChannelCurve(channel)->Evaluate(t, v, 0.0f);
  return v;
}

// The angle between two rotations.
float RotationGap(const CQuaternion<float>& a, const CQuaternion<float>& b) {
  // A quaternion and its negative are the same rotation, so b is flipped when the dot product is
  // negative; otherwise equal rotations could measure as a full turn apart.
  const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
  const double s = dot < 0 ? -1.0 : 1.0;
  const double dx = a.x - s * b.x, dy = a.y - s * b.y, dz = a.z - s * b.z, dw = a.w - s * b.w;
  // For unit quaternions the chord is 2 sin(angle / 4). A quarter turn gives 0.7654, and 4
  // asin(0.3827) is 1.5708 again. Near zero this stays accurate, where an arc cosine of the dot
  // product would lose the small gaps of 1e-5 that the tests compare.
  const double chord = std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
  return float(4.0 * std::asin(std::min(1.0, chord / 2.0)));
}

TEST(CurvePlugin, RegistrationDescribesBothClasses) {
  const QV::CClassDesc* d = CurveClass();
  ASSERT_NE(d, nullptr);
  auto& factory = QV::CClassFactory::Instance();
  // Pointer equality throughout: the default for the role, the name and the id must all lead to
  // the one descriptor, not to an equal copy.
  EXPECT_EQ(factory.GetDefaultClass(QV::CR_TRANSFORM_CONTROL), d);
  EXPECT_EQ(factory.GetClassDescByName(u"CurveRTSControl", u""), d);
  EXPECT_EQ(factory.GetClassDescByID(d->GetId()), d);
  const char16_t* names[] = {u"Position", u"Rotation", u"Scale", u"EulerOrder"};
  const std::int32_t types[] = {0x1000001, 0x1000002, 0x1000003, 2};
  const std::int32_t flags[] = {1, 1, 1, 2};
  // Asserted rather than expected, because the loop below indexes four attributes and compares
  // them by position, so their order counts too.
  ASSERT_EQ(d->GetAttributes().size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d->GetAttributes()[i]->GetName(), names[i]);
    EXPECT_EQ(d->GetAttributes()[i]->GetType(), types[i]);
    EXPECT_EQ(d->GetAttributes()[i]->GetFlags(), flags[i]);
  }
  const QV::CClassDesc* f = factory.GetClassDescByIDString(u"QVCurve/BezierFloatControl");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetRole(), QV::CR_FLOAT_CONTROL);
  EXPECT_TRUE(f->GetAttributes().empty());
  // A second run keeps the descriptors that controls may point at.
  QV::RegisterCurvePlugin();
  EXPECT_EQ(factory.GetClassDescByIDString(u"QVCurve/CurveRTSControl"), d);
}

TEST(CurveRTSControl, KeyTimesAndChannelAnswers) {
  auto c = MakeControl();
  EXPECT_EQ(c->GetChannelNames().size(), 9u);
  EXPECT_EQ(c->GetKeyCount(), 0u);
  EXPECT_EQ(c->GetLastKeyTime(), 0);
  EXPECT_FALSE(c->HasKeys());
  // A curve key with float keys for channels 0 and 3 only.
  CCurveRTSKey key;
  key.Time = 6000;
  auto a = std::make_shared<CBezierFloatKey>();
  // The type of this key is left at its default while the other key gets 0, which makes the two
  // channels disagree at tick 6000 for the type query below.
  a->Value = 0.5f;
  auto b = std::make_shared<CBezierFloatKey>();
  b->Value = 2.0f;
  b->Type = 0;
  key.Channels[0] = a;
  key.Channels[3] = b;
  ASSERT_TRUE(c->SetKey(key).Succeeded);
  EXPECT_EQ(c->GetKeyCount(), 1u);
  RTime t = 0;
  ASSERT_TRUE(c->GetKeyTime(0, t).Succeeded);
  EXPECT_EQ(t, 6000);
  // Starts at 9 so that the 0 expected below must have been written by FindKey.
  std::int32_t i = 9;
  ASSERT_TRUE(c->FindKey(6000, i).Succeeded);
  EXPECT_EQ(i, 0);
  EXPECT_FALSE(c->FindKey(10, i).Succeeded);
  // No channel has a key at tick 100, so the type answer is 36 and the weight answer is -1; these
  // are results for "no key here", not failures.
  EXPECT_EQ(c->GetKeyTypeAt(100), 36);
  EXPECT_EQ(c->GetKeyTypeAt(6000), -2);  // -1 and 0 differ
  EXPECT_EQ(c->GetKeyWeightAt(100), -1.0f);
  c->GetChannelCurve(0)->SetKeyTypeAndWeight(6000, -2, 20.0f);
  c->GetChannelCurve(3)->SetKeyTypeAndWeight(6000, -2, 30.0f);
  // The weights of the channels with a key at that time add up: 20 from channel 0 and 30 from
  // channel 3 give 50. The channels without keys contribute nothing.
  EXPECT_EQ(c->GetKeyWeightAt(6000), 50.0f);
  // Keys fetched at a time are not inserted; empty scale channels give 1.
  std::shared_ptr<ZT::RKey> got;
  // Tick 3000 lies before the only key and still gets an answer. The returned key also carries
  // channels that were never set, such as 6, the first of the three scale channels. Only a
  // negative time is refused.
  ASSERT_TRUE(c->GetKeyAtTime(3000, got).Succeeded);
  auto* k = dynamic_cast<CCurveRTSKey*>(got.get());
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->Channels.at(6)->Value, 1.0f);
  EXPECT_EQ(c->GetKeyCount(), 1u);
  EXPECT_FALSE(c->GetKeyAtTime(-1, got).Succeeded);
  // The evaluated transform.
  QV::CTransform<float> value;
  // Past the last key the curves hold their last values: channel 3 gives translation x = 2, and
  // channel 0 gives 0.5 radian about x.
  ASSERT_TRUE(c->Evaluate(9000, value).Succeeded);
  EXPECT_FLOAT_EQ(value.Translate.x, 2.0f);
  EXPECT_FLOAT_EQ(value.Scale.y, 1.0f);
  EXPECT_LT(RotationGap(value.Rotate, FromAngles(0, 0.5f, 0, 0)), 1e-5f);
  EXPECT_FALSE(c->Evaluate(-1, value).Succeeded);
  // Removing: no key there fails; the last key of a time drops the count.
  EXPECT_FALSE(c->RemoveKey(100).Succeeded);
  ASSERT_TRUE(c->RemoveKey(6000).Succeeded);
  EXPECT_EQ(c->GetKeyCount(), 0u);
  // The key is put back so that RemoveAllKeys has something to clear; the key time read before it
  // proves that.
  c->SetKey(key);
  ASSERT_TRUE(c->GetKeyTime(0, t).Succeeded);
  ASSERT_TRUE(c->RemoveAllKeys().Succeeded);
  EXPECT_FALSE(c->GetKeyTime(0, t).Succeeded);
  // SetKey takes the base key type and decides by the actual class. A plain key carries no
  // channels or transform, so it must be refused.
  EXPECT_FALSE(c->SetKey(ZT::RKey()).Succeeded);
}

TEST(CurveRTSControl, EvaluateBuildsTheRotationInTheBlocksOrder) {
  for (std::int32_t order : {0, 3, 5}) {
    auto c = MakeControl(order);
    std::int32_t got = -1;
    c->GetEulerOrder(got);
    EXPECT_EQ(got, order);
    // Values written straight into the channel curves bypass the control's list of key times, so
    // RebuildKeyTimes has to gather them afterwards. Channel 2 is the angle about z and channel 4
    // the translation along y.
    c->GetChannelCurve(2)->SetValueAt(0, kPi / 2, -1);
    c->GetChannelCurve(4)->SetValueAt(0, 3.0f, -1);
    c->RebuildKeyTimes();
    QV::CTransform<float> value;
    ASSERT_TRUE(c->Evaluate(0, value).Succeeded);
    EXPECT_LT(RotationGap(value.Rotate, FromAngles(order, 0, 0, kPi / 2)), 1e-5f) << order;
    EXPECT_EQ(value.Translate.y, 3.0f);
    EXPECT_EQ(value.Sign, 1.0f);
    EXPECT_EQ(value.Stretch.w, 1.0f);
  }
}

TEST(CurveRTSControl, PreviousKeyTimes) {
  auto c = MakeControl();
  RTime p = -1;
  EXPECT_FALSE(c->FindPreviousKeyTime(5, p).Succeeded);
  for (RTime t : {0, 10, 20}) c->AddKeyTime(t);
  const struct {
    RTime t;
    bool ok;
    // The search is strict: asking at 10, which is itself a key time, gives 0, and asking at 0
    // fails because nothing is earlier.
    RTime want;
  } cases[] = {{5, true, 0}, {15, true, 10}, {10, true, 0}, {25, true, 20}, {0, false, 0}};
  for (const auto& k : cases) {
    p = -1;
    EXPECT_EQ(c->FindPreviousKeyTime(k.t, p).Succeeded, k.ok) << k.t;
    if (k.ok) {
      EXPECT_EQ(p, k.want) << k.t;
    }
  }
}

TEST(CurveRTSControl, EulerAnglesContinueThePreviousKey) {
  const float deg = kPi / 180.0f;
  float ref[3] = {-170 * deg, 0, 0};
  float a[3] = {170 * deg, 0, 0};
  // 170 degrees is 340 away from -170, but the same angle less a full turn, -190, is only 20 away,
  // so that one is chosen.
  CCurveRTSControl::MakeEulerContinuous(ref, a, 0);
  EXPECT_NEAR(a[0], -190 * deg, 1e-5);
  float zero[3] = {0, 0, 0};
  float b[3] = {kPi, 0, kPi};
  // Whole turns alone cannot help here. The same rotation also has the angles (x + pi, pi - y, z +
  // pi), which unwrap to (0, pi, 0). That is pi away from the reference in total instead of 2 pi,
  // so it wins.
  CCurveRTSControl::MakeEulerContinuous(zero, b, 0);
  EXPECT_NEAR(b[0], 0, 1e-6);
  EXPECT_NEAR(b[1], kPi, 1e-6);
  EXPECT_NEAR(b[2], 0, 1e-6);
  // Through keys: the first keeps its angles, the next continues them.
  auto c = MakeControl();
  ZT::RTransformKey k;
  // The key's time is left at its default, which is the tick 0 read back below.
  k.Transform.Rotate = FromAngles(0, -170 * deg, 0, 0);
  ASSERT_TRUE(c->SetKey(k).Succeeded);
  EXPECT_NEAR(Channel(*c, 0, 0), -170 * deg, 1e-5);
  k.Time = 600;
  k.Transform.Rotate = FromAngles(0, 170 * deg, 0, 0);
  ASSERT_TRUE(c->SetKey(k).Succeeded);
  EXPECT_NEAR(Channel(*c, 0, 600), -190 * deg, 1e-4);
  EXPECT_EQ(c->GetKeyCount(), 2u);
}

TEST(CurveRTSControl, AnglesThatAreNotNumbersNeverHang) {
  const auto start = std::chrono::steady_clock::now();
  // Besides NaN and the infinities, huge finite values matter: near 1e30 neighbouring floats are
  // about 7.6e22 apart, so subtracting 2 pi changes nothing and a loop that steps by full turns
  // would never end.
  for (float bad : {NAN, INFINITY, -INFINITY, 3e38f, -1e30f}) {
    // Either the value stays non-finite or it comes back within 7, a little more than one full
    // turn. The later calls in this loop have no expected result; they only have to return.
    EXPECT_TRUE(std::isnan(UnwrapAngleNear(0.0f, bad)) || std::isinf(UnwrapAngleNear(0.0f, bad)) ||
                std::fabs(UnwrapAngleNear(0.0f, bad)) <= 7.0f)
        << bad;
    UnwrapAngleNear(bad, 1.0f);
    float ref[3] = {bad, 0, bad};
    float a[3] = {1.0f, bad, -bad};
    CCurveRTSControl::MakeEulerContinuous(ref, a, 2);
    // A rotation channel that holds such a value, then a key after it.
    auto c = MakeControl();
    c->GetChannelCurve(0)->SetValueAt(0, bad, -1);
    // The value went directly into the curve, so its time is added by hand. Only then does the key
    // set at 100 find a previous key whose angle is not a usable number.
    c->AddKeyTime(0);
    ZT::RTransformKey k;
    k.Time = 100;
    k.Transform.Rotate = FromAngles(0, 0.3f, 0.2f, 0.1f);
    c->SetKey(k);
    k.Transform.Rotate = CQuaternion<float>{bad, 0, 0, bad};
    k.Time = 200;
    c->SetKey(k);
    c->SetValueAt(300, k.Transform);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A source with three rotation keys two seconds apart at most, turned a
// long way about a tilted axis, converted at 60 frames per second.
TEST(CurveRTSControl, ConvertingABakedRotationStaysWithinTheBound) {
  auto source = MakeControl();
  const CVector3<float> axis = CVector3<float>(0.3f, 1.0f, 0.2f);
  const float len = std::sqrt(0.09f + 1.0f + 0.04f);
  const CVector3<float> unit(axis.x / len, axis.y / len, axis.z / len);
  const RTime times[] = {0, 5000, 12000};
  // The second step, from 2.6 to 5.9, is 3.3 radians and so just over pi.
  const float turns[] = {0.0f, 2.6f, 5.9f};  // beyond pi between keys
  for (int i = 0; i < 3; ++i) {
    ZT::RTransformKey k;
    k.Time = times[i];
    k.Transform.Rotate = CQuaternion<float>::MakeFromAxisAngle(unit, turns[i]);
    k.Transform.Translate = CVector3<float>(float(i), 0, 0);
    ASSERT_TRUE(source->SetKey(k).Succeeded);
  }
  auto target = MakeControl();
  const float fps = 60.0f;
  ASSERT_TRUE(target->ConvertFrom(*source, fps).Succeeded);
  EXPECT_EQ(target->GetKeyCount(), target->GetKeyTimes().size());
  // Every frame: the rotation follows the source within the bound (the
  // fit's tolerance is 1e-4 in squared (tick, radian) distance, so about
  // 0.01 radian per angle), and no angle jumps by more than pi.
  float worst = 0, previous[3] = {0, 0, 0};
  for (int f = 0; f <= 120; ++f) {
    // 6000 ticks make a second, so at 60 frames a frame is 100 ticks and frame 120 lands on the
    // last key at 12000.
    const RTime t = RTime(std::lround(float(f * 6000) / fps));
    QV::CTransform<float> a, b;
    source->Evaluate(t, a);
    target->Evaluate(t, b);
    worst = std::max(worst, RotationGap(a.Rotate, b.Rotate));
    for (std::uint32_t n = 0; n < 3; ++n) {
      const float v = Channel(*target, n, t);
      // Frame 0 has no predecessor; its values only fill the array for the next comparison.
      if (f > 0) {
        EXPECT_LE(std::fabs(v - previous[n]), kPi) << "frame " << f << " channel " << n;
      }
      previous[n] = v;
    }
    EXPECT_NEAR(b.Translate.x, a.Translate.x, 1e-5);
  }
  // Twice the 0.01 radian allowed per angle, since errors in the three angles can add up in the
  // combined rotation.
  EXPECT_LT(worst, 0.02f);
  // Reduction: far fewer rotation keys than frames.
  for (std::uint32_t n = 0; n < 3; ++n) {
    // The check above visits 121 frames, so fewer than 60 keys means more than half were dropped.
    // The lower bound of 3 matches the number of source keys.
    EXPECT_LT(target->GetChannelCurve(n)->GetKeyCount(), 60u) << n;
    EXPECT_GE(target->GetChannelCurve(n)->GetKeyCount(), 3u) << n;
  }
  // Not a transform control: refused, nothing changed.
  CBezierFloatControl flat;
  const std::uint64_t keys = target->GetKeyCount();
  EXPECT_EQ(target->ConvertFrom(flat, fps).Code, 1);
  EXPECT_EQ(target->GetKeyCount(), keys);
}

TEST(CurveRTSControl, BakingAndUnwrapping) {
  auto source = MakeControl();
  for (RTime t : {0, 6000}) {
    ZT::RTransformKey k;
    k.Time = t;
    k.Transform.Rotate = FromAngles(0, 0, t == 0 ? 0.0f : 1.0f, 0);
    source->SetKey(k);
  }
  auto target = MakeControl();
  ZT::RTransformKey last;
  source->GetTransformKey(1, &last);
  // Index 1 names the key that ends the interval, so the baking covers the span from tick 0 to
  // 6000. At 30 frames a frame is 200 ticks, which gives samples at 200 to 5800: 29 keys, with
  // both ends left out.
  target->BakeRotationBetweenKeys(*source, 1, last, 30.0f);
  auto y = target->GetChannelCurve(1);
  ASSERT_EQ(y->GetKeyCount(), 29u);
  for (std::uint32_t i = 0; i < 29; ++i) {
    RTime t = 0;
    y->GetKeyTime(i, t);
    EXPECT_EQ(t, RTime(200 * (i + 1)));
  }
  EXPECT_EQ(target->GetKeyCount(), 0u);  // baked keys do not enter the key times
  CBezierFloatControl curve;
  // The step from 3 to -3 is 6 radians, more than pi, so a full turn is added to the second key:
  // -3 becomes about 3.283 and the step shrinks to about 0.283.
  for (auto [t, v] : {std::pair{0, 3.0f}, std::pair{100, -3.0f}}) curve.SetValueAt(t, v, -1);
  CCurveRTSControl::UnwrapRotationCurve(curve);
  EXPECT_NEAR(curve.GetKeys()[1].Value, -3.0f + 2 * kPi, 1e-6);
}

TEST(CurveRTSControl, TheBlockRoundTripsAndEvaluatesEqual) {
  auto c = MakeControl(4);
  for (int i = 0; i < 4; ++i) {
    ZT::RTransformKey k;
    k.Time = 900 * i;
    k.Transform.Rotate = FromAngles(4, 0.4f * i, -0.3f * i, 0.2f);
    k.Transform.Translate = CVector3<float>(float(i), 2.0f, -float(i * i));
    // The zero scale at i = 2 falls on tick 1800 in channel 8, which is read back after the load
    // to see what the curve stored in its place.
    k.Transform.Scale = CVector3<float>(1.0f + 0.1f * i, 1.0f, i == 2 ? 0.0f : 1.0f);
    ASSERT_TRUE(c->SetKey(k).Succeeded);
  }
  auto* block = dynamic_cast<QV::CCompoundData*>(c->GetData().get());
  ASSERT_NE(block, nullptr);
  QV::CMemoryIoBuffer out;
  out.Allocate(1 << 16);
  QV::CStream w;
  w.SetVersion(306);
  w.SetIoBuffer(&out);
  ASSERT_EQ(block->SaveData(w, nullptr), QV::QV_OK);
  w.SetIoBuffer(nullptr);
  // Takes only the bytes written, not the whole 65536 allocated, so that the size can be compared
  // with what the block reports for itself.
  std::vector<std::uint8_t> bytes(out.GetData(), out.GetData() + out.GetWritten());
  EXPECT_EQ(bytes.size(), block->GetDataDiskUsed());

  // Made with order 0, so the 4 found after loading can only have come from the stream.
  auto back = MakeControl();
  QV::CMemoryIoBuffer in;
  in.Attach(bytes.size(), bytes.data());
  QV::CStream r;
  r.SetVersion(306);
  r.SetIoBuffer(&in);
  auto* link = new QV::CLoadContext;
  // The load context is reference counted. This reference keeps it alive through both loads, the
  // complete one and the cut one, until the Release after them.
  link->AddRef();
  ASSERT_TRUE(back->LoadData(r, link, nullptr).Succeeded);
  r.SetIoBuffer(nullptr);
  ASSERT_EQ(back->GetKeyCount(), 4u);
  std::int32_t order = 0;
  back->GetEulerOrder(order);
  EXPECT_EQ(order, 4);
  // Steps of 450 hit the keys, 900 apart, and the midpoints between them. Equality is exact
  // because stored floats must come back bit for bit; a lost tangent would show at the midpoints.
  for (RTime t = 0; t <= 2700; t += 450) {
    QV::CTransform<float> a, b;
    c->Evaluate(t, a);
    back->Evaluate(t, b);
    EXPECT_EQ(a.Rotate, b.Rotate) << t;
    EXPECT_EQ(a.Translate, b.Translate) << t;
    EXPECT_EQ(a.Scale, b.Scale) << t;
  }
  // Scale curves never hold an exact zero.
  EXPECT_EQ(Channel(*back, 8, 1800), 1.1920929e-07f);
  // A short block fails the load.
  auto cut = MakeControl();
  QV::CMemoryIoBuffer part;
  part.Attach(bytes.size() / 2, bytes.data());
  QV::CStream s;
  s.SetVersion(306);
  s.SetIoBuffer(&part);
  EXPECT_FALSE(cut->LoadData(s, link, nullptr).Succeeded);
  s.SetIoBuffer(nullptr);
  link->Release();
  // A clone has its own block and curves.
  auto clone = std::dynamic_pointer_cast<CCurveRTSControl>(c->Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->GetData(), c->GetData());
  EXPECT_NE(clone->GetChannelCurve(0), c->GetChannelCurve(0));
  EXPECT_EQ(clone->GetKeyCount(), 4u);
  // Copying the data keeps the target's curve objects.
  auto target = MakeControl();
  // Whoever holds a curve pointer must see the copied keys, so the copy has to fill the existing
  // curve objects instead of replacing them.
  auto held = target->GetChannelCurve(3);
  c->CopyDataTo(*target);
  EXPECT_EQ(target->GetChannelCurve(3), held);
  EXPECT_EQ(held->GetKeyCount(), 4u);
  EXPECT_EQ(target->GetKeyCount(), 4u);
}

}  // namespace

namespace {

// Answers every default and notes the keys asked for.
class DefaultsSource final : public QV::IInternalSettingSource {
 public:
  QV::WString GetString(const QV::WString&, const QV::WString&, const QV::WString& def) override { return def; }
  QV::WString GetPath(const QV::WString&, const QV::WString&, const QV::WString& def) override { return def; }
  float GetFloat(const QV::WString&, const QV::WString&, float def) override { return def; }
  bool GetBool(const QV::WString& section, const QV::WString& key, bool def) override {
    // Only bool requests are noted, under "section/key" together with the default the settings
    // offered.
    Defaults[section + u"/" + key] = def;
    return def;
  }
  std::map<QV::WString, bool> Defaults;
};

// The sixth settings class of the character and animation registrations:
// made and registered with the plug-in, true in both values at run time.
TEST(CurveRtsSettings, TheSettingsObjectIsRegisteredWithThePluginAndNamesItsDefaults) {
  ASSERT_EQ(QV::RegisterCurvePlugin(), QV::QV_OK);
  QV::CCurveRtsInternalSettings& settings = QV::GetCurveRtsInternalSettings();
  const auto& registered = QV::GetInternalSettings().GetSettings();
  // Registration may already have run many times in this process through CurveClass, and must not
  // add the same object again.
  EXPECT_EQ(std::count(registered.begin(), registered.end(), &settings), 1) << "registered once";
  EXPECT_TRUE(settings.MinimumUpdateTime);
  EXPECT_TRUE(settings.CacheIndexToTime);
  DefaultsSource source;
  settings.ReadSettings(source);
  // Whole maps are compared, so an extra bool key fails as well as a missing one, while the order
  // in which the keys are asked for does not matter.
  EXPECT_EQ(source.Defaults, (std::map<QV::WString, bool>{{u"CurveRts/CacheIndexToTime", true},
                                                          {u"CurveRts/MinimumUpdateTime", true}}));
}

}  // namespace
