// Hip-to-root sampling of an applied walk: the skeleton root follows the
// hips across the ground and turns with them while the hips keep their world
// path; the mode and option switches; the refusals; the chain update; and
// grounding of the root's clip onto a probed ground.
#include <gtest/gtest.h>

#include <cmath>

#include "qvtest/TimeLogCapture.h"
#include "WalkFixture.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorClips.h"
#include "qv/ik/EffectorControls.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkMan.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/CharacterOps.h"
#include "qv/motion/ClipClearing.h"
#include "qv/motion/ClipRanges.h"
#include "qv/motion/MotionApply.h"
#include "qv/motion/MotionClips.h"
#include "qv/object/InternalSettings.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/retarget/ClipEditing.h"
#include "qv/retarget/HipToRoot.h"

namespace QV {
namespace {

using qvtest::Humanoid;
using qvtest::MakeWalk;
using qvtest::Target;
using qvtest::Walk;

// A character whose IK manager has an effector channel with an empty
// effector clip for each of the 18 effectors.
struct Rigged {
  Humanoid H = Target();
  CPointer<CIkManData> Record{new CIkManData};
  CPointer<CEffectorControl> Channel{new CEffectorControl};
  // Hangs the IK manager on the character through a custom data record and fills effector slots 0
  // to 17. This has to come before a motion is applied: the refusal test shows that the same
  // character without a manager makes the apply fail with QV_E_INVALID_ARG.
  Rigged() {
    H.Character->AddCustomData(Record.Get());
    Record->IkMan = new CIkMan(2);
    Channel->SetName(u"EffectorChannel");
    EXPECT_EQ(Record->IkMan->AddControl(Channel.Get()), QV_OK);
    for (std::uint32_t i = 0; i < 18; ++i) {
      CPointer<CEffectorClipControl> clip(new CEffectorClipControl);
      EXPECT_EQ(Channel->SetEffectorControl(i, clip), QV_OK);
    }
  }
  // The body of a destructor runs before the members are destroyed, so the channel leaves the
  // manager while the record, the manager and the channel are all still there.
  ~Rigged() { Record->IkMan->RemoveControl(Channel.Get()); }
  // The cast result is dereferenced at once, so e must be below 18, the slots the constructor
  // filled with clip controls.
  CEffectorClipControl& Clip(std::uint32_t e) const {
    return *ObjectCast<CEffectorClipControl>(Channel->GetEffectorControl(e));
  }
};

// The entry of the clip source of key k of an effector clip.
CEffectorBaseControl* Entry(const CEffectorClipControl& clip, std::size_t k, std::size_t entry) {
  // In the sources that an apply creates, entry 0 is the user layer, 1 the sub-motion keys and 2
  // the active channel. The index k must be a valid key of the clip; a source of another class
  // gives null.
  auto* source = ObjectCast<CEffectorLayerControl>(clip.Clip.SourceOf(clip.Clip.Keys[k]));
  return source != nullptr ? source->GetLayer(entry) : nullptr;
}

// Zero means either an empty curve or a control that is not a key control at all, so a zero count
// alone does not prove that the entry exists.
std::uint64_t KeyCount(CEffectorBaseControl* control, std::uint32_t channel) {
  auto* keys = ObjectCast<CEffectorKeyControl>(control);
  return keys != nullptr ? keys->GetChannelCurve(channel)->GetCurve()->GetKeyCount() : 0;
}

// The two service tables are shared by the whole process and some tests empty a slot or a whole
// table. Saving them before each test and putting them back afterwards keeps such changes from
// reaching the next test.
class HipToRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(RegisterCurvePlugin(), 0);
    // Both tables are copied before the install below, so that the tear-down brings back the state
    // from before this fixture.
    saved = MotionApplyServices();
    savedEffectors = MotionEffectorServices();
    InstallMotionApplyServices();
  }
  void TearDown() override {
    MotionApplyServices() = saved;
    MotionEffectorServices() = savedEffectors;
  }

