// The constraint offset control: offsets from its curves, the hand-over to
// a look-at control, shared and copied blocks, member description and
// persistence (current and oldest layouts, damaged block records).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../scene/SceneFixtures.h"
#include "ControlTestSupport.h"
#include "qv/control/ConstraintOffsetControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/LookAtControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using control_test::Bytes;
using control_test::MemStream;

namespace {

// A look-at control on head that aims at target; both nodes are children of root, head first.
struct Scene {
  CPointer<CNode> root, head, target;
  CPointer<CLookAtControl> look;
};

Scene MakeScene() {
  Scene s;
  s.root = scene_test::MakeNode(u"Root");
  s.head = scene_test::MakeNode(u"Head");
  s.target = scene_test::MakeNode(u"Ball");
  s.root->AttachChild(s.head.Get());
  s.root->AttachChild(s.target.Get());
  // The target stands 5 units away, 1 radian from the x axis towards y, at about (2.70, 4.21, 0).
  // An offset along the aimed axes then gives another result than one along the world axes, so the
  // test can tell them apart. The world matrix is set directly, without a tree update.
  s.target->WorldMatrix.SetTranslation(CVector3<float>(std::cos(1.0f) * 5, std::sin(1.0f) * 5, 0));
  s.look = new CLookAtControl;
  s.head->AddControl(s.look.Get());
  CLookAtControl::CLookKey k;
  k.LookDir = CVector3<float>(1, 0, 0);
  k.UpDir = CVector3<float>(0, 0, 1);
  k.Weight = 1.0f;
  k.TargetObject = s.target.Get();
  EXPECT_EQ(s.look->SetKey(k), QV_OK);
  return s;
}

// The flag chooses the curves: OFFSET_TRANSLATE gives channels 0 to 2, OFFSET_ROTATE 3 to 5, and
// both together all six.
CPointer<CConstraintOffsetControl> MakeOffset(std::int32_t flag) {
  RegisterCurvePlugin();  // the offset block makes its curves of the plug-in's float class
  CPointer<CConstraintOffsetControl> c;
  EXPECT_EQ(CConstraintOffsetControl::Create(c, flag), QV_OK);
  return c;
}

// The channel must be one that the control's flag includes: GetChannelCurve answers null for
// others, and the result is dereferenced here. A failed assertion leaves only this helper, not the
// test that called it.
void Key(CConstraintOffsetControl& c, std::int32_t channel, QVTime t, float v) {
  ASSERT_EQ(SetChannelValueAtTime(*c.GetChannelCurve(channel), t, v, TT_LINEAR), QV_OK);
}

// Records what a member description reports.
struct Recorder : IMemberVisitor {
  std::vector<std::int32_t> times;
  std::vector<CVector3<float>> translate, rotate;
  std::vector<WString> groups;
  void BeginGroup(const WString& title) override { groups.push_back(title); }
  void MemberInt(const WString& name, std::int32_t* v, bool) override {
    if (name == u"Time") times.push_back(*v);
  }
  // A vector not named Translate counts as a rotation.
  void MemberVector3(const WString& name, float* xyz, bool) override {
    (name == u"Translate" ? translate : rotate).push_back(CVector3<float>(xyz[0], xyz[1], xyz[2]));
  }
};

TEST(ConstraintOffsetControl, MovesTheLookAtResult) {
  Scene plain = MakeScene();
  Scene moved = MakeScene();
  CPointer<CConstraintOffsetControl> offset = MakeOffset(OFFSET_TRANSLATE);
  Key(*offset, 0, 0, 0.0f);
  // Linear from 0 at time 0 to 2 at 1200, so 1 at time 600. Channel 2 has a single key and still
  // gives its -1 at 600.
  Key(*offset, 0, 1200, 2.0f);
  Key(*offset, 2, 0, -1.0f);
  ASSERT_EQ(moved.look->AddControl(offset.Get()), QV_OK);
  EXPECT_TRUE(offset->HasOffsetCallback());
  ASSERT_EQ(plain.look->EvaluateRts(600), QV_OK);
  ASSERT_EQ(moved.look->EvaluateRts(600), QV_OK);
  EXPECT_FLOAT_EQ(moved.look->OffsetTranslation.x, 1.0f);
  EXPECT_FLOAT_EQ(moved.look->OffsetTranslation.z, -1.0f);
  // World = Offset x aimed world: the offset moves the result along the
  // aimed axes.
  const auto& W = plain.look->WorldMatrix;
  // Rows 0 to 2 of the matrix are the aimed axes and row 3 is the position, so the offset (1, 0,
  // -1) adds row 0 and subtracts row 2. The axis rows themselves stay as they are, since this
  // offset has no rotation.
  const float o[3] = {1.0f, 0.0f, -1.0f};
  for (int j = 0; j < 3; ++j) {
    float want = W(3, j);
    for (int i = 0; i < 3; ++i) want += o[i] * W(i, j);
    EXPECT_NEAR(moved.look->WorldMatrix(3, j), want, 1e-5) << j;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(moved.look->WorldMatrix(i, j), W(i, j), 1e-5);
  }
  EXPECT_EQ(offset->RotateOffset, CQuaternion<float>());  // flag 1 never touches the rotation
  // Unbound: the callback goes, ApplyRts answers 1.
  ASSERT_EQ(offset->DetachFromObject(), QV_OK);
  EXPECT_FALSE(offset->HasOffsetCallback());
  EXPECT_EQ(offset->ApplyRts(), QV_NOTHING);
  // Another kind of object refuses the binding.
  CPointer<CConstraintOffsetControl> onNode = MakeOffset(OFFSET_TRANSLATE);
  // The node takes the control and answers QV_OK all the same; only the missing callback shows
  // that the offset is not bound.
  ASSERT_EQ(plain.target->AddControl(onNode.Get()), QV_OK);
  EXPECT_FALSE(onNode->HasOffsetCallback());
}

TEST(ConstraintOffsetControl, RotationChannelsAndDescription) {
  CPointer<CConstraintOffsetControl> c = MakeOffset(OFFSET_ROTATE);
  EXPECT_EQ(c->GetChannelCurves().size(), 3u);
  // Channel numbers are fixed: rotation stays 3 to 5 although only three curves exist, so a
  // channel number is not an index into GetChannelCurves.
  EXPECT_EQ(c->GetChannelCurve(0), nullptr);
  EXPECT_EQ(c->GetAttributeBlock()->GetControl(u"Position/PositionX"), nullptr);
  // 90 degrees about z, in radians. The quaternion holds the half angle, so z and w are both
  // sqrt(0.5) in size; w is checked without its sign. The description below reports the same key
  // in degrees.
  Key(*c, 5, 1200, 1.5707964f);
  ASSERT_EQ(c->EvaluateRts(1200), QV_OK);
  EXPECT_NEAR(c->RotateOffset.z, std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(std::fabs(c->RotateOffset.w), std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(c->RotateOffset.x, 0.0f, 1e-6);
  EXPECT_EQ(c->TranslateOffset, CVector3<float>());
  Recorder r;
  c->DescribeMembers(r);
  ASSERT_EQ(r.times, (std::vector<std::int32_t>{1200}));
  ASSERT_EQ(r.rotate.size(), 1u);
  EXPECT_NEAR(r.rotate[0].z, 90.0f, 1e-4);
  EXPECT_EQ(r.translate[0], CVector3<float>());
  EXPECT_EQ(r.groups[0], u"CConstraintOffsetControl Member");
  // Last key time: none without block, else the largest.
  CPointer<CConstraintOffsetControl> bare(new CConstraintOffsetControl);
  EXPECT_EQ(bare->GetLastKeyTime(), 0);
  Key(*c, 3, 6000, 0.1f);
  EXPECT_EQ(c->GetLastKeyTime(), 6000);
  EXPECT_EQ(CConstraintOffsetControl::GetChannelPath(6), u"");
  EXPECT_EQ(CConstraintOffsetControl::GetChannelPath(4), u"Rotation/RotationY");
  // This control's block has no position attribute, so channel 0 cannot be bound.
  EXPECT_EQ(c->BindChannel(0), QV_E_BAD_DATA);
  // RefreshCurves runs every curve's rebuild and marks the control.
  c->SetModified(false);
  ASSERT_EQ(c->RefreshCurves(), QV_OK);
  EXPECT_TRUE(c->IsModified());
}

TEST(ConstraintOffsetControl, CopyToSharesAndCloneCopies) {
  CPointer<CConstraintOffsetControl> c = MakeOffset(OFFSET_TRANSLATE | OFFSET_ROTATE);
  Key(*c, 1, 0, 3.0f);
  CPointer<CConstraintOffsetControl> target = MakeOffset(OFFSET_TRANSLATE);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->OffsetFlag, 3);
  EXPECT_EQ(target->GetAttributeBlock(), c->GetAttributeBlock());
  EXPECT_EQ(target->GetChannelCurves().size(), 6u);
  // Written through target, read through c: both use one block, and a key at the same time
  // replaces the 3.
  Key(*target, 1, 0, 4.0f);
  ASSERT_EQ(c->EvaluateRts(0), QV_OK);
  EXPECT_EQ(c->TranslateOffset.y, 4.0f);
  CPointer<CBase> out;
  ASSERT_EQ(c->Clone(out), QV_OK);
  auto* clone = ObjectCast<CConstraintOffsetControl>(out.Get());
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->GetAttributeBlock(), c->GetAttributeBlock());
  Key(*clone, 1, 0, 5.0f);
  ASSERT_EQ(c->EvaluateRts(0), QV_OK);
  EXPECT_EQ(c->TranslateOffset.y, 4.0f);
  ASSERT_EQ(clone->EvaluateRts(0), QV_OK);
  EXPECT_EQ(clone->TranslateOffset.y, 5.0f);
  CPointer<CLookAtControl> other(new CLookAtControl);
  EXPECT_EQ(c->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(c->CopyTo(nullptr, displaced), QV_E_BAD_DATA);
  // The target's earlier holders forget it when its curves are rebuilt.
  CPointer<CConstraintOffsetControl::Curve> kept = target->GetChannelCurve(0);
  ASSERT_EQ(c->CopyTo(target.Get(), displaced), QV_OK);
  // The pointer kept holds the old curve object alive, so its owner can still be asked after the
  // rebuild.
  EXPECT_EQ(kept->GetOwner(), nullptr);
  EXPECT_EQ(target->GetChannelCurve(0)->GetOwner(), target.Get());
}

TEST(ConstraintOffsetControl, SaveLoadSaveKeepsTheBytes) {
  scene_test::Creators();
  RegisterControlClasses();
  Scene s = MakeScene();
  CPointer<CConstraintOffsetControl> offset = MakeOffset(OFFSET_TRANSLATE | OFFSET_ROTATE);
  Key(*offset, 0, 0, 0.5f);
  Key(*offset, 0, 1200, 1.5f);
  Key(*offset, 4, 600, 0.25f);
  ASSERT_EQ(s.look->AddControl(offset.Get()), QV_OK);
  // The objects of s were made before this reset, and first is not compared. The bytes compared
  // are those of second and of the save of its reload, with the counter set to 40000 before each
  // load.
  ResetUniqueIDs(40000);
  const scene_test::Bytes first = scene_test::SaveRoot(s.root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(40000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* root = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  auto* look = ObjectCast<CLookAtControl>(ObjectCast<CNode>(root->GetChild(0))->GetControl());
  ASSERT_NE(look, nullptr);
  auto* back = ObjectCast<CConstraintOffsetControl>(look->GetControl());
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->HasOffsetCallback());
  ASSERT_EQ(look->EvaluateRts(600), QV_OK);
  EXPECT_FLOAT_EQ(look->OffsetTranslation.x, 1.0f);
  const scene_test::Bytes second = scene_test::SaveRoot(root);
  CStream again;
  ResetUniqueIDs(40000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

// Also holds GetDiskSize to the number of bytes written. The first 12 bytes are cut off because
// LoadRecord starts after them.
Bytes RecordOf(const CBase& object) {
  MemStream out(306);
  EXPECT_EQ(object.Save(out.Stream, nullptr), QV_OK);
  const Bytes bytes = out.Written();
  EXPECT_EQ(bytes.size(), object.GetDiskSize());
  return Bytes(bytes.begin() + 12, bytes.end());
}

// Puts a new control into c even when the load fails. The class version is not part of the record,
// so the stream is told: 101 is the layout with the flag, 100 the one without.
Result LoadRecord(const Bytes& record, CPointer<CConstraintOffsetControl>& c, std::int32_t classVersion = 101) {
  c = new CConstraintOffsetControl;
  MemStream in(306, record);
  in.Stream.SetClassVersion(&rtti::CConstraintOffsetControl, classVersion);
  return c->Load(in.Stream, *in.Link, nullptr);
}

TEST(ConstraintOffsetControl, OldestLayoutAndDamagedBlocks) {
  CPointer<CConstraintOffsetControl> bare(new CConstraintOffsetControl);
  // A control without a block ends with its 4-byte flag, and what comes before the flag has the
  // same length in a full record.
  const std::size_t own = RecordOf(*bare).size() - 4;  // where the flag starts
  CPointer<CConstraintOffsetControl> c = MakeOffset(OFFSET_TRANSLATE | OFFSET_ROTATE);
  Key(*c, 5, 600, 2.0f);
  const Bytes bytes = RecordOf(*c);
  CPointer<CConstraintOffsetControl> back;
  ASSERT_EQ(LoadRecord(bytes, back), QV_OK);
  EXPECT_EQ(back->GetChannelCurves().size(), 6u);
  EXPECT_EQ(back->GetLastKeyTime(), 600);

  // The oldest layout: no flag, both attributes, all six channels.
  Bytes oldest(bytes.begin(), bytes.begin() + std::ptrdiff_t(own));
  // Leaves out just the 4 flag bytes; the block that follows is the same in both layouts.
  oldest.insert(oldest.end(), bytes.begin() + std::ptrdiff_t(own + 4), bytes.end());
  ASSERT_EQ(LoadRecord(oldest, back, 100), QV_OK);
  EXPECT_EQ(back->GetChannelCurves().size(), 6u);
  EXPECT_EQ(back->OffsetFlag, 3);
  ASSERT_EQ(back->EvaluateRts(600), QV_OK);

  // A flag with fewer channels binds only those.
  Bytes other = bytes;
  const std::int32_t flag1 = 1;
  // Only the flag is changed; the block still holds six channels, of which three are bound.
  std::memcpy(other.data() + own, &flag1, 4);
  ASSERT_EQ(LoadRecord(other, back), QV_OK);
  EXPECT_EQ(back->GetChannelCurves().size(), 3u);
  // Cut records: the block's failure is answered.
  for (std::size_t n = own + 4; n < bytes.size(); n += 9)
    EXPECT_TRUE(Failed(LoadRecord(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)), back))) << n;
}

}  // namespace
