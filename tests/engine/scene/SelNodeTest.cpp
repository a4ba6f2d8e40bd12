// The selector node: filing children under ids (reference copies for a
// child shown under a second id), choosing the shown child while the world
// is updated and updating it at its own local time, the bound, clone and
// copy, and its record in current and older layouts.
#include <gtest/gtest.h>

#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/object/MemberVisitor.h"
#include "qv/scene/GroupTriMesh.h"
#include "qv/scene/SelNode.h"
#include "qv/uniqueid/UniqueId.h"

using namespace scene_test;
using stream_bytes::B;

namespace {

// Remembers the time it was last evaluated at.
class TimedControl : public ComposeControl {
 public:
  Result EvaluateRts(QVTime time) override {
    LastTime = time;
    return ComposeControl::EvaluateRts(time);
  }
  QVTime LastTime = -1;
};

struct Filed {
  CPointer<CSelNode> Sel{new CSelNode};
  std::vector<CPointer<CNode>> Kids;
  std::vector<TimedControl*> Controls;

  // With `timed`, each child gets a control that remembers its time.
  explicit Filed(std::initializer_list<std::uint32_t> ids, bool timed = false) {
    for (std::uint32_t id : ids) {
      Kids.push_back(MakeNode(u"Kid" + std::u16string(1, char16_t(u'0' + id % 10))));
      if (timed) {
        auto* control = new TimedControl;
        Kids.back()->AddControl(control);
        Controls.push_back(control);
      }
      EXPECT_EQ(Sel->ReplaceChildAt(id, Kids.back().Get()).Get(), Kids.back().Get());
    }
  }
  std::vector<bool> Active() const {
    std::vector<bool> a;
    for (const auto& k : Kids) a.push_back(k->IsActive());
    return a;
  }
};

TEST(SelNode, EvaluationChoosesTheShownChild) {
  const struct Case {
    const char* what;
    std::vector<std::uint32_t> ids;
    std::int32_t selNodeNo;
    bool showAll;
    std::vector<bool> active;
    std::int32_t selNodeNoAfter;
  } cases[] = {
      {"no children", {}, 2, false, {}, -1},
      {"the named id", {0, 1, 2}, 1, false, {false, true, false}, 1},
      {"past the ids: the smallest", {0, 1, 2}, 5, false, {true, false, false}, 0},
      {"the id after it", {0, 6}, 5, false, {false, true}, 5},
      {"none", {0, 1}, -1, false, {false, false}, -1},
      {"none, all shown", {0, 1}, -1, true, {true, true}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Filed f({});
    for (std::uint32_t id : c.ids) {
      f.Kids.push_back(MakeNode(u"Kid"));
      ASSERT_NE(f.Sel->ReplaceChildAt(id, f.Kids.back().Get()).Get(), nullptr);
    }
    f.Sel->SelNodeNo = c.selNodeNo;
    f.Sel->ShowAllChildren = c.showAll;
    ASSERT_EQ(f.Sel->EvaluateData(0), QV_OK);
    EXPECT_EQ(f.Active(), c.active);
    EXPECT_EQ(f.Sel->SelNodeNo, c.selNodeNoAfter);
  }
}

// The world update leaves the node's children to the node, which updates
// the shown one at the local time and takes its bound.
TEST(SelNode, ShownChildUpdatesAtItsLocalTime) {
  CPointer<CNode> root = MakeNode(u"Root", true);
  Filed f({0, 1}, true);
  root->AttachChild(f.Sel.Get());
  f.Kids[1]->Local.Translate = CVector3<float>(3, 0, 0);
  CPointer<CTriMesh> mesh = MakeMesh(MakeCube(false).Get());
  f.Kids[1]->AttachChild(mesh.Get());
  f.Sel->SelNodeNo = 1;
  f.Sel->SelTime = 1200;
  f.Sel->Layer = 4;
  f.Sel->RtLayer = 9;
  ASSERT_EQ(root->UpdateWorld(1800, 0, 0.0f, false, 0), QV_OK);
  EXPECT_EQ(f.Controls[1]->LastTime, 600);
  EXPECT_EQ(f.Controls[0]->LastTime, -1);
  EXPECT_EQ(f.Active(), (std::vector<bool>{false, true}));
  EXPECT_EQ(f.Sel->RtLayer, 4u);
  EXPECT_GT(f.Sel->WorldBound.Radius, 0.0f);
  EXPECT_NEAR(f.Sel->WorldBound.Center.x, f.Kids[1]->WorldBound.Center.x, 1e-6f);
}

// A child filed under a second id shows there as a copy; the reference map
// names the first id, also when the copy's id files it again.
TEST(SelNode, SecondIdFilesAReferenceCopy) {
  Filed f({3});
  CPointer<CGroupTriMesh> part(new CGroupTriMesh);
  part->SetGeometryData(MakeCube(false).Get());
  f.Kids[0]->AttachChild(part.Get());

  CPointer<CSpatial> answered = f.Sel->ReplaceChildAt(7, f.Kids[0].Get());
  EXPECT_EQ(answered.Get(), f.Kids[0].Get());
  CSpatial* copy = f.Sel->GetChild(7);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, f.Kids[0].Get());
  EXPECT_EQ(f.Sel->GetChildCount(), 2u);
  EXPECT_EQ(f.Sel->GetReferenceMap(), (std::map<std::uint32_t, std::uint32_t>{{7, 3}}));
  // The copy's group mesh shares the source's geometry data.
  auto* copiedPart = ObjectCast<CGroupTriMesh>(static_cast<CNode*>(copy)->ChildAt(0));
  ASSERT_NE(copiedPart, nullptr);
  EXPECT_NE(copiedPart, part.Get());
  EXPECT_EQ(copiedPart->GetData(0), part->GetData(0));

  f.Sel->ReplaceChildAt(9, copy);
  EXPECT_EQ(f.Sel->GetReferenceMap(), (std::map<std::uint32_t, std::uint32_t>{{7, 3}, {9, 3}}));
  std::uint32_t source = 0;
  ASSERT_EQ(f.Sel->FindSourceId(f.Sel->GetChild(9), source), QV_OK);
  EXPECT_EQ(source, 3u);
  EXPECT_EQ(f.Sel->FindChildId(nullptr, source), QV_E_INVALID_ARG);
  CPointer<CNode> stranger(new CNode);
  EXPECT_EQ(f.Sel->FindChildId(stranger.Get(), source), QV_E_FAIL);

  // Filing a new node over an id replaces the old child, which leaves.
  CPointer<CNode> fresh(new CNode);
  CPointer<CSpatial> old = f.Sel->ReplaceChildAt(3, fresh.Get());
  EXPECT_EQ(old.Get(), f.Kids[0].Get());
  EXPECT_EQ(f.Sel->GetChild(3), fresh.Get());
  EXPECT_EQ(f.Kids[0]->GetParent(), nullptr);
  EXPECT_EQ(f.Sel->IndexOfChild(f.Kids[0].Get()), 0xFFFFFFFFu);
  EXPECT_EQ(f.Sel->GetChildCount(), 3u);

  // Detaching forgets the entry and its reference; detaching all clears.
  ASSERT_EQ(f.Sel->DetachChild(f.Sel->GetChild(7)), QV_OK);
  EXPECT_EQ(f.Sel->GetChild(7), nullptr);
  EXPECT_EQ(f.Sel->GetReferenceMap(), (std::map<std::uint32_t, std::uint32_t>{{9, 3}}));
  ASSERT_EQ(f.Sel->DetachAllChildren(), QV_OK);
  EXPECT_TRUE(f.Sel->GetChildMap().empty());
  EXPECT_TRUE(f.Sel->GetReferenceMap().empty());
  EXPECT_EQ(f.Sel->GetChildCount(), 0u);
}

TEST(SelNode, AttachFilesUnderThePositionOrTheCount) {
  Filed f({});
  CPointer<CNode> a(new CNode), b(new CNode);
  ASSERT_EQ(f.Sel->AttachChild(a.Get()), QV_OK);
  ASSERT_EQ(f.Sel->AttachChild(b.Get()), QV_OK);
  EXPECT_EQ(f.Sel->GetChild(0), a.Get());
  EXPECT_EQ(f.Sel->GetChild(1), b.Get());
  // Attached again, a child is filed under its own position: no change.
  ASSERT_EQ(f.Sel->AttachChild(a.Get()), QV_OK);
  EXPECT_EQ(f.Sel->GetChildCount(), 2u);
  EXPECT_TRUE(f.Sel->GetReferenceMap().empty());
}

// Save, load and save again give the same bytes; the ids, the reference
// map, the reference object and the stored members come back; a node whose
// children were never filed gets them filed by position.
TEST(SelNode, RecordRoundTripAndFilingByPosition) {
  Creators();
  CPointer<CNode> root = MakeNode(u"Root");
  CPointer<CNode> target = MakeNode(u"Target");
  root->AttachChild(target.Get());
  Filed f({2, 5});
  f.Sel->SetName(u"Sel");
  f.Sel->ReplaceChildAt(8, f.Kids[0].Get());
  f.Sel->SetReferenceObject(target.Get());
  f.Sel->Layer = 3;
  f.Sel->Mask = 0x11;
  f.Sel->RelativeLayer = {1, 2};
  f.Sel->MaskMember = {7};
  f.Sel->MaskReference = 6;
  f.Sel->LayerMode = CSelNode::LPM_CHILD_RELATED;
  f.Sel->MaskMode = CSelNode::MASK_MODE_UNION;
  root->AttachChild(f.Sel.Get());
  CPointer<CSelNode> plain(new CSelNode);
  plain->SetName(u"Plain");
  for (int i = 0; i < 3; ++i) plain->CNode::AttachChild(MakeNode(u"P").Get());
  root->AttachChild(plain.Get());

  const Bytes first = SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream s;
  ResetUniqueIDs(50000);
  ASSERT_EQ(ReadStream(s, first), QV_OK);
  auto* loadedRoot = ObjectCast<CNode>(s.GetRootNode(0));
  ASSERT_NE(loadedRoot, nullptr);
  auto* sel = ObjectCast<CSelNode>(loadedRoot->GetChild(1));
  ASSERT_NE(sel, nullptr);
  // Ids are taken in loading order: a second load of the loaded file's
  // bytes saves them again (the loaded file is longer by the entries of the
  // node whose children were filed at load, 12 bytes each).
  const Bytes second = SaveRoot(loadedRoot);
  EXPECT_EQ(second.size(), first.size() + 3 * 12);
  CStream again;
  ResetUniqueIDs(50000);
  ASSERT_EQ(ReadStream(again, second), QV_OK);
  EXPECT_EQ(SaveRoot(again.GetRootNode(0)), second);
  ASSERT_EQ(sel->GetChildMap().size(), 3u);
  EXPECT_EQ(sel->GetChild(2), sel->ChildAt(0));
  EXPECT_EQ(sel->GetChild(5), sel->ChildAt(1));
  EXPECT_EQ(sel->GetChild(8), sel->ChildAt(2));
  EXPECT_EQ(sel->GetReferenceMap(), (std::map<std::uint32_t, std::uint32_t>{{8, 2}}));
  EXPECT_EQ(sel->GetReferenceObject(), loadedRoot->GetChild(0));
  EXPECT_EQ(sel->RelativeLayer, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(sel->MaskMember, (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(sel->Layer, 3u);
  EXPECT_EQ(sel->Mask, 0x11u);
  EXPECT_EQ(sel->MaskReference, 6u);
  EXPECT_EQ(sel->LayerMode, CSelNode::LPM_CHILD_RELATED);
  EXPECT_EQ(sel->MaskMode, CSelNode::MASK_MODE_UNION);
  EXPECT_TRUE(sel->HasCustomData());

  auto* filed = ObjectCast<CSelNode>(loadedRoot->GetChild(2));
  ASSERT_NE(filed, nullptr);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(filed->GetChild(i), filed->ChildAt(i)) << i;
}

// Clones carry the filed children under their ids; a copy hands the
// children over to the target.
TEST(SelNode, CloneAndCopyKeepTheFiling) {
  Filed f({1, 4});
  f.Sel->ReplaceChildAt(6, f.Kids[1].Get());
  f.Sel->Layer = 2;
  f.Sel->RtMasks = {5};
  CloneMap map;
  CPointer<CBase> clone;
  ASSERT_EQ(f.Sel->CloneWithMap(clone, map, nullptr), QV_OK);
  auto* c = ObjectCast<CSelNode>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetChildCount(), 3u);
  ASSERT_NE(c->GetChild(1), nullptr);
  EXPECT_EQ(static_cast<CBase*>(c->GetChild(1)), map[f.Kids[0].Get()]);
  EXPECT_EQ(c->GetReferenceMap(), f.Sel->GetReferenceMap());
  EXPECT_EQ(c->Layer, 2u);

  // A plain clone holds no children and files none.
  CPointer<CBase> lone;
  ASSERT_EQ(f.Sel->Clone(lone), QV_OK);
  auto* l = ObjectCast<CSelNode>(lone.Get());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->GetChildCount(), 0u);
  EXPECT_TRUE(l->GetChildMap().empty());
  EXPECT_EQ(l->GetChild(1), nullptr);
  EXPECT_TRUE(l->RtMasks.empty());

  CPointer<CSelNode> target(new CSelNode);
  CPointer<CNode> previous(new CNode);
  target->AttachChild(previous.Get());
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(f.Sel->CopyTo(target.Get(), displaced), QV_OK);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), previous.Get());
  EXPECT_EQ(target->GetChild(1), f.Kids[0].Get());
  EXPECT_EQ(f.Kids[0]->GetParent(), target.Get());
  EXPECT_EQ(target->RtMasks, (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(f.Sel->GetChildCount(), 0u);
  EXPECT_TRUE(f.Sel->GetChildMap().empty());
  CPointer<CNode> other(new CNode);
  EXPECT_EQ(f.Sel->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
}

// The older record layouts, class versions 1.2 to 1.7.
B OlderSelNode(std::uint32_t version, const B& fields) {
  B rec = stream_bytes::OlderBaseAndTelra(1, u"Sel");
  rec.U32(2).U32(5);
  rec.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1}).Floats({0, 0, 0}).Floats({1, 1, 1});
  rec.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(RS_Normal);
  rec.U32(2).U32(5).U32(0).U8(1).U8(1).U8(0).U8(0).U32(0).U8(1).F32(5.0f);
  rec.U32(1).U32(version - 100).Append(fields);
  return rec;
}

TEST(SelNode, OlderRecordsLoad) {
  Creators();
  const B v104 = B().U32(3).U32(9).U32(0).U64(0).U32(2).U32(4).U32(5).U32(1).U32(8).U32(2);
  const struct Case {
    std::uint32_t version;
    B fields;
    std::int32_t maskMode;
    std::uint32_t maskReference;
  } cases[] = {
      {102, B().U32(3).U32(9), 0, 0},
      {103, B().U32(3).U32(9).U32(0), 0, 0},
      {105, B(v104).U32(0xEEEEEEEE), 0, 0},
      {106, B(v104).I32(1).U32(1).U32(7).U32(6).U8(1), CSelNode::MASK_MODE_SINGLE, 6},
      {106, B(v104).I32(1).U32(1).U32(7).U32(6).U8(0), CSelNode::MASK_MODE_NONE, 6},
      {107, B(v104).I32(1).U32(1).U32(7).U32(6).I32(2), CSelNode::MASK_MODE_UNION, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CStream s;
    ASSERT_EQ(ReadStream(s, stream_bytes::OlderStream("CSelNode", OlderSelNode(c.version, c.fields))), QV_OK);
    auto* sel = ObjectCast<CSelNode>(s.GetRootNode(0));
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->Layer, 3u);
    EXPECT_EQ(sel->Mask, 9u);
    EXPECT_EQ(sel->MaskMode, c.maskMode);
    EXPECT_EQ(sel->MaskReference, c.maskReference);
    if (c.version >= 104) {
      EXPECT_EQ(sel->RelativeLayer, (std::vector<std::uint32_t>{4, 5}));
      EXPECT_EQ(sel->GetReferenceMap(), (std::map<std::uint32_t, std::uint32_t>{{8, 2}}));
    }
  }
  // A child map claiming more entries than the record holds, and an id
  // filed twice, are refused.
  for (const B& fields : {B().U32(3).U32(9).U32(0x10000000), B().U32(3).U32(9).U32(2).U32(1).U64(0).U32(1).U64(0)}) {
    CStream s;
    EXPECT_TRUE(Failed(ReadStream(s, stream_bytes::OlderStream("CSelNode", OlderSelNode(103, fields)))));
  }
}

// The member table lists the node's members in order, before the node's.
TEST(SelNode, MembersInOrder) {
  struct Names : IMemberVisitor {
    std::vector<WString> Seen;
    void BeginGroup(const WString& title) override { Seen.push_back(title); }
    void BeginList(const WString& title, std::int32_t) override { Seen.push_back(title); }
    void MemberInt(const WString& name, std::int32_t*, bool) override { Seen.push_back(name); }
    void MemberUInt(const WString& name, std::uint32_t*, bool) override {
      if (!name.empty()) Seen.push_back(name);
    }
    void MemberFloat(const WString& name, float*, bool) override { Seen.push_back(name); }
    void MemberEnum(const WString& name, std::int32_t*, const WString*, std::int32_t, bool) override {
      Seen.push_back(name);
    }
    void MemberText(const WString& name, const WString& text) override { Seen.push_back(name + u"=" + text); }
    void MemberObject(const WString& name, CBase*) override { Seen.push_back(name); }
  } names;
  Filed f({4});
  f.Sel->ReplaceChildAt(5, f.Kids[0].Get());
  f.Sel->DescribeMembers(names);
  const std::vector<WString> expected = {u"CSelNode Member", u"SelNodeNo", u"SelTime", u"OpacityFactor", u"Mask",
                                         u"Layer", u"RtLayer", u"MapInfo", u"ID=4", u"Child", u"ID=5", u"Child",
                                         u"ReferenceMapInfo", u"ID=5", u"Ref=4", u"Relative Layer", u"Mask Member",
                                         u"Mask Mode", u"Mask Reference", u"Layer Mode", u"CNode Member"};
  ASSERT_GE(names.Seen.size(), expected.size());
  EXPECT_EQ(std::vector<WString>(names.Seen.begin(), names.Seen.begin() + expected.size()), expected);
}

}  // namespace
