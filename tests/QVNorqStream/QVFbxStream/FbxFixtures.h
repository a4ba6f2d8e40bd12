// Small FBX ASCII files written by hand for what exporters do not make, and
// helpers shared by the FBX import tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qv/fbxstream/FbxStream.h"
#include "qv/materials/Materials.h"
#include "qv/object/ClassCreator.h"
#include "qv/scene/SceneClasses.h"
#include "qv/shape2d/ImageCodecLib.h"
#include "qv/shape2d/Thumbnail.h"
#include "qvtest/Needs.h"
#include "FbxTextFixtures.h"

namespace fbx_test {

inline void Setup() {
  // The static's initialiser runs once per process, so repeated calls do not register the classes
  // again.
  static const bool done = [] {
    QV::ImageLibSetLibraryFolder(QV_IMAGECODEC_DIR);
    QV::RegisterShape2dClasses();
    QV::RegisterMaterialClasses();
    QV::RegisterSceneClasses();
    QV::RegisterCreatorLists();
    return true;
  }();
  (void)done;
  // This stays outside the one-time block because a test may point the wrapper at another folder;
  // each call puts the real one back.
  QV::FbxWrapperSetLibraryFolder(QV_FBXWRAPPER_DIR);
}

struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    static int counter = 0;
    // The process id separates parallel test runs and the counter separates folders within one
    // run, ending in -0, -1 and so on.
    path = std::filesystem::temp_directory_path() /
           ("qv-fbx-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which would end the
    // program from a destructor.
    std::filesystem::remove_all(path, ec);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = (path / name).string();
    // The temporary stream closes at the end of this statement, so the text is flushed before the
    // path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  QV::WString Wide(const std::string& name) const { return QV::WString(name.begin(), name.end()); }
};

inline std::string SharedModels() { return qvtest::SharedPath("models"); }

}  // namespace fbx_test
