// A character in a solver core built from a generated skeleton, posed and
// read in solver space (Y up).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "qv/ik/HumanoidSkeleton.h"
#include "qv/ikserver/HumanCore.h"

namespace solvertest {

using namespace QV;

// Builds a generated skeleton as a character in a given core, and offers short calls to pose it,
// aim its effectors, solve it and measure the result. Body owns the four handles it creates and
// borrows the core, so the core must outlive it. Tests set targets with Reach, run Solve, and read
// the pose back as V3 positions in doubles, while the core itself works on float matrices.
struct V3 {
  double x = 0, y = 0, z = 0;
  V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  V3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double Dot(const V3& o) const { return x * o.x + y * o.y + z * o.z; }
  double Norm() const { return std::sqrt(Dot(*this)); }
};

inline V3 Position(const HikMatrix& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

// Writes only the translation row; the rotation part stays as HikMatrix constructs it.
inline HikMatrix At(const V3& p) {
  HikMatrix m;
  m.m[3][0] = float(p.x), m.m[3][1] = float(p.y), m.m[3][2] = float(p.z);
  return m;
}

// Property values the manager pushes by default that the solver reads.
inline void DefaultProperties(CHumanCore& core, HikPropertyState ps) {
  for (int n = 168; n <= 171; ++n) core.SetPropertyValue(ps, n, 180.0f);
  core.SetPropertyValue(ps, 142, 10.0f);
}

struct Body {
  CHumanCore& Core;
  std::vector<HumanoidBone> Bones;
  std::map<std::int32_t, std::int32_t> Parent;  // hik id -> parent hik id (0 for none)
  HikCharacter Char = nullptr;
  HikCharacterState State = nullptr;
  HikEffectorState Effectors = nullptr;
  HikPropertyState Properties = nullptr;
  float Height = 0;

  Body(CHumanCore& core, const HumanoidProportions& p) : Core(core), Bones(MakeHumanoidSkeleton(p)), Height(p.Height) {
    std::int32_t flags[kHikFlagCount] = {};
    for (const HumanoidBone& b : Bones) {
      flags[b.HikId] = 1;
      // HumanoidBone::Parent is an index into Bones, so it is turned into that bone's hik id here;
      // a negative index becomes 0.
      Parent[b.HikId] = b.Parent >= 0 ? Bones[b.Parent].HikId : 0;
    }
    Char = Core.CreateCharacter(flags);
    for (const HumanoidBone& b : Bones) Core.SetBindTransform(Char, b.HikId, At(Solver(b.Position)));
    Core.FinishCharacter(Char);
    State = Core.CreateCharacterState(Char);
    Effectors = Core.CreateEffectorState();
    Properties = Core.CreatePropertyState();
    Core.SetEffectorFlags(Effectors, HEF_All);
    DefaultProperties(Core, Properties);
    // The state gets its pose before ComputeEffectors, which takes that state as input.
    for (const HumanoidBone& b : Bones) Core.SetNodeTransform(Char, State, b.HikId, At(Solver(b.Position)));
    Core.ComputeEffectors(Char, Effectors, State, Properties);
  }
  // Back to the bind pose.
  void Rest() {
    for (const HumanoidBone& b : Bones) Core.SetNodeTransform(Char, State, b.HikId, At(Solver(b.Position)));
    Core.ComputeEffectors(Char, Effectors, State, Properties);
  }
  ~Body() {
    Core.DestroyCharacter(Char);
    Core.DestroyCharacterState(State);
    Core.DestroyPropertyState(Properties);
    Core.DestroyEffectorState(Effectors);
  }

  // Turns the character's Z up into the solver's Y up without mirroring: (1, 2, 3) becomes (1, 3,
  // -2), and the character's forward -Y becomes +Z.
  static V3 Solver(const CVector3<float>& p) { return {p.x, p.z, -p.y}; }

  HikMatrix Node(std::int32_t h) {
    HikMatrix m;
    Core.GetNodeTransform(Char, State, h, m);
    return m;
  }
  V3 P(std::int32_t h) { return Position(Node(h)); }
  std::map<std::int32_t, HikMatrix> Pose() {
    std::map<std::int32_t, HikMatrix> pose;
    for (const HumanoidBone& b : Bones) pose[b.HikId] = Node(b.HikId);
    return pose;
  }
  // Distance of each bone from its parent in the current pose, keyed by the child's hik id; bones
  // whose parent id is 0 have no entry.
  std::map<std::int32_t, double> Lengths() {
    std::map<std::int32_t, double> l;
    for (const HumanoidBone& b : Bones)
      if (Parent[b.HikId] > 0) l[b.HikId] = (P(b.HikId) - P(Parent[b.HikId])).Norm();
    return l;
  }
  // The target is a world position, sent with an identity rotation and unit scale. The weight
  // stays set after Solve, so a later solve uses it again unless the caller sets it to 0.
  void Reach(std::int32_t effector, const V3& target, float weight = 1.0f) {
    const float t[4] = {float(target.x), float(target.y), float(target.z), 1.0f};
    const float q[4] = {0, 0, 0, 1}, s[4] = {1, 1, 1, 1};
    Core.SetEffectorTransform(Char, effector, Effectors, t, q, s);
    Core.SetReachTranslation(Effectors, effector, weight);
  }
  void Solve() { Core.Solve(Char, State, Effectors, Properties); }
};

}  // namespace solvertest
