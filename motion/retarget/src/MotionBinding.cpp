/*
 * Converts the key controls of motion nodes between keyframe and curve form, and stores a motion's
 * starting pose in the character's data. A conversion samples the old control at a steady frame
 * rate into a new one and then swaps the two in the node's chain. The old control stays in place
 * until the new one is filled, so a failed sampling leaves the node as it was. Two services expose
 * the conversions and the storing.
 */
#include "qv/retarget/MotionBinding.h"

#include <cmath>
#include <new>
#include <vector>

#include "qv/character/CharacterData.h"
#include "qv/control/KeyframeControl.h"
#include "qv/foundation/FrameTime.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ClipSpans.h"
#include "qv/motion/MotionClips.h"
#include "qv/object/Helpers.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/Stream.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// The first control of the object's chain of exactly class T.
template <class T>
T* FirstControlOf(CNode& object) {
  CControl* first = object.GetControl();
  if (first == nullptr) return nullptr;
  ObjectFilter filter;
  filter.Rtti = &T::Rtti();
  return static_cast<T*>(first->FindObject(filter));
}

// Keys `to` once per frame of `rate` from 0 to the end of `from` (its last
// key time over its frequency), each holding what `from` evaluates there.
Result ResampleInto(CKeyframeInterface& from, CKeyframeInterface& to, float frameRate) {
  const float rate = EffectiveFrameRate(frameRate);
  // Dividing by the frequency gives the playing time: a last key at 6000 with frequency 2 ends at
  // 3000. A frequency of 0 gives an end of 0 and so a single key.
  const QVTime end = from.Frequency != 0.0f
                         ? static_cast<QVTime>(std::lround(static_cast<double>(from.GetLastKeyTime()) / from.Frequency))
                         : 0;
  // Rounding down keeps keys from passing the end. With 6000 ticks per second and 30 frames per
  // second, an end of 3100 gives 15.5, so frames 0 to 15 are keyed, 16 keys in all.
  const auto last = static_cast<std::int64_t>(std::floor(static_cast<double>(end) * rate / kTicksPerSecond));
  for (std::int64_t i = 0; i <= last; ++i) {
    // Each time is worked out from the frame index, so rounding does not add up: at rate 7 frame 7
    // falls on 6000, where seven rounded steps of 857 would reach 5999.
    const auto t = static_cast<QVTime>(std::lround(static_cast<double>(i) * kTicksPerSecond / rate));
    CTransform<float> value;
    QV_TRY(from.Evaluate(t, value));
    QV_TRY(to.SetKeyAt(t, value, TT_NONE, 50.0f));
  }
  return QV_OK;
}

// Puts `fresh` in the place of `old` in the object's chain.
Result ReplaceControl(CNode& object, CRTSControl& old, CRTSControl& fresh) {
  fresh.SlaveMode = old.SlaveMode;
  fresh.SetName(old.NameRef());
  fresh.SetModified(true);
  // The old control marks the place for the new one, so it must still be in the chain here and is
  // removed afterwards.
  QV_TRY(object.InsertControlAfter(&old, &fresh));
  return object.RemoveControl(&old);
}

}  // namespace

Result ConvertKeyframeToCurve(CNode* object, float frameRate, std::int32_t rtsFlag) {
  if (object == nullptr) return QV_E_INVALID_ARG;
  CKeyframeControl* keys = FirstControlOf<CKeyframeControl>(*object);
  if (keys == nullptr) return QV_NOTHING;
  // Holds the old control through the swap, since removing it from the node could release it.
  CPointer<CKeyframeControl> hold(keys);
  CPointer<CPluginRTSControl> curve;
  QV_TRY(CreateCurveRtsControl(curve, rtsFlag));
  QV_TRY(ResampleInto(*keys, *curve, frameRate));
  return ReplaceControl(*object, *keys, *curve);
}

