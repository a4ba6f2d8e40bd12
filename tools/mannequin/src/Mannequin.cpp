#include "autorig/mannequin/Mannequin.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "Field.h"

namespace autorig::mannequin {
namespace {

using detail::Box;
using detail::Cone;
using detail::Cross;
using detail::Dot;
using detail::Ell;
using detail::Len;
using detail::Lerp;
using detail::Norm;
using detail::Primitive;
using detail::V3;

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kGroupBody = 1, kGroupHead = 2, kGroupCloth = 4, kGroupHelmet = 8, kGroupHat = 16,
                        kGroupProp = 32, kGroupFlap = 64, kGroupCollar = 128,
                        kGroupBracer = 256;

// Deterministic random numbers independent of the standard library's
// distributions (which differ between implementations).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  std::uint64_t Next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double Sym() { return 2.0 * Unit() - 1.0; }                                                  // [-1, 1)

 private:
  std::uint64_t s_;
};

// Body proportions as fractions of the height.
struct Anatomy {
  double headH, hipZ, hipX, kneeZ, ankleZ, shoulderZ, shoulderX, upperArm, foreArm, handLen, handW,
      footLen, chestW, chestD, waistW, hipW, thighR, kneeR, calfR, ankleR, upperArmR, elbowR,
      wristR, fingerR, neckR;
};

constexpr Anatomy kChild{0.19, 0.46, 0.062, 0.25, 0.045, 0.765, 0.10, 0.145, 0.125, 0.10, 0.052, 0.15,
                         0.09, 0.065, 0.085, 0.095, 0.05, 0.033, 0.035, 0.022, 0.03, 0.024, 0.019,
                         0.0052, 0.033};
constexpr Anatomy kAdult{0.13, 0.52, 0.066, 0.27, 0.045, 0.805, 0.105, 0.16, 0.145, 0.108, 0.05, 0.15,
                         0.095, 0.06, 0.078, 0.092, 0.05, 0.03, 0.034, 0.02, 0.028, 0.021, 0.017,
                         0.0048, 0.03};
constexpr Anatomy kStylised{0.115, 0.54, 0.065, 0.285, 0.042, 0.82, 0.125, 0.165, 0.15, 0.11, 0.056,
                            0.15, 0.115, 0.065, 0.07, 0.09, 0.052, 0.03, 0.037, 0.019, 0.034, 0.024,
                            0.018, 0.0058, 0.034};

Anatomy Blend(const Anatomy& a, const Anatomy& b, double t) {
  const double* pa = &a.headH;
  const double* pb = &b.headH;
  Anatomy r = a;
  double* pr = &r.headH;
  for (std::size_t i = 0; i < sizeof(Anatomy) / sizeof(double); ++i) pr[i] = pa[i] + (pb[i] - pa[i]) * t;
  return r;
}

double Lerp1(double a, double b, double t) { return a + (b - a) * t; }

V3 RotateToward(V3 dir, V3 toward, double angle) {
  V3 t = Norm(toward - dir * Dot(toward, dir));
  return Norm(dir * std::cos(angle) + t * std::sin(angle));
}

struct Builder {
  Params p;
  Anatomy an;
  Rng rng;
  std::vector<Primitive> prims;
  std::vector<Primitive> cloth;   // inflated copies for the clothing shell
  std::vector<Primitive> helmet;  // the helmet's shell
  std::vector<Primitive> flaps;   // the flaps at the helmet's sides
  std::vector<Primitive> collar;  // the ring round the neck's root
  std::vector<Primitive> bracers; // the cuffs round the forearms
  std::vector<Primitive> hat;     // the hat's crown and brim
  std::vector<Primitive> prop;    // a prop's own mesh (sword, shield, wings, staff)
  double propCell = 0.006;        // grid spacing fine enough for the prop's thinnest part
  core::Skeleton skel;
  std::vector<std::array<double, 6>> handBoxes;  // lo, hi of each hand
  V3 eyeCentre[2];
  double eyeRadius = 0;
  V3 pouchCentre[2];  // left, right
  double pouchRadius = 0;
  double clothThickness = 0;
  double minRadius = 1;
  double fingerRadius = 1;  // thinnest finger
  std::size_t armsFrom = 0, armsTo = 0;  // the arms' and hands' primitives

  explicit Builder(const Params& params) : p(params), rng(params.seed) {}

  double Vary(double v, double amount) { return v * (1.0 + amount * rng.Sym()); }

  // A fist's ball: about twice as wide as the forearm's end.
  double FistRadius() const { return std::max(0.5 * an.handLen, 2.2 * an.wristR); }

  int AddJoint(const std::string& name, int parent, V3 pos) {
    core::Joint j;
    j.name = name;
    j.parent = parent;
    j.position = {static_cast<float>(pos.x), static_cast<float>(pos.y), static_cast<float>(pos.z)};
    skel.joints.push_back(j);
    return static_cast<int>(skel.joints.size()) - 1;
  }

  void Add(const Primitive& pr, bool clothed = false) {
    prims.push_back(pr);
    if (pr.kind == Primitive::RoundCone) minRadius = std::min({minRadius, pr.ra, pr.rb});
    if (!clothed) return;
    Primitive c = pr;
    c.groups = kGroupCloth;
    if (c.kind == Primitive::RoundCone) {
      c.ra += clothThickness;
      c.rb += clothThickness;
    } else {
      c.half = c.half + V3{clothThickness, clothThickness, clothThickness};
      if (c.kind == Primitive::RoundBox) c.ra += clothThickness;
    }
    c.UpdateBounds();
    cloth.push_back(c);
  }

  V3 J(int index) const {
    const auto& q = skel.joints[index].position;
    return {q.x, q.y, q.z};
  }

