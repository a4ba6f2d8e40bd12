/*
 * Builds a closed triangle surface from a set of blended primitives and cleans the result up.
 * Cone, Ell and Box create the primitives with their bounds ready, and MakeAxis spaces the sample
 * planes of a grid that is finer where asked. Polygonise samples the blended field on that grid,
 * negative inside, and cuts out the zero level. KeepLargeComponents, Relax and Untangle then work
 * in place on such a Surface: dropping small pieces, evening out vertices while pulling them back
 * to the zero level, and smoothing away folded triangles. FieldAt, Polygonise and Relax must blend
 * the primitives in list order with the same SMin, because the smooth minimum depends on the
 * order.
 */
#include "Field.h"

#include <algorithm>
#include <numeric>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace autorig::mannequin::detail {
namespace {

// Field value where no primitive reaches. Blending a first primitive into it returns that
// primitive's distance unchanged, since the gap is far wider than the blend width.
constexpr float kFar = 1e30f;

// Smooth minimum: the plain minimum once a and b differ by k or more, otherwise lowered by up to
// k/4. With a = b = 1 and k = 0.4, h is 1 and the result is 0.9. A zero or negative k gives a hard
// union and avoids the division.
double SMin(double a, double b, double k) {
  if (k <= 0) return std::min(a, b);
  double h = std::max(k - std::fabs(a - b), 0.0) / k;
  return std::min(a, b) - h * h * k * 0.25;
}

// The axes are orthonormal, so this change of frame keeps lengths and a distance measured in local
// coordinates holds in world space.
V3 ToLocal(const Primitive& p, V3 q) {
  V3 d = q - p.a;
  return {Dot(d, p.axis[0]), Dot(d, p.axis[1]), Dot(d, p.axis[2])};
}

// Exact distance to a cone with rounded ends of radii r1 at a and r2 at b.
double RoundConeDistance(V3 p, V3 a, V3 b, double r1, double r2) {
  V3 ba = b - a;
  double l2 = Dot(ba, ba);
  // With the ends practically coincident there is no axis to project on, so the shape is treated
  // as a sphere of the larger radius.
  if (l2 < 1e-18) return Len(p - a) - std::max(r1, r2);
  double rr = r1 - r2;
  // Must stay positive, as its square root is needed for the slanted side; Cone guarantees this by
  // limiting the radius difference.
  double a2 = l2 - rr * rr;
  double il2 = 1.0 / l2;
  V3 pa = p - a;
  double y = Dot(pa, ba);
  double z = y - l2;
  // x2, y2 and z2 are squared lengths all scaled by l2 squared, which puts off the division to the
  // il2 in the results. The signed comparisons below pick the cap at b, then the cap at a, and
  // otherwise the conical side.
  V3 xv = pa * l2 - ba * y;
  double x2 = Dot(xv, xv);
  double y2 = y * y * l2;
  double z2 = z * z * l2;
  double k = (rr > 0 ? 1.0 : rr < 0 ? -1.0 : 0.0) * rr * rr * x2;
  if ((z > 0 ? 1.0 : z < 0 ? -1.0 : 0.0) * a2 * z2 > k) return std::sqrt(x2 + z2) * il2 - r2;
  if ((y > 0 ? 1.0 : y < 0 ? -1.0 : 0.0) * a2 * y2 < k) return std::sqrt(x2 + y2) * il2 - r1;
  return (std::sqrt(x2 * a2 * il2) + y * rr) * il2 - r1;
}

}  // namespace

