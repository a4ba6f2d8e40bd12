// Flattening a looped, sped-up, warped or reversed body-motion clip: the key
// becomes a single pass at speed 1 and the channel shows, frame by frame,
// what it showed before; the gathered key times, the gesture-clip frame
// ranges and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "HumanoidFixture.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/motion/ClipFlattening.h"
#include "qv/motion/MotionApply.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

// Registers the curve plugin before each test of the fixture. Any non-negative result will do,
// since the call repeats within one process; a failed ASSERT here keeps the test body from
// running.
class ClipFlattening : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(RegisterCurvePlugin(), 0); }
};

constexpr QVTime kSourceLength = 2400;
constexpr float kRate = 30.0f;  // 200 ticks a frame

CTransform<float> Pose(float x, float y, float z, float angle) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(x, y, z);
  t.Rotate = CQuaternion<float>(0.0f, 0.0f, std::sin(angle / 2.0f), std::cos(angle / 2.0f));
  return t;
}

struct Scene {
  CPointer<CNode> Node;
  CPointer<CMotionClipControl> Channel;
  CPointer<CRTSLayerControl> Source;
};

// A bone whose motion channel plays one layered clip from 600: a user layer
// with one keyframe layer (keys at the given source times, alternating
// between two offsets, so that three keys make a cycle) and a sub-motion
// keyed every frame that walks forward along -y while it sways and turns.
Scene MakeScene(const std::vector<QVTime>& userKeys, const CMotionClipKey& timing, CNode* bone = nullptr) {
  Scene s;
  if (bone != nullptr) {
    // A given bone keeps its name, which the finger test needs; otherwise a new node is made and
    // named.
    s.Node.Reset(bone);
  } else {
    CPointer<CBase> made;
    CNode::CreateInstance(made);
    s.Node.Reset(static_cast<CNode*>(made.Get()));
    s.Node->SetName(u"Bone");
  }
  s.Channel.Reset(new CMotionClipControl);
  s.Channel->SetName(u"MotionChannel");
  EXPECT_EQ(s.Node->AddControl(s.Channel.Get()), QV_OK);

  CPointer<CRTSLayerControl> user;
  EXPECT_EQ(CreateUserLayer(user, 1), QV_OK);
  CPointer<CKeyframeControl> offsets(new CKeyframeControl);
  offsets->SetName(u"Default");
  offsets->SlaveMode = SM_IDENTITY_LOCAL;
  // Odd keys carry the offset, even ones are neutral: three keys run neutral, offset, neutral, and
  // a loop joins without a jump.
  for (std::size_t i = 0; i < userKeys.size(); ++i)
    EXPECT_EQ(offsets->SetKeyAt(userKeys[i], Pose(0.01f * float(i % 2), 0.0f, 0.02f * float(i % 2), 0.0f), TT_LINEAR,
                                50.0f),
              QV_OK);
  EXPECT_EQ(user->InsertLayer(offsets.Get()), QV_OK);
  EXPECT_EQ(user->SetLayerWeightKey(0, 0, 1.0f, false, TT_LINEAR), QV_OK);

  CPointer<CKeyframeControl> sub(new CKeyframeControl);
  sub->SetName(u"SubMotionChannel");
  // The end is included: 13 keys from 0 to 2400, so the motion is keyed right up to the end of a
  // pass.
  for (QVTime t = 0; t <= kSourceLength; t += 200) {
    const float u = float(t) / float(kSourceLength);
    EXPECT_EQ(sub->SetKeyAt(t, Pose(0.1f * std::sin(6.0f * u), -1.5f * u, 0.9f + 0.05f * std::cos(9.0f * u), 0.7f * u),
                            TT_LINEAR, 50.0f),
              QV_OK);
  }
  s.Source.Reset(new CRTSLayerControl);
  s.Source->SetName(u"Walk");
  // The order matters: the tests fetch the user layer stack as layer 0 and the sub-motion as layer
  // 1.
  EXPECT_EQ(s.Source->InsertLayer(user.Get()), QV_OK);
  EXPECT_EQ(s.Source->InsertLayer(sub.Get()), QV_OK);
  EXPECT_EQ(s.Source->SetLayerWeightKey(0, 0, 1.0f, false, TT_LINEAR), QV_OK);
  EXPECT_EQ(s.Source->SetLayerWeightKey(1, 0, 1.0f, false, TT_LINEAR), QV_OK);
  EXPECT_EQ(s.Channel->AddClip(s.Source.Get(), false), QV_OK);
  // Time, ClipID and Length are overwritten, so a caller sets just loops, speed, warp, reversal
  // and attribute.
  CMotionClipKey key = timing;
  key.Time = 600;
  key.ClipID = 0;
  key.Length = kSourceLength;
  EXPECT_EQ(s.Channel->SetMotionClipKey(key), QV_OK);
  return s;
}

