// The IK manager: its property and effector tables, the bone table, the
// effector and reach records, persistence over every stored version, copy,
// clone and the member table.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "IkFixtures.h"
#include "qv/character/CharacterTables.h"
#include "qv/object/MemberVisitor.h"

using namespace iktest;
using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;

namespace {

// Exercises the manager from lookup tables up to stored bytes. Table and record checks come first.
// The persistence tests then build records by hand: TelraPart supplies the leading world-object
// bytes, Body appends the manager's own fields as a given version lays them out, and LoadVersion
// feeds both through Load and then ResolveReferences, which must run in that order because bones
// are stored as ids and become pointers in the second step. Copy, clone and the member listing
// work on the 25-bone rig instead, and compare against the source manager.
TEST(IkTables, PropertyDefaultsAndSolverNumbers) {
  CPointer<CIkMan> m(new CIkMan(2));
  struct Case {
    std::uint32_t index;
    float value;
  };
  for (const Case c : {Case{64, 10}, Case{65, 180}, Case{68, 180}, Case{25, 13}, Case{26, 4.5f}, Case{59, 0},
                       Case{60, 0}, Case{53, 0.5f}, Case{58, 0.5f}, Case{38, 0.6f}, Case{79, 0.5f}, Case{165, 0.6f},
                       Case{0, 0.5f}, Case{100, 1}, Case{111, 1}, Case{112, 0}, Case{179, 0}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(m->GetProperty(c.index), c.value);
  }
  EXPECT_EQ(m->AnkleHeightCompensationMode, 1);
  EXPECT_EQ(m->AnkleProximityCompensationMode, 1);
  EXPECT_EQ(m->HipsHeightCompensationMode, 1);
  // Two tables written apart must agree on every number.
  ASSERT_EQ(HikSolverPropertyNumbers.size(), kIkManPropertyCount);
  for (std::uint32_t i = 0; i < kIkManPropertyCount; ++i)
    EXPECT_EQ(IkPropertySolverNumber(i), static_cast<std::int32_t>(HikSolverPropertyNumbers.at(i))) << i;
  // 180 is the first index past the table, whose last entry is 179, and -1 is the answer for
  // having no solver number.
  EXPECT_EQ(IkPropertySolverNumber(180), -1);
}

TEST(IkTables, EffectorsAndHumanoidIds) {
  struct Case {
    std::int32_t effector, hikId;
  };
  // Each pair is checked in both directions. The ids follow no fixed offset: effectors 18 and 19
  // give 21 and 22, but 20 jumps to 52, so a lookup cannot be replaced by arithmetic.
  for (const Case c : {Case{0, 1}, Case{3, 11}, Case{10, 20}, Case{18, 21}, Case{19, 22}, Case{20, 52},
                       Case{43, 144}}) {
    EXPECT_EQ(GetHikIdOfEffector(c.effector), c.hikId) << c.effector;
    EXPECT_EQ(GetEffectorOfHikId(c.hikId), c.effector) << c.hikId;
  }
  // Ids 8 and 53 lie inside the valid range below 172 but drive no effector, so -1 here means
  // unmapped rather than out of range.
  EXPECT_EQ(GetEffectorOfHikId(8), -1);
  EXPECT_EQ(GetEffectorOfHikId(53), -1);
  EXPECT_EQ(GetHikIdOfEffector(44), -1);
  EXPECT_EQ(GetHikIdOfEffector(-1), -1);
  // Some numbers are remapped (14 to 10, 0 to 3, 12 to 0), 25 passes through unchanged, and
  // anything outside 0 to 43, tried here with -1 and 44, gives -1.
  EXPECT_EQ(ConvertIeEffector(14), 10);
  EXPECT_EQ(ConvertIeEffector(0), 3);
  EXPECT_EQ(ConvertIeEffector(12), 0);
  EXPECT_EQ(ConvertIeEffector(25), 25);
  EXPECT_EQ(ConvertIeEffector(-1), -1);
  EXPECT_EQ(ConvertIeEffector(44), -1);
  EXPECT_TRUE(IsValidHikId(171));
  EXPECT_FALSE(IsValidHikId(172));
  // The argument is unsigned, so -1 arrives as 4294967295 and has to be refused at the upper end
  // of the range.
  EXPECT_FALSE(IsValidHikId(static_cast<std::uint32_t>(-1)));
  EXPECT_TRUE(IsValidEffectorId(43));
  EXPECT_FALSE(IsValidEffectorId(44));
  ASSERT_EQ(GetHikEffectorNames().size(), 44u);
  EXPECT_EQ(GetHikEffectorNames()[3], u"LeftWrist");
  EXPECT_EQ(GetHikEffectorNames()[43], u"RightFootExtraFinger");
}

TEST(IkMan, BoneTableRefusesUnequalOrEmptyInput) {
  Rig rig;
  CNode extra;
  const auto before = rig.Man->GetHikIds();
  // Three nodes and three ids meet only two T-poses below. The extra node is not part of the rig,
  // so a partly applied call would also show in the table.
  std::vector<CNode*> three = {rig.Nodes.Bones[0], rig.Nodes.Bones[1], &extra};
  std::vector<std::int32_t> ids = {1, 2, 3};
  std::vector<CMatrix4<float>> two(2);
  EXPECT_EQ(rig.Man->SetBoneInfo(three, ids, two), QV_E_INVALID_ARG);
  EXPECT_EQ(rig.Man->SetBoneInfo({}, {}, {}), QV_E_INVALID_ARG);
  // A refused call must leave the earlier table whole, since bones, ids and T-poses are read by
  // the same index.
  EXPECT_EQ(rig.Man->GetHikIds(), before);

  // Id 150 is in range but no bone of the rig carries it. The lookups then answer with neutral
  // values, null, identity and -1, so callers have to test the bone before using it.
  EXPECT_EQ(rig.Man->GetBoneByHikId(150), nullptr);
  EXPECT_EQ(rig.Man->GetTPoseByHikId(150), CMatrix4<float>::Identity());
  EXPECT_EQ(rig.Man->GetHikIdOfBone(&extra), -1);
  // The lookup goes through two tables: effector 3 stands for id 11, and id 11 leads to the bone.
  EXPECT_EQ(rig.Man->GetBoneByEffector(3), rig.Bone(11));
  EXPECT_EQ(rig.Man->GetHikTPoseTable().size(), rig.Nodes.Bones.size());
}

TEST(IkMan, TPoseScaleIsRemovedFromThreeThousandthsOn) {
  CNode a, b;
  auto scaled = [](float s) {
    CMatrix4<float> m;
    m.m[0][0] = s;
    m.m[1][1] = 1.0f;
    m.m[2][2] = 1.0f;
    m.SetTranslation({1, 2, 3});
    return m;
  };
  CPointer<CIkMan> m(new CIkMan(2));
  // The two matrices straddle the limit. A scale 0.002 away from one is kept bit for bit, while
  // 0.003 away is normalised to one; in both cases the translation has to survive.
  ASSERT_EQ(m->SetBoneInfo({&a, &b}, {1, 2}, {scaled(1.002f), scaled(1.003f)}), QV_OK);
  EXPECT_EQ(m->GetTPoses()[0], scaled(1.002f));
  EXPECT_NEAR(m->GetTPoses()[1].m[0][0], 1.0f, 1e-6f);
  EXPECT_EQ(m->GetTPoses()[1].GetTranslation(), CVector3<float>(1, 2, 3));
}

TEST(IkMan, RecordsAndTheFirstBoneOfAnEffector) {
  CNode a, b, c;
  CPointer<CIkMan> m(new CIkMan(2));
  // Two bones share id 11, at indices 1 and 2, to settle which of them effector 3 stands for.
  ASSERT_EQ(m->SetBoneInfo({&a, &b, &c}, {8, 11, 11}, std::vector<CMatrix4<float>>(3)), QV_OK);
  EXPECT_EQ(m->GetEffectorIndex().at(3), 1) << "the first bone of LeftWrist";
  EXPECT_EQ(m->GetBoneByHikId(11), &b);
  CReachData r;
  r.Pull = 0.25f;
  EXPECT_EQ(m->SetReachData(3, r), QV_OK);
  CReachData got;
  ASSERT_EQ(m->GetReachData(3, got), QV_OK);
  EXPECT_EQ(got.Pull, 0.25f);
  // The reach record is stored per bone, not per effector: writing through effector 3 lands at
  // index 1, and the second bone with id 11 keeps its default pull of 0.
  EXPECT_EQ(m->GetReachRecords()[1].Pull, 0.25f);
  EXPECT_EQ(m->GetReachRecords()[2].Pull, 0.0f);
  // Effector 4 is a valid number without a bone here. That is reported as QV_NOTHING, not as an
  // error, for reading and writing alike.
  EXPECT_EQ(m->GetReachData(4, got), QV_NOTHING);
  EXPECT_EQ(m->SetReachData(4, r), QV_NOTHING);
  EXPECT_FALSE(m->NeedToSolve) << "a reach without active weights";
  m->ResetReachData();
  EXPECT_EQ(m->GetReachRecords()[1], CReachData());

  CEffectorData e;
  // 44 is one past the last effector, so it is an invalid argument, unlike the merely unmapped
  // effector 4 above.
  EXPECT_EQ(m->SetEffectorData(44, e), QV_E_INVALID_ARG);
  EXPECT_EQ(m->GetEffectorData(44, e), QV_E_INVALID_ARG);
  // Storing a record asks for a solve only when it carries weight. With ActiveT at 0 the flag
  // stays clear; raising ActiveR to 0.5 below sets it.
  e.ActiveT = 0.0f;
  ASSERT_EQ(m->SetEffectorData(3, e), QV_OK);
  EXPECT_FALSE(m->NeedToSolve);
  e.ActiveR = 0.5f;
  ASSERT_EQ(m->SetEffectorData(3, e), QV_OK);
  EXPECT_TRUE(m->NeedToSolve);
}

TEST(IkRecords, AccumulateAndLerp) {
  CEffectorData layer;
  layer.T = {2, 0, 0};
  layer.ActiveT = 0.7f;
  layer.Pull = 0.2f;
  CEffectorData sum;
  // The weight scales the position but not the activity or the pull. T.x becomes 2 * 0.5 + 2 * 0.1
  // = 1.2, Pull adds up in full to 0.2 + 0.2 = 0.4, and ActiveT would reach 1.4 but is capped at
  // 1.
  AccumulateEffectorData(sum, 0.5f, layer);
  AccumulateEffectorData(sum, 0.1f, layer);
  EXPECT_EQ(sum.ActiveT, 1.0f);
  EXPECT_NEAR(sum.Pull, 0.4f, 1e-6f);
  EXPECT_NEAR(sum.T.x, 1.2f, 1e-6f);

  CEffectorData a, b;
  a.T = {0, 0, 0};
  b.T = {4, 2, 0};
  b.R = CQuaternion<float>(0, 0, 1, 0);
  b.ActiveT = 1, b.ActiveR = 0.5f, b.Pull = 0.25f, b.Resist = 1;
  EXPECT_EQ(LerpEffectorData(0, a, b), a);
  const CEffectorData end = LerpEffectorData(1, a, b);
  EXPECT_EQ(end.T, b.T);
  EXPECT_EQ(end.ActiveR, 0.5f);
  EXPECT_EQ(end.Resist, 1.0f);
  // A quaternion and its negation are the same rotation, so only the size of z is compared and
  // either sign passes.
  EXPECT_NEAR(std::fabs(end.R.z), 1.0f, 1e-6f);
}

// ---- persistence

// The bytes of the world-object part of a fresh manager.
Bytes TelraPart() {
  CPointer<CIkMan> blank(new CIkMan(2));
  ByteStream out;
  EXPECT_EQ(blank->Save(out, nullptr), QV_OK);
  // Cuts both ends off a saved blank manager. The first 12 bytes precede the world-object part. At
  // the tail, an empty manager writes three zero counts (12 bytes) and 741 fixed bytes: 180
  // properties of 4 bytes, 2 joint switches, 3 modes of 4, 2 contact switches, 1 extra switch and
  // a 4-byte value.
  return Bytes(out.Data.begin() + 12, out.Data.end() - (12 + 741));
}

// The stored body of a manager with two bones (hips and left wrist), the
// properties 0..count-1 set to 100 + index.
Bytes Body(std::uint64_t hips, std::uint64_t wrist, std::uint32_t count, std::int32_t v) {
  B b;
  b.u32(2).u64(hips).u64(wrist).u32(2).i32(1).i32(11).u32(2);
  for (int m = 0; m < 2; ++m) {
    // The x translation is the bone's index, 0 or 1, so swapped or shifted matrices can be told
    // apart after loading.
    CMatrix4<float> t;
    t.SetTranslation({float(m), 2, 3});
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) b.f32(t.m[r][c]);
  }
  // No count is written before the properties, so the reader has to know from the class version
  // how many follow; a wrong number shifts every later field.
  for (std::uint32_t i = 0; i < count; ++i) b.f32(100.0f + i);
  // Version 208 alone has four more bytes here. The conspicuous filler would spoil the switches
  // behind it if the reader did not step over it.
  if (v == 208) b.u32(0xDEADBEEF);
  b.u8(1).u8(0);
  // Later fields are only ever appended: the three modes from 210, the two contact switches from
  // 212, the extra switch and value from 213.
  if (v >= 210) b.i32(2).i32(3).i32(4);
  if (v >= 212) b.u8(1).u8(1);
  if (v >= 213) b.u8(0).f32(12.5f);
  return b.d;
}

Result LoadVersion(CIkMan& m, const Bytes& body, std::int32_t v, std::map<std::uint64_t, CBase*> objects) {
  Bytes record = TelraPart();
  record.insert(record.end(), body.begin(), body.end());
  ByteStream in(record);
  in.ClassVersions[&rtti::CIkMan] = v;
  in.Objects = std::move(objects);
  CLoadContext link;
  QV_TRY(m.Load(in, link, nullptr));
  // Using up the record exactly shows that the block length for this version was right. A failed
  // load has returned above, so this is checked after success only.
  EXPECT_EQ(in.BytesLeft(), 0u) << v;
  return m.ResolveReferences(in, link);
}

TEST(IkMan, OlderVersionsReadTheirPropertyBlocks) {
  CNode hips, wrist;
  struct Case {
    std::int32_t v;
    std::uint32_t stored;
  };
  // Each version is paired with the number of properties it stores; 211 is the first to store all
  // 180.
  for (const Case c : {Case{206, 37}, Case{208, 45}, Case{209, 45}, Case{210, 50}, Case{211, 180}, Case{212, 180},
                       Case{213, 180}}) {
    SCOPED_TRACE(c.v);
    CPointer<CIkMan> m(new CIkMan(2));
    ASSERT_EQ(LoadVersion(*m, Body(hips.GetNorqID(), wrist.GetNorqID(), c.stored, c.v), c.v,
                          {{hips.GetNorqID(), &hips}, {wrist.GetNorqID(), &wrist}}),
              QV_OK);
    EXPECT_EQ(m->GetBones(), (std::vector<CNode*>{&hips, &wrist}));
    EXPECT_EQ(m->GetHikIds(), (std::vector<std::int32_t>{1, 11}));
    EXPECT_EQ(m->GetTPoses()[1].GetTranslation(), CVector3<float>(1, 2, 3));
    // The last stored property and the first one not stored pin the block's end. For version 206
    // with 37 values, index 36 reads 136 and index 37 keeps its default.
    EXPECT_EQ(m->GetProperty(c.stored - 1), 100.0f + (c.stored - 1));
    if (c.stored < 180) {
      EXPECT_EQ(m->GetProperty(c.stored), IkPropertyDefault(c.stored));
    }
    EXPECT_TRUE(m->InverseJointElbow);
    EXPECT_FALSE(m->InverseJointKnee);
    // Fields newer than the record keep the constructor's values: modes of 1, contact off, the
    // extra switch on and its value 80.
    EXPECT_EQ(m->AnkleHeightCompensationMode, c.v >= 210 ? 2 : 1);
    EXPECT_EQ(m->HipsHeightCompensationMode, c.v >= 210 ? 4 : 1);
    EXPECT_EQ(m->EnableFootContact, c.v >= 212);
    EXPECT_EQ(m->ExtraSwitch, c.v < 213);
    EXPECT_EQ(m->ExtraValue, c.v >= 213 ? 12.5f : 80.0f);
    // The effector index is not part of the record, so loading has to rebuild it; ids 1 and 11
    // give effectors 0 and 3, hence two entries.
    EXPECT_EQ(m->GetEffectorIndex().size(), 2u);
  }
}

TEST(IkMan, LoadRefusesTablesThatDisagree) {
  CNode hips, wrist;
  const std::map<std::uint64_t, CBase*> objects{{hips.GetNorqID(), &hips}, {wrist.GetNorqID(), &wrist}};
  Bytes good = Body(hips.GetNorqID(), wrist.GetNorqID(), 180, 213);
  struct Case {
    const char* what;
    std::size_t at;   // byte to patch
    std::uint32_t value;
  };
  // bone count at 0, the id count at 20, the second id at 28, the T-pose count at 32.
  for (const Case c : {Case{"three bones", 0, 3}, Case{"one id", 20, 1}, Case{"id 172", 28, 172},
                       Case{"id -1", 28, 0xFFFFFFFFu}, Case{"one T-pose", 32, 1}}) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    std::memcpy(bad.data() + c.at, &c.value, 4);
    CPointer<CIkMan> m(new CIkMan(2));
    Bytes record = TelraPart();
    record.insert(record.end(), bad.begin(), bad.end());
    // The stream knows no objects and references are never resolved, so the refusal has to come
    // from Load itself.
    ByteStream in(record);
    CLoadContext link;
    const Result r = m->Load(in, link, nullptr);
    EXPECT_TRUE(Failed(r)) << std::hex << r;
  }
  // A cut record fails at the short read.
  Bytes cut(good.begin(), good.end() - 3);
  // Dropping three bytes leaves one byte of the final four-byte float, the very last field of
  // version 213.
  CPointer<CIkMan> m(new CIkMan(2));
  EXPECT_TRUE(Failed(LoadVersion(*m, cut, 213, objects)));
}

