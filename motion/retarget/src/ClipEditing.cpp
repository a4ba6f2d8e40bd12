/*
 * Edits motion and effector clips in place: it removes start offsets, snaps a root to the ground,
 * bakes controls into keys, aligns a clip with the pose it takes over from, and moves or clears
 * effector clips. The motion edits go from a bone's channel to the clip at a time and on to that
 * clip's sub-motion. Corrections from snapping and aligning are built in a separate control and
 * set as the clip's layer 1 at the end. Times are ticks, 6000 to the second, so a frame at rate 30
 * is 200 ticks. Errors end a function at once, and edits already made stay.
 */
#include "qv/retarget/ClipEditing.h"

#include <cmath>
#include <memory>

#include "qv/character/AnimationLayerData.h"
#include "qv/control/CurveFloatArray.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkMan.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/ik/ReachControls.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ClipSpans.h"
#include "qv/motion/MotionClips.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/retarget/ClipDisabling.h"
#include "qv/retarget/EffectorClipSources.h"
#include "qv/scene/Node.h"
#include "qv/scene/WorldUpdate.h"

namespace QV {

namespace {

const WString kPivotNodeName = u"_Object_Pivot_Node_";

Result SubMotionAt(CNode* node, QVTime time, CKeyframeInterface*& out) {
  CMotionClipControl* channel = nullptr;
  QV_TRY(GetMotionChannel(node, channel));
  CRTSLayerControl* source = nullptr;
  QV_TRY(FindClipAtTime(*channel, time, source));
  return GetSubMotionKeyframeControl(*source, out);
}

}  // namespace

Result ShiftCurveToZeroAtStart(CPluginRTSControl& control, std::uint32_t channel) {
  CPluginRTSControl::Curve* holder = control.GetChannelCurve(channel);
  if (holder == nullptr || !holder->GetCurve()) return QV_E_BAD_DATA;
  ZT::RFloatControl& curve = *holder->GetCurve();
  float v = 0.0f;
  // The offset is the curve's value at time 0, which need not be that of its first key. It is read
  // before the loop because the loop changes the curve. With 12 at time 0, keys of 12, 15 and 20
  // become 0, 3 and 8.
  QV_TRY(holder->Evaluate(0, v, 0.0f));
  const auto n = static_cast<std::uint32_t>(curve.GetKeyCount());
  for (std::uint32_t i = 0; i < n; ++i) {
    std::shared_ptr<ZT::RKey> key;
    QV_TRY(ZT::ToResult(curve.GetKey(i, key)));
    auto* value = dynamic_cast<ZT::RFloatKey*>(key.get());
    if (value == nullptr) return QV_E_BAD_DATA;
    value->Value -= v;
    // The key is handed back through SetKey so that the curve takes the new value.
    QV_TRY(ZT::ToResult(curve.SetKey(*value)));
  }
  control.SetModified(true);
  return QV_OK;
}

Result SnapRootToGround(CNode* node, QVTime time, float frameRate, std::int32_t mode, const GroundProbe* ground) {
  // Modes below 2 leave the clip alone. Mode 3 also tilts the root to the ground normal; the other
  // modes adjust only the height.
  if (mode < 2) return QV_NOTHING;
  if (node == nullptr) return QV_E_FAIL;
  const float rate = EffectiveFrameRate(frameRate);
  CMotionClipControl* channel = nullptr;
  QV_TRY(GetMotionChannel(node, channel));
  std::size_t index = 0;
  QV_TRY(FindClipKeyIndexAtTime(*channel, time, index));
  const CMotionClipKey key = channel->Keys[index];
  const QVTime end = MotionClipKeyEnd(*channel, key);
  // Whole frames are counted and turned back into ticks in the loop. At rate 30 a key from 600 to
  // 1700 gives frames 3 to 8, sampled at ticks 600 to 1600.
  const auto first = static_cast<std::int64_t>(std::floor(static_cast<float>(key.Time) * rate / 6000.0f));
  const auto last = static_cast<std::int64_t>(std::floor(static_cast<float>(end) * rate / 6000.0f));
  CRTSLayerControl* source = nullptr;
  QV_TRY(FindClipAtTime(*channel, time, source));
  CKeyframeInterface* sub = nullptr;
  QV_TRY(GetSubMotionKeyframeControl(*source, sub));
  CNode* root = nullptr;
  if (Failed(FindSkeletonRoot(node, root)) || root == nullptr) return QV_E_FAIL;
  // The update in the loop is limited to marked nodes, so old marks are dropped and the root alone
  // is marked.
  node->ClearMarks();
  (void)node->MarkByIdSet(ObjectIdSet{root->GetNorqID()});
  CCharacterMotionTarget target;
  QV_TRY(target.Attach(node, false));
  CPointer<CPluginRTSControl> control;
  QV_TRY(target.CreateBoneControl(root, control));
  if (!control) return QV_E_BAD_DATA;
  // Checked once for all six channels, because the loop dereferences the curves without a test and
  // ignores the result of each write.
  for (std::uint32_t c = 0; c < 6; ++c)
    if (control->GetChannelCurve(c) == nullptr || !control->GetChannelCurve(c)->GetCurve()) return QV_E_BAD_DATA;
  for (std::int64_t j = first; j <= last; ++j) {
    const auto t = static_cast<QVTime>(std::lround(static_cast<float>(j) * 6000.0f / rate));
    QV_TRY(node->UpdateWorld(t, 0, 0.0f, true, WU_NO_DATA_PASS | WU_ONLY_MARKED));
    const CVector3<float> p = root->WorldMatrix.GetTranslation();
    float height = 0.0f;
    CVector3<float> normal(0.0f, 0.0f, 1.0f);
    // A frame without a ground hit gets no keys. Without a probe that holds for each frame, and
    // the layer is set with no keys written here.
    if (ground == nullptr || !*ground || !(*ground)(p.x, p.y, height, normal)) continue;
    CMatrix4<float> world = root->WorldMatrix;
    // Only the height is replaced; x and y stay where the motion put them.
    world(3, 2) = height;
    CTransform<float> local = CTransform<float>::Identity();
    const Result converted = LocalRtsUnderUpperLayers(root, 1, t, world, local);
    if (Failed(converted)) return converted;
    // QV_NOTHING means the first conversion did not apply, and the plain world to local conversion
    // takes its place.
    if (converted == QV_NOTHING) QV_TRY(WorldMatrixToLocal(root, world, local, t));
    // Layer keys count from the clip's start: with the clip at 600, the sample at tick 800 is
    // stored at 200.
    const QVTime k = TickSum(std::int64_t(t) - key.Time);
    (void)SetChannelValueAtTime(*control->GetChannelCurve(0), k, local.Translate.x, TT_NONE);
    (void)SetChannelValueAtTime(*control->GetChannelCurve(1), k, local.Translate.y, TT_NONE);
    (void)SetChannelValueAtTime(*control->GetChannelCurve(2), k, local.Translate.z, TT_NONE);
    // Outside mode 3 the sub-motion's own local rotation is keyed unchanged.
    CQuaternion<float> rotation = sub->Local.Rotate;
    if (mode == 3) {
      // The probe's normal is in world space, so it is turned into the node's space before it is
      // compared with the up axis.
      CMatrix3<float> inverse = CMatrix3<float>::Identity();
      node->WorldRotate.Inverse(inverse);
      CVector3<float> n = inverse.Transform(normal);
      if (n.LengthSquared() != 0.0f) n.Normalize();
      const float d = n.Dot(CVector3<float>(0.0f, 0.0f, 1.0f));
      // Rounding can push the dot product slightly past 1 or -1, where acos gives NaN, so both
      // ends are handled apart.
      const float angle = d >= 1.0f ? 0.0f : (d <= -1.0f ? 3.14159265358979f : std::acos(d));
      CVector3<float> axis(0.0f, -1.0f, 0.0f);
      // Near 0 or a half turn the cross product is almost zero and gives no usable axis, so the
      // fixed one stays. A normal of (0, 0.6, 0.8) gives d = 0.8, an angle of about 0.64 and the
      // axis (-1, 0, 0), which turns the up axis onto the normal.
      if (!(angle > 3.14159265358979f - 1e-5f || angle < 1e-5f)) {
        axis = CVector3<float>(0.0f, 0.0f, 1.0f).Cross(n);
        axis.Normalize();
      }
      rotation = CQuaternion<float>::MakeFromAxisAngle(axis, angle);
      CQuaternion<float>::Normalize(rotation);
    }
    CMatrix3<float> m;
    rotation.ToMatrix3(m);
    float ex = 0.0f, ey = 0.0f, ez = 0.0f;
    // The angles must be split in the control's own Euler order, since channels 3 to 5 are stored
    // in that order.
    m.ToEuler(control->GetEulerOrder(), &ex, &ey, &ez);
    (void)SetChannelValueAtTime(*control->GetChannelCurve(3), k, ex, TT_NONE);
    (void)SetChannelValueAtTime(*control->GetChannelCurve(4), k, ey, TT_NONE);
    (void)SetChannelValueAtTime(*control->GetChannelCurve(5), k, ez, TT_NONE);
  }
  // Reached only when all frames went through, so an earlier error leaves the clip's layers as
  // they were.
  return source->SetLayerAt(1, control.Get());
}

// Shifts x and y so that the motion starts at the origin, and leaves z, the height, alone. A
// control of a kind not handled here is left as it is with QV_OK; one without keys gives
// QV_NOTHING.
Result RemoveStartOffsetXY(CRTSControl& control) {
  auto* keys = ObjectCast<CKeyframeInterface>(&control);
  if (keys == nullptr) return QV_OK;
  if (keys->GetKeyCount() == 0) return QV_NOTHING;
  // Curve controls are shifted by their value at time 0, each axis on its own. A failure on one
  // axis is ignored and does not stop the other.
  if (auto* curves = ObjectCast<CPluginRTSControl>(&control)) {
    (void)ShiftCurveToZeroAtStart(*curves, 0);
    (void)ShiftCurveToZeroAtStart(*curves, 1);
    return QV_OK;
  }
  if (ObjectCast<CKeyframeControl>(&control) == nullptr) return QV_OK;
  CTransform<float> first;
  QV_TRY(keys->GetKeyTransform(0, first));
  // Copied before the loop, since key 0 is itself set to zero in the first pass. A first key at
  // (5, -2, 90) turns a later (8, 1, 92) into (3, 3, 92).
  const float x0 = first.Translate.x, y0 = first.Translate.y;
  for (std::uint64_t i = 0; i < keys->GetKeyCount(); ++i) {
    CTransform<float> t;
    QV_TRY(keys->GetKeyTransform(i, t));
    t.Translate.x -= x0;
    t.Translate.y -= y0;
    QV_TRY(keys->SetKeyTransform(i, t));
  }
  return QV_OK;
}

Result RemoveRootAndHipsStartOffsets(CNode* character, QVTime time) {
  CNode* root = nullptr;
  if (Failed(FindSkeletonRoot(character, root)) || root == nullptr) return QV_E_FAIL;
  CNode* bind = FindMotionBindNode(character);
  if (bind == nullptr) return QV_E_CONTROL_MISSING;
  CKeyframeInterface* rootControl = nullptr;
  CKeyframeInterface* bindControl = nullptr;
  // Both controls are found before either is changed, so a failed lookup leaves root and hips in
  // step.
  QV_TRY(SubMotionAt(root, time, rootControl));
  QV_TRY(SubMotionAt(bind, time, bindControl));
  const Result hips = RemoveStartOffsetXY(*bindControl);
  if (Failed(hips)) return hips;
  const Result r = RemoveStartOffsetXY(*rootControl);
  // QV_NOTHING, the answer for a control without keys, is turned into success.
  return Failed(r) ? r : QV_OK;
}

Result BakeControlToKeys(CRTSControl& source, CKeyframeInterface& target, float frameRate, QVTime endTime) {
  const float rate = EffectiveFrameRate(frameRate);
  const auto last = static_cast<std::int64_t>(std::floor(static_cast<float>(endTime) * rate / 6000.0f));
  for (std::int64_t i = 0; i <= last; ++i) {
    // Each time is worked out from the frame index, so rounding does not add up over a long clip.
    // At rate 30 an end time of 500 gives keys at 0, 200 and 400; the end itself gets a key only
    // when it falls on a frame.
    const auto t = static_cast<QVTime>(std::lround(static_cast<float>(i) * 6000.0f / rate));
    // The update leaves its result in source.Local, which the next line reads, so the order
    // matters.
    QV_TRY(source.UpdateRts(t));
    QV_TRY(target.SetKeyAt(t, source.Local, -1, 50.0f));
  }
  return QV_OK;
}

Result ApplyInactiveLayers(CNode* character, QVTime time, const CAnimationLayerControlData& layers) {
  const std::vector<CAnimationLayerControlData::CLayerInfo>& records = layers.GetLayers();
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Only inactive records are applied; a layer that is already off is not switched on by an
    // active record.
    if (records[i].Active) continue;
    CNode* root = nullptr;
    if (character == nullptr || Failed(FindSkeletonRoot(character, root)) || root == nullptr) return QV_E_FAIL;
    // Layer i of a clip's layers takes the record's active flag.
    auto setActive = [&](auto* inner) -> Result {
      auto* layer = inner != nullptr ? inner->GetLayer(i) : nullptr;
      if (layer == nullptr) return QV_E_BAD_DATA;
      layer->Active = records[i].Active;
      layer->SetModified(true);
      return QV_OK;
    };
    QV_TRY(ForEachMotionBone(root, [&](CNode* bone) -> Result {
      CRTSLayerControl* source = nullptr;
      QV_TRY(GetMotionClipSourceAtTime(bone, time, source));
      return setActive(GetMotionSourceLayers(*source));
    }));
    if (IsSupportedCharacterType(character)) {
      QV_TRY(ForEachHikEffector(character, [&](CEffectorClipControl* clip) -> Result {
        if (clip == nullptr) return QV_OK;
        CEffectorLayerControl* source = nullptr;
        const Result playing = GetEffectorClipSourceAtTime(*clip, time, source);
        // No clip at this time would leave source null, so here it counts as bad data and not as
        // an empty result.
        QV_TRY(playing == QV_NOTHING ? QV_E_BAD_DATA : playing);
        return setActive(GetEffectorSourceLayers(*source));
      }));
    }
    // The world pose is refreshed after each inactive record, once its bones and effectors are
    // both done.
    QV_TRY(character->UpdateWorld(0, 0, 0.0f, true, 0));
  }
  return QV_OK;
}

