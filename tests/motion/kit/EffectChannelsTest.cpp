// The emit channel of particle effects in the motion kit: finding it, and
// clearing its clips in a range (link kind 29), which gathers no links.
#include <gtest/gtest.h>

#include <vector>

#include "qv/datacontrols/DataClipControl.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipClearing.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

// A node that answers the particle-effect class record, standing in for a
// loaded effect.
class CTestEffect : public CNode {
 public:
  const CRtti& GetRtti() const override { return rtti::CPopcornFx; }
};

SClipRange RangeOf(QVTime start, QVTime end) {
  SClipRange r;
  r.Start = start;
  r.End = end;
  r.FrameRate = 60.0f;
  return r;
}

// The channel with one plain clip at each time.
CPointer<CDataClipControl> Channel(const WString& name, std::initializer_list<QVTime> starts) {
  CPointer<CDataClipControl> channel(new CDataClipControl);
  channel->SetName(name);
  for (QVTime t : starts) {
    EXPECT_EQ(channel->AddClip(CPointer<CDataClipControl>(new CDataClipControl).Get(), false), QV_OK);
    CClipKey k;
    k.Time = t;
    k.TransitionRange = 0;
    k.ClipID = static_cast<std::int32_t>(channel->Layers.size()) - 1;
    EXPECT_EQ(channel->SetClipKey(k), QV_OK);
  }
  return channel;
}

std::vector<QVTime> Starts(const CDataClipControl& channel) {
  std::vector<QVTime> out;
  for (const CClipKey& k : channel.Keys) out.push_back(k.Time);
  return out;
}

TEST(PopcornFxEmitChannel, FoundByNameAndExactClass) {
  CControl* found = nullptr;
  EXPECT_EQ(FindPopcornFxEmitChannel(nullptr, found), QV_E_INVALID_ARG);
  CPointer<CTestEffect> effect(new CTestEffect);
  EXPECT_EQ(FindPopcornFxEmitChannel(effect.Get(), found), QV_E_BAD_DATA);
  CPointer<CDataClipControl> other = Channel(u"ParticleChannel", {});
  ASSERT_EQ(effect->AddControl(other.Get()), QV_OK);
  EXPECT_EQ(FindPopcornFxEmitChannel(effect.Get(), found), QV_E_BAD_DATA);
  CPointer<CDataClipControl> channel = Channel(u"PopcornFxEmitChannel", {});
  ASSERT_EQ(effect->AddControl(channel.Get()), QV_OK);
  ASSERT_EQ(FindPopcornFxEmitChannel(effect.Get(), found), QV_OK);
  EXPECT_EQ(found, channel.Get());
}

TEST(PopcornFxEmitChannel, ClearingTheEmitKindInARange) {
  CPointer<CNode> root(new CNode);
  // The first effect the root's find reaches: none answers 0x80000003.
  EXPECT_EQ(ClearObjectClipsInRange(root.Get(), LCT_POPCORNFX_EMIT, RangeOf(0, 100)), QV_E_INVALID_ARG);
  CPointer<CTestEffect> effect(new CTestEffect);
  ASSERT_EQ(root->AttachChild(effect.Get()), QV_OK);
  EXPECT_EQ(ClearObjectClipsInRange(effect.Get(), LCT_POPCORNFX_EMIT, RangeOf(0, 100)), QV_E_BAD_DATA)
      << "an effect without its channel";
  CPointer<CDataClipControl> channel = Channel(u"PopcornFxEmitChannel", {0, 1000, 3000});
  ASSERT_EQ(effect->AddControl(channel.Get()), QV_OK);
  ASSERT_EQ(ClearObjectClipsInRange(root.Get(), LCT_POPCORNFX_EMIT, RangeOf(500, 1500)), QV_OK);
  EXPECT_EQ(Starts(*channel), (std::vector<QVTime>{0, 3000}));
  ASSERT_EQ(ClearChannelClipsInRange(effect.Get(), LCT_POPCORNFX_EMIT, RangeOf(2500, 3500)), QV_OK);
  EXPECT_EQ(Starts(*channel), (std::vector<QVTime>{0}));
  // The emit kind holds no linked clips.
  SClipLinks links;
  EXPECT_EQ(GatherClipLinksInRange(root.Get(), LCT_POPCORNFX_EMIT, RangeOf(0, 5000), links), QV_NOTHING);
  EXPECT_TRUE(links.Objects.empty());
}

}  // namespace
}  // namespace QV
