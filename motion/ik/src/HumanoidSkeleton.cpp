/*
 * Computes bone positions for a T-pose humanoid from a few proportions, and turns such a list into
 * a tree of scene nodes. Bones carry numeric ids but refer to their parent by list index, so a
 * parent has to come before its children in both steps. Z is up, and the rig's lists share the
 * order of the skeleton.
 */
#include "qv/ik/HumanoidSkeleton.h"

#include <map>
#include <string>

namespace QV {

namespace {

// Collects bones and maps each id to its list index, so that later bones can name their parent by
// id.
struct Builder {
  std::vector<HumanoidBone> Bones;
  std::map<std::int32_t, std::int32_t> Index;
  void Add(std::int32_t id, std::int32_t parentId, CVector3<float> p) {
    HumanoidBone b;
    b.HikId = id;
    // A negative parent id marks the root. An id not added yet makes at() throw, so the order of
    // the Add calls matters.
    b.Parent = parentId < 0 ? -1 : Index.at(parentId);
    b.Position = p;
    Index[id] = static_cast<std::int32_t>(Bones.size());
    Bones.push_back(b);
  }
  CVector3<float> At(std::int32_t id) const { return Bones[Index.at(id)].Position; }
};

}  // namespace

std::vector<HumanoidBone> MakeHumanoidSkeleton(const HumanoidProportions& pr) {
  // Lengths are given for a height of 170 and scaled by k, so a height of 85 halves them.
  const float k = pr.Height / 170.0f;
  const float thigh = 40.0f * k * pr.LegScale, shin = 42.0f * k * pr.LegScale, ankle = 8.0f * k;
  const float upper = 27.0f * k * pr.ArmScale, fore = 25.0f * k * pr.ArmScale;
  const float spine = 55.0f * k * pr.SpineScale;
  // At height 170 and scales of 1 this is 8 + 40 + 42 + 5 = 95. The upper legs start 5 lower, at
  // 90, exactly thigh plus shin above the ankle.
  const float hipsZ = ankle + thigh + shin + 5.0f * k;
  Builder b;
  b.Add(49, -1, {0, 0, 0});
  b.Add(1, 49, {0, 0, hipsZ});
  b.Add(8, 1, {0, 0, hipsZ + spine * 0.18f});
  b.Add(23, 8, {0, 0, hipsZ + spine * 0.42f});
  b.Add(24, 23, {0, 0, hipsZ + spine * 0.65f});
  b.Add(20, 24, {0, 0, hipsZ + spine});
  b.Add(15, 20, {0, 0, hipsZ + spine + 10.0f * k});
  const float shoulderZ = hipsZ + spine * 0.9f;
  for (int side = 0; side < 2; ++side) {
    const float s = side == 0 ? 1.0f : -1.0f;  // left is +X
    const std::int32_t collar = side == 0 ? 18 : 19, arm = side == 0 ? 9 : 12, foreArm = side == 0 ? 10 : 13,
                       hand = side == 0 ? 11 : 14, fingerBase = side == 0 ? 21 : 22;
    b.Add(collar, 24, {s * 4.0f * k, 0, shoulderZ});
    b.Add(arm, collar, {s * 17.0f * k, 0, shoulderZ});
    b.Add(foreArm, arm, {s * (17.0f * k + upper), 1.5f * k, shoulderZ});
    b.Add(hand, foreArm, {s * (17.0f * k + upper + fore), 0, shoulderZ});
    b.Add(fingerBase, hand, {s * (17.0f * k + upper + fore + 8.0f * k), 0, shoulderZ});
    if (pr.Rolls) {
      // Roll bones sit halfway along their segment and need both ends, so they come after the
      // hand.
      b.Add(side == 0 ? 45 : 47, arm, (b.At(arm) + b.At(foreArm)) * 0.5f);
      b.Add(side == 0 ? 46 : 48, foreArm, (b.At(foreArm) + b.At(hand)) * 0.5f);
    }
    if (pr.Fingers) {
      const std::int32_t first = side == 0 ? 50 : 74;
      for (int f = 0; f < 5; ++f) {
        // Ids advance by 4 per finger while three bones are made: the first side gets 50 to 52,
        // then 54 to 56, up to 66 to 68.
        const std::int32_t id = first + 4 * f;
        // Fingers fan out along Y around the hand: f = 0 to 4 gives offsets of -4, -2, 0, 2 and 4
        // times k.
        const CVector3<float> base = b.At(hand) + CVector3<float>(s * 4.0f * k, (f - 2) * 2.0f * k, 0);
        b.Add(id, hand, base);
        b.Add(id + 1, id, base + CVector3<float>(s * 3.5f * k, 0, 0));
        b.Add(id + 2, id + 1, base + CVector3<float>(s * 6.0f * k, 0, 0));
      }
    }
    const std::int32_t upLeg = side == 0 ? 2 : 5, leg = side == 0 ? 3 : 6, foot = side == 0 ? 4 : 7,
                       toe = side == 0 ? 16 : 17;
    const float x = s * 10.0f * k;
    b.Add(upLeg, 1, {x, 0, hipsZ - 5.0f * k});
    b.Add(leg, upLeg, {x, -1.5f * k, ankle + shin});
    b.Add(foot, leg, {x, 0, ankle});
    b.Add(toe, foot, {x, -13.0f * k, 2.0f * k});
    if (pr.Rolls) {
      b.Add(side == 0 ? 41 : 43, upLeg, (b.At(upLeg) + b.At(leg)) * 0.5f);
      b.Add(side == 0 ? 42 : 44, leg, (b.At(leg) + b.At(foot)) * 0.5f);
    }
    if (pr.Toes) {
      const std::int32_t first = side == 0 ? 98 : 122;
      for (int t = 0; t < 2; ++t) {
        const std::int32_t id = first + 4 * t;
        // The chains start from the toe bone's position but hang from the foot; the second one is
        // shifted outwards by 2 * k.
        const CVector3<float> base = b.At(toe) + CVector3<float>(s * t * 2.0f * k, -1.0f * k, 0);
        b.Add(id, foot, base);
        b.Add(id + 1, id, base + CVector3<float>(0, -2.0f * k, 0));
        b.Add(id + 2, id + 1, base + CVector3<float>(0, -3.5f * k, 0));
      }
    }
  }
  return b.Bones;
}

// Expects parents before children, as MakeHumanoidSkeleton delivers them, because a parent's node
// must exist when its child is attached.
HumanoidRig BuildHumanoidRig(const std::vector<HumanoidBone>& skeleton) {
  HumanoidRig rig;
  std::vector<CPointer<CNode>> nodes;
  for (const HumanoidBone& bone : skeleton) {
    CPointer<CNode> n(new CNode);
    std::u16string name = u"Bone";
    for (char c : std::to_string(bone.HikId)) name += static_cast<char16_t>(c);
    n->SetName(name);
    const CVector3<float> parentPos = bone.Parent >= 0 ? skeleton[bone.Parent].Position : CVector3<float>();
    n->Local = CTransform<float>::Identity();
    // The difference of positions is enough as a local translation, since the bones have no
    // rotation.
    n->Local.Translate = bone.Position - parentPos;
    n->WorldRotate = CMatrix3<float>::Identity();
    n->WorldMatrix = CMatrix4<float>::Identity();
    n->WorldMatrix.SetTranslation(bone.Position);
    if (bone.Parent >= 0)
      nodes[bone.Parent]->AttachChild(n.Get());
    else
      rig.Root = n;
    nodes.push_back(n);
    // Bones, HikIds and TPoses grow together; CIkMan::CreateSolverCharacter requires lists of
    // equal length that run in parallel.
    rig.Bones.push_back(n.Get());
    rig.HikIds.push_back(bone.HikId);
    rig.TPoses.push_back(n->WorldMatrix);
  }
  return rig;
}

}  // namespace QV
