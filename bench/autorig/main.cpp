// autorig_bench: the whole rigging core (body joints, finger joints, body and
// finger weights) and the whole auto-rig module on engine objects (the same
// stages, then the skeleton and weights applied to a copy of the model's tree
// and its T pose), on the CC0 body and on a 200,000-vertex mannequin, with the
// wall time of each stage (best of --repeat runs) and the peak resident
// memory of the process; then the thread curve of the module (1, 2, 4 and 8
// workers, medians of --repeat runs, with the digest of the weights on each
// count). --only picks one of the three; peak memory is that of the whole
// process, so run each alone for its own peak.
//
//   autorig_bench [--threads N (8)] [--repeat R (3)] [--vertices V (200000)] [--cc0 DIR]
//                 [--only core|module|curve]
#include <sys/resource.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Stages.h"
#include "autorig/AutoRig.h"
#include "autorig/core/Weights.h"
#include "autorig/mannequin/Mannequin.h"
#include "autorig/mannequin/Obj.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/objstream/ObjStream.h"
#include "qv/scene/Node.h"
#include "qv/scene/SubtreeQueries.h"
#include "qv/scene/TriMesh.h"

namespace core = autorig::core;
namespace mq = autorig::mannequin;

namespace {

double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;  // ru_maxrss is in KiB on Linux
}

// FNV-1a over every influence: equal digests mean bit-identical weights.
std::uint64_t Digest(const core::SkinWeights& w) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  for (const core::MeshWeights& m : w.meshes)
    for (const core::VertexInfluences& v : m.vertices) {
      mix(v.joint.data(), sizeof(v.joint));
      mix(v.weight.data(), sizeof(v.weight));
    }
  return h;
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

