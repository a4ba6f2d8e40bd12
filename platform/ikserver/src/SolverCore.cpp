// The full-body solver. A solve starts from the pushed pose and moves bones
// only by rigid turns of whole subtrees about a joint (and by moving the
// hips), so every bone keeps its length; a bone that no step touches keeps
// its pushed matrix bit for bit.
//
// Order of one solve: hips (reach, then pull towards far targets, held
// back by resisting effectors), spine and neck chains (the turn shared by
// their joints, less their stiffness), collars, the four limbs (analytic
// two-bone solutions in the bend plane, inverse joints bending the other
// way, knee and elbow effectors as poles, end rotations), hands, feet,
// fingers and toes, floor contacts (the limb lifted above the floor by the
// ankle or wrist height), and the roll bones taking their share of the
// twist.
#include <algorithm>
#include <cmath>

#include "CoreModel.h"

namespace QV {

namespace hik {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Clamp01(double w) { return std::isfinite(w) ? std::clamp(w, 0.0, 1.0) : 0.0; }

// Property numbers the solver reads.
constexpr int kSpineStiffness = 114;
constexpr int kNeckStiffness = 126;
constexpr int kPullIterations = 142;
constexpr int kPullResistHips = 103;
constexpr int kFootBottomToAnkle = 56;
constexpr int kHandBottomToWrist = 63;
constexpr int kFootContact = 55, kFootContactAux = 73, kHandContact = 62, kHandContactAux = 70;
constexpr int kMaxExtensionAngle[4] = {168, 169, 170, 171};  // left leg, right leg, left arm, right arm

struct Limb {
  std::int32_t Upper, Mid, End;
  std::int32_t EndEffector, MidEffector;
  std::int32_t Inverse;  // inverse-joint entry
  std::int32_t Flag;
};

constexpr Limb kLimbs[4] = {
    {2, 3, 4, 1, 5, 0, HEF_LeftLeg},
    {5, 6, 7, 2, 6, 1, HEF_RightLeg},
    {9, 10, 11, 3, 7, 2, HEF_LeftArm},
    {12, 13, 14, 4, 8, 3, HEF_RightArm},
};

struct RollBone {
  std::int32_t Bone, Segment, Child, Number;
};
constexpr RollBone kRolls[8] = {{41, 2, 3, 75},  {42, 3, 4, 76},   {43, 5, 6, 77},   {44, 6, 7, 78},
                                {45, 9, 10, 79}, {46, 10, 11, 80}, {47, 12, 13, 81}, {48, 13, 14, 82}};

Mat3 Turn(const Vec3& axis, double angle) { return Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix(); }

// The shortest turn taking direction a onto direction b (identity for a
// zero direction).
Mat3 TurnBetween(const Vec3& a, const Vec3& b) {
  if (a.norm() < 1e-12 || b.norm() < 1e-12) return Mat3::Identity();
  return Quat::FromTwoVectors(a, b).toRotationMatrix();
}

// A share w of a turn.
Mat3 Part(const Mat3& r, double w) {
  const Quat q(r);
  return Quat::Identity().slerp(w, q).toRotationMatrix();
}

Mat3 Orthonormal(const Mat3& r) {
  Quat q(r);
  q.normalize();
  return q.toRotationMatrix();
}

class Work {
 public:
  Work(const Character& c, const CharacterState& s) : C(c) {
    for (std::int32_t h : c.Order) W[h] = ToPose(s.Global[h]);
  }

  bool Has(std::int32_t h) const { return h > 0 && h < kHikFlagCount && C.Has[h]; }
  Vec3& P(std::int32_t h) { return W[h].p; }
  Mat3& R(std::int32_t h) { return W[h].R; }

  void TurnSubtree(std::int32_t h, const Mat3& q, const Vec3& pivot) {
    for (std::int32_t k : C.Subtree[h]) {
      W[k].p = pivot + q * (W[k].p - pivot);
      W[k].R = q * W[k].R;
      Dirty[k] = true;
    }
  }
  void MoveSubtree(std::int32_t h, const Vec3& d) {
    for (std::int32_t k : C.Subtree[h]) {
      W[k].p += d;
      Dirty[k] = true;
    }
  }
  // Turns the end's subtree back to a world rotation.
  void SetRotation(std::int32_t h, const Mat3& r) { TurnSubtree(h, Orthonormal(r * W[h].R.transpose()), W[h].p); }

