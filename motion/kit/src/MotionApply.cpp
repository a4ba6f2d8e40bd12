/*
 * Moves motion from a source node tree onto a character and turns it into timed clips there.
 * ApplyMotionToCharacter drives the sequence: the transfer functions park renamed controls in the
 * character's motion channels, the controller finds them by that name, builds layered clip sources
 * around them and writes the clip keys, and the finishing steps then adjust the result.
 * EndSampling closes the run by storing the final length in the keys. The clip name is the link
 * between transfer and sampling, so both need the same string. Optional operations come from two
 * shared tables of callable slots.
 */
#include "qv/motion/MotionApply.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/character/AnimationLayerData.h"
#include "qv/character/ClipLinkData.h"
#include "qv/character/EditorStateRecords.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ChannelReset.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipClearing.h"
#include "qv/motion/ClipSpans.h"
#include "qv/persistence/Stream.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// Nodes with this name are left out of the transfer and of the controller's target lists.
const WString kPivotName = u"_Object_Pivot_Node_";

// Lists a node once even if the search reports it repeatedly, in order of first appearance. A null
// root gives an empty list. The unchecked cast below rests on the class set in the filter.
std::vector<CNode*> NodesOf(CNode* root) {
  std::vector<CNode*> nodes;
  if (root == nullptr) return nodes;
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Derived = true;
  root->CollectObjects(found, filter);
  for (CBase* b : found) {
    auto* n = static_cast<CNode*>(b);
    if (std::find(nodes.begin(), nodes.end(), n) == nodes.end()) nodes.push_back(n);
  }
  return nodes;
}

// Finishes the search and drops repeated hits before the first rename, so the tree is not being
// searched while names change. A null root counts as nothing to rename and succeeds.
template <class T>
Result NameControlsOfClass(CNode* root, const CRtti& record, const WString& name) {
  if (root == nullptr) return QV_OK;
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &record;
  root->CollectObjects(found, filter);
  std::vector<CBase*> once;
  for (CBase* b : found)
    if (std::find(once.begin(), once.end(), b) == once.end()) once.push_back(b);
  for (CBase* b : once) b->SetName(name);
  return QV_OK;
}

// The root is used without a check, so callers must pass a real node. The filter keeps only the
// address of the name, which therefore has to outlive the search. No match gives null.
CNode* FindNamedNodeBelow(CNode* root, const WString& name) {
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Derived = true;
  filter.Name = &name;
  return ObjectCast<CNode>(root->FindObject(filter));
}

// The default motion record of a new clip source: base motion "Base Motion"
// (not editable) and one layer "Base Layer".
Result GiveDefaultLayerData(CRTSLayerControl& source) {
  // Existing layer data is left as it is, so edits already stored in a source are not replaced by
  // the defaults.
  if (FindAnimationLayerControlData(&source) != nullptr) return QV_NOTHING;
  CPointer<CAnimationLayerControlData> data(new (std::nothrow) CAnimationLayerControlData);
  if (!data) return QV_E_OUT_OF_MEMORY;
  data->SetName(u"AnimationLayerControlData");
  CAnimationLayerControlData::CLayerInfo base;
  base.Name = u"Base Motion";
  base.Editable = false;
  data->SetBaseMotionInfo(base);
  CAnimationLayerControlData::CLayerInfo layer;
  layer.Name = u"Base Layer";
  data->AddLayerInfo(layer);
  data->SetCurrentLayer({0, false});
  return source.AddCustomData(data.Get());
}

// The position is written only on a hit, so it means nothing after a null return. Callers cast the
// result statically to the class they asked for, which makes the record argument part of that
// cast's correctness.
CControl* FirstClipNamed(const CMotionClipControl& channel, const WString& name, const CRtti& record,
                         std::size_t& position) {
  for (std::size_t i = 0; i < channel.Layers.size(); ++i) {
    CControl* c = channel.Layers[i].Get();
    if (c != nullptr && c->NameRef() == name && c->IsKindOf(record)) {
      position = i;
      return c;
    }
  }
  return nullptr;
}

// The flag list may be shorter than the layer list; a clip without an entry counts as not static.
bool ClipStatic(const CMotionClipControl& channel, std::size_t i) {
  return i < channel.ControlStatic.size() && channel.ControlStatic[i];
}

}  // namespace

// ---------------------------------------------------------------- transfer

Result NameKeyframeControls(CNode* root, const WString& name) {
  return NameControlsOfClass<CKeyframeControl>(root, CKeyframeControl::Rtti(), name);
}

Result NamePluginControls(CNode* root, const WString& name) {
  return NameControlsOfClass<CPluginRTSControl>(root, CPluginRTSControl::Rtti(), name);
}

// Detaches one motion control from the source node and adds it, renamed, as a clip of the target's
// motion channel. In layered form it takes the first layer control of the source channel,
// otherwise the node's own keyframe control. No clip key is written here; the timing goes out
// through key, which the next bone overwrites, while maxLength keeps the largest length seen.
Result TransferNodeMotion(CNode* target, CNode* source, bool isStatic, bool layered, const WString& clipName,
                          QVTime& maxLength, CMotionClipKey& key) {
  CMotionClipControl* channel = nullptr;
  // Resolving the target channel first means that a target without one fails before anything is
  // taken from the source.
  QV_TRY(GetMotionChannel(target, channel));
  CPointer<CControl> taken;
  if (layered) {
    CMotionClipControl* from = nullptr;
    if (Failed(GetMotionChannel(source, from))) return QV_E_BAD_DATA;
    CControl* first = nullptr;
    for (const auto& c : from->Layers)
      if (c && c->IsKindOf(rtti::CRTSLayerControl)) {
        first = c.Get();
        break;
      }
    if (first == nullptr) return QV_E_BAD_DATA;
    // Only the first key supplies the timing. A channel without keys leaves the caller's values in
    // place.
    if (!from->Keys.empty()) {
      const CMotionClipKey& k = from->Keys.front();
      key.Time = k.Time;
      key.Length = k.Length;
      key.Frequency = k.Frequency;
      key.LoopCount = k.LoopCount;
      key.Reverse = k.Reverse;
      key.TimeWarpType = k.TimeWarpType;
      key.TimeWarpStrength = k.TimeWarpStrength;
      key.ClipID = k.ClipID;
    }
    // Take the reference before the removal, because the channel may hold the last other one and
    // the control would then be gone before AddClip.
    taken.Reset(first);
    QV_TRY(from->RemoveLayer(first));
  } else {
    auto* control = static_cast<CControl*>(FindControlOfKind(source, rtti::CKeyframeInterface));
    if (control == nullptr) return QV_E_BAD_DATA;
    // A frequency of zero counts as 1, which also avoids dividing by zero. The length is in played
    // time: a last key at 4800 ticks with frequency 2 gives 2400.
    const float f = control->Frequency != 0.0f ? control->Frequency : 1.0f;
    key.Length = RoundTicks(static_cast<float>(control->GetLastKeyTime()) / f);
    taken.Reset(control);
    QV_TRY(source->RemoveControl(control));
  }
  // InsertMotionClip later looks the control up by this name in the channel.
  taken->SetName(clipName);
  maxLength = std::max(maxLength, key.Length);
  return channel->AddClip(taken.Get(), isStatic);
}

// Matches source nodes to target nodes by name and moves the motion of those that the catalog
// accepts as motion bones. QV_OK means that at least one matched motion bone was not a bone root;
// a match on the root alone is answered with QV_E_CONTROL_MISSING.
Result TransferMotionByName(CNode* source, CNode* targetBoneRoot, bool isStatic, bool layered, const WString& clipName,
                            QVTime& maxLength, CMotionClipKey& key) {
  if (source == nullptr || targetBoneRoot == nullptr) return QV_E_CONTROL_MISSING;
  CCharacterBoneCatalog catalog;
  QV_TRY(catalog.SetCharacter(targetBoneRoot->GetObjectRoot(0xFFFFFFFFu), false, false));
  std::vector<CNode*> nodes = NodesOf(source);
  // Walking backwards keeps the indices still to be visited unchanged when an entry is erased.
  for (std::size_t i = nodes.size(); i-- > 0;)
    if (nodes[i]->NameRef() == kPivotName) nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
  bool reached = false;
  for (CNode* s : nodes) {
    CNode* t = FindNamedNodeBelow(targetBoneRoot, s->NameRef());
    if (t == nullptr || !catalog.IsMotionBone(t)) continue;
    TransferNodeMotion(t, s, isStatic, layered, clipName, maxLength, key);  // a bone without motion is skipped
    if (!catalog.IsBoneRoot(t)) reached = true;
  }
  return reached ? QV_OK : QV_E_CONTROL_MISSING;
}