rigeval::StageRun Weights(const core::Model& model, const core::Skeleton& skeleton, core::SkinPart part,
                          core::SkinWeightsCache& cache, core::SkinWeights& w) {
  rigeval::StageRun r;
  r.available = true;
  core::WeightsOptions o;
  o.part = part;
  const auto t = std::chrono::steady_clock::now();
  r.status = core::ComputeSkinWeights(model, skeleton, o, nullptr, w, &cache);
  r.ms = Ms(t);
  return r;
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
  std::uint64_t digest = 0;
  for (int r = 0; r < repeat; ++r) {
    core::Skeleton sk;
    last[0] = rigeval::BodyJoints(model, sk);
    if (last[0].ok()) last[1] = rigeval::FingerJoints(model, sk, fingers, fingers);
    const core::Skeleton* rig = last[0].ok() ? &sk : &fallback;
    onFallback = !last[0].ok();
    // The two weight passes share one cache, as the module's do.
    core::SkinWeights w;
    core::SkinWeightsCache cache;
    last[2] = Weights(model, *rig, core::SkinPart::Body, cache, w);
    if (last[2].ok()) last[3] = Weights(model, *rig, core::SkinPart::Fingers, cache, w);
    digest = Digest(w);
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
  std::printf("  weights digest %016llx\n", static_cast<unsigned long long>(digest));
  std::printf("  peak memory so far %.0f MiB\n", PeakMiB());
}

// ---------------------------------------------------------------- the module

// A tree of one triangle mesh per model mesh.
QV::CPointer<QV::CNode> TreeOf(const core::Model& model) {
  QV::CPointer<QV::CNode> root(new QV::CNode);
  root->SetName(u"Model");
  for (const core::Mesh& m : model.meshes) {
    QV::CPointer<QV::CTriMeshData> d(new QV::CTriMeshData);
    d->AllocateXYZ(m.positions.size());
    for (std::size_t i = 0; i < m.positions.size(); ++i)
      d->XYZ[i] = QV::CVector3<float>(m.positions[i].x, m.positions[i].y, m.positions[i].z);
    d->AllocateTriangles(static_cast<std::uint32_t>(m.triangles.size()));
    for (std::size_t t = 0; t < m.triangles.size(); ++t)
      for (int c = 0; c < 3; ++c) d->XYZTriIndex[3 * t + std::size_t(c)] = m.triangles[t][std::size_t(c)];
    d->UpdateBound();
    QV::CPointer<QV::CTriMesh> mesh(new QV::CTriMesh);
    mesh->SetName(QV::WString(m.name.begin(), m.name.end()));
    mesh->SetGeometryData(d.Get());
    root->AttachChild(mesh.Get());
  }
  return root;
}

// The library's hand-over: world update, lowest vertex set to Z = 0, world
// update again, then the module gets the meshes, the root, its skeleton and
// default joints.
bool HandOver(AutoRig::CAutoRig& module, QV::CNode* root) {
  if (QV::Failed(root->UpdateWorld(0, 0, 60.0f, true, 0))) return false;
  const std::vector<QV::CTriMesh*> meshes = QV::TriMeshesUnder(root);
  float lowest = std::numeric_limits<float>::max();
  for (QV::CTriMesh* m : meshes) {
    if (!m->IsWorldXYZUpdated()) m->UpdateWorldXYZ(false);
    for (const QV::CVector3<float>& p : m->WorldXYZ) lowest = std::min(lowest, p.z);
  }
  for (QV::CTriMesh* m : meshes) {
    for (QV::CVector3<float>& p : m->WorldXYZ) p.z -= lowest;
    if (QV::Failed(m->ApplyWorldVertexBuffer())) return false;
  }
  if (QV::Failed(root->UpdateWorld(0, 0, 60.0f, true, 0))) return false;
  QV::CArrayList<QV::CTriMesh*> list;
  for (QV::CTriMesh* m : meshes) {
    if (!m->IsWorldXYZUpdated()) m->UpdateWorldXYZ(false);
    list.Add(m);
  }
  return module.ClearRigData() == QV::QV_OK && module.SetModelForEvaluateJoint(list, AutoRig::AT_Engine) == QV::QV_OK &&
         module.SetModelForSkin(root, AutoRig::AT_Engine) == QV::QV_OK &&
         module.CreateSkeleton(AutoRig::ST_Standard) == QV::QV_OK &&
         module.CreateDefaultJoint(AutoRig::DJT_Standard) == QV::QV_OK;
}

const char* kModuleStages[] = {"hand-over",     "body joints",    "finger joints", "body weights",
                               "finger weights", "copy of tree",  "apply skeleton", "T pose"};
constexpr int kModuleStageCount = 8;
// Stages that are the module's own work (the hand-over and the copy are the
// library's).
constexpr bool kModuleWork[] = {false, true, true, true, true, false, true, true};

// One run of the module's stages in the order the library calls them, with
// the wall time of each; a stage that fails ends the run.
struct ModuleRun {
  double ms[kModuleStageCount] = {};
  QV::Result answers[kModuleStageCount] = {};
  bool ran[kModuleStageCount] = {};
  bool ok = true;
  double Total() const {
    double t = 0;
    for (int s = 0; s < kModuleStageCount; ++s)
      if (kModuleWork[s]) t += ms[s];
    return t;
  }
};

ModuleRun RunModule(QV::CNode* model) {
  ModuleRun out;
  AutoRig::CAutoRig module;
  QV::CPointer<QV::CNode> copy;
  int s = 0;
  auto run = [&](auto&& work) {
    if (out.ok) {
      const auto t = std::chrono::steady_clock::now();
      const QV::Result res = work();
      out.ms[s] = Ms(t);
      out.ran[s] = true;
      out.answers[s] = res;
      out.ok = res == QV::QV_OK;
    }
    ++s;
  };
  run([&] { return HandOver(module, model) ? QV::QV_OK : QV::QV_E_FAIL; });
  run([&] { return module.EvaluateBodyJoint(nullptr); });
  run([&] { return module.EvaluateFingerJoint(nullptr); });
  run([&] { return module.RigBodySkin(nullptr); });
  run([&] { return module.RigFingerSkin(nullptr); });
  run([&] {
    QV::CPointer<QV::CBase> clone;
    QV::CloneMap map;
    QV_TRY(model->CloneWithMap(clone, map, nullptr));
    copy = QV::ObjectCast<QV::CNode>(clone.Get());
    if (!copy) return QV::QV_E_FAIL;
    return QV::CTelra::RemapReferencesInTree(copy.Get(), map);
  });
  run([&] { return module.ApplySkeletonAndSkinWeight(copy.Get(), nullptr); });
  run([&] { return module.ConvertToTPoseRotation(copy.Get()); });
  return out;
}

// The module's stages `repeat` times, with the best wall time of each.
void BenchModule(const char* name, QV::CNode* model, int repeat) {
  const std::vector<QV::CTriMesh*> meshes = QV::TriMeshesUnder(model);
  std::size_t verts = 0;
  for (QV::CTriMesh* m : meshes) verts += m->GetData(0) ? m->GetData(0)->XYZ.GetCount() : 0;
  double best[kModuleStageCount];
  std::fill(std::begin(best), std::end(best), 1e300);
  QV::Result answers[kModuleStageCount] = {};
  bool ran[kModuleStageCount] = {};
  for (int r = 0; r < repeat; ++r) {
    const ModuleRun run = RunModule(model);
    for (int s = 0; s < kModuleStageCount; ++s) {
      if (!run.ran[s]) continue;
      ran[s] = true;
      answers[s] = run.answers[s];
      if (run.answers[s] == QV::QV_OK) best[s] = std::min(best[s], run.ms[s]);
    }
  }
  std::printf("\n%s, module on engine objects (%zu vertices in %zu meshes)\n", name, verts, meshes.size());
  double total = 0;
  for (int s = 0; s < kModuleStageCount; ++s) {
    if (!ran[s]) {
      std::printf("  %-16s %10s   not run\n", kModuleStages[s], "-");
      continue;
    }
    if (answers[s] != QV::QV_OK) {
      std::printf("  %-16s %10s   failed (0x%08X)\n", kModuleStages[s], "-", static_cast<unsigned>(answers[s]));
      continue;
    }
    if (kModuleWork[s]) total += best[s];
    std::printf("  %-16s %10.1f ms%s\n", kModuleStages[s], best[s], kModuleWork[s] ? "" : "   (library)");
  }
  std::printf("  %-16s %10.1f ms\n", "module total", total);
  std::printf("  peak memory so far %.0f MiB\n", PeakMiB());
}

// ------------------------------------------------------------ thread curve

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Wall time of a fixed amount of plain arithmetic spread over the workers:
// how much of its cores a shared machine gives right now.
double ArithmeticMs() {
  std::vector<double> v(1 << 18, 1.0);
  const auto t = std::chrono::steady_clock::now();
  for (int rep = 0; rep < 8; ++rep)
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, v.size()), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i != r.end(); ++i) {
        double x = v[i];
        for (int k = 0; k < 40; ++k) x = std::sqrt(x + 1.0);
        v[i] = x;
      }
    });
  return Ms(t);
}

