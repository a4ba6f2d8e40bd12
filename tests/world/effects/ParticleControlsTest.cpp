// The particle controls: emission switched by step keys, the stored-only
// particle control, and the particle simulation of the atom control with its
// generator sequence, emission counts, ageing, keys and stored records.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../engine/control/ControlTestSupport.h"
#include "EffectsFixtures.h"
#include "qv/effects/ParticleControls.h"
#include "qv/effects/Particles.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/scene/GeometryData.h"

namespace QV {
namespace {

using namespace effects_test;
using EmitKey = CParticleEmitControl::CEmitKey;

// Gives a particle system with one geometry attached and the given number of slots. The size check
// uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns one.
CPointer<CParticles> System(std::uint32_t slots) {
  CPointer<CParticles> p(new CParticles);
  p->AddLodData(new CGeometryData);
  EXPECT_EQ(p->SetMaxQuantity(slots), QV_OK);
  return p;
}

// Takes the system as a raw pointer; the tests here keep it in a CPointer of their own for as long
// as the control is used.
template <class T>
CPointer<T> BoundTo(CParticles* system) {
  CPointer<T> c(new T);
  EXPECT_EQ(c->SetControlledObject(system), QV_OK);
  return c;
}

// The data-control part of a current record (every particle control writes
// the same one when its own part is left out).
B DataPart() {
  CParticleEmitControl plain;
  // An emit control without keys has nothing of its own but a 32-bit key count, so leaving off the
  // last 4 bytes gives the shared part.
  return RecordOf(plain, 4);
}

// The records before a control's own part in a stream of version 301, with
// the control's repeat type, priority and weight.
B OlderParts(std::int32_t repeat, float priority, float weight) {
  // Each part opens with a major and minor version pair. Callers must append the tested class's
  // own pair next, then its settings, or the reader takes settings for a version.
  B b;
  b.U32(2).U32(2).U64(41).Wide(u"S");
  b.U32(2).U32(2).U64(0).U64(0).U64(0);
  b.U32(2).U32(5).I32(repeat).F32(priority).F32(weight).F32(1.0f).U8(1).U64(0).U64(0).U32(0);
  b.U32(2).U32(1);  // data control 2.01
  return b;
}

// One key is 21 bytes: a version pair, the time, a second version pair and a one-byte flag. The
// second pair's major is the parameter, so that a test can write a key newer than the reader
// knows.
B EmitKeyBytes(QVTime time, bool emit, std::uint32_t major = 1) {
  B b;
  b.U32(1).U32(1).I32(time).U32(major).U32(0).U8(emit ? 1 : 0);
  return b;
}

// ---------------------------------------------------------------- emit control

TEST(ParticleEmitControl, TheKeyInForceSwitchesEmission) {
  CPointer<CParticles> p = System(4);
  CPointer<CParticleEmitControl> c = BoundTo<CParticleEmitControl>(p.Get());
  // Without keys: cleared particles, no emission, 1.
  p->IsEmitting = true;
  // A slot with life left makes the clearing visible: it must drop to 0 although no key was ever
  // set.
  p->LeftLife[2] = 50.0f;
  EXPECT_EQ(c->EvaluateData(100), QV_NOTHING);
  EXPECT_FALSE(p->IsEmitting);
  EXPECT_EQ(p->LeftLife[2], 0.0f);
  ASSERT_EQ(c->SetKey(EmitKey(1000, true)), QV_OK);
  ASSERT_EQ(c->SetKey(EmitKey(3000, false)), QV_OK);
  // Added after the 3000 key on purpose: at 9000 the key in force must be the latest in time
  // (3000, off), not the last one added (2000, on).
  ASSERT_EQ(c->SetKey(EmitKey(2000, true)), QV_OK);
  const struct {
    QVTime t;
    Result answer;
    bool emitting;
  } cases[] = {{1000, QV_OK, true}, {2500, QV_OK, true}, {3000, QV_OK, false}, {9000, QV_OK, false},
               {500, QV_NOTHING, false}, {1999, QV_OK, true}};
  // The times also run backwards, 9000 to 500 to 1999, so the look-up may not rely on time moving
  // forward since the last call.
  for (const auto& k : cases) {
    // Preset to the opposite of the expected flag, so the check below passes only if the
    // evaluation really wrote it.
    p->IsEmitting = !k.emitting;
    p->LeftLife[0] = 7.0f;
    EXPECT_EQ(c->EvaluateData(k.t), k.answer) << k.t;
    EXPECT_EQ(p->IsEmitting, k.emitting) << k.t;
    EXPECT_EQ(p->LeftLife[0], k.answer == QV_NOTHING ? 0.0f : 7.0f) << "only a time before the keys clears, " << k.t;
  }
  EXPECT_EQ(c->LastCtrlTime, 1999);
  // Defined from the first key on (at the control's frequency).
  EXPECT_FALSE(c->IsDefinedAt(999));
  EXPECT_TRUE(c->IsDefinedAt(1000));
  // The time is multiplied by the frequency before the look-up: 500 x 2 = 1000, exactly the first
  // key.
  c->Frequency = 2.0f;
  EXPECT_TRUE(c->IsDefinedAt(500));
  // Inactive: 1 and nothing written; without a system: 0x80000003.
  c->Active = false;
  // At frequency 2 the time 2000 becomes 4000, where the key at 3000 would switch emission off.
  // The flag staying true therefore shows that the inactive control returned before any write.
  p->IsEmitting = true;
  EXPECT_EQ(c->EvaluateData(2000), QV_NOTHING);
  EXPECT_TRUE(p->IsEmitting);
  CParticleEmitControl loose;
  EXPECT_EQ(loose.EvaluateData(0), QV_E_INVALID_ARG);
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(loose.SetControlledObject(node.Get()), QV_E_INVALID_ARG) << "binds to particles only";
}

// QueryPriority takes the best start and priority found so far and overwrites them only when this
// control beats them. It answers 2 when it takes over and 0 when it leaves them alone.
TEST(ParticleEmitControl, PriorityOfTheKeyInForce) {
  CParticleEmitControl c;
  c.Priority = 5.0f;
  QVTime start = 0, end = 0;
  float priority = 0.0f;
  EXPECT_EQ(c.QueryPriority(1000, start, end, priority), 0) << "no keys";
  ASSERT_EQ(c.SetKey(EmitKey(1200, true)), QV_OK);
  c.Frequency = 2.0f;
  // The comparison uses the unscaled key time while the result is scaled. In the last row 700 x 2
  // = 1400 puts key 1200 in force; it ties with the given start 1200 and wins by priority 5 over
  // 4, and only then is 1200 / 2 = 600 written back.
  const struct {
    QVTime t, start;
    float priority;
    int answer;
    QVTime newStart;
  } cases[] = {
      {500, 0, 0.0f, 0, 0},        // 1000 at frequency 2: before the key
      {700, 0, 0.0f, 2, 600},      // key 1200 in force, scaled back to 600
      {700, 1300, 0.0f, 0, 1300},  // a later start wins
      {700, 1200, 5.0f, 0, 1200},  // equal start needs a greater priority
      {700, 1200, 4.0f, 2, 600},
  };
  for (const auto& k : cases) {
    start = end = k.start;
    priority = k.priority;
    EXPECT_EQ(c.QueryPriority(k.t, start, end, priority), k.answer) << k.t << " " << k.start;
    // In the refused rows newStart equals the start passed in, so this also checks that a loser
    // leaves the caller's value untouched.
    EXPECT_EQ(start, k.newStart);
    if (k.answer == 2) {
      // An emission key is a point in time, so the end reported is the same as the start.
      EXPECT_EQ(end, k.newStart);
      EXPECT_EQ(priority, 5.0f);
    }
  }
}

TEST(ParticleEmitControl, StoredRecords) {
  CPointer<CParticleEmitControl> c(new CParticleEmitControl);
  ASSERT_EQ(c->SetKey(EmitKey(600, true)), QV_OK);
  ASSERT_EQ(c->SetKey(EmitKey(1800, false)), QV_OK);
  B expected = DataPart();
  // The own part is a key count followed by the complete keys in time order, each with its own
  // version pairs.
  expected.U32(2).Append(EmitKeyBytes(600, true)).Append(EmitKeyBytes(1800, false));
  EXPECT_EQ(RecordOf(*c).v, expected.v);
  EXPECT_EQ(c->GetDiskSize(), expected.v.size() + 32);
  // Class 2.03 reads the keys back.
  {
    CStream s;
    auto* back = LoadRecord<CParticleEmitControl>(s, CParticleEmitControl::Rtti(), 203, expected);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->Keys.size(), 2u);
    EXPECT_EQ(back->Keys[0].Time, 600);
    EXPECT_TRUE(back->Keys[0].Emit);
    EXPECT_EQ(back->Keys[1].Time, 1800);
    EXPECT_FALSE(back->Keys[1].Emit);
  }
  // A key of a newer key version is refused.
  {
    B newer = DataPart();
    // Only the second pair's major is raised to 2; the rest of the record matches the one that
    // loads above. That pins the refusal on the key version.
    newer.U32(1).Append(EmitKeyBytes(600, true, 2));
    CStream s;
    // Starts as QV_OK so that the error checked below must come from the load.
    Result answer = QV_OK;
    EXPECT_EQ(LoadRecord<CParticleEmitControl>(s, CParticleEmitControl::Rtti(), 203, newer, &answer), nullptr);
    EXPECT_EQ(answer, QV_E_TOO_NEW);
  }
  // Older classes keep times and flags as two lists: int32 milliseconds in
  // 2.01, float milliseconds in 2.00, ticks in 2.02; the keys are the pairs.
  const struct {
    std::int32_t version;
    bool floats;
    QVTime first, second;
  } older[] = {{202, false, 1000, 2000}, {201, false, 6000, 12000}, {200, true, 6000, 12000}};
  for (const auto& o : older) {
    B own;
    // Three times but only two flags are written. The third time has no partner, so it must be
    // dropped without failing the load.
    own.U32(3);
    // The float 1000.4 must end as 6000 ticks, not 6002: the fraction of a millisecond goes before
    // the scaling by 6.
    if (o.floats)
      own.F32(1000.4f).F32(2000.0f).F32(3000.0f);
    else
      own.I32(1000).I32(2000).I32(3000);
    own.U32(2).U8(1).U8(0);
    {
      B data = DataPart();
      data.Append(own);
      CStream s;
      auto* back = LoadRecord<CParticleEmitControl>(s, CParticleEmitControl::Rtti(), o.version, data);
      ASSERT_NE(back, nullptr) << o.version;
      ASSERT_EQ(back->Keys.size(), 2u) << "one key per pair";
      EXPECT_EQ(back->Keys[0].Time, o.first) << o.version;
      EXPECT_EQ(back->Keys[1].Time, o.second) << o.version;
      EXPECT_TRUE(back->Keys[0].Emit);
      EXPECT_FALSE(back->Keys[1].Emit);
    }
    // The same layout behind the class's version chunk in a stream of 301.
    B rec = OlderParts(0, 0.0f, 1.0f);
    // The class version is written here as a major and minor pair, so 202 becomes 2 and 2. In the
    // newer records above it is passed to the loader instead.
    rec.U32(2).U32(static_cast<std::uint32_t>(o.version - 200)).Append(own);
    CPointer<CParticleEmitControl> legacy;
    ASSERT_EQ(control_test::LoadOlderRecord(rec, legacy), QV_OK) << o.version;
    ASSERT_EQ(legacy->Keys.size(), 2u);
    EXPECT_EQ(legacy->Keys[1].Time, o.second) << o.version;
  }
}

TEST(ParticleEmitControl, CopyCloneAndDescription) {
  CPointer<CParticleEmitControl> a(new CParticleEmitControl);
  ASSERT_EQ(a->SetKey(EmitKey(100, true)), QV_OK);
  // The control has one key, so index 3 is no valid position. Copying must carry the evaluation
  // state over as it is, without fitting it to the key list.
  a->LastIndex = 3;
  a->LastCtrlTime = 77;
  CPointer<CParticleEmitControl> b(new CParticleEmitControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(a->CopyTo(b.Get(), displaced), QV_OK);
  EXPECT_EQ(b->Keys.size(), 1u);
  EXPECT_EQ(b->LastIndex, 3u);
  EXPECT_EQ(b->LastCtrlTime, 77);
  // Copying needs a target of the same class; another particle control is refused too.
  CPointer<CParticleAtomControl> other(new CParticleAtomControl);
  EXPECT_EQ(a->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  CPointer<CBase> clone;
  ASSERT_EQ(a->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CParticleEmitControl>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->LastCtrlTime, 77);
  ASSERT_EQ(copy->Keys.size(), 1u);
  // The key reports its time, its flag, then its time again.
  struct Names : IMemberVisitor {
    void BeginGroup(const WString& t) override { names.push_back(t); }
    void MemberBool(const WString& n, bool*, bool) override { names.push_back(n); }
    // Read-only members are recorded with a trailing "!", so the expected list checks access as
    // well as name and order. Groups go into the same list, which fixes their place among the
    // members.
    void MemberInt(const WString& n, std::int32_t*, bool ro) override { names.push_back(n + (ro ? u"!" : u"")); }
    void MemberUInt(const WString& n, std::uint32_t*, bool ro) override { names.push_back(n + (ro ? u"!" : u"")); }
    std::vector<WString> names;
  } names;
  a->DescribeMembers(names);
  // Guards the range built below: begin() + 6 would run past the end of a shorter list. The second
  // "Time" belongs to the same key, since only one key exists.
  ASSERT_GE(names.names.size(), 6u);
  EXPECT_EQ(std::vector<WString>(names.names.begin(), names.names.begin() + 6),
            (std::vector<WString>{u"CParticleEmitControl Member", u"LastIndex!", u"LastCtrlTime!", u"Time", u"Emit",
                                  u"Time"}));
}

// ---------------------------------------------------------------- particle control

TEST(ParticleControl, StoredOnlyAndNeverEvaluated) {
  CPointer<CParticles> p = System(2);
  CPointer<CParticleControl> c = BoundTo<CParticleControl>(p.Get());
  p->IsEmitting = true;
  // A key at 0 that switches emission off: if it were applied at time 100, the flag set above
  // would turn false.
  c->KeyTimes = {0};
  c->KeyEmit = {false};
  EXPECT_EQ(c->EvaluateData(100), QV_E_UNSUPPORTED_EVAL);
  EXPECT_TRUE(p->IsEmitting);
  // Frequency moves into the key times.
  c->KeyTimes = {1001, 3000, -5};
  c->Frequency = 2.0f;
  c->ApplyFrequencyToKeys();
  EXPECT_EQ(c->KeyTimes, (std::vector<QVTime>{501, 1500, -3}));
  EXPECT_EQ(c->Frequency, 1.0f);
  // The last key time is that of the last entry in the list, here -3, not the greatest time, which
  // is 1500. The list is not sorted.
  EXPECT_EQ(c->GetLastKeyTime(), -3);
}

TEST(ParticleControl, StoredRecords) {
  CPointer<CParticleControl> c(new CParticleControl);
  c->Gravity = 2.0f;
  c->DirRandomness = 9.0f;
  c->StartAngle = 0.5f;
  c->Color1 = CColor(0.1f, 0.2f, 0.3f, 0.4f);
  c->KeyTimes = {6000, 12000};
  c->KeyEmit = {true, false};
  // The settings are written in a fixed order without names or counts, so a member added, removed
  // or moved shifts everything after it. Members not set above appear with their default values.
  B fixed;
  fixed.F32(2.0f).Floats({0, 0, -1}).F32(0).Floats({0, 0, 0}).F32(1.0f).Floats({0, 0, 0}).Floats({0, 0, 0});
  fixed.Floats({1, 1, 0}).Floats({1, 1, 0}).Floats({1, 1, 1, 1}).Floats({0.1f, 0.2f, 0.3f, 0.4f});
  fixed.Floats({2, 10, 2}).Floats({-2, 0, -2}).F32(900).F32(180).F32(0).F32(0).F32(0.5f).F32(9.0f);
  // 41 floats of 4 bytes each; a slip in the hand-written block shows here before it confuses the
  // record comparison.
  ASSERT_EQ(fixed.v.size(), 164u);
  B expected = DataPart();
  // Times and flags are two separate lists, each behind its own count, unlike the emit control's
  // list of whole keys.
  expected.Append(fixed).U32(2).I32(6000).I32(12000).U32(2).U8(1).U8(0);
  EXPECT_EQ(RecordOf(*c).v, expected.v);
  EXPECT_EQ(c->GetDiskSize(), expected.v.size() + 32);
  {
    CStream s;
    auto* back = LoadRecord<CParticleControl>(s, CParticleControl::Rtti(), 203, expected);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Color1, c->Color1);
    EXPECT_EQ(back->DirRandomness, 9.0f);
    EXPECT_EQ(back->MaxLife, 900.0f);
    EXPECT_EQ(back->KeyTimes, c->KeyTimes);
    EXPECT_EQ(back->KeyEmit, c->KeyEmit);
  }
  // Class 2.01: float key times, lives and times in milliseconds.
  {
    B older = DataPart();
    older.Append(fixed).U32(1).F32(1000.0f).U32(1).U8(1);
    CStream s;
    auto* back = LoadRecord<CParticleControl>(s, CParticleControl::Rtti(), 201, older);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->KeyTimes, (std::vector<QVTime>{6000}));
    // Lives scale like key times: 900 ms x 6 = 5400 ticks. The other one, 180 ms x 6 = 1080, lands
    // on 1100, which fits frames of 100 ticks; 5400 is already 54 of them.
    EXPECT_EQ(back->MaxLife, 5400.0f);
    EXPECT_EQ(back->MinLife, 1100.0f) << "snapped to whole frames";
  }
}

TEST(ParticleControl, OldestRecordsMakeKeysFromWeightAndPriority) {
  B fixed;
  // 41 floats again, the same size as the settings block in the test above, all zero.
  for (int i = 0; i < 41; ++i) fixed.F32(0.0f);
  // With no keys in the record, the weight of 1000 ms becomes the start, 6000 ticks, and the
  // priority of 3000 ms the end, 18000 ticks. Repeat type 0 gives an on key and an off key; type 1
  // gives the on key alone, so emission never ends.
  const struct {
    std::int32_t repeat;
    std::vector<QVTime> times;
    std::vector<bool> emit;
  } cases[] = {{0, {6000, 18000}, {true, false}}, {1, {6000}, {true}}};
  for (const auto& k : cases) {
    B rec = OlderParts(k.repeat, 3000.0f, 1000.0f);
    rec.U32(2).U32(0).Append(fixed);
    CPointer<CParticleControl> c;
    ASSERT_EQ(control_test::LoadOlderRecord(rec, c), QV_OK) << k.repeat;
    EXPECT_EQ(c->KeyTimes, k.times) << k.repeat;
    EXPECT_EQ(c->KeyEmit, k.emit) << k.repeat;
    // Both repeat types end as clamp, since the difference between them now lives in the keys.
    EXPECT_EQ(c->Repeat, RT_CLAMP);
  }
  // Below 2.00 a word is dropped before the settings.
  B rec = OlderParts(0, 0.0f, 0.0f);
  // Version 1.9 with a non-zero word in front of the settings. If the word were not dropped, it
  // would be read as Gravity and the check for 0 would fail.
  rec.U32(1).U32(9).U32(0xDEAD).Append(fixed);
  CPointer<CParticleControl> c;
  ASSERT_EQ(control_test::LoadOlderRecord(rec, c), QV_OK);
  EXPECT_EQ(c->Gravity, 0.0f);
}

// ---------------------------------------------------------------- atom control

// An atom control with long lives and two size/colour keys over the life.
CPointer<CParticleAtomControl> Atom(CParticles* system) {
  CPointer<CParticleAtomControl> c = BoundTo<CParticleAtomControl>(system);
  // Equal limits leave the life draw nothing to vary: every particle of this control lives exactly
  // 1000 ms unless a test changes the limits.
  c->MaxLife = c->MinLife = 1000.0f;
  // The size and colour lists run parallel to PosRateKey, which gives the fraction of the life at
  // which each entry applies. A test that changes one length has to consider the others.
  c->SizeKey = {{1, 1, 1}, {3, 3, 3}};
  c->ColorKey = {{1, 0, 0, 1}, {0, 0, 1, 0}};
  c->PosRateKey = {0.0f, 1.0f};
  // A fixed seed makes the draws depend on the evaluation time alone, so runs are repeatable.
  c->UseRandomSeed = true;
  c->RandomSeed = 7;
  return c;
}

// Counts from the slots themselves, as an independent check on the LiveQuantity the system keeps.
std::uint32_t Live(const CParticles& p) {
  std::uint32_t n = 0;
  for (float l : p.LeftLife) n += l > 0.0f;
  return n;
}

TEST(ParticleAtomControl, EmissionCountsCarryTheFraction) {
  CPointer<CParticles> p = System(40);
  p->IsEmitting = true;
  CPointer<CParticleAtomControl> c = Atom(p.Get());
  // The first evaluation at time 0 covers no elapsed time, so nothing is emitted.
  ASSERT_EQ(c->EvaluateData(0), QV_OK);
  EXPECT_EQ(p->LiveQuantity, 0u);
  ASSERT_EQ(c->EvaluateData(100), QV_OK);  // 16.67 ms at one particle per ms
  EXPECT_EQ(p->LiveQuantity, 16u);
  EXPECT_NEAR(c->AccQuantity, 0.6667f, 1e-3f);
  // Again 16.67 due, plus the 0.67 carried over: 17.33 gives 17 particles and leaves 0.33. Without
  // the carry this step would emit only 16.
  ASSERT_EQ(c->EvaluateData(200), QV_OK);
  EXPECT_EQ(p->LiveQuantity, 33u) << "17 more";
  // Never more than the free slots.
  ASSERT_EQ(c->EvaluateData(300), QV_OK);
  EXPECT_EQ(p->LiveQuantity, 40u);
  EXPECT_EQ(Live(*p), 40u);
  // Time going back empties the system and emits nothing.
  ASSERT_EQ(c->EvaluateData(100), QV_OK);
  EXPECT_EQ(p->LiveQuantity, 0u);
  EXPECT_EQ(c->AccQuantity, 0.0f);
  // A switched-off system emits nothing, but its particles move and die.
  ASSERT_EQ(c->EvaluateData(200), QV_OK);
  const std::uint32_t live = p->LiveQuantity;
  ASSERT_GT(live, 0u);
  // A copy, not a reference, because the next evaluation moves the particle in place.
  const CVector3<float> before = p->WorldXYZ[0];
  p->ParticleActive = false;
  ASSERT_EQ(c->EvaluateData(300), QV_OK);
  EXPECT_EQ(p->LiveQuantity, live);
  EXPECT_NE(p->WorldXYZ[0], before);
  ASSERT_EQ(c->EvaluateData(300 + 6 * 1000), QV_OK);  // a second later every life has run out
  EXPECT_EQ(p->LiveQuantity, 0u);
  // Slots of dead particles are zeroed, position and colour alike, so no stale values stay behind.
  EXPECT_EQ(p->WorldXYZ[0], CVector3<float>(0, 0, 0));
  EXPECT_EQ(p->RGBAColor[0], CColor(0, 0, 0, 0));
}

TEST(ParticleAtomControl, FollowsTheClassicGeneratorSequence) {
  CPointer<CParticles> p = System(1);
  p->IsEmitting = true;
  p->WorldMatrix.m[3][0] = 100.0f;  // the system stands at x = 100
  CPointer<CParticleAtomControl> c = Atom(p.Get());
  // 1000 particles per ms over 10 ms ask for 10000, but the single slot keeps it to one. The nine
  // draws below therefore all belong to slot 0.
  c->EmitRate = 1000.0f;
  c->EmitterSize = CVector3<float>(10, 20, 30);
  c->MinLife = 500.0f;
  c->MaxLife = 1500.0f;
  c->MaxAngle = 1.0f;
  // The draws, independent of the control: seed 7 x time, then nine draws
  // of (rand mod 100) / 100 per particle.
  const QVTime t = 60;  // 10 ms
  std::uint32_t x = 7u * 60u;
  // A linear congruential step modulo 2^32; bits 16 to 30 give 0 to 32767, reduced to 0.00 to
  // 0.99. From 420 the first state is 92416471, whose upper bits give 1410, so the first draw is
  // 0.10.
  auto draw = [&x] {
    x = x * 214013u + 2531011u;
    return static_cast<float>(((x >> 16) & 0x7FFF) % 100) / 100.0f;
  };
  float u[9];
  // The order of the draws is part of the behaviour: 0 to 2 place the particle, 3 sets its life, 4
  // to 6 its direction, 7 its speed and 8 its angle change. Adding or swapping a draw changes
  // every later value.
  for (float& d : u) d = draw();
  ASSERT_EQ(c->EvaluateData(t), QV_OK);
  const float life = 1000.0f * u[3] + 500.0f;
  EXPECT_EQ(p->TotalLife[0], life);
  // A new particle is already aged by the step that emits it, here 10 ms.
  EXPECT_FLOAT_EQ(p->LeftLife[0], life - 10.0f);
  EXPECT_EQ(p->PointAngleChange[0], u[8]);
  // Emitted at the box draw, then moved by the step (10/7 units of its speed).
  CVector3<float> d((4 * u[4] - 2), 10 * u[5], 4 * u[6] - 2);
  d.Normalize();
  // The speed limits are the lengths of the default corner vectors: (-2, 0, -2) gives the root of
  // 8 and (2, 10, 2) the root of 108. Draw 7 picks a value between them.
  const float lo = std::sqrt(8.0f), hi = std::sqrt(108.0f);
  const CVector3<float> speed = d * ((hi - lo) * u[7] + lo);
  EXPECT_EQ(p->PointLinearSpeed[0], speed);
  // The emitter box is centred on the system's position, hence the 0.5 taken from each draw. With
  // the first draw 0.10 the particle is born at x = 100 - 0.4 x 10 = 96.
  const CVector3<float> born(100.0f + (u[0] - 0.5f) * 10, (u[1] - 0.5f) * 20, (u[2] - 0.5f) * 30);
  EXPECT_LT(Distance(p->WorldXYZ[0], born + speed * (10.0f / 7.0f)), 1e-3f);
  EXPECT_EQ(p->EmitterWorldPos, CVector3<float>(100, 0, 0));
  // The same time from the same state gives the same particles.
  CPointer<CParticles> q = System(1);
  q->IsEmitting = true;
  q->WorldMatrix.m[3][0] = 100.0f;
  CPointer<CBase> twin;
  // Rewound before cloning, since a clone takes over the last time and the carried fraction. Left
  // at 60, the twin would see no elapsed time at t and emit nothing.
  c->LastCtrlTime = 0;
  c->AccQuantity = 0.0f;
  ASSERT_EQ(c->Clone(twin), QV_OK);
  auto* other = static_cast<CParticleAtomControl*>(twin.Get());
  ASSERT_EQ(other->SetControlledObject(q.Get()), QV_OK);
  ASSERT_EQ(other->EvaluateData(t), QV_OK);
  EXPECT_EQ(q->WorldXYZ[0], p->WorldXYZ[0]);
  EXPECT_EQ(q->TotalLife[0], p->TotalLife[0]);
  EXPECT_EQ(q->PointLinearSpeed[0], p->PointLinearSpeed[0]);
}

TEST(ParticleAtomControl, SpeedPerturbation) {
  // A randomness of 0.5 must leave the speed alone just as 0 does, so being non-zero is not enough
  // to perturb it.
  const struct {
    float randomness;
    bool perturbed;
  } cases[] = {{0.0f, false}, {0.5f, false}, {2000.0f, true}};
  for (const auto& k : cases) {
    CPointer<CParticles> p = System(8);
    p->IsEmitting = true;
    CPointer<CParticleAtomControl> c = Atom(p.Get());
    c->DirRandomness = k.randomness;
    ASSERT_EQ(c->EvaluateData(0), QV_OK);
    // 6 ticks are 1 ms, which at one particle per ms gives exactly one.
    ASSERT_EQ(c->EvaluateData(6), QV_OK);  // one particle
    ASSERT_EQ(p->LiveQuantity, 1u);
    const float gap = Distance(p->UpdatePointLinearSpeed[0], p->PointLinearSpeed[0]);
    if (k.perturbed)
      EXPECT_GT(gap, 0.0f) << k.randomness;
    else
      EXPECT_EQ(gap, 0.0f) << k.randomness;
    // The perturbation is redrawn once its timer wraps at 6144 ticks.
    if (k.perturbed) {
      EXPECT_EQ(p->RandomnessUpdateTime[0], 6.0f);
      // The next step lasts 6138 ticks, or 1023 ms, longer than the particle's 1000 ms life.
      // Without the raised life it would die before its timer could be read.
      p->LeftLife[0] = 1e6f;
      p->TotalLife[0] = 1e6f;
      // 6 + 6138 = 6144 reaches the wrap exactly, so the timer must read 0 and not 6144.
      ASSERT_EQ(c->EvaluateData(6 + 6138), QV_OK);
      EXPECT_EQ(p->RandomnessUpdateTime[0], 0.0f);
    }
  }
}

TEST(ParticleAtomControl, KeyedSizeAndColour) {
  CParticleAtomControl c;
  c.SizeKey = {{0, 0, 0}, {2, 4, 6}, {10, 10, 10}};
  c.ColorKey = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 1}};
  c.PosRateKey = {0.0f, 0.5f, 1.0f};
  // Values are interpolated linearly between neighbouring keys: 0.75 lies halfway from 0.5 to 1.0,
  // so (2, 4, 6) and (10, 10, 10) give (6, 7, 8). These fractions are exact in binary, which
  // allows the exact comparison.
  const struct {
    float f;
    CVector3<float> size;
  } cases[] = {{0.0f, {0, 0, 0}}, {0.25f, {1, 2, 3}}, {0.5f, {2, 4, 6}}, {0.75f, {6, 7, 8}}, {1.0f, {10, 10, 10}}};
  for (const auto& k : cases) EXPECT_EQ(c.KeyValue(c.SizeKey, k.f), k.size) << k.f;
  EXPECT_EQ(c.KeyValue(c.ColorKey, 0.25f), CColor(0.5f, 0.5f, 0.5f, 0.5f));
  // Fractions in no interval hold the nearest end; a colour list longer
  // than the rates is read only as far as the rates go.
  c.PosRateKey = {0.2f, 0.6f};
  EXPECT_EQ(c.KeyValue(c.SizeKey, 0.1f), CVector3<float>(0, 0, 0));
  // Three sizes but only two rates: the nearest end is entry 1, not the last size (10, 10, 10).
  EXPECT_EQ(c.KeyValue(c.SizeKey, 0.9f), CVector3<float>(2, 4, 6));
  // The all-zero defaults define nothing inside the life.
  CParticleAtomControl defaults;
  EXPECT_EQ(defaults.KeyValue(defaults.SizeKey, 0.5f), CVector3<float>(0, 0, 0));
}

