// Polygon mesh data: vertex numbering of polygon corners, the material
// sort, the record with its older versions, and damaged polygon lists.
#include <gtest/gtest.h>

#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/uniqueid/UniqueId.h"

using namespace scene_test;
using stream_bytes::B;

namespace {

// A quad (positions 0..3) and a triangle (positions 1, 4, 2), fanned into
// three triangles, with one normal per position.
CPointer<CPolyMeshData> MakeQuadAndTriangle() {
  CPointer<CPolyMeshData> d(new CPolyMeshData);
  d->AllocateXYZ(5);
  d->AllocateNormal(5);
  for (std::uint32_t i = 0; i < 5; ++i) d->XYZ[i] = CVector3<float>(float(i), float(i % 2), 0.0f);
  d->AllocateTriangles(3);
  const std::uint32_t corners[9] = {0, 1, 2, 0, 2, 3, 1, 4, 2};
  for (std::uint32_t c = 0; c < 9; ++c) d->XYZTriIndex[c] = d->NormalTriIndex[c] = corners[c];
  d->ResizePolygons(2);
  d->SetPolygonXyzIndices(0, {0, 1, 2, 3});
  d->SetPolygonNormalIndices(0, {0, 1, 2, 3});
  d->SetPolygonXyzIndices(1, {1, 4, 2});
  d->SetPolygonNormalIndices(1, {1, 4, 2});
  d->SetPolygonMaterialId(0, 1);
  d->SetPolygonMaterialId(1, 0);
  d->UpdateBound();
  return d;
}

TEST(PolyMeshData, CornersNumberedByTheRankOfTheirTuples) {
  CPointer<CPolyMeshData> d(new CPolyMeshData);
  d->AllocateXYZ(10);
  d->AllocateTriangles(2);
  const std::uint32_t corners[6] = {5, 2, 9, 5, 9, 1};
  for (std::uint32_t c = 0; c < 6; ++c) d->XYZTriIndex[c] = corners[c];
  EXPECT_EQ(d->BuildPolygonVertexIndices(nullptr), QV_E_INVALID_ARG) << "no vertex numbering yet";
  d->ResizePolygons(2);
  ASSERT_EQ(d->SetPolygonXyzIndices(0, {5, 2, 9, 1}), QV_OK);
  EXPECT_EQ(d->SetPolygonXyzIndices(2, {1}), QV_E_RANGE);
  ASSERT_EQ(d->CTriMeshData::BuildRenderVertices(nullptr), QV_OK);
  ASSERT_EQ(d->BuildPolygonVertexIndices(nullptr), QV_OK);
  EXPECT_EQ(d->Polygons[0].VertexIndex, (std::vector<std::uint32_t>{2, 1, 3, 0}));
  EXPECT_TRUE(d->Polygons[1].VertexIndex.empty()) << "a polygon without positions is skipped";
  // The triangle corners with the same indices carry the same numbers.
  EXPECT_EQ(d->VertexTriIndex[0], 2u);
  EXPECT_EQ(d->VertexTriIndex[5], 0u);
}

// UVW corners take part only while every map up to them has polygon lists.
TEST(PolyMeshData, UvwCornersSplitVerticesOnlyFromMapsWithPolygonLists) {
  for (bool firstMapHasLists : {true, false}) {
    CPointer<CPolyMeshData> d(new CPolyMeshData);
    d->AllocateXYZ(3);
    d->AllocateTriangles(1);
    for (std::uint32_t c = 0; c < 3; ++c) d->XYZTriIndex[c] = c;
    d->ResizePolygons(2);
    d->SetPolygonXyzIndices(0, {0, 1, 2});
    d->SetPolygonXyzIndices(1, {0, 1, 2});
    for (int m = 0; m < 2; ++m) {
      CPointer<CUvwMap> map(new CUvwMap);
      CPointer<CUvwMapData> data(new CUvwMapData);
      map->SetMapData(data.Get());
      map->ResizeUvws(6);
      if (m == 1 || firstMapHasLists) data->Polygons = {{0, 1, 2}, {3, 4, 5}};
      d->AddUvwMap(map.Get());
    }
    d->VertexTriIndex.Assign(3, nullptr);
    ASSERT_EQ(d->BuildPolygonVertexIndices(nullptr), QV_OK);
    if (firstMapHasLists) {
      EXPECT_NE(d->Polygons[0].VertexIndex, d->Polygons[1].VertexIndex);
    } else {
      EXPECT_EQ(d->Polygons[0].VertexIndex, d->Polygons[1].VertexIndex);
    }
  }
}

TEST(PolyMeshData, MaterialSortIsStableAndMovesTheUvwLists) {
  CPointer<CPolyMeshData> d(new CPolyMeshData);
  EXPECT_EQ(d->SortPolygonsByMaterial(), QV_E_INVALID_ARG);
  d->ResizePolygons(4);
  const std::int32_t ids[4] = {2, 0, 2, -1};
  for (std::uint32_t i = 0; i < 4; ++i) {
    d->SetPolygonMaterialId(i, ids[i]);
    d->SetPolygonXyzIndices(i, {i, i, i});
  }
  CPointer<CUvwMap> map(new CUvwMap);
  CPointer<CUvwMapData> data(new CUvwMapData);
  map->SetMapData(data.Get());
  data->Polygons = {{10}, {11}, {12}, {13}};
  d->AddUvwMap(map.Get());
  ASSERT_EQ(d->SortPolygonsByMaterial(), QV_OK);
  std::vector<std::uint32_t> order, uv;
  for (std::size_t i = 0; i < 4; ++i) {
    order.push_back(d->Polygons[i].XYZIndex[0]);
    uv.push_back(data->Polygons[i][0]);
  }
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 0, 2, 3}));
  EXPECT_EQ(uv, (std::vector<std::uint32_t>{11, 10, 12, 13}));
  EXPECT_EQ(static_cast<std::int32_t>(d->Polygons[3].MaterialID), -1);
}

