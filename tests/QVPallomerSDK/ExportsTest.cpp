// The exports' call frames, driven in-process with a recording module and
// recording work in place of the library's own.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "SdkDoubles.h"
#include "qv/foundation/PathDictionary.h"
#include "qv/object/ClassCreator.h"

namespace {

using sdktest::CallbackCall;
using sdktest::CallbackRecorder;
using sdktest::CallLog;
using Calls = std::vector<std::string>;

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state is shared by the whole process, so it is reset before the doubles go in; otherwise
    // folders or a module set by an earlier test could show up in this one.
    QVSdk::State().ResetToLoadState();
    QVSdk::State().UseModule(&module);
    QVSdk::State().UseOperations(&operations);
    CallbackRecorder::Clear();
  }
  // The state holds plain pointers to members of this fixture. They have to be dropped here,
  // before the fixture and its doubles are destroyed.
  void TearDown() override { QVSdk::State().ResetToLoadState(); }

  // Has to stay the first member: module and operations are built with a reference to it, and
  // members are constructed in the order of their declaration. Tests steer both doubles through
  // it, with results for fixed answers and progressWork for code to run, and read the calls back
  // from it.
  CallLog log;
  sdktest::RecordingAutoRig module{log};
  sdktest::RecordingOperations operations{log};
};

ProgressCallback Recorder() { return &CallbackRecorder::Callback; }

// Checks the callback trace against (fraction, step id, finished) triples.
void ExpectTrace(const std::vector<CallbackCall>& expected) {
  const auto& actual = CallbackRecorder::calls;
  // Fatal, because the loop below indexes both lists by the expected size. It leaves only this
  // helper, so the calling test still runs on after a mismatch.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("callback call " + std::to_string(i));
    // The tolerance is needed because progress is counted in floats: 0.9f differs from the double
    // 0.9 by about 2e-8.
    EXPECT_NEAR(actual[i].fraction, expected[i].fraction, 1e-6);
    EXPECT_EQ(actual[i].stepId, expected[i].stepId);
    EXPECT_EQ(actual[i].finished, expected[i].finished);
  }
}

// An export with several ranges, its full trace and module calls, and what a
// cancellation at each range close leads to.
struct RangedCase {
  // Shown in the trace of a failed check, and also compared by the cancellation test to pick out
  // the hand-over, which makes one more module call when it is stopped.
  const char* name;
  std::function<int(ProgressCallback)> call;
  // Fractions are running totals, not the sizes of the ranges: 0.9, 0.95, 1.0 means a first range
  // of 90 percent followed by two of 5 percent.
  std::vector<CallbackCall> trace;  // without the final (0, 0, 1)
  Calls calls;                      // module and work calls of a full run
  // Calls made when the callback cancels at close i (answer 2), or null when
  // a cancellation there comes too late (answer 1, full run).
  std::vector<std::size_t> callsBeforeCancelAt;
};

// Where an export has three ranges, one call belongs to each, so a cancellation at close n leaves
// n + 1 calls. For EvaluateFingerJoint, stopping at 0.05 leaves ApplyBodyJoint alone, and stopping
// at 0.95 adds EvaluateFingerJoint. EvaluateBodyJoint puts its three calls into a single range, so
// its one close comes after all of them.
std::vector<RangedCase> RangedCases() {
  return {
      {"SetCheckedModelToAutoRigModule",
       [](ProgressCallback cb) { return SetCheckedModelToAutoRigModule(cb); },
       {{0.9, 0, 0}, {0.95, 0, 0}, {1.0, 0, 0}},
       {"HandOverModel()", "CreateSkeleton(1)", "CreateDefaultJoint(1)"},
       // The last close's answer is ignored too: cancelling there is too late.
       {1, 2, 3}},
      {"EvaluateFingerJoint",
       [](ProgressCallback cb) { return EvaluateFingerJoint(cb); },
       {{0.05, 5, 0}, {0.95, 6, 0}, {1.0, 7, 0}},
       {"ApplyBodyJoint(1, 1)", "EvaluateFingerJoint()", "ApplyFingerJoint(1)"},
       {1, 2, 3}},
      {"EvaluateOneHandFingerJoint",
       [](ProgressCallback cb) { return EvaluateOneHandFingerJoint(1, cb); },
       {{0.05, 5, 0}, {0.95, 6, 0}, {1.0, 7, 0}},
       {"ApplyBodyJoint(1, 1)", "EvaluateOneHandFingerJoint(1)", "ApplyFingerJoint(1)"},
       {1, 2, 3}},
      {"EvaluateBodyJoint",
       [](ProgressCallback cb) { return EvaluateBodyJoint(cb); },
       {{1.0, 4, 0}},
       {"CreateDefaultJoint(1)", "EvaluateBodyJoint()", "RemoveRemainJoint()"},
       {3}},
  };
}