// Transfers plain, unlayered bone motion. The source tree starts at the motion root, or at the
// bone root if there is no motion root, and the keyframe and plugin controls below it are given
// the clip name before the move.
Result TransferBoneMotion(CNode* motionRoot, const WString& clipName, CNode* target, bool isStatic,
                          CMotionClipKey& key) {
  CNode* source = FindMotionRoot(motionRoot);
  if (source == nullptr) source = FindBoneRoot(motionRoot);
  CNode* bones = FindBoneRoot(target);
  if (source == nullptr || bones == nullptr) return QV_E_BAD_DATA;
  QV_TRY(NameKeyframeControls(source, clipName));
  QV_TRY(NamePluginControls(source, clipName));
  QVTime maxLength = 0;
  QV_TRY(TransferMotionByName(source, bones, isStatic, false, clipName, maxLength, key));
  // Every transferred bone leaves its own length in the key, so the longest one has to be
  // restored. Bones of 1600, 4800 and 3200 ticks, moved in that order, leave 3200 in the key and
  // 4800 in maxLength; the key ends at 4800.
  key.Length = std::max(key.Length, maxLength);
  return QV_OK;
}

// ---------------------------------------------------------------- finishing

Result BakeAlignedFrameKeys(CKeyframeInterface& control, const CMatrix3<float>& facing, float frameRate) {
  const float rate = EffectiveFrameRate(frameRate);
  const CVector3<float> z(0.0f, 0.0f, 1.0f);
  // The cross product with z gives a horizontal side direction, and the alignment is the turn that
  // brings it onto minus x. A facing row of (0, -1, 0) gives (-1, 0, 0), so no turn is needed; a
  // row of (1, 0, 0) gives (0, -1, 0) and a quarter turn about minus z.
  CVector3<float> a = facing.Row(2).Cross(z);
  if (a.LengthSquared() != 0.0f) a.Normalize();
  const CVector3<float> minusX(-1.0f, 0.0f, 0.0f);
  const float dot = a.Dot(minusX);
  // Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos has no
  // value, so both ends are handled without calling it.
  const float angle = dot >= 1.0f ? 0.0f : (dot <= -1.0f ? 3.14159265358979f : std::acos(dot));
  CVector3<float> axis = a.Cross(minusX);
  // Near no turn and near a half turn the cross product shrinks to nothing and gives no usable
  // axis. Both vectors lie in the horizontal plane, so z is a valid axis in either case.
  if (angle < 1e-5f || angle > 3.1415827f || axis.LengthSquared() == 0.0f)
    axis = z;
  else
    axis.Normalize();
  CTransform<float> align = CTransform<float>::Identity();
  align.Rotate = CQuaternion<float>::MakeFromAxisAngle(axis, angle);
  const CMatrix4<float> alignMatrix = align.GetMatrix();
  const float f = control.Frequency != 0.0f ? control.Frequency : 1.0f;
  const QVTime end = RoundTicks(static_cast<float>(control.GetLastKeyTime()) / f);
  // The number of the last frame, not the frame count. An end on frame 30 gives 31 samples, frames
  // 0 to 30, which is why the loops run up to and including n.
  const std::int32_t n = FrameOfTime(end, rate);
  std::vector<CTransform<float>> frames;
  frames.reserve(static_cast<std::size_t>(n) + 1);
  for (std::int32_t i = 0; i <= n; ++i) {
    CTransform<float> local;
    QV_TRY(control.Evaluate(TimeOfFrame(i, rate), local));
    CTransform<float> out;
    QV_TRY(CTransform<float>::FromMatrix(out, local.GetMatrix() * alignMatrix));
    frames.push_back(out);
  }
  // The old keys may go only now, since the loop above evaluated the control from them. A failed
  // evaluation or conversion therefore returns with the original keys still in place.
  const Result cleared = control.RemoveAllKeys();
  if (Failed(cleared)) return cleared;
  for (std::int32_t i = 0; i <= n; ++i)
    QV_TRY(control.SetKeyAt(TimeOfFrame(i, rate), frames[static_cast<std::size_t>(i)], TT_NONE, 50.0f));
  return QV_OK;
}

// One table for the whole process, created at the first call and handed out by mutable reference.
// A slot filled through it is seen by later calls, and an empty slot means the operation is not
// available.
SMotionApplyServices& MotionApplyServices() {
  static SMotionApplyServices services;
  return services;
}

// Kept like the apply services, but read by the controller's effector code. That code treats an
// empty CollectClips as a character without effector clips, while slots needed once clips exist
// are reported as QV_E_NOT_SUPPORTED.
SMotionEffectorServices& MotionEffectorServices() {
  static SMotionEffectorServices services;
  return services;
}

namespace {

// Turns an empty slot into an ordinary result, so a requested step that has no implementation
// stops the caller through its normal error path.
template <class Slot, class... Args>
Result CallSlot(const Slot& slot, Args&&... args) {
  if (!slot) return QV_E_NOT_SUPPORTED;
  return slot(std::forward<Args>(args)...);
}

}  // namespace

// Adjusts the clips that cover the given time on the bind node and on the skeleton root, so
// sampling must already have written their keys. Both sub-motions are brought into the requested
// form first, because the later steps read and write keys through their keyframe interface. The
// steps then run in a fixed order: start offset, facing, rotation, translation or root layers.
Result FinishBoneMotion(CNode* target, const WString& clipName, const SFinishOptions& o, std::int32_t mode,
                        QVTime time, float frameRate, const GroundProbe* ground) {
  (void)clipName;
  const std::int32_t form = o.KeyframeForm ? 0 : 1;
  CNode* root = nullptr;
  QV_TRY(FindSkeletonRoot(target, root));
  CNode* bind = FindMotionBindNode(target);
  if (bind == nullptr) return QV_E_BAD_DATA;
  CMotionClipControl* bindChannel = nullptr;
  QV_TRY(GetMotionChannel(bind, bindChannel));
  CRTSLayerControl* bindSource = nullptr;
  QV_TRY(FindClipAtTime(*bindChannel, time, bindSource));
  QV_TRY(SetSubMotionControlKind(*bindSource, true, frameRate, form));
  // Fetched only after the kind has been set, so that the pointer refers to the control that is in
  // place after the conversion.
  CKeyframeInterface* bindControl = nullptr;
  QV_TRY(GetSubMotionKeyframeControl(*bindSource, bindControl));
  CMotionClipControl* rootChannel = nullptr;
  QV_TRY(GetLayeredMotionChannel(root, rootChannel));
  CRTSLayerControl* rootSource = nullptr;
  QV_TRY(FindClipAtTime(*rootChannel, time, rootSource));
  QV_TRY(SetSubMotionControlKind(*rootSource, true, frameRate, form));
  CKeyframeInterface* rootControl = nullptr;
  QV_TRY(GetSubMotionKeyframeControl(*rootSource, rootControl));
  const SMotionApplyServices& services = MotionApplyServices();
  if (o.RemoveStartOffset) QV_TRY(CallSlot(services.RemoveStartOffsetXY, *static_cast<CRTSControl*>(rootControl)));
  // The first key gives the facing for the whole clip and has to be read before the bake replaces
  // the keys. Only its rotation is used. A control without keys has no facing to read and is
  // passed over.
  if (o.AlignFacing && bindControl->GetKeyCount() > 0) {
    CTransform<float> first;
    QV_TRY(bindControl->GetKeyTransform(0, first));
    CTransform<float> rotation = CTransform<float>::Identity();
    rotation.Rotate = first.Rotate;
    QV_TRY(BakeAlignedFrameKeys(*bindControl, rotation.GetMatrix3x3(), frameRate));
  }
  if (o.AlignRotation) QV_TRY(CallSlot(services.AlignClipRotation, root, time, frameRate));
  // Snapping to the ground works on the already aligned translation, so it comes second. This
  // branch returns, which means that root layers are composed only when translation alignment is
  // not requested.
  if (o.AlignTranslation) {
    QV_TRY(CallSlot(services.AlignClipTranslation, root, time, frameRate));
    QV_TRY(CallSlot(services.SnapRootToGround, root, time, frameRate, mode, ground));
    return QV_OK;
  }
  if (o.ComposeRootLayers) {
    CRTSLayerControl* layers = nullptr;
    QV_TRY(FindRootChannelLayer(root, layers));
    // Composes the layers from index 1 upwards into each root key and writes the result back under
    // the same index.
    for (std::uint64_t i = 0; i < rootControl->GetKeyCount(); ++i) {
      CTransform<float> key;
      QV_TRY(rootControl->GetKeyTransform(i, key));
      QV_TRY(ComposeLayersAbove(*layers, 1, time, key));
      QV_TRY(rootControl->SetKeyTransform(i, key));
    }
  }
  return QV_OK;
}

