// Flattening an effector clip: the looped, sped-up key plays once at speed 1
// and its sub-motion, active channel and user layer hold on the clip's own
// timeline what they held through the key's time mapping.
#include <gtest/gtest.h>

#include <cmath>

#include "qv/control/CurveFloatArray.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorClips.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/motion/MotionClips.h"
#include "qv/retarget/EffectorClipFlattening.h"
#include "qv/retarget/EffectorClipSources.h"

namespace QV {
namespace {

// Proves that flattening an effector clip key keeps what the clip plays. Clip builds a clip
// control with one key at 600 over a source of three entries, Keys fills one channel of each
// entry, and ValueOf reads a channel back. The first test flattens a looped, sped-up key and
// compares the new entries, read on clip time, with the old curves read through a copy of the old
// key. The second takes out the third entry and expects a failure. Since flattening swaps the
// entries for new controls, the results are looked up again from the source, never through the
// fixture's pointers.
float ValueOf(const CEffectorKeyControl& c, std::uint32_t channel, QVTime t) {
  float v = -100.0f;
  EXPECT_EQ(c.GetChannelCurve(channel)->Evaluate(t, v, -100.0f), QV_OK);
  return v;
}

// Puts all its keys into one channel's curve, so a reader has to ask for that same channel: 0 for
// the user keys, 1 for the sub-motion and 6 for the active channel. The name matters too, because
// the flattened entries must carry it on.
CPointer<CEffectorKeyControl> Keys(const char16_t* name, std::uint32_t channel,
                                   const std::vector<std::pair<QVTime, float>>& keys) {
  CPointer<CEffectorKeyControl> c;
  EXPECT_EQ(CreateEffectorKeyControl(c), QV_OK);
  c->SetName(name);
  for (const auto& [t, v] : keys) EXPECT_EQ(SetChannelValueAtTime(*c->GetChannelCurve(channel), t, v, 0), QV_OK);
  return c;
}

// User, Sub and Active keep pointing at the controls first put into the source, so a test can tell
// a replaced entry from the original and still read the original curve after the flattening.
struct Clip {
  CPointer<CEffectorClipControl> Control{new CEffectorClipControl};
  CPointer<CEffectorLayerControl> Source{new CEffectorLayerControl};
  CPointer<CEffectorKeyControl> User, Sub, Active;

