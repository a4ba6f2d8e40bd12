// The conversion steps. Each is a free function on a node (the character's
// root, or one prop or particle node for the per-node passes) that answers
// 0 when it changed something, 1 when there was nothing to do, a failure
// otherwise. A step first tests for the marker of its own result, so running
// it again answers 1 and changes nothing.
#pragma once

#include "qv/converter/ConversionChain.h"
#include "qv/foundation/ArrayList.h"

namespace QV {

class CBase;

namespace Convert {

// Steps that take only a node; PENDING marks a step whose conversion is not
// built yet (it answers 1, nothing to do).
#define QV_CONVERTER_NODE_STEPS(X)                   \
  X(NormalizeIKBindPose, BUILT)                      \
  X(BakeWorldPoseIntoBones, BUILT)                   \
  X(RemoveUnlinkedAccessoryFacialMorphers, BUILT)    \
  X(RemoveDuplicateLookAtControls, BUILT)            \
  X(EnsureAvatarProfile, BUILT)                      \
  X(RemoveMisplacedFacialMorphers, BUILT)            \
  X(FillAvatarHikMap, BUILT)                         \
  X(ConvertBoneUserLayers, BUILT)                    \
  X(CreateReachChannels, BUILT)                    \
  X(ConvertRtsClipsToMotionClips, BUILT)             \
  X(AddRtsReferenceControls, BUILT)                \
  X(LinkEffectorChannel, BUILT)                      \
  X(GroundCharacterAtOrigin, BUILT)                \
  X(ResetHipsTOffsetZ, BUILT)                      \
  X(SyncSolidSkinFlags, BUILT)                       \
  X(EnableAnkleCompensation, BUILT)                \
  X(RemoveBoneRootShareControl, BUILT)               \
  X(RemoveMotionOfSharedBones, BUILT)                \
  X(AddAnimationLayerControlData, BUILT)             \
  X(AddFaceLayersToFacialBones, BUILT)             \
  X(AddFacialAnimationLayerControlData, BUILT)       \
  X(UpgradeFacialProfileExpressions, BUILT)          \
  X(MergeDuplicateExpressionBones, BUILT)            \
  X(ApplyCustomExpressionNames, BUILT)               \
  X(MoveFacialWeightObjectToCharacter, BUILT)        \
  X(ConvertSpringBones, BUILT)                       \
  X(RecordUnusedBones, BUILT)                        \
  X(ResizeCtsVisemeChannels, BUILT)                  \
  X(SyncParticlesHide, BUILT)                        \
  X(ConvertTransformChannels, BUILT)                 \
  X(MakeCharacterNodeNamesUnique, BUILT)             \
  X(ApplyNonStdOriginalTPose, BUILT)                 \
  X(FlagCustomActionDescriptors, BUILT)            \
  X(SanitizeNodeNames, BUILT)                        \
  X(RenameMeshesAfterParents, BUILT)                 \
  X(SanitizeMaterialNames, BUILT)                    \
  X(SetDefaultExpressionSet, BUILT)                  \
  X(AssignBlinkControlWeightNames, BUILT)            \
  X(FillAvatarEyeBoneLists, BUILT)                   \
  X(MoveEyeLookAtMapsToAvatarProfile, BUILT)         \
  X(RenameVisemeMorphTargets, BUILT)                 \
  X(RemoveHikEmptyMorphControls, BUILT)              \
  X(UnifyActionDescriptorGroupFlags, BUILT)          \
  X(SetRootLayerCompositionMode, BUILT)              \
  X(PruneUnusedBoneList, BUILT)                      \
  X(AddFacialWeightBlendShapeChannel, BUILT)         \
  X(FillAvatarExtendBones, BUILT)                    \
  X(SyncSpringBoneList, BUILT)                       \
  X(MoveBonesToExtendBones, BUILT)                   \
  X(AddExpressionLayerWeightControls, BUILT)         \
  X(AddBoneGizmoVisibleData, BUILT)                  \
  X(SkipRetiredConversion, BUILT)                    \
  X(ClearPlainBoneMotionClips, BUILT)                \
  X(CreateLimbReachChannels, BUILT)                \
  X(SetReachOffsetChannelMasks, BUILT)             \
  X(ConvertEffectorUserLayers, BUILT)                \
  X(DisableBodyLookAtControls, BUILT)              \
  X(NormalizeFacialHeadRoot, BUILT)                  \
  X(NameExpressionMorphTargets, BUILT)               \
  X(SetIkRollDefaults, BUILT)                        \
  X(RetagNonStdLookAtGeneration, BUILT)              \
  X(AddLookAtOffsetChannels, BUILT)                  \
  X(SetRootBaseLayerSlaveMode, BUILT)                \
  X(RenameSkinMaskWrinkleControls, BUILT)            \
  X(FoldPoseClipIntoBaseLayer, BUILT)                \
  X(ClearMeshHolderCharRootName, BUILT)              \
  X(MergeFacialBoneSets, BUILT)                      \
  X(RemoveHikEmptyKeyframeControls, BUILT)           \
  X(ResizeSkinWeightsToVertexCount, BUILT)           \
  X(RemoveMarkerNodes, BUILT)                        \
  X(ConvertEyelidBlinkToExpressions, BUILT)          \
  X(ReorderAllBoneControls, BUILT)                   \
  X(ResetFacialBoneScales, BUILT)                    \
  X(RecordImmediateChildBoneTranslations, BUILT)     \
  X(AddMeshOriginData, BUILT)                        \
  X(RemoveHXMorphUpdaters, BUILT)                    \
  X(ClampUvIndices, BUILT)                           \
  X(RefreshIKSolverBones, BUILT)                   \
  X(CloneSharedSubMaterials, BUILT)                  \
  X(AssignMotionCharacterKind, BUILT)                \
  X(MovePelvisMotionToChildren, BUILT)               \
  X(EnsureMaterialLightClipControl, BUILT)         \
  X(EnsureMaterialTextureClipControl, BUILT)       \
  X(EnsureMaterialUvClipControl, BUILT)            \
  X(AddRawInputObject, BUILT)

#define QV_CONVERTER_DECLARE_STEP(name, state) Result name(CNode* node);
QV_CONVERTER_NODE_STEPS(QV_CONVERTER_DECLARE_STEP)
#undef QV_CONVERTER_DECLARE_STEP

// Steps with a further argument from the frame.
Result SampleLegacyCharacterMotion(CNode* root, KernelLoadMaps& cache, MeshWorldSnapshot& snapshot, float fps);
Result ConvertMotionChannels(CNode* root, float fps, KernelLoadMaps& cache);
Result ConvertPropMotionToLayers(CNode* prop, float fps);
Result ConvertPropSubMotionToCurves(CNode* prop, float fps);
Result ConvertMaterialParameters(CNode* root, const MaterialConversionTable& table);
// The folders a material template's texture file is looked for in when it
// is not where the template names it (empty unless the host fills it before
// loading).
CArrayList<WString>& MaterialTextureSearchFolders();
Result ConvertFacialMorpherToWeightChannels(CNode* root, const float* fps);
Result RestoreMeshWorldVertices(CNode* node, MeshWorldSnapshot& snapshot);
// Every mesh's world-space vertices at the zero time (after two full world
// updates); 0 for a null root.
Result SnapshotMeshWorldVertices(CNode* root, MeshWorldSnapshot& snapshot);
Result UpgradeOldStdExpressionSet(CNode* root, std::int32_t mode);
Result AddCtsVisemeMorphers(CNode* root, CNode* prototype);
// Works on the second root node of an older motion file; anything that is
// not a node answers 1.
Result ConvertMotionFileUserLayers(CBase* motionFileRoot);

}  // namespace Convert
}  // namespace QV
