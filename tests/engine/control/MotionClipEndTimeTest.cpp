// When a motion clip key stops playing: the worked results of the end-time
// rule (loops, speed, one pass or all passes, the frame grid), the loop
// counts too small to end, and the keys that name no valid speed or index.
#include <gtest/gtest.h>

#include <cmath>

#include "qv/control/MotionClipControl.h"

namespace QV {
namespace {

struct EndCase {
  QVTime length;
  float frequency;
  float loops;
  int options;  // 0 none, 1 loop flag, 2 no flags, 3 loop and snap flags at 30 fps
  QVTime start;
  QVTime end;
};

QVTime EndOf(const EndCase& c) {
  CMotionClipControl clip;
  CMotionClipKey key;
  key.Time = c.start;
  key.Length = c.length;
  key.Frequency = c.frequency;
  key.LoopCount = c.loops;
  clip.Keys.push_back(key);
  CFrameClipData options;
  options.WithLoops = c.options == 1 || c.options == 3;
  options.SnapToFrame = c.options == 3;
  options.FrameRate = 30.0f;
  return clip.GetClipEndTime(0, c.options == 0 ? nullptr : &options);
}

TEST(MotionClipEndTime, WorkedResults) {
  const EndCase cases[] = {
      {12000, 2.0f, 1.5f, 0, 0, 9000},
      {12000, 2.0f, 1.5f, 1, 0, 9000},
      {12000, 2.0f, 1.5f, 2, 0, 6000},
      {12000, 2.0f, 3.0f, 2, 0, 6000},
      {6000, 1.0f, -1.5f, 0, 0, -9000},
      {1001, 2.0f, 1.0f, 0, 0, 501},
      {1001, -2.0f, 1.0f, 0, 0, -501},
      {12000, -2.0f, 1.0f, 0, 0, -6000},
      {1000, 1.0f, 2.0f, 3, 0, 2000},
      // One pass snapped: 1000 and 1100 ticks both end on frame 5.
      {1000, 1.0f, 1.0f, 3, 0, 1000},
      {1100, 1.0f, 1.0f, 3, 0, 1000},
      // With all loops and one pass the first term is 0.
      {12000, 2.0f, 1.0f, 1, 6000, 12000},
      // Exactly 1e-5 loops still count.
      {1000000, 1.0f, 1e-5f, 0, 0, 10},
      {12000, 2.0f, 1.5f, 0, 6000, 15000},
  };
  for (const EndCase& c : cases)
    EXPECT_EQ(EndOf(c), c.end) << c.length << " ticks at " << c.frequency << " x" << c.loops << " options "
                               << c.options << " from " << c.start;
}

TEST(MotionClipEndTime, TinyLoopCountsNeverEnd) {
  for (float loops : {0.0f, 0.000009f, -0.000009f})
    for (int options : {0, 1, 2, 3})
      EXPECT_EQ(EndOf({12000, 2.0f, loops, options, 6000, 0}), kUnboundedTime) << loops << " " << options;
}

TEST(MotionClipEndTime, ZeroSpeedAndMissingKeysAnswerSoundly) {
  // A speed of 0 divides nothing: the key plays at its own pace.
  EXPECT_EQ(EndOf({6000, 0.0f, 1.0f, 0, 0, 0}), 6000);
  CMotionClipControl empty;
  EXPECT_EQ(empty.GetClipEndTime(0), 0) << "an index past the keys reads nothing";
  EXPECT_EQ(empty.GetClipEndTime(7, nullptr), 0);
}

}  // namespace
}  // namespace QV