// Visits the bones in collected order and stops at the first failure, which it returns. The list
// is complete before the first call, so the function does not run in the middle of the collecting.
Result ForEachMotionBone(CNode* skeletonRoot, const std::function<Result(CNode*)>& function) {
  if (skeletonRoot == nullptr || !function) return QV_E_INVALID_ARG;
  CCharacterMotionTarget target;
  QV_TRY(target.Attach(skeletonRoot, true));
  std::vector<CNode*> bones;
  QV_TRY(target.CollectMotionBones(bones));
  for (CNode* bone : bones) {
    if (bone->NameRef() == kPivotNodeName) continue;
    QV_TRY(function(bone));
  }
  return QV_OK;
}

Result CopyEffectorChannelValue(const CEffectorKeyControl& source, QVTime sourceTime, CEffectorKeyControl& target,
                                QVTime targetTime, std::uint32_t channel) {
  if (channel == 8 || channel == 9) return QV_NOTHING;  // pull and resist are never copied
  const CPointer<CEffectorKeyControl::Curve> from = source.GetChannelCurve(channel);
  const CPointer<CEffectorKeyControl::Curve> to = target.GetChannelCurve(channel);
  if (!from || !to || !from->GetCurve() || !to->GetCurve()) return QV_E_BAD_DATA;
  // A channel without source keys writes nothing, so the target keeps what it has there.
  if (from->GetCurve()->GetKeyCount() == 0) return QV_NOTHING;
  float v = 0.0f;
  QV_TRY(from->Evaluate(sourceTime, v, 0.0f));
  return SetChannelValueAtTime(*to, targetTime, v, -1);
}

