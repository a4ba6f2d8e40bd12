// The pieces of the current motion layout that the motion channel pass
// builds and that later steps look up again: the IK solver node, the
// effector channel of the IK manager, the bone root's channel layer and the
// per-bone layer trees, and the clean-up of what the older motion root left.
#pragma once

#include <set>
#include <vector>

#include "StepSupport.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/WString.h"

namespace QV {

class CControl;
class CPathControl;
class CEffectorControl;
class CIkMan;
class CRTSLayerControl;
class CKeyframeInterface;
class CMotionClipControl;
class CNode;

namespace Convert {

// The IK manager a character's steps work with: its solver's, else the one
// of the retarget data of the first retarget control below the root; null
// when there is none.
CIkMan* CharacterIkMan(CNode* root);

// Whether a motion clip control hangs anywhere in the object's chain (also
// as a layer of one of its controls).
bool HoldsMotionClipControl(CNode* owner);

// The "EffectorChannel" of the character's IK manager; null without one.
CEffectorControl* FindEffectorChannel(CNode* root);

// The weight keys of every layer of the "Default" clip's user layer become
// the curves of a single-weight key control in the user layer's chain
// (weight source 1), one point at the zero time with weight 1 for a layer
// without keys; 1 when the user layer has that control already, 0x80000005
// when layer 0 is no user layer.
Result MoveLayerWeightKeysToWeightControl(CRTSLayerControl& clip);

// The user layer (layer 0 of the clip, of class Layer) gets a single-weight
// key control with one channel per layer, added to its chain with its
// weight-source member `source` set to 1; 1 when the chain holds one
// already, 0x80000005 when layer 0 is no user layer.
template <class Layer, class Clip, class Flag>
Result AddUserLayerWeightControl(Clip& clip, Flag Layer::*source, Layer*& user,
                                 CPointer<CSingleWeightKeyControl>& weights) {
  user = ObjectCast<Layer>(clip.GetLayer(0));
  if (!user) return QV_E_BAD_DATA;
  if (FindControlOfClass<CSingleWeightKeyControl>(user)) return QV_NOTHING;
  QV_TRY(CSingleWeightKeyControl::CreateSingleWeightKeyControl(weights, static_cast<std::uint32_t>(user->GetLayerCount())));
  if (!weights) return QV_E_OUT_OF_MEMORY;
  user->*source = 1;
  user->SetModified(true);
  return user->AddControl(weights.Get());
}

// Layer 1 of the bone's "RootChannelLayer", else layer 0 of its
// "FaceLayer", else its "MotionChannel" motion clip control; 0x80000005
// when there is none (or the root channel layer has no layer 1).
Result FindBoneMotionChannel(CNode* bone, CControl*& out);

// The bone root's "RootChannelLayer" with its root curve and body clip, the
// link channel moved from the motion root, and a fresh "MotionChannel" clip
// control and offset control on every other motion bone; 1 when the bone
// root has its channel layer already.
Result BuildRootChannelLayer(CNode* root);
// Gives the path control (a new one when null) its offset channel when it
// has none and adds it to the bone root's chain.
Result AddPathChannelOffset(CNode* root, CPointer<CPathControl>& path);
// The "Default" layer tree on every motion bone's motion clip channel,
// played over [startFrame, endFrame]. `subMotion` receives each bone's
// "SubMotionChannel" in the order of the motion bones.
Result BuildBoneMotionLayers(CNode* root, std::int32_t startFrame, std::int32_t endFrame, float fps,
                             const std::set<WString>& extendedBones, std::vector<CKeyframeInterface*>& subMotion);

// ---- clean-up of the older motion root
Result TransferRootMotion(CNode* root, CVector3<float>& ratio, bool& ratioSet);
Result BakeLinkShareRatio(CNode* boneRoot, const CVector3<float>& ratio);
Result RemoveForeignShareControls(const std::vector<CNode*>& bones);
Result MoveAudioSourcesToBoneRoot(CNode* root);
Result CollectExtendedBones(CNode* root, std::set<WString>& names);
Result RemoveUnusedFloorContactNodes(CNode* root);
// Moves the offset, turntable, link, look-at and reference controls to the
// end of the bone's chain, in that order.
Result ReorderBoneControls(CNode* bone);

}  // namespace Convert
}  // namespace QV
