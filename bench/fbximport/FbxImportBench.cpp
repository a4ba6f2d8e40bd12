// FBX import speed: a generated skinned, animated mannequin of about 200,000
// vertices written as binary FBX, imported by a whole process of ours (this
// program with --import) and by `assimp info` on the same file, each run
// three times; prints the best times and the ratio ours / assimp.
//
//   bench_fbximport [vertices]
//   bench_fbximport --import FILE.fbx
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fbxmannequin/FbxMannequin.h"
#include "qv/fbxstream/FbxStream.h"
#include "qv/foundation/Path.h"
#include "qv/materials/Materials.h"
#include "qv/object/ClassCreator.h"
#include "qv/scene/SceneClasses.h"
#include "qv/shape2d/Thumbnail.h"

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the command through the shell three times and returns the shortest wall time in seconds,
// shell and process start included. A nonzero status ends it at once with -1, so a negative result
// always means failure: times of 2.1, 1.9 and 2.0 give 1.9.
double Best(const std::string& command) {
  double best = -1;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double t = Seconds(start);
    if (status != 0) return -1;
    // The -1 start value is below every real time, so the first run has to be accepted by the sign
    // test.
    if (best < 0 || t < best) best = t;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode, started by Best: class registration, load and teardown all count towards the
  // measured time, and the exit status is how a failed load reaches the parent.
  if (argc == 3 && std::strcmp(argv[1], "--import") == 0) {
    QV::RegisterShape2dClasses();
    QV::RegisterMaterialClasses();
    QV::RegisterSceneClasses();
    QV::RegisterCreatorLists();
    QV::FbxLoadSettings settings;
    settings.Path = QV::FromNativePath(argv[2]);
    QV::CPointer<QV::CNode> root;
    const QV::Result r = QV::LoadFbxScene(root, settings, false, nullptr);
    if (r != QV::QV_OK) std::fprintf(stderr, "import failed: 0x%08X\n", static_cast<unsigned>(r));
    return r == QV::QV_OK ? 0 : 1;
  }
  fbxmannequin::Options options;
  // atoi gives 0 for text that is not a number, so the check below rejects words as well as zero
  // and negative counts.
  options.targetVertices = argc > 1 ? std::atoi(argv[1]) : 200000;
  if (options.targetVertices <= 0) {
    std::fprintf(stderr, "usage: bench_fbximport [vertices]\n");
    return 2;
  }
  // The process id in the name keeps two benchmarks running at once out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qv-bench-fbx-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "mannequin.fbx").string();
  fbxmannequin::Manifest manifest;
  std::string error;
  const auto made = std::chrono::steady_clock::now();
  if (!fbxmannequin::Write(file, options, manifest, error)) {
    std::fprintf(stderr, "bench_fbximport: %s\n", error.c_str());
    return 1;
  }
  std::printf("mannequin: %d vertices, %d triangles, %zu bones, %.1f MB, written in %.2f s\n", manifest.vertices,
              manifest.triangles, manifest.bones.size(),
              static_cast<double>(std::filesystem::file_size(file)) / 1e6, Seconds(made));
  // Resolving the running binary makes the child the same build, whatever argv[0] or the working
  // directory is.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const double ours = Best("'" + self + "' --import '" + file + "' > /dev/null");
  const double assimp = Best("/usr/bin/assimp info '" + file + "' > /dev/null 2>&1");
  // Removed before the results are checked, so a failed timing run does not leave the large file
  // behind.
  std::filesystem::remove_all(folder);
  if (ours < 0 || assimp < 0) {
    std::fprintf(stderr, "bench_fbximport: a run failed (ours %.3f, assimp %.3f)\n", ours, assimp);
    return 1;
  }
  std::printf("import process: ours %.3f s, assimp info %.3f s, ratio %.2f\n", ours, assimp, ours / assimp);
  return 0;
}
