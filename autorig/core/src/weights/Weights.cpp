// Automatic skin weights: geodesic nearest bone in a voxel solid, then bone
// heat diffusion over the welded surface (see Weights.h).
#include "autorig/core/Weights.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_group.h>

#include <Eigen/Eigenvalues>
#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

#include "weights/VoxelField.h"
#include "weights/HeatSystem.h"
#include "grid/Sets.h"

namespace autorig::core {
namespace {

using weights::Segment;
using weights::V3;

// Forwards progress to the caller's sink from the caller's thread only, and
// remembers a request to stop so that worker threads can see it.
class Reporter {
 public:
  explicit Reporter(Progress* sink) : sink_(sink), thread_(std::this_thread::get_id()) {}

  // Answers false once the sink has asked to stop.
  bool Report(float fraction) {
    if (cancelled_.load(std::memory_order_relaxed)) return false;
    if (sink_ == nullptr || std::this_thread::get_id() != thread_) return true;
    if (!sink_->Report(std::clamp(fraction, 0.0f, 1.0f))) {
      cancelled_.store(true, std::memory_order_relaxed);
      return false;
    }
    return true;
  }
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  Progress* sink_;
  std::thread::id thread_;
  std::atomic<bool> cancelled_{false};
};

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Status ValidateSkeleton(const Skeleton& skeleton) {
  const std::size_t n = skeleton.joints.size();
  if (n == 0 || n > 65535) return Status::InvalidInput;
  bool anyDeform = false;
  for (std::size_t i = 0; i < n; ++i) {
    const Joint& j = skeleton.joints[i];
    if (!Finite(j.position)) return Status::InvalidInput;
    if (j.parent < -1 || j.parent >= static_cast<int>(n) || j.parent == static_cast<int>(i))
      return Status::InvalidInput;
    anyDeform = anyDeform || j.deform;
  }
  // No cycles: every chain of parents reaches a root within n steps.
  for (std::size_t i = 0; i < n; ++i) {
    int p = skeleton.joints[i].parent;
    std::size_t steps = 0;
    while (p >= 0 && steps <= n) {
      p = skeleton.joints[static_cast<std::size_t>(p)].parent;
      ++steps;
    }
    if (p >= 0) return Status::InvalidInput;
  }
  return anyDeform ? Status::Ok : Status::InvalidInput;
}

Status ValidateModel(const Model& model, std::size_t& vertexCount) {
  vertexCount = 0;
  std::size_t triangleCount = 0;
  for (const Mesh& mesh : model.meshes) {
    for (const Vec3& p : mesh.positions)
      if (!Finite(p)) return Status::InvalidInput;
    for (const auto& t : mesh.triangles)
      for (std::uint32_t i : t)
        if (i >= mesh.positions.size()) return Status::InvalidInput;
    vertexCount += mesh.positions.size();
    triangleCount += mesh.triangles.size();
  }
  if (vertexCount == 0 || vertexCount >= std::numeric_limits<std::uint32_t>::max() ||
      triangleCount >= std::numeric_limits<std::uint32_t>::max())
    return Status::InvalidInput;
  return Status::Ok;
}

bool WeightsMatch(const Model& model, const Skeleton& skeleton, const SkinWeights& w) {
  if (w.meshes.size() != model.meshes.size()) return false;
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    if (w.meshes[m].vertices.size() != model.meshes[m].positions.size()) return false;
    for (const VertexInfluences& vi : w.meshes[m].vertices)
      for (int k = 0; k < 4; ++k)
        if (vi.weight[k] > 0.0f && vi.joint[k] >= skeleton.joints.size()) return false;
  }
  return true;
}

// For each joint, the hand joint it belongs to (itself for a hand, -1 when it
// is neither a hand nor below one).
std::vector<int> HandOfJoint(const Skeleton& skeleton, const WeightsOptions& options) {
  const int n = static_cast<int>(skeleton.joints.size());
  std::vector<int> hands;
  for (int h : options.handJoints)
    if (h >= 0 && h < n) hands.push_back(h);
  if (options.handJoints.empty()) {
    for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand"}) {
      const int h = skeleton.Find(name);
      if (h >= 0) hands.push_back(h);
    }
  }
  std::vector<int> handOf(static_cast<std::size_t>(n), -1);
  for (int j = 0; j < n; ++j) {
    for (int a = j; a >= 0; a = skeleton.joints[static_cast<std::size_t>(a)].parent) {
      if (std::find(hands.begin(), hands.end(), a) != hands.end()) {
        handOf[static_cast<std::size_t>(j)] = a;
        break;
      }
    }
  }
  return handOf;
}

// Each joint's children, in order.
std::vector<std::vector<int>> ChildrenOf(const Skeleton& skeleton) {
  std::vector<std::vector<int>> children(skeleton.joints.size());
  for (std::size_t i = 0; i < skeleton.joints.size(); ++i)
    if (skeleton.joints[i].parent >= 0) children[static_cast<std::size_t>(skeleton.joints[i].parent)].push_back(static_cast<int>(i));
  return children;
}

V3 JointAt(const Skeleton& skeleton, std::size_t i) {
  const Vec3& p = skeleton.joints[i].position;
  return V3(p.x, p.y, p.z);
}

// The child of joint `i` lying farthest from it (more than `eps`), or -1.
int FarthestChild(const Skeleton& skeleton, const std::vector<std::vector<int>>& children, std::size_t i, double eps) {
  double far = eps;
  int end = -1;
  for (int c : children[i])
    if (const double d = (JointAt(skeleton, static_cast<std::size_t>(c)) - JointAt(skeleton, i)).norm(); d > far)
      far = d, end = c;
  return end;
}

// Bone segments of the deform joints; `label` names the joint whose weight
// the segment carries.
// - A joint's bone runs to those of its children that continue its direction
//   (within 60 degrees of the line from its parent, or of +Z for a root), or
//   to every child when none does.
// - Childless joints that lie on such a bone (twist bones) share it: the bone
//   is cut at each of them and each takes the piece up to the next one; one
//   sitting at either end of the bone (share bones) takes no piece.
// - Other childless joints reach along their direction to the surface of the
//   solid, at most twice as far as their parent lies from them (one reaching
//   past 1.3 times that also covers its parent's bone); those branching off
//   their parent's direction by more than 60 degrees (breasts, eyes) reach at
//   most as far as their parent and take only the part of the model within
//   half that distance.
std::vector<Segment> BoneSegments(const Skeleton& skeleton, const std::vector<int>& labelOf, double eps,
                                  const weights::VoxelField& field) {
  const std::size_t n = skeleton.joints.size();
  const std::vector<std::vector<int>> children = ChildrenOf(skeleton);
  auto pos = [&](std::size_t i) { return JointAt(skeleton, i); };
  auto isLeaf = [&](std::size_t i) { return children[i].empty(); };
  const double cone = std::cos(60.0 * M_PI / 180.0);
  std::vector<Segment> segments;
  std::vector<char> onBone(n, 0);  // childless joints placed on their parent's bone
  for (std::size_t i = 0; i < n; ++i) {
    const V3 a = pos(i);
    V3 dir(0.0, 0.0, 1.0);
    const int p = skeleton.joints[i].parent;
    if (p >= 0) {
      const V3 d = a - pos(static_cast<std::size_t>(p));
      if (d.norm() > eps) dir = d.normalized();
    }
    // Candidate ends: children away from the joint, except childless ones
    // lying on the way to another child.
    std::vector<int> far;
    for (int c : children[i])
      if ((pos(static_cast<std::size_t>(c)) - a).norm() > eps) far.push_back(c);
    std::vector<std::vector<std::pair<double, int>>> cuts(far.size());
    std::vector<char> isCut(far.size(), 0);
    for (std::size_t k = 0; k < far.size(); ++k) {
      const std::size_t c = static_cast<std::size_t>(far[k]);
      if (!isLeaf(c)) continue;
      for (std::size_t m = 0; m < far.size(); ++m) {
        const std::size_t e = static_cast<std::size_t>(far[m]);
        if (m == k || isLeaf(e)) continue;
        const V3 axis = pos(e) - a;
        const double len2 = axis.squaredNorm();
        const double t = (pos(c) - a).dot(axis) / len2;
        if (t <= 0.0 || t > 1.0 + 1e-6) continue;
        if ((pos(c) - (a + t * axis)).norm() > 0.05 * std::sqrt(len2)) continue;
        isCut[k] = 1;
        onBone[c] = 1;
        if (skeleton.joints[c].deform) cuts[m].push_back({t, static_cast<int>(c)});
        break;
      }
    }
    std::vector<std::size_t> ahead, all;
    for (std::size_t k = 0; k < far.size(); ++k) {
      if (isCut[k]) continue;
      all.push_back(k);
      const V3 d = pos(static_cast<std::size_t>(far[k])) - a;
      if (d.dot(dir) >= cone * d.norm()) ahead.push_back(k);
    }
    const std::vector<std::size_t>& ends = ahead.empty() ? all : ahead;
    if (ends.empty()) continue;
    for (std::size_t k : ends) {
      const V3 b = pos(static_cast<std::size_t>(far[k]));
      auto& c = cuts[k];
      std::sort(c.begin(), c.end());
      // Pieces: the joint's own up to the first cut, then one per cut joint.
      double from = 0.0;
      int owner = skeleton.joints[i].deform ? static_cast<int>(i) : -1;
      for (const auto& [t, joint] : c) {
        if (t >= 0.97) break;  // at the far end: no piece of its own
        if (t > 0.03) {
          if (owner >= 0) segments.push_back({a + from * (b - a), a + t * (b - a), labelOf[static_cast<std::size_t>(owner)]});
          from = t;
        }
        owner = joint;
      }
      if (owner >= 0) segments.push_back({a + from * (b - a), b, labelOf[static_cast<std::size_t>(owner)]});
    }
    // A joint whose only children are cut joints still owns its bone pieces.
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!skeleton.joints[i].deform || onBone[i]) continue;
    bool hasEnd = false;
    for (int c : children[i]) hasEnd = hasEnd || (pos(static_cast<std::size_t>(c)) - pos(i)).norm() > eps;
    if (hasEnd) continue;
    const V3 a = pos(i);
    V3 dir(0.0, 0.0, 1.0);
    double parentLength = 0.0;
    const int p = skeleton.joints[i].parent;
    if (p >= 0) {
      const V3 d = a - pos(static_cast<std::size_t>(p));
      parentLength = d.norm();
      if (parentLength > eps) dir = d / parentLength;
    }
    // A side branch (breast, eye) keeps to its own neighbourhood.
    double range = std::numeric_limits<double>::infinity();
    bool branch = false;
    if (p >= 0 && parentLength > eps) {
      V3 parentDir(0.0, 0.0, 1.0);
      const int g = skeleton.joints[static_cast<std::size_t>(p)].parent;
      if (g >= 0) {
        const V3 d = pos(static_cast<std::size_t>(p)) - pos(static_cast<std::size_t>(g));
        if (d.norm() > eps) parentDir = d.normalized();
      }
      branch = dir.dot(parentDir) < cone;
      if (branch) range = 0.5 * parentLength;
    }
    // The end of a chain reaches at most twice as far as its parent lies. One
    // reaching well past its parent's length (a head over short neck pieces)
    // is the larger part of the body there: it also covers its parent's
    // bone, so that the face and the jaw in front of the neck take the head
    // and the neck keeps only what lies nearer its own bone below.
    double reach = 0.0;
    if (parentLength > eps) reach = 0.9 * field.Reach(a, dir, (branch ? 1.0 : 2.0) * parentLength);
    const double back = !branch && reach > 1.3 * parentLength ? parentLength : 0.0;
    segments.push_back({a - back * dir, a + reach * dir, labelOf[i], range});
  }
  return segments;
}

