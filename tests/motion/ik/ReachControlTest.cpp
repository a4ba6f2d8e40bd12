// Reaches: the phase of a key list at a time and the record it gives, the
// key windows of keyed reaches and of reach channels, the records stored in
// the IK manager (offsets after the reach), and the stored layouts with
// their older forms and damaged input.
#include <cmath>

#include "IkFixtures.h"
#include "qv/ik/ReachControls.h"
#include "qv/object/ClassCreator.h"

using namespace iktest;
using qvtest::B;
using qvtest::ByteStream;

namespace {

// The range lies before a target key and after a release key: a target at 12000 with range 6000
// opens at 6000, a release at 12000 with the same range ends at 18000. TranslateActive is set to 1
// so that a reach shows in the record; the other weights keep their defaults.
CReachKey Key(EIkKeyType type, QVTime time, QVTime range = 6000, CBase* target = nullptr) {
  CReachKey k;
  k.Type = type;
  k.Time = time;
  k.TransitionRange = range;
  k.TargetObject = target;
  k.TranslateActive = 1.0f;
  return k;
}

// A node placed in the world at x on the first axis.
CPointer<CNode> Place(float x) {
  // The world matrix is written directly and the node has no parent, so the position holds without
  // any update pass.
  CPointer<CNode> n(new CNode);
  n->WorldMatrix.SetTranslation({x, 0, 0});
  return n;
}

// Keeps the order of the keys, so comparing the times also checks how a window is sorted.
std::vector<QVTime> TimesOf(const std::vector<CReachKey>& keys) {
  std::vector<QVTime> t;
  for (const CReachKey& k : keys) t.push_back(k.Time);
  return t;
}

// Saves an object and loads it into `into` from a stream that knows the
// given objects; answers the load's result (references resolved on success).
template <class T>
Result RoundTrip(const T& from, T& into, const std::vector<CBase*>& known = {}, ByteStream* saved = nullptr) {
  ByteStream out;
  // A failed save gets a result of its own so that callers expecting a load error do not mistake
  // it for one. The checks below are EXPECT because ASSERT returns void and cannot be used in a
  // function with a result.
  if (Failed(from.Save(out, nullptr))) return QV_E_FAIL;
  EXPECT_EQ(from.GetDiskSize(), out.Data.size());
  // Load starts after the first 12 bytes of a saved object, so they are cut off here. The other
  // tests that feed saved bytes back do the same.
  ByteStream in(qvtest::Bytes(out.Data.begin() + 12, out.Data.end()));
  // The stream holds object ids, not objects. ResolveReferences can turn an id back into a pointer
  // only if the stream knows the object.
  for (CBase* o : known) in.Objects[o->GetNorqID()] = o;
  CLoadContext link;
  const Result r = into.Load(in, link, nullptr);
  // On a failed load the references are left unresolved and the caller's saved stream stays
  // unwritten.
  if (r != QV_OK) return r;
  EXPECT_EQ(in.BytesLeft(), 0u);
  // The copy still has its 12 leading bytes, so offsets into it count from the start of the save,
  // not from where Load begins.
  if (saved) *saved = out;
  return into.ResolveReferences(in, link);
}

// Each case evaluates one key list at one time on a fresh control and compares the phase and the
// weight. The times sit on the edges of the windows and one tick beside them, because both ends of
// a transition belong to it: 18000 is still releasing with weight 0, 18001 is no reach.
TEST(ReachKeys, PhaseAndRecordOverTime) {
  CPointer<CNode> there = Place(10.0f);
  CPointer<CNode> far = Place(20.0f);
  struct Case {
    const char* what;
    std::vector<CReachKey> keys;
    QVTime t;
    EReachPhase phase;
    float active;  // TranslateActive of the record
  };
  // Going in, the weight is the time since the window opened over its length: at 9000 it is (9000
  // - 6000) / 6000 = 0.5. A window cannot open before the previous release has ended: with a
  // release until 6000 and a target at 9000 with range 6000, the window is 6000 to 9000 instead of
  // 3000 to 9000, so 7500 gives 0.5 and not 0.75. A release with no reach before it, be it the
  // first key or a second release, gives no reach.
  const std::vector<Case> cases = {
      {"no keys", {}, 0, RP_None, 0.0f},
      {"before the window", {Key(IKT_Target, 12000, 6000, there.Get())}, 5999, RP_None, 0.0f},
      {"the window opens", {Key(IKT_Target, 12000, 6000, there.Get())}, 6000, RP_Entering, 0.0f},
      {"half way in", {Key(IKT_Target, 12000, 6000, there.Get())}, 9000, RP_Entering, 0.5f},
      {"on the key", {Key(IKT_Target, 12000, 6000, there.Get())}, 12000, RP_Holding, 1.0f},
      {"after the key", {Key(IKT_Target, 12000, 6000, there.Get())}, 50000, RP_Holding, 1.0f},
      {"a first release", {Key(IKT_Release, 0)}, 0, RP_None, 0.0f},
      {"after a first release", {Key(IKT_Release, 0)}, 100, RP_None, 0.0f},
      {"release starts", {Key(IKT_Target, 0, 6000, there.Get()), Key(IKT_Release, 12000)}, 12000, RP_Releasing, 1.0f},
      {"half released", {Key(IKT_Target, 0, 6000, there.Get()), Key(IKT_Release, 12000)}, 15000, RP_Releasing, 0.5f},
      {"release ends", {Key(IKT_Target, 0, 6000, there.Get()), Key(IKT_Release, 12000)}, 18000, RP_Releasing, 0.0f},
      {"released", {Key(IKT_Target, 0, 6000, there.Get()), Key(IKT_Release, 12000)}, 18001, RP_None, 0.0f},
      {"second release",
       {Key(IKT_Target, 0, 6000, there.Get()), Key(IKT_Release, 6000), Key(IKT_Release, 12000, 1000)},
       12000, RP_None, 0.0f},
      {"inside a first release", {Key(IKT_Release, 0), Key(IKT_Target, 12000, 3000, there.Get())}, 100, RP_None, 0.0f},
      {"after the release, before the window",
       {Key(IKT_Release, 0), Key(IKT_Target, 12000, 3000, there.Get())}, 8999, RP_None, 0.0f},
      {"entering after a release",
       {Key(IKT_Release, 0), Key(IKT_Target, 12000, 3000, there.Get())}, 10500, RP_Entering, 0.5f},
      {"the window starts at the release's end",
       {Key(IKT_Release, 0, 6000), Key(IKT_Target, 9000, 6000, there.Get())}, 7500, RP_Entering, 0.5f},
      {"held before the next window",
       {Key(IKT_Target, 0, 6000, there.Get()), Key(IKT_Target, 12000, 6000, far.Get())}, 5999, RP_Holding, 1.0f},
      {"blending toward the next key",
       {Key(IKT_Target, 0, 6000, there.Get()), Key(IKT_Target, 12000, 6000, far.Get())}, 9000, RP_Blending, 1.0f},
      {"held until a release", {Key(IKT_Target, 0, 6000, there.Get()), Key(IKT_Release, 12000)}, 11000, RP_Holding, 1.0f},
      // No weight can be given: treated as no reach.
      {"a release of no length", {Key(IKT_Target, 0, 6000, there.Get()), Key(IKT_Release, 6000, 0)}, 6000,
       RP_Releasing, 0.0f},
      {"a target key without target", {Key(IKT_Target, 0)}, 0, RP_Holding, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CReachControl reach;
    // Set before the evaluation to a value the keys do not carry, so that resetting the whole
    // record would show.
    reach.Data.ResistWeight = 0.25f;
    reach.Data.ReachProperty = TX;
    // The keys come in as an argument and the control's own Keys stay empty, so the evaluation
    // depends on the list it is given. Channels rely on this to evaluate keys gathered from their
    // clips.
    reach.EvaluateKeys(c.t, c.keys);
    EXPECT_EQ(reach.ReachPhase, c.phase);
    EXPECT_FLOAT_EQ(reach.Data.TranslateActive, c.active);
    // A release of length 0 has no span to divide by; its weight must come out as 0, not as
    // infinity or NaN.
    EXPECT_TRUE(std::isfinite(reach.Data.TranslateActive));
    EXPECT_EQ(reach.Data.ResistWeight, 0.25f) << "the resist weight is never the keys'";
    // Entering and Releasing are left out because a weight of 0 there can just mean the edge of
    // the window, as at 6000 and 18000. In the other phases a weight of 0 means the complete
    // no-reach record, also for a held key that lacks its target.
    if (c.active == 0.0f && c.phase != RP_Entering && c.phase != RP_Releasing) {
      EXPECT_EQ(reach.Data.IkKeyType, IKT_Release);
      EXPECT_EQ(reach.Data.Translate, CVector3<float>());
      EXPECT_FALSE(reach.Data.Transition);
    }
  }
}

TEST(ReachKeys, TransitionsAndBlendsWriteTheirFields) {
  CPointer<CNode> there = Place(10.0f);
  CPointer<CNode> far = Place(20.0f);
  CReachControl reach;
  CReachKey in = Key(IKT_Target, 12000, 6000, there.Get());
  // The key's weights differ from the transition weight and from each other, so the checks can
  // tell which value ended up in which field.
  in.TranslateActive = 0.5f;
  in.RotateActive = 0.8f;
  in.Pull = 0.4f;
  in.ReachProperty = TX | TZ;
  // Entering: the weight replaces the key's values, Pull is the key's, no
  // target is reported yet.
  reach.EvaluateKeys(10500, {in});
  // The window opens at 12000 - 6000 = 6000, so 10500 gives 4500 / 6000 = 0.75. Rotation gets the
  // same 0.75 although the key asks for 0.8.
  EXPECT_FLOAT_EQ(reach.Data.TranslateActive, 0.75f);
  EXPECT_FLOAT_EQ(reach.Data.RotateActive, 0.75f);
  EXPECT_EQ(reach.Data.Pull, 0.4f);
  // The full target position is there from the start of the transition; only the weight grows.
  EXPECT_EQ(reach.Data.Translate, CVector3<float>(10, 0, 0));
  EXPECT_EQ(reach.Data.ApTargetObject, nullptr);
  EXPECT_EQ(reach.Data.IkKeyType, IKT_Release);
  EXPECT_TRUE(reach.Data.Transition);
  EXPECT_EQ(reach.Data.ReachProperty, TX | TZ);
  // Held: the key's own values and its target.
  reach.EvaluateKeys(12000, {in});
  // On reaching the key the weight drops from the transition's value to the key's own 0.5.
  EXPECT_EQ(reach.Data.TranslateActive, 0.5f);
  EXPECT_EQ(reach.Data.ApTargetObject, there.Get());
  EXPECT_EQ(reach.Data.IkKeyType, IKT_Target);
  EXPECT_EQ(reach.Data.ApRotateActive, 0.8f);
  EXPECT_EQ(reach.Data.ApPull, 0.4f);
  EXPECT_FALSE(reach.Data.Transition);
  // Blending: positions and weights run linearly to the next key.
  CReachKey next = Key(IKT_Target, 24000, 6000, far.Get());
  next.TranslateActive = 1.0f;
  // The second window opens at 24000 - 6000 = 18000, so 21000 is half way: the position runs from
  // 10 to 20 and gives 15, the weight from 0.5 to 1 gives 0.75, and Pull from 0.4 to 0 gives 0.2.
  reach.EvaluateKeys(21000, {in, next});
  EXPECT_EQ(reach.ReachPhase, RP_Blending);
  EXPECT_EQ(reach.Data.Translate, CVector3<float>(15, 0, 0));
  EXPECT_FLOAT_EQ(reach.Data.TranslateActive, 0.75f);
  EXPECT_FLOAT_EQ(reach.Data.Pull, 0.2f);
  EXPECT_EQ(reach.Data.ApTargetObject, there.Get()) << "the first key's target";
}

// CollectKeysAt picks the few keys that matter at a time. The test checks both which keys are
// picked and that evaluating just those gives the same phase and record as the full list.
TEST(ReachControl, KeyWindows) {
  struct Case {
    std::vector<CReachKey> keys;
    QVTime t;
    std::vector<QVTime> window;
    Result result;
  };
  const std::vector<CReachKey> targetRelease = {Key(IKT_Target, 0), Key(IKT_Release, 6000)};
  const std::vector<CReachKey> releaseTarget = {Key(IKT_Release, 0), Key(IKT_Target, 12000, 3000)};
  // At 7000 the release from 6000 is still running, so its window keeps the target key before it;
  // alone it would count as a first release and give no reach. At 13000 the target key is reached
  // and needs nothing earlier, so the release at 0 is dropped.
  for (const Case& c : {Case{{}, 0, {}, QV_NOTHING}, Case{targetRelease, -100, {0}, QV_OK},
                        Case{targetRelease, 3000, {0, 6000}, QV_OK}, Case{targetRelease, 6000, {0, 6000}, QV_OK},
                        Case{targetRelease, 7000, {0, 6000}, QV_OK}, Case{releaseTarget, 100, {0, 12000}, QV_OK},
                        Case{releaseTarget, 13000, {12000}, QV_OK}}) {
    SCOPED_TRACE(testing::Message() << c.keys.size() << " keys at " << c.t);
    CReachControl reach;
    reach.Keys = c.keys;
    std::vector<CReachKey> window;
    EXPECT_EQ(reach.CollectKeysAt(window, c.t), c.result);
    EXPECT_EQ(TimesOf(window), c.window);
    // The window decides the reach as all keys do.
    CReachControl all, part;
    // Two fresh controls are used so that neither evaluation sees what the other left in the
    // record.
    all.EvaluateKeys(c.t, c.keys);
    part.EvaluateKeys(c.t, window);
    EXPECT_EQ(all.ReachPhase, part.ReachPhase);
    EXPECT_EQ(all.Data, part.Data);
  }
}

TEST(ReachControl, KeysWithTargets) {
  CPointer<CNode> a = Place(1.0f), b = Place(2.0f);
  CReachControl reach;
  reach.Keys = {Key(IKT_PinFk, 0), Key(IKT_PinFk, 6000)};
  // Cleared so that the check below shows a removal that finds nothing leaves the control
  // unmodified.
  reach.SetModified(false);
  // The predicate accepts any object, yet nothing goes: keys without a target object are not
  // candidates for removal.
  EXPECT_EQ(reach.RemoveKeysWithTarget([](CBase*) { return true; }), QV_NOTHING);
  EXPECT_FALSE(reach.IsModified());
  reach.Keys = {Key(IKT_Target, 0, 6000, a.Get()), Key(IKT_Target, 6000, 6000, b.Get()),
                Key(IKT_Target, 9000, 6000, a.Get())};
  EXPECT_EQ(reach.ReplaceTargetObject(a.Get(), b.Get()), QV_OK);
  EXPECT_EQ(reach.Keys[2].TargetObject, b.Get());
  // After the replacement the three keys share one target. A key missed by ReplaceTargetObject
  // would survive this removal and leave the list non-empty.
  EXPECT_EQ(reach.RemoveKeysWithTarget([&](CBase* o) { return o == b.Get(); }), QV_OK);
  EXPECT_TRUE(reach.Keys.empty());
  EXPECT_TRUE(reach.IsModified());
  // An empty list answers 0 as its last key time.
  EXPECT_EQ(reach.GetLastKeyTime(), 0);
}

// A reach channel with one keyed reach per clip.
struct Channel {
  CPointer<CReachClipControl> Clip = CreateReachClipControl(3, u"ReachChannelLeftHand");
  // Holds the sources in the order they were added, so an index here is also the index in the
  // clip's Layers and the ClipID of the clip key.
  std::vector<CPointer<CReachControl>> Sources;

  // Adds one source and one clip key that plays it from start. With the default frequency and loop
  // count of 1 a source key at time t lands at start + t.
  void Add(QVTime start, std::vector<CReachKey> keys, float frequency = 1.0f, float loops = 1.0f) {
    CPointer<CReachControl> source(new CReachControl);
    source->Keys = std::move(keys);
    Sources.push_back(source);
    EXPECT_EQ(Clip->AddClip(source.Get(), false), QV_OK);
    CClipKey k;
    k.Time = start;
    // The source was pushed just above, so the last index belongs to it; the first clip gets 0.
    k.ClipID = static_cast<std::int32_t>(Sources.size() - 1);
    k.Frequency = frequency;
    k.LoopCount = loops;
    EXPECT_EQ(Clip->Clip.SetClipKey(k), QV_OK);
  }
};

TEST(ReachClipControl, ClipsMoveTheirKeysByTheirStart) {
  CPointer<CNode> there = Place(5.0f);
  // The second pair shows that speed and looping move neither a key at source time 0 nor its
  // transition range.
  for (const auto& [frequency, loops] : {std::pair{1.0f, 1.0f}, std::pair{2.0f, 3.0f}}) {
    SCOPED_TRACE(frequency);
    Channel ch;
    ch.Add(12000, {Key(IKT_Target, 0, 6000, there.Get())}, frequency, loops);
    std::vector<CReachKey> window;
    ASSERT_EQ(ch.Clip->CollectKeysAt(window, 9000), QV_OK);
    EXPECT_EQ(TimesOf(window), std::vector<QVTime>{12000});
    // The window opens at 12000 - 6000 = 6000, before the clip itself starts, so the channel has
    // to look ahead to the coming clip. The weight at 9000 is 0.5 at frequency 2 as well; a range
    // halved to 3000 would give 0.
    ASSERT_EQ(ch.Clip->EvaluateRts(9000), QV_OK);
    EXPECT_EQ(ch.Clip->ReachPhase, RP_Entering);
    EXPECT_FLOAT_EQ(ch.Clip->Data.TranslateActive, 0.5f);
    ASSERT_EQ(ch.Clip->EvaluateRts(20000), QV_OK);
    EXPECT_EQ(ch.Clip->ReachPhase, RP_Holding);
    EXPECT_EQ(ch.Clip->Data.Translate, CVector3<float>(5, 0, 0));
  }
  Channel looped;
  looped.Add(12000, {Key(IKT_PinFk, 0), Key(IKT_PinFk, 6000)}, 2.0f, 3.0f);
  // The source spans 6000, which frequency 2 shortens to 3000; three loops make 9000 after the
  // start at 12000.
  EXPECT_EQ(looped.Clip->GetLastKeyTime(), 12000 + 9000);
  // With a loop count of 0 the end is not worked out from the span; a fixed, very large time is
  // answered instead.
  looped.Clip->Clip.Keys[0].LoopCount = 0.0f;
  EXPECT_EQ(looped.Clip->GetLastKeyTime(), 0x3FFFFFFF);
}

TEST(ReachClipControl, NeighbouringClipsAddOnlyKeysOutsideTheCurrentSpan) {
  Channel ch;
  ch.Add(0, {Key(IKT_PinFk, 0), Key(IKT_PinFk, 6000), Key(IKT_PinFk, 10000)});
  // Placed at 5000, the second clip's keys land at 5000, 7000 and 13000 and overlap the first
  // clip's 0, 6000 and 10000.
  ch.Add(5000, {Key(IKT_PinFk, 0), Key(IKT_PinFk, 2000), Key(IKT_PinFk, 8000)});
  std::vector<CReachKey> window;
  // At 6500 the second clip gives 5000 and 7000; of the first clip's 6000
  // and 10000 the one inside that span is dropped.
  ASSERT_EQ(ch.Clip->CollectKeysAt(window, 6500), QV_OK);
  EXPECT_EQ(TimesOf(window), (std::vector<QVTime>{5000, 7000, 10000}));
  // Without clearing, the keys of the previous call would satisfy the check below even if the next
  // call gathered none.
  window.clear();
  ASSERT_EQ(ch.Clip->CollectAllClipKeys(window), QV_OK);
  EXPECT_FALSE(window.empty());
}

TEST(ReachClipControl, EmptyAndBrokenClips) {
  Channel ch;
  EXPECT_EQ(ch.Clip->UpdateType, CReachClipControl::SINGLE_FRAME_TO_KEY);
  std::vector<CReachKey> window;
  EXPECT_EQ(ch.Clip->CollectKeysAt(window, 0), QV_NOTHING);
  // A leftover weight, to show that evaluating a channel without clips resets the record and still
  // succeeds, although collecting its keys answers QV_NOTHING.
  ch.Clip->Data.TranslateActive = 1.0f;
  ASSERT_EQ(ch.Clip->EvaluateRts(0), QV_OK);
  EXPECT_EQ(ch.Clip->Data.TranslateActive, 0.0f);
  EXPECT_EQ(ch.Clip->Data.IkKeyType, IKT_Release);
  // A clip key that names no source has no window.
  CClipKey stray;
  stray.ClipID = -1;
  ASSERT_EQ(ch.Clip->Clip.SetClipKey(stray), QV_OK);
  // QV_NOTHING is kept for a channel without any clip keys; here there is one, so the answer is
  // QV_OK with an empty window.
  EXPECT_EQ(ch.Clip->CollectKeysAt(window, 0), QV_OK);
  EXPECT_TRUE(window.empty());
  // The name is put together from the channel's name and the name of its effector, so changing the
  // effector changes the answer.
  EXPECT_EQ(ch.Clip->GetName(), u"ReachChannelLeftHand - LeftWrist");
  ch.Clip->Effector = -1;
  EXPECT_EQ(ch.Clip->GetName(), u"ReachChannelLeftHand - Invalid");
}

TEST(ReachClipControl, ClonesAndCopies) {
  Channel ch;
  ch.Add(3000, {Key(IKT_PinFk, 0)});
  CPointer<CBase> clone;
  CloneMap map;
  ASSERT_EQ(ch.Clip->CloneWithMap(clone, map, nullptr), QV_OK);
  auto* c = ObjectCast<CReachClipControl>(clone.Get());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Clip.Layers.size(), 1u);
  EXPECT_NE(c->Clip.Layers[0].Get(), ch.Sources[0].Get()) << "the source is cloned";
  EXPECT_EQ(c->Clip.Keys.size(), 1u);
  EXPECT_EQ(c->Effector, 3);
  CPointer<CReachClipControl> target = CreateReachClipControl(4, u"Other");
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(c->CopyTo(target.Get(), replaced), QV_OK);
  EXPECT_EQ(target->Clip.Layers.size(), 1u);
  // The target had no clip before and now has one, while it stays bound to its own effector.
  EXPECT_EQ(target->Effector, 4) << "the effector is not copied";
  CReachControl keyed;
  // A keyed reach has no clip to copy into, so a target of that class is refused.
  EXPECT_EQ(c->CopyTo(&keyed, replaced), QV_E_BAD_DATA);
}

TEST(ReachControls, RecordsReachTheManagerOffsetsLast) {
  // The tests here that make a CReachOffsetsControl call this first.
  NeedCurves();
  Rig rig;
  CPointer<CNode> there = Place(7.0f);
  CPointer<CReachControl> reach(new CReachControl);
  reach->SetEffector(3);
  reach->Keys = {Key(IKT_Target, 0, 6000, there.Get())};
  CPointer<CReachOffsetsControl> offsets;
  ASSERT_EQ(CreateReachOffsetsControl(offsets, OFFSET_TRANSLATE | OFFSET_ROTATE), QV_OK);
  EXPECT_EQ(offsets->ApplyRts(), QV_E_INVALID_ARG) << "no effector";
  offsets->SetHikEffectorId(3);
  ASSERT_EQ(rig.Man->AddControl(reach.Get()), QV_OK);
  ASSERT_EQ(rig.Man->AddControl(offsets.Get()), QV_OK);
  offsets->TranslateOffset = {0, 1, 0};
  // Evaluating only fills the control's own record; ApplyRts is what stores it in the manager. The
  // offsets control then adds its part to that stored record and leaves the position at 7, so it
  // is applied after the reach.
  ASSERT_EQ(reach->EvaluateRts(0), QV_OK);
  ASSERT_EQ(reach->ApplyRts(), QV_OK);
  ASSERT_EQ(offsets->ApplyRts(), QV_OK);
  CReachData got;
  ASSERT_EQ(rig.Man->GetReachData(3, got), QV_OK);
  EXPECT_EQ(got.Translate, CVector3<float>(7, 0, 0));
  EXPECT_EQ(got.TranslateActive, 1.0f);
  EXPECT_EQ(got.OffsetTranslate, CVector3<float>(0, 1, 0));
  EXPECT_TRUE(rig.Man->NeedToSolve);
  // An inactive control keeps storing what it last held.
  reach->Active = false;
  EXPECT_EQ(reach->EvaluateRts(100000), QV_NOTHING);
  ASSERT_EQ(reach->ApplyRts(), QV_OK);
  ASSERT_EQ(rig.Man->GetReachData(3, got), QV_OK);
  EXPECT_EQ(got.TranslateActive, 1.0f);
  // An effector the manager has no bone for stores nothing and is no error.
  reach->SetEffector(40);
  offsets->SetHikEffectorId(40);
  EXPECT_EQ(reach->ApplyRts(), QV_OK);
  EXPECT_EQ(offsets->ApplyRts(), QV_OK);
  EXPECT_EQ(rig.Man->GetReachData(40, got), QV_NOTHING);
  rig.Man->RemoveControl(offsets.Get());
  rig.Man->RemoveControl(reach.Get());
}

TEST(ReachChannels, TheThirteenChannelsInTheManagersChain) {
  Rig rig;
  ASSERT_EQ(AddReachChannels(*rig.Man), QV_OK);
  std::vector<std::int32_t> effectors;
  // Follows the links of the manager's chain, so the list below is the order in which the channels
  // sit there. The cast doubles as a check that nothing but reach channels was added.
  for (CControl* c = rig.Man->GetControl(); c != nullptr; c = c->GetNextControl()) {
    auto* channel = ObjectCast<CReachClipControl>(c);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetControlledObject(), rig.Man.Get());
    effectors.push_back(channel->Effector);
  }
  // The order is part of the contract: the solve test at the end takes the first control of the
  // chain as the channel of effector 3.
  EXPECT_EQ(effectors, (std::vector<std::int32_t>{3, 4, 1, 2, 0, 10, 11, 12, 7, 8, 5, 6, 15}));
  // The manager's evaluation runs them: without clips every record is the
  // no-reach record.
  ASSERT_EQ(rig.Man->EvaluateRts(0), QV_OK);
  CReachData got;
  ASSERT_EQ(rig.Man->GetReachData(15, got), QV_OK);
  // A default-constructed record equals the no-reach record, so an untouched effector and a
  // released one look the same.
  EXPECT_EQ(got, CReachData());
}

