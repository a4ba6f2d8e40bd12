// Tree instances: the 208-byte record (current and older forms), the
// transform parts and world box from the world matrix, sharing and cloning
// the tree, and picking the runtime's trunk and frond strips by a ray.
#include <gtest/gtest.h>

#include <limits>

#include "EffectsFixtures.h"
#include "qv/effects/TreeInstance.h"
#include "qv/object/MemberVisitor.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using namespace effects_test;
using V3 = CVector3<float>;

// A placed tree of height 10: trunk half-width 0.5 up to 7.5, frond cards
// 5 wide from 5 to 10 in the trunk's side planes.
CPointer<CTreeInstance> Placed(const V3& at = {0, 0, 0}) {
  // The default tree is computed before use, which gives it the box that the world bound test
  // relies on: x and y from -2.5 to 2.5, z from 0 to 10.
  CPointer<CTree> tree(new CTree);
  EXPECT_EQ(tree->ComputeTree(), QV_OK);
  CPointer<CTreeInstance> i(new CTreeInstance);
  // The instance takes its own reference here, so the tree outlives the local pointer.
  i->Tree = tree.Get();
  i->WorldMatrix.SetTranslation(at);
  return i;
}

// Builds the instance's own part of the record. With wide ids it takes 16 + 4 + 32 + 3 * 13 * 4 =
// 208 bytes; with 4-byte ids it takes 200.
B OwnFields(std::uint64_t tree, std::uint64_t held, bool wide) {
  B b;
  wide ? b.U64(tree).U64(held) : b.U32(static_cast<std::uint32_t>(tree)).U32(static_cast<std::uint32_t>(held));
  b.F32(0.25f).Floats({1, 2, 3, 4, 5, 6, 7, 8});
  // Each material value encodes its place, so a swapped or shifted field shows up: value 9 of
  // material 2 is 209, the first part of its Emission.
  for (int m = 0; m < 3; ++m)
    for (int k = 0; k < 13; ++k) b.F32(float(m * 100 + k));
  return b;
}

TEST(TreeInstance, Records) {
  CPointer<CTreeInstance> fresh(new CTreeInstance);
  // Cutting the last 208 bytes leaves what the base classes write. It can serve as the prefix for
  // the second instance because that one differs from the fresh one in its own fields alone.
  const B spatial = RecordOf(*fresh, 208);
  EXPECT_EQ(fresh->GetDiskSize(), spatial.v.size() + 32 + 208);
  CPointer<CTreeInstance> i(new CTreeInstance);
  i->WindMatrixOffset = 0.25f;
  for (int k = 0; k < 8; ++k) i->LightShaderParams[k] = float(k + 1);
  for (int m = 0; m < 3; ++m) {
    CTreeInstance::SMaterial& mat = i->Material[m];
    const float b = float(m * 100);
    mat.Ambient = {b, b + 1, b + 2};
    mat.Diffuse = {b + 3, b + 4, b + 5};
    mat.Specular = {b + 6, b + 7, b + 8};
    mat.Emission = {b + 9, b + 10, b + 11};
    mat.Shininess = b + 12;
  }
  B expected = spatial;
  // Both ids are 0 because neither Tree nor HeldObject is set.
  expected.Append(OwnFields(0, 0, true));
  EXPECT_EQ(RecordOf(*i).v, expected.v);
  CStream s;
  auto* back = LoadRecord<CTreeInstance>(s, CTreeInstance::Rtti(), 201, expected);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Material[2].Emission, V3(209, 210, 211));
  EXPECT_EQ(back->LightShaderParams[7], 8.0f);
  // A record cut short fails at the first missing value.
  B cut;
  // Drops the last 100 bytes, so 108 of the instance's own remain: 52 up to the materials, 52 for
  // the first material and 4 for the first float of the second. Writing k + 100 on the left avoids
  // unsigned wraparound.
  for (std::size_t k = 0; k + 100 < expected.v.size(); ++k) cut.U8(expected.v[k]);
  CStream c;
  EXPECT_EQ(LoadRecord<CTreeInstance>(c, CTreeInstance::Rtti(), 201, cut), nullptr);
  // Older streams: the chunk, and 4-byte ids below 2.01.
  Creators();
  for (std::uint32_t minor : {0u, 1u}) {
    B old = stream_bytes::OlderBaseAndTelra(1, u"Instance");
    // The version pair sits between the base parts and the instance's own fields. Minor 0 selects
    // the 4-byte ids; if the reader took 8 bytes there, the floats checked below would be shifted.
    old.Append(OlderSpatial()).U32(2).U32(minor).Append(OwnFields(0, 0, minor >= 1));
    CStream t;
    ASSERT_EQ(scene_test::ReadStream(t, stream_bytes::OlderStream("CTreeInstance", old)), QV_OK) << minor;
    auto* inst = ObjectCast<CTreeInstance>(t.GetRootNode(0));
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->WindMatrixOffset, 0.25f);
    EXPECT_EQ(inst->Material[1].Shininess, 112.0f);
  }
}

