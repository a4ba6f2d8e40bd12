// The bone skin control through the object-graph stream: the bytes survive
// a save-load-save, the bones bind to the loaded bones, damaged counts and
// bone indices are refused, and older layouts are still read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../scene/SceneFixtures.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/uniqueid/UniqueId.h"

#include "qvtest/ByteBuilder.h"
#include "qvtest/StreamDigest.h"

namespace {

using namespace scene_test;

void AllCreators() {
  Creators();
  RegisterCharacterClasses();
}

CMatrix4<float> Translation(float x, float y, float z) {
  CMatrix4<float> m;
  m.SetTranslation(CVector3<float>(x, y, z));
  return m;
}

struct Rig {
  CPointer<CNode> root;
  CNode* bones[2] = {nullptr, nullptr};
  CPointer<CTriMesh> mesh;
  CBoneSkinControl* skin = nullptr;
};

// A root holding two bones and a cube mesh whose skin uses both; the
// influences are already sorted and normalised so loading keeps them.
Rig MakeRig(std::uint32_t badBoneId = 0) {
  Rig r;
  r.root = MakeNode(u"Root");
  for (int i = 0; i < 2; ++i) {
    CPointer<CNode> b = MakeNode(i ? u"Arm" : u"Hip");
    b->Local.Translate = CVector3<float>(0, float(i), 0);
    r.root->AttachChild(b.Get());
    r.bones[i] = b.Get();
  }
  r.mesh = MakeMesh(MakeCube(true).Get());
  r.root->AttachChild(r.mesh.Get());
  CPointer<CBoneSkinControl> skin(new CBoneSkinControl);
  r.mesh->AddControl(skin.Get());
  r.skin = skin.Get();
  for (int i = 0; i < 2; ++i) skin->AddBone(r.bones[i], Translation(0, float(i), 0), Translation(0, 0, 0));
  CBoneSkinControl::WeightSet set(8);
  for (std::uint32_t v = 0; v < 8; ++v) {
    if (v == 7) continue;  // a vertex without influences
    if (v % 2) {
      set[v].PureWeight = {0.75f, 0.25f};
      set[v].BoneID = {1, 0};
    } else {
      set[v].PureWeight = {1.0f};
      set[v].BoneID = {0};
    }
  }
  if (badBoneId) set[0].BoneID[0] = badBoneId;
  skin->SkinWeightSet = {set};
  skin->BindPose[u"BBBB"] = Translation(1, 2, 3);
  skin->ExtraText = u"QQQQ";
  return r;
}

using qvtest::FindBytes;
using qvtest::RestampStreamDigest;

CBoneSkinControl* LoadedSkin(CStream& s, CNode** bones) {
  auto* root = ObjectCast<CNode>(s.GetRootNode(0));
  if (root == nullptr) return nullptr;
  CTriMesh* mesh = nullptr;
  for (std::size_t i = 0; i < root->GetChildCount(); ++i) {
    CSpatial* c = root->GetChild(i);
    if (c == nullptr) continue;
    if (auto* m = ObjectCast<CTriMesh>(c)) mesh = m;
    else if (c->GetName() == u"Hip") bones[0] = ObjectCast<CNode>(c);
    else if (c->GetName() == u"Arm") bones[1] = ObjectCast<CNode>(c);
  }
  return mesh ? ObjectCast<CBoneSkinControl>(mesh->GetControl()) : nullptr;
}

TEST(BoneSkinIo, SaveLoadSaveKeepsBytesAndBindsBones) {
  AllCreators();
  Rig rig = MakeRig();
  const Bytes first = SaveRoot(rig.root.Get());
  ASSERT_FALSE(first.empty());

  CStream loaded;
  ResetUniqueIDs(5000);  // loaded objects keep their saved ids only when free
  ASSERT_EQ(ReadStream(loaded, first), QV_OK);
  CNode* bones[2] = {nullptr, nullptr};
  CBoneSkinControl* skin = LoadedSkin(loaded, bones);
  ASSERT_NE(skin, nullptr);
  ASSERT_NE(bones[0], nullptr);
  ASSERT_NE(bones[1], nullptr);
  ASSERT_EQ(skin->GetBoneCount(), 2u);
  EXPECT_EQ(skin->ReferenceBone[0], bones[0]);
  EXPECT_EQ(skin->ReferenceBone[1], bones[1]);
  ASSERT_EQ(skin->SkinWeightSet.size(), 1u);
  ASSERT_EQ(skin->SkinWeightSet[0].size(), 8u);
  EXPECT_EQ(skin->SkinWeightSet[0][1].BoneID, (std::vector<std::uint32_t>{1, 0}));
  EXPECT_TRUE(skin->SkinWeightSet[0][7].PureWeight.empty());
  EXPECT_EQ(skin->ExtraText, u"QQQQ");
  ASSERT_EQ(skin->BindPose.count(u"BBBB"), 1u);
  EXPECT_FLOAT_EQ(skin->BindPose[u"BBBB"].GetTranslation().z, 3.0f);
  EXPECT_EQ(skin->BoneXForm.size(), 2u);  // derived from the stored poses

  // Loads hand out fresh ids in load order, so the first save's ids differ;
  // from the first loaded graph on, the bytes repeat exactly.
  const Bytes second = SaveRoot(ObjectCast<CNode>(loaded.GetRootNode(0)));
  ASSERT_EQ(first.size(), second.size());
  CStream again;
  ResetUniqueIDs(5000);
  ASSERT_EQ(ReadStream(again, second), QV_OK);
  const Bytes third = SaveRoot(ObjectCast<CNode>(again.GetRootNode(0)));
  EXPECT_EQ(second, third);
}

// A bone id that names a node no tree of the load keeps: the node is freed
// once the load ends, so the skin must not stay bound to it. The root's
// child entry of the first bone is blanked, which leaves that bone's record
// in the stream with nothing owning it.
TEST(BoneSkinIo, BoneOutsideEveryKeptTreeIsUnbound) {
  AllCreators();
  ResetUniqueIDs(0x5A5A5A5A0000ull);  // ids whose bytes occur nowhere else in the record
  Rig rig = MakeRig();
  const std::uint64_t hip = rig.bones[0]->GetNorqID();
  Bytes bytes = SaveRoot(rig.root.Get());
  rig = Rig();
  const std::size_t at = FindBytes(bytes, &hip, 8);
  ASSERT_NE(at, SIZE_MAX);
  std::memset(&bytes[at], 0, 8);
  ASSERT_TRUE(RestampStreamDigest(bytes));
  CStream loaded;
  ASSERT_EQ(ReadStream(loaded, bytes), QV_OK);
  auto* root = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  CNode* bones[2] = {nullptr, nullptr};
  CBoneSkinControl* skin = LoadedSkin(loaded, bones);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(bones[0], nullptr);
  ASSERT_NE(bones[1], nullptr);
  ASSERT_EQ(skin->GetBoneCount(), 2u);
  EXPECT_EQ(skin->ReferenceBone[0], nullptr);
  EXPECT_EQ(skin->ReferenceBone[1], bones[1]);
  // The update walks the skin's bones: only the kept one is reached.
  EXPECT_TRUE(Succeeded(root->UpdateWorld(40, 0, 30.0f, false, 0)));
}

TEST(BoneSkinIo, EmptyControlWritesSixZeroCounts) {
  CPointer<CBoneSkinControl> empty(new CBoneSkinControl);
  CPointer<CDataControl> plain(new CDataControl);  // the data-control fields alone
  EXPECT_EQ(empty->GetDiskSize(), plain->GetDiskSize() + 24);
  // A record of three influences takes 28 bytes, one without any 4.
  CPointer<CBoneSkinControl> one(new CBoneSkinControl);
  one->SkinWeightSet = {CBoneSkinControl::WeightSet(2)};
  one->SkinWeightSet[0][0].PureWeight = {0.5f, 0.3f, 0.2f};
  one->SkinWeightSet[0][0].BoneID = {0, 1, 2};
  EXPECT_EQ(one->GetDiskSize(), empty->GetDiskSize() + 4 + 28 + 4);
}

TEST(BoneSkinIo, DamagedCountsAndBoneIdsAreRefused) {
  AllCreators();
  {
    Rig rig = MakeRig(/*badBoneId=*/2);  // only bones 0 and 1 exist
    const Bytes bytes = SaveRoot(rig.root.Get());
    CStream s;
    EXPECT_EQ(ReadStream(s, bytes), QV_E_BAD_DATA);
  }
  // Counts patched far beyond the bytes of the record: the text's units
  // and the bind-pose entries.
  const char16_t text[] = {4, 0, u'Q', u'Q', u'Q', u'Q'};
  const char16_t name[] = {4, 0, u'B', u'B', u'B', u'B'};
  struct Case {
    const char* what;
    const char16_t* pattern;
    std::ptrdiff_t countAt;
  } cases[] = {{"text units", text, 0}, {"bind-pose entries", name, -4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig = MakeRig();
    Bytes bytes = SaveRoot(rig.root.Get());
    const std::size_t at = FindBytes(bytes, c.pattern, 12);
    ASSERT_NE(at, SIZE_MAX);
    const std::uint32_t huge = 0x7FFFFFF0u;
    std::memcpy(&bytes[at + c.countAt], &huge, 4);
    ASSERT_TRUE(RestampStreamDigest(bytes));
    CStream s;
    EXPECT_EQ(ReadStream(s, bytes), QV_E_BAD_DATA);
  }
}

// Little-endian byte builder for hand-made older streams.
using B = qvtest::ByteBuilder;

// A version-301 stream whose one root record is a lone skin control: the
// older base, world-object and control parts, then `skin` (its class
// version pair and items).
Bytes OlderSkinStream(const B& skin) {
  B rec;
  rec.U32(2).U32(2).U64(1).Wide(u"Skin");            // object record 2.2
  rec.U32(2).U32(2).U64(0).U64(0).U64(0);            // world object 2.2
  rec.U32(2).U32(4).I32(0).F32(0).F32(1).F32(1).U8(1).U64(0).U64(0).U32(0);  // control 2.4
  rec.U32(2).U32(1);                                 // data control 2.1
  rec.Append(skin);
  B s;
  s.Ascii("_QVNorq").I32(3).I32(1);
  s.U32(0).U32(0).U32(0);
  B body;
  body.Narrow("_Root").Narrow("CBoneSkinControl").Sized(rec);
  s.Sized(body);
  return s.v;
}

TEST(BoneSkinIo, OlderLayoutsAreConverted) {
  AllCreators();
  {
    // Class version 2.1: stored offsets, one weight set without its count,
    // byte bone indices; weights (1, 3) come out sorted and normalised.
    B skin;
    skin.U32(2).U32(1);
    skin.U32(2).Value(Translation(0, 0, 5)).Value(Translation(0, 2, 0));
    skin.U32(2);                                  // records
    skin.U32(2).F32(1).F32(3).U8(0).U8(1);        // vertex 0
    skin.U32(0);                                  // vertex 1: none
    skin.U32(2).U64(0).U64(0);                    // two bones, unbound
    CStream s;
    ASSERT_EQ(ReadStream(s, OlderSkinStream(skin)), QV_OK);
    auto* c = ObjectCast<CBoneSkinControl>(s.GetRootNode(0));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->SkinWeightSet.size(), 1u);
    ASSERT_EQ(c->SkinWeightSet[0].size(), 2u);
    EXPECT_FLOAT_EQ(c->SkinWeightSet[0][0].PureWeight[0], 0.75f);
    EXPECT_FLOAT_EQ(c->SkinWeightSet[0][0].PureWeight[1], 0.25f);
    EXPECT_EQ(c->SkinWeightSet[0][0].BoneID, (std::vector<std::uint32_t>{1, 0}));
    ASSERT_EQ(c->BoneXForm.size(), 2u);
    EXPECT_FLOAT_EQ(c->BoneXForm[0].GetTranslation().z, 5.0f);
    // Poses rebuilt after the load: bone pose = inverse(offset) x skin pose.
    ASSERT_EQ(c->BonePose.size(), 2u);
    ASSERT_EQ(c->SkinPose.size(), 2u);
    EXPECT_FLOAT_EQ(c->BonePose[0].GetTranslation().z, -5.0f);
    EXPECT_FLOAT_EQ(c->BonePose[1].GetTranslation().y, -2.0f);
  }
  {
    // Class version 2.0, per-bone pairs: a repeated id keeps the entry read
    // first; without a mesh no vertex exists, so no pair is kept.
    B skin;
    skin.U32(2).U32(0).U32(2);
    skin.U32(11).Value(Translation(1, 0, 0)).U32(2).U32(0).F32(0.5f).U32(9).F32(1.0f);
    skin.U32(11).Value(Translation(7, 0, 0)).U32(0);
    CStream s;
    ASSERT_EQ(ReadStream(s, OlderSkinStream(skin)), QV_OK);
    auto* c = ObjectCast<CBoneSkinControl>(s.GetRootNode(0));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->GetBoneCount(), 1u);
    ASSERT_EQ(c->BoneXForm.size(), 1u);
    EXPECT_FLOAT_EQ(c->BoneXForm[0].GetTranslation().x, 1.0f);
    ASSERT_EQ(c->SkinWeightSet.size(), 1u);
    EXPECT_TRUE(c->SkinWeightSet[0].empty());
    EXPECT_EQ(c->PendingLegacyWeights, nullptr);
  }
  struct Bad {
    const char* what;
    B skin;
    Result answer;
  };
  B tooNew, badId, hugeCount;
  tooNew.U32(2).U32(7);
  badId.U32(2).U32(1).U32(0).U32(1).U32(1).F32(1).U8(3).U32(1).U64(0);  // index 3 of one bone
  hugeCount.U32(2).U32(0).U32(0x7FFFFFF0u);
  const Bad bad[] = {{"newer class version", tooNew, QV_E_TOO_NEW},
                     {"bone index past the bones", badId, QV_E_BAD_DATA},
                     {"bone count past the bytes", hugeCount, QV_E_BAD_DATA}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    CStream s;
    EXPECT_EQ(ReadStream(s, OlderSkinStream(b.skin)), b.answer);
  }
}

}  // namespace
