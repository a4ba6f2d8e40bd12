#include "qv/motion/ClipSpans.h"

#include <cmath>
#include <vector>

#include "qv/control/LinkControl.h"
#include "qv/control/RTSClipControl.h"

namespace QV {

namespace {

float SafeFrequency(float f) { return f != 0.0f && std::isfinite(f) ? f : 1.0f; }

void GatherLinkKeys(CControl* control, std::vector<CLinkControl::CLinkKey>& out) {
  if (auto* link = ObjectCast<CLinkControl>(control)) {
    out.insert(out.end(), link->GetKeys().begin(), link->GetKeys().end());
    return;
  }
  auto* clips = ObjectCast<CRTSClipControl>(control);
  if (clips == nullptr) return;
  for (const CClipKey& k : clips->Keys) {
    std::vector<CLinkControl::CLinkKey> nested;
    GatherLinkKeys(clips->SourceOf(k), nested);
    for (auto& g : nested) {
      g.Time = RoundTicks(static_cast<float>(g.Time) / SafeFrequency(k.Frequency));
      out.push_back(g);
    }
  }
}

// Clears the link clips that start at t and places a new empty link clip there.
Result PlaceLinkClipAt(CRTSClipControl& channel, QVTime t, CLinkControl*& clip) {
  for (std::size_t i = channel.Keys.size(); i-- > 0;)
    if (channel.Keys[i].Time == t) channel.Keys.erase(channel.Keys.begin() + static_cast<std::ptrdiff_t>(i));
  CPointer<CBase> made;
  QV_TRY(CLinkControl::CreateInstance(made));
  clip = static_cast<CLinkControl*>(made.Get());
  const auto id = static_cast<std::int32_t>(channel.Layers.size());
  QV_TRY(channel.AddClip(clip, false));
  CClipKey key;
  key.Time = t;
  key.ClipID = id;
  return channel.SetClipKey(key);
}

}  // namespace

float EffectiveFrameRate(float rate) { return rate > 0.0f && std::isfinite(rate) ? rate : 60.0f; }

std::int32_t FrameOfTime(QVTime t, float rate) {
  return static_cast<std::int32_t>(std::floor(static_cast<double>(EffectiveFrameRate(rate)) * t / 6000.0));
}

QVTime TimeOfFrame(std::int32_t frame, float rate) {
  return static_cast<QVTime>(std::lround(static_cast<double>(frame) * 6000.0 / EffectiveFrameRate(rate)));
}

QVTime ClipLoopSpan(const CRTSClipControl& channel, const CClipKey& key) {
  return RoundTicks(static_cast<float>(channel.GetClipLength(key, nullptr)) / SafeFrequency(key.Frequency));
}

QVTime ClipWholeSpan(const CRTSClipControl& channel, const CClipKey& key) {
  const float f = SafeFrequency(key.Frequency);
  const float l = static_cast<float>(channel.GetClipLength(key, nullptr));
  return TickSum(std::int64_t(RoundTicks(static_cast<float>(RoundTicks(l * (key.LoopCount - 1.0f))) / f)) +
                 RoundTicks(l / f));
}

QVTime ClipKeyEnd(const CRTSClipControl& channel, const CClipKey& key) {
  if (std::fabs(key.LoopCount) < 1e-5f) return 0x3FFFFFFF;
  const QVTime one = ClipLoopSpan(channel, key);
  return TickSum(std::int64_t(key.Time) + static_cast<std::int64_t>(static_cast<float>(one) * key.LoopCount));
}

Result EraseClipKey(CRTSClipControl& channel, std::size_t index) {
  if (index >= channel.Keys.size()) return QV_E_RANGE;
  channel.Keys.erase(channel.Keys.begin() + static_cast<std::ptrdiff_t>(index));
  channel.SetModified(true);
  return QV_OK;
}

Result ExplodeLinkClipKey(CRTSClipControl& channel, std::size_t keyIndex, float frameRate) {
  if (keyIndex >= channel.Keys.size()) return QV_E_RANGE;
  const CClipKey k = channel.Keys[keyIndex];
  CControl* source = channel.SourceOf(k);
  if (source != nullptr) {
    ObjectFilter f;
    f.Rtti = &rtti::CClipLinkData;
    if (source->FindObject(f) != nullptr) return QV_E_BAD_DATA;
  }
  const QVTime loop = ClipLoopSpan(channel, k);
  std::vector<CLinkControl::CLinkKey> gathered;
  GatherLinkKeys(source, gathered);
  QV_TRY(EraseClipKey(channel, keyIndex));
  const QVTime span = ClipWholeSpan(channel, k);
  const float f = SafeFrequency(k.Frequency);
  for (std::int32_t m = 0; static_cast<float>(m) < k.LoopCount; ++m) {
    const QVTime offset = RoundTicks(static_cast<float>(loop) * static_cast<float>(m));
    for (const auto& g : gathered) {
      const QVTime o = RoundTicks(static_cast<float>(g.Time) / f);
      if (o > loop) continue;
      if (std::int64_t(o) + offset > span) break;
      const QVTime t = TickSum(std::int64_t(offset) + o + k.Time);
      CLinkControl* clip = nullptr;
      QV_TRY(PlaceLinkClipAt(channel, t, clip));
      CLinkControl::CLinkKey copy = g;
      copy.Time = 0;
      QV_TRY(clip->AddKey(copy));
    }
  }
  return QV_OK;
}

}  // namespace QV
