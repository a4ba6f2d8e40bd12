// Scene nodes: the child list and its refusals, observers, searches,
// CustomID walks, cloning and moving content.
#include <gtest/gtest.h>

#include "SceneFixtures.h"

using namespace scene_test;

namespace {

// Keeps each call in order, so a test can check both how many changes were reported and which came
// last. The child pointers are raw and keep no node alive, and the Result argument is left
// untouched.
struct RecordingObserver : CNodeObserver {
  std::vector<std::pair<CSpatial*, ENodeChangeType>> Events;
  void OnNodeChanged(Result&, CSpatial* child, ENodeChangeType change) override { Events.emplace_back(child, change); }
};

TEST(NodeChildren, AttachDetachAnswersAndOrder) {
  CPointer<CNode> root = MakeNode(u"root"), a = MakeNode(u"a"), b = MakeNode(u"b"), c = MakeNode(u"c");
  RecordingObserver obs;
  ASSERT_EQ(root->AddNodeObserver(&obs, false), QV_OK);
  // Adding the same observer again answers QV_NOTHING and does not register it twice. The event
  // count below relies on that, since a second registration would report changes double.
  EXPECT_EQ(root->AddNodeObserver(&obs, false), QV_NOTHING);

  EXPECT_EQ(root->AttachChild(nullptr), QV_NOTHING);
  EXPECT_EQ(root->AttachChild(a.Get()), QV_OK);
  EXPECT_EQ(root->AttachChild(a.Get()), QV_E_INVALID_ARG);  // already has a parent
  EXPECT_EQ(root->AttachChild(b.Get()), QV_OK);
  // Inserting at 1 pushes b back, so the order becomes a, c, b. With three children, index 3 is
  // the first one past the end, which the lookups below answer with null instead of an error code.
  EXPECT_EQ(root->InsertChildAt(1, c.Get()), QV_OK);
  EXPECT_EQ(root->IndexOfChild(c.Get()), 1u);
  EXPECT_EQ(root->IndexOfChild(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(root->GetChild(3), nullptr);
  EXPECT_EQ(root->DetachChildAt(3).Get(), nullptr);

  CPointer<CNode> other = MakeNode(u"other");
  EXPECT_EQ(other->DetachChild(a.Get()), QV_E_INVALID_ARG);  // a's parent is another node
  EXPECT_EQ(root->DetachChild(c.Get()), QV_OK);
  // Taking c out of the middle closes the gap: b moves from index 2 to 1 and a stays first.
  EXPECT_EQ(root->GetChild(0), a.Get());
  EXPECT_EQ(root->GetChild(1), b.Get());
  EXPECT_EQ(c->GetParent(), nullptr);

  // The four events are a attached, b attached, c inserted and c detached. The null attach, the
  // refused calls and the out-of-range detach report nothing.
  ASSERT_EQ(obs.Events.size(), 4u);
  EXPECT_EQ(obs.Events[3].first, c.Get());
  EXPECT_EQ(obs.Events[3].second, NODE_CHILD_DETACHED);

  // Replace refuses a node that has a parent and changes nothing.
  EXPECT_EQ(root->ReplaceChildAt(0, b.Get()).Get(), nullptr);
  EXPECT_EQ(root->GetChild(0), a.Get());
  // c was detached above and so has no parent, which makes it acceptable here. The node it pushes
  // out is handed back to the caller with its parent link cleared.
  EXPECT_EQ(root->ReplaceChildAt(0, c.Get()).Get(), a.Get());
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(c->GetParent(), root.Get());
  EXPECT_EQ(root->SwapChildren(0, 5), QV_E_RANGE);
  // obs is declared after root and is destroyed before it, so it is taken off the node while both
  // still exist. A second removal finds nothing and answers QV_E_FAIL.
  EXPECT_EQ(root->RemoveNodeObserver(&obs), QV_OK);
  EXPECT_EQ(root->RemoveNodeObserver(&obs), QV_E_FAIL);
}

// A node may not hang under itself or its descendants, whichever operation
// tries to put it there.
TEST(NodeChildren, CyclesAreRefused) {
  CPointer<CNode> top = MakeNode(u"top"), mid = MakeNode(u"mid"), leaf = MakeNode(u"leaf");
  ASSERT_EQ(top->AttachChild(mid.Get()), QV_OK);
  ASSERT_EQ(mid->AttachChild(leaf.Get()), QV_OK);
  EXPECT_EQ(leaf->AttachChild(top.Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(leaf->InsertChildAt(0, top.Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(top->AttachChild(top.Get()), QV_E_INVALID_ARG);
  CPointer<CNode> spare = MakeNode(u"spare");
  // spare fills slot 0 so that the replace below has a valid index. top has no parent either,
  // which leaves the cycle as the only ground for refusing it.
  ASSERT_EQ(leaf->AttachChild(spare.Get()), QV_OK);
  EXPECT_EQ(leaf->ReplaceChildAt(0, top.Get()).Get(), nullptr);
  EXPECT_EQ(top->GetParent(), nullptr);
  EXPECT_EQ(leaf->GetChildCount(), 1u);
  EXPECT_EQ(top->GetRoot(), top.Get());
  EXPECT_EQ(spare->GetRoot(), top.Get());
}

// A parent chain that runs round on itself (only a damaged graph has one)
// counts as a cycle: the check ends instead of walking the round for ever.
TEST(NodeChildren, ParentRoundsEndTheCycleCheck) {
  CPointer<CNode> a = MakeNode(u"a"), b = MakeNode(u"b"), c = MakeNode(u"c"), d = MakeNode(u"d");
  // SetParent changes just the upward link and adds nothing to a child list, so it can build a
  // round that AttachChild would refuse: a to b to c and back to a.
  a->SetParent(b.Get());
  b->SetParent(c.Get());
  c->SetParent(a.Get());
  // d is not part of the round. A walk up from a therefore meets neither d nor a null parent, and
  // has to notice the repetition to end.
  EXPECT_EQ(a->AttachChild(d.Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(d->GetParent(), nullptr);
  EXPECT_EQ(a->GetChildCount(), 0u);
  // A plain chain answers as before.
  b->SetParent(nullptr);
  c->SetParent(nullptr);
  EXPECT_EQ(a->AttachChild(b.Get()), QV_E_INVALID_ARG) << "b is a's parent";
  EXPECT_EQ(a->AttachChild(d.Get()), QV_OK);
  EXPECT_EQ(d->GetParent(), a.Get());
  ASSERT_EQ(a->DetachChild(d.Get()), QV_OK);
  // b never listed a as a child, so no detach would clear this link. It is reset by hand before b,
  // which is destroyed ahead of a, goes away.
  a->SetParent(nullptr);
}

TEST(NodeSearch, FindAndCustomIdWalks) {
  CPointer<CNode> root = MakeNode(u"root"), stop = MakeNode(u"stop"), body = MakeNode(u"body"),
                  bone = MakeNode(u"bone");
  CPointer<CTriMesh> mesh = MakeMesh(MakeCube(true).Get());
  // The tree is root, stop, body, with bone and mesh both under body. Only stop carries the 0x0C
  // top byte, which ends the upward walks from bone at body.
  stop->CustomID = 0x0C000000;
  body->CustomID = 0x01000000;
  bone->CustomID = 0x01000000;
  root->AttachChild(stop.Get());
  stop->AttachChild(body.Get());
  body->AttachChild(bone.Get());
  body->AttachChild(mesh.Get());

  EXPECT_EQ(bone->GetTopAncestor(), body.Get());  // stops below the 0x0C node
  EXPECT_EQ(bone->GetObjectRoot(), body.Get());
  // A null name matches any node, yet the answer is stop and not root: the search starts below the
  // node it is called on.
  EXPECT_EQ(root->FindNodeInTree(nullptr, false, false), stop.Get());
  const WString boneName = u"bone";
  EXPECT_EQ(root->FindNodeInTree(&boneName, false, false), bone.Get());
  EXPECT_EQ(body->FindChild(nullptr, &rtti::CTriMesh, false, false), mesh.Get());
  // The third argument decides whether derived types count. CTriMesh is found by its exact type,
  // but as a CGeometry only when the flag is true.
  EXPECT_EQ(body->FindChild(nullptr, &rtti::CGeometry, false, false), nullptr);
  EXPECT_EQ(body->FindChild(nullptr, &rtti::CGeometry, true, false), mesh.Get());

  ObjectFilter meshes;
  meshes.Rtti = &rtti::CTriMesh;
  std::vector<CBase*> found;
  root->CollectObjects(found, meshes);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], mesh.Get());
  found.clear();
  body->CollectObjectsIf(found, 0x02000000, meshes);  // another code: nothing
  EXPECT_TRUE(found.empty());

  // Passive follows the parent's activity.
  bone->Passive = true;
  body->Active = false;
  EXPECT_FALSE(bone->IsActive());
  // With no parent left to follow, bone answers from its own state and is active again, though
  // body is still inactive.
  body->DetachChild(bone.Get());
  EXPECT_TRUE(bone->IsActive());
}

TEST(NodeClone, TreeCloneFiltersAndCopyMovesChildren) {
  CPointer<CNode> root = MakeNode(u"root"), keep = MakeNode(u"keep"), drop = MakeNode(u"drop");
  drop->CustomID = 7;
  root->AttachChild(keep.Get());
  root->AttachChild(drop.Get());
  CPointer<CNode> clone;
  // The code filters the children by CustomID: drop has 7 and is left out, while keep, whose ID is
  // never set here, is cloned as a new node.
  const std::uint32_t code = 0;
  ASSERT_EQ(root->CloneTree(clone, &code), QV_OK);
  ASSERT_EQ(clone->GetChildCount(), 1u);
  EXPECT_EQ(clone->GetChild(0)->NameRef(), u"keep");
  EXPECT_NE(clone->GetChild(0), keep.Get());

  CPointer<CNode> target = MakeNode(u"target"), old = MakeNode(u"old");
  target->AttachChild(old.Get());
  std::vector<CPointer<CBase>> displaced;
  // CopyTo moves the children instead of sharing them: root ends up empty and keep gets a new
  // parent. target's former child is not merged in but handed over in displaced, so the caller
  // decides how long it lives.
  ASSERT_EQ(root->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(root->GetChildCount(), 0u);
  ASSERT_EQ(target->GetChildCount(), 2u);
  EXPECT_EQ(keep->GetParent(), target.Get());
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  EXPECT_EQ(root->CopyTo(nullptr, displaced), QV_E_INVALID_ARG);
}

TEST(ControlChain, AddInsertPlaceRemove) {
  CPointer<CNode> node = MakeNode(u"n"), other = MakeNode(u"o");
  CPointer<CControl> a(new ComposeControl), b(new ComposeControl), c(new ComposeControl), d(new ComposeControl);
  EXPECT_EQ(node->AddControl(nullptr), QV_E_INVALID_ARG);
  ASSERT_EQ(node->AddControl(a.Get()), QV_OK);
  EXPECT_EQ(a->GetControlledObject(), node.Get());
  EXPECT_EQ(other->AddControl(a.Get()), QV_E_INVALID_ARG);  // owned elsewhere
  // The chain grows as a, b, then c, a, b once c is placed before a. Placing before the first
  // control also changes the head that GetControl returns.
  EXPECT_EQ(node->InsertControlBefore(nullptr, b.Get()), QV_OK);  // appends
  EXPECT_EQ(a->GetNextControl(), b.Get());
  EXPECT_EQ(node->PlaceControlBefore(a.Get(), c.Get()), QV_OK);
  EXPECT_EQ(node->GetControl(), c.Get());
  EXPECT_EQ(c->GetNextControl(), a.Get());
  EXPECT_EQ(node->InsertControlAfter(d.Get(), d.Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(node->RemoveControl(a.Get()), QV_OK);
  EXPECT_EQ(c->GetNextControl(), b.Get());
  EXPECT_EQ(a->GetControlledObject(), nullptr);
  // A control that names this object but is not in the chain.
  d->SetControlledObject(node.Get());
  EXPECT_EQ(node->RemoveControl(d.Get()), QV_E_BAD_DATA);
  d->SetControlledObject(nullptr);
  EXPECT_EQ(node->RemoveAllControls(), QV_OK);
  EXPECT_EQ(node->GetControl(), nullptr);
  EXPECT_EQ(b->GetControlledObject(), nullptr);

  // A control that outlives its object no longer points at it.
  CPointer<CNode> dying = MakeNode(u"dying");
  ASSERT_EQ(dying->AddControl(b.Get()), QV_OK);
  // The test's own pointer keeps b alive when the node goes, so the node has to clear b's back
  // pointer on its way out.
  dying.Reset();
  EXPECT_EQ(b->GetControlledObject(), nullptr);
}

TEST(ControlBase, LocalTimeAndPriority) {
  ComposeControl c;
  std::int32_t loops = -1;
  // Wrapping 250 over length 100 leaves 50 after 2 loops, and -5 passes unchanged. Cycling runs
  // every second pass backwards: 130 is 30 into pass two, so 100 - 30 = 70, while 230 runs
  // forwards again and gives 30. A length of 0 gives 0. Frequency scales the time first, and 3 x
  // 0.5 = 1.5 becomes 2, so the result is rounded, not cut off.
  struct Case {
    std::int32_t repeat;
    float frequency;
    QVTime time, length, expect, loops;
  } cases[] = {
      {RT_WRAP, 1, 250, 100, 50, 2}, {RT_WRAP, 1, 0, 100, 0, 0},   {RT_WRAP, 1, -5, 100, -5, 0},
      {RT_CYCLE, 1, 30, 100, 30, 0}, {RT_CYCLE, 1, 130, 100, 70, 1}, {RT_CYCLE, 1, 230, 100, 30, 2},
      {RT_WRAP, 1, 50, 0, 0, 0},     {RT_CLAMP, 2, 1, 100, 2, 0},  {RT_CLAMP, 0.5f, 3, 100, 2, 0},
  };
  for (const Case& k : cases) {
    c.Repeat = k.repeat;
    c.Frequency = k.frequency;
    EXPECT_EQ(c.ToLocalTime(k.time, k.length, loops), k.expect) << k.repeat << " " << k.time;
    EXPECT_EQ(loops, k.loops);
  }
  QVTime start = 0, end = 0;
  float best = 0.0f;
  c.Priority = 0.0f;
  // best is both input and output: a control has to beat it strictly. Priority 0 against 0 loses,
  // then 1 wins, answers 2 and is written back to best.
  EXPECT_EQ(c.QueryPriority(10, start, end, best), 0);  // equal priority keeps the first
  c.Priority = 1.0f;
  EXPECT_EQ(c.QueryPriority(10, start, end, best), 2);
  EXPECT_EQ(best, 1.0f);
  c.Active = false;
  EXPECT_EQ(c.EvaluateRts(0), QV_NOTHING);
  EXPECT_EQ(c.ApplyRts(), QV_NOTHING);
  CPointer<CNode> n = MakeNode(u"n");
  EXPECT_EQ(c.SetControlledObject(n.Get()), QV_OK);
  EXPECT_EQ(c.SetControlledObject(n.Get()), QV_NOTHING);
  // n is declared after c and is destroyed first, so the link is dropped while n still exists.
  c.SetControlledObject(nullptr);
}

// The category is the top byte and the type the value without its low
// byte; both compare bitwise, so a top bit set is no sign.
TEST(NodeSearch, CustomIdCategoryAndType) {
  // In the first row 0x01000417 keeps 0x01 as category, and loses its low byte 0x17 to give the
  // type 0x01000400.
  struct Case {
    std::uint32_t Id, Category, Type;
  } cases[] = {
      {0x01000417u, 0x01000000u, 0x01000400u},
      {0x0F000A03u, 0x0F000000u, 0x0F000A00u},
      {0xFF000000u, 0xFF000000u, 0xFF000000u},
      {0u, 0u, 0u},
  };
  for (const Case& c : cases) {
    CPointer<CNode> n = MakeNode(u"n");
    n->CustomID = c.Id;
    EXPECT_EQ(n->GetCustomIdCategory(), c.Category) << c.Id;
    EXPECT_EQ(n->GetCustomIdType(), c.Type) << c.Id;
    EXPECT_TRUE(n->IsCustomIdType(c.Type | 0xFFu)) << "the variant byte is ignored";
    EXPECT_TRUE(n->IsCustomIdCategory(c.Category | 0x00FFFFFFu));
    // Flipping the lowest bit that still counts gives the nearest different value, such as
    // 0x01000500 for 0x01000400. Exclusive or changes the value in every row, including the one
    // that is 0.
    EXPECT_FALSE(n->IsCustomIdType(c.Type ^ 0x100u));
    EXPECT_FALSE(n->IsCustomIdCategory(c.Category ^ 0x01000000u));
  }
  CPointer<CNode> a = MakeNode(u"a"), b = MakeNode(u"b"), other = MakeNode(u"other");
  a->CustomID = 0x0F000A01u;
  b->CustomID = 0x0F000A02u;
  other->CustomID = 0x0F000B01u;
  // a and b differ only in the low byte and share type 0x0F000A00. other has the same category but
  // type 0x0F000B00.
  EXPECT_TRUE(a->HasSameCustomIdType(*b));
  EXPECT_FALSE(a->HasSameCustomIdType(*other));
  EXPECT_FALSE(a->IsCustomIdType(0x01000300u));
}

}  // namespace