TEST(ParticleAtomControl, EmissionRefusals) {
  CPointer<CParticles> p = System(4);
  p->IsEmitting = true;
  CPointer<CParticleAtomControl> c = Atom(p.Get());
  CClassicRandom random(1);
  EXPECT_EQ(c->EmitParticles(0, random), QV_E_INVALID_ARG);
  // Emission needs size keys; with the list empty the call is refused before a slot is filled.
  c->SizeKey.clear();
  EXPECT_EQ(c->EmitParticles(2, random), QV_E_BAD_DATA);
  // The refusal does not stop the evaluation.
  EXPECT_EQ(c->EvaluateData(0), QV_OK);
  // 600 ticks are 100 ms, so particles are due and the emission inside is refused. The evaluation
  // still answers QV_OK and the system stays empty.
  EXPECT_EQ(c->EvaluateData(600), QV_OK);
  EXPECT_EQ(p->LiveQuantity, 0u);
  CParticleAtomControl loose;
  // Without a system the two calls answer differently: bad data from the emission, an invalid
  // argument from the evaluation.
  EXPECT_EQ(loose.EmitParticles(1, random), QV_E_BAD_DATA);
  EXPECT_EQ(loose.EvaluateData(0), QV_E_INVALID_ARG);
  // A negative rate emits nothing.
  CPointer<CParticleAtomControl> negative = Atom(p.Get());
  negative->EmitRate = -1.0f;
  // 1000 ms at a rate of -1 come to -1000 particles, which must count as none and not turn into a
  // huge unsigned number.
  EXPECT_EQ(negative->EvaluateData(6000), QV_OK);
  EXPECT_EQ(p->LiveQuantity, 0u);
}

