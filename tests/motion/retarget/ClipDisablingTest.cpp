// Clips taken out of play and put back: the keys that cover the times leave
// every motion channel and come back in their places, isolation plays the
// sampled clip plainly and disables the others, and no control is left
// marked modified.
#include <gtest/gtest.h>

#include <map>

#include "HumanoidFixture.h"
#include "qv/control/MotionClipControl.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/IkMan.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/retarget/ClipDisabling.h"

namespace QV {
namespace {

// A key made here covers its start to 1200 ticks later, both ends included, when played once. A
// loop count of 0 makes it endless.
CMotionClipKey ClipKey(QVTime time, float loops = 1.0f) {
  CMotionClipKey k;
  k.Time = time;
  k.Length = 1200;
  k.LoopCount = loops;
  return k;
}

// A humanoid whose motion bones each carry a "MotionChannel" with the same
// clip keys, and whose right wrist effector has an effector clip control
// with them too; every control unmarked.
struct Animated {
  qvtest::Humanoid H = qvtest::MakeHumanoid();
  CCharacterMotionTarget Target;
  // Plain pointers, good only as long as the bones hold the controls. A test that takes a channel
  // off its bone must keep it alive itself.
  std::map<CNode*, CMotionClipControl*> Channels;
  CPointer<CIkManData> Record{new CIkManData};
  CPointer<CEffectorControl> Effectors{new CEffectorControl};
  CPointer<CEffectorClipControl> Wrist{new CEffectorClipControl};