  // Only the repeat and speed settings of the timing count: Time, ClipID and Length are
  // overwritten below.
  explicit Clip(const CMotionClipKey& timing) {
    EXPECT_GE(RegisterCurvePlugin(), 0);
    CPointer<CEffectorLayerControl> user;
    EXPECT_EQ(CreateEffectorUserLayer(user, 1), QV_OK);
    User = Keys(u"EffectorUserChannel", 0, {{0, 0.0f}, {1200, 1.0f}, {2400, 0.0f}});
    EXPECT_EQ(user->InsertLayer(User.Get()), QV_OK);
    std::vector<std::pair<QVTime, float>> path;
    for (QVTime t = 0; t <= 2400; t += 200) path.emplace_back(t, std::sin(float(t) / 500.0f));
    Sub = Keys(u"EffectorSubMotionChannel", 1, path);
    Active = Keys(u"EffectorActiveChannel", 6, {{0, 1.0f}, {1200, 0.5f}});
    Source->SetName(u"Reach");
    // The order of insertion fixes the entry indexes the tests read: user layer 0, sub-motion 1,
    // active channel 2.
    EXPECT_EQ(Source->InsertLayer(user.Get()), QV_OK);
    EXPECT_EQ(Source->InsertLayer(Sub.Get()), QV_OK);
    EXPECT_EQ(Source->InsertLayer(Active.Get()), QV_OK);
    EXPECT_EQ(Control->AddClip(Source.Get(), false), QV_OK);
    CMotionClipKey key = timing;
    key.Time = 600;
    key.ClipID = 0;
    key.Length = 2400;
    EXPECT_EQ(Control->SetMotionClipKey(key), QV_OK);
  }
};

TEST(EffectorClipFlattening, TheKeyPlaysOnceAndTheEntriesCarryItsMapping) {
  CMotionClipKey timing;
  // At frequency 1.5 the 2400 source ticks pass in 2400 / 1.5 = 1600 clip ticks, so 2.5 loops last
  // 4000.
  timing.LoopCount = 2.5f;
  timing.Frequency = 1.5f;
  Clip c(timing);
  // Copied by value before the call, because the flattening rewrites this key and the comparison
  // below needs the old mapping.
  const CMotionClipKey old = c.Control->Clip.Keys[0];
  SMotionSamplingSettings settings;
  settings.FrameRate = 30.0f;
  ASSERT_EQ(FlattenEffectorClipKey(*c.Control, 1000, settings), QV_OK);

  const CMotionClipKey& k = c.Control->Clip.Keys[0];
  EXPECT_EQ(k.LoopCount, 1.0f);
  EXPECT_EQ(k.Frequency, 1.0f);
  EXPECT_EQ(k.Length, 4000) << "1600 + 1600 + 800";
  auto* sub = ObjectCast<CEffectorKeyControl>(c.Source->GetLayer(1));
  auto* active = ObjectCast<CEffectorKeyControl>(c.Source->GetLayer(2));
  auto* inner = GetEffectorSourceLayers(*c.Source);
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(active, nullptr);
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(sub, c.Sub.Get());
  EXPECT_EQ(sub->NameRef(), u"EffectorSubMotionChannel");
  EXPECT_EQ(sub->ReferenceMode, 2);
  EXPECT_EQ(active->NameRef(), u"EffectorActiveChannel");
  auto* user = ObjectCast<CEffectorKeyControl>(inner->GetLayer(0));
  ASSERT_NE(user, nullptr);
  EXPECT_NE(user, c.User.Get());
  EXPECT_EQ(user->ReferenceMode, CEffectorBaseControl::Identity);

  float worst = 0.0f;
  // Here t counts from the start of the clip, not from scene time zero. At 200 the old key reads
  // source time 300, and at 1800, 200 into the second loop, it reads 300 again.
  for (QVTime t = 0; t <= 4000; t += 200)
    worst = std::max(worst, std::fabs(ValueOf(*sub, 1, t) -
                                      ValueOf(*c.Sub, 1, c.Control->Clip.ToSourceTime(t, old))));
  EXPECT_LT(worst, 1e-5f) << "the sub-motion frame by frame";
  // The user keys at 0, 1200 and 2400 of the source fall on 0, 800, 1600,
  // ... of the clip; the active keys likewise.
  for (const auto& [t, v] :
       std::vector<std::pair<QVTime, float>>{{0, 0.0f}, {800, 1.0f}, {1600, 0.0f}, {2400, 1.0f}, {3200, 0.0f}})
    EXPECT_NEAR(ValueOf(*user, 0, t), v, 1e-5f) << t;
  EXPECT_NEAR(ValueOf(*active, 6, 0), 1.0f, 1e-5f);
  EXPECT_NEAR(ValueOf(*active, 6, 800), 0.5f, 1e-5f);
  EXPECT_NE(FindSingleWeightKeyControl(inner), nullptr);

  EXPECT_EQ(FlattenEffectorClipKey(*c.Control, 1000, settings), QV_NOTHING) << "plain now";
  EXPECT_EQ(FlattenEffectorClipKey(*c.Control, 500, settings), QV_E_BAD_DATA) << "before the key";
}

TEST(EffectorClipFlattening, AMissingEntryStopsIt) {
  CMotionClipKey timing;
  // The second loop gives the flattening work to do; a plain key answers QV_NOTHING in the test
  // above.
  timing.LoopCount = 2.0f;
  Clip c(timing);
  // Without the active entry the flattening stops there, the key untouched.
  ASSERT_EQ(c.Source->RemoveLayer(c.Active.Get()), QV_OK);
  SMotionSamplingSettings settings;
  EXPECT_EQ(FlattenEffectorClipKey(*c.Control, 1000, settings), QV_E_BAD_DATA);
  EXPECT_EQ(c.Control->Clip.Keys[0].LoopCount, 2.0f);
}

}  // namespace
}  // namespace QV