namespace {

// Marks the clips that a key refers to, then removes the rest unless they are static. Clip ids
// that are negative or past the list are ignored. With four clips, keys on 0 and 2 and clip 1
// static, only clip 3 goes.
template <class Channel>
Result PruneUnused(Channel& channel) {
  std::vector<bool> used(channel.Layers.size(), false);
  for (const auto& k : channel.Keys)
    if (k.ClipID >= 0 && static_cast<std::size_t>(k.ClipID) < used.size()) used[static_cast<std::size_t>(k.ClipID)] = true;
  // Going from the end keeps the entries of used in step with the layers not yet visited, since a
  // removal shifts only later ones.
  for (std::size_t i = channel.Layers.size(); i-- > 0;) {
    if (used[i] || (i < channel.ControlStatic.size() && channel.ControlStatic[i])) continue;
    QV_TRY(channel.RemoveLayer(channel.Layers[i].Get()));
  }
  return QV_OK;
}

}  // namespace

// Prunes the named motion, gesture and viseme channels and the layered motion channel of every
// node found by NodesOf. Clips that are waiting for a key look unused to this function, so it must
// not run between a transfer and the sampling that gives them keys.
Result PurgeUnusedMotionClips(CNode* node) {
  if (node == nullptr) return QV_E_INVALID_ARG;
  static const WString kNames[] = {u"MotionChannel", u"SubGestureChannel", u"CtsVisemeChannel"};
  for (CNode* n : NodesOf(node)) {
    // The layered channel can be the same object as a channel found by name, and this list keeps
    // it from being pruned twice for one node.
    std::vector<CControl*> seen;
    for (const WString& name : kNames) {
      auto* control = FindChannel(n, &name, rtti::CMotionClipControl);
      // A channel may be of either clip class under the same name, so the second class is tried
      // only when the first finds nothing.
      if (control == nullptr) control = FindChannel(n, &name, rtti::CRTSClipControl);
      if (control == nullptr || std::find(seen.begin(), seen.end(), control) != seen.end()) continue;
      seen.push_back(control);
      if (auto* motion = ObjectCast<CMotionClipControl>(control))
        QV_TRY(PruneUnused(*motion));
      else if (auto* clips = ObjectCast<CRTSClipControl>(control))
        QV_TRY(PruneUnused(*clips));
    }
    // A node without a layered channel is normal here, so that failure is not passed on.
    if (CMotionClipControl* layered = nullptr; Succeeded(GetLayeredMotionChannel(n, layered)) &&
                                               std::find(seen.begin(), seen.end(), layered) == seen.end())
      QV_TRY(PruneUnused(*layered));
  }
  return QV_OK;
}

// ---------------------------------------------------------------- clip layers

Result CreateSubMotionControl(CPointer<CRTSControl>& out, std::int32_t rtsFlag,
                              const SMotionSamplingSettings& settings) {
  // The setting picks the storage form: a keyframe control, or a curve control whose channels
  // follow rtsFlag. The keyframe form does not use that flag. Slave mode and name are the same for
  // both, so later lookups need not know which one was made.
  if (settings.KeyframeSubMotion) {
    out.Reset(new (std::nothrow) CKeyframeControl);
    if (!out) return QV_E_OUT_OF_MEMORY;
  } else {
    CPointer<CPluginRTSControl> curve;
    QV_TRY(CreateCurveRtsControl(curve, rtsFlag));
    out.Reset(curve.Get());
  }
  out->SlaveMode = SM_DEFAULT_BASIS;
  out->SetModified(true);
  out->SetName(u"SubMotionChannel");
  return QV_OK;
}

// Adds one weight channel per user layer and keys it with 1 at time 0, so that a new layer starts
// at full weight.
Result CreateUserLayerWeights(CPointer<CSingleWeightKeyControl>& out, std::size_t count) {
  out.Reset(new (std::nothrow) CSingleWeightKeyControl);
  if (!out) return QV_E_OUT_OF_MEMORY;
  for (std::size_t i = 0; i < count; ++i) {
    QV_TRY(out->AddWeightChannel());
    // Channel i exists only since the line above. A channel that offers no curve is left without a
    // key rather than failing the whole control.
    if (auto curve = out->GetChannelCurve(i)) QV_TRY(SetChannelValueAtTime(*curve.Get(), 0, 1.0f, -1));
  }
  return QV_OK;
}

// Builds the layer container and its weight control but none of the layers. The caller has to
// insert as many layers as count says, so that weights and layers line up by index.
Result CreateUserLayer(CPointer<CRTSLayerControl>& out, std::size_t count) {
  out.Reset(new (std::nothrow) CRTSLayerControl);
  if (!out) return QV_E_OUT_OF_MEMORY;
  out->SlaveMode = SM_IDENTITY_LOCAL;
  out->SetModified(true);
  out->SetName(u"UserLayer");
  CPointer<CSingleWeightKeyControl> weights;
  QV_TRY(CreateUserLayerWeights(weights, count));
  out->SharedLastIndex = 1;
  out->SetModified(true);
  return out->AddControl(weights.Get());
}

// Makes the curve control that fills one slot of a new user layer. It shares the slave mode of its
// container, which differs from the one used for clips and sub-motions.
Result CreateDefaultCurveChannel(CPointer<CPluginRTSControl>& out, std::int32_t rtsFlag) {
  QV_TRY(CreateCurveRtsControl(out, rtsFlag));
  out->SlaveMode = SM_IDENTITY_LOCAL;
  out->SetModified(true);
  out->SetName(u"Default");
  return QV_OK;
}

// Only kind 3 is handled: it adopts the given control instead of creating one. The control is
// renamed in place, so it no longer carries the clip name it was found by, and out shares it with
// the caller.
Result MakeSubMotionChannel(std::int32_t buildKind, std::int32_t rtsFlag, SMotionSamplingSettings settings,
                            CPointer<CRTSControl>& out, CRTSControl* source) {
  (void)rtsFlag;
  (void)settings;
  if (buildKind != 3) return QV_E_NOT_SUPPORTED;
  if (source == nullptr) return QV_E_INVALID_ARG;
  source->SetName(u"SubMotionChannel");
  out.Reset(source);
  return QV_OK;
}

