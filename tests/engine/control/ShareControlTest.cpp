// The share control: weighted sharing of reference transforms with the
// twist taken about one axis, offsets, copies and references, and the
// current and older record layouts.
#include <gtest/gtest.h>

#include <cmath>

#include "../scene/SceneFixtures.h"
#include "ControlTestSupport.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/ShareControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using control_test::B;
using control_test::MemStream;

namespace {

constexpr float kDeg = 3.14159265f / 180.0f;

CQuaternion<float> About(float x, float y, float z, float degrees) {
  return CQuaternion<float>::MakeFromAxisAngle(CVector3<float>(x, y, z), degrees * kDeg);
}

void ExpectQuat(const CQuaternion<float>& q, float x, float y, float z, float w) {
  // q and -q are the same rotation.
  const float s = q.w < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(s * q.x, x, 1e-5f);
  EXPECT_NEAR(s * q.y, y, 1e-5f);
  EXPECT_NEAR(s * q.z, z, 1e-5f);
  EXPECT_NEAR(s * q.w, w, 1e-5f);
}

struct Rig {
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CNode> forearm = scene_test::MakeNode(u"Forearm");
  CPointer<CNode> roll = scene_test::MakeNode(u"ForearmRoll");
  CPointer<CShareControl> c{new CShareControl};
  Rig() {
    root->AttachChild(forearm.Get());
    root->AttachChild(roll.Get());
    roll->AddControl(c.Get());
  }
  CShareReference& Ref(std::size_t i) {
    if (c->GetReferences().size() <= i) c->ResizeReferences(i + 1);
    return const_cast<CShareReference&>(c->GetReferences()[i]);
  }
};

TEST(ShareControl, RollBoneTakesHalfTheTwistAndTheWholeSwing) {
  // The forearm turns 60 degrees about its bone axis X, then swings 30
  // degrees about Z: q = qZ(30) * qX(60), so ToEuler (order X-Y-Z) of its
  // matrix gives x = 60 and z = 30. The twist C is qX(60) and the swing
  // E * conj(C) is qZ(30). With RY 0.5 and RXZ 1.0 the roll bone turns by
  // G * W = qZ(30) * qX(30). With s = sin 15, c = cos 15:
  //   x = c s = 0.25, y = s s = 0.0669873, z = s c = 0.25, w = c c = 0.9330127.
  Rig r;
  r.forearm->Local.Rotate = About(0, 0, 1, 30) * About(1, 0, 0, 60);
  CShareReference& ref = r.Ref(0);
  ref.Reference = r.forearm.Get();
  ref.AxisType = SHARE_AXIS_X;
  ref.RYActive = true;
  ref.RYWeight = 0.5f;
  ref.RXZActive = true;
  ref.RXZWeight = 1.0f;
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  ExpectQuat(r.c->Local.Rotate, 0.25f, 0.0669873f, 0.25f, 0.9330127f);

  // Twist only: qX(30) = (sin 15, 0, 0, cos 15).
  ref.RXZWeight = 0.0f;
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  ExpectQuat(r.c->Local.Rotate, 0.2588190f, 0, 0, 0.9659258f);

  // Measured by aligning axes (RotateMode 2) on a pure twist of 60: the X
  // axis stays put (first alignment is the identity), Y goes to
  // (0, cos 60, sin 60), 60 degrees from Y about +X, so C = qX(60).
  r.forearm->Local.Rotate = About(1, 0, 0, 60);
  r.c->RotateMode = 2;
  ref.RYWeight = 1.0f;
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  ExpectQuat(r.c->Local.Rotate, 0.5f, 0, 0, 0.8660254f);
  // A twist the other way is found about -X.
  r.forearm->Local.Rotate = About(1, 0, 0, -60);
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  ExpectQuat(r.c->Local.Rotate, -0.5f, 0, 0, 0.8660254f);

  // Offset mode: the forearm rests at D = qZ(90) and turns to D * qX(60),
  // so relative to its rest it twists by qX(60); half of it, qX(30), goes
  // on top of the roll bone's own rest qY(90): qY(90) * qX(30) =
  // (c45 s15, s45 c15, -s45 s15, c45 c15) = (0.1830127, 0.6830127,
  // -0.1830127, 0.6830127).
  r.forearm->Basis.Rotate = About(0, 0, 1, 90);
  r.forearm->Local.Rotate = About(0, 0, 1, 90) * About(1, 0, 0, 60);
  r.roll->Basis.Rotate = About(0, 1, 0, 90);
  r.c->RotateMode = 1;
  ref.RYWeight = 0.5f;
  ref.RXZWeight = 1.0f;
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  ExpectQuat(r.c->Local.Rotate, 0.1830127f, 0.6830127f, -0.1830127f, 0.6830127f);
}

TEST(ShareControl, ChannelsAndOffsets) {
  Rig r;
  r.roll->Basis.Translate = CVector3<float>(7, 8, 9);
  r.roll->Basis.Rotate = About(0, 1, 0, 20);
  // No references: the object's Basis, then the offsets.
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  EXPECT_EQ(r.c->Local.Translate.y, 8.0f);
  r.c->TOffset = CVector3<float>(0, 1, 0);
  r.c->SOffset = CVector3<float>(2, 1, 1);
  r.c->ROffset = CVector3<float>(0, 0, 90 * kDeg);
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  EXPECT_NEAR(r.c->Local.Translate.y, 9.0f, 1e-6f);
  EXPECT_NEAR(r.c->Local.Scale.x, 2.0f, 1e-6f);
  const CQuaternion<float> expected = About(0, 1, 0, 20) * About(0, 0, 1, 90);
  ExpectQuat(r.c->Local.Rotate, expected.x, expected.y, expected.z, expected.w);
  EXPECT_NEAR(r.c->WorldMatrix(3, 1), 9.0f, 1e-5f);
  r.c->TOffset = r.c->ROffset = CVector3<float>(0, 0, 0);
  r.c->SOffset = CVector3<float>(1, 1, 1);

  // TX only at 0.5 of (2, 4, 6): (1, 0, 0); the Basis y and z are not kept.
  r.forearm->Local.Translate = CVector3<float>(2, 4, 6);
  CShareReference& a = r.Ref(0);
  a.Reference = r.forearm.Get();
  a.TXActive = true;
  a.TXWeight = 0.5f;
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  EXPECT_EQ(r.c->Local.Translate.x, 1.0f);
  EXPECT_EQ(r.c->Local.Translate.y, 0.0f);
  EXPECT_EQ(r.c->Local.Translate.z, 0.0f);
  ExpectQuat(r.c->Local.Rotate, 0, About(0, 1, 0, 20).y, 0, About(0, 1, 0, 20).w);

  // Two references sharing scale at 0.5 each: (1 + 3) / 2 = 2.
  a.TXActive = false;
  a.SActive = true;
  a.SWeight = 0.5f;
  r.forearm->Local.Scale = CVector3<float>(1, 1, 1);
  CPointer<CNode> other = scene_test::MakeNode(u"Other");
  other->Local.Scale = CVector3<float>(3, 3, 3);
  r.Ref(1).Reference = other.Get();
  r.Ref(1).SActive = true;
  r.Ref(1).SWeight = 0.5f;
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  EXPECT_EQ(r.c->Local.Scale.x, 2.0f);
  EXPECT_EQ(r.c->Local.Scale.z, 2.0f);
  EXPECT_EQ(r.c->Local.Translate.x, 7.0f);  // no translation shared: Basis kept

  // No twist axis, RY active, RXZ inactive at weight 1: the whole rotation.
  r.c->ResizeReferences(1);
  CShareReference& s0 = r.Ref(0);
  s0.SActive = false;
  s0.RYActive = true;
  r.forearm->Local.Rotate = About(1, 1, 0, 50);
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  const CQuaternion<float> q = About(1, 1, 0, 50);
  ExpectQuat(r.c->Local.Rotate, q.x, q.y, q.z, q.w);

  // Offset mode with the reference at its own Basis: the object keeps its
  // Basis rotation.
  r.forearm->Basis.Rotate = r.forearm->Local.Rotate;
  s0.AxisType = SHARE_AXIS_Z;
  r.c->RotateMode = 1;
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  ExpectQuat(r.c->Local.Rotate, 0, About(0, 1, 0, 20).y, 0, About(0, 1, 0, 20).w);

  // A null reference reads the controlled object's own Basis.
  s0.Reference = nullptr;
  s0.RYActive = false;
  s0.TZActive = true;
  ASSERT_EQ(r.c->EvaluateRts(0), QV_OK);
  EXPECT_EQ(r.c->Local.Translate.z, 9.0f);

  r.c->Active = false;
  EXPECT_EQ(r.c->EvaluateRts(0), QV_NOTHING);
  CPointer<CShareControl> lone(new CShareControl);
  EXPECT_EQ(lone->EvaluateRts(0), QV_E_INVALID_ARG);
}

TEST(ShareControl, AxisAngleBetweenParallelAndGeneral) {
  struct Case {
    CVector3<float> a, b, axis;
    float angle, length;
  } cases[] = {
      {{1, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0.0f, 1.0f},                  // parallel to X: a x Y
      {{0, 1, 0}, {0, -1, 0}, {0, 0, -1}, 3.1415927f, 1.0f},          // opposite: a x X
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 3.1415927f / 2, 1.0f},        // a x b
      {{0, 0, 2}, {0, 0, 2}, {0, 2, 0}, 0.0f, 2.0f},                  // unnormalised a
  };
  for (const Case& c : cases) {
    CVector3<float> axis;
    float angle = -1.0f;
    const float length = AxisAngleBetween(c.a, c.b, axis, angle);
    EXPECT_NEAR(angle, c.angle, 1e-5f);
    EXPECT_NEAR(length, c.length, 1e-5f);
    EXPECT_NEAR(axis.x, c.axis.x / c.length, 1e-6f);
    EXPECT_NEAR(axis.y, c.axis.y / c.length, 1e-6f);
    EXPECT_NEAR(axis.z, c.axis.z / c.length, 1e-6f);
  }
  // No twist axis: the identity.
  EXPECT_EQ(ExtractTwist(false, SHARE_AXIS_NONE, CMatrix3<float>(0, 1, 0, -1, 0, 0, 0, 0, 1), CMatrix3<float>()),
            CQuaternion<float>::Identity());
}

TEST(ShareControl, ReferencesCopiesAndMembers) {
  Rig r;
  CShareReference ref;
  ref.Reference = r.forearm.Get();
  EXPECT_EQ(r.c->SetReferenceAt(0, ref), QV_E_RANGE);
  r.c->ResizeReferences(2);
  EXPECT_EQ(r.c->GetReferences()[1].AxisType, SHARE_AXIS_NONE);
  EXPECT_EQ(r.c->GetReferences()[1].UWeight, 1.0f);
  ASSERT_EQ(r.c->SetReferenceAt(1, ref), QV_OK);
  EXPECT_TRUE(r.c->HasCustomData());

  // Relink by name finds the spatial object of the same name under a root.
  CPointer<CNode> copyRoot = scene_test::MakeNode(u"Copy");
  CPointer<CNode> copyArm = scene_test::MakeNode(u"Forearm");
  copyRoot->AttachChild(copyArm.Get());
  EXPECT_EQ(r.c->RelinkByName(nullptr), QV_E_INVALID_ARG);
  ASSERT_EQ(r.c->RelinkByName(copyRoot.Get()), QV_OK);
  EXPECT_EQ(r.c->GetReferences()[1].Reference, copyArm.Get());
  CloneMap map;
  map[copyArm.Get()] = r.forearm.Get();
  ASSERT_EQ(r.c->RemapReferences(map), QV_OK);
  EXPECT_EQ(r.c->GetReferences()[1].Reference, r.forearm.Get());

  r.c->RotateMode = 3;
  r.c->TOffset = CVector3<float>(1, 2, 3);
  CPointer<CBase> clone;
  ASSERT_EQ(r.c->Clone(clone), QV_OK);
  auto* c2 = ObjectCast<CShareControl>(clone.Get());
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->GetReferences().size(), 2u);
  EXPECT_EQ(c2->GetReferences()[1].Reference, r.forearm.Get());
  EXPECT_EQ(c2->RotateMode, 3);
  CPointer<CShareControl> target(new CShareControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(r.c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetReferences().size(), 2u);
  EXPECT_EQ(target->TOffset.z, 3.0f);
  CPointer<CRTSControl> plain(new CRTSControl);
  EXPECT_EQ(r.c->CopyTo(plain.Get(), displaced), QV_E_BAD_DATA);

  // 44 bytes of own fields and 47 per reference.
  CPointer<CShareControl> empty(new CShareControl);
  const std::uint64_t base = empty->GetDiskSize();
  r.c->ResizeReferences(3);
  EXPECT_EQ(r.c->GetDiskSize(), base + 141);
}

// The record of a share control saved with no references, without the
// 12-byte class header that the stream reader takes off and without its
// own 44 bytes: the transform-control part that Load reads first.
B ControlPart(std::int32_t version) {
  CPointer<CShareControl> c(new CShareControl);
  MemStream s(version);
  EXPECT_EQ(c->Save(s.Stream, nullptr), QV_OK);
  control_test::Bytes bytes = s.Written();
  bytes.resize(bytes.size() - 44);
  bytes.erase(bytes.begin(), bytes.begin() + 12);
  B b;
  b.v = bytes;
  return b;
}

B Reference(std::uint64_t id, bool withU) {
  B b;
  b.U8(1).F32(0.25f);                                   // RXZ
  b.U8(1).F32(0.5f);                                    // RY
  b.U8(0).F32(1.0f);                                    // S
  b.U8(1).F32(0.1f).U8(0).F32(0.2f).U8(1).F32(0.3f);    // TX TY TZ
  b.I32(SHARE_AXIS_Y).U64(id);
  if (withU) b.U8(1).F32(0.75f);
  return b;
}

Result LoadCurrent(std::int32_t classVersion, const B& record, CPointer<CShareControl>& out) {
  MemStream s(306, record.v);
  s.Stream.SetClassVersion(&rtti::CShareControl, classVersion);
  out = new CShareControl;
  const Result r = out->Load(s.Stream, *s.Link, nullptr);
  if (r == QV_OK) {
    EXPECT_TRUE(s.AtEnd());
  }
  return r;
}

TEST(ShareControl, CurrentLayoutsByClassVersion) {
  const B part = ControlPart(306);
  auto offsets = [](B& b) { b.Floats({1, 2, 1}).Floats({0, 0.5f, 0}).Floats({0, 0, 4}); };
  CPointer<CShareControl> c;

  // 2.09: the integer alone.
  B none = part;
  none.U32(0);
  offsets(none);
  none.I32(0);
  ASSERT_EQ(LoadCurrent(209, none, c), QV_OK);
  B v209 = part;
  v209.U32(1).Append(Reference(0, true));
  offsets(v209);
  v209.I32(3);
  ASSERT_EQ(LoadCurrent(209, v209, c), QV_OK);
  ASSERT_EQ(c->GetReferences().size(), 1u);
  const CShareReference& r = c->GetReferences()[0];
  EXPECT_TRUE(r.RXZActive);
  EXPECT_EQ(r.RXZWeight, 0.25f);
  EXPECT_EQ(r.RYWeight, 0.5f);
  EXPECT_FALSE(r.SActive);
  EXPECT_FALSE(r.TYActive);
  EXPECT_EQ(r.TZWeight, 0.3f);
  EXPECT_EQ(r.AxisType, SHARE_AXIS_Y);
  EXPECT_TRUE(r.UActive);
  EXPECT_EQ(r.UWeight, 0.75f);
  EXPECT_EQ(c->SOffset.y, 2.0f);
  EXPECT_EQ(c->TOffset.z, 4.0f);
  EXPECT_EQ(c->RotateMode, 3);

  // 2.08: a byte, then the integer, which wins.
  B v208 = part;
  v208.U32(1).Append(Reference(0, true));
  offsets(v208);
  v208.U8(0).I32(2);
  ASSERT_EQ(LoadCurrent(208, v208, c), QV_OK);
  EXPECT_EQ(c->RotateMode, 2);

  // 2.07: the byte alone; 2.06: neither U pair.
  B v207 = part;
  v207.U32(1).Append(Reference(0, true));
  offsets(v207);
  v207.U8(5);
  ASSERT_EQ(LoadCurrent(207, v207, c), QV_OK);
  EXPECT_EQ(c->RotateMode, 1);
  B v206 = part;
  v206.U32(1).Append(Reference(0, false));
  offsets(v206);
  v206.U8(0);
  ASSERT_EQ(LoadCurrent(206, v206, c), QV_OK);
  EXPECT_FALSE(c->GetReferences()[0].UActive);
  EXPECT_EQ(c->GetReferences()[0].UWeight, 1.0f);

  // A count beyond the bytes left, a short record and a newer class.
  B huge = part;
  huge.U32(1000000).Append(Reference(0, true));
  EXPECT_EQ(LoadCurrent(209, huge, c), QV_E_BAD_DATA);
  B cut = part;
  cut.U32(1).Append(Reference(0, true));
  EXPECT_TRUE(Failed(LoadCurrent(209, cut, c)));
  EXPECT_EQ(LoadCurrent(210, v209, c), QV_E_TOO_NEW);
}

B LegacyParts(std::uint32_t minor) {
  B b = control_test::OlderTransformControlParts();
  b.U32(2).U32(minor);
  return b;
}

Result LoadLegacy(const B& record, CPointer<CShareControl>& out, std::vector<std::uint64_t>* ids = nullptr) {
  MemStream s(301, record.v);
  out = new CShareControl;
  const Result r = out->Load(s.Stream, *s.Link, nullptr);
  if (r == QV_OK) {
    EXPECT_TRUE(s.AtEnd());
  }
  // The references queued by this class are the last ones.
  if (ids) {
    const auto& all = s.Link->PendingReferences();
    ids->assign(all.end() - std::min<std::size_t>(all.size(), out->GetReferences().size()), all.end());
  }
  return r;
}

TEST(ShareControl, OlderLayouts) {
  CPointer<CShareControl> c;
  std::vector<std::uint64_t> ids;

  // 2.04: 64-bit id list, then records with one translation pair.
  B v204 = LegacyParts(4);
  v204.U32(2).U64(71).U64(72);
  v204.U32(2);
  v204.U32(0).U8(1).F32(0.2f).U8(1).F32(0.4f).U8(0).F32(1.0f).U8(1).F32(0.6f).I32(SHARE_AXIS_X);
  v204.U32(0).U8(0).F32(1.0f).U8(0).F32(1.0f).U8(1).F32(0.5f).U8(0).F32(1.0f).I32(SHARE_AXIS_NONE);
  v204.Floats({1, 1, 1}).Floats({0, 0, 0}).Floats({0, 3, 0});
  ASSERT_EQ(LoadLegacy(v204, c, &ids), QV_OK);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{71, 72}));
  ASSERT_EQ(c->GetReferences().size(), 2u);
  const CShareReference& a = c->GetReferences()[0];
  EXPECT_EQ(a.RXZWeight, 0.2f);
  EXPECT_EQ(a.RYWeight, 0.4f);
  EXPECT_TRUE(a.TXActive && a.TYActive && a.TZActive);
  EXPECT_EQ(a.TYWeight, 0.6f);
  EXPECT_FALSE(a.UActive);
  EXPECT_TRUE(c->GetReferences()[1].SActive);
  EXPECT_EQ(c->TOffset.y, 3.0f);
  EXPECT_EQ(c->RotateMode, 0);

  // 2.01: 32-bit ids and 40-byte records.
  B v201 = LegacyParts(1);
  v201.U32(1).U32(9);
  v201.U32(1);
  v201.I32(0).U8(1).U8(0).U8(0).U8(0).F32(0.5f);  // RY
  v201.U8(0).U8(0).U8(0).U8(0).F32(0.7f);         // RXZ
  v201.U8(1).U8(0).U8(0).U8(0).F32(0.25f);        // translation
  v201.U8(1).U8(0).U8(0).U8(0).F32(2.0f);         // S
  v201.I32(SHARE_AXIS_Z);
  v201.Floats({2, 2, 2}).Floats({0, 0, 0}).Floats({0, 0, 0});
  ids.clear();
  ASSERT_EQ(LoadLegacy(v201, c, &ids), QV_OK);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{9}));
  const CShareReference& b = c->GetReferences()[0];
  EXPECT_TRUE(b.RYActive);
  EXPECT_EQ(b.RYWeight, 0.5f);
  EXPECT_FALSE(b.RXZActive);
  EXPECT_EQ(b.RXZWeight, 0.7f);
  EXPECT_EQ(b.TZWeight, 0.25f);
  EXPECT_EQ(b.SWeight, 2.0f);
  EXPECT_EQ(b.AxisType, SHARE_AXIS_Z);
  EXPECT_EQ(c->SOffset.x, 2.0f);

  // 2.06: the current records, then the offsets and the offset-mode byte.
  B v206 = LegacyParts(6);
  v206.U32(1).Append(Reference(5, false));
  v206.Floats({1, 1, 1}).Floats({0, 0, 0}).Floats({0, 0, 0}).U8(1);
  ASSERT_EQ(LoadLegacy(v206, c), QV_OK);
  EXPECT_EQ(c->RotateMode, 1);
  EXPECT_EQ(c->GetReferences()[0].AxisType, SHARE_AXIS_Y);

  // The id list and the records disagree in count.
  B unequal = LegacyParts(4);
  unequal.U32(1).U64(71);
  unequal.U32(2);
  for (int i = 0; i < 2; ++i)
    unequal.U32(0).U8(0).F32(1).U8(0).F32(1).U8(0).F32(1).U8(0).F32(1).I32(SHARE_AXIS_NONE);
  unequal.Floats({1, 1, 1}).Floats({0, 0, 0}).Floats({0, 0, 0});
  EXPECT_EQ(LoadLegacy(unequal, c), QV_E_BAD_DATA);
  // An id list longer than the bytes left, and a newer class.
  B longIds = LegacyParts(4);
  longIds.U32(50).U64(1);
  EXPECT_EQ(LoadLegacy(longIds, c), QV_E_BAD_DATA);
  EXPECT_EQ(LoadLegacy(LegacyParts(10), c), QV_E_TOO_NEW);
}