Result BakeEffectorClipKeys(QVTime start, QVTime end, float frameRate, const CEffectorClipControl& clip,
                            std::size_t keyIndex, const CEffectorKeyControl& source, CEffectorKeyControl& target) {
  if (keyIndex >= clip.Clip.Keys.size()) return QV_E_RANGE;
  const CMotionClipKey& k = clip.Clip.Keys[keyIndex];
  // A rate above 12000 would round the step to 0 and the loop below would never end, hence the
  // minimum of one tick.
  const QVTime step = std::max<QVTime>(1, static_cast<QVTime>(std::lround(6000.0f / EffectiveFrameRate(frameRate))));
  auto bake = [&](QVTime e) -> Result {
    // Two clocks are in use: the source is read at the time the clip key maps to, while the target
    // key is placed relative to start.
    const QVTime sourceTime = clip.Clip.ToSourceTime(TickSum(std::int64_t(e) - k.Time), k);
    for (std::uint32_t channel = 0; channel < CEffectorKeyControl::kChannelCount; ++channel) {
      const Result r = CopyEffectorChannelValue(source, sourceTime, target, TickSum(std::int64_t(e) - start), channel);
      if (Failed(r)) return r;
    }
    return QV_OK;
  };
  for (QVTime e = start; e < end; e += step) QV_TRY(bake(e));
  // The end is baked apart from the loop, so it gets a key even when the range is no multiple of
  // the step. From 0 to 500 at rate 30 the keys fall at 0, 200, 400 and 500.
  return bake(end);
}

