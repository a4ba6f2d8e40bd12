// The look-at control: the basic aim with its turn limit, key blending
// and fades, and persistence of keys with their target objects.
#include <gtest/gtest.h>

#include <cmath>

#include "../scene/SceneFixtures.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/LookAtControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;

namespace {

struct Scene {
  CPointer<CNode> root, head, target;
  CPointer<CLookAtControl> look;
};

// A head at the origin looking along x; a target 1 radian to the positive
// side of the basic axis z.
Scene MakeScene(float left) {
  Scene s;
  s.root = scene_test::MakeNode(u"Root");
  s.head = scene_test::MakeNode(u"Head");
  s.target = scene_test::MakeNode(u"Ball");
  s.root->AttachChild(s.head.Get());
  s.root->AttachChild(s.target.Get());
  s.target->WorldMatrix.SetTranslation(CVector3<float>(std::cos(1.0f) * 5, std::sin(1.0f) * 5, 0));
  s.look = new CLookAtControl;
  s.head->AddControl(s.look.Get());
  CLookAtControl::CLookKey k;
  k.Time = 0;
  k.LookDir = CVector3<float>(1, 0, 0);
  k.UpDir = CVector3<float>(0, 0, 1);
  k.Weight = 1.0f;
  k.Left = left;
  k.TargetObject = s.target.Get();
  EXPECT_EQ(s.look->SetKey(k), QV_OK);
  return s;
}

float TurnAboutZ(const CQuaternion<float>& q) { return 2.0f * std::atan2(q.z, q.w); }

TEST(LookAtControl, BasicAimAndTurnLimit) {
  for (auto [left, want] : {std::pair<float, float>{6.2831855f, 1.0f}, {0.5f, 0.5f}}) {
    Scene s = MakeScene(left);
    CQuaternion<float> q;
    ASSERT_EQ(s.look->ComputeAim(0, q), QV_OK);
    EXPECT_NEAR(std::fabs(TurnAboutZ(q)), want, 1e-4) << left;
    EXPECT_NEAR(q.x, 0.0f, 1e-5);
    EXPECT_NEAR(q.y, 0.0f, 1e-5);
    ASSERT_EQ(s.look->EvaluateRts(100), QV_OK);
    // The head's x axis now points `want` radians round towards the target.
    EXPECT_NEAR(std::fabs(std::atan2(s.look->WorldMatrix(0, 1), s.look->WorldMatrix(0, 0))), want, 1e-4);
  }
  // Weight 0 gives the offset alone; a key without target aims nothing.
  Scene s = MakeScene(6.2831855f);
  s.look->MutableKeys()[0].Weight = 0.0f;
  CQuaternion<float> q;
  ASSERT_EQ(s.look->ComputeAim(0, q), QV_OK);
  EXPECT_NEAR(q.w, 1.0f, 1e-6);
  s.look->MutableKeys()[0].TargetObject = nullptr;
  EXPECT_EQ(s.look->ComputeAim(0, q), QV_NOTHING);
  EXPECT_EQ(s.look->ComputeAim(5, q), QV_E_INVALID_ARG);
}

TEST(LookAtControl, KeyChoiceAndFades) {
  Scene s = MakeScene(6.2831855f);
  auto& keys = s.look->MutableKeys();
  keys[0].Time = 1000;
  CLookAtControl::CLookKey off;
  off.Time = 2000;
  off.TransitionRange = 1200;
  keys.push_back(off);
  // Before the first key (range 1200): at 400 its aim at half strength.
  ASSERT_EQ(s.look->PrepareKeysAt(400), QV_OK);
  EXPECT_EQ(s.look->PrimaryIndex, 0);
  EXPECT_FLOAT_EQ(s.look->BlendWeight, 0.5f);
  ASSERT_EQ(s.look->PrepareKeysAt(-300), QV_OK);
  EXPECT_EQ(s.look->PrimaryIndex, -1);
  // After a key without target: the previous aim fades out over its range.
  ASSERT_EQ(s.look->PrepareKeysAt(2600), QV_OK);
  EXPECT_EQ(s.look->SecondaryIndex, 0);
  EXPECT_FLOAT_EQ(s.look->BlendWeight, 0.5f);
  ASSERT_EQ(s.look->PrepareKeysAt(3300), QV_OK);
  EXPECT_EQ(s.look->SecondaryIndex, -1);
  // Two keys with targets blend across the interval.
  keys[1].TargetObject = s.target.Get();
  keys[1].Time = 1600;
  ASSERT_EQ(s.look->PrepareKeysAt(1300), QV_OK);
  EXPECT_EQ(s.look->PrimaryIndex, 0);
  EXPECT_EQ(s.look->SecondaryIndex, 1);
  EXPECT_FLOAT_EQ(s.look->BlendWeight, 0.5f);
  EXPECT_EQ(s.look->PrepareKeysAt(1300), QV_NOTHING);  // cached
}

TEST(LookAtControl, SaveLoadKeepsKeysAndTargets) {
  scene_test::Creators();
  RegisterControlClasses();
  Scene s = MakeScene(0.5f);
  s.look->BasicAxis = CVector3<float>(0, 1, 0);
  CStream loaded;
  ResetUniqueIDs(60000);
  const scene_test::Bytes first = scene_test::SaveRoot(s.root.Get());
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* r = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(r, nullptr);
  auto* head = ObjectCast<CNode>(r->GetChild(0));
  auto* look = ObjectCast<CLookAtControl>(head->GetControl());
  ASSERT_NE(look, nullptr);
  ASSERT_EQ(look->MutableKeys().size(), 1u);
  EXPECT_EQ(look->MutableKeys()[0].TargetObject, r->GetChild(1));
  EXPECT_EQ(look->MutableKeys()[0].Left, 0.5f);
  EXPECT_EQ(look->BasicAxis.y, 1.0f);
  const scene_test::Bytes second = scene_test::SaveRoot(r);
  CStream again;
  ResetUniqueIDs(60000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

}  // namespace
