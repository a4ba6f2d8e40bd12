// Places a cloth of 200,000 vertices on a body of 50,000 positions with the
// surface offset control (its data pass and updater, the placement spread
// over oneTBB's workers), and the same placement in order on the calling
// thread. Prints milliseconds per frame of both, their ratio and the worker
// count; exits 1 when the two placements differ in any byte.
//
//   bench_surface_offset [cloth vertices] [body positions] [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <tbb/info.h>

#include "qv/charcreate/ClothFittingData.h"
#include "qv/charcreate/SurfaceOffsetControl.h"
#include "qv/scene/TriMesh.h"

namespace {

using Clock = std::chrono::steady_clock;
using V3 = QV::CVector3<float>;

struct Rng {
  std::uint32_t x = 12345;
  std::uint32_t Bits() {
    x = x * 214013u + 2531011u;
    return (x >> 16) & 0x7FFF;
  }
  float Next() { return float(Bits()) / 32767.0f - 0.5f; }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace QV;
  const int cloth = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int body = argc > 2 ? std::atoi(argv[2]) : 50000;
  const int frames = argc > 3 ? std::atoi(argv[3]) : 100;
  Rng rng;

  CPointer<CTriMesh> reference(new CTriMesh);
  reference->AllocateWorldXYZ(std::uint64_t(body));
  for (int i = 0; i < body; ++i) reference->WorldXYZ[std::size_t(i)] = V3(rng.Next(), rng.Next(), rng.Next());
  reference->MarkWorldXYZUpdated(true);

  CPointer<CClothFittingData> fitting(new CClothFittingData);
  fitting->OriginalLocalXyzBuffer.Assign(std::uint64_t(cloth), nullptr);
  fitting->VertexSkinData.resize(std::size_t(cloth));
  for (int i = 0; i < cloth; ++i) {
    fitting->OriginalLocalXyzBuffer[std::size_t(i)] = V3(rng.Next(), rng.Next(), rng.Next());
    auto& s = fitting->VertexSkinData[std::size_t(i)];
    for (auto& v : s.Vertex) v = std::int32_t((rng.Bits() << 15 | rng.Bits()) % std::uint32_t(body));
    const float a = rng.Next() + 0.5f, b = (1.0f - a) * (rng.Next() + 0.5f);
    s.BarycentricWeight = V3(a, b, 1.0f - a - b);
  }

  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->AllocateWorldXYZ(std::uint64_t(cloth));
  mesh->ImmediateUpdateFlag = true;  // the updater runs inside the data pass
  CPointer<CSurfaceOffsetControl> control(new CSurfaceOffsetControl);
  control->FittingData = fitting.Get();
  control->ReferenceMesh = reference.Get();
  mesh->AddControl(control.Get());

  std::vector<V3> serial(static_cast<std::size_t>(cloth));
  double best[2] = {1e30, 1e30};
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    for (int f = 0; f < frames; ++f)
      if (control->EvaluateData(f) != 0) {
        std::fprintf(stderr, "evaluation failed\n");
        return 1;
      }
    auto t1 = Clock::now();
    for (int f = 0; f < frames; ++f)
      CSurfaceOffsetControl::PlaceVertices(*fitting, serial.data(), serial.size(), reference->WorldXYZ.GetData(), false);
    auto t2 = Clock::now();
    best[0] = std::min(best[0], std::chrono::duration<double, std::milli>(t1 - t0).count() / frames);
    best[1] = std::min(best[1], std::chrono::duration<double, std::milli>(t2 - t1).count() / frames);
  }
  const bool same = std::memcmp(serial.data(), mesh->WorldXYZ.GetData(), serial.size() * sizeof(V3)) == 0;
  std::printf("surface offset: %d cloth vertices on %d body positions, %d workers\n", cloth, body,
              tbb::info::default_concurrency());
  std::printf("control (parallel) %.3f ms/frame, in order %.3f ms/frame, speed-up %.2f, placements %s\n", best[0],
              best[1], best[1] / best[0], same ? "identical" : "DIFFER");
  return same ? 0 : 1;
}
