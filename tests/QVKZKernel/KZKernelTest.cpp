// The kernel's values at creation, its folder lookups and its collections.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qv/foundation/Path.h"
#include "qv/kernel/KZKernel.h"
#include "qv/os/Process.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

using namespace QV;

namespace {

// Cuts the path at its last slash, converts the folder and adds one backslash, so a test forms an
// expected path as this plus a tail. A path without a slash would be kept whole, since rfind then
// gives npos.
WString ModuleFolder() {
  const std::string exe = qvos::GetModuleFileName();
  return FromNativePath(exe.substr(0, exe.rfind('/'))) + u"\\";
}

// A FrameRate of 0 stands for "not set", and EffectiveFrameRate answers 60 for it. A rate that is
// set, such as 30, comes back unchanged.
TEST(KZKernel, StartsWithTheEngineValues) {
  CKZKernel kernel(0);
  EXPECT_EQ(kernel.FrameRate, 0.0f);
  EXPECT_EQ(kernel.EffectiveFrameRate(), 60.0f);
  kernel.FrameRate = 30.0f;
  EXPECT_EQ(kernel.EffectiveFrameRate(), 30.0f);
  EXPECT_EQ(kernel.CompressStreamSections, 0);
  EXPECT_TRUE(kernel.EncoderSettingsFile.empty());
  EXPECT_EQ(kernel.HumanCoreCopyCount, 1);
  EXPECT_EQ(kernel.CurrentHumanCoreKind, -1);
  // Masks a single bit, so the test leaves the other creation flags open.
  EXPECT_EQ(kernel.GetCreateFlags() & 0x10, 0);
  EXPECT_EQ(kernel.GetPathDictionary(), nullptr);
}

TEST(KZKernel, ANullDictionaryIsRefusedAndTheOldOneStays) {
  CKZKernel kernel(0);
  CPathDictionary dictionary;
  ASSERT_EQ(kernel.SetPathDictionary(&dictionary), QV_OK);
  EXPECT_EQ(kernel.SetPathDictionary(nullptr), QV_E_INVALID_ARG);
  // Compares addresses: the kernel must hand back the very object it was given, even after the
  // refused call.
  EXPECT_EQ(kernel.GetPathDictionary(), &dictionary);
}

TEST(KZKernel, ModuleFolderIsTheExecutablesFolder) {
  WString folder;
  ASSERT_EQ(CKZKernel::GetModuleFolder(folder), QV_OK);
  EXPECT_EQ(folder, ModuleFolder());
}

TEST(KZKernel, BuiltInFoldersSitUnderTheExecutablesFolder) {
  CKZKernel kernel(0);
  const WString m = ModuleFolder();
  const struct {
    std::uint32_t id;
    const char16_t* tail;
  } cases[] = {
      {kFolderDefaultTemplates, u"Default\\"},
      {kFolderSdb, u"SDB\\"},
      {kFolderConversion, u"Assets\\KZ7FileConvert\\"},
      {kFolderFacialSystem, u"Assets\\FacialSystem\\"},
      {kFolderHxBaseData, u"HXBaseData\\"},
      {kFolderHumanCore2013, u"QVHumanCore2013.dll"},
      {kFolderHumanCore2014, u"QVHumanCore2014.dll"},
      {kFolderHumanCore2016, u"QVHumanCore2016.dll"},
  };
  // The tails of the three HumanCore ids name files, so they end without a separator, unlike the
  // folders. The id is printed in hex when a case fails.
  for (const auto& c : cases) EXPECT_EQ(kernel.GetFolderPath(c.id), m + c.tail) << std::hex << c.id;
}

// Covers the order of lookup. A dictionary entry wins for the templates and conversion ids, is
// ignored for the SDB id, and is the only source for an id the kernel has no folder for, such as
// 0xF0010.
TEST(KZKernel, TheDataFolderGivenByTheSdkTakesEffect) {
  CKZKernel kernel(0);
  CPathDictionary dictionary;
  dictionary.SetPath(kFolderDefaultTemplates, u"/data/Default/");
  dictionary.SetPath(kFolderConversion, u"/data/Asset/Share/KZ7FileConvert/");
  dictionary.SetPath(kFolderSdb, u"/elsewhere/SDB/");
  dictionary.SetPath(0xF0010, u"/data/other/");
  ASSERT_EQ(kernel.SetPathDictionary(&dictionary), QV_OK);
  EXPECT_EQ(kernel.GetFolderPath(kFolderDefaultTemplates), u"/data/Default/");
  EXPECT_EQ(kernel.GetFolderPath(kFolderConversion), u"/data/Asset/Share/KZ7FileConvert/");
  // Without an entry the executable's folder answers.
  EXPECT_EQ(kernel.GetFolderPath(kFolderFacialSystem), ModuleFolder() + u"Assets\\FacialSystem\\");
  // Installation folders other than the data folder's stay the kernel's.
  EXPECT_EQ(kernel.GetFolderPath(kFolderSdb), ModuleFolder() + u"SDB\\");
  EXPECT_EQ(kernel.GetFolderPath(0xF0010), u"/data/other/");
  EXPECT_EQ(kernel.GetFolderPath(0xF0002), u"");
}

TEST(KZKernel, OtherIdsWithoutADictionaryAreEmpty) {
  CKZKernel kernel(0);
  EXPECT_EQ(kernel.GetFolderPath(0xF0002), u"");
  EXPECT_EQ(kernel.GetFolderPath(0), u"");
}

TEST(KZKernel, LocalApplicationDataFollowsTheUsersDataFolder) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied before setenv, because changing the environment may invalidate the pointer that getenv
  // returned.
  const std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", "/tmp/qv-kernel-data", 1);
  CKZKernel kernel(0);
  // An EXPECT and not an ASSERT: a fatal failure would leave the test before the variable is
  // restored. The user's folder keeps its forward slashes and the tail is added with backslashes.
  EXPECT_EQ(kernel.GetFolderPath(kFolderLocalAppData), u"/tmp/qv-kernel-data\\Vorquel\\Pallomer Tessimo\\");
  // A variable that was unset is removed again and not set to an empty string, so later tests in
  // this process see the same environment.
  if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

// Node and mesh share the name "Arm", so the collectors must tell them apart by type as well as by
// name.
TEST(KZKernel, CollectionsHoldEachObjectOnce) {
  CPointer<CNode> root(new CNode);
  CPointer<CNode> child(new CNode);
  child->SetName(u"Arm");
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetName(u"Arm");
  child->AttachChild(mesh.Get());
  root->AttachChild(child.Get());
  std::vector<CNode*> nodes;
  CollectUniqueNodes(nodes, root.Get());
  // The second pass over the same tree must add nothing: root and child make two, and the mesh
  // does not count as a node.
  CollectUniqueNodes(nodes, root.Get());
  EXPECT_EQ(nodes.size(), 2u);
  std::vector<CTriMesh*> meshes;
  const WString name = u"Arm";
  CollectUniqueTriMeshes(meshes, root.Get(), &name);
  // Starts lower in the tree but reaches the same mesh, which is already in the list. The null
  // root on the next line adds nothing either.
  CollectUniqueTriMeshes(meshes, child.Get(), &name);
  CollectUniqueTriMeshes(meshes, nullptr);
  ASSERT_EQ(meshes.size(), 1u);
  EXPECT_EQ(meshes[0], mesh.Get());
  std::vector<CNode*> none;
  const WString other = u"Leg";
  CollectUniqueNodes(none, root.Get(), &other);
  EXPECT_TRUE(none.empty());
}

}  // namespace