// BuildRenderVertices numbers the triangle corners and the polygon corners
// alike and leaves the polygons in material order.
TEST(PolyMeshData, BuildVerticesNumbersPolygonsAndSorts) {
  CPointer<CPolyMeshData> d = MakeQuadAndTriangle();
  ASSERT_EQ(d->BuildRenderVertices(nullptr), QV_OK);
  EXPECT_EQ(d->Polygons[0].MaterialID, 0u);
  EXPECT_EQ(d->Polygons[0].VertexIndex, (std::vector<std::uint32_t>{1, 4, 2}));
  EXPECT_EQ(d->Polygons[1].VertexIndex, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(d->VertexTriIndex[7], 4u);
  EXPECT_TRUE(d->HasPolygonChannel(CPolyMeshData::PC_NORMAL));
  EXPECT_FALSE(d->HasPolygonChannel(CPolyMeshData::PC_COLOR));
  EXPECT_FALSE(d->HasPolygonChannel(CPolyMeshData::PC_SMOOTH));
  ASSERT_EQ(d->SetPolygonSmoothId(1, 3), QV_OK);
  EXPECT_TRUE(d->HasPolygonChannel(CPolyMeshData::PC_SMOOTH));
}

// The record: smooth flag, count, per polygon 24 bytes and 4 per index,
// and the reserved byte; a load gives the same polygons and bytes.
TEST(PolyMeshData, SaveLoadSaveKeepsPolygonsAndBytes) {
  Creators();
  CPointer<CPolyMeshData> d = MakeQuadAndTriangle();
  ASSERT_EQ(d->BuildRenderVertices(nullptr), QV_OK);
  d->SetPolygonSmoothId(0, 7);
  d->SetPolygonColorIndices(1, {});
  d->SetName(u"Poly");
  CPointer<CTriMeshData> plain(new CTriMeshData);
  std::vector<CPointer<CBase>> displaced;
  EXPECT_EQ(d->CopyTo(plain.Get(), displaced), QV_E_BAD_DATA);  // copies the triangle part
  // Two polygons: 6 + 2 x 24 + 4 x (3 + 3 + 3 + 4 + 4 + 4).
  EXPECT_EQ(d->GetDiskSize(), plain->GetDiskSize() + 6 + 2 * 24 + 4 * 21);

  ResetUniqueIDs(9000);
  CPointer<CTriMesh> mesh = MakeMesh(d.Get());
  const Bytes first = SaveRoot(mesh.Get());
  ASSERT_FALSE(first.empty());
  CStream s;
  ResetUniqueIDs(9000);
  ASSERT_EQ(ReadStream(s, first), QV_OK);
  auto* back = ObjectCast<CTriMesh>(s.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  auto* poly = ObjectCast<CPolyMeshData>(back->GetMeshData(0));
  ASSERT_NE(poly, nullptr);
  EXPECT_EQ(poly->Polygons, d->Polygons);
  EXPECT_TRUE(poly->HasSmoothFlag);
  // Loading hands out ids in reading order: two loads of the same file
  // save the same bytes.
  ResetUniqueIDs(9000);
  CStream again;
  ASSERT_EQ(ReadStream(again, first), QV_OK);
  const Bytes second = SaveRoot(again.GetRootNode(0));
  ResetUniqueIDs(9000);
  CStream third;
  ASSERT_EQ(ReadStream(third, second), QV_OK);
  EXPECT_EQ(SaveRoot(third.GetRootNode(0)), second);
}

// The class data of a polygon mesh data without triangles: the triangle
// part of the current layout, then the polygon part as given.
B EmptyTrianglePart() {
  Creators();
  CPointer<CPolyMeshData> d(new CPolyMeshData);
  d->SetName(u"P");
  const Bytes saved = SaveRoot(d.Get());
  // The record is the last thing before the digest: class id and length,
  // object id, name, custom data, then the class data, whose last 6 bytes
  // are the empty polygon part.
  const std::uint32_t size = d->GetDiskSize();
  const std::size_t header = 8 + 4 + 8 + 4 + 2 + 8;
  B b;
  b.Raw(saved.data() + saved.size() - 32 - size + header, size - header - 6);
  return b;
}

Bytes PolyStream(std::uint32_t version, const B& polygons) {
  B data = EmptyTrianglePart();
  data.Append(polygons);
  return stream_bytes::CurrentStream({{rtti::CPolyMeshData.ClassId, version}}, rtti::CPolyMeshData.ClassId, data,
                                     u"P");
}

CPolyMeshData* LoadPoly(CStream& s, const Bytes& bytes, Result* answer) {
  *answer = ReadStream(s, bytes);
  if (Failed(*answer) || s.GetRootNodeCount() != 1) return nullptr;
  return ObjectCast<CPolyMeshData>(s.GetRootNode(0));
}

// One polygon with the XYZ list given and empty other lists.
B OnePolygon(std::uint32_t version, std::vector<std::uint32_t> xyz, std::vector<std::uint32_t> normals = {}) {
  B b;
  b.U8(0).U32(1).I32(3).I32(0);
  b.U32(static_cast<std::uint32_t>(xyz.size()));
  for (std::uint32_t i : xyz) b.U32(i);
  b.U32(static_cast<std::uint32_t>(normals.size()));
  for (std::uint32_t i : normals) b.U32(i);
  b.U32(0);
  if (version > 100) b.U32(0);
  if (version == 102) b.U8(1).U32(2).U32(3);
  if (version >= 105) b.U8(0);
  return b;
}

TEST(PolyMeshData, OlderVersionsLoad) {
  for (std::uint32_t version : {100u, 102u, 104u, 105u}) {
    // Without triangles or positions the indices must stay empty to pass the checks.
    CStream s;
    Result answer = QV_OK;
    CPolyMeshData* d = LoadPoly(s, PolyStream(version, OnePolygon(version, {})), &answer);
    ASSERT_EQ(answer, QV_OK) << version;
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetPolygonCount(), 1u);
    EXPECT_EQ(d->Polygons[0].MaterialID, 3u);
  }
  // Older records without polygons have nothing to bring up to date.
  for (std::uint32_t version : {100u, 104u, 105u}) {
    B none;
    none.U8(1).U32(0);
    if (version >= 105) none.U8(0);
    CStream s;
    Result answer = QV_OK;
    CPolyMeshData* d = LoadPoly(s, PolyStream(version, none), &answer);
    ASSERT_EQ(answer, QV_OK) << version;
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->HasSmoothFlag);
    EXPECT_EQ(d->GetPolygonCount(), 0u);
  }
}

