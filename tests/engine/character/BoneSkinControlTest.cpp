// The bone skin control: its editing operations keep the bone lists and the
// influences consistent, and skinning moves vertices with their bones.
#include <gtest/gtest.h>

#include "qv/character/BoneSkinControl.h"

#include <string>
#include <vector>

#include "qv/object/MemberVisitor.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace {

using namespace QV;

CMatrix4<float> Translation(float x, float y, float z) {
  CMatrix4<float> m;
  m.SetTranslation(CVector3<float>(x, y, z));
  return m;
}

TEST(BoneSkinControlTest, EditingKeepsBonesAndInfluencesConsistent) {
  CPointer<CNode> a(new CNode), b(new CNode), c(new CNode);
  CPointer<CBoneSkinControl> skin(new CBoneSkinControl);
  EXPECT_EQ(skin->AddBone(nullptr, Translation(0, 0, 0), Translation(0, 0, 0)), QV_E_FAIL);
  EXPECT_EQ(skin->AddBone(a.Get(), Translation(0, 0, 1), Translation(0, 0, 0)), QV_OK);
  EXPECT_EQ(skin->AddBone(a.Get(), Translation(0, 0, 1), Translation(0, 0, 0)), QV_NOTHING);
  EXPECT_EQ(skin->AddBone(b.Get(), Translation(0, 0, 2), Translation(0, 0, 0)), QV_OK);
  EXPECT_EQ(skin->AddBone(c.Get(), Translation(0, 0, 3), Translation(0, 0, 0)), QV_OK);
  ASSERT_EQ(skin->GetBoneCount(), 3u);
  // Offset = skin pose x inverse(bone pose).
  EXPECT_FLOAT_EQ(skin->BoneXForm[1].GetTranslation().z, -2.0f);

  EXPECT_EQ(skin->SetWeight(0, 0, a.Get(), 1.0f), QV_E_RANGE);  // no weight set yet
  skin->SkinWeightSet.emplace_back(2);
  EXPECT_EQ(skin->SetWeight(0, 3, b.Get(), 1.0f), QV_OK);  // grows the set
  EXPECT_EQ(skin->SkinWeightSet[0].size(), 4u);
  EXPECT_EQ(skin->SetWeight(0, 0, a.Get(), 1.0f), QV_OK);
  EXPECT_EQ(skin->SetWeight(0, 0, c.Get(), 3.0f), QV_OK);
  EXPECT_EQ(skin->SetWeight(0, 0, a.Get(), 0.0f), QV_OK);  // removes
  EXPECT_EQ(skin->SetWeight(0, 0, a.Get(), 1.0f), QV_OK);
  CPointer<CNode> stranger(new CNode);
  EXPECT_EQ(skin->SetWeight(0, 0, stranger.Get(), 1.0f), QV_E_FAIL);

  // Influences sorted by weight and normalised: (3, 1) -> (0.75, 0.25).
  ASSERT_EQ(skin->PrepareWeights(), QV_OK);
  const auto& w0 = skin->SkinWeightSet[0][0];
  ASSERT_EQ(w0.PureWeight.size(), 2u);
  EXPECT_FLOAT_EQ(w0.PureWeight[0], 0.75f);
  EXPECT_EQ(w0.BoneID[0], 2u);
  EXPECT_EQ(w0.BoneID[1], 0u);

  // Dropping bone b (only vertex 3 used it) after its weight is removed
  // renumbers the later bone.
  EXPECT_EQ(skin->SetWeight(0, 3, b.Get(), 0.0f), QV_OK);
  ASSERT_EQ(skin->RemoveUnusedBones(), QV_OK);
  ASSERT_EQ(skin->GetBoneCount(), 2u);
  EXPECT_EQ(skin->ReferenceBone[1], c.Get());
  EXPECT_EQ(skin->SkinWeightSet[0][0].BoneID[0], 1u);
  EXPECT_EQ(skin->BonePose.size(), 2u);
  EXPECT_EQ(skin->BoneXForm.size(), 2u);

  EXPECT_EQ(skin->SetBoneAndSkinPose({Translation(0, 0, 1)}, {Translation(0, 0, 0)}), QV_E_INVALID_ARG);
  EXPECT_EQ(skin->SetBoneAndSkinPose({Translation(0, 0, 1), Translation(0, 0, 5)},
                                     {Translation(0, 0, 0), Translation(0, 0, 0)}),
            QV_OK);
  EXPECT_FLOAT_EQ(skin->BoneXForm[1].GetTranslation().z, -5.0f);

  // A copy shares the bones and the weights.
  CPointer<CBase> copy;
  ASSERT_EQ(skin->Clone(copy), QV_OK);
  auto* c2 = ObjectCast<CBoneSkinControl>(copy.Get());
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->ReferenceBone, skin->ReferenceBone);
  EXPECT_EQ(c2->SkinWeightSet[0].size(), 4u);
}