double Primitive::Distance(V3 p) const {
  switch (kind) {
    case RoundCone:
      return RoundConeDistance(p, a, b, ra, rb);
    case Ellipsoid: {
      // First-order estimate of the distance: exactly zero on the surface and right in sign, but
      // only approximate elsewhere off the axes. For half = (2, 1, 1) and the local point (4, 0,
      // 0), k0 = 2 and k1 = 1 give 2, which is exact there. The half extents must be non-zero.
      V3 q = ToLocal(*this, p);
      V3 q1{q.x / half.x, q.y / half.y, q.z / half.z};
      V3 q2{q.x / (half.x * half.x), q.y / (half.y * half.y), q.z / (half.z * half.z)};
      double k0 = Len(q1), k1 = Len(q2);
      // At the centre both lengths vanish and the quotient is undefined; the nearest surface point
      // lies at the smallest half extent.
      if (k1 < 1e-12) return -std::min({half.x, half.y, half.z});
      return k0 * (k0 - 1.0) / k1;
    }
    case RoundBox: {
      V3 q = ToLocal(*this, p);
      // Distance to a box shrunk by ra, then reduced by ra, so `half` already includes the
      // rounding. Outside, the positive parts count; inside, the largest (least negative)
      // component does.
      V3 d{std::fabs(q.x) - (half.x - ra), std::fabs(q.y) - (half.y - ra), std::fabs(q.z) - (half.z - ra)};
      V3 m{std::max(d.x, 0.0), std::max(d.y, 0.0), std::max(d.z, 0.0)};
      return Len(m) + std::min(std::max(d.x, std::max(d.y, d.z)), 0.0) - ra;
    }
  }
  return kFar;
}

// Must run again after any change to the shape. The box leaves out the blend width, so the culling
// in FieldAt and Relax adds it.
void Primitive::UpdateBounds() {
  if (kind == RoundCone) {
    lo = {std::min(a.x - ra, b.x - rb), std::min(a.y - ra, b.y - rb), std::min(a.z - ra, b.z - rb)};
    hi = {std::max(a.x + ra, b.x + rb), std::max(a.y + ra, b.y + rb), std::max(a.z + ra, b.z + rb)};
    return;
  }
  // Box of an oriented box of half extents `half` (covers the ellipsoid too).
  V3 e{0, 0, 0};
  const double h[3] = {half.x, half.y, half.z};
  for (int i = 0; i < 3; ++i) {
    e.x += std::fabs(axis[i].x) * h[i];
    e.y += std::fabs(axis[i].y) * h[i];
    e.z += std::fabs(axis[i].z) * h[i];
  }
  lo = a - e;
  hi = a + e;
}

Primitive Cone(V3 a, V3 b, double ra, double rb, double blend, std::uint32_t groups) {
  Primitive p;
  p.kind = Primitive::RoundCone;
  p.a = a;
  p.b = b;
  // The exact distance needs the radius change below the length.
  double l = Len(b - a);
  // Raises the smaller radius and leaves the larger alone. With ra = 1, rb = 0.2 and length 0.5
  // the limit is 0.475, so rb becomes 0.525. At length zero both radii become the larger one.
  if (std::fabs(ra - rb) > 0.95 * l) {
    if (ra > rb) rb = ra - 0.95 * l; else ra = rb - 0.95 * l;
  }
  p.ra = ra;
  p.rb = rb;
  p.blend = blend;
  p.groups = groups;
  p.UpdateBounds();
  return p;
}

// ax fixes the first axis exactly, while ay is only a hint: the second axis is the part of ay
// perpendicular to ax. The two must not be parallel, or their cross product gives no direction for
// the third axis.
static void Frame(Primitive& p, V3 ax, V3 ay) {
  p.axis[0] = Norm(ax);
  p.axis[2] = Norm(Cross(p.axis[0], ay));
  p.axis[1] = Cross(p.axis[2], p.axis[0]);
}

Primitive Ell(V3 c, V3 ax, V3 ay, V3 half, double blend, std::uint32_t groups) {
  Primitive p;
  p.kind = Primitive::Ellipsoid;
  p.a = c;
  Frame(p, ax, ay);
  p.half = half;
  p.blend = blend;
  p.groups = groups;
  p.UpdateBounds();
  return p;
}

Primitive Box(V3 c, V3 ax, V3 ay, V3 half, double round, double blend, std::uint32_t groups) {
  Primitive p;
  p.kind = Primitive::RoundBox;
  p.a = c;
  Frame(p, ax, ay);
  p.half = half;
  // Limits the rounding to the smallest half extent, so the inner box that Distance measures from
  // never gets a negative size.
  p.ra = std::min({round, half.x, half.y, half.z});
  p.blend = blend;
  p.groups = groups;
  p.UpdateBounds();
  return p;
}

