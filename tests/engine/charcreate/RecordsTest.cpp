// Records kept for the character-creation application: the combined-morph
// records (entry layouts, references through a load and a clone's map,
// newer entries refused, a morph's position among a control's targets), the
// deform-data map (pairs in id order, unresolved keys) and the morphing
// file packer (contents through block storage, copies, damaged counts), and
// the pick-manager record (references and pick bits) and the avatar shaping
// profile (its older generation texts and versions).
#include <gtest/gtest.h>

#include <algorithm>

#include "../character/ByteStream.h"
#include "../character/SavedRecord.h"
#include "../scene/SceneFixtures.h"
#include "qv/charcreate/AvatarShapingProfile.h"
#include "qv/charcreate/CharCreateClasses.h"
#include "qv/charcreate/CombinedMorph.h"
#include "qv/charcreate/DeformDataMap.h"
#include "qv/charcreate/PickManagerRecordData.h"
#include "qv/object/Helpers.h"
#include "qv/persistence/MemberLink.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;

using qvtest::Saved;

// Appends its new morphs to the caller's vector, so calls on one vector number on: after counts of
// 3 and 1, morphs[3] is the second control's only target.
CPointer<CMorpherControl> MorpherWith(std::vector<CPointer<CMorphData>>& morphs, int count) {
  CPointer<CMorpherControl> m(new CMorpherControl);
  for (int i = 0; i < count; ++i) {
    morphs.emplace_back(new CMorphData);
    EXPECT_EQ(m->AddMorphTarget(morphs.back().Get()), QV_OK);
  }
  return m;
}

TEST(CombinedMorph, EntriesLayoutsAndTargetPositions) {
  std::vector<CPointer<CMorphData>> morphs;
  CPointer<CMorpherControl> a = MorpherWith(morphs, 3);
  EXPECT_EQ(IndexOfMorphTarget(*a, morphs[2].Get()), 2u);
  EXPECT_EQ(IndexOfMorphTarget(*a, nullptr), 0xFFFFFFFFu);
  ASSERT_EQ(a->AddMorphTarget(morphs[1].Get()), QV_OK);  // listed twice: the first position
  EXPECT_EQ(IndexOfMorphTarget(*a, morphs[1].Get()), 1u);

  CCombineMorphCustomData combined;
  // An empty custom-data record is the yardstick for the sizes below. It includes the leading 12
  // bytes, which the tests cut off before they hand a record to Load.
  const std::size_t head = Saved(CCustomData()).size();
  combined.Morphs.resize(2);
  combined.Morphs[0].MorpherControl = a.Get();
  combined.Morphs[0].Morph = morphs[0].Get();
  const Bytes bytes = Saved(combined);
  // A 4-byte count, then 24 bytes for each entry: two version numbers of 4 bytes and two 8-byte
  // ids. The second entry therefore starts at head + 4 + 24 = head + 28, which is the byte checked
  // last.
  ASSERT_EQ(bytes.size(), head + 4 + 48);
  EXPECT_EQ(bytes[head + 4], 1);   // entry version 1.0
  EXPECT_EQ(bytes[head + 8], 0);
  EXPECT_EQ(bytes[head + 28], 1);

  CEditCombinedMorphRecordData sliders;
  sliders.RecordValue = 77;
  EXPECT_EQ(Saved(sliders).size(), head + 8);
  sliders.Sliders.resize(3);
  EXPECT_EQ(Saved(sliders).size(), head + 8 + 60);

  // A second entry of version 1.1 stops the load; the first stays.
  B b;
  b.bytes(Bytes(bytes.begin() + 12, bytes.begin() + static_cast<std::ptrdiff_t>(head)));
  b.u32(2).u32(1).u32(0).u64(0).u64(0).u32(1).u32(1).u64(0).u64(0);
  ByteStream in(b.d);
  CLoadContext link;
  CCombineMorphCustomData refused;
  EXPECT_EQ(refused.Load(in, link, nullptr), QV_E_TOO_NEW);
  // Both slots exist when the second entry is refused, so the size of the list does not tell how
  // many entries were read.
  EXPECT_EQ(refused.Morphs.size(), 2u);
}