TEST_F(ExportsTest, RangedExportsReportEveryRangeCloseThenTheFinalCall) {
  for (const RangedCase& c : RangedCases()) {
    SCOPED_TRACE(c.name);
    log.calls.clear();
    CallbackRecorder::Clear();
    EXPECT_EQ(c.call(Recorder()), 1);
    auto trace = c.trace;
    // The closing call is the same for all of these exports, fraction 0, step 0 and finished 1, so
    // it is added here and not repeated in the table.
    trace.push_back({0.0, 0, 1});
    ExpectTrace(trace);
    EXPECT_EQ(log.calls, c.calls);

    // A null callback: the same work and the same answer.
    log.calls.clear();
    CallbackRecorder::Clear();
    EXPECT_EQ(c.call(nullptr), 1);
    EXPECT_TRUE(CallbackRecorder::calls.empty());
    EXPECT_EQ(log.calls, c.calls);
  }
}

TEST_F(ExportsTest, CancellingAtEachRangeCloseStopsTheNextRangeButNotAfterTheLast) {
  for (const RangedCase& c : RangedCases()) {
    for (std::size_t close = 0; close < c.trace.size(); ++close) {
      SCOPED_TRACE(std::string(c.name) + ", cancel at close " + std::to_string(close));
      log.calls.clear();
      // The argument is the index of the callback call that answers with a cancellation, counted
      // from 0; the calls before it let the work go on.
      CallbackRecorder::Clear(static_cast<int>(close));
      // With three closes only index 2 is too late; with the single close of EvaluateBodyJoint
      // index 0 already is.
      const bool tooLate = close + 1 == c.trace.size();
      const int answer = c.call(Recorder());
      if (tooLate) {
        // The last close comes after all the work: the call succeeds.
        EXPECT_EQ(answer, 1);
        auto trace = c.trace;
        trace.push_back({0.0, 0, 1});
        ExpectTrace(trace);
        EXPECT_EQ(log.calls, c.calls);
      } else {
        EXPECT_EQ(answer, 2);
        // The cancelling call is itself part of the trace, hence the + 1: a cancellation at close
        // 1 leaves two entries. The final call is missing, so a host that cancels must take the
        // end from the answer 2 and not wait for finished.
        ExpectTrace(std::vector<CallbackCall>(c.trace.begin(), c.trace.begin() + close + 1));
        Calls expected(c.calls.begin(), c.calls.begin() + c.callsBeforeCancelAt[close]);
        // A hand-over that does not finish makes the module forget its half.
        if (std::string(c.name) == "SetCheckedModelToAutoRigModule") expected.push_back("ClearRigData()");
        EXPECT_EQ(log.calls, expected);
      }
    }
  }
}

TEST_F(ExportsTest, OneHandFingerEvaluationRejectsHandTwoWithoutCallingAnything) {
  // Hands are 0 and 1; 2 is the first value outside. The refusal comes before the body joints are
  // applied, so a wrong hand leaves the module untouched.
  for (int hand : {2, 3, 1000}) {
    CallbackRecorder::Clear();
    EXPECT_EQ(EvaluateOneHandFingerJoint(hand, Recorder()), -1) << hand;
    EXPECT_TRUE(CallbackRecorder::calls.empty());
    EXPECT_TRUE(log.calls.empty());
  }
  EXPECT_EQ(EvaluateOneHandFingerJoint(0, nullptr), 1);
  // Index 1, because ApplyBodyJoint is logged first.
  EXPECT_EQ(log.calls[1], "EvaluateOneHandFingerJoint(0)");
}

