// Ray-face tests and the three triangle searches, on hand-made faces and on an
// icosphere whose hits are checked against a radial analytic answer.
#include "qv/scene/RayIntersect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

struct V3 {
  float x, y, z;
};

using Ray = QV::TRayRecord<V3>;
using Hit = QV::TRayHit<V3>;

V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Unit(V3 a) {
  const float l = std::sqrt(Dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}

// Icosahedron on the unit sphere subdivided `levels` times, faces wound
// outwards (counter-clockwise seen from outside).
void MakeIcosphere(int levels, std::vector<V3>& pos, std::vector<std::uint32_t>& idx) {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  pos = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
         {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (V3& p : pos) p = Unit(p);
  idx = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8,
         3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
  for (int l = 0; l < levels; ++l) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> mid;
    auto midpoint = [&](std::uint32_t a, std::uint32_t b) {
      auto key = std::minmax(a, b);
      auto it = mid.find(key);
      if (it != mid.end()) return it->second;
      V3 m{(pos[a].x + pos[b].x) / 2, (pos[a].y + pos[b].y) / 2, (pos[a].z + pos[b].z) / 2};
      pos.push_back(Unit(m));
      const auto i = static_cast<std::uint32_t>(pos.size() - 1);
      mid[key] = i;
      return i;
    };
    std::vector<std::uint32_t> next;
    for (std::size_t f = 0; f < idx.size(); f += 3) {
      const std::uint32_t a = idx[f], b = idx[f + 1], c = idx[f + 2];
      const std::uint32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
      next.insert(next.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    idx = std::move(next);
  }
}

TEST(RayFaceTest, ParametricAndPlaneAgreeOnFrontBackAndWindow) {
  const V3 p0{0, 0, 0}, p1{1, 0, 0}, p2{0, 1, 0};  // normal +z
  Ray down{{0.25f, 0.25f, 2.0f}, {0, 0, -1}, 0.0f, 10.0f, 0.0f};
  Ray up{{0.25f, 0.25f, -2.0f}, {0, 0, 1}, 0.0f, 10.0f, 0.0f};
  float t = -1.0f;
  EXPECT_TRUE(QV::RayFaceTestParametric(down, p0, p1, p2, false, t));
  EXPECT_FLOAT_EQ(t, 2.0f);
  EXPECT_FALSE(QV::RayFaceTestParametric(up, p0, p1, p2, false, t));  // from behind, one-sided
  EXPECT_TRUE(QV::RayFaceTestParametric(up, p0, p1, p2, true, t));
  EXPECT_FLOAT_EQ(t, 2.0f);

  // The window: exactly the maximum is accepted, below the minimum is not.
  Ray edge = down;
  edge.maxT = 2.0f;
  EXPECT_TRUE(QV::RayFaceTestParametric(edge, p0, p1, p2, false, t));
  edge.minT = 2.5f;
  edge.maxT = 10.0f;
  EXPECT_FALSE(QV::RayFaceTestParametric(edge, p0, p1, p2, false, t));

  // A ray parallel to the face never hits in the parametric test.
  Ray parallel{{-1, 0.25f, 0}, {1, 0, 0}, 0.0f, 10.0f, 0.0f};
  EXPECT_FALSE(QV::RayFaceTestParametric(parallel, p0, p1, p2, true, t));

  V3 point{}, normal{};
  EXPECT_TRUE(QV::RayFaceTestPlane(p0, p1, p2, down.origin, down.direction, false, point, normal));
  EXPECT_FLOAT_EQ(point.z, 0.0f);
  EXPECT_FLOAT_EQ(normal.z, 1.0f);
  EXPECT_FALSE(QV::RayFaceTestPlane(p0, p1, p2, up.origin, up.direction, false, point, normal));
  EXPECT_TRUE(QV::RayFaceTestPlane(p0, p1, p2, up.origin, up.direction, true, point, normal));
  // A point exactly on an edge is not a hit, nor is a plane behind the origin.
  EXPECT_FALSE(QV::RayFaceTestPlane(p0, p1, p2, V3{0.5f, 0.0f, 1.0f}, V3{0, 0, -1}, false, point, normal));
  EXPECT_FALSE(QV::RayFaceTestPlane(p0, p1, p2, V3{0.25f, 0.25f, -1.0f}, V3{0, 0, -1}, true, point, normal));
}

TEST(TriangleSearch, NullAndEmptyInputsAndTies) {
  const std::vector<V3> pos{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<std::uint32_t> two{0, 1, 2, 0, 1, 2};  // the same face twice: an exact tie
  Ray ray{{0.2f, 0.2f, 1.0f}, {0, 0, -1}, 0.0f, 100.0f, 7.0f};
  Hit hit{};
  EXPECT_FALSE(QV::IntersectTrianglesNearestParallel<V3>(ray, two.data(), nullptr, 2, false, hit));
  EXPECT_FALSE(QV::IntersectTrianglesNearestParallel<V3>(ray, two.data(), pos.data(), 0, false, hit));
  EXPECT_EQ(ray.maxT, 100.0f);

  std::uint32_t face = 99;
  float dist = 0.0f;
  V3 p{1, 1, 1}, n{1, 1, 1};
  EXPECT_FALSE(QV::IntersectTrianglesNearest<V3>(ray.origin, ray.direction, false, two.data(), pos.data(), 0, face,
                                                 dist, p, n));
  EXPECT_EQ(face, 0u);
  EXPECT_EQ(dist, 3.4028235e38f);
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_TRUE(QV::IntersectTrianglesNearest<V3>(ray.origin, ray.direction, false, two.data(), pos.data(), 2, face,
                                                dist, p, n));
  EXPECT_EQ(face, 0u);  // a tie keeps the lower face
  EXPECT_FLOAT_EQ(dist, 1.0f);

  std::vector<Hit> hits;
  EXPECT_FALSE(QV::IntersectTrianglesAll<V3>(ray.origin, ray.direction, false, two.data(), nullptr, 2, hits));
  EXPECT_TRUE(QV::IntersectTrianglesAll<V3>(ray.origin, ray.direction, false, two.data(), pos.data(), 2, hits));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1].face, 1u);
  // The list is appended to: old entries count even when nothing is hit.
  EXPECT_TRUE(QV::IntersectTrianglesAll<V3>(V3{5, 5, 1}, ray.direction, false, two.data(), pos.data(), 2, hits));
  EXPECT_EQ(hits.size(), 2u);

  EXPECT_TRUE(QV::IntersectTrianglesNearestParallel<V3>(ray, two.data(), pos.data(), 2, false, hit));
  EXPECT_FLOAT_EQ(ray.maxT, 1.0f);  // the caller's window is narrowed to the hit
  EXPECT_EQ(ray.extra, 7.0f);
  EXPECT_FLOAT_EQ(hit.normal.z, 1.0f);
}

// Rays from outside aimed at the centre: the face hit is the one whose
// spherical triangle contains the ray's radial direction, and the hit point is
// where that radius meets the face's plane.
TEST(TriangleSearch, IcosphereHitsMatchRadialAnswerAndSearchesAgree) {
  std::vector<V3> pos;
  std::vector<std::uint32_t> idx;
  MakeIcosphere(2, pos, idx);
  const std::uint64_t faces = idx.size() / 3;
  ASSERT_EQ(faces, 320u);

  std::mt19937 rng(12345);
  std::normal_distribution<float> g(0.0f, 1.0f);
  int checked = 0;
  for (int r = 0; r < 10000; ++r) {
    const V3 d = Unit(V3{g(rng), g(rng), g(rng)});
    // Analytic face: d on the inner side of all three great-circle edges.
    std::uint64_t expectFace = faces;
    float minSide = 0.0f;
    for (std::uint64_t f = 0; f < faces; ++f) {
      const V3 a = pos[idx[3 * f]], b = pos[idx[3 * f + 1]], c = pos[idx[3 * f + 2]];
      const float s0 = Dot(Cross(a, b), d), s1 = Dot(Cross(b, c), d), s2 = Dot(Cross(c, a), d);
      if (s0 >= 0 && s1 >= 0 && s2 >= 0) {
        expectFace = f;
        minSide = std::min(s0, std::min(s1, s2));
        break;
      }
    }
    ASSERT_LT(expectFace, faces);
    if (minSide < 1e-4f) continue;  // too near an edge for float agreement
    const V3 a = pos[idx[3 * expectFace]], b = pos[idx[3 * expectFace + 1]], c = pos[idx[3 * expectFace + 2]];
    const V3 nrm = Unit(Cross(Sub(b, a), Sub(c, a)));
    const float along = Dot(nrm, a) / Dot(nrm, d);  // radius at which d meets the plane
    const V3 origin{3 * d.x, 3 * d.y, 3 * d.z};
    const V3 dir{-d.x, -d.y, -d.z};

    Ray ray{origin, dir, 0.0f, 100.0f, 0.0f};
    Hit hit{};
    ASSERT_TRUE(QV::IntersectTrianglesNearestParallel<V3>(ray, idx.data(), pos.data(), faces, false, hit));
    EXPECT_EQ(hit.face, expectFace);
    EXPECT_NEAR(hit.distance, 3.0f - along, 1e-4f);
    EXPECT_NEAR(hit.point.x, d.x * along, 1e-4f);
    EXPECT_GT(Dot(hit.normal, d), 0.9f);

    std::uint32_t face = 0;
    float dist = 0.0f;
    V3 p{}, n{};
    ASSERT_TRUE(QV::IntersectTrianglesNearest<V3>(origin, dir, false, idx.data(), pos.data(), faces, face, dist, p, n));
    EXPECT_EQ(face, hit.face);
    EXPECT_NEAR(dist, hit.distance, 1e-4f);

    // Seen from inside the faces are back faces: one-sided misses, two-sided hits.
    const V3 zero{0, 0, 0};
    EXPECT_FALSE(QV::IntersectTrianglesNearest<V3>(zero, d, false, idx.data(), pos.data(), faces, face, dist, p, n));
    ++checked;
  }
  EXPECT_GT(checked, 9000);
}

}  // namespace
