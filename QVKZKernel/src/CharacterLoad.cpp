// The staged character load: the converter's steps chosen by the stream's
// file version, then the finish (default motion, scripts, auto-hide,
// floor contact, facial profile, material references).
#include <new>
#include <string_view>
#include <vector>

#include "qv/character/CharacterData.h"
#include "qv/converter/ConversionChain.h"
#include "qv/kernel/KZKernel.h"
#include "qv/kernel/KernelLog.h"
#include "qv/object/Helpers.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// Appends one of the kernel's own steps to the trace and answers its result.
template <class F>
Result RunStep(Convert::ConversionContext& context, const char* name, F&& step) {
  const Result r = step();
  // The entry is pushed before the answer goes back, so a failing step still appears in the trace,
  // as its last entry when the caller stops on it.
  context.Trace.push_back({name, r, WString()});
  return r;
}

// A service slot called as a step; an empty slot answers 1.
template <class Slot, class... Args>
Result CallService(Convert::ConversionContext& context, const char* name, const Slot& slot, Args&&... args) {
  return RunStep(context, name, [&] { return slot ? slot(std::forward<Args>(args)...) : QV_NOTHING; });
}

CNode* LoadedNode(CStream& stream) { return ObjectCast<CNode>(stream.GetRootNode(0)); }

// Hands the trace to the caller on every way out.
struct CTraceOut {
  Convert::ConversionContext& Context;
  LoadTrace* Out;
  // Runs on early returns too, so the caller also sees the steps of a failed load. It appends and
  // clears nothing, so several loads can share one trace. The context must be declared before this
  // object, so that it is still alive here.
  ~CTraceOut() {
    if (Out) Out->insert(Out->end(), Context.Trace.begin(), Context.Trace.end());
  }
};

}  // namespace

Convert::ConversionContext CKZKernel::MakeConversionContext() {
  Convert::ConversionContext context;
  context.FrameRate = FrameRate;
  // The context points to the kernel's own table and its callbacks capture the kernel, so it must
  // not outlive the kernel.
  context.MaterialTable = &MaterialConversionTable;
  context.RunConversionScripts = [this](CNode* node) {
    return node && Services.RunCharacterScripts ? Services.RunCharacterScripts(*node) : QV_NOTHING;
  };
  context.UpdateAutoHide = [this](CNode* node) { return node ? UpdateAutoHideMesh(*node, 0) : QV_E_BAD_DATA; };
  return context;
}

Result CKZKernel::LoadCharacterKZ8(CStream& stream, std::uint32_t options, LoadTrace* trace) {
  KernelLogInfo("Enter : LoadCharacterKZ8");
  CNode* node = LoadedNode(stream);
  if (!node) return QV_E_BAD_DATA;
  const std::uint32_t version = GetFileAppVersion(stream);
  Convert::ConversionContext context = MakeConversionContext();
  {
    // The block ends before LoadCharacterFinal is called, so the stage entries reach the trace
    // ahead of the entries of the final steps; without it they would land after them.
    CTraceOut out{context, trace};
    if (Convert::RunsStage1(version)) QV_TRY(Convert::RunStage1(node, context));
    if (Convert::RunsStage2(version)) QV_TRY(Convert::RunStage2(node, context));
  }
  KernelLogInfo("Leave : LoadCharacterKZ8");
  return LoadCharacterFinal(stream, options, trace);
}

Result CKZKernel::LoadCharacterKZ8(CNode* node, const WString& application, std::int32_t version,
                                   std::uint32_t options, LoadTrace* trace) {
  CStream stream;
  // A null node leaves the stream without a root, and the call at the end then answers
  // QV_E_BAD_DATA.
  if (node) QV_TRY(stream.AddRootNode(node));
  CPointer<CVersionData> record(new (std::nothrow) CVersionData);
  if (!record) return QV_E_OUT_OF_MEMORY;
  // The stages are chosen by the stream's file version, which a bare node lacks; this record
  // supplies it.
  record->SetName(u"FileAppVersion");
  QV_TRY(record->SetApp(application, version));
  QV_TRY(stream.AddExtendInfo(record.Get()));
  return LoadCharacterKZ8(stream, options, trace);
}

Result CKZKernel::LoadCharacterFinal(CStream& stream, std::uint32_t options, LoadTrace* trace) {
  KernelLogInfo("Enter : LoadCharacterFinal");
  CNode* node = LoadedNode(stream);
  if (!node) return QV_E_BAD_DATA;
  Convert::ConversionContext context = MakeConversionContext();
  CTraceOut out{context, trace};
  const bool standard = IsSupportedCharacterType(node);
  auto* data = ObjectCast<CCharacterData>(FindCharacterData(node));
  // The default motion is loaded only for a standard character whose data record holds no
  // serialized motion or has its flag set; type 0x01000300, for example, skips the block.
  if (data && (data->SerializedData.IsEmpty() || data->SerializedDataFlag) && standard) {
    CStream motion;
    const WString path = GetFolderPath(kFolderDefaultTemplates) + u"DefaultMotion.kzMotion";
    QV_TRY(RunStep(context, "LoadMotionFile", [&] { return LoadMotionFile(motion, path, 4, true); }));
    QV_TRY(RunStep(context, "LoadMotionRoots", [&] { return LoadMotionRoots(motion, *node, nullptr, nullptr, 0); }));
    // The motion stream ends with this block, so the service must take what it needs during the
    // call. Its answer is only traced: a failure here does not end the load, unlike one in the two
    // steps before.
    CallService(context, "StoreMotionFileData", Services.StoreMotionFileData, *node, motion, true);
  }
  // The conversion scripts, the auto-hide update and the IK bone refresh of
  // series characters, then the unsharing of repeated sub-materials.
  QV_TRY(Convert::RunFinalSteps(node, options, context));
  // The type ignores the low byte of the CustomID: 0x01000412 counts as 0x01000400.
  if (node->IsCustomIdType(kCharacterTypeSeries))
    QV_TRY(RunStep(context, "RefreshNakedFloorContact", [&] { return RefreshNakedFloorContact(*node); }));
  if (standard)
    QV_TRY(RunStep(context, "FindFacialProfile", [&] { return FindFacialProfile(node) ? QV_OK : QV_E_BAD_DATA; }));
  // Without this service the step leaves no trace entry, whereas an empty PrepareFacialProfiles
  // slot below is traced with 1.
  if (Services.PhysicsSceneModel)
    QV_TRY(RunStep(context, "EnsureSoftClipControls",
                   [&] { return EnsureSoftClipControls(*node, Services.PhysicsSceneModel()); }));
  QV_TRY(CallService(context, "PrepareFacialProfiles", Services.PrepareFacialProfiles, *node));
  KernelLogInfo("Leave : LoadCharacterFinal");
  return QV_OK;
}

}  // namespace QV
