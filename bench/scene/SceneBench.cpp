// Measures the world update of a 100,000-node tree with the serial runner and
// with the parallel runner at several worker counts (the curve), and the
// nearest-hit search over a 1,000,000-triangle mesh serially and in parallel,
// and prints median times and speed-ups over the serial update of the same
// run.
//
//   bench_scene [--workers N[,N...]] [--runs N] [nodes] [triangles] [rays]
//
// The default curve is 1, 2, 4, 8 and 15 workers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>

#include "qv/control/Control.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

using namespace QV;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// World = Local x parent's world: the work a transform control does per node.
class ComposeControl : public CControl {
 public:
  // EvaluateRts uses the time only to pass it to the base class, so there are no keys to report
  // and the result is the same at each time.
  QVTime GetLastKeyTime() const override { return 0; }
  bool GathersInputs() const override { return false; }  // reads only its own parent
  Result EvaluateRts(QVTime time) override {
    // The base class goes first, and a result other than QV_OK is handed back before WorldMatrix
    // is touched.
    const Result base = CControl::EvaluateRts(time);
    if (base != QV_OK) return base;
    auto* s = static_cast<CSpatial*>(GetControlledObject());
    CMatrix4<float> world = s->Local.GetMatrix();
    // The parent's WorldMatrix is read as it stands, so the parent must be composed before its
    // children; this is the order the runners have to keep. A root has no parent, and its local
    // matrix becomes its world matrix.
    if (CSpatial* p = s->GetParent()) world = world * p->WorldMatrix;
    s->WorldMatrix = world;
    return QV_OK;
  }
};

// Builds a random tree in which node i hangs under one of the nodes 0 to i-1, so a parent stands
// before its children in `nodes` and no cycle can arise. The seed is fixed, so a build of the
// bench gets the same tree on each run. `nodes` holds raw pointers: the returned root must be kept
// for as long as they are used.
CPointer<CNode> BuildTree(std::size_t count, std::vector<CNode*>& nodes) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  CPointer<CNode> root(new CNode);
  root->AddControl(new ComposeControl);
  nodes.assign(1, root.Get());
  for (std::size_t i = 1; i < count; ++i) {
    CPointer<CNode> n(new CNode);
    n->AddControl(new ComposeControl);
    n->Local.Translate = CVector3<float>(u(rng), u(rng), u(rng));
    const float a = u(rng);
    // Sine and cosine of the half angle give a unit quaternion, a turn of a radians with a between
    // -1 and 1.
    n->Local.Rotate = CQuaternion<float>(std::sin(a / 2), 0.0f, 0.0f, std::cos(a / 2));
    std::uniform_int_distribution<std::size_t> pick(0, i - 1);
    nodes[pick(rng)]->AttachChild(n.Get());
    nodes.push_back(n.Get());
  }
  return root;
}

// Takes a copy, so the caller's samples keep their order. Nine values give v[4]; an even count
// gives the mean of the middle two, so 1, 2, 3, 4 gives 2.5. The list must not be empty, which the
// lower bound of 1 on --runs ensures.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Median time of one world update at a new time each run.
double TimeUpdate(CNode* root, bool parallel, int repeats) {
  // Static, so the count goes on across calls and a later measurement does not repeat a time that
  // an earlier one has used.
  static QVTime time = 0;
  SetWorldUpdateParallel(parallel);
  std::vector<double> times;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = Clock::now();
    if (Failed(root->UpdateWorld(++time, 0, 0.0f, false, WU_NO_DATA_PASS))) std::printf("update failed\n");
    times.push_back(Seconds(t0, Clock::now()));
  }
  // The switch outlives this call, so it is left on parallel whichever way the measurement ran.
  SetWorldUpdateParallel(true);
  return Median(times);
}

// Compares bytes with no tolerance, so a difference in the last bit of one float counts.
// `expected` must be in the order of `all`.
bool SameMatrices(const std::vector<CNode*>& all, const std::vector<CMatrix4<float>>& expected) {
  for (std::size_t i = 0; i < all.size(); ++i)
    if (std::memcmp(&expected[i], &all[i]->WorldMatrix, sizeof(expected[i])) != 0) return false;
  return true;
}