std::vector<CTransform<float>> Frames(CMotionClipControl& channel, QVTime from, QVTime to) {
  std::vector<CTransform<float>> out;
  // Drops the cached result, so that the first sample is evaluated anew even if the channel was
  // last updated at that same time.
  channel.SetRtsUpToDate(false);
  // Both ends count: a span of 4000 gives 21 samples.
  for (QVTime t = from; t <= to; t += 200) {
    EXPECT_GE(channel.UpdateRts(t), 0);
    out.push_back(channel.Local);
  }
  return out;
}

// Translation distance, or the rotations' difference as unit quaternions
// (interpolated keys give quaternions slightly off unit length).
float Distance(const CTransform<float>& a, const CTransform<float>& b) {
  const auto unit = [](const CQuaternion<float>& q) {
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return CQuaternion<float>(q.x / n, q.y / n, q.z / n, q.w / n);
  };
  const CQuaternion<float> p = unit(a.Rotate), q = unit(b.Rotate);
  // q and -q are the same rotation; flipping one when the dot product is negative keeps equal
  // turns from reading as different.
  const float sign = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w < 0.0f ? -1.0f : 1.0f;
  const float turn = std::max({std::fabs(p.x - sign * q.x), std::fabs(p.y - sign * q.y), std::fabs(p.z - sign * q.z),
                               std::fabs(p.w - sign * q.w)});
  return std::max((a.Translate - b.Translate).Length(), turn);
}

TEST_F(ClipFlattening, FlattenedClipPlaysAsBeforeFrameByFrame) {
  struct Case {
    const char* What;
    float LoopCount, Frequency;
    std::int32_t Warp;
    bool Reverse;
    std::uint32_t Attribute;
    std::vector<QVTime> UserKeys;  // varying user keys need a linear time map
    bool KeyframeForm;
    QVTime Span;
  };
  const std::vector<Case> cases = {
      {"loops and speed", 2.5f, 1.5f, TT_LINEAR, false, 0, {0, 1200, 2400}, true, 4000},
      {"curve form", 2.0f, 0.5f, TT_LINEAR, false, 0, {0, 1200, 2400}, false, 9600},
      {"time warp, reversed", 2.0f, 1.0f, TT_EASE_IN_OUT_SINE, true, 0, {0}, true, 4800},
      {"warp alone", 1.0f, 1.0f, TT_EASE_IN_QUAD, false, 0, {0}, false, 2400},
      {"root carried over loops", 3.0f, 2.0f, TT_LINEAR, false, CMotionClipKey::kAccumulateRoot, {0}, true, 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CMotionClipKey timing;
    timing.LoopCount = c.LoopCount;
    timing.Frequency = c.Frequency;
    timing.TimeWarpType = c.Warp;
    timing.Reverse = c.Reverse;
    timing.Attribute = c.Attribute;
    Scene s = MakeScene(c.UserKeys, timing);
    // The span is length times loops over speed: 2400 * 2.5 / 1.5 = 4000, 2400 * 2 / 0.5 = 9600,
    // 2400 * 3 / 2 = 3600. Warp and reversal do not change it.
    ASSERT_EQ(MotionClipWholeSpan(*s.Channel, s.Channel->Keys[0]), c.Span);
    // Recorded first, because flattening rewrites the key and its source in place.
    const auto before = Frames(*s.Channel, 600, 600 + c.Span);

    SMotionSamplingSettings settings;
    settings.FrameRate = kRate;
    settings.KeyframeSubMotion = c.KeyframeForm;
    // 1000 is a time, not an index: it falls inside the clip that starts at 600 and so selects its
    // key.
    ASSERT_EQ(FlattenMotionClipKey(*s.Channel, 1000, RTS_ALL, settings), QV_OK);
    const CMotionClipKey& k = s.Channel->Keys[0];
    EXPECT_EQ(k.LoopCount, 1.0f);
    EXPECT_EQ(k.Frequency, 1.0f);
    EXPECT_EQ(k.TimeWarpType, 0);
    EXPECT_FALSE(k.Reverse);
    // The whole looped span becomes the length of a single pass, so the key ends where it did
    // before.
    EXPECT_EQ(k.Length, c.Span);
    // The rebuilt sub-motion stays at layer 1 under its old name; KeyframeSubMotion decides
    // whether it is a keyframe control.
    EXPECT_EQ(s.Source->GetLayer(1)->NameRef(), u"SubMotionChannel");
    EXPECT_EQ(ObjectCast<CKeyframeControl>(s.Source->GetLayer(1)) != nullptr, c.KeyframeForm);
    auto* inner = ObjectCast<CRTSLayerControl>(s.Source->GetLayer(0));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetLayer(0)->NameRef(), u"Default");
    CSingleWeightKeyControl* weights = FindSingleWeightKeyControl(inner);
    ASSERT_NE(weights, nullptr);
    ASSERT_NE(weights->GetChannelCurve(0), nullptr);
    EXPECT_EQ(weights->GetChannelCurve(0)->GetCurve()->GetKeyCount(), 1u) << "the weight key, moved onto the pass";

    const auto after = Frames(*s.Channel, 600, 600 + c.Span);
    ASSERT_EQ(after.size(), before.size());
    float worst = 0.0f;
    for (std::size_t f = 0; f < before.size(); ++f) worst = std::max(worst, Distance(before[f], after[f]));
    EXPECT_LT(worst, 1e-4f);
    EXPECT_EQ(FlattenMotionClipKey(*s.Channel, 1000, RTS_ALL, settings), QV_NOTHING) << "plain now";
  }
}

