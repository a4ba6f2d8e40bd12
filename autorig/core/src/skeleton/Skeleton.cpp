/*
 * Builds the base skeleton from a fixed table of bones and gives its joints default positions.
 * MakeBaseSkeleton turns the hierarchy table into joints linked by parent index, doubling the
 * sided entries. PlaceDefaultJoints measures the model's bounding box, puts the main joints at
 * fixed fractions of its height and then calls PlaceSecondaryBones. That last step only derives
 * positions from joints already placed, so it has to run after them. Joints are looked up by full
 * name throughout, so the name tables, the hierarchy and the names built in code must agree to the
 * letter.
 */
#include "autorig/core/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace autorig::core {
namespace {

// The root joint is not in this list; MakeBaseSkeleton adds it separately under kBoneRootName. The
// array size is fixed: an extra name fails to compile, but a missing one silently leaves an empty
// name at the end.
constexpr std::array<std::string_view, 100> kBaseBones = {
    "HX_Base_Head", "HX_Base_NeckTwist02", "HX_Base_NeckTwist01", "HX_Base_FacialBone",
    "HX_Base_L_Eye", "HX_Base_R_Eye", "HX_Base_Tongue01", "HX_Base_Tongue02", "HX_Base_Tongue03",
    "HX_Base_Teeth01", "HX_Base_Teeth02", "HX_Base_JawRoot", "HX_Base_UpperJaw", "HX_Base_Spine02",
    "HX_Base_Spine01", "HX_Base_L_RibsTwist", "HX_Base_L_Breast", "HX_Base_R_RibsTwist",
    "HX_Base_R_Breast", "HX_Base_Waist", "HX_Base_Pelvis", "HX_Base_Hip", "HX_Base_L_Hand",
    "HX_Base_L_Thumb1", "HX_Base_L_Thumb2", "HX_Base_L_Thumb3", "HX_Base_L_Index1",
    "HX_Base_L_Index2", "HX_Base_L_Index3", "HX_Base_L_Mid1", "HX_Base_L_Mid2", "HX_Base_L_Mid3",
    "HX_Base_L_Ring1", "HX_Base_L_Ring2", "HX_Base_L_Ring3", "HX_Base_L_Pinky1", "HX_Base_L_Pinky2",
    "HX_Base_L_Pinky3", "HX_Base_R_Hand", "HX_Base_R_Thumb1", "HX_Base_R_Thumb2", "HX_Base_R_Thumb3",
    "HX_Base_R_Index1", "HX_Base_R_Index2", "HX_Base_R_Index3", "HX_Base_R_Mid1", "HX_Base_R_Mid2",
    "HX_Base_R_Mid3", "HX_Base_R_Ring1", "HX_Base_R_Ring2", "HX_Base_R_Ring3", "HX_Base_R_Pinky1",
    "HX_Base_R_Pinky2", "HX_Base_R_Pinky3", "HX_Base_L_Clavicle", "HX_Base_L_Upperarm",
    "HX_Base_L_UpperarmTwist01", "HX_Base_L_UpperarmTwist02", "HX_Base_L_Forearm",
    "HX_Base_L_ElbowShareBone", "HX_Base_L_ForearmTwist01", "HX_Base_L_ForearmTwist02",
    "HX_Base_R_Clavicle", "HX_Base_R_Upperarm", "HX_Base_R_UpperarmTwist01",
    "HX_Base_R_UpperarmTwist02", "HX_Base_R_Forearm", "HX_Base_R_ElbowShareBone",
    "HX_Base_R_ForearmTwist01", "HX_Base_R_ForearmTwist02", "HX_Base_L_Thigh",
    "HX_Base_L_ThighTwist01", "HX_Base_L_ThighTwist02", "HX_Base_L_Calf", "HX_Base_L_KneeShareBone",
    "HX_Base_L_CalfTwist01", "HX_Base_L_CalfTwist02", "HX_Base_L_Foot", "HX_Base_L_ToeBase",
    "HX_Base_L_BigToe1", "HX_Base_L_IndexToe1", "HX_Base_L_MidToe1", "HX_Base_L_RingToe1",
    "HX_Base_L_PinkyToe1", "HX_Base_L_ToeBaseShareBone", "HX_Base_R_Thigh",
    "HX_Base_R_ThighTwist01", "HX_Base_R_ThighTwist02", "HX_Base_R_Calf", "HX_Base_R_KneeShareBone",
    "HX_Base_R_CalfTwist01", "HX_Base_R_CalfTwist02", "HX_Base_R_Foot", "HX_Base_R_ToeBase",
    "HX_Base_R_BigToe1", "HX_Base_R_IndexToe1", "HX_Base_R_MidToe1", "HX_Base_R_RingToe1",
    "HX_Base_R_PinkyToe1", "HX_Base_R_ToeBaseShareBone",
};

// A subset of kBaseBones without the pelvis, the limb twist and share bones, the ribs and breast,
// the face and the single toes. These are the bones PlaceDefaultJoints positions itself, besides
// the root; the others are derived in PlaceSecondaryBones.
constexpr std::array<std::string_view, 53> kCharacterizationBones = {
    "HX_Base_Hip", "HX_Base_Waist", "HX_Base_Spine01", "HX_Base_Spine02", "HX_Base_NeckTwist01",
    "HX_Base_NeckTwist02", "HX_Base_Head",
    "HX_Base_L_Thigh", "HX_Base_L_Calf", "HX_Base_L_Foot", "HX_Base_L_ToeBase",
    "HX_Base_L_Clavicle", "HX_Base_L_Upperarm", "HX_Base_L_Forearm", "HX_Base_L_Hand",
    "HX_Base_L_Thumb1", "HX_Base_L_Thumb2", "HX_Base_L_Thumb3", "HX_Base_L_Index1",
    "HX_Base_L_Index2", "HX_Base_L_Index3", "HX_Base_L_Mid1", "HX_Base_L_Mid2", "HX_Base_L_Mid3",
    "HX_Base_L_Ring1", "HX_Base_L_Ring2", "HX_Base_L_Ring3", "HX_Base_L_Pinky1", "HX_Base_L_Pinky2",
    "HX_Base_L_Pinky3",
    "HX_Base_R_Thigh", "HX_Base_R_Calf", "HX_Base_R_Foot", "HX_Base_R_ToeBase",
    "HX_Base_R_Clavicle", "HX_Base_R_Upperarm", "HX_Base_R_Forearm", "HX_Base_R_Hand",
    "HX_Base_R_Thumb1", "HX_Base_R_Thumb2", "HX_Base_R_Thumb3", "HX_Base_R_Index1",
    "HX_Base_R_Index2", "HX_Base_R_Index3", "HX_Base_R_Mid1", "HX_Base_R_Mid2", "HX_Base_R_Mid3",
    "HX_Base_R_Ring1", "HX_Base_R_Ring2", "HX_Base_R_Ring3", "HX_Base_R_Pinky1", "HX_Base_R_Pinky2",
    "HX_Base_R_Pinky3",
};

// The order matters: FingerBoneName indexes this array, and PlaceDefaultJoints treats index 0 as
// the thumb and spreads the others across the hand in this order.
constexpr std::array<std::string_view, 5> kFingers = {"Thumb", "Index", "Mid", "Ring", "Pinky"};

// (bone, parent) with every parent listed before its children. "L_"/"R_"
// entries are written once with a '*' for the side.
constexpr std::pair<std::string_view, std::string_view> kHierarchy[] = {
    {"Hip", ""},
    {"Pelvis", "Hip"},
    {"Waist", "Hip"},
    {"Spine01", "Waist"},
    {"Spine02", "Spine01"},
    {"NeckTwist01", "Spine02"},
    {"NeckTwist02", "NeckTwist01"},
    {"Head", "NeckTwist02"},
    {"FacialBone", "Head"},
    {"L_Eye", "FacialBone"},
    {"R_Eye", "FacialBone"},
    {"UpperJaw", "FacialBone"},
    {"Teeth01", "UpperJaw"},
    {"JawRoot", "FacialBone"},
    {"Teeth02", "JawRoot"},
    {"Tongue01", "JawRoot"},
    {"Tongue02", "Tongue01"},
    {"Tongue03", "Tongue02"},
    {"*_RibsTwist", "Spine02"},
    {"*_Breast", "Spine02"},
    {"*_Clavicle", "Spine02"},
    {"*_Upperarm", "*_Clavicle"},
    {"*_UpperarmTwist01", "*_Upperarm"},
    {"*_UpperarmTwist02", "*_Upperarm"},
    {"*_Forearm", "*_Upperarm"},
    {"*_ElbowShareBone", "*_Upperarm"},
    {"*_ForearmTwist01", "*_Forearm"},
    {"*_ForearmTwist02", "*_Forearm"},
    {"*_Hand", "*_Forearm"},
    {"*_Thumb1", "*_Hand"}, {"*_Thumb2", "*_Thumb1"}, {"*_Thumb3", "*_Thumb2"},
    {"*_Index1", "*_Hand"}, {"*_Index2", "*_Index1"}, {"*_Index3", "*_Index2"},
    {"*_Mid1", "*_Hand"}, {"*_Mid2", "*_Mid1"}, {"*_Mid3", "*_Mid2"},
    {"*_Ring1", "*_Hand"}, {"*_Ring2", "*_Ring1"}, {"*_Ring3", "*_Ring2"},
    {"*_Pinky1", "*_Hand"}, {"*_Pinky2", "*_Pinky1"}, {"*_Pinky3", "*_Pinky2"},
    {"*_Thigh", "Pelvis"},
    {"*_ThighTwist01", "*_Thigh"},
    {"*_ThighTwist02", "*_Thigh"},
    {"*_Calf", "*_Thigh"},
    {"*_KneeShareBone", "*_Thigh"},
    {"*_CalfTwist01", "*_Calf"},
    {"*_CalfTwist02", "*_Calf"},
    {"*_Foot", "*_Calf"},
    {"*_ToeBase", "*_Foot"},
    {"*_BigToe1", "*_ToeBase"},
    {"*_IndexToe1", "*_ToeBase"},
    {"*_MidToe1", "*_ToeBase"},
    {"*_RingToe1", "*_ToeBase"},
    {"*_PinkyToe1", "*_ToeBase"},
    {"*_ToeBaseShareBone", "*_Foot"},
};

// The prefix is eight characters long, so name[8] is the first character of `part`. "*_Hand" with
// 'R' becomes "HX_Base_R_Hand", while "Spine02" ignores `side` and gives the same name for both.
std::string Expand(std::string_view part, char side) {
  std::string name = "HX_Base_";
  name += part;
  if (!part.empty() && part[0] == '*') name[8] = side;
  return name;
}

// `t` is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate along the
// line.
Vec3 Lerp(const Vec3& a, const Vec3& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

}  // namespace

// The three accessors return references to constant arrays with static storage, so callers may
// keep them for the life of the program.
const std::array<std::string_view, 100>& BaseBoneSet() { return kBaseBones; }
const std::array<std::string_view, 53>& CharacterizationBones() { return kCharacterizationBones; }
const std::array<std::string_view, 5>& FingerNames() { return kFingers; }

std::string SideBoneName(Hand side, std::string_view part) {
  std::string name = side == Hand::Right ? "HX_Base_R_" : "HX_Base_L_";
  name += part;
  return name;
}

// Out-of-range arguments are clamped rather than rejected, so a wrong index yields a valid but
// different bone. Finger 1, segment 2 on the left gives "HX_Base_L_Index2"; finger 7, segment 0
// gives "HX_Base_L_Pinky1".
std::string FingerBoneName(Hand side, int finger, int segment) {
  std::string part(kFingers[static_cast<std::size_t>(std::clamp(finger, 0, 4))]);
  part += static_cast<char>('0' + std::clamp(segment, 1, 3));
  return SideBoneName(side, part);
}

Skeleton MakeBaseSkeleton() {
  Skeleton s;
  // The root must be the first joint, because bones with an empty parent are attached to index 0
  // below.
  s.joints.push_back(Joint{std::string(kBoneRootName), -1, {}, false});
  for (const auto& [bone, parent] : kHierarchy) {
    const bool sided = !bone.empty() && bone[0] == '*';
    for (char side : {'L', 'R'}) {
      // An unsided bone is added once, in the 'L' pass; a second pass would add a duplicate of the
      // same name.
      if (!sided && side == 'R') break;
      Joint j;
      j.name = Expand(bone, side);
      // Find sees only the joints pushed so far, which is why the table needs parents first. A
      // child listed too early would not find its parent. The side carries over to a sided parent,
      // so a right hand hangs from the right forearm, while both clavicles share Spine02.
      j.parent = parent.empty() ? 0 : s.Find(Expand(parent, side));
      s.joints.push_back(std::move(j));
    }
  }
  return s;
}

// Overwrites the positions of helper bones from those of the main joints. A bone the skeleton
// lacks is skipped, and a group whose reference joints are missing keeps its old positions, so
// partial skeletons are accepted.
void PlaceSecondaryBones(Skeleton& s, const HeadShape& head, const FootShape& leftFoot,
                         const FootShape& rightFoot) {
  // Leaves `out` untouched when the bone is missing, so its value may be used only after a true
  // result.
  auto pos = [&](std::string_view name, Vec3* out) {
    int i = s.Find(name);
    if (i < 0) return false;
    *out = s.joints[static_cast<std::size_t>(i)].position;
    return true;
  };
  auto set = [&](std::string_view name, const Vec3& p) {
    int i = s.Find(name);
    if (i >= 0) s.joints[static_cast<std::size_t>(i)].position = p;
  };
  Vec3 hip, spine2, headJ, neck;
  if (pos("HX_Base_Hip", &hip)) set("HX_Base_Pelvis", hip);

  for (Hand side : {Hand::Left, Hand::Right}) {
    auto n = [&](std::string_view part) { return SideBoneName(side, part); };
    Vec3 a, b, c, d, e;
    // All three joints are needed, or none of the arm helpers move. The twist bones sit at thirds
    // of each segment: with the upper arm at x = 0.3 and the forearm at 0.6, they land at 0.4 and
    // 0.5.
    if (pos(n("Upperarm"), &a) && pos(n("Forearm"), &b) && pos(n("Hand"), &c)) {
      set(n("UpperarmTwist01"), Lerp(a, b, 1.0f / 3.0f));
      set(n("UpperarmTwist02"), Lerp(a, b, 2.0f / 3.0f));
      set(n("ElbowShareBone"), b);
      set(n("ForearmTwist01"), Lerp(b, c, 1.0f / 3.0f));
      set(n("ForearmTwist02"), Lerp(b, c, 2.0f / 3.0f));
    }
    if (pos(n("Thigh"), &a) && pos(n("Calf"), &b) && pos(n("Foot"), &c)) {
      set(n("ThighTwist01"), Lerp(a, b, 1.0f / 3.0f));
      set(n("ThighTwist02"), Lerp(a, b, 2.0f / 3.0f));
      set(n("KneeShareBone"), b);
      set(n("CalfTwist01"), Lerp(b, c, 1.0f / 3.0f));
      set(n("CalfTwist02"), Lerp(b, c, 2.0f / 3.0f));
    }
    const FootShape& foot = side == Hand::Left ? leftFoot : rightFoot;
    if (pos(n("ToeBase"), &d)) {
      set(n("ToeBaseShareBone"), d);
      // Toes from the big toe (inner side) to the little toe (outer side).
      const float outward = side == Hand::Left ? 1.0f : -1.0f;
      // The model faces -Y, so the toe tip normally has a smaller y than the toe base. A tip
      // behind the base gives 0, which keeps the toes level with the base instead of turning them
      // backwards.
      const float forward = std::max(0.0f, d.y - foot.tipY);
      static constexpr std::string_view kToes[] = {"BigToe1", "IndexToe1", "MidToe1", "RingToe1",
                                                   "PinkyToe1"};
      for (int t = 0; t < 5; ++t) {
        // Runs -0.6, -0.3, 0, 0.3, 0.6 from big to little toe, so the middle toe stays in line
        // with the toe base.
        const float u = -0.6f + 0.3f * static_cast<float>(t);
        Vec3 p = d;
        p.x += outward * u * foot.halfWidth;
        // The big toe starts 25% of the way to the tip and the little toe 9%, which slants the row
        // back towards the outer side.
        p.y -= forward * (0.25f - 0.04f * static_cast<float>(t));
        set(n(kToes[t]), p);
      }
    }
    if (pos("HX_Base_Spine02", &spine2) && pos(n("Upperarm"), &e)) {
      // Only the drop in y and z uses the absolute distance; the x offsets keep their sign, so
      // each side stays on its own side of the spine. With the spine at x = 0 and the upper arm at
      // -0.2, reach is 0.2, the ribs go to x = -0.11 and the breast to -0.09, 0.09 further
      // forward.
      const float reach = std::fabs(e.x - spine2.x);
      set(n("RibsTwist"), Vec3{spine2.x + (e.x - spine2.x) * 0.55f, spine2.y, spine2.z});
      set(n("Breast"), Vec3{spine2.x + (e.x - spine2.x) * 0.45f, spine2.y - 0.45f * reach,
                            spine2.z - 0.05f * reach});
    }
  }

  if (pos("HX_Base_Head", &headJ)) {
    // The floors here and on `depth` keep both scales positive. If the measured top is at or below
    // the head joint, the face bones collapse to about the joint's height instead of flipping
    // over.
    const float hh = std::max(head.topZ - headJ.z, 1e-6f);
    const float depth = std::max(head.backY - head.frontY, 1e-6f);
    const float front = head.frontY;
    const float x = headJ.x;
    set("HX_Base_FacialBone", Vec3{x, headJ.y - 0.1f * depth, headJ.z + 0.25f * hh});
    set("HX_Base_L_Eye", Vec3{x + 0.42f * head.halfWidth, front + 0.18f * depth, headJ.z + 0.33f * hh});
    set("HX_Base_R_Eye", Vec3{x - 0.42f * head.halfWidth, front + 0.18f * depth, headJ.z + 0.33f * hh});
    set("HX_Base_UpperJaw", Vec3{x, front + 0.3f * depth, headJ.z + 0.05f * hh});
    set("HX_Base_Teeth01", Vec3{x, front + 0.12f * depth, headJ.z - 0.02f * hh});
    set("HX_Base_JawRoot", Vec3{x, headJ.y - 0.05f * depth, headJ.z + 0.05f * hh});
    set("HX_Base_Teeth02", Vec3{x, front + 0.13f * depth, headJ.z - 0.12f * hh});
    set("HX_Base_Tongue01", Vec3{x, front + 0.45f * depth, headJ.z - 0.10f * hh});
    set("HX_Base_Tongue02", Vec3{x, front + 0.32f * depth, headJ.z - 0.08f * hh});
    set("HX_Base_Tongue03", Vec3{x, front + 0.2f * depth, headJ.z - 0.07f * hh});
  }
  (void)neck;
}

// On InvalidInput the skeleton is left unchanged. Otherwise an empty skeleton is filled with the
// base bones, and one that already has joints keeps its structure and only has the bones it shares
// by name moved.
Status PlaceDefaultJoints(const Model& model, Skeleton& skeleton) {
  float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::max()};
  float hi[3] = {-lo[0], -lo[1], -lo[2]};
  bool any = false;
  for (const Mesh& m : model.meshes)
    for (const Vec3& p : m.positions) {
      // One NaN or infinite vertex would otherwise spoil the bounds, and with them every joint.
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
      const float v[3] = {p.x, p.y, p.z};
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
      any = true;
    }
  // The height is the unit for all placements and a divisor below, so a model without height is
  // refused. The negated comparison would also catch NaN.
  if (!any || !(hi[2] - lo[2] > 0.0f)) return Status::InvalidInput;
  if (skeleton.joints.empty()) skeleton = MakeBaseSkeleton();
  const float h = hi[2] - lo[2];
  const float cx = 0.5f * (lo[0] + hi[0]);
  const float cy = 0.5f * (lo[1] + hi[1]);
  const float z0 = lo[2];
  const float halfW = 0.5f * (hi[0] - lo[0]);
  // Takes fractions of the height: x and y from the centre of the bounding box, z up from its
  // lowest point.
  auto at = [&](float x, float y, float z) { return Vec3{cx + x * h, cy + y * h, z0 + z * h}; };
  auto set = [&](const std::string& name, const Vec3& p) {
    int i = skeleton.Find(name);
    if (i >= 0) skeleton.joints[static_cast<std::size_t>(i)].position = p;
  };
  // Arm angle from the model's width: shoulder at 0.105 h, reach 0.43 h.
  const float c = std::clamp((halfW / h - 0.105f) / 0.43f, 0.0f, 1.0f);
  // c and s are the cosine and sine of the arm's angle below horizontal. A half width of 0.535 h
  // or more gives c = 1, s = 0 and level arms; 0.105 h or less gives c = 0 and arms hanging
  // straight down; 0.32 h gives c = 0.5, s about 0.866. The clamp keeps the root real.
  const float s = std::sqrt(1.0f - c * c);
  set("HX_Base_BoneRoot", at(0, 0, 0));
  set("HX_Base_Hip", at(0, 0, 0.52f));
  set("HX_Base_Waist", at(0, 0, 0.535f));
  set("HX_Base_Spine01", at(0, 0.01f, 0.60f));
  set("HX_Base_Spine02", at(0, 0.01f, 0.66f));
  set("HX_Base_NeckTwist01", at(0, 0, 0.845f));
  set("HX_Base_NeckTwist02", at(0, 0, 0.87f));
  set("HX_Base_Head", at(0, 0, 0.91f));
  for (Hand side : {Hand::Left, Hand::Right}) {
    const float sx = side == Hand::Left ? 1.0f : -1.0f;
    auto n = [&](std::string_view part) { return SideBoneName(side, part); };
    set(n("Thigh"), at(sx * 0.065f, 0, 0.52f));
    set(n("Calf"), at(sx * 0.075f, -0.01f, 0.27f));
    set(n("Foot"), at(sx * 0.085f, 0.01f, 0.045f));
    set(n("ToeBase"), at(sx * 0.09f, -0.08f, 0.01f));
    set(n("Clavicle"), at(sx * 0.016f, -0.04f, 0.80f));
    const Vec3 sh = at(sx * 0.105f, 0.0f, 0.805f);
    set(n("Upperarm"), sh);
    // Since c² + s² = 1, the elbow stays 0.185 h and the wrist 0.335 h from the shoulder at any
    // arm angle. With c = 0.5 the left elbow is at x = 0.1975 h from the centre and z about 0.645
    // h.
    const Vec3 el = at(sx * (0.105f + 0.185f * c), 0.0f, 0.805f - 0.185f * s);
    set(n("Forearm"), el);
    const Vec3 wr = at(sx * (0.105f + 0.335f * c), 0.0f, 0.805f - 0.335f * s);
    set(n("Hand"), wr);
    for (int f = 0; f < 5; ++f) {
      // Offsets along y, from -0.03 for the thumb to 0.018 for the little finger. The thumb gets a
      // further -0.02 below, so it lies foremost on a model facing -Y.
      const float spread = (static_cast<float>(f) - 2.5f) * 0.012f;
      for (int k = 1; k <= 3; ++k) {
        // Distance past the wrist along the arm: 0.02, 0.038, 0.056 for the thumb and 0.055,
        // 0.073, 0.091 for the others. The last joints thus end at 0.426 h from the shoulder, just
        // inside the 0.43 h reach used for the arm angle.
        const float t = (f == 0 ? 0.02f : 0.055f) + 0.018f * static_cast<float>(k - 1);
        Vec3 p = at(sx * (0.105f + (0.335f + t) * c), spread - (f == 0 ? 0.02f : 0.0f),
                    0.805f - (0.335f + t) * s);
        set(FingerBoneName(side, f, k), p);
      }
    }
  }
  // Head and foot sizes are assumed from the height too, not measured on the mesh.
  HeadShape head{z0 + h, cy - 0.06f * h, cy + 0.06f * h, 0.05f * h};
  FootShape foot{0.02f * h, cy - 0.13f * h};
  // Must follow the placements above, whose positions it reads. One foot shape serves both sides,
  // because the callee mirrors the sideways offsets itself.
  PlaceSecondaryBones(skeleton, head, foot, foot);
  return Status::Ok;
}

}  // namespace autorig::core
