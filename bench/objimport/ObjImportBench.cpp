// OBJ import speed and memory: the shared CC0 body and a generated mannequin
// of about 1,000,000 vertices (the mannequin generator's OBJ, Y up as common
// modelling tools write it), each read through the engine's OBJ import as the
// SDK reads it and through `assimp info` on the same file in the same run.
// Prints the median times, MB/s, the peak memory of each reader and the
// ratios engine / assimp (below 1 means the engine is faster or smaller).
//
//   bench_objimport [--vertices N] [--runs N] [--keep PATH] [--only body|mannequin]
//                  --keep writes the mannequin to PATH and leaves it there, or
//                  reads it from there when an earlier run left it
//   bench_objimport --save-scene IN.obj OUT [FLAGS]   the imported scene as stream bytes
//
// The engine's peak memory is measured in a child process that does nothing
// but the import: the growth of its resident set over the import (what the
// import costs) and the whole process's peak, beside assimp's process peak.
// --save-scene writes the imported scene as an uncompressed object stream
// with object ids counted from 1, so that two builds can be compared byte for
// byte.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "autorig/mannequin/Mannequin.h"
#include "qv/foundation/Path.h"
#include "qv/object/ClassCreator.h"
#include "qv/objstream/ObjStream.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/IoRef.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/SceneClasses.h"
#include "qv/shape2d/Thumbnail.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Resident set and its peak so far, in bytes, from /proc/self/status.
void ResidentSet(double& now, double& peak) {
  now = peak = 0;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) now = std::atof(line.c_str() + 6) * 1024.0;
    if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) * 1024.0;
  }
}

// The import as the SDK runs it (option word 9, unless given); false on failure.
bool EngineImport(const std::string& path, QV::CPointer<QV::CNode>& root, std::uint32_t flags = 9) {
  KZ::CImportObjOption options;
  options.ImportFlags = flags;
  const QV::Result r = QV::LoadObjScene(root, QV::FromNativePath(path), options, nullptr);
  if (r != QV::QV_OK || !root) {
    std::fprintf(stderr, "import of %s failed: 0x%08X\n", path.c_str(), static_cast<unsigned>(r));
    return false;
  }
  return true;
}

double EngineTime(const std::string& path) {
  QV::CPointer<QV::CNode> root;
  const auto start = Clock::now();
  if (!EngineImport(path, root)) return -1;
  return Seconds(start);
}

// Child side of the memory measure: prints "<growth> <process peak>" in bytes.
int ChildPeak(const std::string& path) {
  double before = 0, peak = 0;
  ResidentSet(before, peak);
  QV::CPointer<QV::CNode> root;
  if (!EngineImport(path, root)) return 1;
  double now = 0;
  ResidentSet(now, peak);
  std::printf("%.0f %.0f\n", peak - before, peak);
  return 0;
}

