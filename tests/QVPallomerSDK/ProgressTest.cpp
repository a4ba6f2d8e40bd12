// Range arithmetic, reporting and the cancel latch of the progress objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "qv/progress/Progress.h"

namespace {

// Drives the progress objects, which keep a stack of ranges: each range has a value from 0 to 1,
// and its offset plus scale times value gives the overall fraction. Closing a range adds its share
// to the parent and, with EndRange(true), reports to the host callback, whose answer can latch a
// cancel. Recorded captures those reports for the tests to compare. The later tests cover the
// helpers that take a null object, the step table and the order of the interface's virtual
// functions.
struct Report {
  double fraction;
  long stepId;
  long finished;
};

// A progress object whose host callback records its calls and answers
// `cancelOn` on the call of that number (counting from 0).
struct Recorded {
  std::shared_ptr<QV::CAutoRigProgress> progress = QV::MakeAutoRigProgress();
  std::vector<Report> reports;
  // The value -1 matches no call number, so the callback does not cancel unless a test sets this.
  int cancelOn = -1;

  Recorded() {
    progress->Reset();
    // The callback holds the address of this object, so a Recorded must stay where it was made: a
    // copy would still write to the first one's list.
    progress->SetHostCallback([this](double f, long id, long done) {
      reports.push_back({f, id, done});
      // The report is already stored, so size minus one is the number of this call.
      return static_cast<int>(reports.size()) - 1 == cancelOn;
    });
  }
};

TEST(ProgressTest, ClosingRangesReportsTheOverallFractionAndTheClosingStep) {
  Recorded r;
  ASSERT_EQ(r.progress->BeginRange(0.5f), QV::QV_OK);
  r.progress->SetStepId(4);
  // The range's own value was never set, yet closing counts its whole share: 0.5 of the root. The
  // report carries step 4, the id of the range being closed.
  EXPECT_EQ(r.progress->EndRange(true), QV::QV_OK);
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_DOUBLE_EQ(r.reports[0].fraction, 0.5);
  EXPECT_EQ(r.reports[0].stepId, 4);
  EXPECT_EQ(r.reports[0].finished, 0);
  // The step id was the closed range's own: the root keeps 0.
  EXPECT_EQ(r.progress->GetStepId(), 0);
}

TEST(ProgressTest, ThreeRangesReachTheWholeAndLaterClosesDoNothing) {
  Recorded r;
  // The shares follow one another under the root, so the fractions add up to 0.9, 0.95 and 1.0.
  // The sums are floats, hence the tolerance below.
  for (float f : {0.9f, 0.05f, 0.05f}) {
    ASSERT_EQ(r.progress->BeginRange(f), QV::QV_OK);
    ASSERT_EQ(r.progress->EndRange(true), QV::QV_OK);
  }
  ASSERT_EQ(r.reports.size(), 3u);
  EXPECT_NEAR(r.reports[0].fraction, 0.9, 1e-6);
  EXPECT_NEAR(r.reports[1].fraction, 0.95, 1e-6);
  EXPECT_NEAR(r.reports[2].fraction, 1.0, 1e-6);

  // Once the overall value reached 1.0: no report and no range removed.
  ASSERT_GE(r.progress->GetOverallValue(), 1.0f);
  ASSERT_EQ(r.progress->BeginRange(0.5f), QV::QV_OK);
  EXPECT_EQ(r.progress->EndRange(true), QV::QV_OK);
  EXPECT_EQ(r.reports.size(), 3u);
  // The root and the range just opened: EndRange answered QV_OK but left the range on the stack.
  EXPECT_EQ(r.progress->GetDepth(), 2u);
}

TEST(ProgressTest, NestedRangesScaleAndOffsetByTheirParent) {
  QV::CAutoRigProgress p;
  ASSERT_EQ(p.BeginRange(0.5f), QV::QV_OK);     // scale 0.5 at 0
  ASSERT_EQ(p.SetValue(0.5f), QV::QV_OK);       // overall 0.25
  EXPECT_FLOAT_EQ(p.GetOverallValue(), 0.25f);
  ASSERT_EQ(p.BeginRange(0.5f), QV::QV_OK);
  // The child's scale is 0.5 of the parent's 0.5, and its offset is the overall value the parent
  // had reached, 0.25.
  EXPECT_FLOAT_EQ(p.GetScale(), 0.25f);
  EXPECT_FLOAT_EQ(p.Current().offset, 0.25f);
  EXPECT_FLOAT_EQ(p.GetValue(), 0.0f);
  // The parent's value grows by the child's share, unclamped.
  ASSERT_EQ(p.EndRange(false), QV::QV_OK);
  // The parent stood at 0.5 and gains the child's share of 0.5, which makes 1.0; times its scale
  // of 0.5 the overall value is 0.5.
  EXPECT_FLOAT_EQ(p.GetValue(), 1.0f);
  EXPECT_FLOAT_EQ(p.GetOverallValue(), 0.5f);
}

TEST(ProgressTest, NewRangesInheritTheStepAndSettingItStaysInTheRange) {
  QV::CAutoRigProgress p;
  p.SetStepId(9);
  p.SetStepName(u"Characterize");
  ASSERT_EQ(p.BeginRange(0.5f), QV::QV_OK);
  EXPECT_EQ(p.GetStepId(), 9);
  EXPECT_EQ(p.GetStepName(), u"Characterize");
  p.SetStepId(3);
  p.SetStepName(u"inner");
  // The inner id and name go with the closed range, so a nested step need not restore those of its
  // caller.
  ASSERT_EQ(p.EndRange(false), QV::QV_OK);
  EXPECT_EQ(p.GetStepId(), 9);
  EXPECT_EQ(p.GetStepName(), u"Characterize");
}

TEST(ProgressTest, SetValueClampsToTheRange) {
  const std::pair<float, float> cases[] = {{-3.0f, 0.0f},
                                           {7.0f, 1.0f},
                                           {0.25f, 0.25f},
                                           {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                                           {std::numeric_limits<float>::infinity(), 1.0f}};
  // NaN compares false with every number, so a clamp has to deal with it on purpose; here it must
  // become 0. The expected values are exact in binary, which allows EXPECT_EQ.
  for (const auto& [in, stored] : cases) {
    QV::CAutoRigProgress p;
    ASSERT_EQ(p.SetValue(in), QV::QV_OK);
    EXPECT_EQ(p.GetValue(), stored) << in;
    EXPECT_EQ(p.GetOverallValue(), stored) << in;
  }
  QV::CAutoRigProgress p;
  ASSERT_EQ(p.Finish(), QV::QV_OK);
  EXPECT_EQ(p.GetValue(), 1.0f);
}

TEST(ProgressTest, ACallbackThatAnswersTrueLatchesCancellation) {
  Recorded r;
  r.cancelOn = 0;
  // Two ranges are opened so that one is still open after the cancelling close; the refused
  // EndRange below then has a range to act on.
  ASSERT_EQ(r.progress->BeginRange(0.5f), QV::QV_OK);
  ASSERT_EQ(r.progress->BeginRange(0.5f), QV::QV_OK);
  // The close that asked to cancel still answers 0.
  EXPECT_EQ(r.progress->EndRange(true), QV::QV_OK);
  EXPECT_TRUE(r.progress->IsCancelled());
  EXPECT_EQ(r.progress->BeginRange(0.1f), QV::QV_CANCELLED);
  EXPECT_EQ(r.progress->EndRange(true), QV::QV_CANCELLED);
  EXPECT_EQ(r.progress->SetValue(0.5f), QV::QV_CANCELLED);
  EXPECT_EQ(r.progress->Finish(), QV::QV_CANCELLED);
  // Reset rebuilds the stack but keeps the latch.
  EXPECT_EQ(r.progress->Reset(), QV::QV_OK);
  EXPECT_EQ(r.progress->GetDepth(), 1u);
  EXPECT_TRUE(r.progress->IsCancelled());
  EXPECT_EQ(r.progress->BeginRange(0.5f), QV::QV_CANCELLED);
  // The refused calls did not reach the host again.
  EXPECT_EQ(r.reports.size(), 1u);
}

TEST(ProgressTest, ClosingTheRootRange) {
  // The range stack alone answers 1 and changes nothing.
  struct Plain final : QV::CSimpleProgress {
    // These stubs make the class complete without a host, and IsCancelled answers false, so the
    // QV_NOTHING below comes from the range stack itself.
    QV::Result Reserved1() override { return QV::QV_OK; }
    void Reserved2() override {}
    bool IsCancelled() override { return false; }
    QV::Result Reserved3() override { return QV::QV_OK; }
    QV::Result Report() override { return QV::QV_OK; }
  } plain;
  EXPECT_EQ(plain.EndRange(true), QV::QV_NOTHING);
  EXPECT_EQ(plain.GetDepth(), 1u);

  // The host's progress answers 0 and still reports.
  Recorded r;
  EXPECT_EQ(r.progress->EndRange(true), QV::QV_OK);
  EXPECT_EQ(r.progress->GetDepth(), 1u);
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0].fraction, 0.0);
}

