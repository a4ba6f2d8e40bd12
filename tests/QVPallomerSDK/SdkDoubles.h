// Test doubles for the exports' tests: a module that records every call and
// answers scripted results, work behind the exports that does the same, and a
// host callback that records its calls and cancels on a chosen call.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "QVPallomerSDK.h"
#include "autorig/AutoRig.h"
#include "qv/progress/Progress.h"
#include "qv/sdk/LoadTime.h"
#include "qv/sdk/RiggingOperations.h"
#include "qv/sdk/SdkGlobalState.h"

namespace sdktest {

inline std::string Narrow(const QV::WString& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Calls in order, each as one line of text: "Name(arg, ...)".
struct CallLog {
  // Doubles that are given the same log write into this one list, so a test can check the order of
  // calls across the module and the operations.
  std::vector<std::string> calls;
  // The key is the bare name without arguments, so a scripted answer holds for every call of that
  // name, whatever it is passed, until the test changes it.
  std::map<std::string, QV::Result> results;  // scripted answers by call name; 0 otherwise
  // Scripted progress use inside a call: runs with the progress object given.
  std::map<std::string, std::function<QV::Result(QV::CProgress*)>> progressWork;

  // The call is logged first, so it shows up even when the scripted work stops it. Methods without
  // a progress parameter leave the pointer null, and work scripted for them has to cope with that.
  QV::Result Record(const std::string& name, const std::string& args = "", QV::CProgress* progress = nullptr) {
    calls.push_back(name + "(" + args + ")");
    const auto work = progressWork.find(name);
    if (work != progressWork.end()) {
      const QV::Result r = work->second(progress);
      // Only a result that stops the caller, such as a cancel passed up from the progress object,
      // is returned from here. Any other result of the work is dropped, and the results map
      // decides the answer.
      if (QV::StopsCaller(r)) return r;
    }
    const auto found = results.find(name);
    return found == results.end() ? QV::QV_OK : found->second;
  }
};

// Holds the log by reference, so the log must outlive the double. Enums and flags are logged as
// numbers: ApplyBodyJoint(true, false) becomes "ApplyBodyJoint(1, 0)".
class RecordingAutoRig final : public AutoRig::CAutoRig {
 public:
  explicit RecordingAutoRig(CallLog& log) : m_log(log) {}

  QV::Result SetDataPath(const QV::WString& f) override { return m_log.Record("SetDataPath", Narrow(f)); }
  QV::Result SetMeshAlignmentFolder(const QV::WString& e, const QV::WString& d, const QV::WString& t) override {
    return m_log.Record("SetMeshAlignmentFolder", Narrow(e) + ", " + Narrow(d) + ", " + Narrow(t));
  }
  QV::Result ClearRigData() override { return m_log.Record("ClearRigData"); }
  QV::Result CreateSkeleton(AutoRig::ESkeletonType t) override {
    return m_log.Record("CreateSkeleton", std::to_string(t));
  }
  QV::Result CreateDefaultJoint(AutoRig::EDefaultJointType t) override {
    return m_log.Record("CreateDefaultJoint", std::to_string(t));
  }
  QV::Result EvaluateBodyJoint(QV::CProgress* p) override { return m_log.Record("EvaluateBodyJoint", "", p); }
  QV::Result EvaluateFingerJoint(QV::CProgress* p) override { return m_log.Record("EvaluateFingerJoint", "", p); }
  QV::Result EvaluateOneHandFingerJoint(AutoRig::EHandType h, QV::CProgress* p) override {
    return m_log.Record("EvaluateOneHandFingerJoint", std::to_string(h), p);
  }
  QV::Result ApplyBodyJoint(bool a, bool b) override {
    return m_log.Record("ApplyBodyJoint", std::to_string(a) + ", " + std::to_string(b));
  }
  QV::Result ApplyFingerJoint(bool a) override { return m_log.Record("ApplyFingerJoint", std::to_string(a)); }
  QV::Result RemoveRemainJoint() override { return m_log.Record("RemoveRemainJoint"); }
  // The scripted result doubles as the truth value: a test sets 1 to get true. With nothing
  // scripted Record gives QV_OK, which is 0, so the answer is false.
  bool IsJointMasked(const QV::WString& n) override { return m_log.Record("IsJointMasked", Narrow(n)) == 1; }
  bool CanSetJointMask(const QV::WString& n) override { return m_log.Record("CanSetJointMask", Narrow(n)) == 1; }
  QV::Result SetJointMask(const QV::WString& n, bool m) override {
    return m_log.Record("SetJointMask", Narrow(n) + ", " + std::to_string(m));
  }
  // There is no result to return, so a scripted one has no effect here. The type is also stored,
  // so that GetFingerType, which logs nothing, answers the last type set, or FT_Five before that.
  void SetFingerType(AutoRig::EFingerType t) override {
    m_log.Record("SetFingerType", std::to_string(t));
    m_fingerType = t;
  }
  AutoRig::EFingerType GetFingerType() override { return m_fingerType; }

  AutoRig::EFingerType m_fingerType = AutoRig::FT_Five;

 private:
  CallLog& m_log;
};

// The state argument is ignored throughout, so a test needs no model behind the exports. Strings
// are logged, but numbers and flags are not: SetJointPosition on "Hip" gives
// "SetJointPosition(Hip)" whatever the coordinates are.
class RecordingOperations final : public QVSdk::IRiggingOperations {
 public:
  explicit RecordingOperations(CallLog& log) : m_log(log) {}

  QV::Result ImportModel(QVSdk::SdkGlobalState&, const QV::WString& path, QV::CProgress* p) override {
    return m_log.Record("ImportModel", Narrow(path), p);
  }
  QV::Result ExportFbxToObj(QVSdk::SdkGlobalState&, const QV::WString& f, const QV::WString& o,
                            QV::CProgress* p) override {
    return m_log.Record("ExportFbxToObj", Narrow(f) + ", " + Narrow(o), p);
  }
  QV::Result MoveAndRotateModel(QVSdk::SdkGlobalState&, double, double, double, double, double, double, double, bool,
                                QV::CProgress* p) override {
    return m_log.Record("MoveAndRotateModel", "", p);
  }
  QV::Result HandOverModel(QVSdk::SdkGlobalState&, QV::CProgress* p) override {
    return m_log.Record("HandOverModel", "", p);
  }
  QV::Result SetJointPosition(QVSdk::SdkGlobalState&, const QV::WString& n, double, double, double, bool) override {
    return m_log.Record("SetJointPosition", Narrow(n));
  }
  QV::Result SetJointRotation(QVSdk::SdkGlobalState&, const QV::WString& n, double, double, double, double,
                              bool) override {
    return m_log.Record("SetJointRotation", Narrow(n));
  }
  QV::WString GetAllJointsInfo(QVSdk::SdkGlobalState&, bool) override { return Text("GetAllJointsInfo"); }
  QV::WString GetSavedJointsInfo(QVSdk::SdkGlobalState&, bool) override { return Text("GetSavedJointsInfo"); }
  QV::WString GetJointInfo(QVSdk::SdkGlobalState&, const QV::WString& n, bool) override {
    return Text("GetJointInfo", Narrow(n));
  }
  QV::WString ConvertRotationPallomerToAutoRig(double, double, double, double) override {
    return Text("ConvertRotationPallomerToAutoRig");
  }
  QV::WString ConvertRotationAutoRigToPallomer(double, double, double, double) override {
    return Text("ConvertRotationAutoRigToPallomer");
  }
  QV::Result AutoRigBody(QVSdk::SdkGlobalState&, QV::CProgress* p) override { return m_log.Record("AutoRigBody", "", p); }
  QV::Result AutoRigFinger(QVSdk::SdkGlobalState&, QV::CProgress* p) override {
    return m_log.Record("AutoRigFinger", "", p);
  }
  QV::Result AutoRigAll(QVSdk::SdkGlobalState&, QV::CProgress* p) override { return m_log.Record("AutoRigAll", "", p); }
  QV::Result Characterize(QVSdk::SdkGlobalState&, QV::CProgress* p) override {
    return m_log.Record("Characterize", "", p);
  }
  QV::Result ExportKZAvatar(QVSdk::SdkGlobalState&, const QV::WString& path) override {
    return m_log.Record("ExportKZAvatar", Narrow(path));
  }
  QV::Result ReadMotionOffsetSource(QVSdk::SdkGlobalState&, const QV::WString& path, QV::CProgress* p) override {
    return m_log.Record("ReadMotionOffsetSource", Narrow(path), p);
  }
  QV::Result SetMotionOffset(QVSdk::SdkGlobalState&, const QV::WString& n, double, double, double, bool) override {
    return m_log.Record("SetMotionOffset", Narrow(n));
  }
  QV::Result ExportMotionOffsetResult(QVSdk::SdkGlobalState&, const QV::WString& path, QV::CProgress* p) override {
    return m_log.Record("ExportMotionOffsetResult", Narrow(path), p);
  }

  // Texts answered by the text operations, by call name; the call's own
  // line otherwise.
  std::map<std::string, QV::WString> texts;

 private:
  QV::WString Text(const std::string& name, const std::string& args = "") {
    // The result of Record is not used, so a scripted result code can't change a text answer; only
    // the texts map can.
    m_log.Record(name, args);
    const auto found = texts.find(name);
    if (found != texts.end()) return found->second;
    QV::WString text;
    // The fallback repeats the logged line, for example "GetJointInfo(Hip)", so a test can tell
    // which operation a text came from. Widening char by char is lossless, since Narrow has
    // already reduced the arguments to ASCII.
    for (char c : name + "(" + args + ")") text.push_back(static_cast<char16_t>(c));
    return text;
  }
  CallLog& m_log;
};

// One call of the host callback.
struct CallbackCall {
  double fraction;
  long stepId;
  long finished;
};

// The recording callback. It answers true on the call numbered cancelOn
// (counting from 0); -1 never cancels.
struct CallbackRecorder {
  // A static callback has no object to write to, so its record is static as well. It therefore
  // carries over from one test to the next until Clear is called.
  static inline std::vector<CallbackCall> calls;
  static inline int cancelOn = -1;

  static bool Callback(double fraction, long stepId, long finished) {
    calls.push_back({fraction, stepId, finished});
    // The call is already in the list, so its number is the size less one. With cancelOn = 2 the
    // third call gives 3 - 1 = 2 and answers true; the calls before and after it answer false. No
    // call has the number -1.
    return static_cast<int>(calls.size()) - 1 == cancelOn;
  }
  // Without an argument this also switches off a cancel left by an earlier test.
  static void Clear(int cancel = -1) {
    calls.clear();
    cancelOn = cancel;
  }
};

}  // namespace sdktest
