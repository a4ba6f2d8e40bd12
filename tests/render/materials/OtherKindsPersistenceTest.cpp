// The blend and height-map materials and the blend, cube and refraction
// textures: records, older layouts, copies and the same-look comparison.
#include <gtest/gtest.h>

#include "MaterialTestSupport.h"
#include "qv/materials/Materials.h"
#include "qv/shape2d/Image.h"
#include "qv/shape2d/ImageRecordOps.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using scene_test::ReadStream;
using scene_test::SaveRoot;
using stream_bytes::B;
using stream_bytes::Bytes;

namespace {

using material_test::LoadRoot;
using material_test::MaterialCreators;
using material_test::RoundTrip;

// Each block builds one kind with the one-letter name K, compares its stored size with a common
// base, then sends it through a save and a load. The name must have the same length everywhere,
// because its characters count in the size.
TEST(OtherMaterialKinds, RecordsRoundTripWithTheirSizes) {
  MaterialCreators();
  CPointer<CTextureMap> plain(new CTextureMap);
  plain->SetName(u"K");
  // A plain texture map stores 12 bytes of its own, so taking them off leaves the size of the part
  // all these kinds share.
  const std::uint32_t base = plain->GetDiskSize() - 12;
  {
    // Ids restart before the objects are made, and RoundTrip gets the same start value. Change
    // both together.
    ResetUniqueIDs(3000);
    CPointer<CBlendTex> blend(new CBlendTex);
    CPointer<CTextureMap> a(new CTextureMap), b(new CTextureMap);
    blend->SetName(u"K");
    blend->SetTexture(0, a.Get());
    blend->SetTexture(1, b.Get());
    blend->Weight0 = 0.25f;
    EXPECT_EQ(blend->GetDiskSize(), base + 24);
    CStream s;
    auto* back = RoundTrip<CBlendTex>(s, blend.Get(), 3000);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Weight0, 0.25f);
    EXPECT_NE(back->GetTexture(0), nullptr);
    // Two separate textures are used so that a reader resolving both slots to the same id would
    // show.
    EXPECT_NE(back->GetTexture(1), back->GetTexture(0));
  }
  {
    CPointer<CCubeMap> cube(new CCubeMap);
    cube->SetName(u"K");
    // A cube map adds nothing to the shared part, so its size equals the base exactly.
    EXPECT_EQ(cube->GetDiskSize(), base);
    CStream s;
    EXPECT_NE(RoundTrip<CCubeMap>(s, cube.Get(), 3100), nullptr);
  }
  {
    CPointer<CRefractionMap> refraction(new CRefractionMap);
    refraction->SetName(u"K");
    refraction->RefractionIndex = 1.33f;
    // The 4 extra bytes are the one float, RefractionIndex.
    EXPECT_EQ(refraction->GetDiskSize(), base + 4);
    CStream s;
    auto* back = RoundTrip<CRefractionMap>(s, refraction.Get(), 3200);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->RefractionIndex, 1.33f);
  }
  {
    ResetUniqueIDs(3300);
    CPointer<CBlendMaterial> blend(new CBlendMaterial);
    CPointer<CStandardMaterial> one(new CStandardMaterial), two(new CStandardMaterial);
    blend->SetName(u"K");
    blend->SetMaterials(one.Get(), two.Get());
    blend->Blend = 0.75f;
    // 28 is the 4-byte Blend plus three 8-byte ids: the two materials and the linked object.
    EXPECT_EQ(blend->GetDiskSize(), base + 28);
    CStream s;
    auto* back = RoundTrip<CBlendMaterial>(s, blend.Get(), 3300);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Blend, 0.75f);
    // The linked object was never set, so its stored id must come back as null while the two
    // materials resolve.
    EXPECT_EQ(back->GetLinkedObject(), nullptr);
    EXPECT_NE(back->GetMaterial1(), nullptr);
    EXPECT_NE(back->GetMaterial2(), nullptr);
  }
  {
    ResetUniqueIDs(3400);
    CPointer<CHeightMapMaterial> height(new CHeightMapMaterial);
    CPointer<CTextureMap> decal(new CTextureMap), rough(new CTextureMap);
    height->SetName(u"K");
    height->SetMap(CHeightMapMaterial::HM_DECAL, decal.Get());
    height->SetMap(CHeightMapMaterial::HM_ROUGHNESS, rough.Get());
    // HM_AO gets a transform but no map, which shows that transforms are stored whether or not
    // their map is set.
    height->UvTransforms[CHeightMapMaterial::HM_AO].Rotate = 0.5f;
    height->RoughnessUvScaleZ = 3.0f;
    // The hand-made 1.01 record in the next test has 44 + 1 + 8 + 60 + 8 + 24 = 145 bytes of its
    // own; the current record has 108 more.
    EXPECT_EQ(height->GetDiskSize(), base + 253);
    CStream s;
    auto* back = RoundTrip<CHeightMapMaterial>(s, height.Get(), 3400);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->UvTransforms[CHeightMapMaterial::HM_AO].Rotate, 0.5f);
    EXPECT_EQ(back->RoughnessUvScaleZ, 3.0f);
    EXPECT_NE(back->GetMap(CHeightMapMaterial::HM_DECAL), nullptr);
    EXPECT_NE(back->GetMap(CHeightMapMaterial::HM_ROUGHNESS), nullptr);
    EXPECT_FALSE(back->IsValid()) << "invalid until validated, also after loading";
  }
}

