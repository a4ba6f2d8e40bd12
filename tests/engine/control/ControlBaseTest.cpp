// The control base: parent lists and binding rules, key-time collection,
// invalidation forwarding and the size of its record.
#include <gtest/gtest.h>

#include "qv/control/Control.h"
#include "qv/persistence/StreamCounter.h"
#include "qv/scene/Node.h"

using namespace QV;

namespace {

class KeyedControl : public CControl {
 public:
  QVTime GetLastKeyTime() const override { return 6000; }
};

std::uint64_t DiskSize(const CBase& object) {
  CStreamCounter counter;
  EXPECT_EQ(object.Save(counter, nullptr), QV_OK);
  return counter.Written();
}

TEST(ControlBase, ParentsAndBinding) {
  CPointer<KeyedControl> layer(new KeyedControl), sub(new KeyedControl);
  CPointer<CNode> body(new CNode), other(new CNode);
  ASSERT_EQ(sub->AddParentObject(layer.Get()), QV_OK);
  EXPECT_EQ(sub->AddParentObject(layer.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(sub->GetTopParentObject(), layer.Get());
  // A sub-control held by a parent is refused by an object's chain.
  EXPECT_EQ(body->AddControl(sub.Get()), QV_E_INVALID_ARG);

  ASSERT_EQ(layer->SetControlledObject(body.Get()), QV_OK);
  EXPECT_EQ(sub->SetControlledObject(other.Get()), QV_NOTHING);  // the parent disagrees
  EXPECT_EQ(sub->GetControlledObject(), nullptr);
  EXPECT_EQ(sub->SetControlledObject(body.Get()), QV_OK);
  EXPECT_EQ(sub->SetControlledObject(other.Get()), QV_E_BAD_DATA);  // bound elsewhere
  EXPECT_EQ(sub->SetControlledObject(nullptr), QV_NOTHING);  // the parent is still bound
  layer->SetControlledObject(nullptr);
  EXPECT_EQ(sub->SetControlledObject(nullptr), QV_OK);
  EXPECT_EQ(sub->RemoveParentObject(layer.Get()), QV_OK);
  EXPECT_EQ(sub->RemoveParentObject(layer.Get()), QV_E_BAD_DATA);
}

TEST(ControlBase, InvalidationFollowsValidRelateToBody) {
  CPointer<CNode> body(new CNode);
  CPointer<KeyedControl> c(new KeyedControl);
  ASSERT_EQ(body->AddControl(c.Get()), QV_OK);
  body->SetRtsUpToDate(true);
  body->SetDataUpToDate(true);
  const bool previous = c->SetValidRelateToBody(false);
  EXPECT_TRUE(previous);
  c->SetModified(true);
  EXPECT_TRUE(body->IsRtsUpToDate());
  c->SetValidRelateToBody(true);
  c->SetModified(true);
  EXPECT_FALSE(body->IsRtsUpToDate());
  EXPECT_FALSE(body->IsDataUpToDate());
  EXPECT_TRUE(c->IsChangedForClipLoop());
}

TEST(ControlBase, KeyTimesInAWindow) {
  KeyedControl c;
  c.Priority = 3.0f;
  std::vector<QVTime> times, ranges;
  std::vector<float> priorities;
  c.CollectKeyTimes(100, 50, times, priorities, ranges);   // starts inside the keys
  c.CollectKeyTimes(-100, 200, times, priorities, ranges);  // straddles 0
  c.CollectKeyTimes(7000, 10, times, priorities, ranges);   // after the last key
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0], 100);
  EXPECT_EQ(times[1], 0);
  EXPECT_EQ(ranges[0], 1200);
  EXPECT_EQ(priorities[1], 3.0f);
}

TEST(ControlBase, RecordSizeGrowsByParents) {
  CPointer<KeyedControl> c(new KeyedControl), p1(new KeyedControl), p2(new KeyedControl);
  const std::uint64_t bare = DiskSize(*c);
  EXPECT_EQ(bare, 32u + 16u + 37u);  // base, world object, control
  c->AddParentObject(p1.Get());
  c->AddParentObject(p2.Get());
  EXPECT_EQ(DiskSize(*c), bare + 16u);
}

}  // namespace