TEST(CombinedMorph, ReferencesFollowALoadAndACloneMap) {
  scene_test::Creators();
  RegisterCharCreateClasses();
  ResetUniqueIDs(4000);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  std::vector<CPointer<CMorphData>> morphs;
  CPointer<CMorpherControl> a = MorpherWith(morphs, 3);
  // Outside means outside the clone map used further down; this control hangs on the same root and
  // is saved with it. Its single morph is morphs[3].
  CPointer<CMorpherControl> outside = MorpherWith(morphs, 1);
  ASSERT_EQ(root->AddControl(a.Get()), QV_OK);
  ASSERT_EQ(root->AddControl(outside.Get()), QV_OK);
  auto* combined = new CCombineMorphCustomData;
  morphs[0]->AddCustomData(combined);
  combined->Morphs.resize(2);
  combined->Morphs[0].MorpherControl = a.Get();
  combined->Morphs[0].Morph = morphs[2].Get();
  combined->Morphs[1].MorpherControl = outside.Get();
  combined->Morphs[1].Morph = morphs[3].Get();
  auto* sliders = new CEditCombinedMorphRecordData;
  root->AddCustomData(sliders);
  sliders->Sliders.resize(1);
  sliders->Sliders[0].MorpherControl = a.Get();
  sliders->Sliders[0].MorphIndex = 2;
  sliders->RecordValue = 5;

  const Bytes first = scene_test::SaveRoot(root.Get());
  CStream loaded;
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* c = ObjectCast<CCombineMorphCustomData>(FindObjectOfClass(loaded.GetRootNode(0), rtti::CCombineMorphCustomData));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Morphs.size(), 2u);
  ASSERT_NE(c->Morphs[0].MorpherControl.Get(), nullptr);
  // Position 2 shows that the two loaded references belong together: the morph is a target of the
  // very control the entry names, as morphs[2] was of a.
  EXPECT_EQ(IndexOfMorphTarget(*c->Morphs[0].MorpherControl, c->Morphs[0].Morph.Get()), 2u);
  auto* s = ObjectCast<CEditCombinedMorphRecordData>(
      FindObjectOfClass(loaded.GetRootNode(0), rtti::CEditCombinedMorphRecordData));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->RecordValue, 5u);
  ASSERT_EQ(s->Sliders.size(), 1u);
  EXPECT_EQ(s->Sliders[0].MorpherControl.Get(), c->Morphs[0].MorpherControl.Get());
  EXPECT_EQ(s->Sliders[0].MorphIndex, 2);
  EXPECT_EQ(scene_test::SaveRoot(loaded.GetRootNode(0)).size(), first.size());

  // A clone map moves an entry to the cloned control's target at the same
  // position; an entry whose control is not in the map keeps its own.
  std::vector<CPointer<CMorphData>> cloned;
  CPointer<CMorpherControl> copy = MorpherWith(cloned, 3);
  // The map pairs the original control with its copy and says nothing about the morphs. The
  // entry's morph is found by position instead: morphs[2] is target 2 of a, so it becomes target 2
  // of copy, which is cloned[2]. This needs both controls to list their targets in the same order.
  CloneMap map{{a.Get(), copy.Get()}};
  ASSERT_EQ(combined->RemapReferences(map), QV_OK);
  EXPECT_EQ(combined->Morphs[0].MorpherControl.Get(), copy.Get());
  EXPECT_EQ(combined->Morphs[0].Morph.Get(), cloned[2].Get());
  EXPECT_EQ(combined->Morphs[1].MorpherControl.Get(), outside.Get());
  // The slider record does not follow a clone map, even for a control that is in it, and says so
  // with QV_NOTHING.
  EXPECT_EQ(sliders->RemapReferences(map), QV_NOTHING);
  EXPECT_EQ(sliders->Sliders[0].MorpherControl.Get(), a.Get());

  // Entries forget a control that goes away.
  copy.Reset();
  // The vector holds references of its own, so the morphs go only when it is cleared too. The
  // entry keeps neither object alive; its pointers turn null instead of dangling.
  cloned.clear();
  EXPECT_EQ(combined->Morphs[0].MorpherControl.Get(), nullptr);
  EXPECT_EQ(combined->Morphs[0].Morph.Get(), nullptr);
}

