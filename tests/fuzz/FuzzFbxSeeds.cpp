// Writes the seed corpus of the FBX import: the generated mannequin, binary
// and ASCII, with and without its take (each with a blend shape), and the
// hand-written files.
#include <cstdio>
#include <fstream>
#include <string>

#include "FbxTextFixtures.h"
#include "fbxmannequin/FbxMannequin.h"

// Writes plain FBX files with no byte in front, because the target copies its whole input to a
// file before importing it. The mannequin generator writes its files itself and can fail, which
// ends the run with its message before the text fixtures are reached.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_fbx_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // The four passes give mannequin.fbx, mannequin-take.fbx, mannequin-ascii.fbx and
  // mannequin-ascii-take.fbx.
  for (bool ascii : {false, true})
    for (bool animate : {false, true}) {
      fbxmannequin::Options options;
      options.ascii = ascii;
      options.animate = animate;
      // A low vertex target keeps the seeds small, so that each run of the fuzzer stays quick.
      options.targetVertices = 200;
      fbxmannequin::Manifest manifest;
      std::string error;
      const std::string name = folder + "/mannequin" + (ascii ? "-ascii" : "") + (animate ? "-take" : "") + ".fbx";
      if (!fbxmannequin::Write(name, options, manifest, error)) {
        std::fprintf(stderr, "fuzz_fbx_seeds: %s\n", error.c_str());
        return 1;
      }
    }
  const std::pair<const char*, std::string> texts[] = {{"pivots.fbx", fbx_test::PivotsFile()},
                                                       {"take.fbx", fbx_test::TakeFile()},
                                                       {"nested.fbx", fbx_test::NestedFile()},
                                                       {"blend-shapes.fbx", fbx_test::BlendShapeFile()},
                                                       {"turned-blend-shapes.fbx", fbx_test::TurnedBlendShapeFile()},
                                                       {"same-named-bones.fbx", fbx_test::SameNamedBonesFile()}};
  // Binary mode writes the fixture text byte for byte, with no change to its line ends.
  for (const auto& [name, text] : texts) std::ofstream(folder + "/" + name, std::ios::binary) << text;
  return 0;
}
