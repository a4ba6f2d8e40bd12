// objdump: imports an OBJ file through the engine's OBJ stream and prints
// the node tree, per-mesh counts, materials with their texture channels and
// the files that were not found.
//
//   objdump [--flags N] file.obj
//
// N is the import flag word (default 9: up axis converted, normals read).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qv/foundation/Path.h"
#include "qv/objstream/ObjDump.h"

int main(int argc, char** argv) {
  std::uint32_t flags = 9;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--flags") == 0 && i + 1 < argc) {
      flags = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (!path) {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (!path) {
    std::fprintf(stderr, "usage: objdump [--flags N] file.obj\n");
    return 2;
  }
  const std::string report = QV::DumpObjFile(QV::FromNativePath(path), flags);
  std::fwrite(report.data(), 1, report.size(), stdout);
  return report.rfind("result 0x00000000", 0) == 0 ? 0 : 1;
}
