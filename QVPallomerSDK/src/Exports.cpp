// The exported C functions. Each one converts its UTF-8 arguments (failing
// before any work when one does not decode), runs its call frame around the
// work and translates the result. No exception leaves an export.
#include "QVPallomerSDK.h"

#include <cstddef>
#include <functional>
#include <new>
#include <string>

#include "qv/foundation/FileUtil.h"
#include "qv/progress/Progress.h"
#include "qv/sdk/LoadTime.h"
#include "Folders.h"
#include "Log.h"
#include "qv/sdk/ResultTable.h"
#include "qv/sdk/SdkGlobalState.h"
#include "qv/sdk/Utf8.h"

namespace {

using QV::Result;
using QVSdk::ConvertSdkResult;
using QVSdk::State;

// Converts a text argument; a null pointer or text that is not UTF-8 fails.
bool TextArgument(const char* text, QV::WString& out) { return text != nullptr && QVSdk::Utf8ToWide(text, out); }

int BadTextAnswer() { return ConvertSdkResult(QV::QV_E_INVALID_ARG); }

// Answer of an export without a frame: 1 for any success.
int PlainAnswer(Result r) { return QV::Succeeded(r) ? 1 : ConvertSdkResult(r); }

// Runs an export's body; exceptions become the matching failure answer.
template <class Body>
int Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ConvertSdkResult(QV::QV_E_OUT_OF_MEMORY);
  } catch (...) {
    return ConvertSdkResult(QV::QV_E_FAIL);
  }
}

// Fills a text export's buffer from the wide text the body makes. A body that
// fails, or a text that cannot be encoded, leaves the buffer empty. The text
// is copied into the buffer's own storage, so an earlier answer's pointer
// shows the new answer while it fits.
template <class Body>
const char* GuardedText(std::string& buffer, Body&& body) noexcept {
  try {
    const QV::WString text = body();
    std::string encoded;
    if (QVSdk::WideToUtf8(text, encoded))
      buffer.assign(encoded);
    else
      buffer.clear();
  } catch (...) {
    buffer.clear();
  }
  return buffer.c_str();
}

using Work = std::function<Result(QV::CProgress*)>;

struct Step {
  int id = 0;                       // 0: the frame sets no step id
  const char16_t* name = nullptr;   // null: the frame sets no step name
};

std::shared_ptr<QV::CAutoRigProgress> StartProgress(ProgressCallback callback) {
  auto progress = QV::MakeAutoRigProgress();
  if (!progress) return nullptr;
  progress->Reset();
  if (callback) progress->SetHostCallback(callback);
  return progress;
}

// The frame of the long exports: one outer range of 1.0 around the work. A
// cancellation during the work shows at the outer close, which then answers 2;
// one answered at the outer close itself comes too late to stop anything.
int RunFrame(ProgressCallback callback, Step step, const Work& work) {
  const auto progress = StartProgress(callback);
  if (!progress) return ConvertSdkResult(QV::QV_E_OUT_OF_MEMORY);
  Result r = progress->BeginRange(1.0f);
  if (r == QV::QV_CANCELLED) return 2;
  if (QV::Failed(r)) return ConvertSdkResult(r);
  if (step.id != 0) progress->SetStepId(step.id);
  if (step.name) progress->SetStepName(step.name);
  r = work(progress.get());
  if (QV::Failed(r)) return ConvertSdkResult(r);
  r = progress->EndRange(true);
  if (r == QV::QV_CANCELLED) return 2;
  if (callback) callback(0.0, 0, 1);
  return 1;
}

struct Range {
  float fraction;
  Step step;
  Work work;
};

// Exports made of consecutive ranges of the root range. Only the last close
// can cancel the call (when lastCloseCounts), the others' answers are ignored:
// a cancellation there shows at the next BeginRange.
int RunRanges(ProgressCallback callback, const Range* ranges, std::size_t count, bool lastCloseCounts) {
  const auto progress = StartProgress(callback);
  if (!progress) return ConvertSdkResult(QV::QV_E_OUT_OF_MEMORY);
  for (std::size_t i = 0; i < count; ++i) {
    const Range& range = ranges[i];
    Result r = progress->BeginRange(range.fraction);
    if (r == QV::QV_CANCELLED) return 2;
    if (QV::Failed(r)) return ConvertSdkResult(r);
    if (range.step.id != 0) progress->SetStepId(range.step.id);
    if (range.step.name) progress->SetStepName(range.step.name);
    r = range.work(progress.get());
    if (QV::Failed(r)) return ConvertSdkResult(r);
    r = progress->EndRange(true);
    if (i + 1 == count && lastCloseCounts && r == QV::QV_CANCELLED) return 2;
  }
  if (callback) callback(0.0, 0, 1);
  return 1;
}

