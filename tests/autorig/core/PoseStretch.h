// Posing a weighted model for the tests: linear blend skinning from the rest
// skeleton and the largest stretch of a triangle edge.
#pragma once

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "autorig/core/Skeleton.h"
#include "autorig/core/Weights.h"

namespace autorig::core::posetest {

inline Eigen::Vector3d At(const Vec3& v) { return {v.x, v.y, v.z}; }

// Skinning transforms of a pose given as local rotations about each joint
// (world axes, applied down the hierarchy). Parents precede children.
inline std::vector<Eigen::Isometry3d> PoseTransforms(const Skeleton& s, const std::vector<Eigen::Matrix3d>& local) {
  std::vector<Eigen::Isometry3d> world(s.joints.size());
  for (std::size_t i = 0; i < s.joints.size(); ++i) {
    const Eigen::Vector3d c = At(s.joints[i].position);
    Eigen::Isometry3d r = Eigen::Isometry3d::Identity();
    r.translate(c);
    r.rotate(local[i]);
    r.translate(-c);
    const int p = s.joints[i].parent;
    world[i] = p >= 0 ? world[static_cast<std::size_t>(p)] * r : r;
  }
  return world;
}

// The largest ratio of a posed edge to its rest length over the meshes of
// `model` that `w` weights.
inline double MaxEdgeStretch(const Model& model, const SkinWeights& w, const std::vector<Eigen::Isometry3d>& skin) {
  double worst = 0.0;
  for (std::size_t m = 0; m < model.meshes.size() && m < w.meshes.size(); ++m) {
    const Mesh& mesh = model.meshes[m];
    std::vector<Eigen::Vector3d> posed(mesh.positions.size());
    for (std::size_t v = 0; v < posed.size(); ++v) {
      const VertexInfluences& vi = w.meshes[m].vertices[v];
      Eigen::Vector3d p = Eigen::Vector3d::Zero();
      for (int k = 0; k < 4; ++k)
        if (vi.weight[k] > 0.0f) p += vi.weight[k] * (skin[vi.joint[k]] * At(mesh.positions[v]));
      posed[v] = p;
    }
    for (const auto& t : mesh.triangles)
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t a = t[k], b = t[(k + 1) % 3];
        const double rest = (At(mesh.positions[a]) - At(mesh.positions[b])).norm();
        if (rest <= 1e-9) continue;
        worst = std::max(worst, (posed[a] - posed[b]).norm() / rest);
      }
  }
  return worst;
}

// The body pose of the posing checks, on a rig in our frame (Z up, facing
// -Y, the character's left on +X): both shoulders raised 45 degrees, the
// forearms bent 90 degrees forward, the calves 90 degrees back and the spine
// twisted 30 degrees. Empty when the rig lacks one of those joints.
inline std::vector<Eigen::Matrix3d> BodyPose(const Skeleton& rig) {
  std::vector<Eigen::Matrix3d> local(rig.joints.size(), Eigen::Matrix3d::Identity());
  auto set = [&](const std::string& name, const Eigen::Vector3d& axis, double degrees) {
    const int j = rig.Find(name);
    if (j < 0) return false;
    local[static_cast<std::size_t>(j)] = Eigen::AngleAxisd(degrees * M_PI / 180.0, axis.normalized()).toRotationMatrix();
    return true;
  };
  bool ok = set("HX_Base_Spine01", Eigen::Vector3d::UnitZ(), 30.0);
  for (const char* side : {"L", "R"}) {
    const double s = side[0] == 'L' ? 1.0 : -1.0;
    const std::string n = std::string("HX_Base_") + side + "_";
    const int hand = rig.Find(n + "Hand"), forearm = rig.Find(n + "Forearm");
    if (hand < 0 || forearm < 0) return {};
    const Eigen::Vector3d arm = At(rig.joints[static_cast<std::size_t>(hand)].position) -
                                At(rig.joints[static_cast<std::size_t>(forearm)].position);
    ok = set(n + "Upperarm", Eigen::Vector3d::UnitY(), -45.0 * s) && ok;
    ok = set(n + "Forearm", arm.cross(Eigen::Vector3d(0, -1, 0)), 90.0) && ok;
    ok = set(n + "Calf", Eigen::Vector3d::UnitX(), 90.0) && ok;
  }
  if (!ok) return {};
  return local;
}

// The largest edge stretch of `model` weighted by `w` in the body pose of
// `rig` (-1 when the rig lacks a joint of the pose).
inline double BodyPoseStretch(const Model& model, const Skeleton& rig, const SkinWeights& w) {
  const std::vector<Eigen::Matrix3d> local = BodyPose(rig);
  if (local.empty()) return -1.0;
  return MaxEdgeStretch(model, w, PoseTransforms(rig, local));
}

}  // namespace autorig::core::posetest
