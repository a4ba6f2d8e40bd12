// The physics channels of an object: its physics body, the body's rope
// constraints taken through GetData, and the rigid-state and rope clip
// channels that clip clearing and clip-link gathering reach through them.
#include <gtest/gtest.h>

#include <vector>

#include "qv/character/ClipLinkData.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/motion/ClipClearing.h"
#include "qv/motion/PhysicsChannels.h"
#include "qv/scene/Node.h"

namespace {

using namespace QV;

// A data clip channel with clips at 0, 1000 and 4000.
CPointer<CDataClipControl> Channel(const char16_t* name) {
  CPointer<CDataClipControl> channel(new CDataClipControl);
  channel->SetName(name);
  for (QVTime t : {0, 1000, 4000}) {
    CPointer<CDataClipControl> source(new CDataClipControl);
    EXPECT_EQ(channel->InsertClip(source.Get(), false), QV_OK);
    CClipKey k;
    k.Time = t;
    // The clip just inserted is the last layer, so its index is the size less one: 0, 1 and 2 over
    // the three passes.
    k.ClipID = static_cast<std::int32_t>(channel->Layers.size() - 1);
    EXPECT_EQ(channel->SetClipKey(k), QV_OK);
  }
  return channel;
}

// The times come out in stored key order, so comparing the vectors checks both which clips are
// left and their order.
std::vector<QVTime> Starts(const CDataClipControl& c) {
  std::vector<QVTime> out;
  for (const CClipKey& k : c.Keys) out.push_back(k.Time);
  return out;
}

// An object wired the way the channel functions walk it: the node's control chain holds the body,
// the body's chain holds the rigid-state channel, and the body's constraint list holds the rope,
// whose own chain has the rope channel. The members keep references, so a test can detach a part
// and still look at it.
struct PhysicalObject {
  CPointer<CNode> node{new CNode};
  CPointer<CPhysicsBody> body{new CPhysicsBody};
  CPointer<CRopeConstraint> rope{new CRopeConstraint};
  CPointer<CHingeConstraint> hinge{new CHingeConstraint};
  CPointer<CDataClipControl> rigidState = Channel(u"RigidStateChannel");
  CPointer<CDataClipControl> ropeChannel = Channel(u"RopeConstraintChannel");
  explicit PhysicalObject(std::uint32_t customId) {
    node->SetCustomID(customId);
    EXPECT_EQ(node->AddControl(body.Get()), QV_OK);
    EXPECT_EQ(body->AddControl(rigidState.Get()), QV_OK);
    rope->ConstraintType = RCT_Rope;
    hinge->ConstraintType = RCT_Hinge;  // holds no rope channel: never visited
    EXPECT_EQ(rope->AddControl(ropeChannel.Get()), QV_OK);
    // The empty entry between hinge and rope makes sure that a walk over the list steps over null
    // and still reaches what follows.
    body->ConstraintList = {CPointer<CBase>(hinge.Get()), CPointer<CBase>(), CPointer<CBase>(rope.Get())};
  }
};

TEST(PhysicsChannels, FindsTheBodyAndItsRopeConstraints) {
  PhysicalObject o(0x02000100);
  CPhysicsBody* body = nullptr;
  ASSERT_EQ(FindPhysicsBodyControl(o.node.Get(), body), QV_OK);
  EXPECT_EQ(body, o.body.Get());
  CPointer<CNode> bare(new CNode);
  EXPECT_EQ(FindPhysicsBodyControl(bare.Get(), body), QV_E_CONTROL_MISSING);
  // The pointer still held the body found above, so this shows that a failed search resets it to
  // null.
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(FindPhysicsBodyControl(nullptr, body), QV_E_CONTROL_MISSING);
  std::vector<CBaseConstraint*> ropes;
  ASSERT_EQ(CollectRopeEntries(*o.body, ropes), QV_OK);
  EXPECT_EQ(ropes, std::vector<CBaseConstraint*>{o.rope.Get()});
}

TEST(PhysicsChannels, TakesRopeEntriesByTheirTypeNotTheirClass) {
  const struct {
    const char* name;
    CPointer<CBaseConstraint> entry;
    std::int32_t type;
    bool taken;
  } rows[] = {
      {"a rope of type rope", CPointer<CBaseConstraint>(new CRopeConstraint), RCT_Rope, true},
      {"a rope of no type", CPointer<CBaseConstraint>(new CRopeConstraint), RCT_None, false},
      {"a hinge of type rope", CPointer<CBaseConstraint>(new CHingeConstraint), RCT_Rope, true},
      {"a base constraint of type rope", CPointer<CBaseConstraint>(new CBaseConstraint), RCT_Rope, true},
      {"a spring of type spring", CPointer<CBaseConstraint>(new CSpringConstraint), RCT_Spring, false},
  };
  CPhysicsBody body;
  // A list entry is only known to be a CBase, so its class has to be checked before its constraint
  // type can be read.
  body.ConstraintList.push_back(CPointer<CBase>(new CNode));  // no constraint at all
  std::vector<CBaseConstraint*> expected;
  for (const auto& r : rows) {
    // The type is set after construction, so class and type can disagree: a CRopeConstraint with
    // RCT_None is left out while a CHingeConstraint with RCT_Rope is taken.
    r.entry->ConstraintType = r.type;
    body.ConstraintList.push_back(CPointer<CBase>(r.entry.Get()));
    // Expected entries are gathered in list order, so the comparison also fixes the order of the
    // result.
    if (r.taken) expected.push_back(r.entry.Get());
  }
  std::vector<CBaseConstraint*> ropes;
  ASSERT_EQ(CollectRopeEntries(body, ropes), QV_OK);
  EXPECT_EQ(ropes, expected);
}

TEST(PhysicsChannels, ClearsAndGathersThroughTheBody) {
  // Of the clips at 0, 1000 and 4000 just the one at 1000 lies between 500 and 1500.
  SClipRange range;
  range.Start = 500;
  range.End = 1500;
  {
    PhysicalObject o(0x02000100);
    ASSERT_EQ(ClearObjectClipsInRange(o.node.Get(), LCT_PHYSICS, range), QV_OK);
    EXPECT_EQ(Starts(*o.rigidState), (std::vector<QVTime>{0, 4000}));
    // The physics kind leaves the rope channel at its three clips; that one is cleared under its
    // own kind, by the next call.
    EXPECT_EQ(Starts(*o.ropeChannel).size(), 3u);
    ASSERT_EQ(ClearObjectClipsInRange(o.node.Get(), LCT_ROPE_CONSTRAINT, range), QV_OK);
    EXPECT_EQ(Starts(*o.ropeChannel), (std::vector<QVTime>{0, 4000}));
    SClipLinks links;
    EXPECT_EQ(GatherClipLinksInRange(o.node.Get(), LCT_PHYSICS, range, links), QV_OK);
    EXPECT_TRUE(links.Links.empty());  // none of the clips is linked
  }
  {
    // Objects of the light and camera categories have no rigid states; the
    // gathering takes props and accessories only.
    PhysicalObject o(0x04000100);
    // Clearing answers QV_OK although it removes nothing here, while the gathering below answers
    // QV_NOTHING for the same object. A caller cannot take QV_OK as proof that clips went away.
    ASSERT_EQ(ClearObjectClipsInRange(o.node.Get(), LCT_PHYSICS, range), QV_OK);
    EXPECT_EQ(Starts(*o.rigidState).size(), 3u);
    SClipLinks links;
    EXPECT_EQ(GatherClipLinksInRange(o.node.Get(), LCT_PHYSICS, range, links), QV_NOTHING);
  }
  {
    // A missing body or channel is answered.
    CPointer<CNode> bare(new CNode);
    EXPECT_EQ(ClearObjectClipsInRange(bare.Get(), LCT_PHYSICS, range), QV_E_CONTROL_MISSING);
    EXPECT_EQ(ClearObjectClipsInRange(bare.Get(), LCT_ROPE_CONSTRAINT, range), QV_E_CONTROL_MISSING);
    // Category 03 passes the check that stopped the object above, so from here the search goes as
    // far as the missing channel and reports it.
    PhysicalObject o(0x03000100);
    ASSERT_EQ(o.body->RemoveControl(o.rigidState.Get()), QV_OK);
    // The rope stays in the constraint list and just its channel goes, so the error comes from a
    // rope that has no channel and not from a body without ropes.
    ASSERT_EQ(o.rope->RemoveControl(o.ropeChannel.Get()), QV_OK);
    EXPECT_EQ(ClearObjectClipsInRange(o.node.Get(), LCT_PHYSICS, range), QV_E_CONTROL_MISSING);
    EXPECT_EQ(ClearObjectClipsInRange(o.node.Get(), LCT_ROPE_CONSTRAINT, range), QV_E_CONTROL_MISSING);
    SClipLinks links;
    EXPECT_EQ(GatherClipLinksInRange(o.node.Get(), LCT_PHYSICS, range, links), QV_E_CONTROL_MISSING);
  }
}

}  // namespace
