// The reference bone skin control: it maps a mesh's skinned positions back
// through a skin's inverse, only when deformed positions are there to map;
// it saves, loads and binds its reference; and a skin bound again after its
// mesh's vertices were lowered keeps showing them where they now are.
#include <gtest/gtest.h>

#include "../scene/SceneFixtures.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/ReferenceBoneSkinControl.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace scene_test;

CMatrix4<float> Translation(float x, float y, float z) {
  CMatrix4<float> m;
  m.SetTranslation(CVector3<float>(x, y, z));
  return m;
}

// Three vertices along X on a mesh placed at x = 10: vertex 0 on bone a,
// vertex 2 on bone b, vertex 1 half on each. Bone b is then raised by 2.
struct SkinnedLine {
  CPointer<CNode> root;
  CNode* a = nullptr;
  CNode* b = nullptr;
  CPointer<CTriMesh> mesh;
  CBoneSkinControl* skin = nullptr;

  explicit SkinnedLine(int vertices = 3) {
    root = MakeNode(u"Root");
    CPointer<CNode> na = MakeNode(u"A"), nb = MakeNode(u"B");
    root->AttachChild(na.Get());
    root->AttachChild(nb.Get());
    a = na.Get();
    b = nb.Get();
    CPointer<CTriMeshData> data(new CTriMeshData);
    data->AllocateXYZ(std::uint64_t(vertices));
    for (int v = 0; v < vertices; ++v) data->XYZ[std::size_t(v)] = CVector3<float>(float(v), 0, 0);
    mesh = MakeMesh(data.Get());
    root->AttachChild(mesh.Get());
    mesh->AllocateWorldXYZ(std::uint64_t(vertices));
    mesh->WorldMatrix = Translation(10, 0, 0);
    a->WorldMatrix = Translation(10, 0, 0);
    b->WorldMatrix = Translation(12, 0, 0);
    skin = new CBoneSkinControl;
    mesh->AddControl(skin);
    skin->AddBone(a, a->WorldMatrix, mesh->WorldMatrix);
    skin->AddBone(b, b->WorldMatrix, mesh->WorldMatrix);
    CBoneSkinControl::WeightSet set{{{1.0f}, {0}}, {{0.5f, 0.5f}, {0, 1}}, {{1.0f}, {1}}};
    set.resize(std::size_t(vertices));
    skin->SkinWeightSet.push_back(set);
    b->WorldMatrix = Translation(12, 0, 2);
  }

  // One data pass of the mesh's chain, then its world positions.
  void Update() {
    ASSERT_EQ(mesh->EvaluateData(0), QV_OK);
    for (CControl* c = mesh->GetControl(); c != nullptr; c = c->GetNextControl()) c->EvaluateRts(0);
    mesh->UpdateWorldXYZ(false);
  }
};

void ExpectLine(const CTriMesh& mesh, const float (&z)[3], const char* what) {
  for (std::size_t v = 0; v < 3; ++v) {
    EXPECT_NEAR(mesh.WorldXYZ[v].x, 10.0f + float(v), 1e-4f) << what << " " << v;
    EXPECT_NEAR(mesh.WorldXYZ[v].z, z[v], 1e-4f) << what << " " << v;
  }
}

