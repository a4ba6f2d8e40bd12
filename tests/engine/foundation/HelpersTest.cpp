/*
 * Checks small helpers against hand-worked values: arc cosine, angle wrapping, box corner order,
 * range splitting and the result codes of container calls. Each test builds its own data, so none
 * depends on another having run.
 */
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "qv/foundation/AllocResult.h"
#include "qv/foundation/AngleMath.h"
#include "qv/foundation/BoxCorners.h"
#include "qv/foundation/Range2.h"

namespace {

TEST(AngleMathTest, SafeAcosAndWrap) {
  // Input below -1 counts as -1 and gives pi; NaN ends at pi as well.
  EXPECT_EQ(QV::SafeAcos(-1.5f), 3.1415927f);
  EXPECT_EQ(QV::SafeAcos(NAN), 3.1415927f);
  EXPECT_EQ(QV::SafeAcos(1.0f), 0.0f);
  EXPECT_NEAR(QV::SafeAcos(0.0f), 1.5707964f, 1e-7f);
  struct Case {
    float ref, angle, expected;
  };
  // The result is the angle plus whole turns, within pi of ref: from ref 10, angle 0 becomes 4 pi
  // = 12.57, which is 2.57 away, while 2 pi would be 3.72 away.
  const Case cases[] = {{0, 0.5f, 0.5f}, {0, 7.0f, 7.0f - 6.2831855f}, {0, -7.0f, -7.0f + 6.2831855f},
                        {10, 0, 6.2831855f * 2}, {0, 3.1415927f, 3.1415927f}, {0, 100.0f, 100.0f - 16 * 6.2831855f}};
  for (const Case& c : cases) EXPECT_NEAR(QV::WrapAngleNear(c.ref, c.angle), c.expected, 1e-4f) << c.angle;
  // Huge and non-finite values end.
  EXPECT_TRUE(std::isfinite(QV::WrapAngleNear(0, 1e30f)));
  EXPECT_TRUE(std::isinf(QV::WrapAngleNear(0, INFINITY)));
}

TEST(BoxCornersTest, Order) {
  std::vector<QV::CVector3f> c(3);
  QV::FillBoxCorners(c, {0, 1, 2}, {10, 11, 12});
  // The vector goes in with 3 elements and must come out with 8.
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[2], QV::CVector3f(10, 11, 2));
  EXPECT_EQ(c[7], QV::CVector3f(0, 11, 12));
}

struct SplitTag {};

TEST(Range2Test, SplitsCoverTheRangeOnce) {
  QV::CRange2<unsigned> r(3, 20, 4);
  std::vector<QV::CRange2<unsigned>> pending{r}, done;
  while (!pending.empty()) {
    QV::CRange2<unsigned> cur = pending.back();
    pending.pop_back();
    if (cur.is_divisible()) {
      // The split constructor takes one part and must cut cur down to the rest, so cur is pushed
      // only afterwards; an uncut cur would yield numbers twice.
      QV::CRange2<unsigned> upper(cur, SplitTag{});
      pending.push_back(cur);
      pending.push_back(upper);
    } else {
      done.push_back(cur);
    }
  }
  std::vector<unsigned> seen;
  for (const auto& d : done) {
    EXPECT_LE(d.size(), 4u);
    for (unsigned i : d) seen.push_back(i);
  }
  std::sort(seen.begin(), seen.end());
  std::vector<unsigned> all(17);
  std::iota(all.begin(), all.end(), 3u);
  EXPECT_EQ(seen, all);
  EXPECT_TRUE(QV::CRange2<unsigned>(5, 2).empty());
}

TEST(AllocResultTest, Additions) {
  std::set<int*> s;
  int a = 0;
  EXPECT_EQ(QV::InsertPointerIntoSet(s, &a), QV::QV_OK);
  EXPECT_EQ(QV::InsertPointerIntoSet(s, &a), QV::QV_OK);
  EXPECT_EQ(s.size(), 1u);
  std::vector<int*> v;
  EXPECT_EQ(QV::StdVector8PushBackResult(v, &a), QV::QV_OK);
  std::vector<QV::WString> w{u"a", u"b", u"c"};
  EXPECT_EQ(QV::ResizeWStringVector(w, 1), QV::QV_OK);
  EXPECT_EQ(w, std::vector<QV::WString>{u"a"});
  EXPECT_EQ(QV::ResizeWStringVector(w, 3), QV::QV_OK);
  EXPECT_EQ(w[2], u"");
}

}  // namespace