// Class version 1.01 stops after the first three maps; the rest keep their
// defaults and exactly three ids are taken.
TEST(OtherMaterialKinds, HeightMapOfVersion101KeepsTheLaterDefaults) {
  MaterialCreators();
  B data = stream_bytes::CurrentTelra();
  // Order matters here: the first float is Diffuse.x, the byte is NormalMap and the 0.6 after it
  // is DetailMapWeight.
  data.Floats({0.5f, 0.5f, 0.5f, 1, 1, 1, 0.2f, 0.2f, 0.2f, 0.4f, 1.0f}).U8(1).Floats({0.6f, 0.7f});
  // Five floats for each of the three maps, holding identity values: zero offsets, scales of 1 and
  // no rotation.
  for (int i = 0; i < 3; ++i) data.Floats({0, 0, 1, 1, 0});
  // The second float is BumpUvScaleZ. The three zero ids mean no maps, and the record ends with
  // them, so reading a fourth id would run past the data.
  data.Floats({2.0f, 2.5f}).U64(0).U64(0).U64(0);
  CStream s;
  Result answer = QV_OK;
  auto* m = LoadRoot<CHeightMapMaterial>(
      s,
      stream_bytes::CurrentStream({{rtti::CHeightMapMaterial.ClassId, 101}}, rtti::CHeightMapMaterial.ClassId, data,
                                  u"H"),
      &answer);
  ASSERT_EQ(answer, QV_OK);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Diffuse.x, 0.5f);
  EXPECT_TRUE(m->NormalMap);
  EXPECT_EQ(m->DetailMapWeight, 0.6f);
  EXPECT_EQ(m->BumpUvScaleZ, 2.5f);
  // From here on the values come from the constructor, since the record holds nothing for them.
  EXPECT_EQ(m->AoMapWeight, 1.0f);
  EXPECT_EQ(m->UvTransforms[CHeightMapMaterial::HM_ROUGHNESS].Scale, (MaterialVec2{1, 1}));
  EXPECT_EQ(m->RoughnessUvScaleZ, 1.0f);
}

// Older blend materials: a byte before the blend value at 1.x, 4-byte ids up
// to 2.0, 8-byte ids from 2.1.
TEST(OtherMaterialKinds, LegacyBlendMaterialLayouts) {
  MaterialCreators();
  for (std::uint32_t v : {150u, 200u, 201u}) {
    B rec = stream_bytes::OlderBaseAndTelra(3, u"Old");
    // Each class level writes its version as two words, major then minor, so both parents are 2.0
    // here.
    rec.U32(2).U32(0).U32(2).U32(0);  // CMaterialBase, CMaterial
    // 150 becomes 1 and 50, 201 becomes 2 and 1.
    rec.U32(v / 100).U32(v % 100);
    // The 9 is filler the reader must pass over; without that step Blend would start one byte
    // early and not read as 0.5.
    if (v < 200) rec.U8(9);
    rec.F32(0.5f);
    // The own data is therefore 1 + 4 + 12 = 17 bytes for 1.50, 4 + 12 = 16 for 2.0 and 4 + 24 =
    // 28 for 2.1.
    for (int i = 0; i < 3; ++i) v > 200 ? rec.U64(0) : rec.U32(0);
    CStream s;
    Result answer = QV_OK;
    auto* m = LoadRoot<CBlendMaterial>(s, stream_bytes::OlderStream("CBlendMaterial", rec), &answer);
    ASSERT_EQ(answer, QV_OK) << v;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Blend, 0.5f) << v;
    // All ids are zero, and a blend material with both materials unset counts as valid.
    EXPECT_TRUE(m->IsValid());
  }
}

