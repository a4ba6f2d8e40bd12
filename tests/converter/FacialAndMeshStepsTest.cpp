// The face layers of the viseme and expression bones, the custom flag of
// the action descriptors, the raw-input marker and the restore of mesh
// world positions at the end of the first stage.
#include <gtest/gtest.h>

#include "ConverterFixtures.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/OffsetControls.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/object/RawData.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

using test::Node;

// Gives the first control with that name. The result is null when there is none, and also when the
// named control is of another type.
CRTSLayerControl* FaceLayerOf(CNode* node) {
  for (CChainedControl* c = node->GetControl(); c; c = c->GetNextControl())
    if (c->NameRef() == u"FaceLayer") return ObjectCast<CRTSLayerControl>(c);
  return nullptr;
}

// Counts by name along the whole chain, each match adding 1, so a face layer added twice shows up
// as 2, which FaceLayerOf alone would not reveal.
std::size_t FaceLayerCount(CNode* node) {
  std::size_t n = 0;
  for (CChainedControl* c = node->GetControl(); c; c = c->GetNextControl()) n += c->NameRef() == u"FaceLayer";
  return n;
}

// A face layer with one keyed "ExpressionChannel" layer.
CPointer<CRTSLayerControl> MakeFaceLayer() {
  CPointer<CRTSLayerControl> face(new CRTSLayerControl);
  face->SetName(u"FaceLayer");
  CPointer<CKeyframeControl> channel(new CKeyframeControl);
  channel->SetName(u"ExpressionChannel");
  EXPECT_EQ(face->InsertLayer(channel.Get()), QV_OK);
  // The layer must be inserted first, since the key goes to layer index 0. This one key is what
  // tells the template from its copy: the template has to keep it and the copy must have none.
  EXPECT_EQ(face->SetLayerWeightKey(0, 600, 0.5f, false, 0), QV_OK);
  return face;
}

// The raw pointers are valid as long as Root is held, since the character's tree owns the bones
// and the profile.
struct Face {
  CPointer<CNode> Root;
  CFacialProfile* Profile = nullptr;
  CNode* Jaw = nullptr;     // both a viseme and an expression bone, holds a face layer below it
  CNode* JawTip = nullptr;  // holds the template
  CNode* Brow = nullptr;    // an expression bone, a leaf
};

// Only JawTip carries a face layer, so the jaw above it has a template to copy from below. Brow is
// created but put in no bone set here; the first test adds it later to provoke the case without a
// template.
Face MakeFace() {
  Face f;
  f.Root = Node(u"Character", 0x01000200u);
  CNode* bones = Node(u"QV_BoneRoot", 0x01000200u, f.Root.Get()).Get();
  f.Jaw = Node(u"Jaw", 0x01000200u, bones).Get();
  f.JawTip = Node(u"JawTip", 0x01000200u, f.Jaw).Get();
  f.Brow = Node(u"Brow", 0x01000200u, bones).Get();
  f.JawTip->AddControl(MakeFaceLayer().Get());
  CPointer<CFacialProfile> profile(new CFacialProfile);
  // The jaw goes into both sets on purpose, so that a step which walks them one after the other
  // would visit it twice.
  profile->Viseme().AddBone(f.Jaw, 0);
  profile->Expression().AddBone(f.Jaw, 0);
  profile->Expression().AddBone(f.JawTip, 0);
  f.Root->AddCustomData(profile.Get());
  f.Profile = profile.Get();
  return f;
}

