// The image layer: its projected place and size follow the world matrix, its
// record holds 71 bytes after the spatial part in every stream form it was
// written in, and it shares, clones or hands on its image as the copy asks.
#include <gtest/gtest.h>

#include "SceneSettingsFixtures.h"
#include "qv/renderscene/ImageLayer.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using namespace scene_settings_test;

// Without scaling the projected layer measures 2 by 2, and its size grows with the matrix: a
// factor of 3 in x gives a width of 6.
TEST(ImageLayer, ProjectionFollowsTheWorldMatrix) {
  struct Case {
    float scaleX;
    CVector3<float> at;
    float x, y, width, height;
  } cases[] = {
      {1.0f, {0, 0, 0}, 0, 0, 2.0f, 2.0f},
      {3.0f, {5, 7, 9}, 5, 7, 6.0f, 2.0f},  // z is not kept
  };
  for (const Case& c : cases) {
    CPointer<CImageLayer> layer(new CImageLayer);
    layer->WorldMatrix = CMatrix4<float>::Identity();
    // Scales x alone, so a height other than 2 would mean that the axes were mixed up.
    layer->WorldMatrix(0, 0) = c.scaleX;
    layer->WorldMatrix.SetTranslation(c.at);
    ASSERT_FALSE(Failed(layer->EvaluateData(0)));
    EXPECT_FLOAT_EQ(layer->ProjPos[0], c.x);
    EXPECT_FLOAT_EQ(layer->ProjPos[1], c.y);
    EXPECT_FLOAT_EQ(layer->ProjWidth, c.width);
    EXPECT_FLOAT_EQ(layer->ProjHeight, c.height);
  }
}

// Returns a layer without an image; the tests that need one set it themselves and keep the pointer
// to compare with.
CPointer<CImageLayer> SetUpLayer() {
  CPointer<CImageLayer> layer(new CImageLayer);
  layer->ZValue = 0.5f;
  layer->ScreenPos = {10.0f, 20.0f};
  layer->ScreenWidth = 640;
  layer->Column = 3;
  layer->HeightType = CImageLayer::CT_Screen;
  layer->BlurByDOF = true;
  layer->IsFitScreen = true;
  layer->PivotType = CImageLayer::PT_RightTop;
  return layer;
}

TEST(ImageLayer, RecordRoundTripsThroughAStream) {
  CPointer<CImageLayer> plain(new CImageLayer);
  // The 71 bytes are 63 bytes of members and the 8-byte image id, going by the member order
  // written out in OlderRecordsOfEveryForm: 44 bytes of numbers up to the column, three 4-byte
  // types, three flags and the 4-byte pivot.
  EXPECT_EQ(OwnPartSize(*plain), 71u);
  const Bytes saved = Saved(*plain);
  EXPECT_EQ(plain->GetDiskSize(), saved.size());
  // The image id closes the record, so an empty image shows as eight zero bytes at the end.
  EXPECT_EQ(std::vector<std::uint8_t>(saved.end() - 8, saved.end()), std::vector<std::uint8_t>(8, 0))
      << "no image: id 0";

  Creators();
  // The same start number before saving and before loading is needed for the byte comparison that
  // ends this test.
  ResetUniqueIDs(900);
  CPointer<CNode> root(new CNode);
  CPointer<CImageLayer> layer = SetUpLayer();
  CPointer<CNode> picture(new CNode);
  picture->SetName(u"Picture");
  // The picture is not attached to the node tree, so it gets into the stream solely through the
  // layer's reference.
  layer->SetImage(picture.Get());
  ASSERT_EQ(root->AttachChild(layer.Get()), QV_OK);
  const Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(900);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* back = ObjectCast<CImageLayer>(ObjectCast<CNode>(loaded.GetRootNode(0))->GetChild(0));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->ZValue, 0.5f);
  EXPECT_EQ(back->ScreenPos[1], 20.0f);
  EXPECT_EQ(back->ScreenWidth, 640);
  EXPECT_EQ(back->Column, 3);
  EXPECT_EQ(back->HeightType, CImageLayer::CT_Screen);
  EXPECT_TRUE(back->BlurByDOF);
  EXPECT_TRUE(back->IsFitScreen);
  EXPECT_EQ(back->PivotType, CImageLayer::PT_RightTop);
  ASSERT_NE(back->GetImage(), nullptr);
  EXPECT_EQ(back->GetImage()->NameRef(), u"Picture");
  // Saving the loaded tree must give the very same bytes, which also covers the members that are
  // not compared one by one above.
  EXPECT_EQ(scene_test::SaveRoot(ObjectCast<CNode>(loaded.GetRootNode(0))), first);
}

// The members of older records up to the image id: class versions below
// 2.3 stored 4-byte ids and, up to 2.3, a list of ids that is dropped.
TEST(ImageLayer, OlderRecordsOfEveryForm) {
  // Each row describes one form of the record: whether a class version is written, whether the
  // fit-screen flag is there, how wide an id is, and whether an id list follows.
  struct Case {
    std::int32_t streamVersion;
    std::uint32_t classMinor;  // 0: no class-version chunk
    bool fitScreen;
    std::size_t idBytes, listIdBytes;  // listIdBytes 0: no list
  } cases[] = {
      {200, 0, false, 8, 0},  // the oldest streams: no class version, no "IsFitScreen"
      {250, 2, true, 4, 4},
      {301, 3, true, 8, 8},
      {301, 4, true, 8, 0},
  };
  for (const Case& c : cases) {
    B b = OlderSpatialRecord();
    // The class version is two numbers, major 2 and then the minor one; the oldest form goes
    // straight on to the members.
    if (c.classMinor) b.U32(2).U32(c.classMinor);
    // The four integers closing this line end with the column, so 10 is what the check below
    // expects there.
    b.F32(0.25f).Floats({1, 2}).F32(3).F32(4).Floats({5, 6}).I32(7).I32(8).I32(9).I32(10);
    b.I32(1).I32(0).I32(1).U8(1).U8(0);
    if (c.fitScreen) b.U8(1);
    b.I32(CImageLayer::PT_LeftTop);
    // Writes the id 5 with its low byte first and zeros behind it, so it reads as the same number
    // at either width.
    for (std::size_t i = 0; i < c.idBytes; ++i) b.U8(i == 0 ? 5 : 0);
    if (c.listIdBytes) {
      // The list is a count of 2 and then two ids: 8 bytes in the form with 4-byte ids, 16 in the
      // one with 8-byte ids. Reading them at the wrong width would leave bytes over or run out of
      // data.
      b.U32(2);
      for (std::size_t i = 0; i < 2 * c.listIdBytes; ++i) b.U8(1);
    }
    CMemberLink link;
    CPointer<CImageLayer> layer(new CImageLayer);
    std::size_t left = 99;
    ASSERT_EQ(LoadFrom(*layer, b, c.streamVersion, link, &left), QV_OK) << c.streamVersion << "/" << c.classMinor;
    // Nothing left over shows that the reader stepped across the dropped id list as well as the
    // members.
    EXPECT_EQ(left, 0u) << c.streamVersion << "/" << c.classMinor;
    EXPECT_EQ(layer->ZValue, 0.25f);
    EXPECT_EQ(layer->Column, 10);
    EXPECT_EQ(layer->PosType, CImageLayer::CT_Screen);
    EXPECT_TRUE(layer->Tiled);
    // Where the record has no such flag, the layer must end up with false.
    EXPECT_EQ(layer->IsFitScreen, c.fitScreen);
    EXPECT_EQ(layer->PivotType, CImageLayer::PT_LeftTop);
  }
  // A class version newer than the reader's.
  B newer = OlderSpatialRecord();
  // The record stops right after class version 2.5, so the refusal has to come from the version
  // alone, before any member is read.
  newer.U32(2).U32(5);
  CMemberLink link;
  CPointer<CImageLayer> layer(new CImageLayer);
  EXPECT_EQ(LoadFrom(*layer, newer, 301, link), QV_E_TOO_NEW);
}