  void WriteBack(CharacterState& s) const {
    for (std::int32_t h : C.Order)
      if (Dirty[h]) s.Global[h] = ToMatrix(W[h]);
  }

  // Turns the chain's joints in order, each by an equal share of the turn
  // that brings `end` towards `target`; a few passes settle bent chains.
  void AimChain(const std::vector<std::int32_t>& chain, std::int32_t end, const Vec3& target, double weight) {
    if (chain.empty() || weight <= 0.0 || !Has(end)) return;
    for (int pass = 0; pass < 4; ++pass) {
      const Vec3 base = W[chain.front()].p;
      const Vec3 from = W[end].p - base, to = target - base;
      if (from.norm() < 1e-9 || to.norm() < 1e-9) return;
      const Eigen::AngleAxisd full(Quat::FromTwoVectors(from, to));
      const double angle = full.angle() * weight / static_cast<double>(chain.size());
      if (std::fabs(angle) < 1e-12) return;
      for (std::int32_t j : chain) TurnSubtree(j, Turn(full.axis(), angle), W[j].p);
      weight = 1.0;  // later passes finish what the first began
      if ((W[end].p - target).norm() < 1e-9) return;
    }
  }

  const Character& C;
  std::array<Pose, kHikFlagCount> W{};
  std::array<bool, kHikFlagCount> Dirty{};
};

Vec3 EffectorPosition(const EffectorState& e, std::int32_t i) {
  const HikMatrix& m = e.Effectors[i].M;
  return Vec3(m.m[3][0], m.m[3][1], m.m[3][2]);
}
Mat3 EffectorRotation(const EffectorState& e, std::int32_t i) { return Orthonormal(ToPose(e.Effectors[i].M).R); }

bool Active(const Character& c, const EffectorState& e, std::int32_t i) {
  const std::int32_t h = EffectorBone(i);
  return h > 0 && c.Has[h] && (e.Effectors[i].ReachT > 0.0f || e.Effectors[i].ReachR > 0.0f);
}

// The bend plane normal of a limb: the pose's own, else the bind pose's
// carried along by the upper bone.
Vec3 BendNormal(Work& w, const Limb& l) {
  const Vec3 a = w.P(l.Upper), b = w.P(l.Mid), c = w.P(l.End);
  Vec3 n = (b - a).cross(c - a);
  if (n.norm() > 1e-6 * (b - a).norm() * (c - a).norm()) return n.normalized();
  const Character& ch = w.C;
  const Vec3 ab = ch.Bind[l.Upper].p, bb = ch.Bind[l.Mid].p, cb = ch.Bind[l.End].p;
  Vec3 nb = (bb - ab).cross(cb - ab);
  if (nb.norm() < 1e-12) nb = (bb - ab).unitOrthogonal();
  const Mat3 carry = w.R(l.Upper) * ch.Bind[l.Upper].R.transpose();
  return (carry * nb).normalized();
}

// Two bones reaching for a target: the middle joint opens or closes to the
// distance, then the upper bone turns the end onto the line to the target,
// then the limb twists about that line towards the pole (when given).
void SolveTwoBone(Work& w, const Limb& l, const Vec3& target, bool inverse, double maxAngle, const Vec3* pole,
                  double poleWeight) {
  const Vec3 a = w.P(l.Upper), b = w.P(l.Mid), c = w.P(l.End);
  const double l1 = (b - a).norm(), l2 = (c - b).norm();
  if (l1 < 1e-9 || l2 < 1e-9) return;
  Vec3 n = BendNormal(w, l);
  if (inverse) {
    // Bend to the other side of the bind pose's bend.
    const Character& ch = w.C;
    Vec3 nb = (ch.Bind[l.Mid].p - ch.Bind[l.Upper].p).cross(ch.Bind[l.End].p - ch.Bind[l.Upper].p);
    nb = w.R(l.Upper) * ch.Bind[l.Upper].R.transpose() * nb;
    if (n.dot(nb) > 0.0) n = -n;
  }
  double dMax = l1 + l2;
  if (maxAngle > 0.0 && maxAngle < 180.0) {
    const double t = maxAngle * kPi / 180.0;
    dMax = std::sqrt(std::max(0.0, l1 * l1 + l2 * l2 - 2.0 * l1 * l2 * std::cos(t)));
  }
  const double dMin = std::fabs(l1 - l2);
  const double d = std::clamp((target - a).norm(), dMin, dMax);
  const double cosWant = std::clamp((l1 * l1 + l2 * l2 - d * d) / (2.0 * l1 * l2), -1.0, 1.0);
  const double want = std::acos(cosWant);
  // The lower bone's signed angle from the upper one about n; the bend of
  // side n has a negative angle. Turning about n moves it straight there,
  // through the straight limb when the side changes.
  const Vec3 u = a - b, v = c - b;
  n = (n - u.normalized() * u.normalized().dot(n)).normalized();
  const double now = std::atan2(n.dot(u.cross(v)), u.dot(v));
  double turn = -want - now;
  if (turn > kPi) turn -= 2.0 * kPi;
  if (turn < -kPi) turn += 2.0 * kPi;
  if (std::fabs(turn) > 1e-12) w.TurnSubtree(l.Mid, Turn(n, turn), b);
  if ((target - a).norm() > 1e-12) w.TurnSubtree(l.Upper, TurnBetween(w.P(l.End) - a, target - a), a);
  if (pole && poleWeight > 0.0) {
    const Vec3 axis = (w.P(l.End) - a).normalized();
    Vec3 mid = w.P(l.Mid) - a, want2 = *pole - a;
    mid -= axis * axis.dot(mid);
    want2 -= axis * axis.dot(want2);
    if (mid.norm() > 1e-9 && want2.norm() > 1e-9) {
      const double angle = std::atan2(axis.dot(mid.cross(want2)), mid.dot(want2));
      w.TurnSubtree(l.Upper, Turn(axis, angle * poleWeight), a);
    }
  }
}

// The present joints of a chain, in order.
std::vector<std::int32_t> Present(const Work& w, std::initializer_list<std::int32_t> ids) {
  std::vector<std::int32_t> out;
  for (std::int32_t h : ids)
    if (w.Has(h)) out.push_back(h);
  return out;
}

double Value(const PropertyState& p, int n) { return p.Value[n]; }
bool ModeOn(const PropertyState& p, int n) { return p.Mode[n] == 1; }

// Lifts a limb end that lies below its floor by less than `height` above it.
bool FloorTarget(const Work& w, std::int32_t end, const Floor& f, double height, Vec3& target) {
  if (!f.Set) return false;
  const Pose floor = ToPose(f.M);
  Vec3 up(f.M.m[1][0], f.M.m[1][1], f.M.m[1][2]);
  if (up.norm() < 1e-9) return false;
  up.normalize();
  const Vec3 p = w.W[end].p;
  const double above = (p - floor.p).dot(up);
  if (above >= height) return false;
  target = p + up * (height - above);
  return true;
}

class CSolverCore final : public CStorageCore {
 public:
  void Solve(HikCharacter character, HikCharacterState state, HikEffectorState effectors,
             HikPropertyState properties) override {
    Character* c = nullptr;
    CharacterState* s = nullptr;
    EffectorState* e = nullptr;
    PropertyState* p = nullptr;
    {
      const CHandleView handles(*this);
      c = handles.AsCharacter(character);
      s = handles.AsState(character, state);
      e = handles.AsEffectors(effectors);
      p = handles.AsProperties(properties);
    }
    if (!c || !s || !e || !p || !c->Finished) return;
    const bool feet = (e->Flags & HEF_Contacts) && (ModeOn(*p, kFootContact) || ModeOn(*p, kFootContactAux)) &&
                      (e->Floors[2].Set || e->Floors[3].Set);
    const bool hands = (e->Flags & HEF_Contacts) && (ModeOn(*p, kHandContact) || ModeOn(*p, kHandContactAux)) &&
                       (e->Floors[0].Set || e->Floors[1].Set);
    bool any = feet || hands;
    for (std::int32_t i = 0; i < kHikEffectorSlots && !any; ++i) any = Active(*c, *e, i);
    if (!any) return;
    Work w(*c, *s);
    SolveBody(w, *c, *e, *p, feet, hands);
    w.WriteBack(*s);
  }