// A bone that turns back from its parent's bone (a thigh hanging down from a
// hip bone that points up) takes no surface on its parent's side of the
// plane through its joint, square to the bone, beyond half the bone's
// thickness: the belly and the hips above the thigh heads of a bulky body
// lie nearer the thigh's end than the short hip bone, yet move with the
// trunk. Nor does it take, about the level of its joint, the surface well
// out past its own girth (half as far again as the bone's thickness over
// the half towards its end, where the limb is free of the trunk) in front
// and to the sides: a heavy belly round short thighs sunk into it stands out
// there and moves with the trunk, while the buttocks behind move with the
// thighs. Front is the way the chain's last bone points (the toes), square
// to the bone; without one pointing across the bone, that part is left
// alone. Such a vertex goes to the trunk bone nearest it in space, along the
// chain that runs on from the parent in its direction (the hip, the waist,
// the spine). The pieces of the bone (twist joints lying on it) count as the
// bone. `nearestJoint` is each vertex's nearest joint, `nearestLabel` its
// label, changed here; `front` is set to the mean of the turning bones'
// fronts (zero when none is known).
void HoldBackTurningBones(const Skeleton& skeleton, const std::vector<int>& labelOf, double eps,
                          const weights::VoxelField& field, double extent, const std::vector<V3>& positions,
                          const std::vector<int>& nearestJoint, std::vector<int>& nearestLabel, V3& front) {
  const std::size_t n = skeleton.joints.size();
  const std::vector<std::vector<int>> children = ChildrenOf(skeleton);
  auto pos = [&](std::size_t i) { return JointAt(skeleton, i); };
  auto directionOf = [&](std::size_t i) {  // from the parent, +Z for a root or a joint on its parent
    const int p = skeleton.joints[i].parent;
    if (p < 0) return V3(0.0, 0.0, 1.0);
    const V3 d = pos(i) - pos(static_cast<std::size_t>(p));
    return d.norm() > eps ? V3(d.normalized()) : V3(0.0, 0.0, 1.0);
  };
  auto farthestChild = [&](std::size_t i) { return FarthestChild(skeleton, children, i, eps); };
  // Per turning bone: its joint, its direction (towards its farthest child),
  // how far past the joint its surface may still reach, its own thickness
  // and its front (zero when not known).
  struct Turning {
    V3 at, dir;
    double margin = 0.0, own = 0.0;
    V3 front = V3::Zero();
  };
  std::vector<Turning> turning(n);
  std::vector<int> rootOf(n, -1);  // the turning bone holding each joint back
  for (std::size_t i = 0; i < n; ++i) {
    const int p = skeleton.joints[i].parent;
    if (p < 0 || !skeleton.joints[i].deform || !skeleton.joints[static_cast<std::size_t>(p)].deform) continue;
    const int end = farthestChild(i);
    if (end < 0) continue;
    const V3 tip = pos(static_cast<std::size_t>(end));
    const V3 dir = (tip - pos(i)).normalized();
    if (dir.dot(directionOf(static_cast<std::size_t>(p))) >= -0.8) continue;
    rootOf[i] = static_cast<int>(i);
    Turning& t = turning[i];
    t.at = pos(i);
    t.dir = dir;
    t.margin = 0.5 * field.Thickness({pos(i), tip, -1}, extent);
    t.own = field.Thickness({0.5 * (pos(i) + tip), tip, -1}, extent);
    std::size_t last = i;
    for (int c = end, steps = 0; c >= 0 && steps < 64; c = farthestChild(last), ++steps) last = static_cast<std::size_t>(c);
    if (const int lp = skeleton.joints[last].parent; last != i && lp >= 0) {
      const V3 d = pos(last) - pos(static_cast<std::size_t>(lp)), across = d - d.dot(dir) * dir;
      if (across.norm() > 0.5 * d.norm() && across.norm() > eps) t.front = across.normalized();
    }
  }
  front = V3::Zero();
  for (const Turning& t : turning) front += t.front;
  front = front.norm() > 0.5 ? V3(front.normalized()) : V3(V3::Zero());
  for (std::size_t i = 0; i < n; ++i) {
    const int p = skeleton.joints[i].parent;
    if (p < 0 || rootOf[i] >= 0 || !children[i].empty() || rootOf[static_cast<std::size_t>(p)] != p) continue;
    const V3 r = pos(i) - pos(static_cast<std::size_t>(p)), dir = turning[static_cast<std::size_t>(p)].dir;
    if (r.dot(dir) > -eps && (r - r.dot(dir) * dir).norm() < 0.05 * r.norm() + eps) rootOf[i] = p;
  }
  // Per turning bone, the trunk's bones from its parent on: each step to
  // the child that runs on most nearly in the direction so far (within 60
  // degrees), never into a turning bone.
  std::vector<std::vector<Segment>> trunk(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (rootOf[i] != static_cast<int>(i)) continue;
    std::size_t at = static_cast<std::size_t>(skeleton.joints[i].parent);
    V3 dir = directionOf(at);
    for (std::size_t steps = 0; steps < n; ++steps) {
      int next = -1;
      double best = 0.5;
      for (int c : children[at]) {
        const V3 d = pos(static_cast<std::size_t>(c)) - pos(at);
        if (rootOf[static_cast<std::size_t>(c)] == c || d.norm() <= eps) continue;
        if (const double cosine = d.normalized().dot(dir); cosine > best) best = cosine, next = c;
      }
      if (next < 0) break;
      const V3 b = pos(static_cast<std::size_t>(next));
      if (skeleton.joints[at].deform) trunk[i].push_back({pos(at), b, labelOf[at]});
      dir = (b - pos(at)).normalized();
      at = static_cast<std::size_t>(next);
    }
  }
  auto trunkLabel = [&](std::size_t k, const V3& p) {
    int label = labelOf[static_cast<std::size_t>(skeleton.joints[k].parent)];
    double best = std::numeric_limits<double>::infinity();
    for (const Segment& s : trunk[k])
      if (const double d = weights::SegmentDistance(p, s); d < best) best = d, label = s.label;
    return label;
  };
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, positions.size()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t v = r.begin(); v != r.end(); ++v) {
      const int j = nearestJoint[v];
      if (j < 0 || rootOf[static_cast<std::size_t>(j)] < 0) continue;
      const std::size_t k = static_cast<std::size_t>(rootOf[static_cast<std::size_t>(j)]);
      const Turning& t = turning[k];
      const V3 rel = positions[v] - t.at;
      const double along = rel.dot(t.dir);
      const V3 across = rel - along * t.dir;
      const bool beyond = along < -t.margin;
      const bool outside = !t.front.isZero() && along < 0.25 * t.own && across.norm() > 1.5 * t.own &&
                           across.dot(t.front) > -0.7 * across.norm();
      if (beyond || outside) nearestLabel[v] = trunkLabel(k, positions[v]);
    }
  });
}

// A head hung forward before the shoulders (a hunched zombie, a brute, a
// vulture's neck) rests its jaw on the upper chest in front of the neck:
// the jaw, the teeth and the tongue lie nearer the top of the trunk's bone
// below the neck than any bone of the head, through the one solid they make
// with the chest. What separates them is the step the front of the solid
// takes back under the chin: followed down the front from the head's joint,
// the body's reach forward from the line of the neck and the trunk stands
// out under the head without a throat's recess between (it never falls below
// its reach at the head's joint), then steps back by more than 3 % of the
// model's size within two voxels. The trunk's bone takes nothing in front of
// the neck's base above that step; it goes to the head. The neck is the
// chain running on from a joint with other children (the chest, with its
// clavicles) within 45 degrees of its bone, as far as it runs on so; the head
// is its last joint. Front is the body's front (the toes), square to the
// trunk; without it, or for hands and fingers, nothing changes.
// `nearestLabel` is changed here.
void HoldChinOffChest(const Skeleton& skeleton, const std::vector<int>& labelOf, const std::vector<int>& handOf,
                      double eps, const weights::VoxelField& field, double extent, const V3& front,
                      const std::vector<V3>& positions, std::vector<int>& nearestLabel) {
  if (front.isZero()) return;
  const std::size_t n = skeleton.joints.size();
  const std::vector<std::vector<int>> children = ChildrenOf(skeleton);
  auto pos = [&](std::size_t i) { return JointAt(skeleton, i); };
  const double cone = std::cos(M_PI / 4);
  // The child of `at` running on within 45 degrees of `dir`, most nearly (-1 for none).
  auto runOn = [&](std::size_t at, const V3& dir) {
    int next = -1;
    double best = cone;
    for (int c : children[at]) {
      const V3 d = pos(static_cast<std::size_t>(c)) - pos(at);
      if (d.norm() <= eps) continue;
      if (const double cosine = d.normalized().dot(dir); cosine > best) best = cosine, next = c;
    }
    return next;
  };
  for (std::size_t chest = 0; chest < n; ++chest) {
    const int below = skeleton.joints[chest].parent;
    if (below < 0 || children[chest].size() < 2 || handOf[chest] >= 0 || !skeleton.joints[chest].deform) continue;
    const V3 trunk = pos(chest) - pos(static_cast<std::size_t>(below));
    if (trunk.norm() <= eps) continue;
    const V3 up = trunk.normalized();
    const int neck = runOn(chest, up);
    if (neck < 0) continue;
    std::size_t head = static_cast<std::size_t>(neck);
    V3 dir = (pos(head) - pos(chest)).normalized();
    for (std::size_t steps = 0; steps < n; ++steps) {
      const int next = runOn(head, dir);
      if (next < 0) break;
      dir = (pos(static_cast<std::size_t>(next)) - pos(head)).normalized();
      head = static_cast<std::size_t>(next);
    }
    const std::size_t base = static_cast<std::size_t>(neck);
    if (head == base || !skeleton.joints[head].deform || handOf[head] >= 0) continue;
    const V3 f = front - front.dot(up) * up;
    if (f.norm() < 0.5) continue;
    const V3 forward = f.normalized();
    // The reach forward from the line chest - neck's base - head, from the
    // head's height down to the chest's.
    const double top = (pos(head) - pos(chest)).dot(up), mid = (pos(base) - pos(chest)).dot(up);
    if (!(top > 0.0) || !(mid > 0.0) || !(top > mid)) continue;
    const double step = field.VoxelSize();
    std::vector<std::pair<double, double>> outline;  // height above the chest's joint, reach
    for (double z = top; z > 0.0; z -= step) {
      const V3 at = z <= mid ? V3(pos(chest) + (pos(base) - pos(chest)) * (z / mid))
                             : V3(pos(base) + (pos(head) - pos(base)) * ((z - mid) / (top - mid)));
      outline.push_back({z, field.Reach(at, forward, extent)});
    }
    const double stepBack = 0.03 * extent;
    double cut = -1.0, highest = outline.front().second, lowest = highest;
    bool fallen = false;
    for (std::size_t k = 0; k + 2 < outline.size(); ++k) {
      const double reach = outline[k].second;
      if (fallen && reach > lowest + stepBack) break;  // a throat, then the chest
      highest = std::max(highest, reach);
      lowest = std::min(lowest, reach);
      fallen = fallen || reach < highest - 0.5 * stepBack;
      if (reach - outline[k + 2].second > stepBack) {
        cut = outline[k + 1].first;
        break;
      }
    }
    if (cut < 0.0) continue;
    // The chest's bone and the bones branching off it (the clavicles) give
    // up what lies there, no further to the side than the head reaches at
    // its joint.
    std::vector<char> chestLabel(n, 0);
    chestLabel[static_cast<std::size_t>(labelOf[chest])] = 1;
    for (int c : children[chest])
      if (c != neck && !children[static_cast<std::size_t>(c)].empty())
        chestLabel[static_cast<std::size_t>(labelOf[static_cast<std::size_t>(c)])] = 1;
    const V3 side = up.cross(forward).normalized();
    const double halfWidth = std::min(field.Reach(pos(head), side, extent), field.Reach(pos(head), -side, extent));
    const int headLabel = labelOf[head];
    const double neckFront = (pos(base) - pos(chest)).dot(forward);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, positions.size()), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t v = r.begin(); v != r.end(); ++v) {
        if (!chestLabel[static_cast<std::size_t>(nearestLabel[v])]) continue;
        const V3 q = positions[v] - pos(chest);
        if (q.dot(up) > cut && q.dot(forward) > neckFront && std::fabs((positions[v] - pos(head)).dot(side)) < halfWidth)
          nearestLabel[v] = headLabel;
      }
    });
  }
}

// Where bones compete for a point, paths from a thin part's bone count more
// than from a thick part's: as the ratio of the thickest part's thickness to
// the segment's, to a small power (a bone of half the thickness counts about
// 7 % more). Distances relative to the thickness outright would let the
// trunk take the roots of the limbs and the head the neck; a small power
// only settles the points between bones that lie about as near, such as the
// side of a wide trunk below the armpit against the arm's root sunk into the
// trunk.
void ScaleByThickness(const weights::VoxelField& field, double extent, std::vector<Segment>& segments) {
  constexpr double kPower = 0.1;
  std::vector<double> thickness(segments.size());
  tbb::parallel_for(std::size_t{0}, segments.size(),
                    [&](std::size_t k) { thickness[k] = field.Thickness(segments[k], extent); });
  double thickest = 0.0;
  for (double t : thickness) thickest = std::max(thickest, t);
  // Two voxels keep segments outside the solid (thickness 0) within reach.
  const double floor = 2.0 * field.VoxelSize();
  for (std::size_t k = 0; k < segments.size(); ++k)
    segments[k].scale = std::pow((thickest + floor) / (thickness[k] + floor), kPower);
}

