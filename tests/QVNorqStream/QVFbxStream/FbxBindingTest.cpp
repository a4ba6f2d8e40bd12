// Binding the wrapper library: a missing library or a missing entry fails
// the load with 0x800E0000 before any entry is called.
#include <gtest/gtest.h>

#include "FbxFixtures.h"
#include "qv/foundation/Path.h"

using namespace QV;

namespace {

Result LoadFrom(const std::string& folder, const std::string& file) {
  FbxWrapperSetLibraryFolder(folder);
  FbxLoadSettings settings;
  settings.Path = FromNativePath(file);
  CPointer<CNode> root;
  return LoadFbxScene(root, settings, false, nullptr);
}

TEST(FbxBinding, MissingLibraryOrEntryFailsTheLoad) {
  fbx_test::Setup();
  fbx_test::TempFolder folder;
  const std::string file = folder.Write("nested.fbx", fbx_test::NestedFile());
  EXPECT_EQ(LoadFrom((folder.path / "no-such-folder").string(), file), QV_E_FBX_NO_WRAPPER);
  EXPECT_EQ(LoadFrom(QV_STUB_WRAPPER_DIR, file), QV_E_FBX_NO_WRAPPER);
  FuncFBXData entries;
  EXPECT_EQ(BindFbxWrapper(entries), QV_E_FBX_NO_WRAPPER);
  EXPECT_EQ(entries.FBXCreate, nullptr);
  // The real library binds every entry.
  EXPECT_EQ(LoadFrom(QV_FBXWRAPPER_DIR, file), QV_OK);
  ASSERT_EQ(BindFbxWrapper(entries), QV_OK);
#define QV_EXPECT_BOUND(name, answer, args) EXPECT_NE(entries.name, nullptr) << #name;
  QV_FBX_IMPORT_ENTRIES(QV_EXPECT_BOUND)
#undef QV_EXPECT_BOUND
}

}  // namespace
