// The clip controls of the current layout and the smaller motion steps:
// older RTS clip controls become motion clip controls, every clip gets its
// animation layer record, the effector channel is bound to the skeleton,
// transform channels become curve controls, the root channel layer takes
// its current modes, and share controls leave the bone root and shared
// bones.
#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "MotionLayout.h"
#include "StepSupport.h"
#include "qv/character/AnimationLayerData.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/ShareControl.h"
#include "qv/converter/ConversionChain.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/FacialWeights.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorControls.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkMan.h"
#include "qv/motion/MotionClips.h"
#include "qv/object/Helpers.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/Node.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

// Brings the clip controls of an object or character to the current layout, one step per public
// function. ConvertRtsClipsToMotionClips puts copies of the older clip controls in the same
// places, and the steps that add layer records and link the effector channel then expect a
// CMotionClipControl there. The steps share no state but the node tree: they look their controls
// up again by name, class or layer index. Most work in place and mark what they change as
// modified; a failure ends a step at once and leaves its earlier changes standing. QV_NOTHING
// means there was nothing to do and is not a failure.
const WString kBoneRootName = u"QV_BoneRoot";
const WString kPivotNodeName = u"_Object_Pivot_Node_";

// Builds a new clip control from clones of the old layers and leaves the old control unchanged.
// The caller swaps the two afterwards, so a failed clone leaves the old control where it was.
Result MakeMotionClipControl(const CRTSClipControl& old, CPointer<CMotionClipControl>& out) {
  out.Reset(new (std::nothrow) CMotionClipControl);
  if (!out) return QV_E_OUT_OF_MEMORY;
  out->SetName(u"MotionChannel");
  out->SetModified(true);
  for (std::size_t i = 0; i < old.Layers.size(); ++i) {
    CPointer<CBase> clone;
    // Each layer starts with an empty map, so no clone is carried over from one layer to the next.
    CloneMap map;
    QV_TRY(old.Layers[i]->CloneWithMap(clone, map, nullptr));
    auto* control = ObjectCast<CControl>(clone.Get());
    if (!control) return QV_E_BAD_DATA;
    // ControlStatic may be shorter than Layers; a layer without an entry counts as not static.
    QV_TRY(out->AddClip(control, i < old.ControlStatic.size() && old.ControlStatic[i]));
  }
  const auto* owner = ObjectCast<CNode>(old.GetControlledObject());
  // The owner is read through the old control, so the copy has to be made while that control still
  // hangs on its node. Without an owner the attribute bit stays as it is.
  const bool boneRoot = owner && owner->NameRef() == kBoneRootName;
  for (const CClipKey& key : old.Keys) {
    CMotionClipKey made;
    made.TakeTimingFrom(key);
    made.ClipID = static_cast<std::int32_t>(out->Layers.size()) - 1;
    if (boneRoot) made.Attribute |= 1u;
    QV_TRY(out->SetMotionClipKey(made));
  }
  return QV_OK;
}

// AddAnimationLayerControlData compares against this exact name to recognise a record's base
// motion, so the text must stay the same in both places.
CAnimationLayerControlData::CLayerInfo BaseMotionInfo(bool editable) {
  CAnimationLayerControlData::CLayerInfo info;
  info.Name = u"Base Motion";
  info.Editable = editable;
  info.Active = true;
  return info;
}

// A clip's first layer record: the base motion (editable for facial clips)
// and one "Base Layer".
Result AddNewLayerRecord(CControl& clip, bool editableBase) {
  // Both callers look for an existing record first; this function does not test for one and would
  // add another.
  CPointer<CAnimationLayerControlData> data(new (std::nothrow) CAnimationLayerControlData);
  if (!data) return QV_E_OUT_OF_MEMORY;
  data->SetBaseMotionInfo(BaseMotionInfo(editableBase));
  CAnimationLayerControlData::CLayerInfo layer;
  layer.Name = u"Base Layer";
  data->AddLayerInfo(layer);
  data->SetCurrentLayer(CAnimationLayerControlData::CLayerState{});
  data->SetName(u"AnimationLayerControlData");
  data->SetModified(true);
  return clip.AddCustomData(data.Get());
}

