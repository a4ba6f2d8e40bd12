// The clip-link record: its pair invariants (no null object, no duplicate
// pair, both lists of one length), the modified marks of its edits, its
// stored layout and reach-type conversion, links that a load cannot
// resolve, copies and the member description.
#include <gtest/gtest.h>

#include "SavedRecord.h"
#include "qv/character/ClipLinkData.h"
#include "qv/character/EditorStateRecords.h"
#include "qvtest/ByteBuilder.h"

namespace QV {
namespace {

using qvtest::ClassPart;
using Bytes = std::vector<std::uint8_t>;
using BB = qvtest::ByteBuilder;

// Reads through the public getters in index order, so comparing the result checks the order of the
// links as well as their content.
std::vector<std::int32_t> Types(const CClipLinkData& r) {
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < r.GetLinkCount(); ++i) out.push_back(r.GetLinkType(i));
  return out;
}
// Entries can be null: a link whose object has died keeps its place in the list.
std::vector<CBase*> Objects(const CClipLinkData& r) {
  std::vector<CBase*> out;
  for (std::size_t i = 0; i < r.GetLinkCount(); ++i) out.push_back(r.GetLinkedObject(i));
  return out;
}

TEST(ClipLinkData, AddLinkKeepsPairsUniqueAndLeavesTheModifiedFlag) {
  CPointer<CMotionAlignData> a(new CMotionAlignData), b(new CMotionAlignData);
  CClipLinkData r;
  EXPECT_EQ(r.AddLink(nullptr, LCT_LINK), QV_NOTHING);
  EXPECT_EQ(r.AddLink(a.Get(), LCT_LINK), QV_OK);
  // Object and type together identify a link. A repeat changes nothing and says so with
  // QV_NOTHING, while the same object under another type is a new link.
  EXPECT_EQ(r.AddLink(a.Get(), LCT_LINK), QV_NOTHING) << "the same pair again";
  EXPECT_EQ(r.AddLink(a.Get(), LCT_CUSTOM_MORPH), QV_OK) << "the same object with another type";
  EXPECT_EQ(r.AddLink(b.Get(), LCT_LINK), QV_OK);
  EXPECT_EQ(Objects(r), (std::vector<CBase*>{a.Get(), a.Get(), b.Get()}));
  EXPECT_EQ(Types(r), (std::vector<std::int32_t>{LCT_LINK, LCT_CUSTOM_MORPH, LCT_LINK}));
  // Three links were added and the flag is still clear. The removal tests below depend on this,
  // since they fill a record first and then watch the flag.
  EXPECT_FALSE(r.IsModified());
  EXPECT_TRUE(r.HasCustomData());
  EXPECT_FALSE(CClipLinkData().HasCustomData());
}

TEST(ClipLinkData, RemovalsKeepTheOrderAndMarkOnlyWhenSomethingWent) {
  CPointer<CMotionAlignData> a(new CMotionAlignData), b(new CMotionAlignData), c(new CMotionAlignData);
  // b is linked twice under different types and LCT_ANIMATION is used for two objects, so a
  // removal that matched on object alone or stopped at the first hit would be noticed.
  auto make = [&](CClipLinkData& r) {
    r.AddLink(a.Get(), LCT_ANIMATION);
    r.AddLink(b.Get(), LCT_EXPRESSION);
    r.AddLink(c.Get(), LCT_ANIMATION);
    r.AddLink(b.Get(), LCT_LINK);
  };
  {
    CClipLinkData empty;
    // The removals answer differently when there is nothing to remove: QV_NOTHING for a pair,
    // QV_OK for a type and QV_E_RANGE for an index. None of them marks the record.
    EXPECT_EQ(empty.RemoveLink(a.Get(), LCT_ANIMATION), QV_NOTHING);
    EXPECT_EQ(empty.RemoveLinksOfType(LCT_ANIMATION), QV_OK);
    EXPECT_EQ(empty.RemoveLinkAt(0), QV_E_RANGE);
    EXPECT_FALSE(empty.IsModified());
  }
  {
    CClipLinkData r;
    make(r);
    EXPECT_EQ(r.RemoveLink(b.Get(), LCT_ANIMATION), QV_NOTHING) << "object and type must both match";
    EXPECT_EQ(r.RemoveLinksOfType(LCT_GI), QV_OK);
    EXPECT_FALSE(r.IsModified());
    EXPECT_EQ(r.RemoveLink(b.Get(), LCT_EXPRESSION), QV_OK);
    EXPECT_TRUE(r.IsModified());
    EXPECT_EQ(Objects(r), (std::vector<CBase*>{a.Get(), c.Get(), b.Get()}));
    EXPECT_EQ(Types(r), (std::vector<std::int32_t>{LCT_ANIMATION, LCT_ANIMATION, LCT_LINK}));
  }
  {
    CClipLinkData r;
    make(r);
    // Four links have the indices 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(r.RemoveLinkAt(4), QV_E_RANGE);
    EXPECT_FALSE(r.IsModified());
    EXPECT_EQ(r.RemoveLinkAt(1), QV_OK);
    EXPECT_TRUE(r.IsModified());
    EXPECT_EQ(Objects(r), (std::vector<CBase*>{a.Get(), c.Get(), b.Get()}));
  }
  {
    CClipLinkData r;
    make(r);
    EXPECT_EQ(r.RemoveLinksOfType(LCT_ANIMATION), QV_OK);
    EXPECT_TRUE(r.IsModified());
    EXPECT_EQ(Objects(r), (std::vector<CBase*>{b.Get(), b.Get()}));
    EXPECT_EQ(Types(r), (std::vector<std::int32_t>{LCT_EXPRESSION, LCT_LINK}));
  }
}

TEST(ClipLinkData, ALinkToAnObjectThatDiesReadsNull) {
  CClipLinkData r;
  CPointer<CMotionAlignData> kept(new CMotionAlignData);
  {
    // The inner scope drops the last pointer to this object while the link still exists, which
    // shows that a link does not keep its object alive.
    CPointer<CMotionAlignData> gone(new CMotionAlignData);
    r.AddLink(gone.Get(), LCT_LINK);
    r.AddLink(kept.Get(), LCT_LINK);
  }
  EXPECT_EQ(Objects(r), (std::vector<CBase*>{nullptr, kept.Get()}));
  // The dead link is still saved: the count stays 2 and its id is written as 0. Such an id 0 is
  // dropped when a record is loaded.
  EXPECT_EQ(ClassPart(r), BB().U32(2).U64(0).U64(kept->GetNorqID()).U32(2).I32(1).I32(1).v);
}

TEST(ClipLinkData, TwoLinksWriteTheirIdsThenTheirTypes) {
  CPointer<CMotionAlignData> a(new CMotionAlignData), b(new CMotionAlignData);
  CClipLinkData r;
  const std::uint32_t empty = r.GetDiskSize();
  EXPECT_EQ(ClassPart(r), BB().U32(0).U32(0).v);
  r.AddLink(a.Get(), LCT_CUSTOM_MORPH);
  r.AddLink(b.Get(), LCT_REACH_HEAD);
  EXPECT_EQ(ClassPart(r), BB().U32(2).U64(a->GetNorqID()).U64(b->GetNorqID()).U32(2).I32(27).I32(213).v);
  // Each link adds an 8-byte id and a 4-byte type, so two links add 24 bytes to the two counts of
  // the empty record.
  EXPECT_EQ(r.GetDiskSize(), empty + 24) << "4 + 16 + 4 + 8 bytes, the empty record's 8 included";
}

// Loads the class part stored at a class version; the stream knows the
// objects of `known` by their ids.
Result LoadPart(CClipLinkData& r, std::int32_t version, const Bytes& part, const std::vector<CBase*>& known = {}) {
  CClipLinkData empty;
  qvtest::ByteStream base;
  // The qualified call writes only the base class part. It is put in front of the hand-made bytes
  // so that Load finds the data it reads before the class part.
  EXPECT_EQ(empty.CCustomData::Save(base, nullptr), QV_OK);
  Bytes all(base.Data.begin() + 12, base.Data.end());
  all.insert(all.end(), part.begin(), part.end());
  qvtest::ByteStream in(all);
  in.SetClassVersion(&CClipLinkData::Rtti(), version);
  // Only the objects registered here can be found by id. Leaving one out is how a test makes a
  // link that cannot be resolved.
  for (CBase* o : known) in.Objects[o->GetNorqID()] = o;
  CLoadContext link;
  QV_TRY(r.Load(in, link, nullptr));
  // Bytes left over would mean that the reader and the layout under test disagree, even if Load
  // reported success.
  EXPECT_EQ(in.BytesLeft(), 0u);
  // Loading takes three steps in this order: Load reads the ids, ResolveReferences looks the
  // objects up, and PostLoad finishes the record. Callers see the result only after all three.
  QV_TRY(r.ResolveReferences(in, link));
  return r.PostLoad(in);
}

TEST(ClipLinkData, RecordsBeforeVersionOneTwoRaiseTheReachTypes) {
  CPointer<CMotionAlignData> o(new CMotionAlignData);
  // A stored 14 becomes 200 in a version 101 record, whereas in a version 102 record 15 and 22
  // stay as they are. The values 13, 14, 22 and 23 probe both ends of the converted range.
  struct Case {
    std::int32_t version, stored, loaded;
  } cases[] = {
      {101, 15, LCT_REACH_LHAND}, {101, 14, 200}, {101, 22, LCT_REACH_RTOE}, {101, 23, LCT_CAMERA_LENS},
      {101, 13, LCT_MATERIAL_UV}, {102, 15, 15},  {102, 22, 22},
  };
  for (const Case& c : cases) {
    CClipLinkData r;
    ASSERT_EQ(LoadPart(r, c.version, BB().U32(1).U64(o->GetNorqID()).U32(1).I32(c.stored).v, {o.Get()}), QV_OK);
    ASSERT_EQ(r.GetLinkCount(), 1u);
    EXPECT_EQ(r.GetLinkType(0), c.loaded) << "version " << c.version << " type " << c.stored;
  }
}

TEST(ClipLinkData, UnresolvedLinksAreDroppedAndBadPartsRefused) {
  CPointer<CMotionAlignData> a(new CMotionAlignData), b(new CMotionAlignData);
  CClipLinkData r;
  // The second id is unknown and the third is 0, so both links must go. The types 1 to 4 differ on
  // purpose: the result 1 and 4 shows that each type left together with its object.
  const Bytes part = BB().U32(4).U64(a->GetNorqID()).U64(987654321).U64(0).U64(b->GetNorqID())
                         .U32(4).I32(1).I32(2).I32(3).I32(4).v;
  ASSERT_EQ(LoadPart(r, 102, part, {a.Get(), b.Get()}), QV_OK);
  EXPECT_EQ(Objects(r), (std::vector<CBase*>{a.Get(), b.Get()}));
  EXPECT_EQ(Types(r), (std::vector<std::int32_t>{1, 4}));

  CClipLinkData mismatched;
  // One id but two types, which would leave a type without an object.
  EXPECT_EQ(LoadPart(mismatched, 102, BB().U32(1).U64(a->GetNorqID()).U32(2).I32(1).I32(2).v), QV_E_BAD_DATA);
  CClipLinkData huge;
  // That count would need 2 GiB of ids while only 8 bytes follow.
  EXPECT_EQ(LoadPart(huge, 102, BB().U32(0x10000000).U64(1).v), QV_E_BAD_DATA) << "count beyond the bytes left";
  CClipLinkData cut;
  EXPECT_NE(LoadPart(cut, 102, BB().U32(1).U64(a->GetNorqID()).U32(1).v), QV_OK);
}

TEST(ClipLinkData, CopiesCarryBothListsAndRemapFollowsTheCloneMap) {
  CPointer<CMotionAlignData> a(new CMotionAlignData), b(new CMotionAlignData), a2(new CMotionAlignData);
  CClipLinkData r;
  r.AddLink(a.Get(), LCT_CUSTOM_MORPH);
  r.AddLink(b.Get(), LCT_LINK);
  CPointer<CBase> clone;
  ASSERT_EQ(r.Clone(clone), QV_OK);
  auto* c = ObjectCast<CClipLinkData>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Objects(*c), Objects(r));
  EXPECT_EQ(Types(*c), Types(r));
  // Only a is in the clone map, so its link moves to a2. b has no entry and keeps pointing at the
  // original object.
  ASSERT_EQ(c->RemapReferences(CloneMap{{a.Get(), a2.Get()}}), QV_OK);
  EXPECT_EQ(Objects(*c), (std::vector<CBase*>{a2.Get(), b.Get()}));
  EXPECT_EQ(Objects(r), (std::vector<CBase*>{a.Get(), b.Get()})) << "the source keeps its own";