// Ascending sample positions from lo until hi is reached; the last one may lie beyond hi. With lo
// = 0, hi = 10, coarse = 4, fine = 1 and the interval [5, 7], the result is 0, 4, 5, 6, 7, 8, 12.
// Both steps must be positive for the loop to end.
std::vector<double> MakeAxis(double lo, double hi, double coarse, double fine,
                             const std::vector<std::array<double, 2>>& fineIntervals) {
  std::vector<double> out;
  auto inFine = [&](double v) {
    for (const auto& iv : fineIntervals)
      if (v >= iv[0] && v <= iv[1]) return true;
    return false;
  };
  double v = lo;
  out.push_back(v);
  while (v < hi) {
    double step = inFine(v) ? fine : coarse;
    // Do not overshoot into a fine interval with a coarse step.
    if (step > fine) {
      for (const auto& iv : fineIntervals)
        if (iv[0] > v && iv[0] < v + step) step = std::max(fine, iv[0] - v);
    }
    v += step;
    out.push_back(v);
  }
  return out;
}

double FieldAt(const std::vector<Primitive>& prims, std::uint32_t mask, V3 p, double margin) {
  double f = kFar;
  for (const Primitive& pr : prims) {
    if (!(pr.groups & mask)) continue;
    const V3 &lo = pr.lo, &hi = pr.hi;
    // For a true distance, a primitive farther than blend + margin can only alter a running value
    // above margin, so skipping it leaves the field near the surface as it was. If every primitive
    // is skipped the result is kFar.
    double m = pr.blend + margin;
    if (p.x < lo.x - m || p.y < lo.y - m || p.z < lo.z - m || p.x > hi.x + m || p.y > hi.y + m ||
        p.z > hi.z + m)
      continue;
    f = SMin(f, pr.Distance(p), pr.blend);
  }
  return f;
}

