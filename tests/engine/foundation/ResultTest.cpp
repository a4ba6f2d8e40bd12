/*
 * Checks that QV_TRY_STOP lets QV_OK and QV_NOTHING pass but returns cancellation and failures to
 * the caller unchanged.
 */
#include <gtest/gtest.h>

#include "qv/foundation/Result.h"

namespace {

QV::Result PassOn(QV::Result inner, bool* reached) {
  QV_TRY_STOP(inner);
  *reached = true;
  return QV::QV_OK;
}

TEST(Result, FailuresAndCancellationStopTheCaller) {
  struct Case { QV::Result in; bool reached; };
  const Case cases[] = {{QV::QV_OK, true}, {QV::QV_NOTHING, true}, {QV::QV_CANCELLED, false},
                        {QV::QV_E_FAIL, false}, {QV::QV_E_BAD_DATA, false}};
  for (const Case& c : cases) {
    bool reached = false;
    const QV::Result r = PassOn(c.in, &reached);
    EXPECT_EQ(reached, c.reached) << std::hex << c.in;
    if (!c.reached) {
      EXPECT_EQ(r, c.in);
    }
  }
  // A code with its top bit set must count as a failure.
  EXPECT_TRUE(QV::Failed(static_cast<QV::Result>(0x80000001u)));
}

}  // namespace
