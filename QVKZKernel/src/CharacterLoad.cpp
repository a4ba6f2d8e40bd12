// The staged character load: the converter's steps chosen by the stream's
// file version, then the finish (default motion, scripts, auto-hide,
// floor contact, facial profile, material references).
#include <new>
#include <string_view>
#include <vector>

#include "qv/character/CharacterData.h"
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

constexpr std::uint32_t kLastStageAVersion = 7999999;
constexpr std::uint32_t kLastStageBVersion = 8000099;

// Calls one step, appends it to the trace and answers its result.
class CStepRunner {
 public:
  explicit CStepRunner(LoadTrace* trace) : Trace(trace) {}
  template <class F>
  Result Run(std::string_view name, F&& step) {
    const Result r = step();
    if (Trace) Trace->push_back({std::string(name), r});
    return r;
  }
  // A converter step this build runs as nothing to do.
  Result Stub(std::string_view name) {
    return Run(name, [] { return QV_NOTHING; });
  }

 private:
  LoadTrace* Trace;
};

#define QV_STEP(runner, name) QV_TRY((runner).Stub(name))

bool IsStandard(const CNode& node) { return IsSupportedCharacterType(&node); }

// The nodes of the character's object of one CustomID category, in
// collection order, the loaded node excluded. Categories other than
// characters, props, parts and scene objects have no such object.
Result CollectCategoryNodes(CNode& root, std::uint32_t category, std::vector<CNode*>& out) {
  out.clear();
  const std::uint32_t own = root.GetCustomIdCategory();
  if (own != 0x01000000u && own != 0x02000000u && own != 0x03000000u && own != 0x0C000000u)
    return QV_E_INVALID_ARG;
  std::vector<CNode*> nodes;
  CollectUniqueNodes(nodes, &root);
  for (CNode* node : nodes)
    if (node != &root && node->GetCustomIdCategory() == category) out.push_back(node);
  return QV_OK;
}

bool IsPropMeshType(const CNode& node) {
  return node.IsCustomIdType(0x02000000u) || node.IsCustomIdType(0x03000000u) || node.IsCustomIdType(0x05000100u);
}

Result RunStageA(CNode& node, float frameRate, CStepRunner& run) {
  (void)frameRate;  // handed to the frame-rate steps once they convert
  const bool standard = IsStandard(node);
  QV_STEP(run, "ConvertFrameClipLayout");
  QV_STEP(run, "RebuildIkSolverCharacter");
  QV_STEP(run, "BakeMeshWorldVertices");
  QV_STEP(run, "ConvertFacialMorphWeightChannel");
  QV_STEP(run, "RemoveOlderControls");
  QV_STEP(run, "EnsureAvatarProfile");
  QV_STEP(run, "ConvertMotionRootLayer");
  QV_STEP(run, "RemoveOlderFacialMorpherControls");
  if (standard) {
    QV_STEP(run, "SetAvatarProfileHikMap");
    QV_STEP(run, "ConvertRootChannelLayer");
    QV_STEP(run, "ConvertReachChannels");
  }
  QV_STEP(run, "ConvertMotionChannelClips");
  if (standard) {
    QV_STEP(run, "AddRtsReferenceControl");
    QV_STEP(run, "ConvertEffectorChannel");
    QV_STEP(run, "ConvertShareControls");
    QV_STEP(run, "SetIkSolverProperties");
    QV_STEP(run, "ConvertFirstUseSkinData");
    QV_STEP(run, "SetIkManagerOptions");
  }
  QV_STEP(run, "RemoveShareControls");
  QV_STEP(run, "RemoveUnusedControls");
  std::vector<CNode*> parts;
  QV_TRY(CollectCategoryNodes(node, 0x03000000u, parts));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    QV_STEP(run, "ConvertPropMotionLayers");
    QV_STEP(run, "ConvertMotionChannelClips");
    QV_STEP(run, "ConvertAnimationLayerControlData");
    QV_STEP(run, "ConvertPivotCurveControls");
  }
  QV_STEP(run, "ConvertMaterialsByTable");
  QV_STEP(run, "ConvertFaceLayerChannels");
  QV_STEP(run, "ConvertAutoBlinkChannel");
  QV_STEP(run, "ConvertFacialLayerControlData");
  QV_STEP(run, "ConvertPresetFacialMorphs");
  QV_STEP(run, "ConvertFacialBoneSets");
  QV_STEP(run, "ConvertFacialActions");
  QV_STEP(run, "RemoveFacialWeightControls");
  QV_STEP(run, "ConvertSpringChannels");
  QV_STEP(run, "ConvertUnusedBoneList");
  QV_STEP(run, "SetMorphWeightChannelCounts");
  QV_TRY(run.Run("UpdateWorld", [&] { return node.UpdateSubtreeAtTime(0, 0, 0.0f); }));
  std::vector<CNode*> particles;
  QV_TRY(CollectCategoryNodes(node, 0x04000000u, particles));
  for (std::size_t i = 0; i < particles.size(); ++i) QV_STEP(run, "HideParticles");
  std::vector<CNode*> work = parts;
  work.insert(work.end(), particles.begin(), particles.end());
  work.push_back(&node);
  for (CNode* item : work) {
    QV_STEP(run, "ConvertTransformChannels");
    if (IsPropMeshType(*item)) QV_STEP(run, "BakePropMeshWorldVertices");
  }
  if (node.IsCustomIdType(kCharacterTypeStandardB)) {
    QV_STEP(run, "RemoveBlinkDummyTargetsOfObject");
    QV_STEP(run, "AddTPoseKeyframeControl");
  }
  QV_STEP(run, "ConvertCustomActionGroup");
  QV_STEP(run, "ConvertMeshNames");
  QV_STEP(run, "ConvertMeshControls");
  QV_STEP(run, "ConvertMaterialNames");
  QV_STEP(run, "SetFacialProfileMode");
  QV_STEP(run, "ConvertBlinkControl");
  QV_STEP(run, "ConvertAvatarProfileMaps");
  QV_STEP(run, "ConvertLookAtMap");
  QV_STEP(run, "ConvertAnimationLayerControlData");
  QV_STEP(run, "ConvertVisemeMorphs");
  return QV_OK;
}

