#include "autorig/core/TPose.h"

#include <Eigen/Geometry>

#include <cmath>
#include <string>

#include "autorig/core/Skeleton.h"

namespace autorig::core {
namespace {

using Eigen::Quaternionf;
using Eigen::Vector3f;

Vector3f P(const Skeleton& s, int i) {
  const Vec3& p = s.joints[static_cast<std::size_t>(i)].position;
  return {p.x, p.y, p.z};
}

Rotation ToRotation(const Quaternionf& q) { return {q.w(), q.x(), q.y(), q.z()}; }
Quaternionf ToQuat(const Rotation& r) { return Quaternionf(r.w, r.x, r.y, r.z); }

// A rotated joint: its bone points from the joint to the first of `targets`
// present, and is turned to `direction` (world axes).
struct Aim {
  std::string joint;
  std::vector<std::string> targets;
  Vector3f direction;
};

std::vector<Aim> Aims(float turn) {
  std::vector<Aim> aims;
  // The character's own left, level: +X on a model facing -Y.
  const Vector3f left(std::cos(turn), std::sin(turn), 0.0f);
  for (Hand side : {Hand::Left, Hand::Right}) {
    const Vector3f out = side == Hand::Left ? left : Vector3f(-left);
    auto n = [&](const char* part) { return SideBoneName(side, part); };
    aims.push_back({n("Upperarm"), {n("Forearm")}, out});
    aims.push_back({n("Forearm"), {n("Hand")}, out});
    aims.push_back({n("Hand"), {n("Mid1"), n("Index1"), n("Ring1")}, out});
    aims.push_back({n("Thigh"), {n("Calf")}, -Vector3f::UnitZ()});
    aims.push_back({n("Calf"), {n("Foot")}, -Vector3f::UnitZ()});
  }
  return aims;
}

// Joint indices with every parent before its children; joints under a bad
// parent index or in a parent cycle are left out.
std::vector<int> ParentsFirst(const Skeleton& s) {
  const std::size_t n = s.joints.size();
  std::vector<int> order;
  std::vector<char> done(n, 0);
  while (order.size() < n) {
    const std::size_t before = order.size();
    for (std::size_t i = 0; i < n; ++i) {
      const int p = s.joints[i].parent;
      if (done[i] || (p >= 0 && (static_cast<std::size_t>(p) >= n || !done[static_cast<std::size_t>(p)]))) continue;
      done[i] = 1;
      order.push_back(static_cast<int>(i));
    }
    if (order.size() == before) break;
  }
  return order;
}

}  // namespace

TPoseRotations ComputeTPose(const Skeleton& s, float turn) {
  const std::size_t n = s.joints.size();
  TPoseRotations pose;
  pose.world.assign(n, Rotation{});
  pose.local.assign(n, Rotation{});
  std::vector<Quaternionf> world(n, Quaternionf::Identity());
  std::vector<int> aimOf(n, -1);
  const std::vector<Aim> aims = Aims(turn);
  for (std::size_t a = 0; a < aims.size(); ++a) {
    const int j = s.Find(aims[a].joint);
    if (j >= 0) aimOf[static_cast<std::size_t>(j)] = static_cast<int>(a);
  }
  for (int i : ParentsFirst(s)) {
    const std::size_t ui = static_cast<std::size_t>(i);
    const int p = s.joints[ui].parent;
    const Quaternionf parentWorld = p >= 0 ? world[static_cast<std::size_t>(p)] : Quaternionf::Identity();
    world[ui] = parentWorld;
    if (aimOf[ui] >= 0) {
      const Aim& aim = aims[static_cast<std::size_t>(aimOf[ui])];
      for (const std::string& t : aim.targets) {
        const int c = s.Find(t);
        if (c < 0) continue;
        const Vector3f bone = parentWorld * (P(s, c) - P(s, i));
        if (bone.norm() <= 1e-12f) continue;
        // The shortest turn from where the bone points now to the wanted way:
        // none at all when it already points there.
        const Quaternionf turn = Quaternionf::FromTwoVectors(bone.normalized(), aim.direction);
        world[ui] = (turn * parentWorld).normalized();
        break;
      }
    }
    pose.world[ui] = ToRotation(world[ui]);
    pose.local[ui] = ToRotation((parentWorld.conjugate() * world[ui]).normalized());
  }
  return pose;
}

Skeleton ApplyPose(const Skeleton& s, const TPoseRotations& pose) {
  Skeleton out = s;
  if (pose.world.size() != s.joints.size()) return out;
  for (int i : ParentsFirst(s)) {
    const int p = s.joints[static_cast<std::size_t>(i)].parent;
    if (p < 0) continue;
    const std::size_t up = static_cast<std::size_t>(p);
    const Vector3f d = ToQuat(pose.world[up]) * (P(s, i) - P(s, p));
    const Vec3& pp = out.joints[up].position;
    out.joints[static_cast<std::size_t>(i)].position = {pp.x + d.x(), pp.y + d.y(), pp.z + d.z()};
  }
  return out;
}

}  // namespace autorig::core
