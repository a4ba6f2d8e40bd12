// The morph world keeper: shapes captured in world space and written back
// through a mesh that moved, the selection by morpher names, and the
// skipped empty shape.
#include <gtest/gtest.h>

#include "../engine/scene/SceneFixtures.h"
#include "qv/MorphWorldKeeper.h"
#include "qv/control/KeyframeControl.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorpherControl.h"

namespace QV {
namespace {

using V3 = CVector3<float>;

CPointer<CMorphData> MakeMorph(const std::vector<V3>& dense) {
  CPointer<CMorphData> m(new CMorphData);
  CBuffer<V3> b;
  b.Assign(dense.size(), dense.data());
  EXPECT_EQ(m->SetVertexOffsets(b), QV_OK);
  return m;
}

std::vector<V3> Offsets(CMorphData& morph) {
  CBuffer<V3> dense;
  EXPECT_EQ(morph.GetVertexOffsets(dense), QV_OK);
  return std::vector<V3>(dense.begin(), dense.end());
}

// A two-vertex mesh at x = 5 with a morpher of two base morphs.
struct Fixture {
  CPointer<CTriMesh> Mesh;
  CMorpherControl* Morpher = nullptr;
  CKeyframeControl* Place = nullptr;
  void MoveTo(float x) {
    CTransform<float> t = CTransform<float>::Identity();
    t.Translate = V3(x, 0, 0);
    EXPECT_EQ(Place->SetKeyAt(0, t, -1, 50.0f), QV_OK);
  }
  Fixture(const WString& morpherName) {
    scene_test::Creators();
    RegisterFacialClasses();
    CPointer<CTriMeshData> data(new CTriMeshData);
    data->AllocateXYZ(2);
    data->XYZ[0] = V3(1, 0, 0);
    data->XYZ[1] = V3(0, 0, 0);
    Mesh = scene_test::MakeMesh(data.Get());
    Place = new CKeyframeControl;
    EXPECT_EQ(Mesh->AddControl(Place), QV_OK);
    MoveTo(5);
    Morpher = new CMorpherControl;
    Morpher->SetName(morpherName);
    EXPECT_EQ(Mesh->AddControl(Morpher), QV_OK);
    EXPECT_EQ(Morpher->AddMorphBase(MakeMorph({V3(1, 0, 0), V3(0, 0, 0)}).Get()), QV_OK);
    EXPECT_EQ(Morpher->AddMorphBase(MakeMorph({V3(0, 0, 0), V3(0, 2, 0)}).Get()), QV_OK);
  }
};

TEST(MorphWorldKeeper, CapturesInWorldSpaceAndWritesThroughTheMovedMesh) {
  Fixture f(u"FacialMorpher5.4");
  CMorphWorldKeeper keeper(27);  // every morpher, write targets, clear bases after copying
  ASSERT_EQ(keeper.Capture(*f.Mesh), QV_OK);
  // The bases became the targets and were cleared; all weights are 0.
  EXPECT_EQ(f.Morpher->GetMorphBaseCount(), 0u);
  ASSERT_EQ(f.Morpher->GetMorphTargetCount(), 2u);
  for (float w : f.Morpher->GetWeights()) EXPECT_EQ(w, 0.0f);
  EXPECT_TRUE(f.Morpher->Active);  // as it was before the capture
  ASSERT_EQ(keeper.WorldShapes.size(), 1u);
  ASSERT_EQ(keeper.WorldShapes[0].size(), 2u);
  EXPECT_NEAR(keeper.WorldShapes[0][0][0].x, 7, 1e-5);  // (1 + 1) + 5
  EXPECT_NEAR(keeper.WorldShapes[0][1][1].y, 2, 1e-5);
  // The mesh moves 2 further along x: the shapes, kept in world space, now
  // pull the vertices back by 2.
  f.MoveTo(7);
  ASSERT_EQ(keeper.Apply(nullptr), QV_OK);
  const std::vector<V3> first = Offsets(*f.Morpher->GetMorphTarget(0)), second = Offsets(*f.Morpher->GetMorphTarget(1));
  EXPECT_NEAR(first[0].x, -1, 1e-5);
  EXPECT_NEAR(first[1].x, -2, 1e-5);
  EXPECT_NEAR(second[0].x, -2, 1e-5);
  EXPECT_NEAR(second[1].x, -2, 1e-5);
  EXPECT_NEAR(second[1].y, 2, 1e-5);
  EXPECT_EQ(keeper.Mesh, nullptr);
  EXPECT_TRUE(keeper.Morphers.empty());
  EXPECT_TRUE(keeper.WorldShapes.empty());
  EXPECT_EQ(keeper.Apply(nullptr), QV_NOTHING);
}

TEST(MorphWorldKeeper, SelectsByNameAndSkipsEmptyShapes) {
  {
    Fixture f(u"SomethingElse");
    CMorphWorldKeeper facialOnly(0x01 | 0x04);
    EXPECT_EQ(facialOnly.Capture(*f.Mesh), QV_NOTHING);
    EXPECT_EQ(facialOnly.Mesh, nullptr);
    EXPECT_EQ(f.Morpher->GetMorphTargetCount(), 0u);
  }
  Fixture f(u"CustomMorpher");
  CMorphWorldKeeper keeper(0x02 | 0x04 | 0x20);  // custom morphers, write bases, drop the copied targets
  ASSERT_EQ(keeper.Capture(*f.Mesh), QV_OK);
  EXPECT_EQ(f.Morpher->GetMorphBaseCount(), 2u);
  EXPECT_EQ(f.Morpher->GetMorphTargetCount(), 0u);
  keeper.WorldShapes[0][1].Clear();
  f.MoveTo(6);
  ASSERT_EQ(keeper.Apply(f.Mesh.Get()), QV_OK);
  EXPECT_NEAR(Offsets(*f.Morpher->GetMorphBase(0))[1].x, -1, 1e-5);
  EXPECT_NEAR(Offsets(*f.Morpher->GetMorphBase(1))[1].y, 2, 1e-5);  // skipped: as it was
  EXPECT_NEAR(Offsets(*f.Morpher->GetMorphBase(1))[1].x, 0, 1e-5);
}

}  // namespace
}  // namespace QV
