// Clips kept in the older user-layer form: the user's keys directly as
// layer 0 of a clip and the layer weights as weight-key arrays inside it.
// Every clip of every motion bone and of every effector channel, and the
// clips of an older motion file, take the current form: the user's keys
// wrapped in a "UserLayer" whose weights live in one single-weight key
// control.
#include <new>
#include <vector>

#include "MotionLayout.h"
#include "StepSupport.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/converter/ConversionChain.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorControls.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/object/InternalSettings.h"
#include "qv/scene/Node.h"

namespace QV::Convert {
namespace {

constexpr std::uint32_t kEffectorSlots = 44;

// The user's keys of a "Default" clip move into a new "UserLayer" at
// layer 0, weighted 1 from the zero time; 1 when layer 0 already is one.
Result WrapBaseLayerInUserLayer(CRTSLayerControl& clip) {
  CRTSControl* base = clip.GetLayer(0);
  if (ObjectCast<CRTSLayerControl>(base)) return QV_NOTHING;
  if (!ObjectCast<CKeyframeInterface>(base)) return QV_E_BAD_DATA;
  CPointer<CRTSControl> keep(base);
  CPointer<CRTSLayerControl> user(new (std::nothrow) CRTSLayerControl);
  if (!user) return QV_E_OUT_OF_MEMORY;
  user->SetName(u"UserLayer");
  user->SlaveMode = SM_IDENTITY_LOCAL;
  user->SetModified(true);
  QV_TRY(clip.SetLayerAt(0, user.Get()));
  QV_TRY(user->InsertLayer(keep.Get()));
  return user->SetLayerWeightKey(0, 0, 1.0f, false, 0);
}

// The same for an effector clip: the effector keys move into a "UserLayer"
// of mode 1 whose static weight of layer 0 is 1.
Result WrapEffectorBaseLayerInUserLayer(CEffectorLayerControl& clip) {
  CEffectorBaseControl* base = clip.GetLayer(0);
  if (ObjectCast<CEffectorLayerControl>(base)) return QV_NOTHING;
  CPointer<CEffectorLayerControl> user(new (std::nothrow) CEffectorLayerControl);
  if (!user) return QV_E_OUT_OF_MEMORY;
  user->SetName(u"UserLayer");
  user->ReferenceMode = CEffectorBaseControl::Identity;
  user->SetModified(true);
  if (!ObjectCast<CEffectorKeyControl>(base)) return QV_E_BAD_DATA;
  CPointer<CEffectorBaseControl> keep(base);
  QV_TRY(clip.SetLayerAt(0, user.Get()));
  QV_TRY(user->InsertLayer(keep.Get()));
  if (user->ChannelWeights.empty()) return QV_E_RANGE;
  user->ChannelWeights[0] = 1.0f;
  return QV_OK;
}

// The effector user layer's static weights become the curves of a
// single-weight key control in its chain, one point each at the zero time.
Result AddEffectorUserLayerWeightControl(CEffectorLayerControl& clip) {
  CEffectorLayerControl* user = nullptr;
  CPointer<CSingleWeightKeyControl> weights;
  const Result added = AddUserLayerWeightControl(clip, &CEffectorLayerControl::WeightLinkMode, user, weights);
  if (added != QV_OK) return added;
  if (user->ChannelWeights.size() < user->GetLayerCount()) return QV_E_RANGE;
  for (std::size_t i = 0; i < user->GetLayerCount(); ++i) {
    CPointer<CSingleWeightKeyControl::Curve> curve = weights->GetChannelCurve(i);
    if (!curve) return QV_E_BAD_DATA;
    QV_TRY(SetChannelValueAtTime(*curve.Get(), 0, user->ChannelWeights[i], -1));
  }
  return QV_OK;
}

// Every key of every layer's weight array takes the constraint weight 1.
Result ResetRootLayerConstraintWeights(CRTSLayerControl& layer) {
  const auto& arrays = layer.GetKeyArrays();
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    if (!arrays[i]) continue;
    const std::vector<CRTSLayerControl::CWeightKey>& keys = arrays[i]->GetKeys();
    for (std::size_t k = 0; k < keys.size(); ++k)
      if (keys[k].Constraint != 1.0f) QV_TRY(layer.SetLayerKeyConstraintAt(i, k, 1.0f));
  }
  return QV_OK;
}

// Clip j of the channel for j below its key count (one clip per key).
// The clips of a skeleton top get the hips-alignment record.
template <class K>
Result ConvertChannelClips(CClipBase<K>& clips, bool skeletonTop) {
  for (std::size_t j = 0; j < clips.Keys.size(); ++j) {
    auto* clip = j < clips.Layers.size() ? ObjectCast<CRTSLayerControl>(clips.Layers[j].Get()) : nullptr;
    if (!clip) return QV_E_BAD_DATA;
    if (skeletonTop) QV_TRY(AddHipsAlignData(*clip));
    QV_TRY(WrapBaseLayerInUserLayer(*clip));
    QV_TRY(MoveLayerWeightKeysToWeightControl(*clip));
  }
  return QV_OK;
}

Result ConvertNodeClips(CNode* node, bool skeletonTop) {
  CRTSControl* channel = nullptr;
  QV_TRY(FindMotionLayerControl(node, channel));
  if (auto* older = ObjectCast<CRTSClipControl>(channel)) return ConvertChannelClips<CClipKey>(*older, skeletonTop);
  if (auto* motion = ObjectCast<CMotionClipControl>(channel))
    return ConvertChannelClips<CMotionClipKey>(*motion, skeletonTop);
  return QV_OK;  // a channel that is no clip control holds no clips
}

Result ConvertEffectorClips(CNode* root) {
  CEffectorControl* effectors = FindEffectorChannel(root);
  if (!effectors) return QV_E_BAD_DATA;
  for (std::uint32_t i = 0; i < kEffectorSlots; ++i) {
    auto* slot = ObjectCast<CEffectorClipControl>(effectors->GetEffectorControl(i));
    if (!slot) return QV_E_BAD_DATA;
    for (const CMotionClipKey& key : slot->Clip.Keys) {
      auto* clip = ObjectCast<CEffectorLayerControl>(slot->Clip.SourceOf(key));
      if (!clip) return QV_E_BAD_DATA;
      QV_TRY(WrapEffectorBaseLayerInUserLayer(*clip));
      QV_TRY(AddEffectorUserLayerWeightControl(*clip));
    }
  }
  return QV_OK;
}

}  // namespace

