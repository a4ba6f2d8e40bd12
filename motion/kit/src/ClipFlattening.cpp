/*
 * Bakes a looped, sped-up or time-warped motion clip key into plain keys, so that the clip plays
 * once at frequency 1 without a warp. FlattenMotionClipKey drives the work: it rewrites the motion
 * layers, the layer weights, the gesture clips of hand bones and finally the sub motion, and then
 * resets the key. The gather functions turn source keys into times relative to the clip start, and
 * the copy functions sample the source at those times. Both depend on the key's old loop,
 * frequency and warp settings, so these must stay in place until the sampling is done.
 */
#include "qv/motion/ClipFlattening.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/control/Keys.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/motion/ClipSpans.h"
#include "qv/motion/KeyTimes.h"
#include "qv/motion/MotionApply.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// The result is used as a divisor, so zero, infinity and NaN become 1.
float SafeFrequency(float f) { return f != 0.0f && std::isfinite(f) ? f : 1.0f; }

bool IsOne(float v) { return std::fabs(v - 1.0f) < 1e-5f; }

// The time-warp root at x, mirrored for a reversed key.
float WarpRoot(const CMotionClipKey& k, float x) {
  // A root of 0.25 becomes 0.75 on a reversed key, so early source keys land late in the pass.
  const float w = EvaluateTransitionCurveRoot(x, k.TimeWarpType, k.TimeWarpStrength);
  return k.Reverse ? 1.0f - w : w;
}

// round(round(len x (w + loop)) / Frequency).
QVTime MappedTime(const CMotionClipKey& k, float len, float w, float loop) {
  // With len 6000, w 0.5, loop 1 and Frequency 2 the inner product is 9000 and the result 4500.
  return RoundTicks(static_cast<float>(RoundTicks(len * (w + loop))) / SafeFrequency(k.Frequency));
}

// A search state below CS_AFTER_LAST is refused, and index is then left as it was.
Result KeyAtTime(const CMotionClipControl& channel, QVTime time, std::size_t& index) {
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  if (channel.FindClipKeyAtTime(time, 0, current, next, remaining) < CS_AFTER_LAST) return QV_E_BAD_DATA;
  index = current;
  return QV_OK;
}

template <class T>
Result CloneAs(const T& object, CPointer<T>& out) {
  CPointer<CBase> made;
  QV_TRY(object.Clone(made));
  // Clone hands back a CBase, so a copy of an unexpected type ends up null here and is reported as
  // bad data.
  out.Reset(ObjectCast<T>(made.Get()));
  return out ? QV_OK : QV_E_BAD_DATA;
}

// Compares by pointer identity, and returns the fallback when the layer is not in the stack.
std::size_t LayerIndexOf(const CRTSLayerControl& layers, const CControl* layer, std::size_t fallback) {
  for (std::size_t i = 0; i < layers.GetLayerCount(); ++i)
    if (layers.GetLayer(i) == layer) return i;
  return fallback;
}

// The layer controls of the motion get copies keyed over the whole key.
Result FlattenMotionLayers(CMotionClipControl& channel, std::size_t keyIndex, CRTSLayerControl& source, float rate,
                           QVTime from, QVTime to) {
  std::vector<CKeyframeInterface*> layers;
  QV_TRY(CollectMotionLayerControls(source, layers));
  CRTSLayerControl* inner = GetMotionSourceLayers(source);
  if (inner == nullptr) return QV_E_BAD_DATA;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    CPointer<CKeyframeInterface> x(layers[i]);
    CPointer<CKeyframeInterface> copy;
    QV_TRY(CloneAs(*x, copy));
    copy->SlaveMode = SM_IDENTITY_LOCAL;
    copy->SetModified(true);
    copy->SetName(x->NameRef());
    // Only the copy is emptied. The original keeps its keys, since the next steps read their times
    // and sample its poses.
    const Result cleared = copy->RemoveAllKeys();
    if (Failed(cleared)) return cleared;
    SRtsKeyTimes times;
    // The limit of -1 turns off the extra samples around a cut, as the whole key is kept.
    QV_TRY(GatherRtsKeyTimes(channel, *x, keyIndex, rate, times, -1));
    QV_TRY(CopyRtsKeysAtTimes(from, to, channel, keyIndex, *x, *copy, times));
    // The layer's own place in the stack (the list leaves out layers that
    // are no keyframe controls).
    QV_TRY(inner->SetLayerAt(LayerIndexOf(*inner, x.Get(), i), copy.Get()));
  }
  return QV_OK;
}

