// Controls that combine weight controls: the morph-weight clip, layer and
// reference controls, and the facial-weight clip and layer controls. Their
// blends against hand-computed tables, the motion-clip search against a
// reference written from its definition, persistence, and held objects that
// go away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "../character/ByteStream.h"
#include "../scene/SceneFixtures.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorpherControl.h"
#include "qv/object/Helpers.h"
#include "qv/persistence/MemberLink.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;

// Each test calls this first, so a test can also run alone under a filter. One test program
// therefore runs these registrations several times, and they must tolerate that.
void Classes() {
  scene_test::Creators();
  RegisterCharacterClasses();
  RegisterFacialClasses();
  RegisterCurvePlugin();
}

// A keyed morph-weight source: per channel a list of (time, weight) keys.
CPointer<CMorphWeightKeyControl> Keyed(const std::vector<std::vector<std::pair<QVTime, float>>>& channels) {
  // Channel c takes its keys from channels[c]. Callers often pass the result's Get() straight into
  // an insert call and drop the pointer, so the tests count on the receiving control holding its
  // own reference. The checks are EXPECT, since ASSERT cannot be used in a function that returns a
  // value.
  CPointer<CMorphWeightKeyControl> k(new CMorphWeightKeyControl);
  EXPECT_EQ(k->SetChannelCount(channels.size(), true), QV_OK);
  for (std::size_t c = 0; c < channels.size(); ++c)
    for (auto [t, w] : channels[c]) EXPECT_EQ(k->SetWeightKey(c, t, w), QV_OK);
  return k;
}

// The linear transition makes the ease a plain fraction of the window, which keeps the expected
// values easy to work out by hand. The default range of 1200 is the window length used in the
// first table below.
CClipKey ClipAt(QVTime time, std::int32_t clip, QVTime range = 1200) {
  CClipKey k;
  k.Time = time;
  k.ClipID = clip;
  k.TransitionRange = range;
  k.TransitionType = TT_LINEAR;
  return k;
}

std::vector<float> WeightsOf(const CMorphWeightBaseControl& c) {
  return std::vector<float>(c.GetWeights().begin(), c.GetWeights().end());
}

// The size check is an ASSERT because the loop indexes both vectors. It leaves this helper but not
// the calling test, which goes on with its next step.
void ExpectWeights(const CMorphWeightBaseControl& c, const std::vector<float>& expected, const char* what) {
  const std::vector<float> got = WeightsOf(c);
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-5f) << what << " channel " << i;
}

TEST(MorphWeightClip, TransitionsBetweenClipsMatchTheHandTable) {
  Classes();
  // A ramps 0 -> 0.6 over 6000 ticks on its one channel and holds 0.2 on a
  // second; B holds 1.0 on its first channel, 0.5 on three more.
  CPointer<CMorphWeightClipControl> clip(new CMorphWeightClipControl);
  ASSERT_EQ(clip->InsertClip(Keyed({{{0, 0.0f}, {6000, 0.6f}}, {{0, 0.2f}}}).Get(), false), QV_OK);
  ASSERT_EQ(clip->InsertClip(Keyed({{{0, 1.0f}}, {{0, 0.5f}}, {{0, 0.5f}}, {{0, 0.5f}}}).Get(), true), QV_OK);
  EXPECT_EQ(clip->InsertLayer(Keyed({{{0, 1.0f}}}).Get()), QV_E_INVALID_ARG);  // sources join as clips only

  // Without keys: one channel of 0, answered with 1.
  EXPECT_EQ(clip->EvaluateData(0), QV_NOTHING);
  ExpectWeights(*clip, {0.0f}, "no keys");

  ASSERT_EQ(clip->SetClipKey(ClipAt(1000, 0)), QV_OK);
  ASSERT_EQ(clip->SetClipKey(ClipAt(7000, 1)), QV_OK);
  // At 5000, A is at local time 5000 - 1000 = 4000 and gives 0.6 * 4000 / 6000 = 0.4. At 6400 the
  // gap to the next key is 600, so e = 1 - 600 / 1200 = 0.5, and the first channel goes from A's
  // 0.54 halfway to 1.0, which is 0.77. The channel count is part of the expectation: it grows
  // from two to four when the window opens, not when B starts.
  struct Row {
    QVTime t;
    std::vector<float> w;
  };
  // e = 1 - gap / 1200 inside the window before 7000.
  const Row rows[] = {
      {0, {0.0f, 0.2f}},                  // before the first clip: its first frame
      {5000, {0.4f, 0.2f}},               // A at local 4000
      {5799, {0.4799f, 0.2f}},            // before the window
      {5800, {0.48f, 0.2f, 0.0f, 0.0f}},  // the window opens at 5800 with e = 0
      {6400, {0.54f + 0.46f * 0.5f, 0.2f + 0.3f * 0.5f, 0.25f, 0.25f}},  // halfway; B's extra channels rise
      {7000, {1.0f, 0.5f, 0.5f, 0.5f}},   // B's first frame
      {9000, {1.0f, 0.5f, 0.5f, 0.5f}},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(clip->EvaluateData(r.t), QV_OK) << r.t;
    ExpectWeights(*clip, r.w, std::to_string(r.t).c_str());
  }
  EXPECT_EQ(clip->GetLastKeyTime(), 7000 + 0);  // B's source is keyed at 0 only

  // A short gap: the window is the gap itself (1000 < 1200).
  CPointer<CMorphWeightClipControl> near(new CMorphWeightClipControl);
  ASSERT_EQ(near->InsertClip(Keyed({{{0, 0.0f}}}).Get(), false), QV_OK);
  ASSERT_EQ(near->InsertClip(Keyed({{{0, 1.0f}}}).Get(), false), QV_OK);
  ASSERT_EQ(near->SetClipKey(ClipAt(0, 0)), QV_OK);
  ASSERT_EQ(near->SetClipKey(ClipAt(1000, 1)), QV_OK);
  // With the window cut to 1000, e = 1 - 500 / 1000 = 0.5. A window left at 1200 would give about
  // 0.583, so the expected value tells the two apart.
  ASSERT_EQ(near->EvaluateData(500), QV_OK);
  ExpectWeights(*near, {0.5f}, "short gap");

  // Keys left naming a source that is gone play nothing instead of reading
  // past the source list.
  ASSERT_EQ(near->RemoveAllLayers(false), QV_OK);
  EXPECT_EQ(near->Keys.size(), 2u);
  // Both keys still carry clip numbers 0 and 1 while the source list is empty. Evaluation has to
  // succeed and leave no channels.
  ASSERT_EQ(near->EvaluateData(500), QV_OK);
  ExpectWeights(*near, {}, "sources gone");
}