// Wraps a control into a new clip source and adds that to the channel. Layer 0 becomes the user
// layer, layer 1 the given control as sub-motion, and hand child bones get a gesture layer as
// layer 2. No clip key is written; clipIndex tells the caller which clip the key must name.
Result BuildMotionClipLayer(CMotionClipControl& channel, std::int32_t rtsFlag, const WString& clipName,
                            CRTSControl* source, std::int32_t& clipIndex, QVTime time,
                            const SMotionSamplingSettings& settings) {
  if (source == nullptr) return QV_E_INVALID_ARG;
  CPointer<CRTSLayerControl> clip(new (std::nothrow) CRTSLayerControl);
  if (!clip) return QV_E_OUT_OF_MEMORY;
  clip->SlaveMode = SM_DEFAULT_BASIS;
  clip->SetModified(true);
  clip->SetName(clipName);
  CPointer<CRTSLayerControl> old;
  std::size_t at = 0;
  // A UserLayer already lying in the channel is taken over instead of building a new one. The
  // reference is taken before the removal so that the layer survives until it is inserted into the
  // clip.
  if (CControl* user = FirstClipNamed(channel, u"UserLayer", rtti::CRTSLayerControl, at)) {
    old.Reset(static_cast<CRTSLayerControl*>(user));
    QV_TRY(channel.RemoveLayer(user));
  }
  auto* node = ObjectCast<CNode>(channel.GetControlledObject());
  CAnimationLayerControlData* data = nullptr;
  // The motion root's clip carries the layer record for the whole skeleton. It is moved over from
  // the adopted user layer, or created with defaults when there is none.
  if (IsMotionRootNode(node)) {
    QV_TRY(AttachHipsAlignData(*clip));
    if (old) {
      CAnimationLayerControlData* carried = FindAnimationLayerControlData(old.Get());
      if (carried == nullptr) return QV_E_BAD_DATA;
      // Holds the record while it belongs to neither control, between the removal and the new
      // attachment.
      CPointer<CAnimationLayerControlData> keep(carried);
      QV_TRY(old->RemoveCustomData(carried));
      QV_TRY(clip->AddCustomData(carried));
    } else {
      QV_TRY(GiveDefaultLayerData(*clip));
    }
    data = FindAnimationLayerControlData(clip.Get());
  } else {
    CNode* root = nullptr;
    // Other bones read the record from the root's clip at this time. The root therefore needs its
    // clip and key before they are handled, otherwise the lookups below fail.
    QV_TRY(FindSkeletonRoot(node != nullptr ? node->GetObjectRoot(0xFFFFFFFFu) : nullptr, root));
    CMotionClipControl* rootChannel = nullptr;
    QV_TRY(GetMotionChannel(root, rootChannel));
    std::size_t key = 0;
    QV_TRY(FindClipKeyIndexAtTime(*rootChannel, time, key));
    QV_TRY(GetClipLayerData(root, key, data));
  }
  if (data == nullptr) return QV_E_BAD_DATA;
  // The number of layer records decides how many user channels are made. The default record has
  // one layer, so a new user layer then gets one weight channel and one curve channel, with weight
  // 1 at time 0.
  const std::size_t n = data->GetLayers().size();
  CPointer<CRTSLayerControl> user = old;
  if (!user) {
    QV_TRY(CreateUserLayer(user, n));
    for (std::size_t j = 0; j < n; ++j) {
      CPointer<CPluginRTSControl> channelJ;
      QV_TRY(CreateDefaultCurveChannel(channelJ, rtsFlag));
      QV_TRY(user->InsertLayer(channelJ.Get()));
      QV_TRY(user->SetLayerWeightKey(j, 0, 1.0f, false, TT_LINEAR));
    }
  }
  CPointer<CRTSControl> sub;
  QV_TRY(MakeSubMotionChannel(3, rtsFlag, settings, sub, source));
  QV_TRY(channel.AddClip(clip.Get(), false));
  // The insertion order fixes the indices used by the weight keys below and by code that expects
  // the sub-motion as layer 1.
  QV_TRY(clip->InsertLayer(user.Get()));
  QV_TRY(clip->InsertLayer(sub.Get()));
  QV_TRY(clip->SetLayerWeightKey(0, 0, 1.0f, false, TT_LINEAR));
  QV_TRY(clip->SetLayerWeightKey(1, 0, 1.0f, false, TT_LINEAR));
  if (node != nullptr && IsHandChildBone(node->GetObjectRoot(0xFFFFFFFFu), node)) {
    CPointer<CPluginRTSControl> gestureClip;
    QV_TRY(CreateCurveRtsControl(gestureClip, rtsFlag));
    gestureClip->SlaveMode = SM_DEFAULT_BASIS;
    gestureClip->SetModified(true);
    gestureClip->SetName(u"Default");
    CPointer<CRTSClipControl> gesture(new (std::nothrow) CRTSClipControl);
    if (!gesture) return QV_E_OUT_OF_MEMORY;
    gesture->SetName(u"SubGestureChannel");
    gesture->SlaveMode = SM_DEFAULT_BASIS;
    gesture->SetModified(true);
    QV_TRY(clip->InsertLayer(gesture.Get()));
    QV_TRY(gesture->AddClip(gestureClip.Get(), false));
    // Unlike the two layers before it, the gesture layer starts with weight 0.
    QV_TRY(clip->SetLayerWeightKey(2, 0, 0.0f, false, TT_LINEAR));
  }
  // The sampled control's clip links now belong to the clip it plays in.
  for (CCustomData* d = source->GetCustomData(); d != nullptr; d = d->GetNext())
    if (auto* links = ObjectCast<CClipLinkData>(d)) {
      // The reference bridges the gap between the two owners. The loop has to end after the move,
      // because the entry it stands on has left the source's list and its next pointer no longer
      // leads through that list.
      CPointer<CClipLinkData> keep(links);
      QV_TRY(source->RemoveCustomData(links));
      QV_TRY(clip->AddCustomData(links));
      break;
    }
  // The new clip was the last one added to the channel, so it sits at the end: with three clips
  // its index is 2.
  clipIndex = static_cast<std::int32_t>(channel.Layers.size()) - 1;
  return QV_OK;
}

// Produces one clip and its key in one channel. For a bone transfer the parked keyframe control is
// wrapped into a new layered source; for a user layer the parked control already is such a source
// and is used directly. Channels without a parked control get a new, empty one, so they take part
// in the clip as well.
Result InsertMotionClip(CMotionClipControl& channel, std::int32_t rtsFlag, QVTime t,
                        const SMotionSamplingSettings& settings, const WString& clipName, const WString& controlName,
                        std::uint32_t kind, const CMotionClipKey& templateKey) {
  auto* node = ObjectCast<CNode>(channel.GetControlledObject());
  std::int32_t clipIndex = -1;
  if (kind == MRK_BONE_TRANSFER) {
    std::size_t j = 0;
    if (CControl* x = FirstClipNamed(channel, controlName, CKeyframeControl::Rtti(), j)) {
      CPointer<CRTSControl> s0;
      // A static clip has to stay in the channel, so the new source gets a copy of it. Any other
      // control is moved.
      const bool shared = ClipStatic(channel, j);
      if (shared) {
        CPointer<CBase> copy;
        QV_TRY(x->Clone(copy));
        s0.Reset(ObjectCast<CRTSControl>(copy.Get()));
        if (!s0) return QV_E_BAD_DATA;
      } else {
        // The smart pointer must own the control before the channel lets go of it.
        s0.Reset(static_cast<CRTSControl*>(x));
        QV_TRY(channel.RemoveLayer(x));
        // the control now lives on as layer 1 of the new clip source
      }
      QV_TRY(BuildMotionClipLayer(channel, rtsFlag, clipName, s0.Get(), clipIndex, t, settings));
    } else {
      CPointer<CRTSControl> s0;
      QV_TRY(CreateSubMotionControl(s0, rtsFlag, settings));
      s0->SetName(controlName);
      QV_TRY(BuildMotionClipLayer(channel, rtsFlag, clipName, s0.Get(), clipIndex, t, settings));
    }
  } else if (kind == MRK_USER_LAYER) {
    std::size_t j = 0;
    if (CControl* x = FirstClipNamed(channel, controlName, rtti::CRTSLayerControl, j)) {
      auto* layer = static_cast<CRTSLayerControl*>(x);
      layer->SetName(clipName);
      // The layered control arrives complete, so only its name, the weights of user layer and
      // sub-motion, and the cross fade are set.
      QV_TRY(layer->SetLayerWeightKey(0, 0, 1.0f, false, TT_LINEAR));
      QV_TRY(layer->SetLayerWeightKey(1, 0, 1.0f, false, TT_LINEAR));
      const Result fade = SetSubLayerCrossFade(*layer);
      if (Failed(fade)) return fade;
      clipIndex = static_cast<std::int32_t>(channel.Layers.size()) - 1;
      if (IsMotionRootNode(node)) QV_TRY(AttachHipsAlignData(*layer));
    } else {
      CPointer<CKeyframeControl> s0(new (std::nothrow) CKeyframeControl);
      if (!s0) return QV_E_OUT_OF_MEMORY;
      s0->SetName(controlName);
      QV_TRY(BuildMotionClipLayer(channel, rtsFlag, clipName, s0.Get(), clipIndex, t, settings));
    }
  } else {
    // Other kinds add neither clip nor key. SampleClip does not take this answer for a failure and
    // goes on with the next channel.
    return QV_NOTHING;
  }
  // Length, speed, loops and time warp come from the template and are the same for every channel
  // of a sampling. Time and clip id are always replaced, so a template may carry any value there.
  CMotionClipKey key = templateKey;
  key.Time = t;
  key.ClipID = clipIndex;
  // Only the motion root's key gets this attribute bit; other bits from the template are kept.
  if (IsMotionRootNode(node)) key.Attribute |= 1u;
  // The clip colour palette is empty, so a new clip keeps its colours.
  return channel.SetMotionClipKey(key);
}

