// Fitting a polyline by a chain of cubic Bezier segments (Schneider's
// method: chord-length parameters, least-squares handle lengths along fixed
// end tangents, Newton-Raphson reparameterisation, splitting at the worst
// point with a centre tangent). The tolerance is compared with squared
// distances.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

using CFitPoint = std::pair<double, double>;

// The most points one fit may take.
inline constexpr std::size_t kMaxFitPoints = 3000;

// Appends four control points per fitted segment (a segment's first point
// repeats the last of the one before). False, with `out` emptied, when the
// input has fewer than 2 or more than kMaxFitPoints points or the working
// storage could not be had: callers then keep what they had.
bool FitBezierCurve(const CFitPoint* points, std::size_t n, double tolerance, std::vector<CFitPoint>& out);

// A point of the Bezier curve of the given degree (control points
// v[0..degree]) at parameter u.
CFitPoint EvaluateBezierPoint(int degree, const CFitPoint* v, double u);
