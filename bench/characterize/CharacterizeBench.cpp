// characterize_bench [--repeat N] [--model OBJ] [--data DIR]: rigs the model
// (the CC0 body by default) through the exports, then times Characterize
// alone, N times (best and mean), and prints the process's peak resident
// memory before and after.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QVPallomerSDK.h"
#include "qv/sdk/LoadTime.h"
#include "qv/sdk/SdkGlobalState.h"

namespace {

double PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// The resident high-water mark (VmHWM) in MiB, and its reset to the current
// resident size, so that a stage's own peak can be read.
double HighWaterMiB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0.0;
  char line[256];
  double kib = 0.0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atof(line + 6);
  std::fclose(f);
  return kib / 1024.0;
}

bool ResetHighWater() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

bool Rig(const std::string& model) {
  return ImportModel(model.c_str(), nullptr) == 1 && SetCheckedModelToAutoRigModule(nullptr) == 1 &&
         EvaluateBodyJoint(nullptr) == 1 && EvaluateFingerJoint(nullptr) == 1 && AutoRigAll(nullptr) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::string model = std::string(CHARACTERIZE_BENCH_SHARED_DIR) + "/models/humanoid-cc0/body.obj";
  std::string data = CHARACTERIZE_BENCH_DATA_DIR;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--repeat")) repeat = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--model")) model = argv[i + 1];
    else if (!std::strcmp(argv[i], "--data")) data = argv[i + 1];
  }
  if (SetDataFolder(data.c_str()) != 1) {
    std::fprintf(stderr, "characterize_bench: data folder %s not usable\n", data.c_str());
    return 1;
  }
  double best = 1e30, total = 0.0;
  const double before = PeakMiB();
  double peak = before;
  for (int r = 0; r < repeat; ++r) {
    if (!Rig(model)) {
      std::fprintf(stderr, "characterize_bench: rigging %s failed\n", model.c_str());
      return 1;
    }
    const double rigged = PeakMiB();
    const bool own = ResetHighWater();
    const double base = HighWaterMiB();
    const auto start = std::chrono::steady_clock::now();
    const int answer = Characterize(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (answer != 1) {
      std::fprintf(stderr, "characterize_bench: Characterize answered %d\n", answer);
      return 1;
    }
    best = std::min(best, seconds);
    total += seconds;
    peak = std::max(peak, PeakMiB());
    if (own)
      std::printf("run %d: %.3f s, resident peak during Characterize %.1f MiB (+%.1f MiB over %.1f)\n", r + 1,
                  seconds, HighWaterMiB(), HighWaterMiB() - base, base);
    else
      std::printf("run %d: %.3f s (process peak after rigging %.1f MiB)\n", r + 1, seconds, rigged);
    QVSdk::State().characterizedAvatar.Reset();
  }
  std::printf("Characterize on %s: best %.3f s, mean %.3f s over %d runs; peak RSS %.1f MiB (%.1f MiB before)\n",
              model.c_str(), best, total / repeat, repeat, peak, before);
  return 0;
}