  // Applies a walk at each time, at 60 frames a second.
  std::unique_ptr<Walk> Apply(Humanoid& target, std::vector<QVTime> times, std::uint32_t flags, std::int32_t mode,
                              const GroundProbe* ground = nullptr) {
    std::unique_ptr<Walk> last;
    for (QVTime t : times) {
      // Each apply gets a walk of its own and the last one is returned. Its Times and Paths give
      // the expected poses, counted from the start of a clip, so a caller adds the apply time to
      // them.
      last = MakeWalk();
      SMotionApplyOptions options;
      options.MotionName = u"Walk";
      options.Time = t;
      options.Settings.FrameRate = 60.0f;
      options.Ground = ground;
      // A fatal assertion cannot be used in a function that returns a value, so a failed apply is
      // reported here and the test goes on.
      EXPECT_EQ(ApplyMotionFromStream(last->Stream, target.Character.Get(), options, flags, mode), QV_OK) << t;
    }
    return last;
  }

  SMotionApplyServices saved;
  SMotionEffectorServices savedEffectors;
};

// The angle in radians between the unrotated frame and the rotation, measured about the up axis.
// Angles wrap around at a full turn, so two headings must be compared the short way round.
float Heading(const CMatrix3<float>& rotation) {
  return HeadingAboutUp(CMatrix3<float>::Identity(), rotation);
}

// Plays the applied walk at each of its frames and keeps the worst error for hips, root place and
// root heading, so every case ends in three checks instead of one per frame.
TEST_F(HipToRoot, RootFollowsTheHipsWhileTheHipsKeepTheirPath) {
  struct Case {
    const char* Name;
    std::int32_t Mode;
    bool Turn;  // "SampleHipRotateToRoot"
    std::vector<QVTime> Applies;
  };
  for (const Case& c : {Case{"mode 1", 1, true, {0, 12000}}, Case{"mode 0 keeps the root's place", 0, true, {0}},
                        Case{"turning switched off", 1, false, {0}}}) {
    SCOPED_TRACE(c.Name);
    const bool turnWas = GetCoreMotionInternalSettings().SampleHipRotateToRoot;
    // The switch is global and matters to the apply. It is put back straight after it, before the
    // first fatal assertion, which could otherwise leave the test early with the switch still
    // changed.
    GetCoreMotionInternalSettings().SampleHipRotateToRoot = c.Turn;
    Rigged rig;
    Humanoid& target = rig.H;
    std::unique_ptr<Walk> walk = Apply(target, c.Applies, 0, c.Mode);
    GetCoreMotionInternalSettings().SampleHipRotateToRoot = turnWas;

    float hipsError = 0.0f, rootError = 0.0f, headingError = 0.0f;
    // Both applies were made with the same kind of walk, so the second clip is held against the
    // same path: at offset 12000, frame f must show the hips at Paths[f] again, not carried on
    // from where the first clip ended.
    for (QVTime offset : c.Applies)
      for (std::size_t f = 0; f < walk->Times.size(); ++f) {
        if (!offset && c.Applies.size() > 1 && walk->Times[f] == 12000) continue;  // the second clip plays there
        ASSERT_GE(target.Character->UpdateSubtreeAtTime(walk->Times[f] + offset, 0, 0.0f), 0);
        const CVector3<float> hips = target[u"QV_Hips"]->WorldMatrix.GetTranslation();
        const CVector3<float> root = target.BoneRoot->WorldMatrix.GetTranslation();
        hipsError = std::max(hipsError, (hips - walk->Paths[f][0]).Length());
        // In mode 1 the root stands under the hips at height 0; in mode 0 it stays at the origin
        // while the hips alone travel.
        const CVector3<float> expected = c.Mode != 0 ? CVector3<float>(hips.x, hips.y, 0.0f) : CVector3<float>();
        rootError = std::max(rootError, (root - expected).Length());
        const float want = c.Turn ? Heading(target[u"QV_Hips"]->WorldRotate) : 0.0f;
        float d = std::fabs(Heading(target.BoneRoot->WorldRotate) - want);
        // Takes the shorter way round the circle. Headings of 3.1 and -3.1 differ by 6.2 as
        // numbers, but only by about 0.083 as angles.
        headingError = std::max(headingError, std::min(d, 6.2831853f - d));
      }
    EXPECT_LT(hipsError, 1e-3f) << "the hips keep their world path";
    EXPECT_LT(rootError, 1e-3f) << "the root follows the hips' x and y and keeps its height";
    EXPECT_LT(headingError, 1e-3f);

    // The root's keys of the last clip start at time zero of the clip.
    CMotionClipControl* rootChannel = nullptr;
    // The root's keys are reached in three steps: its motion channel, the clip that plays at the
    // last apply time, and the sub-motion control of that clip's source.
    ASSERT_EQ(GetLayeredMotionChannel(target.BoneRoot, rootChannel), QV_OK);
    CRTSLayerControl* source = nullptr;
    ASSERT_EQ(FindClipAtTime(*rootChannel, c.Applies.back(), source), QV_OK);
    CKeyframeInterface* rootKeys = nullptr;
    ASSERT_EQ(GetSubMotionKeyframeControl(*source, rootKeys), QV_OK);
    // The clip lasts 12000 ticks and a frame at 60 a second takes 100, which makes 120 steps and,
    // with both ends keyed, 121 keys.
    ASSERT_EQ(rootKeys->GetKeyCount(), 121u) << "one key per frame of the two seconds";
    QVTime firstKey = -1;
    ASSERT_EQ(rootKeys->GetKeyTime(0, firstKey), QV_OK);
    EXPECT_EQ(firstKey, 0);
  }
}