// The owner of a root channel layer: the bone root of a character, the node
// of categories 0x02 and 0x03 and of the exact kind 0x05000100.
Result RootLayerOwner(CNode* root, CNode*& owner) {
  // Cleared first, so the caller sees null on each failing path.
  owner = nullptr;
  if (!root) return QV_E_INVALID_ARG;
  const std::uint32_t category = root->GetCustomIdCategory();
  if (category == 0x01000000u) {
    owner = FindBoneRoot(root);
    return owner ? QV_OK : QV_E_BAD_DATA;
  }
  // The last test compares the whole id, so 0x05000100 passes while 0x05000200 ends in
  // QV_E_INVALID_ARG.
  if (category == 0x02000000u || category == 0x03000000u || root->CustomID == 0x05000100u) {
    owner = root;
    return QV_OK;
  }
  return QV_E_INVALID_ARG;
}

// The channel mask of a node's new transform curve control; 0 for kinds
// that keep no transform channel.
std::int32_t TransformChannelMask(const CNode& node) {
  const std::uint32_t category = node.GetCustomIdCategory();
  if (category == 0x01000000u || category == 0x04000000u) return 3;
  if (category == 0x02000000u || category == 0x03000000u || category == 0x0A000000u) return 7;
  // Reached only by ids whose category was not settled above. The single ids come before the
  // category's general answer: 0x08000300 gives 1, while 0x08000700 matches no case and gives 7 at
  // the end.
  switch (node.CustomID) {
    case 0x05000100u: return 7;
    case 0x08000100u: case 0x08000600u: return 2;
    case 0x08000200u: case 0x08000500u: return 3;
    case 0x08000300u: case 0x08000400u: return 1;
    default: break;
  }
  return category == 0x08000000u ? 7 : 0;
}

}  // namespace

// Reads the owner without a null test, so callers must check it first. The search goes by type,
// and the name of the control plays no part.
bool HoldsMotionClipControl(CNode* owner) {
  ObjectFilter filter;
  filter.Rtti = &rtti::CMotionClipControl;
  for (CChainedControl* c = owner->GetControl(); c; c = c->GetNextControl())
    if (c->FindObject(filter)) return true;
  return false;
}

// Both the exact class and the name must match; the class test is also what permits the
// static_cast. The chain searched is that of the IK manager, not that of a node.
CEffectorControl* FindEffectorChannel(CNode* root) {
  CIkMan* manager = CharacterIkMan(root);
  if (!manager) return nullptr;
  for (CChainedControl* c = manager->GetControl(); c; c = c->GetNextControl())
    if (c->GetRtti().ClassId == rtti::CEffectorControl.ClassId && c->NameRef() == u"EffectorChannel")
      return static_cast<CEffectorControl*>(c);
  return nullptr;
}