TEST(MorphWeightClip, SingleFrameToKeyStartsTheWindowAtTheEndOfTheLastLoop) {
  Classes();
  CPointer<CMorphWeightClipControl> clip(new CMorphWeightClipControl);
  // In this mode the window comes from the end of the outgoing clip and not from the key's
  // TransitionRange. The 1200 set by ClipAt would open it at 4800, and the check at 4000 would
  // still read 0.
  clip->UpdateType = SINGLE_FRAME_TO_KEY;
  ASSERT_EQ(clip->InsertClip(Keyed({{{0, 0.0f}, {1000, 0.0f}}}).Get(), false), QV_OK);  // 1000 ticks long
  ASSERT_EQ(clip->InsertClip(Keyed({{{0, 1.0f}}}).Get(), false), QV_OK);                // no length
  CClipKey a = ClipAt(0, 0);
  a.LoopCount = 2.0f;  // ends at 2000
  ASSERT_EQ(clip->SetClipKey(a), QV_OK);
  ASSERT_EQ(clip->SetClipKey(ClipAt(6000, 1)), QV_OK);
  ASSERT_EQ(clip->EvaluateData(1999), QV_OK);
  ExpectWeights(*clip, {0.0f}, "before the window");
  // The first clip ends at 2 * 1000 = 2000 and the next key is at 6000, so 4000 lies 2000 ticks
  // into a window of 4000 and the weight is 0.5.
  ASSERT_EQ(clip->EvaluateData(4000), QV_OK);  // window 2000..6000
  ExpectWeights(*clip, {0.5f}, "halfway");
}

