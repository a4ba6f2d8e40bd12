/*
 * Turns fixed tables of positions and triangle indices into mesh geometry scaled by a bone's
 * length. Both shapes go through BuildFromTables, which attaches new mesh data to the mesh, sizes
 * and fills it, and then builds the render vertices. The bone shape's tables are literals; the
 * ball's are computed once by subdividing an icosahedron and are then shared.
 */
#include "qv/scene/BoneMesh.h"

#include <array>
#include <cmath>
#include <new>

namespace QV {

CBoneMesh::CBoneMesh() { IsBone = true; }
CBoneMesh::~CBoneMesh() = default;
CBoneShapeMesh::~CBoneShapeMesh() = default;
CBoneNodeMesh::~CBoneNodeMesh() = default;

bool CBoneMesh::BuildFromTables(float length, const CVector3<float>* positions, std::uint32_t vertices,
                                const std::uint32_t* indices, std::uint32_t triangles) {
  // The negated comparison also refuses NaN, which a test for length <= 0 would let through.
  if (!(length > 0.0f)) return false;
  BoneLength = length;
  CPointer<CTriMeshData> data(new (std::nothrow) CTriMeshData);
  if (!data) return false;
  // The answers of the sizing steps and of the vertex build are not
  // consulted: the tables are fixed and small.
  data->AllocateXYZ(vertices);
  SetGeometryData(data.Get());
  AllocateWorldXYZ(vertices);
  data->AllocateTriangles(triangles);
  // Keeps the copy loops inside the buffers if a sizing step came out short. The answer true
  // therefore means that the length was accepted and the data attached, not that the tables were
  // copied.
  if (data->XYZ.GetCount() < vertices || data->XYZTriIndex.GetCount() < 3ull * triangles) return true;
  for (std::uint32_t i = 0; i < vertices; ++i)
    data->XYZ[i] = CVector3<float>(positions[i].x * length, positions[i].y * length, positions[i].z * length);
  for (std::uint32_t i = 0; i < 3 * triangles; ++i) data->XYZTriIndex[i] = indices[i];
  data->BuildRenderVertices(nullptr);
  return true;
}

// ---------------------------------------------------------------- bone shape

const CVector3<float>* CBoneShapeMesh::ShapeVertices() {
  // Two pyramids joined at a square ring near y = 0.1, with tips at y = 0 and y = 1. Scaling by
  // the length puts the far tip exactly at that length: for 10, the ring lies at about 0.99 and
  // the tip at 10.
  constexpr float a = 0.098558f, b = 0.099397f;
  static const CVector3<float> kTable[kVertices] = {
      {0, 0, 0}, {-a, b, a}, {-a, b, -a}, {0, 1, 0}, {a, b, a}, {a, b, -a},
  };
  return kTable;
}

const std::uint32_t* CBoneShapeMesh::ShapeTriangles() {
  // Four triangles meet at each tip, all listed counter-clockwise as seen from outside.
  static const std::uint32_t kTable[3 * kTriangles] = {
      0, 5, 4, 4, 5, 3, 1, 2, 0, 1, 3, 2, 3, 1, 4, 1, 0, 4, 0, 2, 5, 2, 3, 5,
  };
  return kTable;
}

bool CBoneShapeMesh::BuildBoneGeometry(float length) {
  return BuildFromTables(length, ShapeVertices(), kVertices, ShapeTriangles(), kTriangles);
}

// ---------------------------------------------------------------- joint ball

namespace {

// The 30 edges of the icosahedron in the order their midpoints are numbered
// (vertex 12 onwards).
constexpr std::uint32_t kEdges[30][2] = {
    {0, 1}, {0, 2}, {0, 3},  {0, 4},  {0, 5},  {1, 2},  {2, 3},  {3, 4},  {4, 5},  {1, 5},
    {1, 6}, {2, 7}, {3, 8},  {4, 9},  {5, 10}, {1, 10}, {2, 6},  {3, 7},  {4, 8},  {5, 9},
    {6, 7}, {7, 8}, {8, 9},  {9, 10}, {6, 10}, {6, 11}, {7, 11}, {8, 11}, {9, 11}, {10, 11},
};

// Five faces around the top vertex 0, ten in the band between the rings, five around the bottom
// vertex 11, all counter-clockwise from outside. Each side of a face must be listed in kEdges, or
// Midpoint cannot find it.
constexpr std::uint32_t kFaces[20][3] = {
    {0, 1, 2},  {0, 2, 3},  {0, 3, 4},  {0, 4, 5},  {0, 5, 1},  {1, 10, 6}, {2, 6, 7},
    {3, 7, 8},  {4, 8, 9},  {5, 9, 10}, {6, 2, 1},  {7, 3, 2},  {8, 4, 3},  {9, 5, 4},
    {10, 1, 5}, {11, 7, 6}, {11, 8, 7}, {11, 9, 8}, {11, 10, 9}, {11, 6, 10},
};

// Ignores direction because the two faces sharing an edge name it in opposite order and must get
// the same vertex: 1, 2 and 2, 1 both match edge 5 and give 17.
std::uint32_t Midpoint(std::uint32_t p, std::uint32_t q) {
  for (std::uint32_t e = 0; e < 30; ++e)
    if ((kEdges[e][0] == p && kEdges[e][1] == q) || (kEdges[e][0] == q && kEdges[e][1] == p)) return 12 + e;
  return 0;
}

struct BallTables {
  std::array<CVector3<float>, CBoneNodeMesh::kVertices> Vertices;
  std::array<std::uint32_t, 3 * CBoneNodeMesh::kTriangles> Triangles;