Result CopyEffectorKeysAtTimes(QVTime start, QVTime end, const CEffectorClipControl& clip, std::size_t keyIndex,
                               const CEffectorKeyControl& source, CEffectorKeyControl& target,
                               const std::vector<SChannelTime>& times) {
  if (keyIndex >= clip.Clip.Keys.size()) return QV_E_RANGE;
  const CMotionClipKey& k = clip.Clip.Keys[keyIndex];
  for (const SChannelTime& record : times) {
    if (record.Channel < 0) return QV_E_RANGE;
    const auto channel = static_cast<std::uint32_t>(record.Channel);
    const CPointer<CEffectorKeyControl::Curve> from = source.GetChannelCurve(channel);
    if (!from || !from->GetCurve()) return QV_E_BAD_DATA;
    const ZT::RFloatControl& curve = *from->GetCurve();
    ZT::RTime last = 0;
    if (curve.GetKeyCount() > 0)
      QV_TRY(ZT::ToResult(curve.GetKeyTime(static_cast<std::uint32_t>(curve.GetKeyCount() - 1), last)));
    const std::int64_t c = record.Time;
    // Record times count from the clip key's start. With the key at 800, a record at 100 lies at
    // 900 on the timeline, and with start at 600 it lands at 300 in the target.
    const std::int64_t at = std::int64_t(k.Time) + c;
    // Skips a record that sits exactly at the range's length when the source curve ends before it.
    // For a range of 1000 and a last source key at 800, a record at 1000 is dropped and one at 900
    // is kept.
    if (!(c != std::int64_t(end) - start || static_cast<std::int64_t>(last) >= c)) continue;
    if (at < start || at > end) continue;
    const QVTime sourceTime = clip.Clip.ToSourceTime(static_cast<QVTime>(c), k);
    const Result r = CopyEffectorChannelValue(source, sourceTime, target, TickSum(at - start), channel);
    if (Failed(r)) return r;
  }
  return QV_OK;
}

