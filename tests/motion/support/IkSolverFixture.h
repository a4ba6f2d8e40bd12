// An IK manager for a generated humanoid in a test: AttachIkSolver of
// HumanoidIk.h, asserted.
#pragma once

#include <gtest/gtest.h>

#include "HumanoidIk.h"

namespace qvtest {

inline void GiveIkSolver(Humanoid& h) { ASSERT_EQ(AttachIkSolver(h), QV::QV_OK); }

}  // namespace qvtest