// Polygon lists that disagree, indices outside the pools, counts past the
// record and too-new versions are refused.
TEST(PolyMeshData, DamagedPolygonListsAreRefused) {
  struct Case {
    const char* What;
    std::uint32_t Version;
    B Polygons;
    Result Expected;
  };
  B hugeCount;
  hugeCount.U8(0).U32(0x40000000).U8(0);
  B hugeList;
  hugeList.U8(0).U32(1).I32(0).I32(0).U32(0x40000000);
  const Case cases[] = {
      {"normal list shorter than positions", 105, OnePolygon(105, {}, {0}), QV_E_BAD_DATA},
      {"polygon count past the record", 105, hugeCount, QV_E_BAD_DATA},
      {"index list count past the record", 105, hugeList, QV_E_BAD_DATA},
      {"position index outside the pool", 105, OnePolygon(105, {0, 0, 0}), QV_E_BAD_DATA},
      {"newer class version", 106, OnePolygon(105, {}), QV_E_TOO_NEW},
  };
  for (const Case& c : cases) {
    CStream s;
    Result answer = QV_OK;
    EXPECT_EQ(LoadPoly(s, PolyStream(c.Version, c.Polygons), &answer), nullptr) << c.What;
    EXPECT_EQ(answer, c.Expected) << c.What;
  }
}