// ---- stored forms

TEST(ReachKey, StoredBytes) {
  CPointer<CNode> target = Place(0.0f);
  CReachKey k = Key(IKT_Target, 1200, 3000, target.Get());
  k.RotateActive = 0.5f;
  k.Pull = 0.25f;
  k.ReachProperty = TY;
  ByteStream out;
  ASSERT_EQ(k.Save(out), QV_OK);
  // The rotation weight is stored before the translation weight. The three weights differ, so
  // swapped fields would show. The bytes add up to 12 + 8 + 8 + 4 + 12 + 4 + 4 = 52 per key.
  const qvtest::Bytes expected = B()
                                     .u32(1).u32(1).i32(1200)   // the time key's part
                                     .u32(1).u32(2)             // version 1.2
                                     .u64(target->GetNorqID())
                                     .i32(IKT_Target)
                                     .floats({0.5f, 1.0f, 0.25f})
                                     .i32(3000)
                                     .u32(TY)
                                     .d;
  EXPECT_EQ(out.Data, expected);
  EXPECT_EQ(k.GetDiskSize(), out.Data.size());
}

TEST(ReachKey, OlderAndDamagedKeys) {
  // Builds a key at time 600 with no target. The minor version and the presence of the last field
  // are set apart, because the reach property is stored only from 1.02 on.
  auto key = [](std::uint32_t minor, std::int32_t type, bool property) {
    B b;
    b.u32(1).u32(1).i32(600).u32(1).u32(minor).u64(0).i32(type).floats({0.0f, 1.0f, 0.0f}).i32(1000);
    if (property) b.u32(TX);
    return b.d;
  };
  struct Case {
    const char* what;
    qvtest::Bytes bytes;
    Result result;
    QVTime range;
    std::uint32_t property;
  };
  // The same stored 1000 reads as 6000 in version 1.00, six time units to the millisecond, and as
  // 1000 from 1.01 on. Without a stored property the key acts on TranslateAll.
  for (const Case& c : {Case{"1.00: range in milliseconds", key(0, IKT_PinFk, false), QV_OK, 6000, TranslateAll},
                        Case{"1.01: no reach property", key(1, IKT_PinFk, false), QV_OK, 1000, TranslateAll},
                        Case{"1.02", key(2, IKT_PinFk, true), QV_OK, 1000, TX},
                        Case{"1.03 is newer", key(3, IKT_PinFk, true), QV_E_TOO_NEW, 6000, TranslateAll},
                        Case{"an unknown key type", key(2, 7, true), QV_E_BAD_DATA, 6000, TranslateAll}}) {
    SCOPED_TRACE(c.what);
    ByteStream in(c.bytes);
    CReachKey k;
    EXPECT_EQ(k.Load(in), c.result);
    // A refused key may be partly filled, so its range and property are not compared and those
    // columns have no meaning for the failing cases.
    if (c.result != QV_OK) continue;
    EXPECT_EQ(in.BytesLeft(), 0u);
    EXPECT_EQ(k.TransitionRange, c.range);
    EXPECT_EQ(k.ReachProperty, c.property);
  }
}

