// The conversion steps. Each is a free function on a node (the character's
// root, or one prop or particle node for the per-node passes) that answers
// 0 when it changed something, 1 when there was nothing to do, a failure
// otherwise. A step first tests for the marker of its own result, so running
// it again answers 1 and changes nothing.
#pragma once

#include "qv/converter/ConversionChain.h"

namespace QV {

class CBase;

namespace Convert {

// Steps that take only a node.
#define QV_CONVERTER_NODE_STEPS(X)          \
  X(NormalizeIKBindPose)                    \
  X(BakeWorldPoseIntoBones)                 \
  X(RemoveUnlinkedAccessoryFacialMorphers)  \
  X(RemoveDuplicateLookAtControls)          \
  X(EnsureAvatarProfile)                    \
  X(RemoveMisplacedFacialMorphers)          \
  X(FillAvatarHikMap)                       \
  X(ConvertBoneUserLayers)                  \
  X(CreateReachChannels)                    \
  X(ConvertRtsClipsToMotionClips)           \
  X(AddRtsReferenceControls)                \
  X(LinkEffectorChannel)                    \
  X(GroundCharacterAtOrigin)                \
  X(ResetHipsTOffsetZ)                      \
  X(SyncSolidSkinFlags)                     \
  X(EnableAnkleCompensation)                \
  X(RemoveBoneRootShareControl)             \
  X(RemoveMotionOfSharedBones)              \
  X(AddAnimationLayerControlData)           \
  X(AddFaceLayersToFacialBones)             \
  X(AddFacialAnimationLayerControlData)     \
  X(UpgradeFacialProfileExpressions)        \
  X(MergeDuplicateExpressionBones)          \
  X(ApplyCustomExpressionNames)             \
  X(MoveFacialWeightObjectToCharacter)      \
  X(ConvertSpringBones)                     \
  X(RecordUnusedBones)                      \
  X(ResizeCtsVisemeChannels)                \
  X(SyncParticlesHide)                      \
  X(ConvertTransformChannels)               \
  X(MakeCharacterNodeNamesUnique)           \
  X(ApplyNonStdOriginalTPose)               \
  X(FlagCustomActionDescriptors)            \
  X(SanitizeNodeNames)                      \
  X(RenameMeshesAfterParents)               \
  X(SanitizeMaterialNames)                  \
  X(SetDefaultExpressionSet)                \
  X(AssignBlinkControlWeightNames)          \
  X(FillAvatarEyeBoneLists)                 \
  X(MoveEyeLookAtMapsToAvatarProfile)       \
  X(RenameVisemeMorphTargets)               \
  X(RemoveHikEmptyMorphControls)            \
  X(UnifyActionDescriptorGroupFlags)        \
  X(SetRootLayerCompositionMode)            \
  X(PruneUnusedBoneList)                    \
  X(AddFacialWeightBlendShapeChannel)       \
  X(FillAvatarExtendBones)                  \
  X(SyncSpringBoneList)                     \
  X(MoveBonesToExtendBones)                 \
  X(AddExpressionLayerWeightControls)       \
  X(AddBoneGizmoVisibleData)                \
  X(SkipRetiredConversion)                  \
  X(ClearPlainBoneMotionClips)              \
  X(CreateLimbReachChannels)                \
  X(SetReachOffsetChannelMasks)             \
  X(ConvertEffectorUserLayers)              \
  X(DisableBodyLookAtControls)              \
  X(NormalizeFacialHeadRoot)                \
  X(NameExpressionMorphTargets)             \
  X(SetIkRollDefaults)                      \
  X(RetagNonStdLookAtGeneration)            \
  X(AddLookAtOffsetChannels)                \
  X(SetRootBaseLayerSlaveMode)              \
  X(RenameSkinMaskWrinkleControls)          \
  X(FoldPoseClipIntoBaseLayer)              \
  X(ClearMeshHolderCharRootName)            \
  X(MergeFacialBoneSets)                    \
  X(RemoveHikEmptyKeyframeControls)         \
  X(ResizeSkinWeightsToVertexCount)         \
  X(RemoveMarkerNodes)                      \
  X(ConvertEyelidBlinkToExpressions)        \
  X(ReorderAllBoneControls)                 \
  X(ResetFacialBoneScales)                  \
  X(RecordImmediateChildBoneTranslations)   \
  X(AddMeshOriginData)                      \
  X(RemoveHXMorphUpdaters)                  \
  X(ClampUvIndices)                         \
  X(RefreshIKSolverBones)                   \
  X(CloneSharedSubMaterials)                \
  X(AssignMotionCharacterKind)              \
  X(MovePelvisMotionToChildren)             \
  X(EnsureMaterialLightClipControl)         \
  X(EnsureMaterialTextureClipControl)       \
  X(EnsureMaterialUvClipControl)            \
  X(AddRawInputObject)

#define QV_CONVERTER_DECLARE_STEP(name) Result name(CNode* node);
QV_CONVERTER_NODE_STEPS(QV_CONVERTER_DECLARE_STEP)
#undef QV_CONVERTER_DECLARE_STEP

// Steps with a further argument from the frame.
Result SampleLegacyCharacterMotion(CNode* root, KernelLoadMaps& cache, MeshWorldSnapshot& snapshot, float fps);
Result ConvertMotionChannels(CNode* root, float fps, KernelLoadMaps& cache);
Result ConvertPropMotionToLayers(CNode* prop, float fps);
Result ConvertPropSubMotionToCurves(CNode* prop, float fps);
Result ConvertMaterialParameters(CNode* root, const MaterialConversionTable& table);
Result ConvertFacialMorpherToWeightChannels(CNode* root, const float* fps);
Result RestoreMeshWorldVertices(CNode* node, MeshWorldSnapshot& snapshot);
Result UpgradeOldStdExpressionSet(CNode* root, std::int32_t mode);
Result AddCtsVisemeMorphers(CNode* root, CNode* prototype);
// Works on the second root node of an older motion file; anything that is
// not a node answers 1.
Result ConvertMotionFileUserLayers(CBase* motionFileRoot);

}  // namespace Convert
}  // namespace QV