TEST_F(ExportsTest, BodyEvaluationStopsItsChainAtAFailureOrACancellation) {
  // The recording module answers what results holds under the name of the method, so the first
  // link of the chain fails here and the two after it must not run.
  log.results["CreateDefaultJoint"] = QV::QV_E_BAD_DATA;
  EXPECT_EQ(EvaluateBodyJoint(Recorder()), -1);
  EXPECT_EQ(log.calls, Calls({"CreateDefaultJoint(1)"}));
  EXPECT_TRUE(CallbackRecorder::calls.empty());

  // The module's evaluation is cancelled through its own range: the export
  // answers 2 without removing joints and without the final call.
  log.calls.clear();
  log.results.clear();
  // Call 0 is the close at 0.5 in the work below, so the cancellation arrives in the middle of the
  // module's evaluation and not at a close of the export.
  CallbackRecorder::Clear(0);
  // The work splits its share in two halves. The export gives the evaluation the whole bar, so the
  // first half is reported as 0.5, and under the export's step 4, which the work never sets
  // itself.
  log.progressWork["EvaluateBodyJoint"] = [](QV::CProgress* p) {
    QV_TRY_STOP(p->BeginRange(0.5f));
    QV_TRY_STOP(p->EndRange(true));
    return p->BeginRange(0.5f);
  };
  EXPECT_EQ(EvaluateBodyJoint(Recorder()), 2);
  EXPECT_EQ(log.calls, Calls({"CreateDefaultJoint(1)", "EvaluateBodyJoint()"}));
  // A single entry: neither the close at 1.0 nor the final call follows a cancellation inside the
  // work.
  ExpectTrace({{0.5, 4, 0}});
}

TEST_F(ExportsTest, CommonFrameReportsTheWorksRangesWithItsStepAndTranslatesFailures) {
  // The work closes one range of 0.7 and leaves the rest open. The frame around it closes the
  // remainder, which is why 1.0 is reported although the work never gets there. The step name is
  // checked inside the work, since that is where the frame's setting can be seen.
  log.progressWork["AutoRigAll"] = [](QV::CProgress* p) {
    EXPECT_EQ(sdktest::Narrow(p->GetStepName()), "Auto Rig");
    QV_TRY_STOP(p->BeginRange(0.7f));
    QV_TRY_STOP(p->EndRange(true));
    return QV::QV_OK;
  };
  EXPECT_EQ(AutoRigAll(Recorder()), 1);
  ExpectTrace({{0.7, 8, 0}, {1.0, 8, 0}, {0.0, 0, 1}});

  // Cancelled inside the work: 2 and no final call.
  CallbackRecorder::Clear(0);
  EXPECT_EQ(AutoRigAll(Recorder()), 2);
  ExpectTrace({{0.7, 8, 0}});

  // Cancelled at the outer close: too late, the call succeeded.
  CallbackRecorder::Clear(1);
  EXPECT_EQ(AutoRigAll(Recorder()), 1);
  ExpectTrace({{0.7, 8, 0}, {1.0, 8, 0}, {0.0, 0, 1}});

  // A failure of the work: its exported code, and the callback is not called again.
  const std::pair<QV::Result, int> failures[] = {{QV::QV_E_FILE_NOT_FOUND, -4},
                                                 {QV::QV_E_OUT_OF_MEMORY, -2},
                                                 {QV::QV_E_RANGE, -3},
                                                 {QV::QV_E_BAD_DATA, -1}};
  for (const auto& [internal, exported] : failures) {
    log.progressWork.clear();
    log.results["Characterize"] = internal;
    CallbackRecorder::Clear();
    EXPECT_EQ(Characterize(Recorder()), exported);
    EXPECT_TRUE(CallbackRecorder::calls.empty());
  }
}

