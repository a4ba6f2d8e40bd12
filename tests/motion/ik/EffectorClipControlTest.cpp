// The effector clip control: clips of effector controls on the time line,
// the early stop on the third layer and the switch that turns it off, the
// blend across a transition with the ankle kept at its T-pose distance,
// the stored layout with the first one, and the walk over a character's
// effector clips.
#include "IkFixtures.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkSolverAccess.h"

using namespace iktest;
using qvtest::B;
using qvtest::ByteStream;

namespace {

// A source whose record tells the time it was evaluated at (T.x).
class Timed : public CEffectorBaseControl {
 public:
  // Identity mode lets the source work without being bound to a manager.
  explicit Timed(CVector3<float> offset = {}, float active = 1.0f) : Offset(offset), Active_(active) {
    ReferenceMode = Identity;
  }
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(*this, out); }
  // The same as the default clip length of At, so a clip covers the source's whole time.
  QVTime GetLastKeyTime() const override { return 600; }
  // Builds a fresh record on every call and puts the time into T.x. A test can then read from the
  // result which local time the clip control passed down, plus the offset that tells two sources
  // apart.
  Result EvaluateRts(QVTime t) override {
    Data = CEffectorData();
    Data.T = CVector3<float>(static_cast<float>(t), 0, 0) + Offset;
    Data.ActiveT = Active_;
    return QV_OK;
  }
  CVector3<float> Offset;
  float Active_;
};

// Makes a key that starts clip `clip` at `time`. Members not set here keep their defaults, so a
// plain key opens no transition window.
CMotionClipKey At(QVTime time, std::int32_t clip, QVTime length = 600) {
  CMotionClipKey k;
  k.Time = time;
  k.ClipID = clip;
  k.Length = length;
  return k;
}

// Identity mode keeps the reset independent of a manager, which most of these tests do not have.
CPointer<CEffectorClipControl> Clips(std::int32_t effector = 3) {
  CPointer<CEffectorClipControl> c(new CEffectorClipControl);
  c->ReferenceMode = CEffectorBaseControl::Identity;
  c->SetEffector(effector);
  return c;
}

// The evaluation switch is global state. The destructor puts the previous value back even when an
// ASSERT leaves the test early, so one test cannot change the next. 1 asks for full evaluation, 0
// allows the early stop.
struct Switch {
  explicit Switch(std::uint8_t on) : Previous(SetEffectorClipEvaluationSwitch(on)) {}
  ~Switch() { SetEffectorClipEvaluationSwitch(Previous); }
  std::uint8_t Previous;
};

TEST(EffectorClipControl, PlaysItsClipsOnTheTimeLine) {
  Switch full(1);
  CPointer<CEffectorClipControl> c = Clips();
  ASSERT_EQ(c->EvaluateRts(0), QV_OK);
  EXPECT_EQ(c->Data.Pull, 1.0f) << "no keys: the reset record";
  CPointer<Timed> source(new Timed);
  ASSERT_EQ(c->AddClip(source.Get(), false), QV_OK);
  ASSERT_EQ(c->SetMotionClipKey(At(1000, 0)), QV_OK);
  // Set after the clip was added, so the control has to pass the new number on to sources it
  // already holds.
  c->SetEffector(5);
  EXPECT_EQ(source->Effector, 5) << "the effector reaches the sources";
  struct Case {
    QVTime t;
    float sourceTime;
  };
  // Local time is the time since the key, limited to the clip: 500 lies before the key and gives
  // 0, 1300 - 1000 gives 300, and 5000 is far past the end and holds at 600.
  for (const Case k : {Case{500, 0.0f}, Case{1000, 0.0f}, Case{1300, 300.0f}, Case{5000, 600.0f}}) {
    SCOPED_TRACE(k.t);
    ASSERT_EQ(c->EvaluateRts(k.t), QV_OK);
    EXPECT_EQ(c->Data.T.x, k.sourceTime);
  }
  // Key time plus length: 1000 + 600.
  EXPECT_EQ(c->GetLastKeyTime(), 1600);
  // A loop count of zero has no finite end, so a fixed large time is reported instead of a sum.
  c->Clip.Keys[0].LoopCount = 0.0f;
  EXPECT_EQ(c->GetLastKeyTime(), 0x3FFFFFFF);
}