TEST(IkMan, SaveAndLoadKeepStoredState) {
  Rig rig;
  CIkMan& m = *rig.Man;
  // Every property gets its own value, exact in a float, so a shifted or swapped entry shows in
  // the comparison.
  for (std::uint32_t i = 0; i < kIkManPropertyCount; ++i) m.Properties[i] = 0.5f * i;
  m.InverseJointKnee = true;
  m.AnkleProximityCompensationMode = 3;
  m.EnableHandContact = true;
  m.ExtraSwitch = false;
  m.ExtraValue = 7.0f;
  CEffectorData e;
  e.ActiveT = 1.0f;
  m.SetEffectorData(3, e);
  ByteStream out;
  ASSERT_EQ(m.Save(out, nullptr), QV_OK);
  EXPECT_EQ(m.GetDiskSize(), out.Data.size());
  // The sum follows the record: 12 leading bytes, the world-object part, then for 25 bones a count
  // with 8-byte node ids, a count with 4-byte humanoid ids and a count with 64-byte matrices, and
  // last the fixed 741 bytes.
  EXPECT_EQ(out.Data.size(), 12 + TelraPart().size() + 4 + 8 * 25 + 4 + 4 * 25 + 4 + 64 * 25 + 741);

  std::map<std::uint64_t, CBase*> objects;
  for (CNode* bone : rig.Nodes.Bones) objects[bone->GetNorqID()] = bone;
  ByteStream in(Bytes(out.Data.begin() + 12, out.Data.end()));
  in.Objects = objects;
  CLoadContext link;
  CPointer<CIkMan> loaded(new CIkMan(2));
  ASSERT_EQ(loaded->Load(in, link, nullptr), QV_OK);
  ASSERT_EQ(loaded->ResolveReferences(in, link), QV_OK);
  EXPECT_EQ(loaded->GetBones(), m.GetBones());
  EXPECT_EQ(loaded->GetTPoses(), m.GetTPoses());
  EXPECT_EQ(loaded->Properties, m.Properties);
  EXPECT_TRUE(loaded->InverseJointKnee);
  EXPECT_EQ(loaded->AnkleProximityCompensationMode, 3);
  EXPECT_TRUE(loaded->EnableHandContact);
  EXPECT_FALSE(loaded->ExtraSwitch);
  EXPECT_EQ(loaded->ExtraValue, 7.0f);
  CEffectorData back;
  loaded->GetEffectorData(3, back);
  EXPECT_EQ(back, CEffectorData()) << "effector records are not saved";
  ByteStream again;
  ASSERT_EQ(loaded->Save(again, nullptr), QV_OK);
  // The loaded manager is another object with its own id, so 20 bytes are passed over: the leading
  // 12 and the 8-byte id.
  EXPECT_EQ(Bytes(again.Data.begin() + 20, again.Data.end()), Bytes(out.Data.begin() + 20, out.Data.end()))
      << "the same bytes after the object's own id";
}