// Covers the two ways to leave the sampling out of an apply, the flag and the empty service slot,
// and then the refusals of the direct call.
TEST_F(HipToRoot, SkippedWithItsFlagAndRefusedWithoutWhatItNeeds) {
  Rigged skippedRig;
  Humanoid& skipped = skippedRig.H;
  // Mode 1 would move the root under the hips, so a root still at the origin halfway through the
  // walk shows that the flag wins over the mode.
  Apply(skipped, {0}, kApplySkipHipToRoot, 1);
  ASSERT_GE(skipped.Character->UpdateSubtreeAtTime(6000, 0, 0.0f), 0);
  EXPECT_EQ(skipped.BoneRoot->WorldMatrix.GetTranslation(), CVector3<float>()) << "the hips keep their travel";

  // An empty slot skips the sampling as well.
  MotionApplyServices().SampleHipToRoot = nullptr;
  Rigged unfilledRig;
  Humanoid& unfilled = unfilledRig.H;
  Apply(unfilled, {0}, 0, 1);
  ASSERT_GE(unfilled.Character->UpdateSubtreeAtTime(6000, 0, 0.0f), 0);
  EXPECT_EQ(unfilled.BoneRoot->WorldMatrix.GetTranslation(), CVector3<float>());

  SHipToRootOptions options;
  options.SkipEffectors = true;
  qvtest::TimeLogCapture log({TLM_MOTION});
  // The direct calls do not go through the service table, so the slot emptied above has no effect
  // on them.
  EXPECT_EQ(SampleHipToRoot(nullptr, 0, 1, 60.0f, options), QV_E_FAIL);
  Humanoid camera = Target(1.0f, 0x09000101u);
  EXPECT_EQ(SampleHipToRoot(camera.Character.Get(), 0, 1, 60.0f, options), QV_E_FAIL);
  Rigged empty;
  EXPECT_EQ(SampleHipToRoot(empty.H.Character.Get(), 0, 1, 60.0f, options), QV_E_BAD_DATA) << "no clip plays";
  // A character type with effectors needs its IK manager: the motion
  // controller gathers the effector clips from it.
  Humanoid supported = Target();
  std::unique_ptr<Walk> walk = MakeWalk();
  SMotionApplyOptions applied;
  applied.MotionName = u"Walk";
  applied.Settings.FrameRate = 60.0f;
  EXPECT_EQ(ApplyMotionFromStream(walk->Stream, supported.Character.Get(), applied, kApplySkipHipToRoot, 1),
            QV_E_INVALID_ARG);
  EXPECT_EQ(SampleHipToRoot(supported.Character.Get(), 0, 1, 60.0f, options), QV_E_BAD_DATA) << "no clip plays";
  // Every refusal closed the sampling's scope.
  EXPECT_EQ(log.Opened().size(), 4u);
  EXPECT_TRUE(log.Balanced());
  EXPECT_TRUE(log.Lines().empty());
}