namespace {

Result AlignClip(CNode* node, QVTime time, float frameRate, bool rotation) {
  if (node == nullptr) return QV_E_INVALID_ARG;
  CMotionClipControl* channel = nullptr;
  QV_TRY(GetMotionChannel(node, channel));
  CQuaternion<float> r0;
  CVector3<float> t0;
  {
    CCharacterMotionTarget target;
    CNode* top = node->GetTopAncestor();
    QV_TRY(target.Attach(top != nullptr ? top : node, false));
    CPointer<CDisableData> disabled;
    // The clips that cover this time are taken out, so the update below gives the pose the channel
    // has without them. That pose is what the clip gets aligned to.
    MakeDisableData(disabled, target, {static_cast<std::int32_t>(time)});
    const Result updated = channel->UpdateRts(time);
    CMatrix3<float> upper;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) upper(i, j) = channel->WorldMatrix(i, j);
    r0 = CQuaternion<float>::MakeFromMatrix3(upper);
    t0 = channel->WorldMatrix.GetTranslation();
    // The keys go back before the result of the update is checked, so a failed update does not
    // leave clips disabled. The key lookup further down also needs the full list.
    ReleaseDisableData(disabled);
    QV_TRY(updated);
  }
  std::size_t index = 0;
  QV_TRY(FindClipKeyIndexAtTime(*channel, time, index));
  if (index == 0) return QV_NOTHING;  // nothing to continue from
  CRTSLayerControl* source = nullptr;
  QV_TRY(GetClipSourceOfKey(*channel, index, source));
  CKeyframeInterface* sub = nullptr;
  QV_TRY(GetSubMotionKeyframeControl(*source, sub));
  const float rate = EffectiveFrameRate(frameRate);
  const QVTime o = channel->Keys[index].Time;
  const float f = sub->Frequency != 0.0f ? sub->Frequency : 1.0f;
  // The sub-motion's length as played: a last key at 2400 with frequency 2 lasts 1200 ticks. With
  // the clip at 600 and rate 30, frames run from 3 to 9 and give seven keys, at 0 to 1200 from the
  // clip's start.
  const QVTime u = RoundTicks(static_cast<float>(sub->GetLastKeyTime()) / f);
  const auto v = static_cast<std::int64_t>(std::floor(rate * static_cast<float>(o) / 6000.0f));
  const auto e = static_cast<std::int64_t>(std::floor(rate * static_cast<float>(TickSum(std::int64_t(o) + u)) / 6000.0f));
  CCharacterMotionTarget target;
  CNode* top = node->GetTopAncestor();
  QV_TRY(target.Attach(top != nullptr ? top : node, false));
  CPointer<CPluginRTSControl> keys;
  QV_TRY(target.CreateBoneControl(node, keys));
  CQuaternion<float> q0Inverse;
  CVector3<float> d;
  CMatrix3<float> m0;
  r0.ToMatrix3(m0);
  for (std::int64_t i = v; i <= e; ++i) {
    const auto t = static_cast<QVTime>(std::lround(static_cast<float>(i - v) * 6000.0f / rate));
    QV_TRY(sub->UpdateRts(t));
    CTransform<float> l = sub->Local;
    if (rotation) {
      // Taken from the first frame only and used for all later ones. On the first frame it cancels
      // the clip's own rotation and leaves r0, the pose to continue from; later frames keep their
      // turn relative to that.
      if (i == v) CQuaternion<float>::Inverse(q0Inverse, l.Rotate);
      CQuaternion<float> turned = r0;
      turned *= l.Rotate;
      l.Rotate = turned;
      l.Translate = m0.Transform(l.Translate);
      l.Rotate *= q0Inverse;
      CMatrix3<float> mi;
      q0Inverse.ToMatrix3(mi);
      l.Translate = mi.Transform(l.Translate);
    } else {
      // One offset, fixed on the first frame, moves the whole clip and keeps its path. With t0 at
      // (10, 0, 90) and a first position of (2, 0, 90), each frame moves by (8, 0, 0).
      if (i == v) d = t0 - l.Translate;
      l.Translate = l.Translate + d;
    }
    QV_TRY(keys->SetKeyAt(t, l, TT_NONE, 50.0f));
  }
  return source->SetLayerAt(1, keys.Get());
}

}  // namespace

