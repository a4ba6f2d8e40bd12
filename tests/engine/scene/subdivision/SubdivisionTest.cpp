// Mesh subdivision: refined counts against OpenSubdiv's own refinement, the
// data carried onto the refined vertices (skin weights, morph offsets,
// normals, UVW maps, per-face ids), the refusals that leave the node as it
// was, the tree walk, and the OBJ writer's subdivided save read back.
#include <gtest/gtest.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <oneapi/tbb/global_control.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "../../../QVNorqStream/obj/ObjFixtures.h"
#include "../SceneFixtures.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/foundation/Path.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorpherControl.h"
#include "qv/objstream/ObjStream.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/scene/ShareNodes.h"
#include "qv/subdivision/MeshSubdivision.h"
#include "qvtest/Needs.h"

namespace QV {
namespace {

namespace osd = OpenSubdiv::Far;
using V3 = CVector3<float>;

// The cube's corners and its six quads, wound outwards.
const std::uint32_t kQuads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};

// Bit 0 of the index picks x, bit 1 picks y and bit 2 picks z, so corner 5 (binary 101) is (1, 0,
// 1) and corner 7 lies opposite corner 0. kQuads and the skin and morph fixtures rely on this
// numbering.
V3 CubeCorner(std::uint32_t i) { return V3((i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 1.0f : 0.0f); }

// A unit cube as polygon mesh data: six quads (each fanned into two
// triangles), one normal per side, material id = side, and one UVW map with
// one coordinate per quad corner.
CPointer<CPolyMeshData> MakePolyCube(const std::vector<V3>* positions = nullptr) {
  CPointer<CPolyMeshData> d(new CPolyMeshData);
  d->AllocateXYZ(8);
  // A caller that passes positions must supply at least eight, in CubeCorner's order; a null
  // pointer gives the unit cube.
  for (std::uint32_t i = 0; i < 8; ++i) d->XYZ[i] = positions ? (*positions)[i] : CubeCorner(i);
  d->AllocateNormal(6);
  d->AllocateTriangles(12);
  // The fan loop below writes all 12 entries, so nothing depends on what this sizing leaves in
  // them.
  d->TriangleMtlID.Assign(12, nullptr);
  d->ResizePolygons(6);
  CPointer<CUvwMap> map(new CUvwMap);
  map->SetMapData(new CUvwMapData);
  // 24 is six quads times four corners. No two quads share a coordinate, so in the UVW map each
  // cube edge is a seam although the positions on both sides of it are shared.
  map->ResizeUvws(24);
  map->GetMapData()->ResizeTriangleIndices(12);
  map->GetMapData()->Polygons.resize(6);
  for (std::uint32_t q = 0; q < 6; ++q) {
    // The order of the sides follows kQuads: 0 and 1 are -x and +x, 2 and 3 are -y and +y, 4 and 5
    // are -z and +z. Reordering kQuads without this line would give quads the normal of another
    // side.
    d->Normal[q] = V3(q == 1 ? 1.0f : q == 0 ? -1.0f : 0.0f, q == 3 ? 1.0f : q == 2 ? -1.0f : 0.0f,
                      q == 5 ? 1.0f : q == 4 ? -1.0f : 0.0f);
    PolygonRecord& p = d->Polygons[q];
    p.MaterialID = q;
    for (std::uint32_t c = 0; c < 4; ++c) {
      p.XYZIndex.push_back(kQuads[q][c]);
      p.NormalIndex.push_back(q);
      map->UVW[4 * q + c] = V3(float(c & 1), float(c >> 1), 0.0f);
      map->GetMapData()->Polygons[q].push_back(4 * q + c);
    }
    // Both triangles start at the quad's corner 0 and keep its winding. Triangle 2 * q + t owns
    // three consecutive slots: for q = 1, t = 1, c = 2 the slot is 11, the position index is
    // kQuads[1][3] = 5 and the UVW index is 4 + 3 = 7.
    const std::uint32_t fan[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (std::uint32_t t = 0; t < 2; ++t) {
      d->TriangleMtlID[2 * q + t] = q;
      for (std::uint32_t c = 0; c < 3; ++c) {
        d->XYZTriIndex[(2 * q + t) * 3 + c] = kQuads[q][fan[t][c]];
        d->NormalTriIndex[(2 * q + t) * 3 + c] = q;
        map->GetMapData()->UVWTriIndex[(2 * q + t) * 3 + c] = 4 * q + fan[t][c];
      }
    }
  }
  d->AddUvwMap(map.Get());
  // An ASSERT macro returns without a value and so cannot be used in a function that returns the
  // cube; a failure here is recorded and the cube is handed back all the same.
  EXPECT_EQ(d->BuildRenderVertices(nullptr), QV_OK);
  return d;
}

// OpenSubdiv's own uniform refinement of the cube (or of the positions
// given): vertex and face counts and the refined positions.
struct Reference {
  // Both counts describe the last level alone, not the sum over the levels.
  int Vertices = 0, Faces = 0;
  // Kept in OpenSubdiv's own vertex order, since the tests compare by index and so check the
  // numbering as well as the places.
  std::vector<V3> Positions;
};

// The refiner template calls Clear on a destination and then AddWithWeight once per contributing
// source, so these two methods are all a value type needs here. The three floats also have to
// match V3 byte for byte, because later checks compare the two with memcmp over sizeof(V3).
struct RefVec {
  float x, y, z;
  void Clear(void* = nullptr) { x = y = z = 0; }
  void AddWithWeight(const RefVec& s, float w) {
    x += w * s.x;
    y += w * s.y;
    z += w * s.z;
  }
};

// OpenSubdiv's own uniform refinement of polygons to a level, with its
// default options but for the boundary interpolation.
std::unique_ptr<osd::TopologyRefiner> RefineTopology(const std::vector<int>& counts,
                                                     const std::vector<osd::Index>& indices, int vertices, int level) {
  // The descriptor stores bare pointers into counts and indices, so both vectors must stay alive
  // and unchanged until Create has read them. The refiner holds its own topology afterwards and
  // may outlive them.
  osd::TopologyDescriptor desc;
  desc.numVertices = vertices;
  desc.numFaces = static_cast<int>(counts.size());
  desc.numVertsPerFace = counts.data();
  desc.vertIndicesPerFace = indices.data();
  OpenSubdiv::Sdc::Options options;
  // This only matters where a mesh has boundary edges, such as the grid below; the closed cube and
  // the closed prism have none and refine the same under any boundary rule.
  options.SetVtxBoundaryInterpolation(OpenSubdiv::Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
  using Factory = osd::TopologyRefinerFactory<osd::TopologyDescriptor>;
  std::unique_ptr<osd::TopologyRefiner> refiner(
      Factory::Create(desc, Factory::Options(OpenSubdiv::Sdc::SCHEME_CATMARK, options)));
  refiner->RefineUniform(osd::TopologyRefiner::UniformOptions(level));
  return refiner;
}

// OpenSubdiv's own uniform refinement of faces over `base` (the base
// level's values): the last level's values, and its vertex and face counts.
template <class T>
std::vector<T> RefineWithOpenSubdiv(const std::vector<int>& counts, const std::vector<osd::Index>& indices,
                                    const std::vector<T>& base, int level, int* faces = nullptr) {
  const std::unique_ptr<osd::TopologyRefiner> refiner =
      RefineTopology(counts, indices, static_cast<int>(base.size()), level);
  // One buffer holds the levels back to back, base first. For the cube at level 2 that is 8 + 26 +
  // 98 = 132 values.
  std::vector<T> values(refiner->GetNumVerticesTotal());
  std::copy(base.begin(), base.end(), values.begin());
  osd::PrimvarRefiner primvars(*refiner);
  T* src = values.data();
  // A level is computed from the one just before it, so the levels must run upwards and src must
  // move on after each pass. For the cube, level 1 starts at offset 8 and level 2 at offset 34. At
  // level 0 the loop does not run and the base values come back unchanged.
  for (int l = 1; l <= level; ++l) {
    T* dst = src + refiner->GetLevel(l - 1).GetNumVertices();
    primvars.Interpolate(l, src, dst);
    src = dst;
  }
  if (faces != nullptr) *faces = refiner->GetLevel(level).GetNumFaces();
  // By now src points at the start of the last level, so the coarser levels in front of it are
  // dropped.
  return std::vector<T>(src, src + refiner->GetLevel(level).GetNumVertices());
}

// The face list is fixed, so corners must hold eight positions in CubeCorner's order. Level 1
// gives 8 + 12 + 6 = 26 vertices and 24 faces; level 2 gives 26 + 48 + 24 = 98 vertices and 96
// faces.
Reference RefineCube(int level, const std::vector<V3>& corners) {
  std::vector<int> counts(6, 4);
  std::vector<osd::Index> indices;
  for (const auto& q : kQuads) indices.insert(indices.end(), q, q + 4);
  std::vector<RefVec> base;
  for (const V3& c : corners) base.push_back({c.x, c.y, c.z});
  Reference r;
  const std::vector<RefVec> refined = RefineWithOpenSubdiv(counts, indices, base, level, &r.Faces);
  r.Vertices = static_cast<int>(refined.size());
  for (const RefVec& v : refined) r.Positions.emplace_back(v.x, v.y, v.z);
  return r;
}

// Same order as the positions MakePolyCube writes, which is what lets a refined mesh be compared
// with RefineCube index by index.
std::vector<V3> Corners() {
  std::vector<V3> c;
  for (std::uint32_t i = 0; i < 8; ++i) c.push_back(CubeCorner(i));
  return c;
}

float Distance(const V3& a, const V3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The cube mesh with a skin of two bones (corner 0 wholly on bone 1, every
// other corner on bone 0) and a morpher with one target that moves corner 0
// and corner 5.
struct SkinnedCube {
  CPointer<CTriMesh> Mesh;
  CPointer<CBoneSkinControl> Skin;
  CPointer<CMorpherControl> Morpher;
  CPointer<CMorphData> Target;
  // The dense offsets as they were before subdivision. The test needs them to build the morphed
  // base cube after Target has been rewritten for the refined vertices.
  std::vector<V3> Offsets;
  CPointer<CNode> Bones[2];

  // The skin and the morph are sized for the eight base positions and both hang on the mesh as
  // controls, so subdividing the mesh has to carry them along. EXPECT is used because a
  // constructor cannot contain the fatal ASSERT macros.
  SkinnedCube() {
    Mesh = scene_test::MakeMesh(MakePolyCube().Get());
    Skin = new CBoneSkinControl;
    for (auto& b : Bones) {
      b = new CNode;
      // The order of the calls fixes the numbering: the first node is bone 0 and the second is
      // bone 1, the ids used in the weights below.
      EXPECT_EQ(Skin->AddBone(b.Get(), CMatrix4<float>::Identity(), CMatrix4<float>::Identity()), QV_OK);
    }
    Skin->SkinWeightSet.emplace_back(8);
    // One influence of weight 1 per corner. With bone 1 on corner 0 alone, the weight of bone 1 on
    // a refined vertex is exactly how much corner 0 contributes to it.
    for (std::uint32_t i = 0; i < 8; ++i) Skin->SkinWeightSet[0][i] = {{1.0f}, {i == 0 ? 1u : 0u}};
    EXPECT_EQ(Mesh->AddControl(Skin.Get()), QV_OK);
    Offsets.assign(8, V3(0, 0, 0));
    Offsets[0] = V3(-0.5f, 0.25f, 0.0f);
    Offsets[5] = V3(0.0f, 0.0f, 0.75f);
    Target = new CMorphData;
    CBuffer<V3> dense;
    dense.Assign(8, Offsets.data());
    EXPECT_EQ(Target->SetVertexOffsets(dense), QV_OK);
    Morpher = new CMorpherControl;
    EXPECT_EQ(Morpher->AddMorphTarget(Target.Get()), QV_OK);
    EXPECT_EQ(Mesh->AddControl(Morpher.Get()), QV_OK);
  }
};

// A face with n corners splits into n quads around a new face point, so the triangle yields 3
// corners + 3 edge points + 1 face point = 7 vertices and 3 quads, or 6 triangles. The input is
// plain triangle data with neither normals nor colours.
TEST(MeshSubdivision, OneTriangleAtLevelOneGivesThreeQuadsOfSevenVertices) {
  CPointer<CTriMeshData> d(new CTriMeshData);
  d->AllocateXYZ(3);
  d->XYZ[1] = V3(1, 0, 0);
  d->XYZ[2] = V3(0, 1, 0);
  d->AllocateTriangles(1);
  d->TriangleMtlID.Assign(1, nullptr);
  d->TriangleMtlID[0] = 7;
  for (std::uint32_t c = 0; c < 3; ++c) d->XYZTriIndex[c] = c;
  CPointer<CTriMesh> mesh = scene_test::MakeMesh(d.Get());
  // Set apart from the realtime level to show which of the two drives the refinement: level 3
  // would give 3 * 4 * 4 = 48 quads instead of 3.
  mesh->FinalRenderLevel = 3;
  mesh->VtxBoundaryInterplation = CTriMesh::VBI_EDGE_AND_CORNER;
  mesh->UvLinearInterplation = CTriMesh::UVL_BOUNDARIES;
  ASSERT_EQ(SubdivideMeshesInTree(mesh.Get(), false), QV_OK);

  // The cast also checks the change of type: the mesh went in with CTriMeshData and must come out
  // with polygon data.
  auto* result = ObjectCast<CPolyMeshData>(mesh->GetData(0));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->XYZ.GetCount(), 7u);
  EXPECT_EQ(result->TriangleQuantity, 6u);
  ASSERT_EQ(result->Polygons.size(), 3u);
  for (const PolygonRecord& p : result->Polygons) {
    EXPECT_EQ(p.XYZIndex.size(), 4u);
    EXPECT_EQ(p.MaterialID, 7u);
    // The source had no normals or colours, so the refined polygons must not carry index lists
    // into pools that do not exist.
    EXPECT_TRUE(p.NormalIndex.empty() && p.ColorIndex.empty());
  }
  for (std::uint32_t t = 0; t < 6; ++t) EXPECT_EQ(result->TriangleMtlID[t], 7u);
  EXPECT_TRUE(result->Normal.IsEmpty() && result->Color.IsEmpty());
  // The world positions have to be resized with the data; left at three entries they would no
  // longer match the refined indices.
  EXPECT_EQ(mesh->WorldXYZ.GetCount(), 7u);
  // The switch is cleared; the other four settings stay as they were.
  EXPECT_FALSE(mesh->SubdivisionEnable);
  EXPECT_EQ(mesh->RealtimeLevel, 1);
  EXPECT_EQ(mesh->FinalRenderLevel, 3);
  EXPECT_EQ(mesh->VtxBoundaryInterplation, CTriMesh::VBI_EDGE_AND_CORNER);
  EXPECT_EQ(mesh->UvLinearInterplation, CTriMesh::UVL_BOUNDARIES);
  // A second run finds nothing to do.
  ASSERT_EQ(SubdivideMeshesInTree(mesh.Get(), false), QV_OK);
  // The same pointer shows that the run was skipped, since a second refinement would have had to
  // give different data with more than 7 vertices.
  EXPECT_EQ(mesh->GetData(0), result);
}

TEST(MeshSubdivision, SkinnedMorphedCubeFollowsOpenSubdiv) {
  // Both morph modes are held to the same expectations, so the flag must not change the vertices,
  // the weights or the result at full morph weight.
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative morphs" : "direct morphs");
    SkinnedCube cube;
    cube.Mesh->RealtimeLevel = 2;
    ASSERT_EQ(SubdivideMeshesInTree(cube.Mesh.Get(), relative), QV_OK);
    const Reference plain = RefineCube(2, Corners());
    auto* result = ObjectCast<CPolyMeshData>(cube.Mesh->GetData(0));
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->XYZ.GetCount(), std::uint64_t(plain.Vertices));
    // Each refined face is a quad and is fanned into two triangles: 96 faces, 192 triangles.
    EXPECT_EQ(result->TriangleQuantity, 2u * plain.Faces);
    EXPECT_EQ(result->Polygons.size(), std::size_t(plain.Faces));
    for (int i = 0; i < plain.Vertices; ++i) EXPECT_LT(Distance(result->XYZ[i], plain.Positions[i]), 1e-6f) << i;

    // Every refined vertex keeps weights summing to 1; bone 1 reaches the
    // neighbourhood of corner 0 and not the opposite corner.
    const auto& weights = cube.Skin->SkinWeightSet[0];
    int nearest0 = 0, nearest7 = 0, withBone1 = 0;
    // Looks the id up in the sparse list, where a missing id means weight zero.
    const auto bone1 = [&](int i) {
      const auto& ids = weights[i].BoneID;
      return std::find(ids.begin(), ids.end(), 1u) != ids.end();
    };
    // Fatal on purpose: the loop below indexes weights by refined vertex and would run past the
    // end if the skin had kept its eight entries.
    ASSERT_EQ(weights.size(), std::size_t(plain.Vertices));
    for (int i = 0; i < plain.Vertices; ++i) {
      float sum = 0;
      bool hasBone1 = false;
      for (std::size_t k = 0; k < weights[i].BoneID.size(); ++k) {
        sum += weights[i].PureWeight[k];
        hasBone1 |= weights[i].BoneID[k] == 1;
        // Together with the ordering check below, this fixes the sparse form: no stored zeros, and
        // strictly ascending ids, which also rules out a bone listed twice.
        EXPECT_NE(weights[i].PureWeight[k], 0.0f);
        if (k > 0) {
          EXPECT_LT(weights[i].BoneID[k - 1], weights[i].BoneID[k]);
        }
      }
      EXPECT_NEAR(sum, 1.0f, 1e-5f) << i;
      // Refinement pulls the corners inwards, so no vertex lies exactly on (0, 0, 0) or (1, 1, 1);
      // the closest one stands for the corner.
      if (Distance(result->XYZ[i], V3(0, 0, 0)) < Distance(result->XYZ[nearest0], V3(0, 0, 0))) nearest0 = i;
      if (Distance(result->XYZ[i], V3(1, 1, 1)) < Distance(result->XYZ[nearest7], V3(1, 1, 1))) nearest7 = i;
      if (hasBone1) ++withBone1;
    }

    EXPECT_TRUE(bone1(nearest0));
    // The three sides that meet in corner 7 contain every corner except 0, and the refined corner
    // vertex is built from those sides only. Bone 1 can appear here only if weights were spread
    // too far or assigned to the wrong vertex.
    EXPECT_FALSE(bone1(nearest7));
    EXPECT_LT(withBone1, plain.Vertices);

    // The morph at full weight lands where the refined morphed cube is.
    std::vector<V3> morphed = Corners();
    // This is the base cube with the morph fully applied. Refinement is a weighted sum and
    // therefore linear, so refining base plus offset equals the refined base plus the refined
    // offset, which is what the comparison below relies on.
    for (int i = 0; i < 8; ++i) morphed[i] = morphed[i] + cube.Offsets[i];
    const Reference target = RefineCube(2, morphed);
    CBuffer<V3> offsets;
    ASSERT_EQ(cube.Target->GetVertexOffsets(offsets), QV_OK);
    ASSERT_EQ(offsets.GetCount(), std::uint64_t(plain.Vertices));
    for (int i = 0; i < plain.Vertices; ++i)
      EXPECT_LT(Distance(result->XYZ[i] + offsets[i], target.Positions[i]), 1e-5f) << i;
    // The morpher keeps a vertex count of its own, which must follow the target from 8 to 98.
    EXPECT_EQ(cube.Morpher->GetQuantity(), std::uint32_t(plain.Vertices));

    // Normals and the UVW map are refined as their own channels; each
    // refined face keeps the material of the side it lies in.
    EXPECT_FALSE(result->Normal.IsEmpty());
    // The world normals are sized by the normal pool, which is its own channel and need not have
    // as many entries as there are positions.
    EXPECT_EQ(cube.Mesh->WorldNormal.GetCount(), result->Normal.GetCount());
    ASSERT_EQ(result->GetUvwMapCount(), 1u);
    const CUvwMap* map = result->GetUvwMap(0);
    EXPECT_NE(map, MakePolyCube()->GetUvwMap(0));
    ASSERT_EQ(map->GetMapData()->Polygons.size(), std::size_t(plain.Faces));
    for (std::uint32_t t = 0; t < result->TriangleQuantity; ++t) {
      for (std::uint32_t c = 0; c < 3; ++c) {
        // Triangle corners index the pool of their own channel, so each index is checked against
        // that pool's size and not against the vertex count.
        EXPECT_LT(result->NormalTriIndex[3 * t + c], result->Normal.GetCount());
        EXPECT_LT(map->GetMapData()->UVWTriIndex[3 * t + c], map->UVW.GetCount());
      }
    }
    std::vector<int> facesPerSide(6, 0);
    for (const PolygonRecord& p : result->Polygons) {
      // Fatal because the id indexes facesPerSide on the next line.
      ASSERT_LT(p.MaterialID, 6u);
      ++facesPerSide[p.MaterialID];
      // The side's normal is carried unchanged: all its corners share it.
      const V3 n = result->Normal[p.NormalIndex[0]];
      // The source quad uses one normal for its four corners, and a weighted average of equal
      // values gives that value again up to rounding, hence a tolerance and not an exact match.
      for (std::uint32_t k : p.NormalIndex) EXPECT_LT(Distance(result->Normal[k], n), 1e-6f);
    }
    // Each level splits a quad in four, so a side holds 4 * 4 = 16 faces at level 2.
    for (int side = 0; side < 6; ++side) EXPECT_EQ(facesPerSide[side], 16) << side;
  }
}

// A dense weight per bone, the reference for the carried skin.
constexpr int kGridBones = 7;
// Fits the same refiner template as RefVec, with a slot for each bone whether it is used or not.
// That makes it a plain reference with no merging or sorting of influences that could go wrong.
struct DenseWeights {
  float w[kGridBones];
  void Clear(void* = nullptr) { std::fill(w, w + kGridBones, 0.0f); }
  void AddWithWeight(const DenseWeights& s, float k) {
    for (int b = 0; b < kGridBones; ++b) w[b] += k * s.w[b];
  }
};

// The carried skin is, bone by bone, the dense refinement's weights: zeros
// left out, bones ascending, every float the same.
void ExpectSkinAsDense(const CBoneSkinControl::WeightSet& weights, const std::vector<DenseWeights>& dense) {
  // A failed ASSERT leaves this helper only; the calling test carries on with its own checks.
  ASSERT_EQ(weights.size(), dense.size());
  for (std::size_t i = 0; i < dense.size(); ++i) {
    std::vector<std::uint32_t> bones;
    std::vector<float> values;
    // Walking the bones upwards gives the ascending order for free. Dense weights {0, 0.25, 0,
    // 0.75, 0, 0, 0} turn into bones {1, 3} with values {0.25, 0.75}.
    for (std::uint32_t b = 0; b < kGridBones; ++b)
      if (dense[i].w[b] != 0.0f) bones.push_back(b), values.push_back(dense[i].w[b]);
    ASSERT_EQ(weights[i].BoneID, bones) << i;
    // Exact float equality, with no tolerance: the carried skin has to add the same products in an
    // order that rounds the same way as the dense refinement.
    ASSERT_EQ(weights[i].PureWeight, values) << i;
  }
}

// A bumpy grid of quads with a seven-bone skin of one to three influences
// per vertex (a bone listed twice keeps its first weight), large enough
// that the refinement runs in many parallel blocks.
struct SkinnedGrid {
  // 30 quads per side make 31 * 31 = 961 vertices and 900 quads, which grow to 14400 quads at
  // level 2.
  static constexpr std::uint32_t kSide = 30;
  CPointer<CTriMesh> Mesh;
  CPointer<CBoneSkinControl> Skin;
  CPointer<CNode> Bones[kGridBones];
  // Counts and Indices repeat the polygons in the same order for the reference; a different order
  // would number the refined vertices differently.
  std::vector<int> Counts;
  std::vector<osd::Index> Indices;

  SkinnedGrid() {
    const std::uint32_t n = kSide + 1;
    CPointer<CPolyMeshData> d(new CPolyMeshData);
    d->AllocateXYZ(n * n);
    // The height repeats a fixed pattern between 0 and 1.2, so both grids of the test are
    // identical and the surface is not flat. Vertex 1 gets (7919 mod 13) * 0.1 = 0.2.
    for (std::uint32_t i = 0; i < n * n; ++i)
      d->XYZ[i] = V3(float(i % n), float(i / n), float((i * 7919u) % 13u) * 0.1f);
    d->AllocateTriangles(2 * kSide * kSide);
    d->ResizePolygons(kSide * kSide);
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = 0; x < kSide; ++x) {
        // q numbers the quad and a is its corner with the lowest index. For x = 2, y = 1 these are
        // 32 and 33, and the corners going round are 33, 34, 65 and 64.
        const std::uint32_t q = y * kSide + x, a = y * n + x;
        const std::uint32_t corners[4] = {a, a + 1, a + n + 1, a + n};
        for (std::uint32_t c : corners) d->Polygons[q].XYZIndex.push_back(c);
        d->Polygons[q].MaterialID = q % 3;
        Counts.push_back(4);
        Indices.insert(Indices.end(), corners, corners + 4);
        const std::uint32_t fan[6] = {0, 1, 2, 0, 2, 3};
        for (std::uint32_t k = 0; k < 6; ++k) d->XYZTriIndex[6 * q + k] = corners[fan[k]];
      }
    Mesh = scene_test::MakeMesh(d.Get());
    Skin = new CBoneSkinControl;
    for (auto& b : Bones) {
      b = new CNode;
      EXPECT_EQ(Skin->AddBone(b.Get(), CMatrix4<float>::Identity(), CMatrix4<float>::Identity()), QV_OK);
    }
    Skin->SkinWeightSet.emplace_back(n * n);
    for (std::uint32_t i = 0; i < n * n; ++i) {
      auto& w = Skin->SkinWeightSet[0][i];
      // The second bone may coincide with the first: at vertex 2 both are 0.
      const std::uint32_t first = (i / 5) % kGridBones, second = (i * 3 + 1) % kGridBones;
      w.BoneID = {first, second, first};
      // The third influence names the first bone again and must be ignored. Vertex 1 has bones {0,
      // 4, 0} with weights {0.375, 0.625, 0.5}: the last 0.5 is dropped and the remaining two sum
      // to 1.
      w.PureWeight = {0.25f + float(i % 4) * 0.125f, 0.0f, 0.5f};
      w.PureWeight[1] = 1.0f - w.PureWeight[0];
      // Every eleventh vertex has a single influence, so the lists differ in length from vertex to
      // vertex.
      if (i % 11 == 0) w.BoneID.resize(1), w.PureWeight = {1.0f};
    }
    EXPECT_EQ(Mesh->AddControl(Skin.Get()), QV_OK);
  }

  // OpenSubdiv's refinement of the grid with a dense float per bone.
  std::vector<DenseWeights> Reference(int level) const {
    // Reads the skin's current weights, so it has to be called before the grid is subdivided;
    // afterwards the set belongs to the refined vertices and no longer matches Counts and Indices.
    std::vector<DenseWeights> base((kSide + 1) * (kSide + 1));
    for (std::size_t i = 0; i < base.size(); ++i) {
      base[i].Clear();
      const auto& w = Skin->SkinWeightSet[0][i];
      // Running backwards lets the earliest entry write last and win. At vertex 1 bone 0 first
      // gets 0.5 and is then overwritten with 0.375.
      for (std::size_t k = w.BoneID.size(); k-- > 0;) base[i].w[w.BoneID[k]] = w.PureWeight[k];  // first wins
    }
    return RefineWithOpenSubdiv(Counts, Indices, base, level);
  }
};

// The carried skin is, bone by bone, exactly what a dense refinement gives
// (zeros left out, bones ascending), and the whole refined mesh is the same
// on one thread as on many.
TEST(MeshSubdivision, SparseSkinMatchesDenseRefinementOnAnyThreadCount) {
  const auto refined = [](std::size_t threads, SkinnedGrid& grid) {
    // The cap holds for as long as this object lives, so it covers the subdivision below and ends
    // with the lambda. A value of 1 leaves the calling thread to do the work alone.
    oneapi::tbb::global_control limit(oneapi::tbb::global_control::max_allowed_parallelism, threads);
    grid.Mesh->RealtimeLevel = 2;
    EXPECT_EQ(SubdivideMeshesInTree(grid.Mesh.Get(), false), QV_OK);
    return ObjectCast<CPolyMeshData>(grid.Mesh->GetData(0));
  };
  // Two separate grids are needed because subdividing replaces a mesh's data. They also have to
  // outlive the raw pointers that the lambda returns.
  SkinnedGrid one, many;
  const std::vector<DenseWeights> dense = one.Reference(2);
  const CPolyMeshData* serial = refined(1, one);
  const CPolyMeshData* parallel = refined(8, many);
  ASSERT_NE(serial, nullptr);
  ASSERT_NE(parallel, nullptr);

  const auto& weights = one.Skin->SkinWeightSet[0];
  ExpectSkinAsDense(weights, dense);

  const auto& other = many.Skin->SkinWeightSet[0];
  ASSERT_EQ(other.size(), weights.size());
  for (std::size_t i = 0; i < weights.size(); ++i) {
    EXPECT_EQ(other[i].BoneID, weights[i].BoneID) << i;
    EXPECT_EQ(other[i].PureWeight, weights[i].PureWeight) << i;
  }
  const auto same = [](const auto& a, const auto& b) {
    // The counts are compared first so that std::equal cannot run past the shorter buffer.
    // Comparing bytes is stricter than ==, since it tells 0.0 from -0.0.
    return a.GetCount() == b.GetCount() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
             return std::memcmp(&x, &y, sizeof x) == 0;
           });
  };
  EXPECT_TRUE(same(serial->XYZ, parallel->XYZ));
  EXPECT_TRUE(same(serial->XYZTriIndex, parallel->XYZTriIndex));
  EXPECT_TRUE(same(serial->VertexTriIndex, parallel->VertexTriIndex));
  EXPECT_TRUE(same(serial->VertexXYZMap, parallel->VertexXYZMap));
  EXPECT_TRUE(same(serial->TriangleMtlID, parallel->TriangleMtlID));
  EXPECT_TRUE(serial->Polygons == parallel->Polygons);
}

