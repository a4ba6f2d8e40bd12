// The soft-physics channels of a character: the chain order that puts soft
// physics after the morphs, the collection of soft-body clip channels, and
// their emptying before a save.
#include <gtest/gtest.h>

#include <vector>

#include "HumanoidFixture.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/facial/MorphControl.h"
#include "qv/motion/ChannelReset.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/SoftPhysicsChannels.h"
#include "qv/physics/SoftBodyClipControl.h"
#include "qv/scene/TriMesh.h"

namespace {

using namespace QV;

// Checks how soft-body clip channels are ordered, collected and emptied. The helpers hang a mesh
// with a filled channel under a node and return plain pointers; the local references end with each
// helper, so the scene graph is what keeps the objects alive. The tests then run the chain
// reorder, the collection and the save-time clear, and look at the channels through those
// pointers.
template <class T>
CPointer<T> Make() {
  return CPointer<T>(new T);
}

// A clip control with one clip at 0 on a mesh under the holder.
CPhysicsSoftClipControl* AddSoftClips(CNode* holder) {
  auto mesh = Make<CTriMesh>();
  EXPECT_EQ(holder->AttachChild(mesh.Get()), QV_OK);
  auto clips = Make<CPhysicsSoftClipControl>();
  EXPECT_EQ(mesh->AddControl(clips.Get()), QV_OK);
  auto clip = Make<CPhysicsSoftClipControl>();
  EXPECT_EQ(clips->AddLayer(clip.Get(), true), QV_OK);
  CClipKey key;
  // The clip was added to a fresh control, so it is layer 0.
  key.ClipID = 0;
  EXPECT_EQ(clips->SetClipKey(key), QV_OK);
  return clips.Get();
}

CNode* AddNode(CNode* parent, std::uint32_t customId) {
  auto n = Make<CNode>();
  n->CustomID = customId;
  EXPECT_EQ(parent->AttachChild(n.Get()), QV_OK);
  return n.Get();
}

// Layers, keys and static entries must all be gone; a channel that lost its keys but kept a layer
// does not count as emptied.
bool Emptied(const CPhysicsSoftClipControl* c) { return c->Layers.empty() && c->Keys.empty() && c->ControlStatic.empty(); }

TEST(SoftPhysicsChannels, TheChainReorderPutsSoftPhysicsAfterTheMorphs) {
  auto mesh = Make<CTriMesh>();
  auto soft = Make<CPhysicsSoftClipControl>();
  auto morph = Make<CMorphControl>();
  auto skin = Make<CBoneSkinControl>();
  auto keys = Make<CKeyframeControl>();
  for (CControl* c : std::vector<CControl*>{soft.Get(), morph.Get(), skin.Get(), keys.Get()})
    ASSERT_EQ(mesh->AddControl(c), QV_OK);
  ASSERT_EQ(MoveDeformControlsLast(mesh.Get()), QV_OK);
  std::vector<CChainedControl*> order;
  // The walk starts at the head of the chain, so the vector lists the controls in the order they
  // are linked.
  for (CChainedControl* c = mesh->GetControl(); c != nullptr; c = c->GetNextControl()) order.push_back(c);
  EXPECT_EQ(order, (std::vector<CChainedControl*>{keys.Get(), skin.Get(), morph.Get(), soft.Get()}));
}

TEST(SoftPhysicsChannels, TheSaveTimeClearEmptiesTheCharactersSoftChannels) {
  qvtest::Humanoid h = qvtest::MakeHumanoid();
  auto root = Make<CKeyframeControl>();
  ASSERT_EQ(h.BoneRoot->AddControl(root.Get()), QV_OK);
  // The three holders differ only in id: the character's own, one of category 0F and one of
  // category 03. The save-time clear reaches the first two and stops at the third.
  CPhysicsSoftClipControl* body = AddSoftClips(AddNode(h.Character.Get(), h.Character->CustomID));
  CPhysicsSoftClipControl* accessory = AddSoftClips(AddNode(h.Character.Get(), 0x0F000000u));
  CPhysicsSoftClipControl* prop = AddSoftClips(AddNode(h.Character.Get(), 0x03000100u));

  std::set<CBase*> found;
  ASSERT_EQ(CollectPhysicsSoftClipControls(found, h.Character.Get()), QV_OK);
  // Each AddSoftClips makes an outer channel and one clip of the same class, so 3 × 2 = 6. The
  // collection includes the prop's pair, which the save-time clear leaves out.
  EXPECT_EQ(found.size(), 6u) << "three channels and their clips";
  EXPECT_EQ(CollectPhysicsSoftClipControls(found, nullptr), QV_NOTHING);

  ASSERT_EQ(ClearCharacterAnimationForSave(h.Character.Get(), 0, false, false), QV_OK);
  EXPECT_TRUE(Emptied(body));
  EXPECT_TRUE(Emptied(accessory));
  EXPECT_FALSE(Emptied(prop)) << "a prop's mesh is not the character's";

  // Any other kind of node empties the channels in its own scope.
  CNode* holder = prop->GetControlledObject() != nullptr
                      ? static_cast<CNode*>(static_cast<CSpatial*>(prop->GetControlledObject())->GetParent())
                      : nullptr;
  // The way back goes from the control to the mesh it drives and on to the mesh's parent, the prop
  // node made above.
  ASSERT_NE(holder, nullptr);
  // Started at the prop itself, the clear does empty the channel that it passed over when started
  // at the character.
  ASSERT_EQ(ClearSoftPhysicsChannels(holder), QV_OK);
  EXPECT_TRUE(Emptied(prop));
  // A null object is an error here, whereas the collection above answers it with QV_NOTHING.
  EXPECT_EQ(ClearSoftPhysicsChannels(nullptr), QV_E_NULL_CONTROL_OBJECT);
}

}  // namespace