// Checks that the copy is deep and bare: a different control with a different layer object, the
// same layer name, one key array, and no keys in it.
TEST(FaceLayers, BonesWithoutAFaceLayerGetACopyWithoutWeightKeys) {
  Face f = MakeFace();
  ASSERT_EQ(AddFaceLayersToFacialBones(f.Root.Get()), QV_OK);
  EXPECT_EQ(FaceLayerCount(f.Jaw), 1u) << "a bone in both sets is handled once";
  CRTSLayerControl* copy = FaceLayerOf(f.Jaw);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, FaceLayerOf(f.JawTip));
  ASSERT_EQ(copy->GetLayerCount(), 1u);
  EXPECT_EQ(copy->GetLayer(0)->NameRef(), u"ExpressionChannel");
  EXPECT_NE(copy->GetLayer(0), FaceLayerOf(f.JawTip)->GetLayer(0)) << "the layers are cloned with it";
  ASSERT_EQ(copy->GetKeyArrays().size(), 1u);
  EXPECT_TRUE(copy->GetKeyArrays()[0]->GetKeys().empty());
  EXPECT_EQ(FaceLayerOf(f.JawTip)->GetKeyArrays()[0]->GetKeys().size(), 1u) << "the template keeps its keys";
  // The second run still answers QV_OK, but the jaw now has its own face layer, so the count stays
  // at 1.
  EXPECT_EQ(AddFaceLayersToFacialBones(f.Root.Get()), QV_OK);
  EXPECT_EQ(FaceLayerCount(f.Jaw), 1u);

  // Brow has no children and no face layer of its own. It therefore has nothing to copy from,
  // although JawTip elsewhere in the same skeleton holds a template.
  f.Profile->Expression().AddBone(f.Brow, 0);
  EXPECT_EQ(AddFaceLayersToFacialBones(f.Root.Get()), QV_NOTHING) << "a leaf without any face layer stops the step";
  EXPECT_EQ(FaceLayerCount(f.Brow), 0u);
}

TEST(FaceLayers, ProfileLookupAndCharacterKinds) {
  // The two functions answer null differently: the step reports bad data, the lookup an invalid
  // argument.
  EXPECT_EQ(AddFaceLayersToFacialBones(nullptr), QV_E_BAD_DATA);
  // Kind 0x01000300 is turned away with QV_NOTHING, although this node lacks a profile too. Kind
  // 0x01000200 below is accepted, and there the missing profile is an error.
  CPointer<CNode> holder = Node(u"Holder", 0x01000300u);
  EXPECT_EQ(AddFaceLayersToFacialBones(holder.Get()), QV_NOTHING);
  CPointer<CNode> bare = Node(u"Character", 0x01000200u);
  EXPECT_EQ(AddFaceLayersToFacialBones(bare.Get()), QV_E_BAD_DATA) << "no facial profile";

  CFacialProfile* found = nullptr;
  EXPECT_EQ(FindConvertibleFacialProfile(nullptr, found), QV_E_INVALID_ARG);
  // The name ends in a space, and that one extra character is enough to make the lookup refuse the
  // node.
  CPointer<CNode> prop = Node(u"AvatarPresetFacialMorph ", 0x03000000u);
  EXPECT_EQ(FindConvertibleFacialProfile(prop.Get(), found), QV_E_BAD_DATA) << "the name must match whole";
  CPointer<CNode> dummy = Node(u"Dummy", 0x01000100u);
  CNode* face = Node(u"QV_Face", 0x01000100u, dummy.Get()).Get();
  CPointer<CFacialProfile> profile(new CFacialProfile);
  face->AddCustomData(profile.Get());
  EXPECT_EQ(FindConvertibleFacialProfile(dummy.Get(), found), QV_OK);
  EXPECT_EQ(found, profile.Get()) << "a dummy character keeps its profile on its face node";
}

// The two groups differ only in the case of the first letter, so the comparison has to be exact.
TEST(ActionDescriptors, OnlyTheGroupNamedCustomMakesADescriptorCustom) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CPointer<CFacialProfile> profile(new CFacialProfile);
  root->AddCustomData(profile.Get());
  profile->GetOrCreateActionDescriptorGroup(u"Custom");
  profile->GetOrCreateActionDescriptorGroup(u"custom");
  struct Case {
    const char16_t* Descriptor;
    const char16_t* Group;  // null: filed in no group
    bool Before;
    bool After;
  };
  // In each row the flag starts opposite to the expected value, so a step that left any descriptor
  // untouched would fail. Wink goes from false to true; Smirk and Loose go from true to false.
  const Case cases[] = {{u"Wink", u"Custom", false, true},
                        {u"Smirk", u"custom", true, false},
                        {u"Loose", nullptr, true, false}};
  for (const Case& c : cases) {
    profile->GetOrCreateActionDescriptor(c.Descriptor, c.Before);
    if (c.Group) {
      ASSERT_EQ(profile->MoveActionDescriptorToGroup(c.Descriptor, c.Group), QV_OK);
    }
  }
  ASSERT_EQ(FlagCustomActionDescriptors(root.Get()), QV_OK);
  // The message narrows the first four characters of the name for printing. A descriptor name
  // added to the table should have at least four; Wink has exactly that many.
  for (const Case& c : cases)
    EXPECT_EQ(profile->FindActionDescriptor(c.Descriptor)->IsCustom(), c.After)
        << std::string(c.Descriptor, c.Descriptor + 4).c_str();
  CPointer<CNode> bare = Node(u"Character", 0x01000200u);
  EXPECT_EQ(FlagCustomActionDescriptors(bare.Get()), QV_OK) << "no profile: nothing to do, no failure";
}

