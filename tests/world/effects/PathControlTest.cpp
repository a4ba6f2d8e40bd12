// The path-follow control: an object travels along a path between keys on
// it, sits at the wrapped position after the last key, blends onto and off
// paths over the keys' transition lengths, divides by the share ratio, and
// takes its offset from the plug-in control of its own chain; keys load in
// every stored version and follow their path's lifetime.
#include <gtest/gtest.h>

#include "EffectsFixtures.h"
#include "qv/effects/PathControl.h"
#include "qv/persistence/MemberLink.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/WorldUpdate.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using namespace effects_test;
using Key = CPathControl::CPathKey;

// A 100-unit path along X and an object at (0, 50, 0) that follows it.
struct Scene {
  Scene() {
    Creators();
    ResetUniqueIDs(9000);
    root = new CNode;
    root->SetName(u"Root");
    path = StraightPath(100);
    path->SetName(u"Track");
    root->AttachChild(path.Get());
    object = scene_test::MakeNode(u"Mover");
    object->WorldMatrix.SetTranslation(CVector3<float>(0, 50, 0));
    object->Local.Translate = CVector3<float>(0, 50, 0);
    root->AttachChild(object.Get());
    control = new CPathControl;
    object->AddControl(control.Get());
  }
  Key OnPath(QVTime time, float at, std::int32_t type = TT_LINEAR) const {
    Key k;
    k.Time = time;
    k.RefPath = path.Get();
    k.PathTime = at;
    k.TransitionType = type;
    return k;
  }
  static Key OffPath(QVTime time) {
    Key k;
    k.Time = time;
    return k;
  }
  CVector3<float> At(QVTime t) {
    EXPECT_EQ(control->EvaluateRts(t), QV_OK);
    return control->WorldMatrix.GetTranslation();
  }

  CPointer<CNode> root;
  CPointer<CPath> path;
  CPointer<CNode> object;
  CPointer<CPathControl> control;
};

void ExpectAt(const CVector3<float>& got, const CVector3<float>& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 0.05f) << what;
  EXPECT_NEAR(got.y, want.y, 0.05f) << what;
  EXPECT_NEAR(got.z, want.z, 0.05f) << what;
}

TEST(PathControl, TravelsAlongThePathBetweenKeysOnIt) {
  Scene s;
  ASSERT_EQ(s.control->SetKey(s.OnPath(0, 0.0f)), QV_OK);
  ASSERT_EQ(s.control->SetKey(s.OnPath(6000, 1.0f)), QV_OK);
  ExpectAt(s.At(0), {0, 0, 0}, "first key");
  ExpectAt(s.At(3000), {50, 0, 0}, "halfway in time is halfway along");
  ExpectAt(s.At(6000), {100, 0, 0}, "last key");
  // The local record carries the placement for the object's parent.
  EXPECT_NEAR(s.control->Local.Translate.x, 100.0f, 0.05f);
  // A key on the tangent curve with linear tangents moves the same way.
  s.control->RemoveAllKeys();
  ASSERT_EQ(s.control->SetKey(s.OnPath(0, 0.0f)), QV_OK);
  ASSERT_EQ(s.control->SetKey(s.OnPath(6000, 1.0f, TT_NONE)), QV_OK);
  ExpectAt(s.At(1500), {25, 0, 0}, "tangent curve");
}

TEST(PathControl, TheWorldUpdateMovesTheObjectAlongThePath) {
  Scene s;
  // The path itself stands 10 units up: the object follows it in world space.
  s.path->WorldMatrix.SetTranslation(CVector3<float>(0, 0, 10));
  ASSERT_EQ(s.control->SetKey(s.OnPath(0, 0.0f)), QV_OK);
  ASSERT_EQ(s.control->SetKey(s.OnPath(6000, 1.0f)), QV_OK);
  for (const auto& [time, x] : {std::pair{0, 0.0f}, std::pair{1500, 25.0f}, std::pair{6000, 100.0f}}) {
    ASSERT_EQ(s.root->UpdateWorld(time, 0, 0.0f, false, WU_NO_DATA_PASS), QV_OK);
    ExpectAt(s.object->WorldMatrix.GetTranslation(), {x, 0, 10}, "object on the path");
    ExpectAt(s.object->Local.Translate, {x, 0, 10}, "its local placement");
  }
}

