// The data-control base's activity callbacks and the reference control's
// update-order dependency and persistence.
#include <gtest/gtest.h>

#include "../scene/SceneFixtures.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/DataControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;

namespace {

TEST(DataControl, ActivityCallbacksFollowTheBinding) {
  CPointer<CNode> node = scene_test::MakeNode(u"Emitter");
  CPointer<CDataControl> c(new CDataControl);
  // The target is chosen before AddControl because binding to a node is what installs the
  // callbacks, and the next check expects them at once.
  c->ControlTarget = CT_POPCORNFX_EMIT;
  ASSERT_EQ(node->AddControl(c.Get()), QV_OK);
  ASSERT_TRUE(c->HasActivityCallbacks());
  // The call reaches the node through the callbacks: its Active flag turns false, and QueryActive
  // then reports the same state.
  EXPECT_EQ(c->CallActivate(false), QV_OK);
  EXPECT_FALSE(node->Active);
  EXPECT_FALSE(c->QueryActive(node.Get()));
  // A copy takes over the target but not the callbacks, since those belong to the binding and the
  // copy has no controlled object.
  CPointer<CDataControl> copy(new CDataControl(*c));
  EXPECT_FALSE(copy->HasActivityCallbacks());
  EXPECT_EQ(copy->ControlTarget, CT_POPCORNFX_EMIT);
  ASSERT_EQ(c->SetControlledObject(nullptr), QV_OK);
  EXPECT_FALSE(c->HasActivityCallbacks());
  // With the binding gone there is no callback to run, so the result is QV_NOTHING rather than an
  // error.
  EXPECT_EQ(c->CallActivate(true), QV_NOTHING);

  // Other targets install nothing.
  CPointer<CNode> other = scene_test::MakeNode(u"Lamp");
  CPointer<CDataControl> plain(new CDataControl);
  ASSERT_EQ(other->AddControl(plain.Get()), QV_OK);
  EXPECT_FALSE(plain->HasActivityCallbacks());
  std::vector<CPointer<CBase>> displaced;
  CPointer<CRTSReferenceControl> ref(new CRTSReferenceControl);
  ASSERT_EQ(c->CopyTo(ref.Get(), displaced), QV_OK);
  EXPECT_EQ(ref->ControlTarget, CT_POPCORNFX_EMIT);
}

TEST(RTSReferenceControl, DependencyRemapAndPersistence) {
  scene_test::Creators();
  RegisterControlClasses();
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CNode> dummy = scene_test::MakeNode(u"IKSolverDummy");
  CPointer<CNode> bone = scene_test::MakeNode(u"Bone");
  // The attach order matters: after loading, the dummy is looked up as child 0 and the bone as
  // child 1.
  root->AttachChild(dummy.Get());
  root->AttachChild(bone.Get());
  CPointer<CRTSReferenceControl> c(new CRTSReferenceControl);
  c->SetName(u"RtsReferenceControl");
  ASSERT_EQ(bone->AddControl(c.Get()), QV_OK);
  c->ReferenceNode = dummy.Get();
  c->SetModified(true);
  EXPECT_EQ(c->ApplyData(), QV_NOTHING);

  c->Active = false;
  UpdateSets sets;
  EXPECT_EQ(c->GatherInputs(sets, false), QV_NOTHING);
  c->Active = true;

  // The map has no entry for the dummy, so the remap fails. The old reference must survive that
  // failure, as the save below still needs it.
  CloneMap empty;
  EXPECT_EQ(c->RemapReferences(empty), QV_E_INVALID_ARG);
  EXPECT_EQ(c->ReferenceNode, dummy.Get());

  CStream loaded;
  ResetUniqueIDs(50000);
  ASSERT_EQ(scene_test::ReadStream(loaded, scene_test::SaveRoot(root.Get())), QV_OK);
  auto* r = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(r, nullptr);
  auto* b = ObjectCast<CNode>(r->GetChild(1));
  ASSERT_NE(b, nullptr);
  auto* back = ObjectCast<CRTSReferenceControl>(b->GetControl());
  ASSERT_NE(back, nullptr);
  // The reference must resolve to the dummy of the loaded tree, not to the original node still
  // alive in this test.
  EXPECT_EQ(back->ReferenceNode, r->GetChild(0));

  // Without a node the null id goes out and comes back.
  back->ReferenceNode = nullptr;
  CStream again;
  ASSERT_EQ(scene_test::ReadStream(again, scene_test::SaveRoot(r)), QV_OK);
  auto* b2 = ObjectCast<CNode>(ObjectCast<CNode>(again.GetRootNode(0))->GetChild(1));
  auto* back2 = ObjectCast<CRTSReferenceControl>(b2->GetControl());
  ASSERT_NE(back2, nullptr);
  EXPECT_EQ(back2->ReferenceNode, nullptr);
}

}  // namespace