// Vertices of every mesh merged where they coincide, so that seams of split
// vertices do not cut the surface apart.
struct WeldedSurface {
  std::vector<V3> positions;
  std::vector<std::uint32_t> weldOf;                 // model vertex (meshes in order) -> welded vertex
  std::vector<std::array<std::uint32_t, 3>> triangles;  // on welded vertices, degenerate and duplicates removed
  V3 lo, hi;
  // The pieces: welded vertices joined through triangles. Each piece's
  // vertices are pieceList[pieceStart[k]] .. pieceList[pieceStart[k + 1]].
  std::vector<std::uint32_t> pieceStart, pieceList;
};

// Fills the surface's pieces from its triangles.
void FindPieces(WeldedSurface& s) {
  const std::size_t n = s.positions.size();
  std::vector<std::uint32_t> root(n);
  std::iota(root.begin(), root.end(), 0u);
  auto find = [&](std::uint32_t a) { return grid::SetRoot(root, a); };
  for (const auto& t : s.triangles) {
    const std::uint32_t a = find(t[0]);
    for (int k = 1; k < 3; ++k)
      if (const std::uint32_t b = find(t[k]); b != a) root[std::max(a, b)] = std::min(a, b);
  }
  // Pieces numbered in the order of their lowest vertex, each listed in
  // vertex order.
  std::vector<std::uint32_t> piece(n), count;
  for (std::uint32_t v = 0; v < n; ++v) {
    const std::uint32_t r = find(v);
    if (r == v) {
      piece[v] = static_cast<std::uint32_t>(count.size());
      count.push_back(0);
    } else {
      piece[v] = piece[r];
    }
    ++count[piece[v]];
  }
  s.pieceStart.assign(count.size() + 1, 0);
  for (std::size_t k = 0; k < count.size(); ++k) s.pieceStart[k + 1] = s.pieceStart[k] + count[k];
  s.pieceList.resize(n);
  std::vector<std::uint32_t> cursor(s.pieceStart.begin(), s.pieceStart.end() - 1);
  for (std::uint32_t v = 0; v < n; ++v) s.pieceList[cursor[piece[v]]++] = v;
}

WeldedSurface Weld(const Model& model, std::size_t vertexCount) {
  WeldedSurface s;
  std::vector<V3> all;
  all.reserve(vertexCount);
  for (const Mesh& mesh : model.meshes)
    for (const Vec3& p : mesh.positions) all.emplace_back(p.x, p.y, p.z);
  s.lo = s.hi = all.front();
  for (const V3& p : all) {
    s.lo = s.lo.cwiseMin(p);
    s.hi = s.hi.cwiseMax(p);
  }
  const double diag = (s.hi - s.lo).norm();
  const double cell = diag > 0.0 ? diag * 1e-6 : 1.0;
  struct Key {
    std::int64_t x, y, z;
    std::uint32_t index;
  };
  std::vector<Key> keys(all.size());
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, all.size(), 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
          const V3 q = (all[i] - s.lo) / cell;
          keys[i] = {std::llround(q.x()), std::llround(q.y()), std::llround(q.z()), static_cast<std::uint32_t>(i)};
        }
      });
  // Both sorts order by a total order (the index last), so the parallel
  // sort gives the one result.
  tbb::parallel_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    if (a.z != b.z) return a.z < b.z;
    return a.index < b.index;
  });
  s.weldOf.assign(all.size(), 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i == 0 || keys[i].x != keys[i - 1].x || keys[i].y != keys[i - 1].y || keys[i].z != keys[i - 1].z)
      s.positions.push_back(all[keys[i].index]);
    s.weldOf[keys[i].index] = static_cast<std::uint32_t>(s.positions.size() - 1);
  }
  std::size_t offset = 0;
  for (const Mesh& mesh : model.meshes) {
    for (const auto& t : mesh.triangles) {
      std::array<std::uint32_t, 3> w{s.weldOf[offset + t[0]], s.weldOf[offset + t[1]], s.weldOf[offset + t[2]]};
      if (w[0] == w[1] || w[1] == w[2] || w[0] == w[2]) continue;
      s.triangles.push_back(w);
    }
    offset += mesh.positions.size();
  }
  // Drop repeated triangles (the same three vertices in any order): each
  // as its sorted vertices and its place, packed into two words that order
  // as the four numbers do.
  struct Sorted {
    std::uint64_t high, low;  // first and second vertex; third vertex and place
    bool operator<(const Sorted& o) const { return high != o.high ? high < o.high : low < o.low; }
    bool SameVertices(const Sorted& o) const { return high == o.high && (low >> 32) == (o.low >> 32); }
  };
  std::vector<Sorted> sorted(s.triangles.size());
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, sorted.size(), 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
          auto t = s.triangles[i];
          std::sort(t.begin(), t.end());
          sorted[i] = {std::uint64_t{t[0]} << 32 | t[1], std::uint64_t{t[2]} << 32 | static_cast<std::uint32_t>(i)};
        }
      });
  tbb::parallel_sort(sorted.begin(), sorted.end());
  std::vector<std::array<std::uint32_t, 3>> unique;
  unique.reserve(s.triangles.size());
  for (std::size_t i = 0; i < sorted.size(); ++i)
    if (i == 0 || !sorted[i].SameVertices(sorted[i - 1]))
      unique.push_back(s.triangles[static_cast<std::uint32_t>(sorted[i].low)]);
  s.triangles = std::move(unique);
  FindPieces(s);
  return s;
}

// Which joints lie inside a closed piece of the surface: a point is inside
// when rays in four directions, tipped off the axes so that they pass
// between the vertices of a mesh laid on a grid, each cross the piece an odd
// number of times (an open shell, a hood open over the face, has none inside
// it). A piece's triangles and bounds are gathered when first asked, and
// what each joint and segment end answers is kept for the piece: a piece
// is asked about many bones, the whole body once for each bone up a chain.
// Each ray is tested only against the triangles whose outline seen along
// it, grown by a hair, covers the point: a triangle the ray crosses covers
// it.
class PieceEnclosure {
 public:
  PieceEnclosure(const Skeleton& skeleton, const std::vector<int>& labelOf, const std::vector<int>& handOf,
                 const WeldedSurface& surface, const std::vector<Segment>& segments)
      : skeleton_(skeleton), labelOf_(labelOf), handOf_(handOf), surface_(surface), segments_(segments) {}

  // Whether piece `k` holds the bone of label `label` and no joint of
  // another chain (see HoldPiecesTogether).
  bool Holds(std::size_t k, std::size_t label) {
    if (handOf_[label] >= 0 || skeleton_.joints[label].parent < 0) return false;
    Piece& piece = PieceOf(k);
    if (piece.list.size() < 4) return false;
    // Joints of the same chain: the bone's ancestors and its descendants.
    const std::size_t n = skeleton_.joints.size();
    std::vector<char> chain(n, 0), after(n, 0);
    for (int a = static_cast<int>(label); a >= 0; a = skeleton_.joints[static_cast<std::size_t>(a)].parent)
      chain[static_cast<std::size_t>(a)] = 1;
    for (std::size_t j = 0; j < n; ++j)
      for (int a = skeleton_.joints[j].parent; a >= 0 && !after[j]; a = skeleton_.joints[static_cast<std::size_t>(a)].parent)
        if (a == static_cast<int>(label)) after[j] = chain[j] = 1;
    // Those after it lie within the piece's bounds and near its joint, no
    // further from it than three fifths of the way to the piece's farthest
    // vertex (a face with its eyes, jaw and teeth, some of them in front of
    // an open helmet; not the knee or the foot of a leg held by the thigh).
    const V3 at = JointAt(skeleton_, label);
    double reach = 0.0;
    for (std::uint32_t i = surface_.pieceStart[k]; i < surface_.pieceStart[k + 1]; ++i)
      reach = std::max(reach, (surface_.positions[surface_.pieceList[i]] - at).norm());
    for (std::size_t j = 0; j < n; ++j) {
      const V3 q = JointAt(skeleton_, j);
      if (after[j] && ((q.array() < piece.lo.array()).any() || (q.array() > piece.hi.array()).any() ||
                       (q - at).norm() > 0.6 * reach))
        return false;
    }
    if (!JointInside(piece, label)) return false;
    bool anySegment = false;
    for (std::size_t s = 0; s < segments_.size(); ++s) {
      if (labelOf_[static_cast<std::size_t>(segments_[s].label)] != static_cast<int>(label)) continue;
      anySegment = true;
      if (!SegmentEndInside(piece, s)) return false;
    }
    if (!anySegment) return false;
    // No hand's joint inside; another chain may start inside (clavicles
    // under a helmet's rim) but not run on inside.
    std::vector<char> inside(n, 0);
    for (std::size_t j = 0; j < n; ++j) {
      if (chain[j] || !JointInside(piece, j)) continue;
      if (handOf_[j] >= 0) return false;
      inside[j] = labelOf_[j] != static_cast<int>(label);
    }
    for (std::size_t j = 0; j < n; ++j) {
      if (!inside[j]) continue;
      const int p = skeleton_.joints[j].parent;
      if (p < 0 || !chain[static_cast<std::size_t>(p)] || inside[static_cast<std::size_t>(p)]) return false;
    }
    return true;
  }

 private:
  // The piece's triangles seen along one ray direction: their outlines on
  // the plane square to it, binned on a grid over the piece's outline.
  struct Outline {
    V3 u = V3::Zero(), w = V3::Zero();  // the plane's axes
    double u0 = 0.0, w0 = 0.0, du = 1.0, dw = 1.0, grow = 0.0;
    double uHi = 0.0, wHi = 0.0;
    std::size_t cells = 1;
    std::vector<std::uint32_t> start, list;  // per cell, indices into Piece::list
  };
  struct Piece {
    std::vector<std::array<std::uint32_t, 3>> list;
    V3 lo = V3::Zero(), hi = V3::Zero();
    std::vector<signed char> joint, end;  // -1 not yet asked, else inside
    std::array<Outline, 4> seen;
    bool binned = false;
  };

  static constexpr std::size_t kDirectionCount = 4;
  static const V3& Direction(std::size_t i) {
    static const V3 kDirections[kDirectionCount] = {
        V3(0.0313, 0.0171, 1.0).normalized(), V3(-0.0229, 0.0377, -1.0).normalized(),
        V3(1.0, 0.0419, 0.0137).normalized(), V3(-0.0191, -1.0, 0.0283).normalized()};
    return kDirections[i];
  }

  Piece& PieceOf(std::size_t k) {
    if (trianglesOf_.empty()) {
      // Every piece's triangles in one pass, in surface order.
      const std::size_t pieces = surface_.pieceStart.size() - 1;
      std::vector<std::uint32_t> pieceOf(surface_.positions.size(), 0);
      for (std::size_t p = 0; p < pieces; ++p)
        for (std::uint32_t i = surface_.pieceStart[p]; i < surface_.pieceStart[p + 1]; ++i)
          pieceOf[surface_.pieceList[i]] = static_cast<std::uint32_t>(p);
      trianglesStart_.assign(pieces + 1, 0);
      for (const auto& t : surface_.triangles) ++trianglesStart_[pieceOf[t[0]] + 1];
      for (std::size_t p = 0; p < pieces; ++p) trianglesStart_[p + 1] += trianglesStart_[p];
      trianglesOf_.resize(surface_.triangles.size());
      std::vector<std::uint32_t> fill(trianglesStart_.begin(), trianglesStart_.end() - 1);
      for (std::uint32_t t = 0; t < surface_.triangles.size(); ++t)
        trianglesOf_[fill[pieceOf[surface_.triangles[t][0]]]++] = t;
    }
    auto it = pieces_.find(k);
    if (it != pieces_.end()) return it->second;
    Piece& piece = pieces_[k];
    for (std::uint32_t i = trianglesStart_[k]; i < trianglesStart_[k + 1]; ++i)
      piece.list.push_back(surface_.triangles[trianglesOf_[i]]);
    const std::uint32_t* first = surface_.pieceList.data() + surface_.pieceStart[k];
    const std::uint32_t* last = surface_.pieceList.data() + surface_.pieceStart[k + 1];
    piece.lo = piece.hi = surface_.positions[*first];
    for (const std::uint32_t* v = first; v != last; ++v) {
      piece.lo = piece.lo.cwiseMin(surface_.positions[*v]);
      piece.hi = piece.hi.cwiseMax(surface_.positions[*v]);
    }
    piece.joint.assign(skeleton_.joints.size(), -1);
    piece.end.assign(segments_.size(), -1);
    return piece;
  }

  bool JointInside(Piece& piece, std::size_t j) {
    if (piece.joint[j] < 0) piece.joint[j] = Inside(piece, JointAt(skeleton_, j)) ? 1 : 0;
    return piece.joint[j] != 0;
  }
  bool SegmentEndInside(Piece& piece, std::size_t s) {
    if (piece.end[s] < 0) piece.end[s] = Inside(piece, segments_[s].b) ? 1 : 0;
    return piece.end[s] != 0;
  }