TEST(MorphWeightLayer, LayersLandAtTheirBeginChannelsScaled) {
  Classes();
  std::vector<std::vector<std::pair<QVTime, float>>> sixteen(16), four(4);
  // Neighbouring channels get different values, so a result shifted by one channel fails the
  // comparison.
  for (int i = 0; i < 16; ++i) sixteen[i] = {{0, 0.1f * float(i % 5)}};
  for (int i = 0; i < 4; ++i) four[i] = {{0, 0.2f + 0.2f * float(i)}};
  CPointer<CMorphWeightLayerControl> layer(new CMorphWeightLayerControl);
  layer->ZeroWeights();
  EXPECT_EQ(layer->EvaluateData(0), QV_OK);  // no layers: untouched
  EXPECT_TRUE(layer->GetWeights().IsEmpty());
  ASSERT_EQ(layer->InsertLayer(Keyed(sixteen).Get()), QV_OK);
  ASSERT_EQ(layer->InsertLayer(Keyed(four).Get()), QV_OK);
  EXPECT_EQ(layer->BeginChannel, (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(layer->ChannelWeights, (std::vector<float>{1.0f, 1.0f}));
  // Beginning at 16 puts the second layer just behind the sixteen channels of the first, so the
  // output grows to 20. Its factor of 0.5 turns 0.2, 0.4, 0.6, 0.8 into 0.1, 0.2, 0.3, 0.4.
  layer->BeginChannel[1] = 16;
  layer->ChannelWeights[1] = 0.5f;
  ASSERT_EQ(layer->EvaluateData(0), QV_OK);
  std::vector<float> expected;
  for (int i = 0; i < 16; ++i) expected.push_back(0.1f * float(i % 5));
  for (int i = 0; i < 4; ++i) expected.push_back(0.5f * (0.2f + 0.2f * float(i)));
  ExpectWeights(*layer, expected, "16 + 4");

  layer->BeginChannel[1] = 0;  // overlapping ranges add up
  ASSERT_EQ(layer->EvaluateData(0), QV_OK);
  // With both layers at channel 0 the output has to shrink back to 16. Channel 1 becomes 0.1 + 0.5
  // * 0.4 = 0.3. The sums also show that an evaluation starts afresh and does not add to the
  // previous result.
  expected.resize(16);
  for (int i = 0; i < 4; ++i) expected[i] += 0.5f * (0.2f + 0.2f * float(i));
  ExpectWeights(*layer, expected, "overlap");

  // Removing the middle one of three keeps the others' entries.
  CPointer<CMorphWeightKeyControl> third = Keyed({{{0, 1.0f}}});
  ASSERT_EQ(layer->InsertLayer(third.Get()), QV_OK);
  // BeginChannel and ChannelWeights run parallel to the layer list. Distinct values in each slot
  // reveal a removal that drops the wrong entry or touches just one of the lists.
  layer->BeginChannel = {3, 7, 11};
  layer->ChannelWeights = {0.25f, 0.5f, 0.75f};
  ASSERT_EQ(layer->RemoveLayer(layer->GetLayer(1)), QV_OK);
  EXPECT_EQ(layer->BeginChannel, (std::vector<std::uint32_t>{3, 11}));
  EXPECT_EQ(layer->ChannelWeights, (std::vector<float>{0.25f, 0.75f}));
  EXPECT_EQ(layer->GetLayer(1), third.Get());
  // A control that was never inserted is refused, even though it has the same class and keys as a
  // real layer.
  EXPECT_EQ(layer->RemoveLayer(Keyed({{{0, 1.0f}}}).Get()), QV_E_INVALID_ARG);
}

// Builds an object whose weights can be read at once. The single key at time 0 makes each weight
// constant, and the evaluation at the end fills the object's values, since the reference test
// afterwards evaluates just the referring control.
CPointer<CFacialWeightObject> ObjectWithWeights(const std::map<WString, float>& weights) {
  CPointer<CFacialWeightKeyControl> keys(new CFacialWeightKeyControl);
  std::vector<WString> names;
  for (const auto& [n, w] : weights) names.push_back(n);
  keys->SetWeightNames(names);
  EXPECT_EQ(keys->BuildWeightCurves(), QV_OK);
  for (const auto& [n, w] : weights) EXPECT_EQ(keys->SetWeightKey(w, 0, n), QV_OK);
  CPointer<CFacialWeightObject> object(new CFacialWeightObject);
  // The persistence test puts a second control on the expression channel of the same object, so
  // these weights sit on a different one.
  EXPECT_EQ(object->SetWeightControl(kFacialAutoBlinkChannel, keys.Get()), QV_OK);
  EXPECT_EQ(object->EvaluateRts(0), QV_OK);
  return object;
}

TEST(RefMorphWeight, ChannelsFollowTheNamedFacialWeights) {
  Classes();
  CPointer<CFacialWeightObject> object = ObjectWithWeights({{u"Smile", 0.7f}});
  CPointer<CRefMorphWeightControl> ref(new CRefMorphWeightControl);

  // Without a reference: resized to the names, then 1 with the weights kept.
  ASSERT_EQ(ref->SetChannelCount(2), QV_OK);
  ref->SetWeightNames({u"Frown", u"Smile"});
  EXPECT_EQ(ref->EvaluateData(0), QV_NOTHING);
  ExpectWeights(*ref, {0.0f, 0.0f}, "no reference");

  ref->Reference = object.Get();
  // Frown is not among the object's weights and reads as 0, while Smile brings 0.7. A missing name
  // is not an error.
  ASSERT_EQ(ref->EvaluateData(0), QV_OK);
  ExpectWeights(*ref, {0.0f, 0.7f}, "absent and present");
  // Two names are set, so index 2 is the first one out of range.
  EXPECT_EQ(ref->SetWeightName(2, u"X"), QV_E_RANGE);
  ASSERT_EQ(ref->SetWeightName(0, u"Smile"), QV_OK);  // the channel follows its new name
  ASSERT_EQ(ref->EvaluateData(0), QV_OK);
  ExpectWeights(*ref, {0.7f, 0.7f}, "renamed");
  ref->SetWeightNames({u"A", u"B", u"C"});
  // The channel count is deliberately set to disagree with the three names. Evaluation brings it
  // back to the number of names, and an empty name list brings it down to 0.
  ASSERT_EQ(ref->SetChannelCount(5), QV_OK);
  ASSERT_EQ(ref->EvaluateData(0), QV_OK);
  EXPECT_EQ(ref->GetChannelCount(), 3u);
  ref->SetWeightNames({});
  ASSERT_EQ(ref->EvaluateData(0), QV_OK);
  EXPECT_EQ(ref->GetChannelCount(), 0u);

  // The reference does not keep the object alive, and forgets it.
  ref->SetWeightNames({u"Smile"});
  // This drops the last owning pointer, so the object is destroyed here.
  object.Reset();
  EXPECT_EQ(ref->Reference.Get(), nullptr);
  EXPECT_EQ(ref->EvaluateData(0), QV_NOTHING);
}

// ---------------------------------------------------------------- motion-clip search

// The search written out from its definition, index by index, over plain
// key records, to check the shared implementation against.
struct RefKey {
  // The test fills this by position in a braced list, so the order of the fields must match that
  // list: time, length, loop count, frequency, then the two forward and the two backward offsets.
  QVTime T, L;
  float LC, Fr;
  QVTime FO0, FO1, BO0, BO1;
};

struct RefSearch {
  std::vector<RefKey> k;
  static QVTime rnd(double x) { return static_cast<QVTime>(std::lround(x)); }
  // Time the key plays: the loops before the last one plus the last one, each part divided by the
  // frequency and rounded separately. With L = 750, LC = 3 and Fr = 2 this is 1500 / 2 + 750 / 2 =
  // 1125. Fr must not be 0.
  QVTime P(int i) const {
    return rnd(double(rnd(double(k[i].L) * (k[i].LC - 1.0f))) / k[i].Fr) + rnd(double(k[i].L) / k[i].Fr);
  }
  // End of the key's fade-out. It is held back to the end of the next key's play and to the start
  // of the key after that, so that a third clip never joins a blend. A key at 0 that plays 1000
  // with BO0 = 300 ends at 1300, or at 1200 if the key after next starts there.
  QVTime E(int i) const {
    QVTime e = k[i].T + P(i) + k[i].BO0;
    if (i + 1 < int(k.size())) e = std::min(e, k[i + 1].T + P(i + 1));
    if (i + 2 < int(k.size())) e = std::min(e, k[i + 2].T);
    return e;
  }
  // Start of the fade-out. It is normally BO1 after the end of play, but moves later when the next
  // clip's fade-in begins between that point and E(i). With play ending at 1000, BO1 = 0, E =
  // 1300, and a next key at 1400 with FO0 = 200, the start moves from 1000 to 1200.
  QVTime S(int i) const {
    const QVTime c = k[i].T + P(i) + k[i].BO1;
    if (i + 1 < int(k.size())) {
      QVTime e = std::max(k[i + 1].T - k[i + 1].FO0, k[i].T);
      if (i > 0) e = std::max(e, E(i - 1));
      if (c < e && e < E(i)) return e;
    }
    return c;
  }
  // Start of the fade-in of key c. It may not reach back before the previous key's start or before
  // the end of the clip two places back. A key at 600 with FO0 = 300 would start at 300, but a
  // previous key at 400 moves that to 400.
  QVTime D(int c) const {
    QVTime d = k[c].T - k[c].FO0;
    if (c > 0) d = std::max(d, k[c - 1].T);
    if (c > 1) d = std::max(d, E(c - 2));
    return d;
  }
  // Time at which the fade-in of key c is complete. If the previous clip runs out during the
  // fade-in, the fade finishes at that moment. With T = 1000, FO0 = 300 and FO1 = 0 the fade spans
  // 700 to 1000, and a previous clip ending at 900 shortens it to 700 to 900.
  QVTime W(int c) const {
    QVTime w = k[c].T - k[c].FO1;
    if (c > 0 && D(c) < E(c - 1) && E(c - 1) < w) w = E(c - 1);
    return w;
  }
  // A window of no length counts as finished, which also avoids dividing by zero. Times past the
  // window stay at 1, so 150 in a window of 100 gives 1.
  static float ease(double num, double den) {
    if (den == 0) return 1.0f;
    return static_cast<float>(std::min(num / den, 1.0));  // linear transitions
  }
  // i is the outgoing key, j the incoming one, and w the weight of j. Result 0 means no keys, 1
  // before the first key, 2 after the last, 3 one clip alone, 4 two overlapping clips, and 5 a
  // transition set by one key's offsets. The outputs are left untouched for 0. The order of the
  // tests matters, because later ones rely on earlier ones having returned.
  int Search(QVTime t, int& i, int& j, float& w) const {
    const int n = int(k.size());
    if (n == 0) return 0;
    // Being past the last key is not enough: the clip before it may run longer and still need
    // blending. The n == 1 test comes first so that E is never asked for index -1.
    if (t >= k[n - 1].T && t >= E(n - 1) && (n == 1 || E(n - 2) < t)) {
      i = j = n - 1;
      w = 1;
      return 2;
    }
    if (t < k[0].T) {
      i = j = 0;
      w = 1;
      return 1;
    }
    // The previous test guarantees k[0].T <= t, so p = 0 is a valid start. p ends as the last key
    // at or before t.
    int p = 0;
    while (p + 1 < n && k[p + 1].T <= t) ++p;
    // Exactly on a key's own time, or after the last key, q stays equal to p, so the lines below
    // can work with a single key.
    int q = (p + 1 < n && t > k[p].T) ? p + 1 : p;
    // The clip before p is still fading out, and this overlap takes precedence over anything to do
    // with the next key.
    if (p > 0 && t < E(p - 1)) {
      i = p - 1;
      j = p;
      w = ease(t - D(p), E(p - 1) - D(p));
      return 4;
    }
    QVTime d = D(q), wq = W(q);
    const QVTime x = E(p);
    // The next clip begins before p has ended, and its own fade-in time W(q) has been reached. The
    // blend then stretches to the end of p. Before W(q) the offset cases below decide.
    if (d < x && d <= t && wq <= t) {
      i = p;
      j = q;
      w = ease(t - d, x - d);
      return 4;
    }
    // The two flags have opposite senses: A is true when p has no fade-out ramp, while Bc is true
    // when q does have a fade-in ramp.
    const bool A = k[p].BO0 == k[p].BO1, Bc = k[q].FO0 != k[q].FO1;
    // p fades out and q has no ramp of its own, so p's backward offsets drive the transition: p
    // plays alone up to S(p) and then gives way to q until E(p).
    if (!A && !Bc) {
      const QVTime s = S(p);
      if (t < s) {
        i = j = p;
        w = 1;
        return 3;
      }
      i = p;
      j = q;
      w = ease(t - s, x - s);
      return 5;
    }
    if (k[p].FO0 == k[p].FO1) {
      // Neither side has a ramp, so this is a hard switch from p to q at d with no blend.
      if (A && !Bc) {
        i = j = (d <= t) ? q : p;
        w = 1;
        return 3;
      }
      if (t < d) {
        i = j = p;
        w = 1;
        return 3;
      }
    } else if (t < d && q > 0) {
      // t is before q's fade-in, but p itself has a fade-in ramp, so the step back makes p the
      // incoming key. Once that ramp is over the weight simply stays 1: with a fade from 700 to
      // 1000, t = 1100 gives 400 / 300, capped to 1. The result code is then 5, not 3.
      q = q - 1;
      d = D(q);
      wq = W(q);
    }
    // For q = 0 there is no earlier key to come from, so p stays 0 and both outputs name the first
    // key.
    if (q > 0) p = q - 1;
    i = p;
    j = q;
    w = ease(t - d, wq - d);
    return 5;
  }
};

TEST(MotionClipSearch, AgreesWithTheReferenceOverRandomLayouts) {
  Classes();
  // The fixed seed repeats the same layouts from run to run. The standard does not fix how
  // uniform_int_distribution maps its input, so another standard library may produce different
  // layouts.
  std::mt19937 rng(20261229);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int compared = 0;
  for (int layout = 0; layout < 300; ++layout) {
    CPointer<CFacialWeightClipControl> clip(new CFacialWeightClipControl);
    RefSearch ref;
    // The formulas look up to two keys ahead and two back, so four keys are enough to reach each
    // neighbour they use.
    const int n = pick(1, 4);
    QVTime t = pick(0, 500);
    for (int i = 0; i < n; ++i) {
      CMotionClipKey k;
      k.Time = t;
      k.ClipID = 0;
      k.Length = pick(1, 8) * 250;
      k.LoopCount = float(pick(1, 3));
      k.Frequency = pick(0, 1) ? 1.0f : 2.0f;
      // Second offsets are either equal to the first or smaller, so the layouts mix keys with and
      // without ramps on both sides. That is what leads the reference into its different offset
      // cases.
      k.ForwardOffsetWeight0 = pick(0, 3) * 100;
      k.ForwardOffsetWeight1 = pick(0, 1) ? 0 : std::min<QVTime>(k.ForwardOffsetWeight0, 100);
      k.BackwardOffsetWeight0 = pick(0, 3) * 100;
      k.BackwardOffsetWeight1 = pick(0, 1) ? k.BackwardOffsetWeight0 : 0;
      // Times grow by at least 200 from key to key, so the clip and the reference hold the keys in
      // the same order and their indices can be compared directly. No source is inserted, as the
      // search is checked on the keys alone.
      ASSERT_EQ(clip->SetMotionClipKey(k), QV_OK);
      ref.k.push_back({k.Time, k.Length, k.LoopCount, k.Frequency, k.ForwardOffsetWeight0, k.ForwardOffsetWeight1,
                       k.BackwardOffsetWeight0, k.BackwardOffsetWeight1});
      t += pick(1, 12) * 200;
    }
    const CMotionClipWindows windows(*clip);
    // The range begins before the first key and ends at least 3000 after the last one. The step of
    // 50 divides the offsets and the gaps between keys.
    for (QVTime at = -200; at < t + 3000; at += 50) {
      std::uint32_t i = 0, j = 0;
      float w = 0;
      int ri = 0, rj = 0;
      float rw = 0;
      const int code = windows.FindClipBlend(at, i, j, w);
      // ref.Search fills ri, rj and rw inside this assertion, so it has to come before the three
      // checks below.
      ASSERT_EQ(code, ref.Search(at, ri, rj, rw)) << "layout " << layout << " t " << at;
      EXPECT_EQ(int(i), ri) << "layout " << layout << " t " << at;
      EXPECT_EQ(int(j), rj) << "layout " << layout << " t " << at;
      EXPECT_NEAR(w, rw, 1e-5f) << "layout " << layout << " t " << at;
      ++compared;
    }
  }
  // Guards against a loop that passes because it compared next to nothing. Each layout gives at
  // least 3400 / 50 = 68 samples, so 300 layouts give 20400 or more.
  EXPECT_GT(compared, 10000);
}

// ---------------------------------------------------------------- facial weights

CPointer<CFacialWeightKeyControl> Constant(const std::map<WString, float>& weights) {
  // The same setup as in ObjectWithWeights, but it returns the key control itself, unevaluated.
  // The argument order here is weight, time, name, unlike the channel, time, weight of the morph
  // control. An empty map gives a control without names.
  CPointer<CFacialWeightKeyControl> keys(new CFacialWeightKeyControl);
  std::vector<WString> names;
  for (const auto& [n, w] : weights) names.push_back(n);
  keys->SetWeightNames(names);
  EXPECT_EQ(keys->BuildWeightCurves(), QV_OK);
  for (const auto& [n, w] : weights) EXPECT_EQ(keys->SetWeightKey(w, 0, n), QV_OK);
  return keys;
}

// The table is keyed by name hash. A result of -1 means the name is absent, which the tests must
// tell apart from a name that is present with weight 0.
float Hashed(const CFacialWeightBaseControl& c, const WString& name) {
  auto it = c.GetFacialWeightData().find(FacialWeightNameHash(name));
  return it == c.GetFacialWeightData().end() ? -1.0f : it->second;
}

TEST(FacialWeightClip, PlaysAndCrossFadesItsSources) {
  Classes();
  CPointer<CFacialWeightClipControl> clip(new CFacialWeightClipControl);
  ASSERT_EQ(clip->InsertClip(Constant({{u"Smile", 0.8f}, {u"Out", 0.6f}}).Get(), false), QV_OK);
  ASSERT_EQ(clip->InsertClip(Constant({{u"Smile", 0.4f}, {u"In", 1.0f}}).Get(), true), QV_OK);
  EXPECT_EQ(clip->InsertLayer(Constant({}).Get()), QV_E_INVALID_ARG);
  CMotionClipKey a;
  a.ClipID = 0;
  a.Length = 1000;
  CMotionClipKey b;
  b.Time = 1000;
  b.ClipID = 1;
  b.ForwardOffsetWeight0 = 400;  // b fades in over 600..1000
  ASSERT_EQ(clip->SetMotionClipKey(a), QV_OK);
  ASSERT_EQ(clip->SetMotionClipKey(b), QV_OK);

  ASSERT_EQ(clip->EvaluateRts(300), QV_OK);
  EXPECT_FLOAT_EQ(Hashed(*clip, u"Smile"), 0.8f);
  // The fade runs from 1000 - 400 = 600 to 1000, so at 700 the weight is 100 / 400. Smile becomes
  // 0.75 * 0.8 + 0.25 * 0.4 = 0.7 and Out becomes 0.75 * 0.6 = 0.45.
  ASSERT_EQ(clip->EvaluateRts(700), QV_OK);  // w = 0.25
  EXPECT_FLOAT_EQ(Hashed(*clip, u"Smile"), 0.7f);
  EXPECT_FLOAT_EQ(Hashed(*clip, u"Out"), 0.45f);  // missing from the incoming clip: fades to 0
  EXPECT_EQ(Hashed(*clip, u"In"), -1.0f);         // only the incoming clip has it: not yet
  ASSERT_EQ(clip->EvaluateRts(1500), QV_OK);
  EXPECT_FLOAT_EQ(Hashed(*clip, u"In"), 1.0f);
  // Smile and In remain. Out belonged to the first clip and must leave the table once that clip
  // has finished.
  EXPECT_EQ(clip->GetFacialWeightData().size(), 2u);

  // An inactive source answers 1 without refreshing; its last table is used.
  clip->Layers[1]->Active = false;
  ASSERT_EQ(clip->EvaluateRts(1500), QV_OK);
  EXPECT_FLOAT_EQ(Hashed(*clip, u"Smile"), 0.4f);
  clip->Layers[1]->Active = true;

  // Without keys the values go to 0 and the names stay.
  std::vector<CMotionClipKey> keys = clip->Keys;
  clip->Keys.clear();
  ASSERT_EQ(clip->EvaluateRts(1500), QV_OK);
  EXPECT_EQ(Hashed(*clip, u"In"), 0.0f);
  EXPECT_EQ(Hashed(*clip, u"Smile"), 0.0f);
  clip->Keys = keys;

  // A last key that loops for ever ends at the unbounded time.
  clip->Keys.back().LoopCount = 0.0f;
  EXPECT_EQ(clip->GetLastKeyTime(), kUnboundedTime);

  // Removing source 1 of three drops its keys and renumbers later ones.
  ASSERT_EQ(clip->InsertClip(Constant({{u"Third", 1.0f}}).Get(), false), QV_OK);
  CMotionClipKey c;
  c.Time = 5000;
  c.ClipID = 2;
  ASSERT_EQ(clip->SetMotionClipKey(c), QV_OK);
  // The key with ClipID 1 goes, and the key with ClipID 2 becomes 1 so that it still names the
  // same source. The static flags shrink from false, true, false to false, false, so the flag
  // removed is the one of the removed source.
  ASSERT_EQ(clip->RemoveLayer(clip->Layers[1].Get()), QV_OK);
  ASSERT_EQ(clip->Keys.size(), 2u);
  EXPECT_EQ(clip->Keys[1].ClipID, 1);
  EXPECT_EQ(clip->ControlStatic, (std::vector<bool>{false, false}));
}

TEST(FacialWeightLayer, SumsLayersWithChannelWeightsAndExpressiveness) {
  Classes();
  CPointer<CFacialWeightLayerControl> layer(new CFacialWeightLayerControl);
  ASSERT_EQ(layer->EvaluateRts(0), QV_OK);
  EXPECT_TRUE(layer->GetFacialWeightData().empty());
  ASSERT_EQ(layer->InsertLayer(Constant({{u"Smile", 0.4f}}).Get()), QV_OK);
  ASSERT_EQ(layer->InsertLayer(Constant({{u"Smile", 0.2f}, {u"Blink", 1.0f}}).Get()), QV_OK);
  ASSERT_EQ(layer->SetChannelWeight(0, 0.5f), QV_OK);
  EXPECT_EQ(layer->SetChannelWeight(2, 0.5f), QV_E_RANGE);
  // Smile is 0.5 * 0.4 + 1.0 * 0.2 = 0.4.
  ASSERT_EQ(layer->EvaluateRts(0), QV_OK);
  EXPECT_FLOAT_EQ(Hashed(*layer, u"Smile"), 0.4f);

  // The master factor comes from a single-weight key control in the chain.
  EXPECT_EQ(layer->BindDataControl(Constant({}).Get()), QV_NOTHING);
  CPointer<CSingleWeightKeyControl> master;
  ASSERT_EQ(CSingleWeightKeyControl::CreateSingleWeightKeyControl(master, 1), QV_OK);
  ASSERT_EQ(SetChannelValueAtTime(*master->GetChannelCurve(0), 0, 0.5f, -1), QV_OK);
  // Adding the control to the chain is enough: the next evaluation picks up its factor without an
  // explicit bind. Smile then halves from 0.4 to 0.2.
  ASSERT_EQ(layer->AddControl(master.Get()), QV_OK);
  ASSERT_EQ(layer->EvaluateRts(0), QV_OK);
  EXPECT_FLOAT_EQ(layer->GetExpressivenes(), 0.5f);
  EXPECT_FLOAT_EQ(Hashed(*layer, u"Smile"), 0.2f);

  // An inactive layer adds 0 but its names appear.
  layer->GetLayer(1)->Active = false;
  // Just the first layer still counts: 0.4 * 0.5 from its channel weight * 0.5 from the master
  // factor = 0.1.
  ASSERT_EQ(layer->EvaluateRts(0), QV_OK);
  EXPECT_FLOAT_EQ(Hashed(*layer, u"Smile"), 0.1f);
  EXPECT_FLOAT_EQ(Hashed(*layer, u"Blink"), 0.0f);
  layer->GetLayer(1)->Active = true;

  // A master control without channels gives 1.0.
  CPointer<CSingleWeightKeyControl> empty;
  ASSERT_EQ(CSingleWeightKeyControl::CreateSingleWeightKeyControl(empty, 0), QV_OK);
  // The earlier master is switched off so that its 0.5 cannot supply the factor in place of the
  // control without channels.
  master->Active = false;
  ASSERT_EQ(layer->AddControl(empty.Get()), QV_OK);
  ASSERT_EQ(layer->EvaluateRts(0), QV_OK);
  EXPECT_FLOAT_EQ(layer->GetExpressivenes(), 1.0f);
}

// ---------------------------------------------------------------- persistence

template <class T>
std::size_t SavedSize(const T& object) {
  // Besides returning the size, this checks that GetDiskSize predicts exactly what Save writes.
  ByteStream out;
  EXPECT_EQ(object.Save(out, nullptr), QV_OK);
  EXPECT_EQ(object.GetDiskSize(), out.Data.size());
  return out.Data.size();
}

TEST(WeightMixPersistence, SaveLoadSaveKeepsTheControlsAndTheBytes) {
  Classes();
  // Object IDs are reset to fixed starting points so that they are repeatable. Both loads below
  // start at 9000, which lets the saves made after them be compared byte for byte.
  ResetUniqueIDs(7000);
  CPointer<CNode> root = scene_test::MakeNode(u"Char");
  root->CustomID = 0x01000100;
  CPointer<CFacialWeightObject> object = ObjectWithWeights({{u"Smile", 0.7f}, {u"\u00e9t\u00e9", 0.2f}});
  ASSERT_EQ(root->AddControl(object.Get()), QV_OK);
  CPointer<CFacialWeightLayerControl> flayer(new CFacialWeightLayerControl);
  ASSERT_EQ(flayer->InsertLayer(Constant({{u"Smile", 1.0f}}).Get()), QV_OK);
  ASSERT_EQ(flayer->SetChannelWeight(0, 0.25f), QV_OK);
  CPointer<CFacialWeightClipControl> fclip(new CFacialWeightClipControl);
  // The layer control is nested inside the clip control, so the save has to follow a held control
  // through another held control.
  ASSERT_EQ(fclip->InsertClip(flayer.Get(), true), QV_OK);
  CMotionClipKey mk;
  mk.ClipID = 0;
  mk.Length = 900;
  ASSERT_EQ(fclip->SetMotionClipKey(mk), QV_OK);
  ASSERT_EQ(object->SetWeightControl(kFacialExpressionChannel, fclip.Get()), QV_OK);

  CPointer<CMorphWeightClipControl> mclip(new CMorphWeightClipControl);
  mclip->UpdateType = SINGLE_FRAME_TO_KEY;
  ASSERT_EQ(mclip->InsertClip(Keyed({{{0, 0.0f}, {600, 1.0f}}}).Get(), true), QV_OK);
  CClipKey ck = ClipAt(0, 0);
  ck.Length = 500;
  ASSERT_EQ(mclip->SetClipKey(ck), QV_OK);
  CPointer<CRefMorphWeightControl> ref(new CRefMorphWeightControl);
  ref->Reference = object.Get();
  ref->SetWeightNames({u"Smile", u"\u00e9t\u00e9"});
  CPointer<CMorphWeightLayerControl> mlayer(new CMorphWeightLayerControl);
  ASSERT_EQ(mlayer->InsertLayer(mclip.Get()), QV_OK);
  ASSERT_EQ(mlayer->InsertLayer(ref.Get()), QV_OK);
  mlayer->BeginChannel[1] = 16;
  mlayer->ChannelWeights[0] = 0.5f;
  CPointer<CMorpherControl> morpher(new CMorpherControl);
  ASSERT_EQ(morpher->AddControl(mlayer.Get()), QV_OK);
  ASSERT_EQ(root->AddControl(morpher.Get()), QV_OK);

  const Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  // node and the pointers found beneath it are not owning pointers, so loaded has to stay alive to
  // the end of the test.
  auto* node = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(node, nullptr);
  auto* layer = ObjectCast<CMorphWeightLayerControl>(FindObjectOfClass(node, rtti::CMorphWeightLayerControl));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->BeginChannel, (std::vector<std::uint32_t>{0, 16}));
  EXPECT_EQ(layer->ChannelWeights, (std::vector<float>{0.5f, 1.0f}));
  auto* clip = ObjectCast<CMorphWeightClipControl>(layer->GetLayer(0));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->UpdateType, SINGLE_FRAME_TO_KEY);
  ASSERT_EQ(clip->Keys.size(), 1u);
  EXPECT_EQ(clip->Keys[0].Length, 500);
  EXPECT_EQ(clip->ControlStatic, std::vector<bool>{true});
  auto* r = ObjectCast<CRefMorphWeightControl>(layer->GetLayer(1));
  ASSERT_NE(r, nullptr);
  CFacialWeightObject* o = nullptr;
  ASSERT_EQ(GetFacialWeightObject(node, o), QV_OK);
  // The reference must lead to the object loaded with this stream, not to the original, which is
  // still alive here.
  EXPECT_EQ(r->Reference.Get(), o);
  EXPECT_EQ(r->GetWeightNameHashes(), ref->GetWeightNameHashes());
  auto* fl = ObjectCast<CFacialWeightLayerControl>(FindObjectOfClass(node, rtti::CFacialWeightLayerControl));
  ASSERT_NE(fl, nullptr);
  EXPECT_EQ(fl->GetChannelWeights(), std::vector<float>{0.25f});
  EXPECT_EQ(fl->GetExpressivenes(), 1.0f);

  const Bytes second = scene_test::SaveRoot(node);
  CStream again;
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  // The first save is not part of this comparison, because it was made from objects numbered from
  // 7000. The second and third both come from scenes loaded with IDs from 9000.
  EXPECT_EQ(second, scene_test::SaveRoot(ObjectCast<CNode>(again.GetRootNode(0))));

  // Each record is what its layout adds to its base part (8 more for the
  // one parent that the held controls name).
  const std::size_t weights = SavedSize(CMorphWeightKeyControl()) - 4;  // less the key control's channel count
  EXPECT_EQ(SavedSize(*clip), weights + 8 + 4 + 8 + 4 + 78 + 4 + 1 + 4);
  // Two layers: a count and two links of 8 bytes, a count and two begin channels of 4, then a
  // count and two factors of 4, which makes 44 bytes on top of the base.
  EXPECT_EQ(SavedSize(*layer), weights + 4 + 16 + 4 + 8 + 4 + 8);
  // Each name takes a 4-byte length and two bytes per character: 10 for the five of Smile and 6
  // for the three of the accented name.
  EXPECT_EQ(SavedSize(*r), weights + 8 + 8 + 4 + (4 + 10) + (4 + 6));
  EXPECT_EQ(SavedSize(*fl), SavedSize(CFacialWeightLayerControl()) + 8 + 8 + 4);
  auto* fc = ObjectCast<CFacialWeightClipControl>(FindObjectOfClass(node, rtti::CFacialWeightClipControl));
  ASSERT_NE(fc, nullptr);
  // Subtracting an empty control's size cancels the fixed part and leaves the bytes that one
  // source and one key add.
  EXPECT_EQ(SavedSize(*fc), SavedSize(CFacialWeightClipControl()) + 8 + 85 + 1);
}

