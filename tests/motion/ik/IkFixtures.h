// Shared by the IK tests: cores made on demand, a generated rig with its
// manager, and the record stream of the character tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../engine/character/ByteStream.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/ik/HumanoidSkeleton.h"
#include "qv/ik/IkMan.h"

namespace iktest {

using namespace QV;

// Loads `count` cores built by `make` (storage cores by default) and
// unloads them at the end of the test.
class Cores {
 public:
  explicit Cores(std::int32_t count = 1, CHumanServer::CoreFactory make = {}) {
    CHumanServer::SetCoreFactory(make ? std::move(make)
                                      : CHumanServer::CoreFactory([](const WString&, std::int32_t) {
                                          return CreateStorageCore();
                                        }));
    ReloadHumanCore(u"/opt/qv/QVHumanCore2016.so", count);
  }
  ~Cores() {
    CHumanServer::Unload();
    CHumanServer::SetCoreFactory({});
  }
};

// The float curves that keyed channels are made of.
inline void NeedCurves() { ASSERT_EQ(RegisterCurvePlugin(), QV_OK); }

// A core that records every call into `log` over a storage core.
inline CHumanServer::CoreFactory Recording(std::vector<std::string>& log) {
  return [&log](const WString&, std::int32_t) {
    return CreateRecordingCore([&log](const std::string& line) { log.push_back(line); }, CreateStorageCore());
  };
}

// A generated rig and a manager over it (bone table set, no character yet).
struct Rig {
  HumanoidRig Nodes;
  CPointer<CIkMan> Man{new CIkMan(2)};
  explicit Rig(const HumanoidProportions& p = {}) : Nodes(BuildHumanoidRig(MakeHumanoidSkeleton(p))) {
    EXPECT_EQ(Man->SetBoneInfo(Nodes.Bones, Nodes.HikIds, Nodes.TPoses), QV_OK);
  }
  CNode* Bone(std::int32_t hikId) const { return Man->GetBoneByHikId(hikId); }
};

}  // namespace iktest
