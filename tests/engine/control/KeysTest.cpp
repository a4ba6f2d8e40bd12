// Transition curves, legacy time conversion, key records and the search of
// time-sorted keys.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ControlTestSupport.h"
#include "qv/control/Control.h"
#include "qv/control/Keys.h"

using namespace QV;
using namespace control_test;

namespace {

TEST(TransitionCurve, PowerCurvesAgainstHandTable) {
  // Exponent 1, 2 and 10 for strengths 1, 50 and 100.
  struct Row {
    std::int32_t type;
    float strength;
    float v[5];  // at t = 0, .25, .5, .75, 1
  };
  // The power curves take t^e as their base. Ease in at strength 50 gives 0.25^2 = 0.0625, and
  // ease out mirrors it as 1 - 0.75^2 = 0.4375. The two combined types scale a curve into each
  // half of the range: ease in-out at 0.25 is 0.5 * 0.5^2 = 0.125, and ease out-in is 0.5 * (1 -
  // 0.5^2) = 0.375. At strength 1 all four are linear.
  const Row rows[] = {
      {TT_EASE_IN, 1, {0, 0.25f, 0.5f, 0.75f, 1}},
      {TT_EASE_IN, 50, {0, 0.0625f, 0.25f, 0.5625f, 1}},
      {TT_EASE_IN, 100, {0, 9.5367432e-7f, 0.0009765625f, 0.0563135147f, 1}},
      {TT_EASE_OUT, 1, {0, 0.25f, 0.5f, 0.75f, 1}},
      {TT_EASE_OUT, 50, {0, 0.4375f, 0.75f, 0.9375f, 1}},
      {TT_EASE_OUT, 100, {0, 0.9436864853f, 0.9990234375f, 0.9999990463f, 1}},
      {TT_EASE_OUT_IN, 1, {0, 0.25f, 0.5f, 0.75f, 1}},
      {TT_EASE_OUT_IN, 50, {0, 0.375f, 0.5f, 0.625f, 1}},
      {TT_EASE_OUT_IN, 100, {0, 0.49951171875f, 0.5f, 0.50048828125f, 1}},
      {TT_EASE_IN_OUT, 1, {0, 0.25f, 0.5f, 0.75f, 1}},
      {TT_EASE_IN_OUT, 50, {0, 0.125f, 0.5f, 0.875f, 1}},
      {TT_EASE_IN_OUT, 100, {0, 0.00048828125f, 0.5f, 0.99951171875f, 1}},
      {TT_STEP, 1, {0, 0, 0, 0, 1}},
      {TT_STEP, 50, {0, 0, 0, 0, 1}},
      {TT_STEP, 100, {0, 0, 0, 0, 1}},
  };
  const float ts[5] = {0, 0.25f, 0.5f, 0.75f, 1};
  for (const Row& r : rows)
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(EvaluateTransitionCurve(ts[i], r.type, r.strength), r.v[i], 1e-6)
          << "type " << r.type << " strength " << r.strength << " t " << ts[i];
  EXPECT_EQ(EvaluateTransitionCurve(0.5f, TT_EASE_IN_OUT, 50), 0.5f);
  // A step holds 0 until just short of the end and then jumps. 0.99 is still 0, but 0.999995
  // already counts as 1, so a time that misses the end by float rounding still reaches the final
  // value.
  EXPECT_EQ(EvaluateTransitionCurve(0.99f, TT_STEP, 50), 0.0f);
  EXPECT_EQ(EvaluateTransitionCurve(0.999995f, TT_STEP, 50), 1.0f);
  // The root variant uses 1/e: strength 50 gives the square root.
  EXPECT_NEAR(EvaluateTransitionCurveRoot(0.25f, TT_EASE_IN, 50), 0.5f, 1e-6);
  // The root variant does not shape the quad type: it returns t itself, where the normal curve
  // gives 0.25^2 = 0.0625.
  EXPECT_EQ(EvaluateTransitionCurveRoot(0.25f, TT_EASE_IN_QUAD, 50), 0.25f);
}

TEST(TransitionCurve, PennerCurvesIgnoreStrength) {
  struct Row {
    std::int32_t type;
    float t, v;
  };
  // Results may leave the 0 to 1 range: ease-in-back at 0.5 is about -0.088, so callers must not
  // assume a clamped weight. The expo and elastic rows at 0 and 1 pin exact end points, because
  // the bare expo formula would give 2^-10 at t = 0. TT_NONE, TT_INVALID and the unknown type 99
  // fall back to linear.
  const Row rows[] = {
      {TT_EASE_IN_QUAD, 0.25f, 0.0625f},       {TT_EASE_OUT_QUAD, 0.25f, 0.4375f},
      {TT_EASE_IN_OUT_CUBIC, 0.75f, 0.9375f},  {TT_EASE_IN_SINE, 0.5f, 0.29289322f},
      {TT_EASE_OUT_SINE, 0.5f, 0.70710678f},   {TT_EASE_OUT_EXPO, 0.5f, 0.96875f},
      {TT_EASE_IN_EXPO, 0.0f, 0.0f},           {TT_EASE_IN_BACK, 0.5f, -0.0876975f},
      {TT_EASE_OUT_CIRC, 0.5f, 0.8660254f},    {TT_EASE_OUT_BOUNCE, 1.0f, 1.0f},
      {TT_EASE_IN_ELASTIC, 0.0f, 0.0f},        {TT_EASE_IN_ELASTIC, 1.0f, 1.0f},
      {TT_EASE_IN_OUT_QUART, 0.25f, 0.03125f}, {TT_EASE_OUT_QUINT, 0.5f, 0.96875f},
      {TT_LINEAR, 0.3f, 0.3f},                 {TT_NONE, 0.3f, 0.3f},
      {TT_INVALID, 0.3f, 0.3f},                {99, 0.3f, 0.3f},
  };
  for (const Row& r : rows)
    for (float s : {1.0f, 50.0f, 100.0f})
      EXPECT_NEAR(EvaluateTransitionCurve(r.t, r.type, s), r.v, 2e-6) << "type " << r.type;
}

TEST(LegacyTime, MillisecondsToTicks) {
  // A millisecond is 6 ticks, and the result is rounded to the nearest 100 ticks: 10 ms is 60
  // ticks and becomes 100, while 5 ms is 30 ticks and becomes 0. Negative times and kUnboundedTime
  // pass through unchanged, so special values survive the conversion.
  const std::pair<QVTime, QVTime> cases[] = {
      {1000, 6000}, {10, 100}, {5, 0}, {-5, -5}, {500, 3000}, {kUnboundedTime, kUnboundedTime}, {0, 0}};
  for (auto [in, want] : cases) {
    QVTime t = in;
    ConvertLegacyTimeToTicks(t);
    EXPECT_EQ(t, want) << in;
  }
}

TEST(LegacyTime, RoundTicksSaturates) {
  // Halves round away from zero, on both sides of it.
  EXPECT_EQ(RoundTicks(2.5f), 3);
  EXPECT_EQ(RoundTicks(-2.5f), -3);
  // Converting a float outside the integer range is undefined in C++, so values that are too large
  // or infinite must be clamped and NaN mapped to 0 before the cast.
  EXPECT_EQ(RoundTicks(1e20f), 2147483647);
  EXPECT_EQ(RoundTicks(-1e20f), -2147483647 - 1);
  EXPECT_EQ(RoundTicks(std::nanf("")), 0);
  EXPECT_EQ(RoundTicks(INFINITY), 2147483647);
}

TEST(KeyRecords, SaveLoadAndVersions) {
  CRtsKey key;
  key.Time = 1234;
  key.TransitionType = TT_EASE_IN;
  key.TransitionStrength = 70.0f;
  key.Value.Translate = CVector3<float>(1, 2, 3);
  MemStream out(306);
  ASSERT_EQ(key.Save(out.Stream), QV_OK);
  const Bytes bytes = out.Written();
  // The time part takes 12 bytes (two version words and the time) and the transition part 16 (two
  // version words, type and strength), so the RTS part starts at byte 28 and fills the other 68.
  // GetDiskSize must agree with what Save writes.
  EXPECT_EQ(bytes.size(), 96u);
  EXPECT_EQ(key.GetDiskSize(), 96u);

  MemStream in(306, bytes);
  CRtsKey back;
  ASSERT_EQ(back.Load(in.Stream), QV_OK);
  EXPECT_EQ(back.Time, 1234);
  EXPECT_EQ(back.TransitionType, TT_EASE_IN);
  EXPECT_EQ(back.TransitionStrength, 70.0f);
  // Sign, scale and rotation were not set on the saved key, so these identity values come from its
  // defaults and must survive the round trip.
  EXPECT_EQ(back.Value.Sign, 1.0f);
  EXPECT_EQ(back.Value.Scale.x, 1.0f);
  EXPECT_EQ(back.Value.Rotate.w, 1.0f);
  EXPECT_EQ(back.Value.Translate.z, 3.0f);
  EXPECT_TRUE(in.AtEnd());

  // A time part of version 1.0 stored milliseconds.
  B old;
  old.U32(1).U32(0).I32(500).U32(1).U32(0).I32(TT_LINEAR).F32(50.0f);
  MemStream legacy(306, old.v);
  CTransitionKey tk;
  // The conversion happens during Load and depends on the version of the time part alone: 500 ms *
  // 6 = 3000 ticks. The stream version is 306, the same as for the current record above.
  ASSERT_EQ(tk.Load(legacy.Stream), QV_OK);
  EXPECT_EQ(tk.Time, 3000);

  // An RTS part newer than 1.0 is refused.
  Bytes newer = bytes;
  // Byte 28 starts the major version word and byte 32 the minor one, so this edit turns 1.0 into
  // 1.1 and leaves the time and transition parts readable.
  newer[28 + 4] = 1;  // minor version of the RTS part
  MemStream refused(306, newer);
  CRtsKey k2;
  EXPECT_EQ(k2.Load(refused.Stream), QV_E_TOO_NEW);
  // A short record passes the stream's failure on.
  MemStream shortRead(306, Bytes(bytes.begin(), bytes.begin() + 50));
  // 50 bytes cover the first two parts and end inside the RTS part, so the failure arises only
  // after part of the key has been read.
  CRtsKey k3;
  EXPECT_TRUE(Failed(k3.Load(shortRead.Stream)));
}

struct K {
  QVTime Time;
};

TEST(KeySearch, WalksFromTheCachedIndex) {
  const std::vector<K> keys = {{0}, {100}, {200}};
  // Return codes seen here: 0 for no keys, 1 before the first key, 2 after the last, 3 exactly on
  // a key, 4 between two keys after a forward walk, 5 between two keys after a backward walk. f is
  // the fraction of the way from lo to hi.
  struct Case {
    QVTime t;
    std::uint32_t cachedIn;
    std::int32_t code;
    std::uint32_t lo, hi, cachedOut;
    float f;
  };
  // Time 150 from index 0 walks forward to keys 1 and 2, with f = (150 - 100) / 100 = 0.5, and
  // caches the upper key, 2. Time 50 from index 2 walks back to keys 0 and 1 and caches the lower
  // key, 0. On an exact hit lo is the matching key, but hi equals lo only when the search started
  // there or the match is the last key.
  const Case cases[] = {
      {150, 0, 4, 1, 2, 2, 0.5f}, {50, 2, 5, 0, 1, 0, 0.5f}, {100, 1, 3, 1, 1, 1, 0.0f},
      {200, 0, 3, 2, 2, 2, 0.0f}, {-10, 1, 1, 0, 0, 0, 0.0f}, {250, 0, 2, 2, 2, 2, 0.0f},
      {150, 7, 4, 1, 2, 2, 0.5f},  // a stale index past the end starts again at 0
      {100, 0, 3, 1, 2, 2, 0.0f},  // reached by walking: the upper key is the next one
      {100, 2, 3, 1, 2, 1, 0.0f},  // the same time reached backwards
  };
  for (const Case& c : cases) {
    // The outputs start at values no case expects, so one left unwritten shows up as a mismatch.
    std::uint32_t cached = c.cachedIn, lo = 99, hi = 99;
    float f = -1.0f;
    EXPECT_EQ(FindKeyIndexAtTime(c.t, keys, cached, f, lo, hi), c.code) << c.t;
    EXPECT_EQ(lo, c.lo) << c.t;
    EXPECT_EQ(hi, c.hi) << c.t;
    EXPECT_EQ(cached, c.cachedOut) << c.t;
    EXPECT_FLOAT_EQ(f, c.f) << c.t;
  }
  // One key: before, on and after it.
  const std::vector<K> one = {{100}};
  for (auto [t, code] : {std::pair<QVTime, std::int32_t>{50, 1}, {100, 3}, {150, 2}}) {
    std::uint32_t c = 0, l = 9, h = 9;
    float fr = 0.0f;
    EXPECT_EQ(FindKeyIndexAtTime(t, one, c, fr, l, h), code) << t;
    EXPECT_EQ(l, 0u);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(c, 0u);
  }
  std::uint32_t cached = 5, lo = 9, hi = 9;
  float f = 0.25f;
  // With no keys the cached index and the fraction keep their old values, so a caller must check
  // for code 0 before using them.
  EXPECT_EQ(FindKeyIndexAtTime(10, std::vector<K>{}, cached, f, lo, hi), 0);
  EXPECT_EQ(cached, 5u);
  EXPECT_EQ(f, 0.25f);
}

TEST(KeySearch, DuplicateTimesAndTimeVectors) {
  const std::vector<K> keys = {{0}, {100}, {100}, {200}};
  std::uint32_t cached = 0, lo = 0, hi = 0;
  float f = 1.0f;
  // Walking forward passes the first key at 100 and stops on the second, so of two keys at one
  // time the later one applies from that time on.
  EXPECT_EQ(FindKeyIndexAtTime(100, keys, cached, f, lo, hi), 3);
  EXPECT_EQ(lo, 2u);
  EXPECT_EQ(hi, 3u);
  EXPECT_EQ(f, 0.0f);

  const std::vector<QVTime> times = {0, 100, 100, 200};
  std::uint32_t c = 0;
  std::uint64_t l = 0, h = 0;
  f = 1.0f;
  // Unlike the key search, this variant reports the same hit as code 4, an interval with fraction
  // 0, and its index outputs are 64-bit while the cached index stays 32-bit.
  EXPECT_EQ(FindTimeIndexAtTime(100, times, c, f, l, h), 4);
  EXPECT_EQ(l, 2u);
  EXPECT_EQ(h, 3u);
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(c, 2u);  // left at the lower key
  // Backward walk in the vector variant.
  const std::vector<QVTime> three = {0, 100, 200};
  c = 2;
  EXPECT_EQ(FindTimeIndexAtTime(50, three, c, f, l, h), 5);
  EXPECT_EQ(l, 0u);
  EXPECT_EQ(h, 1u);
  EXPECT_FLOAT_EQ(f, 0.5f);
  // An empty vector writes nothing.
  c = 7;
  l = h = 9;
  EXPECT_EQ(FindTimeIndexAtTime(50, {}, c, f, l, h), 0);
  EXPECT_EQ(c, 7u);
  EXPECT_EQ(l, 9u);
}

// Setting keys keeps one key per time, in time order; a key at a stored
// time replaces that key (or updates it through hit), any other is inserted
// in its place.
TEST(KeyInsert, SortedWithOneKeyPerTime) {
  // The insert functions are templates that work on these member names. Tag takes no part in
  // sorting and only shows which key ended up in a slot.
  struct TK {
    QVTime Time = 0;
    std::int32_t TransitionType = TT_LINEAR;
    float TransitionStrength = 50.0f;
    int Tag = 0;
  };
  struct Case {
    QVTime t;
    std::size_t at;
    std::vector<QVTime> times;
  };
  const Case cases[] = {
      {150, 2, {0, 100, 150, 200}}, {100, 1, {0, 100, 200}}, {-5, 0, {-5, 0, 100, 200}},
      {300, 3, {0, 100, 200, 300}}, {0, 0, {0, 100, 200}},
  };
  for (const Case& c : cases) {
    std::vector<TK> keys = {{0, TT_LINEAR, 50.0f, 1}, {100, TT_LINEAR, 50.0f, 2}, {200, TT_LINEAR, 50.0f, 3}};
    std::size_t at = 99;
    // The assert stops the test on failure, so at is a valid index when keys[at] is read below.
    ASSERT_EQ(SetSortedKey(keys, TK{c.t, TT_LINEAR, 50.0f, 7}, &at), QV_OK) << c.t;
    EXPECT_EQ(at, c.at) << c.t;
    std::vector<QVTime> times;
    for (const TK& k : keys) times.push_back(k.Time);
    EXPECT_EQ(times, c.times) << c.t;
    EXPECT_EQ(keys[at].Tag, 7) << c.t;
  }
  std::vector<TK> empty;
  ASSERT_EQ(SetSortedKey(empty, TK{40, TT_LINEAR, 50.0f, 1}), QV_OK);
  ASSERT_EQ(empty.size(), 1u);

  // hit updates the stored key; fresh readies a new one.
  std::vector<TK> keys = {{100, TT_LINEAR, 50.0f, 1}};
  const auto onlyTag = [](TK& stored, const TK& k) { stored.Tag = k.Tag; };
  const auto fresh = [](TK& k) { k.Tag += 100; };
  // Time 100 is stored, so only the hit callback runs: the tag becomes 2, not 102, and type 3 is
  // dropped. Time 200 is new, so fresh runs instead and the tag becomes 5 + 100 = 105.
  ASSERT_EQ(SetSortedKey(keys, TK{100, 3, 9.0f, 2}, onlyTag, fresh), QV_OK);
  ASSERT_EQ(SetSortedKey(keys, TK{200, 3, 9.0f, 5}, onlyTag, fresh), QV_OK);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].Tag, 2);
  EXPECT_EQ(keys[0].TransitionType, TT_LINEAR);  // hit touched the tag only
  EXPECT_EQ(keys[1].Tag, 105);

  // Transition keys: TT_NONE keeps the stored transition, or is linear at
  // strength 50 for a new key; any other type is kept as given.
  std::vector<TK> eased = {{100, 7, 20.0f, 1}};
  // The stored key still takes the other members of the new one: its tag becomes 2 while type 7
  // and strength 20 stay.
  ASSERT_EQ(SetSortedTransitionKey(eased, TK{100, TT_NONE, 80.0f, 2}), QV_OK);
  ASSERT_EQ(SetSortedTransitionKey(eased, TK{200, TT_NONE, 80.0f, 3}), QV_OK);
  ASSERT_EQ(SetSortedTransitionKey(eased, TK{300, 9, 80.0f, 4}), QV_OK);
  ASSERT_EQ(eased.size(), 3u);
  EXPECT_EQ(eased[0].TransitionType, 7);
  EXPECT_FLOAT_EQ(eased[0].TransitionStrength, 20.0f);
  EXPECT_EQ(eased[0].Tag, 2);
  EXPECT_EQ(eased[1].TransitionType, TT_LINEAR);
  EXPECT_FLOAT_EQ(eased[1].TransitionStrength, 50.0f);
  EXPECT_EQ(eased[2].TransitionType, 9);
  EXPECT_FLOAT_EQ(eased[2].TransitionStrength, 80.0f);
}