// Object, world-object, control 2.05, data-control and morph-weight base
// parts of a stream of version 301 (no weights).
B LegacyWeightHead() {
  // The stream carries no field names, so these writes must follow the reading order of the base
  // classes exactly. Callers append the part of the class under test.
  B b;
  b.u32(2).u32(2).u64(41).wstr(u"L");
  b.u32(2).u32(2).u64(0).u64(0).u64(0);
  b.u32(2).u32(5).i32(0).f32(0.0f).f32(1.0f).f32(1.0f).u8(1).u64(0).u64(0).u32(0);
  b.u32(1).u32(0);          // data control
  b.u32(1).u32(0).u32(0);   // morph-weight base, no weights
  return b;
}

TEST(WeightMixPersistence, OlderLayerAndClipLayoutsTakeTheirDefaults) {
  Classes();
  struct Case {
    std::uint32_t minor;
    bool begins, factors;
  };
  // Begin channels are present from minor version 2 and factors from 3. Lists that the stream
  // lacks must come out with the same defaults that InsertLayer gives, 0 and 1.0.
  for (const Case& c : {Case{0, false, false}, Case{1, false, false}, Case{2, true, false}, Case{3, true, true}}) {
    B b = LegacyWeightHead();
    // Both layer links are 0, yet the count of 2 still sets the length of the two lists.
    b.u32(1).u32(c.minor).u32(2).u64(0).u64(0);
    if (c.begins) b.u32(2).u32(4).u32(16);
    if (c.factors) b.u32(2).f32(0.5f).f32(0.25f);
    ByteStream in(b.d, 301);
    CLoadContext link;
    CMorphWeightLayerControl l;
    ASSERT_EQ(l.Load(in, link, nullptr), QV_OK) << c.minor;
    // Nothing left over shows that the reader neither skipped a field nor stopped early for this
    // version.
    EXPECT_EQ(in.BytesLeft(), 0u) << c.minor;
    const std::vector<std::uint32_t> begins = c.begins ? std::vector<std::uint32_t>{4, 16} : std::vector<std::uint32_t>{0, 0};
    const std::vector<float> factors = c.factors ? std::vector<float>{0.5f, 0.25f} : std::vector<float>{1.0f, 1.0f};
    EXPECT_EQ(l.BeginChannel, begins) << c.minor;
    EXPECT_EQ(l.ChannelWeights, factors) << c.minor;
  }
  // A clip control of version 1.0 has no flags: one false per source.
  B clip = LegacyWeightHead();
  clip.u32(1).u32(0).u32(2).u64(0).u64(0).u32(0);
  ByteStream in(clip.d, 301);
  CLoadContext link;
  CMorphWeightClipControl c;
  ASSERT_EQ(c.Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  EXPECT_EQ(c.ControlStatic, (std::vector<bool>{false, false}));

  // Stored lists longer or shorter than the layers are made to fit them.
  B odd = LegacyWeightHead();
  // Two layers, but three begin channels and one factor are stored. The surplus 3 is dropped and
  // the missing factor is filled in with 1.0.
  odd.u32(1).u32(3).u32(2).u64(0).u64(0).u32(3).u32(1).u32(2).u32(3).u32(1).f32(0.5f);
  ByteStream oddIn(odd.d, 301);
  CMorphWeightLayerControl l;
  ASSERT_EQ(l.Load(oddIn, link, nullptr), QV_OK);
  EXPECT_EQ(l.BeginChannel, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(l.ChannelWeights, (std::vector<float>{0.5f, 1.0f}));
}

}  // namespace
}  // namespace QV
