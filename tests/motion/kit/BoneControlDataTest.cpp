// The bone-control map keeps each bone's first control, holding its own
// references, and assigns on request.
#include <gtest/gtest.h>

#include "qv/control/KeyframeControl.h"
#include "qv/motion/BoneControlData.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

// Returns the node as CBase because that is the type of the pointer the map uses as its key.
CPointer<CBase> MakeNode() {
  CPointer<CBase> made;
  CNode::CreateInstance(made);
  return made;
}

TEST(BoneControlData, KeepsTheFirstControlOfABoneAndHoldsItsOwnReferences) {
  CPointer<CBoneControlData> data(new CBoneControlData);
  CBase* bone = nullptr;
  CRTSControl* first = nullptr;
  {
    // This scope ends the local references before the checks. The raw `bone` and `first` hold
    // none, so they stay valid only through the map.
    CPointer<CBase> node = MakeNode();
    CPointer<CKeyframeControl> a(new CKeyframeControl), b(new CKeyframeControl);
    bone = node.Get();
    first = a.Get();
    EXPECT_EQ(data->AddBoneControl(node.Get(), a.Get()), QV_OK);
    EXPECT_EQ(data->AddBoneControl(node.Get(), b.Get()), QV_OK);
    // The null control still makes an entry, which is the second of the two counted below; the
    // temporary node's own pointer ends with this statement.
    EXPECT_EQ(data->AddBoneControl(MakeNode().Get(), nullptr), QV_OK) << "a bone without control";
  }
  ASSERT_EQ(data->GetBoneControls().size(), 2u);
  const auto it = data->GetBoneControls().find(CPointer<CBase>(bone));
  ASSERT_NE(it, data->GetBoneControls().end()) << "the map keeps the node alive";
  EXPECT_EQ(it->second.Get(), first);
  EXPECT_EQ(it->second->GetRefCount(), 1) << "only the map holds the control now";
}

TEST(BoneControlData, InsertOrAssign) {
  BoneControlMap map;
  CPointer<CBase> node = MakeNode();
  CPointer<CKeyframeControl> a(new CKeyframeControl), b(new CKeyframeControl);
  struct Step {
    CRTSControl* Control;
    bool Assign;
    std::int32_t Inserted;
    CRTSControl* Holds;
  };
  // The answer is 0 when the pair was stored, whether new or overwritten, and 1 when an existing
  // entry was left alone. Assigning null keeps the entry but empties its control.
  for (const Step& s : {Step{a.Get(), false, 0, a.Get()}, Step{b.Get(), false, 1, a.Get()},
                        Step{b.Get(), true, 0, b.Get()}, Step{nullptr, true, 0, nullptr}}) {
    // Starting at -1 shows that the call writes its answer each time.
    std::int32_t inserted = -1;
    ASSERT_EQ(InsertOrAssignControlPair(map, inserted, node.Get(), s.Control, s.Assign), QV_OK);
    EXPECT_EQ(inserted, s.Inserted);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second.Get(), s.Holds);
  }
  EXPECT_EQ(a->GetRefCount(), 1) << "the replaced control was released";
}

}  // namespace
}  // namespace QV
