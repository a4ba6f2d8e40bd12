// Memory that each mesh of an imported model carries: an OBJ of N small
// groups (one triangle each) against the same triangles as one group, each
// imported through the engine's OBJ import with the keyframe controls an
// import adds; prints the resident memory each model holds, the bytes per
// mesh beyond the one-mesh model, and the sizes of the objects that each
// mesh of the model brings (its node, mesh, mesh data and controls).
//
//   bench_mesh_memory [meshes]
//   bench_mesh_memory --import FILE.obj
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qv/control/KeyframeControl.h"
#include "qv/foundation/Path.h"
#include "qv/objstream/ObjStream.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/scene/TriMesh.h"

namespace {

// Resident memory of the process in bytes.
long Resident() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * ::sysconf(_SC_PAGESIZE);
}

void WriteModel(const std::string& path, long meshes, bool grouped) {
  std::ofstream out(path);
  for (long m = 0; m < meshes; ++m) {
    if (grouped) out << "g part" << m << '\n';
    out << "v " << m << " 0 0\nv " << m << " 1 0\nv " << m << " 0 1\nf -3 -2 -1\n";
  }
}

// Imports the file and gives the root, each mesh and each mesh's parent a
// keyframe control, as the library's import does; answers the resident
// memory that the model holds after a world update, and in `live` the same
// once the allocator has handed back what the import and the update freed
// (what the objects themselves hold).
long Import(const std::string& path, std::size_t& meshCount, QV::CPointer<QV::CNode>& root, long* live = nullptr) {
  const long before = Resident();
  if (QV::LoadObjScene(root, QV::FromNativePath(path), KZ::CImportObjOption(), nullptr) != QV::QV_OK || !root) return -1;
  std::vector<QV::CBase*> found;
  QV::ObjectFilter filter;
  filter.Rtti = &QV::CTriMesh::Rtti();
  root->CollectObjects(found, filter);
  meshCount = found.size();
  root->AddControl(new QV::CKeyframeControl);
  for (QV::CBase* b : found) {
    auto* mesh = static_cast<QV::CTriMesh*>(b);
    mesh->AddControl(new QV::CKeyframeControl);
    if (QV::CSpatial* parent = mesh->GetParent(); parent != nullptr && parent != root.Get() &&
                                                   parent->GetControl() == nullptr)
      parent->AddControl(new QV::CKeyframeControl);
  }
  root->UpdateWorld(0, 0, 60.0f, false, 0);
  const long held = Resident() - before;
  if (live != nullptr) {
    ::malloc_trim(0);
    *live = Resident() - before;
  }
  return held;
}

}  // namespace

int main(int argc, char** argv) {
  // --import FILE: one import in this process (for a heap profiler).
  if (argc > 2 && std::string(argv[1]) == "--import") {
    QV::CPointer<QV::CNode> root;
    std::size_t n = 0;
    const long bytes = Import(argv[2], n, root);
    std::printf("%zu meshes: %.1f MB resident\n", n, bytes / 1e6);
    return bytes < 0 ? 1 : 0;
  }
  const long meshes = argc > 1 ? std::atol(argv[1]) : 100000;
  const auto folder = std::filesystem::temp_directory_path() / ("qv-mesh-memory-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string one = (folder / "one.obj").string(), many = (folder / "many.obj").string();
  WriteModel(one, meshes, false);
  WriteModel(many, meshes, true);
  // Each import runs in a child process of its own, so that neither finds
  // the other's freed memory.
  auto measure = [](const std::string& path, std::size_t& count, long& live) -> long {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      QV::CPointer<QV::CNode> root;
      long result[3] = {0, 0, 0};
      std::size_t n = 0;
      result[0] = Import(path, n, root, &result[2]);
      result[1] = static_cast<long>(n);
      if (::write(fds[1], result, sizeof result) != sizeof result) ::_exit(1);
      ::_exit(0);
    }
    ::close(fds[1]);
    long result[3] = {-1, 0, 0};
    if (::read(fds[0], result, sizeof result) != sizeof result) result[0] = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    count = static_cast<std::size_t>(result[1]);
    live = result[2];
    return result[0];
  };
  std::size_t oneCount = 0, manyCount = 0;
  long oneLive = 0, manyLive = 0;
  const long oneBytes = measure(one, oneCount, oneLive);
  const long manyBytes = measure(many, manyCount, manyLive);
  std::filesystem::remove_all(folder);
  if (oneBytes < 0 || manyBytes < 0 || manyCount == 0) {
    std::fprintf(stderr, "import failed\n");
    return 1;
  }
  std::printf("one mesh of %ld triangles: %.1f MB resident\n", meshes, oneBytes / 1e6);
  std::printf("%zu meshes of one triangle: %.1f MB resident\n", manyCount, manyBytes / 1e6);
  std::printf("per mesh: %.0f bytes\n", double(manyBytes - oneBytes) / double(manyCount));
  std::printf("with freed memory handed back: %.1f MB and %.1f MB, per mesh %.0f bytes\n", oneLive / 1e6,
              manyLive / 1e6, double(manyLive - oneLive) / double(manyCount));
  std::printf("objects of one mesh: node %zu, mesh %zu, polygon data %zu, keyframe control %zu (x2) bytes;"
              " a buffer header %zu bytes\n",
              sizeof(QV::CNode), sizeof(QV::CTriMesh), sizeof(QV::CPolyMeshData), sizeof(QV::CKeyframeControl),
              sizeof(QV::CBuffer<std::uint32_t>));
  return 0;
}
