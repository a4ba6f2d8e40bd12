// Conversions of older motion content: the roots and control kinds of
// older motion files, the layer-key clean-up, and older characters with
// their older bone names (renaming, rest rebase, the bone-map retarget).
// Each operation changes the object graph in place; nothing is undone on a
// failure.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CNode;
class CSpatial;
class CStream;

// ---- Older motion roots.
Result RenameSceneRootToMotionRoot(CNode* root);
// Every spatial object under the root: its keyframe clip control pruned and
// turned into an RTS clip control, a leading keyframe control, and a rest
// key where its keyframe control holds none. 0x80000003 for null.
Result ConvertChannelLayerKZ5(CNode* root);
// Drops the clip records marked unused and renumbers the placements.
Result PruneKeyframeClipRecords(CSpatial* object);
Result ConvertKeyframeClipControl(CSpatial* object);
Result NormalizeKeyframeTimeScale(CNode* root);
bool HasLegacyBipedBones(CNode* root);
Result RenameLegacyRoots(CNode* root);
Result ReorderLegacyBoneChildren(CNode* root);
// 0 wrapped, 1 already a file root, 0x80000005 for anything else.
Result WrapMotionRootInFileRoot(CStream& stream);

// ---- Layer-key roots.
Result SanitizeMotionObjectNames(CNode* root);
Result RenameMotionClipControls(CNode* root);
Result CollapseRedundantStickyKeys(CNode* node);

// ---- Older characters.
WString MapOlderBoneName(const WString& name);
WString MapOlderTwistBoneName(const WString& name);
Result RenameOlderCharacterParts(CNode* root);
Result SetOlderBoneInheritFlags(CNode* root);
Result RebaseOlderSkeleton(CNode* root);
CNode* FindOlderBoneRoot(CNode* node);
CNode* FindOlderMotionRoot(CNode* node);

// The IK bone identifier of a name ("IBI_Hips" 1 ... "IBI_RightCollarExtra"
// 171), -1 for any other text.
std::int32_t FindIkBoneId(const WString& name);
struct SBoneIdRecord {
  WString Name;
  std::int32_t Id = -1;
};
// The maps of the last successful bone-map read ("MapA" source, "MapB"
// target); process-wide, not locked.
const std::vector<SBoneIdRecord>& SourceBoneIdMap();
const std::vector<SBoneIdRecord>& TargetBoneIdMap();
Result LoadCharacterizeBoneMap(const WString& path);

// What the IK retarget adds to a rig: source and target skeletons under the
// rig node, the bones kept on each with their IK identifiers. It attaches
// the retarget controls that pose the target bones from the source.
using RetargetRigBinder = std::function<Result(CNode& rig, const std::vector<CNode*>& sourceBones,
                                               const std::vector<std::int32_t>& sourceIds,
                                               const std::vector<CNode*>& targetBones,
                                               const std::vector<std::int32_t>& targetIds)>;

// Retargets the motion of an older skeleton under root onto the target
// skeleton and leaves the root with one child: the target's "QV_Hips"
// with keys every 500 ticks and at the motion's end.
Result ConvertLegacyCharacterByBoneMap(CNode* root, std::uint32_t fileVersion, const WString& defaultFolder,
                                       const WString& targetSkeletonFile, const WString& sourceSkeletonFile,
                                       const RetargetRigBinder& binder);
float ComputeLegScaleRatio(CNode* sourceRoot, CNode* characterRoot, float factor);

}  // namespace QV