// A joint evaluation that failed writes the module's reason to the log.
QV::Result LogFailure(const char* step, QV::Result r) {
  if (r != QV::QV_OK && r != QV::QV_CANCELLED) {
    const std::string why = State().Module().GetLastFailureReason();
    QVSdk::LogRecord(QVSdk::LogLevel::Warning,
                     std::string(step) + " failed: " + (why.empty() ? "no reason was given" : why));
  }
  return r;
}

// A body evaluation that succeeded writes what it noted (a facing it had to
// take, not find) to the log.
QV::Result LogNote(const char* step, QV::Result r) {
  if (r == QV::QV_OK) {
    const std::string note = State().Module().GetLastEvaluationNote();
    if (!note.empty()) QVSdk::LogRecord(QVSdk::LogLevel::Info, std::string(step) + ": " + note);
  }
  return r;
}

// A characterization that could not read a file of the data folder says which
// folder it read, and whether the template character is missing from it: the
// host has named no folder, or another one than the generated data folder.
QV::Result LogDataFolderFailure(const char* step, QV::Result r) {
  if (r != QV::QV_E_FILE_NOT_FOUND) return r;
  const QV::WString& folder = State().dataFolder;
  std::string text = std::string(step) + " failed: ";
  std::string name;
  if (folder.empty()) {
    text += "no data folder was set (SetDataFolder names it)";
  } else if (!QVSdk::WideToUtf8(folder, name)) {
    text += "a file of the data folder was not found";
  } else if (!QV::FileExists(folder + QVSdk::kTemplateAvatarFile)) {
    text += "the data folder \"" + name + "\" holds no QV_HX3_Plus.hxAvatar (is it the generated data folder?)";
  } else {
    text += "a file of the data folder \"" + name + "\" was not found";
  }
  QVSdk::LogRecord(QVSdk::LogLevel::Warning, text);
  return r;
}

int EvaluateFingers(ProgressCallback callback, const Work& evaluate) {
  AutoRig::CAutoRig& module = State().Module();
  const Range ranges[] = {
      {0.05f, {5, u"Apply Body Joint"}, [&](QV::CProgress*) { return module.ApplyBodyJoint(true, true); }},
      {0.9f, {6, u"Evaluate Finger Joint"}, evaluate},
      {0.05f, {7, u"Apply Finger Joint"}, [&](QV::CProgress*) { return module.ApplyFingerJoint(true); }},
  };
  return RunRanges(callback, ranges, 3, true);
}

const Step kAutoRigStep{8, u"Auto Rig"};

}  // namespace

