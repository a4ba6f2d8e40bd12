/*
 * Poses a skinned character by giving each reference joint one rigid move and blending those moves
 * over the vertices. ReadFbxSkin supplies points and weights, PoseMoves creates the list of moves
 * and LegMoves overwrites the leg entries in it, so it must run second. ReposeModel then applies
 * the list to surface and joints together. The moves are indexed by reference joint and computed
 * from the joints' positions before posing, so the reference must stay unchanged until ReposeModel
 * has run.
 */
#include "Repose.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "Turns.h"

namespace rigeval {

namespace core = autorig::core;

namespace {

constexpr double kPi = 3.14159265358979323846;

// `move` followed by a turn `r` about `pivot`.
Rigid Then(const Rigid& move, const M3& r, D3 pivot) {
  // The turn acts on the result of `move`: r(R(p - from) + to - pivot) + pivot. The matrices
  // therefore multiply with `r` on the left, `from` is kept, and just `to` is carried round the
  // pivot.
  Rigid out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out.r[i][j] = r.m[i][0] * move.r[0][j] + r.m[i][1] * move.r[1][j] + r.m[i][2] * move.r[2][j];
  const D3 to = Apply(r, Sub({move.to[0], move.to[1], move.to[2]}, pivot));
  out.to[0] = to.x + pivot.x, out.to[1] = to.y + pivot.y, out.to[2] = to.z + pivot.z;
  for (int i = 0; i < 3; ++i) out.from[i] = move.from[i];
  return out;
}

Rigid About(const M3& r, D3 pivot) {
  Rigid out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.r[i][j] = r.m[i][j];
  // With `from` and `to` both at the pivot, the pivot itself does not move.
  out.from[0] = out.to[0] = pivot.x, out.from[1] = out.to[1] = pivot.y, out.from[2] = out.to[2] = pivot.z;
  return out;
}

}  // namespace

core::Vec3 Rigid::Apply(core::Vec3 p) const {
  const D3 d = Sub(Of(p), {from[0], from[1], from[2]});
  M3 turn;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) turn.m[i][j] = r[i][j];
  // Qualified because the member Apply hides the free function of that name here.
  const D3 q = rigeval::Apply(turn, d);
  return {static_cast<float>(q.x + to[0]), static_cast<float>(q.y + to[1]), static_cast<float>(q.z + to[2])};
}

namespace {

// The node that holds mesh `m`, depth first.
const aiNode* NodeOfMesh(const aiNode* node, unsigned m) {
  if (!node) return nullptr;
  // A mesh referenced by several nodes is placed once, at the first node found.
  for (unsigned i = 0; i < node->mNumMeshes; ++i)
    if (node->mMeshes[i] == m) return node;
  for (unsigned c = 0; c < node->mNumChildren; ++c)
    if (const aiNode* found = NodeOfMesh(node->mChildren[c], m)) return found;
  return nullptr;
}

aiMatrix4x4 GlobalTransform(const aiNode* node) {
  aiMatrix4x4 m;
  // Each parent multiplies from the left, so a point passes through the node's own transform first
  // and the root's last.
  for (; node; node = node->mParent) m = node->mTransformation * m;
  return m;
}

}  // namespace

