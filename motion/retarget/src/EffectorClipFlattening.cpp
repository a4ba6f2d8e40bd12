/*
 * Rewrites an effector clip key that loops, runs at another speed or is time-warped, so that it
 * plays once at normal speed with the repeats written out as keys. User layers, their weights, the
 * sub-motion and the active channel are baked in turn, each through the clip key as it still
 * stands. The key is therefore changed last; changing it sooner would make the later bakes sample
 * different timing. In the source, layer 0 holds the user layers, layer 1 the sub-motion and layer
 * 2 the active channel.
 */
#include "qv/retarget/EffectorClipFlattening.h"

#include <cmath>

#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorClips.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/motion/ClipFlattening.h"
#include "qv/motion/ClipSpans.h"
#include "qv/retarget/ClipEditing.h"
#include "qv/retarget/EffectorClipSources.h"
#include "qv/retarget/EffectorKeyTimes.h"

namespace QV {

namespace {

// The tolerance absorbs float rounding: 1.000001 counts as one, 1.001 does not.
bool IsOne(float v) { return std::fabs(v - 1.0f) < 1e-5f; }

// A copy of an effector key control, keyed at the gathered times of the
// clip key over [from, to].
Result FlattenedCopy(const CEffectorClipControl& clip, std::size_t keyIndex, const CEffectorKeyControl& keys,
                     CEffectorKeyControl& into, float rate, QVTime from, QVTime to, QVTime reference) {
  FrameSampleContext context;
  QV_TRY(GatherEffectorClipKeyTimes(clip, keys, keyIndex, rate, context, reference));
  return CopyEffectorKeysAtTimes(from, to, clip, keyIndex, keys, into, context.ChannelTimes);
}

}  // namespace

Result FlattenEffectorClipKey(CEffectorClipControl& clip, QVTime time, const SMotionSamplingSettings& settings) {
  MotionClipPart& clips = clip.Clip;
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  if (clips.FindClipKeyAtTime(time, 0, current, next, remaining) < CS_AFTER_LAST) return QV_E_BAD_DATA;
  const std::size_t index = current;
  // A copy, so the old timing stays at hand for the span and the source lookup.
  const CMotionClipKey k = clips.Keys[index];
  // Nothing to write out when the key already plays once, at normal speed and without a warp.
  if (IsOne(k.LoopCount) && IsOne(k.Frequency) && k.TimeWarpType == 0) return QV_NOTHING;
  CPointer<CEffectorLayerControl> source(ObjectCast<CEffectorLayerControl>(clips.SourceOf(k)));
  if (!source) return QV_E_BAD_DATA;
  const float rate = EffectiveFrameRate(settings.FrameRate);
  const QVTime whole = MotionClipWholeSpan(clips, k);
  const QVTime from = k.Time;
  const QVTime to = TickSum(std::int64_t(from) + whole);

  // The user layers.
  std::vector<CEffectorKeyControl*> layers;
  QV_TRY(CollectEffectorKeyControls(*source, layers));
  CEffectorLayerControl* inner = GetEffectorSourceLayers(*source);
  for (CEffectorKeyControl* layer : layers) {
    // Holds the old layer while SetLayerAt puts the copy in its slot.
    CPointer<CEffectorKeyControl> x(layer);
    CPointer<CBase> made;
    QV_TRY(x->Clone(made));
    CPointer<CEffectorKeyControl> copy(ObjectCast<CEffectorKeyControl>(made.Get()));
    if (!copy) return QV_E_BAD_DATA;
    copy->ReferenceMode = CEffectorBaseControl::Identity;
    copy->SetModified(true);
    copy->SetName(x->NameRef());
    // The clone is made for its settings; its keys go, since they sit at the unlooped times.
    QV_TRY(copy->ClearKeys());
    // A reference of -1 stays negative in the gathering, which then adds no reference time and no
    // fill-in frames.
    QV_TRY(FlattenedCopy(clip, index, *x, *copy, rate, from, to, -1));
    std::size_t at = 0;
    while (at < inner->GetLayerCount() && inner->GetLayer(at) != x.Get()) ++at;
    QV_TRY(inner->SetLayerAt(at, copy.Get()));
  }
  QV_TRY(FlattenLayerWeightKeys(clips, index, *inner, false, rate, from, to));

  // The sub-motion, frame by frame.
  CPointer<CEffectorKeyControl> sub(ObjectCast<CEffectorKeyControl>(source->GetLayer(1)));
  if (!sub) return QV_E_BAD_DATA;
  CPointer<CEffectorKeyControl> baked;
  QV_TRY(CreateEffectorSubMotionChannel(baked));
  baked->SetEffector(source->Effector);
  QV_TRY(BakeEffectorClipKeys(from, to, rate, clip, index, *sub, *baked));
  QV_TRY(source->SetLayerAt(1, baked.Get()));

  // The active channel, at its keys.
  CEffectorKeyControl* oldActive = nullptr;
  QV_TRY(GetEffectorSourceKeyControl(*source, oldActive));
  CPointer<CEffectorKeyControl> active(oldActive);
  CPointer<CEffectorKeyControl> fresh;
  QV_TRY(CreateEffectorActiveChannel(fresh));
  fresh->SetEffector(source->Effector);
  // With from as reference, the time relative to the clip key is 0. Frames are then filled in only
  // between a key before 0 and the following key after 0.
  QV_TRY(FlattenedCopy(clip, index, *active, *fresh, rate, from, to, from));
  QV_TRY(source->SetLayerAt(2, fresh.Get()));

  // The baking calls ran in between, so the index is checked again before the write.
  if (index >= clips.Keys.size()) return QV_E_RANGE;
  CMotionClipKey& key = clips.Keys[index];
  key.LoopCount = 1.0f;
  key.Frequency = 1.0f;
  // The whole looped span becomes the length of the single pass.
  key.Length = whole;
  key.TimeWarpType = 0;
  key.Reverse = false;
  clip.SetModified(true);
  return QV_OK;
}

}  // namespace QV
