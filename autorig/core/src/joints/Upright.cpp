#include "Upright.h"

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
// Tips smaller than this are left alone: feet seldom stand flatter; larger
// ones than the most are no lean but a model lying or hanging, which the
// placement refuses as it is.
constexpr float kLeastTiltDeg = 1.5f;
constexpr float kMostTiltDeg = 20.0f;
// Surface this close to a plane under the model (share of the height) lies
// on it.
constexpr float kContact = 0.003f;
// At most this many triangles are looked at for the contact.
constexpr std::size_t kMostTriangles = 4000;

struct Triangle {
  Eigen::Vector3d p[3];
  double area = 0.0;
};

// The floor a model's triangles rest on, tipped by (a, b) radians about the
// X and Y axes: its normal, and how much of the surface lies on it (the
// area of the triangles wholly within the contact distance, on the side of
// the model's middle that has less of it). Flat soles lie
// on the floor they stand on; tipped off it, only their heels or their toes
// touch it; a skirt's hem or a cape's edge never lies on it.
struct Floor {
  Eigen::Vector3d up = Eigen::Vector3d::UnitZ();
  double contact = 0.0;
};

Floor OnFloor(const std::vector<Triangle>& low, double middle, double a, double b, double distance) {
  Floor f;
  f.up = Eigen::Vector3d(std::sin(b), -std::sin(a) * std::cos(b), std::cos(a) * std::cos(b)).normalized();
  double d = 1e300;
  for (const Triangle& t : low)
    for (const Eigen::Vector3d& p : t.p) d = std::min(d, f.up.dot(p));
  double side[2] = {0.0, 0.0};
  for (const Triangle& t : low)
    if (f.up.dot(t.p[0]) <= d + distance && f.up.dot(t.p[1]) <= d + distance && f.up.dot(t.p[2]) <= d + distance)
      side[t.p[0].x() >= middle ? 0 : 1] += t.area;
  // A floor holds both feet: the side touching it less tells.
  f.contact = std::min(side[0], side[1]);
  return f;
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
  // The floor is the plane under the model that the most of its surface
  // lies on. A coarse search over tips, then a finer one round the best,
  // whose plateau's middle is taken (flat soles lie within the contact
  // distance of a plane tipped a little as well).
  const double distance = kContact * height, deg = kPi / 180.0;
  const double middle = 0.5 * (double(soup.lo.x()) + soup.hi.x());
  const Floor level = OnFloor(low, middle, 0.0, 0.0, distance);
  double bestA = 0.0, bestB = 0.0, best = level.contact;
  const int most = static_cast<int>(kMostTiltDeg);
  // (Planes a degree apart: a sole or the span between the feet lies within
  // half as much again of the contact distance of the nearest.)
  const Floor coarseLevel = OnFloor(low, middle, 0.0, 0.0, 1.5 * distance);
  best = coarseLevel.contact;
  // The planes of each search are measured in parallel, then taken in order.
  const int side = 2 * most + 1;
  std::vector<std::array<double, 3>> coarse(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  tbb::parallel_for(0, side * side, [&](int k) {
    const int i = k / side - most, j = k % side - most;
    coarse[static_cast<std::size_t>(k)] = {i * deg, j * deg, OnFloor(low, middle, i * deg, j * deg, 1.5 * distance).contact};
  });
  for (const auto& c : coarse) best = std::max(best, c[2]);
  // The middle of the best plateau (a low-poly sole of a few large faces
  // lies on planes a degree or two apart alike).
  {
    double sa = 0.0, sb = 0.0, n = 0.0;
    for (const auto& [a, b, area] : coarse)
      if (best > coarseLevel.contact && area >= 0.95 * best) sa += a, sb += b, n += 1.0;
    if (n > 0.0) bestA = sa / n, bestB = sb / n;
  }
  std::vector<std::array<double, 3>> fine(13 * 13);
  tbb::parallel_for(0, 13 * 13, [&](int k) {
    const int i = k / 13 - 6, j = k % 13 - 6;
    const double a = bestA + 0.2 * i * deg, b = bestB + 0.2 * j * deg;
    fine[static_cast<std::size_t>(k)] = {a, b, OnFloor(low, middle, a, b, distance).contact};
  });
  double fineBest = 0.0;
  for (const auto& f : fine) fineBest = std::max(fineBest, f[2]);
  double sa = 0.0, sb = 0.0, n = 0.0;
  for (const auto& [a, b, area] : fine)
    if (area >= 0.95 * fineBest) sa += a, sb += b, n += 1.0;
  if (!(n > 0.0)) return none;
  const Floor found = OnFloor(low, middle, sa / n, sb / n, distance);
  const float tilt = static_cast<float>(std::acos(std::clamp(found.up.z(), -1.0, 1.0)) / deg);
  // A clear floor only: much more of the surface on it than on the level
  // plane.
  if (tilt < kLeastTiltDeg || tilt > kMostTiltDeg) return none;
  if (!(found.contact > 2.0 * level.contact)) return none;
  return {static_cast<float>(found.up.x()), static_cast<float>(found.up.y()), static_cast<float>(found.up.z())};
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

}  // namespace

Status EvaluateBodyJoints(const Model& given, Skeleton& skeleton, Progress* progress, BodyInfo* info) {
  const Vec3 up = detail::UpAxis(given);
  if (Upright(up)) {
    const Status st = EvaluateBodyJointsUpright(given, skeleton, progress, info);
    if (info) info->up = up;
    return st;
  }
  Model stood = given;
  for (Mesh& m : stood.meshes)
    for (Vec3& p : m.positions) p = detail::StoodUp(p, up);
  Skeleton placed = skeleton;
  BodyInfo found;
  const Status st = EvaluateBodyJointsUpright(stood, placed, progress, &found);
  if (st == Status::NotHumanoid) {
    // Stood on soles that were no floor after all: the model as it is
    // decides, and its refusal says why.
    const Status asGiven = EvaluateBodyJointsUpright(given, skeleton, progress, info);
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