// ---------------------------------------------------------------- the controller

CMotionController::CMotionController(CNode* object, const SMotionSamplingSettings& settings, std::uint32_t kind)
    : Object(object), Kind(kind), Settings(settings) {
  // The controller holds its own counted reference, which the destructor gives back. A failed
  // allocation leaves the pointer null, and that shows up later as QV_E_OUT_OF_MEMORY where the
  // target is needed.
  Target = new (std::nothrow) CCharacterMotionTarget;
  if (Target != nullptr) {
    Target->AddRef();
    (void)Target->Attach(object, false);  // its answer is not looked at
  }
}

CMotionController::~CMotionController() {
  if (Target != nullptr) Target->Release();
}

// The requested time counts only while the object is in a playing update; otherwise the work is
// done at time 0. A request for 1600 ticks on an object that is not playing becomes 0.
QVTime CMotionController::EffectiveTime(QVTime time) const {
  return Object != nullptr && Object->IsPlayingUpdate() ? time : 0;
}

// The order is fixed: collecting reads the selection flags, and resolving needs the collected
// nodes. QV_NOTHING from the last step, such as a character without effector support, is turned
// into success. It must run before SampleClip.
Result CMotionController::SetupTargets(std::int32_t first, std::int32_t second) {
  QV_TRY(SetSelectionFlags(first, second));
  QV_TRY(CollectTargets());
  const Result r = ResolveChannels();
  return Failed(r) ? r : QV_OK;
}

