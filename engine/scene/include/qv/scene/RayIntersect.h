// Ray against triangle lists: the two face tests, the parallel and serial
// nearest-hit searches and the all-hits search.
//
// The routines are templates over the vector type, so that they work on any
// record of three floats named x, y, z (the engine's CVector3<float> among
// them). Faces are index triples: face i uses indices 3i, 3i + 1, 3i + 2.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_reduce.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_group.h>

namespace QV {

namespace ray_detail {

template <class V>
inline V Sub(const V& a, const V& b) {
  V r{};
  r.x = a.x - b.x;
  r.y = a.y - b.y;
  r.z = a.z - b.z;
  return r;
}
template <class V>
inline V Add(const V& a, const V& b) {
  V r{};
  r.x = a.x + b.x;
  r.y = a.y + b.y;
  r.z = a.z + b.z;
  return r;
}
template <class V>
inline V Scale(const V& a, float s) {
  V r{};
  r.x = a.x * s;
  r.y = a.y * s;
  r.z = a.z * s;
  return r;
}
template <class V>
inline float Dot(const V& a, const V& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class V>
inline V Cross(const V& a, const V& b) {
  V r{};
  r.x = a.y * b.z - a.z * b.y;
  r.y = a.z * b.x - a.x * b.z;
  r.z = a.x * b.y - a.y * b.x;
  return r;
}
template <class V>
inline float Length(const V& a) {
  return std::sqrt(Dot(a, a));
}
// Divides by the length when it is not 0; a zero vector stays as it is.
template <class V>
inline V NormalizedOrSame(const V& a) {
  const float len = Length(a);
  return len != 0.0f ? Scale(a, 1.0f / len) : a;
}

}  // namespace ray_detail

// Input of the parallel search: origin, direction (its length is the unit of
// the hit parameter t), the accepted parameter window and one value carried
// through unchanged.
template <class V>
struct TRayRecord {
  V origin{};
  V direction{};
  float minT = 0.0f;
  float maxT = FLT_MAX;
  float extra = 0.0f;
};

// Hit record of the searches and of mesh picking.
template <class V>
struct TRayHit {
  V point{};
  V normal{};
  std::uint64_t face = 0;
  float distance = 0.0f;
};

inline constexpr float kRayDeterminantEpsilon = 1e-5f;

// Moller-Trumbore test. Writes t whenever the barycentric tests pass; the
// answer is whether t lies within [minT, maxT].
template <class V>
bool RayFaceTestParametric(const TRayRecord<V>& ray, const V& p0, const V& p1, const V& p2, bool twoSided,
                           float& t) {
  using namespace ray_detail;
  const V e1 = Sub(p1, p0);
  const V e2 = Sub(p2, p0);
  const V s = Cross(ray.direction, e2);
  const float det = Dot(e1, s);
  const V w = Sub(ray.origin, p0);
  if (twoSided) {
    if (det > -kRayDeterminantEpsilon && det < kRayDeterminantEpsilon) return false;
    const float inv = 1.0f / det;
    const float u = Dot(w, s) * inv;
    if (u < 0.0f || u > 1.0f) return false;
    const V q = Cross(w, e1);
    const float v = Dot(ray.direction, q) * inv;
    if (v < 0.0f || u + v > 1.0f) return false;
    t = Dot(e2, q) * inv;
  } else {
    if (det < kRayDeterminantEpsilon) return false;
    const float u = Dot(w, s);
    if (u < 0.0f || u > det) return false;
    const V q = Cross(w, e1);
    const float v = Dot(ray.direction, q);
    if (v < 0.0f || u + v > det) return false;
    t = Dot(e2, q) / det;
  }
  return ray.minT <= t && t <= ray.maxT;
}

// Plane test: the normal is always written (unit when its length is not 0);
// on a plane hit at t >= 0 the point is written; the answer requires the
// point to lie strictly inside all three edges.
template <class V>
bool RayFaceTestPlane(const V& p0, const V& p1, const V& p2, const V& origin, const V& direction, bool twoSided,
                      V& point, V& normal) {
  using namespace ray_detail;
  const V e1 = Sub(p1, p0);
  const V n = NormalizedOrSame(Cross(e1, Sub(p2, p0)));
  normal = n;
  const float nd = Dot(n, direction);
  if (!twoSided && nd >= 0.0f) return false;
  const float t = (Dot(n, p0) - Dot(n, origin)) / nd;
  if (!(t >= 0.0f)) return false;  // also refuses NaN from a parallel ray
  const V p = Add(origin, Scale(direction, t));
  point = p;
  return Dot(Cross(e1, Sub(p, p0)), n) > 0.0f && Dot(Cross(Sub(p2, p1), Sub(p, p1)), n) > 0.0f &&
         Dot(Cross(Sub(p0, p2), Sub(p, p2)), n) > 0.0f;
}

namespace ray_detail {

// Reduction body of the parallel nearest-hit search.
template <class V>
struct TriangleIntersection {
  TRayRecord<V> ray;
  const std::uint32_t* indices;
  const V* positions;
  bool hit = false;
  std::uint64_t face = 0;
  bool twoSided;