TEST(PathControl, PositionsPastTheEndWrap) {
  const struct {
    float pathTime;
    float x;
  } cases[] = {{2.0f, 100}, {1.25f, 25}, {-0.25f, 75}, {0.0f, 0}};
  for (const auto& c : cases) {
    Scene s;
    ASSERT_EQ(s.control->SetKey(s.OnPath(0, c.pathTime)), QV_OK);
    ExpectAt(s.At(9000), {c.x, 0, 0}, "after the only key");
  }
}

TEST(PathControl, BlendsOntoAndOffThePath) {
  Scene s;
  Key first = s.OnPath(6000, 0.5f);
  first.TransitionLength = 1000;
  ASSERT_EQ(s.control->SetKey(first), QV_OK);
  Key leave = Scene::OffPath(12000);
  leave.TransitionLength = 2000;
  ASSERT_EQ(s.control->SetKey(leave), QV_OK);
  ExpectAt(s.At(4000), {0, 50, 0}, "before the window: its own place");
  ExpectAt(s.At(5500), {25, 25, 0}, "halfway between its own place and the path point");
  ExpectAt(s.At(6000), {50, 0, 0}, "on the path");
  ExpectAt(s.At(9000), {50, 0, 0}, "held until the key without a path");
  ExpectAt(s.At(13000), {25, 25, 0}, "halfway back");
  ExpectAt(s.At(15000), {0, 50, 0}, "back at its own place");
}

TEST(PathControl, ShareRatioOffsetAndNoKeys) {
  Scene s;
  // Without keys the object keeps its own transform.
  ASSERT_EQ(s.control->EvaluateRts(100), QV_OK);
  EXPECT_EQ(s.control->Local.Translate, CVector3<float>(0, 50, 0));
  ASSERT_EQ(s.control->SetKey(s.OnPath(0, 1.0f)), QV_OK);
  s.control->ShareRatio = CVector3<float>(2, 2, 2);
  ExpectAt(s.At(10), {50, 0, 0}, "half of the path position");
  s.control->OffsetLocal.Translate = CVector3<float>(0, 0, 8);
  ExpectAt(s.At(10), {50, 0, 4}, "offset, then the share ratio");
  // The offset arrives through the plug-in control at the head of the
  // control's own chain, which evaluates before the keys.
  auto* offset = new CPluginRTSControl;
  ASSERT_EQ(s.control->AddControl(offset), QV_OK);
  s.control->BindOffsetCallback();
  ASSERT_TRUE(offset->HasOffsetCallback());
  ExpectAt(s.At(10), {50, 0, 0}, "the plug-in control's identity offset");
  offset->Local.Translate = CVector3<float>(0, 0, 6);
  ASSERT_EQ(offset->ApplyRts(), QV_OK);
  EXPECT_EQ(s.control->OffsetLocal.Translate, CVector3<float>(0, 0, 6));
  // The plug-in control outliving its path control reaches nothing.
  CPointer<CPluginRTSControl> keep(offset);
  s.control->RemoveControl(offset);
  s.control.Reset();
  s.object->RemoveAllControls();
  EXPECT_EQ(keep->ApplyRts(), QV_NOTHING);
}

TEST(PathControl, ChangeChecksFollowTheKeysPaths) {
  Scene s;
  CPointer<CPath> second = StraightPath(10);
  s.root->AttachChild(second.Get());
  ASSERT_EQ(s.control->SetKey(s.OnPath(0, 0.0f)), QV_OK);
  Key other = s.OnPath(6000, 0.0f);
  other.RefPath = second.Get();
  ASSERT_EQ(s.control->SetKey(other), QV_OK);
  EXPECT_TRUE(s.control->IsChangingAt(10));
  EXPECT_FALSE(s.control->IsChangingAt(20));
  ControlState* a = s.control->GetRtsState();
  EXPECT_TRUE(s.control->IsChangingAt(7000));  // both keys now on the second path
  ControlState* b = s.control->GetRtsState();
  ControlState* c = s.control->GetRtsState();
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->IsSameState(b));
  EXPECT_TRUE(b->IsSameState(c));
  for (ControlState* state : {a, b, c}) state->Release();
  // Between keys on two paths the object blends from one path point to the other.
  ExpectAt(s.At(3000), {0, 0, 0}, "both paths start at the origin");
}

