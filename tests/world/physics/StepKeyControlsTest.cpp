// The physics step-key controls: the rigid-state control switching a
// body's rigid type over time, and the rope constraint control playing
// point buffers into a rope's line nodes. Key search over time, what each
// writes into its object, their records in both stream forms, copies and
// descriptions.
#include <gtest/gtest.h>

#include <vector>

#include "PhysicsTestSupport.h"
#include "qv/physics/Constraint.h"
#include "qv/physics/PhysicsBody.h"
#include "qv/physics/RigidData.h"
#include "qv/physics/RigidStateControl.h"
#include "qv/physics/RopeConstraintControl.h"

namespace {

using namespace QV;
using namespace physics_test;
using StateKey = CPhysicsRigidStateControl::CStateKey;
using PointsKey = CPhysicsRopeConstraintControl::CXYZBufferKey;
using Points = std::vector<CVector3<float>>;

// Only the time and the type are set; everything else in the key stays as its constructor leaves
// it.
StateKey State(QVTime t, std::int32_t type) {
  StateKey k;
  k.Time = t;
  k.RigidType = type;
  return k;
}

// Each point carries the key's time in x and its own index in y, so a buffer shows which key it
// came from: PointsAt(100, 5) starts with x = 100 and runs to y = 4.
PointsKey PointsAt(QVTime t, std::size_t n) {
  PointsKey k;
  k.Time = t;
  for (std::size_t i = 0; i < n; ++i) k.XYZBuffer.push_back(CVector3<float>(float(t), float(i), 0));
  return k;
}

// One damaged byte of a saved record each, and what the load answers.
struct Damage {
  // Offset from the start of the whole record, base class part included, so the callers add
  // base.size() to it.
  std::size_t at;
  std::uint8_t value;
  Result result;
};

// Each row damages a fresh copy of the record and loads it into a new control, so one refused load
// can't influence the next. The trace shows the byte offset of the row that failed.
template <class Control>
void ExpectDamageRefused(const Bytes& saved, std::initializer_list<Damage> rows) {
  for (const Damage& d : rows) {
    SCOPED_TRACE(d.at);
    Bytes bytes = saved;
    bytes[d.at] = d.value;
    CPointer<Control> into(new Control);
    EXPECT_EQ(LoadRecord(*into, 306, bytes).result, d.result);
  }
}

// A body with rigid data, driven by a rigid-state control in its chain.
struct DrivenBody {
  CPointer<CPhysicsBody> body{new CPhysicsBody};
  CPointer<CPhysicsRigidData> data{new CPhysicsRigidData};
  CPointer<CPhysicsRigidStateControl> control{new CPhysicsRigidStateControl};
  DrivenBody() {
    // ApplyData writes into the body's rigid data and fails without it, so it has to be in place
    // before the body is evaluated.
    body->RigidData = data.Get();
    // The keys are put straight into the list, so they have to be given in ascending time order
    // here.
    control->Keys = {State(0, RT_Kinematic), State(100, RT_Dynamic)};
    EXPECT_EQ(body->AddControl(control.Get()), QV_OK);
  }
};

// The key in force is the last one at or before the scaled time. Time times frequency is what
// counts: 50 at frequency 2 becomes 100 and reaches the second key, while at frequency 1 it stays
// on the first. Times before the first key, such as -10, still choose that key. The rows jump back
// and forth so that a search starting at LastIndex has to work in both directions.
TEST(RigidStateControl, ChoosesTheKeyInForceAndWritesItWithoutMarkingTheData) {
  DrivenBody d;
  CPhysicsRigidStateControl& c = *d.control;
  const struct {
    float frequency;
    QVTime t;
    std::int32_t type;
    std::uint32_t index;
  } rows[] = {
      {1, 50, RT_Kinematic, 0}, {1, 100, RT_Dynamic, 1}, {1, -10, RT_Kinematic, 0},
      {1, 500, RT_Dynamic, 1},  {1, 20, RT_Kinematic, 0}, {2, 50, RT_Dynamic, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.t);
    c.Frequency = r.frequency;
    // Neither key holds RT_Frozen, so a type left over from the row before can't pass for a fresh
    // choice.
    c.CurrentRigidType = RT_Frozen;
    ASSERT_EQ(c.EvaluateData(r.t), QV_OK);
    EXPECT_EQ(c.CurrentRigidType, r.type);
    EXPECT_EQ(c.LastIndex, r.index);
  }

  // Applied through the body's data pass: the type arrives, the data's
  // modified flag stays as it was.
  c.Frequency = 1;
  d.data->SetModified(false);
  // The body's pass both evaluates the control and applies it. The last row left the second key
  // chosen, so finding the kinematic type proves that the key was searched again for time 20.
  ASSERT_EQ(d.body->EvaluateData(20), QV_OK);
  EXPECT_EQ(d.data->MotionType, RT_Kinematic);
  EXPECT_FALSE(d.data->IsModified());
  // Applying must leave the block flag as it found it: clear here, set in the next step.
  EXPECT_FALSE(d.data->IsBlockModify());
  d.data->SetBlockModify(true);
  // Called on the control itself, choosing and writing are two steps: EvaluateData only updates
  // the choice, and ApplyData carries it into the rigid data.
  ASSERT_EQ(c.EvaluateData(200), QV_OK);
  ASSERT_EQ(c.ApplyData(), QV_OK);
  EXPECT_EQ(d.data->MotionType, RT_Dynamic);
  EXPECT_TRUE(d.data->IsBlockModify());  // a block set before stays set

  // An inactive control answers 1 and keeps its choice; without keys the
  // choice stays too.
  c.Active = false;
  // Time 0 would choose the first key, so the dynamic type and index 1 can only remain if the
  // evaluation was skipped.
  EXPECT_EQ(c.EvaluateData(0), QV_NOTHING);
  EXPECT_EQ(c.CurrentRigidType, RT_Dynamic);
  EXPECT_EQ(c.LastIndex, 1u);
  c.Active = true;
  std::vector<StateKey> keys;
  // Swapping takes the keys out while LastIndex stays at 1, so the evaluation has to cope with an
  // index that points past an empty list. Unlike the inactive case, it answers QV_OK.
  keys.swap(c.Keys);
  EXPECT_EQ(c.EvaluateData(0), QV_OK);
  EXPECT_EQ(c.CurrentRigidType, RT_Dynamic);
  EXPECT_EQ(c.GetLastKeyTime(), 0);
  EXPECT_FALSE(c.IsDefinedAt(1000));
  keys.swap(c.Keys);
  EXPECT_EQ(c.GetLastKeyTime(), 100);
  // The control counts as defined from its first key on, so moving that key to 10 makes 9
  // undefined.
  c.Keys[0].Time = 10;
  EXPECT_FALSE(c.IsDefinedAt(9));
  EXPECT_TRUE(c.IsDefinedAt(10));
  c.Frequency = 2;
  // The frequency applies here too: 5 * 2 = 10 just reaches the first key.
  EXPECT_TRUE(c.IsDefinedAt(5));
}

TEST(RigidStateControl, RefusesWhatIsNoBodyAndABodyWithoutRigidData) {
  CPointer<CPhysicsRigidStateControl> loose(new CPhysicsRigidStateControl);
  // A control without a target and one bound to a plain node get the same answer. A body that
  // lacks rigid data is the right kind of target, so it gets a different one below.
  EXPECT_EQ(loose->ApplyData(), QV_E_INVALID_ARG);
  CPointer<CNode> node(new CNode);
  ASSERT_EQ(node->AddControl(loose.Get()), QV_OK);
  EXPECT_EQ(loose->ApplyData(), QV_E_INVALID_ARG);

  CPointer<CPhysicsBody> body(new CPhysicsBody);
  CPointer<CPhysicsRigidStateControl> c(new CPhysicsRigidStateControl);
  ASSERT_EQ(body->AddControl(c.Get()), QV_OK);
  EXPECT_EQ(c->ApplyData(), QV_E_BAD_DATA);
}

TEST(RigidStateControl, StoresItsKeysAfterTheDataControlRecord) {
  CPointer<CPhysicsRigidStateControl> c(new CPhysicsRigidStateControl);
  c->Keys = {State(0, RT_Kinematic), State(6000, RT_Frozen)};
  // The run-time members get values that differ from those of a new control, so that the load
  // below would show it if they were stored.
  c->LastIndex = 1;
  c->CurrentRigidType = RT_Static;
  // The base class part alone. Its length is where the control's own part begins, and the offsets
  // below count from there.
  const Bytes base = Captured([&](CIoStream& s) { return c->CDataControl::Save(s, nullptr); });
  const Bytes saved = qvtest::SaveBytes(*c);
  // The own part is a key count, then 24 bytes for each key: the version pair of the time key, the
  // time, the version pair of the state key, and the type. Two keys make the 48 bytes expected in
  // the sizes below.
  const Bytes own = B().U32(2)
                        .U32(1).U32(1).I32(0).U32(1).U32(0).I32(RT_Kinematic)
                        .U32(1).U32(1).I32(6000).U32(1).U32(0).I32(RT_Frozen)
                        .v;
  EXPECT_EQ(Tail(saved, base.size()), own);
  EXPECT_EQ(c->GetDiskSize(), base.size() + 4 + 48);
  CPointer<CPhysicsRigidStateControl> bare(new CPhysicsRigidStateControl);
  EXPECT_EQ(c->GetMemorySize(), bare->GetMemorySize() + 48);

  // Current streams; the run-time choice is not stored.
  CPointer<CPhysicsRigidStateControl> back(new CPhysicsRigidStateControl);
  Loaded l = LoadRecord(*back, 306, saved);
  ASSERT_EQ(l.result, QV_OK);
  // Being at the end shows that the load read exactly what the save wrote, which matters because
  // further records follow in a real stream.
  EXPECT_TRUE(l.atEnd);
  ASSERT_EQ(back->Keys.size(), 2u);
  EXPECT_EQ(back->Keys[1].Time, 6000);
  EXPECT_EQ(back->Keys[1].RigidType, RT_Frozen);
  EXPECT_EQ(back->LastIndex, 0u);
  EXPECT_EQ(back->CurrentRigidType, RT_Dynamic);

  // Older streams: the class chunk first; a time-key part of 1.0 holds
  // milliseconds (1000 ms are 6000 ticks).
  control_test::B older = control_test::OlderDataControlParts();
  // In order: the class chunk, a count of 1, a time key of version 1.0 with 1000 ms, and a state
  // key of version 1.0 with its type.
  older.U32(1).U32(0).U32(1).U32(1).U32(0).I32(1000).U32(1).U32(0).I32(RT_Static);
  CPointer<CPhysicsRigidStateControl> legacy(new CPhysicsRigidStateControl);
  l = LoadRecord(*legacy, 301, older.v);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  ASSERT_EQ(legacy->Keys.size(), 1u);
  EXPECT_EQ(legacy->Keys[0].Time, 6000);
  EXPECT_EQ(legacy->Keys[0].RigidType, RT_Static);

  // A count of 0 keeps the keys there; newer records and damaged counts
  // are refused.
  Bytes none(saved.begin(), saved.begin() + std::ptrdiff_t(base.size()));
  none.insert(none.end(), {0, 0, 0, 0});
  ASSERT_EQ(LoadRecord(*back, 306, none).result, QV_OK);
  EXPECT_EQ(back->Keys.size(), 2u);
  // The count takes the first 4 bytes of the own part, so the first key starts at +4; its time
  // key's minor version is at +4 in the key and the state key's at +16. Integers are stored low
  // byte first, so 0x40 at +3 turns the count 2 into 0x40000002.
  ExpectDamageRefused<CPhysicsRigidStateControl>(saved, {
                                                             {base.size() + 4 + 16, 1, QV_E_TOO_NEW},  // key 1.1
                                                             {base.size() + 4 + 4, 2, QV_E_TOO_NEW},  // time key 1.2
                                                             {base.size() + 3, 0x40, QV_E_BAD_DATA},  // too many keys
                                                         });
}

TEST(RigidStateControl, CopiesClonesAndDescribes) {
  CPointer<CPhysicsRigidStateControl> c(new CPhysicsRigidStateControl);
  c->Keys = {State(0, RT_Kinematic), State(100, RT_Dynamic)};
  c->LastIndex = 1;
  c->CurrentRigidType = RT_Static;
  std::vector<CPointer<CBase>> replaced;
  CPointer<CPhysicsRigidStateControl> into(new CPhysicsRigidStateControl);
  // An index of 7 would lie outside the two copied keys, which is why a copy has to start the
  // search over at 0. The chosen type is copied.
  into->LastIndex = 7;
  ASSERT_EQ(c->CopyTo(into.Get(), replaced), QV_OK);
  EXPECT_EQ(into->Keys.size(), 2u);
  EXPECT_EQ(into->CurrentRigidType, RT_Static);
  EXPECT_EQ(into->LastIndex, 0u);
  ASSERT_EQ(c->CopyTo(c.Get(), replaced), QV_OK);  // onto itself: the keys stay, the search starts over
  EXPECT_EQ(c->Keys.size(), 2u);
  EXPECT_EQ(c->LastIndex, 0u);
  // Copying onto itself has just reset the index. It is set again because a clone, unlike CopyTo,
  // takes the index along.
  c->LastIndex = 1;
  CPointer<CPhysicsRopeConstraintControl> other(new CPhysicsRopeConstraintControl);
  EXPECT_EQ(c->CopyTo(other.Get(), replaced), QV_E_BAD_DATA);
  EXPECT_EQ(c->CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  auto* k = ObjectCast<CPhysicsRigidStateControl>(clone.Get());
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->Keys.size(), 2u);
  EXPECT_EQ(k->LastIndex, 1u);
  EXPECT_EQ(k->CurrentRigidType, RT_Static);

  Names names;
  c->DescribeMembers(names);
  // The control's own members are described before those of its base, the reverse of the record,
  // where the base part comes first.
  EXPECT_TRUE(names.InOrder({u"group CPhysicsRigidStateControl Member", u"LastIndex", u"group State Keys", u"Time",
                             u"Rigid Type 4 RT_FROZEN", u"Time", u"Rigid Type 4 RT_FROZEN", u"list State Keys",
                             u"group CDataControl Member"}));
}

// A rope driven by a rope control in its chain.
struct DrivenRope {
  CPointer<CRopeConstraint> rope{new CRopeConstraint};
  CPointer<CPhysicsRopeConstraintControl> control{new CPhysicsRopeConstraintControl};
  DrivenRope() {
    // The keys differ in their number of points, so the size of the buffer alone tells which key
    // was played.
    control->Keys = {PointsAt(0, 3), PointsAt(100, 5)};
    EXPECT_EQ(rope->AddControl(control.Get()), QV_OK);
  }
};

// Points are switched, not blended: at 99 the rope control still plays the 3 points of the first
// key, and at 100 the 5 of the second. After the last key its points stay in force, and before the
// first key that key is used.
TEST(RopeConstraintControl, PlaysThePointsOfTheKeyInForceIntoTheRope) {
  DrivenRope d;
  CPhysicsRopeConstraintControl& c = *d.control;
  const struct {
    QVTime t;
    std::size_t points;
    float firstX;
  } rows[] = {{50, 3, 0}, {100, 5, 100}, {400, 5, 100}, {-5, 3, 0}, {99, 3, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.t);
    ASSERT_EQ(c.EvaluateData(r.t), QV_OK);
    ASSERT_EQ(c.CurrentBuffer.size(), r.points);
    EXPECT_EQ(c.CurrentBuffer[0].x, r.firstX);
  }
  ASSERT_EQ(d.rope->EvaluateData(120), QV_OK);  // the rope's data pass applies the control
  // The last row left the first key's points in the buffer, so the rope can only match the second
  // key if its pass searched again for time 120.
  EXPECT_EQ(d.rope->LineNodes, c.Keys[1].XYZBuffer);

  // A key without points empties the buffer, and the rope keeps its points.
  c.Keys.push_back(PointsAt(200, 0));
  ASSERT_EQ(c.EvaluateData(250), QV_OK);
  EXPECT_TRUE(c.CurrentBuffer.empty());
  ASSERT_EQ(c.ApplyData(), QV_OK);
  // These are the 5 points written at time 120. ApplyData succeeds but leaves the rope alone when
  // the buffer is empty, so a key without points can't be used to clear a rope.
  EXPECT_EQ(d.rope->LineNodes.size(), 5u);

  // Inactive: 1, nothing changes; no keys: 0, nothing changes.
  ASSERT_EQ(c.EvaluateData(50), QV_OK);
  c.Active = false;
  EXPECT_EQ(c.EvaluateData(150), QV_NOTHING);
  EXPECT_EQ(c.LastIndex, 0u);
  EXPECT_EQ(c.CurrentBuffer.size(), 3u);
  c.Active = true;
  std::vector<PointsKey> keys;
  keys.swap(c.Keys);
  EXPECT_EQ(c.EvaluateData(150), QV_OK);
  EXPECT_EQ(c.CurrentBuffer.size(), 3u);
  EXPECT_EQ(c.GetLastKeyTime(), 0);
  // Without keys no time is defined, not even 0, although GetLastKeyTime answers 0 as well. That
  // answer alone doesn't tell an empty list from a single key at 0.
  EXPECT_FALSE(c.IsDefinedAt(0));
  keys.swap(c.Keys);
  EXPECT_EQ(c.GetLastKeyTime(), 200);
  EXPECT_TRUE(c.IsDefinedAt(0));
  // Not defined doesn't mean not evaluated: EvaluateData still plays the first key for times
  // before it, as the row for -5 shows.
  EXPECT_FALSE(c.IsDefinedAt(-1));

  // Bound to another kind of constraint, or to nothing, it writes nothing.
  CPointer<CHingeConstraint> hinge(new CHingeConstraint);
  CPointer<CPhysicsRopeConstraintControl> onHinge(new CPhysicsRopeConstraintControl);
  // The buffer is filled by hand so that there is something to write, and the refusal comes from
  // the target rather than from an empty buffer.
  onHinge->CurrentBuffer = {CVector3<float>(1, 1, 1)};
  EXPECT_EQ(onHinge->ApplyData(), QV_E_INVALID_ARG);
  ASSERT_EQ(hinge->AddControl(onHinge.Get()), QV_OK);
  EXPECT_EQ(onHinge->ApplyData(), QV_E_INVALID_ARG);
}

TEST(RopeConstraintControl, StoresItsKeysAndLoadsOverTheKeysThere) {
  CPointer<CPhysicsRopeConstraintControl> c(new CPhysicsRopeConstraintControl);
  // One key without points and one with two cover both sizes: a key takes 24 bytes including its
  // point count, and each point adds 12, so the second takes 48.
  c->Keys = {PointsAt(0, 0), PointsAt(60, 2)};
  c->CurrentBuffer = {CVector3<float>(5, 5, 5)};
  const Bytes base = Captured([&](CIoStream& s) { return c->CDataControl::Save(s, nullptr); });
  const Bytes saved = qvtest::SaveBytes(*c);
  const Bytes own = B().U32(2)
                        .U32(1).U32(1).I32(0).U32(1).U32(0).U32(0)
                        .U32(1).U32(1).I32(60).U32(1).U32(0).U32(2).Floats({60, 0, 0, 60, 1, 0})
                        .v;
  EXPECT_EQ(Tail(saved, base.size()), own);
  EXPECT_EQ(c->GetDiskSize(), base.size() + 4 + 24 + 48);
  EXPECT_EQ(c->Keys[1].GetDiskSize(), 48u);
  CPointer<CPhysicsRopeConstraintControl> bare(new CPhysicsRopeConstraintControl);
  EXPECT_EQ(c->GetMemorySize(), bare->GetMemorySize() + 96);

  CPointer<CPhysicsRopeConstraintControl> back(new CPhysicsRopeConstraintControl);
  Loaded l = LoadRecord(*back, 306, saved);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  ASSERT_EQ(back->Keys.size(), 2u);
  EXPECT_EQ(back->Keys[1].XYZBuffer, c->Keys[1].XYZBuffer);
  // The buffer is run-time state and isn't stored; it fills again at the next evaluation that
  // finds a key with points.
  EXPECT_TRUE(back->CurrentBuffer.empty());

  // Keys load over the keys there: a key stored without points keeps the
  // points it had; surplus keys go; a count of 0 keeps the list.
  CPointer<CPhysicsRopeConstraintControl> over(new CPhysicsRopeConstraintControl);
  // The list is longer than the stored one, and its first key has 4 points where the stored first
  // key has none. After the load that key has the stored time 0 but still its 4 points, so loading
  // into a used control can give a mix of both.
  over->Keys = {PointsAt(7, 4), PointsAt(8, 1), PointsAt(9, 1)};
  ASSERT_EQ(LoadRecord(*over, 306, saved).result, QV_OK);
  ASSERT_EQ(over->Keys.size(), 2u);
  EXPECT_EQ(over->Keys[0].Time, 0);
  EXPECT_EQ(over->Keys[0].XYZBuffer.size(), 4u);
  Bytes none(saved.begin(), saved.begin() + std::ptrdiff_t(base.size()));
  none.insert(none.end(), {0, 0, 0, 0});
  ASSERT_EQ(LoadRecord(*over, 306, none).result, QV_OK);
  EXPECT_EQ(over->Keys.size(), 2u);

  // Older streams hold the class chunk before the keys.
  control_test::B older = control_test::OlderDataControlParts();
  older.U32(1).U32(0).U32(1).U32(1).U32(1).I32(30).U32(1).U32(0).U32(1).Floats({1, 2, 3});
  CPointer<CPhysicsRopeConstraintControl> legacy(new CPhysicsRopeConstraintControl);
  l = LoadRecord(*legacy, 301, older.v);
  ASSERT_EQ(l.result, QV_OK);
  EXPECT_TRUE(l.atEnd);
  ASSERT_EQ(legacy->Keys.size(), 1u);
  EXPECT_EQ(legacy->Keys[0].XYZBuffer, (Points{CVector3<float>(1, 2, 3)}));

  // The last row skips the count (4), the whole first key (24) and the 20 bytes before the second
  // key's point count, then hits the high byte of that count. It becomes 0x40000002, far more
  // points than the record has bytes for.
  ExpectDamageRefused<CPhysicsRopeConstraintControl>(
      saved, {
                 {base.size() + 4 + 16, 1, QV_E_TOO_NEW},               // first key's version 1.1
                 {base.size() + 3, 0x40, QV_E_BAD_DATA},                // more keys than bytes
                 {base.size() + 4 + 24 + 20 + 3, 0x40, QV_E_BAD_DATA},  // more points than bytes
             });
}

TEST(RopeConstraintControl, CopiesClonesAndDescribes) {
  CPointer<CPhysicsRopeConstraintControl> c(new CPhysicsRopeConstraintControl);
  c->Keys = {PointsAt(0, 1), PointsAt(10, 2)};
  c->LastIndex = 1;
  c->CurrentBuffer = {CVector3<float>(1, 1, 1)};
  std::vector<CPointer<CBase>> replaced;
  CPointer<CPhysicsRopeConstraintControl> into(new CPhysicsRopeConstraintControl);
  into->LastIndex = 3;
  into->CurrentBuffer = {CVector3<float>(2, 2, 2), CVector3<float>(3, 3, 3)};
  ASSERT_EQ(c->CopyTo(into.Get(), replaced), QV_OK);
  EXPECT_EQ(into->Keys.size(), 2u);
  EXPECT_EQ(into->Keys[1].XYZBuffer, c->Keys[1].XYZBuffer);
  EXPECT_EQ(into->LastIndex, 0u);
  // The target keeps its own 2 points, not the single one of the source: CopyTo replaces the keys
  // and resets the index but leaves the buffer as it was. The clone below does take the buffer and
  // the index.
  EXPECT_EQ(into->CurrentBuffer.size(), 2u);
  CPointer<CPhysicsRigidStateControl> other(new CPhysicsRigidStateControl);
  EXPECT_EQ(c->CopyTo(other.Get(), replaced), QV_E_BAD_DATA);
  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  auto* k = ObjectCast<CPhysicsRopeConstraintControl>(clone.Get());
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->Keys.size(), 2u);
  EXPECT_EQ(k->LastIndex, 1u);
  EXPECT_EQ(k->CurrentBuffer, c->CurrentBuffer);

  Names names;
  c->DescribeMembers(names);
  EXPECT_TRUE(names.InOrder({u"group CPhysicsRopeConstraintControl Member", u"LastIndex", u"group XYZBuffer Keys",
                             u"Time", u"list XYZBuffer", u"XYZBuffer", u"Time", u"group CDataControl Member"}));
  // The rigid-state control ends its keys with a list entry of this kind; the rope control
  // describes its keys without one.
  EXPECT_FALSE(names.Has(u"list XYZBuffer Keys"));
}

}  // namespace
