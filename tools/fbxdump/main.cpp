// fbxdump: imports an FBX file through the engine's FBX stream and prints the
// node tree, meshes with their counts, skins with their bones, takes,
// materials with their textures and the import problems.
//
//   fbxdump file.fbx
//
// Exit status: 0 done, 1 the file cannot be opened, 2 a damaged file (one
// line on standard error), 3 the FBX wrapper library is missing.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "qv/fbxstream/FbxStream.h"
#include "qv/foundation/Path.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fbxdump file.fbx\n");
    return 2;
  }
  struct stat st {};
  if (stat(argv[1], &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "fbxdump: %s: cannot open the file\n", argv[1]);
    return 1;
  }
  std::string report;
  const QV::Result result = QV::DumpFbxFile(QV::FromNativePath(argv[1]), report);
  if (result == QV::QV_E_FBX_NO_WRAPPER) {
    std::fprintf(stderr, "fbxdump: the FBX wrapper library (%s) is missing or incomplete\n",
                 QV::fbx::kWrapperLibraryName);
    return 3;
  }
  if (QV::Failed(result)) {
    std::fprintf(stderr, "fbxdump: %s: damaged or unreadable FBX file (result 0x%08X)\n", argv[1],
                 static_cast<unsigned>(result));
    return 2;
  }
  std::fwrite(report.data(), 1, report.size(), stdout);
  return 0;
}
