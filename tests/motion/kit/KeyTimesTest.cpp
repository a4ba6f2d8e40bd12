// The times a clip's weight curve is sampled at before the clip is made
// plain: keys mapped through loops, speed, reverse and warp, frame samples
// back from the key whose gap holds the limit, loop seams, and the copy of
// keys and values at those times into a fresh curve.
#include <gtest/gtest.h>

#include <vector>

#include "qv/control/CurveFloatArray.h"
#include "qv/control/MotionClipControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/motion/KeyTimes.h"

namespace QV {
namespace {

// Type is passed on as the key type. In the cases below, 0 makes a linear gap and 1 an eased one,
// which decides whether frames are sampled inside the gap.
struct CurveKey {
  QVTime Time;
  float Value;
  std::int32_t Type;
};

// Builds a weight control with a single channel, so channel 0 is the only valid one. Registration
// runs on each call and must therefore accept being repeated. An empty list gives a curve without
// keys.
CPointer<CSingleWeightKeyControl> Weights(const std::vector<CurveKey>& keys) {
  EXPECT_GE(RegisterCurvePlugin(), 0);
  CPointer<CSingleWeightKeyControl> w;
  EXPECT_EQ(CSingleWeightKeyControl::CreateSingleWeightKeyControl(w, 1), QV_OK);
  CPointer<CSingleWeightKeyControl::Curve> curve = w->GetChannelCurve(0);
  EXPECT_TRUE(curve);
  for (const CurveKey& k : keys) EXPECT_EQ(SetChannelValueAtTime(*curve, k.Time, k.Value, k.Type), QV_OK);
  return w;
}

// A channel with one clip key whose source plays 1200 ticks.
struct Clip {
  CPointer<CMotionClipControl> Channel{new CMotionClipControl};
  explicit Clip(const CMotionClipKey& key) {
    // The key is copied and its length replaced, so a length set by the caller is ignored. One
    // loop at frequency 1 lasts 1200 ticks.
    CMotionClipKey k = key;
    k.Length = 1200;
    Channel->Keys.push_back(k);
  }
};

CMotionClipKey Timing(QVTime time, float loops, float frequency, bool reverse = false) {
  CMotionClipKey k;
  k.Time = time;
  k.LoopCount = loops;
  k.Frequency = frequency;
  k.Reverse = reverse;
  return k;
}

using Entries = std::vector<std::vector<std::int32_t>>;  // {time, key index, sampled}

// Flattens the gathered entries into plain number lists, so a whole result can be compared at once
// and printed on failure.
Entries Of(const FrameSampleContext& c) {
  Entries out;
  for (const SGatherEntry& e : c.TimeMap) out.push_back({e.Time, e.KeyIndex, e.Sampled});
  return out;
}

// At 30 frames a second the samples lie 200 ticks apart. A limit of -1 adds no entry; any other
// limit is on the channel's timeline, so 1400 for a clip at 1000 means 400 within the clip.
TEST(ClipKeyTimes, GatheredTimesOfAWeightCurve) {
  const std::vector<CurveKey> three = {{0, 0.0f, 0}, {600, 1.0f, 0}, {1200, 0.5f, 0}};
  const std::vector<CurveKey> eased = {{0, 0.0f, 1}, {600, 1.0f, 1}};
  struct Case {
    const char* What;
    CMotionClipKey Key;
    std::vector<CurveKey> Keys;
    QVTime Limit;
    Entries Want;
  };
  // With two loops, 1200 is both the end of the first and the start of the second; it is listed
  // once, as key 2, with a sample one frame before it at 1000. In the eased case the limit falls
  // at 400, before the key at 600, and frames step back from 600 to 400 and 200. With 1.5 loops
  // the span is 1800, so the key that would land on 2400 is dropped.
  const Case cases[] = {
      {"two loops: the second loop's keys and its seam", Timing(0, 2, 1), three, -1,
       {{0, 0, 0}, {600, 1, 0}, {1000, 0, 1}, {1200, 2, 0}, {1800, 1, 0}, {2400, 2, 0}}},
      {"double speed", Timing(0, 1, 2), three, -1, {{0, 0, 0}, {300, 1, 0}, {600, 2, 0}}},
      {"reversed: source time 0 ends the loop", Timing(0, 1, 1, true), three, -1,
       {{0, 2, 0}, {600, 1, 0}, {1200, 0, 0}}},
      {"one key in three loops plays once, without seams", Timing(0, 3, 1), {{300, 1.0f, 0}}, -1, {{300, 0, 0}}},
      {"frames back from the key after the limit, and the limit", Timing(1000, 1, 1), eased, 1400,
       {{0, 0, 0}, {200, 0, 1}, {400, 0, 1}, {600, 1, 0}}},
      {"a linear key gap takes no frames", Timing(1000, 1, 1), {{0, 0.0f, 0}, {600, 1.0f, 0}}, 1400,
       {{0, 0, 0}, {400, 0, 1}, {600, 1, 0}}},
      {"a limit before the clip adds nothing", Timing(1000, 1, 1), eased, 500, {{0, 0, 0}, {600, 1, 0}}},
      {"a key past the whole span ends the walk at the span", Timing(0, 1.5f, 1), three, -1,
       {{0, 0, 0}, {600, 1, 0}, {1000, 0, 1}, {1200, 2, 0}, {1800, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Clip clip(c.Key);
    CPointer<CSingleWeightKeyControl> w = Weights(c.Keys);
    // A fresh context for each case, because gathered times add to what the map already holds.
    FrameSampleContext context;
    ASSERT_EQ(GatherMotionClipKeyTimes(*clip.Channel, *w, 0, 0, 30.0f, context, c.Limit), QV_OK);
    EXPECT_EQ(Of(context), c.Want);
  }
}

TEST(ClipKeyTimes, RefusalsAndTheFirstEntryOfATime) {
  Clip clip(Timing(0, 1, 1));
  CPointer<CSingleWeightKeyControl> w = Weights({{0, 1.0f, 0}});
  FrameSampleContext context;
  EXPECT_EQ(GatherMotionClipKeyTimesRts(*clip.Channel, *w, 0, 1, 30.0f, context, -1), QV_E_BAD_DATA)
      << "no channel 1";
  // The clip has one timing key, so index 1 is out of range. A bad key index and a missing curve
  // channel give different errors.
  EXPECT_EQ(GatherMotionClipKeyTimes(*clip.Channel, *w, 1, 0, 30.0f, context, -1), QV_E_RANGE);
  // The same context went through the two refused calls. The final check finds this one entry, so
  // the refusals left nothing behind.
  ASSERT_EQ(InsertGatherTime(context.TimeMap, {200, 0, 1}), QV_OK);
  // A repeated time is not an error: the call succeeds, and the later entry is dropped along with
  // its key index.
  ASSERT_EQ(InsertGatherTime(context.TimeMap, {200, 3, 0}), QV_OK);
  EXPECT_EQ(Of(context), (Entries{{200, 0, 1}})) << "the sampled entry stays";
}

TEST(ClipKeyTimes, CopiesKeysAndSampledValuesIntoTheDestination) {
  // A clip at 1000 looping twice; the copy covers the whole key from 1000.
  Clip clip(Timing(1000, 2, 1));
  CPointer<CSingleWeightKeyControl> source = Weights({{0, 0.0f, 0}, {600, 1.0f, 0}, {1200, 0.5f, 0}});
  // The destination starts with a key at 100 that matches no gathered time, so a clearing that
  // failed would show up as an extra key.
  CPointer<CSingleWeightKeyControl> destination = Weights({{100, 7.0f, 0}});
  ASSERT_EQ(ClearCurveKeys(*destination->GetChannelCurve(0)), QV_OK);
  EXPECT_EQ(destination->GetChannelCurve(0)->GetCurve()->GetKeyCount(), 0u);
  FrameSampleContext context;
  ASSERT_EQ(GatherMotionClipKeyTimesRts(*clip.Channel, *source, 0, 0, 30.0f, context, -1), QV_OK);
  // The end is 1000 + 2 * 1200 = 3400, the full length of both loops.
  ASSERT_EQ(CopyCurveValuesAtTimesRts(*clip.Channel, 1000, 3400, 0, 0, *source, *destination, context), QV_OK);
  const ZT::RFloatControl& out = *destination->GetChannelCurve(0)->GetCurve();
  ASSERT_EQ(out.GetKeyCount(), 6u);
  float sampled = 0.0f;
  // The seam sample at 1000 falls between keys, so its value is read from the source curve. On the
  // linear gap from 1.0 at 600 to 0.5 at 1200 that is about 0.667.
  ASSERT_EQ(source->GetChannelCurve(0)->Evaluate(1000, sampled, 0.0f), QV_OK);
  // Times count from the start of the copied window. The second loop repeats the source values
  // 1200 ticks later, so 1800 takes the value of 600, and 2400 that of 1200.
  const std::vector<std::pair<QVTime, float>> want = {{0, 0.0f},    {600, 1.0f},  {1000, sampled},
                                                      {1200, 0.5f}, {1800, 1.0f}, {2400, 0.5f}};
  for (std::uint32_t i = 0; i < want.size(); ++i) {
    ZT::RTime t = 0;
    ASSERT_TRUE(out.GetKeyTime(i, t).Succeeded);
    EXPECT_EQ(static_cast<QVTime>(t), want[i].first);
    float v = 0.0f;
    // The fallback of -1 is a value the source never has, so it can't pass for a copied one.
    ASSERT_EQ(destination->GetChannelCurve(0)->Evaluate(want[i].first, v, -1.0f), QV_OK);
    EXPECT_FLOAT_EQ(v, want[i].second) << "at " << want[i].first;
  }

  // A window from 1600 takes the times from 600 on, shifted to start at 0;
  // a source without keys copies nothing.
  CPointer<CSingleWeightKeyControl> window = Weights({});
  // The clip starts at 1000, so the window from 1600 to 2200 covers clip times 600 to 1200. The
  // context gathered above is used again without change.
  ASSERT_EQ(CopyCurveValuesAtTimes(*clip.Channel, 1600, 2200, 0, 0, *source, *window, context), QV_OK);
  EXPECT_EQ(window->GetChannelCurve(0)->GetCurve()->GetKeyCount(), 3u) << "600, 1000 and 1200";
  CPointer<CSingleWeightKeyControl> empty = Weights({});
  EXPECT_EQ(CopyCurveSample(*empty->GetChannelCurve(0), 0, *window->GetChannelCurve(0), 0, {0, 0, 0}), QV_NOTHING);
}

}  // namespace
}  // namespace QV