  void SolveFromSource(HikCharacter target, HikCharacterState targetState, HikCharacter source,
                       HikCharacterState sourceState, HikEffectorState targetEffectors,
                       HikPropertyState targetProperties, HikPropertyState sourceProperties) override {
    Character *t = nullptr, *sc = nullptr;
    CharacterState *ts = nullptr, *ss = nullptr;
    PropertyState* tp = nullptr;
    EffectorState* te = nullptr;
    {
      const CHandleView handles(*this);
      t = handles.AsCharacter(target);
      sc = handles.AsCharacter(source);
      ts = handles.AsState(target, targetState);
      ss = handles.AsState(source, sourceState);
      tp = handles.AsProperties(targetProperties);
      te = handles.AsEffectors(targetEffectors);
    }
    if (!t || !sc || !ts || !ss || !t->Finished || !sc->Finished) return;
    const double ratio = CopyBindRelative(*t, *ts, *sc, *ss);
    if (!tp || !(ModeOn(*tp, kFootContact) || ModeOn(*tp, kFootContactAux))) return;
    if (te && !(te->Flags & HEF_Contacts)) return;
    PlantFeet(*t, *ts, *sc, *ss, te, ratio);
  }

 private:
  static void SolveBody(Work& w, const Character& c, const EffectorState& e, const PropertyState& p, bool feet,
                        bool hands) {
    const std::int32_t flags = e.Flags;
    auto weightT = [&](std::int32_t i) { return Active(c, e, i) ? Clamp01(e.Effectors[i].ReachT) : 0.0; };
    auto weightR = [&](std::int32_t i) { return Active(c, e, i) ? Clamp01(e.Effectors[i].ReachR) : 0.0; };

    // Hips.
    if ((flags & HEF_Hips) && w.Has(1)) {
      if (const double wt = weightT(0); wt > 0.0) w.MoveSubtree(1, (EffectorPosition(e, 0) - w.P(1)) * wt);
      if (const double wr = weightR(0); wr > 0.0)
        w.TurnSubtree(1, Part(EffectorRotation(e, 0) * w.R(1).transpose(), wr), w.P(1));
    }
    if ((flags & HEF_Pull) && w.Has(1)) Pull(w, e, p, weightT);

    // Spine and neck: the chain turns so that its end reaches for the effector.
    if (flags & HEF_Spine) {
      const double wt = weightT(10) * (1.0 - Clamp01(Value(p, kSpineStiffness)));
      w.AimChain(Present(w, {8, 23, 24, 25, 26, 27, 28, 29, 30, 31}), 20, EffectorPosition(e, 10), wt);
      if (const double wr = weightR(10); wr > 0.0 && w.Has(20))
        w.SetRotation(20, Part(EffectorRotation(e, 10) * w.R(20).transpose(), wr) * w.R(20));
    }
    if (flags & HEF_Neck) {
      const double wt = weightT(15) * (1.0 - Clamp01(Value(p, kNeckStiffness)));
      w.AimChain(Present(w, {20, 32, 33, 34, 35, 36, 37, 38, 39, 40}), 15, EffectorPosition(e, 15), wt);
      if (const double wr = weightR(15); wr > 0.0 && w.Has(15))
        w.SetRotation(15, Part(EffectorRotation(e, 15) * w.R(15).transpose(), wr) * w.R(15));
    }
    if (flags & HEF_Collars) {
      w.AimChain(Present(w, {18}), 9, EffectorPosition(e, 13), weightT(13));
      w.AimChain(Present(w, {19}), 12, EffectorPosition(e, 14), weightT(14));
    }

    // Limbs.
    for (int k = 0; k < 4; ++k) {
      const Limb& l = kLimbs[k];
      if (!(flags & l.Flag) || !w.Has(l.Upper) || !w.Has(l.Mid) || !w.Has(l.End)) continue;
      const double wt = weightT(l.EndEffector), wr = weightR(l.EndEffector), wp = weightT(l.MidEffector);
      if (wt <= 0.0 && wr <= 0.0 && wp <= 0.0) continue;
      const Mat3 endRotation = w.R(l.End);
      const Vec3 target = w.P(l.End) + (EffectorPosition(e, l.EndEffector) - w.P(l.End)) * wt;
      const Vec3 pole = EffectorPosition(e, l.MidEffector);
      SolveTwoBone(w, l, target, w.C.Inverse[l.Inverse], Value(p, kMaxExtensionAngle[k]), wp > 0.0 ? &pole : nullptr,
                   wp);
      // The end keeps its world rotation unless its effector turns it.
      w.SetRotation(l.End, wr > 0.0 ? Part(EffectorRotation(e, l.EndEffector) * endRotation.transpose(), wr) *
                                          endRotation
                                    : endRotation);
    }

    // Hands and feet aim their first child; fingers and toes curl their
    // first two joints.
    const std::int32_t handFlag[2] = {HEF_LeftHand, HEF_RightHand}, footFlag[2] = {HEF_LeftFoot, HEF_RightFoot};
    for (int side = 0; side < 2; ++side) {
      if (flags & handFlag[side]) {
        const std::int32_t hand = side == 0 ? 11 : 14;
        w.AimChain(Present(w, {hand}), side == 0 ? 21 : 22, EffectorPosition(e, 18 + side), weightT(18 + side));
        for (std::int32_t f = 0; f < 6; ++f) {
          const std::int32_t eff = 20 + 6 * side + f, tip = EffectorBone(eff);
          w.AimChain(Present(w, {tip - 2, tip - 1}), tip, EffectorPosition(e, eff), weightT(eff));
        }
      }
      if (flags & footFlag[side]) {
        const std::int32_t ankle = side == 0 ? 4 : 7;
        w.AimChain(Present(w, {ankle}), side == 0 ? 16 : 17, EffectorPosition(e, 11 + side), weightT(11 + side));
        for (std::int32_t f = 0; f < 6; ++f) {
          const std::int32_t eff = 32 + 6 * side + f, tip = EffectorBone(eff);
          w.AimChain(Present(w, {tip - 2, tip - 1}), tip, EffectorPosition(e, eff), weightT(eff));
        }
      }
    }

    // Floor contacts.
    for (int k = 0; k < 4; ++k) {
      const bool foot = k < 2;
      if (foot ? !feet : !hands) continue;
      const Limb& l = kLimbs[k];
      if (!w.Has(l.Upper) || !w.Has(l.Mid) || !w.Has(l.End)) continue;
      const Floor& f = e.Floors[foot ? 2 + k : k - 2];
      const double height = std::fabs(Value(p, foot ? kFootBottomToAnkle : kHandBottomToWrist));
      Vec3 target;
      if (!FloorTarget(w, l.End, f, height, target)) continue;
      const Mat3 endRotation = w.R(l.End);
      SolveTwoBone(w, l, target, w.C.Inverse[l.Inverse], Value(p, kMaxExtensionAngle[k]), nullptr, 0.0);
      w.SetRotation(l.End, endRotation);
    }

    if (flags & HEF_Roll) Rolls(w, p);
  }