TEST_F(ExportsTest, EachFrameSetsItsStepIdAndName) {
  struct StepCase {
    std::function<int(ProgressCallback)> call;
    long stepId;
    std::string stepName;
  };
  // Filled from inside the work through noteName and read after the call.
  std::string seenName;
  const StepCase cases[] = {
      {[](ProgressCallback cb) { return ImportModel("m.obj", cb); }, 1, "ImportModel"},
      {[](ProgressCallback cb) { return ExportFbxToObj("a.fbx", "b.obj", cb); }, 10, ""},
      {[](ProgressCallback cb) { return MoveAndRotateModel(0, 0, 0, 0, 0, 0, 1, false, cb); }, 0, ""},
      {[](ProgressCallback cb) { return RemoveRemainJoint(cb); }, 0, ""},
      {[](ProgressCallback cb) { return SetJointPosition("j", 1, 2, 3, false, cb); }, 0, ""},
      {[](ProgressCallback cb) { return SetJointRotation("j", 0, 0, 0, 1, true, cb); }, 0, ""},
      {[](ProgressCallback cb) { return AutoRigBody(cb); }, 8, "Auto Rig"},
      {[](ProgressCallback cb) { return AutoRigFinger(cb); }, 8, "Auto Rig"},
      {[](ProgressCallback cb) { return Characterize(cb); }, 9, "Characterize"},
      {[](ProgressCallback cb) { return ReadMotionOffsetSourceKZAvatar("a.kzAvatar", cb); }, 11, ""},
      {[](ProgressCallback cb) { return ExportMotionOffsetResultKZAvatar("a.kzAvatar", cb); }, 12, ""},
  };
  const auto noteName = [&](QV::CProgress* p) {
    seenName = sdktest::Narrow(p->GetStepName());
    return QV::QV_OK;
  };
  // These are the works that are handed the progress object. The joint setters are not, and
  // RemoveRemainJoint is not hooked either, so for those cases the name stays at the empty text
  // set before the call.
  for (const char* work : {"ImportModel", "ExportFbxToObj", "MoveAndRotateModel", "AutoRigBody", "AutoRigFinger",
                           "Characterize", "ReadMotionOffsetSource", "ExportMotionOffsetResult"})
    log.progressWork[work] = noteName;
  for (const StepCase& c : cases) {
    seenName = "";
    CallbackRecorder::Clear();
    EXPECT_EQ(c.call(Recorder()), 1);
    // The recorded works close no range of their own, so the frame's close at 1.0 is the one call
    // before the final one, and it carries the step id under test.
    ExpectTrace({{1.0, c.stepId, 0}, {0.0, 0, 1}});
    EXPECT_EQ(seenName, c.stepName);
  }
}

TEST_F(ExportsTest, MoveAndRotateModelAnswersCancelledWhenItsWorkWasCancelled) {
  log.progressWork["MoveAndRotateModel"] = [](QV::CProgress* p) {
    QV_TRY_STOP(p->BeginRange(0.5f));
    QV_TRY_STOP(p->EndRange(true));
    return p->BeginRange(0.5f);
  };
  // Cancels at the close at 0.5. The answer has to be the 2 of a cancellation and not a negative
  // error code, and step 0 shows that this export reports under no numbered step.
  CallbackRecorder::Clear(0);
  EXPECT_EQ(MoveAndRotateModel(1, 2, 3, 0, 0, 0, 1, false, Recorder()), 2);
  ExpectTrace({{0.5, 0, 0}});
}

TEST_F(ExportsTest, FingerCountsMapToFingerTypesAndBack) {
  // Counts 2 to 5 become the type count - 1, so 5 gives 4. Everything else falls back to type 0,
  // and the export still answers 1: a host that sets 7 gets no error and reads back 1.
  const std::pair<int, int> setCases[] = {{2, 1}, {3, 2}, {4, 3}, {5, 4}, {1, 0}, {0, 0}, {6, 0}, {7, 0}, {-3, 0}};
  for (const auto& [count, type] : setCases) {
    EXPECT_EQ(SetFingerNum(count), 1);
    EXPECT_EQ(module.m_fingerType, type) << count;
  }
  // The way back is type + 1 for 0 to 4. The types 5 and -1 are forced in by the cast below to
  // show that an unknown type reads as one finger.
  const std::pair<int, int> getCases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}, {-1, 1}};
  for (const auto& [type, count] : getCases) {
    module.m_fingerType = static_cast<AutoRig::EFingerType>(type);
    EXPECT_EQ(GetFingerNum(), count) << type;
  }
}

TEST_F(ExportsTest, MasksAnswerTheModulesBooleanAndResult) {
  // CanSetJointMask is given no result, so the double answers 0 for it; the two queries must hand
  // on the module's own answers and not a shared one.
  log.results["IsJointMasked"] = 1;
  EXPECT_EQ(IsJointMasked("HX_Base_Hip"), 1);
  EXPECT_EQ(CanSetJointMask("HX_Base_Hip"), 0);
  // QV_NOTHING is no error: the host gets the same 1 as for QV_OK.
  log.results["SetJointMask"] = QV::QV_NOTHING;
  EXPECT_EQ(SetJointMask("HX_Base_Hip", true), 1);
  log.results["SetJointMask"] = QV::QV_E_BAD_DATA;
  EXPECT_EQ(SetJointMask("HX_Base_Hip", false), -1);
  EXPECT_EQ(log.calls, Calls({"IsJointMasked(HX_Base_Hip)", "CanSetJointMask(HX_Base_Hip)",
                              "SetJointMask(HX_Base_Hip, 1)", "SetJointMask(HX_Base_Hip, 0)"}));
}