  void Build();
  void BuildArm(int side, int clavicleParent);
  void BuildHand(int side, int handJoint, V3 wrist, V3 along, V3 thumb, int fingers, Rng& r);
  void BuildLeg(int side, int hip);
  void BuildProp();
};

void Builder::Build() {
  // Proportions: child -> adult -> stylised, then a random variation.
  double t = std::clamp(p.proportions, 0.0, 2.0);
  an = t <= 1.0 ? Blend(kChild, kAdult, t) : Blend(kAdult, kStylised, t - 1.0);
  double* f = &an.headH;
  for (std::size_t i = 0; i < sizeof(Anatomy) / sizeof(double); ++i) f[i] = Vary(f[i], 0.03);
  double girth = Vary(1.0, 0.1);
  for (double* r : {&an.chestW, &an.chestD, &an.waistW, &an.hipW, &an.thighR, &an.calfR, &an.upperArmR})
    *r *= girth;
  // Stylised shares: a bigger head lowers the shoulders under it (the neck
  // shortens with it), shorter legs lower the hips, the knees and the trunk's
  // bottom with them; longer arms keep their thickness.
  if (p.headShare > 0.0) {
    const double hs = std::clamp(p.headShare, 0.08, 1.0 / 3.0);
    const double neck = (1.0 - an.headH - an.shoulderZ) * std::clamp(0.13 / hs, 0.45, 1.2);
    an.headH = hs;
    an.shoulderZ = 1.0 - hs - neck;
  }
  if (p.legShare > 0.0) {
    const double ls = std::clamp(p.legShare, 0.3, 0.6);
    const double knee = (an.kneeZ - an.ankleZ) / (an.hipZ - an.ankleZ);
    an.hipZ = std::min(ls, an.shoulderZ - 0.2);
    an.kneeZ = an.ankleZ + knee * (an.hipZ - an.ankleZ);
  }
  // A robot's shin shells go with short thighs: the knee two thirds of the
  // way up from the ankle to the hip.
  if (p.shinShell > 0.0) an.kneeZ = an.ankleZ + 0.66 * (an.hipZ - an.ankleZ);
  for (double* l : {&an.upperArm, &an.foreArm, &an.handLen, &an.handW}) *l *= std::clamp(p.armScale, 0.8, 1.6);
  for (double* l : {&an.handLen, &an.handW}) *l *= std::clamp(p.handScale, 1.0, 1.6);
  // A bulky body thickens the trunk and the limbs around the same joints: the
  // trunk's sides then reach past the shoulder joints.
  for (double* r : {&an.chestW, &an.chestD, &an.waistW, &an.hipW, &an.thighR, &an.kneeR, &an.calfR, &an.upperArmR,
                    &an.elbowR})
    *r *= std::clamp(p.bulk, 1.0, 2.0);
  clothThickness = p.armour ? 0.02 : 0.006;

  // A head of usual size turns about a point a third of its height above the
  // chin, its neck joint well below. Riggers of big-headed characters hang
  // the head from the neck: the head joint at the chin, the neck joint at
  // the base of the short neck, just above the shoulders.
  const double bigHead = std::clamp((an.headH - 0.2) / 0.05, 0.0, 1.0);
  const double neck01Z = Lerp1(an.shoulderZ + 0.035 * (an.headH / 0.13 * 0.5 + 0.5),
                               std::max(1.0 - an.headH - 0.035, an.shoulderZ + 0.01), bigHead);
  const double headZ = 1.0 - an.headH + Lerp1(0.3, 0.05, bigHead) * an.headH;
  const double neck02Z = neck01Z + 0.35 * (headZ - neck01Z);
  // A head hung forward moves with its joint, the neck leaning out to it.
  const bool hangs = p.headForward > 0.0 && !p.helmet && p.headwear == Headwear::None;
  const V3 hang = hangs ? p.headForward * V3{0, -(0.35 * an.headH + 0.6 * an.chestD), -0.3 * an.headH} : V3{0, 0, 0};
  const double span = neck01Z - an.hipZ;

  int hip = AddJoint("HX_Base_Hip", -1, {0, 0, an.hipZ});
  int waist = AddJoint("HX_Base_Waist", hip, {0, 0.002, an.hipZ + 0.046 * span});
  int spine1 = AddJoint("HX_Base_Spine01", waist, {0, 0.004, an.hipZ + 0.255 * span});
  int spine2 = AddJoint("HX_Base_Spine02", spine1, {0, 0.004, an.hipZ + 0.43 * span});
  int neck1 = AddJoint("HX_Base_NeckTwist01", spine2, {0, 0.004, neck01Z});
  // The head's joint stays where the spine meets the skull, at the back of
  // the head hung forward.
  const V3 pivot{0, hang.y + 0.55 * an.headH * p.headForward, hang.z};
  int neck2 = AddJoint("HX_Base_NeckTwist02", neck1, V3{0, 0.002, neck02Z} + 0.35 * pivot);
  int head = AddJoint("HX_Base_Head", neck2, V3{0, 0.0, headZ} + pivot);

  // Torso: pelvis, belly and chest ellipsoids over a spine of cones.
  const double torsoBlend = 0.035;
  Add(Ell({0, 0.006, an.hipZ + 0.02}, {1, 0, 0}, {0, 1, 0}, {an.hipW, 0.068, 0.065}, 0, kGroupBody), true);
  if (p.dropCrotch) {
    const double gap = 0.02, w = 0.5 * (an.hipX - gap);
    for (double s : {1.0, -1.0})
      Add(Ell({s * (gap + w), 0.008, an.hipZ - 0.09}, {1, 0, 0}, {0, 1, 0}, {w, 0.055, 0.05}, 0.01, kGroupBody));
  }
  Add(Ell({0, 0.002, J(spine1).z}, {1, 0, 0}, {0, 1, 0}, {an.waistW, an.chestD * 0.95, 0.09}, torsoBlend,
          kGroupBody),
      true);
  const double chestTop = an.shoulderZ + 0.01;
  const double chestBottom = J(spine2).z - 0.06;
  Add(Ell({0, -0.004, 0.5 * (chestTop + chestBottom)}, {1, 0, 0}, {0, 1, 0},
          {an.chestW, an.chestD, 0.5 * (chestTop - chestBottom)}, torsoBlend, kGroupBody),
      true);
  if (p.belly > 0.0) {
    // A ball of a belly in front of the hips and the waist, its bottom
    // below the thighs' heads.
    const double k = p.belly;
    const double rz = (0.1 + 0.04 * k) * std::sqrt(std::clamp(p.bulk, 1.0, 2.0));
    Add(Ell({0, -0.45 * k * an.chestD, an.hipZ + 0.6 * rz}, {1, 0, 0}, {0, 1, 0},
            {an.hipW * (1.0 + 0.35 * k), an.chestD * (1.0 + 0.7 * k), rz}, torsoBlend, kGroupBody),
        true);
  }
  for (auto [a, b] : {std::pair{hip, waist}, {waist, spine1}, {spine1, spine2}})
    Add(Cone(J(a), J(b), 0.055, 0.055, torsoBlend, kGroupBody), true);
  Add(Cone(J(spine2), {0, 0.0, an.shoulderZ - 0.02}, 0.06, 0.05, torsoBlend, kGroupBody), true);
  // Upper chest between the shoulders, so the collar bones sit inside.
  Add(Cone({-an.shoulderX * 0.65, 0, an.shoulderZ - 0.025}, {an.shoulderX * 0.65, 0, an.shoulderZ - 0.025},
           0.04, 0.04, 0.02, kGroupBody),
      true);

  // Neck and head.
  const std::uint32_t headGroup = p.separateHead ? kGroupHead : kGroupBody;
  Add(Cone(J(neck1), J(head) + V3{0, 0, 0.01}, an.neckR * 1.12, an.neckR, 0.03, kGroupBody));
  if (p.separateHead) Add(Cone(J(neck2), J(head), an.neckR * 0.95, an.neckR * 0.9, 0.0, kGroupHead));
  const double h = an.headH;
  if (p.boxHead > 0.0)
    // A box up to the crown, its edges barely rounded, on the neck a
    // quarter of its height above the chin (a robot's).
    Add(Box(V3{0, 0.04 * h, 1.0 - 0.38 * h} + hang, {1, 0, 0}, {0, 1, 0}, {p.boxHead * h, 0.4 * h, 0.38 * h}, 0.04 * h,
            0.0, headGroup));
  else
    Add(Ell(V3{0, 0.04 * h, 1.0 - 0.45 * h} + hang, {1, 0, 0}, {0, 1, 0}, {0.34 * h, 0.42 * h, 0.45 * h}, 0.02,
            headGroup));
  Add(Ell(V3{0, -0.16 * h, 1.0 - 0.71 * h} + hang, {1, 0, 0}, {0, 1, 0}, {0.25 * h, 0.26 * h, 0.29 * h}, 0.03, headGroup));
  if (p.neckless) {
    // The trunk's top rises round the shoulders and the upper arms' tops
    // and slopes in up to the head's middle, burying the neck and the jaw
    // (a brute's or a blob's mantle of flesh).
    const double top = 1.0 - 0.55 * h, mid = an.shoulderZ - 0.01;
    Add(Ell({0, 0.01, mid}, {1, 0, 0}, {0, 1, 0}, {an.shoulderX + an.upperArmR, std::max(an.chestD, 0.42 * h), top - mid},
            0.03, kGroupBody),
        true);
  }
  Add(Cone(V3{0, -0.40 * h, 1.0 - 0.5 * h} + hang, V3{0, -0.47 * h, 1.0 - 0.63 * h} + hang, 0.05 * h, 0.06 * h, 0.02,
           headGroup));
  if (p.horns > 0.0) {
    // Cones from the crown's sides out and a little up, narrowing to a
    // blunt tip.
    const double len = p.horns * h;
    for (double s : {1.0, -1.0}) {
      const V3 root = V3{s * 0.22 * h, 0.04 * h, 1.0 - 0.2 * h} + hang;
      Add(Cone(root, root + V3{s * len, 0.0, 0.35 * len}, 0.1 * h, 0.03 * h, 0.02, headGroup));
    }
  }
  if (p.ears > 0.0) {
    // Flat lobes on the head's sides, their top under the eyes, reaching
    // out well past the cheeks.
    const double e = p.ears * h, topZ = 1.0 - 0.47 * h;
    for (double s : {1.0, -1.0})
      Add(Ell(V3{s * 0.36 * h, 0.06 * h, topZ - 0.5 * e} + hang, {1, 0, 0}, {0, 1, 0}, {0.1 * h, 0.04 * h, 0.5 * e}, 0.02,
              headGroup));
  }
  if (p.helmet) {
    // A dome round the skull and the face, and below it a gorget down onto
    // the shoulders around the neck.
    helmet.push_back(Ell({0, 0.02 * h, 1.0 - 0.47 * h}, {1, 0, 0}, {0, 1, 0}, {0.42 * h, 0.52 * h, 0.55 * h}, 0.0,
                         kGroupHelmet));
    helmet.push_back(Cone({0, 0.0, 1.0 - 0.85 * h}, {0, 0.0, an.shoulderZ - 0.005}, 0.3 * h, 0.34 * h, 0.03,
                          kGroupHelmet));
    // Thin flaps against the dome's lower sides, sunk a little into it,
    // hanging down beside the gorget.
    if (p.helmetFlaps)
      for (double s : {1.0, -1.0})
        flaps.push_back(Ell({s * 0.41 * h, 0.02 * h, 1.0 - 0.72 * h}, {1, 0, 0}, {0, 1, 0}, {0.05 * h, 0.2 * h, 0.28 * h},
                            0.0, kGroupFlap));
  }
  if (p.collar) {
    // Flattened balls in a circle round the neck's root, merged into a
    // ring resting on the shoulders' tops and sunk a little into them.
    const double radius = an.neckR * 1.12 + 0.028, z = an.shoulderZ + 0.008;
    constexpr int kBalls = 16;
    for (int i = 0; i < kBalls; ++i) {
      const double a = 2.0 * kPi * i / kBalls;
      const V3 out{std::cos(a), std::sin(a), 0.0}, along{-std::sin(a), std::cos(a), 0.0};
      collar.push_back(Ell(V3{0, 0, z} + radius * out, along, out, {0.75 * kPi * radius / kBalls * 2.0, 0.02, 0.016},
                           0.01, kGroupCollar));
    }
  }
  if (p.headwear == Headwear::Hat) {
    // A crown a little wider than the skull from the forehead up, and a
    // wide thin brim round it level with the forehead.
    hat.push_back(Box({0, 0.04 * h, 1.0 - 0.05 * h}, {1, 0, 0}, {0, 1, 0}, {0.4 * h, 0.48 * h, 0.27 * h}, 0.1 * h, 0.0,
                      kGroupHat));
    hat.push_back(Ell({0, 0.04 * h, 1.0 - 0.3 * h}, {1, 0, 0}, {0, 1, 0}, {0.8 * h, 0.85 * h, 0.03 * h}, 0.02 * h,
                      kGroupHat));
  } else if (p.headwear == Headwear::PointedHat) {
    // A wide thin brim level with the forehead, and on it a tall cone that
    // narrows to a point more than a head's height above it: just over the
    // crown it is narrower than the neck.
    hat.push_back(Ell({0, 0.04 * h, 1.0 - 0.3 * h}, {1, 0, 0}, {0, 1, 0}, {0.8 * h, 0.85 * h, 0.03 * h}, 0.02 * h,
                      kGroupHat));
    hat.push_back(Cone({0, 0.04 * h, 1.0 - 0.3 * h}, {0, 0.1 * h, 1.0 + 0.9 * h}, 0.28 * h, 0.01 * h, 0.02 * h,
                       kGroupHat));
  }
  if (p.headwear == Headwear::HairTuft) {
    // A closed spike of hair rising from the crown, narrowing to a point
    // half a head's height over the skull (a cartoon's quiff): the model's
    // top is far narrower than the head, with no brim between.
    hat.push_back(Cone({0, 0.04 * h, 1.0 - 0.12 * h}, {0, 0.08 * h, 1.0 + 0.5 * h}, 0.26 * h, 0.01 * h, 0.02 * h,
                       kGroupHat));
  }
  eyeRadius = 0.055 * h;
  eyeCentre[0] = V3{0.16 * h, -0.31 * h, 1.0 - 0.5 * h} + hang;
  eyeCentre[1] = V3{-0.16 * h, -0.31 * h, 1.0 - 0.5 * h} + hang;

  armsFrom = prims.size();
  BuildArm(+1, spine2);
  BuildArm(-1, spine2);
  armsTo = prims.size();
  BuildLeg(+1, hip);
  BuildLeg(-1, hip);
  BuildProp();
}

void Builder::BuildProp() {
  if (p.prop == Prop::None) return;
  // The right hand's middle, where a grip passes through the fist.
  const auto& rh = handBoxes[1];
  const V3 grip{0.5 * (rh[0] + rh[3]), 0.5 * (rh[1] + rh[4]), 0.5 * (rh[2] + rh[5])};
  switch (p.prop) {
    case Prop::Sword: {
      propCell = 0.004;
      // Held out forward: the grip across the hand, the guard in front of
      // the fist, the blade on forward.
      const double guardY = grip.y - 0.035;
      prop.push_back(Cone(grip + V3{0, 0.045, 0}, {grip.x, guardY, grip.z}, 0.011, 0.011, 0.0, kGroupProp));
      prop.push_back(Ell(grip + V3{0, 0.05, 0}, {1, 0, 0}, {0, 1, 0}, {0.016, 0.016, 0.016}, 0.005, kGroupProp));
      prop.push_back(Box({grip.x, guardY, grip.z}, {0, 0, 1}, {1, 0, 0}, {0.06, 0.012, 0.008}, 0.003, 0.004,
                         kGroupProp));
      prop.push_back(Box({grip.x, guardY - 0.23, grip.z}, {0, -1, 0}, {0, 0, 1}, {0.22, 0.02, 0.006}, 0.002, 0.004,
                         kGroupProp));
      break;
    }
    case Prop::Shield: {
      // A round shield strapped to the outside of the left forearm, facing
      // forward, its back resting on the arm.
      const V3 elbow = J(skel.Find("HX_Base_L_Forearm")), wrist = J(skel.Find("HX_Base_L_Hand"));
      const V3 u = Norm(wrist - elbow);
      const V3 n = Norm(V3{0, -1, 0} - u * Dot(V3{0, -1, 0}, u));
      const V3 c = Lerp(elbow, wrist, 0.5) + n * (0.5 * (an.elbowR + an.wristR) + 0.006);
      prop.push_back(Ell(c, u, n, {0.15, 0.012, 0.15}, 0.0, kGroupProp));
      break;
    }
    case Prop::Wings: {
      // Two flat wings from between the shoulder blades, spreading out and
      // up behind the arms, one piece where they meet.
      for (double s : {1.0, -1.0}) {
        const V3 root{s * 0.01, an.chestD + 0.005, an.shoulderZ - 0.07};
        const V3 tip{s * 0.46, an.chestD + 0.09, an.shoulderZ + 0.16};
        const V3 u = Norm(tip - root);
        const V3 n = Norm(V3{0, 1, 0} - u * Dot(V3{0, 1, 0}, u));
        prop.push_back(Ell(Lerp(root, tip, 0.5), u, n, {0.5 * Len(tip - root) + 0.02, 0.012, 0.1}, 0.01, kGroupProp));
      }
      break;
    }
    case Prop::Tail: {
      // From the small of the back, back and down to a point a little above
      // the floor behind the heels: part of the body.
      const V3 a{0, 0.6 * an.chestD, an.hipZ + 0.03}, b{0, 0.2, an.hipZ - 0.12}, c{0, 0.33, 0.14};
      Add(Cone(a, b, 0.032, 0.022, 0.02, kGroupBody));
      Add(Cone(b, c, 0.022, 0.008, 0.01, kGroupBody));
      break;
    }
    case Prop::Staff: {
      // Upright through the right hand, from the floor the soles stand on
      // to above the hand.
      double floor = 1e30;
      for (const Primitive& pr : prims) floor = std::min(floor, pr.lo.z);
      const double r = 0.014;
      prop.push_back(Cone({grip.x, grip.y, floor + r + 0.005}, {grip.x, grip.y, std::min(grip.z + 0.25, 0.95)}, r, r, 0.0,
                          kGroupProp));
      break;
    }
    case Prop::None: break;
  }
  for (Primitive& pr : prop) pr.UpdateBounds();
}

void Builder::BuildArm(int side, int parent) {
  const double s = side;
  const std::string pre = side > 0 ? "HX_Base_L_" : "HX_Base_R_";
  const bool left = side > 0;
  const double a = (left && p.raiseLeftDeg > 0.0   ? -p.raiseLeftDeg
                    : left && p.lowerLeftDeg > 0.0 ? p.lowerLeftDeg
                                                   : std::clamp(p.armAngleDeg, 0.0, 85.0)) *
                   kPi / 180.0;
  const double forward = left && p.forwardLeftDeg > 0.0 ? p.forwardLeftDeg : p.armForwardDeg;
  // Both sides draw the same numbers: the mannequin is mirror symmetric.
  Rng sideRng(p.seed * 2654435761u + 17u);
  const double drawn = 4.0 + 6.0 * sideRng.Unit();
  const double bend = (p.elbowBendDeg > 0.0 ? p.elbowBendDeg : drawn) * kPi / 180.0;
  V3 clavPos{s * 0.016, -0.012, an.shoulderZ - 0.004};
  int clav = AddJoint(pre + "Clavicle", parent, clavPos);
  V3 shoulder{s * an.shoulderX, 0.0, an.shoulderZ};
  // Riggers set the shoulder's joint a little above the arm's centre line,
  // under the shoulder's top (no more so on a bulky arm).
  const double bulk = std::clamp(p.bulk, 1.0, 2.0);
  int upper = AddJoint(pre + "Upperarm", clav, shoulder + V3{0, 0, std::min(0.1 * an.upperArmR / bulk, 0.003)});
  const V3 side0{s * std::cos(a), 0.0, -std::sin(a)};  // the arm in the side plane
  V3 d = side0;
  if (forward > 0.0) {
    const double f = forward * kPi / 180.0;
    // Kept at their drop, the arms swing about the upright through the
    // shoulder.
    d = p.forwardKeepsDrop ? V3{s * std::cos(a) * std::cos(f), -std::cos(a) * std::sin(f), -std::sin(a)}
                           : RotateToward(d, {0, -1, 0}, f);
  }
  V3 elbow = shoulder + d * an.upperArm;
  // Riggers set the elbow's joint a little behind the arm's centre line, so
  // that the straight arm already shows which way it bends: by a share of a
  // slender arm's radius there (bulk thickens the arm around the same joint).
  int fore = AddJoint(pre + "Forearm", upper, elbow + V3{0, 0.15 * an.elbowR / bulk, 0});
  // The swing and the bend both turn the arm from the side plane towards
  // the front, in the plane of the two: an arm straight ahead bends on past
  // the front, towards the body's middle.
  const double swung = forward * kPi / 180.0 + bend;
  auto inPlane = [&](double angle) { return Norm(side0 * std::cos(angle) + V3{0, -std::sin(angle), 0}); };
  V3 d2 = forward < 90.0 || (p.forwardKeepsDrop && a > 0.0) ? RotateToward(d, {0, -1, 0}, bend) : inPlane(swung);
  V3 wrist = elbow + d2 * an.foreArm;
  int hand = AddJoint(pre + "Hand", fore, wrist);

  Add(Cone(clavPos, shoulder, 0.035, an.upperArmR * 1.2, 0.03, kGroupBody), true);
  Add(Ell(shoulder + d * 0.015 + V3{0, 0, 0.008}, d, {0, 1, 0}, {0.045, 0.042, 0.036}, 0.025, kGroupBody),
      true);
  Add(Cone(shoulder, elbow, an.upperArmR, an.elbowR, 0.02, kGroupBody), true);
  if (p.hunch > 0.0) {
    // The hump slopes from behind the neck down onto the top of the upper
    // arm, part of the way to the elbow.
    const double k = p.hunch;
    const V3 up{0, 0, 1};
    Add(Cone(V3{s * 0.02, 0.02 + 0.02 * k, an.shoulderZ + 0.03 + 0.03 * k},
             shoulder + d * (0.45 * an.upperArm) + up * (0.5 * an.upperArmR), 0.045 + 0.02 * k, 0.6 * an.upperArmR,
             0.03, kGroupBody),
        true);
  }
  Add(Cone(elbow, wrist, an.elbowR * 1.04, an.wristR, 0.012, kGroupBody), p.armour);
  if (p.armour) {
    // A gauntlet's cuff flares over the wrist.
    cloth.push_back(Cone(Lerp(elbow, wrist, 0.55), wrist + d2 * 0.01, an.elbowR * 1.2, an.wristR * 1.9, 0.01,
                         kGroupCloth));
  }
  // The thumb points to the front in the side plane and turns with the
  // arm; up to the front it lies towards the front, past it towards the
  // body's middle (the palms down on arms straight ahead).
  const V3 thumb = swung <= 0.5 * kPi ? V3{0, -1, 0} : inPlane(swung + 0.5 * kPi);
  if (p.bracers) {
    // A bracer: a rounded box round the forearm from its middle to its
    // open end, and a lip flared a little wider round that end. Its faces
    // are flat: the hand's base comes out of the end face, a step in from
    // the lip all round. It is wider than the wrist and the palm, and the
    // hand reaches into it by about half its radius: its open end stands
    // out past the wrist by that much.
    const V3 across = Norm(thumb - d2 * Dot(thumb, d2));
    const double r = std::max({1.7 * an.wristR, 1.15 * an.elbowR, 0.55 * an.handW}), lip = 1.5 * an.wristR;
    const V3 from = Lerp(elbow, wrist, 0.4), end = wrist + d2 * (0.5 * r);
    bracers.push_back(Box(Lerp(from, end, 0.5), d2, across, {0.5 * Len(end - from), r, r}, 0.3 * r, 0.0, kGroupBracer));
    bracers.push_back(Box(end - d2 * (0.5 * lip), d2, across, {0.5 * lip, 1.12 * r, 1.12 * r}, 0.3 * r, 0.004,
                          kGroupBracer));
  }
  BuildHand(side, hand, wrist, d2, thumb, side > 0 ? p.fingersLeft : p.fingersRight, sideRng);
}

void Builder::BuildHand(int side, int handJoint, V3 wrist, V3 u, V3 thumb, int fingers, Rng& sideRng) {
  const double s = side;
  const std::string pre = side > 0 ? "HX_Base_L_" : "HX_Base_R_";
  V3 tdir = Norm(thumb - u * Dot(thumb, u));  // towards the thumb
  V3 n = Cross(u, tdir) * s;                                 // out of the palm
  const double L = an.handLen, W = an.handW;
  const double palmLen = 0.52 * L;
  const double thick = 0.36 * W;
  V3 lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
  auto grow = [&](V3 q, double r) {
    lo = {std::min(lo.x, q.x - r), std::min(lo.y, q.y - r), std::min(lo.z, q.z - r)};
    hi = {std::max(hi.x, q.x + r), std::max(hi.y, q.y + r), std::max(hi.z, q.z + r)};
  };
  if (p.fists) {
    // A ball from the wrist outwards, about twice as wide as the forearm's
    // end (a cartoon fist): it narrows to its far end as to the wrist.
    const double radius = FistRadius();
    const V3 centre = wrist + u * (0.92 * radius);
    Add(Ell(centre, u, tdir, {radius, radius * 0.92, radius * 0.86}, 0.01, kGroupBody));
    grow(centre, radius);
    handBoxes.push_back({lo.x, lo.y, lo.z, hi.x, hi.y, hi.z});
    (void)fingers, (void)n, (void)thick, (void)W, (void)palmLen, (void)handJoint;
    return;
  }
  const char* names[5];
  int count = FingerNames(fingers, names);
  const bool mitten = p.mitten && count == 2;
  V3 palmC = wrist + u * (0.5 * palmLen + 0.004);
  Add(Box(palmC, u, tdir, {0.5 * palmLen + 0.004, 0.5 * W, 0.5 * thick}, 0.45 * thick, 0.01, kGroupBody));
  if (mitten) {
    // The block of the fingers, as wide and as thick as the palm, from the
    // knuckles to the finger tips (bent a little down at its end).
    const double block = L - palmLen;
    const V3 blockC = wrist + u * (palmLen + 0.5 * block - 0.004) - n * (0.05 * thick);
    Add(Box(blockC, u, tdir, {0.5 * block + 0.004, 0.48 * W, 0.46 * thick}, 0.45 * thick, 0.01, kGroupBody));
    grow(blockC, 0.5 * block + 0.5 * W);
  }
  Add(Cone(wrist, palmC, an.wristR, an.wristR * 0.9, 0.015, kGroupBody));
  grow(wrist, an.wristR);
  grow(palmC, 0.5 * palmLen + 0.5 * W);

  int first = 0;
  if (count >= 2) {
    first = 1;
    double r = an.fingerR * 1.2;
    fingerRadius = std::min(fingerRadius, r * 0.82);  // the thumb's tip
    V3 base = wrist + u * (0.12 * L) + tdir * (0.36 * W) + n * (0.2 * thick);
    V3 dir = Norm(u * 0.62 + tdir * 0.66 + n * 0.42);
    double seg[3] = {0.17 * L, 0.19 * L, 0.15 * L};
    double bend = 0.12;  // turn towards the fingers at each joint
    if (p.wristThumb) {
      // From the wrist across the palm's root and out of its side, short
      // of the fingers' knuckles.
      base = wrist;
      dir = Norm(u * 0.3 + tdir * 0.9 + n * 0.3);
      seg[0] = 0.62 * W;
    } else if (p.palmThumb) {
      // Out of the palm's side a third of the way to the knuckles, bending
      // hard towards the fingers.
      base = wrist + u * (0.35 * palmLen) + tdir * (0.36 * W) + n * (0.1 * thick);
      dir = Norm(u * 0.3 + tdir * 0.9 + n * 0.3);
      bend = 0.45;
    } else if (mitten) {
      // A stub out of the palm's side half way to the knuckles, pointing
      // out along the hand and away from it.
      base = wrist + u * (0.5 * palmLen) + tdir * (0.4 * W) + n * (0.15 * thick);
      dir = Norm(u * 0.7 + tdir * 0.6 + n * 0.3);
      seg[0] = 0.1 * L, seg[1] = 0.11 * L, seg[2] = 0.09 * L;
      bend = 0.2;
    }
    int parent = handJoint;
    V3 q = base;
    for (int k = 0; k < 3; ++k) {
      parent = AddJoint(pre + names[0] + std::to_string(k + 1), parent, q);
      V3 next = q + dir * seg[k];
      double r0 = k == 0 ? r * 1.45 : r * (1.0 - 0.06 * k);
      Add(Cone(q, next, r0, r * (0.94 - 0.06 * k), k == 0 ? 0.008 : 0.3 * r, kGroupBody));
      grow(next, r * 1.5);
      q = next;
      dir = RotateToward(dir, u, bend);
    }
  }
  const int m = count - first;
  const double spacing = W / m;
  const double r = std::min(an.fingerR * std::sqrt(4.0 / m), 0.4 * spacing);
  fingerRadius = std::min(fingerRadius, r * 0.86);  // finger tips
  static const double kLength[4] = {0.93, 1.0, 0.95, 0.78};
  static const double kSetBack[4] = {0.01, 0.0, 0.02, 0.06};
  const double curl = (2.0 + 6.0 * sideRng.Unit()) * kPi / 180.0;
  const double toPalm = mitten ? 0.0 : p.fingerCurlDeg * kPi / 180.0;  // a curled hand's bend at each joint
  for (int f = 0; f < m; ++f) {
    const int which = m == 1 ? 1 : f;  // a mitten's finger has the middle proportions
    double across = W * ((m - 1) * 0.5 - f) / m;
    double fl = (L - palmLen) * kLength[which] * (1.0 + 0.03 * sideRng.Sym());
    V3 knuckle = wrist + u * (palmLen * (1.0 - kSetBack[which])) + tdir * across;
    double spread = ((m - 1) * 0.5 - f) * 7.0 * kPi / 180.0;
    V3 dir = Norm(u * std::cos(spread) + tdir * std::sin(spread));
    const double seg[3] = {0.45 * fl, 0.30 * fl, 0.25 * fl - r};
    int parent = handJoint;
    V3 q = knuckle;
    for (int k = 0; k < 3; ++k) {
      parent = AddJoint(pre + names[first + f] + std::to_string(k + 1), parent, q);
      dir = RotateToward(dir, n * -1.0, curl);
      if (toPalm > 0.0) dir = RotateToward(dir, n, toPalm);
      V3 next = q + dir * seg[k];
      if (!mitten)  // a mitten's block holds the finger's joints
        Add(Cone(q, next, r * (1.08 - 0.07 * k), r * (1.0 - 0.07 * k), k == 0 ? 0.006 : 0.3 * r, kGroupBody));
      grow(next, r * 1.2);
      q = next;
    }
  }
  handBoxes.push_back({lo.x, lo.y, lo.z, hi.x, hi.y, hi.z});
}

void Builder::BuildLeg(int side, int hip) {
  const double s = side;
  const std::string pre = side > 0 ? "HX_Base_L_" : "HX_Base_R_";
  const double th = std::clamp(p.legSpreadDeg, 0.0, 30.0) * kPi / 180.0;
  V3 l{s * std::sin(th), 0.0, -std::cos(th)};
  // A stride swings the left leg forward and the right one back.
  if (p.strideDeg > 0.0) l = RotateToward(l, {0, -s, 0}, std::clamp(p.strideDeg, 0.0, 30.0) * kPi / 180.0);
  V3 top{s * an.hipX, 0.0, an.hipZ};
  // Bent knees: the thigh leans forward and the shin back by half the bend
  // each; the foot stays flat.
  const double kneeBend = 0.5 * p.kneeBendDeg * kPi / 180.0;
  V3 knee = top + RotateToward(l, {0, -1, 0}, kneeBend) * (an.hipZ - an.kneeZ);
  V3 ankle = knee + RotateToward(l, {0, 1, 0}, kneeBend) * (an.kneeZ - an.ankleZ);
  double sole = ankle.z - an.ankleZ;
  // The foot's direction along the floor, from the heel to the toes, and
  // across it.
  const double out = std::clamp(p.toeOutDeg, 0.0, 45.0) * kPi / 180.0;
  const V3 along{s * std::sin(out), -std::cos(out), 0}, across{std::cos(out), s * std::sin(out), 0};
  V3 toe = V3{ankle.x, ankle.y, sole + 0.012} + along * (0.53 * an.footLen);
  // Short round boots: a shaft as deep as the foot is long, rigid with the
  // shin from half way up it down into a flat sole under the ankle (a
  // knight's greave over its sabaton, a cartoon boot), the sole reaching a
  // little in front of the shaft. Such boots follow the shin: the shaft
  // leans with it about the sole under the ankle.
  const double bootR = 1.9 * an.ankleR;
  const V3 shinUp = Norm(knee - ankle), pivot{ankle.x, ankle.y, sole};
  const double bootBaseZ = sole + 0.03 + bootR * std::sqrt(std::max(0.0, 1.0 - shinUp.z * shinUp.z));
  const auto onShaft = [&](double z) { return pivot + shinUp * ((z - sole) / shinUp.z); };
  if (p.boots) toe = V3{ankle.x, ankle.y, sole + 0.012} + along * bootR;
  int thigh = AddJoint(pre + "Thigh", hip, top);
  int calf = AddJoint(pre + "Calf", thigh, knee);
  int foot = AddJoint(pre + "Foot", calf, ankle);
  AddJoint(pre + "ToeBase", foot, toe);

  Add(Ell(top + V3{s * 0.006, 0.02, -0.03}, {1, 0, 0}, {0, 1, 0}, {0.05, 0.058, 0.065}, 0.03, kGroupBody), true);
  Add(Cone(top, knee, an.thighR, an.kneeR, 0.015, kGroupBody), true);
  Add(Cone(knee, ankle, an.kneeR, an.ankleR, 0.015, kGroupBody), p.armour);
  Add(Ell(Lerp(knee, ankle, 0.3) + V3{0, 0.008, 0}, Norm(ankle - knee), {0, 1, 0},
          {(an.kneeZ - an.ankleZ) * 0.28, an.calfR * 1.05, an.calfR}, 0.03, kGroupBody),
      p.armour);
  if (p.calf > 1.0) {
    // The back of the leg filled from the calf up past the knee, as far
    // behind the leg's line as the leg is thick there.
    const double heavy = p.calf - 1.0;
    const V3 back{0, heavy * an.kneeR, 0};
    Add(Cone(Lerp(knee, ankle, 0.35) + back, Lerp(knee, top, 0.3) + back, an.calfR * 0.9, an.kneeR * 0.9, 0.015,
             kGroupBody),
        p.armour);
  }
  if (p.shinShell > 0.0) {
    // The shell's top stops a little short of the knee, which bends in the
    // gap between the shell and the thigh.
    const double r = p.shinShell * an.kneeR;
    const V3 from = Lerp(knee, ankle, 0.3 * an.kneeR / (an.kneeZ - an.ankleZ)), to = ankle;
    const V3 side = Norm(Cross(V3{0, 1, 0}, l));
    Add(Box(Lerp(from, to, 0.5), l, side, {0.5 * Dot(to - from, l), r, r}, 0.2 * r, 0.004, kGroupBody));
  }
  if (p.armour) cloth.push_back(Ell(knee + V3{0, -0.012, 0}, l, {0, 1, 0}, {0.04, 0.045, 0.045}, 0.01, kGroupCloth));
  if (p.pouches) {
    // A third of the way up the thigh, a gap of half the knee's radius in
    // front of its surface.
    const V3 at = Lerp(knee, top, 1.0 / 3.0);
    const double r = std::lerp(an.kneeR, an.thighR, 1.0 / 3.0);
    pouchRadius = 0.3 * an.kneeR;
    pouchCentre[side > 0 ? 0 : 1] = at + V3{0, -(r + 0.5 * an.kneeR + pouchRadius), 0};
  }
  if (p.boots) {
    const V3 base = onShaft(bootBaseZ), top = onShaft(Lerp(ankle, knee, 0.45).z);
    Add(Box(Lerp(base, top, 0.5), shinUp, across, {0.5 * Len(top - base), bootR, bootR}, 0.15 * bootR, 0.01,
            kGroupBody));
    Add(Box(V3{ankle.x, ankle.y, sole + 0.022} + along * (0.4 * bootR), along, across,
            {1.1 * bootR, 0.9 * bootR, 0.022}, 0.014, 0.01, kGroupBody));
    return;
  }
  // Foot: a rounded box from the heel to the toe tips, and the ankle above it.
  const double fl = an.footLen;
  const V3 footC = V3{ankle.x, ankle.y, sole + 0.02} + along * (0.25 * fl);
  Add(Box(footC, along, across, {0.5 * fl, 0.02, 0.027}, 0.018, 0.02, kGroupBody));
  Add(Cone(ankle, V3{ankle.x, ankle.y, sole + 0.02} + along * (0.3 * fl), an.ankleR, 0.018, 0.02, kGroupBody));
}

core::Mesh ToMesh(const char* name, const detail::Surface& s) {
  core::Mesh m;
  m.name = name;
  m.positions.reserve(s.positions.size());
  for (const V3& q : s.positions)
    m.positions.push_back({static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z)});
  m.triangles = s.triangles;
  return m;
}