TEST(PolyMeshData, CopyToNeedsAPolygonMeshData) {
  CPointer<CPolyMeshData> d = MakeQuadAndTriangle();
  CPointer<CPolyMeshData> target(new CPolyMeshData);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(d->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->Polygons, d->Polygons);
  CPointer<CTriMeshData> plain(new CTriMeshData);
  EXPECT_EQ(d->CopyTo(plain.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(plain->TriangleQuantity, 3u) << "the triangle part is copied first";
}

// A version-100 record has no vertex numbers and was not kept in material
// order: loading numbers the corners and sorts the polygons.
TEST(PolyMeshData, Version100GetsVertexNumbersAndMaterialOrder) {
  Creators();
  CPointer<CPolyMeshData> d = MakeQuadAndTriangle();  // material ids 1, 0
  ASSERT_EQ(d->CTriMeshData::BuildRenderVertices(nullptr), QV_OK);
  d->SetName(u"P");
  CPointer<CTriMeshData> plain(new CTriMeshData);
  std::vector<CPointer<CBase>> displaced;
  d->CopyTo(plain.Get(), displaced);
  const std::uint32_t polygonBytes = d->GetDiskSize() - plain->GetDiskSize();
  const Bytes saved = SaveRoot(d.Get());
  const std::size_t header = 8 + 4 + 8 + 4 + 2 + 8;
  const std::size_t size = d->GetDiskSize();
  B data;
  data.Raw(saved.data() + saved.size() - 32 - size + header, size - header - polygonBytes);
  data.U8(0).U32(2);
  for (const PolygonRecord& p : d->Polygons) {
    data.U32(p.MaterialID).U32(p.SmoothID);
    for (const auto* list : {&p.XYZIndex, &p.NormalIndex, &p.ColorIndex}) {
      data.U32(static_cast<std::uint32_t>(list->size()));
      for (std::uint32_t i : *list) data.U32(i);
    }
  }
  CStream s;
  Result answer = QV_OK;
  CPolyMeshData* back = LoadPoly(
      s, stream_bytes::CurrentStream({{rtti::CPolyMeshData.ClassId, 100}}, rtti::CPolyMeshData.ClassId, data, u"P"),
      &answer);
  ASSERT_EQ(answer, QV_OK);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetPolygonCount(), 2u);
  EXPECT_EQ(back->Polygons[0].MaterialID, 0u);
  EXPECT_EQ(back->Polygons[0].VertexIndex, (std::vector<std::uint32_t>{1, 4, 2}));
  EXPECT_EQ(back->Polygons[1].VertexIndex, (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

}  // namespace
