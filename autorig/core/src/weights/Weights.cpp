// Automatic skin weights: geodesic nearest bone in a voxel solid, then bone
// heat diffusion over the welded surface (see Weights.h).
#include "autorig/core/Weights.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <queue>
#include <thread>
#include <utility>
#include <vector>

#include "weights/VoxelField.h"
#include "weights/HeatSystem.h"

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
  for (const Mesh& mesh : model.meshes) {
    for (const Vec3& p : mesh.positions)
      if (!Finite(p)) return Status::InvalidInput;
    for (const auto& t : mesh.triangles)
      for (std::uint32_t i : t)
        if (i >= mesh.positions.size()) return Status::InvalidInput;
    vertexCount += mesh.positions.size();
  }
  if (vertexCount == 0 || vertexCount >= std::numeric_limits<std::uint32_t>::max()) return Status::InvalidInput;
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
  std::vector<std::vector<int>> children(n);
  for (std::size_t i = 0; i < n; ++i)
    if (skeleton.joints[i].parent >= 0) children[static_cast<std::size_t>(skeleton.joints[i].parent)].push_back(static_cast<int>(i));
  auto pos = [&](std::size_t i) {
    const Vec3& p = skeleton.joints[i].position;
    return V3(p.x, p.y, p.z);
  };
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

// Vertices of every mesh merged where they coincide, so that seams of split
// vertices do not cut the surface apart.
struct WeldedSurface {
  std::vector<V3> positions;
  std::vector<std::uint32_t> weldOf;                 // model vertex (meshes in order) -> welded vertex
  std::vector<std::array<std::uint32_t, 3>> triangles;  // on welded vertices, degenerate and duplicates removed
  V3 lo, hi;
};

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
  for (std::size_t i = 0; i < all.size(); ++i) {
    const V3 q = (all[i] - s.lo) / cell;
    keys[i] = {std::llround(q.x()), std::llround(q.y()), std::llround(q.z()), static_cast<std::uint32_t>(i)};
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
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
  // Drop repeated triangles (the same three vertices in any order).
  std::vector<std::pair<std::array<std::uint32_t, 3>, std::size_t>> sorted(s.triangles.size());
  for (std::size_t i = 0; i < s.triangles.size(); ++i) {
    auto t = s.triangles[i];
    std::sort(t.begin(), t.end());
    sorted[i] = {t, i};
  }
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::array<std::uint32_t, 3>> unique;
  unique.reserve(s.triangles.size());
  for (std::size_t i = 0; i < sorted.size(); ++i)
    if (i == 0 || sorted[i].first != sorted[i - 1].first) unique.push_back(s.triangles[sorted[i].second]);
  s.triangles = std::move(unique);
  return s;
}

struct Influence {
  int joint;
  float weight;
};

// Keeps the four largest influences and makes them sum to 1. The fifth
// largest weight (or `minWeight`, when larger) is taken off each of the four
// before the normalisation, so that weights stay continuous over the surface
// where the fifth and fourth bones change places or a weight falls below the
// threshold: a hard cut there would tear short edges when posed.
VertexInfluences Finish(std::vector<Influence>& list, float minWeight, int fallbackJoint) {
  std::sort(list.begin(), list.end(), [](const Influence& a, const Influence& b) {
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.joint < b.joint;
  });
  // Merge repeated joints (a finger split may list a joint twice).
  std::size_t count = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    bool merged = false;
    for (std::size_t j = 0; j < count; ++j)
      if (list[j].joint == list[i].joint) {
        list[j].weight += list[i].weight;
        merged = true;
        break;
      }
    if (!merged) list[count++] = list[i];
  }
  list.resize(count);
  std::sort(list.begin(), list.end(), [](const Influence& a, const Influence& b) {
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.joint < b.joint;
  });
  VertexInfluences out;
  if (list.empty() || !(list[0].weight > 0.0f)) {
    out.joint[0] = static_cast<std::uint16_t>(fallbackJoint);
    out.weight[0] = 1.0f;
    return out;
  }
  const float floor = std::max(list.size() > 4 ? list[4].weight : 0.0f, minWeight);
  float sum = 0.0f;
  int kept = 0;
  for (std::size_t i = 0; i < list.size() && i < 4; ++i) {
    const float w = list[i].weight - floor;
    if (!(w > 0.0f)) break;
    out.joint[kept] = static_cast<std::uint16_t>(list[i].joint);
    out.weight[kept] = w;
    sum += w;
    ++kept;
  }
  if (kept == 0) {
    out.joint[0] = static_cast<std::uint16_t>(list[0].joint);
    out.weight[0] = 1.0f;
    return out;
  }
  for (int k = 0; k < kept; ++k) out.weight[k] /= sum;
  return out;
}

}  // namespace