TEST(OtherMaterialKinds, SameLookComparisons) {
  CPointer<CRefractionMap> a(new CRefractionMap), b(new CRefractionMap);
  a->RefractionIndex = 1.5f;
  // The index is compared with a tolerance: a gap of about 0.000005 still matches, one of 0.0001
  // does not.
  b->RefractionIndex = 1.500005f;
  EXPECT_TRUE(a->IsSameMaterial(b.Get()));
  b->RefractionIndex = 1.5001f;
  EXPECT_FALSE(a->IsSameMaterial(b.Get()));
  CPointer<CCubeMap> c(new CCubeMap), d(new CCubeMap);
  EXPECT_TRUE(c->IsSameMaterial(d.Get()));
  EXPECT_FALSE(c->IsSameMaterial(a.Get()));
  CPointer<CBlendTex> blend(new CBlendTex);
  EXPECT_FALSE(blend->IsSameMaterial(blend.Get())) << "kinds without a comparison never match";

  // Texture maps: equal channels and no sources match; two distinct images
  // of equal pixels match; a source that is not an image never does.
  CPointer<CTextureMap> m1(new CTextureMap), m2(new CTextureMap);
  EXPECT_TRUE(m1->IsSameMaterial(m2.Get()));
  CPointer<CImage> i1(new CImage(1)), i2(new CImage(1)), i3(new CImage(1));
  ASSERT_EQ(ImageRecordCreate(&i1->GetRecord(), 2, 2, 1, ImageFillColor{10, 20, 30, 255}), QV_OK);
  ASSERT_EQ(ImageRecordCreate(&i2->GetRecord(), 2, 2, 1, ImageFillColor{10, 20, 30, 255}), QV_OK);
  // Only the blue value differs, by one, so the pixels themselves must be compared and not just
  // the image sizes.
  ASSERT_EQ(ImageRecordCreate(&i3->GetRecord(), 2, 2, 1, ImageFillColor{10, 20, 31, 255}), QV_OK);
  m1->SetSource(i1.Get());
  EXPECT_FALSE(m1->IsSameMaterial(m2.Get()));
  m2->SetSource(i2.Get());
  EXPECT_TRUE(m1->IsSameMaterial(m2.Get()));
  m2->SetSource(i3.Get());
  EXPECT_FALSE(m1->IsSameMaterial(m2.Get()));
  // With i1 on both sides the sources are identical, which leaves the channel as the only
  // difference.
  m2->uUvwChannel = 1;
  m2->SetSource(i1.Get());
  EXPECT_FALSE(m1->IsSameMaterial(m2.Get()));
  CPointer<CTextureMap> list(new CTextureMap);
  m1->SetSource(list.Get());
  m2->SetSource(list.Get());
  // The channel goes back to 0 so that only the kind of source can decide. Even one shared object
  // on both sides does not match if it is no image.
  m2->uUvwChannel = 0;
  EXPECT_FALSE(m1->IsSameMaterial(m2.Get()));
}

TEST(OtherMaterialKinds, CopiesCheckTheKindAndShareHeldObjects) {
  CPointer<CBlendMaterial> blend(new CBlendMaterial), target(new CBlendMaterial);
  CPointer<CStandardMaterial> one(new CStandardMaterial), old(new CStandardMaterial);
  blend->SetMaterials(one.Get(), nullptr);
  target->SetMaterials(old.Get(), nullptr);
  blend->Blend = 0.5f;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(blend->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetMaterial1(), one.Get());
  EXPECT_EQ(target->Blend, 0.5f);
  // Only the replaced material is handed over; the empty second slot adds no entry. The list holds
  // a reference, so the old material outlives its removal from the target.
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  CPointer<CHeightMapMaterial> height(new CHeightMapMaterial);
  EXPECT_EQ(blend->CopyTo(height.Get(), displaced), QV_E_BAD_DATA);
  // A blend material is valid while each material is unset or valid.
  EXPECT_FALSE(blend->IsValid());
  // The held material starts invalid, so this call has to reach it as well for the blend to become
  // valid.
  blend->Validate();
  EXPECT_TRUE(blend->IsValid());
  CPointer<CBase> clone;
  ASSERT_EQ(blend->Clone(clone), QV_OK);
  // Unlike CopyTo, which shares the materials, Clone carries the Blend value over but leaves the
  // material slots empty.
  EXPECT_EQ(ObjectCast<CBlendMaterial>(clone.Get())->GetMaterial1(), nullptr);
  EXPECT_EQ(ObjectCast<CBlendMaterial>(clone.Get())->Blend, 0.5f);
}

}  // namespace