TEST_F(ExportsTest, TextExportsOverwriteTheirOwnBufferAndTheRotationsShareOne) {
  operations.texts["GetJointInfo"] = u"first";
  // The returned pointer belongs to the library and its text changes with the next call of the
  // same export, so a host has to copy what it wants to keep.
  const char* first = GetJointInfo("a", false);
  EXPECT_STREQ(first, "first");
  operations.texts["GetJointInfo"] = u"second \u00e9";
  const char* second = GetJointInfo("b", false);
  // On char pointers this compares the addresses, while EXPECT_STREQ compares the text. Together
  // they show that the first pointer now reads the second answer, with U+00E9 turned into the two
  // UTF-8 bytes C3 A9.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "second \xC3\xA9");

  const char* toAutoRig = ConvertRotationPallomerToAutoRig(0, 0, 0, 1);
  // Without an entry in texts the double answers the name of the called method, which tells whose
  // text sits in the shared buffer.
  EXPECT_STREQ(toAutoRig, "ConvertRotationPallomerToAutoRig()");
  const char* toPallomer = ConvertRotationAutoRigToPallomer(0, 0, 0, 1);
  EXPECT_EQ(toAutoRig, toPallomer);
  EXPECT_STREQ(toAutoRig, "ConvertRotationAutoRigToPallomer()");

  // Separate exports keep separate buffers.
  const char* all = GetAllJointsInfo(false);
  const char* saved = GetSavedJointsInfo(true);
  EXPECT_STREQ(all, "GetAllJointsInfo()");
  EXPECT_STREQ(saved, "GetSavedJointsInfo()");
  // Four other text exports have run since, and the joint info is still in place.
  EXPECT_STREQ(first, "second \xC3\xA9");

  // A text that cannot be encoded (an unpaired surrogate) answers empty.
  operations.texts["GetAllJointsInfo"] = QV::WString(1, char16_t(0xD800));
  EXPECT_STREQ(GetAllJointsInfo(false), "");
}

TEST_F(ExportsTest, ProgressIdInfoIsTheStepTableByteForByte) {
  // The numbers are the step ids the callback receives, so a host can look up a name for its
  // progress display. Step 0, which several exports report, has no line here. Hosts may parse this
  // text, so the comma and line break after the last entry count as well.
  const char* expected =
      "1 : \"Import Model\",\n2 : \"Create Skeleton\",\n3 : \"Create Joint\",\n4 : \"Evaluate Body Joint\",\n"
      "5 : \"Apply Body Joint\",\n6 : \"Evaluate Finger Joint\",\n7 : \"Apply Finger Joint\",\n8 : \"Auto Rig\",\n"
      "9 : \"Characterize\",\n10 : \"ExportFbxToObj\",\n11 : \"ReadMotionOffsetSourceKZAvatar\",\n"
      "12 : \"ExportMotionOffsetResultKZAvatar\",\n";
  const char* text = GetProgressIdInfo();
  EXPECT_STREQ(text, expected);
  EXPECT_EQ(GetProgressIdInfo(), text);
}

TEST_F(ExportsTest, InvalidUtf8TextDoesNoneOfTheWork) {
  // In order: a lead byte without its continuation byte, a byte that never occurs in UTF-8, an
  // encoded surrogate (U+D800), a sequence cut short, and no text at all.
  const char* const badTexts[] = {"\xC3\x28", "ok\xFF", "\xED\xA0\x80", "\xE2\x82", nullptr};
  for (const char* bad : badTexts) {
    SCOPED_TRACE(bad ? bad : "(null)");
    log.calls.clear();
    CallbackRecorder::Clear();
    const ProgressCallback cb = Recorder();
    EXPECT_EQ(SetDataFolder(bad), -1);
    EXPECT_EQ(SetTempFolder(bad), -1);
    EXPECT_EQ(ImportModel(bad, cb), -1);
    // Both paths are tried, one bad at a time, so a good first path must not start the work before
    // the second has been checked.
    EXPECT_EQ(ExportFbxToObj(bad, "b.obj", cb), -1);
    EXPECT_EQ(ExportFbxToObj("a.fbx", bad, cb), -1);
    EXPECT_EQ(SetJointPosition(bad, 1, 2, 3, false, cb), -1);
    EXPECT_EQ(SetJointRotation(bad, 0, 0, 0, 1, false, cb), -1);
    // Text exports have no error code; an empty text is their way to report a failure.
    EXPECT_STREQ(GetJointInfo(bad, false), "");
    EXPECT_EQ(SetJointMask(bad, true), -1);
    EXPECT_EQ(IsJointMasked(bad), -1);
    EXPECT_EQ(CanSetJointMask(bad), -1);
    EXPECT_EQ(ExportKZAvatar(bad), -1);
    EXPECT_EQ(ReadMotionOffsetSourceKZAvatar(bad, cb), -1);
    EXPECT_EQ(SetMotionOffset(bad, 90, 0, 0, false), -1);
    EXPECT_EQ(ExportMotionOffsetResultKZAvatar(bad, cb), -1);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(CallbackRecorder::calls.empty());
    // The folders are still empty, so the text is checked before anything is stored. This differs
    // from an empty folder text, which is accepted with 1.
    EXPECT_TRUE(QVSdk::State().dataFolder.empty());
    EXPECT_TRUE(QVSdk::State().tempFolder.empty());
  }
}

