// Trees: the stored record with its opaque SPT data (current and older
// forms), the compute step and its box, cloning and copying the runtime
// tree and the slots, and the vegetation lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "EffectsFixtures.h"
#include "qv/effects/Tree.h"
#include "qv/object/MemberVisitor.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using namespace effects_test;

const std::vector<unsigned char> kSpt = {0x53, 0x50, 0x54, 0x00, 0xFF, 0x01, 0x80, 0x7F, 0x00};

CPointer<CTree> LoadedTree(const std::vector<unsigned char>& spt) {
  CPointer<CTree> t(new CTree);
  EXPECT_TRUE(t->GetKitTree()->LoadTree(spt.data(), static_cast<unsigned int>(spt.size())));
  return t;
}

B OwnFields(const std::vector<unsigned char>& spt, std::uint32_t seed, float size, float variance) {
  B b;
  b.U32(static_cast<std::uint32_t>(spt.size()));
  for (unsigned char c : spt) b.U8(c);
  b.U32(seed).F32(size).F32(variance);
  return b;
}

std::vector<CVector3<float>> Corners(float c, float h) {
  return {{-c, -c, 0}, {c, -c, 0}, {c, c, 0}, {-c, c, 0}, {-c, -c, h}, {c, -c, h}, {c, c, h}, {-c, c, h}};
}

TEST(Tree, StoredRecordKeepsTheSptBytes) {
  CPointer<CTree> t = LoadedTree(kSpt);
  t->Seed = 7;
  t->Size = 12.0f;
  t->SizeVariance = 0.0f;
  CPointer<CNode> slot(new CNode);
  t->ObjectSlots[3] = slot.Get();
  const B telra = RecordOf(*t, 4 + 12 + 80);  // nothing pending yet: no data
  ASSERT_EQ(t->PrepareSave(), QV_OK);
  EXPECT_EQ(t->SaveSize, kSpt.size());
  EXPECT_EQ(t->GetDiskSize(), telra.v.size() + 32 + kSpt.size() + 96) << "measuring keeps the data pending";
  B expected = telra;
  expected.Append(OwnFields(kSpt, 7, 12.0f, 0.0f));
  for (int i = 0; i < 10; ++i) expected.U64(i == 3 ? slot->GetNorqID() : 0);
  EXPECT_EQ(RecordOf(*t).v, expected.v);
  EXPECT_EQ(t->SaveSize, 0u) << "a save releases the data";

  // Loaded back: the same bytes, computed with the stored seed and size.
  CStream s;
  auto* back = LoadRecord<CTree>(s, CTree::Rtti(), 201, expected);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Seed, 7u);
  EXPECT_EQ(back->Box, Corners(3.0f, 12.0f));
  ASSERT_EQ(back->PrepareSave(), QV_OK);
  unsigned int length = 0;
  unsigned char* bytes = back->GetKitTree()->SaveTree(length, 0);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + length), kSpt);
  CSpeedTreeRT::DeleteBuffer(bytes);
  EXPECT_EQ(CSpeedTreeRT::GetNumWindMatrices(), 10);
  EXPECT_TRUE(CSpeedTreeRT::GetLoadOption());
  EXPECT_EQ(back->GetKitTree()->GetMethods()[5], 0);
}