// The gesture clips below a hand become one keyframe clip per frame range.
Result FlattenGestureClips(const CMotionClipControl& channel, std::size_t keyIndex, CRTSLayerControl& source,
                           float rate) {
  if (source.GetLayerCount() != 3) return QV_E_BAD_DATA;
  auto* gestures = ObjectCast<CRTSClipControl>(source.GetLayer(2));
  if (gestures == nullptr) return QV_E_BAD_DATA;
  std::vector<std::int32_t> starts, ends, indexes;
  // The ranges refer to gesture keys by index, so they are computed and fully sampled before the
  // keys are cleared below.
  QV_TRY(ComputeSubClipFrameRanges(channel, keyIndex, rate, starts, ends, indexes));
  const CMotionClipKey& k = channel.Keys[keyIndex];
  std::vector<CPointer<CKeyframeControl>> made;
  for (std::size_t r = 0; r < starts.size(); ++r) {
    const CClipKey& q = gestures->Keys[static_cast<std::size_t>(indexes[r])];
    auto* x = ObjectCast<CRTSControl>(gestures->SourceOf(q));
    if (x == nullptr) return QV_E_BAD_DATA;
    CPointer<CKeyframeControl> keys(new (std::nothrow) CKeyframeControl);
    if (!keys) return QV_E_OUT_OF_MEMORY;
    keys->SetName(x->NameRef());
    keys->SlaveMode = SM_DEFAULT_BASIS;
    keys->SetModified(true);
    // Keys are stored relative to the first frame of their range, because the new clip key's Time
    // puts them back on the timeline.
    const QVTime first = TimeOfFrame(starts[r], rate);
    // The end frame is not sampled: a range from 10 to 14 gives keys for frames 10, 11, 12 and 13,
    // and a clip length of four frames.
    for (std::int32_t f = starts[r]; f < ends[r]; ++f) {
      const QVTime tau = TimeOfFrame(f, rate);
      // The gesture clip plays at the source time of the motion clip.
      const QVTime s = channel.ToSourceTime(tau, k);
      // Two mappings are chained: motion clip time to source time, then, less the gesture key's
      // start, to the time inside the gesture's own source. UpdateRts leaves the pose in Local,
      // which the next line stores.
      QV_TRY(x->UpdateRts(gestures->ToSourceTime(TickSum(std::int64_t(s) - q.Time), q)));
      QV_TRY(AddTransformKey(*keys, TickSum(std::int64_t(tau) - first), x->Local, TT_NONE, 50.0f));
    }
    made.push_back(keys);
  }
  // From here the old gestures are gone. The new controls already hold the sampled poses, so
  // nothing reads the old layers again.
  gestures->Keys.clear();
  QV_TRY(gestures->RemoveAllLayers(false));
  for (std::size_t r = 0; r < made.size(); ++r) {
    QV_TRY(gestures->AddClip(made[r].Get(), false));
    CClipKey key;
    key.Time = TimeOfFrame(starts[r], rate);
    key.Length = TickSum(std::int64_t(TimeOfFrame(ends[r], rate)) - key.Time);
    // AddClip has just appended the layer, so the last index is its ID.
    key.ClipID = static_cast<std::int32_t>(gestures->Layers.size()) - 1;
    QV_TRY(gestures->SetClipKey(key));
  }
  return QV_OK;
}

}  // namespace