// Hip-to-root is skipped in this test, so whatever the effector clips hold comes from the apply
// alone. The later parts take clips away again, and their order matters because each one builds on
// the keys the part before it left.
TEST_F(HipToRoot, AnAppliedMotionPutsAClipOnEveryEffector) {
  Rigged rig;
  Apply(rig.H, {0, 12000}, kApplySkipHipToRoot, 1);
  for (std::uint32_t e = 0; e < 18; ++e) {
    SCOPED_TRACE(e);
    const CEffectorClipControl& clip = rig.Clip(e);
    ASSERT_EQ(clip.Clip.Keys.size(), 2u);
    EXPECT_EQ(clip.Clip.Keys[0].Time, 0);
    EXPECT_EQ(clip.Clip.Keys[1].Time, 12000);
    EXPECT_EQ(clip.Clip.Keys[0].Length, 12000) << "the sampled length";
    EXPECT_EQ(clip.Clip.Keys[0].Attribute & 1u, 0u) << "effector keys take the template's attribute";
    EXPECT_EQ(clip.Clip.Layers.size(), 2u);
    auto* source = ObjectCast<CEffectorLayerControl>(clip.Clip.SourceOf(clip.Clip.Keys[1]));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->NameRef(), u"Walk(0)");
    EXPECT_EQ(source->Effector, static_cast<std::int32_t>(e));
    EXPECT_EQ(source->ChannelWeights, std::vector<float>({1.0f, 1.0f, 1.0f}));
    ASSERT_EQ(source->GetLayerCount(), 3u);
    // Name and reference mode of the three source entries, in the order of their indexes.
    const std::pair<const char16_t*, std::int32_t> entries[] = {
        {u"UserLayer", 1}, {u"EffectorSubMotionChannel", 2}, {u"EffectorActiveChannel", 1}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(source->GetLayer(i)->NameRef(), entries[i].first);
      EXPECT_EQ(source->GetLayer(i)->ReferenceMode, entries[i].second);
    }
    auto* user = ObjectCast<CEffectorLayerControl>(source->GetLayer(0));
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(user->GetLayerCount(), 1u) << "one layer record: \"Base Layer\"";
    EXPECT_EQ(user->GetLayer(0)->NameRef(), u"EffectorUserChannel");
    EXPECT_EQ(KeyCount(source->GetLayer(1), 0), 0u) << "the apply writes no effector keys";
    // The apply switches the hands' effectors off where the clip starts;
    // the others' active channels stay empty.
    auto* active = ObjectCast<CEffectorKeyControl>(source->GetLayer(2));
    ASSERT_NE(active, nullptr);
    if (e == 1 || e == 2) {
      for (std::uint32_t channel : {6u, 7u}) {
        // Both the start value and the curve's fallback are -1, so a result of 0 can only come
        // from a key.
        float value = -1.0f;
        ASSERT_EQ(active->GetChannelCurve(channel)->Evaluate(0, value, -1.0f), QV_OK);
        EXPECT_EQ(value, 0.0f);
        EXPECT_EQ(KeyCount(active, channel), 1u);
      }
    } else {
      EXPECT_EQ(KeyCount(active, 6), 0u);
    }
  }

  // Clearing a range takes the effector clip that starts there and its
  // source.
  SClipRange range;
  range.FrameRate = 60.0f;
  CEffectorClipControl& first = rig.Clip(3);
  // The range clears the clip that starts at 0 and leaves the one at 12000, although the first
  // clip's length reaches right up to that time.
  ASSERT_EQ(RemoveEffectorClipsInRange(first, range), QV_OK);
  ASSERT_EQ(first.Clip.Keys.size(), 1u);
  EXPECT_EQ(first.Clip.Keys[0].Time, 12000);
  ASSERT_EQ(first.Clip.Layers.size(), 1u);
  // With one source gone, the remaining key must still lead to its own source.
  EXPECT_EQ(first.Clip.SourceOf(first.Clip.Keys[0])->NameRef(), u"Walk(0)");

  // Clearing a character's body motion in a range takes its effector clips
  // there too; a reach channel the solver lacks cannot be cleared.
  range.Start = range.End = 12000;
  // Effector 4 still had both of its clips, as the call above touched effector 3 alone. Clearing
  // at 12000 therefore leaves it the clip at 0.
  ASSERT_EQ(ClearObjectClipsInRange(rig.H.Character.Get(), LCT_ANIMATION, range), QV_OK);
  EXPECT_EQ(rig.Clip(4).Clip.Keys.size(), 1u);
  EXPECT_EQ(rig.Clip(4).Clip.Keys[0].Time, 0);
  EXPECT_EQ(ClearObjectClipsInRange(rig.H.Character.Get(), 200, range), QV_E_BAD_DATA);

  // A library without the IK samples the body channels only.
  MotionEffectorServices() = SMotionEffectorServices();
  // This rig has its manager and 18 empty clips like the others, so a clip that stays without keys
  // is the effect of the emptied service table. The table has to be emptied before the apply,
  // which is when it is used.
  Rigged bodyOnly;
  Apply(bodyOnly.H, {0}, kApplySkipHipToRoot, 1);
  EXPECT_TRUE(bodyOnly.Clip(0).Clip.Keys.empty());
  InstallMotionApplyServices();
}

