// Marker-node lookup below a character node.
#include <gtest/gtest.h>

#include "../scene/SceneFixtures.h"
#include "CharacterRoots.h"

using namespace QV;

namespace {

TEST(CharacterRoots, DirectChildrenOfCharactersOnly) {
  CPointer<CNode> body = scene_test::MakeNode(u"Body");
  // With this CustomID the node counts as a character; with the value set further down both
  // lookups answer null although the markers are still there.
  body->CustomID = 0x01000000u;
  // Three near misses: a longer name, another case, and the right name one level too deep.
  CPointer<CNode> near = scene_test::MakeNode(u"QV_MotionRootX");
  CPointer<CNode> cased = scene_test::MakeNode(u"qv_motionroot");
  CPointer<CNode> deep = scene_test::MakeNode(u"Hips");
  CPointer<CNode> grandchild = scene_test::MakeNode(u"QV_MotionRoot");
  body->AttachChild(near.Get());
  body->AttachChild(cased.Get());
  body->AttachChild(deep.Get());
  deep->AttachChild(grandchild.Get());
  EXPECT_EQ(FindMotionRootMarker(body.Get()), nullptr);
  body->SetName(u"QV_MotionRoot");
  // Without a matching child the character node itself can be the marker; once such a child is
  // attached, the child is preferred.
  EXPECT_EQ(FindMotionRootMarker(body.Get()), body.Get());
  CPointer<CNode> root = scene_test::MakeNode(u"QV_MotionRoot");
  body->AttachChild(root.Get());
  EXPECT_EQ(FindMotionRootMarker(body.Get()), root.Get());
  CPointer<CNode> ext = scene_test::MakeNode(u"QV_ExtendedRoot");
  body->AttachChild(ext.Get());
  EXPECT_EQ(FindExtendedRoot(body.Get()), ext.Get());
  body->CustomID = 0x02000000u;
  EXPECT_EQ(FindMotionRootMarker(body.Get()), nullptr);
  EXPECT_EQ(FindExtendedRoot(body.Get()), nullptr);
  EXPECT_EQ(FindExtendedRoot(nullptr), nullptr);
}

}  // namespace
