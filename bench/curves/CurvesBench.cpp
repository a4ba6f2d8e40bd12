// Evaluates 1,000 Bezier float curves of 100 keys each at every frame of
// 10 s at 60 fps through the float-control interface, and the same cubic
// segments by a plain loop written here (segment walk, the same bisection
// to 0.01 tick), and prints both times and their ratio. Exits 1 when the
// curves take more than twice the plain loop or the values differ.
//
//   bench_curves [curves] [keys] [rounds]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "qv/curve/BezierFloatControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/opentelra/ClassFactory.h"

namespace {

using Clock = std::chrono::steady_clock;

struct PlainKey {
  double x, y, inSlope, inLen, outSlope, outLen;
};

// The value at t of keys sorted by time, walking from the segment of the
// previous frame.
double PlainEvaluate(const std::vector<PlainKey>& k, double t, std::size_t& seg) {
  if (t <= k.front().x) return k.front().y;
  if (t >= k.back().x) return k.back().y;
  while (k[seg + 1].x <= t) ++seg;
  const PlainKey& L = k[seg];
  const PlainKey& R = k[seg + 1];
  if (t == L.x) return L.y;
  const double tol = 0.009999999776482582;
  if (std::fabs(t - L.x) <= tol) return L.y;
  if (std::fabs(t - R.x) <= tol) return R.y;
  const double D = R.x - L.x;
  const double ax = L.x + L.outLen * D, ay = L.y + L.outSlope * L.outLen * D;
  const double bx = R.x + R.inLen * D, by = R.y + R.inSlope * R.inLen * D;
  double lo = 0, hi = 1, u = 0.5;
  for (;;) {
    const double w = 1 - u;
    const double x = w * w * w * L.x + 3 * w * w * u * ax + 3 * w * u * u * bx + u * u * u * R.x;
    if (std::fabs(x - t) <= tol) break;
    if (x > t) hi = u;
    else lo = u;
    u = (lo + hi) * 0.5;
    if (!(hi > lo)) break;
  }
  const double w = 1 - u;
  return w * w * w * L.y + 3 * w * w * u * ay + 3 * w * u * u * by + u * u * u * R.y;
}

}  // namespace

int main(int argc, char** argv) {
  const int curves = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int keys = argc > 2 ? std::atoi(argv[2]) : 100;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  const int frames = 600;  // 10 s at 60 fps
  QV::RegisterCurvePlugin();
  const QV::CClassDesc* desc = QV::CClassFactory::Instance().GetClassDescByIDString(u"QVCurve/BezierFloatControl");
  if (desc == nullptr) return 2;

  std::vector<std::shared_ptr<ZT::RFloatControl>> made;
  std::vector<std::vector<PlainKey>> plain;
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 214013u + 2531011u;
    return float((seed >> 16) & 0x7FFF) / 32767.0f;
  };
  for (int c = 0; c < curves; ++c) {
    std::shared_ptr<ZT::RFloatControl> curve(dynamic_cast<ZT::RFloatControl*>(desc->Create()));
    curve->ReserveKeys(std::uint64_t(keys));
    for (int k = 0; k < keys; ++k) {
      CBezierFloatKey key;
      key.Time = k * 60000 / keys;
      key.Value = next() * 10.0f - 5.0f;
      key.TangentInType() = Auto;
      key.TangentOutType() = Auto;
      curve->SetKey(key);
    }
    std::vector<PlainKey> p;
    for (const CBezierFloatKey& k : static_cast<CBezierFloatControl&>(*curve).GetKeys()) {
      const CBezierTangent& t = k.Tangent();
      p.push_back({double(float(k.Time)), k.Value, t.TangentInAngle, t.TangentInWeight, t.TangentOutAngle,
                   t.TangentOutWeight});
    }
    made.push_back(std::move(curve));
    plain.push_back(std::move(p));
  }

  double best[2] = {1e30, 1e30};
  double sums[2] = {0, 0};
  double worstGap = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto a = Clock::now();
    double sum = 0;
    for (int c = 0; c < curves; ++c)
      for (int f = 0; f < frames; ++f) {
        float v = 0;
        made[std::size_t(c)]->Evaluate(ZT::RTime(f * 100), v, 0.0f);
        sum += v;
      }
    const auto b = Clock::now();
    double plainSum = 0;
    for (int c = 0; c < curves; ++c) {
      std::size_t seg = 0;
      for (int f = 0; f < frames; ++f) plainSum += float(PlainEvaluate(plain[std::size_t(c)], double(f * 100), seg));
    }
    const auto e = Clock::now();
    best[0] = std::min(best[0], std::chrono::duration<double>(b - a).count());
    best[1] = std::min(best[1], std::chrono::duration<double>(e - b).count());
    sums[0] = sum;
    sums[1] = plainSum;
    worstGap = std::max(worstGap, std::fabs(sum - plainSum));
  }
  const double ratio = best[0] / best[1];
  std::printf("curves %d x %d keys, %d frames: interface %.4f s, plain loop %.4f s, ratio %.2f (goal 2.00)\n", curves,
              keys, frames, best[0], best[1], ratio);
  std::printf("value sums %.6f and %.6f\n", sums[0], sums[1]);
  if (worstGap > 1e-3 * curves) {
    std::printf("the two loops disagree\n");
    return 1;
  }
  return ratio <= 2.0 ? 0 : 1;
}
