// The Bezier float control made through the class factory, against a
// reference written here from the segment formulas: every tangent kind and
// every transition type on a one-tick grid; and the control's key answers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "qv/curve/BezierFloatControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/opentelra/ClassFactory.h"

using ZT::RStatus;
using ZT::RTime;

namespace {

std::shared_ptr<ZT::RFloatControl> MakeCurve() {
  // Registration has to come before the lookup, which finds the class by its ID string in the
  // factory.
  QV::RegisterCurvePlugin();
  const QV::CClassDesc* d = QV::CClassFactory::Instance().GetClassDescByIDString(u"QVCurve/BezierFloatControl");
  EXPECT_NE(d, nullptr);
  // EXPECT_NE records the failure but does not return, and the ASSERT macros cannot be used in a
  // function that returns a value. The null check keeps the next line from dereferencing d.
  if (d == nullptr) return nullptr;
  EXPECT_EQ(d->GetRole(), QV::CR_FLOAT_CONTROL);
  return std::shared_ptr<ZT::RFloatControl>(dynamic_cast<ZT::RFloatControl*>(d->Create()));
}

// ---------------------------------------------------------------- reference

struct RefKey {
  RTime t;
  float v;
  int type = -1;
  float weight = 50.0f;
  int inKind = 1, outKind = 1;
  // Slopes are value per tick. Lengths are shares of the segment's duration, negative on the in
  // side because that handle points back in time.
  float inSlope = 0, inLen = 0, outSlope = 0, outLen = 0;
};

float RefSlope(float kx, float ky, float nx, float ny) {
  const float dx = nx - kx;
  // At either end of the curve the missing neighbour is the key itself, so dx is 0 and the slope
  // becomes flat instead of a division by zero.
  return std::fabs(dx) < 1e-5f ? 0.0f : (ny - ky) / dx;
}

// One side of a key's tangent from its kind (in side when `in`).
void RefSide(RefKey& k, const RefKey& p, const RefKey& n, bool in) {
  const float kx = float(k.t), px = float(p.t), nx = float(n.t);
  const int kind = in ? k.inKind : k.outKind;
  // Kinds without a case below keep the slope and length the key was given.
  float slope = in ? k.inSlope : k.outSlope;
  float len = in ? k.inLen : k.outLen;
  const float sign = in ? -1.0f : 1.0f;
  const float ox = in ? px : nx, oy = in ? p.v : n.v;
  switch (kind) {
    case 1: slope = RefSlope(kx, k.v, ox, oy); len = 0.3f * sign; break;
    case 2: case 8: slope = 0; len = 0.3f * sign; break;
    case 7: {
      const float dx = ox - kx, dy = oy - k.v;
      // The handle covers a tenth of the time to the neighbour but half of the value difference,
      // five times the chord's slope. From 0.2 at 0 to 0.9 at 240 it moves 24 ticks and 0.35 in
      // value.
      slope = std::fabs(dx) < 1e-5f ? 0.0f : (dy * 0.5f) / (dx * 0.1f);
      len = 0.1f * sign;
      break;
    }
    case 9:
      // Peaks, troughs, keys level with a neighbour and the two end keys get a flat tangent. For
      // 0.9 between 0.2 and 0.4 the product is 0.5 * 0.7 > 0; for 0.3 between 0.05 and 0.95 it is
      // negative and the slope follows the neighbours.
      if (px == kx || nx == kx || (k.v - n.v) * (k.v - p.v) >= 0) {
        slope = 0;
        len = 0.36f * sign;
      } else {
        slope = (n.v - p.v) / (nx - px);
        if (in) {
          len = -0.42f;
          const float h = k.v + (kx - px) * -0.42f * slope;
          // h is the value the handle would reach. If it lies outside the range between the key
          // and its neighbour, the length is scaled so that the handle ends level with the
          // neighbour. With k.v = 1, p.v = 0.9 and h = 0.7 the length becomes -0.42 * 0.1 / 0.3 =
          // -0.14.
          if ((h - p.v) * (h - k.v) > 0) len = -0.42f * (p.v - k.v) / (h - k.v);
        } else {
          len = 0.42f;
          const float h = k.v + (nx - kx) * 0.42f * slope;
          if ((h - n.v) * (h - k.v) > 0) len = 0.42f * (n.v - k.v) / (h - k.v);
        }
      }
      break;
    case 10: {
      // The slope joins the two neighbours. At an end the key stands in for the missing one, which
      // gives a one-sided slope; a lone key would divide 0 by 0, so this kind needs at least two
      // keys.
      const RefKey& a = n.t == k.t ? k : n;
      const RefKey& b = p.t == k.t ? k : p;
      slope = (a.v - b.v) / (float(a.t) - float(b.t));
      len = 0.42f * sign;
      break;
    }
    default: break;
  }
  (in ? k.inSlope : k.outSlope) = slope;
  (in ? k.inLen : k.outLen) = len;
}

void RefTangents(std::vector<RefKey>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const RefKey& p = keys[i == 0 ? 0 : i - 1];
    const RefKey& n = keys[i + 1 == keys.size() ? i : i + 1];
    // p and n can refer to the same element as keys[i], so both sides are worked out on a copy and
    // stored once. Neighbours are read for time and value alone, which makes the order of the loop
    // irrelevant.
    RefKey k = keys[i];
    RefSide(k, p, n, true);
    RefSide(k, p, n, false);
    keys[i] = k;
  }
}

double RefSegment(const RefKey& L, const RefKey& R, double t) {
  const double x0 = float(L.t), x1 = float(R.t), y0 = L.v, y1 = R.v;
  // This is the float 0.01 widened to double. Within that distance of an end the key's own value
  // is returned and no search is made.
  const double tol = 0.009999999776482582;
  if (std::fabs(t - x0) <= tol) return y0;
  if (std::fabs(t - x1) <= tol) return y1;
  const double D = std::fabs(x1 - x0);
  // A handle is length * D away in time and slope times that in value. A slope of 0.001 and a
  // length of 0.3 over 600 ticks put it 180 ticks and 0.18 from the key.
  const double ax = x0 + double(L.outLen) * D, ay = y0 + double(L.outSlope) * double(L.outLen) * D;
  const double bx = x1 + double(R.inLen) * D, by = y1 + double(R.inSlope) * double(R.inLen) * D;
  auto bez = [](double p0, double p1, double p2, double p3, double u) {
    const double w = 1 - u;
    return w * w * w * p0 + 3 * w * w * u * p1 + 3 * w * u * u * p2 + u * u * u * p3;
  };
  // Bisection looks for the curve parameter whose time is t, since time is itself a cubic in u.
  // Halving relies on time growing with u.
  double lo = 0, hi = 1, u = 0.5;
  while (true) {
    const double x = bez(x0, ax, bx, x1, u);
    // The search stops on closeness in time, not in value, so the remaining error in value depends
    // on how steep the curve is there.
    if (std::fabs(x - t) <= tol) break;
    if (x > t) hi = u;
    else lo = u;
    u = (lo + hi) * 0.5;
    if (!(hi > lo)) break;
  }
  return bez(y0, ay, by, y1, u);
}

float P(float a, float e) { return float(std::pow(double(a), double(e))); }

// Two linear pieces meet at strength 50: 1 gives exponent 1, 50 gives 2 from either formula, 80
// gives 6.8 and 100 gives 10.
float Exponent(float s) { return s <= 50 ? 1 + (s - 1) * 0.020408163f : 2 + (s - 50) * 0.16f; }

// The easing curves at u from b by c (types 6 to 35).
float RefEase(int type, float u, float b, float c) {
  const float pi = 3.1415927f, hp = 1.5707964f, s = 1.70158f;
  auto bounceOut = [](float x, float cc) {
    // Each piece is a parabola with the same factor, shifted so that its low point is the middle
    // of a bounce. The first reaches cc at x = 1 / 2.75; the second dips to 0.75 * cc at x = 1.5 /
    // 2.75 and returns to cc.
    if (x < 1 / 2.75f) return cc * 7.5625f * x * x;
    if (x < 2 / 2.75f) { x -= 1.5f / 2.75f; return cc * (7.5625f * x * x + 0.75f); }
    if (x < 2.5f / 2.75f) { x -= 2.25f / 2.75f; return cc * (7.5625f * x * x + 0.9375f); }
    x -= 2.625f / 2.75f;
    return cc * (7.5625f * x * x + 0.984375f);
  };
  // The sine has a period of 0.3 and is shifted by 0.075, a quarter of that period.
  auto wave = [pi](float a) { return float(std::sin(double((a - 0.075f) * (2 * pi) / 0.3f))); };
  // Types come in threes. Type 14 gives 8 / 3 = 2 and 8 % 3 = 2, the in-out form of power 3.
  // Families 1 to 4, types 9 to 20, share the power formulas; the others are handled by the
  // switch.
  const int family = (type - 6) / 3, form = (type - 6) % 3;  // 0 in, 1 out, 2 in-out
  const int powers[] = {0, 2, 3, 4, 5};
  if (family >= 1 && family <= 4) {
    const int e = powers[family];
    if (form == 0) return b + c * P(u, float(e));
    if (form == 1) return b + c - c * P(1 - u, float(e)) * (e % 2 == 0 ? 1.0f : 1.0f);
    return u < 0.5f ? b + c / 2 * P(2 * u, float(e)) : b + c - c / 2 * P(2 - 2 * u, float(e));
  }
  switch (type) {
    case 6: return c - c * float(std::cos(double(u * hp))) + b;
    case 7: return c * float(std::sin(double(u * hp))) + b;
    case 8: return b - c / 2 * (float(std::cos(double(pi * u))) - 1);
    // The power of two does not reach zero: at u = 0 it is 2^-10, so the curve would start c /
    // 1024 away from b. The ends are therefore returned exactly.
    case 21: return u == 0 ? b : c * P(2, 10 * (u - 1)) + b;
    case 22: return u == 1 ? b + c : c * (1 - P(2, -10 * u)) + b;
    case 23:
      if (u < 0.5f) return 2 * u == 0 ? b : c / 2 * P(2, 10 * (2 * u - 1)) + b;
      return 2 * u - 1 == 1 ? b + c : c / 2 * (2 - P(2, -10 * (2 * u - 1))) + b;
    case 24: return u * u >= 1 ? b + c : b - c * (float(std::sqrt(double(1 - u * u))) - 1);
    case 25: return c * float(std::sqrt(double(1 - (u - 1) * (u - 1)))) + b;
    case 26:
      if (u < 0.5f) { const float a = 4 * u * u; return a >= 1 ? c / 2 + b : b - c / 2 * (float(std::sqrt(double(1 - a))) - 1); }
      return c / 2 * (float(std::sqrt(double(1 - (2 * u - 2) * (2 * u - 2)))) + 1) + b;
    // The constant s makes the curve dip about 10 percent of c below b, near u = 0.42, before it
    // rises.
    case 27: return c * u * u * ((s + 1) * u - s) + b;
    case 28: { const float a = u - 1; return c * (a * a * ((s + 1) * a + s) + 1) + b; }
    case 29:
      if (u < 0.5f) { const float a = 2 * u; return c / 2 * a * a * ((s + 1) * a - s) + b; }
      { const float a = 2 * u - 2; return c / 2 * (a * a * ((s + 1) * a + s) + 2) + b; }
    case 30: return u == 0 ? b : u == 1 ? b + c : b - c * P(2, 10 * (u - 1)) * wave(u - 1);
    case 31: return u == 0 ? b : u == 1 ? b + c : c * P(2, -10 * u) * wave(u) + c + b;
    case 32: {
      const float a = 2 * u - 1;
      if (u < 0.5f) return 2 * u == 0 ? b : b - c / 2 * P(2, 10 * a) * wave(a);
      if (a == 0) return b + c / 2;
      if (a == 1) return b + c;
      return c / 2 * P(2, -10 * a) * wave(a) + c + b;
    }
    // The in form is the out form reversed in both time and value, so a single bounce function
    // serves types 33 to 35.
    case 33: return c - bounceOut(1 - u, c) + b;
    case 34: return bounceOut(u, c) + b;
    case 35: return u < 0.5f ? (c - bounceOut(1 - 2 * u, c)) * 0.5f + b : bounceOut(2 * u - 1, c) * 0.5f + c * 0.5f + b;
    default: return NAN;
  }
}

// The value of the keys at t.
double RefEvaluate(const std::vector<RefKey>& keys, RTime t) {
  // The two clamps also bound the search below: t is now less than the last key's time, so the
  // loop stops before i + 1 runs past the end.
  if (t <= keys.front().t) return keys.front().v;
  if (t >= keys.back().t) return keys.back().v;
  std::size_t i = 0;
  while (keys[i + 1].t <= t) ++i;
  // A time exactly on a key takes that key's value before any type is looked at.
  if (keys[i].t == t) return keys[i].v;
  const RefKey& L = keys[i];
  const RefKey& R = keys[i + 1];
  // The difference is taken in integer ticks and converted afterwards, so large times do not lose
  // precision in the subtraction.
  const float u = float(t - L.t) / float(R.t - L.t);
  const float d = R.v - L.v;
  // The type of the right key governs the segment that ends on it. With type -1 the tangents
  // decide instead.
  if (R.type == -1) {
    // A step on either facing side is enough, and it is checked before the other kinds, so it wins
    // over whatever the opposite side asks for.
    if (L.outKind == 2 || R.inKind == 2) return L.v + d * (std::fabs(u - 1) < 1e-5f ? 1.0f : 0.0f);
    // In kinds 3 to 6 replace the segment by fixed quadratics that ignore handles and the left
    // key's out kind; other known kinds go through the cubic.
    switch (R.inKind) {
      case 3: return L.v + d * u * u;
      case 4: return L.v + d * (1 - (1 - u) * (1 - u));
      case 5: return L.v + d * (u < 0.5f ? 0.5f * 4 * u * u : 0.5f + 0.5f * (1 - (2 - 2 * u) * (2 - 2 * u)));
      case 6: return L.v + d * (u < 0.5f ? 0.5f * (1 - (1 - 2 * u) * (1 - 2 * u)) : 0.5f + 0.5f * (2 * u - 1) * (2 * u - 1));
      default: return float(RefSegment(L, R, double(float(t))));
    }
  }
  const float e = Exponent(R.weight);
  switch (R.type) {
    case 0: return L.v + d * u;
    case 1: return L.v;
    case 2: return L.v + d - d * P(1 - u, e);
    // Types 2 to 5 apply the exponent from the right key's weight. At weight 50 it is 2, so
    // halfway through a segment type 2 has covered 0.75 of the difference and type 3 has covered
    // 0.25.
    case 3: return L.v + d * P(u, e);
    case 4: return L.v + d * (u < 0.5f ? 0.5f * (1 - P(1 - 2 * u, e)) : 0.5f + 0.5f * P(2 * (u - 0.5f), e));
    case 5: return L.v + d * (u < 0.5f ? 0.5f * P(2 * u, e) : 0.5f + 0.5f * (1 - P(1 - 2 * (u - 0.5f), e)));
    default: return RefEase(R.type, u, L.v, d);
  }
}

// Keys at uneven times with a peak, a trough, a level pair and a rise.
std::vector<RefKey> BaseKeys() {
  const RTime times[] = {0, 240, 610, 700, 1300, 1450, 2000};
  const float values[] = {0.2f, 0.9f, 0.4f, 0.4f, 0.05f, 0.3f, 0.95f};
  std::vector<RefKey> keys;
  for (int i = 0; i < 7; ++i) {
    RefKey k{times[i], values[i]};
    // Slopes and lengths for the kinds that keep what they are given.
    k.inSlope = 0.0004f * float(i - 3);
    k.inLen = -0.25f;
    k.outSlope = -0.0003f * float(i - 2);
    k.outLen = 0.2f + 0.02f * float(i);
    keys.push_back(k);
  }
  return keys;
}

CBezierFloatKey ToKey(const RefKey& r) {
  CBezierFloatKey k;
  k.Time = r.t;
  k.Value = r.v;
  k.Type = r.type;
  k.Weight = r.weight;
  k.TangentInType() = r.inKind;
  k.TangentOutType() = r.outKind;
  // The slope is handed over unconverted, since the reference also multiplies it directly by the
  // handle's length.
  k.TangentInAngle() = r.inSlope;
  k.TangentInWeight() = r.inLen;
  k.TangentOutAngle() = r.outSlope;
  k.TangentOutWeight() = r.outLen;
  return k;
}

void ExpectMatchesOnGrid(ZT::RFloatControl& curve, const std::vector<RefKey>& keys, const char* what, int a, int b) {
  double worst = 0;
  RTime at = 0;
  // The grid starts ten ticks before the first key and ends ten after the last, so holding the end
  // values is compared as well.
  for (RTime t = keys.front().t - 10; t <= keys.back().t + 10; ++t) {
    // The preset lies far from any value in the base keys, so a call that succeeds without writing
    // v shows up as a large error.
    float v = -100.0f;
    ASSERT_EQ(curve.Evaluate(t, v, 0.0f).Code, 0) << what << " " << a << "/" << b << " t " << t;
    const double err = std::fabs(double(v) - RefEvaluate(keys, t));
    // Keeping just the largest error gives one message per curve with the tick where it occurred,
    // instead of one for each bad tick.
    if (err > worst) {
      worst = err;
      at = t;
    }
  }
  EXPECT_LE(worst, 1e-6) << what << " " << a << "/" << b << " worst at t " << at;
}

TEST(BezierFloatControl, EveryTangentKindMatchesTheReferenceOnATickGrid) {
  for (int in = 0; in <= 10; ++in)
    for (int out = 0; out <= 10; ++out) {
      auto curve = MakeCurve();
      ASSERT_NE(curve, nullptr);
      std::vector<RefKey> keys = BaseKeys();
      for (auto& k : keys) {
        k.inKind = in;
        k.outKind = out;
      }
      // The control receives the keys before RefTangents changes them, so it has to work out the
      // tangents itself and cannot pass by echoing the reference.
      for (const auto& k : keys) ASSERT_TRUE(curve->SetKey(ToKey(k)).Succeeded);
      RefTangents(keys);
      ExpectMatchesOnGrid(*curve, keys, "kinds", in, out);
    }
}

TEST(BezierFloatControl, EveryTransitionTypeMatchesTheReferenceOnATickGrid) {
  for (int type = 0; type <= 35; ++type)
    for (float weight : {1.0f, 20.0f, 50.0f, 80.0f}) {
      if (type > 5 && weight != 50.0f) continue;  // the strength shapes the power transitions only
      auto curve = MakeCurve();
      std::vector<RefKey> keys = BaseKeys();
      // The first key keeps type -1, because no segment ends on it and its type has no effect on
      // the values.
      for (std::size_t i = 1; i < keys.size(); ++i) {
        keys[i].type = type;
        keys[i].weight = weight;
      }
      for (const auto& k : keys) ASSERT_TRUE(curve->SetKey(ToKey(k)).Succeeded);
      RefTangents(keys);
      ExpectMatchesOnGrid(*curve, keys, "type", type, int(weight));
    }
}

TEST(BezierFloatControl, UnknownKindsAreUnsupportedAndLeaveTheValue) {
  // The three pairs lie just outside the known ranges: a type above 35, an in kind above 10 with
  // the tangents in charge, and a type below -1.
  for (auto [type, inKind] : {std::pair{36, 1}, std::pair{-1, 11}, std::pair{-2, 1}}) {
    auto curve = MakeCurve();
    std::vector<RefKey> keys = {RefKey{0, 0.0f}, RefKey{600, 1.0f, type}};
    keys[1].inKind = inKind;
    for (const auto& k : keys) curve->SetKey(ToKey(k));
    float v = 42.0f;
    EXPECT_EQ(curve->Evaluate(300, v, 0.0f).Code, 7) << type << "/" << inKind;
    EXPECT_EQ(v, 42.0f);
    ASSERT_TRUE(curve->Evaluate(600, v, 0.0f).Succeeded);  // on a key the value stands
    EXPECT_EQ(v, 1.0f);
  }
}

// The worked examples of the float control.
TEST(BezierFloatControl, WorkedExamples) {
  auto c = MakeCurve();
  float v = 0;
  // With no keys the third argument is the answer; once a key exists, the loop below shows that
  // the default of 9 is ignored.
  ASSERT_TRUE(c->Evaluate(5, v, 3.5f).Succeeded);
  EXPECT_EQ(v, 3.5f);
  ZT::RFloatKey first;
  first.Time = 0;
  first.Value = 0.0f;
  c->SetKey(first);
  for (RTime t : {-100, 0, 900}) {
    ASSERT_TRUE(c->Evaluate(t, v, 9.0f).Succeeded);
    EXPECT_EQ(v, 0.0f);
  }
  // A plain float key at a new time: type -1, weight 50, Linear tangents.
  ZT::RFloatKey second;
  second.Time = 600;
  second.Value = 10.0f;
  // This type and weight must not reach the stored key, which takes its own defaults.
  second.Type = 4;
  second.Weight = 3.0f;
  c->SetKey(second);
  CBezierFloatKey got;
  ASSERT_TRUE(c->GetKeyData(1, &got).Succeeded);
  EXPECT_EQ(got.Type, -1);
  EXPECT_EQ(got.Weight, 50.0f);
  EXPECT_EQ(got.TangentInType(), Linear);
  EXPECT_EQ(got.TangentOutType(), Linear);
  EXPECT_EQ(got.TangentLineMode(), Unify);
  // At an existing time only the value changes.
  second.Value = 10.0f;
  CBezierFloatKey typed = got;
  typed.Type = 0;
  // A full Bezier key at an existing time does bring its type along. The plain key set next must
  // then leave that type alone.
  c->SetKey(typed);
  c->SetKey(second);
  EXPECT_EQ(c->GetKeyType(1), 0);
  ASSERT_TRUE(c->Evaluate(300, v, 0).Succeeded);
  // Type 0 is linear, and 300 of 600 ticks gives half of 10.
  EXPECT_EQ(v, 5.0f);
  c->SetKeyTypeAndWeight(600, 1, -1.0f);
  // Type 1 holds the left value through tick 599 and changes on the right key itself.
  for (auto [t, want] : {std::pair{1, 0.0f}, std::pair{599, 0.0f}, std::pair{600, 10.0f}, std::pair{700, 10.0f}}) {
    ASSERT_TRUE(c->Evaluate(t, v, 0).Succeeded);
    EXPECT_EQ(v, want) << t;
  }
  // A step tangent on either side holds the left value up to the right key.
  for (bool leftOut : {true, false}) {
    auto s = MakeCurve();
    CBezierFloatKey a, b;
    a.Time = 0;
    b.Time = 600;
    b.Value = 10.0f;
    (leftOut ? a.TangentOutType() : b.TangentInType()) = Step;
    s->SetKey(a);
    s->SetKey(b);
    ASSERT_TRUE(s->Evaluate(599, v, 0).Succeeded);
    EXPECT_EQ(v, 0.0f);
    ASSERT_TRUE(s->Evaluate(600, v, 0).Succeeded);
    EXPECT_EQ(v, 10.0f);
  }
  // Type 36 and weight -1 leave the key, yet mark the control and succeed.
  c->Modified = 0;
  ASSERT_TRUE(c->SetKeyTypeAndWeight(600, 36, -1.0f).Succeeded);
  EXPECT_EQ(c->GetKeyType(1), 1);
  EXPECT_EQ(c->Modified, 1);
  // A time without a key answers 36, one past the last type, whereas an index out of range answers
  // -2. Callers can tell the two apart for types, but not for weights, where both answers are -1.
  EXPECT_EQ(c->GetKeyTypeAt(300), 36);
  EXPECT_EQ(c->GetKeyType(5), -2);
  EXPECT_EQ(c->GetKeyWeight(5), -1.0f);
  EXPECT_EQ(c->GetKeyWeightAt(300), -1.0f);
  EXPECT_FALSE(c->SetKeyTypeAndWeight(300, 0, 1.0f).Succeeded);
  // A key fetched at a time without one is not inserted and has Auto kinds.
  std::shared_ptr<ZT::RKey> k;
  ASSERT_TRUE(c->GetKeyAtTime(300, k).Succeeded);
  auto* made = dynamic_cast<CBezierFloatKey*>(k.get());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->TangentInType(), Auto);
  EXPECT_EQ(c->GetKeyCount(), 2u);
  EXPECT_EQ(c->ConvertFrom(*c, 30.0f).Code, 7);
}

TEST(BezierFloatControl, ZeroValuesFlagMoveCopyAndPaste) {
  auto c = MakeCurve();
  for (RTime t : {0, 100, 200}) {
    ZT::RFloatKey k;
    k.Time = t;
    k.Value = t == 100 ? 0.0f : 1.0f;
    c->SetKey(k);
  }
  // Clearing the flag leaves the stored zero alone. Setting it rewrites zeros already in the
  // curve, and zeros set later are replaced on the way in.
  ASSERT_TRUE(c->SetFlags(1, false).Succeeded);
  CBezierFloatKey got;
  c->GetKeyData(1, &got);
  EXPECT_EQ(got.Value, 0.0f);
  ASSERT_TRUE(c->SetFlags(1, true).Succeeded);
  c->GetKeyData(1, &got);
  EXPECT_EQ(got.Value, 1.1920929e-07f);
  // Negative zero compares equal to zero and is replaced too. The second pass hits the existing
  // key at 300, so index 3 stays valid.
  for (float zero : {0.0f, -0.0f}) {
    ZT::RFloatKey k;
    k.Time = 300;
    k.Value = zero;
    c->SetKey(k);
    c->GetKeyData(3, &got);
    EXPECT_EQ(got.Value, 1.1920929e-07f);
  }
  // Moving onto another key's time leaves one key there, the moved one.
  ASSERT_TRUE(c->SetValueAt(0, 5.0f, 0).Succeeded);
  ASSERT_TRUE(c->MoveKey(0, 100).Succeeded);
  EXPECT_EQ(c->GetKeyCount(), 3u);
  c->GetKeyData(0, &got);
  EXPECT_EQ(got.Time, 100);
  EXPECT_EQ(got.Value, 5.0f);
  EXPECT_FALSE(c->MoveKey(50, 10).Succeeded);
  // Several keys copied at one time land on one time; the last stays.
  ASSERT_TRUE(c->CopyKeys(1000, {0, 2}).Succeeded);
  auto target = MakeCurve();
  ASSERT_TRUE(c->PasteKeys(500, *target).Succeeded);
  ASSERT_EQ(target->GetKeyCount(), 1u);
  target->GetKeyData(0, &got);
  EXPECT_EQ(got.Time, 1500);
  EXPECT_EQ(got.Value, 1.1920929e-07f);
  // Clones and copies are independent; a copy of the data leaves flags alone.
  auto clone = std::dynamic_pointer_cast<CBezierFloatControl>(c->Clone());
  ASSERT_NE(clone, nullptr);
  // The clone carries the flags but starts unmodified, although its source has been changed many
  // times.
  EXPECT_EQ(clone->Modified, 0);
  EXPECT_EQ(clone->GetFlags(), 1u);
  auto other = MakeCurve();
  c->CopyDataTo(*other);
  EXPECT_EQ(other->GetKeyCount(), c->GetKeyCount());
  EXPECT_EQ(std::dynamic_pointer_cast<CBezierFloatControl>(other)->GetFlags(), 0u);
  clone->RemoveAllKeys();
  EXPECT_EQ(c->GetKeyCount(), 3u);
  // A zero offset still counts as success on a curve with keys, while an empty curve refuses to be
  // moved.
  EXPECT_FALSE(other->OffsetKeys(0).Succeeded == false);
  auto empty = MakeCurve();
  EXPECT_FALSE(empty->OffsetKeys(10).Succeeded);
  // A capacity no container could hold has to come back as a failed status, not as an exception.
  EXPECT_FALSE(c->ReserveKeys(~0ull).Succeeded);
}

TEST(BezierFloatControl, SearchAnswers) {
  auto c = MakeCurve();
  std::int32_t i = -7;
  EXPECT_FALSE(c->FindKeyIndex(0, i, false).Succeeded);
  for (RTime t : {100, 200, 400}) c->SetValueAt(t, 1.0f, 0);
  const struct {
    RTime t;
    bool exact;
    bool ok;
    std::int32_t index;
  } cases[] = {{100, true, true, 0}, {400, true, true, 2}, {200, true, true, 1}, {300, true, false, -7},
               {300, false, true, 1}, {50, false, true, 0}, {900, false, true, 2}, {399, false, true, 1}};
  for (const auto& k : cases) {
    i = -7;
    EXPECT_EQ(c->FindKeyIndex(k.t, i, k.exact).Succeeded, k.ok) << k.t;
    EXPECT_EQ(i, k.index) << k.t;
  }
}

}  // namespace