Result RunStageB(CNode& node, CStepRunner& run) {
  const bool standard = IsStandard(node);
  QV_STEP(run, "ConvertVisemeMorphs");
  QV_STEP(run, "RemoveOlderMorphControls");
  QV_STEP(run, "ConvertFacialMorpher");
  QV_STEP(run, "ConvertActionDescriptorGroups");
  QV_STEP(run, "FlagRootChannelLayer");
  QV_STEP(run, "ConvertBoneRootUnusedBones");
  QV_STEP(run, "ConvertBlendShapeChannel");
  QV_STEP(run, "ConvertAvatarProfileBones");
  QV_STEP(run, "ConvertSpringBones");
  QV_STEP(run, "ConvertUnusedBones");
  QV_STEP(run, "ConvertMaterialsByTable");
  QV_STEP(run, "ConvertSingleWeightChannels");
  QV_STEP(run, "EnsureBoneGizmoVisibleData");
  QV_STEP(run, "ConvertNoOp");
  QV_STEP(run, "ConvertObjectClips");
  if (standard) {
    QV_STEP(run, "ConvertLimbReachChannels");
    QV_STEP(run, "ConvertCharacterNodes");
    QV_STEP(run, "ConvertClipKeys");
    QV_STEP(run, "ConvertIkBoneControls");
    QV_STEP(run, "AddFacialBoneSetBones");
    QV_STEP(run, "ConvertRefMorphWeightControls");
    QV_STEP(run, "SetIkSolverProperty");
    QV_STEP(run, "CopyNonStandardLookAtData");
  }
  QV_STEP(run, "ConvertLookAtOffsetChannel");
  QV_STEP(run, "ConvertRootChannelLayerClips");
  QV_STEP(run, "ConvertExpressionGroups");
  QV_STEP(run, "ConvertAvatarProfileMaps");
  QV_STEP(run, "ConvertWrinkleData");
  std::vector<CNode*> parts;
  QV_TRY(CollectCategoryNodes(node, 0x03000000u, parts));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    QV_STEP(run, "EnsureBoneGizmoVisibleData");
    QV_STEP(run, "ConvertNoOp");
    QV_STEP(run, "UpdateRootChannelLayer");
  }
  QV_STEP(run, "ConvertCharacterRootNode");
  QV_STEP(run, "ConvertActionDescriptors");
  QV_STEP(run, "RemoveEmptyHikControls");
  QV_STEP(run, "ConvertBoneSkins");
  QV_STEP(run, "ConvertObjectPass");
  if (standard) QV_STEP(run, "ConvertBlinkChannels");
  QV_STEP(run, "SetMorphWeightChannelCounts");
  QV_STEP(run, "ConvertChannelClips");
  QV_STEP(run, "ConvertFacialBoneSetRows");
  QV_STEP(run, "ConvertCharacterDataNames");
  QV_STEP(run, "EnsureMeshOriginData");
  QV_STEP(run, "RemoveOrphanControls");
  QV_STEP(run, "ConvertUvMapData");
  return QV_OK;
}