TEST(PathControl, SavedControlLoadsBackAndKeysForgetADestroyedPath) {
  Scene s;
  Key k = s.OnPath(0, 0.25f);
  k.Follow = true;
  k.AlignAxis = CPathControl::YAxis;
  k.TangentOutAngle = 0.5f;
  ASSERT_EQ(s.control->SetKey(k), QV_OK);
  ASSERT_EQ(s.control->SetKey(Scene::OffPath(6000)), QV_OK);
  s.control->ShareRatio = CVector3<float>(1, 2, 3);
  const Bytes saved = scene_test::SaveRoot(s.root.Get());
  ASSERT_FALSE(saved.empty());
  CStream loaded;
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(loaded, saved), QV_OK);
  auto* root = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  CPath* path = nullptr;
  CPathControl* control = nullptr;
  for (std::size_t i = 0; i < root->GetChildCount(); ++i) {
    if (auto* p = ObjectCast<CPath>(root->GetChild(i))) path = p;
    if (auto* n = ObjectCast<CNode>(root->GetChild(i)))
      if (auto* c = ObjectCast<CPathControl>(n->GetControl())) control = c;
  }
  ASSERT_NE(path, nullptr);
  ASSERT_NE(control, nullptr);
  ASSERT_EQ(control->GetKeys().size(), 2u);
  EXPECT_EQ(control->GetKeys()[0].RefPath.Get(), path);
  EXPECT_EQ(control->GetKeys()[0].PathTime, 0.25f);
  EXPECT_TRUE(control->GetKeys()[0].Follow);
  EXPECT_EQ(control->GetKeys()[0].AlignAxis, CPathControl::YAxis);
  EXPECT_EQ(control->GetKeys()[0].TangentOutAngle, 0.5f);
  EXPECT_EQ(control->GetKeys()[1].RefPath.Get(), nullptr);
  EXPECT_EQ(control->ShareRatio, CVector3<float>(1, 2, 3));
  EXPECT_EQ(control->SlaveMode, SM_CURRENT_WORLD);
  EXPECT_EQ(scene_test::SaveRoot(root), saved);
  // The key holds no count on its path: once the path is gone the key is
  // one without a path.
  s.root->DetachChild(s.path.Get());
  s.path.Reset();
  EXPECT_EQ(s.control->GetKeys()[0].RefPath.Get(), nullptr);
  ExpectAt(s.At(100), {0, 50, 0}, "no path left to follow");
}

TEST(PathControl, OlderKeyVersions) {
  // A key of version 1.02: no tangent fields, its transition length in
  // milliseconds, and a linear transition read as the tangent curve.
  Key k;
  k.TransitionType = TT_LINEAR;
  k.PathTime = 0.75f;
  qvtest::ByteStream out;
  ASSERT_EQ(k.Save(out), QV_OK);
  ASSERT_EQ(out.Data.size(), k.GetDiskSize());
  Bytes bytes(out.Data.begin(), out.Data.end() - 28);
  const std::size_t versionAt = CTransitionKey().GetDiskSize() + 4;
  bytes[versionAt] = 2;
  qvtest::ByteStream in(bytes);
  CMemberLink link;
  Key back;
  ASSERT_EQ(back.LoadKey(in, link), QV_OK);
  EXPECT_EQ(back.TransitionType, TT_NONE);
  EXPECT_EQ(back.TangentInType, 1);
  EXPECT_EQ(back.TangentOutType, 1);
  EXPECT_EQ(back.PathTime, 0.75f);
  EXPECT_EQ(back.TransitionLength, 6000);  // 1000 ms
  // A key newer than the reader's is refused.
  Bytes newer = out.Data;
  newer[versionAt] = 5;
  qvtest::ByteStream tooNew(newer);
  Key refused;
  EXPECT_EQ(refused.LoadKey(tooNew, link), QV_E_TOO_NEW);
}

TEST(PathControl, CopyCloneAndWrongTargets) {
  Scene s;
  ASSERT_EQ(s.control->SetKey(s.OnPath(0, 0.5f)), QV_OK);
  s.control->ShareRatio = CVector3<float>(4, 4, 4);
  CPointer<CBase> clone;
  ASSERT_EQ(s.control->Clone(clone), QV_OK);
  auto* c = ObjectCast<CPathControl>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetKeys().size(), 1u);
  EXPECT_EQ(c->ShareRatio, CVector3<float>(4, 4, 4));
  std::vector<CPointer<CBase>> displaced;
  CPathControl target;
  ASSERT_EQ(s.control->CopyTo(&target, displaced), QV_OK);
  EXPECT_EQ(target.GetKeys()[0].RefPath.Get(), s.path.Get());
  CPointer<CRTSControl> other(new CRTSControl);
  EXPECT_EQ(s.control->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(s.control->CopyTo(nullptr, displaced), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV
