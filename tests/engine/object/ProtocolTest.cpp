// Member descriptions, cloning a tree with references into and out of it,
// and damaged input over whole streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "qv/object/AccData.h"
#include "qv/object/AutoRigNodeRecordData.h"
#include "qv/object/Catalogue.h"
#include "qv/object/HandleData.h"
#include "qv/object/ObjectList.h"
#include "qv/object/RawData.h"
#include "qv/object/SmallRecords.h"

using namespace QV;
using namespace qvtest;

namespace {

// Records the visitor calls as short text lines.
class Recorder : public IMemberVisitor {
 public:
  // One line is added for each call overridden below, in call order, so comparing the whole list
  // checks the nesting and sequence of the description as well as its names.
  std::vector<std::string> Calls;
  // Each UTF-16 unit is cut down to one char, which keeps the text right only for plain ASCII
  // names such as those used here.
  static std::string N(const WString& w) { return std::string(w.begin(), w.end()); }
  void EnterGroup() override { Calls.push_back("enter"); }
  void LeaveGroup() override { Calls.push_back("leave"); }
  void BeginGroup(const WString& t) override { Calls.push_back("group " + N(t)); }
  void MemberBool(const WString& n, bool*, bool ro) override { Calls.push_back("bool " + N(n) + (ro ? " ro" : "")); }
  void MemberString(const WString& n, WString*, bool ro) override {
    Calls.push_back("string " + N(n) + (ro ? " ro" : ""));
  }
  // The second flag name is read without a look at the count, so a caller must pass at least two
  // names. The base state gives "flags BaseState 3 ModifiedForUndoRedo".
  void MemberFlags(const WString& n, std::uint32_t*, const WString* names, std::int32_t count, bool) override {
    Calls.push_back("flags " + N(n) + " " + std::to_string(count) + " " + N(names[1]));
  }
  void MemberUInt64(const WString& n, std::uint64_t*, bool) override { Calls.push_back("u64 " + N(n)); }
  void MemberQuaternion(const WString& n, float*, bool) override { Calls.push_back("quat " + N(n)); }
  void MemberVector3(const WString& n, float*, bool) override { Calls.push_back("vec3 " + N(n)); }
  // An address differs from run to run, so text starting with 0x is recorded as a fixed mark;
  // other text, such as a byte size, is kept as shown.
  void MemberText(const WString& t, const WString& text) override {
    Calls.push_back("text " + N(t) + (text.rfind(u"0x", 0) == 0 ? " 0x..." : " " + N(text)));
  }
};

}  // namespace

TEST(MemberDescription, GroupsFromMostDerivedDownToBaseAndDebug) {
  CPointer<CAccData> acc(new CAccData);
  acc->OffsetMap[u"bone"] = CAccOffset{};
  Recorder r;
  acc->DescribeMembers(r);
  // The three leaves in a row close the bone entry, the OffsetMap group and the class's own group,
  // and the base part opens only after them.
  const std::vector<std::string> expected = {
      "group CAccData Member", "enter", "bool ActiveIdleMotion", "string DefBoneName", "group OffsetMap", "enter",
      "group bone", "enter", "quat Rotation", "vec3 Translate", "leave", "leave", "leave",
      "group CBase Member", "enter", "bool Marked ro", "string Name", "flags BaseState 3 ModifiedForUndoRedo",
      "u64 NorqID", "bool BlockModify ro", "leave", "group Debug", "enter", "text Address 0x...", "leave"};
  EXPECT_EQ(r.Calls, expected);

  CPointer<CRawData> raw(new CRawData);
  const std::uint8_t b[] = {1, 2};
  raw->SetBytes(2, b);
  Recorder rr;
  raw->DescribeMembers(rr);
  // The length is asserted first because the indexed reads below would run past the end of a
  // shorter list.
  ASSERT_GE(rr.Calls.size(), 4u);
  EXPECT_EQ(rr.Calls[0], "group CRawData Member");
  EXPECT_EQ(rr.Calls[2], "text ByteSize 2");
}