Surface Polygonise(const std::vector<Primitive>& prims, std::uint32_t mask, const GridAxes& axes,
                   double exactBand) {
  const int nx = static_cast<int>(axes.x.size()), ny = static_cast<int>(axes.y.size()),
            nz = static_cast<int>(axes.z.size());
  Surface out;
  if (nx < 2 || ny < 2 || nz < 2) return out;
  const std::size_t layer = static_cast<std::size_t>(nx) * ny;
  // x runs fastest, then y, then z, so one z layer is a contiguous block that a single task can
  // fill.
  std::vector<float> f(layer * nz, kFar);

  struct Range {
    int i0, i1, j0, j1, k0, k1;
  };
  std::vector<const Primitive*> used;
  std::vector<Range> ranges;
  auto index = [](const std::vector<double>& ax, double v, bool upper) {
    auto it = std::lower_bound(ax.begin(), ax.end(), v);
    int i = static_cast<int>(it - ax.begin());
    // Widens the range outwards to whole samples: on the axis 0, 1, 2, 3 the value 1.5 gives 1 as
    // a lower end and 2 as an upper end. Clamping keeps boxes that stick out of the grid within
    // the array.
    if (!upper) i = std::max(0, i - 1);
    return std::clamp(i, 0, static_cast<int>(ax.size()) - 1);
  };
  for (const Primitive& pr : prims) {
    if (!(pr.groups & mask)) continue;
    V3 lo, hi;
    pr.Bounds(lo, hi);
    double m = pr.blend + exactBand;
    used.push_back(&pr);
    ranges.push_back({index(axes.x, lo.x - m, false), index(axes.x, hi.x + m, true),
                      index(axes.y, lo.y - m, false), index(axes.y, hi.y + m, true),
                      index(axes.z, lo.z - m, false), index(axes.z, hi.z + m, true)});
  }

  // Each layer adds the primitives in their order: the same result whatever the
  // number of threads.
  tbb::parallel_for(tbb::blocked_range<int>(0, nz), [&](const tbb::blocked_range<int>& r) {
    for (int k = r.begin(); k != r.end(); ++k) {
      // A task writes only to its own layers, so no locking is needed.
      float* fl = f.data() + layer * k;
      for (std::size_t n = 0; n < used.size(); ++n) {
        const Range& g = ranges[n];
        if (k < g.k0 || k > g.k1) continue;
        const Primitive& pr = *used[n];
        for (int j = g.j0; j <= g.j1; ++j)
          for (int i = g.i0; i <= g.i1; ++i) {
            float& v = fl[static_cast<std::size_t>(j) * nx + i];
            V3 p{axes.x[i], axes.y[j], axes.z[k]};
            v = static_cast<float>(SMin(v, pr.Distance(p), pr.blend));
          }
      }
    }
  });

  // Freudenthal (Kuhn) split of each cell into six tetrahedra along the main
  // diagonal; neighbouring cells then share their face triangulations, so the
  // piecewise-linear level set is a closed manifold.
  static const int kTets[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 2, 3, 7},
                                  {0, 2, 6, 7}, {0, 4, 5, 7}, {0, 4, 6, 7}};
  // Vertex indices by grid edge, eight direction slots per lower grid point, for just two layers
  // at a time.
  std::vector<std::int32_t> ids[2] = {std::vector<std::int32_t>(layer * 8, -1),
                                      std::vector<std::int32_t>(layer * 8, -1)};
  auto value = [&](int i, int j, int k) { return f[layer * k + static_cast<std::size_t>(j) * nx + i]; };

  for (int k = 0; k + 1 < nz; ++k) {
    // Only the upper layer is cleared: the slots of layer k hold vertices made by the cells below,
    // and reusing them joins the two cell layers. Clearing both would duplicate vertices and open
    // a seam.
    std::fill(ids[(k + 1) & 1].begin(), ids[(k + 1) & 1].end(), -1);
    for (int j = 0; j + 1 < ny; ++j)
      for (int i = 0; i + 1 < nx; ++i) {
        float cv[8];
        int inside = 0;
        for (int m = 0; m < 8; ++m) {
          cv[m] = value(i + (m & 1), j + ((m >> 1) & 1), k + ((m >> 2) & 1));
          // A sample of exactly zero counts as outside. The border samples of the grid must be
          // outside too, since there are no cells beyond them to close the surface.
          inside += cv[m] < 0 ? 1 : 0;
        }
        if (inside == 0 || inside == 8) continue;
        auto corner = [&](int m) { return std::array<int, 3>{m & 1, (m >> 1) & 1, (m >> 2) & 1}; };
        auto vertex = [&](int ma, int mb) -> std::uint32_t {
          if (ma & ~mb) std::swap(ma, mb);  // ma is the lower corner
          // Bits that differ between the ends, 1 to 7, which tell apart the edges leaving the same
          // lower corner.
          int dir = mb & ~ma;
          int li = i + (ma & 1), lj = j + ((ma >> 1) & 1), lk = k + ((ma >> 2) & 1);
          std::int32_t& slot = ids[lk & 1][(static_cast<std::size_t>(lj) * nx + li) * 8 + dir];
          if (slot >= 0) return static_cast<std::uint32_t>(slot);
          double fa = cv[ma], fb = cv[mb];
          // The ends lie on opposite sides of zero, so the divisor is not zero. The clamp keeps
          // vertices off the grid points, where several edges would otherwise give the same
          // position: fa = -0.001 and fb = 0.999 give 0.02 instead of 0.001.
          double t = std::clamp(fa / (fa - fb), 0.02, 0.98);
          int ui = i + (mb & 1), uj = j + ((mb >> 1) & 1), uk = k + ((mb >> 2) & 1);
          V3 pa{axes.x[li], axes.y[lj], axes.z[lk]}, pb{axes.x[ui], axes.y[uj], axes.z[uk]};
          slot = static_cast<std::int32_t>(out.positions.size());
          out.positions.push_back(Lerp(pa, pb, t));
          return static_cast<std::uint32_t>(slot);
        };
        // Orientation of a tetrahedron in whole-number corner offsets, hence free of rounding. The
        // sign carries over to real positions because the axes ascend.
        auto det = [&](int o, int a, int b, int c) {
          auto O = corner(o), A = corner(a), B = corner(b), C = corner(c);
          int ax = A[0] - O[0], ay = A[1] - O[1], az = A[2] - O[2];
          int bx = B[0] - O[0], by = B[1] - O[1], bz = B[2] - O[2];
          int cx = C[0] - O[0], cy = C[1] - O[1], cz = C[2] - O[2];
          return ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
        };
        for (const auto& tet : kTets) {
          int in[4], outv[4], ni = 0, no = 0;
          for (int c : tet) {
            if (cv[c] < 0) in[ni++] = c; else outv[no++] = c;
          }
          if (ni == 0 || ni == 4) continue;
          if (ni == 1) {
            int s = in[0], a = outv[0], b = outv[1], c = outv[2];
            if (det(s, a, b, c) < 0) std::swap(b, c);  // normal away from the inside corner
            out.triangles.push_back({vertex(s, a), vertex(s, b), vertex(s, c)});
          } else if (ni == 3) {
            int s = outv[0], a = in[0], b = in[1], c = in[2];
            if (det(s, a, b, c) > 0) std::swap(b, c);  // normal towards the outside corner
            out.triangles.push_back({vertex(s, a), vertex(s, b), vertex(s, c)});
          } else {
            int i1 = in[0], i2 = in[1], o1 = outv[0], o2 = outv[1];
            // Cycle i1o1, i1o2, i2o2, i2o1; its orientation from the corners:
            // (o2 - o1) x (i2 - i1) . (o1 + o2 - i1 - i2) is a non-zero multiple
            // of the tetrahedron's volume.
            auto I1 = corner(i1), I2 = corner(i2), O1 = corner(o1), O2 = corner(o2);
            V3 e1{double(O2[0] - O1[0]), double(O2[1] - O1[1]), double(O2[2] - O1[2])};
            V3 e2{double(I2[0] - I1[0]), double(I2[1] - I1[1]), double(I2[2] - I1[2])};
            V3 d{double(O1[0] + O2[0] - I1[0] - I2[0]), double(O1[1] + O2[1] - I1[1] - I2[1]),
                 double(O1[2] + O2[2] - I1[2] - I2[2])};
            // Quad normal of the cycle M1 M2 M3 M4 is (M2 - M1) x (M4 - M1) =
            // ((o2 - o1) / 2) x ((i2 - i1) / 2).
            std::uint32_t q[4] = {vertex(i1, o1), vertex(i1, o2), vertex(i2, o2), vertex(i2, o1)};
            if (Dot(Cross(e1, e2), d) < 0) std::swap(q[1], q[3]);
            // These references are taken after all four `vertex` calls, which may grow
            // out.positions and move its contents.
            const V3& p0 = out.positions[q[0]];
            const V3& p1 = out.positions[q[1]];
            const V3& p2 = out.positions[q[2]];
            const V3& p3 = out.positions[q[3]];
            // Splits along the shorter diagonal. The diagonal lies within the tetrahedron, so the
            // choice does not affect the edges shared with its neighbours.
            if (Dot(p2 - p0, p2 - p0) <= Dot(p3 - p1, p3 - p1)) {
              out.triangles.push_back({q[0], q[1], q[2]});
              out.triangles.push_back({q[0], q[2], q[3]});
            } else {
              out.triangles.push_back({q[0], q[1], q[3]});
              out.triangles.push_back({q[1], q[2], q[3]});
            }
          }
        }
      }
  }
  return out;
}

