// Lens flares: the flare record of every class version, the layer record
// of every version from 1.0 to 1.10 with its conversions, the source data
// and world positions, copying, and the pixel locks of layer images.
#include <gtest/gtest.h>

#include "EffectsFixtures.h"
#include "qv/effects/LensFlare.h"
#include "qv/object/MemberVisitor.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Node.h"
#include "qv/shape2d/Image.h"
#include "qv/shape2d/Thumbnail.h"

namespace QV {
namespace {

using namespace effects_test;
using SLayer = CLensFlare::SLayerParameters;

// A layer record of version w from the layer's values, written field by
// field after the stored layout (removed values included where w holds
// them: `dropped` for the 32-bit value of 1.01 to 1.04, `flag` for the
// flag of 1.03 to 1.09).
B LayerRecord(std::uint32_t w, const SLayer& l, std::uint64_t imageId = 0, bool flag = false) {
  B b;
  // The version is stored as two numbers: 110 becomes 1 and 10.
  b.U32(w / 100).U32(w % 100);
  // A layer of 1.0 is nothing but this head, so the reader has to leave every field at its
  // default.
  if (w < 101) return b;
  b.U64(imageId).I32(l.Type).Wide(l.Name).U8(l.ShowLayer);
  b.F32(l.LayerScale).F32(l.LayerBrightness).F32(l.LayerDistance).F32(l.LayerRotation);
  b.F32(l.NormalLayerOffsetX).F32(l.NormalLayerOffsetY).U8(l.LayerRotate).U8(l.LayerGlow);
  b.Floats({l.LayerColor.x, l.LayerColor.y, l.LayerColor.z}).I32(l.RandomSeed).I32(l.ObjectCount);
  b.F32(l.Spread).F32(l.SpreadRandomMax).F32(l.SpreadRandomMin).F32(l.BrightnessRandomRange).F32(l.ScaleRandomRange);
  // A value without a field of its own. The reader still has to step over its 4 bytes, or
  // everything after it would be read from the wrong place.
  if (w <= 104) b.U32(0xDEADBEEFu);
  b.F32(l.RotationRandomRange).F32(l.ColorRandom).U8(l.EnableScaleZone);
  b.F32(l.BrightnessOffsetZone).F32(l.ScaleOffsetZone).F32(l.StretchOffsetXZone).F32(l.StretchOffsetYZone);
  b.F32(l.Expansion).F32(l.InnerFalloffRange).I32(l.TriggerType);
  b.Floats({l.ColorShift.x, l.ColorShift.y, l.ColorShift.z});
  if (w >= 102) b.F32(l.LayerEnableDistort);
  // The flag sits between fields that are kept, so both ends of its range matter. At 1.10 the byte
  // is gone and the dust values move up by one.
  if (w >= 103 && w <= 109) b.U8(flag);
  if (w >= 103) b.F32(l.LayerDustSize).F32(l.LayerDustDark);
  if (w >= 104) b.F32(l.ScaleOffsetByDistance).F32(l.BrightnessOffsetByDistance);
  if (w >= 105) b.F32(l.ScaleX).F32(l.ScaleY).F32(l.LayerPatternMask).F32(l.DustLayerOffsetX).F32(l.DustLayerOffsetY);
  if (w >= 106) b.U8(l.DistanceScale).F32(l.FarDistance).F32(l.NearDistance).F32(l.FarScale).F32(l.NearScale);
  if (w >= 107) b.F32(l.RevolveAngle).U8(l.IsSymmetricX);
  // The last fields to be added. 1.08 and 1.09 share one layout and differ in what the offsets
  // mean; 1.10 differs from them only by the missing flag byte.
  if (w >= 108) b.U8(l.IsSymmetricY).U8(l.IsEccentricRotate);
  return b;
}

// The flare record after the spatial part: no source data, the layers
// given, the global fields up to class version v.
B FlareRecord(std::uint32_t v, const std::vector<B>& layers, std::uint32_t sources = 0) {
  B b;
  b.U32(sources);
  // Each source is stored as an id, and 0 stands for an entry without an object.
  for (std::uint32_t i = 0; i < sources; ++i) b.U64(0);
  b.F32(2).F32(3).F32(0.25f).F32(0.75f).F32(4).F32(5).U8(1);
  // The layer count and the layers come before the fields added from 2.02 on, so a layer read with
  // the wrong length would spoil all of those too.
  b.Floats({1, 2, 3, 4}).Floats({5, 6, 7, 8}).U32(static_cast<std::uint32_t>(layers.size()));
  for (const B& l : layers) b.Append(l);
  // From here on the values differ from the defaults, so a test can tell a field that was read
  // from one that was left alone.
  if (v >= 202) b.U8(0);
  if (v >= 203) b.I32(9);
  if (v >= 204) b.F32(0.5f).F32(-0.5f).U8(1);
  if (v >= 205) b.F32(45).U8(1);
  if (v >= 206) b.Floats({0.5f, 0.25f, 0.125f});
  if (v >= 207) b.U8(1);
  return b;
}

// Gives the part of the record in front of the flare's own. A fresh flare's own part is 97 bytes:
// two empty counts (8), six floats (24), a flag (1) and the glow parameters (32) make 65, and the
// fields of 2.02 to 2.07 add 32. A new field in the record changes this number.
B SpatialPart() {
  CPointer<CLensFlare> fresh(new CLensFlare);
  return RecordOf(*fresh, 97);
}

TEST(LensFlare, FlareRecordOfEveryVersion) {
  CPointer<CLensFlare> fresh(new CLensFlare);
  const B spatial = SpatialPart();
  EXPECT_EQ(fresh->GetDiskSize(), spatial.v.size() + 32 + 97) << "no source data, no layers: 97 bytes";
  for (std::uint32_t v = 201; v <= 207; ++v) {
    CStream s;
    // A copy of the spatial part is extended each time, because Append changes the object it is
    // called on and later versions need the original.
    auto* f = LoadRecord<CLensFlare>(s, CLensFlare::Rtti(), v, B(spatial).Append(FlareRecord(v, {})));
    ASSERT_NE(f, nullptr) << v;
    EXPECT_EQ(f->GlobalScale, 2.0f);
    EXPECT_EQ(f->GlobalSaturation, 0.75f);
    EXPECT_TRUE(f->GlobalFaceDirectionDecay);
    EXPECT_EQ(f->GlowParameter2[3], 8.0f);
    // The record stores 0, so true means that the field was absent and kept its default. The
    // checks below work the same way, each with the version that brought its field.
    EXPECT_EQ(f->GlobalActive, v < 202) << v;
    EXPECT_EQ(f->CoverPixel, v >= 203 ? 9 : 1) << v;
    EXPECT_EQ(f->GlobalCenterPositionY, v >= 204 ? -0.5f : 0.0f) << v;
    EXPECT_EQ(f->GlobalShowCenterGizmo, v >= 204) << v;
    EXPECT_EQ(f->FaceDirectionDecayMaxAngle, v >= 205 ? 45.0f : 90.0f) << v;
    EXPECT_EQ(f->GlobalColor, v >= 206 ? CVector3<float>(0.5f, 0.25f, 0.125f) : CVector3<float>(1, 1, 1)) << v;
    EXPECT_EQ(f->ShowMatteRegion, v >= 207) << v;
    // 2.07 is the form we write, so only this record can be compared byte for byte after saving.
    if (v == 207) {
      f->SetName(u"");
      EXPECT_EQ(RecordOf(*f).v, B(spatial).Append(FlareRecord(207, {})).v) << "saved as loaded";
    }
  }
}

TEST(LensFlare, LayerRecordOfEveryVersion) {
  SLayer values;
  values.Type = 1;
  values.Name = u"Ring";
  // The scales are powers of two, so the divisions below are exact in float and the results can be
  // compared with EXPECT_EQ.
  values.LayerScale = 2.0f;
  values.ScaleX = 4.0f;
  values.ScaleY = 0.5f;
  values.NormalLayerOffsetX = 8.0f;
  values.NormalLayerOffsetY = 3.0f;
  values.LayerDustSize = 50.0f;
  values.ScaleOffsetByDistance = 2.5f;
  values.IsSymmetricX = true;
  values.IsEccentricRotate = true;
  values.ColorShift = {0.5f, 0.5f, 0.5f};
  const B spatial = SpatialPart();
  // Only the layer's version changes; the flare around it is 2.07 each time. The two versions are
  // independent of each other.
  for (std::uint32_t w = 100; w <= 110; ++w) {
    CStream s;
    auto* f = LoadRecord<CLensFlare>(s, CLensFlare::Rtti(), 207,
                                     B(spatial).Append(FlareRecord(207, {LayerRecord(w, values)})));
    ASSERT_NE(f, nullptr) << w;
    ASSERT_EQ(f->Layers.size(), 1u);
    const SLayer& l = f->Layers[0];
    // An untouched layer supplies the defaults expected for fields that a version does not store.
    const SLayer d;
    EXPECT_EQ(l.Type, w >= 101 ? 1 : 0) << w;
    EXPECT_EQ(l.Name, w >= 101 ? u"Ring" : u"") << w;
    EXPECT_EQ(l.ColorShift.x, w >= 101 ? 0.5f : 1.0f) << w;
    EXPECT_EQ(l.LayerDustSize, w >= 103 ? 50.0f : d.LayerDustSize) << w;
    EXPECT_EQ(l.ScaleOffsetByDistance, w >= 104 ? 2.5f : d.ScaleOffsetByDistance) << w;
    EXPECT_EQ(l.ScaleX, w >= 105 ? 4.0f : d.ScaleX) << w;
    EXPECT_EQ(l.IsSymmetricX, w >= 107) << w;
    EXPECT_EQ(l.IsEccentricRotate, w >= 108) << w;
    // Offsets stored against the scales below 1.09.
    const float x = w < 101 ? 0.0f : w < 105 ? 8.0f / 2.0f : w < 109 ? 8.0f / 2.0f / 4.0f : 8.0f;
    // Up to 1.04 the offsets are divided by the layer scale, from 1.05 to 1.08 also by ScaleX or
    // ScaleY, and from 1.09 on they are taken as stored. For x that gives 8 / 2 = 4, then 8 / 2 /
    // 4 = 1, then 8.
    const float y = w < 101 ? 0.0f : w < 105 ? 3.0f / 2.0f : w < 109 ? 3.0f / 2.0f / 0.5f : 3.0f;
    EXPECT_EQ(l.NormalLayerOffsetX, x) << w;
    EXPECT_EQ(l.NormalLayerOffsetY, y) << w;
  }
  // The current record as our save writes it: 204 + 2n bytes.
  CPointer<CLensFlare> f(new CLensFlare);
  f->Layers.push_back(values);
  // The name takes two bytes a character, so the four letters of "Ring" make 212 bytes.
  EXPECT_EQ(f->Layers[0].GetDiskSize(), 204u + 2 * 4);
  B mine = RecordOf(*f);
  B golden = LayerRecord(110, values);
  // The first layer starts 65 bytes into the flare's own part: source count (4), six floats (24),
  // one flag (1), glow parameters (32) and layer count (4).
  const std::size_t at = spatial.v.size() + 4 + 6 * 4 + 1 + 32 + 4;
  // Without this check the range taken from the saved bytes could run past their end.
  ASSERT_GE(mine.v.size(), at + golden.v.size());
  EXPECT_EQ(std::vector<std::uint8_t>(mine.v.begin() + at, mine.v.begin() + at + golden.v.size()), golden.v);
}

TEST(LensFlare, LayerConversionsAndRefusals) {
  const B spatial = SpatialPart();
  // From 1.03 to 1.09 a set flag turns type 0 into type 2 and leaves type 1 as it is. 1.10 has no
  // flag, so its type is taken as stored.
  struct Case {
    std::uint32_t w;
    std::int32_t type;
    bool flag;
    std::int32_t expected;
  } cases[] = {{103, 0, true, 2}, {103, 1, true, 1}, {103, 0, false, 0}, {109, 0, true, 2}, {110, 0, false, 0}};
  for (const Case& c : cases) {
    SLayer l;
    l.Type = c.type;
    CStream s;
    auto* f = LoadRecord<CLensFlare>(s, CLensFlare::Rtti(), 207,
                                     B(spatial).Append(FlareRecord(207, {LayerRecord(c.w, l, 0, c.flag)})));
    ASSERT_NE(f, nullptr) << c.w;
    EXPECT_EQ(f->Layers[0].Type, c.expected) << c.w << " " << c.type << " " << c.flag;
  }
  // A scale of 0 leaves the offset as stored instead of dividing by it.
  SLayer zero;
  // Version 1.08 is used below because it still divides offsets by the scales; a current record
  // would not reach the division.
  zero.LayerScale = 0.0f;
  zero.NormalLayerOffsetX = 6.0f;
  CStream z;
  auto* f = LoadRecord<CLensFlare>(z, CLensFlare::Rtti(), 207,
                                   B(spatial).Append(FlareRecord(207, {LayerRecord(108, zero)})));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Layers[0].NormalLayerOffsetX, 6.0f);
  // A header above 1.10 is refused; so is a layer count beyond the record.
  B newer = FlareRecord(207, {B().U32(1).U32(11)});
  CStream n;
  // Starts as QV_OK, so the refusal checked below must have been written by the load.
  Result answer = QV_OK;
  EXPECT_EQ(LoadRecord<CLensFlare>(n, CLensFlare::Rtti(), 207, B(spatial).Append(newer), &answer), nullptr);
  EXPECT_EQ(answer, QV_E_TOO_NEW);
  B many = spatial;
  // The fields up to the layer count, which claims 268,435,456 layers although the record ends
  // there. Such a count must fail the load.
  many.U32(0).Floats({1, 1, 0.5f, 0.5f, 1, 1}).U8(0).Floats({0, 0, 0, 0, 0, 0, 0, 0}).U32(0x10000000u);
  CStream m;
  EXPECT_EQ(LoadRecord<CLensFlare>(m, CLensFlare::Rtti(), 207, many), nullptr);
}

TEST(LensFlare, SourceDataAndLayerImagesResolve) {
  Creators();
  CPointer<CNode> root(new CNode);
  CPointer<CLensFlare> f(new CLensFlare);
  CPointer<CGeometryData> data(new CGeometryData);
  // Four vertices, which is the number of world positions expected after loading.
  ASSERT_EQ(data->AllocateXYZ(4), QV_OK);
  ASSERT_EQ(f->SetSourceData(data.Get()), QV_OK);
  EXPECT_TRUE(f->IsModified());
  // A plain node takes the place of an image: the layer's link can hold any object, but only a
  // real image gets its pixels locked.
  CPointer<CNode> picture(new CNode);
  picture->SetName(u"Picture");
  f->Layers.resize(2);
  f->Layers[1].Image = picture.Get();
  // The flare is attached before the picture, so it is child 0 when the scene is read back.
  root->AttachChild(f.Get());
  root->AttachChild(picture.Get());
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, scene_test::SaveRoot(root.Get())), QV_OK);
  auto* back = ObjectCast<CLensFlare>(ObjectCast<CNode>(s.GetRootNode(0))->GetChild(0));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->SourceData.size(), 1u);
  ASSERT_TRUE(back->SourceData[0]);
  EXPECT_EQ(back->WorldXYZ.size(), 4u) << "sized after the first source's vertices";
  // The layer without an image keeps its place, so the picture is still found at index 1.
  ASSERT_EQ(back->Layers.size(), 2u);
  EXPECT_FALSE(back->Layers[0].Image);
  ASSERT_TRUE(back->Layers[1].Image);
  EXPECT_EQ(back->Layers[1].Image->NameRef(), u"Picture");
  EXPECT_TRUE(back->LockedImages().empty()) << "not an image";

  // A layer record of 1.0 holds no image id; a link that leads back to
  // the flare (id 77 is the flare's own) is dropped.
  const B spatial = SpatialPart();
  B record = spatial;
  record.Append(FlareRecord(207, {LayerRecord(100, SLayer()), LayerRecord(110, SLayer(), 77)}));
  CStream t;
  auto* own = LoadRecord<CLensFlare>(t, CLensFlare::Rtti(), 207, record);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->Layers[0].StoredVersion, 100);
  EXPECT_FALSE(own->Layers[0].Image);
  // If this link were kept, the flare would hold a counted reference to itself and its count could
  // never fall to zero.
  EXPECT_FALSE(own->Layers[1].Image);
}