// Body and finger weights on the core's own joints (or `fallback`), for the
// digest that shows whether thread counts agree.
std::uint64_t CoreDigest(const core::Model& model, const core::Skeleton& fallback, int fingers) {
  core::Skeleton sk;
  const bool placed = rigeval::BodyJoints(model, sk).ok() && rigeval::FingerJoints(model, sk, fingers, fingers).ok();
  core::SkinWeights w;
  core::SkinWeightsCache cache;
  if (!Weights(model, placed ? sk : fallback, core::SkinPart::Body, cache, w).ok()) return 0;
  if (!Weights(model, placed ? sk : fallback, core::SkinPart::Fingers, cache, w).ok()) return 0;
  return Digest(w);
}

// The module on 1, 2, 4 and 8 workers: median of `repeat` runs of its own
// stages, the speed-up over one worker, and the digest of the core's weights
// on each count (equal digests: bit-identical weights).
void Curve(const char* name, QV::CNode* tree, const core::Model& model, const core::Skeleton& fallback, int repeat) {
  std::printf("\n%s: thread curve of the module (median of %d runs)\n", name, repeat);
  std::printf("  %7s %12s %9s %10s   %s\n", "threads", "module", "speed-up", "arithmetic", "weights digest");
  double one = 0, arithmeticOne = 0;
  std::uint64_t first = 0;
  for (int t : {1, 2, 4, 8}) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(t));
    std::vector<double> totals;
    for (int r = 0; r < repeat; ++r) {
      const ModuleRun run = RunModule(tree);
      if (run.ok) totals.push_back(run.Total());
    }
    const double median = Median(totals);
    const double arithmetic = ArithmeticMs();
    const std::uint64_t digest = CoreDigest(model, fallback, 5);
    if (t == 1) {
      one = median;
      arithmeticOne = arithmetic;
      first = digest;
    }
    std::printf("  %7d %9.1f ms %8.2fx %9.2fx   %016llx%s\n", t, median, median > 0 ? one / median : 0.0,
                arithmetic > 0 ? arithmeticOne / arithmetic : 0.0, static_cast<unsigned long long>(digest),
                digest == first ? "" : "  DIFFERS from 1 thread");
  }
  std::printf("  (arithmetic: plain parallel arithmetic on the same workers, the speed-up the machine gives now)\n");
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 8, repeat = 3, vertices = 200000;
  std::string only;
  std::string cc0 = std::string(AUTORIG_BENCH_SHARED_DIR) + "/models/humanoid-cc0";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "usage: autorig_bench [--threads N] [--repeat R] [--vertices V] [--cc0 DIR] [--only core|module|curve]\n");
      return 2;
    }
    std::string v = argv[++i];
    if (a == "--threads") threads = std::max(1, std::atoi(v.c_str()));
    else if (a == "--repeat") repeat = std::max(1, std::atoi(v.c_str()));
    else if (a == "--vertices") vertices = std::max(1000, std::atoi(v.c_str()));
    else if (a == "--cc0") cc0 = v;
    else if (a == "--only" && (v == "core" || v == "module" || v == "curve")) only = v;
    else {
      std::fprintf(stderr, "autorig_bench: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  const bool core = only.empty() || only == "core";
  const bool module = only.empty() || only == "module";
  const bool curve = only.empty() || only == "curve";
  auto limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                     static_cast<std::size_t>(threads));
  std::printf("auto-rig benchmark: %d threads, best of %d\n", threads, repeat);

  mq::ObjData body;
  std::string err;
  const bool haveBody = mq::ReadObj(cc0 + "/body.obj", true, body, err);
  core::Skeleton bodyFallback;
  QV::CPointer<QV::CNode> bodyTree;
  if (haveBody) {
    mq::PlaceOnGround(body.model);
    // Weights that cannot run on the core's own joints run on joints of a
    // mannequin scaled to the body's height (only their timing is meaningful).
    float hi = 0;
    for (const auto& p : body.model.meshes[0].positions) hi = std::max(hi, p.z);
    mq::Params p;
    p.heightMeters = hi / 10.0;
    p.units = mq::Units::Decimeter;
    p.targetVertices = 2000;
    bodyFallback = mq::Generate(p).skeleton;
    // Through the engine's OBJ reader, as the library imports it.
    const std::string path = cc0 + "/body.obj";
    const auto t = std::chrono::steady_clock::now();
    const QV::Result read = QV::LoadObjScene(bodyTree, QV::WString(path.begin(), path.end()), KZ::CImportObjOption(), nullptr);
    if (read == QV::QV_OK && bodyTree)
      std::printf("\nCC0 body read by the engine's OBJ reader in %.0f ms (not part of the module's time)\n", Ms(t));
    else
      std::printf("\nCC0 body through the OBJ reader: failed (0x%08X)\n", static_cast<unsigned>(read));
  } else {
    std::printf("\nCC0 body: skipped (%s)\n", err.c_str());
  }
  if (haveBody && core) Bench("CC0 body", body.model, bodyFallback, 5, repeat);
  if (bodyTree && module) BenchModule("CC0 body", bodyTree.Get(), repeat);

  mq::Params p;
  p.targetVertices = vertices;
  p.seed = 1;
  auto t0 = std::chrono::steady_clock::now();
  mq::Mannequin m = mq::Generate(p);
  std::printf("\nmannequin generated in %.0f ms (not part of any stage's time)\n", Ms(t0));
  QV::CPointer<QV::CNode> tree = TreeOf(m.model);
  if (core) Bench("mannequin", m.model, m.skeleton, 5, repeat);
  if (module) BenchModule("mannequin", tree.Get(), repeat);

  if (curve) {
    limit.reset();  // the curve sets its own worker counts
    if (bodyTree) Curve("CC0 body", bodyTree.Get(), body.model, bodyFallback, repeat);
    Curve("mannequin", tree.Get(), m.model, m.skeleton, repeat);
  }
  return 0;
}