// Size is counted in triangles, not area: with minFraction = 0.1 and a largest piece of 5000
// triangles, pieces under 500 go and one of exactly 500 stays. Vertices are renumbered in order of
// first use, and those without a triangle are dropped.
void KeepLargeComponents(Surface& s, double minFraction) {
  const std::size_t nv = s.positions.size();
  std::vector<std::uint32_t> parent(nv);
  std::iota(parent.begin(), parent.end(), 0u);
  // Union-find lookup that halves the path as it climbs. Links lead from a larger index to a
  // smaller one, so no cycle can form.
  auto find = [&](std::uint32_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (const auto& t : s.triangles) {
    std::uint32_t a = find(t[0]);
    for (int c = 1; c < 3; ++c) {
      std::uint32_t b = find(t[c]);
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
      // The union may have put another root above a, so it is looked up again before the next
      // corner.
      a = find(t[0]);
    }
  }
  std::vector<std::size_t> count(nv, 0);
  for (const auto& t : s.triangles) ++count[find(t[0])];
  std::size_t largest = 0;
  for (std::size_t c : count) largest = std::max(largest, c);
  std::vector<std::int64_t> remap(nv, -1);
  Surface kept;
  for (const auto& t : s.triangles) {
    if (static_cast<double>(count[find(t[0])]) < minFraction * static_cast<double>(largest)) continue;
    std::array<std::uint32_t, 3> nt;
    for (int c = 0; c < 3; ++c) {
      if (remap[t[c]] < 0) {
        remap[t[c]] = static_cast<std::int64_t>(kept.positions.size());
        kept.positions.push_back(s.positions[t[c]]);
      }
      nt[c] = static_cast<std::uint32_t>(remap[t[c]]);
    }
    kept.triangles.push_back(nt);
  }
  s = std::move(kept);
}

// A small list that lives on the stack for the usual handful of primitives.
class Candidates {
 public:
  void push_back(const Primitive* p) {
    if (n_ < kInline) inline_[n_++] = p;
    else {
      // On the 25th entry the inline ones are copied over, so that more_ holds the complete list
      // and begin() can hand out one contiguous range. The pointers are not owned, and adding an
      // entry may invalidate earlier iterators.
      if (more_.empty()) more_.assign(inline_, inline_ + kInline);
      more_.push_back(p);
      ++n_;
    }
  }
  const Primitive* const* begin() const { return n_ <= kInline ? inline_ : more_.data(); }
  const Primitive* const* end() const { return begin() + n_; }

 private:
  static constexpr std::size_t kInline = 24;
  const Primitive* inline_[kInline];
  std::vector<const Primitive*> more_;
  std::size_t n_ = 0;
};

// Each iteration moves a vertex halfway to the average of its neighbours, then takes up to two
// Newton steps back to the zero level. Triangles are left alone, so connectivity does not change.
void Relax(Surface& s, const std::vector<Primitive>& prims, std::uint32_t mask, int iterations) {
  const std::size_t nv = s.positions.size();
  if (nv == 0) return;
  // Vertex neighbours from the triangle edges, compressed rows.
  std::vector<std::uint32_t> start(nv + 1, 0);
  for (const auto& t : s.triangles)
    for (int c = 0; c < 3; ++c) start[t[c] + 1] += 2;
  for (std::size_t v = 0; v < nv; ++v) start[v + 1] += start[v];
  std::vector<std::uint32_t> nbr(start[nv]);
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (const auto& t : s.triangles)
    for (int c = 0; c < 3; ++c) {
      nbr[fill[t[c]]++] = t[(c + 1) % 3];
      nbr[fill[t[c]]++] = t[(c + 2) % 3];
    }
  // Only primitives near the surface matter; a step of about a hundredth of
  // the local edge length gives the gradient.
  std::vector<V3> next(nv);
  for (int it = 0; it < iterations; ++it) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nv), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t v = r.begin(); v != r.end(); ++v) {
        V3 c{0, 0, 0};
        double edge = 0;
        const std::uint32_t n0 = start[v], n1 = start[v + 1];
        for (std::uint32_t n = n0; n < n1; ++n) {
          c = c + s.positions[nbr[n]];
          edge += Len(s.positions[nbr[n]] - s.positions[v]);
        }
        if (n1 == n0) {
          next[v] = s.positions[v];
          continue;
        }
        c = c * (1.0 / (n1 - n0));
        edge /= (n1 - n0);
        V3 p = Lerp(s.positions[v], c, 0.5);
        double h = std::max(edge * 0.01, 1e-9);
        // The two steps below move p by at most one edge length each and the gradient probes add a
        // little more, so three edge lengths keep the candidate list valid throughout.
        const double margin = 3.0 * edge;
        // The primitives near this vertex, once for all its evaluations.
        Candidates near;
        for (const Primitive& pr : prims) {
          if (!(pr.groups & mask)) continue;
          double m = pr.blend + margin;
          if (p.x < pr.lo.x - m || p.y < pr.lo.y - m || p.z < pr.lo.z - m || p.x > pr.hi.x + m ||
              p.y > pr.hi.y + m || p.z > pr.hi.z + m)
            continue;
          near.push_back(&pr);
        }
        auto field = [&](V3 q) {
          double f = kFar;
          for (const Primitive* pr : near) f = SMin(f, pr->Distance(q), pr->blend);
          return f;
        };
        for (int step = 0; step < 2; ++step) {
          double fv = field(p);
          V3 g{field(p + V3{h, 0, 0}) - fv, field(p + V3{0, h, 0}) - fv, field(p + V3{0, 0, h}) - fv};
          g = g * (1.0 / h);
          double g2 = Dot(g, g);
          // Stops where the gradient is too flat to give a direction, or where no primitive is
          // near and the field is kFar.
          if (g2 < 1e-12 || std::fabs(fv) > 1e20) break;
          // Newton step along the gradient: fv = 0.2 with g = (2, 0, 0) gives a shift of 0.1, over
          // which a field of that slope falls by 0.2.
          V3 delta = g * (fv / g2);
          double dl = Len(delta);
          if (dl > edge) delta = delta * (edge / dl);  // stay local
          p = p - delta;
        }
        next[v] = p;
      }
    });
    s.positions.swap(next);
  }
}

}  // namespace autorig::mannequin::detail

