// Graphs that files or careless callers can make: objects that die while a
// control still points at them, references resolved to an object of the
// wrong class, and control chains that lead back to their holder.
#include <gtest/gtest.h>

#include <vector>

#include "../scene/SceneFixtures.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LinkControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/RTSLayerControl.h"

namespace {

using namespace scene_test;

void AllCreators() {
  Creators();
  RegisterControlClasses();
  RegisterCharacterClasses();
}

CMatrix4<float> Translation(float x, float y, float z) {
  CMatrix4<float> m;
  m.SetTranslation(CVector3<float>(x, y, z));
  return m;
}

// ---------------------------------------------------------------- watched targets

TEST(LoadedGraphSafety, AControlForgetsAControlledObjectThatDies) {
  // The mesh does not hold the skin (as after a load that bound the skin to
  // an object nobody keeps): its death must not leave a dangling address.
  CPointer<CBoneSkinControl> skin(new CBoneSkinControl);
  {
    CPointer<CTriMesh> mesh = MakeMesh(MakeCube(true).Get());
    ASSERT_EQ(skin->SetControlledObject(mesh.Get()), QV_OK);
    ASSERT_EQ(skin->GetControlledObject(), mesh.Get());
  }
  EXPECT_EQ(skin->GetControlledObject(), nullptr);
  EXPECT_EQ(skin->GetMesh(), nullptr);
  EXPECT_TRUE(skin->IsChangingAt(0));
}

TEST(LoadedGraphSafety, SkinBonesLinkAndLookAtTargetsTurnNullWhenTheyDie) {
  CPointer<CBoneSkinControl> skin(new CBoneSkinControl);
  CPointer<CLinkControl> link(new CLinkControl);
  CPointer<CLookAtControl> look(new CLookAtControl);
  CPointer<CNode> keep = MakeNode(u"Keep");
  {
    CPointer<CNode> bone = MakeNode(u"Bone");
    ASSERT_EQ(skin->AddBone(bone.Get(), Translation(0, 1, 0), Translation(0, 0, 0)), QV_OK);
    ASSERT_EQ(skin->AddBone(keep.Get(), Translation(0, 2, 0), Translation(0, 0, 0)), QV_OK);
    CLinkControl::CLinkKey key;
    key.Time = 0;
    key.LinkObject = bone.Get();
    ASSERT_EQ(link->AddKey(key), QV_OK);
    ASSERT_EQ(link->GetLinkObjectAt(10), bone.Get());
    CLookAtControl::CLookKey look_key;
    look_key.TargetObject = bone.Get();
    look_key.RefObject = keep.Get();
    ASSERT_EQ(look->SetKey(look_key), QV_OK);
  }
  ASSERT_EQ(skin->GetBoneCount(), 2u);
  EXPECT_EQ(skin->ReferenceBone[0].Get(), nullptr);
  EXPECT_EQ(skin->ReferenceBone[1].Get(), keep.Get());
  EXPECT_EQ(link->GetLinkObjectAt(10), nullptr);
  ASSERT_EQ(look->MutableKeys().size(), 1u);
  EXPECT_EQ(look->MutableKeys()[0].TargetObject.Get(), nullptr);
  EXPECT_EQ(look->MutableKeys()[0].RefObject.Get(), keep.Get());
  // The update walks what is left without touching the dead bone.
  UpdateSets sets;
  EXPECT_EQ(skin->GatherInputs(sets, false), QV_OK);
}

// ---------------------------------------------------------------- classes of references

TEST(LoadedGraphSafety, ASkinBoundToSomethingOtherThanAMeshIsRefusedAtLoad) {
  AllCreators();
  // A skin saved on a plain node: the controlled object it reads back is no
  // mesh, so the load is refused rather than the node taken as one.
  CPointer<CNode> root = MakeNode(u"Root");
  CPointer<CNode> bone = MakeNode(u"Bone");
  root->AttachChild(bone.Get());
  CPointer<CBoneSkinControl> skin(new CBoneSkinControl);
  ASSERT_EQ(root->AddControl(skin.Get()), QV_OK);
  ASSERT_EQ(skin->AddBone(bone.Get(), Translation(0, 1, 0), Translation(0, 0, 0)), QV_OK);
  const Bytes bytes = SaveRoot(root.Get());
  ASSERT_FALSE(bytes.empty());
  CStream loaded;
  EXPECT_EQ(ReadStream(loaded, bytes), QV_E_BAD_DATA);

  // The same skin on a mesh loads.
  CPointer<CNode> good = MakeNode(u"Root");
  CPointer<CTriMesh> mesh = MakeMesh(MakeCube(true).Get());
  good->AttachChild(mesh.Get());
  CPointer<CBoneSkinControl> meshSkin(new CBoneSkinControl);
  ASSERT_EQ(mesh->AddControl(meshSkin.Get()), QV_OK);
  CStream fine;
  EXPECT_EQ(ReadStream(fine, SaveRoot(good.Get())), QV_OK);
}

// ---------------------------------------------------------------- cycles

// Every object the loaded roots reach, through a walk that would not end on
// a cyclic chain.
std::size_t Reached(CStream& s) {
  ObjectFilter all;
  all.Rtti = &rtti::CBase;
  all.Derived = true;
  std::vector<CBase*> out;
  for (std::size_t i = 0; i < s.GetRootNodeCount(); ++i)
    if (auto* t = ObjectCast<CTelra>(s.GetRootNode(i))) t->CollectObjects(out, all);
  return out.size();
}

TEST(LoadedGraphSafety, ACyclicControlChainInAFileIsRefused) {
  AllCreators();
  struct Case {
    const char* name;
    bool throughSuccessor;  // else through the chain the control holds
  };
  for (const Case& c : {Case{"successor", true}, Case{"held chain", false}}) {
    SCOPED_TRACE(c.name);
    CPointer<CNode> root = MakeNode(u"Root");
    CPointer<CKeyframeControl> first(new CKeyframeControl), second(new CKeyframeControl);
    ASSERT_EQ(root->AddControl(first.Get()), QV_OK);
    ASSERT_EQ(first->AddControl(second.Get()), QV_OK);
    // Only raw links can close the cycle in memory; the file keeps it.
    if (c.throughSuccessor)
      second->SetNextControl(first.Get());
    else
      second->SetNextControl(second.Get());
    const Bytes bytes = SaveRoot(root.Get());
    second->SetNextControl(nullptr);
    ASSERT_FALSE(bytes.empty());
    CStream loaded;
    EXPECT_EQ(ReadStream(loaded, bytes), QV_E_BAD_DATA);
    Reached(loaded);  // ends
    if (loaded.GetRootNodeCount() > 0) {
      auto* r = ObjectCast<CNode>(loaded.GetRootNode(0));
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->UpdateWorld(0, 0, 30.0f, false, 0), QV_OK);
    }
  }
}

