// Steps whose conversion is not built yet: each answers 1 (nothing to do),
// which the chain treats as success. A step leaves this list when its own
// source file defines it.
#include "qv/converter/ConverterSteps.h"

#include "qv/object/Base.h"
#include "qv/scene/Node.h"

namespace QV::Convert {

#define QV_CONVERTER_PENDING_STEPS(X) \
  X(NormalizeIKBindPose) \
  X(BakeWorldPoseIntoBones) \
  X(RemoveUnlinkedAccessoryFacialMorphers) \
  X(RemoveDuplicateLookAtControls) \
  X(EnsureAvatarProfile) \
  X(RemoveMisplacedFacialMorphers) \
  X(FillAvatarHikMap) \
  X(ConvertBoneUserLayers) \
  X(CreateReachChannels) \
  X(ConvertRtsClipsToMotionClips) \
  X(AddRtsReferenceControls) \
  X(LinkEffectorChannel) \
  X(GroundCharacterAtOrigin) \
  X(ResetHipsTOffsetZ) \
  X(SyncSolidSkinFlags) \
  X(EnableAnkleCompensation) \
  X(RemoveBoneRootShareControl) \
  X(RemoveMotionOfSharedBones) \
  X(AddAnimationLayerControlData) \
  X(AddFaceLayersToFacialBones) \
  X(AddFacialAnimationLayerControlData) \
  X(UpgradeFacialProfileExpressions) \
  X(MergeDuplicateExpressionBones) \
  X(ApplyCustomExpressionNames) \
  X(MoveFacialWeightObjectToCharacter) \
  X(ConvertSpringBones) \
  X(RecordUnusedBones) \
  X(ResizeCtsVisemeChannels) \
  X(SyncParticlesHide) \
  X(ConvertTransformChannels) \
  X(ApplyNonStdOriginalTPose) \
  X(FlagCustomActionDescriptors) \
  X(SetDefaultExpressionSet) \
  X(AssignBlinkControlWeightNames) \
  X(FillAvatarEyeBoneLists) \
  X(MoveEyeLookAtMapsToAvatarProfile) \
  X(RenameVisemeMorphTargets) \
  X(RemoveHikEmptyMorphControls) \
  X(UnifyActionDescriptorGroupFlags) \
  X(SetRootLayerCompositionMode) \
  X(PruneUnusedBoneList) \
  X(AddFacialWeightBlendShapeChannel) \
  X(FillAvatarExtendBones) \
  X(SyncSpringBoneList) \
  X(AddExpressionLayerWeightControls) \
  X(AddBoneGizmoVisibleData) \
  X(SkipRetiredConversion) \
  X(ClearPlainBoneMotionClips) \
  X(CreateLimbReachChannels) \
  X(SetReachOffsetChannelMasks) \
  X(ConvertEffectorUserLayers) \
  X(DisableBodyLookAtControls) \
  X(NormalizeFacialHeadRoot) \
  X(NameExpressionMorphTargets) \
  X(SetIkRollDefaults) \
  X(RetagNonStdLookAtGeneration) \
  X(AddLookAtOffsetChannels) \
  X(SetRootBaseLayerSlaveMode) \
  X(RenameSkinMaskWrinkleControls) \
  X(FoldPoseClipIntoBaseLayer) \
  X(MergeFacialBoneSets) \
  X(RemoveHikEmptyKeyframeControls) \
  X(ConvertEyelidBlinkToExpressions) \
  X(ReorderAllBoneControls) \
  X(ResetFacialBoneScales) \
  X(RefreshIKSolverBones) \
  X(AssignMotionCharacterKind) \
  X(MovePelvisMotionToChildren) \
  X(EnsureMaterialLightClipControl) \
  X(EnsureMaterialTextureClipControl) \
  X(EnsureMaterialUvClipControl) \
  X(AddRawInputObject)

#define QV_CONVERTER_PENDING_STEP(name) \
  Result name(CNode*) { return QV_NOTHING; }
QV_CONVERTER_PENDING_STEPS(QV_CONVERTER_PENDING_STEP)
#undef QV_CONVERTER_PENDING_STEP

Result ConvertMotionChannels(CNode*, float, KernelLoadMaps&) { return QV_NOTHING; }
Result ConvertPropMotionToLayers(CNode*, float) { return QV_NOTHING; }
Result ConvertPropSubMotionToCurves(CNode*, float) { return QV_NOTHING; }
Result ConvertMaterialParameters(CNode*, const MaterialConversionTable&) { return QV_NOTHING; }
Result ConvertFacialMorpherToWeightChannels(CNode*, const float*) { return QV_NOTHING; }
Result RestoreMeshWorldVertices(CNode*, MeshWorldSnapshot&) { return QV_NOTHING; }
Result UpgradeOldStdExpressionSet(CNode*, std::int32_t) { return QV_NOTHING; }
Result AddCtsVisemeMorphers(CNode*, CNode*) { return QV_NOTHING; }

Result ConvertMotionFileUserLayers(CBase* motionFileRoot) {
  if (!motionFileRoot || !motionFileRoot->IsKindOf(rtti::CNode)) return QV_NOTHING;
  return QV_NOTHING;
}

}  // namespace QV::Convert