  // Bins the piece's triangles for every direction at once (a point
  // inside is cast along all of them).
  void Bin(Piece& piece) const {
    if (piece.binned) return;
    piece.binned = true;
    tbb::parallel_for(std::size_t{0}, kDirectionCount, [&](std::size_t i) { Bin(piece, i); });
  }

  void Bin(Piece& piece, std::size_t i) const {
    Outline& o = piece.seen[i];
    const V3& d = Direction(i);
    int least = 0;
    for (int c = 1; c < 3; ++c)
      if (std::fabs(d[c]) < std::fabs(d[least])) least = c;
    o.u = V3::Unit(least).cross(d).normalized();
    o.w = d.cross(o.u).normalized();
    const std::size_t count = piece.list.size();
    std::vector<double> pu(3 * count), pw(3 * count);
    double uLo = std::numeric_limits<double>::infinity(), uHi = -uLo, wLo = uLo, wHi = -uLo, size = 0.0;
    for (std::size_t t = 0; t < count; ++t)
      for (int c = 0; c < 3; ++c) {
        const V3& p = surface_.positions[piece.list[t][c]];
        pu[3 * t + c] = p.dot(o.u);
        pw[3 * t + c] = p.dot(o.w);
        uLo = std::min(uLo, pu[3 * t + c]), uHi = std::max(uHi, pu[3 * t + c]);
        wLo = std::min(wLo, pw[3 * t + c]), wHi = std::max(wHi, pw[3 * t + c]);
        size = std::max(size, p.cwiseAbs().maxCoeff());
      }
    // Far more than the rounding of the projections and of the crossing
    // test, far less than any triangle of a real surface.
    o.grow = 1e-6 * std::max({uHi - uLo, wHi - wLo, size});
    o.u0 = uLo - o.grow, o.w0 = wLo - o.grow, o.uHi = uHi + o.grow, o.wHi = wHi + o.grow;
    // About two triangles to a cell; fewer cells while big triangles would
    // fill too many.
    std::size_t side = std::clamp<std::size_t>(static_cast<std::size_t>(std::sqrt(0.5 * static_cast<double>(count))), 1, 256);
    std::vector<std::array<std::uint32_t, 4>> spans(count);
    for (;;) {
      o.cells = side;
      o.du = std::max((o.uHi - o.u0) / static_cast<double>(side), std::numeric_limits<double>::min());
      o.dw = std::max((o.wHi - o.w0) / static_cast<double>(side), std::numeric_limits<double>::min());
      std::size_t total = 0;
      for (std::size_t t = 0; t < count; ++t) {
        const double* a = &pu[3 * t];
        const double* b = &pw[3 * t];
        spans[t] = {Cell(o, std::min({a[0], a[1], a[2]}) - o.grow, o.u0, o.du),
                    Cell(o, std::max({a[0], a[1], a[2]}) + o.grow, o.u0, o.du),
                    Cell(o, std::min({b[0], b[1], b[2]}) - o.grow, o.w0, o.dw),
                    Cell(o, std::max({b[0], b[1], b[2]}) + o.grow, o.w0, o.dw)};
        total += static_cast<std::size_t>(spans[t][1] - spans[t][0] + 1) * (spans[t][3] - spans[t][2] + 1);
      }
      if (side == 1 || total <= 16 * count) break;
      side /= 2;
    }
    o.start.assign(side * side + 1, 0);
    for (const auto& s : spans)
      for (std::uint32_t cu = s[0]; cu <= s[1]; ++cu)
        for (std::uint32_t cw = s[2]; cw <= s[3]; ++cw) ++o.start[cu * side + cw + 1];
    for (std::size_t c = 0; c < side * side; ++c) o.start[c + 1] += o.start[c];
    o.list.resize(o.start.back());
    std::vector<std::uint32_t> fill(o.start.begin(), o.start.end() - 1);
    for (std::uint32_t t = 0; t < count; ++t)
      for (std::uint32_t cu = spans[t][0]; cu <= spans[t][1]; ++cu)
        for (std::uint32_t cw = spans[t][2]; cw <= spans[t][3]; ++cw) o.list[fill[cu * side + cw]++] = t;
  }

  static std::uint32_t Cell(const Outline& o, double x, double origin, double step) {
    const double c = std::floor((x - origin) / step);
    return static_cast<std::uint32_t>(std::clamp(c, 0.0, static_cast<double>(o.cells - 1)));
  }

  bool Inside(Piece& piece, const V3& q) const {
    if ((q.array() < piece.lo.array()).any() || (q.array() > piece.hi.array()).any()) return false;
    Bin(piece);
    for (std::size_t i = 0; i < kDirectionCount; ++i) {
      const V3& d = Direction(i);
      const Outline& o = piece.seen[i];
      const double qu = q.dot(o.u), qw = q.dot(o.w);
      // Outside the piece's outline the ray crosses nothing.
      if (!(qu >= o.u0 && qu <= o.uHi && qw >= o.w0 && qw <= o.wHi)) return false;
      const std::size_t cell = Cell(o, qu, o.u0, o.du) * o.cells + Cell(o, qw, o.w0, o.dw);
      std::size_t crossings = 0;
      for (std::uint32_t c = o.start[cell]; c < o.start[cell + 1]; ++c) {
        const auto& t = piece.list[o.list[c]];
        // Moeller-Trumbore, forward along the ray only.
        const V3& a = surface_.positions[t[0]];
        const V3 e1 = surface_.positions[t[1]] - a, e2 = surface_.positions[t[2]] - a;
        const V3 pv = d.cross(e2);
        const double det = e1.dot(pv);
        if (std::fabs(det) < 1e-300) continue;
        const V3 tv = q - a;
        const double u = tv.dot(pv) / det;
        if (u < 0.0 || u > 1.0) continue;
        const V3 qv = tv.cross(e1);
        const double w = d.dot(qv) / det;
        if (w < 0.0 || u + w > 1.0) continue;
        if (e2.dot(qv) / det > 0.0) ++crossings;
      }
      if (crossings % 2 == 0) return false;
    }
    return true;
  }

  const Skeleton& skeleton_;
  const std::vector<int>& labelOf_;
  const std::vector<int>& handOf_;
  const WeldedSurface& surface_;
  const std::vector<Segment>& segments_;
  std::vector<std::uint32_t> trianglesStart_, trianglesOf_;  // each piece's triangles
  std::map<std::size_t, Piece> pieces_;
};

// The distance from `q` to the triangle `a b c` (its nearest point by the
// regions of its corners and edges).
double TriangleDistance(const V3& q, const V3& a, const V3& b, const V3& c) {
  const V3 ab = b - a, ac = c - a, ap = q - a;
  const double d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0.0 && d2 <= 0.0) return ap.norm();
  const V3 bp = q - b;
  const double d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0.0 && d4 <= d3) return bp.norm();
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return (q - (a + ab * (d1 / (d1 - d3)))).norm();
  const V3 cp = q - c;
  const double d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0.0 && d5 <= d6) return cp.norm();
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return (q - (a + ac * (d2 / (d2 - d6)))).norm();
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0)
    return (q - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))))).norm();
  const double sum = va + vb + vc;
  if (!(sum > 0.0)) return std::min({ap.norm(), bp.norm(), cp.norm()});
  return (q - (a + ab * (vb / sum) + ac * (vc / sum))).norm();
}

// A small separate piece resting against a closed piece held whole by a
// bone (a hood's flaps hanging at its sides, a crest on a helmet) moves
// with it: one of at most a quarter of the held piece's vertices, within
// its bounds grown by a quarter of its size, that comes within 2 % of its
// size of it, and over half of whose vertices (of up to 64 evenly taken)
// lie nearer the surface on the holding bone than the surface on any
// other within a tenth of its size of them (a plate on the shoulder beside
// a helmet lies on the arm). `held` lists the pieces held whole and their
// bones; `nearestLabel` is changed here.
void HoldPiecesAgainstHeldPieces(const WeldedSurface& surface, const std::vector<std::pair<std::size_t, int>>& held,
                                 std::vector<int>& nearestLabel) {
  if (held.empty()) return;
  const std::size_t pieces = surface.pieceStart.size() - 1;
  std::vector<std::uint32_t> pieceOf(surface.positions.size(), 0);
  for (std::size_t p = 0; p < pieces; ++p)
    for (std::uint32_t i = surface.pieceStart[p]; i < surface.pieceStart[p + 1]; ++i)
      pieceOf[surface.pieceList[i]] = static_cast<std::uint32_t>(p);
  std::vector<char> whole(pieces, 0);
  for (const auto& [k, label] : held) whole[k] = 1;
  auto bounds = [&](std::size_t k, V3& lo, V3& hi) {
    lo = hi = surface.positions[surface.pieceList[surface.pieceStart[k]]];
    for (std::uint32_t i = surface.pieceStart[k]; i < surface.pieceStart[k + 1]; ++i) {
      lo = lo.cwiseMin(surface.positions[surface.pieceList[i]]);
      hi = hi.cwiseMax(surface.positions[surface.pieceList[i]]);
    }
  };
  struct Near {
    std::array<std::uint32_t, 3> t;
    V3 lo, hi;
  };
  auto near = [&](const std::array<std::uint32_t, 3>& t) {
    Near n{t, surface.positions[t[0]], surface.positions[t[0]]};
    for (int c = 1; c < 3; ++c) {
      n.lo = n.lo.cwiseMin(surface.positions[t[c]]);
      n.hi = n.hi.cwiseMax(surface.positions[t[c]]);
    }
    return n;
  };
  auto apart = [](const Near& n, const V3& lo, const V3& hi, double by) {
    return (n.hi.array() < lo.array() - by).any() || (n.lo.array() > hi.array() + by).any();
  };
  auto distance = [&](const V3& q, const std::array<std::uint32_t, 3>& t) {
    return TriangleDistance(q, surface.positions[t[0]], surface.positions[t[1]], surface.positions[t[2]]);
  };
  // No nearer than `q` lies to the triangle's bounds.
  auto boxDistance = [](const V3& q, const Near& n) {
    return (q.cwiseMax(n.lo).cwiseMin(n.hi) - q).norm();
  };
  for (const auto& [k, label] : held) {
    const std::size_t size = surface.pieceStart[k + 1] - surface.pieceStart[k];
    V3 lo, hi;
    bounds(k, lo, hi);
    const double extent = (hi - lo).maxCoeff(), grow = 0.25 * extent, touch = 0.02 * extent,
                 margin = 0.1 * extent;
    // The held piece's triangles and the others' within the growth of its
    // bounds and the margin (the surface a piece resting against it lies
    // among), on a grid of cells.
    constexpr int kCells = 32;
    std::vector<Near> tris;
    for (const auto& t : surface.triangles)
      if (const Near n = near(t); !apart(n, lo, hi, grow + margin)) tris.push_back(n);
    const V3 gridLo = lo.array() - (grow + margin);
    const double cell = std::max(extent + 2.0 * (grow + margin), 1e-300) / kCells;
    auto cellOf = [&](const V3& q, int axis) {
      return std::clamp(static_cast<int>(std::floor((q[axis] - gridLo[axis]) / cell)), 0, kCells - 1);
    };
    std::vector<std::vector<std::uint32_t>> cells(kCells * kCells * kCells);
    for (std::uint32_t t = 0; t < tris.size(); ++t)
      for (int x = cellOf(tris[t].lo, 0); x <= cellOf(tris[t].hi, 0); ++x)
        for (int y = cellOf(tris[t].lo, 1); y <= cellOf(tris[t].hi, 1); ++y)
          for (int z = cellOf(tris[t].lo, 2); z <= cellOf(tris[t].hi, 2); ++z)
            cells[(x * kCells + y) * kCells + z].push_back(t);
    std::vector<std::uint32_t> seen(tris.size(), 0);
    std::uint32_t stamp = 0;
    for (std::size_t p = 0; p < pieces; ++p) {
      const std::uint32_t* first = surface.pieceList.data() + surface.pieceStart[p];
      const std::uint32_t* last = surface.pieceList.data() + surface.pieceStart[p + 1];
      const std::size_t count = static_cast<std::size_t>(last - first);
      if (whole[p] || 4 * count > size) continue;
      V3 plo, phi;
      bounds(p, plo, phi);
      if ((plo.array() < (lo.array() - grow)).any() || (phi.array() > (hi.array() + grow)).any()) continue;
      // The triangles of other pieces within the margin of its bounds.
      std::vector<std::uint32_t> around;
      ++stamp;
      const V3 qlo = plo.array() - margin, qhi = phi.array() + margin;
      for (int x = cellOf(qlo, 0); x <= cellOf(qhi, 0); ++x)
        for (int y = cellOf(qlo, 1); y <= cellOf(qhi, 1); ++y)
          for (int z = cellOf(qlo, 2); z <= cellOf(qhi, 2); ++z)
            for (std::uint32_t t : cells[(x * kCells + y) * kCells + z])
              if (seen[t] != stamp && pieceOf[tris[t].t[0]] != p) seen[t] = stamp, around.push_back(t);
      // The piece must touch the held piece.
      bool touches = false;
      for (std::uint32_t t : around) {
        if (pieceOf[tris[t].t[0]] != k || apart(tris[t], plo, phi, touch)) continue;
        for (const std::uint32_t* v = first; v != last && !touches; ++v)
          touches = boxDistance(surface.positions[*v], tris[t]) <= touch &&
                    distance(surface.positions[*v], tris[t].t) <= touch;
        if (touches) break;
      }
      if (!touches) continue;
      // The distance of each of up to 64 of its vertices, evenly taken, to
      // the surface on the holding bone and to that on any other.
      std::vector<V3> sample;
      const std::size_t step = (count + 63) / 64;
      for (std::size_t i = 0; i < count; i += step) sample.push_back(surface.positions[first[i]]);
      std::vector<double> onBone(sample.size(), std::numeric_limits<double>::infinity()), offBone(onBone);
      for (std::uint32_t t : around) {
        const bool on = pieceOf[tris[t].t[0]] == k || nearestLabel[tris[t].t[0]] == label;
        std::vector<double>& to = on ? onBone : offBone;
        for (std::size_t i = 0; i < sample.size(); ++i)
          if (boxDistance(sample[i], tris[t]) < to[i]) to[i] = std::min(to[i], distance(sample[i], tris[t].t));
      }
      std::size_t nearer = 0;
      for (std::size_t i = 0; i < sample.size(); ++i) nearer += onBone[i] < offBone[i];
      if (2 * nearer <= sample.size()) continue;
      for (const std::uint32_t* v = first; v != last; ++v) nearestLabel[*v] = label;
    }
  }
}