TEST(ParticleAtomControl, StoredRecords) {
  CPointer<CParticleAtomControl> c(new CParticleAtomControl);
  c->Wind = 3.0f;
  c->DirRandomness = 4.0f;
  c->SizeKey = {{1, 2, 3}};
  c->ColorKey = {{0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1}};
  c->PosRateKey = {0.0f, 1.0f};
  c->RandomSeed = 11;
  c->SizeMultiplier = 2.0f;
  c->UseRandomSeed = true;
  c->AccQuantity = 0.5f;  // not stored
  B fixed;
  fixed.F32(0).Floats({0, 0, -1}).F32(3.0f).Floats({0, 0, 0}).F32(1.0f).Floats({0, 0, 0}).Floats({0, 0, 0});
  fixed.Floats({2, 10, 2}).Floats({-2, 0, -2}).F32(15).F32(3).F32(0).F32(0).F32(0).F32(4.0f);
  B keys;
  keys.U32(1).Floats({1, 2, 3}).U32(2).Floats({0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 1}).U32(2).Floats({0, 1});
  B expected = DataPart();
  // The tail is the seed (4 bytes), the size multiplier (4) and the seed flag (1), 9 bytes in all.
  // The version table below depends on these sizes.
  expected.Append(fixed).Append(keys).I32(11).F32(2.0f).U8(1);
  EXPECT_EQ(RecordOf(*c).v, expected.v);
  EXPECT_EQ(c->GetDiskSize(), expected.v.size() + 32);
  // Each class version reads the tail fields it had.
  const struct {
    std::uint32_t version;
    std::size_t drop;
    std::int32_t seed;
    float multiplier;
    bool use;
  } cases[] = {{204, 0, 11, 2.0f, true}, {203, 1, 11, 2.0f, false}, {202, 5, 11, 1.0f, false},
               {201, 9, 1, 1.0f, false}};
  for (const auto& k : cases) {
    B data;
    // Adding drop to the index avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + k.drop < expected.v.size(); ++i) data.U8(expected.v[i]);
    CStream s;
    auto* back = LoadRecord<CParticleAtomControl>(s, CParticleAtomControl::Rtti(), k.version, data);
    ASSERT_NE(back, nullptr) << k.version;
    EXPECT_EQ(back->Wind, 3.0f);
    EXPECT_EQ(back->ColorKey.size(), 2u);
    EXPECT_EQ(back->PosRateKey, (std::vector<float>{0, 1}));
    EXPECT_EQ(back->RandomSeed, k.seed) << k.version;
    EXPECT_EQ(back->SizeMultiplier, k.multiplier) << k.version;
    EXPECT_EQ(back->UseRandomSeed, k.use) << k.version;
    EXPECT_EQ(back->AccQuantity, 0.0f);
  }
  // A stream of 301: the version chunk, a dropped word below 2.00, then the
  // settings and keys.
  for (std::uint32_t minor : {0u, 4u}) {
    B rec = OlderParts(0, 0, 1);
    // Minor 0 stands for version 1.99, with the extra word, and minor 4 for 2.04, without it.
    // Neither record has the seed, multiplier and flag at its end, and both must load.
    rec.U32(minor == 0 ? 1 : 2).U32(minor == 0 ? 99 : minor);
    if (minor == 0) rec.U32(5);
    rec.Append(fixed).Append(keys);
    CPointer<CParticleAtomControl> legacy;
    ASSERT_EQ(control_test::LoadOlderRecord(rec, legacy), QV_OK) << minor;
    // DirRandomness is the last of the fixed settings, so reading 4 here shows that the settings
    // before it were read at the right offsets.
    EXPECT_EQ(legacy->DirRandomness, 4.0f);
    EXPECT_EQ(legacy->SizeKey.size(), 1u);
  }
  // A key count beyond the record fails before anything is made.
  B damaged = DataPart();
  // The count claims 268435456 sizes of 12 bytes each, about 3 GB, with no data behind it. It has
  // to be checked against the bytes left before a list is sized from it.
  damaged.Append(fixed).U32(0x10000000u);
  CStream s;
  EXPECT_EQ(LoadRecord<CParticleAtomControl>(s, CParticleAtomControl::Rtti(), 204, damaged), nullptr);
}

