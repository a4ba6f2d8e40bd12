// The blink morph control: eyelid pairs snapped by the updater it posts,
// the checks of its pair lists, and its stored record of every version.
#include <gtest/gtest.h>

#include "ControlTestSupport.h"
#include "qv/control/Keys.h"
#include "qv/scene/TriMesh.h"
#include "qv/uniqueid/UniqueId.h"
#include "qv/vector2d/BlinkMorphControl.h"

namespace {

using namespace QV;
using control_test::B;
using V3 = CVector3<float>;

// A synthetic eye of 8 lid pairs: upper vertex 2i at height `open`, lower
// vertex 2i + 1 at 0; the lids close along -y.
struct Eye {
  CPointer<CTriMesh> mesh{new CTriMesh};
  CPointer<CBlinkMorphControl> blink{new CBlinkMorphControl};
  static constexpr int kPairs = 8;
  explicit Eye(float open = 1.0f) {
    EXPECT_EQ(mesh->AllocateWorldXYZ(2 * kPairs), QV_OK);
    for (int i = 0; i < kPairs; ++i) {
      mesh->WorldXYZ[2 * i] = V3(float(i), open, 0.0f);
      // The lower row sits at z 0.1 and the upper one at 0, so an upper vertex equals its partner
      // only if the whole position was copied, not just the height.
      mesh->WorldXYZ[2 * i + 1] = V3(float(i), 0.0f, 0.1f);
      blink->UpGroupVertexIndexs.push_back(2 * i);
      blink->DownGroupVertexIndexs.push_back(2 * i + 1);
    }
    EXPECT_EQ(blink->SetMorphQuantity(kPairs), QV_OK);
    // Lets UpdateData apply the posted snap within the call, so the tests can read the vertices
    // straight after it.
    mesh->ImmediateUpdateFlag = true;
    EXPECT_EQ(mesh->AddControl(blink.Get()), QV_OK);
  }
  V3 Up(int i) const { return mesh->WorldXYZ[2 * i]; }
  V3 Down(int i) const { return mesh->WorldXYZ[2 * i + 1]; }
};

// SnapEyelids follows two rules. If the eye counts as shut, by weight 1 or by a nearly closed pair
// 6, the upper vertices all drop onto their partners; otherwise only those that crossed their
// partner do.
TEST(BlinkMorphControl, SnapsCrossedLidsAndAllOfThemWhenShut) {
  // Open lids: only an upper vertex that passed its partner moves.
  Eye eye;
  eye.mesh->WorldXYZ[2 * 3] = V3(3.0f, -0.5f, 0.0f);
  // The vertex at y = -0.5 is below its partner at 0 and lands on (3, 0, 0.1); pair 2, at height
  // 1, stays.
  ASSERT_TRUE(eye.blink->SnapEyelids(eye.mesh->WorldXYZ, 0.5f));
  EXPECT_EQ(eye.Up(3), eye.Down(3));
  EXPECT_EQ(eye.Up(2), V3(2.0f, 1.0f, 0.0f));
  // The reference pair itself is never moved by the crossing rule.
  eye.mesh->WorldXYZ[2 * 6] = V3(6.0f, 0.2f, 0.0f);
  // The squared gap of pair 6 is 0.2 * 0.2 + 0.1 * 0.1 = 0.05, well above 0.001. The eye therefore
  // counts as open, and pair 5 moves by the crossing rule.
  eye.mesh->WorldXYZ[2 * 5] = V3(5.0f, -1.0f, 0.0f);
  ASSERT_TRUE(eye.blink->SnapEyelids(eye.mesh->WorldXYZ, 0.0f));
  EXPECT_EQ(eye.Up(6), V3(6.0f, 0.2f, 0.0f));
  EXPECT_EQ(eye.Up(5), eye.Down(5));

  // Weight 1 closes the eye: every upper vertex takes its partner's place.
  Eye closing;
  ASSERT_TRUE(closing.blink->SnapEyelids(closing.mesh->WorldXYZ, 1.0f));
  for (int i = 0; i < Eye::kPairs; ++i) EXPECT_EQ(closing.Up(i), closing.Down(i)) << i;

  // A reference pair closer than the square root of 0.001 shuts them all,
  // whatever the weight.
  Eye nearlyShut;
  // With z equal to the partner's, the gap is the height alone: 0.01 squared is 0.0001, below
  // 0.001, while the 0.04 used next gives 0.0016 and stays open. Weight 0 in both calls leaves the
  // gap as the only cause.
  nearlyShut.mesh->WorldXYZ[2 * 6] = V3(6.0f, 0.01f, 0.1f);
  ASSERT_TRUE(nearlyShut.blink->SnapEyelids(nearlyShut.mesh->WorldXYZ, 0.0f));
  EXPECT_EQ(nearlyShut.Up(0), nearlyShut.Down(0));
  Eye justOpen;
  justOpen.mesh->WorldXYZ[2 * 6] = V3(6.0f, 0.04f, 0.1f);
  ASSERT_TRUE(justOpen.blink->SnapEyelids(justOpen.mesh->WorldXYZ, 0.0f));
  EXPECT_NE(justOpen.Up(0), justOpen.Down(0));
}

TEST(BlinkMorphControl, PostsOnlyWhatFitsTheMesh) {
  {
    // Keys: the updater runs at once and moves crossed vertices only.
    Eye eye;
    // At 300, halfway between the keys, the linear weight is 0.5. The shut rule stays out, and
    // only vertex 0, put below its partner, may move.
    eye.blink->WeightTime = {0, 600};
    eye.blink->WeightData = {0.0f, 1.0f};
    eye.blink->TransitionType = {TT_LINEAR, TT_LINEAR};
    eye.mesh->WorldXYZ[0] = V3(0.0f, -2.0f, 0.0f);
    // Cleared so that the check after UpdateData can see the snap raise it.
    eye.mesh->ReCalculateNormal = false;
    ASSERT_EQ(eye.blink->UpdateData(300), QV_OK);
    EXPECT_EQ(eye.Up(0), eye.Down(0));
    EXPECT_NE(eye.Up(1), eye.Down(1));
    EXPECT_TRUE(eye.mesh->ReCalculateNormal);
    EXPECT_TRUE(eye.mesh->IsWorldXYZUpdated());
    EXPECT_EQ(eye.blink->GetLastKeyTime(), 600);
  }
  struct Case {
    const char* what;
    void (*setup)(Eye&);
    Result answer;
  };
  const Case cases[] = {
      {"no keys", [](Eye& e) { e.blink->WeightTime.clear(); }, QV_OK},
      {"hidden", [](Eye& e) { e.mesh->IsHide = true; }, QV_NOTHING},
      {"soft body", [](Eye& e) { e.mesh->SoftBodyFlag = true; }, QV_NOTHING},
      {"inactive control", [](Eye& e) { e.blink->Active = false; }, QV_NOTHING},
      {"fewer than seven pairs", [](Eye& e) {
         // Both lists and the count shrink together, so they still agree and only the size is
         // wrong: six pairs leave no pair 6 to measure the lid gap on.
         e.blink->UpGroupVertexIndexs.resize(6);
         e.blink->DownGroupVertexIndexs.resize(6);
         e.blink->SetMorphQuantity(6);
       }, QV_E_BAD_DATA},
      {"fewer indices than pairs", [](Eye& e) { e.blink->SetMorphQuantity(9); }, QV_E_BAD_DATA},
      {"an index past the vertices", [](Eye& e) { e.blink->DownGroupVertexIndexs[2] = 16; }, QV_E_BAD_DATA},
      {"a negative index", [](Eye& e) { e.blink->UpGroupVertexIndexs[6] = -1; }, QV_E_BAD_DATA},
  };
  // Each setup runs after the keys and the shut pair are in place, so it upsets one thing in an
  // eye that would otherwise snap. A count of 9 outruns the lists of 8, and the indices 16 and -1
  // lie outside the 16 vertices.
  for (const Case& c : cases) {
    Eye eye;
    eye.blink->WeightTime = {0};
    eye.blink->TransitionType = {TT_LINEAR};
    eye.mesh->WorldXYZ[2 * 6] = V3(6.0f, 0.0f, 0.1f);  // shut: every pair would move
    c.setup(eye);
    EXPECT_EQ(eye.blink->UpdateData(0), c.answer) << c.what;
    EXPECT_NE(eye.Up(0), eye.Down(0)) << c.what << ": nothing moved";
  }
  CPointer<CBlinkMorphControl> unbound(new CBlinkMorphControl);
  // The key rules out the no-keys case, which answers QV_OK; what is lacking here is the mesh.
  unbound->WeightTime = {0};
  EXPECT_EQ(unbound->EvaluateData(0), QV_E_INVALID_ARG);
}

TEST(BlinkMorphControl, RecordsOfEveryVersion) {
  // The current layout: the offsets, then the five lists.
  B own;
  // Two offsets of three floats follow their count; the lists are then times, weights, upper
  // indices, lower indices and transition types. This part is kept apart from the base parts
  // because its size is needed again for the empty control.
  own.U32(2).Floats({1, 2, 3, 4, 5, 6});
  own.Append(control_test::Ints({0, 600}));
  own.Append(control_test::Floats({0.0f, 1.0f}));
  own.Append(control_test::Ints({0, 2}));
  own.Append(control_test::Ints({1, 3}));
  own.Append(control_test::Ints({TT_LINEAR, TT_NONE}));
  B current = control_test::CurrentDataControlParts();
  current.Append(own);
  CPointer<CBlinkMorphControl> c;
  ASSERT_EQ(control_test::LoadRecord(306, current, c), QV_OK);
  ASSERT_EQ(c->GetMorphQuantity(), 2u);
  EXPECT_EQ(c->MorphOffset[1], V3(4, 5, 6));
  EXPECT_EQ(c->WeightTime, (std::vector<QVTime>{0, 600}));
  EXPECT_EQ(c->DownGroupVertexIndexs, (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(c->TransitionType, (std::vector<std::int32_t>{TT_LINEAR, TT_NONE}));
  // The saved bytes are compared one by one, so the id counter and the name are set to give fresh
  // the same base part as the expected record.
  ResetUniqueIDs(41);
  CPointer<CBlinkMorphControl> fresh(new CBlinkMorphControl);
  fresh->SetName(u"F");
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(fresh.Get(), displaced), QV_OK);
  EXPECT_EQ(control_test::SavedBody(*fresh), current.v);

  // No pairs: no offset bytes, and none come back.
  CPointer<CBlinkMorphControl> empty(new CBlinkMorphControl);
  empty->SetName(u"F");
  // In place of the two-pair part come 4 bytes for the pair count and 4 for the count of each of
  // the five lists, 24 in total.
  EXPECT_EQ(control_test::SavedBody(*empty).size(), current.v.size() - own.v.size() + 4 + 5 * 4);

  // Class versions: before 1.0 float times, up to 1.0 milliseconds; 1.1
  // ticks; newer is refused.
  struct Version {
    std::uint32_t minor;
    bool floats;
    QVTime second;
  };
  for (const Version& v : {Version{0, false, 6000}, Version{1, false, 1000}}) {
    B older = control_test::OlderDataControlParts();
    // The 0 after the version is the pair count, so no offsets follow. A stored 1000 becomes 6000
    // in version 1.0, at 6 ticks a millisecond, and stays 1000 in 1.1.
    older.U32(1).U32(v.minor).U32(0);
    older.Append(control_test::Ints({0, 1000}));
    older.U32(0).U32(0).U32(0).U32(0);
    ASSERT_EQ(control_test::LoadOlderRecord(older, c), QV_OK) << v.minor;
    EXPECT_EQ(c->WeightTime[1], v.second) << v.minor;
  }
  B floats = control_test::OlderDataControlParts();
  // In version 0.9 the 999.6 is rounded to 1000 milliseconds before it is multiplied by 6; cutting
  // it to 999 would give 5994.
  floats.U32(0).U32(9).U32(0).Append(control_test::Floats({999.6f})).U32(0).U32(0).U32(0).U32(0);
  ASSERT_EQ(control_test::LoadOlderRecord(floats, c), QV_OK);
  EXPECT_EQ(c->WeightTime, std::vector<QVTime>{6000});
  B newer = control_test::OlderDataControlParts();
  newer.U32(1).U32(2);
  EXPECT_EQ(control_test::LoadOlderRecord(newer, c), QV_E_TOO_NEW);
  B huge = control_test::CurrentDataControlParts();
  // This many offsets of 12 bytes would need 3 GiB, yet nothing follows the count.
  huge.U32(0x10000000);
  EXPECT_EQ(control_test::LoadRecord(306, huge, c), QV_E_BAD_DATA);

  // Copies and clones take everything; another class is refused.
  CPointer<CBase> clone;
  // The source is fresh because c has been loaded over since; fresh still holds the two pairs of
  // the first record.
  ASSERT_EQ(fresh->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CBlinkMorphControl>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->UpGroupVertexIndexs, fresh->UpGroupVertexIndexs);
  EXPECT_EQ(copy->GetMorphQuantity(), 2u);
  CPointer<CTriMesh> mesh(new CTriMesh);
  EXPECT_EQ(fresh->CopyTo(mesh.Get(), displaced), QV_E_BAD_DATA);

  // The member table: the pairs' figures, then one entry per key.
  struct Recorder : IMemberVisitor {
    std::vector<WString> names;
    void BeginGroup(const WString& title) override { names.push_back(u"[" + title + u"]"); }
    void BeginList(const WString& title, std::int32_t) override { names.push_back(u"<" + title + u">"); }
    void MemberUInt(const WString& name, std::uint32_t*, bool) override { names.push_back(name); }
    void MemberInt(const WString& name, std::int32_t*, bool) override { names.push_back(name); }
    void MemberFloat(const WString& name, float*, bool) override { names.push_back(name); }
    void MemberEnum(const WString& name, std::int32_t*, const WString*, std::int32_t, bool) override {
      names.push_back(name + u"=enum");
    }
    void MemberText(const WString& name, const WString& text) override { names.push_back(name + u"=" + text); }
  };
  Recorder r;
  fresh->DescribeMembers(r);
  // The range below takes begin() + 15, which is valid only if that many names exist.
  ASSERT_GE(r.names.size(), 15u);
  EXPECT_EQ(std::vector<WString>(r.names.begin(), r.names.begin() + 15),
            (std::vector<WString>{u"[CBlinkMorphControl Members]", u"Morph Quantity", u"Last Index",
                                  u"<Morph Offset>", u"[Runtime Data]", u"Weight Time", u"Weight Data",
                                  u"Transition Type=enum", u"UpGroupVertexIndexs", u"DownGroupVertexIndexs",
                                  u"Weight Time", u"Weight Data", u"Transition Type=TT_NONE",
                                  u"UpGroupVertexIndexs", u"DownGroupVertexIndexs"}));
}

}  // namespace