// A separate piece of the surface lying within one bone's part moves with
// that bone whole: the segments of a jointed mannequin or a robot, plates,
// pouches. Their ends near a joint lie nearer the next bone through the
// solid, where the pieces touch, and would bend with it. A piece is held
// when the label nearest three quarters of its vertices is not a root, and
// the piece reaches no further than 15 % of its length along the label's
// bone behind the plane through the label's joint square to that bone (and
// the bone before, when that is no longer than a fifth of the piece), nor
// past the plane through any joint where the label's part ends (a child
// of another label) square to the bone leading there: a ball joint's
// overlap and a helmet over a short neck are allowed, a sleeve over an
// elbow still bends. The bone runs to the joint's farthest child, or on
// from its parent for a childless joint.
// A closed piece that holds a bone inside it (its joint and the far ends of
// its segments) is held by that bone when the labels of the bone and of
// those after it are nearest half of its vertices, those after it all lie
// near its joint, and no joint of another chain runs on inside (one may
// start inside): a helmet or a hood round a head whose rim rests on the
// shoulders, nearer the clavicles there than the head's bone. Hands and
// fingers are left to the rule above (a glove). Small pieces resting
// against such a piece go with it (HoldPiecesAgainstHeldPieces).
// `nearestLabel` is changed here.
void HoldPiecesTogether(const Skeleton& skeleton, const std::vector<int>& labelOf, const std::vector<int>& handOf,
                        double eps, const WeldedSurface& surface, const std::vector<Segment>& segments,
                        std::vector<int>& nearestLabel) {
  const std::size_t n = skeleton.joints.size();
  auto pos = [&](std::size_t i) { return JointAt(skeleton, i); };
  // Per joint, its bone's direction (zero where it has none); per label, the
  // planes where its part ends.
  std::vector<V3> bone(n, V3::Zero());
  std::vector<std::vector<std::pair<V3, V3>>> ends(n);
  std::vector<double> farthest(n, eps);
  for (std::size_t c = 0; c < n; ++c) {
    const int p = skeleton.joints[c].parent;
    if (p < 0) continue;
    const std::size_t pp = static_cast<std::size_t>(p);
    const V3 d = pos(c) - pos(pp);
    if (d.norm() <= eps) continue;
    if (d.norm() > farthest[pp]) farthest[pp] = d.norm(), bone[pp] = d.normalized();
    if (const int l = labelOf[pp]; l != labelOf[c]) ends[static_cast<std::size_t>(l)].push_back({pos(c), d.normalized()});
  }
  for (std::size_t c = 0; c < n; ++c) {
    const int p = skeleton.joints[c].parent;
    if (p < 0 || !bone[c].isZero()) continue;
    const V3 d = pos(c) - pos(static_cast<std::size_t>(p));
    if (d.norm() > eps) bone[c] = d.normalized();
  }
  PieceEnclosure enclosure(skeleton, labelOf, handOf, surface, segments);
  std::vector<std::pair<std::size_t, int>> heldWhole;  // closed pieces held by a bone inside them
  std::vector<std::uint32_t> count(n, 0);
  for (std::size_t k = 0; k + 1 < surface.pieceStart.size(); ++k) {
    const std::uint32_t* first = surface.pieceList.data() + surface.pieceStart[k];
    const std::uint32_t* last = surface.pieceList.data() + surface.pieceStart[k + 1];
    const std::size_t size = static_cast<std::size_t>(last - first);
    if (size < 2) continue;
    std::fill(count.begin(), count.end(), 0u);
    for (const std::uint32_t* v = first; v != last; ++v)
      if (const int l = nearestLabel[*v]; l >= 0) ++count[static_cast<std::size_t>(l)];
    const std::size_t top = static_cast<std::size_t>(std::max_element(count.begin(), count.end()) - count.begin());
    auto hold = [&](std::size_t label) {
      for (const std::uint32_t* v = first; v != last; ++v) nearestLabel[*v] = static_cast<int>(label);
    };
    // The first bone from the commonest label up that holds the piece, its
    // own label and those of the bones after it nearest half of the piece
    // (a head with its face's bones).
    auto enclosed = [&] {
      for (int a = static_cast<int>(top); a >= 0; a = skeleton.joints[static_cast<std::size_t>(a)].parent) {
        std::size_t votes = 0;
        for (std::size_t j = 0; j < n; ++j) {
          if (count[j] == 0) continue;
          int b = static_cast<int>(j);
          while (b >= 0 && b != a) b = skeleton.joints[static_cast<std::size_t>(b)].parent;
          if (b == a) votes += count[j];
        }
        if (2 * votes < size || labelOf[static_cast<std::size_t>(a)] != a) continue;
        if (enclosure.Holds(k, static_cast<std::size_t>(a))) {
          hold(static_cast<std::size_t>(a));
          heldWhole.push_back({k, a});
          return;
        }
      }
    };
    if (4 * static_cast<std::size_t>(count[top]) < 3 * size) {
      enclosed();
      continue;
    }
    if (skeleton.joints[top].parent < 0 || bone[top].isZero()) {
      enclosed();
      continue;
    }
    const V3 at = pos(top), dir = bone[top];
    double behind = 0.0, ahead = 0.0;
    for (const std::uint32_t* v = first; v != last; ++v) {
      const double t = (surface.positions[*v] - at).dot(dir);
      behind = std::min(behind, t);
      ahead = std::max(ahead, t);
    }
    const double length = ahead - behind, slack = 0.15 * length;
    // A bone before the label's as short as a fifth of the piece (a neck
    // under a helmet) may lie under it whole.
    const double before = (pos(top) - pos(static_cast<std::size_t>(skeleton.joints[top].parent))).norm();
    bool held = -behind <= slack + (before <= 0.2 * length ? before : 0.0);
    for (const auto& [end, normal] : ends[top])
      for (const std::uint32_t* v = first; v != last && held; ++v) held = (surface.positions[*v] - end).dot(normal) <= slack;
    if (held) hold(top);
    else enclosed();
  }
  HoldPiecesAgainstHeldPieces(surface, heldWhole, nearestLabel);
}

// A separate plate lying against one side of a limb along its bone (a shield
// strapped to a forearm, a plate on a shin) moves whole with that bone:
// reaching past the joints at both ends it is no piece within one bone's
// part, and its ends and edges, nearer the hand, the thumb, the upper arm or
// the hip it rests against, bent and tore with them. The bone is the one
// whose segment lies nearest the piece's middle (a twist bone's segment
// stands for the bone it lies on), running from its joint to its farthest
// child; it is a limb's (its other children childless, the limb running on
// past its farthest child). It holds the piece when the piece's middle lies
// over the middle half of the bone and no further from its line than the limb
// is thick (against the limb, not beside it on the trunk, as a strap over the
// chest is) and at least twice as far from every bone beyond the limb's own
// (those hanging from the bone, and the bones above it up to the joint the
// limb branches from, that one included, with the twist bones on them): a
// plate on the skin of a limb, on any side but the one facing a neighbour of
// like girth, lies at least twice as far from that neighbour's line as from
// its own, while the middle of a mesh hung round several bones (a cape down
// the back, a skirt round both legs, a belt) lies about as far from the next
// one; the piece reaches from one and a half times the bone's length behind
// its joint to as far past its end (a big shield on a short forearm), no
// further from the line than two and a half times the bone's length; and the
// bone's line passes behind the plate, both its ends on one side of the
// plate's middle across its face (its thinnest way), each further from it
// than any vertex (a sleeve or a boot round the limb has the line through
// it). Roots, hands and fingers are left alone, and so are pieces on one
// label already. `nearestLabel` is changed here.
void HoldPlatesOnLimbs(const Skeleton& skeleton, const std::vector<int>& labelOf, const std::vector<int>& handOf,
                       double eps, const weights::VoxelField& field, double extent, const WeldedSurface& surface,
                       const std::vector<Segment>& segments, std::vector<int>& nearestLabel) {
  const std::vector<std::vector<int>> children = ChildrenOf(skeleton);
  auto pos = [&](std::size_t i) { return JointAt(skeleton, i); };
  auto farthestChild = [&](std::size_t i) { return FarthestChild(skeleton, children, i, eps); };
  std::vector<char> ownBone(skeleton.joints.size());
  for (std::size_t k = 0; k + 1 < surface.pieceStart.size(); ++k) {
    const std::uint32_t* first = surface.pieceList.data() + surface.pieceStart[k];
    const std::uint32_t* last = surface.pieceList.data() + surface.pieceStart[k + 1];
    if (last - first < 2) continue;
    bool mixed = false;
    V3 middle = V3::Zero();
    for (const std::uint32_t* v = first; v != last; ++v) {
      mixed = mixed || nearestLabel[*v] != nearestLabel[*first];
      middle += surface.positions[*v];
    }
    if (!mixed) continue;
    middle /= static_cast<double>(last - first);
    double nearest = std::numeric_limits<double>::infinity();
    int joint = -1;
    for (const Segment& s : segments)
      if (const double d = weights::SegmentDistance(middle, s); d < nearest) nearest = d, joint = s.label;
    if (joint < 0) continue;
    // The bone the segment belongs to: a childless joint's segment on its
    // parent's bone stands for that bone.
    std::size_t owner = static_cast<std::size_t>(joint);
    if (children[owner].empty() && skeleton.joints[owner].parent >= 0) {
      const std::size_t p = static_cast<std::size_t>(skeleton.joints[owner].parent);
      if (const int end = farthestChild(p); end >= 0) {
        const V3 a = pos(p), d = pos(static_cast<std::size_t>(end)) - a;
        const double t = (pos(owner) - a).dot(d) / d.squaredNorm();
        if (t > 0.0 && t < 1.0 && (pos(owner) - (a + t * d)).norm() <= 0.05 * d.norm()) owner = p;
      }
    }
    const int end = farthestChild(owner);
    const int label = labelOf[owner];
    if (end < 0 || skeleton.joints[owner].parent < 0 || !skeleton.joints[owner].deform || handOf[owner] >= 0 ||
        label != static_cast<int>(owner))
      continue;
    // A limb's bone: the limb runs on through its farthest child alone,
    // its other children childless (twist and share bones).
    bool limb = true;
    for (int c : children[owner]) limb = limb && (c == end || children[static_cast<std::size_t>(c)].empty());
    if (!limb || children[static_cast<std::size_t>(end)].empty()) continue;
    const V3 a = pos(owner), d = pos(static_cast<std::size_t>(end)) - a;
    const double length = d.norm();
    const V3 u = d / length;
    auto across = [&](const V3& q) {
      const V3 r = q - a;
      return V3(r - r.dot(u) * u);
    };
    const double mid = (middle - a).dot(u) / length;
    const double off = across(middle).norm();
    if (mid < 0.25 || mid > 0.75 || off > field.Thickness({a, a + d, -1}, extent)) continue;
    // The limb's own bones: all that hang from the bone, and the chain above
    // it up to the joint where it branches off, with the childless joints on
    // that chain below the branching.
    std::fill(ownBone.begin(), ownBone.end(), 0);
    for (std::size_t j = 0; j < ownBone.size(); ++j)
      for (int x = static_cast<int>(j); x >= 0 && !ownBone[j]; x = skeleton.joints[static_cast<std::size_t>(x)].parent)
        ownBone[j] = x == static_cast<int>(owner);
    for (int x = skeleton.joints[owner].parent; x >= 0; x = skeleton.joints[static_cast<std::size_t>(x)].parent) {
      const std::vector<int>& below = children[static_cast<std::size_t>(x)];
      ownBone[static_cast<std::size_t>(x)] = 1;
      if (std::count_if(below.begin(), below.end(),
                        [&](int c) { return !children[static_cast<std::size_t>(c)].empty(); }) > 1)
        break;
      for (int c : below)
        if (children[static_cast<std::size_t>(c)].empty()) ownBone[static_cast<std::size_t>(c)] = 1;
    }
    bool alone = true;
    for (const Segment& s : segments)
      alone = alone && (ownBone[static_cast<std::size_t>(s.label)] || weights::SegmentDistance(middle, s) >= 2.0 * off);
    if (!alone) continue;
    // The plate's face: its thinnest way across.
    Eigen::Matrix3d spread = Eigen::Matrix3d::Zero();
    for (const std::uint32_t* v = first; v != last; ++v) {
      const V3 r = surface.positions[*v] - middle;
      spread += r * r.transpose();
    }
    const V3 face = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(spread).eigenvectors().col(0);
    double thick = 0.0;
    bool held = true;
    for (const std::uint32_t* v = first; v != last && held; ++v) {
      const V3& q = surface.positions[*v];
      const double t = (q - a).dot(u) / length;
      thick = std::max(thick, std::fabs((q - middle).dot(face)));
      held = t >= -1.5 && t <= 2.5 && across(q).norm() <= 2.5 * length;
    }
    // The bone's line passes behind the plate, not through it.
    const double from = (a - middle).dot(face), to = (a + d - middle).dot(face);
    if (!held || from * to <= 0.0 || std::min(std::fabs(from), std::fabs(to)) <= thick) continue;
    for (const std::uint32_t* v = first; v != last; ++v) nearestLabel[*v] = label;
  }
}