TEST(IkMan, CopyAndCloneTakeTheTableAndSettings) {
  Cores cores;
  Rig rig;
  CIkMan& m = *rig.Man;
  m.AnkleHeightCompensationMode = 2;
  m.AnkleProximityCompensationMode = 3;
  m.Properties[30] = 4.0f;
  m.EnableFootContact = true;
  // The source needs a solver character first; the copy and the clone are then expected to have
  // one as well.
  ASSERT_EQ(m.CreateSolverCharacter(), QV_OK);

  CPointer<CIkMan> target(new CIkMan(2));
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(m.CopyTo(target.Get(), replaced), QV_OK);
  EXPECT_EQ(target->AnkleHeightCompensationMode, 2);
  EXPECT_EQ(target->AnkleProximityCompensationMode, 3);
  EXPECT_EQ(target->GetProperty(30), 4.0f);
  EXPECT_FALSE(target->EnableFootContact) << "contact switches stay";
  EXPECT_EQ(target->GetBones(), m.GetBones());
  EXPECT_TRUE(target->HasSolverCharacter());

  // Changed by hand after the solver character was made, so the clone shows this value only if it
  // copies the positions instead of working them out again.
  m.EffectorTPosePositions[5] = {9, 9, 9};
  CPointer<CBase> cloned;
  ASSERT_EQ(m.Clone(cloned), QV_OK);
  auto* clone = ObjectCast<CIkMan>(cloned.Get());
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(clone->HasSolverCharacter());
  // Here cloning differs from CopyTo, which left the contact switches of its target alone.
  EXPECT_TRUE(clone->EnableFootContact);
  EXPECT_EQ(clone->EffectorTPosePositions[5], CVector3<float>(9, 9, 9));
  EXPECT_EQ(clone->GetEffectorIndex(), m.GetEffectorIndex());
}