TEST(DeformDataMap, PairsInIdOrderAndKeysThatDoNotResolve) {
  scene_test::Creators();
  RegisterCharCreateClasses();
  ResetUniqueIDs(100);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  // The ids rise from a to c because the declarators are initialised from left to right. The
  // larger key, c, is inserted first below, so insertion order and id order differ.
  CPointer<CNode> a = scene_test::MakeNode(u"A"), b = scene_test::MakeNode(u"B"), c = scene_test::MakeNode(u"C");
  root->AttachChild(a.Get());
  root->AttachChild(b.Get());
  root->AttachChild(c.Get());
  auto* map = new CDeformDataMapCustomData;
  root->AddCustomData(map);
  EXPECT_FALSE(map->HasCustomData());
  ASSERT_EQ(map->Insert(c.Get(), a.Get()), QV_OK);
  ASSERT_EQ(map->Insert(a.Get(), b.Get()), QV_OK);
  EXPECT_EQ(map->Insert(a.Get(), c.Get()), QV_NOTHING);  // the first value stays
  const auto pairs = map->GetPairs();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, a.Get());  // a was made before c: the smaller id
  EXPECT_EQ(Saved(*map).size(), Saved(CCustomData()).size() + 4 + 32);

  const Bytes first = scene_test::SaveRoot(root.Get());
  CStream loaded;
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* m = ObjectCast<CDeformDataMapCustomData>(FindObjectOfClass(loaded.GetRootNode(0), rtti::CDeformDataMapCustomData));
  ASSERT_NE(m, nullptr);
  const auto back = m->GetPairs();
  ASSERT_EQ(back.size(), 2u);
  ASSERT_NE(back[0].first, nullptr);
  EXPECT_EQ(back[0].first->GetName(), u"A");
  EXPECT_EQ(back[0].second->GetName(), u"B");

  // Keys that name nothing: the first is kept under an empty key, the
  // second dropped. A side whose object goes turns empty.
  B bytes;
  const Bytes head = Saved(CCustomData());
  // Two pairs whose keys, 991 and 992, name no object of this load, each with an empty value. Both
  // come out as the same empty key, which the map can hold once.
  bytes.bytes(Bytes(head.begin() + 12, head.end())).u32(2).u64(991).u64(0).u64(992).u64(0);
  ByteStream in(bytes.d);
  CLoadContext link;
  CDeformDataMapCustomData lost;
  ASSERT_EQ(lost.Load(in, link, nullptr), QV_OK);
  // Load only reads the ids; turning them into objects is a second step that follows it with the
  // same link. It is called by hand here, as no CStream drives the load.
  ASSERT_EQ(lost.ResolveReferences(in, link), QV_OK);
  EXPECT_EQ(lost.GetPairs().size(), 1u);
  ASSERT_EQ(root->DetachChild(c.Get()), QV_OK);
  c.Reset();
  // The dead key sorts before the live one, so the pair from c to a, which was second, now comes
  // first.
  EXPECT_EQ(map->GetPairs()[0].first, nullptr);
}