TEST(ShareControl, SaveLoadSaveKeepsTheBytesAndTheReferences) {
  scene_test::Creators();
  RegisterControlClasses();
  ResetUniqueIDs(50000);
  Rig r;
  CShareReference ref;
  ref.Reference = r.forearm.Get();
  ref.RYActive = true;
  ref.RYWeight = 0.5f;
  ref.AxisType = SHARE_AXIS_X;
  ref.UActive = true;
  ref.UWeight = 0.25f;
  r.c->ResizeReferences(2);
  ASSERT_EQ(r.c->SetReferenceAt(0, ref), QV_OK);
  r.c->RotateMode = 5;
  r.c->ROffset = CVector3<float>(0.1f, 0.2f, 0.3f);
  const scene_test::Bytes first = scene_test::SaveRoot(r.root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(60000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* root = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  auto* roll = ObjectCast<CNode>(root->GetChild(1));
  ASSERT_NE(roll, nullptr);
  auto* back = ObjectCast<CShareControl>(roll->GetControl());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetReferences().size(), 2u);
  EXPECT_EQ(back->GetReferences()[0].Reference, root->GetChild(0));
  EXPECT_EQ(back->GetReferences()[1].Reference, nullptr);
  EXPECT_EQ(back->GetReferences()[0].UWeight, 0.25f);
  EXPECT_EQ(back->RotateMode, 5);
  // A second load of the loaded tree's bytes saves them unchanged.
  const scene_test::Bytes second = scene_test::SaveRoot(root);
  CStream again;
  ResetUniqueIDs(60000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

}  // namespace