Result ConvertRtsClipsToMotionClips(CNode* node) {
  if (!node) return QV_E_INVALID_ARG;
  const bool character = node->GetCustomIdCategory() == 0x01000000u;
  CNode* owner = character ? FindBoneRoot(node) : node;
  if (!owner) return QV_E_BAD_DATA;
  // One motion clip control on the owner marks the conversion as done. For a character only the
  // bone root is tested, and it stands for all the bones.
  if (HoldsMotionClipControl(owner)) return QV_NOTHING;
  std::vector<CNode*> nodes;
  if (character) {
    QV_TRY(CollectBoneNodes(node, nodes));
  } else {
    // For an object the candidates are the nodes that share its CustomID; pivot nodes are then
    // dropped by name so that their controls stay untouched.
    NodesOfOwnKind(node, node->CustomID, nodes);
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [](CNode* n) { return n->NameRef() == kPivotNodeName; }),
                nodes.end());
  }
  bool converted = false;
  for (CNode* n : nodes) {
    CRTSControl* found = nullptr;
    const Result r = FindMotionLayerControl(n, found);
    // A prop node that plays no clips has none to convert.
    if (Failed(r) && !character) continue;
    QV_TRY(r);
    auto* old = ObjectCast<CRTSClipControl>(found);
    // The exact class is asked for, so derived controls and those of another kind are left as they
    // are.
    if (!old || old->GetRtti().ClassId != rtti::CRTSClipControl.ClassId) continue;
    CPointer<CMotionClipControl> made;
    QV_TRY(MakeMotionClipControl(*old, made));
    // The copy goes where FindBoneMotionChannel looks later: layer 1 of the root channel layer,
    // else layer 0 of the face layer, else the node's own chain.
    if (auto* layer = FindNamedControl<CRTSLayerControl>(n, u"RootChannelLayer", false)) {
      QV_TRY(layer->SetLayerAt(1, made.Get()));
    } else if (auto* face = FindNamedControl<CRTSLayerControl>(n, u"FaceLayer", false)) {
      QV_TRY(face->SetLayerAt(0, made.Get()));
    } else {
      // The extra reference keeps the old control alive through its removal. The copy goes in
      // before the old control's successor, so chain order is kept: A, old, B becomes A, old,
      // copy, B and then A, copy, B.
      CPointer<CRTSClipControl> keep(old);
      CChainedControl* next = old->GetNextControl();
      if (next)
        QV_TRY(n->InsertControlBefore(next, made.Get()));
      else
        QV_TRY(n->AddControl(made.Get()));
      QV_TRY(n->RemoveControl(old));
    }
    converted = true;
  }
  // The condition reads as (converted || character): a character answers QV_OK even when no bone
  // had a clip control to convert.
  return converted || character ? QV_OK : QV_NOTHING;
}

Result AddAnimationLayerControlData(CNode* node) {
  CNode* owner = FindMotionOwner(node);
  if (!owner) return QV_E_FAIL;
  CControl* found = nullptr;
  const Result r = FindBoneMotionChannel(owner, found);
  // An object that plays no clips has no clip to give a record to.
  if (Failed(r) && node->GetCustomIdCategory() != 0x01000000u) return QV_NOTHING;
  QV_TRY(r);
  auto* channel = ObjectCast<CMotionClipControl>(found);
  if (!channel) return QV_E_BAD_DATA;
  if (channel->Keys.empty()) return QV_OK;
  // The walk follows the keys, not the layers, so a clip that no key plays gets no record here.
  for (const CMotionClipKey& key : channel->Keys) {
    const std::size_t id = static_cast<std::size_t>(key.ClipID);
    // The sign is tested before the converted id is used: -1 would become a huge std::size_t. An
    // id outside the layers gives a null clip and so QV_E_BAD_DATA.
    auto* clip = key.ClipID >= 0 && id < channel->Layers.size() ? ObjectCast<CRTSLayerControl>(channel->Layers[id].Get())
                                                                 : nullptr;
    if (!clip) return QV_E_BAD_DATA;
    if (CAnimationLayerControlData* data = FindAnimationLayerControlData(clip)) {
      if (!data->GetLayers().empty() && data->GetLayers().front().Name == u"Base Motion") {
        // In this older form the base motion is the first entry of the layer list. It is taken as
        // a copy because the entry itself is removed two lines below.
        CAnimationLayerControlData::CLayerInfo base = data->GetLayers().front();
        base.Editable = false;
        data->SetBaseMotionInfo(base);
        data->RemoveLayerInfo(0);
        if (!data->GetUseSubMotion()) {
          CAnimationLayerControlData::CLayerState state;
          // Removing entry 0 moves the later layers down by one, so the current index has to
          // follow: 2 becomes 1. When the sub-motion is current, the state is left alone.
          state.Index = data->GetCurrentLayerIndex() - 1;
          state.UseSubMotion = false;
          data->SetCurrentLayer(state);
        }
        data->SetModified(true);
        continue;
      }
      if (data->GetBaseMotionInfo().Name == u"Base Motion") return QV_NOTHING;
      data->SetBaseMotionInfo(BaseMotionInfo(false));
      data->SetModified(true);
      continue;
    }
    QV_TRY(AddNewLayerRecord(*clip, false));
  }
  return QV_OK;
}

