// Typed subtree queries: the walk stays among nodes of the start's CustomID.
#include <gtest/gtest.h>

#include "SceneFixtures.h"
#include "qv/object/Helpers.h"
#include "qv/scene/SubtreeQueries.h"

using namespace scene_test;

namespace {

// Runs the typed queries over a small tree split between two CustomIDs and compares what they
// return with the objects on the start's side of the split. The tests that need a tree build their
// own, so reference counts and results do not carry over between them. Results arrive as sets,
// plain pointer lists or lists that hold references. Walks that ignore CustomIDs are checked on
// the same tree for contrast.
constexpr std::uint32_t kBody = 0x01000000u;
constexpr std::uint32_t kProp = 0x02000000u;

// Root (body) -> A (body) -> mesh M1; Root -> Prop (other CustomID) -> mesh M2.
struct Tree {
  CPointer<CNode> root = MakeNode(u"Root", true);
  CPointer<CNode> a = MakeNode(u"A");
  CPointer<CNode> prop = MakeNode(u"Prop", true);
  CPointer<CTriMesh> m1{new CTriMesh};
  CPointer<CTriMesh> m2{new CTriMesh};
  // Only the nodes are given a CustomID. M1 and M2 keep what they were created with, so whether a
  // mesh is found depends on the node above it.
  Tree() {
    root->CustomID = kBody;
    a->CustomID = kBody;
    prop->CustomID = kProp;
    m1->SetName(u"M1");
    m2->SetName(u"M2");
    root->AttachChild(a.Get());
    root->AttachChild(prop.Get());
    a->AttachChild(m1.Get());
    prop->AttachChild(m2.Get());
  }
};

TEST(SubtreeQueries, WalkStopsAtAnotherCustomId) {
  Tree t;
  std::set<CBase*> meshes;
  ASSERT_EQ(CollectTriMeshesInSubtree(t.root.Get(), meshes), QV_OK);
  EXPECT_EQ(meshes, (std::set<CBase*>{t.m1.Get()}));
  std::set<CBase*> all;
  ASSERT_EQ(CollectTriMeshes(t.root.Get(), all), QV_OK);
  EXPECT_EQ(all, (std::set<CBase*>{t.m1.Get(), t.m2.Get()})) << "the full walk crosses CustomIDs";

  // The start itself is part of the answer, while M1 is left out because a mesh is not a node.
  std::set<CBase*> nodes;
  ASSERT_EQ(CollectNodesInSubtree(t.root.Get(), nodes), QV_OK);
  EXPECT_EQ(nodes, (std::set<CBase*>{t.root.Get(), t.a.Get()}));
  // Started at the prop, the walk follows the prop's CustomID.
  nodes.clear();
  ASSERT_EQ(CollectNodesInSubtree(t.prop.Get(), nodes), QV_OK);
  EXPECT_EQ(nodes, (std::set<CBase*>{t.prop.Get()}));

  // Spatials of derived classes, each once however often asked.
  std::vector<CBase*> spatials;
  ASSERT_EQ(CollectSpatialsInSubtree(t.root.Get(), spatials), QV_OK);
  ASSERT_EQ(CollectSpatialsInSubtree(t.root.Get(), spatials), QV_OK);
  // Root, A and M1. The second call found the same three and added no duplicates; Prop and M2 lie
  // past the border.
  EXPECT_EQ(spatials.size(), 3u);
  // A name in the filter passes through.
  const WString a = u"A";
  ObjectFilter named;
  // The filter stores the address of the string, so the string has to outlive the query.
  named.Name = &a;
  spatials.clear();
  ASSERT_EQ(CollectSpatialsInSubtree(t.root.Get(), spatials, named), QV_OK);
  EXPECT_EQ(spatials, (std::vector<CBase*>{t.a.Get()}));
}

TEST(SubtreeQueries, HeldListsTakeReferencesAndIgnoreTheName) {
  Tree t;
  CBase* control = t.root->GetControl();
  ASSERT_NE(control, nullptr);
  // Read after the tree is complete, so that later differences come from the result list alone.
  const auto before = control->GetRefCount();
  const WString nobody = u"nobody";
  ObjectFilter named;
  named.Name = &nobody;
  {
    // The inner block destroys the lists before the count is read again, which shows that their
    // references are given back.
    std::vector<CPointer<CBase>> controls;
    ASSERT_EQ(CollectControlsInSubtree(t.root.Get(), controls, named), QV_OK);
    ASSERT_EQ(controls.size(), 1u) << "the prop's control lies past the CustomID border";
    EXPECT_EQ(controls[0].Get(), control);
    EXPECT_EQ(control->GetRefCount(), before + 1);
    std::vector<CPointer<CBase>> objects;
    ASSERT_EQ(CollectObjectsInSubtree(t.root.Get(), objects, named), QV_OK);
    // No object is called "nobody", so four results show that the name was not applied.
    EXPECT_EQ(objects.size(), 4u);  // Root, its control, A, M1
  }
  EXPECT_EQ(control->GetRefCount(), before);
  std::vector<CPointer<CBase>> sources;
  ASSERT_EQ(CollectAudioSourcesInSubtree(t.root.Get(), sources), QV_OK);
  // A tree without audio sources still answers QV_OK with an empty list, unlike a null start,
  // which answers QV_NOTHING.
  EXPECT_TRUE(sources.empty());
}

TEST(SubtreeQueries, FindNodeUsesThePredicate) {
  Tree t;
  // The predicate receives the start's CustomID and the candidate's. With this one Prop is out of
  // reach, since 0x01000000 differs from 0x02000000.
  const auto same = [](std::uint32_t start, std::uint32_t node) { return start == node; };
  const auto any = [](std::uint32_t, std::uint32_t) { return true; };
  struct Case {
    const char16_t* name;
    bool anyId;
    CNode* expected;
  };
  const Case cases[] = {
      {u"A", false, t.a.Get()},       {u"Prop", false, nullptr}, {u"Prop", true, t.prop.Get()},
      {u"Root", false, t.root.Get()}, {u"M1", true, nullptr},  // not a node
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    // The two lambdas have different types, so both branches are converted to std::function to
    // give the conditional one common type.
    EXPECT_EQ(FindNodeInSubtree(t.root.Get(), c.name, c.anyId ? std::function<bool(std::uint32_t, std::uint32_t)>(any)
                                                               : std::function<bool(std::uint32_t, std::uint32_t)>(same)),
              c.expected);
  }
}

TEST(SubtreeQueries, NullStartAnswersNothing) {
  std::set<CBase*> set;
  std::vector<CBase*> list;
  std::vector<CPointer<CBase>> held;
  EXPECT_EQ(CollectTriMeshesInSubtree(nullptr, set), QV_NOTHING);
  EXPECT_EQ(CollectNodesInSubtree(nullptr, set), QV_NOTHING);
  EXPECT_EQ(CollectSpatialsInSubtree(nullptr, list), QV_NOTHING);
  EXPECT_EQ(CollectSpringControlsInSubtree(nullptr, list), QV_NOTHING);
  EXPECT_EQ(CollectControlsInSubtree(nullptr, held), QV_NOTHING);
  EXPECT_EQ(CollectObjectsInSubtree(nullptr, held), QV_NOTHING);
  EXPECT_EQ(CollectAudioSourcesInSubtree(nullptr, held), QV_NOTHING);
  EXPECT_EQ(FindNodeInSubtree(nullptr, u"A", [](std::uint32_t, std::uint32_t) { return true; }), nullptr);
  // The containers are shared by the calls above, so one check covers them all: a null start adds
  // nothing.
  EXPECT_TRUE(set.empty() && list.empty() && held.empty());
}

}  // namespace

TEST(SubtreeQueries, TriMeshesUnderARootInWalkOrderAcrossCustomIds) {
  Tree t;
  // Root -> A -> M1, Root -> Prop -> (M2, Inner -> M3): depth first, each once.
  CPointer<CNode> inner = MakeNode(u"Inner");
  CPointer<CTriMesh> m3{new CTriMesh};
  t.prop->AttachChild(inner.Get());
  inner->AttachChild(m3.Get());
  // A vector is compared here, so order matters: M2 was attached to Prop before Inner and
  // therefore precedes M3.
  EXPECT_EQ(TriMeshesUnder(t.root.Get()), (std::vector<CTriMesh*>{t.m1.Get(), t.m2.Get(), m3.Get()}));
  EXPECT_EQ(TriMeshesUnder(t.m2.Get()), (std::vector<CTriMesh*>{t.m2.Get()})) << "the root itself counts";
  EXPECT_TRUE(TriMeshesUnder(nullptr).empty());
}