  TriangleIntersection(const TRayRecord<V>& r, const std::uint32_t* idx, const V* pos, bool two)
      : ray(r), indices(idx), positions(pos), twoSided(two) {}
  // A split body starts from the state of the body it is split from.
  TriangleIntersection(TriangleIntersection& other, oneapi::tbb::split) : TriangleIntersection(other) {}
  TriangleIntersection(const TriangleIntersection&) = default;

  void operator()(const oneapi::tbb::blocked_range<std::uint64_t>& range) {
    for (std::uint64_t i = range.begin(); i != range.end(); ++i) {
      float t = 0.0f;
      const V& p0 = positions[indices[3 * i]];
      const V& p1 = positions[indices[3 * i + 1]];
      const V& p2 = positions[indices[3 * i + 2]];
      if (RayFaceTestParametric(ray, p0, p1, p2, twoSided, t)) {
        hit = true;
        ray.maxT = t;
        face = i;
      }
    }
  }
  void join(const TriangleIntersection& right) {
    if (right.hit && ray.maxT > right.ray.maxT) {
      hit = right.hit;
      face = right.face;
      ray.maxT = right.ray.maxT;
    }
  }
};

}  // namespace ray_detail

// Nearest hit by a parallel reduction over the faces. On a hit the caller's
// ray keeps the hit's parameter as its maximum t and the hit record is filled.
template <class V>
bool IntersectTrianglesNearestParallel(TRayRecord<V>& ray, const std::uint32_t* indices, const V* positions,
                                       std::uint64_t faceCount, bool twoSided, TRayHit<V>& hit) {
  using namespace ray_detail;
  if (positions == nullptr || indices == nullptr || faceCount == 0) return false;
  TriangleIntersection<V> body(ray, indices, positions, twoSided);
  oneapi::tbb::task_group_context context;
  oneapi::tbb::parallel_reduce(oneapi::tbb::blocked_range<std::uint64_t>(0, faceCount, 1), body,
                               oneapi::tbb::auto_partitioner(), context);
  if (!body.hit) return false;
  ray = body.ray;
  const std::uint64_t f = body.face;
  const V& p0 = positions[indices[3 * f]];
  const V& p1 = positions[indices[3 * f + 1]];
  const V& p2 = positions[indices[3 * f + 2]];
  hit.face = f;
  hit.point = Add(ray.origin, Scale(ray.direction, ray.maxT));
  hit.normal = NormalizedOrSame(Cross(Sub(p1, p0), Sub(p2, p0)));
  hit.distance = Length(Sub(hit.point, ray.origin));
  return true;
}

// Nearest hit by a serial scan with the plane test; ties keep the lower face.
template <class V>
bool IntersectTrianglesNearest(const V& origin, const V& direction, bool twoSided, const std::uint32_t* indices,
                               const V* positions, std::uint64_t faceCount, std::uint32_t& face, float& distance,
                               V& point, V& normal) {
  using namespace ray_detail;
  if (positions == nullptr) return false;
  face = 0;
  distance = FLT_MAX;
  point = V{};
  normal = V{};
  if (faceCount == 0 || indices == nullptr) return false;
  bool any = false;
  for (std::uint64_t i = 0; i < faceCount; ++i) {
    V p{}, m{};
    if (!RayFaceTestPlane(positions[indices[3 * i]], positions[indices[3 * i + 1]], positions[indices[3 * i + 2]],
                          origin, direction, twoSided, p, m))
      continue;
    const V d = Sub(p, origin);
    const float d2 = Dot(d, d);
    if (d2 < distance) {
      any = true;
      face = static_cast<std::uint32_t>(i);
      distance = d2;
      point = p;
      normal = m;
    }
  }
  if (!any) return false;
  distance = std::sqrt(distance);
  return true;
}

// Every hit, in face order, appended to the caller's list. The answer is
// whether the list holds any entry afterwards.
template <class V>
bool IntersectTrianglesAll(const V& origin, const V& direction, bool twoSided, const std::uint32_t* indices,
                           const V* positions, std::uint64_t faceCount, std::vector<TRayHit<V>>& hits) {
  using namespace ray_detail;
  if (positions == nullptr) return false;
  if (indices != nullptr) {
    for (std::uint64_t i = 0; i < faceCount; ++i) {
      V p{}, m{};
      if (!RayFaceTestPlane(positions[indices[3 * i]], positions[indices[3 * i + 1]], positions[indices[3 * i + 2]],
                            origin, direction, twoSided, p, m))
        continue;
      try {
        hits.push_back(TRayHit<V>{p, m, i, Length(Sub(p, origin))});
      } catch (const std::bad_alloc&) {
        return true;
      }
    }
  }
  return !hits.empty();
}

}  // namespace QV
