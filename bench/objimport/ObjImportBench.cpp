// OBJ import speed: the shared CC0 body and a generated grid of 1,000,000
// triangles, each read through the engine's OBJ import and through
// `assimp info` on the same file in the same run; prints the times and the
// ratio engine / assimp (below 1 means the engine is faster).
//
//   bench_objimport [triangles]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qv/foundation/Path.h"
#include "qv/objstream/ObjStream.h"

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A grid of quads split into two triangles each, written as triangles.
void WriteGrid(const std::string& path, long triangles) {
  const long side = static_cast<long>(std::sqrt(static_cast<double>(triangles / 2))) + 1;
  std::ofstream out(path);
  for (long j = 0; j <= side; ++j)
    for (long i = 0; i <= side; ++i) out << "v " << i * 0.01 << ' ' << j * 0.01 << ' ' << ((i * 7 + j * 3) % 11) * 0.001 << '\n';
  long written = 0;
  for (long j = 0; j < side && written < triangles; ++j)
    for (long i = 0; i < side && written < triangles; ++i) {
      const long a = j * (side + 1) + i + 1, b = a + 1, c = a + side + 1, d = c + 1;
      out << "f " << a << ' ' << b << ' ' << d << '\n';
      if (++written < triangles) out << "f " << a << ' ' << d << ' ' << c << '\n', ++written;
    }
}

double EngineImport(const std::string& path, std::size_t& vertices) {
  const auto start = std::chrono::steady_clock::now();
  QV::CPointer<QV::CNode> root;
  const QV::Result r = QV::LoadObjScene(root, QV::FromNativePath(path), KZ::CImportObjOption(), nullptr);
  const double t = Seconds(start);
  vertices = 0;
  if (r != QV::QV_OK || !root) {
    std::fprintf(stderr, "import of %s failed: 0x%08X\n", path.c_str(), static_cast<unsigned>(r));
    return -1;
  }
  return t;
}

double AssimpInfo(const std::string& path) {
  const std::string command = "/usr/bin/assimp info '" + path + "' > /dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double t = Seconds(start);
  return status == 0 ? t : -1;
}

void Row(const char* name, const std::string& path) {
  std::size_t vertices = 0;
  const double engine = EngineImport(path, vertices);
  const double assimp = AssimpInfo(path);
  std::printf("%-14s engine %8.3f s   assimp info %8.3f s   ratio %s\n", name, engine, assimp,
              engine > 0 && assimp > 0 ? std::to_string(engine / assimp).c_str() : "n/a");
}

}  // namespace

int main(int argc, char** argv) {
  const long triangles = argc > 1 ? std::atol(argv[1]) : 1000000;
  const std::string body = QV_SHARED_DIR "/models/humanoid-cc0/body.obj";
  if (std::filesystem::exists(body)) Row("body", body);
  else std::printf("body: not found at %s\n", body.c_str());
  const std::string grid = (std::filesystem::temp_directory_path() / "qv-bench-grid.obj").string();
  WriteGrid(grid, triangles);
  Row("grid", grid);
  std::filesystem::remove(grid);
  return 0;
}