// Two vertices, one on each bone, and one split half and half: moving one
// bone up by 2 moves its vertex by 2 and the shared one by 1; the inverse
// brings the moved positions back.
TEST(BoneSkinControlTest, SkinsVerticesByTheirBonesAndBack) {
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(3);
  data->XYZ[0] = CVector3<float>(0, 0, 0);
  data->XYZ[1] = CVector3<float>(1, 0, 0);
  data->XYZ[2] = CVector3<float>(2, 0, 0);
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetGeometryData(data.Get());
  mesh->AllocateWorldXYZ(3);
  mesh->WorldMatrix = Translation(10, 0, 0);  // the mesh's own placement
  CPointer<CNode> a(new CNode), b(new CNode);
  a->WorldMatrix = Translation(10, 0, 0);
  b->WorldMatrix = Translation(12, 0, 0);
  CBoneSkinControl* skin = new CBoneSkinControl;
  ASSERT_EQ(mesh->AddControl(skin), QV_OK);
  ASSERT_EQ(skin->GetMesh(), mesh.Get());
  skin->AddBone(a.Get(), a->WorldMatrix, mesh->WorldMatrix);
  skin->AddBone(b.Get(), b->WorldMatrix, mesh->WorldMatrix);
  skin->SkinWeightSet.push_back(CBoneSkinControl::WeightSet{{{1.0f}, {0}}, {{0.5f, 0.5f}, {0, 1}}, {{1.0f}, {1}}});

  b->WorldMatrix = Translation(12, 0, 2);
  // The transform pass, then the mesh's data pass, which runs the skin's.
  ASSERT_EQ(skin->EvaluateRts(0), QV_OK);
  ASSERT_EQ(mesh->EvaluateData(0), QV_OK);
  mesh->UpdateWorldXYZ(false);
  const float expectedZ[3] = {0.0f, 1.0f, 2.0f};
  for (int v = 0; v < 3; ++v) {
    EXPECT_NEAR(mesh->WorldXYZ[std::size_t(v)].x, 10.0f + float(v), 1e-5f) << v;
    EXPECT_NEAR(mesh->WorldXYZ[std::size_t(v)].z, expectedZ[v], 1e-5f) << v;
  }
  std::vector<CVector3<float>> world(mesh->WorldXYZ.begin(), mesh->WorldXYZ.end());
  std::vector<CVector3<float>> back;
  ASSERT_EQ(skin->UnskinPositions(back, world), QV_OK);
  for (int v = 0; v < 3; ++v) {
    EXPECT_NEAR(back[std::size_t(v)].x, float(v), 1e-4f) << v;
    EXPECT_NEAR(back[std::size_t(v)].z, 0.0f, 1e-4f) << v;
  }
  // A hidden mesh is left alone.
  mesh->IsHide = true;
  EXPECT_EQ(skin->EvaluateData(0), QV_NOTHING);
  mesh->IsHide = false;

  // Weights of 0.5 and 0.1 leave 0.4 to the mesh's own placement: bone b's
  // rise of 2 moves the vertex by 0.2 (not by 0.2 / 0.6), and back.
  skin->SkinWeightSet[0][1] = {{0.5f, 0.1f}, {0, 1}};
  // The transform pass, then the mesh's data pass, which runs the skin's.
  ASSERT_EQ(skin->EvaluateRts(0), QV_OK);
  ASSERT_EQ(mesh->EvaluateData(0), QV_OK);
  mesh->UpdateWorldXYZ(false);
  EXPECT_NEAR(mesh->WorldXYZ[1].x, 11.0f, 1e-5f);
  EXPECT_NEAR(mesh->WorldXYZ[1].z, 0.2f, 1e-5f);
  world.assign(mesh->WorldXYZ.begin(), mesh->WorldXYZ.end());
  ASSERT_EQ(skin->UnskinPositions(back, world), QV_OK);
  EXPECT_NEAR(back[1].x, 1.0f, 1e-4f);
  EXPECT_NEAR(back[1].z, 0.0f, 1e-4f);
}