  // Moves the hips towards the limb targets that lie beyond reach, by each
  // effector's pull; effectors that resist hold the move back.
  template <class WeightT>
  static void Pull(Work& w, const EffectorState& e, const PropertyState& p, const WeightT& weightT) {
    const int iterations = std::clamp(static_cast<int>(Value(p, kPullIterations)), 1, 50);
    double resist = Clamp01(Value(p, kPullResistHips));
    for (std::int32_t i = 0; i < kHikEffectorSlots; ++i)
      if (EffectorBone(i) > 0 && w.Has(EffectorBone(i))) resist = std::max(resist, Clamp01(e.Effectors[i].Resist));
    if (resist >= 1.0) return;
    for (int it = 0; it < iterations; ++it) {
      Vec3 move = Vec3::Zero();
      int pulling = 0;
      for (const Limb& l : kLimbs) {
        const double pull = Clamp01(e.Effectors[l.EndEffector].Pull), wt = weightT(l.EndEffector);
        if (pull <= 0.0 || wt <= 0.0 || !w.Has(l.Upper) || !w.Has(l.Mid) || !w.Has(l.End)) continue;
        const double reach = (w.P(l.Mid) - w.P(l.Upper)).norm() + (w.P(l.End) - w.P(l.Mid)).norm();
        const Vec3 to = EffectorPosition(e, l.EndEffector) - w.P(l.Upper);
        const double beyond = to.norm() - reach;
        if (beyond <= 0.0) continue;
        move += to.normalized() * (beyond * pull * wt);
        ++pulling;
      }
      if (pulling == 0 || move.norm() < 1e-9) return;
      w.MoveSubtree(1, move * ((1.0 - resist) / pulling));
    }
  }