// Runs a program, answers its wall time and its peak resident set (bytes);
// a negative time when it fails. Its output goes to `output` when given,
// else nowhere.
double RunProgram(const std::vector<std::string>& args, double& peak, std::string* output = nullptr) {
  int pipeFds[2] = {-1, -1};
  if (output && ::pipe(pipeFds) != 0) return -1;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int sink = output ? pipeFds[1] : ::open("/dev/null", O_WRONLY);
    ::dup2(sink, 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (output) {
    ::close(pipeFds[1]);
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return -1;
  const double t = Seconds(start);
  peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

std::string SelfPath() {
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/self/exe", ignored).string();
}

std::string Ratio(double a, double b) {
  if (a <= 0 || b <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a / b);
  return text;
}

void Row(const char* name, const std::string& path, int runs) {
  const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  EngineTime(path);  // warm the file cache and the allocator
  std::vector<double> engine, assimp;
  for (int i = 0; i < runs; ++i) engine.push_back(EngineTime(path));
  const double engineTime = Median(engine);

  std::string peakText;
  double childPeak = 0;
  RunProgram({SelfPath(), "--child-peak", path}, childPeak, &peakText);
  double growth = -1, processPeak = -1;
  std::sscanf(peakText.c_str(), "%lf %lf", &growth, &processPeak);

  double assimpPeak = 0;
  const bool haveAssimp = ::access("/usr/bin/assimp", X_OK) == 0;
  for (int i = 0; haveAssimp && i < std::max(1, runs / 2); ++i) {
    double peak = 0;
    const double t = RunProgram({"/usr/bin/assimp", "info", path}, peak);
    if (t < 0) break;
    assimp.push_back(t);
    assimpPeak = std::max(assimpPeak, peak);
  }
  const double assimpTime = Median(assimp);

  std::printf("%s: %s, %.2f MB\n", name, path.c_str(), mb);
  std::printf("  engine  %8.2f ms  %7.1f MB/s  import peak %7.1f MB (%.2f x file)  process peak %7.1f MB\n",
              engineTime * 1e3, mb / engineTime, growth / 1e6, growth / 1e6 / mb, processPeak / 1e6);
  if (assimpTime > 0)
    std::printf("  assimp  %8.2f ms  %7.1f MB/s  process peak %7.1f MB (%.2f x file)   (assimp info, a process)\n",
                assimpTime * 1e3, mb / assimpTime, assimpPeak / 1e6, assimpPeak / 1e6 / mb);
  else
    std::printf("  assimp  not available\n");
  std::printf("  ratio engine/assimp: time %s, process peak %s   (medians of %d engine runs)\n",
              Ratio(engineTime, assimpTime).c_str(), Ratio(processPeak, assimpPeak).c_str(), runs);
}

int SaveScene(const std::string& in, const std::string& out, std::uint32_t flags) {
  QV::RegisterShape2dClasses();
  QV::RegisterMaterialClasses();
  QV::RegisterSceneClasses();
  QV::RegisterCreatorLists();
  QV::ResetUniqueIDs(1);
  QV::CPointer<QV::CNode> root;
  if (!EngineImport(in, root, flags)) return 1;
  QV::CStream stream;
  stream.AddRootNode(root.Get());
  stream.SetCompressed(false);
  QV::TIoRef<QV::CQVLzma> codec = QV::TIoRef<QV::CQVLzma>::Adopt(new QV::CQVLzma);
  stream.SetLzma(codec.Get());
  QV::CMemoryIoBuffer buffer;
  stream.SetIoBuffer(&buffer);
  if (QV::Failed(stream.WriteAll(QV::kStreamAllSections))) {
    std::fprintf(stderr, "save of the scene failed\n");
    return 1;
  }
  stream.SetIoBuffer(nullptr);
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(buffer.GetData()), static_cast<std::streamsize>(buffer.GetWritten()));
  std::printf("%s: %llu bytes\n", out.c_str(), static_cast<unsigned long long>(buffer.GetWritten()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int vertices = 1000000, runs = 5;
  std::string keep, only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--child-peak" && i + 1 < argc) return ChildPeak(argv[i + 1]);
    if (a == "--save-scene" && i + 2 < argc)
      return SaveScene(argv[i + 1], argv[i + 2], i + 3 < argc ? static_cast<std::uint32_t>(std::atoi(argv[i + 3])) : 9);
    if (a == "--vertices" && i + 1 < argc) vertices = std::atoi(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else {
      std::fprintf(stderr, "usage: bench_objimport [--vertices N] [--runs N] [--keep PATH] [--only body|mannequin]\n"
                           "       bench_objimport --save-scene IN.obj OUT [FLAGS]\n");
      return 2;
    }
  }
  const std::string body = QV_SHARED_DIR "/models/humanoid-cc0/body.obj";
  if (only.empty() || only == "body") {
    if (std::filesystem::exists(body)) Row("body", body, std::max(runs, 15));
    else std::printf("body: not found at %s\n", body.c_str());
  }
  if (!only.empty() && only != "mannequin") return 0;

  namespace mq = autorig::mannequin;
  const std::string path =
      keep.empty() ? (std::filesystem::temp_directory_path() / "qv-bench-mannequin.obj").string() : keep;
  if (keep.empty() || !std::filesystem::exists(path)) {
    mq::Params params;
    params.targetVertices = vertices;
    const auto made = Clock::now();
    const mq::Mannequin m = mq::Generate(params);
    if (!mq::WriteObj(path, m.model, true)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::size_t count = 0;
    for (const auto& mesh : m.model.meshes) count += mesh.positions.size();
    std::printf("mannequin: %zu vertices, generated and written in %.1f s (not timed below)\n", count,
                Seconds(made));
  } else {
    std::printf("mannequin: the file kept by an earlier run\n");
  }
  Row("mannequin", path, runs);
  if (keep.empty()) std::filesystem::remove(path);
  return 0;
}