TEST(TreeInstance, SavedWithItsTree) {
  Creators();
  CPointer<CNode> root(new CNode);
  CPointer<CTreeInstance> i = Placed();
  CPointer<CNode> held(new CNode);
  held->SetName(u"Held");
  i->HeldObject = held.Get();
  i->Tree->Seed = 4;
  root->AttachChild(i.Get());
  CStream s;
  // The root alone is handed to the save, so the tree and the held object must be reached through
  // the instance's references and linked again on loading.
  ASSERT_EQ(scene_test::ReadStream(s, scene_test::SaveRoot(root.Get())), QV_OK);
  auto* back = ObjectCast<CTreeInstance>(ObjectCast<CNode>(s.GetRootNode(0))->GetChild(0));
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->Tree);
  EXPECT_EQ(back->Tree->Seed, 4u);
  ASSERT_TRUE(back->HeldObject);
  EXPECT_EQ(back->HeldObject->NameRef(), u"Held");
}

TEST(TreeInstance, TransformPartsAndWorldBox) {
  CPointer<CTreeInstance> i = Placed();
  CMatrix4<float> m;
  m.m[0][0] = -2.0f;
  m.m[1][1] = 3.0f;
  m.m[2][2] = 4.0f;
  m.SetTranslation({1, 2, 3});
  i->WorldMatrix = m;
  ASSERT_EQ(i->EvaluateRts(0), QV_OK);
  EXPECT_EQ(i->Position, V3(1, 2, 3));
  // The matrix diagonal (-2, 3, 4) has a negative determinant. The sign goes into all three scale
  // parts, which leaves a rotation without mirroring: its middle element is -1, and -1 * -3 gives
  // back 3.
  EXPECT_EQ(i->Scale, V3(-2, -3, -4)) << "a mirroring gives a negative scale";
  EXPECT_EQ(i->Rotation.m[1][1], -1.0f);
  ASSERT_EQ(i->UpdateWorldBound(), QV_OK);
  ASSERT_EQ(i->Box.size(), 8u);
  // Scale first, then translation: -2.5 * -2 + 1 = 6, -2.5 * 3 + 2 = -5.5 and 0 * 4 + 3 = 3.
  EXPECT_EQ(i->Box[0], V3(6, -5.5f, 3));    // (-2.5, -2.5, 0) moved
  EXPECT_EQ(i->Box[6], V3(-4, 9.5f, 43));  // (2.5, 2.5, 10) moved
  // The local box centre (0, 0, 5) moved the same way: 5 * 4 + 3 = 23.
  EXPECT_EQ(i->WorldBound.Center, V3(1, 2, 23));
  // Without a tree nothing changes.
  CPointer<CTreeInstance> bare(new CTreeInstance);
  // A preset radius shows that the call leaves the bound alone; a missing tree still answers
  // QV_OK.
  bare->WorldBound.Radius = 5.0f;
  ASSERT_EQ(bare->UpdateWorldBound(), QV_OK);
  EXPECT_TRUE(bare->Box.empty());
  EXPECT_EQ(bare->WorldBound.Radius, 5.0f);
}

