// Evaluates a morpher of 50 targets, every weight non-zero, on a mesh of
// 100,000 vertices whose every vertex each target moves, through the mesh's
// data pass and updater (the positions reset from the mesh, then the
// weighted targets added), and the same sum by a plain loop written here
// over dense copies of the offsets. Prints frames per second of both and
// their ratio; exits 1 when ours is below 0.7 of the plain loop or the
// positions differ.
//
//   bench_morph [targets] [vertices] [frames]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qv/facial/MorphData.h"
#include "qv/facial/MorpherControl.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace {

using Clock = std::chrono::steady_clock;
using V3 = QV::CVector3<float>;

struct Rng {
  std::uint32_t x = 12345;
  float Next() {
    x = x * 214013u + 2531011u;
    return float((x >> 16) & 0x7FFF) / 32767.0f - 0.5f;
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace QV;
  const int targets = argc > 1 ? std::atoi(argv[1]) : 50;
  const int vertices = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int frames = argc > 3 ? std::atoi(argv[3]) : 200;
  Rng rng;

  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(std::uint64_t(vertices));
  for (int v = 0; v < vertices; ++v) data->XYZ[std::size_t(v)] = V3(rng.Next(), rng.Next(), rng.Next());
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetGeometryData(data.Get());
  auto* morpher = new CMorpherControl;
  mesh->AddControl(morpher);

  std::vector<std::vector<float>> dense(std::size_t(targets), std::vector<float>(std::size_t(vertices) * 3));
  std::vector<float> weights(static_cast<std::size_t>(targets));
  for (int t = 0; t < targets; ++t) {
    CBuffer<V3> offsets;
    offsets.Assign(std::uint64_t(vertices), nullptr);
    for (int v = 0; v < vertices; ++v) {
      // Never near zero, so every vertex is stored.
      const V3 o(0.5f + rng.Next(), 0.5f + rng.Next(), 0.5f + rng.Next());
      offsets[std::size_t(v)] = o;
      float* d = &dense[std::size_t(t)][std::size_t(v) * 3];
      d[0] = o.x, d[1] = o.y, d[2] = o.z;
    }
    CPointer<CMorphData> m(new CMorphData);
    if (m->SetVertexOffsets(offsets) != QV_OK || morpher->AddMorphTarget(m.Get()) != QV_OK) {
      std::fprintf(stderr, "could not build target %d\n", t);
      return 1;
    }
    weights[std::size_t(t)] = 0.01f + 0.9f * float(t) / float(targets);
  }
  morpher->SetWeights(weights.data(), weights.size());

  // Ours: the mesh's data pass schedules the morpher's work; the updater
  // pass runs it.
  const auto t0 = Clock::now();
  for (int f = 0; f < frames; ++f) {
    mesh->EvaluateData(f);
    mesh->UpdateWorldXYZ(true);
  }
  const double ours = std::chrono::duration<double>(Clock::now() - t0).count();

  // Plain: reset from the mesh positions, then add every weighted offset.
  std::vector<float> plain(std::size_t(vertices) * 3);
  const float* base = &data->XYZ[0].x;
  const auto t1 = Clock::now();
  for (int f = 0; f < frames; ++f) {
    std::copy(base, base + plain.size(), plain.begin());
    for (int t = 0; t < targets; ++t) {
      const float w = weights[std::size_t(t)];
      const float* d = dense[std::size_t(t)].data();
      float* p = plain.data();
      for (std::size_t i = 0; i < plain.size(); ++i) p[i] += w * d[i];
    }
  }
  const double loop = std::chrono::duration<double>(Clock::now() - t1).count();

  double worst = 0;
  for (int v = 0; v < vertices; ++v) {
    const V3 got = mesh->WorldXYZ[std::size_t(v)];
    worst = std::max({worst, double(std::fabs(got.x - plain[std::size_t(v) * 3])),
                      double(std::fabs(got.y - plain[std::size_t(v) * 3 + 1])),
                      double(std::fabs(got.z - plain[std::size_t(v) * 3 + 2]))});
  }
  const double oursFps = frames / ours, loopFps = frames / loop;
  std::printf("morpher: %d targets x %d vertices, %d frames\n", targets, vertices, frames);
  std::printf("ours  %.1f frames/s\nplain %.1f frames/s\nratio %.3f (ours / plain)\nlargest difference %.3g\n",
              oursFps, loopFps, oursFps / loopFps, worst);
  if (worst > 1e-4) return 1;
  return oursFps >= 0.7 * loopFps ? 0 : 1;
}