// Collects the member names in visiting order.
struct Names : IMemberVisitor {
  std::vector<WString> Seen;
  std::vector<WString> Texts;
  void BeginGroup(const WString& t) override { Seen.push_back(t); }
  void BeginList(const WString& t, std::int32_t) override { Seen.push_back(t); }
  void MemberBool(const WString& n, bool*, bool) override { Seen.push_back(n); }
  void MemberInt(const WString& n, std::int32_t*, bool) override { Seen.push_back(n); }
  void MemberFloat(const WString& n, float*, bool) override { Seen.push_back(n); }
  void MemberEnum(const WString& n, std::int32_t*, const WString*, std::int32_t, bool) override { Seen.push_back(n); }
  void MemberObject(const WString& n, CBase*) override { Seen.push_back(n); }
  void MemberText(const WString& n, const WString& t) override {
    Seen.push_back(n);
    // The shown text is kept as well as the name, because bones without an effector can be told
    // only by their text.
    Texts.push_back(t);
  }
  std::size_t Count(const WString& n) const { return std::count(Seen.begin(), Seen.end(), n); }
};

TEST(IkMan, MemberTable) {
  Rig rig;
  Names names;
  rig.Man->DescribeMembers(names);
  ASSERT_FALSE(names.Seen.empty());
  EXPECT_EQ(names.Seen[0], u"CIkMan Member");
  EXPECT_EQ(names.Count(u"HikID"), 25u);
  EXPECT_EQ(names.Count(u"HIKEffectorId"), 25u);
  // The 25 bones less the five without an effector leave 20.
  EXPECT_EQ(names.Count(u"ReachData"), 20u) << "one per mapped effector";
  EXPECT_EQ(names.Count(u"PT_PullIterationCount"), 1u);
  EXPECT_EQ(names.Count(u"PT_ChestTOffsetZ"), 1u);
  // The motion root, Spine, Spine2 and both collars drive no effector.
  EXPECT_EQ(std::count(names.Texts.begin(), names.Texts.end(), u"Invalid"), 5);
  EXPECT_EQ(std::count(names.Texts.begin(), names.Texts.end(), u"NULL"), 20);
}

}  // namespace
