/*
 * Copies a character's bone subtree and gives the copied bones one new control each, of the kind
 * that mode selects. Pairs of original and copy reach the caller's map before a control is made,
 * so a later failure returns with that map already extended.
 */
#include "qv/retarget/SkeletonClone.h"

#include <map>
#include <vector>

#include "qv/control/KeyframeControl.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/MotionClips.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/Node.h"

namespace QV {

Result CloneBoneTreeWithControls(CPointer<CNode>& clone, CloneMap& cloneMap, CNode* character, std::int32_t mode) {
  if (character == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  CNode* boneRoot = FindBoneRoot(character);
  if (boneRoot == nullptr) return QV_E_CONTROL_MISSING;
  if (mode != BONE_TREE_KEYFRAME_CONTROLS && mode != BONE_TREE_CURVE_CONTROLS) return QV_E_INVALID_ARG;
  CCharacterBoneCatalog catalog;
  QV_TRY(catalog.SetCharacter(character, false, false));
  // Kept apart from cloneMap, which may already hold other nodes, so the lookup below finds copies
  // made by this call only.
  std::map<CNode*, CNode*> nodes;
  const std::uint32_t code = boneRoot->CustomID;
  QV_TRY(boneRoot->CloneSubtree(nodes, clone, &code));
  for (const auto& [original, copy] : nodes) cloneMap[original] = copy;
  std::vector<CNode*> bones;
  CollectObjectNodes(boneRoot, bones);
  for (CNode* bone : bones) {
    auto it = nodes.find(bone);
    if (it == nodes.end()) continue;
    CPointer<CChainedControl> control;
    if (mode == BONE_TREE_KEYFRAME_CONTROLS) {
      CPointer<CBase> made;
      if (Failed(CKeyframeControl::CreateInstance(made)) || made.Get() == nullptr) return QV_E_OUT_OF_MEMORY;
      control.Reset(static_cast<CKeyframeControl*>(made.Get()));
    } else {
      CPointer<CPluginRTSControl> curves;
      const Result r = CreateCurveRtsControl(curves, catalog.HasTranslationChannel(bone) ? 3 : 1);
      // With curves still null the failure is reported as out of memory; otherwise the creation's
      // own result is passed on.
      if (Failed(r)) return curves ? r : QV_E_OUT_OF_MEMORY;
      control.Reset(curves.Get());
    }
    QV_TRY(it->second->AddControl(control.Get()));
  }
  return QV_OK;
}

}  // namespace QV