TEST_F(ClipFlattening, PlainKeysAndMissingKeysAreLeftAlone) {
  CMotionClipKey timing;
  // Loops, speed and warp keep their defaults. Reversal alone does not lead to flattening, though
  // it is undone when one of the others does.
  timing.Reverse = true;
  Scene s = MakeScene({0, 2400}, timing);
  CControl* sub = s.Source->GetLayer(1);
  SMotionSamplingSettings settings;
  EXPECT_EQ(FlattenMotionClipKey(*s.Channel, 1000, RTS_ALL, settings), QV_NOTHING) << "reversal alone";
  EXPECT_EQ(s.Source->GetLayer(1), sub);
  EXPECT_TRUE(s.Channel->Keys[0].Reverse);
  // The key starts at 600, so one tick earlier there is none to flatten.
  EXPECT_EQ(FlattenMotionClipKey(*s.Channel, 599, RTS_ALL, settings), QV_E_BAD_DATA) << "before the first key";

  // A source without the user layer stack cannot be flattened.
  s.Channel->Keys[0].LoopCount = 2.0f;
  CPointer<CKeyframeControl> bare(new CKeyframeControl);
  ASSERT_EQ(s.Source->SetLayerAt(0, bare.Get()), QV_OK);
  EXPECT_EQ(FlattenMotionClipKey(*s.Channel, 1000, RTS_ALL, settings), QV_E_BAD_DATA);
  EXPECT_EQ(s.Channel->Keys[0].LoopCount, 2.0f) << "the key keeps its timing";
}

TEST_F(ClipFlattening, AFingerNeedsItsGestureLayer) {
  qvtest::Humanoid h = qvtest::MakeHumanoid();
  CMotionClipKey timing;
  timing.LoopCount = 2.0f;
  Scene s = MakeScene({0}, timing, h[u"QV_L_Index2"]);
  // Looks the layer up afresh at each call, because flattening can put another one in its place.
  const auto userLayer = [&] { return ObjectCast<CRTSLayerControl>(s.Source->GetLayer(0))->GetLayer(0); };
  CControl* oldUser = userLayer();
  SMotionSamplingSettings settings;
  // A finger's source needs a gesture layer, and this one has just the user and sub-motion layers.
  EXPECT_EQ(FlattenMotionClipKey(*s.Channel, 1000, RTS_ALL, settings), QV_E_BAD_DATA);
  EXPECT_NE(userLayer(), oldUser) << "the user layers were replaced before";
  // A refusal at this stage leaves the key's timing alone, although the user layers have changed
  // by then.
  EXPECT_EQ(s.Channel->Keys[0].LoopCount, 2.0f);
}