bool ReadFbxSkin(const std::string& path, FileSkin& skin, std::string& error) {
  // Clears earlier content; a failure further down can still leave the skin partly filled.
  skin = {};
  Assimp::Importer importer;
  // The importer owns the scene and frees it on return, so names, points and weights are copied
  // out.
  const aiScene* scene = importer.ReadFile(path, 0);
  if (!scene || !scene->mRootNode) {
    error = "cannot read " + path + ": " + importer.GetErrorString();
    return false;
  }
  // Shared by all meshes, so a bone that moves several of them gets a single index.
  std::map<std::string, int> boneOf;
  // A bone (or the node a mesh hangs from) by name, with its ancestors.
  auto boneIndex = [&](const std::string& name, const aiNode* from) {
    auto [it, added] = boneOf.emplace(name, static_cast<int>(skin.bones.size()));
    if (added) {
      skin.bones.push_back(name);
      std::vector<std::string> line;
      for (const aiNode* n = from; n; n = n->mParent) line.push_back(n->mName.C_Str());
      // A bone without a node still gets an entry, which keeps `lineage` parallel to `bones`.
      if (line.empty()) line.push_back(name);
      skin.lineage.push_back(std::move(line));
    }
    return it->second;
  };
  bool skinned = false;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    const aiNode* node = NodeOfMesh(scene->mRootNode, m);
    if (!mesh || !node) continue;
    // The file's points in its scene's frame.
    const aiMatrix4x4 place = GlobalTransform(node);
    // Vertex ids count from 0 within each mesh. After a mesh of 100 points, id 5 of the next one
    // is point 105.
    const std::size_t base = skin.points.size();
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
      const aiVector3D p = place * mesh->mVertices[v];
      skin.points.push_back({p.x, p.y, p.z});
    }
    // Done before any `continue` below, so every point has a weight list even if it stays empty.
    skin.weights.resize(skin.points.size());
    if (!mesh->mNumBones) {
      // A mesh without a skin moves with the node it hangs from.
      if (!node->mParent) continue;
      // The prefix keeps this entry apart from a bone named like the node. Its lineage starts at
      // the parent node.
      const int b = boneIndex(std::string("mesh ") + node->mName.C_Str(), node->mParent);
      for (unsigned v = 0; v < mesh->mNumVertices; ++v) skin.weights[base + v].push_back({b, 1.0f});
      continue;
    }
    skinned = true;
    for (unsigned k = 0; k < mesh->mNumBones; ++k) {
      const aiBone* bone = mesh->mBones[k];
      if (!bone) continue;
      const int b = boneIndex(bone->mName.C_Str(), scene->mRootNode->FindNode(bone->mName));
      for (unsigned w = 0; w < bone->mNumWeights; ++w) {
        const aiVertexWeight& vw = bone->mWeights[w];
        // The negated comparison drops NaN weights along with zero and negative ones.
        if (vw.mVertexId >= mesh->mNumVertices || !(vw.mWeight > 0) || !std::isfinite(vw.mWeight)) continue;
        skin.weights[base + vw.mVertexId].push_back({b, vw.mWeight});
      }
    }
  }
  if (!skinned) {
    error = path + ": no skinned mesh";
    return false;
  }
  return true;
}

bool PoseMoves(const core::Skeleton& reference, const std::array<ArmBones, 2>& arms, const ReposeAngles& angles,
               std::vector<Rigid>& moves, std::string& error) {
  const std::size_t n = reference.joints.size();
  // A default Rigid is the identity, so joints outside both arms stay put.
  std::vector<Rigid> out(n);
  std::vector<int> carrier(n, -1);  // per joint: 0/1 upper arm of that side, 2/3 forearm
  std::vector<Rigid> limb(4);
  const D3 up{0, 0, 1}, front{0, -1, 0};
  for (int side = 0; side < 2; ++side) {
    const int ju = reference.Find(arms[side].upper), jf = reference.Find(arms[side].fore);
    if (ju < 0 || jf < 0) {
      error = "the reference lacks the bones of an arm (" + arms[side].upper + ", " + arms[side].fore + ")";
      return false;
    }
    const int jh = arms[side].hand.empty() ? -1 : reference.Find(arms[side].hand);
    const D3 s = Of(reference.joints[static_cast<std::size_t>(ju)].position);
    const D3 e = Of(reference.joints[static_cast<std::size_t>(jf)].position);
    const D3 d = Sub(e, s);
    const D3 h{d.x, d.y, 0};
    // A vertical arm has no horizontal direction, and the turning axes below are built from that
    // direction.
    if (Length(h) < 1e-6 * Length(d) || Length(d) <= 0) {
      error = "an upper arm points straight up or down";
      return false;
    }
    // How far the arm already hangs below the horizontal. For d = (1,0,-1) it is 45 degrees, so
    // armsDown = 60 turns it by just 15 more; an arm raised above the horizontal has a negative
    // droop and turns further.
    const double droop = std::atan2(-d.z, Length(h)) * 180.0 / kPi;
    const bool posed = side == 0 || !angles.leftOnly;
    const M3 down = AxisAngle(Cross(up, h), posed && angles.armsDown ? *angles.armsDown - droop : 0.0);
    const M3 forward = AxisAngle(Cross(h, front), posed ? angles.armsForward : 0.0);
    // Lowering comes first and the forward swing second; the other order would turn about an axis
    // that no longer fits the arm.
    const M3 arm = Mul(forward, down);
    limb[side] = About(arm, s);
    // The forearm bends forward about the moved elbow, in the plane of the
    // moved forearm and the front.
    const core::Vec3 elbow = limb[side].Apply(reference.joints[static_cast<std::size_t>(jf)].position);
    // Without a hand joint the forearm is taken to continue the upper arm's line.
    D3 fore = Apply(arm, d);
    if (jh >= 0) fore = Sub(Of(limb[side].Apply(reference.joints[static_cast<std::size_t>(jh)].position)), Of(elbow));
    const M3 bend = AxisAngle(Cross(fore, front), posed ? angles.elbows : 0.0);
    // Built on the upper arm's move, so the forearm follows the shoulder before it bends.
    limb[2 + side] = Then(limb[side], bend, Of(elbow));
    for (std::size_t j = 0; j < n; ++j)
      for (int p = static_cast<int>(j), steps = 0; p >= 0 && steps <= static_cast<int>(n); ++steps) {
        if (p == jf) {
          carrier[j] = 2 + side;
          break;
        }
        if (p == ju) {
          carrier[j] = side;
          break;
        }
        p = reference.joints[static_cast<std::size_t>(p)].parent;
        if (p >= static_cast<int>(n)) break;
      }
  }
  for (std::size_t j = 0; j < n; ++j)
    if (carrier[j] >= 0) out[j] = limb[static_cast<std::size_t>(carrier[j])];
  // Assigned at the end, so a failure on either arm leaves the caller's list untouched.
  moves = std::move(out);
  return true;
}