// A separate piece worn round the top of a bone where its branches leave
// it (a collar, a neck ring, a gorget, a mantle on the shoulders round the
// neck's root) moves whole with that bone: nearer the clavicles at its
// sides and the neck within, it tears between them when an arm or the head
// moves. Such a piece has labels that all hang from one bone (the nearest
// joint above all of them, a label of its own, neither a root nor a hand's)
// with two of its branches or more taking part of the piece and none half
// of it (a hood over the head is the head's); the piece lies round the
// bone's line (its vertices fall in all four quarters about it) and wholly
// in the far half of the bone, from the middle of its segment to its
// farthest child on (a chest's own segment or a vest down the trunk reaches
// lower); and along no branch that leaves the bone's line by more than 45
// degrees does it reach past the branch's second joint (a sleeve to the
// elbow bends with the arm). `nearestLabel` is changed here.
void HoldPiecesRoundBranchings(const Skeleton& skeleton, const std::vector<int>& labelOf,
                               const std::vector<int>& handOf, double eps, const WeldedSurface& surface,
                               std::vector<int>& nearestLabel) {
  const std::size_t n = skeleton.joints.size();
  auto pos = [&](std::size_t i) { return JointAt(skeleton, i); };
  auto parentOf = [&](std::size_t j) { return skeleton.joints[j].parent; };
  // Each joint's farthest child (-1 for none).
  std::vector<int> farthest(n, -1);
  for (std::size_t c = 0; c < n; ++c) {
    const int p = parentOf(c);
    if (p < 0) continue;
    const std::size_t pp = static_cast<std::size_t>(p);
    if ((pos(c) - pos(pp)).norm() <= eps) continue;
    if (farthest[pp] < 0 || (pos(c) - pos(pp)).norm() > (pos(static_cast<std::size_t>(farthest[pp])) - pos(pp)).norm())
      farthest[pp] = static_cast<int>(c);
  }
  std::vector<std::uint32_t> count(n, 0), branch(n, 0);
  std::vector<int> lineage;
  for (std::size_t k = 0; k + 1 < surface.pieceStart.size(); ++k) {
    const std::uint32_t* first = surface.pieceList.data() + surface.pieceStart[k];
    const std::uint32_t* last = surface.pieceList.data() + surface.pieceStart[k + 1];
    std::fill(count.begin(), count.end(), 0u);
    std::size_t labelled = 0, kinds = 0;
    for (const std::uint32_t* v = first; v != last; ++v)
      if (const int l = nearestLabel[*v]; l >= 0) {
        kinds += count[static_cast<std::size_t>(l)]++ == 0;
        ++labelled;
      }
    if (kinds < 2) continue;
    // The nearest joint above every label: walk up from the first label and
    // keep the lowest joint of that lineage every other label hangs from.
    lineage.clear();
    int at = -1;
    for (std::size_t j = 0; j < n && at < 0; ++j)
      if (count[j]) at = static_cast<int>(j);
    for (int a = at; a >= 0; a = parentOf(static_cast<std::size_t>(a))) lineage.push_back(a);
    std::size_t lowest = 0;  // index into lineage
    for (std::size_t j = 0; j < n; ++j) {
      if (!count[j]) continue;
      for (int b = static_cast<int>(j); b >= 0; b = parentOf(static_cast<std::size_t>(b))) {
        const auto it = std::find(lineage.begin(), lineage.end(), b);
        if (it != lineage.end()) {
          lowest = std::max(lowest, static_cast<std::size_t>(it - lineage.begin()));
          break;
        }
      }
    }
    if (lowest >= lineage.size()) continue;
    const std::size_t top = static_cast<std::size_t>(lineage[lowest]);
    if (labelOf[top] != static_cast<int>(top) || parentOf(top) < 0 || handOf[top] >= 0 || farthest[top] < 0) continue;
    // Votes per branch of `top` (the child of it each label hangs from).
    std::fill(branch.begin(), branch.end(), 0u);
    for (std::size_t j = 0; j < n; ++j) {
      if (!count[j] || j == top) continue;
      std::size_t b = j;
      while (parentOf(b) >= 0 && static_cast<std::size_t>(parentOf(b)) != top) b = static_cast<std::size_t>(parentOf(b));
      branch[b] += count[j];
    }
    std::size_t branches = 0;
    bool even = true;
    for (std::size_t b = 0; b < n; ++b)
      if (branch[b]) {
        ++branches;
        even = even && 2 * static_cast<std::size_t>(branch[b]) < labelled;
      }
    if (branches < 2 || !even) continue;
    const V3 base = pos(top), tip = pos(static_cast<std::size_t>(farthest[top]));
    const double length = (tip - base).norm();
    const V3 dir = (tip - base) / length;
    V3 e1 = dir.cross(V3::UnitX());
    if (e1.norm() < 0.5) e1 = dir.cross(V3::UnitY());
    e1.normalize();
    const V3 e2 = dir.cross(e1);
    bool held = true;
    int quarters = 0;
    for (const std::uint32_t* v = first; v != last && held; ++v) {
      const V3 d = surface.positions[*v] - base;
      const double t = d.dot(dir);
      held = t >= 0.5 * length;
      const double x = d.dot(e1), y = d.dot(e2);
      if (x * x + y * y > eps * eps) quarters |= 1 << ((x >= 0 ? 1 : 0) + (y >= 0 ? 2 : 0));
    }
    if (!held || quarters != 15) continue;
    // Branches turning off the bone's line: not past their second joint.
    for (std::size_t b = 0; b < n && held; ++b) {
      if (!branch[b] || farthest[b] < 0) continue;
      const std::size_t g1 = static_cast<std::size_t>(farthest[b]);
      if ((pos(g1) - pos(b)).normalized().dot(dir) >= std::sqrt(0.5) || farthest[g1] < 0) continue;
      const std::size_t g2 = static_cast<std::size_t>(farthest[g1]);
      const V3 along = (pos(g2) - pos(g1)).normalized();
      for (const std::uint32_t* v = first; v != last && held; ++v) held = (surface.positions[*v] - pos(g2)).dot(along) <= 0.0;
    }
    if (!held) continue;
    for (const std::uint32_t* v = first; v != last; ++v) nearestLabel[*v] = static_cast<int>(top);
  }
}

struct Influence {
  int joint;
  float weight;
};

// Largest weight first, then the lower joint.
bool Before(const Influence& a, const Influence& b) {
  if (a.weight != b.weight) return a.weight > b.weight;
  return a.joint < b.joint;
}

// The five first of `count` influences of distinct joints in the order
// above, into `top`; answers how many there are (at most five).
std::size_t TopFive(const Influence* in, std::size_t count, Influence* top) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Influence x = in[i];
    if (n == 5 && !Before(x, top[4])) continue;
    std::size_t j = n < 5 ? n++ : 4;
    for (; j > 0 && Before(x, top[j - 1]); --j) top[j] = top[j - 1];
    top[j] = x;
  }
  return n;
}

// Keeps the four largest influences and makes them sum to 1. The fifth
// largest weight (or `minWeight`, when larger) is taken off each of the four
// before the normalisation, so that weights stay continuous over the surface
// where the fifth and fourth bones change places or a weight falls below the
// threshold: a hard cut there would tear short edges when posed. `top` holds
// the first `n` influences (all of them when fewer than five) in order.
VertexInfluences Cut(const Influence* top, std::size_t n, float minWeight, int fallbackJoint) {
  VertexInfluences out;
  if (n == 0 || !(top[0].weight > 0.0f)) {
    out.joint[0] = static_cast<std::uint16_t>(fallbackJoint);
    out.weight[0] = 1.0f;
    return out;
  }
  const float floor = std::max(n > 4 ? top[4].weight : 0.0f, minWeight);
  float sum = 0.0f;
  int kept = 0;
  for (std::size_t i = 0; i < n && i < 4; ++i) {
    const float w = top[i].weight - floor;
    if (!(w > 0.0f)) break;
    out.joint[kept] = static_cast<std::uint16_t>(top[i].joint);
    out.weight[kept] = w;
    sum += w;
    ++kept;
  }
  if (kept == 0) {
    out.joint[0] = static_cast<std::uint16_t>(top[0].joint);
    out.weight[0] = 1.0f;
    return out;
  }
  for (int k = 0; k < kept; ++k) out.weight[k] /= sum;
  return out;
}

// Cut of influences of distinct joints.
VertexInfluences FinishDistinct(const std::vector<Influence>& list, float minWeight, int fallbackJoint) {
  Influence top[5];
  return Cut(top, TopFive(list.data(), list.size(), top), minWeight, fallbackJoint);
}

// An influence as a key that sorts by joint, then by weight, largest first
// (weights are never negative, so their bits order as they do).
std::uint64_t KeyOf(int joint, float weight) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(joint)) << 32 |
         (0xFFFFFFFFu - std::bit_cast<std::uint32_t>(weight));
}

// Cut of influences given as keys that may repeat a joint (neighbours share
// bones, a finger split may list a joint twice): the weights of a joint are
// added from the largest down, then the joints are cut. Sorts `keys`.
VertexInfluences FinishKeys(std::vector<std::uint64_t>& keys, float minWeight, int fallbackJoint) {
  if (keys.size() > 48) {
    std::sort(keys.begin(), keys.end());
  } else {
    for (std::size_t i = 1; i < keys.size(); ++i) {
      const std::uint64_t x = keys[i];
      std::size_t j = i;
      for (; j > 0 && x < keys[j - 1]; --j) keys[j] = keys[j - 1];
      keys[j] = x;
    }
  }
  Influence top[5];
  std::size_t n = 0;
  auto weightOf = [](std::uint64_t key) { return std::bit_cast<float>(0xFFFFFFFFu - static_cast<std::uint32_t>(key)); };
  for (std::size_t i = 0; i < keys.size();) {
    const std::uint32_t joint = static_cast<std::uint32_t>(keys[i] >> 32);
    float w = weightOf(keys[i]);
    for (++i; i < keys.size() && static_cast<std::uint32_t>(keys[i] >> 32) == joint; ++i) w += weightOf(keys[i]);
    const Influence x{static_cast<int>(joint), w};
    if (n == 5 && !Before(x, top[4])) continue;
    std::size_t j = n < 5 ? n++ : 4;
    for (; j > 0 && Before(x, top[j - 1]); --j) top[j] = top[j - 1];
    top[j] = x;
  }
  return Cut(top, n, minWeight, fallbackJoint);
}

VertexInfluences Finish(const std::vector<Influence>& list, float minWeight, int fallbackJoint) {
  thread_local std::vector<std::uint64_t> keys;
  keys.clear();
  for (const Influence& x : list) keys.push_back(KeyOf(x.joint, x.weight));
  return FinishKeys(keys, minWeight, fallbackJoint);
}