TEST(MorphingFilePacker, ContentsCopiesAndDamagedCounts) {
  CMorphingFilePacker packer;
  const std::size_t head = Saved(CCustomData()).size();
  EXPECT_EQ(Saved(packer).size(), head + 8);
  const std::uint8_t bytes[] = {1, 2, 3, 250, 0, 7};
  ASSERT_EQ(packer.AddFile(u"shape.bin", bytes, sizeof bytes), QV_OK);
  ASSERT_EQ(packer.AddFile(u"", nullptr, 0), QV_OK);
  // 0x100000000 is one more than 32 bits can hold. The size is refused before the data is read, so
  // the null pointer is not followed, and the packer still has two files afterwards.
  EXPECT_EQ(packer.AddFile(u"huge", nullptr, 0x100000000ull), QV_E_RANGE);
  const Bytes saved = Saved(packer);
  // For shape.bin: 8 bytes of lengths, 9 characters of 2 bytes and 6 bytes of content. The file
  // without name and content still takes its 8 bytes of lengths.
  EXPECT_EQ(saved.size(), head + 8 + (8 + 18 + 6) + 8);

  ByteStream in(Bytes(saved.begin() + 12, saved.end()));
  CLoadContext link;
  CMorphingFilePacker back;
  ASSERT_EQ(back.Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  ASSERT_EQ(back.GetFileCount(), 2u);
  EXPECT_EQ(back.GetFileNames()[0], u"shape.bin");
  EXPECT_EQ(back.GetFile(0), (std::vector<std::uint8_t>{1, 2, 3, 250, 0, 7}));
  EXPECT_TRUE(back.GetFile(1).empty());
  CMorphingFilePacker copy;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(back.CopyTo(&copy, displaced), QV_OK);
  EXPECT_EQ(copy.GetFile(0), back.GetFile(0));
  CPointer<CBase> clone;
  ASSERT_EQ(back.Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CMorphingFilePacker>(clone.Get())->GetFile(0), back.GetFile(0));

  // A file count beyond the record is refused before anything is made.
  B damaged;
  // The record ends right after a count of 2^36 files. A load that sized its list by that count
  // before comparing it with the bytes left would ask for a huge amount of memory.
  damaged.bytes(Bytes(saved.begin() + 12, saved.begin() + static_cast<std::ptrdiff_t>(head))).u64(0x1000000000ull);
  ByteStream bad(damaged.d);
  CMorphingFilePacker refused;
  EXPECT_EQ(refused.Load(bad, link, nullptr), QV_E_BAD_DATA);
}

TEST(PickManagerRecord, ReferencesAndPickBitsRoundTrip) {
  scene_test::Creators();
  RegisterCharCreateClasses();
  ResetUniqueIDs(200);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  std::vector<CPointer<CNode>> nodes;
  auto* record = new CPickManagerRecordData;
  root->AddCustomData(record);
  for (int i = 0; i < 10; ++i) {
    nodes.push_back(scene_test::MakeNode(WString(u"N") + char16_t(u'0' + i)));
    root->AttachChild(nodes.back().Get());
    // Slot 4 is empty while node N4 is still attached. An empty reference has to keep its slot
    // through save and load, or Objects[9] would no longer be N9.
    record->Objects.emplace_back(i == 4 ? nullptr : nodes.back().Get());
  }
  record->MeshInfos.resize(3);
  record->MeshInfos[0].Type = CPickManagerRecordData::PickByVertex;
  record->MeshInfos[0].PickBits.Resize(40);
  // Bit 33 lies in the second 32-bit word, as bit 1 of it, so a save that wrote only the first
  // word would lose it. The bits are sized before one is set.
  record->MeshInfos[0].PickBits.Set(33);
  record->MeshInfos[2].Type = CPickManagerRecordData::PickByTriangle;
  const std::size_t head = Saved(CCustomData()).size();
  // The record object, ten ids, and three records: one with two words.
  EXPECT_EQ(Saved(*record).size(), head + 8 + 4 + 80 + 4 + (24 + 8) + 24 + 24);

  const Bytes first = scene_test::SaveRoot(root.Get());
  CStream loaded;
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* back = ObjectCast<CPickManagerRecordData>(FindObjectOfClass(loaded.GetRootNode(0), rtti::CPickManagerRecordData));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->RecordObject.Get(), nullptr);
  ASSERT_EQ(back->Objects.size(), 10u);
  EXPECT_EQ(back->Objects[4].Get(), nullptr);
  ASSERT_NE(back->Objects[9].Get(), nullptr);
  EXPECT_EQ(back->Objects[9]->GetName(), u"N9");
  ASSERT_EQ(back->MeshInfos.size(), 3u);
  EXPECT_EQ(back->MeshInfos[0].Type, CPickManagerRecordData::PickByVertex);
  EXPECT_TRUE(back->MeshInfos[0].PickBits.Test(33));
  EXPECT_EQ(back->MeshInfos[0].PickBits.CountSetBits(), 1u);
  EXPECT_EQ(back->MeshInfos[1].PickBits.GetWordCount(), 0u);

  // A pick record newer than 1.0 is refused.
  B newer;
  const Bytes h = Saved(CCustomData());
  // After the base part: an empty record object, no objects, one pick record. That record starts
  // with version 1.1 and its other 16 bytes are zero, so the version is what gets it refused.
  newer.bytes(Bytes(h.begin() + 12, h.end())).u64(0).u32(0).u32(1).u32(1).u32(1).i32(0).u32(0).u32(0).u32(0);
  ByteStream in(newer.d);
  CLoadContext link;
  CPickManagerRecordData refused;
  EXPECT_EQ(refused.Load(in, link, nullptr), QV_E_TOO_NEW);
}