// Resamples the curve into keyframes, then filters the channels by the mask. Returns QV_NOTHING
// for a node without a curve control.
Result ConvertCurveToKeyframe(CNode* object, float frameRate, std::uint32_t channelMask, const CNode* reference) {
  if (object == nullptr) return QV_E_INVALID_ARG;
  CPluginRTSControl* curve = FirstControlOf<CPluginRTSControl>(*object);
  if (curve == nullptr) return QV_NOTHING;
  CPointer<CPluginRTSControl> hold(curve);
  CPointer<CKeyframeControl> keys(new (std::nothrow) CKeyframeControl);
  if (!keys) return QV_E_OUT_OF_MEMORY;
  QV_TRY(ResampleInto(*curve, *keys, frameRate));
  QV_TRY(ReplaceControl(*object, *curve, *keys));
  // This must follow the swap: ReplaceControl copies the old slave mode into the new control, and
  // the mask needs it to choose its base pose.
  return ApplyRtsChannelMask(*keys, keys->SlaveMode, channelMask, reference);
}

// Bit 1 keeps the key's rotation, bit 2 its translation and bit 4 its scale; what is not kept
// comes from the base. Mask 1 with a reference in default basis mode keeps the rotation and takes
// translation and scale from the reference's basis. Mask 7 keeps all three.
Result ApplyRtsChannelMask(CKeyframeInterface& control, std::int32_t slaveMode, std::uint32_t channelMask,
                           const CNode* reference) {
  CTransform<float> base = CTransform<float>::Identity();
  // In other slave modes, or without a reference, the channels left out become identity.
  if (channelMask != 7 && slaveMode == SM_DEFAULT_BASIS && reference != nullptr) base = reference->Basis;
  for (std::uint64_t i = 0; i < control.GetKeyCount(); ++i) {
    CTransform<float> key;
    QV_TRY(control.GetKeyTransform(i, key));
    CTransform<float> value = base;
    if ((channelMask & 1u) != 0) value.Rotate = key.Rotate;
    if ((channelMask & 2u) != 0) value.Translate = key.Translate;
    if ((channelMask & 4u) != 0) value.Scale = key.Scale;
    QV_TRY(control.SetKeyTransform(i, value));
  }
  return QV_OK;
}

// Reduces the given motion itself to one pose before writing it, so its later keys are gone from
// the caller's stream afterwards.
Result StoreDefaultMotion(CNode& character, CStream& motion, bool mode) {
  auto* root = ObjectCast<CNode>(motion.GetRootNode(0));
  CCharacterData* data = GetCharacterDataOf(&character);
  if (root == nullptr || root->NameRef() != u"QV_MotionFileRoot" || data == nullptr) return QV_E_BAD_DATA;
  // The stored motion is the pose at time 0: one key per control.
  for (CKeyframeInterface* keys : CollectDistinct<CKeyframeInterface>(*root, true)) {
    QV_TRY(keys->UpdateRts(0));
    // The pose is copied out before the keys it was evaluated from are removed.
    const CTransform<float> pose = keys->Local;
    QV_TRY(keys->RemoveAllKeys());
    QV_TRY(keys->SetKeyAt(0, pose, TT_NONE, 50.0f));
  }
  // Numbered like a saved file, so that the stored bytes do not depend on
  // the ids the motion's objects have in memory.
  CMemoryIoBuffer buffer;
  motion.SetIoBuffer(&buffer);
  motion.SetNumberedIds(true);
  const Result written = motion.WriteAll(kStreamAllSections);
  // The buffer is local, so the stream must let go of it on failure too; the write result is
  // tested after that.
  motion.SetIoBuffer(nullptr);
  QV_TRY(written);
  CBuffer<std::uint8_t> bytes;
  // If nothing was written, an empty block is stored.
  if (buffer.GetWritten() > 0) QV_TRY(bytes.Assign(buffer.GetWritten(), buffer.GetData()));
  return data->SetSerializedData(mode, bytes);
}

void InstallMotionBindingServices(SKernelServices& s) {
  s.BindMotionBone = [](CNode& motionNode, CNode& bone, float frameRate, std::uint32_t rtsKind, bool toCurve) {
    // The same number serves two purposes: the kind of curve control to create in one direction,
    // the channel mask in the other. The bone matters only for the second, as the reference pose.
    return toCurve ? ConvertKeyframeToCurve(&motionNode, frameRate, static_cast<std::int32_t>(rtsKind))
                   : ConvertCurveToKeyframe(&motionNode, frameRate, rtsKind, &bone);
  };
  s.StoreMotionFileData = [](CNode& character, CStream& motion, bool mode) {
    return StoreDefaultMotion(character, motion, mode);
  };
}

}  // namespace QV