TEST(ImageLayer, CopiesShareCloneOrLeaveTheImage) {
  CPointer<CImageLayer> layer = SetUpLayer();
  CPointer<CNode> picture(new CNode);
  layer->SetImage(picture.Get());
  CPointer<CBase> plain;
  ASSERT_EQ(layer->Clone(plain), QV_OK);
  auto* clone = ObjectCast<CImageLayer>(plain.Get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetImage(), nullptr) << "a plain clone has no image";
  EXPECT_EQ(clone->PivotType, CImageLayer::PT_RightTop);
  EXPECT_TRUE(clone->IsFitScreen);

  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(layer->CloneWithMap(deep, map, nullptr), QV_OK);
  CBase* deepImage = ObjectCast<CImageLayer>(deep.Get())->GetImage();
  ASSERT_NE(deepImage, nullptr);
  // A new object, but still a node: the deep clone copies the image as its own class.
  EXPECT_NE(deepImage, picture.Get());
  EXPECT_NE(ObjectCast<CNode>(deepImage), nullptr);

  CPointer<CImageLayer> target(new CImageLayer);
  CPointer<CNode> old(new CNode);
  // The target already holds an image, which CopyTo has to replace.
  target->SetImage(old.Get());
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(layer->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetImage(), picture.Get()) << "CopyTo shares the image";
  // The replaced image is handed over in this list, so the caller's list still holds it after the
  // copy and decides when to let it go.
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  EXPECT_EQ(target->ScreenWidth, 640);

  CPointer<CNode> node(new CNode);
  EXPECT_EQ(layer->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(layer->CopyTo(nullptr, displaced), QV_E_INVALID_ARG);
}

TEST(ImageLayer, WalksReachTheImage) {
  // Keeps the references in visiting order, nulls included, so that an empty slot can be told from
  // one that was not reported.
  struct Refs : IReferenceVisitor {
    std::vector<CBase*> Seen;
    void Visit(CBase* o, bool) override { Seen.push_back(o); }
  };
  CPointer<CImageLayer> layer(new CImageLayer);
  Refs empty;
  layer->EnumReferences(empty);
  ASSERT_FALSE(empty.Seen.empty());
  // The layer reports its image first, ahead of anything its base classes add, so index 0 is the
  // image slot.
  EXPECT_EQ(empty.Seen[0], nullptr) << "the image slot is reported when empty";
  EXPECT_FALSE(layer->HasCustomData());

  CPointer<CNode> picture(new CNode);
  picture->SetName(u"Picture");
  layer->SetImage(picture.Get());
  // The image alone makes the difference: the same layer answered false before it was set.
  EXPECT_TRUE(layer->HasCustomData());
  const WString name = u"Picture";
  ObjectFilter filter;
  filter.Name = &name;
  // The layer has no such name itself, so a match proves that the search went on into the image.
  EXPECT_EQ(layer->FindObject(filter), picture.Get());
  std::vector<CBase*> found;
  layer->CollectObjects(found, filter);
  EXPECT_EQ(found, std::vector<CBase*>{picture.Get()});
  EXPECT_EQ(layer->RelinkByName(nullptr), QV_E_INVALID_ARG);

  NameRecorder names;
  layer->DescribeMembers(names);
  // Guards the indexing below; the headings and members must come in this order, the layer's own
  // ones first.
  ASSERT_GE(names.Names.size(), 17u);
  EXPECT_EQ(names.Names[0], u"[CImageLayer Member]");
  EXPECT_EQ(names.Names[1], u"ZValue");
  EXPECT_EQ(names.Names[2], u"[ProjPos]");
  EXPECT_TRUE(names.Has(u"IsFitScreen"));
  EXPECT_TRUE(names.Has(u"PivotType"));
}

}  // namespace
}  // namespace QV