bool LegMoves(const core::Skeleton& reference, const std::array<LegBones, 2>& legs, const ReposeAngles& angles,
              std::vector<Rigid>& moves, std::string& error) {
  const std::size_t n = reference.joints.size();
  if (moves.size() != n) {
    error = "re-posing: inconsistent input";
    return false;
  }
  // Work on a copy: the second leg may fail after the first has been written.
  std::vector<Rigid> out = moves;
  const D3 front{0, -1, 0}, back{0, 1, 0};
  for (int side = 0; side < 2; ++side) {
    const int jt = reference.Find(legs[side].thigh), js = reference.Find(legs[side].shin),
              jf = reference.Find(legs[side].foot);
    if (jt < 0 || js < 0 || jf < 0) {
      error = "the reference lacks the bones of a leg (" + legs[side].thigh + ", " + legs[side].shin + ", " +
              legs[side].foot + ")";
      return false;
    }
    const D3 hip = Of(reference.joints[static_cast<std::size_t>(jt)].position);
    const D3 knee = Of(reference.joints[static_cast<std::size_t>(js)].position);
    const D3 ankle = Of(reference.joints[static_cast<std::size_t>(jf)].position);
    const D3 thigh = Sub(knee, hip);
    const D3 outward{side == 0 ? 1.0 : -1.0, 0, 0};
    // Out to the side, then forward, about the hip.
    const M3 spread = AxisAngle(Cross(thigh, outward), angles.legsOut);
    // The thigh takes half the knee angle and the shin turns back by all of it. On a straight
    // vertical leg with knees = 40, the thigh leans 20 degrees forward and the shin 20 back.
    const M3 swing = AxisAngle(Cross(Apply(spread, thigh), front), 0.5 * angles.knees);
    const Rigid upper = About(Mul(swing, spread), hip);
    const core::Vec3 movedKnee = upper.Apply(reference.joints[static_cast<std::size_t>(js)].position);
    // The shin's direction after the thigh's turns, since the bend is applied on top of them.
    const D3 shin = Apply(Mul(swing, spread), Sub(ankle, knee));
    const Rigid lower = Then(upper, AxisAngle(Cross(shin, back), angles.knees), Of(movedKnee));
    // The foot carried along with the ankle, not turned.
    const core::Vec3 movedAnkle = lower.Apply(reference.joints[static_cast<std::size_t>(jf)].position);
    // The rotation stays the identity, so the foot and what hangs from it are only shifted.
    Rigid foot;
    foot.from[0] = ankle.x, foot.from[1] = ankle.y, foot.from[2] = ankle.z;
    foot.to[0] = movedAnkle.x, foot.to[1] = movedAnkle.y, foot.to[2] = movedAnkle.z;
    for (std::size_t j = 0; j < n; ++j)
      for (int p = static_cast<int>(j), steps = 0; p >= 0 && p < static_cast<int>(n) && steps <= static_cast<int>(n);
           ++steps) {
        if (p == jf || p == js || p == jt) {
          // Replaces the joint's earlier move and does not combine with it. The nearest of the
          // three bones up the chain decides, so a toe goes with the foot.
          out[j] = p == jf ? foot : p == js ? lower : upper;
          break;
        }
        p = reference.joints[static_cast<std::size_t>(p)].parent;
      }
  }
  moves = std::move(out);
  return true;
}