// A service slot called through the runner; an empty slot answers 1.
template <class Slot, class... Args>
Result CallService(CStepRunner& run, std::string_view name, const Slot& slot, Args&&... args) {
  return run.Run(name, [&] { return slot ? slot(std::forward<Args>(args)...) : QV_NOTHING; });
}

CNode* LoadedNode(CStream& stream) { return ObjectCast<CNode>(stream.GetRootNode(0)); }

}  // namespace

bool IsSupportedCharacterType(const CNode* node) {
  return node && (node->IsCustomIdType(kCharacterTypeStandard) || node->IsCustomIdType(kCharacterTypeStandardB) ||
                  node->IsCustomIdType(kCharacterTypeSeries));
}

Result CKZKernel::LoadCharacterKZ8(CStream& stream, std::uint32_t options, LoadTrace* trace) {
  KernelLogInfo("Enter : LoadCharacterKZ8");
  CNode* node = LoadedNode(stream);
  if (!node) return QV_E_BAD_DATA;
  const std::uint32_t version = GetFileAppVersion(stream);
  CStepRunner run(trace);
  if (version <= kLastStageAVersion) QV_TRY(RunStageA(*node, EffectiveFrameRate(), run));
  if (version <= kLastStageBVersion) QV_TRY(RunStageB(*node, run));
  KernelLogInfo("Leave : LoadCharacterKZ8");
  return LoadCharacterFinal(stream, options, trace);
}

Result CKZKernel::LoadCharacterKZ8(CNode* node, const WString& application, std::int32_t version,
                                   std::uint32_t options, LoadTrace* trace) {
  CStream stream;
  if (node) QV_TRY(stream.AddRootNode(node));
  CPointer<CVersionData> record(new (std::nothrow) CVersionData);
  if (!record) return QV_E_OUT_OF_MEMORY;
  record->SetName(u"FileAppVersion");
  QV_TRY(record->SetApp(application, version));
  QV_TRY(stream.AddExtendInfo(record.Get()));
  return LoadCharacterKZ8(stream, options, trace);
}

Result CKZKernel::LoadCharacterFinal(CStream& stream, std::uint32_t options, LoadTrace* trace) {
  KernelLogInfo("Enter : LoadCharacterFinal");
  CNode* node = LoadedNode(stream);
  if (!node) return QV_E_BAD_DATA;
  CStepRunner run(trace);
  const bool standard = IsStandard(*node);
  auto* data = ObjectCast<CCharacterData>(FindCharacterData(node));
  if (data && (data->SerializedData.IsEmpty() || data->SerializedDataFlag) && standard) {
    CStream motion;
    const WString path = GetFolderPath(kFolderDefaultTemplates) + u"DefaultMotion.kzMotion";
    QV_TRY(run.Run("LoadMotionFile", [&] { return LoadMotionFile(motion, path, 4, true); }));
    QV_TRY(run.Run("LoadMotionRoots", [&] { return LoadMotionRoots(motion, *node, nullptr, nullptr, 0); }));
    CallService(run, "StoreMotionFileData", Services.StoreMotionFileData, *node, motion, true);
  }
  if (node->IsCustomIdType(kCharacterTypeSeries)) {
    if ((options & kApplySkipCharacterScripts) == 0) {
      QV_TRY(CallService(run, "RunCharacterScripts", Services.RunCharacterScripts, *node));
      QV_TRY(run.Run("UpdateAutoHideMesh", [&] { return UpdateAutoHideMesh(*node, 0); }));
      QV_TRY(CallService(run, "BindIkSolverBones", Services.BindIkSolverBones, *node));
    }
    QV_TRY(run.Run("RefreshNakedFloorContact", [&] { return RefreshNakedFloorContact(*node); }));
  }
  if (standard)
    QV_TRY(run.Run("FindFacialProfile", [&] { return FindFacialProfile(node) ? QV_OK : QV_E_BAD_DATA; }));
  // Soft-clip controls need a physics scene service, which this kernel has not.
  QV_TRY(CallService(run, "PrepareFacialProfiles", Services.PrepareFacialProfiles, *node));
  QV_TRY(CallService(run, "ConvertMultiMaterials", Services.ConvertMultiMaterials, *node));
  KernelLogInfo("Leave : LoadCharacterFinal");
  return QV_OK;
}

}  // namespace QV