TEST(LensFlare, SetSourceDataKeepsOneEntry) {
  CPointer<CLensFlare> f(new CLensFlare);
  // Three entries to start with: the new data must replace the whole list, not just the first
  // entry.
  for (int i = 0; i < 3; ++i) f->SourceData.emplace_back(new CGeometryData);
  CPointer<CGeometryData> only(new CGeometryData);
  ASSERT_EQ(f->SetSourceData(only.Get()), QV_OK);
  ASSERT_EQ(f->SourceData.size(), 1u);
  EXPECT_EQ(f->SourceData[0].Get(), only.Get());
  EXPECT_EQ(f->SetSourceData(nullptr), QV_E_INVALID_ARG);
}

TEST(LensFlare, CopyCloneAndWalks) {
  CPointer<CLensFlare> a(new CLensFlare);
  CPointer<CNode> picture(new CNode);
  picture->SetName(u"Picture");
  CPointer<CGeometryData> data(new CGeometryData);
  ASSERT_EQ(a->SetSourceData(data.Get()), QV_OK);
  a->Layers.resize(1);
  a->Layers[0].Image = picture.Get();
  a->Layers[0].Name = u"Glow";
  a->GlobalColor = {0, 1, 0};
  // Filled by hand with a size of its own, so that the copies can be recognised by it.
  ASSERT_EQ(a->WorldXYZ.Assign(2, nullptr), QV_OK);
  CPointer<CBase> out;
  ASSERT_EQ(a->Clone(out), QV_OK);
  auto* c = ObjectCast<CLensFlare>(out.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->SourceData.empty()) << "a clone starts without source data";
  // A plain clone shares the layer's image with its source; with a map, as below, the image and
  // the source data are cloned as well.
  EXPECT_EQ(c->Layers[0].Image.Get(), picture.Get());
  EXPECT_EQ(c->WorldXYZ.size(), 2u);
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(a->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CLensFlare>(deep.Get());
  ASSERT_EQ(d->SourceData.size(), 1u);
  EXPECT_NE(d->SourceData[0].Get(), data.Get());
  EXPECT_NE(d->Layers[0].Image.Get(), picture.Get());

  CPointer<CLensFlare> t(new CLensFlare);
  CPointer<CNode> oldImage(new CNode);
  CPointer<CGeometryData> oldData(new CGeometryData);
  // The target starts with more layers and sources than the source has, so the copy must shrink
  // both lists as well as overwrite them.
  t->Layers.resize(3);
  t->Layers[0].Image = oldImage.Get();
  t->SourceData = {oldData, CPointer<CGeometryData>(new CGeometryData)};
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(a->CopyTo(t.Get(), displaced), QV_OK);
  ASSERT_EQ(t->Layers.size(), 1u);
  EXPECT_EQ(t->Layers[0].Name, u"Glow");
  EXPECT_EQ(t->Layers[0].Image.Get(), picture.Get());
  ASSERT_EQ(t->SourceData.size(), 1u);
  EXPECT_EQ(t->SourceData[0].Get(), data.Get());
  EXPECT_EQ(t->GlobalColor, CVector3<float>(0, 1, 0));
  EXPECT_EQ(t->WorldXYZ.size(), 2u);
  ASSERT_EQ(displaced.size(), 2u) << "the old image and the replaced first entry";
  // The order is fixed: replaced layer images come first, then the source data.
  EXPECT_EQ(displaced[0].Get(), oldImage.Get());
  EXPECT_EQ(displaced[1].Get(), oldData.Get());
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(a->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  // Relinking needs an object to search, so null is refused.
  EXPECT_EQ(a->RelinkByName(nullptr), QV_E_INVALID_ARG);

  const WString name = u"Picture";
  ObjectFilter byName;
  // The filter holds only the address of the string, which must outlive the searches made with it.
  byName.Name = &name;
  EXPECT_EQ(a->FindObject(byName), picture.Get());
  EXPECT_TRUE(a->MarkByIdSet({picture->GetNorqID()}));
  CPointer<CLensFlare> layersOnly(new CLensFlare);
  // Neither source data nor layers: this is the case in which a flare reports no custom data.
  EXPECT_FALSE(layersOnly->HasCustomData());
  layersOnly->Layers.resize(1);
  EXPECT_TRUE(layersOnly->HasCustomData()) << "a layer without an image counts";
  // Counts list items of every kind together and, apart from them, a name that appears once per
  // layer, so that positions and layers can be told apart.
  struct Items : IMemberVisitor {
    void BeginListItem(std::int32_t i) override { ++items; }
    void MemberInt(const WString& n, std::int32_t*, bool) override { names += n == u"TriggerType"; }
    int items = 0, names = 0;
  } items;
  t->DescribeMembers(items);
  EXPECT_EQ(items.items, 2 + 1) << "two world positions and one layer";
  EXPECT_EQ(items.names, 1);
}

TEST(LensFlare, ImagesWithoutAFileStayLockedWhileLoaded) {
  Creators();
  RegisterShape2dClasses();
  // Declared outside the block so that it outlives the scene, the stream and the loaded flare, and
  // the image can still be asked for its lock count afterwards.
  CPointer<CImage> image;
  {
    CPointer<CNode> root(new CNode);
    CPointer<CLensFlare> f(new CLensFlare);
    CPointer<CImage> picture(new CImage);
    ASSERT_EQ(ImageRecordCreate(&picture->GetRecord(), 2, 2, 0), QV_OK);
    picture->SetEnableEmbed(false);
    f->Layers.resize(1);
    f->Layers[0].Image = picture.Get();
    root->AttachChild(f.Get());
    CStream s;
    ASSERT_EQ(scene_test::ReadStream(s, scene_test::SaveRoot(root.Get())), QV_OK);
    auto* back = ObjectCast<CLensFlare>(ObjectCast<CNode>(s.GetRootNode(0))->GetChild(0));
    ASSERT_NE(back, nullptr);
    image = ObjectCast<CImage>(back->Layers[0].Image.Get());
    ASSERT_TRUE(image);
    // The lock was taken during loading: nothing in this test locks the image itself.
    EXPECT_EQ(image->GetRecord().LockCount, 1);
    ASSERT_EQ(back->LockedImages().size(), 1u);
    // A flare that did not lock an image leaves its locks alone.
    {
      // This flare gets the image by plain assignment and so takes no lock. When it is destroyed
      // at the end of the block it must not give back a lock that belongs to the loaded flare.
      CPointer<CLensFlare> other(new CLensFlare);
      other->Layers.resize(1);
      other->Layers[0].Image = image.Get();
    }
    EXPECT_EQ(image->GetRecord().LockCount, 1);
  }
  // The stream and the loaded flare are gone here. A count above 0 would be a lock left behind,
  // and one below 0 a lock given back twice.
  EXPECT_EQ(image->GetRecord().LockCount, 0) << "the loaded flare gave its lock back";
}

TEST(LensFlare, DynamicCastToImage) {
  CPointer<CNode> node(new CNode);
  // Each call gets a temporary pointer that takes a reference and gives it back, so the count must
  // end where it began, also when the cast fails.
  const std::int32_t before = node->GetRefCount();
  EXPECT_EQ(DynamicCastToImage(CPointer<CBase>(node.Get())), nullptr);
  EXPECT_EQ(node->GetRefCount(), before);
  CPointer<CImage> image(new CImage);
  EXPECT_EQ(DynamicCastToImage(CPointer<CBase>(image.Get())), image.Get());
  // An empty pointer is a valid argument and gives null, just as an object of another class does.
  EXPECT_EQ(DynamicCastToImage(CPointer<CBase>()), nullptr);
}

}  // namespace
}  // namespace QV