// Work that throws, as a stand-in for any fault below the interface.
class ThrowingOperations final : public QVSdk::IRiggingOperations {
 public:
  // Chooses between the two kinds of fault that the interface tells apart: memory running out, and
  // everything else.
  bool outOfMemory = false;
  // Marked noreturn so that the overrides below, which must return a result or a text, can consist
  // of this call alone.
  [[noreturn]] void Throw() {
    if (outOfMemory) throw std::bad_alloc();
    throw std::runtime_error("fault");
  }
  QV::Result ImportModel(QVSdk::SdkGlobalState&, const QV::WString&, QV::CProgress*) override { Throw(); }
  QV::Result ExportFbxToObj(QVSdk::SdkGlobalState&, const QV::WString&, const QV::WString&, QV::CProgress*) override {
    Throw();
  }
  QV::Result MoveAndRotateModel(QVSdk::SdkGlobalState&, double, double, double, double, double, double, double, bool,
                                QV::CProgress*) override {
    Throw();
  }
  QV::Result HandOverModel(QVSdk::SdkGlobalState&, QV::CProgress*) override { Throw(); }
  QV::Result SetJointPosition(QVSdk::SdkGlobalState&, const QV::WString&, double, double, double, bool) override {
    Throw();
  }
  QV::Result SetJointRotation(QVSdk::SdkGlobalState&, const QV::WString&, double, double, double, double,
                              bool) override {
    Throw();
  }
  QV::WString GetAllJointsInfo(QVSdk::SdkGlobalState&, bool) override { Throw(); }
  QV::WString GetSavedJointsInfo(QVSdk::SdkGlobalState&, bool) override { Throw(); }
  QV::WString GetJointInfo(QVSdk::SdkGlobalState&, const QV::WString&, bool) override { Throw(); }
  QV::WString ConvertRotationPallomerToAutoRig(double, double, double, double) override { Throw(); }
  QV::WString ConvertRotationAutoRigToPallomer(double, double, double, double) override { Throw(); }
  QV::Result AutoRigBody(QVSdk::SdkGlobalState&, QV::CProgress*) override { Throw(); }
  QV::Result AutoRigFinger(QVSdk::SdkGlobalState&, QV::CProgress*) override { Throw(); }
  QV::Result AutoRigAll(QVSdk::SdkGlobalState&, QV::CProgress*) override { Throw(); }
  QV::Result Characterize(QVSdk::SdkGlobalState&, QV::CProgress*) override { Throw(); }
  QV::Result ExportKZAvatar(QVSdk::SdkGlobalState&, const QV::WString&) override { Throw(); }
  QV::Result ReadMotionOffsetSource(QVSdk::SdkGlobalState&, const QV::WString&, QV::CProgress*) override { Throw(); }
  QV::Result SetMotionOffset(QVSdk::SdkGlobalState&, const QV::WString&, double, double, double, bool) override {
    Throw();
  }
  QV::Result ExportMotionOffsetResult(QVSdk::SdkGlobalState&, const QV::WString&, QV::CProgress*) override {
    Throw();
  }
};