// Influences summed per joint in the order they come (a vertex's own, then
// its neighbours' in the order of the neighbour list), then cut: a table by
// joint holds the sums, so that a vertex costs what its own influences do.
class JointSums {
 public:
  explicit JointSums(std::size_t jointCount) : sum_(jointCount, 0.0f) {}

  void Add(int joint, float weight) {
    if (!(weight > 0.0f)) return;
    float& s = sum_[static_cast<std::size_t>(joint)];
    if (s == 0.0f) touched_.push_back(joint);
    s += weight;
  }

  // The cut of the sums (see Cut); starts over for the next vertex.
  VertexInfluences Finish(float minWeight, int fallbackJoint) {
    Influence top[5];
    std::size_t n = 0;
    for (const int joint : touched_) {
      float& s = sum_[static_cast<std::size_t>(joint)];
      const Influence x{joint, s};
      s = 0.0f;
      if (n == 5 && !Before(x, top[4])) continue;
      std::size_t j = n < 5 ? n++ : 4;
      for (; j > 0 && Before(x, top[j - 1]); --j) top[j] = top[j - 1];
      top[j] = x;
    }
    touched_.clear();
    return Cut(top, n, minWeight, fallbackJoint);
  }

 private:
  std::vector<float> sum_;  // per joint, 0 where nothing was added
  std::vector<int> touched_;
};

// Each welded vertex's neighbours over the surface's edges, sorted, in one
// array (the list of vertex v is list[start[v]] .. list[start[v + 1]]).
// `share` is each neighbour's part in the vertex's average: inversely as the
// edge's length, so that the ends of a short edge come out nearly alike
// however long the other edges around them are (a mesh of uneven edges,
// smoothed evenly, keeps steps across its short edges that posing stretches
// many times).
struct Neighbours {
  std::vector<std::uint32_t> start, list;
  std::vector<float> share;  // per entry of list; the shares of a vertex sum to 1
  double meanEdge = 0.0;  // mean length of the listed edges (0 without edges)

  std::size_t Count(std::size_t v) const { return start[v + 1] - start[v]; }
  const std::uint32_t* begin(std::size_t v) const { return list.data() + start[v]; }
  const std::uint32_t* end(std::size_t v) const { return list.data() + start[v + 1]; }
};

Neighbours BuildNeighbours(const WeldedSurface& surface) {
  const std::size_t n = surface.positions.size();
  std::vector<std::uint32_t> count(n + 1, 0);
  for (const auto& t : surface.triangles)
    for (std::uint32_t v : t) count[v + 1] += 2;
  for (std::size_t v = 0; v < n; ++v) count[v + 1] += count[v];
  std::vector<std::uint32_t> all(count[n]);
  {
    std::vector<std::uint32_t> cursor(count.begin(), count.end() - 1);
    for (const auto& t : surface.triangles)
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t a = t[k], b = t[(k + 1) % 3];
        all[cursor[a]++] = b;
        all[cursor[b]++] = a;
      }
  }
  std::vector<std::uint32_t> kept(n + 1, 0);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t v = r.begin(); v != r.end(); ++v) {
      auto* first = all.data() + count[v];
      auto* last = all.data() + count[v + 1];
      std::sort(first, last);
      kept[v + 1] = static_cast<std::uint32_t>(std::unique(first, last) - first);
    }
  });
  Neighbours nb;
  nb.start.assign(n + 1, 0);
  for (std::size_t v = 0; v < n; ++v) nb.start[v + 1] = nb.start[v] + kept[v + 1];
  nb.list.resize(nb.start[n]);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t v = r.begin(); v != r.end(); ++v)
      std::copy_n(all.data() + count[v], kept[v + 1], nb.list.data() + nb.start[v]);
  });
  // Lengths below a millionth of the model's size count as that much (welded
  // vertices are never as close, but a vertex may lie next to a sliver).
  const double shortest = 1e-6 * (surface.hi - surface.lo).norm();
  nb.share.resize(nb.list.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t v = r.begin(); v != r.end(); ++v) {
      double sum = 0.0;
      for (std::size_t e = nb.start[v]; e < nb.start[v + 1]; ++e) {
        const double inverse = 1.0 / std::max(shortest, (surface.positions[nb.list[e]] - surface.positions[v]).norm());
        nb.share[e] = static_cast<float>(inverse);
        sum += inverse;
      }
      for (std::size_t e = nb.start[v]; e < nb.start[v + 1]; ++e)
        nb.share[e] = static_cast<float>(nb.share[e] / sum);
    }
  });
  double edgeSum = 0.0;
  for (std::size_t v = 0; v < n; ++v)
    for (const std::uint32_t* u = nb.begin(v); u != nb.end(v); ++u)
      edgeSum += (surface.positions[*u] - surface.positions[v]).norm();
  if (!nb.list.empty() && edgeSum > 0.0) nb.meanEdge = edgeSum / static_cast<double>(nb.list.size());
  return nb;
}

bool SamePoint(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool SameJoints(const Skeleton& a, const Skeleton& b) {
  return std::equal(a.joints.begin(), a.joints.end(), b.joints.begin(), b.joints.end(), [](const Joint& x, const Joint& y) {
    return x.name == y.name && x.parent == y.parent && x.deform == y.deform && SamePoint(x.position, y.position);
  });
}

bool SameGeometry(const Model& a, const Model& b) {
  return std::equal(a.meshes.begin(), a.meshes.end(), b.meshes.begin(), b.meshes.end(), [](const Mesh& x, const Mesh& y) {
    return x.triangles == y.triangles &&
           std::equal(x.positions.begin(), x.positions.end(), y.positions.begin(), y.positions.end(), SamePoint);
  });
}

}  // namespace

struct SkinWeightsCache::Data {
  // What the rest was built from (kept only in a caller's cache).
  Model model;
  Skeleton skeleton;
  int resolution = 0;
  float airPenalty = 0.0f;
  double heatScale = 0.0;

  WeldedSurface surface;
  double extent = 0.0, eps = 0.0;
  weights::VoxelField field;
  std::vector<Segment> segments;  // labelled by joint
  Neighbours neighbours;
  // The distance field for one table of reaches per joint: each welded
  // vertex's nearest joint and its distance.
  bool propagated = false;
  std::vector<float> reach;
  std::vector<int> nearest;
  std::vector<double> distance;
  weights::HeatSystem heat;
  bool factored = false;  // the heat system holds the heat of `distance`
  // Built by PrepareSkinWeights: the model's parts alone, no skeleton yet.
  bool prepared = false;
  // The box the solid was built over (it takes the joints in).
  bool solidBuilt = false;
  V3 solidLo = V3::Zero(), solidHi = V3::Zero();

  bool Matches(const Model& m, const Skeleton& s, int r, float a, double h) const {
    return !prepared && r == resolution && a == airPenalty && h == heatScale && SameJoints(s, skeleton) &&
           SameGeometry(m, model);
  }
  bool MatchesModel(const Model& m, int r, float a) const {
    return r == resolution && a == airPenalty && SameGeometry(m, model);
  }
  // The model's own parts, for a cache.
  void Start(const Model& m, std::size_t vertexCount, const weights::VoxelField::Params& vp) {
    model.meshes.resize(m.meshes.size());
    for (std::size_t i = 0; i < m.meshes.size(); ++i) {
      model.meshes[i].positions = m.meshes[i].positions;
      model.meshes[i].triangles = m.meshes[i].triangles;
    }
    resolution = vp.resolution;
    airPenalty = vp.airPenalty;
    surface = Weld(m, vertexCount);
  }
};

SkinWeightsCache::SkinWeightsCache() = default;
SkinWeightsCache::~SkinWeightsCache() = default;
SkinWeightsCache::SkinWeightsCache(SkinWeightsCache&&) noexcept = default;
SkinWeightsCache& SkinWeightsCache::operator=(SkinWeightsCache&&) noexcept = default;
void SkinWeightsCache::Clear() { data_.reset(); }

namespace {

weights::VoxelField::Params SolidParams(const WeightsOptions& options) {
  weights::VoxelField::Params vp;
  vp.resolution = std::clamp(options.voxelResolution, 16, 512);
  vp.airPenalty = std::max(1.0f, options.airPenalty);
  return vp;
}

}  // namespace

void PrepareSkinWeights(const Model& model, const WeightsOptions& options, SkinWeightsCache& cache) {
  std::size_t vertexCount = 0;
  if (ValidateModel(model, vertexCount) != Status::Ok) {
    cache.Clear();
    return;
  }
  const weights::VoxelField::Params vp = SolidParams(options);
  if (cache.data_ != nullptr && cache.data_->MatchesModel(model, vp.resolution, vp.airPenalty)) return;
  cache.Clear();
  auto d = std::make_unique<SkinWeightsCache::Data>();
  d->Start(model, vertexCount, vp);
  tbb::task_group side;
  side.run([&] { d->heat.PrepareSurface(d->surface.positions, d->surface.triangles); });
  side.run([&] { d->neighbours = BuildNeighbours(d->surface); });
  d->field.BuildSolid(d->surface.positions, d->surface.triangles, d->surface.lo, d->surface.hi, vp,
                      [](float) { return true; });
  d->solidBuilt = true;
  d->solidLo = d->surface.lo;
  d->solidHi = d->surface.hi;
  side.wait();
  d->prepared = true;
  cache.data_ = std::move(d);
}

Status ComputeSkinWeights(const Model& model, const Skeleton& skeleton, const WeightsOptions& options,
                          Progress* progress, SkinWeights& weights) {
  return ComputeSkinWeights(model, skeleton, options, progress, weights, nullptr);
}