  // Each roll bone takes its share of the twist between its segment and
  // the segment's child, measured from the bind pose.
  static void Rolls(Work& w, const PropertyState& p) {
    const Character& c = w.C;
    for (const RollBone& r : kRolls) {
      if (!w.Has(r.Bone) || !w.Has(r.Segment) || !w.Has(r.Child) || !w.Dirty[r.Segment]) continue;
      if (p.Mode[r.Number] != 1) continue;
      const double share = Clamp01(Value(p, r.Number));
      const Mat3 seg = w.R(r.Segment);
      const Mat3 relNow = seg.transpose() * w.R(r.Child);
      const Mat3 relBind = c.Bind[r.Segment].R.transpose() * c.Bind[r.Child].R;
      const Quat delta(relNow * relBind.transpose());
      const Vec3 axis = (seg.transpose() * (w.P(r.Child) - w.P(r.Segment))).normalized();
      const Vec3 v(delta.x(), delta.y(), delta.z());
      Quat twist(delta.w(), 0, 0, 0);
      twist.vec() = axis * axis.dot(v);
      if (twist.norm() < 1e-12) continue;
      twist.normalize();
      const Mat3 rollBind = c.Bind[r.Segment].R.transpose() * c.Bind[r.Bone].R;
      w.SetRotation(r.Bone, seg * Part(twist.toRotationMatrix(), share) * rollBind);
    }
  }