TEST(EffectorClipControl, StopsEarlyOnAnInactiveThirdLayer) {
  CPointer<CEffectorClipControl> c = Clips();
  CPointer<CEffectorLayerControl> stack(new CEffectorLayerControl);
  stack->ReferenceMode = CEffectorBaseControl::Identity;
  // Only the third layer is inactive. The early stop looks at this layer, while the full blend
  // still has two active ones.
  std::vector<CPointer<Timed>> layers = {new Timed({}, 1.0f), new Timed({}, 1.0f), new Timed({}, 0.0f)};
  for (auto& l : layers) ASSERT_EQ(stack->InsertLayer(l.Get()), QV_OK);
  ASSERT_EQ(c->AddClip(stack.Get(), false), QV_OK);
  ASSERT_EQ(c->SetMotionClipKey(At(0, 0)), QV_OK);
  {
    Switch early(0);
    // QV_NOTHING is the sign of the early stop. Data then holds the third layer's record and not a
    // blend, so a caller must not take it for the final result.
    EXPECT_EQ(c->EvaluateRts(100), QV_NOTHING);
    EXPECT_EQ(c->Data.ActiveT, 0.0f) << "the third layer's record";
  }
  {
    Switch full(1);
    EXPECT_EQ(c->EvaluateRts(100), QV_OK);
    EXPECT_EQ(c->Data.ActiveT, 1.0f) << "the blend of all layers";
  }
  // A source without a third layer is always evaluated fully.
  layers[2]->Active_ = 1.0f;
  // Two layers remain, so the early stop has nothing to look at and evaluation succeeds even with
  // the switch at 0.
  ASSERT_EQ(stack->RemoveLayer(layers[2].Get()), QV_OK);
  Switch early(0);
  EXPECT_EQ(c->EvaluateRts(100), QV_OK);
}

TEST(EffectorClipControl, ATransitionKeepsTheAnkleAtItsTPoseDistance) {
  Switch full(1);
  Cores cores;
  Rig rig;
  // The solver character supplies the T-pose positions from which the expected distance is taken.
  ASSERT_EQ(rig.Man->CreateSolverCharacter(), QV_OK);
  CPointer<CEffectorControl> channel(new CEffectorControl);
  ASSERT_EQ(rig.Man->AddControl(channel.Get()), QV_OK);
  CPointer<CEffectorClipControl> foot = Clips(12);
  CPointer<Timed> ankle(new Timed);
  // Both controls sit in the same channel, and that is how the foot's control in slot 12 can reach
  // the ankle's in slot 2.
  ASSERT_EQ(channel->SetEffectorControl(12, foot), QV_OK);
  ASSERT_EQ(channel->SetEffectorControl(2, ankle), QV_OK);
  foot->ReferenceMode = CEffectorBaseControl::Identity;
  CPointer<Timed> a(new Timed({0, 0, 0})), b(new Timed({10, 0, 0}));
  ASSERT_EQ(foot->AddClip(a.Get(), false), QV_OK);
  ASSERT_EQ(foot->AddClip(b.Get(), false), QV_OK);
  ASSERT_EQ(foot->SetMotionClipKey(At(0, 0, 1000)), QV_OK);
  CMotionClipKey into = At(1000, 1, 1000);
  // The window runs from 500 to the key at 1000, so at 750 the weight is (750 - 500) / 500 = 0.5.
  into.ForwardOffsetWeight0 = 500;  // the transition window opens at 500
  into.Attribute = 4;               // and keeps the right ankle
  ASSERT_EQ(foot->SetMotionClipKey(into), QV_OK);
  // Written by hand because the ankle is not evaluated here. The transition has to move this
  // record.
  ankle->Data.T = {0, 0, -3};
  // The first clip gives 750 and the second, not yet started, gives 0 + 10. The blend is 375 + 5 =
  // 380.
  ASSERT_EQ(foot->EvaluateRts(750), QV_OK);
  // Half way: a at 750, b at its start (0) plus 10.
  EXPECT_FLOAT_EQ(foot->Data.T.x, 0.5f * 750.0f + 0.5f * 10.0f);
  const float distance = (rig.Man->EffectorTPosePositions[2] - rig.Man->EffectorTPosePositions[12]).Length();
  // The ankle may lie in any direction from the foot; what is fixed is the length between them.
  EXPECT_NEAR((ankle->Data.T - foot->Data.T).Length(), distance, 1e-4f);
  EXPECT_EQ(ankle->Data.ActiveT, foot->Data.ActiveT);
  // Inside one clip the ankle is left alone.
  ankle->Data.T = {1, 2, 3};
  // 200 lies before the window opens at 500, so no transition is running.
  ASSERT_EQ(foot->EvaluateRts(200), QV_OK);
  EXPECT_EQ(ankle->Data.T, CVector3<float>(1, 2, 3));
  // Detaches the channel while the manager still exists.
  rig.Man->RemoveControl(channel.Get());
}