// Times, TransitionTypes, TransitionStrengths and Sampled run in parallel, one entry for each
// time. The first entry for a time wins: a frame sample at 600 does not replace a real key already
// gathered at 600, and the call returns QV_NOTHING. Entries stay in the order of the calls and are
// not sorted.
Result SRtsKeyTimes::Append(std::int32_t time, std::int32_t type, float strength, std::int32_t sampled) {
  try {
    if (!Present.insert(time).second) return QV_NOTHING;
    Times.push_back(time);
    TransitionTypes.push_back(type);
    TransitionStrengths.push_back(strength);
    Sampled.push_back(sampled);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result AddTransformKey(CKeyframeInterface& control, QVTime time, const CTransform<float>& value, std::int32_t type,
                       float strength) {
  return control.SetKeyAt(time, value, type, strength);
}

QVTime MotionClipWholeSpan(const MotionClipPart& channel, const CMotionClipKey& key) {
  const CFrameClipData whole;
  // Uses the same frequency guard as MappedTime, so a zero frequency counts as 1 for both the span
  // and the mapped key times.
  return channel.GetLoopDuration(key, SafeFrequency(key.Frequency), &whole);
}

// Builds a copy of the weight control whose curves are emptied and refilled from the original, one
// channel at a time. The transformLayer flag picks the gather and copy pair, and the two halves
// must match because they share the sample context.
Result FlattenLayerWeightKeys(const MotionClipPart& clips, std::size_t keyIndex, CControl& layers,
                              bool transformLayer, float frameRate, QVTime from, QVTime to) {
  CPointer<CSingleWeightKeyControl> w(FindSingleWeightKeyControl(&layers));
  if (!w) return QV_E_BAD_DATA;
  CPointer<CSingleWeightKeyControl> copy;
  QV_TRY(CloneAs(*w, copy));
  copy->SetName(w->NameRef());
  for (std::size_t j = 0; j < copy->GetChannelCount(); ++j) {
    CPointer<CSingleWeightKeyControl::Curve> curve = copy->GetChannelCurve(j);
    if (!curve) return QV_E_BAD_DATA;
    QV_TRY(ClearCurveKeys(*curve));
    FrameSampleContext context;
    if (transformLayer) {
      QV_TRY(GatherMotionClipKeyTimesRts(clips, *w, keyIndex, j, frameRate, context, -1));
      QV_TRY(CopyCurveValuesAtTimesRts(clips, from, to, keyIndex, j, *w, *copy, context));
    } else {
      QV_TRY(GatherMotionClipKeyTimes(clips, *w, keyIndex, j, frameRate, context, -1));
      QV_TRY(CopyCurveValuesAtTimes(clips, from, to, keyIndex, j, *w, *copy, context));
    }
  }
  // The swap comes last, so a failure while sampling leaves the original control attached.
  QV_TRY(layers.RemoveControl(w.Get()));
  return layers.AddControl(copy.Get());
}

Result GetLoopOffset(CMotionClipControl& channel, std::size_t keyIndex, CVector3<float>& start,
                     CVector3<float>& delta, CQuaternion<float>& turn) {
  if (keyIndex >= channel.Keys.size()) return QV_E_RANGE;
  // Works on a copy of the key: ComputeLoopOffset writes its results into the key it is given, and
  // the channel's own key must not change here.
  CMotionClipKey k = channel.Keys[keyIndex];
  auto* source = ObjectCast<CRTSControl>(channel.SourceOf(k));
  if (source == nullptr) return QV_E_BAD_DATA;
  QV_TRY(channel.ComputeLoopOffset(k, *source));
  start = k.LoopStartTranslation;
  delta = k.LoopTranslationDelta;
  turn = k.LoopRotationDelta;
  return QV_OK;
}

// Collects, for each pass of the loop, the times at which the source keys play, relative to the
// clip start. Frame samples are added at loop seams and around the limit. A limit is given in
// timeline time, and a negative one means none.
Result GatherRtsKeyTimes(const CMotionClipControl& channel, CKeyframeInterface& source, std::size_t keyIndex,
                         float frameRate, SRtsKeyTimes& times, QVTime limit) {
  if (keyIndex >= channel.Keys.size()) return QV_E_RANGE;
  const CMotionClipKey& k = channel.Keys[keyIndex];
  const QVTime rawEnd = channel.GetClipLength(k, nullptr);
  const float len = static_cast<float>(rawEnd);
  const QVTime loopLength = RoundTicks(len / SafeFrequency(k.Frequency));
  if (limit >= 0) limit = TickSum(std::int64_t(limit) - k.Time);
  const std::uint64_t n = source.GetKeyCount();
  // There are 6000 ticks in a second, so one frame at 30 frames a second is 200 ticks.
  const QVTime step = RoundTicks(6000.0f / EffectiveFrameRate(frameRate));
  const QVTime span = MotionClipWholeSpan(channel, k);
  constexpr float kSampleStrength = 50.0f;

  bool limitAdded = false;
  // A fractional count gets a last partial pass: 2.5 runs passes 0, 1 and 2, and the span check
  // below drops the keys past the end.
  for (std::int32_t t = 0; static_cast<float>(t) < k.LoopCount; ++t) {
    if (n == 1 && t > 0) break;  // a single key plays in the first loop only
    QVTime previous = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      CRtsKey key;
      QV_TRY(source.GetKey(i, key));
      // Key time as a fraction of the clip. An empty clip maps its keys to 0 instead of dividing
      // by zero.
      const float x = len != 0.0f ? static_cast<float>(key.Time) / len : 0.0f;
      const QVTime g = MappedTime(k, len, WarpRoot(k, x), static_cast<float>(t));
      if (g > span) break;
      QV_TRY(times.Append(g, key.TransitionType, key.TransitionStrength, 0));
      // When the limit falls inside a segment with a transition type other than 0, the segment is
      // sampled frame by frame, backwards from its end. With previous 0, g 1000, step 200 and
      // limit 500 this adds 800, 600, 400 and 200.
      if (i > 0 && key.TransitionType != 0 && limit > previous && limit < g)
        for (QVTime s = g - step; s > previous; s -= step) QV_TRY(times.Append(s, 0, kSampleStrength, 1));
      // The limit itself is added once over all passes, as soon as the first key has been placed.
      if (!limitAdded && limit > 0) {
        limitAdded = true;
        QV_TRY(times.Append(limit, 0, kSampleStrength, 1));
      }
      previous = g;
    }
    // Each seam gets a sample one frame before it and one on it, so the jump from the end of a
    // pass to the next start stays within a frame. With a loop length of 6000 and a step of 200,
    // pass 1 adds 5800 and 6000.
    if (t > 0 && n > 1) {
      const QVTime u = RoundTicks(static_cast<float>(loopLength) * static_cast<float>(t));
      QV_TRY(times.Append(u - step, 0, kSampleStrength, 1));
      QV_TRY(times.Append(u, 0, kSampleStrength, 1));
    }
  }
  return QV_OK;
}

// The gathered times count from the key's start, while from and to are timeline times; written
// keys count from from. With a key at 1000 and from 1200, a gathered time of 600 is written at
// 400.
Result CopyRtsKeysAtTimes(QVTime from, QVTime to, const CMotionClipControl& channel, std::size_t keyIndex,
                          CKeyframeInterface& source, CKeyframeInterface& destination, const SRtsKeyTimes& times) {
  if (keyIndex >= channel.Keys.size()) return QV_E_RANGE;
  const CMotionClipKey& k = channel.Keys[keyIndex];
  const std::int64_t d = k.Time;
  auto* plugSource = ObjectCast<CPluginRTSControl>(&source);
  auto* plugDestination = ObjectCast<CPluginRTSControl>(&destination);
  std::size_t first = 0;
  while (first < times.Size() && times.Times[first] < from - d) ++first;
  for (std::size_t e = first; e < times.Size(); ++e) {
    const std::int32_t g = times.Times[e];
    // The times are not sorted, since seam samples follow the keys of their pass, so a time past
    // the end is skipped and does not stop the loop.
    if (g > to - d) continue;
    const QVTime sourceTime = channel.ToSourceTime(g, k);
    const QVTime at = TickSum(g + d - from);
    if (plugSource != nullptr && plugDestination != nullptr) {
      CPluginKey key;
      key.Time = sourceTime;
      // A plugin key lying exactly on the source time is carried over as it is, with only its time
      // changed. Otherwise the pose is sampled below and stored as a transform key.
      if (Succeeded(plugSource->GetPluginKeyAtTime(key)) && key.Time == sourceTime && key.Key) {
        key.Time = at;
        QV_TRY(plugDestination->AddPluginKey(key));
        continue;
      }
    }
    // Must come before the key is added, as it brings source.Local to the wanted time.
    QV_TRY(source.UpdateRts(sourceTime));
    QV_TRY(AddTransformKey(destination, at, source.Local, times.TransitionTypes[e], times.TransitionStrengths[e]));
  }
  return QV_OK;
}

// Lists the frame range of each gesture clip in each pass of the loop. The three vectors run in
// parallel, and an index can recur, once for each pass in which its clip plays.
Result ComputeSubClipFrameRanges(const CMotionClipControl& channel, std::size_t keyIndex, float frameRate,
                                 std::vector<std::int32_t>& starts, std::vector<std::int32_t>& ends,
                                 std::vector<std::int32_t>& indexes) {
  if (keyIndex >= channel.Keys.size()) return QV_E_RANGE;
  const CMotionClipKey& k = channel.Keys[keyIndex];
  auto* source = ObjectCast<CRTSLayerControl>(channel.SourceOf(k));
  if (source == nullptr || source->GetLayerCount() != 3) return QV_E_BAD_DATA;
  auto* gestures = ObjectCast<CRTSClipControl>(source->GetLayer(2));
  if (gestures == nullptr) return QV_E_BAD_DATA;
  const float r = EffectiveFrameRate(frameRate);
  const float len = static_cast<float>(channel.GetClipLength(k, nullptr));
  const QVTime span = MotionClipWholeSpan(channel, k);
  // Times past the span are held at the span, so no range runs beyond the last frame of the
  // flattened clip.
  const auto frameOf = [&](QVTime t) {
    return static_cast<std::int32_t>(std::floor(r * static_cast<float>(std::min(span, t)) / 6000.0f));
  };
  const std::int32_t last = frameOf(span);
  try {
    for (std::int32_t e = 0; static_cast<float>(e) < k.LoopCount; ++e) {
      for (std::size_t i = 0; i < gestures->Keys.size(); ++i) {
        const CClipKey& q = gestures->Keys[i];
        // The clip's length as played at its own frequency, needed to find where it ends within
        // the motion clip.
        const float ownLength = static_cast<float>(
            RoundTicks(static_cast<float>(gestures->GetClipLength(q, nullptr)) / SafeFrequency(q.Frequency)));
        const float x0 = len != 0.0f ? static_cast<float>(q.Time) / len : 0.0f;
        const float x1 = len != 0.0f ? (ownLength + static_cast<float>(q.Time)) / len : 0.0f;
        const std::int32_t m = frameOf(MappedTime(k, len, WarpRoot(k, x0), static_cast<float>(e)));
        // A clip that would start on the last frame has no room left, and the rest of this pass is
        // dropped with it.
        if (m == last) break;
        starts.push_back(m);
        ends.push_back(frameOf(MappedTime(k, len, WarpRoot(k, x1), static_cast<float>(e))));
        indexes.push_back(static_cast<std::int32_t>(i));
      }
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // Trims overlaps between neighbours: 10 to 20 followed by 18 to 30 becomes 10 to 17 and 18 to
  // 30.
  for (std::size_t i = 1; i < starts.size(); ++i)
    if (ends[i - 1] >= starts[i]) ends[i - 1] = starts[i] - 1;
  return QV_OK;
}

// Samples the sub motion at sourceTime and writes the pose at destinationTime. For keys that
// accumulate the root, the movement of the passes already played is added; timelineTime decides
// how many those are.
Result AddLoopOffsetKey(CRTSControl& source, QVTime sourceTime, CKeyframeInterface& destination,
                        QVTime destinationTime, const CMotionClipKey& key, QVTime timelineTime) {
  CMotionClipControl* channel = nullptr;
  QV_TRY(GetMotionChannel(ObjectCast<CNode>(source.GetControlledObject()), channel));
  const QVTime pass = RoundTicks(static_cast<float>(channel->GetClipLength(key, nullptr)) /
                                 SafeFrequency(key.Frequency));
  // Position counted in passes: 9000 ticks into a clip with a pass of 6000 gives 1.5. The clamp
  // lifts anything in the first pass to 1, which means no carried offset.
  float h = pass != 0 ? static_cast<float>(std::int64_t(timelineTime) - key.Time) / static_cast<float>(pass) : 1.0f;
  h = std::clamp(h, 1.0f, std::max(1.0f, key.LoopCount));
  CMotionClipKey offset = key;
  const bool carried = h > 1.0f && (key.Attribute & CMotionClipKey::kAccumulateRoot);
  if (carried) {
    // The offset evaluates the clip source at its start and end, so it is
    // taken before the sample.
    std::size_t index = channel->Keys.size();
    // Finds the key again by its start time. Without a match index stays at the key count, which
    // GetLoopOffset refuses with QV_E_RANGE.
    for (std::size_t i = 0; i < channel->Keys.size(); ++i)
      if (channel->Keys[i].Time == key.Time) index = i;
    QV_TRY(GetLoopOffset(*channel, index, offset.LoopStartTranslation, offset.LoopTranslationDelta,
                         offset.LoopRotationDelta));
    // A reversed clip travels the other way, so each pass carries the opposite translation.
    if (key.Reverse) {
      const CVector3<float>& d = offset.LoopTranslationDelta;
      offset.LoopTranslationDelta = CVector3<float>(-d.x, -d.y, -d.z);
    }
  }
  QV_TRY(source.UpdateRts(sourceTime));
  const CTransform<float> value = carried ? channel->GetLoopedTransform(source, offset, h) : source.Local;
  return AddTransformKey(destination, destinationTime, value, TT_NONE, 50.0f);
}

// Returns QV_NOTHING when loop count and frequency are already 1 and there is no time warp.
// Otherwise it changes the source layers in place, step by step, so a failure midway can leave
// some of them flattened and the key still unreset.
Result FlattenMotionClipKey(CMotionClipControl& channel, QVTime time, std::int32_t rtsFlag,
                            const SMotionSamplingSettings& settings) {
  std::size_t index = 0;
  QV_TRY(KeyAtTime(channel, time, index));
  {
    const CMotionClipKey& k = channel.Keys[index];
    if (IsOne(k.LoopCount) && IsOne(k.Frequency) && k.TimeWarpType == 0) return QV_NOTHING;
  }
  CPointer<CRTSLayerControl> source(ObjectCast<CRTSLayerControl>(channel.SourceOf(channel.Keys[index])));
  if (!source) return QV_E_BAD_DATA;
  const float rate = EffectiveFrameRate(settings.FrameRate);
  const QVTime from = channel.Keys[index].Time;
  const QVTime whole = MotionClipWholeSpan(channel, channel.Keys[index]);
  const QVTime to = TickSum(std::int64_t(from) + whole);

  QV_TRY(FlattenMotionLayers(channel, index, *source, rate, from, to));
  CRTSLayerControl* inner = GetMotionSourceLayers(*source);
  if (inner == nullptr) return QV_E_BAD_DATA;
  QV_TRY(FlattenLayerWeightKeys(channel, index, *inner, true, rate, from, to));

  auto* node = ObjectCast<CNode>(channel.GetControlledObject());
  if (node != nullptr && IsHandChildBone(node->GetObjectRoot(0xFFFFFFFFu), node))
    QV_TRY(FlattenGestureClips(channel, index, *source, rate));

  // Held here because it is still sampled for each frame until SetSubMotionLayer puts the new
  // control in its place.
  CPointer<CRTSControl> sub(ObjectCast<CRTSControl>(source->GetLayer(1)));
  if (!sub) return QV_E_BAD_DATA;
  CPointer<CRTSControl> made;
  QV_TRY(CreateSubMotionControl(made, rtsFlag, settings));
  auto* keys = ObjectCast<CKeyframeInterface>(made.Get());
  if (keys == nullptr) return QV_E_BAD_DATA;
  const CMotionClipKey k = channel.Keys[index];
  const QVTime step = RoundTicks(6000.0f / rate);
  // The counter is 64 bits wide, so adding a step close to the largest tick value cannot overflow.
  for (std::int64_t tau = from; tau < to; tau += step) {
    const QVTime r = TickSum(tau - from);
    QV_TRY(AddLoopOffsetKey(*sub, channel.ToSourceTime(r, k), *keys, r, k, static_cast<QVTime>(tau)));
  }
  // Adds the exact end, which the frame steps can miss: a span of 1000 with a step of 300 gives 0,
  // 300, 600, 900 and then 1000.
  QV_TRY(AddLoopOffsetKey(*sub, channel.ToSourceTime(whole, k), *keys, whole, k, to));
  QV_TRY(SetSubMotionLayer(*source, made.Get()));

  // The loops, speed and warp are now part of the keys. Leaving the old settings on the clip key
  // would apply them a second time.
  QV_TRY(SetClipKeyLoopCount(channel, index, 1.0f));
  QV_TRY(SetClipKeyLength(channel, index, made->GetLastKeyTime()));
  QV_TRY(SetClipKeyFrequency(channel, index, 1.0f));
  QV_TRY(SetClipKeyTimeWarpType(channel, index, 0));
  QV_TRY(SetClipKeyReverse(channel, index, false));
  return QV_OK;
}

}  // namespace QV
