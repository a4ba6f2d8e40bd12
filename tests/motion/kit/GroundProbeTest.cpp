// The ground probe: the terrain's meshes below the top of its bound, found
// through the bounding meshes of its visible children, against its height
// map.
#include <gtest/gtest.h>

#include "qv/effects/Environment.h"
#include "qv/effects/HeightMap.h"
#include "qv/motion/GroundProbe.h"
#include "qv/scene/BoundingMesh.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV {
namespace {

// CreateInstance hands the new object back as a CBase. The downcast holds because the object comes
// from CNode's own factory.
CPointer<CNode> MakeNode(const char16_t* name) {
  CPointer<CBase> made;
  CNode::CreateInstance(made);
  CPointer<CNode> node(static_cast<CNode*>(made.Get()));
  node->SetName(name);
  return node;
}

// A square of side 10 centred on (cx, cy) at height z, its normal tilted by
// `slope` (the far edge raised), facing up.
CPointer<CTriMesh> Square(float cx, float cy, float z, float slope = 0.0f) {
  // The slope raises z by `slope` for each unit of y from the centre. With z = 0.5 and slope = 0.2
  // the edges lie at -0.5 and 1.5, and a point 3 beyond the centre at 0.5 + 0.6 = 1.1.
  CPointer<CTriMeshData> d(new CTriMeshData);
  d->AllocateXYZ(4);
  d->XYZ[0] = CVector3<float>(cx - 5, cy - 5, z - 5 * slope);
  d->XYZ[1] = CVector3<float>(cx + 5, cy - 5, z - 5 * slope);
  d->XYZ[2] = CVector3<float>(cx + 5, cy + 5, z + 5 * slope);
  d->XYZ[3] = CVector3<float>(cx - 5, cy + 5, z + 5 * slope);
  d->AllocateNormal(4);
  d->AllocateTriangles(2);
  // Both triangles run counter-clockwise seen from above, which turns their faces up towards a ray
  // coming down. They share the diagonal from corner 0 to corner 2.
  const std::uint32_t tris[6] = {0, 1, 2, 0, 2, 3};
  for (std::uint32_t i = 0; i < 6; ++i) d->XYZTriIndex[i] = d->NormalTriIndex[i] = tris[i];
  d->UpdateBound();
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetName(u"Mesh");
  mesh->SetGeometryData(d.Get());
  return mesh;
}

// Parts and Meshes grow together, so the same index names a node and the mesh it holds. Call
// Update after the last Add and before a probe, since the probe works with world positions and the
// root's bound.
struct Terrain {
  CPointer<CNode> Root = MakeNode(u"Terrain");
  std::vector<CPointer<CNode>> Parts;
  std::vector<CPointer<CTriMesh>> Meshes;