// The apply leaves the sub-motion curves empty, as the test before this one shows, so all the keys
// counted here were written by the direct sampling call.
TEST_F(HipToRoot, EffectorsAreKeyedFrameByFrameIntoTheClipAtTheTime) {
  Rigged rig;
  Apply(rig.H, {0}, kApplySkipHipToRoot, 1);
  SHipToRootOptions options;
  options.TurnWithHips = true;
  options.UpdateChainOnly = true;
  {
    // The capture lives only in this block, so it records the sampling call and none of the apply
    // before it.
    qvtest::TimeLogCapture log({TLM_MOTION});
    ASSERT_EQ(SampleHipToRoot(rig.H.Character.Get(), 0, 1, 60.0f, options), QV_OK);
    EXPECT_EQ(log.Opened().front(), "QV::CMotionKitKZ8::SampleHipToRoot");
    // The lines fix the order of the steps: the root's keys are gathered first, then written, and
    // the effectors are keyed last. Changing a message or moving a step breaks this check.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"After get kRootKeys", "After add key", "After add effector key"}));
    EXPECT_TRUE(log.Balanced());
  }
  for (std::uint32_t e = 0; e < 18; ++e) {
    SCOPED_TRACE(e);
    const CEffectorClipControl& clip = rig.Clip(e);
    ASSERT_EQ(clip.Clip.Keys.size(), 1u);
    EXPECT_EQ(clip.Clip.Keys[0].Length, 12000) << "the played length";
    for (std::uint32_t channel = 0; channel < 6; ++channel)
      EXPECT_EQ(KeyCount(Entry(clip, 0, 1), channel), 121u) << "one key a frame for channel " << channel;
  }
  // The body still plays the walk: the hips keep their world path.
  std::unique_ptr<Walk> walk = MakeWalk();
  // Path frame 6 belongs to time 6000, the middle of the clip.
  ASSERT_GE(rig.H.Character->UpdateSubtreeAtTime(6000, 0, 0.0f), 0);
  EXPECT_LT((rig.H[u"QV_Hips"]->WorldMatrix.GetTranslation() - walk->Paths[6][0]).Length(), 1e-3f);
}