Status ComputeSkinWeights(const Model& model, const Skeleton& skeleton, const WeightsOptions& options,
                          Progress* progress, SkinWeights& weights) {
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

  WeldedSurface surface = Weld(model, vertexCount);
  V3 lo = surface.lo, hi = surface.hi;
  for (const Joint& j : skeleton.joints) {
    lo = lo.cwiseMin(V3(j.position.x, j.position.y, j.position.z));
    hi = hi.cwiseMax(V3(j.position.x, j.position.y, j.position.z));
  }
  const double extent = (hi - lo).maxCoeff();
  const double eps = extent > 0.0 ? extent * 1e-5 : 1e-6;
  if (!reporter.Report(0.02f)) return Status::Cancelled;

  // Nearest bone and its distance for every welded vertex.
  weights::VoxelField::Params vp;
  vp.resolution = std::clamp(options.voxelResolution, 16, 512);
  vp.airPenalty = std::max(1.0f, options.airPenalty);
  weights::VoxelField field;
  if (!field.BuildSolid(surface.positions, surface.triangles, lo, hi, vp,
                        [&](float f) { return reporter.Report(0.02f + 0.1f * f); }))
    return Status::Cancelled;
  const std::vector<Segment> segments = BoneSegments(skeleton, labelOf, eps, field);
  if (!field.Propagate(segments, [&](float f) { return reporter.Report(0.12f + 0.18f * f); }))
    return Status::Cancelled;
  std::vector<int> nearest(surface.positions.size());
  std::vector<double> distance(surface.positions.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, surface.positions.size()),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t v = r.begin(); v != r.end(); ++v)
                        field.Nearest(surface.positions[v], segments, nearest[v], distance[v]);
                    });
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

  weights::HeatSystem heat;
  const double heatScale = std::max(1e-3, static_cast<double>(options.heatScale));
  const double minDistance = field.VoxelSize() * 0.5;
  std::vector<float> solution;  // solveLabels.size() values per welded vertex
  auto solveProgress = [&](float f) { return reporter.Report(0.32f + 0.63f * f); };
  if (!heat.Solve(surface.positions, surface.triangles, nearest, distance, heatScale, minDistance, solveLabels,
                  solveProgress, solution))
    return Status::Cancelled;

  const std::size_t labelCount = solveLabels.size();
  std::vector<std::vector<std::uint32_t>> neighbours(surface.positions.size());
  for (const auto& t : surface.triangles)
    for (int k = 0; k < 3; ++k) {
      neighbours[t[k]].push_back(t[(k + 1) % 3]);
      neighbours[t[(k + 1) % 3]].push_back(t[k]);
    }
  for (auto& n : neighbours) {
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
  }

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
    std::vector<double> range(jointCount, 0.0);
    for (const Segment& sgm : segments)
      range[static_cast<std::size_t>(sgm.label)] = std::max(range[static_cast<std::size_t>(sgm.label)], sgm.range);
    tbb::parallel_for(std::size_t{0}, labelCount, [&](std::size_t k) {
      const double limit = range[static_cast<std::size_t>(solveLabels[k])];
      if (!std::isfinite(limit)) return;
      std::vector<double> dist(surface.positions.size(), std::numeric_limits<double>::infinity());
      using Entry = std::pair<double, std::uint32_t>;
      std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
      for (std::size_t v = 0; v < surface.positions.size(); ++v)
        if (nearest[v] == solveLabels[k]) {
          dist[v] = 0.0;
          queue.push({0.0, static_cast<std::uint32_t>(v)});
        }
      while (!queue.empty()) {
        const auto [d, v] = queue.top();
        queue.pop();
        if (d > dist[v]) continue;
        for (std::uint32_t u : neighbours[v]) {
          const double nd = d + (surface.positions[u] - surface.positions[v]).norm();
          if (nd < dist[u] && nd < limit) {
            dist[u] = nd;
            queue.push({nd, u});
          }
        }
      }
      fade[k].resize(surface.positions.size());
      for (std::size_t v = 0; v < surface.positions.size(); ++v)
        fade[k][v] = static_cast<float>(std::isfinite(dist[v]) ? std::max(0.0, 1.0 - dist[v] / limit) : 0.0);
    });
    for (std::size_t k = 0; k < labelCount; ++k) {
      if (fade[k].empty()) continue;
      for (std::size_t v = 0; v < surface.positions.size(); ++v) {
        float& w = solution[v * labelCount + k];
        const float lost = w * (1.0f - fade[k][v]);
        w -= lost;
        if (heir[k] >= 0) solution[v * labelCount + static_cast<std::size_t>(heir[k])] += lost;
      }
    }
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
    welded.resize(surface.positions.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, welded.size()), [&](const tbb::blocked_range<std::size_t>& r) {
      std::vector<Influence> list;
      for (std::size_t v = r.begin(); v != r.end(); ++v) {
        const float* row = solution.data() + v * labelCount;
        list.clear();
        for (std::size_t k = 0; k < labelCount; ++k)
          if (row[k] > 0.0f) list.push_back({solveLabels[k], row[k]});
        welded[v] = Finish(list, minWeight, nearest[v]);
      }
    });
    // At least enough passes to reach about 0.6% of the model's size, however
    // dense the mesh (a pass reaches about one edge further, its effect grows
    // with the square root of the passes).
    double edgeSum = 0.0;
    std::size_t edgeCount = 0;
    for (std::size_t v = 0; v < neighbours.size(); ++v)
      for (std::uint32_t u : neighbours[v]) {
        edgeSum += (surface.positions[u] - surface.positions[v]).norm();
        ++edgeCount;
      }
    int passes = std::clamp(options.smoothingPasses, 0, 100);
    if (passes > 0 && edgeCount > 0 && edgeSum > 0.0) {
      const double ratio = 0.006 * extent / (edgeSum / static_cast<double>(edgeCount));
      passes = std::max(passes, std::min(40, static_cast<int>(std::ceil(ratio * ratio))));
    }
    std::vector<VertexInfluences> next(welded.size());
    for (int pass = 0; pass < passes; ++pass) {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, welded.size()), [&](const tbb::blocked_range<std::size_t>& r) {
        std::vector<Influence> list;
        for (std::size_t v = r.begin(); v != r.end(); ++v) {
          list.clear();
          auto add = [&](const VertexInfluences& vi, float scale) {
            for (int k = 0; k < 4; ++k)
              if (vi.weight[k] > 0.0f) list.push_back({vi.joint[k], vi.weight[k] * scale});
          };
          add(welded[v], 1.0f);
          if (!neighbours[v].empty()) {
            const float share = 1.0f / static_cast<float>(neighbours[v].size());
            for (std::uint32_t u : neighbours[v]) add(welded[u], share);
          }
          next[v] = Finish(list, minWeight, nearest[v]);
        }
      });
      std::swap(welded, next);
      if (!reporter.Report(0.95f + 0.05f * static_cast<float>(pass + 1) / static_cast<float>(passes)))
        return Status::Cancelled;
    }
  }
  tbb::parallel_for(std::size_t{0}, model.meshes.size(), [&](std::size_t m) {
    std::vector<Influence> list;
    std::vector<float> share(jointCount, 0.0f);
    for (std::size_t i = 0; i < model.meshes[m].positions.size(); ++i) {
      const std::size_t w = surface.weldOf[offsets[m] + i];
      const float* row = solution.data() + w * labelCount;
      list.clear();
      if (!refineFingers) {
        result.meshes[m].vertices[i] = welded[w];
        continue;
      }
      // Split the weight of each hand group among the group's joints in the
      // proportions of the hand and finger heat.
      const VertexInfluences& base = weights.meshes[m].vertices[i];
      for (int k = 0; k < 4; ++k) {
        const float bw = base.weight[k];
        if (!(bw > 0.0f)) continue;
        const int joint = base.joint[k];
        const int hand = handOf[static_cast<std::size_t>(joint)];
        if (hand < 0) {
          list.push_back({joint, bw});
          continue;
        }
        share[static_cast<std::size_t>(hand)] += bw;
      }
      for (std::size_t h = 0; h < jointCount; ++h) {
        const float g = share[h];
        if (!(g > 0.0f)) continue;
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
  if (!reporter.Report(1.0f)) return Status::Cancelled;
  weights = std::move(result);
  return Status::Ok;
}

}  // namespace autorig::core