// A closed sphere from a subdivided icosahedron.
detail::Surface Sphere(V3 c, double r, int levels) {
  detail::Surface s;
  const double g = (1.0 + std::sqrt(5.0)) / 2.0;
  V3 v[12] = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
              {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
  for (V3& q : v) s.positions.push_back(Norm(q));
  s.triangles = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                 {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
                 {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
  for (int l = 0; l < levels; ++l) {
    std::vector<std::array<std::uint32_t, 3>> next;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> mids;
    auto mid = [&](std::uint32_t a, std::uint32_t b) {
      std::uint64_t key = (std::uint64_t(std::min(a, b)) << 32) | std::max(a, b);
      for (const auto& [k, id] : mids)
        if (k == key) return id;
      std::uint32_t id = static_cast<std::uint32_t>(s.positions.size());
      s.positions.push_back(Norm(s.positions[a] + s.positions[b]));
      mids.push_back({key, id});
      return id;
    };
    for (const auto& t : s.triangles) {
      std::uint32_t ab = mid(t[0], t[1]), bc = mid(t[1], t[2]), ca = mid(t[2], t[0]);
      next.push_back({t[0], ab, ca});
      next.push_back({t[1], bc, ab});
      next.push_back({t[2], ca, bc});
      next.push_back({ab, bc, ca});
    }
    s.triangles.swap(next);
  }
  for (V3& q : s.positions) q = c + q * r;
  return s;
}

detail::GridAxes Axes(const std::vector<Primitive>& prims, std::uint32_t mask, double coarse, double fine,
                      const std::vector<std::array<double, 6>>& fineBoxes, double margin) {
  V3 lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
  for (const Primitive& pr : prims) {
    if (!(pr.groups & mask)) continue;
    V3 a, b;
    pr.Bounds(a, b);
    lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
    hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
  }
  std::vector<std::array<double, 2>> fx, fy, fz;
  for (const auto& b : fineBoxes) {
    const double e = 3 * fine;
    fx.push_back({b[0] - e, b[3] + e});
    fy.push_back({b[1] - e, b[4] + e});
    fz.push_back({b[2] - e, b[5] + e});
  }
  detail::GridAxes ax;
  ax.x = detail::MakeAxis(lo.x - margin, hi.x + margin, coarse, fine, fx);
  ax.y = detail::MakeAxis(lo.y - margin, hi.y + margin, coarse, fine, fy);
  ax.z = detail::MakeAxis(lo.z - margin, hi.z + margin, coarse, fine, fz);
  return ax;
}

// Opens the body along the back of each thigh: drops the triangles nearest
// the thigh's bone between 30 % and 80 % of its length that lie within 60
// degrees of straight behind it (+Y, the body facing -Y).
void OpenThighBacks(detail::Surface& s, const core::Skeleton& sk) {
  auto P = [&](const char* name) {
    const auto& q = sk.joints[sk.Find(name)].position;
    return V3{q.x, q.y, q.z};
  };
  const V3 bones[2][2] = {{P("HX_Base_L_Thigh"), P("HX_Base_L_Calf")}, {P("HX_Base_R_Thigh"), P("HX_Base_R_Calf")}};
  std::vector<std::array<std::uint32_t, 3>> kept;
  for (const auto& t : s.triangles) {
    const V3 c = (s.positions[t[0]] + s.positions[t[1]] + s.positions[t[2]]) * (1.0 / 3.0);
    bool open = false;
    for (const auto& bone : bones) {
      const V3 ab = bone[1] - bone[0];
      const double u = Dot(c - bone[0], ab) / std::max(Dot(ab, ab), 1e-12);
      const V3 off = c - (bone[0] + ab * std::clamp(u, 0.0, 1.0));
      const double d = Len(off);
      open = open || (u > 0.3 && u < 0.8 && d > 0.0 && off.y > 0.5 * d && d < 0.5 * Len(ab));
    }
    if (!open) kept.push_back(t);
  }
  s.triangles.swap(kept);
}

// Keeps the clothing triangles over the trunk, the upper arms and the upper
// legs: the shell opens at the collar, the sleeves and the legs.
// Armour also covers the forearms and the lower legs, up to the hands and the
// ankles.
detail::Surface CutClothing(const detail::Surface& s, const core::Skeleton& sk, bool armour) {
  struct Seg {
    V3 a, b;
    double keepUpTo;  // keep where the projection on the bone is below this fraction
  };
  auto P = [&](const char* name) {
    const auto& q = sk.joints[sk.Find(name)].position;
    return V3{q.x, q.y, q.z};
  };
  std::vector<Seg> segs = {
      {P("HX_Base_Hip"), P("HX_Base_Spine01"), 2.0},
      {P("HX_Base_Spine01"), P("HX_Base_NeckTwist01"), 0.8},
      {P("HX_Base_NeckTwist01"), P("HX_Base_Head"), -1.0},
      {P("HX_Base_L_Upperarm"), P("HX_Base_L_Forearm"), armour ? 2.0 : 0.5},
      {P("HX_Base_R_Upperarm"), P("HX_Base_R_Forearm"), armour ? 2.0 : 0.5},
      {P("HX_Base_L_Forearm"), P("HX_Base_L_Hand"), armour ? 0.97 : -1.0},
      {P("HX_Base_R_Forearm"), P("HX_Base_R_Hand"), armour ? 0.97 : -1.0},
      {P("HX_Base_L_Thigh"), P("HX_Base_L_Calf"), armour ? 2.0 : 0.4},
      {P("HX_Base_R_Thigh"), P("HX_Base_R_Calf"), armour ? 2.0 : 0.4},
      {P("HX_Base_L_Calf"), P("HX_Base_L_Foot"), armour ? 0.85 : -1.0},
      {P("HX_Base_R_Calf"), P("HX_Base_R_Foot"), armour ? 0.85 : -1.0},
  };
  detail::Surface out;
  out.positions = s.positions;
  for (const auto& t : s.triangles) {
    V3 c = (s.positions[t[0]] + s.positions[t[1]] + s.positions[t[2]]) * (1.0 / 3.0);
    double best = 1e30, param = 0, keep = 0;
    for (const Seg& g : segs) {
      V3 ab = g.b - g.a;
      double u = std::clamp(Dot(c - g.a, ab) / std::max(Dot(ab, ab), 1e-12), 0.0, 1.0);
      double d = Len(c - (g.a + ab * u));
      if (d < best) {
        best = d;
        param = u;
        keep = g.keepUpTo;
      }
    }
    if (param < keep) out.triangles.push_back(t);
  }
  detail::KeepLargeComponents(out, 0.0);
  return out;
}

// A skirt: an open tube of rings from the waist, flaring down to its hem
// (just above the floor for a long one) and wide enough there for the legs'
// spread.
detail::Surface Skirt(const Builder& b) {
  detail::Surface s;
  const double top = b.an.hipZ + 0.06;
  const double bottom = b.p.skirtHem > 0.0 ? std::clamp(b.p.skirtHem, 0.045, b.an.hipZ - 0.04) : 0.045;
  const double legX = std::fabs(b.J(b.skel.Find("HX_Base_L_Foot")).x) + 0.05;
  const double rx0 = b.an.hipW + 0.03, ry0 = 0.09;
  const double flare = b.p.skirtFlare;
  const double rx1 = std::max(rx0 + flare * (top - bottom), legX + 0.03), ry1 = ry0 + (2.0 / 3.0) * flare * (top - bottom);
  const int rings = 24, around = 48;
  for (int i = 0; i <= rings; ++i) {
    const double t = static_cast<double>(i) / rings;
    const double z = top + (bottom - top) * t, rx = rx0 + (rx1 - rx0) * t, ry = ry0 + (ry1 - ry0) * t;
    for (int k = 0; k < around; ++k) {
      const double a = 2.0 * kPi * k / around;
      s.positions.push_back({rx * std::cos(a), 0.006 + ry * std::sin(a), z});
    }
  }
  for (int i = 0; i < rings; ++i)
    for (int k = 0; k < around; ++k) {
      const std::uint32_t a = static_cast<std::uint32_t>(i * around + k), b2 = static_cast<std::uint32_t>(i * around + (k + 1) % around);
      s.triangles.push_back({a, a + around, b2});
      s.triangles.push_back({b2, a + around, b2 + around});
    }
  return s;
}

// A cape: a sheet of rows from the shoulders' tops down to the hem, each an
// arc round the back from one side to the other (and on round the sides
// towards the front for a cloak that wraps). The top row circles the neck's
// base over the shoulders; the rows below hang behind the fullest part of
// the back above them (the shoulder blades, then the buttocks), as cloth
// hangs, off it by the asked gap, and widen towards the hem. The arms pass
// where they are (a cape lies behind or over arms hanging beside it); the
// rest of the body pushes the cloth out where it would pass inside it. A
// solid cape is that sheet and a copy of it a hundredth of the height out,
// closed round its edges.
detail::Surface Cape(const Builder& b) {
  const Params& p = b.p;
  const Anatomy& an = b.an;
  std::vector<Primitive> trunk, all = b.prims;
  for (std::size_t i = 0; i < b.prims.size(); ++i)
    if (i < b.armsFrom || i >= b.armsTo) trunk.push_back(b.prims[i]);
  const std::uint32_t mask = kGroupBody | kGroupHead;
  auto inside = [&](const std::vector<Primitive>& prims, V3 q, double clear) { return detail::FieldAt(prims, mask, q, 0.05) < clear; };
  const double gap = p.capeGap, clear = std::max(gap, 0.003);
  const double top = an.shoulderZ + 0.02, hang = an.shoulderZ - 0.03;
  const double hem = std::clamp(p.capeHem, 0.03, 0.5), bottom = std::min(hem, hang - 0.1);
  // The body's back and front at a height: the farthest (nearest) point of
  // its solid behind (before) the trunk's middle, over a few columns across.
  const double half = std::max({an.chestW, an.waistW, an.hipW});
  auto extent = [&](double z, double dir) {
    double best = -1.0;
    for (int i = -4; i <= 4; ++i) {
      const double x = half * 0.22 * i;
      for (double y = 0.45; y > 0.0; y -= 0.002)
        if (inside(trunk, {x, dir * y, z}, 0.0)) {
          best = std::max(best, y);
          break;
        }
    }
    return best;
  };
  const int rows = 24, cols = 28;
  const double wrap = std::clamp(p.capeWrap, 0.0, 1.0);
  const double reach = 0.5 * kPi * (1.0 + 0.85 * wrap);  // half the arc, from the back's middle
  const double width = std::max(an.shoulderX + 0.01, half + 0.02);
  detail::Surface s;
  std::vector<V3> outward;
  double back = 0.0, front = 0.0;
  for (int i = 0; i <= rows; ++i) {
    const bool collar = i == 0;
    const double z = collar ? top : hang + (bottom - hang) * (i - 1) / (rows - 1);
    if (!collar) {
      // Cloth hangs from the fullest part above: behind the shoulder blades,
      // then the buttocks, and straight on down behind the legs.
      back = std::max(back, extent(z, 1.0));
      front = std::max(front, extent(z, -1.0));
    }
    const double rx = collar ? 0.8 * an.shoulderX : width + 0.12 * (hang - z);
    const double yc = collar ? 0.0 : 0.4 * back;
    const double ryBack = collar ? an.neckR + 0.015 : back + gap + 0.003 - yc;
    const double ryFront = collar ? an.neckR + 0.015 : yc + front + gap + 0.003;
    for (int k = 0; k <= cols; ++k) {
      // The collar goes no farther round than the shoulders' tops: a cloak
      // open in front hangs from them.
      const double t = (collar ? std::min(reach, 0.5 * kPi) : reach) * (2.0 * k / cols - 1.0);
      const double c = std::cos(t), sn = std::sin(t);
      const double ry = c >= 0.0 ? ryBack : ryFront;
      V3 q{rx * sn, yc + ry * c, z};
      // Out from the body where the arc passes inside it: up off the
      // shoulders at the collar, out along the arc's normal below.
      const V3 out = collar ? V3{0, 0, 1} : Norm(V3{sn / rx, c / ry, 0.0});
      const std::vector<Primitive>& solid = collar ? all : trunk;
      // (The collar rests on the shoulders whatever the gap below.)
      for (int step = 0, steps = collar ? 16 : 60; step < steps && inside(solid, q, collar ? 0.003 : clear); ++step)
        q = q + out * 0.0025;
      s.positions.push_back(q);
      outward.push_back(collar ? Norm(V3{sn, c, 1.0}) : out);
    }
  }
  auto at = [&](int i, int k) { return static_cast<std::uint32_t>(i * (cols + 1) + k); };
  for (int i = 0; i < rows; ++i)
    for (int k = 0; k < cols; ++k) {
      // Wound counter-clockwise seen from outside (from behind the back).
      s.triangles.push_back({at(i, k), at(i, k + 1), at(i + 1, k)});
      s.triangles.push_back({at(i, k + 1), at(i + 1, k + 1), at(i + 1, k)});
    }
  {
    const auto& t = s.triangles[static_cast<std::size_t>(2 * (rows / 2) * cols + cols)];
    const V3 n = Cross(s.positions[t[1]] - s.positions[t[0]], s.positions[t[2]] - s.positions[t[0]]);
    if (Dot(n, outward[t[0]]) < 0.0)
      for (auto& tri : s.triangles) std::swap(tri[1], tri[2]);
  }
  if (!p.capeSolid) return s;
  // The outer layer, a hundredth of the height out; the sheet itself, wound
  // the other way, is the inner one; strips close the edges.
  const auto n = static_cast<std::uint32_t>(s.positions.size());
  for (std::uint32_t v = 0; v < n; ++v) s.positions.push_back(s.positions[v] + outward[v] * 0.01);
  std::vector<std::array<std::uint32_t, 3>> tris;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (const auto& t : s.triangles) {
    tris.push_back({t[0] + n, t[1] + n, t[2] + n});
    tris.push_back({t[0], t[2], t[1]});
    for (int e = 0; e < 3; ++e) edges.push_back({t[e], t[(e + 1) % 3]});
  }
  std::sort(edges.begin(), edges.end());
  for (const auto& [u, v] : edges)
    if (!std::binary_search(edges.begin(), edges.end(), std::pair{v, u})) {
      tris.push_back({u, v, v + n});
      tris.push_back({u, v + n, u + n});
    }
  s.triangles = std::move(tris);
  return s;
}

// The skull's outline at height z, pushed out by `gap` (both in body units):
// its half width and half depth, the equator's below it.
struct Outline {
  double rx, ry;
};
Outline SkullOutline(double h, double z, double gap) {
  const double zc = 1.0 - 0.45 * h;
  const double t = std::min(1.0, std::fabs(z - zc) / (0.45 * h));
  const double f = z > zc ? std::sqrt(std::max(0.0, 1.0 - t * t)) : 1.0;
  return {0.34 * h * f + gap, 0.42 * h * f + gap};
}

// Hair cards: open strips, each its own piece, from the scalp a little
// below the crown hanging all round the head down past the chin; those over
// the face stop at the brow. Neighbours overlap, so that the ring is full.
detail::Surface HairCards(const Builder& b) {
  detail::Surface s;
  const double h = b.an.headH;
  const int cards = 24, rows = 10;
  const double top = 1.0 - 0.12 * h, equator = 1.0 - 0.45 * h;
  for (int c = 0; c < cards; ++c) {
    const double a = 2.0 * kPi * c / cards;  // 0 at the back (+Y), pi over the face
    const double fromFront = std::fabs(std::remainder(a - kPi, 2.0 * kPi));
    const double bottom = fromFront < 0.25 * kPi ? 1.0 - 0.3 * h : 1.0 - 1.15 * h;
    const double half = 1.3 * kPi / cards;
    const std::uint32_t base = static_cast<std::uint32_t>(s.positions.size());
    for (int r = 0; r <= rows; ++r) {
      const double z = top + (bottom - top) * r / rows;
      Outline o = SkullOutline(h, z, 0.03 * h);
      const double flare = z < equator ? 0.12 * (equator - z) : 0.0;
      for (double side : {-1.0, 1.0}) {
        const double t = a + side * half;
        s.positions.push_back({(o.rx + flare) * std::sin(t), 0.04 * h + (o.ry + flare) * std::cos(t), z});
      }
    }
    for (int r = 0; r < rows; ++r) {
      const std::uint32_t q = base + static_cast<std::uint32_t>(2 * r);
      s.triangles.push_back({q, q + 2, q + 1});
      s.triangles.push_back({q + 1, q + 2, q + 3});
    }
  }
  return s;
}

// Long hair as one open shell: a dome over the crown, then a tube round the
// head that flares a little down onto the shoulders, open over the face
// from the brow down.
detail::Surface HairTube(const Builder& b) {
  detail::Surface s;
  const double h = b.an.headH;
  const int rings = 28, around = 48;
  const double top = 1.0 + 0.04 * h, equator = 1.0 - 0.45 * h, bottom = b.an.shoulderZ - 0.03;
  s.positions.push_back({0, 0.04 * h, top});  // the apex
  for (int i = 1; i <= rings; ++i) {
    // The dome takes the first third of the rings.
    const double z = i <= rings / 3 ? top + (equator - top) * i / (rings / 3)
                                    : equator + (bottom - equator) * (i - rings / 3) / (rings - rings / 3);
    Outline o = SkullOutline(h, std::min(z, 1.0 - 0.02 * h), 0.05 * h);
    const double flare = z < equator ? 0.25 * (equator - z) : 0.0;
    for (int k = 0; k < around; ++k) {
      const double a = 2.0 * kPi * k / around;
      s.positions.push_back({(o.rx + flare) * std::sin(a), 0.04 * h + (o.ry + flare) * std::cos(a), z});
    }
  }
  auto at = [&](int ring, int k) { return static_cast<std::uint32_t>(1 + (ring - 1) * around + (k % around)); };
  for (int k = 0; k < around; ++k) s.triangles.push_back({0, at(1, k + 1), at(1, k)});
  for (int i = 1; i < rings; ++i)
    for (int k = 0; k < around; ++k) {
      const double a = 2.0 * kPi * (k + 0.5) / around;
      const double z = s.positions[at(i, k)].z;
      if (std::fabs(std::remainder(a - kPi, 2.0 * kPi)) < 0.3 * kPi && z < 1.0 - 0.25 * h) continue;  // the face
      s.triangles.push_back({at(i, k), at(i, k + 1), at(i + 1, k)});
      s.triangles.push_back({at(i, k + 1), at(i + 1, k + 1), at(i + 1, k)});
    }
  return s;
}

}  // namespace

double UnitsPerMeter(Units units) {
  switch (units) {
    case Units::Meter: return 1.0;
    case Units::Decimeter: return 10.0;
    case Units::Centimeter: return 100.0;
    case Units::Millimeter: return 1000.0;
    case Units::Inch: return 1.0 / 0.0254;
  }
  return 1.0;
}

const char* UnitName(Units units) {
  switch (units) {
    case Units::Meter: return "m";
    case Units::Decimeter: return "dm";
    case Units::Centimeter: return "cm";
    case Units::Millimeter: return "mm";
    case Units::Inch: return "in";
  }
  return "m";
}

namespace {
constexpr const char* kPropNames[] = {"none", "sword", "shield", "wings", "tail", "staff"};
}

const char* PropName(Prop prop) {
  const auto i = static_cast<std::size_t>(prop);
  return i < std::size(kPropNames) ? kPropNames[i] : kPropNames[0];
}

bool PropByName(const std::string& name, Prop& prop) {
  for (std::size_t i = 0; i < std::size(kPropNames); ++i)
    if (name == kPropNames[i]) {
      prop = static_cast<Prop>(i);
      return true;
    }
  return false;
}

int FingerNames(int count, const char* out[5]) {
  static const char* kAll[5] = {"Thumb", "Index", "Mid", "Ring", "Pinky"};
  count = std::clamp(count, 1, 5);
  if (count == 1) {
    out[0] = kAll[1];
    return 1;
  }
  for (int i = 0; i < count; ++i) out[i] = kAll[i];
  return count;
}

Params Clamped(const Params& in) {
  Params p = in;
  if (!(p.heightMeters > 0.05)) p.heightMeters = 0.05;
  p.heightMeters = std::min(p.heightMeters, 10.0);
  p.proportions = std::isfinite(p.proportions) ? std::clamp(p.proportions, 0.0, 2.0) : 1.0;
  p.armAngleDeg = std::isfinite(p.armAngleDeg) ? std::clamp(p.armAngleDeg, 0.0, 85.0) : 45.0;
  p.legSpreadDeg = std::isfinite(p.legSpreadDeg) ? std::clamp(p.legSpreadDeg, 0.0, 30.0) : 5.0;
  p.strideDeg = std::isfinite(p.strideDeg) ? std::clamp(p.strideDeg, 0.0, 30.0) : 0.0;
  p.toeOutDeg = std::isfinite(p.toeOutDeg) ? std::clamp(p.toeOutDeg, 0.0, 45.0) : 0.0;
  p.fingersLeft = std::clamp(p.fingersLeft, 1, 5);
  p.fingersRight = std::clamp(p.fingersRight, 1, 5);
  p.targetVertices = std::clamp(p.targetVertices, 400, 2000000);
  p.headShare = std::isfinite(p.headShare) && p.headShare > 0.0 ? std::clamp(p.headShare, 0.08, 1.0 / 3.0) : 0.0;
  p.legShare = std::isfinite(p.legShare) && p.legShare > 0.0 ? std::clamp(p.legShare, 0.3, 0.6) : 0.0;
  p.armScale = std::isfinite(p.armScale) ? std::clamp(p.armScale, 0.8, 1.6) : 1.0;
  p.handScale = std::isfinite(p.handScale) ? std::clamp(p.handScale, 1.0, 1.6) : 1.0;
  p.bulk = std::isfinite(p.bulk) ? std::clamp(p.bulk, 1.0, 2.0) : 1.0;
  p.hunch = std::isfinite(p.hunch) ? std::clamp(p.hunch, 0.0, 1.0) : 0.0;
  p.belly = std::isfinite(p.belly) ? std::clamp(p.belly, 0.0, 1.0) : 0.0;
  p.ears = std::isfinite(p.ears) && p.ears > 0.0 ? std::clamp(p.ears, 0.15, 0.4) : 0.0;
  p.boxHead = std::isfinite(p.boxHead) && p.boxHead > 0.0 ? std::clamp(p.boxHead, 0.4, 1.0) : 0.0;
  p.horns = std::isfinite(p.horns) && p.horns > 0.0 ? std::clamp(p.horns, 0.3, 1.0) : 0.0;
  p.headForward = std::isfinite(p.headForward) ? std::clamp(p.headForward, 0.0, 1.0) : 0.0;
  p.calf = std::isfinite(p.calf) ? std::clamp(p.calf, 1.0, 2.0) : 1.0;
  p.shinShell = std::isfinite(p.shinShell) && p.shinShell > 0.0 ? std::clamp(p.shinShell, 1.5, 2.0) : 0.0;
  p.skirtFlare = std::isfinite(p.skirtFlare) ? std::clamp(p.skirtFlare, 0.0, 1.0) : 0.12;
  p.skirtHem = std::isfinite(p.skirtHem) && p.skirtHem > 0.0 ? std::clamp(p.skirtHem, 0.045, 0.4) : 0.0;
  p.capeHem = std::isfinite(p.capeHem) ? std::clamp(p.capeHem, 0.03, 0.5) : 0.12;
  p.capeGap = std::isfinite(p.capeGap) ? std::clamp(p.capeGap, 0.0, 0.08) : 0.0;
  p.capeWrap = std::isfinite(p.capeWrap) ? std::clamp(p.capeWrap, 0.0, 1.0) : 0.0;
  p.armForwardDeg = std::isfinite(p.armForwardDeg) ? std::clamp(p.armForwardDeg, 0.0, 90.0) : 0.0;
  p.elbowBendDeg = std::isfinite(p.elbowBendDeg) ? std::clamp(p.elbowBendDeg, 0.0, 60.0) : 0.0;
  p.kneeBendDeg = std::isfinite(p.kneeBendDeg) ? std::clamp(p.kneeBendDeg, 0.0, 30.0) : 0.0;
  p.fingerCurlDeg = std::isfinite(p.fingerCurlDeg) ? std::clamp(p.fingerCurlDeg, 0.0, 60.0) : 0.0;
  p.raiseLeftDeg = std::isfinite(p.raiseLeftDeg) ? std::clamp(p.raiseLeftDeg, 0.0, 80.0) : 0.0;
  p.lowerLeftDeg = std::isfinite(p.lowerLeftDeg) ? std::clamp(p.lowerLeftDeg, 0.0, 60.0) : 0.0;
  p.forwardLeftDeg = std::isfinite(p.forwardLeftDeg) ? std::clamp(p.forwardLeftDeg, 0.0, 90.0) : 0.0;
  p.turnDeg = std::isfinite(p.turnDeg) ? std::remainder(p.turnDeg, 360.0) : 0.0;
  p.leanDeg = std::isfinite(p.leanDeg) ? std::clamp(p.leanDeg, 0.0, 15.0) : 0.0;
  if (p.prop < Prop::None || p.prop > Prop::Staff) p.prop = Prop::None;
  if (p.armour) p.clothing = false;
  if (static_cast<int>(p.headwear) < 0 || static_cast<int>(p.headwear) > static_cast<int>(Headwear::HairTuft))
    p.headwear = Headwear::None;
  return p;
}

namespace {

// The mixed range over the realistic draw: every option independently, with
// the odds of a character having it, within the range it holds alone.
void MixedParams(std::uint32_t index, int targetVertices, Params& p) {
  Rng r(0xC0B1u + index * 15485863u);
  auto chance = [&](double odds) { return r.Unit() < odds; };
  auto within = [&](double lo, double hi) { return lo + (hi - lo) * r.Unit(); };
  // Pieces first: a skirt keeps the legs under it close and straight.
  p.skirt = chance(0.2);
  if (p.skirt) {
    p.skirtFlare = chance(0.5) ? 0.12 : within(0.12, 0.6);
    p.skirtHem = chance(0.6) ? 0.0 : within(0.05, 0.3);
  }
  p.armour = chance(0.2);
  p.clothing = !p.armour && chance(0.25);
  p.helmet = chance(0.12);
  static const Headwear kHeadwear[4] = {Headwear::Hat, Headwear::HairCards, Headwear::HairTube, Headwear::PointedHat};
  p.headwear = chance(0.35) ? kHeadwear[r.Next() % 4] : Headwear::None;
  static const Prop kProps[5] = {Prop::Sword, Prop::Shield, Prop::Wings, Prop::Tail, Prop::Staff};
  p.prop = chance(0.35) ? kProps[r.Next() % 5] : Prop::None;
  p.pouches = chance(0.1);
  // Pose.
  p.armAngleDeg = chance(0.3) ? 0.0 : within(0.0, 60.0);
  p.armForwardDeg = chance(0.3) ? within(0.0, 30.0) : 0.0;
  p.lowerLeftDeg = chance(0.15) ? within(0.0, 60.0) : 0.0;
  p.legSpreadDeg = p.skirt ? within(0.0, 4.0) : within(0.0, 20.0);
  p.strideDeg = !p.skirt && chance(0.25) ? within(0.0, 30.0) : 0.0;
  p.kneeBendDeg = !p.skirt && chance(0.25) ? within(0.0, 30.0) : 0.0;
  p.hunch = chance(0.25) ? within(0.0, 1.0) : 0.0;
  // Build.
  p.headShare = chance(0.3) ? within(0.22, 0.33) : 0.0;
  p.legShare = chance(0.3) ? within(0.3, 0.42) : 0.0;
  p.bulk = chance(0.35) ? within(1.0, 2.0) : 1.0;
  p.armScale = chance(0.3) ? within(0.8, 1.6) : 1.0;
  p.neckless = chance(0.1);
  p.calf = chance(0.15) ? within(1.0, 2.0) : 1.0;
  p.targetVertices = chance(0.3) ? std::min(targetVertices, static_cast<int>(within(500.0, 2000.0))) : targetVertices;
  // Hands.
  static const int kHands[4] = {2, 3, 4, 5};
  p.fingersLeft = p.fingersRight = kHands[r.Next() % 4];
  p.mitten = p.fingersLeft == 2 && chance(0.5);
  p.wristThumb = !p.mitten && chance(0.1);
}

// A cape over a mixed case, drawn from numbers of its own so that the case's
// other options stay as the mixed range draws them.
void MixedCape(std::uint32_t index, Params& p) {
  Rng r(0xCA9Eu + index * 2750159u);
  p.cape = r.Unit() < 0.35;
  const double hem = r.Unit(), gap = r.Unit(), wrap = r.Unit(), solid = r.Unit();
  if (!p.cape) return;
  p.capeHem = hem < 0.6 ? 0.03 + 0.2 * hem / 0.6 : 0.23 + 0.25 * (hem - 0.6) / 0.4;
  p.capeGap = gap < 0.5 ? 0.0 : 0.06 * (gap - 0.5) / 0.5;
  p.capeWrap = wrap < 0.7 ? 0.0 : (wrap - 0.7) / 0.3;
  p.capeSolid = solid < 0.4;
}

// Arms hanging down over a mixed case (a rest pose: 65 to 85 degrees below
// the horizontal, both arms), drawn from numbers of its own so that the
// case's other options stay as the mixed range draws them.
void MixedArmsDown(std::uint32_t index, Params& p) {
  Rng r(0xD0A4u + index * 6700417u);
  p.armAngleDeg = 65.0 + 20.0 * r.Unit();
  p.lowerLeftDeg = 0.0;
}

}  // namespace

Params SweepParams(std::uint32_t index, int targetVertices, SweepRange range) {
  Rng rng(0xA5A5u + index * 7919u);
  Params p;
  p.seed = index + 1;
  p.heightMeters = 1.0 + 1.0 * rng.Unit();
  p.proportions = 2.0 * rng.Unit();
  p.armAngleDeg = (index % 4 == 0) ? 0.0 : 60.0 * rng.Unit();
  p.legSpreadDeg = 20.0 * rng.Unit();
  p.fingersLeft = p.fingersRight = 1 + static_cast<int>(index % 5);
  p.clothing = (index % 3) == 1;
  p.separateHead = (index % 2) == 1;
  p.eyes = true;
  p.units = static_cast<Units>(index % 5);
  p.targetVertices = targetVertices;
  if (range == SweepRange::Stylised) {
    // Every case stylised one way or more: chibi heads, short legs and long
    // arms in turn, wide T poses, the hands of game characters (mittens with
    // a thumb, 3 and 4 fingers), low-poly surfaces, armour and long skirts.
    Rng st(0x5EEDu + index * 104729u);
    const std::uint32_t kind = index % 6;
    if (kind == 0 || kind == 3) p.headShare = 0.22 + 0.11 * st.Unit();
    if (kind == 0 || kind == 1) p.legShare = 0.3 + 0.12 * st.Unit();
    if (kind == 1 || kind == 2) p.armScale = 1.2 + 0.4 * st.Unit();
    p.armAngleDeg = index % 2 == 0 ? 0.0 : 45.0 * st.Unit();
    static const int kHands[4] = {2, 3, 4, 5};
    p.fingersLeft = p.fingersRight = kHands[index % 4];
    p.clothing = false;
    p.armour = kind == 4;
    p.skirt = kind == 5;
    if (p.skirt) p.legSpreadDeg = 4.0 * st.Unit();
    if (index % 3 == 2) p.targetVertices = std::min(targetVertices, 500 + static_cast<int>(1500 * st.Unit()));
    p.wristThumb = kind == 3;
  }
  if (range == SweepRange::Mixed || range == SweepRange::MixedCapes || range == SweepRange::MixedArmsDown)
    MixedParams(index, targetVertices, p);
  if (range == SweepRange::MixedCapes) MixedCape(index, p);
  if (range == SweepRange::MixedArmsDown) MixedArmsDown(index, p);
  return p;
}

namespace {

// How many times the shape error of a collapse counts in the hands of a
// low-poly body (up to the first count of vertices, none from the second):
// enough that a body of a few hundred vertices keeps its fingers (or at
// least a mitten and a thumb) rather than a stump at the wrist. Finer bodies
// keep their hands anyway.
constexpr double kHandKeepWeight = 30.0;
constexpr double kLowPolyVertices[2] = {2000.0, 3000.0};

double HandKeepWeight(double targetVertices) {
  const double t = std::clamp((kLowPolyVertices[1] - targetVertices) / (kLowPolyVertices[1] - kLowPolyVertices[0]), 0.0, 1.0);
  return 1.0 + (kHandKeepWeight - 1.0) * t;
}

// A closed shell of its own over the body (clothing, a helmet, a hat, a
// prop): the primitives of `group` polygonised on cells of `cell`, relaxed
// onto their surface and simplified to about `targetVertices`.
detail::Surface Shell(const std::vector<Primitive>& prims, std::uint32_t group, double cell, double targetVertices) {
  auto axes = Axes(prims, group, cell, cell, {}, 3 * cell);
  detail::Surface shell = detail::Polygonise(prims, group, axes, 2.0 * cell);
  detail::Relax(shell, prims, group, 1);
  detail::Decimate(shell, static_cast<std::size_t>(targetVertices));
  detail::Untangle(shell, 10);
  return shell;
}

}  // namespace

Mannequin Generate(const Params& params) {
  Mannequin out;
  out.params = Clamped(params);
  Builder b(out.params);
  b.Build();

  // Grid spacing: a coarse pass gives the vertex count per unit of squared
  // spacing. The surface is polygonised finer than asked, with cells near the
  // hands small enough to keep the fingers apart, then simplified by least
  // quadric error down to the asked count, which keeps the vertices where the
  // shape needs them.
  const double c0 = 1.0 / 60.0;
  auto coarseAxes = Axes(b.prims, kGroupBody, c0, c0, {}, 3 * c0);
  std::size_t n0 = detail::Polygonise(b.prims, kGroupBody, coarseAxes, 2.0 * c0).positions.size();
  const double target = out.params.targetVertices;
  const double oversample = target > 100000 ? 1.5 : 2.0;
  double coarse = std::clamp(c0 * std::sqrt(std::max<double>(n0, 1) / (oversample * target)), 0.0015, 0.03);
  // A limb thinner than a cell or two falls between the grid's samples and
  // leaves the hand a piece of its own: the cells stay within the wrist's
  // radius, however few vertices are asked.
  coarse = std::min(coarse, b.an.wristR);
  double fine = std::min(coarse, b.fingerRadius * 0.9);
  const double band = 2.0 * coarse;
  auto axes = Axes(b.prims, kGroupBody, coarse, fine, b.handBoxes, 3 * coarse);
  detail::Surface body = detail::Polygonise(b.prims, kGroupBody, axes, band);
  detail::Relax(body, b.prims, kGroupBody, 2);
  detail::Decimate(body, static_cast<std::size_t>(target), b.handBoxes, HandKeepWeight(target));
  detail::Relax(body, b.prims, kGroupBody, 1);
  detail::Untangle(body, 30);
  if (out.params.openThighBacks) OpenThighBacks(body, b.skel);

  std::vector<std::pair<const char*, detail::Surface>> surfaces;
  surfaces.push_back({kBodyMesh, std::move(body)});
  if (out.params.separateHead) {
    double hc = std::min(coarse, 0.01);
    auto hax = Axes(b.prims, kGroupHead, hc, hc, {}, 3 * hc);
    detail::Surface head = detail::Polygonise(b.prims, kGroupHead, hax, 2 * hc);
    detail::Relax(head, b.prims, kGroupHead, 2);
    detail::Decimate(head, static_cast<std::size_t>(target * 0.12));
    detail::Untangle(head, 10);
    surfaces.push_back({kHeadMesh, std::move(head)});
  }
  if (out.params.eyes) {
    surfaces.push_back({kEyeLeftMesh, Sphere(b.eyeCentre[0], b.eyeRadius, 2)});
    surfaces.push_back({kEyeRightMesh, Sphere(b.eyeCentre[1], b.eyeRadius, 2)});
  }
  if (out.params.clothing || out.params.armour) {
    detail::Surface shell = Shell(b.cloth, kGroupCloth, coarse, target * 0.5);
    surfaces.push_back({out.params.armour ? kArmourMesh : kClothingMesh, CutClothing(shell, b.skel, out.params.armour)});
  }
  if (out.params.skirt) surfaces.push_back({kSkirtMesh, Skirt(b)});
  if (out.params.cape) surfaces.push_back({kCapeMesh, Cape(b)});
  if (out.params.pouches) {
    surfaces.push_back({kPouchLeftMesh, Sphere(b.pouchCentre[0], b.pouchRadius, 2)});
    surfaces.push_back({kPouchRightMesh, Sphere(b.pouchCentre[1], b.pouchRadius, 2)});
  }
  if (out.params.ballJoints) {
    // One mesh, each ball a closed piece of its own.
    detail::Surface balls;
    for (const char* side : {"L", "R"})
      for (const auto& [joint, radius] : {std::pair{"Forearm", b.an.elbowR}, std::pair{"Hand", b.an.wristR},
                                          std::pair{"Calf", b.an.kneeR}, std::pair{"Foot", b.an.ankleR}}) {
        const int j = b.skel.Find(std::string("HX_Base_") + side + "_" + joint);
        if (j < 0) continue;
        const detail::Surface ball = Sphere(b.J(j), 1.3 * radius, 2);
        const auto base = static_cast<std::uint32_t>(balls.positions.size());
        balls.positions.insert(balls.positions.end(), ball.positions.begin(), ball.positions.end());
        for (const auto& t : ball.triangles) balls.triangles.push_back({base + t[0], base + t[1], base + t[2]});
      }
    surfaces.push_back({kJointBallsMesh, std::move(balls)});
  }
  if (out.params.helmet) {
    surfaces.push_back({kHelmetMesh, Shell(b.helmet, kGroupHelmet, coarse, target * 0.1)});
    if (!b.flaps.empty())
      surfaces.push_back({kHelmetFlapsMesh, Shell(b.flaps, kGroupFlap, std::min(coarse, 0.004), target * 0.02)});
  }
  if (!b.collar.empty())
    surfaces.push_back({kCollarMesh, Shell(b.collar, kGroupCollar, std::min(coarse, 0.004), target * 0.03)});
  if (!b.bracers.empty())
    surfaces.push_back({kBracersMesh, Shell(b.bracers, kGroupBracer, std::min(coarse, 0.004), target * 0.04)});
  if (out.params.headwear == Headwear::Hat || out.params.headwear == Headwear::PointedHat) {
    // Fine enough for the brim's thickness whatever the body's count.
    surfaces.push_back({kHatMesh, Shell(b.hat, kGroupHat, std::min(coarse, 0.004), target * 0.1)});
  } else if (out.params.headwear == Headwear::HairCards) {
    surfaces.push_back({kHairMesh, HairCards(b)});
  } else if (out.params.headwear == Headwear::HairTube) {
    surfaces.push_back({kHairMesh, HairTube(b)});
  } else if (out.params.headwear == Headwear::HairTuft) {
    surfaces.push_back({kHairMesh, Shell(b.hat, kGroupHat, coarse, target * 0.1)});
  }
  if (!b.prop.empty())
    surfaces.push_back({kPropMesh, Shell(b.prop, kGroupProp, std::min(coarse, b.propCell), std::max(200.0, target * 0.1))});

  // Scale to the asked height and put the lowest vertex on Z = 0.
  double zmin = 1e30, zmax = -1e30;
  for (const auto& [name, s] : surfaces)
    for (const V3& q : s.positions) {
      zmin = std::min(zmin, q.z);
      zmax = std::max(zmax, q.z);
    }
  const double height = out.params.heightMeters * UnitsPerMeter(out.params.units);
  const double scale = height / std::max(zmax - zmin, 1e-9);
  // Tipped forward about the floor line under the ankles (a model exported
  // leaning), then turned about the up axis (a model exported facing
  // another way).
  const double turn = out.params.turnDeg * kPi / 180.0, ct = std::cos(turn), st = std::sin(turn);
  const double lean = out.params.leanDeg * kPi / 180.0, cl = std::cos(lean), sl = std::sin(lean);
  auto tipped = [&](V3 q) { return V3{q.x, q.y * cl - (q.z - zmin) * sl, q.y * sl + (q.z - zmin) * cl}; };
  double lowest = 1e30;
  for (const auto& [name, s] : surfaces)
    for (const V3& q : s.positions) lowest = std::min(lowest, tipped(q).z);
  auto place = [&](V3 q) {
    q = tipped(q);
    return V3{(q.x * ct - q.y * st) * scale, (q.x * st + q.y * ct) * scale, (q.z - lowest) * scale};
  };
  for (auto& [name, s] : surfaces) {
    for (V3& q : s.positions) q = place(q);
    out.model.meshes.push_back(ToMesh(name, s));
  }
  out.skeleton = b.skel;
  for (auto& j : out.skeleton.joints) {
    V3 q = place({j.position.x, j.position.y, j.position.z});
    j.position = {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z)};
  }
  out.height = height;
  return out;
}

}  // namespace autorig::mannequin