Result AddFacialAnimationLayerControlData(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (root->IsCustomIdType(0x01000300u)) return QV_NOTHING;
  // A character without the weight object's expression channel has no
  // facial clips to give a record to.
  CFacialWeightObject* object = FindFacialWeightObject(root);
  auto* channel = object ? ObjectCast<CFacialWeightClipControl>(object->GetWeightControl(kFacialExpressionChannel))
                         : nullptr;
  if (!channel) return QV_NOTHING;
  for (const CMotionClipKey& key : channel->Keys) {
    auto* clip = ObjectCast<CFacialWeightLayerControl>(channel->SourceOf(key));
    if (!clip) return QV_E_BAD_DATA;
    // An existing record is kept unchanged, which also lets the step run again without adding a
    // second one.
    if (FindAnimationLayerControlData(clip)) continue;
    QV_TRY(AddNewLayerRecord(*clip, true));
  }
  return QV_OK;
}

Result LinkEffectorChannel(CNode* root) {
  if (!CharacterIkMan(root)) return QV_E_BAD_DATA;
  CEffectorControl* effector = FindEffectorChannel(root);
  CNode* boneRoot = FindBoneRoot(root);
  if (!effector || !boneRoot) return QV_E_BAD_DATA;
  CControl* channel = nullptr;
  // CreateEffectorChannel leaves the motion channel null, and this step fills it in. It needs the
  // motion clip control to be in place, so a bone root with older RTS clips has to go through
  // ConvertRtsClipsToMotionClips first.
  QV_TRY(FindBoneMotionChannel(boneRoot, channel));
  auto* motion = ObjectCast<CMotionClipControl>(channel);
  if (!motion) return QV_E_BAD_DATA;
  effector->SetBoneRootAndMotionChannel(boneRoot, motion);
  effector->SetModified(true);
  return QV_OK;
}

Result ConvertEffectorUserLayers(CNode* root) {
  if (!IsSupportedCharacterType(root)) return QV_E_FAIL;
  CEffectorControl* effector = FindEffectorChannel(root);
  if (!effector) return QV_E_BAD_DATA;
  // The count must match kEffectorSlots in the builder, since a slot that is missing or of another
  // class fails the step.
  for (std::uint32_t i = 0; i < 44; ++i) {
    auto* clips = ObjectCast<CEffectorClipControl>(effector->GetEffectorControl(i));
    if (!clips) return QV_E_BAD_DATA;
    for (const CMotionClipKey& key : clips->Clip.Keys) {
      const std::size_t id = static_cast<std::size_t>(key.ClipID);
      auto* clip = key.ClipID >= 0 && id < clips->Clip.Layers.size()
                       ? ObjectCast<CEffectorLayerControl>(clips->Clip.Layers[id].Get())
                       : nullptr;
      // MakeEffectorSlot inserts the user layer first, so it is layer 0 of the clip. It also sets
      // the same link mode on new slots, which makes this step harmless for them.
      auto* user = clip ? ObjectCast<CEffectorLayerControl>(clip->GetLayer(0)) : nullptr;
      if (!user) return QV_E_BAD_DATA;
      user->WeightLinkMode = 1;
      user->SetModified(true);
    }
  }
  return QV_OK;
}

