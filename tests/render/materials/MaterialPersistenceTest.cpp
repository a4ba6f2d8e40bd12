// Texture maps in the object-graph stream: the UVW channel and the source
// reference survive a save and load, and a second save gives the same bytes.
#include <gtest/gtest.h>

#include "SceneFixtures.h"
#include "qv/materials/Materials.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using namespace scene_test;

namespace {

void MaterialCreators() {
  RegisterMaterialClasses();
  Creators();
}

TEST(TextureMapPersistence, SaveLoadSaveKeepsChannelSourceAndBytes) {
  MaterialCreators();
  // Made in the order the save collects them, so that the ids a load hands
  // out match the saved ones.
  ResetUniqueIDs(5000);
  CPointer<CTextureMap> map(new CTextureMap);
  CPointer<CTextureMap> source(new CTextureMap);
  source->SetName(u"Source");
  source->uUvwChannel = 7;
  map->SetName(u"Diffuse");
  map->uUvwChannel = 3;
  map->SetSource(source.Get());
  const Bytes first = SaveRoot(map.Get());
  ASSERT_FALSE(first.empty());

  CStream loaded;
  ResetUniqueIDs(5000);
  ASSERT_EQ(ReadStream(loaded, first), QV_OK);
  ASSERT_EQ(loaded.GetRootNodeCount(), 1u);
  auto* back = ObjectCast<CTextureMap>(loaded.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->NameRef(), u"Diffuse");
  EXPECT_EQ(back->uUvwChannel, 3u);
  auto* backSource = ObjectCast<CTextureMap>(back->GetSource());
  ASSERT_NE(backSource, nullptr);
  EXPECT_EQ(backSource->NameRef(), u"Source");
  EXPECT_EQ(backSource->uUvwChannel, 7u);
  EXPECT_EQ(backSource->GetSource(), nullptr);
  EXPECT_EQ(SaveRoot(back), first);
}

TEST(TextureMapPersistence, ATruncatedRecordFailsTheRead) {
  MaterialCreators();
  CPointer<CTextureMap> map(new CTextureMap);
  map->uUvwChannel = 1;
  Bytes bytes = SaveRoot(map.Get());
  ASSERT_GT(bytes.size(), 40u);
  bytes.resize(bytes.size() - 40);
  CStream loaded;
  EXPECT_TRUE(Failed(ReadStream(loaded, bytes)));
}

}  // namespace