TEST(LoadedGraphSafety, LinkingAControlThatLeadsBackToItsHolderIsRefused) {
  CPointer<CNode> node = MakeNode(u"Node");
  CPointer<CKeyframeControl> held(new CKeyframeControl), loop(new CKeyframeControl);
  ASSERT_EQ(node->AddControl(held.Get()), QV_OK);
  // A free control whose successor is the would-be holder.
  loop->SetNextControl(held.Get());
  EXPECT_EQ(held->AddControl(loop.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(held->GetControl(), nullptr);
  EXPECT_EQ(loop->GetControlledObject(), nullptr);
  loop->SetNextControl(nullptr);
  EXPECT_EQ(held->AddControl(loop.Get()), QV_OK);

  // A layer control's layer that holds the layer control in its own chain.
  CPointer<CRTSLayerControl> layers(new CRTSLayerControl);
  CPointer<CKeyframeControl> layer(new CKeyframeControl);
  ASSERT_EQ(layer->AddControl(layers.Get()), QV_OK);
  EXPECT_EQ(layers->InsertLayer(layer.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(layers->GetLayerCount(), 0u);
  ASSERT_EQ(layer->RemoveControl(layers.Get()), QV_OK);
  EXPECT_EQ(layers->InsertLayer(layer.Get()), QV_OK);
}

}  // namespace
