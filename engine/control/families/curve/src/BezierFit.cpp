/*
 * Turns a polyline into cubic segments by recursive fitting. The entry point checks the input,
 * derives the two end tangents and hands the whole range to the fitter, which assigns parameters,
 * solves for the handle lengths and measures the worst squared error. A range is then accepted,
 * refined for a few rounds or split in two. Segments are appended left to right, and the
 * least-squares table is shared scratch that each solve overwrites, so nothing in it may be relied
 * on across a recursive call.
 */
#include "qv/curve/BezierFit.h"

#include <array>
#include <cmath>
#include <memory>
#include <new>

namespace {

using V = CFitPoint;

V Add(V a, V b) { return {a.first + b.first, a.second + b.second}; }
V Sub(V a, V b) { return {a.first - b.first, a.second - b.second}; }
V Mul(V a, double s) { return {a.first * s, a.second * s}; }
V Negate(V a) { return {-a.first, -a.second}; }
double Dot(V a, V b) { return a.first * b.first + a.second * b.second; }
double SquaredLength(V a) { return Dot(a, a); }
double PointDistance(V a, V b) { return std::sqrt(SquaredLength(Sub(a, b))); }

V Normalize(V a) {
  const double len = std::sqrt(SquaredLength(a));
  return len == 0.0 ? a : Mul(a, 1.0 / len);
}

// The incoming length does not matter, only the direction: (3, 4) scaled to 10 gives (6, 8). A
// zero vector stays zero, which leaves a handle on its end point.
V ScaleToLength(V a, double length) {
  const double len = std::sqrt(SquaredLength(a));
  return len == 0.0 ? a : Mul(a, length / len);
}

// Borrows the points and the output vector, so both must outlive it.
struct Fitter {
  Fitter(const V* points, double tol, std::vector<V>& output) : d(points), tolerance(tol), out(output) {}
  const V* d;
  double tolerance;
  std::vector<V>& out;
  std::array<std::array<V, 2>, kMaxFitPoints> A;  // least-squares terms of one range

  void Append(const std::array<V, 4>& bez) { out.insert(out.end(), bez.begin(), bez.end()); }

  // Parameters are the running chord length over the total: chords of 3 and 1 give 0, 0.75 and 1.
  void Parameterize(std::size_t first, std::size_t last, std::vector<double>& u) const {
    u.assign(last - first + 1, 0.0);
    for (std::size_t k = 1; k <= last - first; ++k) u[k] = u[k - 1] + PointDistance(d[first + k], d[first + k - 1]);
    const double total = u[last - first];
    for (std::size_t k = 1; k <= last - first; ++k) u[k] /= total;
  }

  // With both ends and both tangent directions fixed, only the two handle lengths are unknown;
  // they come from a 2 by 2 system of normal equations solved by Cramer's rule.
  std::array<V, 4> Solve(std::size_t first, std::size_t last, const std::vector<double>& u, V tA, V tB) {
    const std::size_t m = last - first;
    double C00 = 0, C01 = 0, C11 = 0, X0 = 0, X1 = 0;
    for (std::size_t k = 0; k <= m; ++k) {
      const double w = u[k], a = 1.0 - w;
      const double B0 = a * a * a, B1 = 3 * w * a * a, B2 = 3 * w * w * a, B3 = w * w * w;
      A[k][0] = ScaleToLength(tA, B1);
      A[k][1] = ScaleToLength(tB, B2);
      C00 += Dot(A[k][0], A[k][0]);
      C01 += Dot(A[k][0], A[k][1]);
      C11 += Dot(A[k][1], A[k][1]);
      // What remains of the point once the part of the curve due to the end points alone is taken
      // away; the handles have to supply it.
      const V r = Sub(d[first + k], Add(Mul(d[first], B0 + B1), Mul(d[last], B2 + B3)));
      X0 += Dot(A[k][0], r);
      X1 += Dot(A[k][1], r);
    }
    double det = C00 * C11 - C01 * C01;
    if (det == 0.0) det = C00 * C11 * 1e-11;
    double aL = (X0 * C11 - X1 * C01) / det;
    double aR = (C00 * X1 - C01 * X0) / det;
    // Also taken for lengths that are not numbers (a zero determinant).
    if (!(aL >= 1e-6) || !(aR >= 1e-6)) aL = aR = PointDistance(d[first], d[last]) / 3.0;
    // tB points back into the curve, so the second handle is added to the last point, not
    // subtracted.
    return {d[first], Add(d[first], ScaleToLength(tA, aL)), Add(d[last], ScaleToLength(tB, aR)), d[last]};
  }