// The step does not look for an earlier record: two runs leave two, and both must be empty and
// carry the same name.
TEST(RawInputMarker, EveryRunAttachesOneEmptyRecord) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  ASSERT_EQ(AddRawInputObject(root.Get()), QV_OK);
  ASSERT_EQ(AddRawInputObject(root.Get()), QV_OK);
  std::size_t records = 0;
  for (CCustomData* d = root->GetCustomData(); d; d = d->GetNext()) {
    auto* raw = ObjectCast<CRawData>(d);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->NameRef(), u"RawInputObject");
    EXPECT_TRUE(raw->GetBytes().empty());
    ++records;
  }
  EXPECT_EQ(records, 2u);
}

TEST(MeshRestore, PropMeshesGetTheirWorldPositionsBackAfterTheirNodeMoved) {
  CPointer<CNode> prop = Node(u"Prop", 0x03000000u);
  // The prop starts at translation (5, 0, 1), so the world position of vertex (1, 2, 3) is (6, 2,
  // 4) when the snapshot is taken.
  prop->SetBasis([] {
    CTransform<float> t = CTransform<float>::Identity();
    t.Translate = CVector3<float>(5, 0, 1);
    return t;
  }());
  CPointer<CTriMesh> mesh(new CTriMesh), other(new CTriMesh);
  // Both meshes get the same vertices and their own transform control, so any later difference
  // between them comes from the snapshot alone.
  for (CTriMesh* m : {mesh.Get(), other.Get()}) {
    CPointer<CTriMeshData> data(new CTriMeshData);
    data->AllocateXYZ(2);
    data->XYZ[0] = CVector3<float>(1, 2, 3);
    data->XYZ[1] = CVector3<float>(-1, 0, 4);
    m->SetGeometryData(data.Get());
    CPointer<CPureRtsControl> follow(new CPureRtsControl);
    m->AddControl(follow.Get());
    prop->AttachChild(m);
  }
  CPointer<CPureRtsControl> pose(new CPureRtsControl);
  prop->AddControl(pose.Get());
  MeshWorldSnapshot snapshot;
  ASSERT_EQ(SnapshotMeshWorldVertices(prop.Get(), snapshot), QV_OK);
  // The snapshot is keyed by mesh. Dropping this entry makes the second mesh the control case,
  // which the restore must leave alone.
  snapshot.Vertices.erase(other.Get());

  CTransform<float> moved = prop->Basis;
  moved.Translate = CVector3<float>(0, 10, 0);
  prop->SetBasis(moved);
  ASSERT_EQ(RestoreMeshWorldVertices(prop.Get(), snapshot), QV_OK);
  // The node transforms have to be brought up to date before the world vertices are computed from
  // them in the next two calls.
  ASSERT_EQ(prop->UpdateWorld(0, 0, 0.0f, true, 0), QV_OK);
  mesh->UpdateWorldXYZ(false);
  other->UpdateWorldXYZ(false);
  // The positions from before the move: (1, 2, 3) and (-1, 0, 4), each plus (5, 0, 1). Without the
  // restore the first vertex would follow the node to (1, 12, 3).
  const CVector3<float> expected[] = {{6, 2, 4}, {4, 0, 5}};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(mesh->WorldXYZ[i].x, expected[i].x, 1e-4f);
    EXPECT_NEAR(mesh->WorldXYZ[i].y, expected[i].y, 1e-4f);
    EXPECT_NEAR(mesh->WorldXYZ[i].z, expected[i].z, 1e-4f);
  }
  // Here y is the vertex's own 2 plus the node's new offset of 10.
  EXPECT_NEAR(other->WorldXYZ[0].y, 12.0f, 1e-4f) << "a mesh without a snapshot moves with its node";
  EXPECT_EQ(RestoreMeshWorldVertices(nullptr, snapshot), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV::Convert