TEST(Tree, RecordsWithoutDataAndOlderForms) {
  Creators();
  // No data: the default runtime tree, computed with the stored seed and a
  // negative size that leaves the runtime's own.
  CPointer<CTree> fresh(new CTree);
  B rec = RecordOf(*fresh, 4 + 12 + 80).Append(OwnFields({}, 3, -1.0f, 5.0f));
  for (int i = 0; i < 10; ++i) rec.U64(0);
  CStream s;
  auto* plain = LoadRecord<CTree>(s, CTree::Rtti(), 201, rec);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Box, Corners(2.5f, 10.0f));
  EXPECT_EQ(plain->GetKitTree()->GetTreeSizeVariance(), 0.0f);
  // A size the runtime cannot compute fails the load.
  B flat = RecordOf(*fresh, 4 + 12 + 80).Append(OwnFields(kSpt, 1, 0.0f, 0.0f));
  for (int i = 0; i < 10; ++i) flat.U64(0);
  CStream f;
  Result answer = QV_OK;
  EXPECT_EQ(LoadRecord<CTree>(f, CTree::Rtti(), 201, flat, &answer), nullptr);
  EXPECT_EQ(answer, QV_E_IO);
  // A data length beyond the record fails before anything is allocated.
  B damaged = RecordOf(*fresh, 4 + 12 + 80);
  damaged.U32(0x7FFFFFF0u).U32(1);
  CStream d;
  EXPECT_EQ(LoadRecord<CTree>(d, CTree::Rtti(), 201, damaged), nullptr);
  // Older streams: the version chunk, and 4-byte slot ids below 2.01.
  for (std::uint32_t minor : {0u, 1u}) {
    B old = stream_bytes::OlderBaseAndTelra(1, u"Tree");
    old.U32(2).U32(minor).Append(OwnFields(kSpt, 9, 8.0f, 0.0f));
    for (int i = 0; i < 10; ++i) minor >= 1 ? old.U64(0) : old.U32(0);
    CStream t;
    ASSERT_EQ(scene_test::ReadStream(t, stream_bytes::OlderStream("CTree", old)), QV_OK) << minor;
    auto* tree = ObjectCast<CTree>(t.GetRootNode(0));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->Seed, 9u);
    EXPECT_EQ(tree->Box, Corners(2.0f, 8.0f));
  }
}

TEST(Tree, SavedWithItsSlots) {
  Creators();
  CPointer<CTree> t = LoadedTree(kSpt);
  CPointer<CNode> held(new CNode);
  held->SetName(u"Leaves");
  t->ObjectSlots[9] = held.Get();
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, scene_test::SaveRoot(t.Get())), QV_OK);
  auto* back = ObjectCast<CTree>(s.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->ObjectSlots[9]);
  EXPECT_EQ(back->ObjectSlots[9]->NameRef(), u"Leaves");
  unsigned int length = 0;
  unsigned char* bytes = back->GetKitTree()->SaveTree(length, 0);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + length), kSpt);
  CSpeedTreeRT::DeleteBuffer(bytes);
  // A fresh tree saves without data and loads as the runtime's default.
  CPointer<CTree> fresh(new CTree);
  CStream f;
  ASSERT_EQ(scene_test::ReadStream(f, scene_test::SaveRoot(fresh.Get())), QV_OK);
  auto* plain = ObjectCast<CTree>(f.GetRootNode(0));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Box, Corners(2.5f, 10.0f));
}

