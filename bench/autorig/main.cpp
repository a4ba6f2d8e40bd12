// autorig_bench: the whole rigging core (body joints, finger joints, body and
// finger weights) on the CC0 body and on a 200,000-vertex mannequin, with the
// wall time of each stage (best of --repeat runs) and the peak resident
// memory of the process.
//
//   autorig_bench [--threads N (8)] [--repeat R (3)] [--vertices V (200000)] [--cc0 DIR]
#include <sys/resource.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Stages.h"
#include "autorig/mannequin/Mannequin.h"
#include "autorig/mannequin/Obj.h"

namespace core = autorig::core;
namespace mq = autorig::mannequin;

namespace {

double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;  // ru_maxrss is in KiB on Linux
}

const char* kStages[] = {"body joints", "finger joints", "body weights", "finger weights"};

// Runs the stages `repeat` times and prints the best wall time of each. When
// the core cannot place joints yet, the weights use `fallback` (true joints).
void Bench(const char* name, const core::Model& model, const core::Skeleton& fallback, int fingers, int repeat) {
  std::size_t verts = 0;
  for (const auto& m : model.meshes) verts += m.positions.size();
  double best[4] = {1e300, 1e300, 1e300, 1e300};
  rigeval::StageRun last[4];
  bool onFallback = false;
  for (int r = 0; r < repeat; ++r) {
    core::Skeleton sk;
    last[0] = rigeval::BodyJoints(model, sk);
    if (last[0].ok()) last[1] = rigeval::FingerJoints(model, sk, fingers, fingers);
    const core::Skeleton* rig = last[0].ok() ? &sk : &fallback;
    onFallback = !last[0].ok();
    core::SkinWeights w;
    last[2] = rigeval::BodyWeights(model, *rig, w);
    if (last[2].ok()) last[3] = rigeval::FingerWeights(model, *rig, w);
    for (int s = 0; s < 4; ++s)
      if (last[s].available) best[s] = std::min(best[s], last[s].ms);
  }
  std::printf("\n%s (%zu vertices)\n", name, verts);
  double total = 0;
  for (int s = 0; s < 4; ++s) {
    if (!last[s].available) {
      std::printf("  %-16s %10s   missing in the core\n", kStages[s], "-");
      continue;
    }
    if (last[s].ms == 0 && !last[s].ok() && s > 0 && !last[s - 1].ok()) {
      std::printf("  %-16s %10s   not run\n", kStages[s], "-");
      continue;
    }
    total += best[s];
    std::printf("  %-16s %10.1f ms %s%s\n", kStages[s], best[s], rigeval::StatusName(last[s].status),
                s >= 2 && onFallback ? " (on the true joints)" : "");
  }
  std::printf("  %-16s %10.1f ms\n", "total", total);
  std::printf("  peak memory so far %.0f MiB\n", PeakMiB());
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 8, repeat = 3, vertices = 200000;
  std::string cc0 = std::string(AUTORIG_BENCH_SHARED_DIR) + "/models/humanoid-cc0";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "usage: autorig_bench [--threads N] [--repeat R] [--vertices V] [--cc0 DIR]\n");
      return 2;
    }
    std::string v = argv[++i];
    if (a == "--threads") threads = std::max(1, std::atoi(v.c_str()));
    else if (a == "--repeat") repeat = std::max(1, std::atoi(v.c_str()));
    else if (a == "--vertices") vertices = std::max(1000, std::atoi(v.c_str()));
    else if (a == "--cc0") cc0 = v;
    else {
      std::fprintf(stderr, "autorig_bench: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  std::printf("rigging core benchmark: %d threads, best of %d\n", threads, repeat);

  mq::ObjData body;
  std::string err;
  if (mq::ReadObj(cc0 + "/body.obj", true, body, err)) {
    mq::PlaceOnGround(body.model);
    // Without joint placement in the core, weights run on joints of a
    // mannequin scaled to the body's height (only their timing is meaningful).
    float hi = 0;
    for (const auto& p : body.model.meshes[0].positions) hi = std::max(hi, p.z);
    mq::Params p;
    p.heightMeters = hi / 10.0;
    p.units = mq::Units::Decimeter;
    p.targetVertices = 2000;
    Bench("CC0 body", body.model, mq::Generate(p).skeleton, 5, repeat);
  } else {
    std::printf("\nCC0 body: skipped (%s)\n", err.c_str());
  }

  mq::Params p;
  p.targetVertices = vertices;
  p.seed = 1;
  auto t0 = std::chrono::steady_clock::now();
  mq::Mannequin m = mq::Generate(p);
  double gen = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("\nmannequin generated in %.0f ms (not part of the core's time)\n", gen);
  Bench("mannequin", m.model, m.skeleton, 5, repeat);
  return 0;
}
