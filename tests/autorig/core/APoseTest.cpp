// Bodies in an A pose whose proportions put the hands where a T pose never
// does: long arms lowered on short legs hang the hands near the knees.
#include <gtest/gtest.h>

#include <string>

#include "JointTestModels.h"
#include "autorig/core/Joints.h"
#include "autorig/core/Skeleton.h"
#if __has_include("autorig/mannequin/Mannequin.h")
#include "autorig/mannequin/Mannequin.h"

namespace autorig::core {
namespace {

using testing::Distance;
namespace mannequin = autorig::mannequin;

// A chibi (head a third of the height, legs 30 %) with arms longer than
// usual, lowered: the hands hang below a fifth of the height above the
// feet, far out to the side of them. They are hands, not more feet.
struct LongArmsRow {
  double armDeg, armScale;
};

class LongArmsOnShortLegs : public ::testing::TestWithParam<LongArmsRow> {};

TEST_P(LongArmsOnShortLegs, HangTheHandsNearTheKnees) {
  const LongArmsRow row = GetParam();
  SCOPED_TRACE(::testing::Message() << "arms " << row.armDeg << " deg, arm scale " << row.armScale);
  mannequin::Params p;
  p.headShare = 0.33;
  p.legShare = 0.3;
  p.armAngleDeg = row.armDeg;
  p.armScale = row.armScale;
  p.targetVertices = 6000;
  const mannequin::Mannequin m = mannequin::Generate(p);
  Skeleton s = MakeBaseSkeleton();
  BodyInfo info;
  ASSERT_EQ(EvaluateBodyJoints(m.model, s, nullptr, &info), Status::Ok) << info.failure;
  const float H = static_cast<float>(m.height);
  for (const char* name : {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm",
                           "HX_Base_L_Upperarm", "HX_Base_R_Upperarm", "HX_Base_L_Foot", "HX_Base_R_Foot"}) {
    const int want = m.skeleton.Find(name), got = s.Find(name);
    ASSERT_GE(want, 0) << name;
    ASSERT_GE(got, 0) << name;
    const Vec3 w = m.skeleton.joints[static_cast<std::size_t>(want)].position;
    EXPECT_LE(100.0f * Distance(s.joints[static_cast<std::size_t>(got)].position, w) / H, 2.0f) << name;
    // The wrists hang low indeed, the hands below them nearer the floor.
    if (std::string(name).ends_with("_Hand")) {
      EXPECT_LT(w.z, 0.35f * H) << name;
    }
  }
}

// One case each, so that no single test runs long.
INSTANTIATE_TEST_SUITE_P(APose, LongArmsOnShortLegs,
                         ::testing::Values(LongArmsRow{45, 1.6}, LongArmsRow{60, 1.3}, LongArmsRow{60, 1.6}),
                         [](const ::testing::TestParamInfo<LongArmsRow>& info) {
                           return "arms" + std::to_string(static_cast<int>(info.param.armDeg)) + "_scale" +
                                  std::to_string(static_cast<int>(100 * info.param.armScale + 0.5));
                         });

}  // namespace
}  // namespace autorig::core
#endif