TEST_F(ExportsTest, NoExceptionCrossesTheInterface) {
  ThrowingOperations throwing;
  // Replaces the operations and leaves the recording module in place, so the exports called below
  // are ones whose way leads through the operations.
  QVSdk::State().UseOperations(&throwing);
  for (bool outOfMemory : {false, true}) {
    throwing.outOfMemory = outOfMemory;
    // bad_alloc keeps its own code -2, the same as QV_E_OUT_OF_MEMORY; other exceptions become -1.
    const int expected = outOfMemory ? -2 : -1;
    EXPECT_EQ(ImportModel("m.obj", nullptr), expected);
    EXPECT_EQ(ExportFbxToObj("a.fbx", "b.obj", nullptr), expected);
    EXPECT_EQ(MoveAndRotateModel(0, 0, 0, 0, 0, 0, 1, false, nullptr), expected);
    // Reaches the throwing code through HandOverModel, the first of its three steps.
    EXPECT_EQ(SetCheckedModelToAutoRigModule(nullptr), expected);
    EXPECT_EQ(SetJointPosition("j", 0, 0, 0, false, nullptr), expected);
    EXPECT_EQ(SetJointRotation("j", 0, 0, 0, 1, false, nullptr), expected);
    EXPECT_EQ(AutoRigBody(nullptr), expected);
    EXPECT_EQ(AutoRigFinger(nullptr), expected);
    EXPECT_EQ(AutoRigAll(nullptr), expected);
    EXPECT_EQ(Characterize(nullptr), expected);
    EXPECT_EQ(ExportKZAvatar("a.kzAvatar"), expected);
    EXPECT_EQ(ReadMotionOffsetSourceKZAvatar("a.kzAvatar", nullptr), expected);
    EXPECT_EQ(SetMotionOffset("j", 0, 0, 0, false), expected);
    EXPECT_EQ(ExportMotionOffsetResultKZAvatar("a.kzAvatar", nullptr), expected);
    // The text exports cannot tell the two faults apart: both come out as an empty text.
    EXPECT_STREQ(GetAllJointsInfo(false), "");
    EXPECT_STREQ(GetSavedJointsInfo(false), "");
    EXPECT_STREQ(GetJointInfo("j", false), "");
    EXPECT_STREQ(ConvertRotationPallomerToAutoRig(0, 0, 0, 1), "");
    EXPECT_STREQ(ConvertRotationAutoRigToPallomer(0, 0, 0, 1), "");
  }
}

// Linux only. Answers the folder of the running test program with its closing slash, so
// /opt/t/tests becomes /opt/t/, or an empty text when the link cannot be read. The folder tests
// expect the library to pass exactly this text to the module.
std::string ExecutableFolderText() {
  char path[4096];
  // readlink writes no terminating zero, so one byte is held back for the one set below.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = '\0';
  std::string text(path);
  return text.substr(0, text.rfind('/') + 1);
}

