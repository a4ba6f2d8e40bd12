// The scene graph's data controls (the seam weld control and the mesh
// selection control) and the scene zoo: a content file holding one object
// of each kind of the scene graph saves, loads and saves again to the same
// bytes, with every reference restored.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../character/ByteStream.h"
#include "../SceneFixtures.h"
#include "../SceneZoo.h"
#include "qv/persistence/StreamCounter.h"
#include "qv/scene/Collection.h"
#include "qv/scene/ConnectData.h"
#include "qv/scene/ElementMask.h"
#include "qv/scene/GroupTriMesh.h"
#include "qv/scene/MirrorSurface.h"
#include "qv/scene/NodeLite.h"
#include "qv/scene/PickGroupData.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/scene/SelNode.h"
#include "qv/scene/ShareNodes.h"
#include "qv/scene/SpriteNode.h"
#include "qv/scenecontrols/ConnectControl.h"
#include "qv/scenecontrols/MeshSelControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace scene_test;

namespace {

using V3 = CVector3<float>;
using qvtest::ByteStream;

void Classes() {
  Creators();
  RegisterSceneControlClasses();
}

// ---------------------------------------------------------------- connect control

struct WeldedPair {
  CPointer<CTriMesh> Head = MakeMesh(MakeCube(true).Get());
  CPointer<CTriMesh> Body = MakeMesh(MakeCube(true).Get());
  CPointer<CConnectData> Data{new CConnectData};
  CPointer<CConnectControl> Control{new CConnectControl};