namespace autorig::mannequin::detail {

// Returns the number of folded triangles left, measured after the last move; with iterations = 0
// it only counts. Vertices move without regard to the primitives, so they may leave the zero
// level.
std::size_t Untangle(Surface& s, int iterations) {
  const std::size_t nv = s.positions.size();
  std::vector<std::vector<std::uint32_t>> nbr(nv);
  for (const auto& t : s.triangles)
    for (int c = 0; c < 3; ++c) {
      nbr[t[c]].push_back(t[(c + 1) % 3]);
      nbr[t[c]].push_back(t[(c + 2) % 3]);
    }
  std::vector<V3> vn(nv);
  std::vector<std::uint32_t> bad;
  for (int it = 0;; ++it) {
    std::fill(vn.begin(), vn.end(), V3{0, 0, 0});
    auto normal = [&](const std::array<std::uint32_t, 3>& t) {
      return Cross(s.positions[t[1]] - s.positions[t[0]], s.positions[t[2]] - s.positions[t[0]]);
    };
    for (const auto& t : s.triangles) {
      V3 n = normal(t);
      // The cross products are not normalised, so larger triangles weigh more in the vertex
      // normal.
      for (std::uint32_t v : t) vn[v] = vn[v] + n;
    }
    bad.clear();
    for (const auto& t : s.triangles) {
      V3 n = normal(t);
      // Folded means facing against the summed normals of its corners. Three entries are added per
      // triangle, hence the division by 3 in the result.
      if (Dot(n, vn[t[0]] + vn[t[1]] + vn[t[2]]) < 0) bad.insert(bad.end(), t.begin(), t.end());
    }
    if (bad.empty() || it == iterations) return bad.size() / 3;
    // Each corner of a folded triangle, and its ring, moves to the centroid
    // of its neighbours.
    std::vector<std::uint32_t> region = bad;
    for (std::uint32_t v : bad) region.insert(region.end(), nbr[v].begin(), nbr[v].end());
    std::sort(region.begin(), region.end());
    region.erase(std::unique(region.begin(), region.end()), region.end());
    // Positions are updated in place, so later vertices use neighbours already moved; the sorted
    // region without duplicates makes that order fixed and moves each vertex once per round.
    for (std::uint32_t v : region) {
      V3 c{0, 0, 0};
      for (std::uint32_t w : nbr[v]) c = c + s.positions[w];
      if (!nbr[v].empty()) s.positions[v] = c * (1.0 / nbr[v].size());
    }
  }
}

}  // namespace autorig::mannequin::detail