TEST(ReferenceBoneSkinTest, UnskinsWhatTheSkinAheadOfItDeformed) {
  const float skinned[3] = {0, 1, 2}, bind[3] = {0, 0, 0};
  {
    // Behind the mesh's own skin: the skinned positions go back to the
    // mesh's bind positions, placed by the mesh's world matrix.
    SkinnedLine line;
    auto* ref = new CReferenceBoneSkinControl;
    ref->Reference = line.skin;
    ASSERT_EQ(line.mesh->AddControl(ref), QV_OK);
    line.Update();
    ExpectLine(*line.mesh, bind, "behind the skin");
    // Hidden: nothing is queued, the skin alone is not run either.
    line.mesh->IsHide = true;
    EXPECT_EQ(ref->EvaluateData(0), QV_NOTHING);
  }
  {
    // Ahead of the skin there is nothing deformed to map yet.
    SkinnedLine line;
    CPointer<CReferenceBoneSkinControl> ref(new CReferenceBoneSkinControl);
    ref->Reference = line.skin;
    CPointer<CControl> skin(line.skin);
    line.mesh->RemoveControl(line.skin);
    ASSERT_EQ(line.mesh->AddControl(ref.Get()), QV_OK);
    ASSERT_EQ(line.mesh->AddControl(line.skin), QV_OK);
    line.Update();
    ExpectLine(*line.mesh, skinned, "ahead of the skin");
  }
  {
    // Without a reference the work changes nothing.
    SkinnedLine line;
    ASSERT_EQ(line.mesh->AddControl(new CReferenceBoneSkinControl), QV_OK);
    line.Update();
    ExpectLine(*line.mesh, skinned, "no reference");
  }
  {
    // A mesh of two vertices referring to a skin of three records: only the
    // two positions the buffer holds are mapped.
    SkinnedLine line, small(2);
    auto* ref = new CReferenceBoneSkinControl;
    ref->Reference = line.skin;
    ASSERT_EQ(small.mesh->AddControl(ref), QV_OK);
    small.Update();
    EXPECT_NEAR(small.mesh->WorldXYZ[1].z, 0.0f, 1e-4f);
  }
}

TEST(ReferenceBoneSkinTest, FinishedWorldPositionsAreMappedAndPlacedAgain) {
  SkinnedLine line;
  line.Update();
  ASSERT_TRUE(line.mesh->IsWorldXYZUpdated());
  CPointer<CReferenceBoneSkinControl> ref(new CReferenceBoneSkinControl);
  ref->Reference = line.skin;
  ref->UnskinMeshVertices(line.mesh.Get(), false);
  EXPECT_FALSE(line.mesh->IsWorldXYZUpdated());
  EXPECT_NEAR(line.mesh->WorldXYZ[2].x, 2.0f, 1e-4f);  // bind space, not yet placed
  line.mesh->UpdateWorldXYZ(false);
  const float bind[3] = {0, 0, 0};
  ExpectLine(*line.mesh, bind, "placed again");
  // Neither finished nor deformed positions: left alone.
  const CVector3<float> before = line.mesh->WorldXYZ[2];
  line.mesh->InvalidateWorldXYZ();
  ref->UnskinMeshVertices(line.mesh.Get(), false);
  EXPECT_EQ(line.mesh->WorldXYZ[2].z, before.z);
}

