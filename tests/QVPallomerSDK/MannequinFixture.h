// Tests that drive the SDK's road on the generated mannequin: a fresh SDK
// state and a temporary folder per test, and the mannequin imported from
// OBJ and rigged with a given data folder.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "QVPallomerSDK.h"
#include "autorig/mannequin/Mannequin.h"
#include "qv/sdk/LoadTime.h"
#include "qv/sdk/SdkGlobalState.h"

namespace qvtest {

class MannequinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QVSdk::State().ResetToLoadState();
    const std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    folder = std::filesystem::temp_directory_path() / ("qv-" + suite + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    QVSdk::State().ResetToLoadState();
    std::filesystem::remove_all(folder);
  }

  // The mannequin imported from OBJ and rigged, with `data` as data folder.
  void Rig(const std::filesystem::path& data) {
    ASSERT_EQ(SetDataFolder(data.string().c_str()), 1);
    const std::string obj = (folder / "mannequin.obj").string();
    ASSERT_TRUE(autorig::mannequin::WriteObj(obj, Figure().model, true));
    ASSERT_EQ(ImportModel(obj.c_str(), nullptr), 1);
    ASSERT_EQ(SetCheckedModelToAutoRigModule(nullptr), 1);
    ASSERT_EQ(EvaluateBodyJoint(nullptr), 1);
    ASSERT_EQ(EvaluateFingerJoint(nullptr), 1);
    ASSERT_EQ(AutoRigAll(nullptr), 1);
    ASSERT_TRUE(QVSdk::State().riggedCopy);
  }

  // The generated mannequin, made once for all the rigs of a test.
  static const autorig::mannequin::Mannequin& Figure() {
    static const autorig::mannequin::Mannequin fig = [] {
      autorig::mannequin::Params p;
      p.targetVertices = 3000;
      return autorig::mannequin::Generate(p);
    }();
    return fig;
  }

  static std::filesystem::path BuiltData() { return std::filesystem::path(QV_BINARY_DIR) / "data"; }
  std::filesystem::path folder;
};

}  // namespace qvtest