TEST_F(ExportsTest, DataFolderBuildsTheDictionaryAndTellsTheModule) {
  QVSdk::SdkGlobalState& state = QVSdk::State();
  EXPECT_EQ(SetDataFolder("/srv/data"), 1);
  EXPECT_EQ(sdktest::Narrow(state.dataFolder), "/srv/data");
  // No temp folder has been set, so the data folder stands in for it.
  EXPECT_EQ(sdktest::Narrow(state.tempFolder), "/srv/data");
  ASSERT_TRUE(state.folders);
  EXPECT_EQ(sdktest::Narrow(state.folders->GetPath(0xF0003)), "/srv/data/Default/");
  EXPECT_EQ(sdktest::Narrow(state.folders->GetPath(0xF0035)), "/srv/data/Asset/Share/KZ7FileConvert/");
  EXPECT_EQ(sdktest::Narrow(state.folders->GetPath(0xF0038)), "/srv/data/Asset/Share/FacialSystem/");
  // An id without an entry answers an empty path and not the bare data folder.
  EXPECT_EQ(sdktest::Narrow(state.folders->GetPath(0xF0004)), "");
  ASSERT_TRUE(state.kernel);
  // The kernel uses the dictionary owned by the state and not a copy, so the two must be replaced
  // together.
  EXPECT_EQ(state.kernel->GetPathDictionary(), state.folders.get());
  // The kernel finds the data folder's parts where the host put them.
  EXPECT_EQ(sdktest::Narrow(state.kernel->GetFolderPath(0xF0003)), "/srv/data/Default/");
  EXPECT_EQ(sdktest::Narrow(state.kernel->GetFolderPath(0xF0035)), "/srv/data/Asset/Share/KZ7FileConvert/");
  EXPECT_EQ(sdktest::Narrow(state.kernel->GetFolderPath(0xF0038)), "/srv/data/Asset/Share/FacialSystem/");
  const std::string exe = ExecutableFolderText();
  ASSERT_FALSE(exe.empty());
  // SetDataPath gets the folder as the host wrote it, while SetMeshAlignmentFolder gets its
  // folders with a closing slash. The order counts too: the data path comes first.
  EXPECT_EQ(log.calls, Calls({"SetDataPath(/srv/data)", "SetMeshAlignmentFolder(" + exe + ", /srv/data/, /srv/data/)"}));

  // An empty folder changes nothing.
  log.calls.clear();
  EXPECT_EQ(SetDataFolder(""), 1);
  EXPECT_EQ(SetTempFolder(""), 1);
  // The module is not called again either, so an empty text really is a no-op that answers
  // success.
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(sdktest::Narrow(state.dataFolder), "/srv/data");

  // A temp folder of its own replaces the data folder there.
  EXPECT_EQ(SetTempFolder("/tmp/work"), 1);
  EXPECT_EQ(log.calls, Calls({"SetMeshAlignmentFolder(" + exe + ", /srv/data/, /tmp/work/)"}));

  // Initialize makes a new kernel, which knows no folders until the next SetDataFolder.
  EXPECT_EQ(Initialize(), 1);
  ASSERT_TRUE(state.kernel);
  // The state's dictionary is not carried over to the new kernel, so a host has to set the data
  // folder again after Initialize.
  EXPECT_EQ(state.kernel->GetPathDictionary(), nullptr);
  EXPECT_EQ(SetDataFolder("/srv/data2"), 1);
  EXPECT_EQ(state.kernel->GetPathDictionary(), state.folders.get());
  // A temp folder the host chose itself survives both Initialize and a new data folder; the
  // fallback to the data folder applies only while none has been set.
  EXPECT_EQ(sdktest::Narrow(state.tempFolder), "/tmp/work");
}

TEST_F(ExportsTest, TempFolderBeforeDataFolderGivesTheModuleASlashAsDataFolder) {
  const std::string exe = ExecutableFolderText();
  EXPECT_EQ(SetTempFolder("T"), 1);
  EXPECT_EQ(SetDataFolder("F"), 1);
  // The closing slash is added even to an empty data folder, which gives the lone / in the first
  // call. The later SetDataFolder repeats the call with F/ and keeps T/, so the module ends up
  // with the right pair in either order.
  EXPECT_EQ(log.calls, Calls({"SetMeshAlignmentFolder(" + exe + ", /, T/)", "SetDataPath(F)",
                              "SetMeshAlignmentFolder(" + exe + ", F/, T/)"}));
}

TEST_F(ExportsTest, AModuleFailureStopsSetDataFolderAtThatStep) {
  log.results["SetDataPath"] = QV::QV_E_FILE_NOT_FOUND;
  // The module's file-not-found comes out as -4, and the mesh alignment folder is not sent after
  // it.
  EXPECT_EQ(SetDataFolder("F"), -4);
  EXPECT_EQ(log.calls, Calls({"SetDataPath(F)"}));
  // What was done stays done.
  EXPECT_EQ(sdktest::Narrow(QVSdk::State().dataFolder), "F");
  // The dictionary is there as well, so it is built before the module is asked, and a failed call
  // leaves the new folder in force on this side.
  ASSERT_TRUE(QVSdk::State().folders);

  log.calls.clear();
  // Assigning the whole map also removes the SetDataPath failure from above. QV_E_IO has no
  // exported code of its own and becomes -1.
  log.results = {{"SetMeshAlignmentFolder", QV::QV_E_IO}};
  EXPECT_EQ(SetTempFolder("T"), -1);
  EXPECT_EQ(sdktest::Narrow(QVSdk::State().tempFolder), "T");
}

}  // namespace

// Files that hold scene nodes, transform controls or bone skins load only when
// Initialize has handed every subsystem's creators to the creator lists.
TEST_F(ExportsTest, InitializeRegistersTheCreatorsOfRiggedModels) {
  ASSERT_EQ(Initialize(), 1);
  // Looks the classes up by name and goes on after a miss, so one run lists all the names that
  // have no creator.
  for (const char* name : {"CNode", "CTriMesh", "CKeyframeControl", "CBoneSkinControl", "CImage", "CThumbnail", "CTextureMap"})
    EXPECT_NE(QV::FindClassCreator(name), nullptr) << name;
}