  // A child node holding the mesh, found through an inactive bounding mesh
  // that refers to it.
  CNode* Add(CPointer<CTriMesh> mesh) {
    CPointer<CNode> part = MakeNode(u"Part");
    part->AttachChild(mesh.Get());
    CPointer<CBoundingMesh> bounding(new CBoundingMesh);
    bounding->Active = false;
    bounding->SetReference(part.Get());
    EXPECT_EQ(part->SetBoundingMesh(bounding.Get()), QV_OK);
    Root->AttachChild(part.Get());
    Parts.push_back(part);
    Meshes.push_back(mesh);
    // The raw pointer stays valid as long as the Terrain does, because Parts holds a reference.
    return part.Get();
  }
  // World transforms, then the bounds from the meshes up.
  void Update() {
    // Each bound is built from the ones below it, so the order matters: root bounds computed first
    // would miss the meshes, and the probe, which looks only below the top of the root's bound,
    // could pass them over.
    EXPECT_GE(Root->UpdateSubtreeAtTime(0, 0, 0.0f), 0);
    for (auto& m : Meshes) {
      EXPECT_EQ(m->EvaluateData(0), QV_OK);
      EXPECT_EQ(m->UpdateWorldBound(), QV_OK);
    }
    for (auto& p : Parts) EXPECT_EQ(p->UpdateWorldBound(), QV_OK);
    EXPECT_EQ(Root->UpdateWorldBound(), QV_OK);
  }
};

TEST(GroundProbe, TheHigherOfMeshAndHeightMapWins) {
  Terrain t;
  t.Add(Square(0, 0, 2.0f));
  t.Add(Square(0, 0, 1.0f, 0.2f));  // lower, so never the nearest
  t.Add(Square(20, 0, 0.5f, 0.2f));
  t.Update();
  // Returning false leaves both outputs unwritten, so on a miss the probe has to supply the height
  // and normal itself.
  const HeightMapSampler flat = [](float x, float, float& h, CVector3<float>& n) {
    if (x > 30.0f) return false;  // off the map
    h = 1.5f;
    // A unit vector with z = 0.8, which differs from both the flat squares (1) and the tilted one
    // (about 0.98). The normal therefore tells which surface won.
    n = CVector3<float>(0.0f, 0.6f, 0.8f);
    return true;
  };
  // This map lies at exactly the height of the upper square, 2.0, to settle which of the two wins
  // a tie.
  const HeightMapSampler level = [](float, float, float& h, CVector3<float>& n) {
    h = 2.0f;
    n = CVector3<float>(0.6f, 0.0f, 0.8f);
    return true;
  };
  struct Case {
    float X, Y;
    const HeightMapSampler* Map;
    bool Hit;
    float Height, NormalZ;
  };
  // The surface z = 0.2 y has the normal (0, -0.2, 1), whose length is the square root of 1.04.
  // Its normalized z is about 0.981.
  const float tilted = 1.0f / std::sqrt(1.04f);
  // At (20, 1) the tilted square stands at 0.5 + 0.2 = 0.7, below the map's 1.5. At (40, 1) the
  // squares have ended at x = 25 and the map refuses anything beyond 30, so the probe reports
  // height 0 and a normal pointing up.
  const std::vector<Case> cases = {
      {1, 2, nullptr, true, 2.0f, 1.0f},
      {1, 2, &flat, true, 2.0f, 1.0f},        // the mesh above the map
      {1, 2, &level, true, 2.0f, 0.8f},       // equal: the map
      {20, 1, &flat, true, 1.5f, 0.8f},       // the map above the tilted square
      {21, 3, nullptr, true, 1.1f, tilted},  // z = 0.5 + 0.2 y
      {40, 1, &flat, false, 0.0f, 1.0f},      // neither
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Starting from -1 shows that a miss writes 0 to the height instead of leaving it alone.
    float height = -1.0f;
    CVector3<float> normal;
    EXPECT_EQ(ProbeGroundHeight(t.Root.Get(), c.Map, c.X, c.Y, height, normal), c.Hit) << "case " << i;
    EXPECT_NEAR(height, c.Height, 1e-5f) << "case " << i;
    EXPECT_NEAR(normal.z, c.NormalZ, 1e-5f) << "case " << i;
  }
}

TEST(GroundProbe, HiddenPartsInactiveMeshesAndWhatLiesAboveTheTopAreNotSeen) {
  Terrain t;
  t.Add(Square(0, 0, 1.0f));
  // This part covers the same ground as the first but lies higher, so the height found tells which
  // of the two was hit.
  CNode* high = t.Add(Square(0, 0, 3.0f));
  t.Update();
  float height = 0.0f;
  CVector3<float> normal;
  ASSERT_TRUE(ProbeGroundHeight(t.Root.Get(), nullptr, 1, 2, height, normal));
  EXPECT_FLOAT_EQ(height, 3.0f);
  high->IsHide = true;
  ASSERT_TRUE(ProbeGroundHeight(t.Root.Get(), nullptr, 1, 2, height, normal));
  EXPECT_FLOAT_EQ(height, 1.0f) << "a hidden part is never hit";
  // Index 0 is the lower square. With the upper part still hidden, nothing is left to hit.
  t.Meshes[0]->Active = false;
  EXPECT_FALSE(ProbeGroundHeight(t.Root.Get(), nullptr, 1, 2, height, normal)) << "an inactive mesh is never hit";
  high->IsHide = false;
  // The bound is set by hand and Update is not called again, as that would recompute it. Its top
  // is 0 + 2 = 2, so the square at 3, shown once more, lies above the start of the search, while
  // the lower one is still inactive.
  t.Root->WorldBound.Center = CVector3<float>(0, 0, 0);
  t.Root->WorldBound.Radius = 2.0f;
  EXPECT_FALSE(ProbeGroundHeight(t.Root.Get(), nullptr, 1, 2, height, normal)) << "above the top of the bound";
  EXPECT_EQ(height, 0.0f);
  EXPECT_EQ(normal.z, 1.0f);

  // A terrain without node sees only its height map; the three levels of
  // the mesh search answer nothing for nothing.
  const HeightMapSampler map = [](float, float, float& h, CVector3<float>& n) {
    h = 0.25f;
    n = CVector3<float>(0, 0, 1);
    return true;
  };
  ASSERT_TRUE(ProbeGroundHeight(nullptr, &map, 3, 4, height, normal));
  EXPECT_EQ(height, 0.25f);
  // The same hit record goes through all three calls, so the check on its distance shows that none
  // of the misses wrote to it.
  SRayHit hit;
  EXPECT_FALSE(IntersectChildNodesWithRay(nullptr, {0, 0, 9}, {0, 0, -1}, false, hit));
  EXPECT_FALSE(IntersectNodeMeshesWithRay(nullptr, {0, 0, 9}, {0, 0, -1}, false, hit));
  EXPECT_FALSE(IntersectNodesWithRay({}, {0, 0, 9}, {0, 0, -1}, false, hit));
  EXPECT_EQ(hit.Distance, FLT_MAX);
}

TEST(GroundProbe, AnActiveBoundingMeshIsHitItself) {
  Terrain t;
  CNode* part = t.Add(Square(0, 0, 1.0f));
  // Unlike the bounding mesh made by Add, this one keeps its default active state and has a
  // triangle of its own, at z = 4 over the square at z = 1.
  CPointer<CBoundingMesh> own(new CBoundingMesh);
  own->XYZ.Assign(3, std::vector<CVector3<float>>{{-9, -9, 4}, {9, -9, 4}, {0, 9, 4}}.data());
  own->TriangleQuantity = 1;
  own->XYZTriIndex.Assign(3, std::vector<std::uint32_t>{0, 1, 2}.data());
  own->SetReference(part);
  ASSERT_EQ(part->GetBoundingMesh()->AppendBoundingMesh(own.Get()), QV_OK);
  t.Update();
  // The ray is given in world space, so the triangle's world vertices are refreshed once Update
  // has set the transforms.
  own->UpdateWorldXYZ();
  SRayHit hit;
  ASSERT_TRUE(IntersectNodeMeshesWithRay(part, {0, 0, 10}, {0, 0, -1}, false, hit));
  // From z = 10 straight down, the triangle is 6 away and the square 9. The nearer one is
  // reported.
  EXPECT_NEAR(hit.Point.z, 4.0f, 1e-5f);
  EXPECT_NEAR(hit.Distance, 6.0f, 1e-5f);
}

// A height map of the plane z = 0.06 (x + 100) - 4 (samples 50 apart) from
// (-100, -100).
CPointer<CHeightMap> RampMap() {
  CPointer<CHeightMap> map(new CHeightMap);
  map->MapOffset = CVector3<float>(-100, -100, 0);
  const std::uint32_t side = CHeightMap::kSide;
  EXPECT_EQ(map->Heights.Assign(static_cast<std::uint64_t>(side) * side, nullptr), QV_OK);
  // Height depends on the column alone: 3 more for each 50 units of x, a slope of 0.06. Column 2
  // lies at x = 0 with height 3 * 2 - 4 = 2, and the plane gives 0.06 * 100 - 4 = 2 as well.
  for (std::uint32_t r = 0; r < side; ++r)
    for (std::uint32_t c = 0; c < side; ++c) map->Heights[r * side + c] = 3.0f * static_cast<float>(c) - 4.0f;
  // Patch bounds are derived from the heights, so they are computed after the heights are filled.
  EXPECT_EQ(map->ComputePatchBounds(), QV_OK);
  return map;
}

TEST(GroundProbe, ATerrainObjectProbesItsMeshesAndItsHeightMap) {
  Terrain t;
  t.Add(Square(0, 0, 2.0f));
  t.Update();
  CPointer<CHeightMap> map = RampMap();
  CPointer<CNode> holder = MakeNode(u"Maps");
  ASSERT_EQ(holder->AttachChild(map.Get()), QV_OK);
  CPointer<CTerrain> terrain(new CTerrain);
  terrain->TerrainNode = t.Root.Get();
  terrain->HeightMapRoot = holder.Get();
  // A plane rising 0.06 per unit of x has the normal (-0.06, 0, 1), brought to unit length here.
  const CVector3<float> tilt = [] {
    CVector3<float> n(-0.06f, 0.0f, 1.0f);
    n.Normalize();
    return n;
  }();
  struct Case {
    const char* What;
    float X, Y;
    bool MapOn;
    bool Hit;
    float Height;
    CVector3<float> Normal;
  };
  // The ramp crosses the mesh's height of 2 at x = 0. At x = -4 it stands at 0.06 * 96 - 4 = 1.76
  // and loses to the mesh; at x = 4 it stands at 2.24 and wins. The point at x = -500 lies before
  // the map's first column at -100.
  const Case cases[] = {
      {"the mesh above the ramp", -4, 2, true, true, 2.0f, {0, 0, 1}},
      {"the ramp above the mesh", 4, 2, true, true, 0.06f * 104.0f - 4.0f, tilt},
      {"the ramp where there is no mesh", 1000, 300, true, true, 0.06f * 1100.0f - 4.0f, tilt},
      {"a switched-off map", 1000, 300, false, false, 0.0f, {0, 0, 1}},
      {"the mesh under a switched-off map", 4, 2, false, true, 2.0f, {0, 0, 1}},
      {"off the map and every mesh", -500, 0, true, false, 0.0f, {0, 0, 1}},
  };
  // The probe is made once, before the loop switches the map on and off, so it must read the
  // terrain's state at each call and not keep what it saw when made.
  const GroundProbe probe = MakeTerrainGroundProbe(terrain.Get());
  for (const Case& c : cases) {
    map->MapActive = c.MapOn;
    float height = -1.0f;
    CVector3<float> normal;
    EXPECT_EQ(ProbeTerrainGround(terrain.Get(), c.X, c.Y, height, normal), c.Hit) << c.What;
    EXPECT_NEAR(height, c.Height, 1e-3f) << c.What;
    EXPECT_LT((normal - c.Normal).Length(), 1e-4f) << c.What;
    float viaProbe = -1.0f;
    EXPECT_EQ(probe(c.X, c.Y, viaProbe, normal), c.Hit) << c.What;
    // Exact equality, as the probe object has to give the very result of the direct call.
    EXPECT_EQ(viaProbe, height) << c.What;
  }
  float height = 0.0f;
  CVector3<float> normal;
  EXPECT_FALSE(ProbeTerrainGround(nullptr, 0, 0, height, normal));
  // A terrain with a map and no node sees the map alone.
  CPointer<CTerrain> bare(new CTerrain);
  bare->HeightMapRoot = holder.Get();
  // Set here so that this check doesn't depend on how the last case left the map. At x = 1 the
  // ramp stands at 0.06 * 101 - 4 = 2.06.
  map->MapActive = true;
  ASSERT_TRUE(ProbeTerrainGround(bare.Get(), 1, 2, height, normal));
  EXPECT_NEAR(height, 0.06f * 101.0f - 4.0f, 1e-3f);
}

}  // namespace
}  // namespace QV
