// Signed distance primitives, their smooth union on a rectilinear grid, and
// the marching-tetrahedra polygoniser.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace autorig::mannequin::detail {

struct V3 {
  double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 operator*(double s, V3 a) { return a * s; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Len(V3 a) { return std::sqrt(Dot(a, a)); }
inline V3 Norm(V3 a) {
  double l = Len(a);
  return l > 0 ? a * (1.0 / l) : V3{0, 0, 1};
}
inline V3 Lerp(V3 a, V3 b, double t) { return a + (b - a) * t; }

// One primitive of the union. `blend` is the smoothing radius of the
// polynomial smooth minimum that merges it into what came before.
struct Primitive {
  enum Kind { RoundCone, Ellipsoid, RoundBox } kind = RoundCone;
  V3 a, b;             // RoundCone: end centres; Ellipsoid/RoundBox: a = centre
  double ra = 0, rb = 0;  // RoundCone: end radii; RoundBox: rounding radius in ra
  V3 axis[3];          // Ellipsoid/RoundBox: orthonormal local axes
  V3 half;             // Ellipsoid: semi-axes; RoundBox: half extents
  double blend = 0;
  std::uint32_t groups = 1;  // bit set of the surfaces that include it

  V3 lo, hi;           // tight box of the solid, kept by UpdateBounds

  double Distance(V3 p) const;
  void Bounds(V3& lo, V3& hi) const { lo = this->lo, hi = this->hi; }
  void UpdateBounds();
};

Primitive Cone(V3 a, V3 b, double ra, double rb, double blend, std::uint32_t groups);
Primitive Ell(V3 c, V3 ax, V3 ay, V3 half, double blend, std::uint32_t groups);
Primitive Box(V3 c, V3 ax, V3 ay, V3 half, double round, double blend, std::uint32_t groups);

struct Surface {
  std::vector<V3> positions;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// Grid axes: strictly increasing coordinates per axis.
struct GridAxes {
  std::vector<double> x, y, z;
};

// Builds axis coordinates over [lo, hi] with spacing `coarse`, refined to
// `fine` inside each of the intervals [fineLo[i], fineHi[i]].
std::vector<double> MakeAxis(double lo, double hi, double coarse, double fine,
                             const std::vector<std::array<double, 2>>& fineIntervals);

// Evaluates the smooth union of the primitives whose groups intersect `mask`
// on the grid and polygonises its zero level set (inside is negative). The
// result is closed and 2-manifold, triangles wound counter-clockwise seen
// from outside. `exactBand` is the distance from the surface within which
// values must be exact (at least the longest grid edge).
Surface Polygonise(const std::vector<Primitive>& prims, std::uint32_t mask, const GridAxes& axes,
                   double exactBand);

// The union's value at one point; primitives farther than `margin` beyond
// their blend radius are skipped, so the value is exact only within `margin`
// of the surface.
double FieldAt(const std::vector<Primitive>& prims, std::uint32_t mask, V3 p, double margin);

// Keeps the connected components with at least `minFraction` of the largest
// one's triangles; drops unreferenced vertices.
void KeepLargeComponents(Surface& s, double minFraction);

// Tangential smoothing: moves vertices towards the centroid of their
// neighbours and projects them back onto the level set with a Newton step on
// the field. Keeps the connectivity and so the manifold property.
void Relax(Surface& s, const std::vector<Primitive>& prims, std::uint32_t mask, int iterations);

// Smooths away folds: triangles whose normal opposes the summed normals at
// their corners get their neighbourhood moved to neighbour centroids, up to
// `iterations` times. Answers the folds left.
std::size_t Untangle(Surface& s, int iterations);

// Collapses edges by least quadric error until at most `targetVertices`
// remain (or no collapse is safe). A closed manifold stays closed and manifold.
// Error inside the `keep` boxes (lo, hi) counts `keepWeight` times: small
// parts that carry joints (the hands' fingers) keep their shape, as a
// modeller of a low-poly character keeps them, where the error alone would
// spend the vertices on the trunk first.
void Decimate(Surface& s, std::size_t targetVertices, const std::vector<std::array<double, 6>>& keep = {},
              double keepWeight = 1.0);

}  // namespace autorig::mannequin::detail