  CClipLinkData target;
  std::vector<CPointer<CBase>> replaced;
  // The copy is taken from the remapped clone, so the target must show a2 and not a.
  ASSERT_EQ(c->CopyTo(&target, replaced), QV_OK);
  EXPECT_EQ(Objects(target), Objects(*c));
  EXPECT_EQ(Types(target), Types(*c));
  EXPECT_EQ(r.CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
}

TEST(ClipLinkData, EachLinkIsDescribedByObjectNameIdAndTypeName) {
  struct Seen : IMemberVisitor {
    std::vector<WString> Groups, Labels, Values;
    void BeginGroup(const WString& t) override { Groups.push_back(t); }
    void MemberEnum(const WString& n, std::int32_t* v, const WString* names, std::int32_t count, bool) override {
      Labels.push_back(n);
      // The value serves as an index into the names. The "?" would mark a value outside them, so
      // the empty string expected for 200 means that it lies within the range but has no name.
      Values.push_back(*v >= 0 && *v < count ? names[*v] : u"?");
    }
  };
  CPointer<CMotionAlignData> hand(new CMotionAlignData);
  hand->SetName(u"Hand");
  CClipLinkData r;
  r.AddLink(hand.Get(), LCT_CUSTOM_MORPH);
  r.AddLink(hand.Get(), 200);
  Seen seen;
  r.DescribeMembers(seen);
  ASSERT_FALSE(seen.Groups.empty());
  EXPECT_EQ(seen.Groups[0], u"CClipLinkData Member");
  const std::string id = std::to_string(hand->GetNorqID());
  // The label is the object's name, a space and its id in decimal. Both links have the same object
  // and hence the same label, and only the type tells them apart.
  const WString label = u"Hand " + WString(id.begin(), id.end());
  EXPECT_EQ(seen.Labels, (std::vector<WString>{label, label}));
  EXPECT_EQ(seen.Values, (std::vector<WString>{u"LCT_CUSTOM_MORPH", u""})) << "200 has no name";
  EXPECT_EQ(LinkClipTypeNames().size(), 36u);
  EXPECT_EQ(LinkClipTypeNames().at(LCT_REACH_LHAND), u"LCT_REACH_LHAND");
  // Type 14 has no name of its own; it occurs above only as a stored value that old records
  // convert to 200.
  EXPECT_EQ(LinkClipTypeNames().count(14), 0u);
}

}  // namespace
}  // namespace QV