// A sphere of about `triangles` faces (latitude-longitude grid).
CPointer<CTriMesh> BuildSphere(std::size_t triangles) {
  // A grid has 2 * rings * segments faces, so equal sides need the root of half the count. For
  // 1,000,000 that is 707 rings and 707 segments, 999,698 faces in all.
  const std::size_t rings = static_cast<std::size_t>(std::sqrt(triangles / 2.0));
  const std::size_t segments = triangles / (2 * rings);
  CPointer<CTriMeshData> d(new CTriMeshData);
  d->AllocateXYZ((rings + 1) * segments);
  for (std::size_t r = 0; r <= rings; ++r)
    for (std::size_t s = 0; s < segments; ++s) {
      // r runs through both poles, where the vertices of a ring fall together, while s stops short
      // of the full turn, so the seam has no doubled column.
      const double th = M_PI * r / rings, ph = 2 * M_PI * s / segments;
      d->XYZ[r * segments + s] = CVector3<float>(float(std::sin(th) * std::cos(ph)), float(std::cos(th)),
                                                 float(std::sin(th) * std::sin(ph)));
    }
  d->AllocateTriangles(static_cast<std::uint32_t>(2 * rings * segments));
  std::size_t c = 0;
  for (std::size_t r = 0; r < rings; ++r)
    for (std::size_t s = 0; s < segments; ++s) {
      const auto a = static_cast<std::uint32_t>(r * segments + s);
      // The remainder closes the ring: with 4 segments, r = 0 and s = 3 give a = 3, b = 0, e = 7
      // and f = 4.
      const auto b = static_cast<std::uint32_t>(r * segments + (s + 1) % segments);
      const auto e = static_cast<std::uint32_t>((r + 1) * segments + s);
      const auto f = static_cast<std::uint32_t>((r + 1) * segments + (s + 1) % segments);
      // Splits the cell into a-e-b and b-e-f, which share the edge b-e and wind the same way.
      for (std::uint32_t v : {a, e, b, b, e, f}) d->XYZTriIndex[c++] = v;
    }
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetGeometryData(d.Get());
  return mesh;
}

// The steps of one update, each timed (median of the runs): preparation,
// collection, the drain of the sets, the depth levels and the runner, on the
// calling thread or as the parallel update runs them.
void PrintSteps(CNode* root, int repeats, bool parallel) {
  // Starts far above the times TimeUpdate counts (60 with the default options), and the second
  // call carries on from the first.
  static QVTime time = 1000000;
  constexpr std::int32_t kLevels = 6;  // as the parallel update spreads them
  std::vector<double> t[5];
  for (int r = 0; r < repeats; ++r) {
    ++time;
    auto t0 = Clock::now();
    {
      // The braces end the scope before t1 is read, so preparation alone runs under it and its end
      // is timed too.
      ParallelPrepareScope scope(parallel ? kLevels : 0);
      root->PrepareUpdate(time);
    }
    auto t1 = Clock::now();
    // Made after t1, so creating and reserving the sets counts towards the collect step.
    UpdateSets sets;
    sets.Transforms.reserve(1000000);
    sets.ParallelLevels = parallel ? kLevels : 0;
    root->CollectRtsUpdate(sets, time, true, false, false);
    sets.ParallelLevels = 0;
    auto t2 = Clock::now();
    CSpatial::DrainUpdateSets(sets, false);
    auto t3 = Clock::now();
    DataUpdateSet data;
    UpdateLevels levels;
    SimulationLevels sim;
    if (parallel)
      BuildUpdateLevelsParallel(root, data, sets.Transforms, time, levels, sim, true);
    else
      CSpatial::BuildUpdateLevels(data, sets.Transforms, time, levels, sim, true);
    auto t4 = Clock::now();
    parallel ? RunLevelsParallel(time, levels, false) : RunLevelsSerial(time, levels, false);
    auto t5 = Clock::now();
    t[0].push_back(Seconds(t0, t1));
    t[1].push_back(Seconds(t1, t2));
    t[2].push_back(Seconds(t2, t3));
    t[3].push_back(Seconds(t3, t4));
    t[4].push_back(Seconds(t4, t5));
  }
  std::printf("  steps, %s: prepare %.2f ms, collect %.2f ms, drain %.2f ms, levels %.2f ms, runner %.2f ms\n",
              parallel ? "parallel" : "one thread", Median(t[0]) * 1e3, Median(t[1]) * 1e3, Median(t[2]) * 1e3, Median(t[3]) * 1e3, Median(t[4]) * 1e3);
}