  BallTables() {
    constexpr double r = CBoneNodeMesh::kRadius;
    const double pi = std::acos(-1.0);
    // With two vertices at the poles, the other ten lie on two rings at heights of plus and minus
    // r/sqrt(5). The ring radius 2r/sqrt(5) keeps them on the sphere, since 1/5 + 4/5 = 1.
    const double ringZ = r / std::sqrt(5.0), ringR = 2.0 * r / std::sqrt(5.0);
    Vertices[0] = CVector3<float>(0.0f, 0.0f, float(r));
    Vertices[11] = CVector3<float>(0.0f, 0.0f, float(-r));
    for (int k = 0; k < 5; ++k) {
      const double upper = (72.0 * k) * pi / 180.0, lower = (36.0 + 72.0 * k) * pi / 180.0;
      Vertices[1 + k] = CVector3<float>(float(ringR * std::cos(upper)), float(ringR * std::sin(upper)), float(ringZ));
      Vertices[6 + k] = CVector3<float>(float(ringR * std::cos(lower)), float(ringR * std::sin(lower)), float(-ringZ));
    }
    for (std::uint32_t e = 0; e < 30; ++e) {
      const CVector3<float>& p = Vertices[kEdges[e][0]];
      const CVector3<float>& q = Vertices[kEdges[e][1]];
      const double x = (double(p.x) + q.x) / 2, y = (double(p.y) + q.y) / 2, z = (double(p.z) + q.z) / 2;
      // An edge's midpoint lies inside the sphere; this factor moves it out to radius r. The
      // twelve corner vertices must be set before this loop reads them.
      const double s = r / std::sqrt(x * x + y * y + z * z);
      Vertices[12 + e] = CVector3<float>(float(x * s), float(y * s), float(z * s));
    }
    std::size_t t = 0;
    for (const auto& f : kFaces) {
      const std::uint32_t a = f[0], b = f[1], c = f[2];
      const std::uint32_t ab = Midpoint(a, b), bc = Midpoint(b, c), ca = Midpoint(c, a);
      // Three corner triangles and the middle one, each keeping the face's winding. The 20 faces
      // give 80 triangles, or 240 indices, over 12 + 30 = 42 vertices, so the array sizes must
      // match these counts.
      const std::uint32_t quad[4][3] = {{a, ab, ca}, {ab, b, bc}, {ab, bc, ca}, {ca, bc, c}};
      for (const auto& tri : quad)
        for (std::uint32_t i : tri) Triangles[t++] = i;
    }
  }
};

const BallTables& Ball() {
  // Built on the first call, with concurrent callers waiting for it, and kept until the program
  // ends, so the pointers handed out stay valid.
  static const BallTables tables;
  return tables;
}

}  // namespace

const CVector3<float>* CBoneNodeMesh::BallVertices() { return Ball().Vertices.data(); }
const std::uint32_t* CBoneNodeMesh::BallTriangles() { return Ball().Triangles.data(); }

bool CBoneNodeMesh::BuildBoneGeometry(float length) {
  return BuildFromTables(length, BallVertices(), kVertices, BallTriangles(), kTriangles);
}

}  // namespace QV