Result ConvertTransformChannels(CNode* node) {
  if (!node) return QV_E_INVALID_ARG;
  const std::uint32_t category = node->GetCustomIdCategory();
  // Layered objects keep the channel as layer 0 of "RootChannelLayer"; chained ones have it
  // directly in the node's chain. Other kinds have nothing to convert and answer QV_OK.
  const bool layered = category == 0x01000000u || category == 0x02000000u || category == 0x03000000u ||
                       node->CustomID == 0x05000100u;
  const bool chained = category == 0x04000000u || category == 0x08000000u || category == 0x0A000000u;
  if (!layered && !chained) return QV_OK;
  CNode* owner = category == 0x01000000u ? FindBoneRoot(node) : node;
  if (!owner) return QV_E_BAD_DATA;
  CRTSLayerControl* rootLayer = nullptr;
  CKeyframeInterface* channel = nullptr;
  if (layered) {
    rootLayer = FindNamedControl<CRTSLayerControl>(owner, u"RootChannelLayer", false);
    channel = rootLayer ? ObjectCast<CKeyframeInterface>(rootLayer->GetLayer(0)) : nullptr;
  } else {
    channel = FirstControlOfKind<CKeyframeInterface>(node);
  }
  // Until an object's motion layers are built it holds no transform channel
  // to convert; a character always holds one.
  if (!channel) return category == 0x01000000u ? QV_E_BAD_DATA : QV_NOTHING;
  channel->SetName(u"TransformChannel");
  channel->SetModified(true);
  // The name is brought up to date for any channel class, but only an exact CKeyframeControl is
  // rebuilt as a curve.
  if (channel->GetRtti().ClassId != rtti::CKeyframeControl.ClassId) return QV_OK;
  CPointer<CPluginRTSControl> curve;
  QV_TRY(CreateCurveRtsControl(curve, TransformChannelMask(*node)));
  if (!curve) return QV_E_BAD_DATA;
  curve->SlaveMode = SM_IDENTITY_LOCAL;
  curve->SetName(u"TransformChannel");
  curve->SetModified(true);
  // The keys are copied before the swap below, so an unreadable key ends the step with the old
  // channel still in place.
  for (std::uint64_t k = 0; k < channel->GetKeyCount(); ++k) {
    QVTime t = 0;
    CTransform<float> value;
    QV_TRY(channel->GetKeyTime(k, t));
    QV_TRY(channel->GetKeyTransform(k, value));
    QV_TRY(curve->SetKeyAt(t, value, -1, 50.0f));
  }
  if (layered) return rootLayer->SetLayerAt(0, curve.Get());
  // Holds the old channel through its removal. The curve goes in while the old channel is still
  // there to mark the position in the chain.
  CPointer<CKeyframeInterface> keep(channel);
  QV_TRY(node->InsertControlBefore(channel, curve.Get()));
  return node->RemoveControl(channel);
}

Result SetRootLayerCompositionMode(CNode* root) {
  CNode* owner = nullptr;
  QV_TRY(RootLayerOwner(root, owner));
  auto* layer = FindNamedControl<CRTSLayerControl>(owner, u"RootChannelLayer", false);
  if (!layer) return QV_E_BAD_DATA;
  layer->ComposeMode = 1;
  layer->SetModified(true);
  return QV_OK;
}

Result SetRootBaseLayerSlaveMode(CNode* root) {
  CNode* owner = nullptr;
  QV_TRY(RootLayerOwner(root, owner));
  auto* layer = FindNamedControl<CRTSLayerControl>(owner, u"RootChannelLayer", false);
  auto* base = layer ? ObjectCast<CKeyframeInterface>(layer->GetLayer(0)) : nullptr;
  if (!base) return QV_E_BAD_DATA;
  // ConvertTransformChannels returns early for a channel that is not a CKeyframeControl and leaves
  // its slave mode alone; this step sets the mode whatever the class of layer 0.
  base->SlaveMode = SM_IDENTITY_LOCAL;
  base->SetModified(true);
  return QV_OK;
}

Result RemoveBoneRootShareControl(CNode* root) {
  CNode* boneRoot = FindBoneRoot(root);
  if (!boneRoot) return QV_E_BAD_DATA;
  auto* share = FirstControlOfKind<CShareControl>(boneRoot);
  if (!share) return QV_NOTHING;
  QV_TRY(boneRoot->RemoveControl(share));
  return QV_OK;
}

Result RemoveMotionOfSharedBones(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  // The share controls are gathered before anything is removed, so the removals do not disturb the
  // walk. What leaves the bone is its motion channel; the share control stays.
  for (CShareControl* share : CollectDistinct<CShareControl>(*root)) {
    auto* bone = ObjectCast<CNode>(share->GetControlledObject());
    CControl* channel = nullptr;
    // A bone without a motion channel is passed over, which also covers a bone whose channel was
    // removed for an earlier share control.
    if (!bone || Failed(FindBoneMotionChannel(bone, channel))) continue;
    auto* chained = ObjectCast<CChainedControl>(channel);
    if (!chained) continue;
    QV_TRY(bone->RemoveControl(chained));
  }
  return QV_OK;
}

}  // namespace QV::Convert
