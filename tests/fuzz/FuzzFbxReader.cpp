// The FBX import over one input file: the wrapper library's reading and
// every import step of the FBX stream.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "qv/fbxstream/FbxStream.h"
#include "qv/foundation/Path.h"
#include "qv/materials/Materials.h"
#include "qv/object/ClassCreator.h"
#include "qv/scene/SceneClasses.h"
#include "qv/shape2d/ImageCodecLib.h"
#include "qv/shape2d/Thumbnail.h"

// assimp leaks parts of a scene whose reading it gives up on; those are not
// ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libassimp\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    QV::ImageLibSetLibraryFolder(QV_IMAGECODEC_DIR);
    QV::FbxWrapperSetLibraryFolder(QV_FBXWRAPPER_DIR);
    QV::RegisterShape2dClasses();
    QV::RegisterMaterialClasses();
    QV::RegisterSceneClasses();
    QV::RegisterCreatorLists();
    const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(shm) + "/qv-fuzz-fbx-" + std::to_string(::getpid()) + ".fbx";
  }();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  QV::FbxLoadSettings settings;
  settings.Path = QV::FromNativePath(path);
  QV::CPointer<QV::CNode> root;
  QV::LoadFbxScene(root, settings, false, nullptr);
  std::remove(path.c_str());
  return 0;
}
