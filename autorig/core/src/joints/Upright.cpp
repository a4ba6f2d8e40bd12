#include "Upright.h"

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Volume.h"

namespace autorig::core::detail {
namespace {

constexpr float kPi = 3.14159265358979f;
// Tips smaller than this are left alone: the soles of an upright model lie
// a few tenths of a degree off level as often as not, and rounded soles
// (a bulky generated body's) tell their floor only to a degree or so. Larger ones than the
// most are no lean but a model lying or hanging, which the placement
// refuses as it is (a model tipped twenty degrees on soles a little off
// level is still stood up). The search for the floor reaches a little
// further, so that a tip near the most is found whole, not cut off at the
// edge of the search.
constexpr float kLeastTiltDeg = 1.5f;
constexpr float kMostTiltDeg = 22.0f;
constexpr int kSearchDeg = 26;
// A footprint that spreads less than this (share of the height, the root
// of its smaller spread seen from above) across its long axis is narrow: a
// foot's width, where two feet side by side spread by about a quarter of a
// foot's length (0.04 of the height) front to back.
constexpr double kNarrowFootprint = 0.03;
// Surface this close to a plane under the model (share of the height) lies
// on it.
constexpr float kContact = 0.003f;
// At most this many triangles are looked at for the contact.
constexpr std::size_t kMostTriangles = 4000;
// Ways across the footprint along which the contact must hold on both sides.
constexpr int kSplits = 4;

struct Triangle {
  Eigen::Vector3d p[3];
  double area = 0.0;
  std::uint8_t side = 0;  // bit k: on the far side of the footprint's middle along split k
};

// The normal of the floor tipped by (a, b) radians about the X and Y axes.
Eigen::Vector3d TippedUp(double a, double b) {
  return Eigen::Vector3d(std::sin(b), -std::sin(a) * std::cos(b), std::cos(a) * std::cos(b)).normalized();
}

// How much of the surface lies on the floor with normal `up` under the model:
// the area of the triangles wholly within `distance` of the plane through the
// lowest point. A floor holds the footprint all over: the contact counts the
// side that touches it less, taken across the footprint's middle along
// several ways (so that a plane only the heels, the toes or one foot touch
// counts little, whichever way the model faces). Flat soles lie on the floor
// they stand on; tipped off it, only their heels or their toes touch it; a
// skirt's hem or a cape's edge never lies on it.
// (Each corner's height over the plane is taken once: the search asks
// thousands of planes.)
double Contact(const std::vector<Triangle>& low, const Eigen::Vector3d& up, double distance) {
  thread_local std::vector<double> height;
  height.resize(3 * low.size());
  double d = 1e300;
  for (std::size_t i = 0; i < low.size(); ++i)
    for (int c = 0; c < 3; ++c) d = std::min(d, height[3 * i + c] = up.dot(low[i].p[c]));
  double side[kSplits][2] = {};
  const double reach = d + distance;
  for (std::size_t i = 0; i < low.size(); ++i)
    if (height[3 * i] <= reach && height[3 * i + 1] <= reach && height[3 * i + 2] <= reach)
      for (int k = 0; k < kSplits; ++k) side[k][(low[i].side >> k) & 1] += low[i].area;
  double least = 1e300;
  for (int k = 0; k < kSplits; ++k) least = std::min({least, side[k][0], side[k][1]});
  return least;
}

// The points of the triangles lying on the floor with normal `up`, and the
// plane that fits them best (area-weighted): its normal, facing up, and how
// far the points spread across it the least way (the root of the smaller
// spread within the plane).
struct Fit {
  Eigen::Vector3d up = Eigen::Vector3d::UnitZ();
  double across = 0.0;
};

Fit FitFloor(const std::vector<Triangle>& low, const Eigen::Vector3d& up, double distance) {
  double d = 1e300;
  for (const Triangle& t : low)
    for (const Eigen::Vector3d& p : t.p) d = std::min(d, up.dot(p));
  double w = 0.0;
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  Eigen::Matrix3d outer = Eigen::Matrix3d::Zero();
  for (const Triangle& t : low) {
    if (!(up.dot(t.p[0]) <= d + distance && up.dot(t.p[1]) <= d + distance && up.dot(t.p[2]) <= d + distance)) continue;
    for (const Eigen::Vector3d& p : t.p) {
      w += t.area;
      sum += t.area * p;
      outer += t.area * p * p.transpose();
    }
  }
  Fit f;
  f.up = up;
  if (!(w > 0.0)) return f;
  const Eigen::Vector3d mean = sum / w;
  const Eigen::Matrix3d cov = outer / w - mean * mean.transpose();
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(cov);
  if (eig.info() != Eigen::Success) return f;
  Eigen::Vector3d n = eig.eigenvectors().col(0);
  if (n.dot(up) < 0.0) n = -n;
  f.up = n.normalized();
  f.across = std::sqrt(std::max(0.0, eig.eigenvalues()(1)));
  return f;
}

// The middle of the plateau of planes the most surface lies on: the mean
// tip of those within 5 % of the best contact (a low-poly sole of a few
// large faces lies on planes a degree or two apart alike).
bool PlateauMiddle(const std::vector<std::array<double, 3>>& tried, double best, double& a, double& b) {
  double sa = 0.0, sb = 0.0, n = 0.0;
  for (const auto& [ta, tb, area] : tried)
    if (area >= 0.95 * best) sa += ta, sb += tb, n += 1.0;
  if (!(n > 0.0)) return false;
  a = sa / n, b = sb / n;
  return true;
}

Eigen::Quaternionf Standing(const Vec3& up) {
  return Eigen::Quaternionf::FromTwoVectors(Eigen::Vector3f(up.x, up.y, up.z), Eigen::Vector3f::UnitZ());
}

}  // namespace

Vec3 UpAxis(const Model& model) {
  const Vec3 none{0.0f, 0.0f, 1.0f};
  Soup soup;
  if (GatherSoup(model, soup) != Status::Ok) return none;
  const float height = soup.hi.z() - soup.lo.z();
  if (!(height > 0.0f) || !std::isfinite(height)) return none;
  // The triangles low enough to lie on a floor tipped up to the most (a
  // dense surface tells its contact as well by every few of them).
  const float top = soup.lo.z() + 0.12f * height;
  std::vector<Triangle> low;
  for (const auto& t : soup.triangles) {
    const Eigen::Vector3f &a = soup.points[t[0]], &b = soup.points[t[1]], &c = soup.points[t[2]];
    if (a.z() > top || b.z() > top || c.z() > top) continue;
    Triangle q;
    q.p[0] = a.cast<double>(), q.p[1] = b.cast<double>(), q.p[2] = c.cast<double>();
    q.area = 0.5 * (q.p[1] - q.p[0]).cross(q.p[2] - q.p[0]).norm();
    low.push_back(q);
  }
  if (low.size() > kMostTriangles) {
    const std::size_t stride = (low.size() + kMostTriangles - 1) / kMostTriangles;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < low.size(); i += stride) low[kept++] = low[i];
    low.resize(kept);
  }
  // The footprint's middle, seen from above (each triangle weighted by the
  // area it covers from above: soles and insteps count, the upright sides of
  // the shins and a tipped body's calves little), and which side of it each
  // triangle lies on, along each way across; and the footprint's long axis
  // and how far it spreads across it (the root of the smaller spread).
  Eigen::Vector2d longAxis = Eigen::Vector2d::UnitX();
  double acrossLong = 0.0;
  {
    double w = 0.0;
    Eigen::Vector2d mid = Eigen::Vector2d::Zero();
    Eigen::Matrix2d outer = Eigen::Matrix2d::Zero();
    for (const Triangle& t : low) {
      const Eigen::Vector3d c = (t.p[0] + t.p[1] + t.p[2]) / 3.0;
      const double seen = 0.5 * std::fabs((t.p[1] - t.p[0]).cross(t.p[2] - t.p[0]).z());
      w += seen, mid += seen * c.head<2>(), outer += seen * c.head<2>() * c.head<2>().transpose();
    }
    if (!(w > 0.0)) return none;
    mid /= w;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> spread(outer / w - mid * mid.transpose());
    if (spread.info() == Eigen::Success) {
      longAxis = spread.eigenvectors().col(1).normalized();
      acrossLong = std::sqrt(std::max(0.0, spread.eigenvalues()(0)));
    }
    for (Triangle& t : low) {
      const Eigen::Vector2d c = ((t.p[0] + t.p[1] + t.p[2]) / 3.0).head<2>() - mid;
      for (int k = 0; k < kSplits; ++k) {
        const double angle = kPi * k / kSplits;
        if (c.x() * std::cos(angle) + c.y() * std::sin(angle) >= 0.0) t.side |= static_cast<std::uint8_t>(1u << k);
      }
    }
  }
  // The floor is the plane under the model that the most of its surface
  // lies on. A coarse search over tips, then a finer one round the best,
  // whose plateau's middle is taken (flat soles lie within the contact
  // distance of a plane tipped a little as well); last, the plane that fits
  // the surface lying on it.
  const double distance = kContact * height, deg = kPi / 180.0;
  const double level = Contact(low, Eigen::Vector3d::UnitZ(), distance);
  // (Planes a degree apart: a sole or the span between the feet lies within
  // half as much again of the contact distance of the nearest.)
  constexpr int side = 2 * kSearchDeg + 1;
  std::vector<std::array<double, 3>> coarse(static_cast<std::size_t>(side) * side);
  tbb::parallel_for(0, side, [&](int r) {
    for (int c = 0; c < side; ++c) {
      const double a = (r - kSearchDeg) * deg, b = (c - kSearchDeg) * deg;
      coarse[static_cast<std::size_t>(r) * side + c] = {a, b, Contact(low, TippedUp(a, b), 1.5 * distance)};
    }
  });
  double best = 0.0;
  for (const auto& t : coarse) best = std::max(best, t[2]);
  double bestA = 0.0, bestB = 0.0;
  if (!(best > 0.0) || !PlateauMiddle(coarse, best, bestA, bestB)) return none;
  // (The planes of each search are measured in parallel, then taken in
  // order.)
  std::vector<std::array<double, 3>> fine(13 * 13);
  tbb::parallel_for(0, 13 * 13, [&](int k) {
    const double a = bestA + 0.2 * (k / 13 - 6) * deg, b = bestB + 0.2 * (k % 13 - 6) * deg;
    fine[static_cast<std::size_t>(k)] = {a, b, Contact(low, TippedUp(a, b), distance)};
  });
  double fineBest = 0.0;
  for (const auto& f : fine) fineBest = std::max(fineBest, f[2]);
  double fineA = 0.0, fineB = 0.0;
  if (!(fineBest > 0.0) || !PlateauMiddle(fine, fineBest, fineA, fineB)) return none;
  Eigen::Vector3d up = TippedUp(fineA, fineB);
  // The plane through the surface lying on the floor, where that surface
  // spreads both ways (two soles, or one broad one): its tip is the floor's
  // to a small part of a degree, where the plateau's middle leans towards
  // wherever the soles' rounded edges are.
  for (int pass = 0; pass < 2; ++pass) {
    const Fit fit = FitFloor(low, up, distance);
    if (!(fit.across > 0.02 * height) || std::acos(std::clamp(fit.up.dot(up), -1.0, 1.0)) > 1.0 * deg) break;
    up = fit.up;
  }
  const double found = Contact(low, up, distance);
  const float tilt = static_cast<float>(std::acos(std::clamp(up.z(), -1.0, 1.0)) / deg);
  // A clear floor only: much more of the surface on it than on the level
  // plane.
  if (tilt < kLeastTiltDeg || tilt > kMostTiltDeg) return none;
  // (Tipped a degree or so, flat soles still lie within the contact
  // distance of the level plane at the heel or the toes: a plane much
  // closer to them tells.)
  const double close = 0.3 * distance;
  if (!(found > 2.0 * level) && !(Contact(low, up, close) > 2.0 * Contact(low, Eigen::Vector3d::UnitZ(), close)))
    return none;
  // A footprint narrow across its long axis (two feet set apart front to
  // back in a stride, each seen across its width) tells no tip across that
  // axis: a rounded sole lies on planes a few degrees apart across its
  // width alike, and one foot lifted a little off the floor (the front one
  // of a stride on bent knees) leaves the most contact on a plane tipped
  // across onto the edges of both soles. The floor is taken as level there
  // unless the tip along the axis, read off the span between the feet, is
  // one to stand the body up on.
  if (acrossLong < kNarrowFootprint * height &&
      std::fabs(up.head<2>().dot(longAxis)) < std::sin(static_cast<double>(kLeastTiltDeg) * deg))
    return none;
  return {static_cast<float>(up.x()), static_cast<float>(up.y()), static_cast<float>(up.z())};
}