  // Builds the whole chain the code under test walks: character, IK record, manager, effector
  // channel and effector clip on one side, motion bones with their channels on the other.
  explicit Animated(const std::vector<CMotionClipKey>& keys) {
    H.Character->AddCustomData(Record.Get());
    Record->IkMan = new CIkMan(2);
    Effectors->SetName(u"EffectorChannel");
    EXPECT_EQ(Record->IkMan->AddControl(Effectors.Get()), QV_OK);
    EXPECT_EQ(Effectors->SetEffectorControl(3, Wrist), QV_OK);
    Wrist->Clip.Keys = keys;
    // Cleared after the keys are set, as is done for each channel below, so a mark seen later was
    // left by disabling, isolating or restoring.
    Wrist->SetModified(false);
    EXPECT_EQ(Target.Attach(H.Character.Get(), true), QV_OK);
    std::vector<CNode*> bones;
    EXPECT_EQ(Target.CollectMotionBones(bones), QV_OK);
    EXPECT_FALSE(bones.empty());
    for (CNode* bone : bones) {
      CPointer<CMotionClipControl> channel(new CMotionClipControl);
      channel->SetName(u"MotionChannel");
      EXPECT_EQ(bone->AddControl(channel.Get()), QV_OK);
      channel->Keys = keys;
      channel->SetModified(false);
      Channels[bone] = channel.Get();
    }
  }
  // The hips stand for all channels in the checks, since each one starts with the same keys.
  CMotionClipControl& Hips() { return *Channels.at(H[u"QV_Hips"]); }
  std::vector<QVTime> Starts(CMotionClipControl& c) const {
    std::vector<QVTime> out;
    for (const CMotionClipKey& k : c.Keys) out.push_back(k.Time);
    return out;
  }
  // The body runs before the members are destroyed, so the record, its manager and the control are
  // all still there when the control is taken off.
  ~Animated() { Record->IkMan->RemoveControl(Effectors.Get()); }
  // True as soon as one channel or the wrist clip is marked, so a false result speaks for all of
  // them.
  bool AnyModified() const {
    for (const auto& [bone, channel] : Channels)
      if (channel->IsModified()) return true;
    return Wrist->IsModified();
  }
  std::vector<QVTime> WristStarts() const {
    std::vector<QVTime> out;
    for (const CMotionClipKey& k : Wrist->Clip.Keys) out.push_back(k.Time);
    return out;
  }
};

TEST(ClipDisabling, TheCoveringClipsLeaveAndComeBack) {
  // Clips at 0 (to 1200), 2000 (to 3200) and 4000 (looping for ever).
  const std::vector<CMotionClipKey> keys = {ClipKey(0), ClipKey(2000), ClipKey(4000, 0.0f)};
  // Times are the moments handed to the disabling call, and Left holds the start times of the keys
  // that should remain, in order.
  struct Case {
    const char* What;
    std::vector<std::int32_t> Times;
    std::vector<QVTime> Left;
  };
  // With the keys above, 1200 is the first clip's last covered tick, 1500 falls between 1200 and
  // 2000, and 3200 is the second clip's end. 90000 belongs to the endless clip from 4000. The last
  // case also gives its times out of order.
  const Case cases[] = {
      {"inside a clip", {600}, {2000, 4000}},
      {"at a clip's end, inclusive", {1200}, {2000, 4000}},
      {"in a gap or before the first clip", {1500, -10}, {0, 2000, 4000}},
      {"a clip without loop count covers everything after it", {90000}, {0, 2000}},
      {"two times in one clip remove it once", {100, 900}, {2000, 4000}},
      {"every clip", {3200, 0, 5000}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case gets its own character, so what one case removes cannot affect the next.
    Animated a(keys);
    CPointer<CDisableData> holder;
    // Creates the holder and disables the clips in one step; the holder then has what is needed to
    // put the keys back.
    ASSERT_TRUE(MakeDisableData(holder, a.Target, c.Times));
    EXPECT_TRUE(holder->Active);
    EXPECT_EQ(holder->Character, a.H.Character.Get());
    // This holds in the gap case too, where no key is removed: a channel is recorded because it
    // was visited, not because it lost something.
    EXPECT_EQ(holder->MotionChannels.size(), a.Channels.size()) << "every channel is recorded";
    EXPECT_EQ(a.Starts(a.Hips()), c.Left);
    EXPECT_EQ(a.WristStarts(), c.Left) << "the effector clips alike";
    EXPECT_EQ(holder->EffectorClips.size(), 1u);
    EXPECT_FALSE(a.AnyModified());
    // An active holder refuses a second run, which keeps the keys it has already saved from being
    // mixed with a new set.
    EXPECT_EQ(DisableClipsAtTimes(holder, a.Target, c.Times), QV_NOTHING) << "active already";
    ASSERT_EQ(RestoreDisabledClips(holder), QV_OK);
    EXPECT_EQ(a.Starts(a.Hips()), (std::vector<QVTime>{0, 2000, 4000}));
    EXPECT_EQ(a.WristStarts(), (std::vector<QVTime>{0, 2000, 4000}));
    // The loop count of 0 shows that the key came back whole, not just its start time.
    EXPECT_EQ(a.Hips().Keys[2].LoopCount, 0.0f);
    EXPECT_FALSE(a.AnyModified());
    EXPECT_EQ(RestoreDisabledClips(holder), QV_NOTHING) << "a second restore does nothing";
  }
}

TEST(ClipDisabling, ASavedKeyReplacesOneAddedAtItsStart) {
  Animated a({ClipKey(0), ClipKey(2000)});
  CPointer<CDisableData> holder;
  // 2500 lies in the clip from 2000 to 3200, so that key is saved and removed while the one at 0
  // stays.
  MakeDisableData(holder, a.Target, {2500});
  CMotionClipKey other = ClipKey(2000, 3.0f);
  // A different key now occupies the saved key's start. Restoring must end with two keys and not
  // three, and the loop count of 1 rather than 3 shows that the saved one won.
  a.Hips().Keys.push_back(other);
  ASSERT_EQ(RestoreDisabledClips(holder), QV_OK);
  ASSERT_EQ(a.Hips().Keys.size(), 2u);
  EXPECT_EQ(a.Hips().Keys[1].LoopCount, 1.0f);
}

TEST(ClipDisabling, AFailureMidwayLosesNoKey) {
  // The last motion bone has no channel: the walk ends there, and what it
  // removed before comes back on restore.
  Animated a({ClipKey(0), ClipKey(2000)});
  std::vector<CNode*> bones;
  ASSERT_EQ(a.Target.CollectMotionBones(bones), QV_OK);
  CMotionClipControl* last = a.Channels.at(bones.back());
  // Keeps the control alive once the bone lets go of it, so the pointer in Channels does not
  // dangle.
  CPointer<CControl> hold(last);
  ASSERT_EQ(bones.back()->RemoveControl(last), QV_OK);
  // The holder is set up by hand so that the disabling call's own result code can be checked.
  CPointer<CDisableData> holder(new CDisableData);
  holder->Character = a.H.Character.Get();
  EXPECT_EQ(DisableClipsAtTimes(holder, a.Target, {100}), QV_E_BAD_DATA);
  // The hips were visited before the failing bone, so their first key is already gone. The restore
  // below still has to find it, which means each removal is recorded as it happens and not at the
  // end of the walk.
  EXPECT_EQ(a.Starts(a.Hips()), (std::vector<QVTime>{2000}));
  ASSERT_EQ(RestoreDisabledClips(holder), QV_OK);
  EXPECT_EQ(a.Starts(a.Hips()), (std::vector<QVTime>{0, 2000}));
}

TEST(ClipIsolation, TheSampledClipPlaysPlainlyAndTheOthersAreOut) {
  // Loop count, frequency, direction and time warp all differ from the plain values, so each can
  // be seen to change and to come back.
  CMotionClipKey distorted = ClipKey(0, 2.0f);
  distorted.Frequency = 2.0f;
  distorted.Reverse = true;
  distorted.TimeWarpType = 3;
  Animated a({distorted, ClipKey(3000)});
  {
    CClipIsolationState state;
    // Both times fall in the clip at 0, so its key is met twice.
    ASSERT_EQ(IsolateClipsAtTimes(state, a.Target, {100, 200}, true), QV_OK);
    EXPECT_EQ(IsolateClipsAtTimes(state, a.Target, {100}, true), QV_NOTHING);
    ASSERT_EQ(a.Hips().Keys.size(), 1u) << "the clip at 3000 is disabled";
    const CMotionClipKey& k = a.Hips().Keys[0];
    EXPECT_EQ(k.LoopCount, 1.0f);
    EXPECT_EQ(k.Frequency, 1.0f);
    EXPECT_FALSE(k.Reverse);
    EXPECT_EQ(k.TimeWarpType, TT_LINEAR);
    EXPECT_EQ(state.SavedMotionKeys.at(&a.Hips()).size(), 1u) << "saved once, as it was";
    // By the second time the key already plays plainly. Saving it again would overwrite the
    // original frequency of 2 with 1 and lose what restoring needs.
    EXPECT_EQ(state.SavedMotionKeys.at(&a.Hips()).at(0).Frequency, 2.0f);
    ASSERT_EQ(a.Wrist->Clip.Keys.size(), 1u);
    EXPECT_EQ(a.Wrist->Clip.Keys[0].Frequency, 1.0f) << "the effector clip plays plainly too";
    EXPECT_FALSE(a.AnyModified());
    ASSERT_EQ(RestoreIsolatedClips(state), QV_OK);
    EXPECT_EQ(RestoreIsolatedClips(state), QV_NOTHING);
  }
  // After the restore both the disabled key at 3000 and the changed fields of the key at 0 are
  // back, on the bones and on the effector alike.
  ASSERT_EQ(a.Hips().Keys.size(), 2u);
  ASSERT_EQ(a.Wrist->Clip.Keys.size(), 2u);
  EXPECT_TRUE(a.Wrist->Clip.Keys[0].Reverse);
  const CMotionClipKey& k = a.Hips().Keys[0];
  EXPECT_EQ(k.LoopCount, 2.0f);
  EXPECT_EQ(k.Frequency, 2.0f);
  EXPECT_TRUE(k.Reverse);
  EXPECT_EQ(k.TimeWarpType, 3);
  EXPECT_FALSE(a.AnyModified());

  // The state's end restores it too; without neutralising only the other
  // clips go.
  {
    // This block makes no restore call; the two keys counted after it are put back by the state's
    // destructor.
    CClipIsolationState state;
    ASSERT_EQ(IsolateClipsAtTimes(state, a.Target, {100}, false), QV_OK);
    EXPECT_EQ(a.Hips().Keys[0].Frequency, 2.0f);
    EXPECT_EQ(a.Hips().Keys.size(), 1u);
  }
  EXPECT_EQ(a.Hips().Keys.size(), 2u);

  // Without the last argument set, the first copy under a number stays and later ones are ignored;
  // with it set, the newer copy replaces it. Isolation relies on the first behaviour to keep
  // originals.
  SavedClipKeys saved;
  EXPECT_EQ(SaveClipKeyCopy(saved, 4, ClipKey(10), false), QV_OK);
  EXPECT_EQ(SaveClipKeyCopy(saved, 4, ClipKey(20), false), QV_NOTHING);
  EXPECT_EQ(saved.at(4).Time, 10);
  EXPECT_EQ(SaveClipKeyCopy(saved, 4, ClipKey(20), true), QV_OK);
  EXPECT_EQ(saved.at(4).Time, 20);
}

}  // namespace
}  // namespace QV