TEST(TreeInstance, PickByRay) {
  // Rays are given in world space, so a pick that ignored the translation to x = 100 would miss.
  CPointer<CTreeInstance> i = Placed({100, 0, 0});
  const V3 east{-1, 0, 0}, north{0, 1, 0}, south{0, -1, 0};
  struct Case {
    const char* what;
    V3 origin, direction;
    bool hit;
    // At equal distance the frond card (1) is reported rather than the trunk strip (0).
    std::uint32_t index;
    // The directions have length 1, so this is a plain length: from y = -20 to the side at y =
    // -0.5 is 19.5.
    float distance;
    V3 point;
  } cases[] = {
      {"trunk, lower triangle of the -Y side", {100, -20, 1}, north, true, 0, 19.5f, {100, -0.5f, 1}},
      {"on the diagonal both triangles share", {100, -20, 3.75f}, north, true, 0, 19.5f, {100, -0.5f, 3.75f}},
      {"on the trunk's outer edge", {99.5f, -20, 1}, north, true, 0, 19.5f, {99.5f, -0.5f, 1}},
      {"+Y side, in the level's second strip", {100, 20, 1}, south, true, 4, 19.5f, {100, 0.5f, 1}},
      {"trunk and frond card at one distance", {100, -20, 6}, north, true, 1, 19.5f, {100, -0.5f, 6}},
      {"frond card alone", {101.5f, -20, 8}, north, true, 1, 19.5f, {101.5f, -0.5f, 8}},
      {"frond card of the +X side", {120, 0, 9}, east, true, 3, 19.5f, {100.5f, 0, 9}},
      {"from inside the trunk: back sides", {100, 0, 1}, south, false, 0, 0, {}},
      {"moving away: every plane behind", {100, 20, 1}, north, false, 0, 0, {}},
      {"beside the tree", {110, -20, 1}, north, false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    // The outputs start with values no case expects, so the miss branch proves that PickByRay
    // resets them and does not just leave them untouched.
    std::uint32_t index = 99;
    float distance = -1;
    V3 point{7, 7, 7};
    EXPECT_EQ(i->PickByRay(c.origin, c.direction, index, distance, point), c.hit) << c.what;
    if (c.hit) {
      EXPECT_EQ(index, c.index) << c.what;
      EXPECT_FLOAT_EQ(distance, c.distance) << c.what;
      // Exact comparison works because the expected coordinates are multiples of 0.25, which a
      // float holds exactly.
      EXPECT_EQ(point, c.point) << c.what;
    } else {
      EXPECT_EQ(index, 0u) << c.what;
      EXPECT_EQ(distance, std::numeric_limits<float>::max()) << c.what;
      EXPECT_EQ(point, V3(0, 0, 0)) << c.what;
    }
  }
  // No tree, or a tree without a runtime tree: no hit.
  CPointer<CTreeInstance> bare(new CTreeInstance);
  std::uint32_t index = 5;
  float distance = 0;
  V3 point{1, 1, 1};
  EXPECT_FALSE(bare->PickByRay({0, -20, 1}, north, index, distance, point));
  // Distance started at 0, so the early way out must also write the "nothing hit" value.
  EXPECT_EQ(distance, std::numeric_limits<float>::max());
}

TEST(TreeInstance, ShareCloneAndCopy) {
  CPointer<CTreeInstance> a = Placed();
  a->WindMatrixOffset = 2.0f;
  a->Material[1].Shininess = 9.0f;
  CPointer<CBase> out;
  ASSERT_EQ(a->Clone(out), QV_OK);
  auto* c = ObjectCast<CTreeInstance>(out.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Tree.Get(), a->Tree.Get()) << "shared";
  EXPECT_EQ(c->Material[1].Shininess, 9.0f);
  CloneMap map;
  CPointer<CBase> deep;
  // Unlike Clone, which shares the tree, cloning with a map duplicates the referenced objects too.
  ASSERT_EQ(a->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CTreeInstance>(deep.Get());
  ASSERT_TRUE(d->Tree);
  EXPECT_NE(d->Tree.Get(), a->Tree.Get()) << "cloned";
  CPointer<CTreeInstance> t = Placed();
  // This raw pointer stays valid after the copy because the displaced list takes over a reference
  // to the replaced tree.
  CTree* old = t->Tree.Get();
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(a->CopyTo(t.Get(), displaced), QV_OK);
  EXPECT_EQ(t->Tree.Get(), a->Tree.Get());
  EXPECT_EQ(t->WindMatrixOffset, 2.0f);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old);
  CPointer<CNode> node(new CNode);
  // A target of another class is refused.
  EXPECT_EQ(a->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_TRUE(a->HasCustomData());
  // The set holds the tree's id and not the instance's, so a true answer means the search went
  // through the Tree reference.
  EXPECT_TRUE(a->MarkByIdSet({a->Tree->GetNorqID()}));
  struct Lists : IMemberVisitor {
    // The count is written as a single character, which works for 0 to 9; the nine rotation values
    // are just within that.
    void BeginList(const WString& t, std::int32_t n) override { lists.push_back(t + u":" + static_cast<char16_t>(u'0' + n)); }
    void BeginGroup(const WString& t) override { groups.push_back(t); }
    std::vector<WString> lists, groups;
  } lists;
  a->DescribeMembers(lists);
  // Box is empty because UpdateWorldBound was not called on this instance. The light shader
  // parameters are missing here since they are announced as a group.
  EXPECT_EQ(lists.lists, (std::vector<WString>{u"Rotation:9", u"Box:0", u"Material:3"}));
  EXPECT_EQ(lists.groups[0], u"CTreeInstance Member");
  EXPECT_EQ(lists.groups[1], u"LightShaderParams");
}

}  // namespace
}  // namespace QV