// A mesh of two vertices on one bone, evaluated as the world update does.
struct OneBoneMesh {
  CPointer<CTriMeshData> data{new CTriMeshData};
  CPointer<CTriMesh> mesh{new CTriMesh};
  CPointer<CNode> bone{new CNode};
  CBoneSkinControl* skin = new CBoneSkinControl;

  OneBoneMesh() {
    data->AllocateXYZ(2);
    data->XYZ[0] = CVector3<float>(1, 0, 0);
    data->XYZ[1] = CVector3<float>(0, 1, 0);
    mesh->SetGeometryData(data.Get());
    mesh->AddControl(skin);
    skin->AddBone(bone.Get(), CMatrix4<float>(), CMatrix4<float>());
    skin->SkinWeightSet.push_back(CBoneSkinControl::WeightSet{{{1.0f}, {0}}, {}});
  }
  void Evaluate() {
    ASSERT_EQ(skin->EvaluateRts(0), QV_OK);
    ASSERT_EQ(mesh->EvaluateData(0), QV_OK);
    mesh->UpdateWorldXYZ(false);
  }
};

TEST(BoneSkinControlTest, DeformsWhatTheWorldBufferHolds) {
  // A vertex without influences follows the mesh alone; a mesh whose world
  // matrix has no inverse (scale 0) is still deformed; normals are made
  // again from the deformed positions.
  {
    OneBoneMesh m;
    m.mesh->WorldMatrix = Translation(0, 0, 7);
    m.mesh->WorldMatrix(0, 0) = m.mesh->WorldMatrix(1, 1) = m.mesh->WorldMatrix(2, 2) = 0.0f;
    m.bone->WorldMatrix = Translation(5, 0, 0);
    m.mesh->ReCalculateNormal = false;
    m.Evaluate();
    EXPECT_NEAR(m.mesh->WorldXYZ[0].x, 6.0f, 1e-5f);
    EXPECT_NEAR(m.mesh->WorldXYZ[1].x, 0.0f, 1e-5f);  // the mesh's scale 0 ...
    EXPECT_NEAR(m.mesh->WorldXYZ[1].z, 7.0f, 1e-5f);  // ... and its placement
    EXPECT_TRUE(m.mesh->IsWorldXYZUpdated());
    EXPECT_TRUE(m.mesh->ReCalculateNormal);
  }
  // Work queued ahead of the skin (a morph, say) moved a vertex in the
  // buffer: the skin moves the moved vertex.
  {
    OneBoneMesh m;
    m.bone->WorldMatrix = Translation(5, 0, 0);
    ASSERT_EQ(m.skin->EvaluateRts(0), QV_OK);
    m.skin->Active = false;  // the mesh's data pass queues nothing of the skin
    ASSERT_EQ(m.mesh->EvaluateData(0), QV_OK);
    m.skin->Active = true;
    CTriMesh* mesh = m.mesh.Get();
    ASSERT_EQ(mesh->AddUpdater([mesh] {
      mesh->WorldXYZ[0].y += 2.0f;
      return QV_OK;
    }),
              QV_OK);
    ASSERT_EQ(m.skin->EvaluateData(0), QV_OK);
    m.mesh->UpdateWorldXYZ(false);
    EXPECT_NEAR(m.mesh->WorldXYZ[0].x, 6.0f, 1e-5f);
    EXPECT_NEAR(m.mesh->WorldXYZ[0].y, 2.0f, 1e-5f);
  }
  // A weight set without records moves nothing, yet the buffer counts as
  // finished, with normals to be made again.
  {
    OneBoneMesh m;
    m.skin->SkinWeightSet[0].clear();
    m.mesh->WorldMatrix = Translation(0, 0, 3);
    m.mesh->ReCalculateNormal = false;
    m.Evaluate();
    EXPECT_NEAR(m.mesh->WorldXYZ[0].z, 0.0f, 1e-5f);
    EXPECT_TRUE(m.mesh->IsWorldXYZUpdated());
    EXPECT_TRUE(m.mesh->ReCalculateNormal);
  }
}