TEST(EffectorClipControl, StoredLayoutsAndCopies) {
  CPointer<CEffectorClipControl> c = Clips();
  CPointer<Timed> source(new Timed);
  // The second argument is the static flag. It must survive saving, loading and cloning next to
  // its layer.
  ASSERT_EQ(c->AddClip(source.Get(), true), QV_OK);
  ASSERT_EQ(c->SetMotionClipKey(At(300, 0)), QV_OK);
  ByteStream out;
  ASSERT_EQ(c->Save(out, nullptr), QV_OK);
  EXPECT_EQ(c->GetDiskSize(), out.Data.size());
  // Skips the 12 header bytes, an 8-byte class id and a 4-byte size, because Load starts at the
  // object's own data.
  ByteStream in(qvtest::Bytes(out.Data.begin() + 12, out.Data.end()));
  // The stream stores the source's id. This entry is what lets ResolveReferences turn it back into
  // the object.
  in.Objects[source->GetNorqID()] = source.Get();
  CLoadContext link;
  CPointer<CEffectorClipControl> loaded(new CEffectorClipControl);
  ASSERT_EQ(loaded->Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  // Layers are linked in this second step, after Load has read their ids, so they are checked
  // after it.
  ASSERT_EQ(loaded->ResolveReferences(in, link), QV_OK);
  ASSERT_EQ(loaded->Clip.Layers.size(), 1u);
  EXPECT_EQ(loaded->Clip.Keys.at(0).Time, 300);
  EXPECT_EQ(loaded->Clip.ControlStatic, std::vector<bool>{true});

  // The first layout: transform clip keys and one more word at the end.
  CEffectorClipControl empty;
  ByteStream emptyOut;
  ASSERT_EQ(empty.Save(emptyOut, nullptr), QV_OK);
  CClipKey old;
  old.Time = 1200;
  old.ClipID = 0;
  old.Frequency = 2.0f;
  // Has no counterpart among the members checked after the load, where the offset weight stays at
  // its default.
  old.TransitionRange = 777;
  ByteStream key;
  ASSERT_EQ(old.Save(key), QV_OK);
  // An empty control ends with two zero counts of 4 bytes, keys and then layers. They are cut off
  // and replaced by one key, no layers and the extra last word.
  const qvtest::Bytes first = B()
                                  .bytes(qvtest::Bytes(emptyOut.Data.begin() + 12, emptyOut.Data.end() - 8))
                                  .u32(1)
                                  .bytes(key.Data)
                                  .u32(0)
                                  .u32(99)
                                  .d;
  ByteStream legacy(first);
  // Tells the loader to read the first layout. BytesLeft of 0 below shows that the extra word is
  // consumed too.
  legacy.ClassVersions[&rtti::CEffectorClipControl] = 100;
  CLoadContext legacyLink;
  CPointer<CEffectorClipControl> back(new CEffectorClipControl);
  ASSERT_EQ(back->Load(legacy, legacyLink, nullptr), QV_OK);
  EXPECT_EQ(legacy.BytesLeft(), 0u);
  ASSERT_EQ(back->Clip.Keys.size(), 1u);
  EXPECT_EQ(back->Clip.Keys[0].Time, 1200);
  EXPECT_EQ(back->Clip.Keys[0].Frequency, 2.0f);
  EXPECT_EQ(back->Clip.Keys[0].BackwardOffsetWeight0, 0) << "other members keep their defaults";

  // A clone takes the keys; the map clones the sources with their flags.
  CPointer<CBase> clone;
  CloneMap map;
  ASSERT_EQ(c->CloneWithMap(clone, map, nullptr), QV_OK);
  auto* copy = ObjectCast<CEffectorClipControl>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Clip.Keys.size(), 1u);
  ASSERT_EQ(copy->Clip.Layers.size(), 1u);
  // The layer must be a clone of the source and not the same object.
  EXPECT_NE(copy->Clip.Layers[0].Get(), source.Get());
  EXPECT_EQ(copy->Clip.ControlStatic, std::vector<bool>{true});
}

TEST(EffectorClipControl, TheWalkOverACharactersEffectorClips) {
  CPointer<CNode> character(new CNode);
  CPointer<CIkManData> record(new CIkManData);
  character->AddCustomData(record.Get());
  record->IkMan = new CIkMan(2);
  std::int32_t calls = 0;
  // The comma operator counts the call and then yields QV_OK.
  auto count = [&](CEffectorClipControl*) { return ++calls, QV_OK; };
  EXPECT_EQ(ForEachHikEffector(character.Get(), count), QV_E_INVALID_ARG) << "no effector channel";
  CPointer<CEffectorControl> channel(new CEffectorControl);
  channel->SetName(u"EffectorChannel");
  ASSERT_EQ(record->IkMan->AddControl(channel.Get()), QV_OK);
  CPointer<CEffectorClipControl> wrist = Clips();
  ASSERT_EQ(channel->SetEffectorControl(3, wrist), QV_OK);
  std::vector<CEffectorClipControl*> seen;
  // QV_CANCELLED is not a failure, so the walk goes on through all 18 slots and still answers
  // QV_OK.
  ASSERT_EQ(ForEachHikEffector(character.Get(), [&](CEffectorClipControl* c) { return seen.push_back(c), QV_CANCELLED; }),
            QV_OK);
  ASSERT_EQ(seen.size(), 18u);
  EXPECT_EQ(seen[3], wrist.Get());
  // An empty slot is passed as null, so a callback has to check its argument before using it.
  EXPECT_EQ(seen[4], nullptr);
  calls = 0;
  // A failing answer ends the walk at once and becomes its result: the fourth call fails and no
  // fifth is made.
  EXPECT_EQ(ForEachHikEffector(character.Get(), [&](CEffectorClipControl*) { return ++calls == 4 ? QV_E_BAD_DATA : QV_OK; }),
            QV_E_BAD_DATA);
  EXPECT_EQ(calls, 4);
  record->IkMan->RemoveControl(channel.Get());
}

}  // namespace