TEST(ReachControl, SavesAndLoadsItsKeysAndTargets) {
  CPointer<CNode> target = Place(0.0f);
  CReachControl reach;
  reach.SetEffector(15);
  reach.Keys = {Key(IKT_Target, 0, 6000, target.Get()), Key(IKT_Release, 6000)};
  CReachControl blank;
  // Each key adds the 52 bytes of its stored form; the count is there even for an empty list.
  EXPECT_EQ(reach.GetDiskSize(), blank.GetDiskSize() + 2 * 52);
  CReachControl loaded;
  ASSERT_EQ(RoundTrip(reach, loaded, {target.Get()}), QV_OK);
  EXPECT_EQ(loaded.Effector, 15);
  ASSERT_EQ(loaded.Keys.size(), 2u);
  EXPECT_EQ(loaded.Keys[0].TargetObject, target.Get());
  EXPECT_EQ(loaded.Keys[1].Type, IKT_Release);
  CReachControl empty;
  ASSERT_EQ(RoundTrip(blank, empty), QV_OK);
  EXPECT_TRUE(empty.Keys.empty());
}

// One saved control without keys is patched in place to get the older and damaged streams, so that
// they differ from a good one only in the effector, the key count and the class version.
TEST(ReachControl, OlderEffectorNumbersAndDamage) {
  CReachControl reach;
  reach.SetEffector(0);
  ByteStream out;
  ASSERT_EQ(reach.Save(out, nullptr), QV_OK);
  const qvtest::Bytes body(out.Data.begin() + 12, out.Data.end());
  // This offset is right only while the list is empty; stored keys would follow the count and move
  // both fields away from the end.
  const std::size_t effectorAt = body.size() - 8;  // effector, then the key count
  auto with = [&](std::int32_t effector, std::uint32_t keys) {
    qvtest::Bytes b = body;
    // The stream stores the low byte first, so byte i takes bits 8 * i and up.
    for (int i = 0; i < 4; ++i) b[effectorAt + i] = std::uint8_t(std::uint32_t(effector) >> (8 * i));
    for (int i = 0; i < 4; ++i) b[effectorAt + 4 + i] = std::uint8_t(keys >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    qvtest::Bytes bytes;
    std::int32_t classVersion;
    Result result;
    std::int32_t effector;
  };
  // Under 1.0 the stored number goes through a translation: 0 becomes 3, and one without a match
  // becomes -1 while the load still succeeds. From 1.1 on it is taken as it is, and a number past
  // the table fails the load. A count of 1000 with no bytes behind it must be refused too.
  for (const Case& c : {Case{"version 1.0 numbers effectors the older way", with(0, 0), 100, QV_OK, 3},
                        Case{"an unknown older number", with(99, 0), 100, QV_OK, -1},
                        Case{"version 1.1", with(0, 0), 101, QV_OK, 0},
                        Case{"an effector past the table", with(44, 0), 101, QV_E_BAD_DATA, -1},
                        Case{"more keys than bytes", with(0, 1000), 101, QV_E_BAD_DATA, 0}}) {
    SCOPED_TRACE(c.what);
    ByteStream in(c.bytes);
    // The version is set for the base class, which is the part that stores the effector.
    in.ClassVersions[&rtti::CReachBaseControl] = c.classVersion;
    CLoadContext link;
    CReachControl loaded;
    const Result r = loaded.Load(in, link, nullptr);
    EXPECT_EQ(r, c.result);
    if (r == QV_OK) {
      EXPECT_EQ(loaded.Effector, c.effector);
    }
  }
}

TEST(ReachClipControl, StoredLayout) {
  Channel ch;
  ch.Add(3000, {Key(IKT_PinFk, 0)});
  ch.Add(9000, {Key(IKT_PinFk, 0)});
  // A mixed pair of flags and an update type other than the factory's, so that a load leaving
  // either at its default would show.
  ch.Clip->Clip.ControlStatic[1] = true;
  ch.Clip->UpdateType = CReachClipControl::NORMAL_CLIP;
  CPointer<CReachClipControl> loaded(new CReachClipControl);
  ASSERT_EQ(RoundTrip(*ch.Clip, *loaded, {ch.Sources[0].Get(), ch.Sources[1].Get()}), QV_OK);
  EXPECT_EQ(loaded->Effector, 3);
  ASSERT_EQ(loaded->Clip.Layers.size(), 2u);
  EXPECT_EQ(loaded->Clip.Layers[1].Get(), ch.Sources[1].Get());
  EXPECT_EQ(loaded->Clip.Keys.size(), 2u);
  EXPECT_EQ(loaded->Clip.Keys[1].Time, 9000);
  EXPECT_EQ(loaded->Clip.ControlStatic, (std::vector<bool>{false, true}));
  EXPECT_EQ(loaded->UpdateType, CReachClipControl::NORMAL_CLIP);
  // A source that is no reach control is refused.
  CPointer<CNode> stranger(new CNode);
  ByteStream out;
  ASSERT_EQ(ch.Clip->Save(out, nullptr), QV_OK);
  ByteStream in(qvtest::Bytes(out.Data.begin() + 12, out.Data.end()));
  // The id of the first source now leads to a node. Load still succeeds because it reads only ids;
  // the class of the object is checked when the references are resolved.
  in.Objects[ch.Sources[0]->GetNorqID()] = stranger.Get();
  CLoadContext link;
  CPointer<CReachClipControl> refused(new CReachClipControl);
  ASSERT_EQ(refused->Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(refused->ResolveReferences(in, link), QV_E_BAD_DATA);
}

TEST(ReachOffsetsControl, StoredLayoutAndTheFirstLayout) {
  NeedCurves();
  CPointer<CReachOffsetsControl> offsets;
  ASSERT_EQ(CreateReachOffsetsControl(offsets, OFFSET_TRANSLATE | OFFSET_ROTATE), QV_OK);
  offsets->SetHikEffectorId(15);
  CPointer<CReachOffsetsControl> loaded(new CReachOffsetsControl);
  ByteStream saved;
  ASSERT_EQ(RoundTrip(*offsets, *loaded, {}, &saved), QV_OK);
  EXPECT_EQ(loaded->HIKEffectorId, 15);
  EXPECT_EQ(loaded->OffsetFlag, OFFSET_TRANSLATE | OFFSET_ROTATE);
  // The first layout has no flag between the control part and the block.
  CReachControl plain;
  ByteStream control;
  ASSERT_EQ(plain.Save(control, nullptr), QV_OK);
  // A keyless reach control ends with its effector and key count, 4 bytes each. Its size without
  // these 8 is where the common control part ends, counted with the 12 leading bytes. This holds
  // only while both classes store that part in the same number of bytes.
  const std::size_t controlPart = control.Data.size() - 8;
  qvtest::Bytes first(saved.Data.begin() + 12, saved.Data.begin() + static_cast<std::ptrdiff_t>(controlPart));
  // Goes on 4 bytes later, which leaves out the offset flag and joins the control part directly to
  // the block.
  first.insert(first.end(), saved.Data.begin() + static_cast<std::ptrdiff_t>(controlPart) + 4, saved.Data.end());
  ByteStream in(first);
  // The version has to be set along with the bytes, as the stream itself does not show that the
  // flag is absent.
  in.ClassVersions[&rtti::CReachOffsetsControl] = 100;
  CLoadContext link;
  CPointer<CReachOffsetsControl> old(new CReachOffsetsControl);
  ASSERT_EQ(old->Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  EXPECT_EQ(old->HIKEffectorId, 15);
  // Even with no flag to read, the old layout ends up with the curves of three translation and
  // three rotation channels.
  EXPECT_EQ(old->GetChannelCurves().size(), 6u);
}

TEST(ReachControls, MemberTables) {
  NeedCurves();
  // Collects the titles of groups and lists, and texts as title=text. Other kinds of members are
  // not recorded, so only these can be asked for below.
  struct Names : IMemberVisitor {
    std::vector<std::string> seen;
    void BeginGroup(const WString& t) override { seen.push_back(WideToUtf8(t)); }
    void BeginList(const WString& t, std::int32_t) override { seen.push_back(WideToUtf8(t)); }
    void MemberText(const WString& t, const WString& text) override {
      seen.push_back(WideToUtf8(t) + "=" + WideToUtf8(text));
    }
  };
  auto has = [](const Names& n, const std::string& s) {
    return std::find(n.seen.begin(), n.seen.end(), s) != n.seen.end();
  };
  CReachControl reach;
  reach.Keys = {Key(IKT_PinFk, 0)};
  Names r;
  reach.DescribeMembers(r);
  // The titles of base classes must appear as well, so a class that does not pass the visitor on
  // to its base fails here. A fresh control has no effector and shows it as Invalid.
  for (const char* s : {"CIkControl Member", "Keys", "CReachBaseControl Member", "EffectorData", "Effector=Invalid"})
    EXPECT_TRUE(has(r, s)) << s;
  CPointer<CReachClipControl> channel = CreateReachClipControl(15, u"ReachChannelHead");
  Names c;
  channel->DescribeMembers(c);
  for (const char* s : {"CReachClipControl Member", "CClip Member", "CClipBase Member", "CReachBaseControl Member"})
    EXPECT_TRUE(has(c, s)) << s;
  CReachOffsetsControl offsets;
  Names o;
  offsets.DescribeMembers(o);
  for (const char* s : {"CReachOffsetsControl Member", "EHikEffector", "HIKEffectorId=Invalid"})
    EXPECT_TRUE(has(o, s)) << s;
}

}  // namespace

namespace {

// Every IK class is made by its name and saves as many bytes as it says.
TEST(IkClasses, CreatedByNameAndSizedByTheirBytes) {
  NeedCurves();
  // Has to run before the lookup, which finds only registered names.
  RegisterIkClassCreators();
  for (const char* name : {"CRetargetControl", "CRetargetData", "CTargetControl", "CIkMan", "CReachControl", "CReachClipControl", "CIkManData",
                           "CEffectorKeyControl", "CEffectorClipControl", "CEffectorLayerControl", "CEffectorControl", "CReachOffsetsControl", "CIKSolverControl"}) {
    SCOPED_TRACE(name);
    ClassCreator create = FindClassCreator(name);
    ASSERT_NE(create, nullptr);
    CPointer<CBase> made;
    ASSERT_EQ(create(made), QV_OK);
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->GetRtti().Name, name);
    ByteStream out;
    // Nothing has been set on the object, so saving has to cope with missing references and an
    // unset effector.
    ASSERT_EQ(made->Save(out, nullptr), QV_OK);
    EXPECT_EQ(made->GetDiskSize(), out.Data.size());
  }
}

}  // namespace

#include "qv/ik/IkSolverControl.h"

namespace {

// A reach channel of the manager's chain pulls the wrist to its target
// node through the per-frame solve, from its key on, and not before its
// transition window opens.
TEST(ReachChannels, AReachChannelPullsTheWristToItsTargetThroughTheSolve) {
  // Declared before the rig and the solver, so it is destroyed after them.
  Cores cores(1, [](const WString&, std::int32_t) { return CreateSolverCore(); });
  Rig rig;
  CPointer<CNode> dummy(new CNode);
  dummy->SetName(u"IKSolverDummy");
  rig.Nodes.Root->AttachChild(dummy.Get());
  CPointer<CIKSolverControl> solver(new CIKSolverControl);
  ASSERT_EQ(dummy->AddControl(solver.Get()), QV_OK);
  solver->SetIkMan(rig.Man.Get());
  solver->SetBoneNodes(rig.Nodes.Bones);
  ASSERT_EQ(rig.Man->CreateSolverCharacter(), QV_OK);
  ASSERT_EQ(AddReachChannels(*rig.Man), QV_OK);
  // The first control of the chain is the channel of effector 3, the one that drives bone 11; the
  // check below guards that order.
  auto* hand = ObjectCast<CReachClipControl>(rig.Man->GetControl());
  ASSERT_NE(hand, nullptr);
  ASSERT_EQ(hand->Effector, 3);

  const CVector3<float> target(40.0f, -25.0f, 115.0f);
  CPointer<CNode> there = Place(target.x);
  // Place sets only the first axis; this gives the node its full position.
  there->WorldMatrix.SetTranslation(target);
  CPointer<CReachControl> keyed(new CReachControl);
  // With the clip starting at 0 the key keeps its time, so its window opens at 6000 - 3000 = 3000.
  keyed->Keys = {Key(IKT_Target, 6000, 3000, there.Get())};
  ASSERT_EQ(hand->AddClip(keyed.Get(), false), QV_OK);
  CClipKey start;
  start.Time = 0;
  start.ClipID = 0;
  ASSERT_EQ(hand->Clip.SetClipKey(start), QV_OK);

  const CVector3<float> rest = rig.Bone(11)->WorldMatrix.GetTranslation();
  // The test calls only the solver control. The records, the solve and the bones follow from this
  // one call, which has the manager evaluate its channels first. At 1000 no effector is active, so
  // the bones must stay exactly as they were.
  ASSERT_EQ(solver->EvaluateRts(1000), QV_OK);
  EXPECT_EQ(rig.Bone(11)->WorldMatrix.GetTranslation(), rest) << "before the window: no reach";
  // The key is reached here and the weight is 1, so the wrist must arrive at the target up to a
  // small remaining distance.
  ASSERT_EQ(solver->EvaluateRts(6000), QV_OK);
  EXPECT_LT((rig.Bone(11)->WorldMatrix.GetTranslation() - target).Length(), 0.17f);
  CReachData got;
  ASSERT_EQ(rig.Man->GetReachData(3, got), QV_OK);
  // The target object is reported only from the key on, which shows that the record is that of a
  // held reach and no longer of a transition.
  EXPECT_EQ(got.ApTargetObject, there.Get());
}

}  // namespace