Result ConvertBoneUserLayers(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  CNode* owner = root->GetCustomIdCategory() == 0x01000000u ? FindBoneRoot(root) : root;
  std::vector<CNode*> bones;
  QV_TRY(CollectBoneNodes(root, bones));
  if (owner && HoldsMotionClipControl(owner)) return QV_NOTHING;
  const bool repairConstraints = GetValidateKitKZ8InternalSettings().ValidateKZ8RootLayerConstraintWeight;
  for (CNode* bone : bones) {
    if (repairConstraints && IsMotionTopNode(bone)) {
      auto* layer = FindNamedControl<CRTSLayerControl>(bone, u"RootChannelLayer", true);
      if (!layer) return QV_E_BAD_DATA;
      QV_TRY(ResetRootLayerConstraintWeights(*layer));
    }
    QV_TRY(ConvertNodeClips(bone, IsMotionTopNode(bone)));
  }
  if (IsSupportedCharacterType(root)) QV_TRY(ConvertEffectorClips(root));
  return QV_OK;
}

Result ConvertMotionFileUserLayers(CBase* motionFileRoot) {
  auto* file = ObjectCast<CNode>(motionFileRoot);
  CNode* motionRoot = file ? DirectChildNode(file, u"QV_MotionRoot") : nullptr;
  if (!motionRoot) return QV_NOTHING;
  std::vector<CNode*> nodes;
  NodesOfOwnKind(motionRoot, motionRoot->CustomID, nodes);
  for (CNode* node : nodes) QV_TRY(ConvertNodeClips(node, false));
  return QV_OK;
}

}  // namespace QV::Convert