TEST(ProgressTest, ARangeOfZeroShareAddsNothingToItsParent) {
  Recorded r;
  ASSERT_EQ(r.progress->BeginRange(0.0f), QV::QV_OK);
  // The inner scale is 0 times 0.5, so both closes report 0. A share worked out as child scale
  // over parent scale would be 0 / 0 here, which is NaN; the last check rules that out.
  ASSERT_EQ(r.progress->BeginRange(0.5f), QV::QV_OK);
  ASSERT_EQ(r.progress->EndRange(true), QV::QV_OK);
  ASSERT_EQ(r.progress->EndRange(true), QV::QV_OK);
  ASSERT_EQ(r.reports.size(), 2u);
  for (const Report& report : r.reports) EXPECT_EQ(report.fraction, 0.0);
  EXPECT_FALSE(std::isnan(r.progress->GetOverallValue()));
}

TEST(ProgressTest, HelpersAcceptANullProgressObject) {
  // Code that reports progress can thus run without a progress object: the helpers answer
  // QV_NOTHING, and the one without a result must simply return.
  EXPECT_EQ(QV::BeginProgressRange(nullptr, 0.5f), QV::QV_NOTHING);
  EXPECT_EQ(QV::EndProgressRange(nullptr, true), QV::QV_NOTHING);
  EXPECT_EQ(QV::AdvanceProgressRange(nullptr, 0.5f), QV::QV_NOTHING);
  QV::SetProgressStepName(nullptr, u"ignored");

  Recorded r;
  ASSERT_EQ(QV::BeginProgressRange(r.progress.get(), 0.25f), QV::QV_OK);
  QV::SetProgressStepName(r.progress.get(), u"step");
  EXPECT_EQ(r.progress->GetStepName(), u"step");
  // Closes the first quarter and opens the next.
  ASSERT_EQ(QV::AdvanceProgressRange(r.progress.get(), 0.25f), QV::QV_OK);
  // The new range starts where the closed one ended. The single report shows that opening a range
  // does not call the host.
  EXPECT_FLOAT_EQ(r.progress->Current().offset, 0.25f);
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_NEAR(r.reports[0].fraction, 0.25, 1e-7);
}

