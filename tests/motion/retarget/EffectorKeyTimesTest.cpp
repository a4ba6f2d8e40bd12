// The times an effector clip is sampled at before it is made plain: each
// channel's keys mapped into every loop, the reference time once per key
// (and once in the time list), the frames back from the key whose gap holds
// it, and the loop seams.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "qv/control/CurveFloatArray.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/retarget/EffectorKeyTimes.h"

namespace QV {
namespace {

using Channels = std::vector<std::pair<std::uint32_t, std::vector<QVTime>>>;  // channel, key times

// Checks which times are gathered from the channel keys of one effector clip key, and in what
// order. The fixture places a key at 1000 with a length of 1200 and fills the given channels. Each
// row of the test gathers into a new context and compares both of its lists: the times, free of
// repeats, and the channel records, where a time may come up again. A last part covers a key index
// out of range and channels without keys.
struct EffectorClip {
  CPointer<CEffectorClipControl> Clip{new CEffectorClipControl};
  CPointer<CEffectorKeyControl> Keys;
  EffectorClip(float loops, bool reverse, const Channels& channels) {
    EXPECT_GE(RegisterCurvePlugin(), 0);
    EXPECT_EQ(CreateEffectorKeyControl(Keys), QV_OK);
    for (const auto& [channel, times] : channels)
      for (QVTime t : times) EXPECT_EQ(SetChannelValueAtTime(*Keys->GetChannelCurve(channel), t, 1.0f, 1), QV_OK);
    CMotionClipKey k;
    k.Time = 1000;
    k.Length = 1200;
    k.LoopCount = loops;
    k.Reverse = reverse;
    // The key goes straight into the list and gets no source, since the gathering takes the key
    // control as an argument of its own.
    Clip->Clip.Keys.push_back(k);
  }
};

using Records = std::vector<std::pair<std::int32_t, std::int32_t>>;  // channel, time

// Turns the records into pairs, so one vector comparison checks channel, time, order and repeats
// together.
Records Of(const FrameSampleContext& c) {
  Records out;
  for (const SChannelTime& r : c.ChannelTimes) out.emplace_back(r.Channel, r.Time);
  return out;
}

TEST(EffectorClipKeyTimes, GatheredTimesOfTheChannels) {
  struct Case {
    const char* What;
    float Loops;
    bool Reverse;
    Channels Keys;
    QVTime Reference;
    std::vector<std::int32_t> Times;
    Records ChannelTimes;
  };
  // A frame lasts 200 ticks at 30 frames a second. In the first row the loops meet at 1200, so
  // channel 0 gains 1000 and 1200, while channel 3 with its one key gains nothing. In the second,
  // reference 1400 is 400 on the clip; it follows each key, and then come the frames 200 and 400
  // of the gap from 0 to 600. A reference of -1 lies before the clip and adds nothing.
  const Case cases[] = {
      {"two channels, two loops with their seam", 2, false, {{0, {0, 600}}, {3, {300}}}, -1,
       {0, 600, 1200, 1800, 1000, 300},
       {{0, 0}, {0, 600}, {0, 1200}, {0, 1800}, {0, 1000}, {0, 1200}, {3, 300}}},
      {"a reference inside the clip: once in the times, once a key, frames back in its gap", 1, false,
       {{0, {0, 600}}}, 1400, {0, 400, 600, 200},
       {{0, 0}, {0, 400}, {0, 600}, {0, 400}, {0, 200}, {0, 400}}},
      {"reversed: source time 0 ends each loop", 1, true, {{0, {0}}}, -1, {1200}, {{0, 1200}}},
      {"one key in three loops plays in the first only", 3, false, {{5, {300}}}, -1, {300}, {{5, 300}}},
      {"a reference before the clip adds nothing", 1, false, {{0, {0, 600}}}, 500, {0, 600}, {{0, 0}, {0, 600}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EffectorClip clip(c.Loops, c.Reverse, c.Keys);
    FrameSampleContext context;
    ASSERT_EQ(GatherEffectorClipKeyTimes(*clip.Clip, *clip.Keys, 0, 30.0f, context, c.Reference), QV_OK);
    EXPECT_EQ(context.Times, c.Times);
    EXPECT_EQ(Of(context), c.ChannelTimes);
  }
  EffectorClip clip(1, false, {});
  FrameSampleContext context;
  // The clip holds one key, so index 1 is the first one out of range.
  EXPECT_EQ(GatherEffectorClipKeyTimes(*clip.Clip, *clip.Keys, 1, 30.0f, context, -1), QV_E_RANGE);
  ASSERT_EQ(GatherEffectorClipKeyTimes(*clip.Clip, *clip.Keys, 0, 30.0f, context, -1), QV_OK);
  EXPECT_TRUE(context.Times.empty()) << "no keys, no times";
}

}  // namespace
}  // namespace QV
