// An IK manager for a generated humanoid: a manager over its humanoid bones
// in their rest pose, held by the character's IK data record.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "HumanoidFixture.h"
#include "qv/ik/IkMan.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/motion/BoneCatalog.h"

namespace qvtest {

inline void GiveIkSolver(Humanoid& h) {
  using namespace QV;
  std::vector<CNode*> bones;
  std::vector<std::int32_t> ids;
  ASSERT_EQ(HikBonesFromAvatarProfile(h.Character.Get(), bones, ids), QV_OK);
  ASSERT_EQ(h.Character->UpdateWorld(0, 0, 0.0f, true, 0), QV_OK);
  CPointer<CIkMan> manager;
  ASSERT_EQ(CreateCharacterIkMan(manager, bones, ids), QV_OK);
  CPointer<CIkManData> record(new CIkManData);
  record->IkMan = manager;
  ASSERT_EQ(h.Character->AddCustomData(record.Get()), QV_OK);
}

}  // namespace qvtest