TEST(BoneSkinControlTest, SkipsHiddenMeshesAndRefusesWhatItCannotSkin) {
  OneBoneMesh m;
  m.bone->WorldMatrix = Translation(5, 0, 0);
  m.Evaluate();
  // A hidden mesh keeps the matrices of the last update.
  m.mesh->IsHide = true;
  m.bone->WorldMatrix = Translation(9, 0, 0);
  EXPECT_EQ(m.skin->EvaluateRts(0), QV_NOTHING);
  EXPECT_FLOAT_EQ(m.skin->BoneMatrix[0].GetTranslation().x, 5.0f);
  EXPECT_EQ(m.skin->EvaluateData(0), QV_NOTHING);
  m.mesh->IsHide = false;

  // Without bones there is nothing to skin by.
  CPointer<CTriMesh> bare(new CTriMesh);
  auto* empty = new CBoneSkinControl;
  ASSERT_EQ(bare->AddControl(empty), QV_OK);
  EXPECT_EQ(empty->EvaluateData(0), QV_E_INVALID_ARG);

  // A bone that no vertex uses keeps the bound it had.
  CPointer<CNode> spare(new CNode);
  ASSERT_EQ(m.skin->AddBone(spare.Get(), CMatrix4<float>(), CMatrix4<float>()), QV_OK);
  ASSERT_EQ(m.skin->ComputeBoneBounds(), QV_OK);
  EXPECT_TRUE(m.skin->BoneBounds[1].IsEmpty());
  std::vector<CVector3<float>> corners{CVector3<float>(-0.5f, -0.5f, -0.5f), CVector3<float>(0.5f, 0.5f, 0.5f)};
  m.skin->BoneBounds[1].SetFromPoints(corners);
  const CBound kept = m.skin->BoneBounds[1];
  ASSERT_EQ(m.skin->ComputeBoneBounds(), QV_OK);
  EXPECT_FLOAT_EQ(m.skin->BoneBounds[1].Radius, kept.Radius);
  EXPECT_NEAR(kept.Radius, 0.866f, 1e-3f);

  // A copy leaves the target's own caches.
  OneBoneMesh other;
  other.Evaluate();
  const float before = other.skin->BoneMatrix[0].GetTranslation().x;
  const std::size_t bounds = other.skin->BoneBounds.size();
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(m.skin->CopyTo(other.skin, displaced), QV_OK);
  EXPECT_EQ(other.skin->GetBoneCount(), 2u);
  EXPECT_FLOAT_EQ(other.skin->BoneMatrix[0].GetTranslation().x, before);
  EXPECT_EQ(other.skin->BoneBounds.size(), bounds);
}

// Records the titles a member description reports, in order.
struct TitleRecorder : IMemberVisitor {
  std::vector<std::u16string> titles;
  void BeginGroup(const WString& t) override { titles.push_back(t); }
  void BeginList(const WString& t, std::int32_t) override { titles.push_back(t); }
  void MemberObject(const WString& t, CBase*) override { titles.push_back(t); }
};

TEST(BoneSkinControlTest, DescribesBonesWeightsAndBindPose) {
  OneBoneMesh m;
  m.bone->SetName(u"Hips");
  m.skin->BindPose[u"Hips"] = Translation(0, 0, 1);
  TitleRecorder r;
  m.skin->DescribeMembers(r);
  const std::vector<std::u16string> head(r.titles.begin(), r.titles.begin() + 14);
  EXPECT_EQ(head, (std::vector<std::u16string>{u"CBoneSkinControl Member", u"BoneInfo", u"Hips", u"BonePose",
                                               u"SkinPose", u"BoneXForm", u"ReferenceBone", u"SkinWeightSet",
                                               u"SkinWeight", u"PureWeight", u"BoneID", u"PureWeight", u"BoneID",
                                               u"BindPose"}));
  EXPECT_EQ(r.titles[14], u"Hips");
}

}  // namespace
