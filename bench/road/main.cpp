// bench_road [MODEL.obj] [--data DIR] [--runs N]: runs the whole road on a
// model (the CC0 body by default) through the interface's exports: import,
// hand-over, body and finger joints, rigging, characterization and the
// kzAvatar export. Prints the best wall time of each step over the runs, the
// total, and the size of the file written. Exits 1 when a step fails.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QVPallomerSDK.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
  const char* name;
  std::function<int()> run;
  double best = 1e30;
};

}  // namespace

int main(int argc, char** argv) {
  std::string model = QV_SHARED_DIR "/models/humanoid-cc0/body.obj";
  std::string data = QV_BINARY_DIR "/data";
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (!arg.empty() && arg[0] != '-') {
      model = arg;
    } else {
      std::fprintf(stderr, "usage: bench_road [MODEL.obj] [--data DIR] [--runs N]\n");
      return 2;
    }
  }
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("bench_road_" + std::to_string(::getpid()));
  std::filesystem::create_directories(work);
  const std::string out = (work / "road.kzAvatar").string();
  const std::string temp = work.string();

  std::vector<Step> steps = {
      {"Initialize", [] { return Initialize(); }},
      {"SetDataFolder", [&] { return SetDataFolder(data.c_str()); }},
      {"SetTempFolder", [&] { return SetTempFolder(temp.c_str()); }},
      {"ImportModel", [&] { return ImportModel(model.c_str(), nullptr); }},
      {"SetCheckedModelToAutoRigModule", [] { return SetCheckedModelToAutoRigModule(nullptr); }},
      {"EvaluateBodyJoint", [] { return EvaluateBodyJoint(nullptr); }},
      {"EvaluateFingerJoint", [] { return EvaluateFingerJoint(nullptr); }},
      {"AutoRigAll", [] { return AutoRigAll(nullptr); }},
      {"Characterize", [] { return Characterize(nullptr); }},
      {"ExportKZAvatar", [&] { return ExportKZAvatar(out.c_str()); }},
  };
  double bestTotal = 1e30;
  for (int r = 0; r < runs; ++r) {
    double total = 0.0;
    for (Step& step : steps) {
      const auto t = Clock::now();
      const int answer = step.run();
      const double s = std::chrono::duration<double>(Clock::now() - t).count();
      if (answer != 1) {
        std::fprintf(stderr, "bench_road: %s answered %d\n", step.name, answer);
        std::filesystem::remove_all(work);
        return 1;
      }
      step.best = std::min(step.best, s);
      total += s;
    }
    bestTotal = std::min(bestTotal, total);
  }
  std::printf("model: %s (%d runs, best of each)\n", model.c_str(), runs);
  for (const Step& step : steps) std::printf("  %-32s %8.3f s\n", step.name, step.best);
  std::printf("  %-32s %8.3f s\n", "total (best run)", bestTotal);
  std::error_code ec;
  const auto size = std::filesystem::file_size(out, ec);
  std::printf("file: %llu bytes\n", ec ? 0ull : static_cast<unsigned long long>(size));
  std::filesystem::remove_all(work);
  return 0;
}