// Keeps the group titles only; the other visitor calls fall to the defaults of IMemberVisitor.
struct TitleRecorder : IMemberVisitor {
  std::vector<WString> Titles;
  void BeginGroup(const WString& t) override { Titles.push_back(t); }
};

TEST(AvatarShapingProfile, LayoutOlderVersionsAndReport) {
  CAvatarShapingProfile p;
  const std::size_t head = Saved(CCustomData()).size();
  // An empty profile stores a 4-byte count for the mesh map and 9 bytes more: a single byte, the
  // 4-byte length of the generation text and the 4-byte version.
  EXPECT_EQ(Saved(p).size(), head + 4 + 9);
  EXPECT_EQ(p.Version, 0x10000u);
  CAvatarShapingProfile::MeshInfoMap map;
  ASSERT_EQ(SetMeshInfoEntry(map, u"Body", {{u"Skin", u"Default"}}, false), QV_OK);
  EXPECT_EQ(SetMeshInfoEntry(map, u"Body", {}, false), QV_NOTHING);  // kept
  ASSERT_EQ(SetMeshInfoEntry(map, u"Hat", {}, false), QV_OK);
  ASSERT_EQ(p.SetMeshInfo(map), QV_OK);
  p.Generation = u"G7";
  p.HasGeneration = true;
  p.SetVersion(0x20003);
  const Bytes saved = Saved(p);
  // Body takes two 4-byte numbers, its name length and entry count, and 8 bytes of text; its entry
  // takes two lengths, 8 bytes for Skin and 14 for Default. Hat takes 8 + 6 and has no entries.
  // The last 4 bytes are the two characters of G7.
  EXPECT_EQ(saved.size(), head + 4 + (8 + 8) + (8 + 8 + 14) + (8 + 6) + 9 + 4);
  ByteStream in(Bytes(saved.begin() + 12, saved.end()));
  CLoadContext link;
  CAvatarShapingProfile back;
  ASSERT_EQ(back.Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  EXPECT_EQ(back.GetMeshInfo(), map);
  EXPECT_EQ(back.Generation, u"G7");
  EXPECT_EQ(back.Version, 0x20003u);
  TitleRecorder titles;
  back.DescribeMembers(titles);
  EXPECT_NE(std::find(titles.Titles.begin(), titles.Titles.end(), u"Skin Default"), titles.Titles.end());
  EXPECT_EQ(titles.Titles.front(), u"CMeshMaterialSubstanceMapProfile Member");

  // Version 1.0 joins two generation texts, 1.1 has one; neither stores a
  // version number.
  for (std::int32_t v : {100, 101}) {
    B b;
    b.bytes(Bytes(saved.begin() + 12, saved.begin() + static_cast<std::ptrdiff_t>(head))).u32(0).u8(0).wstr(u"A");
    if (v == 100) b.wstr(u"B");
    ByteStream older(b.d);
    // The record does not contain its class version, so the stream has to be told; Load chooses
    // the layout by it.
    older.ClassVersions[&rtti::CAvatarShapingProfile] = v;
    CAvatarShapingProfile o;
    // A value other than the default shows that a load without a stored version sets 0x10000 and
    // does not leave the old number.
    o.Version = 5;
    ASSERT_EQ(o.Load(older, link, nullptr), QV_OK) << v;
    EXPECT_EQ(older.BytesLeft(), 0u) << v;
    EXPECT_EQ(o.Generation, v == 100 ? u"AB" : u"A");
    EXPECT_FALSE(o.HasGeneration);
    EXPECT_EQ(o.Version, 0x10000u);
  }
}

}  // namespace
}  // namespace QV