TEST_F(ClipFlattening, GatheredTimesFollowLoopsSpeedAndLimit) {
  CMotionClipKey timing;
  timing.LoopCount = 2.0f;
  timing.Frequency = 2.0f;
  Scene s = MakeScene({0, 1200, 2400}, timing);
  auto* keys = ObjectCast<CKeyframeControl>(
      ObjectCast<CRTSLayerControl>(s.Source->GetLayer(0))->GetLayer(0));
  ASSERT_NE(keys, nullptr);
  // Eases the gap before key 1200, which speed 2 puts at clip time 600; a limit inside that gap
  // brings in the frame samples.
  ASSERT_EQ(keys->SetKeyTransitionType(1200, TT_EASE_IN), QV_OK);
  struct Case {
    QVTime Limit;
    std::vector<std::int32_t> Times, Sampled;
  };
  // Span 2400 at speed 2: loop 0 at 0, 600, 1200; loop 1 at 1200 (taken
  // already), 1800 and 2400, then the seam 1100, 1200. The limit 1000 (clip
  // time 400) comes after the first key and lies in the eased gap before
  // 600, which gets frame samples back from 600.
  const std::vector<Case> cases = {
      {-1, {0, 600, 1200, 1800, 2400, 1100}, {0, 0, 0, 0, 0, 1}},
      {1000, {0, 400, 600, 500, 300, 200, 100, 1200, 1800, 2400, 1100}, {0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 1}},
  };
  // Times stand in the order gathered, not sorted, and Sampled marks those that do not come from a
  // key. 1100 is one frame of 100 ticks before the seam at 1200. With the limit, 400 is added, and
  // the steps back from 600 give 500, 300, 200 and 100, as 400 is present already.
  for (const Case& c : cases) {
    SRtsKeyTimes times;
    ASSERT_EQ(GatherRtsKeyTimes(*s.Channel, *keys, 0, 60.0f, times, c.Limit), QV_OK);
    EXPECT_EQ(times.Times, c.Times) << c.Limit;
    EXPECT_EQ(times.Sampled, c.Sampled) << c.Limit;
  }
  SRtsKeyTimes times;
  // At 200 ticks a frame the steps back from 600 give 400, present already, and 200; the sample
  // before the seam moves to 1200 - 200 = 1000.
  ASSERT_EQ(GatherRtsKeyTimes(*s.Channel, *keys, 0, 30.0f, times, 1000), QV_OK);
  EXPECT_EQ(times.Times, (std::vector<std::int32_t>{0, 400, 600, 200, 1200, 1800, 2400, 1000}))
      << "frame samples back from the eased key at 30 fps";
  EXPECT_EQ(GatherRtsKeyTimes(*s.Channel, *keys, 1, 30.0f, times, -1), QV_E_RANGE);
}

TEST_F(ClipFlattening, GestureClipFrameRanges) {
  struct Clip {
    QVTime Time, Length;
  };
  struct Case {
    float LoopCount, Frequency;
    bool Reverse;
    std::vector<Clip> Clips;
    std::vector<std::int32_t> Starts, Ends, Indexes;
  };
  // 30 fps, source length 2400 (12 frames a pass at speed 1).
  const std::vector<Case> cases = {
      {1.0f, 1.0f, false, {{0, 1200}, {1200, 1200}}, {0, 6}, {5, 12}, {0, 1}},
      {2.0f, 1.0f, false, {{0, 1200}, {1200, 1200}}, {0, 6, 12, 18}, {5, 11, 17, 24}, {0, 1, 0, 1}},
      {1.0f, 2.0f, false, {{0, 600}, {600, 2400}}, {0, 1}, {0, 6}, {0, 1}},
      {1.0f, 1.0f, true, {{1200, 1200}}, {6}, {0}, {0}},
      {1.0f, 1.0f, true, {{0, 1200}, {1200, 1200}}, {}, {}, {}},
      {1.0f, 1.0f, false, {{2400, 600}}, {}, {}, {}},
  };
  // Source times are divided by the speed and by 200 ticks, then cut to whole frames; in the
  // forward rows an end lies one frame before the next start, and the second pass adds 12. At
  // speed 2, 600 becomes 300, frame 1, and the clip reaching 3000 stops at the pass end, frame 6.
  // Reversed, 1200..2400 runs from frame 6 down to 0. Two reversed clips, or a clip starting at
  // the source's end, give no ranges.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    CMotionClipKey timing;
    timing.LoopCount = c.LoopCount;
    timing.Frequency = c.Frequency;
    timing.Reverse = c.Reverse;
    Scene s = MakeScene({0}, timing);
    std::vector<std::int32_t> starts, ends, indexes;
    // The gesture clips are expected in a third layer, which is added after this check.
    EXPECT_EQ(ComputeSubClipFrameRanges(*s.Channel, 0, kRate, starts, ends, indexes), QV_E_BAD_DATA) << "two layers";
    CPointer<CRTSClipControl> gestures(new CRTSClipControl);
    for (const Clip& g : c.Clips) {
      CPointer<CKeyframeControl> pose(new CKeyframeControl);
      ASSERT_EQ(gestures->AddClip(pose.Get(), false), QV_OK);
      CClipKey key;
      key.Time = g.Time;
      key.Length = g.Length;
      key.ClipID = static_cast<std::int32_t>(gestures->Layers.size()) - 1;
      ASSERT_EQ(gestures->SetClipKey(key), QV_OK);
    }
    ASSERT_EQ(s.Source->InsertLayer(gestures.Get()), QV_OK);
    ASSERT_EQ(ComputeSubClipFrameRanges(*s.Channel, 0, kRate, starts, ends, indexes), QV_OK);
    EXPECT_EQ(starts, c.Starts) << "case " << i;
    EXPECT_EQ(ends, c.Ends) << "case " << i;
    EXPECT_EQ(indexes, c.Indexes) << "case " << i;
  }
}

}  // namespace
}  // namespace QV
