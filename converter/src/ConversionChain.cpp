// The two stages of a character load's conversion, the final steps, the
// steps of the older-motion check, and the node-kind tests of the frame.
#include "qv/converter/ConversionChain.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "qv/converter/ConverterSteps.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

// Stands in when the context has no material table, so the conversion steps can take a reference
// without a null check.
const MaterialConversionTable kEmptyMaterialTable;

// Records one call of a step and answers its result.
Result Record(ConversionContext& context, const char* step, Result code, const CNode* node = nullptr) {
  // The entry is stored before the caller looks at the code, so a failing step is still in the
  // trace, as its last entry at that point. Node stays empty for steps on the root.
  TraceEntry entry;
  entry.Step = step;
  entry.Code = code;
  if (node) entry.Node = node->NameRef();
  context.Trace.push_back(std::move(entry));
  return code;
}

// Runs a step on the root and passes a failure on at once.
#define QV_STEP(name, ...)                                                  \
  do {                                                                      \
    const Result step_result_ = Record(context, #name, name(root __VA_OPT__(, ) __VA_ARGS__)); \
    if (Failed(step_result_)) return step_result_;                          \
  } while (0)

// Runs a step on one node of a per-node pass.
#define QV_NODE_STEP(name, node, ...)                                              \
  do {                                                                             \
    const Result step_result_ = Record(context, #name, name(node __VA_OPT__(, ) __VA_ARGS__), node); \
    if (Failed(step_result_)) return step_result_;                                 \
  } while (0)

// Unlike the step macros, this one records only a failure; a successful collection leaves no trace
// entry. It relies on root and context being in scope where it is used.
#define QV_COLLECT(list, clear, category)                                          \
  do {                                                                             \
    const Result collect_result_ = CollectTopNodesOfCategory(root, list, clear, category); \
    if (Failed(collect_result_)) return Record(context, "CollectTopNodesOfCategory", collect_result_); \
  } while (0)

// The world update of stage 1: transforms only, at the zero time, with the
// engine's no-frame-rate value so that the update skips its frame-rate check.
Result UpdateWorldOfRoot(CNode* root) { return root->UpdateWorld(0, 0, 0.0f, true, WU_NO_DATA_PASS); }

Result RunStage1Steps(CNode* root, ConversionContext& context) {
  const float fps = context.FrameRate;
  KernelLoadMaps& cache = context.LoadMaps;
  MeshWorldSnapshot& snapshot = context.Snapshot;
  // Tested once up front, so both character blocks below take the same decision even if a step
  // between them changes the root's CustomID.
  const bool character = IsSupportedCharacterType(root);

  // Must come first: the cache it is given is used again by ConvertMotionChannels, and the
  // snapshot by RestoreMeshWorldVertices near the end. Both are empty when this step starts.
  QV_STEP(SampleLegacyCharacterMotion, cache, snapshot, fps);
  QV_STEP(NormalizeIKBindPose);
  QV_STEP(BakeWorldPoseIntoBones);
  QV_STEP(RemoveUnlinkedAccessoryFacialMorphers);
  QV_STEP(RemoveDuplicateLookAtControls);
  QV_STEP(EnsureAvatarProfile);
  QV_STEP(ConvertMotionChannels, fps, cache);
  QV_STEP(RemoveMisplacedFacialMorphers);
  if (character) {
    QV_STEP(FillAvatarHikMap);
    QV_STEP(ConvertBoneUserLayers);
    QV_STEP(CreateReachChannels);
  }
  QV_STEP(ConvertRtsClipsToMotionClips);
  if (character) {
    QV_STEP(AddRtsReferenceControls);
    QV_STEP(LinkEffectorChannel);
    QV_STEP(GroundCharacterAtOrigin);
    QV_STEP(ResetHipsTOffsetZ);
    QV_STEP(SyncSolidSkinFlags);
    QV_STEP(EnableAnkleCompensation);
  }
  QV_STEP(RemoveBoneRootShareControl);
  QV_STEP(RemoveMotionOfSharedBones);

  std::vector<CNode*> props;
  QV_COLLECT(props, false, 0x03000000u);
  for (CNode* prop : props) {
    QV_NODE_STEP(ConvertPropMotionToLayers, prop, fps);
    QV_NODE_STEP(ConvertRtsClipsToMotionClips, prop);
    QV_NODE_STEP(AddAnimationLayerControlData, prop);
    QV_NODE_STEP(ConvertPropSubMotionToCurves, prop, fps);
  }

  const float fpsCopy = fps;
  QV_STEP(ConvertMaterialParameters, context.Materials());
  QV_STEP(AddFaceLayersToFacialBones);
  QV_STEP(ConvertFacialMorpherToWeightChannels, &fpsCopy);
  QV_STEP(AddFacialAnimationLayerControlData);
  QV_STEP(UpgradeFacialProfileExpressions);
  QV_STEP(MergeDuplicateExpressionBones);
  QV_STEP(ApplyCustomExpressionNames);
  QV_STEP(MoveFacialWeightObjectToCharacter);
  QV_STEP(ConvertSpringBones);
  QV_STEP(RecordUnusedBones);
  QV_STEP(ResizeCtsVisemeChannels);

  {
    // Brings world transforms up to date with the changes made above, before the loop below
    // converts transform channels and restores world vertices.
    const Result r = Record(context, "UpdateWorld", UpdateWorldOfRoot(root));
    if (Failed(r)) return r;
  }

  std::vector<CNode*> particles;
  QV_COLLECT(particles, true, 0x04000000u);
  for (CNode* node : particles) QV_NODE_STEP(SyncParticlesHide, node);

  // The props are gathered anew because the steps since the first pass may have changed the tree.
  // Clearing matters here: without it the props of the first pass would be in the list twice and
  // be converted twice.
  QV_COLLECT(props, true, 0x03000000u);
  props.insert(props.end(), particles.begin(), particles.end());
  // The collection skips the root, so it is added by hand and is handled last, after props and
  // particles.
  props.push_back(root);
  for (CNode* node : props) {
    // The root is traced without a name, which keeps its entries in the same form as those of
    // QV_STEP.
    const CNode* traced = node == root ? nullptr : node;
    {
      const Result r = Record(context, "ConvertTransformChannels", ConvertTransformChannels(node), traced);
      if (Failed(r)) return r;
    }
    // Particles never pass this test, since their category 0x04000000 is not among its kinds; only
    // props and the root can.
    if (IsMeshRestoreKind(node)) {
      const Result r = Record(context, "RestoreMeshWorldVertices", RestoreMeshWorldVertices(node, snapshot), traced);
      if (Failed(r)) return r;
    }
  }

  if (root->IsCustomIdType(0x01000200u)) {
    QV_STEP(MakeCharacterNodeNamesUnique);
    QV_STEP(ApplyNonStdOriginalTPose);
  }

  QV_STEP(FlagCustomActionDescriptors);
  QV_STEP(SanitizeNodeNames);
  QV_STEP(RenameMeshesAfterParents);
  QV_STEP(SanitizeMaterialNames);
  QV_STEP(SetDefaultExpressionSet);
  QV_STEP(AssignBlinkControlWeightNames);
  QV_STEP(FillAvatarEyeBoneLists);
  QV_STEP(MoveEyeLookAtMapsToAvatarProfile);
  QV_STEP(AddAnimationLayerControlData);
  QV_STEP(RenameVisemeMorphTargets);
  return QV_OK;
}

}  // namespace

const MaterialConversionTable& ConversionContext::Materials() const {
  return MaterialTable ? *MaterialTable : kEmptyMaterialTable;
}

Result RunStage1(CNode* root, ConversionContext& context) {
  if (!root) return QV_E_BAD_DATA;
  // Both are emptied before the run as well, so nothing the caller left in the context can reach
  // this root's conversion.
  context.LoadMaps = KernelLoadMaps{};
  context.Snapshot = MeshWorldSnapshot{};
  // The step macros return from RunStage1Steps at the first failure. Keeping the steps in their
  // own function means such a return still lands here and the reset below runs.
  const Result r = RunStage1Steps(root, context);
  // The sample cache and the snapshot live only as long as stage 1.
  context.LoadMaps = KernelLoadMaps{};
  context.Snapshot = MeshWorldSnapshot{};
  return Failed(r) ? r : QV_OK;
}

// Uses neither LoadMaps nor Snapshot, so it can run without stage 1 before it. A failure stops the
// stage at that step, and the changes of earlier steps stay in the tree.
Result RunStage2(CNode* root, ConversionContext& context) {
  if (!root) return QV_E_BAD_DATA;
  const bool character = IsSupportedCharacterType(root);

  // This step, ConvertMaterialParameters, FillAvatarEyeBoneLists and ResizeCtsVisemeChannels are
  // also part of stage 1. A root that goes through both stages meets them twice, so they have to
  // cope with their own earlier result.
  QV_STEP(RenameVisemeMorphTargets);
  QV_STEP(RemoveHikEmptyMorphControls);
  QV_STEP(AddCtsVisemeMorphers, nullptr);
  QV_STEP(UnifyActionDescriptorGroupFlags);
  QV_STEP(SetRootLayerCompositionMode);
  QV_STEP(PruneUnusedBoneList);
  QV_STEP(AddFacialWeightBlendShapeChannel);
  QV_STEP(FillAvatarExtendBones);
  QV_STEP(SyncSpringBoneList);
  QV_STEP(MoveBonesToExtendBones);
  QV_STEP(ConvertMaterialParameters, context.Materials());
  QV_STEP(AddExpressionLayerWeightControls);
  QV_STEP(AddBoneGizmoVisibleData);
  QV_STEP(SkipRetiredConversion);
  QV_STEP(ClearPlainBoneMotionClips);
  if (character) {
    QV_STEP(CreateLimbReachChannels);
    QV_STEP(SetReachOffsetChannelMasks);
    QV_STEP(ConvertEffectorUserLayers);
    QV_STEP(DisableBodyLookAtControls);
    QV_STEP(NormalizeFacialHeadRoot);
    QV_STEP(NameExpressionMorphTargets);
    QV_STEP(SetIkRollDefaults);
    QV_STEP(RetagNonStdLookAtGeneration);
  }
  QV_STEP(AddLookAtOffsetChannels);
  QV_STEP(SetRootBaseLayerSlaveMode);
  QV_STEP(UpgradeOldStdExpressionSet, 0);
  QV_STEP(FillAvatarEyeBoneLists);
  QV_STEP(RenameSkinMaskWrinkleControls);

  std::vector<CNode*> props;
  QV_COLLECT(props, true, 0x03000000u);
  for (CNode* prop : props) {
    QV_NODE_STEP(AddBoneGizmoVisibleData, prop);
    QV_NODE_STEP(SkipRetiredConversion, prop);
    QV_NODE_STEP(FoldPoseClipIntoBaseLayer, prop);
  }

  QV_STEP(ClearMeshHolderCharRootName);
  QV_STEP(MergeFacialBoneSets);
  QV_STEP(RemoveHikEmptyKeyframeControls);
  QV_STEP(ResizeSkinWeightsToVertexCount);
  QV_STEP(RemoveMarkerNodes);
  if (character) QV_STEP(ConvertEyelidBlinkToExpressions);
  QV_STEP(ResizeCtsVisemeChannels);
  QV_STEP(ReorderAllBoneControls);
  QV_STEP(ResetFacialBoneScales);
  QV_STEP(RecordImmediateChildBoneTranslations);
  QV_STEP(AddMeshOriginData);
  QV_STEP(RemoveHXMorphUpdaters);
  QV_STEP(ClampUvIndices);
  return QV_OK;
}

Result RunStagesForVersion(CNode* root, std::uint32_t version, ConversionContext& context) {
  if (!root) return QV_E_BAD_DATA;
  // Stage 2 decides for both: a version that does not need it returns QV_NOTHING without stage 1
  // being considered. A failure in stage 1 keeps stage 2 from starting.
  if (!RunsStage2(version)) return QV_NOTHING;
  if (RunsStage1(version)) QV_TRY(RunStage1(root, context));
  return RunStage2(root, context);
}

Result RunFinalSteps(CNode* root, std::uint32_t applyOption, ConversionContext& context) {
  if (!root) return QV_E_BAD_DATA;
  // The option bit skips only this block; CloneSharedSubMaterials below runs for every root that
  // gets that far.
  if (root->IsCustomIdType(0x01000400u) && (applyOption & kApplySkipFinalCharacterSteps) == 0) {
    // A callback that is not set counts as QV_NOTHING, which is traced but is no failure, so the
    // steps after it still run.
    const Result scripts = context.RunConversionScripts ? context.RunConversionScripts(root) : QV_NOTHING;
    if (Failed(Record(context, "RunConversionScripts", scripts))) return scripts;
    const Result hide = context.UpdateAutoHide ? context.UpdateAutoHide(root) : QV_NOTHING;
    if (Failed(Record(context, "UpdateAutoHideMesh", hide))) return hide;
    QV_STEP(RefreshIKSolverBones);
  }
  QV_STEP(CloneSharedSubMaterials);
  return QV_OK;
}

Result RunValidateOlderCharacterSteps(CNode* root, CNode* motionFileRoot, ConversionContext& context) {
  if (!root) return QV_E_BAD_DATA;
  QV_STEP(AssignMotionCharacterKind);
  QV_STEP(MovePelvisMotionToChildren);
  {
    // Recorded by hand because this step takes the motion file's root, while QV_STEP passes the
    // character's root.
    const Result r = Record(context, "ConvertMotionFileUserLayers", ConvertMotionFileUserLayers(motionFileRoot));
    if (Failed(r)) return r;
  }
  QV_STEP(SanitizeNodeNames);
  return QV_OK;
}

Result CollectTopNodesOfCategory(CNode* root, std::vector<CNode*>& list, bool clear, std::uint32_t category) {
  if (!root) return QV_E_INVALID_ARG;
  const std::uint32_t kind = root->CustomID;
  const std::uint32_t rootCategory = kind & 0xFF000000u;
  // The first test lets through kinds whose top byte is zero. A root of category 0x04000000 or
  // 0x05000000 is refused, and the list is then left untouched even if clear was asked for.
  const bool accepted = kind <= 0x00FFFFFFu || rootCategory == 0x01000000u || rootCategory == 0x02000000u ||
                        rootCategory == 0x03000000u || rootCategory == 0x0C000000u;
  if (!accepted) return QV_E_INVALID_ARG;
  if (clear) list.clear();

  // Only the top byte is compared, so asking for 0x03000000 also finds a node with CustomID
  // 0x03000100.
  const std::uint32_t wanted = category & 0xFF000000u;
  for (CNode* node : CollectDistinct<CNode>(*root, true)) {
    if (node == root) continue;
    // The parent is only known as a CSpatial, so its type is checked before the cast. A node whose
    // parent is no CNode counts as a top node.
    const CSpatial* parentSpatial = node->GetParent();
    const CNode* parent = parentSpatial && parentSpatial->IsKindOf(rtti::CNode)
                              ? static_cast<const CNode*>(parentSpatial)
                              : nullptr;
    // The whole CustomID is compared, and only with the direct parent. A 0x03000100 node below
    // another 0x03000100 is left out, but below a 0x03000200 it is listed, even though both are in
    // the same category.
    const bool top = parent == nullptr || parent->CustomID != node->CustomID;
    if (!top || (node->CustomID & 0xFF000000u) != wanted) continue;
    list.push_back(node);
  }
  return QV_OK;
}

bool HasMotionRootChild(const CNode* node) {
  if (!node) return false;
  const WString name = u"QV_MotionRoot";
  return node->FindChild(&name, &rtti::CNode, false, false) != nullptr;
}

bool IsSupportedCharacterType(const CNode* node) {
  if (!node) return false;
  // The low byte is ignored: 0x01000235 becomes 0x01000200 and is accepted, while 0x01000300 is
  // not.
  const std::uint32_t type = node->CustomID & 0xFFFFFF00u;
  return type == 0x01000100u || type == 0x01000200u || type == 0x01000400u;
}

bool IsMeshRestoreKind(const CNode* node) {
  if (!node) return false;
  // Only the low byte is dropped, so this is narrower than a category test: 0x03000012 passes as
  // 0x03000000, but 0x03000100 does not, although it is collected as a prop.
  const std::uint32_t type = node->CustomID & 0xFFFFFF00u;
  return type == 0x02000000u || type == 0x03000000u || type == 0x05000100u;
}

std::string FormatTrace(const std::vector<TraceEntry>& trace) {
  std::string out;
  for (const TraceEntry& e : trace) {
    out += e.Step;
    if (!e.Node.empty()) {
      out += '(';
      // Each UTF-16 unit outside ASCII becomes one question mark, so a character stored as a
      // surrogate pair shows as two.
      for (char16_t c : e.Node) out += c < 0x80 ? static_cast<char>(c) : '?';
      out += ')';
    }
    // Eight hex digits and the terminator need 9 of the 16 bytes. The cast gives %X the unsigned
    // value it expects, so a negative code prints as its bit pattern, -1 as FFFFFFFF.
    char code[16];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(e.Code));
    out += " = 0x";
    out += code;
    out += '\n';
  }
  return out;
}

}  // namespace QV::Convert