// A face-varying channel refined by OpenSubdiv's own face-varying topology
// with the engine's options: the last level's values and each face's.
struct RefinedChannel {
  // Only the last level is kept, and the indices in Faces count from the start of this vector.
  std::vector<RefVec> Values;
  std::vector<std::vector<int>> Faces;
};

// values runs parallel to indices: one entry per face corner, in the same face order, pointing
// into pool. Two faces that meet at a vertex but name different pool entries there form a seam in
// the channel.
RefinedChannel RefineChannelWithOpenSubdiv(const std::vector<int>& counts, const std::vector<osd::Index>& indices,
                                           int vertices, const std::vector<osd::Index>& values,
                                           const std::vector<RefVec>& pool, int level) {
  osd::TopologyDescriptor::FVarChannel channel;
  channel.numValues = static_cast<int>(pool.size());
  channel.valueIndices = values.data();
  osd::TopologyDescriptor desc;
  desc.numVertices = vertices;
  desc.numFaces = static_cast<int>(counts.size());
  desc.numVertsPerFace = counts.data();
  desc.vertIndicesPerFace = indices.data();
  desc.numFVarChannels = 1;
  desc.fvarChannels = &channel;
  using Options = OpenSubdiv::Sdc::Options;
  Options options;
  options.SetVtxBoundaryInterpolation(Options::VTX_BOUNDARY_EDGE_AND_CORNER);
  // The library's default interpolates face-varying values linearly everywhere; with this option
  // only the channel's boundaries stay linear and its interior is smoothed. The reference must use
  // the rule the mesh is subdivided with, or the values inside a channel would differ.
  options.SetFVarLinearInterpolation(Options::FVAR_LINEAR_BOUNDARIES);
  options.SetCreasingMethod(Options::CREASE_UNIFORM);
  options.SetTriangleSubdivision(Options::TRI_SUB_CATMARK);
  using Factory = osd::TopologyRefinerFactory<osd::TopologyDescriptor>;
  std::unique_ptr<osd::TopologyRefiner> refiner(
      Factory::Create(desc, Factory::Options(OpenSubdiv::Sdc::SCHEME_CATMARK, options)));
  refiner->RefineUniform(osd::TopologyRefiner::UniformOptions(level));
  std::vector<RefVec> all(pool);
  // The start of the source level is kept as an offset and not as a pointer, because growing the
  // vector can move its storage.
  std::size_t from = 0;
  osd::PrimvarRefiner primvars(*refiner);
  for (int l = 1; l <= level; ++l) {
    const std::size_t to = all.size();
    all.resize(to + static_cast<std::size_t>(refiner->GetLevel(l).GetNumFVarValues()));
    // Both pointers are taken after the resize, as those from an earlier pass may no longer be
    // valid.
    const RefVec* src = all.data() + from;
    RefVec* dst = all.data() + to;
    primvars.InterpolateFaceVarying(l, src, dst);
    from = to;
  }
  RefinedChannel out;
  out.Values.assign(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  const osd::TopologyLevel& last = refiner->GetLevel(level);
  for (int f = 0; f < last.GetNumFaces(); ++f) {
    // This is a view into the refiner, which is destroyed when the function returns, so the
    // indices are copied out.
    const auto q = last.GetFaceFVarValues(f);
    out.Faces.emplace_back(&q[0], &q[0] + q.size());
  }
  return out;
}

// A closed prism over a pentagon, one side split in two triangles, so that
// pentagons, quads and triangles meet and every edge lies between two faces.
// Normals: one of its own per face; colours: one per vertex, two vertices
// sharing each; UVW map 0: one per corner; map 1: one per vertex.
CPointer<CPolyMeshData> MakeClosedPrism(bool open) {
  // Vertices 0 to 4 form the bottom ring and vertex i + 5 stands above vertex i. The side between
  // vertices 4 and 0 is the split one: {4, 0, 5} and {4, 5, 9} meet along the diagonal from 4 to
  // 5.
  const std::vector<std::vector<std::uint32_t>> faces = {
      {4, 3, 2, 1, 0}, {5, 6, 7, 8, 9}, {0, 1, 6, 5}, {1, 2, 7, 6}, {2, 3, 8, 7}, {3, 4, 9, 8}, {4, 0, 5}, {4, 5, 9}};
  CPointer<CPolyMeshData> d(new CPolyMeshData);
  d->AllocateXYZ(10);
  for (std::uint32_t i = 0; i < 10; ++i) {
    const float a = 1.2566371f * float(i % 5);
    // The scale and the height grow with the index, which makes the shape irregular, so values
    // mixed up between vertices cannot agree by symmetry. Vertex 7 has an x scale of 1.91 and a
    // height of 1.49.
    d->XYZ[i] = V3(std::cos(a) * (1.0f + 0.13f * float(i)), std::sin(a), i < 5 ? 0.0f : 1.0f + 0.07f * float(i));
  }
  const std::size_t count = open ? faces.size() - 1 : faces.size();  // open: the top left out
  d->AllocateNormal(static_cast<std::uint32_t>(count));
  d->Color.Assign(5, nullptr);
  for (std::uint32_t i = 0; i < 5; ++i) d->Color[i] = V3(0.11f * float(i) + 0.3f, 0.7f / float(i + 3), 0.9f);
  // Only polygons are filled in here; unlike MakePolyCube, this function writes no triangle lists
  // and builds no render vertices.
  d->ResizePolygons(count);
  std::array<CPointer<CUvwMap>, 2> maps;
  for (auto& map : maps) {
    map = new CUvwMap;
    map->SetMapData(new CUvwMapData);
    map->GetMapData()->Polygons.resize(count);
  }
  maps[1]->ResizeUvws(10);
  for (std::uint32_t i = 0; i < 10; ++i) maps[1]->UVW[i] = V3(0.1f * float(i), 1.0f / float(i + 7), 0.0f);
  std::uint32_t corner = 0;
  // f walks the face table while out counts the faces kept. In the open prism f = 1 is skipped
  // without advancing out, so face 2 is stored as polygon 1 and the polygons stay without a gap.
  for (std::size_t f = 0, out = 0; f < faces.size(); ++f) {
    if (open && f == 1) continue;
    PolygonRecord& p = d->Polygons[out];
    d->Normal[static_cast<std::uint32_t>(out)] = V3(0.3f + 0.1f * float(f), -0.6f / float(f + 2), 0.7f);
    for (const std::uint32_t v : faces[f]) {
      p.XYZIndex.push_back(v);
      p.NormalIndex.push_back(static_cast<std::uint32_t>(out));
      // Vertices 2 and 7 both use colour 2, so the colour channel joins places that are separate
      // in the position topology.
      p.ColorIndex.push_back(v % 5);
      maps[0]->GetMapData()->Polygons[out].push_back(corner++);
      maps[1]->GetMapData()->Polygons[out].push_back(v);
    }
    ++out;
  }
  // The pool can be sized only now that the corners are counted: 32 for the closed prism and 27
  // without the top pentagon.
  maps[0]->ResizeUvws(corner);
  for (std::uint32_t i = 0; i < corner; ++i) maps[0]->UVW[i] = V3(0.37f * float(i), 0.05f * float(i % 7), 1.0f);
  for (auto& map : maps) d->AddUvwMap(map.Get());
  return d;
}

// Each face-varying channel of a subdivided polygon mesh holds the values
// and face numbering OpenSubdiv's face-varying refinement gives it, to the
// bit, whichever way the channel was refined.
void ExpectChannelsAsOpenSubdiv(const CPolyMeshData& source, int level) {
  // The mesh works on a deep copy because the reference is computed from source after the
  // subdivision, and source must still be the base mesh by then.
  CPointer<CBase> copy;
  CloneMap cloned;
  ASSERT_EQ(source.CloneWithMap(copy, cloned, nullptr), QV_OK);
  CPointer<CTriMesh> mesh = scene_test::MakeMesh(ObjectCast<CPolyMeshData>(copy.Get()));
  mesh->RealtimeLevel = static_cast<std::uint8_t>(level);
  ASSERT_EQ(SubdivideMeshesInTree(mesh.Get(), false), QV_OK);
  const auto* result = ObjectCast<CPolyMeshData>(mesh->GetData(0));
  ASSERT_NE(result, nullptr);

  std::vector<int> counts;
  std::vector<osd::Index> indices;
  for (const PolygonRecord& p : source.Polygons) {
    counts.push_back(static_cast<int>(p.XYZIndex.size()));
    indices.insert(indices.end(), p.XYZIndex.begin(), p.XYZIndex.end());
  }
  // One comparison serves normals, colours and UVW maps: the two callables return a face's index
  // list in the base and in the refined mesh. A failed ASSERT inside leaves this lambda only, so
  // the remaining channels are still checked.
  const auto expect = [&](const char* what, const CBuffer<V3>& pool, const auto& cornersOf, const CBuffer<V3>& refined,
                          const auto& refinedCornersOf) {
    SCOPED_TRACE(what);
    std::vector<osd::Index> values;
    // Corners are gathered in the same face order as indices, which keeps the two lists parallel
    // as RefineChannelWithOpenSubdiv needs.
    for (std::size_t f = 0; f < source.Polygons.size(); ++f) {
      const auto& list = cornersOf(f);
      values.insert(values.end(), list.begin(), list.end());
    }
    std::vector<RefVec> base;
    for (const V3& v : pool) base.push_back({v.x, v.y, v.z});
    const RefinedChannel reference = RefineChannelWithOpenSubdiv(
        counts, indices, static_cast<int>(source.XYZ.GetCount()), values, base, level);
    ASSERT_EQ(refined.GetCount(), reference.Values.size());
    for (std::size_t i = 0; i < reference.Values.size(); ++i)
      ASSERT_EQ(std::memcmp(&refined[i], &reference.Values[i], sizeof(V3)), 0) << "value " << i;
    ASSERT_EQ(result->Polygons.size(), reference.Faces.size());
    for (std::size_t f = 0; f < reference.Faces.size(); ++f) {
      const auto& list = refinedCornersOf(f);
      // The index lists are compared in order, so a face that starts at another corner fails even
      // if it names the same values.
      ASSERT_EQ(std::vector<int>(list.begin(), list.end()), reference.Faces[f]) << "face " << f;
    }
  };
  if (!source.Normal.IsEmpty())
    expect(
        "normals", source.Normal, [&](std::size_t f) -> const CIndexList& { return source.Polygons[f].NormalIndex; },
        result->Normal, [&](std::size_t f) -> const CIndexList& { return result->Polygons[f].NormalIndex; });
  if (!source.Color.IsEmpty())
    expect(
        "colours", source.Color, [&](std::size_t f) -> const CIndexList& { return source.Polygons[f].ColorIndex; },
        result->Color, [&](std::size_t f) -> const CIndexList& { return result->Polygons[f].ColorIndex; });
  // Fatal because the loop below fetches a refined map for each source map.
  ASSERT_EQ(result->GetUvwMapCount(), source.GetUvwMapCount());
  for (std::size_t m = 0; m < source.GetUvwMapCount(); ++m) {
    const CUvwMap& from = *source.GetUvwMap(m);
    const CUvwMap& to = *result->GetUvwMap(m);
    expect(
        "UVW map", from.UVW, [&](std::size_t f) -> const CIndexList& { return from.GetMapData()->Polygons[f]; },
        to.UVW, [&](std::size_t f) -> const CIndexList& { return to.GetMapData()->Polygons[f]; });
  }
}

TEST(MeshSubdivision, FaceVaryingChannelsMatchOpenSubdivsOwnRefinement) {
  // The open prism adds boundary edges, the closed one mixes face sizes, and the cube has a UVW
  // seam along each edge; running several levels also covers refinement of an already refined
  // level.
  for (const int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    {
      SCOPED_TRACE("closed prism");
      ExpectChannelsAsOpenSubdiv(*MakeClosedPrism(false), level);
    }
    {
      SCOPED_TRACE("open prism");
      ExpectChannelsAsOpenSubdiv(*MakeClosedPrism(true), level);
    }
    {
      SCOPED_TRACE("cube");
      ExpectChannelsAsOpenSubdiv(*MakePolyCube(), level);
    }
  }
}

// The last level's faces by OpenSubdiv: each one's vertices and the value
// its base face hands down to it.
struct RefinedFaces {
  std::vector<std::vector<int>> Vertices;
  // Parallel to Vertices: entry f belongs to refined face f.
  std::vector<std::uint32_t> Values;
};

RefinedFaces RefineFacesWithOpenSubdiv(const std::vector<int>& counts, const std::vector<osd::Index>& indices,
                                       int vertices, const std::vector<std::uint32_t>& values, int level) {
  const std::unique_ptr<osd::TopologyRefiner> refiner = RefineTopology(counts, indices, vertices, level);
  struct Value {
    std::uint32_t v = 0;
    void Clear(void* = nullptr) { v = 0; }
  };
  // One value per base face goes in. The two vectors take turns as source and destination, so only
  // one level back is kept.
  std::vector<Value> from(values.size()), to;
  for (std::size_t i = 0; i < values.size(); ++i) from[i].v = values[i];
  osd::PrimvarRefiner primvars(*refiner);
  for (int l = 1; l <= level; ++l) {
    to.assign(static_cast<std::size_t>(refiner->GetLevel(l).GetNumFaces()), Value{});
    // A child face takes its parent's value as it is, with no blending. A pentagon with id 10
    // therefore gives five quads with id 10 at level 1.
    primvars.InterpolateFaceUniform(l, from, to);
    // The level just filled becomes the next source, and after the loop from holds the last
    // level's values, which are read below.
    from.swap(to);
  }
  RefinedFaces out;
  const osd::TopologyLevel& last = refiner->GetLevel(level);
  for (int f = 0; f < last.GetNumFaces(); ++f) {
    const auto q = last.GetFaceVertices(f);
    out.Vertices.emplace_back(&q[0], &q[0] + q.size());
    out.Values.push_back(from[static_cast<std::size_t>(f)].v);
  }
  return out;
}

// On a closed mesh (whose masks are made without the refiner) the carried
// skin, positions, corners and material ids are still exactly OpenSubdiv's,
// at every level. Without the UVW maps (which need the refiner's
// face-varying topology) the last level itself is made without the refiner,
// at level 1 from the base's triangles and pentagons; on one thread as on
// many.
TEST(MeshSubdivision, ClosedMeshSkinMatchesDenseRefinement) {
  for (const bool maps : {true, false}) {
    for (const int level : {1, 2, 3}) {
      for (const std::size_t threads : {1, 8}) {
        SCOPED_TRACE(testing::Message() << (maps ? "with" : "without") << " UVW maps, level " << level << ", "
                                        << threads << " threads");
        // Declared before any subdivision in this pass, so the cap also covers the channel check
        // further down.
        oneapi::tbb::global_control limit(oneapi::tbb::global_control::max_allowed_parallelism, threads);
        const CPointer<CPolyMeshData> prism = MakeClosedPrism(false);
        if (!maps) {
          ASSERT_EQ(prism->ClearUvwMaps(), QV_OK);
        }
        std::vector<int> counts;
        std::vector<osd::Index> indices;
        std::vector<std::uint32_t> materials;
        for (PolygonRecord& p : prism->Polygons) {
          counts.push_back(static_cast<int>(p.XYZIndex.size()));
          indices.insert(indices.end(), p.XYZIndex.begin(), p.XYZIndex.end());
          // The ids run 7, 10, 13 and so on up to 28, one per face, so a refined face that took
          // its id from the wrong base face shows up.
          p.MaterialID = 7u + 3u * static_cast<std::uint32_t>(materials.size());
          materials.push_back(p.MaterialID);
        }
        // This check subdivides its own clone, so prism is still the base mesh for the skin part
        // below.
        if (!maps) ExpectChannelsAsOpenSubdiv(*prism, level);
        CPointer<CTriMesh> mesh = scene_test::MakeMesh(prism.Get());
        CPointer<CBoneSkinControl> skin(new CBoneSkinControl);
        std::vector<CPointer<CNode>> bones;
        for (int b = 0; b < kGridBones; ++b) {
          bones.emplace_back(new CNode);
          ASSERT_EQ(skin->AddBone(bones.back().Get(), CMatrix4<float>::Identity(), CMatrix4<float>::Identity()), QV_OK);
        }
        skin->SkinWeightSet.emplace_back(10);
        std::vector<DenseWeights> dense(10);
        std::vector<RefVec> positions;
        for (std::uint32_t i = 0; i < 10; ++i) {
          auto& w = skin->SkinWeightSet[0][i];
          // The two bones differ except at vertex 6, where both formulas give 6. There the weights
          // are 0.6 and 0.4, and only the 0.6 counts.
          w.BoneID = {i % kGridBones, (i * 3 + 2) % kGridBones};
          w.PureWeight = {0.3f + 0.05f * float(i), 0.7f - 0.05f * float(i)};
          dense[i].Clear();
          for (std::size_t k = 2; k-- > 0;)
            dense[i].w[w.BoneID[k]] = w.PureWeight[k];  // a repeated bone keeps its first
          // Positions are copied while prism still holds the base mesh, before the subdivision
          // below.
          positions.push_back({prism->XYZ[i].x, prism->XYZ[i].y, prism->XYZ[i].z});
        }
        ASSERT_EQ(mesh->AddControl(skin.Get()), QV_OK);
        mesh->RealtimeLevel = static_cast<std::uint8_t>(level);
        ASSERT_EQ(SubdivideMeshesInTree(mesh.Get(), false), QV_OK);
        // The references need only the local copies, so they can be computed after the mesh has
        // been refined.
        const std::vector<DenseWeights> reference = RefineWithOpenSubdiv(counts, indices, dense, level);
        const std::vector<RefVec> refined = RefineWithOpenSubdiv(counts, indices, positions, level);
        const RefinedFaces faces = RefineFacesWithOpenSubdiv(counts, indices, 10, materials, level);
        ExpectSkinAsDense(skin->SkinWeightSet[0], reference);
        const auto* result = ObjectCast<CPolyMeshData>(mesh->GetData(0));
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->XYZ.GetCount(), refined.size());
        for (std::size_t i = 0; i < refined.size(); ++i)
          ASSERT_EQ(std::memcmp(&result->XYZ[i], &refined[i], sizeof(V3)), 0) << i;
        ASSERT_EQ(result->Polygons.size(), faces.Vertices.size());
        for (std::size_t f = 0; f < faces.Vertices.size(); ++f) {
          const CIndexList& corners = result->Polygons[f].XYZIndex;
          // Compares the corner order too, so both the vertex numbering and each face's starting
          // corner have to agree with the refiner.
          ASSERT_EQ(std::vector<int>(corners.begin(), corners.end()), faces.Vertices[f]) << "face " << f;
          ASSERT_EQ(result->Polygons[f].MaterialID, faces.Values[f]) << "face " << f;
        }
      }
    }
  }
}