  double Worst(std::size_t first, std::size_t last, const std::array<V, 4>& bez, const std::vector<double>& u,
               std::size_t& split) const {
    // For ranges of three or more points this start lies strictly inside, so the split is usable
    // even if no distance compares as a number. On ties the later point wins.
    split = first + (last - first + 1) / 2;
    double max = 0.0;
    for (std::size_t i = first + 1; i < last; ++i) {
      const double dist = SquaredLength(Sub(EvaluateBezierPoint(3, bez.data(), u[i - first]), d[i]));
      if (dist >= max) {
        max = dist;
        split = i;
      }
    }
    return max;
  }

  // One Newton step per point towards the parameter where the error is perpendicular to the curve.
  // With w = 0.5, a numerator of 0.2 and a denominator of 4, the parameter becomes 0.45.
  void Refine(std::size_t first, std::size_t last, std::vector<double>& u, const std::array<V, 4>& bez) const {
    const std::array<V, 3> q1 = {Mul(Sub(bez[1], bez[0]), 3), Mul(Sub(bez[2], bez[1]), 3), Mul(Sub(bez[3], bez[2]), 3)};
    const std::array<V, 2> q2 = {Mul(Sub(q1[1], q1[0]), 2), Mul(Sub(q1[2], q1[1]), 2)};
    for (std::size_t i = first; i <= last; ++i) {
      const double w = u[i - first];
      const V Q = EvaluateBezierPoint(3, bez.data(), w);
      const V Q1 = EvaluateBezierPoint(2, q1.data(), w);
      const V Q2 = EvaluateBezierPoint(1, q2.data(), w);
      const V diff = Sub(Q, d[i]);
      const double den = Dot(Q1, Q1) + Dot(diff, Q2);
      // A zero (or not finite) denominator leaves the parameter as it was.
      if (den == 0.0 || !std::isfinite(den)) continue;
      const double next = w - Dot(diff, Q1) / den;
      if (std::isfinite(next)) u[i - first] = next;
    }
  }

  void FitCubic(std::size_t first, std::size_t last, V tA, V tB) {
    // Two points leave no interior to measure, so the handles get a third of the chord; this also
    // ends the recursion.
    if (last - first == 1) {
      const double dist = PointDistance(d[first], d[last]) / 3.0;
      Append({d[first], Add(d[first], ScaleToLength(tA, dist)), Add(d[last], ScaleToLength(tB, dist)), d[last]});
      return;
    }
    std::vector<double> u;
    Parameterize(first, last, u);
    std::array<V, 4> bez = Solve(first, last, u, tA, tB);
    std::size_t split = 0;
    double err = Worst(first, last, bez, u, split);
    if (err < tolerance) {
      Append(bez);
      return;
    }
    // With a tolerance of 4, an error below 4 is accepted, one from 4 up to 16 is refined first,
    // and a larger one splits at once.
    if (err < tolerance * tolerance) {
      for (int round = 0; round < 4; ++round) {
        Refine(first, last, u, bez);
        bez = Solve(first, last, u, tA, tB);
        err = Worst(first, last, bez, u, split);
        if (err < tolerance) {
          Append(bez);
          return;
        }
      }
    }
    // The average of the two steps around the split, pointing backwards: it serves the left part
    // as its end tangent and, negated, the right part as its start, so the handles line up there.
    const V tC = Normalize(Mul(Add(Sub(d[split - 1], d[split]), Sub(d[split], d[split + 1])), 0.5));
    FitCubic(first, split, tA, tC);
    FitCubic(split, last, Negate(tC), tB);
  }
};

}  // namespace

// Repeated linear interpolation in a four-entry buffer, so the degree must not exceed 3.
CFitPoint EvaluateBezierPoint(int degree, const CFitPoint* v, double u) {
  std::array<V, 4> t{};
  for (int i = 0; i <= degree; ++i) t[static_cast<std::size_t>(i)] = v[i];
  for (int r = 1; r <= degree; ++r)
    for (int j = 0; j <= degree - r; ++j)
      t[static_cast<std::size_t>(j)] = Add(Mul(t[static_cast<std::size_t>(j)], 1.0 - u), Mul(t[static_cast<std::size_t>(j) + 1], u));
  return t[0];
}

bool FitBezierCurve(const CFitPoint* points, std::size_t n, double tolerance, std::vector<CFitPoint>& out) {
  // Clearing comes first, so the points must not lie in the output vector's own storage.
  out.clear();
  if (points == nullptr || n < 2 || n > kMaxFitPoints) return false;
  try {
    // On the heap because the fitter embeds a table of kMaxFitPoints rows.
    auto fitter = std::make_unique<Fitter>(points, tolerance, out);
    const V tA = Normalize(Sub(points[1], points[0]));
    const V tB = Normalize(Sub(points[n - 2], points[n - 1]));
    fitter->FitCubic(0, n - 1, tA, tB);
  } catch (const std::bad_alloc&) {
    // Drops segments already appended, so a failed fit never leaves a partial chain.
    out.clear();
    return false;
  }
  return true;
}