TEST(CloneTree, ReferencesIntoTheTreeAreRemappedAndOutsideOnesHandled) {
  CPointer<CObjectList> tree(new CObjectList), outside(new CObjectList);
  CPointer<CRawData> inner(new CRawData), stranger(new CRawData);
  CPointer<CHandleData> handles(new CHandleData);
  CPointer<CAutoRigNodeRecordData> record(new CAutoRigNodeRecordData);
  // The order of adding fixes the slots 0, 1 and 2 by which the clones are fetched below.
  tree->AddObject(inner.Get());
  tree->AddObject(handles.Get());
  tree->AddObject(record.Get());
  handles->Handles = {inner.Get()};
  record->Node = inner.Get();
  record->PropRootNode = stranger.Get();  // outside the cloned tree: kept
  // One key lies inside the tree and one outside, so the remap must swap the first and drop the
  // second, leaving one entry.
  record->BoneMaskMap = {{inner.Get(), true}, {stranger.Get(), false}};

  CloneMap map;
  CPointer<CBase> clone;
  // Cloning records original and clone pairs in the map, and the later remap needs those pairs to
  // turn old pointers into new ones.
  ASSERT_EQ(tree->CloneWithMap(clone, map, nullptr), QV_OK);
  auto* list = ObjectCast<CObjectList>(clone.Get());
  ASSERT_EQ(list->GetObjects().size(), 3u);
  CBase* innerClone = list->GetObjects()[0].Get();
  auto* handlesClone = ObjectCast<CHandleData>(list->GetObjects()[1].Get());
  auto* recordClone = ObjectCast<CAutoRigNodeRecordData>(list->GetObjects()[2].Get());
  ASSERT_TRUE(innerClone && handlesClone && recordClone);
  // Remap every object of the new tree, as a world object does after cloning.
  std::vector<CBase*> all;
  list->CollectObjects(all, ObjectFilter{});
  for (CBase* o : all) ASSERT_EQ(o->RemapReferences(map), QV_OK);
  EXPECT_EQ(handlesClone->Handles[0], innerClone);
  EXPECT_EQ(recordClone->Node.Get(), innerClone);  // cloned through the same map
  EXPECT_EQ(recordClone->PropRootNode, stranger.Get());
  ASSERT_EQ(recordClone->BoneMaskMap.size(), 1u);
  EXPECT_EQ(recordClone->BoneMaskMap.begin()->first, innerClone);

  // A handle list pointing out of the tree cannot be remapped.
  handles->Handles = {stranger.Get()};
  // A fresh map is needed: with the first one the tree would count as already cloned, and no
  // second copy would be made.
  CloneMap second;
  CPointer<CBase> again;
  ASSERT_EQ(tree->CloneWithMap(again, second, nullptr), QV_OK);
  auto* h2 = ObjectCast<CHandleData>(ObjectCast<CObjectList>(again.Get())->GetObjects()[1].Get());
  EXPECT_EQ(h2->RemapReferences(second), QV_E_BAD_DATA);
}

TEST(DamagedInput, EveryTruncationAndByteFlipIsAnsweredWithoutHarm) {
  // Ids are part of the saved bytes, so restarting them gives the same stream on each run.
  ResetUniqueIDs(1);
  CPointer<CObjectList> root(new CObjectList);
  CPointer<CAccData> acc(new CAccData);
  acc->OffsetMap[u"b"] = CAccOffset{};
  CPointer<CGorvitaInfoData> video(new CGorvitaInfoData);
  video->AddVideoName(1, u"v", true);
  CPointer<CHandleData> handles(new CHandleData);
  handles->Handles = {acc.Get()};
  for (CBase* o : std::initializer_list<CBase*>{acc.Get(), video.Get(), handles.Get()}) root->AddObject(o);
  const Bytes good = WriteRoots({root.Get()});
  const std::size_t bodyStart = good.size() - 32 - 300;  // the records lie in the last few hundred bytes
  // With 1000 bytes, bodyStart is 668: cuts go 0, 97 and so on up to 582, then 679, and from there
  // advance byte by byte. The full length is left out because it is no truncation.
  for (std::size_t cut = 0; cut < good.size(); cut += (cut < bodyStart ? 97 : 1)) {
    CStream s;
    EXPECT_TRUE(Failed(ReadStream(s, Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut))))) << cut;
  }
  for (std::size_t at = bodyStart; at < good.size() - 32; ++at) {
    // The two masks change the lowest bit alone or invert the whole byte: 0x02 becomes 0x03 or
    // 0xFD. The last 32 bytes stay untouched.
    for (std::uint8_t flip : {0x01, 0xFF}) {
      Bytes bad = good;
      bad[at] ^= flip;
      CStream s;
      ReadStream(s, bad);  // any answer; the sanitizers watch for harm
    }
  }
}