Result AlignClipRotation(CNode* node, QVTime time, float frameRate) { return AlignClip(node, time, frameRate, true); }

Result AlignClipTranslation(CNode* node, QVTime time, float frameRate) {
  return AlignClip(node, time, frameRate, false);
}

// Hands each effector's clip source from one character to the other and renames it. A target that
// is no character gives QV_NOTHING, and an effector without a clip source is passed over.
Result MoveEffectorClipSources(CNode* source, CNode* target, const WString& name, CMotionClipKey& key) {
  if (target == nullptr || !target->IsCustomIdCategory(kCharacterCategory)) return QV_NOTHING;
  CIkMan* from = GetCharacterIkSolver(source);
  CIkMan* to = GetCharacterIkSolver(target);
  if (from == nullptr || to == nullptr) return QV_E_BAD_DATA;
  CEffectorControl* fromChannel = nullptr;
  CEffectorControl* toChannel = nullptr;
  QV_TRY(GetSolverEffectorChannel(from, fromChannel));
  QV_TRY(GetSolverEffectorChannel(to, toChannel));
  return ForEachHikEffectorIndex([&](std::int32_t effector) -> Result {
    const auto i = static_cast<std::uint32_t>(effector);
    auto* mine = ObjectCast<CEffectorClipControl>(toChannel->GetEffectorControl(i));
    auto* theirs = ObjectCast<CEffectorClipControl>(fromChannel->GetEffectorControl(i));
    if (mine == nullptr || theirs == nullptr) return QV_E_BAD_DATA;
    ObjectFilter filter;
    filter.Rtti = &rtti::CEffectorLayerControl;
    auto* clipSource = ObjectCast<CEffectorLayerControl>(theirs->FindObject(filter));
    if (clipSource == nullptr) return QV_OK;
    // Written again for each effector that moves a source, so the caller ends up with the first
    // key of the last one that had keys. If none had, key stays as it came in.
    if (!theirs->Clip.Keys.empty()) key = theirs->Clip.Keys.front();
    // Holds a reference while the source belongs to neither clip; without it the removal could
    // free the object before it is added.
    CPointer<CEffectorLayerControl> moving(clipSource);
    (void)theirs->Clip.RemoveLayer(clipSource);
    moving->SetName(name);
    return mine->AddClip(moving.Get(), false);
  });
}