TEST(Tree, CloneAndCopy) {
  CPointer<CTree> a = LoadedTree(kSpt);
  a->Size = 16.0f;
  a->SizeVariance = 0.0f;
  ASSERT_EQ(a->ComputeTree(), QV_OK);
  CPointer<CNode> held(new CNode);
  a->ObjectSlots[0] = held.Get();
  CPointer<CBase> out;
  ASSERT_EQ(a->Clone(out), QV_OK);
  auto* c = ObjectCast<CTree>(out.Get());
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->GetKitTree(), nullptr);
  EXPECT_NE(c->GetKitTree(), a->GetKitTree()) << "a runtime tree of its own";
  EXPECT_EQ(c->Box, Corners(4.0f, 16.0f));
  EXPECT_EQ(c->ObjectSlots[0].Get(), held.Get()) << "shared";
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(a->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CTree>(deep.Get());
  ASSERT_TRUE(d->ObjectSlots[0]);
  EXPECT_NE(d->ObjectSlots[0].Get(), held.Get()) << "cloned";

  // Copying: the target's runtime tree is a duplicate computed with the
  // copied settings; replaced slots are displaced.
  CPointer<CTree> t(new CTree);
  CPointer<CNode> old(new CNode);
  t->ObjectSlots[0] = old.Get();
  ASSERT_EQ(t->PrepareSave(), QV_OK);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(a->CopyTo(t.Get(), displaced), QV_OK);
  EXPECT_EQ(t->GetKitTree()->GetHeight(), 16.0f);
  EXPECT_EQ(t->Box, a->Box);
  EXPECT_EQ(t->ObjectSlots[0].Get(), held.Get());
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  EXPECT_EQ(t->SaveSize, 0u);
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(a->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(a->CopyTo(nullptr, displaced), QV_E_BAD_DATA);

  // A runtime tree without intact data cannot be duplicated: the clone is
  // made without one and the copy leaves the target as it was.
  ASSERT_FALSE(a->GetKitTree()->LoadTree(nullptr, 0));
  ASSERT_EQ(a->Clone(out), QV_E_OUT_OF_MEMORY);
  ASSERT_NE(ObjectCast<CTree>(out.Get()), nullptr);
  EXPECT_EQ(ObjectCast<CTree>(out.Get())->GetKitTree(), nullptr);
  EXPECT_EQ(a->PrepareSave(), QV_E_OUT_OF_MEMORY);
  CSpeedTreeRT* kept = t->GetKitTree();
  EXPECT_EQ(a->CopyTo(t.Get(), displaced), QV_E_OUT_OF_MEMORY);
  EXPECT_EQ(t->GetKitTree(), kept);
  // A tree without a runtime tree copies that over and saves no data.
  auto* bare = ObjectCast<CTree>(out.Get());
  ASSERT_EQ(bare->CopyTo(t.Get(), displaced), QV_OK);
  EXPECT_EQ(t->GetKitTree(), nullptr);
  EXPECT_EQ(t->ComputeTree(), QV_E_IO);
  EXPECT_EQ(t->PrepareSave(), QV_OK);
}

TEST(Tree, WalksAndDescription) {
  CPointer<CTree> t(new CTree);
  ASSERT_EQ(t->ComputeTree(), QV_OK);
  CPointer<CNode> held(new CNode);
  held->SetName(u"Held");
  t->ObjectSlots[5] = held.Get();
  const WString name = u"Held";
  ObjectFilter byName;
  byName.Name = &name;
  EXPECT_EQ(t->FindObject(byName), held.Get());
  EXPECT_TRUE(t->MarkByIdSet({held->GetNorqID()}));
  EXPECT_TRUE(t->IsMarked());
  EXPECT_TRUE(t->HasCustomData());
  struct Refs : IReferenceVisitor {
    void Visit(CBase* o, bool owned) override { seen.push_back(o); }
    std::vector<CBase*> seen;
  } refs;
  t->EnumReferences(refs);
  ASSERT_GE(refs.seen.size(), 10u);
  EXPECT_EQ(refs.seen[5], held.Get());
  EXPECT_EQ(refs.seen[0], nullptr) << "empty slots are reported too";
  struct Names : IMemberVisitor {
    void BeginList(const WString& t, std::int32_t n) override { lists.push_back(t + u":" + static_cast<char16_t>(u'0' + n)); }
    void MemberVector3(const WString& n, float*, bool) override { corners += n == u"Box"; }
    std::vector<WString> lists;
    int corners = 0;
  } names;
  t->DescribeMembers(names);
  EXPECT_EQ(names.lists, std::vector<WString>{u"Box:8"});
  EXPECT_EQ(names.corners, 8);
}

TEST(Tree, ComputeWaitsForTheVegetationLock) {
  CPointer<CTree> t(new CTree);
  std::atomic<bool> done{false};
  std::unique_lock<std::mutex> held(CTree::VegetationLock());
  std::thread worker([&] {
    EXPECT_EQ(t->ComputeTree(), QV_OK);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  held.unlock();
  worker.join();
  EXPECT_TRUE(done.load());
}

}  // namespace
}  // namespace QV