TEST(ParticleAtomControl, CopyCloneAndDescription) {
  CPointer<CParticleAtomControl> a(new CParticleAtomControl);
  a->Gravity = 4.0f;
  a->AccQuantity = 0.25f;
  a->LastCtrlTime = 40;
  a->PosRateKey = {0.5f};
  CPointer<CParticleAtomControl> b(new CParticleAtomControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(a->CopyTo(b.Get(), displaced), QV_OK);
  EXPECT_EQ(b->Gravity, 4.0f);
  // The carried fraction is copied although it is never stored, so a copy continues the emission
  // where the source stood, while a loaded control starts from 0.
  EXPECT_EQ(b->AccQuantity, 0.25f);
  EXPECT_EQ(b->LastCtrlTime, 40);
  EXPECT_EQ(b->PosRateKey, (std::vector<float>{0.5f}));
  CPointer<CParticleControl> other(new CParticleControl);
  EXPECT_EQ(a->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  // Refused in both directions: the two classes share many settings, but neither accepts the other
  // as a target.
  EXPECT_EQ(other->CopyTo(a.Get(), displaced), QV_E_BAD_DATA);
  struct Names : IMemberVisitor {
    void BeginGroup(const WString& t) override { names.push_back(t); }
    void MemberFloat(const WString& n, float*, bool ro) override { names.push_back(n + (ro ? u"!" : u"")); }
    void MemberInt(const WString& n, std::int32_t*, bool ro) override { names.push_back(n + (ro ? u"!" : u"")); }
    void MemberBool(const WString& n, bool*, bool) override { names.push_back(n); }
    void MemberVector3(const WString& n, float*, bool) override { names.push_back(n); }
    void MemberQuaternion(const WString& n, float*, bool) override { names.push_back(n); }
    std::vector<WString> names;
  } names;
  // One size entry, so "SizeKey" is expected once before "ColorKey".
  a->SizeKey.resize(1);
  a->DescribeMembers(names);
  const std::vector<WString> expected = {
      u"CParticleAtomControl Member", u"Gravity", u"GravityDir", u"Wind", u"WindDir", u"EmitRate", u"EmitterPos",
      u"EmitterSize", u"MaxSpeed", u"MinSpeed", u"DirRandomness", u"MaxLife", u"MinLife", u"MaxAngle", u"MinAngle",
      u"StartAngle", u"AccQuantity!", u"LastCtrlTime!", u"LastIndex!", u"RandomSeed", u"SizeMultiplier",
      u"UseRandomSeed", u"Keys", u"SizeKey", u"ColorKey", u"PosRateKey"};
  // Needed before the prefix is cut out below; names after the expected ones are not compared.
  ASSERT_GE(names.names.size(), expected.size());
  EXPECT_EQ(std::vector<WString>(names.names.begin(), names.names.begin() + expected.size()), expected);
}

TEST(ParticleControls, CreatedByName) {
  Creators();
  for (const char* name : {"CParticleControl", "CParticleEmitControl", "CParticleAtomControl"}) {
    ClassCreator create = FindClassCreator(name);
    ASSERT_NE(create, nullptr) << name;
    CPointer<CBase> made;
    ASSERT_EQ(create(made), QV_OK) << name;
    // The name reported by the made object must equal the one looked up, which catches a creator
    // registered under another class's name.
    EXPECT_EQ(std::string(name), std::string(made->GetRtti().Name)) << name;
  }
}

}  // namespace
}  // namespace QV