TEST(KeySearch, StreamReadKeyTimes) {
  B floats;
  floats.U32(2).F32(10.5f).F32(20.4f);
  MemStream a(306, floats.v);
  std::vector<QVTime> out;
  // Version 102 stores the times as floats, which are rounded to ticks: 10.5 becomes 11 and 20.4
  // becomes 20. Version 103, read below with the same last two arguments, stores integers.
  ASSERT_EQ(StreamReadKeyTimes(a.Stream, 102, out, 1, 3), QV_OK);
  EXPECT_EQ(out, (std::vector<QVTime>{11, 20}));

  B ints;
  ints.U32(3).I32(1).I32(2).I32(3);
  MemStream b(306, ints.v);
  ASSERT_EQ(StreamReadKeyTimes(b.Stream, 103, out, 1, 3), QV_OK);
  EXPECT_EQ(out, (std::vector<QVTime>{1, 2, 3}));

  // A count larger than the bytes that follow is refused before allocating.
  B damaged;
  // The count claims over two billion entries, but only 4 bytes follow.
  damaged.U32(0x7FFFFFFF).I32(1);
  MemStream c(306, damaged.v);
  EXPECT_TRUE(Failed(StreamReadKeyTimes(c.Stream, 103, out, 1, 3)));
  // The three times from the previous read are still there, so the refused read did not resize the
  // output.
  EXPECT_EQ(out.size(), 3u);
}