// Fills the channel lists so that entry i belongs to node i of Sampled or Baked. SampleClip relies
// on that pairing and uses the channels without testing them for null.
Result CMotionController::ResolveChannels() {
  // The layer found is not kept; the loop only makes sure that each root has one before any other
  // work is done.
  for (CNode* root : Roots) {
    CRTSLayerControl* layer = nullptr;
    QV_TRY(FindRootChannelLayer(root, layer));
  }
  // Pivot nodes go before the channel lists are sized, since a later removal would shift nodes
  // against their channels.
  std::erase_if(Sampled, [](CNode* n) { return n->NameRef() == kPivotName; });
  std::erase_if(Baked, [](CNode* n) { return n->NameRef() == kPivotName; });
  try {
    SampledChannels.assign(Sampled.size(), nullptr);
    BakedChannels.assign(Baked.size(), nullptr);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (std::size_t i = 0; i < Sampled.size(); ++i) QV_TRY(GetMotionChannel(Sampled[i], SampledChannels[i]));
  for (std::size_t i = 0; i < Baked.size(); ++i) QV_TRY(GetMotionChannel(Baked[i], BakedChannels[i]));
  return QV_OK;
}

namespace {

// Sets the effector-clip evaluation switch for the length of a sampling and
// puts the previous value back on every way out.
class CEvaluationSwitchKept {
 public:
  explicit CEvaluationSwitchKept(const SMotionEffectorServices& services) : Services(services) {
    // Setting the switch also returns its former value, which the destructor hands back. With an
    // empty slot neither call is made.
    if (Services.EvaluationSwitch) Previous = Services.EvaluationSwitch(1);
  }
  ~CEvaluationSwitchKept() {
    if (Services.EvaluationSwitch) Services.EvaluationSwitch(Previous);
  }
  // A copy would restore the switch a second time, possibly after someone else had changed it.
  CEvaluationSwitchKept(const CEvaluationSwitchKept&) = delete;
  CEvaluationSwitchKept& operator=(const CEvaluationSwitchKept&) = delete;

 private:
  const SMotionEffectorServices& Services;
  std::uint8_t Previous = 0;
};

// The clip key at or before the time; 0x80000005 without one.
Result ClipKeyAtTime(const CClipBase<CMotionClipKey>& clip, QVTime t, std::uint32_t& index) {
  std::uint32_t next = 0;
  QVTime remaining = 0;
  // The comparison relies on the order of the state values: those below CS_AFTER_LAST mean that no
  // key has been reached. The index test additionally covers a clip without keys.
  if (clip.FindClipKeyAtTime(t, 0, index, next, remaining) < CS_AFTER_LAST || index >= clip.Keys.size())
    return QV_E_BAD_DATA;
  return QV_OK;
}

// Writes a key's length back through the clip part, which marks its control
// changed.
Result SetEffectorClipKeyLength(CClipBase<CMotionClipKey>& part, std::uint32_t key, QVTime length) {
  // Works on a copy of the key, so its other fields return unchanged with the new length.
  if (key >= part.Keys.size()) return QV_E_RANGE;
  CMotionClipKey changed = part.Keys[key];
  changed.Length = length;
  return part.SetMotionClipKey(changed);
}

// A null answer covers a missing clip, an empty slot and a clip without such a part. Callers
// either skip the clip or report it.
CClipBase<CMotionClipKey>* ClipPartOf(CEffectorClipControl* clip) {
  const SMotionEffectorServices& services = MotionEffectorServices();
  return clip != nullptr && services.ClipPart ? services.ClipPart(*clip) : nullptr;
}

// A root of the sampled object that effector positions are relative to: a
// character's bone root, or an object root of a prop or light category.
bool IsSkeletonRootNode(const CNode* node) {
  if (node->IsCustomIdCategory(kCharacterCategory)) return node->NameRef() == u"QV_BoneRoot";
  const std::uint32_t category = node->GetCustomIdCategory();
  if (category != 0x02000000u && category != 0x03000000u && node->GetCustomIdType() != 0x05000100u) return false;
  const auto* parent = ObjectCast<CNode>(node->GetParent());
  // A parent with the same custom id belongs to the same object, so only the topmost node of an
  // object passes.
  return parent == nullptr || parent->CustomID != node->CustomID;
}

// Enabled means the base motion is active when the sub-motion is in use,
// else the current layer is active and editable.
bool LayerEnabled(const CAnimationLayerControlData& data) {
  if (data.GetUseSubMotion()) return data.GetBaseMotionInfo().Active;
  const auto& layers = data.GetLayers();
  const auto index = static_cast<std::size_t>(data.GetCurrentLayerIndex());
  // An index outside the list means disabled rather than an error: with two layers, both -1 and 2
  // give false.
  if (data.GetCurrentLayerIndex() < 0 || index >= layers.size()) return false;
  return layers[index].Active && layers[index].Editable;
}

}  // namespace

// Gives the effector clips the same treatment as the bone channels: insert a clip, then fetch the
// sub-motion keys that WriteEffectorKey writes to. EffectorKeys must already have one entry per
// effector clip, which SampleClip sees to.
Result CMotionController::SampleEffectorClips(QVTime t, const WString& name1, const WString& name2,
                                              const CMotionClipKey& templateKey, std::set<QVTime>& starts,
                                              bool noSampledNodes) {
  const SMotionEffectorServices& services = MotionEffectorServices();
  // Tested before the slots, so a character without effector clips does not need the services at
  // all.
  if (EffectorClips.empty()) return QV_OK;
  if (!services.Update || !services.InsertClip || !services.SubMotionKeys) return QV_E_NOT_SUPPORTED;
  // All clips are brought to the time before the first insertion. Each is updated once more after
  // its own insertion, so that it reflects the new clip.
  for (CEffectorClipControl* clip : EffectorClips)
    if (clip != nullptr) QV_TRY(services.Update(*clip, t));
  for (CEffectorClipControl* clip : EffectorClips) {
    if (clip == nullptr) continue;
    const Result r = services.InsertClip(*clip, Object, t, Settings, name1, name2, Kind, templateKey);
    if (Failed(r)) return r;
    QV_TRY(services.Update(*clip, t));
  }
  for (std::size_t j = 0; j < EffectorClips.size(); ++j) {
    CClipBase<CMotionClipKey>* part = ClipPartOf(EffectorClips[j]);
    if (part == nullptr) continue;
    std::uint32_t index = 0;
    if (Kind == MRK_BONE_TRANSFER || Kind == MRK_HIP_TO_ROOT) {
      QV_TRY(ClipKeyAtTime(*part, t, index));
      QV_TRY(services.SubMotionKeys(*EffectorClips[j], index, EffectorKeys[j]));
    }
    // Key times of effector clips count for the sampling start only when no bone was sampled.
    if (noSampledNodes) {
      QV_TRY(ClipKeyAtTime(*part, t, index));
      starts.insert(part->Keys[index].Time);
    }
  }
  return QV_OK;
}

// Starts a sampling: it clears the range if asked to, inserts a clip into every baked channel,
// finds the layer record, and works out where the sampling begins. SetupTargets must have run
// before, and EndSampling has to follow to store the final length. Empty names become Default.
Result CMotionController::SampleClip(QVTime time, const WString& name1, const WString& name2, std::int32_t mode,
                                     const CMotionClipKey& templateKey) {
  const QVTime t = EffectiveTime(time);
  SampleLength = templateKey.Length;
  const WString clipName = name1.empty() ? WString(u"Default") : name1;
  const WString controlName = name2.empty() ? WString(u"Default") : name2;
  // Old clips go only for kinds with the lowest bit set and when neither bit of 0x110 is in the
  // mode. This has to happen before the insertions. With t at 1600 and a length of 4800 the
  // cleared range ends at 6400.
  if ((Kind & 1u) && (mode & 0x110) == 0) {
    SClipRange range;
    range.Start = t;
    range.End = TickSum(std::int64_t(t) + templateKey.Length);
    range.Flags = static_cast<std::uint32_t>(mode);
    range.FrameRate = Settings.FrameRate;
    const Result r = ClearChannelClipsInRange(Object, LCT_ANIMATION, range);
    if (Failed(r)) return r;
  }
  try {
    // One empty slot per effector clip; pointers from an earlier sampling are dropped here.
    EffectorKeys.assign(EffectorClips.size(), nullptr);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // Lives until the function ends, so the switch is restored on the error returns below too.
  CEvaluationSwitchKept evaluation(MotionEffectorServices());
  for (std::size_t j = 0; j < Baked.size(); ++j) {
    std::uint32_t mask = 7;
    // The mask tells which parts of the transform this bone may have keyed and becomes the flag
    // for its curve controls.
    const Result m = Target != nullptr ? Target->GetChannelMask(Baked[j], mask) : QV_E_OUT_OF_MEMORY;
    if (Failed(m)) return m;
    const Result r = InsertMotionClip(*BakedChannels[j], static_cast<std::int32_t>(mask), t, Settings, clipName,
                                      controlName, Kind, templateKey);
    if (Failed(r)) return r;
  }
  CNode* root = nullptr;
  if (Failed(FindSkeletonRoot(Object, root))) return QV_E_FAIL;
  CMotionClipControl* rootChannel = nullptr;
  QV_TRY(GetMotionChannel(root, rootChannel));
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  if (rootChannel->FindClipKeyAtTime(t, 0, current, next, remaining) < CS_AFTER_LAST) return QV_E_BAD_DATA;
  CControl* rootSource = rootChannel->SourceOf(rootChannel->Keys[current]);
  if (rootSource == nullptr) return QV_E_BAD_DATA;
  // Read after the insertions, because the record sits on the root's clip source and that source
  // may only just have been created.
  LayerData = FindAnimationLayerControlData(rootSource);
  if (LayerData == nullptr) return QV_E_BAD_DATA;
  // An ordered set, so its first entry is the earliest clip start among the sampled channels.
  std::set<QVTime> starts;
  for (std::size_t i = 0; i < Sampled.size(); ++i) {
    CMotionClipControl& channel = *SampledChannels[i];
    if (channel.FindClipKeyAtTime(t, 0, current, next, remaining) < CS_AFTER_LAST) return QV_E_BAD_DATA;
    if (Kind == MRK_BONE_TRANSFER) {
      auto* source = ObjectCast<CRTSLayerControl>(channel.SourceOf(channel.Keys[current]));
      CKeyframeInterface* keys = nullptr;
      if (source == nullptr || Failed(GetSubMotionKeyframeControl(*source, keys))) return QV_E_BAD_DATA;
    }
    bool found = false;
    // Walks back from the current key to the nearest one whose source has motion at t. With keys
    // at 0 and 3200 and t at 4000, the key at 3200 is asked first; if its source is not defined
    // there, the key at 0 supplies the start. The loop form ends cleanly at index 0 although k is
    // unsigned.
    for (std::size_t k = current + 1; k-- > 0;) {
      const CMotionClipKey& key = channel.Keys[k];
      const CControl* source = channel.SourceOf(key);
      if (source != nullptr && source->IsDefinedAt(channel.ToSourceTime(TickSum(std::int64_t(t) - key.Time), key))) {
        starts.insert(key.Time);
        found = true;
        break;
      }
    }
    if (!found) return QV_E_BAD_DATA;
  }
  QV_TRY(SampleEffectorClips(t, clipName, controlName, templateKey, starts, Sampled.empty()));
  // Set only after everything has succeeded; without it EndSampling does nothing.
  Active = true;
  // Without a sampled node or effector clip the sampling starts where it
  // was asked to.
  SampleStart = starts.empty() ? t : *starts.begin();
  return QV_OK;
}

// QV_NOTHING means that the layer is switched off and the caller should stop without writing. A
// missing layer record does not block, and IgnoreLayerEnable bypasses the test.
Result CMotionController::CheckLayerEnabled(QVTime t) {
  CNode* root = Target != nullptr ? Target->SkeletonRoot : nullptr;
  if (root == nullptr && Failed(FindSkeletonRoot(Object, root))) return QV_E_FAIL;
  CAnimationLayerControlData* found = nullptr;
  const Result r = FindClipLayerData(root, t, found);
  if (Failed(r)) return r;
  if (r == QV_OK) LayerData = found;  // no clip covers the time: the layer data stays
  if (LayerData != nullptr && !IgnoreLayerEnable && !LayerEnabled(*LayerData)) return QV_NOTHING;
  return QV_OK;
}

// Replaces time with the position inside the effector clip's key and returns the key's index. Time
// is measured from SampleStart. Within one pass it is mapped into the source, during the repeats
// the answer is QV_NOTHING, and beyond them the key is lengthened.
Result CMotionController::AdvanceEffectorClipTime(QVTime& time, std::uint32_t& key, CEffectorClipControl& clip) {
  CClipBase<CMotionClipKey>* part = ClipPartOf(&clip);
  if (part == nullptr) return QV_E_NOT_SUPPORTED;
  std::uint32_t next = 0;
  QVTime remaining = 0;
  // The returned state is not used; the index test below decides whether there is a key.
  part->FindClipKeyAtTime(time, 0, key, next, remaining);
  // An effector clip without keys has nothing to map the time into.
  if (key >= part->Keys.size()) return QV_E_BAD_DATA;
  const CMotionClipKey& k = part->Keys[key];
  const float s = k.Frequency != 0.0f ? k.Frequency : 1.0f;
  const float rate = EffectiveFrameRate(Settings.FrameRate);
  CFrameClipData withLoops;
  withLoops.SnapToFrame = false;
  withLoops.WithLoops = true;
  withLoops.FrameRate = rate;
  CFrameClipData single;
  single.SnapToFrame = false;
  single.WithLoops = false;
  single.FrameRate = rate;
  const auto len0 = static_cast<float>(part->GetClipLength(k, nullptr));
  const auto lenA = static_cast<float>(part->GetClipLength(k, &withLoops));
  const QVTime lenB = part->GetClipLength(k, &single);
  // The repeated passes plus the last one, in played time. With len0 and lenA both 4800, a loop
  // count of 3 and a speed of 2, this is 9600 / 2 + 2400 = 7200.
  const std::int64_t repeatEnd =
      std::int64_t(RoundTicks(static_cast<float>(RoundTicks(len0 * (k.LoopCount - 1.0f))) / s)) + RoundTicks(lenA / s);
  const QVTime span = RoundTicks(static_cast<float>(lenB) / s);
  const std::int64_t d = std::int64_t(time) - SampleStart;
  if (d <= span) {
    time = part->ToSourceTime(TickSum(d), k, &single);
    SampleLength = lenB;
    return QV_OK;
  }
  // With the numbers above and lenB also 4800, span is 2400, so a distance of 5000 falls into the
  // repeats and nothing is written there.
  if (d < repeatEnd && repeatEnd != 0) return QV_NOTHING;
  // Past the end the source simply runs on: a distance of 8000 at speed 2 becomes 16000, and the
  // sample length grows to at least that. The length never shrinks here, so an earlier time cannot
  // cut off a later one.
  time = RoundTicks(static_cast<float>(d) * s);
  SampleLength = std::max(SampleLength, time);
  return SetEffectorClipKeyLength(*part, key, SampleLength);
}

// Both the layer test and the time mapping can answer QV_NOTHING, which is passed on and means
// that no weight was set. The weights are stored at the mapped time, not at the time passed in.
Result CMotionController::SetEffectorActiveWeights(std::uint32_t effector, QVTime time, float translateActive,
                                                   float rotateActive) {
  QVTime t = EffectiveTime(time);
  const Result enabled = CheckLayerEnabled(t);
  if (Failed(enabled) || enabled == QV_NOTHING) return enabled;
  if (effector >= EffectorClips.size() || EffectorClips[effector] == nullptr) return QV_E_BAD_DATA;
  CEffectorClipControl& clip = *EffectorClips[effector];
  std::uint32_t key = 0;
  const Result advanced = AdvanceEffectorClipTime(t, key, clip);
  if (Failed(advanced) || advanced == QV_NOTHING) return advanced;
  const SMotionEffectorServices& services = MotionEffectorServices();
  if (!services.SetActive) return QV_E_NOT_SUPPORTED;
  return services.SetActive(clip, key, t, translateActive, rotateActive);
}

// Writes one effector position and rotation into the sub-motion keys fetched by SampleClip. World
// values, space 0, are first made relative to the first skeleton root. What happens to the time
// depends on the kind: mapped through the effector clip for hip-to-root, or made relative to the
// sampling start for a user layer.
Result CMotionController::WriteEffectorKey(std::uint32_t effector, QVTime time, const CVector3<float>& position,
                                           const CQuaternion<float>& rotation, std::int32_t space) {
  QVTime t = EffectiveTime(time);
  const Result enabled = CheckLayerEnabled(t);
  if (Failed(enabled) || enabled == QV_NOTHING) return enabled;
  CVector3<float> p = position;
  CQuaternion<float> q = rotation;
  if (space == 0) {
    CNode* root = nullptr;
    for (CNode* r : Roots)
      if (r != nullptr && IsSkeletonRootNode(r)) {
        root = r;
        break;
      }
    if (root != nullptr) {
      // Position and rotation must be converted by the same root. The position uses the full
      // inverse world matrix, the rotation only the inverse world rotation.
      CMatrix4<float> inverse;
      if (!root->WorldMatrix.Inverse(inverse)) return QV_E_FAIL;
      p = inverse.TransformCoord(p);
      CMatrix3<float> r, rootInverse;
      CQuaternion<float>::ToMatrix3(q, r);
      root->WorldRotate.Inverse(rootInverse);
      q = CQuaternion<float>::MakeFromMatrix3(r * rootInverse);
    }
    // Also set when no root was found; the values are then used as they came.
    space = 1;
  }
  const SMotionEffectorServices& services = MotionEffectorServices();
  std::uint32_t key = 0;
  if (Kind == MRK_HIP_TO_ROOT) {
    if (effector >= EffectorClips.size() || EffectorClips[effector] == nullptr) return QV_E_FAIL;
    const Result advanced = AdvanceEffectorClipTime(t, key, *EffectorClips[effector]);
    if (Failed(advanced) || advanced == QV_NOTHING) return advanced;
    if (space == 1) {
      if (!services.SolveLayer) return QV_E_NOT_SUPPORTED;
      QV_TRY(services.SolveLayer(*EffectorClips[effector], key, t, p, q));
    }
  } else if (Kind == MRK_BONE_TRANSFER) {
    return QV_E_INVALID_ARG;
  } else if (Kind == MRK_USER_LAYER) {
    // Keys in the user layer count from the clip start: time 4800 with a start at 1600 is stored
    // at 3200.
    t = TickSum(std::int64_t(t) - SampleStart);
  }
  // These pointers are set up by SampleClip and dropped by EndSampling, so a write outside a
  // running sampling fails here.
  if (effector >= EffectorKeys.size() || EffectorKeys[effector] == nullptr) return QV_E_FAIL;
  if (!services.WriteKey) return QV_E_NOT_SUPPORTED;
  CMatrix3<float> r;
  CQuaternion<float>::ToMatrix3(q, r);
  CVector3<float> euler;
  // The key service takes Euler angles, so the quaternion goes through a rotation matrix first.
  r.ToEuler(0, &euler.x, &euler.y, &euler.z);
  return services.WriteKey(*EffectorKeys[effector], t, p, euler);
}

// Samples with a plain key that plays once at normal speed. The clip id of -1 is only a
// placeholder, as InsertMotionClip puts in the real one.
Result CMotionController::SampleClipWithLength(QVTime time, const WString& name1, const WString& name2,
                                               std::int32_t mode, QVTime length) {
  CMotionClipKey key;
  key.ClipID = -1;
  key.LoopCount = 1.0f;
  key.Frequency = 1.0f;
  key.Length = length;
  const Result r = SampleClip(time, name1, name2, mode, key);
  return Failed(r) ? r : QV_OK;
}

// Writes the final sample length into the clip keys at SampleStart and ends the sampling. A length
// of zero or less leaves the keys as they are. Without an active sampling it answers QV_NOTHING.
Result CMotionController::EndSampling() {
  if (!Active) return QV_NOTHING;
  if (SampleLength > 0) {
    for (CMotionClipControl* channel : BakedChannels) {
      std::uint32_t current = 0, next = 0;
      QVTime remaining = 0;
      if (channel->FindClipKeyAtTime(SampleStart, 0, current, next, remaining) < CS_AFTER_LAST) return QV_E_BAD_DATA;
      if (current >= channel->Keys.size()) return QV_E_RANGE;
      // The key is changed directly, so the channel has to be marked as modified by hand. The
      // effector clips below get this through SetEffectorClipKeyLength.
      channel->Keys[current].Length = SampleLength;
      channel->SetModified(true);
    }
    for (CEffectorClipControl* clip : EffectorClips) {
      CClipBase<CMotionClipKey>* part = ClipPartOf(clip);
      if (part == nullptr) continue;
      std::uint32_t current = 0;
      QV_TRY(ClipKeyAtTime(*part, SampleStart, current));
      QV_TRY(SetEffectorClipKeyLength(*part, current, SampleLength));
    }
  }
  EffectorKeys.clear();
  Active = false;
  SampleLength = -1;
  return QV_OK;
}

// Replaces the length gathered during sampling. Passing 0 ends the sampling without touching any
// key length.
Result CMotionController::EndSamplingAt(QVTime length) {
  SampleLength = length;
  return EndSampling();
}

// The first value selects the nodes to sample, the second the nodes that receive clips.
Result CAvatarMotionController::SetSelectionFlags(std::int32_t first, std::int32_t second) {
  FirstFlags = first;
  SecondFlags = second;
  return QV_OK;
}

// Bit 0x20 selects the motion bones and bit 0x40 the bone root. With 0x20 alone the root is taken
// out of the collected bones, with 0x40 alone it is the only entry, and without either bit the
// list stays as it was.
Result CAvatarMotionController::CollectByFlags(std::int32_t flags, CNode* boneRoot, std::vector<CNode*>& out) {
  if (flags & 0x20) {
    if (Target == nullptr) return QV_E_OUT_OF_MEMORY;
    QV_TRY(Target->CollectMotionBones(out));
    if (!(flags & 0x40))
      if (auto it = std::find(out.begin(), out.end(), boneRoot); it != out.end()) out.erase(it);
  } else if (flags & 0x40) {
    try {
      out.push_back(boneRoot);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  return QV_OK;
}

// Needs the selection flags to be set. The bone root is recorded as the only root of an avatar,
// and it is appended, so this is meant to run once per controller.
Result CAvatarMotionController::CollectTargets() {
  CNode* boneRoot = FindBoneRoot(Object);
  if (boneRoot == nullptr) return QV_E_BAD_DATA;
  try {
    Roots.push_back(boneRoot);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  QV_TRY(CollectByFlags(FirstFlags, boneRoot, Sampled));
  return CollectByFlags(SecondFlags, boneRoot, Baked);
}

// Resolves the body channels first and then adds the effector clips if the character type and the
// services allow it. QV_NOTHING marks the case of body channels only.
Result CAvatarMotionController::ResolveChannels() {
  QV_TRY(CMotionController::ResolveChannels());
  if (!IsSupportedCharacterType(Object)) return QV_NOTHING;
  const SMotionEffectorServices& services = MotionEffectorServices();
  if (!services.CollectClips) return QV_NOTHING;  // a library without the IK: the body channels only
  try {
    EffectorClips.clear();
    EffectorClips.reserve(18);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  const Result r = services.CollectClips(Object, EffectorClips);
  return Failed(r) ? r : QV_OK;
}

// Null stands for an object that is not a character as well as for a failed allocation.
// ApplyMotionToCharacter tests the category beforehand and can therefore report null as out of
// memory.
std::unique_ptr<CMotionController> CreateMotionController(CNode* object, const SMotionSamplingSettings& settings,
                                                          std::uint32_t kind) {
  if (object == nullptr || !object->IsCustomIdCategory(kCharacterCategory)) return nullptr;
  return std::unique_ptr<CMotionController>(new (std::nothrow) CAvatarMotionController(object, settings, kind));
}

// ---------------------------------------------------------------- apply

Result ApplyMotionToCharacter(CNode* motionRoot, CNode* target, const SMotionApplyOptions& options,
                              std::uint32_t flags, std::int32_t mode, std::uint32_t kind) {
  if (target == nullptr || !target->IsCustomIdCategory(kCharacterCategory)) return QV_E_INVALID_ARG;
  if (motionRoot == nullptr) return QV_E_BAD_DATA;
  const SMotionApplyServices& services = MotionApplyServices();
  CNode* bind = FindMotionBindNode(target);
  // The name has to be unique on the character, because the lookup during sampling takes the first
  // control with that name and could otherwise pick up an older clip.
  const WString clipName = MakeUniqueClipName(bind, options.MotionName);
  CMotionClipKey key;
  if (kind == MRK_BONE_TRANSFER) {
    QV_TRY(TransferBoneMotion(motionRoot, clipName, target, false, key));
  } else if (kind == MRK_USER_LAYER) {
    // A layered motion hangs below the first child of the motion root. Its timing comes from the
    // transferred key, so maxLength is only needed to satisfy the call.
    QVTime maxLength = 0;
    QV_TRY(TransferMotionByName(ObjectCast<CNode>(motionRoot->GetChild(0)), FindBoneRoot(target), false, true,
                                clipName, maxLength, key));
    if (IsSupportedCharacterType(target) && services.MoveEffectorClipSources)
      QV_TRY(services.MoveEffectorClipSources(motionRoot, target, clipName, key));
    CNode* root = nullptr;
    QV_TRY(FindSkeletonRoot(target, root));
    QV_TRY(root->UpdateRts(options.Time));
  } else {
    return QV_E_FAIL;
  }
  std::unique_ptr<CMotionController> controller = CreateMotionController(target, options.Settings, kind);
  if (!controller) return QV_E_OUT_OF_MEMORY;
  // 224 contains both 0x20 and 0x40, so the motion bones are collected without taking out the bone
  // root, for sampling and for baking alike.
  QV_TRY(controller->SetupTargets(224, 224));
  // The clip name is passed twice because the transferred controls were stored under it. Neither 4
  // nor 0 contains a bit of 0x110, so whether old clips are cleared depends on the kind alone.
  QV_TRY(controller->SampleClip(options.Time, clipName, clipName, (flags & kApplySampleMode4) ? 4 : 0, key));
  // Has to wait until sampling has written its keys; before that the transferred controls have no
  // key and would be removed as unused.
  QV_TRY(PurgeUnusedMotionClips(target));
  const float rate = EffectiveFrameRate(options.Settings.FrameRate);
  if (kind == MRK_BONE_TRANSFER && IsSupportedCharacterType(target) && !controller->GetEffectorClips().empty()) {
    // Must happen while the sampling is active, since the time mapping measures from its start.
    QV_TRY(controller->SetEffectorActiveWeights(1, options.Time, 0.0f, 0.0f));
    QV_TRY(controller->SetEffectorActiveWeights(2, options.Time, 0.0f, 0.0f));
  }
  if (kind == MRK_BONE_TRANSFER) {
    // An optional step: an empty slot is passed over without an error. It runs before the
    // finishing so that the adjustments below see its result.
    if (!(flags & kApplySkipHipToRoot) && services.SampleHipToRoot) {
      SHipToRootOptions hipOptions;
      hipOptions.TurnWithHips = true;
      hipOptions.SkipEffectors = true;
      hipOptions.UpdateChainOnly = true;
      hipOptions.KeyframeSubMotion = (flags & kApplyKeyframeSubMotion) != 0;
      QV_TRY(services.SampleHipToRoot(target, options.Time, mode, rate, hipOptions));
    }
    SFinishOptions finish;
    finish.RemoveStartOffset = (flags & kApplyRemoveStartOffset) != 0;
    finish.AlignFacing = (flags & kApplyAlignFacing) != 0;
    finish.AlignRotation = (flags & kApplyAlignRotation) != 0;
    finish.AlignTranslation = (flags & kApplyAlignTranslation) != 0;
    finish.ComposeRootLayers = (flags & kApplyComposeRootLayers) != 0;
    finish.KeyframeForm = (flags & kApplyKeyframeSubMotion) != 0;
    QV_TRY(FinishBoneMotion(target, clipName, finish, mode, options.Time, rate, options.Ground));
  } else {
    if (flags & kApplyRemoveStartOffset)
      (void)CallSlot(services.RemoveRootAndHipsStartOffsets, target, options.Time);  // its answer is not looked at
    if (flags & kApplyAlignTranslation) {
      CNode* root = nullptr;
      QV_TRY(FindSkeletonRoot(target, root));
      QV_TRY(CallSlot(services.AlignClipTranslation, root, options.Time, rate));
    }
  }
  // Comes after the finishing steps and stores the sample length, which may have grown since
  // SampleClip.
  QV_TRY(controller->EndSampling());
  if (CAnimationLayerControlData* layers = controller->GetLayerData()) {
    const auto& records = layers->GetLayers();
    const bool inactive =
        std::any_of(records.begin(), records.end(), [](const CAnimationLayerControlData::CLayerInfo& r) { return !r.Active; });
    // The service is required only if at least one layer is inactive; with all layers active an
    // empty slot does no harm.
    if (inactive) QV_TRY(CallSlot(services.ApplyInactiveLayers, target, options.Time, *layers));
  }
  return QV_OK;
}

Result ApplyMotionFromStream(CStream& stream, CNode* target, const SMotionApplyOptions& options, std::uint32_t flags,
                             std::int32_t mode) {
  CNode* root = nullptr;
  std::uint32_t kind = MRK_BONE_TRANSFER;
  // Chooses both the root and the kind of motion. A root left null is answered with QV_E_BAD_DATA
  // by the call below, so it is not tested here.
  SelectMotionRoot(stream, flags, root, kind);
  const Result r = ApplyMotionToCharacter(root, target, options, flags, mode, kind);
  return Failed(r) ? r : QV_OK;
}

}  // namespace QV
