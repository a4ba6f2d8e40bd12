// The interchange code's container helpers.
#include <gtest/gtest.h>

#include <algorithm>

#include "FbxFixtures.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/fbxstream/ContainerHelpers.h"
#include "qv/fbxstream/FbxSettings.h"
#include "qv/foundation/Matrix4.h"

using namespace QV;

namespace {

TEST(ContainerHelpers, KeyedSettersAndLookups) {
  std::map<WString, CBase*> byName;
  // These addresses serve only as distinct identities and point to no object, so the setters and
  // the erase must store and compare them without dereferencing.
  CBase* a = reinterpret_cast<CBase*>(0x10);
  CBase* b = reinterpret_cast<CBase*>(0x20);
  // The last argument decides what happens to a key that is already there. With false the second
  // call leaves a in place and answers QV_NOTHING; with true the same call stores b and answers
  // QV_OK.
  EXPECT_EQ(SetWStringPointerMapEntry(byName, u"k", a, false), QV_OK);
  EXPECT_EQ(SetWStringPointerMapEntry(byName, u"k", b, false), QV_NOTHING);
  EXPECT_EQ(byName[u"k"], a);
  EXPECT_EQ(SetWStringPointerMapEntry(byName, u"k", b, true), QV_OK);
  EXPECT_EQ(byName[u"k"], b);
  std::map<CBase*, WString> byObject;
  EXPECT_EQ(SetPointerWStringMapEntry(byObject, a, u"x", false), QV_OK);
  EXPECT_EQ(SetPointerWStringMapEntry(byObject, a, u"y", false), QV_NOTHING);
  EXPECT_EQ(byObject[a], u"x");
  EXPECT_EQ(EraseMapNodeResult(byObject, byObject.begin()), QV_OK);
  EXPECT_TRUE(byObject.empty());
  const std::map<int, CMatrix4<float>> empty;
  // The map is const, so the lookup cannot insert the missing key 3 and has to answer a
  // value-initialised matrix instead.
  EXPECT_EQ(MapAtOrDefault(empty, 3), CMatrix4<float>{});
  std::vector<std::int32_t> v;
  EXPECT_EQ(PushBackInt32B(v, 7), QV_OK);
  EXPECT_EQ(v, std::vector<std::int32_t>{7});
  // Growing from 3 to 5 keeps the existing maps, so maps[0][1] is still 2, and appends empty ones.
  std::vector<std::map<int, int>> maps(3);
  maps[0][1] = 2;
  EXPECT_EQ(ResizeMapVector(maps, 5), QV_OK);
  EXPECT_EQ(maps.size(), 5u);
  EXPECT_TRUE(maps[4].empty());
  EXPECT_EQ(maps[0][1], 2);
  std::vector<std::pair<WString, WString>> pairs{{u"a", u"b"}};
  EXPECT_EQ(ClearTextPairs(pairs), QV_OK);
  EXPECT_TRUE(pairs.empty());
}

TEST(ContainerHelpers, SubtreeCollectionsAddEachObjectOnce) {
  fbx_test::Setup();
  CPointer<CNode> root(new CNode);
  CPointer<CTriMesh> mesh(new CTriMesh);
  root->AttachChild(mesh.Get());
  CPointer<CBoneSkinControl> skin(new CBoneSkinControl);
  mesh->AddControl(skin.Get());
  std::vector<CBase*> found;
  // A null root is answered with QV_NOTHING rather than a crash, and it adds nothing: the size
  // check below would count it.
  EXPECT_EQ(CollectBoneSkinControlsInSubtree(nullptr, found, nullptr, nullptr, true, false), QV_NOTHING);
  EXPECT_EQ(CollectBoneSkinControlsInSubtree(root.Get(), found, nullptr, nullptr, true, false), QV_OK);
  // The second pass reaches the same skin with the vector already holding it. It still answers
  // QV_OK, but the size stays 1.
  EXPECT_EQ(CollectBoneSkinControlsInSubtree(root.Get(), found, nullptr, nullptr, true, false), QV_OK);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], skin.Get());
  CPointer<CBase> clone;
  CloneMap map;
  EXPECT_EQ(CloneWithMapInto(clone, map, *root, nullptr), QV_OK);
  ASSERT_NE(clone.Get(), nullptr);
  EXPECT_NE(clone.Get(), root.Get());
}

// The interchange settings keep their constructor values until a source is
// read; a source without the keys gives the read's own defaults, which
// differ for the raw-data folder; the two converter switches are apart.
TEST(InterchangeSettings, DefaultsAndAReadFromAnEmptySource) {
  // Each getter hands back the caller's default, as a source without any keys would, so
  // ReadSettings ends up with the defaults it passes in itself.
  struct Empty : IInternalSettingSource {
    WString GetString(const WString&, const WString&, const WString& def) override { return def; }
    WString GetPath(const WString&, const WString&, const WString& def) override { return def; }
    float GetFloat(const WString&, const WString&, float def) override { return def; }
    bool GetBool(const WString&, const WString&, bool def) override { return def; }
  } source;
  CImportFbxInternalSettings& fbx = GetImportFbxInternalSettings();
  EXPECT_TRUE(fbx.FbxRawDataFolder.empty());
  EXPECT_FALSE(fbx.SaveFbxAsRawData || fbx.LoadFbxRawData || fbx.ExportWithoutResetScale);
  EXPECT_FALSE(GetSaveMotionPlusSettings().SaveFaceHairAnimationTalkData);
  const auto& registered = GetInternalSettings().GetSettings();
  // The casts give the three settings one pointer type, the one compared with the registered
  // list's entries.
  for (const CInternalSettingInterface* s : {static_cast<CInternalSettingInterface*>(&fbx),
                                             static_cast<CInternalSettingInterface*>(&GetSaveMotionPlusSettings()),
                                             static_cast<CInternalSettingInterface*>(&GetInterchangeStandardConverterSettings())})
    EXPECT_NE(std::find(registered.begin(), registered.end(), s), registered.end());
  fbx.ReadSettings(source);
  EXPECT_EQ(fbx.FbxRawDataFolder, u"d:\\FbxRaw\\");
  // The settings object outlives this test, so the folder goes back to empty; otherwise a repeat
  // in the same process would fail the first check.
  fbx.FbxRawDataFolder.clear();
  // Setting the switch on one object must leave the other's false, which shows they share no
  // storage. It is reset afterwards for later tests.
  GetInterchangeStandardConverterSettings().ConvertToKestra3PlusV3 = true;
  EXPECT_FALSE(GetStandardConverterSettings().ConvertToKestra3PlusV3);
  GetInterchangeStandardConverterSettings().ConvertToKestra3PlusV3 = false;
}

}  // namespace