  // Feet of the retargeted pose on the floor: each ankle stands as high
  // above the floor as the source's, in the target's proportion; when a
  // leg cannot reach that far the hips come down.
  static void PlantFeet(const Character& t, CharacterState& ts, const Character& s, const CharacterState& ss,
                        const EffectorState* te, double ratio) {
    Work w(t, ts);
    Vec3 up(0, 1, 0), floorPoint = Vec3::Zero();
    if (te && te->Floors[2].Set) {
      const Vec3 u(te->Floors[2].M.m[1][0], te->Floors[2].M.m[1][1], te->Floors[2].M.m[1][2]);
      if (u.norm() > 1e-9) {
        up = u.normalized();
        floorPoint = ToPose(te->Floors[2].M).p;
      }
    }
    Vec3 targets[2];
    bool use[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
      const Limb& l = kLimbs[k];
      if (!w.Has(l.Upper) || !w.Has(l.Mid) || !w.Has(l.End) || !s.Has[l.End]) continue;
      const double sourceHeight = (ToPose(ss.Global[l.End]).p - floorPoint).dot(up);
      const double sourceBind = (s.Bind[l.End].p - floorPoint).dot(up);
      const double targetBind = (t.Bind[l.End].p - floorPoint).dot(up);
      const double want = targetBind + (sourceHeight - sourceBind) * ratio;
      const Vec3 ankle = w.P(l.End);
      targets[k] = ankle + up * (want - (ankle - floorPoint).dot(up));
      use[k] = true;
    }
    // Hips down until both targets are within reach.
    if (w.Has(1)) {
      double drop = 0.0;
      for (int k = 0; k < 2; ++k) {
        if (!use[k]) continue;
        const Limb& l = kLimbs[k];
        const double reach =
            0.9999 * ((w.P(l.Mid) - w.P(l.Upper)).norm() + (w.P(l.End) - w.P(l.Mid)).norm());
        const Vec3 d = targets[k] - w.P(l.Upper);
        const double vertical = d.dot(up);
        const Vec3 flat = d - up * vertical;
        if (d.norm() <= reach || flat.norm() >= reach) continue;
        const double needed = std::fabs(vertical) - std::sqrt(reach * reach - flat.squaredNorm());
        drop = std::max(drop, needed);
      }
      if (drop > 0.0) w.MoveSubtree(1, -up * drop);
    }
    for (int k = 0; k < 2; ++k) {
      if (!use[k]) continue;
      const Limb& l = kLimbs[k];
      const Mat3 endRotation = w.R(l.End);
      SolveTwoBone(w, l, targets[k], t.Inverse[l.Inverse], 180.0, nullptr, 0.0);
      w.SetRotation(l.End, endRotation);
    }
    w.WriteBack(ts);
  }
};

}  // namespace

}  // namespace hik

std::unique_ptr<CHumanCore> CreateSolverCore() { return std::make_unique<hik::CSolverCore>(); }

}  // namespace QV