// Drives a motion controller by hand in the order it needs: set up the targets, start sampling the
// clip, write keys, end the sampling. The repeated clip shows which times take a key and when the
// clip grows.
TEST_F(HipToRoot, EffectorKeysFollowTheClipsTimeAndRepeats) {
  Rigged rig;
  Apply(rig.H, {0}, kApplySkipHipToRoot, 1);
  CEffectorClipControl& clip = rig.Clip(0);
  clip.Clip.Keys[0].LoopCount = 3.0f;  // plays 0 to 12000, then repeats up to 36000
  SMotionSamplingSettings settings;
  settings.FrameRate = 60.0f;
  std::unique_ptr<CMotionController> controller =
      CreateMotionController(rig.H.Character.Get(), settings, MRK_HIP_TO_ROOT);
  ASSERT_TRUE(controller);
  ASSERT_EQ(controller->SetupTargets(224, 224), QV_OK);
  ASSERT_EQ(controller->GetEffectorClips().size(), 18u);
  ASSERT_EQ(controller->SampleClipDefaultLength(0, WString(), WString(), 0), QV_OK);
  // The sampling picked up the clip already playing at time 0 instead of making a new one, so the
  // keys written below land in the rig's own source.
  ASSERT_EQ(controller->GetEffectorKeyControls()[0], Entry(clip, 0, 1)) << "the sub-motion keys";
  const CVector3<float> at(1.0f, 2.0f, 3.0f);
  const CQuaternion<float> turn = CQuaternion<float>::Identity();
  // Looks the entry up again on every call, so each count reflects the curve as it is at that
  // moment.
  const auto keys = [&] { return KeyCount(Entry(clip, 0, 1), 0); };

  EXPECT_EQ(controller->SetEffectorActiveWeights(0, 18000, 0.0f, 0.0f), QV_NOTHING) << "inside a repeat";
  struct Case {
    QVTime Time;
    Result Answer;
    std::uint64_t Keys;
    QVTime Length;
  };
  // The rows build on one another. 6000 is in the first pass and adds a key; 18000 falls into the
  // second pass, 12000 to 24000, and is turned away; 40000 is past the end of the repeats at
  // 36000, so it adds a second key and stretches the length from 12000 to 40000.
  for (const Case& c : {Case{6000, QV_OK, 1, 12000}, Case{18000, QV_NOTHING, 1, 12000},
                        Case{40000, QV_OK, 2, 40000}}) {
    SCOPED_TRACE(c.Time);
    EXPECT_EQ(controller->WriteEffectorKey(0, c.Time, at, turn, 1), c.Answer);
    EXPECT_EQ(keys(), c.Keys);
    EXPECT_EQ(clip.Clip.Keys[0].Length, c.Length) << "past the repeats the clip grows";
  }
  EXPECT_EQ(controller->WriteEffectorKey(18, 6000, at, turn, 1), QV_E_FAIL) << "no such effector";
  ASSERT_EQ(controller->EndSampling(), QV_OK);
  // Nothing was written to effector 5, so its new length can only come from the end of the
  // sampling, which hands the length on to the other clips.
  EXPECT_EQ(rig.Clip(5).Clip.Keys[0].Length, 40000) << "every effector clip takes the sampled length";
  // The first call closed the sampling, so a second one finds nothing to end and is harmless.
  EXPECT_EQ(controller->EndSampling(), QV_NOTHING);

  // A bone-transfer controller writes no effector keys.
  std::unique_ptr<CMotionController> transfer =
      CreateMotionController(rig.H.Character.Get(), settings, MRK_BONE_TRANSFER);
  ASSERT_EQ(transfer->SetupTargets(224, 224), QV_OK);
  // Setting up the targets succeeds for this kind too; only the writing of effector keys is
  // refused.
  EXPECT_EQ(transfer->WriteEffectorKey(0, 6000, at, turn, 1), QV_E_INVALID_ARG);
}

TEST_F(HipToRoot, ChainUpdateRunsFromTheTopDown) {
  Humanoid h = Target();
  CNode* foot = h[u"QV_L_Foot"];
  // This changes just the thigh's transform relative to its parent. The foot's world matrix stays
  // as it was until the chain update carries the change down.
  h[u"QV_L_Thigh"]->Basis.Translate = CVector3<float>(20, 0, -5);
  ASSERT_EQ(UpdateChainRts(h.BoneRoot, foot, 0), QV_OK);
  EXPECT_NEAR(foot->WorldMatrix.GetTranslation().x, 20.0f, 1e-4f) << "the moved thigh carries the foot";
  EXPECT_EQ(UpdateChainRts(foot, h.BoneRoot, 0), QV_E_INVALID_ARG) << "the top must be above the bottom";
  // A chain of a single node is valid, so the top may be the bottom itself but not lie below it.
  EXPECT_EQ(UpdateChainRts(foot, foot, 0), QV_OK);
}