TEST(ProgressTest, StepTableHoldsTwelveStepsInOrder) {
  const auto& table = QV::ProgressStepTable();
  ASSERT_EQ(table.size(), 12u);
  EXPECT_EQ(table.begin()->first, 1);
  EXPECT_EQ(table.rbegin()->first, 12);
  EXPECT_EQ(table.at(8), u"Auto Rig");
  const QV::WString text = QV::ProgressStepText();
  // The 19 characters reach through the comma that ends the first entry.
  EXPECT_EQ(text.substr(0, 19), u"1 : \"Import Model\",");
  EXPECT_EQ(text.back(), u'\n');
}

}  // namespace

namespace {

// The slot of a virtual function in its class's table, as the Itanium C++
// ABI encodes a pointer to a virtual member function (slot offset + 1).
template <class F>
std::ptrdiff_t VirtualSlot(F f) {
  // Such a pointer is two words, the encoded function and an adjustment of the object's address;
  // the assertion makes sure that the memcpy fills both exactly.
  static_assert(sizeof(F) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t words[2];
  std::memcpy(words, &f, sizeof words);
  // With 8-byte pointers a first word of 17 gives (17 - 1) / 8, slot 2.
  return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// A module built against the interface calls through these slots.
TEST(ProgressTest, InterfaceOperationsKeepTheirSlotOrder) {
  using P = QV::CProgress;
  // The order of this list is the expected slot order. A virtual function inserted in the middle
  // of the interface would shift all later slots, and modules already built would call the wrong
  // ones.
  const std::ptrdiff_t slots[] = {
      VirtualSlot(&P::SetStepId),   VirtualSlot(&P::SetStepName), VirtualSlot(&P::GetStepName),
      VirtualSlot(&P::BeginRange),  VirtualSlot(&P::EndRange),    VirtualSlot(&P::Reserved1),
      VirtualSlot(&P::Reserved2),   VirtualSlot(&P::IsCancelled), VirtualSlot(&P::Reset),
      VirtualSlot(&P::Finish),      VirtualSlot(&P::Reserved3),   VirtualSlot(&P::GetValue),
      VirtualSlot(&P::GetScale),    VirtualSlot(&P::HasChanged),  VirtualSlot(&P::SetCallback),
      VirtualSlot(&P::Report),      VirtualSlot(&P::SetValue),
  };
  for (std::ptrdiff_t i = 0; i < 17; ++i) EXPECT_EQ(slots[i], i);
}

}  // namespace