// The runner alone on levels gathered once: the part the parallel runner
// spreads over the workers.
double TimeRunner(CNode* root, bool parallel, int repeats) {
  // Preparation, collection, drain and level building happen once, outside the clock and on the
  // serial path for both modes, so the two timings differ only in the runner.
  root->PrepareUpdate(0);
  UpdateSets sets;
  root->CollectRtsUpdate(sets, 0, true, false, false);
  CSpatial::DrainUpdateSets(sets, false);
  DataUpdateSet data;
  UpdateLevels levels;
  SimulationLevels sim;
  CSpatial::BuildUpdateLevels(data, sets.Transforms, 0, levels, sim, true);
  std::vector<double> times;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = Clock::now();
    parallel ? RunLevelsParallel(r, levels, false) : RunLevelsSerial(r, levels, false);
    times.push_back(Seconds(t0, Clock::now()));
  }
  return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> curve = {1, 2, 4, 8, 15};
  int runs = 9;
  std::vector<const char*> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) {
      // A given list replaces the default curve.
      curve.clear();
      for (const char* p = argv[++i]; *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        // Stops at the first entry that is no number or is below 1 and keeps what came before:
        // "2,x,8" leaves only 2.
        if (end == p || n < 1) break;
        curve.push_back(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      positional.push_back(argv[i]);
    }
  }
  const std::size_t nodes = positional.size() > 0 ? std::strtoul(positional[0], nullptr, 10) : 100000;
  const std::size_t triangles = positional.size() > 1 ? std::strtoul(positional[1], nullptr, 10) : 1000000;
  const int rays = positional.size() > 2 ? std::atoi(positional[2]) : 50;
  std::printf("workers: %d by default (hardware threads %u)\n", oneapi::tbb::info::default_concurrency(),
              std::thread::hardware_concurrency());

  std::vector<CNode*> all;
  CPointer<CNode> root = BuildTree(nodes, all);
  TimeUpdate(root.Get(), true, 1);  // warm-up
  const double serial = TimeUpdate(root.Get(), false, runs);
  std::vector<CMatrix4<float>> a;
  // Keeps the matrices of the last serial update as the reference. The local transforms no longer
  // change and the control does not depend on time, so each parallel update must reproduce them.
  for (CNode* n : all) a.push_back(n->WorldMatrix);
  std::printf("world update, %zu nodes: serial %.2f ms (median of %d)\n", nodes, serial * 1e3, runs);
  bool same = true;
  for (const int workers : curve) {
    // The limit holds until the end of this pass of the loop and counts the calling thread, so 1
    // means no extra worker.
    oneapi::tbb::global_control limit(oneapi::tbb::global_control::max_allowed_parallelism,
                                      static_cast<std::size_t>(workers));
    TimeUpdate(root.Get(), true, 1);  // the workers start
    const double parallel = TimeUpdate(root.Get(), true, runs);
    const bool sameHere = SameMatrices(all, a);
    // One differing worker count is enough to make the exit code 1.
    same &= sameHere;
    std::printf("  parallel, %2d workers: %7.2f ms, speed-up %.2fx, matrices %s\n", workers, parallel * 1e3,
                serial / parallel, sameHere ? "identical" : "DIFFER");
  }

  // The worker limits of the curve have ended here, so the parallel steps and runner use oneTBB's
  // default.
  PrintSteps(root.Get(), runs, false);
  PrintSteps(root.Get(), runs, true);
  const double runSerial = TimeRunner(root.Get(), false, runs);
  const double runParallel = TimeRunner(root.Get(), true, runs);
  std::printf("  of which the runner alone: serial %.2f ms, parallel %.2f ms, speed-up %.2fx\n", runSerial * 1e3,
              runParallel * 1e3, runSerial / runParallel);

  CPointer<CTriMesh> mesh = BuildSphere(triangles);
  CTriMeshData* d = mesh->GetMeshData(0);
  std::mt19937 rng(3);
  std::normal_distribution<float> g(0.0f, 1.0f);
  double tp = 0, ts = 0;
  int agree = 0;
  for (int r = 0; r < rays; ++r) {
    // Three independent normal values, normalized, spread the directions evenly over the sphere.
    const CVector3<float> dir = CVector3<float>(g(rng), g(rng), g(rng)).Normalized();
    // Starts 3 units from the centre and looks through it, so the unit sphere is met at a distance
    // of about 2.
    const CVector3<float> origin = dir * -3.0f;
    CTriMesh::RayRecord ray{origin, dir, 0.0f, 100.0f, 0.0f};
    CTriMesh::RayHit hit{};
    auto t0 = Clock::now();
    const bool hp = mesh->PickNearestFace(ray, false, true, hit);
    tp += Seconds(t0, Clock::now());
    std::uint32_t face = 0;
    float dist = 0;
    CVector3<float> point, normal;
    t0 = Clock::now();
    const bool hs = mesh->IntersectRay(origin, dir, false, face, dist, point, normal, true);
    ts += Seconds(t0, Clock::now());
    // Counts a ray only if both searches hit and name the same face. The count is printed but does
    // not affect the exit code.
    agree += hp && hs && hit.face == face;
  }
  // The ray times are means over the rays, not medians, and the triangle count is the one built,
  // not the one asked for.
  std::printf("nearest hit, %u triangles, %d rays: serial %.2f ms/ray, parallel %.2f ms/ray, speed-up %.2fx, "
              "same face %d/%d\n",
              d->TriangleQuantity, rays, ts * 1e3 / rays, tp * 1e3 / rays, ts / tp, agree, rays);
  return same ? 0 : 1;
}