TEST_F(HipToRoot, GroundingPutsTheRootOnTheProbedGround) {
  // A probe receives a ground position, fills in the height and the normal there, and returns
  // whether there is any ground. This one reports level ground at height 5 everywhere.
  const GroundProbe flat = [](float, float, float& height, CVector3<float>& normal) {
    height = 5.0f;
    normal = {0.0f, 0.0f, 1.0f};
    return true;
  };
  Rigged groundedRig;
  Humanoid& grounded = groundedRig.H;
  // Mode 2 brings in the grounding during the apply: the root is lifted to the probed height while
  // hip-to-root still sets its x and y.
  std::unique_ptr<Walk> walk = Apply(grounded, {0}, kApplyAlignTranslation, 2, &flat);
  // The loop stops one short, leaving out the frame at the very end of the clip.
  for (std::size_t f = 0; f + 1 < walk->Times.size(); ++f) {
    ASSERT_GE(grounded.Character->UpdateSubtreeAtTime(walk->Times[f], 0, 0.0f), 0);
    const CVector3<float> root = grounded.BoneRoot->WorldMatrix.GetTranslation();
    const CVector3<float> hips = grounded[u"QV_Hips"]->WorldMatrix.GetTranslation();
    EXPECT_NEAR(root.z, 5.0f, 1e-3f) << walk->Times[f];
    EXPECT_NEAR(root.x, walk->Paths[f][0].x, 1e-3f) << "x and y stay where hip-to-root put them";
    EXPECT_NEAR(root.y, walk->Paths[f][0].y, 1e-3f);
    // The path gives the hips' height above zero, so above ground at 5 they must stand 5 higher in
    // the world, with their distance from the root unchanged.
    EXPECT_NEAR(hips.z - root.z, walk->Paths[f][0].z, 1e-3f) << "the hips ride on the root";
  }

  // Mode 3 turns the root onto the ground's normal; a normal straight down
  // is a half turn about (0, -1, 0).
  CMotionClipControl* channel = nullptr;
  ASSERT_EQ(GetLayeredMotionChannel(grounded.BoneRoot, channel), QV_OK);
  // A normal opposite to up is the degenerate case of turning one direction onto another: the
  // cross product of the two is zero and gives no axis, so a fixed axis has to be used.
  const GroundProbe down = [](float, float, float& height, CVector3<float>& normal) {
    height = 0.0f;
    normal = {0.0f, 0.0f, -1.0f};
    return true;
  };
  ASSERT_EQ(SnapRootToGround(grounded.BoneRoot, 0, 60.0f, 3, &down), QV_OK);
  ASSERT_GE(grounded.Character->UpdateSubtreeAtTime(3000, 0, 0.0f), 0);
  // A half turn about the y axis leaves y as it is and flips z, which gives 1 and -1 on the
  // diagonal.
  const CMatrix3<float>& turned = grounded.BoneRoot->WorldRotate;
  EXPECT_NEAR(turned(2, 2), -1.0f, 1e-4f) << "up points down";
  EXPECT_NEAR(turned(1, 1), 1.0f, 1e-4f) << "about the forward axis";

  // No ground anywhere: the new layer holds no keys but replaces layer 1.
  const GroundProbe none = [](float, float, float&, CVector3<float>&) { return false; };
  ASSERT_EQ(SnapRootToGround(grounded.BoneRoot, 0, 60.0f, 2, &none), QV_OK);
  CRTSLayerControl* source = nullptr;
  ASSERT_EQ(FindClipAtTime(*channel, 0, source), QV_OK);
  // Layer 1 of the clip's source is where the grounding puts its curves. The earlier calls left
  // keys there, so an empty control shows that the layer was replaced and not added to.
  auto* curves = ObjectCast<CPluginRTSControl>(source->GetLayer(1));
  ASSERT_NE(curves, nullptr);
  EXPECT_EQ(curves->GetKeyCount(), 0u);
  EXPECT_EQ(SnapRootToGround(grounded.BoneRoot, 0, 60.0f, 1, &flat), QV_NOTHING) << "below mode 2";
  EXPECT_EQ(SnapRootToGround(grounded.BoneRoot, 90000, 60.0f, 2, &flat), QV_E_BAD_DATA) << "no clip plays";
}

}  // namespace
}  // namespace QV