Vec3 StoodUp(const Vec3& p, const Vec3& up) {
  const Eigen::Vector3f q = Standing(up) * Eigen::Vector3f(p.x, p.y, p.z);
  return {q.x(), q.y(), q.z()};
}

Vec3 TippedBack(const Vec3& p, const Vec3& up) {
  const Eigen::Vector3f q = Standing(up).conjugate() * Eigen::Vector3f(p.x, p.y, p.z);
  return {q.x(), q.y(), q.z()};
}

}  // namespace autorig::core::detail

namespace autorig::core {
namespace {

bool Upright(const Vec3& up) { return up.x == 0.0f && up.y == 0.0f; }

void TipBack(Skeleton& skeleton, const Vec3& up) {
  for (Joint& j : skeleton.joints) j.position = detail::TippedBack(j.position, up);
}

// The evaluation reads heights over the floor the model stands on, and
// takes a height below zero for "not seen". A model whose lowest point lies
// below z = 0 (exported with its origin at the hips or the chest, or placed
// under a scene's origin) is lifted onto z = 0 for it, and its joints and
// what was found of it are set back down by as much.
Status EvaluateOnFloor(const Model& model, Skeleton& skeleton, Progress* progress, BodyInfo* info, bool beforeTheLegs) {
  float lowest = 0.0f;
  for (const Mesh& m : model.meshes)
    for (const Vec3& p : m.positions)
      if (std::isfinite(p.z) && std::isfinite(p.x) && std::isfinite(p.y)) lowest = std::min(lowest, p.z);
  if (!(lowest < 0.0f)) return EvaluateBodyJointsUpright(model, skeleton, progress, info, beforeTheLegs);
  Model lifted = model;
  for (Mesh& m : lifted.meshes)
    for (Vec3& p : m.positions) p.z -= lowest;
  Skeleton placed = skeleton;
  for (Joint& j : placed.joints) j.position.z -= lowest;
  const Status st = EvaluateBodyJointsUpright(lifted, placed, progress, info, beforeTheLegs);
  if (st != Status::Ok) return st;
  for (Joint& j : placed.joints) j.position.z += lowest;
  skeleton = std::move(placed);
  if (info) {
    info->leftHandTip.z += lowest;
    info->rightHandTip.z += lowest;
    info->head.topZ += lowest;
  }
  return Status::Ok;
}

// The body joints of a model stood upright first, see EvaluateBodyJoints.
Status EvaluateStoodUp(const Model& given, Skeleton& skeleton, Progress* progress, BodyInfo* info, bool beforeTheLegs) {
  const Vec3 up = detail::UpAxis(given);
  if (Upright(up)) {
    const Status st = EvaluateOnFloor(given, skeleton, progress, info, beforeTheLegs);
    if (info) info->up = up;
    return st;
  }
  Model stood = given;
  for (Mesh& m : stood.meshes)
    for (Vec3& p : m.positions) p = detail::StoodUp(p, up);
  Skeleton placed = skeleton;
  BodyInfo found;
  const Status st = EvaluateOnFloor(stood, placed, progress, &found, beforeTheLegs);
  if (st == Status::NotHumanoid) {
    // Stood on soles that were no floor after all: the model as it is
    // decides, and its refusal says why.
    const Status asGiven = EvaluateOnFloor(given, skeleton, progress, info, beforeTheLegs);
    if (info && asGiven == Status::Ok) info->up = {0.0f, 0.0f, 1.0f};
    return asGiven;
  }
  if (st != Status::Ok) {
    if (info) info->failure = found.failure;
    return st;
  }
  TipBack(placed, up);
  skeleton = std::move(placed);
  if (info) {
    *info = std::move(found);
    info->leftHandTip = detail::TippedBack(info->leftHandTip, up);
    info->rightHandTip = detail::TippedBack(info->rightHandTip, up);
    info->up = up;
  }
  return Status::Ok;
}

}  // namespace

Status EvaluateBodyJoints(const Model& given, Skeleton& skeleton, Progress* progress, BodyInfo* info) {
  const Status st = EvaluateStoodUp(given, skeleton, progress, info, false);
  if (st != Status::NotHumanoid) return st;
  // Refused by every reading: read once more, with the torso's root under
  // a big head's neck however little deeper the head's flank over it is,
  // and for hands hanging in front of the shins where the limbs on the
  // floor were the reason (see detail::AnalyseBody). Failing that too, the
  // first refusal says why.
  return detail::OrOnceMore(st, skeleton, info, [&](Skeleton& placed, BodyInfo& found) {
    return EvaluateStoodUp(given, placed, progress, &found, true);
  });
}

void PlaceSecondaryBones(Skeleton& skeleton, const BodyInfo& info) {
  if (Upright(info.up)) {
    PlaceSecondaryBonesUpright(skeleton, info);
    return;
  }
  for (Joint& j : skeleton.joints) j.position = detail::StoodUp(j.position, info.up);
  PlaceSecondaryBonesUpright(skeleton, info);
  TipBack(skeleton, info.up);
}

}  // namespace autorig::core