std::vector<int> SkinBoneJoints(const FileSkin& skin, const core::Skeleton& reference) {
  std::vector<int> joint(skin.bones.size(), -1);
  for (std::size_t b = 0; b < skin.bones.size(); ++b) {
    joint[b] = reference.Find(skin.bones[b]);
    // The climb stops at the first name the reference has; a twist bone it lacks is carried by the
    // closest ancestor it knows.
    if (b < skin.lineage.size())
      for (std::size_t k = 0; joint[b] < 0 && k < skin.lineage[b].size(); ++k) joint[b] = reference.Find(skin.lineage[b][k]);
  }
  return joint;
}

bool ReposeModel(const FileSkin& skin, const std::function<core::Vec3(core::Vec3)>& toFile, double tolerance,
                 const std::vector<Rigid>& moves, core::Model& model, core::Skeleton& reference, std::string& error) {
  // The cell keys divide by the tolerance, so zero, negative and NaN are refused.
  if (!(tolerance > 0) || moves.size() != reference.joints.size() || skin.weights.size() != skin.points.size()) {
    error = "re-posing: inconsistent input";
    return false;
  }
  const std::vector<int> joint = SkinBoneJoints(skin, reference);
  // The skin's points in cells of the tolerance's size.
  auto key = [&](double x, double y, double z) {
    // Each cell number is cut to 21 bits so that three fit in one 64-bit key; -1 becomes 0x1FFFFF.
    // Distant cells can share a key, which the distance test below sorts out.
    const auto c = [&](double a) { return static_cast<std::int64_t>(std::floor(a / tolerance)) & 0x1FFFFF; };
    return (c(x) << 42) | (c(y) << 21) | c(z);
  };
  std::unordered_multimap<std::int64_t, std::uint32_t> cells;
  cells.reserve(skin.points.size());
  for (std::size_t i = 0; i < skin.points.size(); ++i) {
    const auto& p = skin.points[i];
    cells.emplace(key(p.x, p.y, p.z), static_cast<std::uint32_t>(i));
  }
  core::Model moved = model;
  for (auto& mesh : moved.meshes)
    for (auto& v : mesh.positions) {
      const core::Vec3 f = toFile(v);
      // Every point of the skin at this place (a file may hold one place
      // twice, with different weights): their weights averaged.
      std::map<int, double> carried;
      int found = 0;
      // A point within the tolerance may lie in a neighbouring cell. With tolerance 0.1, x = 0.199
      // is in cell 1 and x = 0.201 in cell 2.
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dz = -1; dz <= 1; ++dz) {
            auto [a, b] = cells.equal_range(key(f.x + dx * tolerance, f.y + dy * tolerance, f.z + dz * tolerance));
            for (auto it = a; it != b; ++it) {
              const auto& p = skin.points[it->second];
              const double d = std::sqrt(double(p.x - f.x) * (p.x - f.x) + double(p.y - f.y) * (p.y - f.y) +
                                         double(p.z - f.z) * (p.z - f.z));
              if (d > tolerance) continue;
              // Counted before the weights are looked at, so a known point without a usable bone
              // stays in place instead of raising the error.
              ++found;
              for (const auto& [bone, w] : skin.weights[it->second])
                if (bone >= 0 && static_cast<std::size_t>(bone) < joint.size() && joint[static_cast<std::size_t>(bone)] >= 0)
                  carried[joint[static_cast<std::size_t>(bone)]] += w;
            }
          }
      if (!found) {
        error = "a vertex of the model is not a point of the skin";
        return false;
      }
      double sum = 0;
      // Dividing by this sum normalises the weights. If one point gives joint A 1 and its twin
      // gives A and B 0.5 each, the totals 1.5 and 0.5 over 2 make shares of 0.75 and 0.25.
      for (const auto& [j, w] : carried) sum += w;
      if (!(sum > 0)) continue;  // carried by no bone of the reference: stays
      double x = 0, y = 0, z = 0;
      for (const auto& [j, w] : carried) {
        // The moves are in the model's frame, so they act on `v`; the file-frame position `f`
        // serves the lookup alone.
        const core::Vec3 q = moves[static_cast<std::size_t>(j)].Apply(v);
        x += w * q.x, y += w * q.y, z += w * q.z;
      }
      v = {static_cast<float>(x / sum), static_cast<float>(y / sum), static_cast<float>(z / sum)};
    }
  // The checks that can reject the input are behind us, so surface and joints change together.
  model = std::move(moved);
  for (std::size_t j = 0; j < reference.joints.size(); ++j)
    reference.joints[j].position = moves[j].Apply(reference.joints[j].position);
  return true;
}

}  // namespace rigeval
