// Texture maps in the object-graph stream: the UVW channel and the source
// reference survive a save and load, and a second save gives the same bytes.
#include <gtest/gtest.h>

#include "MaterialTestSupport.h"
#include "qv/materials/Materials.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using namespace scene_test;
using stream_bytes::B;

namespace {

using material_test::LoadRoot;
using material_test::MaterialCreators;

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

// Older texture maps counted channels from 1: a stored 0 reads back as
// 0xFFFFFFFF, which names no UVW map of any mesh.
TEST(TextureMapPersistence, LegacyChannelCountsFromOne) {
  MaterialCreators();
  for (std::uint32_t stored : {1u, 0u}) {
    B rec = stream_bytes::OlderBaseAndTelra(3, u"Old");
    rec.U32(2).U32(0).U32(2).U32(0);  // CMaterialBase, CTexture
    rec.U32(1).U32(50).U32(stored).U32(0);
    CStream s;
    CTextureMap* map = LoadRoot<CTextureMap>(s, stream_bytes::OlderStream("CTextureMap", rec));
    ASSERT_NE(map, nullptr) << stored;
    EXPECT_EQ(map->uUvwChannel, stored - 1);
    EXPECT_EQ(map->HasUvwChannelIn(1), stored == 1);
    CPointer<CTriMeshData> data(new CTriMeshData);
    data->AddUvwMap(new CUvwMap);
    EXPECT_EQ(data->GetUvwMap(map->uUvwChannel) != nullptr, stored == 1);
  }
}

// A multi material with entries A, null, B saves count 3 and ids (A, 0, B)
// and loads back with a null middle entry.
TEST(MultiMaterialPersistence, EntriesAndNullEntriesSurvive) {
  MaterialCreators();
  ResetUniqueIDs(6000);
  CPointer<CMultiMaterial> multi(new CMultiMaterial);
  CPointer<CStandardMaterial> a(new CStandardMaterial), b(new CStandardMaterial);
  multi->SetName(u"Multi");
  a->SetName(u"A");
  b->SetName(u"B");
  multi->AddSubMaterial(a.Get());
  multi->AddSubMaterial(b.Get());
  multi->AddSubMaterial(nullptr);
  ASSERT_EQ(multi->GetSubMaterialCount(), 2u) << "a null material is not added";
  multi->AddSubMaterial(b.Get());
  ASSERT_EQ(multi->SetSubMaterial(1, nullptr), QV_OK);
  EXPECT_EQ(multi->SetSubMaterial(3, a.Get()), QV_E_RANGE);
  const Bytes first = SaveRoot(multi.Get());
  ASSERT_FALSE(first.empty());
  CStream s;
  ResetUniqueIDs(6000);
  auto* back = LoadRoot<CMultiMaterial>(s, first);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetSubMaterialCount(), 3u);
  ASSERT_NE(back->GetSubMaterial(0), nullptr);
  EXPECT_EQ(back->GetSubMaterial(0)->NameRef(), u"A");
  EXPECT_EQ(back->GetSubMaterial(1), nullptr);
  ASSERT_NE(back->GetSubMaterial(2), nullptr);
  EXPECT_EQ(back->GetSubMaterial(2)->NameRef(), u"B");
  EXPECT_TRUE(back->HasCustomData());
  EXPECT_EQ(SaveRoot(back), first);

  CPointer<CMultiMaterial> empty(new CMultiMaterial), other(new CMultiMaterial);
  EXPECT_TRUE(empty->IsValid());
  EXPECT_TRUE(empty->IsSameMaterial(other.Get()));
  other->AddSubMaterial(a.Get());
  EXPECT_FALSE(empty->IsSameMaterial(other.Get()));
}

TEST(MultiMaterialPersistence, OlderAndDamagedListsAnswerAsStored) {
  MaterialCreators();
  const auto older = [](std::uint32_t minor, std::uint32_t count, std::uint32_t idsWritten) {
    B rec = stream_bytes::OlderBaseAndTelra(3, u"Old");
    rec.U32(2).U32(0).U32(2).U32(0);  // CMaterialBase, CMaterial
    rec.U32(minor == 99 ? 1 : 2).U32(minor);
    if (minor == 99) rec.U8(0);
    rec.U32(count);
    for (std::uint32_t i = 0; i < idsWritten; ++i) minor > 0 && minor != 99 ? rec.U64(0) : rec.U32(0);
    return stream_bytes::OlderStream("CMultiMaterial", rec);
  };
  for (std::uint32_t minor : {99u, 0u, 1u}) {
    CStream s;
    Result answer = QV_OK;
    auto* m = LoadRoot<CMultiMaterial>(s, older(minor, 2, 2), &answer);
    ASSERT_EQ(answer, QV_OK) << minor;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetSubMaterialCount(), 2u);
  }
  // A count past the bytes of the record.
  CStream s;
  Result answer = QV_OK;
  EXPECT_EQ(LoadRoot<CMultiMaterial>(s, older(1, 0x10000000, 1), &answer), nullptr);
  EXPECT_EQ(answer, QV_E_BAD_DATA);
  // Too new in a current stream.
  B data = stream_bytes::CurrentTelra();
  data.U32(0);
  CStream n;
  EXPECT_EQ(LoadRoot<CMultiMaterial>(n, stream_bytes::CurrentStream({{rtti::CMultiMaterial.ClassId, 202}},
                                                                     rtti::CMultiMaterial.ClassId, data, u"M"),
                                     &answer),
            nullptr);
  EXPECT_EQ(answer, QV_E_TOO_NEW);
}