  WeldedPair() {
    for (CTriMesh* m : {Head.Get(), Body.Get()}) {
      m->AllocateWorldXYZ(8);
      for (std::uint32_t i = 0; i < 8; ++i) m->WorldXYZ[i] = V3(float(i), m == Head.Get() ? 0.0f : 2.0f, 0.0f);
      m->MarkWorldXYZUpdated(true);
    }
    Data->Mesh0 = Head.Get();
    Data->Mesh1 = Body.Get();
    Data->XYZIDs0 = {1};
    Data->XYZIDs1 = {1};
    Control->SetConnectData(Data.Get());
  }
};

TEST(ConnectControl, WeldsWhenEvaluatedOnTheSecondMesh) {
  {
    WeldedPair p;
    EXPECT_EQ(p.Control->EvaluateData(0), QV_E_INVALID_ARG);  // no controlled object
    EXPECT_TRUE(p.Control->IsChangingAt(0));
    ASSERT_EQ(p.Body->AddControl(p.Control.Get()), QV_OK);
    EXPECT_EQ(p.Control->EvaluateRts(0), QV_OK);
    EXPECT_TRUE(p.Body->FullUpdateRequired);
    EXPECT_FALSE(p.Control->IsChangingAt(0));
    EXPECT_TRUE(p.Body->IsDynamic);
    ASSERT_EQ(p.Control->EvaluateData(0), QV_OK);
    EXPECT_EQ(p.Head->WorldXYZ[1].y, 1.0f);
    EXPECT_EQ(p.Body->WorldXYZ[1].y, 1.0f);
  }
  {
    WeldedPair p;
    ASSERT_EQ(p.Head->AddControl(p.Control.Get()), QV_OK);
    ASSERT_EQ(p.Control->EvaluateData(0), QV_OK);
    EXPECT_EQ(p.Body->WorldXYZ[1].y, 2.0f);  // on the first mesh nothing is welded
  }
  {
    // Clone shares the data; CloneWithMap gives the clone its own; CopyTo
    // shares it and hands the target's previous data over.
    WeldedPair p;
    CPointer<CBase> shared, own;
    ASSERT_EQ(p.Control->Clone(shared), QV_OK);
    EXPECT_EQ(static_cast<CConnectControl*>(shared.Get())->GetConnectData(), p.Data.Get());
    CloneMap map;
    ASSERT_EQ(p.Control->CloneWithMap(own, map, nullptr), QV_OK);
    auto* copy = static_cast<CConnectControl*>(own.Get());
    ASSERT_NE(copy->GetConnectData(), nullptr);
    EXPECT_NE(copy->GetConnectData(), p.Data.Get());
    EXPECT_EQ(copy->GetConnectData()->Mesh1.Get(), p.Body.Get());
    CPointer<CConnectControl> target(new CConnectControl);
    CPointer<CConnectData> previous(new CConnectData);
    target->SetConnectData(previous.Get());
    std::vector<CPointer<CBase>> displaced;
    ASSERT_EQ(p.Control->CopyTo(target.Get(), displaced), QV_OK);
    EXPECT_EQ(target->GetConnectData(), p.Data.Get());
    ASSERT_EQ(displaced.size(), 1u);
    EXPECT_EQ(displaced[0].Get(), previous.Get());
    CPointer<CMeshSelControl> other(new CMeshSelControl);
    EXPECT_EQ(p.Control->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
    EXPECT_EQ(p.Control->RelinkByName(nullptr), QV_E_INVALID_ARG);
  }
}

// ---------------------------------------------------------------- mesh selection control

TEST(MeshSelControl, SavesTypeFunctionAndBitsAndReadsOlderLayouts) {
  CPointer<CMeshSelControl> sel(new CMeshSelControl);
  {
    CStreamCounter all, base;
    ASSERT_EQ(sel->Save(all, nullptr), QV_OK);
    ASSERT_EQ(sel->CDataControl::Save(base, nullptr), QV_OK);
    EXPECT_EQ(all.Written() - base.Written(), 8u + 12u);
  }
  // 40 bits, 0 and 33 set: the description lists [0] to [39].
  sel->MeshSelectionList.Resize(40);
  sel->MeshSelectionList.Set(0);
  sel->MeshSelectionList.Set(33);
  struct Texts : IMemberVisitor {
    std::vector<std::pair<WString, WString>> Items;
    void MemberText(const WString& title, const WString& text) override {
      if (!title.empty() && title[0] == u'[') Items.emplace_back(title, text);
    }
  } texts;
  sel->DescribeMembers(texts);
  ASSERT_EQ(texts.Items.size(), 40u);
  EXPECT_EQ(texts.Items[0].first, u"[0]");
  EXPECT_EQ(texts.Items[39].first, u"[39]");
  for (std::size_t i = 0; i < 40; ++i)
    EXPECT_EQ(texts.Items[i].second, (i == 0 || i == 33) ? u"True" : u"False") << i;

  // The record of class version 201 holds a face and a vertex selection.
  ByteStream basePart;
  ASSERT_EQ(sel->CDataControl::Save(basePart, nullptr), QV_OK);
  const auto version201 = [&](std::int32_t type) {
    ByteStream in(basePart.Data);
    in.Pos = 12;  // Save's class id and size, which the stream reads for the object
    in.ClassVersions[&rtti::CMeshSelControl] = 201;
    const std::uint32_t faceWord = 0x5, vertexWord = 0x3;
    for (std::uint32_t v : {std::uint32_t(type), 1u, 3u, 1u, 1u, faceWord, 2u, 1u, 1u, vertexWord})
      in.Write(&v, 4);
    return in;
  };
  for (const auto& [type, bits] : {std::pair{CMeshSelControl::SELECT_BY_FACE, 3u}, {CMeshSelControl::SELECT_BY_VERTEX, 2u}}) {
    ByteStream in = version201(type);
    CMemberLink link;
    CPointer<CMeshSelControl> loaded(new CMeshSelControl);
    ASSERT_EQ(loaded->Load(in, link, nullptr), QV_OK) << type;
    EXPECT_EQ(loaded->SelectionType, type);
    EXPECT_EQ(loaded->SelectionFunction, CMeshSelControl::FOR_GROUP_PICKING);
    EXPECT_EQ(loaded->MeshSelectionList.GetBitCount(), bits);
    EXPECT_EQ(in.BytesLeft(), 0u);
  }
  {
    ByteStream in = version201(7);
    CMemberLink link;
    CPointer<CMeshSelControl> loaded(new CMeshSelControl);
    EXPECT_EQ(loaded->Load(in, link, nullptr), QV_E_BAD_DATA);
  }
  {
    // An older stream: the version chunk and the bit array only.
    qvtest::B rec;
    rec.u32(2).u32(2).u64(41).wstr(u"Sel");
    rec.u32(2).u32(2).u64(0).u64(0).u64(0);
    rec.u32(2).u32(5).i32(0).f32(0.0f).f32(1.0f).f32(1.0f).u8(1).u64(0).u64(0).u32(0);
    rec.u32(2).u32(0);  // data control 2.0
    rec.u32(2).u32(2);  // mesh selection control 2.2
    rec.u32(4).u32(1).u32(1).u32(0x9);
    ByteStream in(rec.d, 301);
    CMemberLink link;
    CPointer<CMeshSelControl> loaded(new CMeshSelControl);
    ASSERT_EQ(loaded->Load(in, link, nullptr), QV_OK);
    EXPECT_EQ(loaded->SelectionType, 0);
    EXPECT_EQ(loaded->SelectionFunction, 0);
    EXPECT_TRUE(loaded->MeshSelectionList.Test(3));
    EXPECT_EQ(loaded->NameRef(), u"Sel");
  }
}

// ---------------------------------------------------------------- the scene zoo

TEST(SceneZoo, EveryKindSavesLoadsAndSavesAgainToTheSameBytes) {
  Classes();
  ResetUniqueIDs(100);
  Zoo zoo;
  const Bytes first = SaveRoot(zoo.Root.Get());
  ASSERT_FALSE(first.empty());

  CStream loaded;
  ResetUniqueIDs(50000);
  ASSERT_EQ(ReadStream(loaded, first), QV_OK);
  ASSERT_EQ(loaded.GetRootNodeCount(), 1u);
  auto* root = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->GetChildCount(), 7u);
  auto* head = ObjectCast<CTriMesh>(root->GetChild(0));
  auto* body = ObjectCast<CGroupTriMesh>(root->GetChild(1));
  auto* mirror = ObjectCast<CMirrorSurface>(root->GetChild(2));
  auto* sprite = ObjectCast<CSpriteNode>(root->GetChild(3));
  auto* left = ObjectCast<CNode>(root->GetChild(4));
  auto* right = ObjectCast<CNode>(root->GetChild(5));
  auto* mask = ObjectCast<CElementMask>(root->GetChild(6));
  ASSERT_TRUE(head && body && mirror && sprite && left && right && mask);

  // The mesh's selection, pick groups and polygon data.
  EXPECT_NE(ObjectCast<CPolyMeshData>(head->GetData(0)), nullptr);
  auto* sel = ObjectCast<CMeshSelControl>(head->GetControl());
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->NameRef(), u"Jaw");
  EXPECT_TRUE(sel->MeshSelectionList.Test(2));
  auto* pick = ObjectCast<CPickGroupData>(head->GetCustomData());
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->GetSettings().GroupNames, std::vector<WString>{u"Jaw"});
  // The seam names the loaded meshes.
  EXPECT_EQ(body->GroupID, 3);
  auto* weld = ObjectCast<CConnectControl>(body->GetControl());
  ASSERT_NE(weld, nullptr);
  ASSERT_NE(weld->GetConnectData(), nullptr);
  EXPECT_EQ(weld->GetConnectData()->Mesh0.Get(), head);
  EXPECT_EQ(weld->GetConnectData()->Mesh1.Get(), body);
  EXPECT_EQ(weld->GetControlledObject(), body);
  // The mirror's maps and its node-lite tree.
  ASSERT_EQ(mirror->GetUvwMapQuantity(), 2u);
  EXPECT_NE(mirror->GetUvwMap(0), nullptr);
  auto* lite = ObjectCast<CNodeLite>(mirror->GetFirstAttached());
  ASSERT_NE(lite, nullptr);
  ASSERT_EQ(lite->GetChildCount(), 1u);
  EXPECT_EQ(lite->GetChild(0)->GetParent(), lite);
  // The sprite's chain, sub-pivot, child sprite and attached billboard.
  auto* selector = ObjectCast<CSelNode>(sprite->GetSelectionNode());
  ASSERT_NE(selector, nullptr);
  EXPECT_EQ(selector->GetParent(), sprite->GetFrameNode());
  ASSERT_EQ(selector->GetChildMap().size(), 3u);
  EXPECT_EQ(selector->GetChild(1), selector->ChildAt(1));
  EXPECT_EQ(selector->GetChild(4), selector->ChildAt(2));
  EXPECT_EQ(selector->GetChild(1)->NameRef(), u"Second");
  EXPECT_EQ(selector->GetReferenceMap(), (std::map<std::uint32_t, std::uint32_t>{{4, 1}}));
  EXPECT_EQ(selector->GetReferenceObject(), head);
  EXPECT_EQ(selector->MaskMode, CSelNode::MASK_MODE_SINGLE);
  ASSERT_NE(sprite->GetSubPivot(4), nullptr);
  auto* child = ObjectCast<CSpriteNode>(sprite->GetChild(0));
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetParent(), sprite->GetSubPivot(4));
  EXPECT_EQ(child->GetPreviousSprite(), sprite);
  ASSERT_EQ(sprite->GetAttachedObjectCount(), 1u);
  EXPECT_NE(ObjectCast<CBillboardNode>(sprite->GetAttachedObject(0)), nullptr);
  // The share node under both parents, the mask's entries, the collection.
  auto* share = ObjectCast<CShareNode>(left->GetChild(0));
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(right->GetChild(0), share);
  EXPECT_EQ(share->GetParents().size(), 2u);
  EXPECT_EQ(mask->Elements[1].Get(), head);
  EXPECT_EQ(mask->Elements[2].Get(), sprite);
  EXPECT_EQ(mask->Elements[3].Get(), nullptr);
  auto* collection = ObjectCast<CCollection>(root->GetSecondAttached());
  ASSERT_NE(collection, nullptr);
  ASSERT_EQ(collection->GetObjectMembers().size(), 2u);
  EXPECT_EQ(collection->GetObjectMembers()[0], head);
  EXPECT_EQ(collection->GetObjectMembers()[1], sprite);
  EXPECT_EQ(collection->GetCollectionMembers().size(), 1u);

  // The loaded zoo saves to the same bytes as a second load of its own file
  // (ids are taken in loading order; the built zoo took its ids in the
  // order it was built, so its file differs from these in the ids alone).
  const Bytes second = SaveRoot(root);
  EXPECT_EQ(second.size(), first.size());
  CStream again;
  ResetUniqueIDs(50000);
  ASSERT_EQ(ReadStream(again, second), QV_OK);
  ASSERT_EQ(again.GetRootNodeCount(), 1u);
  const Bytes third = SaveRoot(again.GetRootNode(0));
  ASSERT_EQ(third.size(), second.size());
  EXPECT_TRUE(third == second) << "first difference at byte "
                               << (std::mismatch(second.begin(), second.end(), third.begin()).first - second.begin());
}

}  // namespace