// Local time of a control of length 6000 under the three repeat modes.
class LengthControl : public CControl {
 public:
  QVTime GetLastKeyTime() const override { return 6000; }
};

TEST(LocalTime, ClampWrapCycle) {
  LengthControl c;
  struct Case {
    std::int32_t repeat;
    float frequency;
    QVTime time, local;
    std::int32_t loops;
  };
  // Frequency scales the time first, then the repeat mode folds it. Clamp does not limit the
  // result, so 9000 stays 9000. Cycle runs odd loops backwards: 7500 is one loop plus 1500, giving
  // 6000 - 1500 = 4500, while 13500 is two loops plus 1500 and runs forward again. At frequency
  // 0.5, time 15000 is also 7500 and gives 4500. Negative times are not folded.
  const Case cases[] = {
      {RT_CLAMP, 1, 9000, 9000, 0},  {RT_CLAMP, 2, 10, 20, 0},   {RT_WRAP, 1, 9000, 3000, 1},
      {RT_WRAP, 1, 15000, 3000, 2},  {RT_CYCLE, 1, 9000, 3000, 1}, {RT_CYCLE, 1, 7500, 4500, 1},
      {RT_CYCLE, 1, 13500, 1500, 2}, {RT_WRAP, 1, -50, -50, 0},   {RT_CYCLE, 0.5f, 15000, 4500, 1},
  };
  for (const Case& k : cases) {
    c.Repeat = k.repeat;
    c.Frequency = k.frequency;
    // Starting at -1 proves that the loop count is written even when it is 0.
    std::int32_t loops = -1;
    EXPECT_EQ(c.ToLocalTime(k.time, 6000, loops), k.local) << k.repeat << " " << k.time;
    EXPECT_EQ(loops, k.loops) << k.repeat << " " << k.time;
  }
  // A zero length under wrap gives 0; a huge frequency stays in range.
  c.Repeat = RT_WRAP;
  c.Frequency = 1;
  std::int32_t loops = 0;
  // The length argument decides here, not GetLastKeyTime, which still returns 6000. Folding by a
  // length of 0 would divide by zero, so that case needs its own answer.
  EXPECT_EQ(c.ToLocalTime(100, 0, loops), 0);
  c.Frequency = 1e30f;
  EXPECT_GE(c.ToLocalTime(100, 6000, loops), 0);
}

}  // namespace