// The shared body as the OBJ import leaves it: one normal per face and a
// UVW map of one coordinate for every corner.
TEST(MeshSubdivision, BodyChannelsMatchOpenSubdivsOwnRefinement) {
  QV_NEED(qvtest::MissingShared("models/humanoid-cc0/body.obj"));
  CPointer<CNode> root;
  ASSERT_EQ(LoadObjScene(root, FromNativePath(qvtest::SharedPath("models/humanoid-cc0/body.obj")),
                         KZ::CImportObjOption(), nullptr),
            QV_OK);
  std::vector<CBase*> meshes;
  ObjectFilter filter;
  // Restricts the collected objects to triangle meshes, which is what makes the static_cast from
  // CBase below valid.
  filter.Rtti = &CTriMesh::Rtti();
  root->CollectObjects(meshes, filter);
  ASSERT_FALSE(meshes.empty());
  const auto* body = ObjectCast<CPolyMeshData>(static_cast<CTriMesh*>(meshes[0])->GetData(0));
  ASSERT_NE(body, nullptr);
  ExpectChannelsAsOpenSubdiv(*body, 2);
}

TEST(MeshSubdivision, RefusalsLeaveTheNodeAsItWas) {
  // Each case carries its own result code, so callers can tell nothing to do from a bad argument,
  // a mesh too large and broken data. Level 15 is accepted as a number, but the cube would need 6
  // * 4^15 = 6442450944 faces, more than 32 bits can count.
  const struct Case {
    const char* what;
    std::uint8_t level;
    bool badIndex;
    Result expected;
  } cases[] = {
      {"level 0", 0, false, QV_NOTHING},
      {"level 16", 16, false, QV_E_INVALID_ARG},
      {"level 15 past the face cap", 15, false, QV_E_OUT_OF_MEMORY},
      {"position index past the pool", 1, true, QV_E_BAD_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SkinnedCube cube;
    auto* data = ObjectCast<CPolyMeshData>(cube.Mesh->GetData(0));
    // The cube has positions 0 to 7, so 8 is the first index past the end.
    if (c.badIndex) data->Polygons[3].XYZIndex[2] = 8;
    SubdivisionSettings settings = SubdivisionSettingsOf(*cube.Mesh);
    // Only the copied settings change; the mesh keeps its own level, and SubdivideMesh has to
    // follow the settings it is given.
    settings.RealtimeLevel = c.level;
    EXPECT_EQ(SubdivideMesh(cube.Mesh.Get(), settings, false), c.expected);
    EXPECT_EQ(cube.Mesh->GetData(0), data);
    EXPECT_TRUE(cube.Mesh->SubdivisionEnable);
    // The skin and the morph live outside the mesh data, so an early exit must leave them at eight
    // entries as well; a half-done run would leave them out of step with the positions.
    EXPECT_EQ(cube.Skin->SkinWeightSet[0].size(), 8u);
    EXPECT_EQ(cube.Target->GetVertexCount(), 8u);
  }
  // A mesh that was never given any data is an invalid argument, just like a null mesh, whereas
  // the tree walk accepts a null root as a tree with nothing in it.
  CPointer<CTriMesh> empty(new CTriMesh);
  EXPECT_EQ(SubdivideMesh(empty.Get(), SubdivisionSettingsOf(*empty), false), QV_E_INVALID_ARG);
  EXPECT_EQ(SubdivideMesh(nullptr, SubdivisionSettings(), false), QV_E_INVALID_ARG);
  EXPECT_EQ(SubdivideMeshesInTree(nullptr, false), QV_OK);
}

TEST(MeshSubdivision, TreeWalkSubdividesEachSwitchedOnMeshOnce) {
  CPointer<CNode> root(new CNode);
  CPointer<CTriMesh> on = scene_test::MakeMesh(MakePolyCube().Get());
  CPointer<CTriMesh> off = scene_test::MakeMesh(MakePolyCube().Get());
  off->SubdivisionEnable = false;
  // Kept to show that the switched-off mesh still holds the very same object afterwards, not an
  // equal copy.
  CGeometryData* offData = off->GetData(0);
  ASSERT_EQ(root->AttachChild(on.Get()), QV_OK);
  ASSERT_EQ(root->AttachChild(off.Get()), QV_OK);
  // A mesh under a share node that hangs under two parents is reached
  // twice by the walk and subdivided once.
  CPointer<CShareNode> share(new CShareNode);
  CPointer<CNode> left(new CNode), right(new CNode);
  CPointer<CTriMesh> shared = scene_test::MakeMesh(MakePolyCube().Get());
  ASSERT_EQ(root->AttachChild(left.Get()), QV_OK);
  ASSERT_EQ(root->AttachChild(right.Get()), QV_OK);
  ASSERT_EQ(left->AttachChild(share.Get()), QV_OK);
  ASSERT_EQ(right->AttachChild(share.Get()), QV_OK);
  ASSERT_EQ(share->AttachChild(shared.Get()), QV_OK);
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &CTriMesh::Rtti();
  root->CollectObjects(found, filter);
  // Confirms the premise of the test: without two visits, the count of 26 below would say nothing
  // about repeated subdivision.
  EXPECT_EQ(std::count(found.begin(), found.end(), shared.Get()), 2);
  ASSERT_EQ(SubdivideMeshesInTree(root.Get(), false), QV_OK);
  EXPECT_EQ(on->GetData(0)->XYZ.GetCount(), 26u);
  // 26 is one level for the cube: 8 corners, 12 edge points and 6 face points. A second pass on
  // the shared mesh would have left 98.
  EXPECT_EQ(shared->GetData(0)->XYZ.GetCount(), 26u);
  EXPECT_EQ(off->GetData(0), offData);
  EXPECT_EQ(offData->XYZ.GetCount(), 8u);
}

TEST(MeshSubdivision, ObjSubdividedSaveReadsBackWithTheRefinedCounts) {
  CPointer<CNode> root(new CNode);
  CPointer<CTriMesh> mesh = scene_test::MakeMesh(MakePolyCube().Get());
  // Level 2 makes the saved counts differ clearly from the source cube: 98 positions and 96 faces
  // against 8 and 6.
  mesh->RealtimeLevel = 2;
  ASSERT_EQ(root->AttachChild(mesh.Get()), QV_OK);
  obj_test::TempFolder folder("subdivided");
  ObjSaveSettings settings;
  settings.Subdivide = true;
  settings.WriteMaterials = false;
  ASSERT_EQ(SaveObjScene(folder.Wide("cube.obj"), root.Get(), settings), QV_OK);
  const Reference plain = RefineCube(2, Corners());

  CPointer<CNode> loaded;
  ASSERT_EQ(LoadObjScene(loaded, folder.Wide("cube.obj"), KZ::CImportObjOption(), nullptr), QV_OK);
  std::vector<CBase*> meshes;
  ObjectFilter filter;
  filter.Rtti = &CTriMesh::Rtti();
  loaded->CollectObjects(meshes, filter);
  // Fatal because the first entry is used below, and a second mesh would mean the counts cover
  // only part of what was saved.
  ASSERT_EQ(meshes.size(), 1u);
  auto* read = static_cast<CTriMesh*>(meshes[0])->GetMeshData(0);
  ASSERT_NE(read, nullptr);
  // Reading back must neither merge nor split positions: 98 positions and 192 triangles are
  // expected, as in the reference.
  EXPECT_EQ(read->XYZ.GetCount(), std::uint64_t(plain.Vertices));
  EXPECT_EQ(read->TriangleQuantity, 2u * plain.Faces);
  // The polygon count is checked only if the loader produced polygon data; for plain triangle data
  // the two counts above have to do.
  if (auto* poly = ObjectCast<CPolyMeshData>(read)) {
    EXPECT_EQ(poly->Polygons.size(), std::size_t(plain.Faces));
  }
}

}  // namespace
}  // namespace QV
