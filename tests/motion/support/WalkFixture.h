// A generated two-second walk as a loaded motion stream, with the world
// paths of a few bones at every sixth of a second, and a humanoid ready to
// take motion (the root channel layer on its bone root, a motion channel on
// every other bone).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HumanoidFixture.h"
#include "qv/control/MotionClipControl.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/MotionClips.h"
#include "qv/persistence/Stream.h"

namespace qvtest {

using namespace QV;

// A character ready to take motion: the root channel layer on its bone root
// and a motion channel on every other bone.
inline Humanoid Target(float scale = 1.0f, std::uint32_t customId = 0x01000101u) {
  Humanoid h = MakeHumanoid(scale, customId);
  EXPECT_EQ(EnsureRootChannelLayer(h.BoneRoot), QV_OK);
  for (auto& [name, bone] : h.Bones) {
    if (bone == h.BoneRoot) continue;
    CPointer<CMotionClipControl> channel(new CMotionClipControl);
    channel->SetName(u"MotionChannel");
    bone->AddControl(channel.Get());
  }
  return h;
}

inline std::vector<CVector3<float>> WorldAt(Humanoid& h, QVTime t, const std::vector<std::u16string>& names) {
  EXPECT_GE(h.Character->UpdateSubtreeAtTime(t, 0, 0.0f), 0);
  std::vector<CVector3<float>> out;
  for (const auto& n : names) out.push_back(h[n]->WorldMatrix.GetTranslation());
  return out;
}

inline const std::vector<std::u16string> kWatched = {u"QV_Hips", u"QV_L_Foot", u"QV_R_Hand", u"QV_Head", u"QV_L_Calf"};

// The walk source, its world paths at the frames, and a stream holding it.
struct Walk {
  Humanoid Source = MakeHumanoid();
  CStream Stream;
  std::vector<std::vector<CVector3<float>>> Paths;
  std::vector<QVTime> Times;
};

inline std::unique_ptr<Walk> MakeWalk() {
  auto w = std::make_unique<Walk>();
  qvtest::AddWalk(w->Source, 2.0f, 30.0f);
  // The world update reaches only bones with a control: the others rest in
  // one key.
  for (auto& [name, bone] : w->Source.Bones)
    if (FindControlOfKind(bone, rtti::CKeyframeInterface) == nullptr) {
      CPointer<CKeyframeControl> rest(new CKeyframeControl);
      rest->SetKeyAt(0, bone->Basis, TT_LINEAR, 50.0f);
      bone->AddControl(rest.Get());
    }
  for (QVTime t = 0; t <= 12000; t += 1000) {
    w->Times.push_back(t);
    w->Paths.push_back(WorldAt(w->Source, t, kWatched));
  }
  EXPECT_EQ(w->Stream.AddRootNode(w->Source.Character.Get()), QV_OK);
  return w;
}

}  // namespace qvtest
