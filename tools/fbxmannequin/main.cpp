// fbxmannequin: writes a skinned, animated mannequin as an FBX file.
//
//   fbxmannequin [--ascii] [--vertices N] [--static] OUT.fbx
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fbxmannequin/FbxMannequin.h"

// Status 2 stands for a bad command line and 1 for a file that could not be made.
int main(int argc, char** argv) {
  fbxmannequin::Options options;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ascii") == 0) options.ascii = true;
    else if (std::strcmp(argv[i], "--static") == 0) options.animate = false;
    else if (std::strcmp(argv[i], "--vertices") == 0 && i + 1 < argc) options.targetVertices = std::atoi(argv[++i]);
    else if (!out) out = argv[i];
    else out = nullptr;
  }
  // atoi gives 0 for text that is not a number, so "--vertices abc" ends here with the usage line,
  // just as a missing output path does.
  if (!out || options.targetVertices <= 0) {
    std::fprintf(stderr, "usage: fbxmannequin [--ascii] [--vertices N] [--static] OUT.fbx\n");
    return 2;
  }
  fbxmannequin::Manifest manifest;
  std::string error;
  // The counts printed below come from the manifest, which is complete only when this call returns
  // true.
  if (!fbxmannequin::Write(out, options, manifest, error)) {
    std::fprintf(stderr, "fbxmannequin: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %d vertices, %d triangles, %zu bones\n", out, manifest.vertices, manifest.triangles,
              manifest.bones.size());
  return 0;
}