Status ComputeSkinWeights(const Model& model, const Skeleton& skeleton, const WeightsOptions& options,
                          Progress* progress, SkinWeights& weights, SkinWeightsCache* cache) {
  if (Status s = ValidateSkeleton(skeleton); s != Status::Ok) return s;
  std::size_t vertexCount = 0;
  if (Status s = ValidateModel(model, vertexCount); s != Status::Ok) return s;
  const bool refineFingers = options.part == SkinPart::Fingers && !weights.meshes.empty();
  if (refineFingers && !WeightsMatch(model, skeleton, weights)) return Status::InvalidInput;

  Reporter reporter(progress);
  if (!reporter.Report(0.0f)) return Status::Cancelled;

  const std::size_t jointCount = skeleton.joints.size();
  const std::vector<int> handOf = HandOfJoint(skeleton, options);

  // Labels: the joint each bone's weight goes to.
  std::vector<int> labelOf(jointCount);
  for (std::size_t j = 0; j < jointCount; ++j) {
    labelOf[j] = static_cast<int>(j);
    if (options.part == SkinPart::Body && handOf[j] >= 0) labelOf[j] = handOf[j];
  }

  // The solid and the bone segments, from the cache when it holds them for
  // this input. The segments are labelled by joint; this pass's labels are
  // taken through labelOf, which leaves the distance field as it is.
  const weights::VoxelField::Params vp = SolidParams(options);
  const double heatScale = std::max(1e-3, static_cast<double>(options.heatScale));
  SkinWeightsCache local;
  SkinWeightsCache& shared = cache != nullptr ? *cache : local;
  if (shared.data_ == nullptr || !shared.data_->Matches(model, skeleton, vp.resolution, vp.airPenalty, heatScale)) {
    // What PrepareSkinWeights built for this model is kept; anything else
    // is built anew.
    std::unique_ptr<SkinWeightsCache::Data> d;
    if (shared.data_ != nullptr && shared.data_->prepared &&
        shared.data_->MatchesModel(model, vp.resolution, vp.airPenalty))
      d = std::move(shared.data_);
    shared.data_.reset();
    if (d == nullptr) {
      d = std::make_unique<SkinWeightsCache::Data>();
      if (cache != nullptr) {
        d->Start(model, vertexCount, vp);
      } else {
        d->resolution = vp.resolution;
        d->airPenalty = vp.airPenalty;
        d->surface = Weld(model, vertexCount);
      }
    }
    d->prepared = false;
    if (cache != nullptr) d->skeleton = skeleton;
    d->heatScale = heatScale;
    V3 lo = d->surface.lo, hi = d->surface.hi;
    for (const Joint& j : skeleton.joints) {
      lo = lo.cwiseMin(V3(j.position.x, j.position.y, j.position.z));
      hi = hi.cwiseMax(V3(j.position.x, j.position.y, j.position.z));
    }
    d->extent = (hi - lo).maxCoeff();
    d->eps = d->extent > 0.0 ? d->extent * 1e-5 : 1e-6;
    if (!reporter.Report(0.02f)) return Status::Cancelled;
    if (!d->solidBuilt || d->solidLo != lo || d->solidHi != hi) {
      d->solidBuilt = false;
      if (!d->field.BuildSolid(d->surface.positions, d->surface.triangles, lo, hi, vp,
                               [&](float f) { return reporter.Report(0.02f + 0.1f * f); }))
        return Status::Cancelled;
      d->solidBuilt = true;
      d->solidLo = lo;
      d->solidHi = hi;
    }
    std::vector<int> byJoint(jointCount);
    std::iota(byJoint.begin(), byJoint.end(), 0);
    d->segments = BoneSegments(skeleton, byJoint, d->eps, d->field);
    ScaleByThickness(d->field, d->extent, d->segments);
    shared.data_ = std::move(d);
  }
  SkinWeightsCache::Data& data = *shared.data_;
  const WeldedSurface& surface = data.surface;
  // What depends on the surface alone is built beside the distance field.
  tbb::task_group side;
  struct Join {
    tbb::task_group& group;
    ~Join() { group.wait(); }
  } join{side};
  if (!data.heat.SurfaceReady()) {
    side.run([&] { data.heat.PrepareSurface(surface.positions, surface.triangles); });
    side.run([&] { data.neighbours = BuildNeighbours(surface); });
  }
  const std::vector<Segment>& segments = data.segments;
  const Neighbours& neighbours = data.neighbours;
  const std::size_t vertices = surface.positions.size();

  // How far each label's region may grow: the largest range of its
  // segments; every joint of a label grows as far as the label.
  std::vector<double> range(jointCount, 0.0);
  std::vector<float> labelReach(jointCount, 0.0f);
  for (const Segment& sgm : segments) {
    const std::size_t l = static_cast<std::size_t>(labelOf[static_cast<std::size_t>(sgm.label)]);
    range[l] = std::max(range[l], sgm.range);
    labelReach[l] = std::max(labelReach[l], static_cast<float>(sgm.range));
  }
  std::vector<float> reach(jointCount);
  for (std::size_t j = 0; j < jointCount; ++j) reach[j] = labelReach[static_cast<std::size_t>(labelOf[j])];

  // Nearest joint and its distance for every welded vertex.
  if (!data.propagated || data.reach != reach) {
    data.propagated = false;
    data.factored = false;
    if (!data.field.Propagate(segments, reach, [&](float f) { return reporter.Report(0.12f + 0.18f * f); }))
      return Status::Cancelled;
    data.nearest.resize(vertices);
    data.distance.resize(vertices);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, vertices), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t v = r.begin(); v != r.end(); ++v)
        data.field.Nearest(surface.positions[v], segments, data.nearest[v], data.distance[v]);
    });
    data.reach = reach;
    data.propagated = true;
  }
  std::vector<int> nearest(vertices);
  for (std::size_t v = 0; v < vertices; ++v) {
    const int j = data.nearest[v];
    nearest[v] = j >= 0 ? labelOf[static_cast<std::size_t>(j)] : j;
  }
  V3 front;
  HoldBackTurningBones(skeleton, labelOf, data.eps, data.field, data.extent, surface.positions, data.nearest, nearest,
                       front);
  HoldPiecesTogether(skeleton, labelOf, handOf, data.eps, surface, segments, nearest);
  HoldPlatesOnLimbs(skeleton, labelOf, handOf, data.eps, data.field, data.extent, surface, segments, nearest);
  HoldChinOffChest(skeleton, labelOf, handOf, data.eps, data.field, data.extent, front, surface.positions, nearest);
  HoldPiecesRoundBranchings(skeleton, labelOf, handOf, data.eps, surface, nearest);
  if (!reporter.Report(0.32f)) return Status::Cancelled;

  // Which labels to solve for: every label in use, or only hands and fingers
  // when the hand share of given weights is split.
  std::vector<int> solveLabels;
  {
    std::vector<char> used(jointCount, 0);
    for (int l : nearest) used[static_cast<std::size_t>(l)] = 1;
    for (std::size_t j = 0; j < jointCount; ++j) {
      if (!used[j]) continue;
      if (refineFingers && handOf[j] < 0) continue;
      solveLabels.push_back(static_cast<int>(j));
    }
  }

  side.wait();
  if (!data.factored) {
    const double minDistance = data.field.VoxelSize() * 0.5;
    if (!data.heat.Factorize(data.distance, heatScale, minDistance,
                             [&](float f) { return reporter.Report(0.32f + 0.19f * f); }))
      return Status::Cancelled;
    data.factored = true;
  }
  weights::HeatColumns columns;  // one column of welded vertices per label of solveLabels
  if (!data.heat.Solve(nearest, solveLabels, [&](float f) { return reporter.Report(0.51f + 0.44f * f); }, columns))
    return Status::Cancelled;
  const std::size_t labelCount = solveLabels.size();

  // Heat spreads far where every bone is far; a side branch kept to its own
  // neighbourhood fades out over its range beyond its region (by distance
  // along the surface), so that it does not crowd the bones of the trunk.
  // What it loses goes to the nearest deform joint above it, which carries
  // it and so moves the same way: the fade leaves no seam when posed.
  {
    std::vector<int> column(jointCount, -1);
    for (std::size_t k = 0; k < labelCount; ++k) column[static_cast<std::size_t>(solveLabels[k])] = static_cast<int>(k);
    std::vector<int> heir(labelCount, -1);
    for (std::size_t k = 0; k < labelCount; ++k)
      for (int a = skeleton.joints[static_cast<std::size_t>(solveLabels[k])].parent; a >= 0;
           a = skeleton.joints[static_cast<std::size_t>(a)].parent)
        if (skeleton.joints[static_cast<std::size_t>(a)].deform && column[static_cast<std::size_t>(labelOf[static_cast<std::size_t>(a)])] >= 0) {
          heir[k] = column[static_cast<std::size_t>(labelOf[static_cast<std::size_t>(a)])];
          break;
        }
    std::vector<std::vector<float>> fade(labelCount);
    tbb::parallel_for(std::size_t{0}, labelCount, [&](std::size_t k) {
      const double limit = range[static_cast<std::size_t>(solveLabels[k])];
      if (!std::isfinite(limit)) return;
      std::vector<double> dist(vertices, std::numeric_limits<double>::infinity());
      using Entry = std::pair<double, std::uint32_t>;
      std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
      for (std::size_t v = 0; v < vertices; ++v)
        if (nearest[v] == solveLabels[k]) {
          dist[v] = 0.0;
          queue.push({0.0, static_cast<std::uint32_t>(v)});
        }
      while (!queue.empty()) {
        const auto [d, v] = queue.top();
        queue.pop();
        if (d > dist[v]) continue;
        for (const std::uint32_t* u = neighbours.begin(v); u != neighbours.end(v); ++u) {
          const double nd = d + (surface.positions[*u] - surface.positions[v]).norm();
          if (nd < dist[*u] && nd < limit) {
            dist[*u] = nd;
            queue.push({nd, *u});
          }
        }
      }
      fade[k].resize(vertices);
      for (std::size_t v = 0; v < vertices; ++v)
        fade[k][v] = static_cast<float>(std::isfinite(dist[v]) ? std::max(0.0, 1.0 - dist[v] / limit) : 0.0);
    });
    // Per vertex, the labels in order (an heir may itself fade further on).
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, vertices), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t k = 0; k < labelCount; ++k) {
        if (fade[k].empty()) continue;
        for (std::size_t v = r.begin(); v != r.end(); ++v) {
          float& w = columns.At(k, v);
          const float lost = w * (1.0f - fade[k][v]);
          w -= lost;
          if (heir[k] >= 0) columns.At(static_cast<std::size_t>(heir[k]), v) += lost;
        }
      }
    });
  }
  // The finger split takes the heat vertex by vertex, in the order of the
  // model's vertices.
  std::unique_ptr<float[]> solution;
  if (refineFingers) {
    solution.reset(new float[vertices * labelCount]);  // each entry written below
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, vertices, 256), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t k = 0; k < labelCount; ++k)
        for (std::size_t v = r.begin(); v != r.end(); ++v) solution[v * labelCount + k] = columns.At(k, v);
    });
    columns.Clear();
  }

  // Gather per model vertex.
  SkinWeights result;
  result.meshes.resize(model.meshes.size());
  std::vector<std::size_t> offsets(model.meshes.size() + 1, 0);
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    offsets[m + 1] = offsets[m] + model.meshes[m].positions.size();
    result.meshes[m].vertices.resize(model.meshes[m].positions.size());
  }
  const float minWeight = std::clamp(options.minWeight, 0.0f, 0.2f);
  std::vector<VertexInfluences> welded;
  if (!refineFingers) {
    // Four influences per welded vertex, then a few passes that average each
    // vertex with its neighbours and cut to four again: where more than four
    // bones mix (the trunk, far from every bone), the cut alone changes
    // quickly from vertex to vertex, and posing would tear short edges.
    welded.resize(vertices);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, welded.size()), [&](const tbb::blocked_range<std::size_t>& r) {
      std::vector<Influence> list;
      for (std::size_t v = r.begin(); v != r.end(); ++v) {
        list.clear();
        for (std::size_t k = 0; k < labelCount; ++k)
          if (const float w = columns.At(k, v); w > 0.0f) list.push_back({solveLabels[k], w});
        welded[v] = FinishDistinct(list, minWeight, nearest[v]);
      }
    });
    columns.Clear();
    // At least enough passes to reach about 0.6% of the model's size, however
    // dense the mesh (a pass reaches about one edge further, its effect grows
    // with the square root of the passes).
    int passes = std::clamp(options.smoothingPasses, 0, 100);
    if (passes > 0 && neighbours.meanEdge > 0.0) {
      const double ratio = 0.006 * data.extent / neighbours.meanEdge;
      passes = std::max(passes, std::min(40, static_cast<int>(std::ceil(ratio * ratio))));
    }
    std::vector<VertexInfluences> next(welded.size());
    for (int pass = 0; pass < passes; ++pass) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, welded.size()), [&](const tbb::blocked_range<std::size_t>& r) {
        JointSums sums(jointCount);
        for (std::size_t v = r.begin(); v != r.end(); ++v) {
          auto add = [&](const VertexInfluences& vi, float scale) {
            for (int k = 0; k < 4; ++k)
              if (vi.weight[k] > 0.0f) sums.Add(vi.joint[k], vi.weight[k] * scale);
          };
          add(welded[v], 1.0f);
          for (std::size_t e = neighbours.start[v]; e < neighbours.start[v + 1]; ++e)
            add(welded[neighbours.list[e]], neighbours.share[e]);
          next[v] = sums.Finish(minWeight, nearest[v]);
        }
      });
      std::swap(welded, next);
      if (!reporter.Report(0.95f + 0.05f * static_cast<float>(pass + 1) / static_cast<float>(passes)))
        return Status::Cancelled;
    }
  }
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    const std::size_t count = model.meshes[m].positions.size();
    if (!refineFingers) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) result.meshes[m].vertices[i] = welded[surface.weldOf[offsets[m] + i]];
      });
      continue;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& r) {
      std::vector<Influence> list;
      std::vector<float> share(jointCount, 0.0f);
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        const float* row = solution.get() + surface.weldOf[offsets[m] + i] * labelCount;
        list.clear();
        // Split the weight of each hand group among the group's joints in the
        // proportions of the hand and finger heat.
        const VertexInfluences& base = weights.meshes[m].vertices[i];
        int hands[4];
        int handCount = 0;
        for (int k = 0; k < 4; ++k) {
          const float bw = base.weight[k];
          if (!(bw > 0.0f)) continue;
          const int joint = base.joint[k];
          const int hand = handOf[static_cast<std::size_t>(joint)];
          if (hand < 0) {
            list.push_back({joint, bw});
            continue;
          }
          if (!(share[static_cast<std::size_t>(hand)] > 0.0f)) hands[handCount++] = hand;
          share[static_cast<std::size_t>(hand)] += bw;
        }
        for (int c = 0; c < handCount; ++c) {
          const std::size_t h = static_cast<std::size_t>(hands[c]);
          const float g = share[h];
          share[h] = 0.0f;
          float sum = 0.0f;
          for (std::size_t k = 0; k < labelCount; ++k)
            if (handOf[static_cast<std::size_t>(solveLabels[k])] == static_cast<int>(h)) sum += row[k];
          if (!(sum > 1e-6f)) {
            list.push_back({static_cast<int>(h), g});
            continue;
          }
          for (std::size_t k = 0; k < labelCount; ++k)
            if (handOf[static_cast<std::size_t>(solveLabels[k])] == static_cast<int>(h) && row[k] > 0.0f)
              list.push_back({solveLabels[k], g * row[k] / sum});
        }
        result.meshes[m].vertices[i] = Finish(list, minWeight, base.joint[0]);
      }
    });
  }
  if (!reporter.Report(1.0f)) return Status::Cancelled;
  weights = std::move(result);
  return Status::Ok;
}

}  // namespace autorig::core
