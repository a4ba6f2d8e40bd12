// The sampling of an older bone expression channel: the clip and layer
// hierarchy evaluated once per frame into face, head and eye keys. One
// template serves the three key kinds; they differ only in how two layer
// samples combine.
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <new>

#include "FacialConversion.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/Keys.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/facial/ExpressionData.h"
#include "qv/foundation/FrameTime.h"

namespace QV::Convert {
namespace {

template <class Key>
struct KeyKind;
template <>
struct KeyKind<CExpressionDataKey> {
  using Data = CExpressionData;
  // Every weight and jaw value: a x a's expressiveness + b x b's; a keeps
  // its expressiveness.
  static void Combine(CExpressionDataKey& a, const CExpressionDataKey& b) { a.AddWeighted(b, a); }
};
template <>
struct KeyKind<CExpressionHeadKey> {
  using Data = CExpressionHeadData;
  static void Combine(CExpressionHeadKey& a, const CExpressionHeadKey& b) { a.Add(b, a); }
};
template <>
struct KeyKind<CExpressionEyeKey> {
  using Data = CExpressionEyeData;
  static void Combine(CExpressionEyeKey& a, const CExpressionEyeKey& b) { a.Add(b, a); }
};

QVTime LocalTimeOf(const CControl& control, QVTime time) {
  std::int32_t loops = 0;
  return control.ToLocalTime(time, control.GetLastKeyTime(), loops);
}

template <class Key>
Result SampleKey(Key& out, CControl* control, QVTime time);

template <class Key>
Result SampleKeyframeKey(Key& out, CControl& keyframe, QVTime time) {
  using Data = typename KeyKind<Key>::Data;
  Data* data = nullptr;
  for (CChainedControl* c = keyframe.GetControl(); c != nullptr && data == nullptr; c = c->GetNextControl())
    data = ObjectCast<Data>(c);
  if (data == nullptr) return QV_NOTHING;
  out = data->GetKeyAtTime(LocalTimeOf(keyframe, time));
  return QV_OK;
}

template <class Key>
Result SampleClipKey(Key& out, CRTSClipControl& clip, QVTime time) {
  if (clip.Keys.empty()) return QV_NOTHING;
  const QVTime local = LocalTimeOf(clip, time);
  std::uint32_t p = 0, q = 0;
  QVTime left = 0;
  const std::int32_t mode = clip.FindClipKeyAtTime(local, 0, p, q, left);
  if (mode == CS_BEFORE_FIRST) {
    const CClipKey& first = clip.Keys.front();
    return SampleKey(out, clip.SourceOf(first), clip.ToSourceTime(0, first));
  }
  const CClipKey& current = clip.Keys[p];
  const CClipKey& next = clip.Keys[q];
  const QVTime inCurrent = clip.ToSourceTime(TickSum(std::int64_t(local) - current.Time), current);
  if (p == q || left > next.TransitionRange) {
    const Result r = SampleKey(out, clip.SourceOf(current), inCurrent);
    return Failed(r) ? r : QV_OK;
  }
  // Inside the window before the next clip: from the current clip's value
  // towards the next clip's first one.
  const QVTime window = std::min<QVTime>(TickSum(std::int64_t(next.Time) - current.Time), next.TransitionRange);
  const float x = window > 0 ? EvaluateTransitionCurve(static_cast<float>(left) / static_cast<float>(window),
                                                       next.TransitionType, 50.0f)
                             : 0.0f;
  Key a, b;
  QV_TRY(SampleKey(a, clip.SourceOf(current), inCurrent));
  QV_TRY(SampleKey(b, clip.SourceOf(next), clip.ToSourceTime(0, next)));
  return Key::Interpolate(a, b, out, 1.0f - x);
}

template <class Key>
Result SampleKey(Key& out, CControl* control, QVTime time) {
  if (control == nullptr) return QV_E_BAD_DATA;
  if (auto* layers = ObjectCast<CRTSLayerControl>(control)) {
    if (layers->GetLayerCount() == 0) return QV_NOTHING;
    const QVTime local = LocalTimeOf(*layers, time);
    for (std::size_t i = 0; i < layers->GetLayerCount(); ++i) {
      Key fresh;
      QV_TRY(SampleKey(fresh, layers->GetLayer(i), local));
      KeyKind<Key>::Combine(out, fresh);
    }
    return QV_OK;
  }
  if (auto* clip = ObjectCast<CRTSClipControl>(control)) return SampleClipKey(out, *clip, time);
  if (control->IsKindOf(rtti::CKeyframeControl)) return SampleKeyframeKey(out, *control, time);
  return QV_E_BAD_DATA;
}

// Inserts the key in time order or overwrites the key of its time; an unset
// transition keeps the one there, or becomes linear at 50 on a new key.
template <class Data, class Key>
Result StoreKey(Data& data, Key key) {
  auto at = std::lower_bound(data.Keys.begin(), data.Keys.end(), key.Time,
                             [](const Key& k, QVTime t) { return k.Time < t; });
  if (at != data.Keys.end() && at->Time == key.Time) {
    if (key.TransitionType == TT_NONE) {
      key.TransitionType = at->TransitionType;
      key.TransitionStrength = at->TransitionStrength;
    }
    *at = key;
  } else {
    if (key.TransitionType == TT_NONE) {
      key.TransitionType = TT_LINEAR;
      key.TransitionStrength = 50.0f;
    }
    try {
      data.Keys.insert(at, key);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  data.SetModified(true);
  return QV_OK;
}

template <class Data>
Result SampleInto(Data& data, CControl* source, QVTime sourceTime, QVTime keyTime) {
  typename Data::CKey key;
  const Result r = SampleKey(key, source, sourceTime);
  if (Failed(r)) return r;
  key.Time = keyTime;
  return StoreKey(data, key);
}

QVTime FrameToTicks(std::int64_t frame, float fps) {
  return RoundTicks(static_cast<float>(frame * 6000) / fps);
}

}  // namespace

Result SampleExpressionKey(CExpressionDataKey& out, CControl* control, QVTime time) {
  return SampleKey(out, control, time);
}
Result SampleExpressionKey(CExpressionHeadKey& out, CControl* control, QVTime time) {
  return SampleKey(out, control, time);
}
Result SampleExpressionKey(CExpressionEyeKey& out, CControl* control, QVTime time) {
  return SampleKey(out, control, time);
}

Result SampleExpressionRange(CControl* source, CExpressionData& face, CExpressionHeadData& head,
                             CExpressionEyeData& eyes, QVTime start, QVTime end, float fps) {
  if (!(fps > 0.0f)) fps = kGlobalFrameRate;
  // Frames compare signed and their times are 64-bit products, so that a
  // span before time 0 or past 357,913 frames samples as it should.
  const auto first = static_cast<std::int64_t>(std::floor(static_cast<double>(start) * fps / 6000.0));
  const auto last = static_cast<std::int64_t>(std::floor(static_cast<double>(end) * fps / 6000.0));
  for (std::int64_t i = first; i <= last; ++i) {
    const QVTime t = FrameToTicks(i, fps);
    const QVTime k = FrameToTicks(i - first, fps);
    const Result faceResult = SampleInto(face, source, t, k);
    QV_TRY(SampleInto(head, source, t, k));
    QV_TRY(SampleInto(eyes, source, t, k));
    QV_TRY(faceResult);
  }
  return QV_OK;
}

}  // namespace QV::Convert