TEST(ReferenceBoneSkinTest, SavesLoadsCopiesAndRemapsItsReference) {
  Creators();
  RegisterCharacterClasses();
  SkinnedLine line;
  auto* ref = new CReferenceBoneSkinControl;
  ref->Reference = line.skin;
  ASSERT_EQ(line.mesh->AddControl(ref), QV_OK);
  CPointer<CDataControl> plain(new CDataControl);
  EXPECT_EQ(ref->GetDiskSize(), plain->GetDiskSize() + 8);
  EXPECT_TRUE(ref->HasCustomData());

  const Bytes first = SaveRoot(line.root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(7000);
  ASSERT_EQ(ReadStream(loaded, first), QV_OK);
  auto* root = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  CTriMesh* mesh = nullptr;
  for (std::size_t i = 0; i < root->GetChildCount(); ++i)
    if (auto* m = ObjectCast<CTriMesh>(root->GetChild(i))) mesh = m;
  ASSERT_NE(mesh, nullptr);
  auto* skin = ObjectCast<CBoneSkinControl>(mesh->GetControl());
  ASSERT_NE(skin, nullptr);
  auto* loadedRef = ObjectCast<CReferenceBoneSkinControl>(skin->GetNextControl());
  ASSERT_NE(loadedRef, nullptr);
  EXPECT_EQ(loadedRef->Reference, skin);
  const Bytes second = SaveRoot(root);
  CStream again;
  ResetUniqueIDs(7000);
  ASSERT_EQ(ReadStream(again, second), QV_OK);
  EXPECT_EQ(SaveRoot(again.GetRootNode(0)), second);

  // Copies keep the reference; a map re-points it only when it holds it.
  CPointer<CBase> clone;
  ASSERT_EQ(ref->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CReferenceBoneSkinControl>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Reference, line.skin);
  EXPECT_EQ(copy->RemapReferences(CloneMap{}), QV_OK);
  EXPECT_EQ(copy->Reference, line.skin);
  CPointer<CBoneSkinControl> other(new CBoneSkinControl);
  EXPECT_EQ(copy->RemapReferences(CloneMap{{line.skin, other.Get()}}), QV_OK);
  EXPECT_EQ(copy->Reference, other.Get());
  std::vector<CPointer<CBase>> displaced;
  EXPECT_EQ(ref->CopyTo(copy, displaced), QV_OK);
  EXPECT_EQ(copy->Reference, line.skin);
  // Across the two classes nothing is copied.
  EXPECT_EQ(ref->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(other->CopyTo(copy, displaced), QV_E_BAD_DATA);
  EXPECT_EQ(copy->Reference, line.skin);

  // A null reference is 8 zero bytes.
  CPointer<CReferenceBoneSkinControl> empty(new CReferenceBoneSkinControl);
  EXPECT_EQ(empty->GetDiskSize(), plain->GetDiskSize() + 8);
  EXPECT_FALSE(empty->HasCustomData());
}

// Lowering a skinned mesh's vertices in place (as setting a model on the
// ground does) and binding its skin again: the mesh shows the lowered
// vertices; without the new binding the skin would move them a second time.
TEST(ReferenceBoneSkinTest, RefreshFromMeshBindsTheSkinToTheChangedVertices) {
  SkinnedLine line;
  line.mesh->WorldMatrix = CMatrix4<float>();
  line.a->WorldMatrix = Translation(0, 0, 0);
  line.skin->SetBoneAndSkinPose({Translation(0, 0, 0), Translation(2, 0, 0)}, {CMatrix4<float>(), CMatrix4<float>()});
  line.b->WorldMatrix = Translation(2, 0, 2);
  line.skin->SkinWeightSet[0].resize(5);  // longer than the mesh
  line.Update();
  ASSERT_NEAR(line.mesh->WorldXYZ[2].z, 2.0f, 1e-4f);
  for (CVector3<float>& p : line.mesh->WorldXYZ) p.z -= 3.0f;
  ASSERT_EQ(line.mesh->ApplyWorldVertexBuffer(), QV_OK);
  ASSERT_EQ(line.skin->RefreshFromMesh(), QV_OK);
  EXPECT_EQ(line.skin->SkinWeightSet[0].size(), 3u);
  ASSERT_EQ(line.skin->BoneBounds.size(), 2u);
  line.Update();
  const float lowered[3] = {-3.0f, -2.0f, -1.0f};
  for (std::size_t v = 0; v < 3; ++v) EXPECT_NEAR(line.mesh->WorldXYZ[v].z, lowered[v], 1e-4f) << v;
  // The bones still move the vertices from there.
  line.b->WorldMatrix = Translation(2, 0, 3);
  line.Update();
  EXPECT_NEAR(line.mesh->WorldXYZ[2].z, 0.0f, 1e-4f);
  EXPECT_NEAR(line.mesh->WorldXYZ[0].z, -3.0f, 1e-4f);

  CPointer<CBoneSkinControl> loose(new CBoneSkinControl);
  EXPECT_EQ(loose->RefreshFromMesh(), QV_E_INVALID_ARG);
}

}  // namespace