extern "C" {

int Initialize(void) {
  return Guarded([] { return PlainAnswer(QVSdk::InitializeImpl(State())); });
}

int SetDataFolder(const char* folder) {
  return Guarded([&] {
    QV::WString wide;
    if (!TextArgument(folder, wide)) return BadTextAnswer();
    return PlainAnswer(QVSdk::SetDataFolderImpl(State(), wide));
  });
}

int SetTempFolder(const char* folder) {
  return Guarded([&] {
    QV::WString wide;
    if (!TextArgument(folder, wide)) return BadTextAnswer();
    return PlainAnswer(QVSdk::SetTempFolderImpl(State(), wide));
  });
}

int ImportModel(const char* modelPath, ProgressCallback callback) {
  return Guarded([&] {
    QV::WString path;
    if (!TextArgument(modelPath, path)) return BadTextAnswer();
    return RunFrame(callback, {1, u"ImportModel"},
                    [&](QV::CProgress* p) { return State().Operations().ImportModel(State(), path, p); });
  });
}

int ExportFbxToObj(const char* fbxPath, const char* objPath, ProgressCallback callback) {
  return Guarded([&] {
    QV::WString fbx, obj;
    if (!TextArgument(fbxPath, fbx) || !TextArgument(objPath, obj)) return BadTextAnswer();
    return RunFrame(callback, {10, nullptr},
                    [&](QV::CProgress* p) { return State().Operations().ExportFbxToObj(State(), fbx, obj, p); });
  });
}

int MoveAndRotateModel(double tx, double ty, double tz, double qx, double qy, double qz, double qw, bool yUp,
                       ProgressCallback callback) {
  return Guarded([&] {
    return RunFrame(callback, {}, [&](QV::CProgress* p) {
      return State().Operations().MoveAndRotateModel(State(), tx, ty, tz, qx, qy, qz, qw, yUp, p);
    });
  });
}

int SetCheckedModelToAutoRigModule(ProgressCallback callback) {
  return Guarded([&] {
    QVSdk::SdkGlobalState& state = State();
    AutoRig::CAutoRig& module = state.Module();
    const Range ranges[] = {
        {0.9f, {}, [&](QV::CProgress* p) { return state.Operations().HandOverModel(state, p); }},
        {0.05f, {}, [&](QV::CProgress*) { return module.CreateSkeleton(AutoRig::ST_Standard); }},
        {0.05f, {}, [&](QV::CProgress*) { return module.CreateDefaultJoint(AutoRig::DJT_Standard); }},
    };
    const int answer = RunRanges(callback, ranges, 3, false);
    // A hand-over that did not finish leaves nothing to rig: the module
    // forgets the half-made model and skeleton.
    if (answer != 1) module.ClearRigData();
    return answer;
  });
}

double GetModelHeightOffset(void) {
  try {
    return State().modelHeightOffset;
  } catch (...) {
    return 0.0;
  }
}

int RemoveRemainJoint(ProgressCallback callback) {
  return Guarded([&] {
    return RunFrame(callback, {}, [](QV::CProgress*) { return State().Module().RemoveRemainJoint(); });
  });
}

int EvaluateBodyJoint(ProgressCallback callback) {
  return Guarded([&] {
    AutoRig::CAutoRig& module = State().Module();
    // The joints change only when the whole evaluation succeeds: a failed
    // or cancelled one puts back the joints it started from.
    const auto before = module.SaveJointState();
    const int answer = RunFrame(callback, {4, u"Evaluate Body Joint"}, [&](QV::CProgress* p) {
      QV_TRY(module.CreateDefaultJoint(AutoRig::DJT_Standard));
      QV_TRY_STOP(LogNote("EvaluateBodyJoint", LogFailure("EvaluateBodyJoint", module.EvaluateBodyJoint(p))));
      return module.RemoveRemainJoint();
    });
    if (answer != 1 && before) module.RestoreJointState(before);
    return answer;
  });
}

int EvaluateFingerJoint(ProgressCallback callback) {
  return Guarded([&] {
    return EvaluateFingers(callback, [](QV::CProgress* p) {
      return LogFailure("EvaluateFingerJoint", State().Module().EvaluateFingerJoint(p));
    });
  });
}

int EvaluateOneHandFingerJoint(int hand, ProgressCallback callback) {
  return Guarded([&] {
    if (hand >= 2) return ConvertSdkResult(QV::QV_E_FAIL);
    return EvaluateFingers(callback, [hand](QV::CProgress* p) {
      return LogFailure("EvaluateOneHandFingerJoint",
                        State().Module().EvaluateOneHandFingerJoint(static_cast<AutoRig::EHandType>(hand), p));
    });
  });
}

int SetJointPosition(const char* jointName, double x, double y, double z, bool yUp, ProgressCallback callback) {
  return Guarded([&] {
    QV::WString name;
    if (!TextArgument(jointName, name)) return BadTextAnswer();
    return RunFrame(callback, {}, [&](QV::CProgress*) {
      return State().Operations().SetJointPosition(State(), name, x, y, z, yUp);
    });
  });
}

int SetJointRotation(const char* jointName, double x, double y, double z, double w, bool yUp,
                     ProgressCallback callback) {
  return Guarded([&] {
    QV::WString name;
    if (!TextArgument(jointName, name)) return BadTextAnswer();
    return RunFrame(callback, {}, [&](QV::CProgress*) {
      return State().Operations().SetJointRotation(State(), name, x, y, z, w, yUp);
    });
  });
}

const char* GetAllJointsInfo(bool yUp) {
  return GuardedText(QVSdk::Library().buffers.allJointsInfo,
                     [&] { return State().Operations().GetAllJointsInfo(State(), yUp); });
}

const char* GetSavedJointsInfo(bool yUp) {
  return GuardedText(QVSdk::Library().buffers.savedJointsInfo,
                     [&] { return State().Operations().GetSavedJointsInfo(State(), yUp); });
}

const char* GetJointInfo(const char* jointName, bool yUp) {
  return GuardedText(QVSdk::Library().buffers.jointInfo, [&] {
    QV::WString name;
    if (!TextArgument(jointName, name)) return QV::WString();
    return State().Operations().GetJointInfo(State(), name, yUp);
  });
}

const char* ConvertRotationPallomerToAutoRig(double x, double y, double z, double w) {
  return GuardedText(QVSdk::Library().buffers.rotation,
                     [&] { return State().Operations().ConvertRotationPallomerToAutoRig(x, y, z, w); });
}

const char* ConvertRotationAutoRigToPallomer(double x, double y, double z, double w) {
  return GuardedText(QVSdk::Library().buffers.rotation,
                     [&] { return State().Operations().ConvertRotationAutoRigToPallomer(x, y, z, w); });
}

int SetJointMask(const char* jointName, bool mask) {
  return Guarded([&] {
    QV::WString name;
    if (!TextArgument(jointName, name)) return BadTextAnswer();
    return PlainAnswer(State().Module().SetJointMask(name, mask));
  });
}

int IsJointMasked(const char* jointName) {
  return Guarded([&] {
    QV::WString name;
    if (!TextArgument(jointName, name)) return BadTextAnswer();
    return State().Module().IsJointMasked(name) ? 1 : 0;
  });
}

int CanSetJointMask(const char* jointName) {
  return Guarded([&] {
    QV::WString name;
    if (!TextArgument(jointName, name)) return BadTextAnswer();
    return State().Module().CanSetJointMask(name) ? 1 : 0;
  });
}

int SetFingerNum(int fingerCount) {
  return Guarded([&] {
    const int type = fingerCount >= 2 && fingerCount <= 5 ? fingerCount - 1 : 0;
    State().Module().SetFingerType(static_cast<AutoRig::EFingerType>(type));
    return 1;
  });
}

int GetFingerNum(void) {
  return Guarded([] {
    const int type = State().Module().GetFingerType();
    return type >= 1 && type <= 4 ? type + 1 : 1;
  });
}

int AutoRigBody(ProgressCallback callback) {
  return Guarded([&] {
    return RunFrame(callback, kAutoRigStep,
                    [](QV::CProgress* p) { return State().Operations().AutoRigBody(State(), p); });
  });
}

int AutoRigFinger(ProgressCallback callback) {
  return Guarded([&] {
    return RunFrame(callback, kAutoRigStep,
                    [](QV::CProgress* p) { return State().Operations().AutoRigFinger(State(), p); });
  });
}

int AutoRigAll(ProgressCallback callback) {
  return Guarded([&] {
    return RunFrame(callback, kAutoRigStep,
                    [](QV::CProgress* p) { return State().Operations().AutoRigAll(State(), p); });
  });
}

int Characterize(ProgressCallback callback) {
  return Guarded([&] {
    return RunFrame(callback, {9, u"Characterize"},
                    [](QV::CProgress* p) {
                      return LogDataFolderFailure("Characterize", State().Operations().Characterize(State(), p));
                    });
  });
}

int ExportKZAvatar(const char* filePath) {
  return Guarded([&] {
    QV::WString path;
    if (!TextArgument(filePath, path)) return BadTextAnswer();
    return PlainAnswer(State().Operations().ExportKZAvatar(State(), path));
  });
}

const char* GetProgressIdInfo(void) {
  return GuardedText(QVSdk::Library().buffers.progressIdInfo, [] { return QV::ProgressStepText(); });
}

int ReadMotionOffsetSourceKZAvatar(const char* filePath, ProgressCallback callback) {
  return Guarded([&] {
    QV::WString path;
    if (!TextArgument(filePath, path)) return BadTextAnswer();
    return RunFrame(callback, {11, nullptr},
                    [&](QV::CProgress* p) { return State().Operations().ReadMotionOffsetSource(State(), path, p); });
  });
}

int SetMotionOffset(const char* jointName, double x, double y, double z, bool yUp) {
  return Guarded([&] {
    QV::WString name;
    if (!TextArgument(jointName, name)) return BadTextAnswer();
    return PlainAnswer(State().Operations().SetMotionOffset(State(), name, x, y, z, yUp));
  });
}

int ExportMotionOffsetResultKZAvatar(const char* filePath, ProgressCallback callback) {
  return Guarded([&] {
    QV::WString path;
    if (!TextArgument(filePath, path)) return BadTextAnswer();
    return RunFrame(callback, {12, nullptr}, [&](QV::CProgress* p) {
      return State().Operations().ExportMotionOffsetResult(State(), path, p);
    });
  });
}

}  // extern "C"