Result ClearEffectorClipControl(CEffectorClipControl& clip) {
  QV_TRY(clip.Clip.RemoveAllLayers(true));
  // Swapping with an empty vector also gives up the storage, which clear() would keep.
  std::vector<CMotionClipKey>().swap(clip.Clip.Keys);
  clip.Clip.ControlStatic.clear();
  clip.SetModified(true);
  return QV_OK;
}

Result ClearEffectorAndReachClips(CNode* character) {
  CIkMan* solver = GetCharacterIkSolver(character);
  if (solver == nullptr) return QV_NOTHING;
  std::vector<CReachClipControl*> reaches;
  std::vector<CReachOffsetsControl*> offsets;
  // The controls are gathered first and edited afterwards, so the walk along the chain does not
  // depend on links that the edits might change.
  for (CControl* c = solver->GetControl(); c != nullptr; c = c->GetNextControl()) {
    if (auto* reach = ObjectCast<CReachClipControl>(c)) reaches.push_back(reach);
    if (auto* offset = ObjectCast<CReachOffsetsControl>(c)) offsets.push_back(offset);
  }
  for (std::size_t i = reaches.size(); i-- > 0;) {
    CClipBase<CClipKey>& clip = reaches[i]->Clip;
    clip.Keys.clear();
    // Runs backwards so that a removal does not shift the layers still to be visited. Layers
    // flagged static stay, and a layer beyond the end of the flag list counts as not static.
    for (std::size_t k = clip.Layers.size(); k-- > 0;) {
      if (k < clip.ControlStatic.size() && clip.ControlStatic[k]) continue;
      QV_TRY(clip.RemoveLayer(clip.Layers[k].Get()));
    }
    QV_TRY(reaches[i]->SetControlledObject(reaches[i]->GetControlledObject()));
    reaches[i]->SetModified(true);
  }
  for (CReachOffsetsControl* offset : offsets) {
    // The curves stay in place and lose only their keys; channels without a curve are skipped.
    for (const auto& [index, curve] : offset->GetChannelCurves())
      if (curve && curve->GetCurve()) QV_TRY(ZT::ToResult(curve->GetCurve()->RemoveAllKeys()));
    offset->SetModified(true);
  }
  CEffectorControl* channel = nullptr;
  // A character without an effector channel is no error, as the reach controls are already cleared
  // by now.
  if (Failed(GetCharacterEffectorChannel(character, channel))) return QV_OK;
  return ForEachHikEffector(character, [](CEffectorClipControl* clip) {
    return clip != nullptr ? ClearEffectorClipControl(*clip) : QV_OK;
  });
}

}  // namespace QV
