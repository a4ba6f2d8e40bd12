// Geometry, triangle-mesh data and triangle meshes: render vertices, the
// face sort, levels of detail, lazy world data under threads, picking and
// bounding meshes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <thread>

#include "SceneFixtures.h"
#include "qv/progress/Progress.h"
#include "qv/scene/BoundingMesh.h"

using namespace scene_test;

namespace {

// Builds a mesh from position and normal indices, three per triangle. Positions lie on a grid two
// wide: index 3 is at (1, 1, 0) and index 4 at (0, 2, 0). The normal list must have at least as
// many entries as the position list, and the normals themselves are not filled in here.
CPointer<CTriMeshData> Faces(std::uint32_t positions, const std::vector<std::uint32_t>& xyz,
                             const std::vector<std::uint32_t>& normal) {
  CPointer<CTriMeshData> d(new CTriMeshData);
  d->AllocateXYZ(positions);
  for (std::uint32_t i = 0; i < positions; ++i) d->XYZ[i] = CVector3<float>(float(i % 2), float(i / 2), 0.0f);
  // The largest index plus one gives just enough normals. The list must not be empty, since the
  // iterator is dereferenced directly.
  d->AllocateNormal(*std::max_element(normal.begin(), normal.end()) + 1);
  d->AllocateTriangles(static_cast<std::uint32_t>(xyz.size() / 3));
  for (std::size_t i = 0; i < xyz.size(); ++i) {
    d->XYZTriIndex[i] = xyz[i];
    d->NormalTriIndex[i] = normal[i];
  }
  return d;
}

// Faces already in material order keep every list as it is and get their
// ranges; a list too short for the faces fails as it does when faces move.
TEST(TriMeshData, SortOfOrderedFacesKeepsListsAndChecksThem) {
  const std::vector<std::uint32_t> xyz = {0, 1, 2, 1, 2, 3, 2, 3, 4};
  for (const bool ordered : {true, false}) {
    CPointer<CTriMeshData> d = Faces(5, xyz, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    // Both rows describe two faces of material 1 and one of material 2, so they end in the same
    // ranges; the second row makes the sort move faces first.
    const std::uint32_t ids[2][3] = {{1, 1, 2}, {2, 1, 1}};
    d->TriangleMtlID.Assign(3, ids[ordered ? 0 : 1]);
    d->AllocateSmooth();
    ASSERT_EQ(d->SortFacesByMaterial(nullptr), QV_OK);
    // A range reads as material, first face, face count: material 1 covers faces 0 and 1, material
    // 2 covers face 2.
    EXPECT_EQ(d->AttributeRanges, (std::vector<AttributeRange>{{1, 0, 2}, {2, 2, 1}}));
    if (ordered) {
      EXPECT_EQ(std::vector<std::uint32_t>(d->XYZTriIndex.begin(), d->XYZTriIndex.end()), xyz);
    }
    // Three faces need nine corner indices, so four are too few. The ids are assigned again below
    // because the first sort left them in order, and the unordered case would otherwise no longer
    // move a face.
    const std::uint32_t shortList[4] = {};
    d->XYZTriIndex.Assign(4, shortList);
    d->TriangleMtlID.Assign(3, ids[ordered ? 0 : 1]);
    EXPECT_EQ(d->SortFacesByMaterial(nullptr), QV_E_BAD_DATA) << ordered;
  }
}

// With flat normals a corner of the cube is split between the three sides that meet there, giving
// 6 * 4 = 24 render vertices. With shared normals the position alone tells vertices apart, which
// leaves 8.
TEST(TriMeshData, CubeRenderVerticesFlatAndShared) {
  CPointer<CTriMeshData> flat = MakeCube(true);
  ASSERT_EQ(flat->BuildRenderVertices(nullptr), QV_OK);
  EXPECT_EQ(flat->VertexXYZMap.GetCount(), 24u);
  EXPECT_EQ(flat->TangentIndices.GetCount(), 24u);
  EXPECT_EQ(flat->ValidateIndices(), QV_OK);
  CPointer<CTriMeshData> shared = MakeCube(false);
  ASSERT_EQ(shared->BuildRenderVertices(nullptr), QV_OK);
  EXPECT_EQ(shared->VertexXYZMap.GetCount(), 8u);
  // Shared normals computed from the faces point away from the centre (each
  // corner weighs its sides by how many of their triangles use it).
  ASSERT_EQ(shared->ComputeVertexNormals(), QV_OK);
  for (std::uint32_t i = 0; i < 8; ++i) {
    const CVector3<float> outward = (shared->XYZ[i] - CVector3<float>(0.5f, 0.5f, 0.5f)).Normalized();
    // The bound follows from the weights. A corner used by two triangles of one side and one of
    // each other side gets a normal along (2, 1, 1), whose dot product with the diagonal is 4 /
    // sqrt(18), about 0.943; the other mixes come closer to 1.
    EXPECT_GT(shared->Normal[i].Dot(outward), 0.94f) << i;
    EXPECT_NEAR(shared->Normal[i].Length(), 1.0f, 1e-5f);
  }
}

// Render vertices of random faces against a plain numbering: every corner's
// key (position, normal, each UVW map's entry) ranked among the distinct
// keys in order. Positions numbered densely and sparsely (far apart
// indices) take the two ways of the grouping.
TEST(TriMeshData, RenderVerticesRankDistinctCornerKeys) {
  // With spread 1 the position indices are 0 to 89; with 997 they are multiples of 997 in a list
  // of 89730 entries, most of them unused. The results must follow the same ranking either way.
  for (const std::uint32_t spread : {1u, 997u}) {
    std::mt19937 rng(spread);
    const std::uint32_t triangles = 700, positions = 90, normals = 25, uvws = 60;
    CPointer<CTriMeshData> d(new CTriMeshData);
    d->AllocateXYZ(positions * spread);
    d->AllocateNormal(normals);
    d->AllocateTriangles(triangles);
    std::vector<CPointer<CUvwMap>> maps;
    for (int m = 0; m < 2; ++m) {
      maps.emplace_back(new CUvwMap);
      maps.back()->SetMapData(new CUvwMapData);
      maps.back()->ResizeUvws(uvws);
      maps.back()->GetMapData()->ResizeTriangleIndices(triangles);
      d->AddUvwMap(maps.back().Get());
    }
    // The map orders its keys lexicographically: position first, then normal, then the two UVW
    // entries. Walking it in order therefore gives the expected vertex numbers.
    std::map<std::vector<std::uint32_t>, std::uint32_t> rank;
    std::vector<std::vector<std::uint32_t>> keys;
    for (std::uint32_t c = 0; c < 3 * triangles; ++c) {
      // Few distinct values per list, so that corners share keys.
      const std::uint32_t key[4] = {static_cast<std::uint32_t>(rng() % positions) * spread,
                                    static_cast<std::uint32_t>(rng() % 3), static_cast<std::uint32_t>(rng() % 2),
                                    static_cast<std::uint32_t>(rng() % uvws)};
      d->XYZTriIndex[c] = key[0];
      d->NormalTriIndex[c] = key[1];
      maps[0]->GetMapData()->UVWTriIndex[c] = key[2];
      maps[1]->GetMapData()->UVWTriIndex[c] = key[3];
      keys.emplace_back(key, key + 4);
      rank[keys.back()] = 0;
    }
    std::uint32_t next = 0;
    // Numbers can be given out only after every corner has been entered, because a later key may
    // sort before earlier ones. Until then the stored zero is a placeholder.
    for (auto& [key, number] : rank) number = next++;
    ASSERT_EQ(d->BuildRenderVertices(nullptr), QV_OK);
    ASSERT_EQ(d->VertexXYZMap.GetCount(), rank.size());
    for (std::uint32_t c = 0; c < 3 * triangles; ++c) {
      const std::uint32_t v = d->VertexTriIndex[c];
      ASSERT_EQ(v, rank[keys[c]]) << "corner " << c;
      // The number alone is not enough: the per-vertex maps must lead back to the same position,
      // normal and UVW entries that the corner started with.
      EXPECT_EQ(d->VertexXYZMap[v], keys[c][0]);
      EXPECT_EQ(d->VertexNormalMap[v], keys[c][1]);
      EXPECT_EQ(maps[0]->GetMapData()->VertexUVWMap[v], keys[c][2]);
      EXPECT_EQ(maps[1]->GetMapData()->VertexUVWMap[v], keys[c][3]);
    }
  }
}

TEST(TriMeshData, WorkedExamplesOfSortRangesAndVertices) {
  CPointer<CTriMeshData> d = Faces(6, {0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4, 5}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(d->SortFacesByMaterial(nullptr), QV_E_INVALID_ARG);  // no material ids yet
  const std::uint32_t ids[] = {2, 1, 2, 1};
  d->TriangleMtlID.Assign(4, ids);
  // The sort must be stable: faces 1 and 3 of material 1 come first in their old order, then faces
  // 0 and 2 of material 2.
  ASSERT_EQ(d->SortFacesByMaterial(nullptr), QV_OK);
  EXPECT_EQ(std::vector<std::uint32_t>(d->TriangleMtlID.begin(), d->TriangleMtlID.end()),
            (std::vector<std::uint32_t>{1, 1, 2, 2}));
  // Faces in the old order 1, 3, 0, 2: their first corners were 1, 3, 0, 2.
  EXPECT_EQ(d->XYZTriIndex[0], 1u);
  EXPECT_EQ(d->XYZTriIndex[3], 3u);
  EXPECT_EQ(d->XYZTriIndex[6], 0u);
  EXPECT_EQ(d->XYZTriIndex[9], 2u);
  EXPECT_EQ(d->AttributeRanges, (std::vector<AttributeRange>{{1, 0, 2}, {2, 2, 2}}));

  const std::uint32_t unsorted[] = {1, 2, 1};
  CPointer<CTriMeshData> r = Faces(5, {0, 1, 2, 1, 2, 3, 2, 3, 4}, {0, 0, 0, 0, 0, 0, 0, 0, 0});
  r->TriangleMtlID.Assign(3, unsorted);
  // Building ranges without sorting records runs of equal ids, not one range per material, so
  // material 1 appears twice, around the single face of material 2.
  ASSERT_EQ(r->BuildAttributeRanges(), QV_OK);
  EXPECT_EQ(r->AttributeRanges, (std::vector<AttributeRange>{{1, 0, 1}, {2, 1, 1}, {1, 2, 1}}));

  // The two triangles share the edge between positions 0 and 2 with equal normals, so those
  // corners merge and six corners give four render vertices.
  CPointer<CTriMeshData> q = Faces(4, {0, 1, 2, 0, 2, 3}, {0, 0, 0, 0, 0, 0});
  ASSERT_EQ(q->BuildRenderVertices(nullptr), QV_OK);
  EXPECT_EQ(std::vector<std::uint32_t>(q->VertexTriIndex.begin(), q->VertexTriIndex.end()),
            (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(std::vector<std::uint32_t>(q->VertexXYZMap.begin(), q->VertexXYZMap.end()),
            (std::vector<std::uint32_t>{0, 1, 2, 3}));
  ASSERT_EQ(q->TangentIndices.GetCount(), 4u);
  // An entry holds the vertices of a face that uses the vertex. Vertex 3 occurs only in the second
  // face (0, 2, 3) and vertex 1 only in the first (0, 1, 2), so these two are unambiguous; 0 and 2
  // belong to both faces.
  EXPECT_EQ(q->TangentIndices[3].IndexA, 0u);
  EXPECT_EQ(q->TangentIndices[3].IndexB, 2u);
  EXPECT_EQ(q->TangentIndices[3].IndexC, 3u);
  EXPECT_EQ(q->TangentIndices[1].IndexC, 2u);

  // The same positions with a different normal index at each corner: no two keys are equal, so
  // nothing merges.
  CPointer<CTriMeshData> six = Faces(4, {0, 1, 2, 0, 2, 3}, {0, 1, 2, 3, 4, 5});
  ASSERT_EQ(six->BuildRenderVertices(nullptr), QV_OK);
  EXPECT_EQ(six->VertexXYZMap.GetCount(), 6u);

  CPointer<CTriMeshData> none(new CTriMeshData);
  // Empty input has two outcomes: allocation and render vertices treat it as an invalid argument,
  // while computing normals reports that there was nothing to do.
  EXPECT_EQ(none->AllocateTriangles(0), QV_E_INVALID_ARG);
  EXPECT_EQ(none->BuildRenderVertices(nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(none->ComputeVertexNormals(), QV_NOTHING);
}

// A progress object that never cancels and whose reports succeed, so that the tests see just the
// step depth and value kept by the base class.
struct TestProgress : CSimpleProgress {
  Result Reserved1() override { return QV_OK; }
  void Reserved2() override {}
  bool IsCancelled() override { return false; }
  Result Reserved3() override { return QV_OK; }
  Result Report() override { return QV_OK; }
};

// Each operation's steps close on the way out and add up to the range the
// caller opened.
TEST(TriMeshData, ProgressStepsCloseAndAddUp) {
  CPointer<CTriMeshData> d = MakeCube(true);
  // The sort needs an id for each of the cube's twelve triangles; without ids it returns an error
  // before doing any work.
  d->TriangleMtlID.Assign(12, nullptr);
  for (int op = 0; op < 2; ++op) {
    TestProgress p;
    const std::size_t depth = p.GetDepth();
    ASSERT_EQ(op == 0 ? d->SortFacesByMaterial(&p) : d->BuildRenderVertices(&p), QV_OK);
    EXPECT_EQ(p.GetDepth(), depth) << op;
    EXPECT_NEAR(p.GetValue(), 1.0f, 1e-5f) << op;
  }
  TestProgress failing;
  CPointer<CTriMeshData> empty(new CTriMeshData);
  EXPECT_EQ(empty->SortFacesByMaterial(&failing), QV_E_INVALID_ARG);
  // An early error must not leave a step open either, or the caller's later steps would be counted
  // inside it.
  EXPECT_EQ(failing.GetDepth(), 1u);
}

TEST(TriMeshData, AppendRaisesIndicesAndRefusesMismatchedMaps) {
  CPointer<CTriMeshData> a = Faces(5, {0, 1, 2, 1, 2, 3, 2, 3, 4}, {0, 0, 0, 0, 0, 0, 0, 0, 0});
  CPointer<CTriMeshData> b = Faces(4, {0, 1, 2, 0, 2, 3}, {0, 0, 0, 0, 0, 0});
  // Render vertices are built first so that there is something for the append to discard.
  a->BuildRenderVertices(nullptr);
  ASSERT_EQ(a->AppendTransformed(b.Get(), CTransform<float>::Identity()), QV_OK);
  EXPECT_EQ(a->TriangleQuantity, 5u);
  EXPECT_EQ(a->XYZ.GetCount(), 9u);
  // The second mesh's indices are raised by the five positions already present. Corner 9 is its
  // first, 0 + 5 = 5, and corner 14 its last, 3 + 5 = 8.
  EXPECT_EQ(a->XYZTriIndex[9], 5u);
  EXPECT_EQ(a->XYZTriIndex[14], 8u);
  // The render vertices described the old faces only and are rebuilt.
  EXPECT_TRUE(a->VertexTriIndex.IsEmpty());
  ASSERT_EQ(a->BuildRenderVertices(nullptr), QV_OK);
  EXPECT_EQ(a->ValidateIndices(), QV_OK);

  CPointer<CUvwMap> map(new CUvwMap);
  map->SetMapData(new CUvwMapData);
  b->AddUvwMap(map.Get());
  // One mesh now has a UVW map and the other has none, so their corners cannot be joined. The
  // refusal must come before the target changes, hence the unchanged count of five triangles.
  EXPECT_EQ(a->AppendTransformed(b.Get(), CTransform<float>::Identity()), QV_E_FAIL);
  EXPECT_EQ(a->TriangleQuantity, 5u);
  EXPECT_EQ(a->AppendTransformed(nullptr, CTransform<float>::Identity()), QV_E_BAD_DATA);
}

TEST(Geometry, LevelOfDetailOrder) {
  // Levels are ordered by their number of positions, so data without triangles is enough here.
  const auto data = [](std::uint32_t n) {
    CPointer<CTriMeshData> d(new CTriMeshData);
    d->AllocateXYZ(n);
    return d;
  };
  CPointer<CTriMeshData> d100 = data(100), d100b = data(100), d50 = data(50), d99 = data(99);
  CPointer<CTriMesh> mesh(new CTriMesh);
  // A whole list may repeat a count, as 100, 100, 50 does, but may not rise. The refused lists
  // below must leave these three levels in place.
  EXPECT_EQ(mesh->SetLodDatas({d100.Get(), d100b.Get(), d50.Get()}), QV_OK);
  EXPECT_EQ(mesh->LodAttachments.size(), 3u);
  EXPECT_EQ(mesh->SetLodDatas({d50.Get(), d100.Get()}), QV_E_LOD_ORDER);
  EXPECT_EQ(mesh->GetDataCount(), 3u);
  EXPECT_EQ(mesh->SetLodDatas({}), QV_E_INVALID_ARG);
  EXPECT_EQ(mesh->SetLodDatas({d100.Get(), nullptr}), QV_E_INVALID_ARG);
  EXPECT_EQ(mesh->SetLodDatas({d100.Get(), d100b.Get()}), QV_OK);
  EXPECT_EQ(mesh->SetLodDataAt(0, data(100).Get()), QV_E_LOD_ORDER);  // entry 1 has as many
  // Unlike a whole list, a single replacement is refused on a tie. Lowering entry 1 to 99 first
  // makes room for 100 at entry 0.
  EXPECT_EQ(mesh->SetLodDataAt(1, d99.Get()), QV_OK);
  EXPECT_EQ(mesh->SetLodDataAt(0, data(100).Get()), QV_OK);
  // A new level goes at the end, so it is measured against the last one: 100 after 99 is refused,
  // 50 is accepted.
  EXPECT_EQ(mesh->AddLodData(data(100).Get()), QV_E_LOD_ORDER);
  EXPECT_EQ(mesh->AddLodData(d50.Get()), QV_OK);
  // Setting the geometry data replaces the whole chain by one level, and the attachment list
  // shrinks with it.
  EXPECT_EQ(mesh->SetGeometryData(d50.Get()), QV_OK);
  EXPECT_EQ(mesh->GetDataCount(), 1u);
  EXPECT_EQ(mesh->LodAttachments.size(), 1u);
}

TEST(Geometry, UpdaterQueueAndDataUpdateNeeds) {
  CPointer<CTriMesh> mesh = MakeMesh(MakeCube(true).Get());
  int runs = 0;
  const auto count = [&runs]() {
    ++runs;
    return QV_OK;
  };
  mesh->ImmediateUpdateFlag = true;
  ASSERT_EQ(mesh->AddUpdater(count), QV_OK);
  EXPECT_EQ(runs, 1);  // ran at once, nothing queued
  mesh->PrepareUpdate(0);  // clears the pass flags
  EXPECT_FALSE(mesh->ImmediateUpdateFlag);
  ASSERT_EQ(mesh->AddUpdater(count), QV_OK);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(mesh->AddUpdater(nullptr), QV_E_INVALID_ARG);
  mesh->UpdateWorldXYZ(false);
  // The count rises by exactly one: the queued updater runs now, and the one that ran at once was
  // not also kept in the queue.
  EXPECT_EQ(runs, 2);

  // A hidden, inactive geometry evaluated once needs no data update, unless
  // every geometry is forced.
  mesh->IsHide = true;
  mesh->Active = false;
  EXPECT_TRUE(mesh->HasDataUpdate());  // never evaluated yet
  ASSERT_EQ(mesh->EvaluateData(0), QV_OK);
  EXPECT_FALSE(mesh->HasDataUpdate());
  // The force flag is shared by all geometries. The previous value is kept and put back so that
  // the flag does not stay raised for other tests.
  const bool previous = CGeometry::RaiseForceGeometryUpdate();
  EXPECT_TRUE(mesh->HasDataUpdate());
  CGeometry::RestoreForceGeometryUpdate(previous);
  EXPECT_FALSE(mesh->HasDataUpdate());

  struct Selector : ILodSelector {
    // The answer lies beyond the last level on purpose; with three levels it must be cut back to
    // index 2.
    std::uint64_t ChooseLod(CTriMesh&) override { return 7; }
  } selector;
  EXPECT_EQ(mesh->UpdateLod(&selector), QV_NOTHING);  // one level only
  // Four and two positions keep the counts falling after the cube, as adding a level requires.
  CPointer<CTriMeshData> small(new CTriMeshData), smaller(new CTriMeshData);
  small->AllocateXYZ(4);
  smaller->AllocateXYZ(2);
  mesh->AddLodData(small.Get());
  mesh->AddLodData(smaller.Get());
  EXPECT_EQ(mesh->UpdateLod(&selector), QV_OK);
  EXPECT_EQ(mesh->CurrLod, 2u);
}

TEST(TriMesh, LazyWorldVerticesRunUpdatersOnceUnderThreads) {
  CPointer<CTriMesh> mesh = MakeMesh(MakeCube(true).Get());
  // Row 3 of the matrix holds the translation, so this moves the mesh by 10 along x.
  mesh->WorldMatrix.m[3][0] = 10.0f;
  ASSERT_EQ(mesh->EvaluateData(0), QV_OK);
  std::atomic<int> runs{0};
  CTriMesh* m = mesh.Get();
  mesh->AddUpdater([&runs, m]() {
    runs.fetch_add(1);
    // This write has no lock of its own. It relies on the mesh running the updater in one thread
    // while the others wait; a second run would also show as y = 2 below.
    for (CVector3<float>& p : m->WorldXYZ) p.y += 1.0f;  // a deformer in local space
    return QV_OK;
  });
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      m->UpdateWorldXYZ(false);
      m->UpdateNormals();
    });
  go.store(true);
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FLOAT_EQ(mesh->WorldXYZ[0].x, 10.0f);  // moved by the matrix once
  EXPECT_FLOAT_EQ(mesh->WorldXYZ[0].y, 1.0f);   // deformed once
  // Position 7 has local x = 1, so one translation gives 11 and a second would give 21.
  EXPECT_FLOAT_EQ(mesh->WorldXYZ[7].x, 11.0f);

  // Updaters only, then the transform: the updaters still run once.
  ASSERT_EQ(mesh->EvaluateData(1), QV_OK);
  runs = 0;
  mesh->AddUpdater([&runs]() {
    runs.fetch_add(1);
    return QV_OK;
  });
  // With true the queued updaters run but the positions stay local, x = 1, and do not count as
  // updated. The call with false then adds just the matrix, giving 11, without running the updater
  // again.
  mesh->UpdateWorldXYZ(true);
  EXPECT_FALSE(mesh->IsWorldXYZUpdated());
  EXPECT_FLOAT_EQ(mesh->WorldXYZ[1].x, 1.0f);
  mesh->UpdateWorldXYZ(false);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FLOAT_EQ(mesh->WorldXYZ[1].x, 11.0f);
}

TEST(TriMesh, WorldNormalsRecomputedOrMoved) {
  CPointer<CTriMeshData> d = MakeCube(true);
  CPointer<CTriMesh> mesh = MakeMesh(d.Get());
  ASSERT_EQ(mesh->EvaluateData(0), QV_OK);
  mesh->UpdateNormals();
  EXPECT_FALSE(mesh->ReCalculateNormal);
  EXPECT_NEAR(mesh->WorldNormal[0].x, -1.0f, 1e-6f);  // the -x side
  // A matrix with a singular 3x3 part makes moved normals zero.
  mesh->WorldMatrix.m[0][0] = mesh->WorldMatrix.m[1][1] = mesh->WorldMatrix.m[2][2] = 1e-3f;
  ASSERT_EQ(mesh->EvaluateData(1), QV_OK);
  mesh->UpdateNormals();
  EXPECT_EQ(mesh->WorldNormal[0], CVector3<float>());

  // A degenerate face leaves its vertex with the zero normal.
  CBuffer<CVector3<float>> pos, nrm;
  // The three points lie on one line, so the cross product of the edges is zero. Dividing by its
  // length would give NaN, which is why the zero vector has to be kept.
  const CVector3<float> p[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  pos.Assign(3, p);
  nrm.Assign(3, nullptr);
  CBuffer<std::uint32_t> idx;
  const std::uint32_t i3[] = {0, 1, 2};
  idx.Assign(3, i3);
  ASSERT_EQ(CTriMesh::AccumulateFaceNormals(pos, nrm, idx, idx), QV_OK);
  EXPECT_EQ(nrm[1], CVector3<float>());
}

// World vertices written back land in the mesh's own frame: a mesh placed
// at x = 10 and turned a quarter about z keeps showing the moved vertices
// where they were put. A world matrix without an inverse changes nothing.
TEST(TriMesh, WorldVerticesWrittenBackUnderTheWorldMatrix) {
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(2);
  data->XYZ[0] = CVector3<float>(1, 0, 0);
  data->XYZ[1] = CVector3<float>(0, 2, 3);
  CPointer<CTriMesh> mesh = MakeMesh(data.Get());
  CMatrix4<float> world;
  // For row vectors this maps (x, y, z) to (10 - y, x, z). The first world vertex (10, 1, -5)
  // therefore comes from local (1, 0, -5), and the second, (8, 0, -2), from (0, 2, -2).
  world(0, 0) = 0; world(0, 1) = 1; world(1, 0) = -1; world(1, 1) = 0;
  world.SetTranslation(CVector3<float>(10, 0, 0));
  mesh->WorldMatrix = world;
  ASSERT_EQ(mesh->AllocateWorldXYZ(2), QV_OK);
  mesh->WorldXYZ[0] = CVector3<float>(10, 1, -5);
  mesh->WorldXYZ[1] = CVector3<float>(8, 0, -2);
  ASSERT_EQ(mesh->ApplyWorldVertexBuffer(), QV_OK);
  for (std::size_t v = 0; v < 2; ++v) {
    const CVector3<float> back = world.TransformCoord(data->XYZ[v]);
    EXPECT_NEAR(back.x, mesh->WorldXYZ[v].x, 1e-5f) << v;
    EXPECT_NEAR(back.y, mesh->WorldXYZ[v].y, 1e-5f) << v;
    EXPECT_NEAR(back.z, mesh->WorldXYZ[v].z, 1e-5f) << v;
  }
  EXPECT_NEAR(data->XYZ[0].x, 1.0f, 1e-5f);
  EXPECT_NEAR(data->XYZ[0].z, -5.0f, 1e-5f);

  // The value is noted before the failing call, because world and local z differ in sign of change
  // only through that call's success.
  const CVector3<float> kept = data->XYZ[1];
  CMatrix4<float> flat = world;
  // A zero here drops z altogether, so the determinant is 0 and the local vertices cannot be
  // recovered. The call must fail before it writes.
  flat(2, 2) = 0;
  mesh->WorldMatrix = flat;
  EXPECT_EQ(mesh->ApplyWorldVertexBuffer(), QV_E_BAD_DATA);
  EXPECT_EQ(data->XYZ[1].z, kept.z);
}

TEST(TriMesh, NoDataGivesEmptyBoundAndNoHits) {
  CPointer<CTriMesh> mesh(new CTriMesh);
  // The bound starts out as a unit box, so a radius of 0 afterwards shows that the update really
  // emptied it.
  mesh->WorldBound.SetFromMinMax(CVector3<float>(0, 0, 0), CVector3<float>(1, 1, 1));
  EXPECT_EQ(mesh->UpdateWorldBound(), QV_OK);
  EXPECT_EQ(mesh->WorldBound.Radius, 0.0f);
  EXPECT_EQ(mesh->EvaluateData(0), QV_OK);
  CTriMesh::RayRecord ray{{0, 0, 5}, {0, 0, -1}, 0.0f, 100.0f, 0.0f};
  CTriMesh::RayHit hit;
  EXPECT_FALSE(mesh->PickNearestFace(ray, true, false, hit));
  std::vector<CTriMesh::RayHit> hits;
  EXPECT_FALSE(mesh->PickFacesByRay(ray, true, false, hits));
  std::uint32_t face = 0;
  float dist = 0;
  CVector3<float> point, normal;
  EXPECT_FALSE(mesh->IntersectRay(ray.origin, ray.direction, true, face, dist, point, normal, true));
}

// An icosphere mesh placed by its world matrix: the parallel and serial
// nearest hits agree, and the untransformed case (ray moved into local
// space) gives the same points as the transformed one.
TEST(TriMesh, PickingAgreesAcrossSearchesAndSpaces) {
  CPointer<CTriMeshData> d(new CTriMeshData);
  {
    // Icosahedron subdivided twice on the unit sphere.
    std::vector<CVector3<float>> pos;
    std::vector<std::uint32_t> idx;
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    pos = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
           {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (auto& p : pos) p = p.Normalized();
    idx = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8,
           3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
    for (int l = 0; l < 2; ++l) {
      // New vertices are stored by edge with the smaller index first. The two triangles on an edge
      // name its ends in opposite order and must get the same midpoint, or the surface would split
      // into separate pieces.
      std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> mid;
      auto half = [&](std::uint32_t a, std::uint32_t b) {
        auto key = std::minmax(a, b);
        if (auto it = mid.find(key); it != mid.end()) return it->second;
        pos.push_back(((pos[a] + pos[b]) * 0.5f).Normalized());
        return mid[key] = static_cast<std::uint32_t>(pos.size() - 1);
      };
      std::vector<std::uint32_t> next;
      for (std::size_t f = 0; f < idx.size(); f += 3) {
        const std::uint32_t a = idx[f], b = idx[f + 1], c = idx[f + 2];
        const std::uint32_t ab = half(a, b), bc = half(b, c), ca = half(c, a);
        // One triangle at each corner and one in the middle, all in the winding of the original.
        // Two rounds turn 20 faces into 20 * 4 * 4 = 320.
        next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
      }
      idx = std::move(next);
    }
    d->XYZ.Assign(pos.size(), pos.data());
    d->AllocateNormal(pos.size());
    d->AllocateTriangles(static_cast<std::uint32_t>(idx.size() / 3));
    // Positions and normals have the same count, so a corner can use one index for both.
    for (std::size_t i = 0; i < idx.size(); ++i) d->XYZTriIndex[i] = d->NormalTriIndex[i] = idx[i];
  }
  CPointer<CTriMesh> mesh = MakeMesh(d.Get());
  mesh->WorldMatrix.m[3][0] = 4.0f;  // centre at (4, 0, 0)
  std::mt19937 rng(99);
  std::normal_distribution<float> g(0.0f, 1.0f);
  for (int r = 0; r < 300; ++r) {
    const CVector3<float> dir = CVector3<float>(g(rng), g(rng), g(rng)).Normalized();
    // The ray starts three units from the centre and points straight at it, so it meets the unit
    // sphere after about 2. The flat faces lie slightly inside the sphere, which the range 1.9 to
    // 2.1 at the end allows for.
    const CVector3<float> origin = CVector3<float>(4, 0, 0) - dir * 3.0f;
    // This has to be repeated for each ray, because the end of the previous round moved the
    // positions into world space.
    ASSERT_EQ(mesh->EvaluateData(0), QV_OK);  // world positions still local (case c)
    CTriMesh::RayRecord ray{origin, dir, 0.0f, 100.0f, 0.0f};
    CTriMesh::RayHit local{};
    ASSERT_TRUE(mesh->PickNearestFace(ray, false, false, local));
    EXPECT_EQ(ray.origin, origin);  // the caller's ray keeps its origin
    std::uint32_t face = 0;
    float dist = 0;
    CVector3<float> point, normal;
    ASSERT_TRUE(mesh->IntersectRay(origin, dir, false, face, dist, point, normal, false));
    mesh->UpdateWorldXYZ(false);  // now case b
    // A fresh record keeps anything the first search changed in its ray from helping the second.
    CTriMesh::RayRecord ray2{origin, dir, 0.0f, 100.0f, 0.0f};
    CTriMesh::RayHit world{};
    ASSERT_TRUE(mesh->PickNearestFace(ray2, false, false, world));
    // The face must match exactly, while distances and points get a tolerance because the two
    // spaces round differently.
    EXPECT_EQ(world.face, local.face);
    EXPECT_EQ(face, world.face);
    EXPECT_NEAR(world.distance, local.distance, 1e-4f);
    EXPECT_NEAR(dist, world.distance, 1e-4f);
    EXPECT_NEAR(world.point.x, local.point.x, 1e-4f);
    EXPECT_GT(world.distance, 1.9f);
    EXPECT_LT(world.distance, 2.1f);
  }
}

// A cube of the given size with one corner at the origin, usable as a dynamic box. It needs its
// own Clone so that copying a tree gives a box of this type with the same corners.
struct TestBox : CTelra, IBoxCorners {
  CVector3<float> Corners[8];
  explicit TestBox(float size) {
    std::vector<CVector3<float>> c;
    CBound::GetBoxCorners(CVector3<float>(0, 0, 0), CVector3<float>(size, size, size), c);
    std::copy(c.begin(), c.end(), Corners);
  }
  const CVector3<float>* GetBoxCorners() const override { return Corners; }
  Result Clone(CPointer<CBase>& out) const override {
    out.Reset(new TestBox(*this));
    return QV_OK;
  }
};

// A deforming geometry takes its bound from its dynamic boxes, each moved
// by the world matrix of the object it follows.
TEST(Geometry, DynamicBoxesGiveTheWorldBound) {
  CPointer<CTriMesh> mesh = MakeMesh(MakeCube(true).Get());
  CPointer<CNode> boneA = MakeNode(u"a"), boneB = MakeNode(u"b");
  boneA->WorldMatrix.m[3][0] = 10.0f;
  boneB->WorldMatrix.m[3][1] = -5.0f;
  ASSERT_EQ(mesh->AddDynamicBox(new TestBox(1.0f), boneA.Get()), QV_OK);
  ASSERT_EQ(mesh->AddDynamicBox(new TestBox(2.0f), boneB.Get()), QV_OK);
  mesh->IsDynamic = true;
  ASSERT_EQ(mesh->UpdateWorldBound(), QV_OK);
  // The first box spans x 10 to 11 and the second x 0 to 2, y -5 to -3, z 0 to 2. Their union runs
  // from (0, -5, 0) to (11, 1, 2); the cube mesh's own vertices do not decide it.
  EXPECT_EQ(mesh->WorldBound.Min, CVector3<float>(0, -5, 0));
  EXPECT_EQ(mesh->WorldBound.Max, CVector3<float>(11, 1, 2));
  // The skin flag leaves the bound as it was.
  mesh->SkinFlag = true;
  // With the bone at 20 a fresh bound would reach x = 21, so the old 11 shows that nothing was
  // recomputed.
  boneA->WorldMatrix.m[3][0] = 20.0f;
  ASSERT_EQ(mesh->UpdateWorldBound(), QV_OK);
  EXPECT_EQ(mesh->WorldBound.Max.x, 11.0f);
  EXPECT_EQ(mesh->RemoveTransformBy(boneA.Get()), QV_OK);
  EXPECT_EQ(mesh->GetDynamicBoxes().size(), 1u);

  // After cloning, the clone's boxes follow the cloned bones.
  CPointer<CNode> root = MakeNode(u"root");
  root->AttachChild(boneB.Get());
  boneB->AttachChild(mesh.Get());
  CloneMap map;
  CPointer<CBase> clone;
  ASSERT_EQ(root->CloneWithMap(clone, map, nullptr), QV_OK);
  // The order matters: cloning fills the map from old to new objects, and the remap then uses it
  // to turn the copied box's link from the old bone to the cloned one.
  ASSERT_EQ(CTelra::RemapReferencesInTree(ObjectCast<CTelra>(clone.Get()), map), QV_OK);
  auto* cloneB = ObjectCast<CNode>(ObjectCast<CNode>(clone.Get())->GetChild(0));
  auto* cloneMesh = ObjectCast<CTriMesh>(cloneB->GetChild(0));
  ASSERT_NE(cloneMesh, nullptr);
  ASSERT_EQ(cloneMesh->GetDynamicBoxes().size(), 1u);
  EXPECT_EQ(cloneMesh->GetDynamicBoxes()[0].TransformBy, cloneB);
}

TEST(BoundingMesh, ChainAndRayTest) {
  CPointer<CBoundingMesh> a(new CBoundingMesh), b(new CBoundingMesh), c(new CBoundingMesh);
  EXPECT_EQ(a->AppendBoundingMesh(nullptr), QV_E_INVALID_ARG);
  ASSERT_EQ(a->AppendBoundingMesh(b.Get()), QV_OK);
  // Appending to the head again must walk to the end of the chain, so c lands behind b instead of
  // replacing it.
  ASSERT_EQ(a->AppendBoundingMesh(c.Get()), QV_OK);
  EXPECT_EQ(b->GetNextBoundingMesh(), c.Get());
  EXPECT_EQ(c->AppendBoundingMesh(a.Get()), QV_E_INVALID_ARG);  // would close a cycle
  EXPECT_EQ(a->AppendBoundingMesh(b.Get()), QV_E_INVALID_ARG);

  const CVector3<float> tri[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::uint32_t idx[] = {0, 1, 2};
  a->XYZ.Assign(3, tri);
  a->XYZTriIndex.Assign(3, idx);
  a->TriangleQuantity = 1;
  // Starts at a value that is no valid face of a one-triangle mesh.
  std::uint32_t face = 9;
  float dist = 0;
  CVector3<float> point, normal;
  EXPECT_TRUE(a->IntersectRay({0.2f, 0.2f, 1}, {0, 0, -1}, false, face, dist, point, normal));  // hidden still tested
  EXPECT_FLOAT_EQ(dist, 1.0f);
  CPointer<CNode> ref = MakeNode(u"ref");
  // The reference lifts the triangle from z = 0 to z = 5, so a ray starting at z = 10 travels 5
  // instead of 10.
  ref->WorldMatrix.m[3][2] = 5.0f;
  a->SetReference(ref.Get());
  EXPECT_TRUE(a->IntersectRay({0.2f, 0.2f, 10}, {0, 0, -1}, false, face, dist, point, normal));
  EXPECT_FLOAT_EQ(dist, 5.0f);
  // Three positions of 12 bytes and three indices of 4 bytes add 48 bytes. The reference and the
  // link to the next mesh, both set on this one, must not change the size.
  EXPECT_EQ(a->GetDiskSize() - CPointer<CBoundingMesh>(new CBoundingMesh)->GetDiskSize(), 12u * 3 + 4u * 3);
}

}  // namespace