// The normal/bump texture: switches, scales, both maps and "InverY" (27
// bytes after the texture part); class version 2.01 holds no "InverY".
TEST(NormalBumpPersistence, CurrentAndOlderLayouts) {
  MaterialCreators();
  ResetUniqueIDs(8000);
  CPointer<CNormalBumpTex> bump(new CNormalBumpTex);
  CPointer<CTextureMap> normal(new CTextureMap), height(new CTextureMap);
  bump->SetName(u"NB");
  normal->SetName(u"N");
  height->SetName(u"H");
  bump->SetMap(0, normal.Get());
  bump->SetMap(1, height.Get());
  bump->NormalEnable = false;
  bump->InverY = true;
  bump->NormalScale = 0.5f;
  bump->BumpScale = 2.0f;
  CPointer<CTextureMap> plain(new CTextureMap);
  plain->SetName(u"NB");
  EXPECT_EQ(bump->GetDiskSize(), plain->GetDiskSize() - 12 + 27);
  const Bytes first = SaveRoot(bump.Get());
  CStream s;
  ResetUniqueIDs(8000);
  auto* back = LoadRoot<CNormalBumpTex>(s, first);
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->NormalEnable);
  EXPECT_TRUE(back->BumpEnable);
  EXPECT_TRUE(back->InverY);
  EXPECT_EQ(back->NormalScale, 0.5f);
  EXPECT_EQ(back->BumpScale, 2.0f);
  ASSERT_NE(back->GetNormalTexture(), nullptr);
  EXPECT_EQ(back->GetNormalTexture()->NameRef(), u"N");
  ASSERT_NE(back->GetBumpTexture(), nullptr);
  EXPECT_EQ(back->GetBumpTexture()->NameRef(), u"H");
  EXPECT_TRUE(back->IsSameMaterial(bump.Get()));
  EXPECT_EQ(SaveRoot(back), first);
  back->BumpScale = 3.0f;
  EXPECT_FALSE(back->IsSameMaterial(bump.Get()));

  // Class version 2.01: the record ends after the two ids.
  B data = stream_bytes::CurrentTelra();
  data.U8(1).U8(0).F32(1.5f).F32(2.5f).U64(0).U64(0);
  CStream c;
  auto* older = LoadRoot<CNormalBumpTex>(c, stream_bytes::CurrentStream({{rtti::CNormalBumpTex.ClassId, 201}},
                                                                         rtti::CNormalBumpTex.ClassId, data, u"O"));
  ASSERT_NE(older, nullptr);
  EXPECT_FALSE(older->InverY);
  EXPECT_FALSE(older->BumpEnable);
  EXPECT_EQ(older->BumpScale, 2.5f);
  // Legacy 2.00: 4-byte ids.
  B rec = stream_bytes::OlderBaseAndTelra(3, u"L");
  rec.U32(2).U32(0).U32(2).U32(0).U32(2).U32(0);
  rec.U8(0).U8(1).F32(0.25f).F32(0.75f).U32(0).U32(0);
  CStream l;
  auto* legacy = LoadRoot<CNormalBumpTex>(l, stream_bytes::OlderStream("CNormalBumpTex", rec));
  ASSERT_NE(legacy, nullptr);
  EXPECT_FALSE(legacy->NormalEnable);
  EXPECT_EQ(legacy->BumpScale, 0.75f);
}

// Clone shares the source; CloneWithMap clones held objects once per map
// and keeps null entries; CopyTo checks the kind and shares the source.
TEST(TextureCopies, CloneCopyAndCloneWithMap) {
  CPointer<CTextureMap> map(new CTextureMap), source(new CTextureMap), old(new CTextureMap);
  map->SetSource(source.Get());
  map->uUvwChannel = 2;
  CPointer<CTextureMap> target(new CTextureMap);
  target->SetSource(old.Get());
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(map->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetSource(), source.Get());
  EXPECT_EQ(target->uUvwChannel, 2u);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  CPointer<CNormalBumpTex> bump(new CNormalBumpTex);
  EXPECT_EQ(map->CopyTo(bump.Get(), displaced), QV_E_BAD_DATA);

  bump->SetMap(0, map.Get());
  CPointer<CStandardMaterial> a(new CStandardMaterial);
  a->SetTexture(TC_BUMP, bump.Get());
  a->SetTexture(TC_DIFFUSE, map.Get());
  CPointer<CMultiMaterial> multi(new CMultiMaterial);
  multi->AddSubMaterial(a.Get());
  multi->AddSubMaterial(a.Get());
  multi->SetSubMaterial(1, nullptr);
  multi->AddSubMaterial(a.Get());
  CloneMap cloneMap;
  CPointer<CBase> clone;
  ASSERT_EQ(multi->CloneWithMap(clone, cloneMap, nullptr), QV_OK);
  auto* m = ObjectCast<CMultiMaterial>(clone.Get());
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->GetSubMaterialCount(), 3u);
  EXPECT_EQ(m->GetSubMaterial(1), nullptr);
  auto* ca = ObjectCast<CStandardMaterial>(m->GetSubMaterial(0));
  ASSERT_NE(ca, nullptr);
  EXPECT_NE(ca, a.Get());
  EXPECT_EQ(m->GetSubMaterial(2), ca) << "one clone per object within a map";
  auto* cb = ObjectCast<CNormalBumpTex>(ca->GetTexture(TC_BUMP));
  ASSERT_NE(cb, nullptr);
  EXPECT_NE(cb, bump.Get());
  EXPECT_EQ(cb->GetNormalTexture(), ca->GetTexture(TC_DIFFUSE));
  EXPECT_NE(ca->GetTexture(TC_DIFFUSE), map.Get());
  auto* cm = ObjectCast<CTextureMap>(ca->GetTexture(TC_DIFFUSE));
  ASSERT_NE(cm, nullptr);
  EXPECT_EQ(cm->uUvwChannel, 2u);
  ASSERT_NE(cm->GetSource(), nullptr);
  EXPECT_NE(cm->GetSource(), source.Get());
}

// A file whose held ids lead back to the holder would make the graph
// cyclic; such links are dropped as they are resolved.
TEST(MaterialLinks, LinksBackToTheHolderAreDropped) {
  MaterialCreators();
  {
    B data = stream_bytes::CurrentTelra();
    data.U8(1).U8(1).F32(1).F32(1).U64(77).U64(0).U8(0);  // the normal map is the texture itself
    CStream s;
    Result answer = QV_OK;
    auto* bump = LoadRoot<CNormalBumpTex>(
        s, stream_bytes::CurrentStream({{rtti::CNormalBumpTex.ClassId, 202}}, rtti::CNormalBumpTex.ClassId, data, u"Self"), &answer);
    ASSERT_EQ(answer, QV_OK);
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(bump->GetNormalTexture(), nullptr);
    std::vector<CBase*> all;
    bump->CollectObjects(all, ObjectFilter{});
    EXPECT_EQ(all.size(), 1u);
  }
  {
    B data = stream_bytes::CurrentTelra();
    data.U32(2).U64(77).U64(0);  // a multi material holding itself
    CStream s;
    Result answer = QV_OK;
    auto* multi = LoadRoot<CMultiMaterial>(
        s, stream_bytes::CurrentStream({{rtti::CMultiMaterial.ClassId, 201}}, rtti::CMultiMaterial.ClassId, data, u"Self"), &answer);
    ASSERT_EQ(answer, QV_OK);
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->GetSubMaterialCount(), 2u);
    EXPECT_EQ(multi->GetSubMaterial(0), nullptr);
  }
  {
    B data = stream_bytes::CurrentTelra();
    data.U32(0).U64(77);  // a texture map that is its own source
    CStream s;
    Result answer = QV_OK;
    auto* map =
        LoadRoot<CTextureMap>(s, stream_bytes::CurrentStream({{rtti::CTextureMap.ClassId, 201}}, rtti::CTextureMap.ClassId, data, u"Self"), &answer);
    ASSERT_EQ(answer, QV_OK);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetSource(), nullptr);
  }
}


// A material holds no scene object: a file whose material links to the node
// above the mesh that uses it would make the scene own itself. The link is
// dropped on load, whichever of the links the file names first; the leak
// check of the suite sees anything left alive.
TEST(MaterialLinks, SceneObjectsAreNotHeld) {
  MaterialCreators();
  CPointer<CNode> node = MakeNode(u"Body");
  CPointer<CTriMesh> mesh = MakeMesh(MakeCube(false).Get());
  node->AttachChild(mesh.Get());
  CPointer<CStandardMaterial> material(new CStandardMaterial);
  mesh->SetMaterial(material.Get());
  material->SetSubstanceLink(node.Get());
  const Bytes bytes = SaveRoot(node.Get());
  material->SetSubstanceLink(nullptr);  // undo the loop made here
  ASSERT_FALSE(bytes.empty());
  CStream s;
  ASSERT_EQ(ReadStream(s, bytes), QV_OK);
  ASSERT_EQ(s.GetRootNodeCount(), 1u);
  auto* back = ObjectCast<CNode>(s.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetChildCount(), 1u);
  auto* backMesh = ObjectCast<CTriMesh>(back->GetChild(0));
  ASSERT_NE(backMesh, nullptr);
  auto* backMaterial = ObjectCast<CStandardMaterial>(backMesh->GetMaterial());
  ASSERT_NE(backMaterial, nullptr);
  EXPECT_EQ(backMaterial->GetSubstanceLink(), nullptr);
}

}  // namespace
