// The steps that clip insertion and range clearing repeat for every kind of
// clip channel: the clip range record and its test, removing the clips that
// start in a range (with the sources no key uses any more), making sure of a
// nested clip at the range start, appending a key clip, the default layer
// data of a clip source, the clip colour of a motion clip, and collecting
// objects into a set.
#pragma once

#include <cmath>
#include <cstdint>
#include <new>
#include <set>
#include <vector>

#include "qv/control/ClipKey.h"
#include "qv/control/Clip.h"
#include "qv/control/Control.h"
#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/motion/ClipSpans.h"
#include "qv/object/Base.h"
#include "qv/object/Handle.h"

namespace QV {

class CBase;
class CRTSLayerControl;
class CRTSClipControl;
class CMotionClipControl;
class CMorphWeightClipControl;
class CDataClipControl;
class CFacialWeightClipControl;
class CMaterialLightClipControl;
class CMaterialTextureClipControl;
class CMaterialUvClipControl;
class CSpringStateClipControl;
class CCameraFovClipControl;
class CAmbientLightClipControl;
class CGiClipControl;
class CIblImageClipControl;
class CSubstanceClipControl;
class CClipLinkData;
class CTelra;

inline constexpr std::uint32_t kClipRangeExclusive = 0x1;     // the range leaves out both ends
inline constexpr std::uint32_t kClipRangeFromOwnStart = 0x2;  // a clip counts from its own start

// The clip range record of range clearing and clip insertion.
struct SClipRange {
  QVTime Start = 0;
  QVTime End = 0;
  std::int32_t TransitionType = -1;
  float TransitionStrength = 50.0f;
  std::int32_t TransitionRange = 1200;
  const char16_t* Name = nullptr;  // may be null
  std::uint32_t Flags = 0;
  bool KeepSelf = false;   // clear only what is linked to the object's clips
  float FrameRate = 0.0f;  // 0 or below means 60
};

// Whether the key lies in the range: its start frame from the range's start
// frame on, and the frame its transition begins (with the transition range
// only when the key has one, it is asked for, the range spans more than one
// frame and the range does not count clips from their own start) up to the
// range's end frame; both strictly inside with kClipRangeExclusive.
template <class K>
bool ClipKeyInRange(const K& key, const SClipRange& range, bool useTransitionRange) {
  const float rate = EffectiveFrameRate(range.FrameRate);
  const std::int32_t e = FrameOfTime(range.Start, rate), f = FrameOfTime(range.End, rate);
  const std::int32_t t = FrameOfTime(key.Time, rate);
  std::int32_t o = t;
  if constexpr (requires { key.TransitionRange; }) {
    if (useTransitionRange && e != f && !(range.Flags & kClipRangeFromOwnStart))
      o = FrameOfTime(TickSum(std::int64_t(key.Time) - key.TransitionRange), rate);
  }
  if (range.Flags & kClipRangeExclusive) return t > e && o < f;
  return t >= e && o <= f;
}

// Removes every key of the clip part in the range, last first, and each
// source that no key uses any more unless its "Control Static" bit is set;
// the owner (the control holding the part) is marked modified.
template <class Part>
Result RemoveClipsInRange(CControl& owner, Part& part, const SClipRange& range) {
  for (std::size_t i = part.Keys.size(); i-- > 0;) {
    if (i >= part.Keys.size()) return QV_E_RANGE;
    if (!ClipKeyInRange(part.Keys[i], range, true)) continue;
    const std::int32_t id = part.Keys[i].ClipID;
    CControl* source = part.SourceOf(part.Keys[i]);
    part.Keys.erase(part.Keys.begin() + static_cast<std::ptrdiff_t>(i));
    owner.SetModified(true);
    if (source == nullptr) continue;
    bool used = false;
    for (const auto& k : part.Keys) used = used || k.ClipID == id;
    const auto index = static_cast<std::size_t>(id);
    if (used || (index < part.ControlStatic.size() && part.ControlStatic[index])) continue;
    QV_TRY(part.RemoveLayer(source));
  }
  return QV_OK;
}

// The members of the removal and clip-link families, one per clip-channel
// class: X(suffix, class) names RemoveSuffixClipsInRange and
// CollectSuffixClipLinks.
#define QV_CLIP_CHANNEL_FAMILY(X)          \
  X(Motion, CMotionClipControl)             \
  X(Rts, CRTSClipControl)                   \
  X(MorphWeight, CMorphWeightClipControl)   \
  X(Data, CDataClipControl)                 \
  X(FacialWeight, CFacialWeightClipControl) \
  X(Material, CMaterialLightClipControl)    \
  X(Material, CMaterialTextureClipControl)  \
  X(MaterialUv, CMaterialUvClipControl)     \
  X(Spring, CSpringStateClipControl)        \
  X(Spring, CCameraFovClipControl)          \
  X(Spring, CGiClipControl)                 \
  X(Image, CIblImageClipControl)            \
  X(Image, CSubstanceClipControl)

#define QV_DECLARE_CLIP_REMOVAL(suffix, Channel) \
  Result Remove##suffix##ClipsInRange(Channel& channel, const SClipRange& range);
QV_CLIP_CHANNEL_FAMILY(QV_DECLARE_CLIP_REMOVAL)
#undef QV_DECLARE_CLIP_REMOVAL
// The ambient light's clip control is cleared as the reach channels are.
Result RemoveReachClipsInRange(CAmbientLightClipControl& channel, const SClipRange& range);

// The clip-link record of a clip source (or of an audio cue; null without
// one) and the first
// object below the source, in object-id order, whose custom data holds it
// (null when none does).
CClipLinkData* FindClipLink(CBase& source, CBase*& holder);

// What the clips in a range are linked to: for each key in the range, last
// first, whose clip source carries a clip-link record, the key's time, the
// object below the source that holds the record, and the record.
struct SClipLinks {
  std::vector<QVTime> Times;
  std::vector<CBase*> Objects;
  std::vector<CClipLinkData*> Links;
};

// Gathers the clip links of the keys in the range (their transition range
// counts only with `useTransitionRange`); 0x80000005 when no object below a
// linked source holds its record.
template <class Part>
Result CollectClipLinksInRange(Part& part, const SClipRange& range, bool useTransitionRange, SClipLinks& out) {
  for (std::size_t i = part.Keys.size(); i-- > 0;) {
    if (!ClipKeyInRange(part.Keys[i], range, useTransitionRange)) continue;
    CControl* source = part.SourceOf(part.Keys[i]);
    if (source == nullptr) continue;
    CBase* holder = nullptr;
    CClipLinkData* link = FindClipLink(*source, holder);
    if (link == nullptr) continue;
    try {
      if (holder != nullptr) out.Objects.push_back(holder);
      out.Times.push_back(part.Keys[i].Time);
      out.Links.push_back(link);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    if (out.Objects.size() != out.Times.size()) return QV_E_BAD_DATA;
  }
  return QV_OK;
}

#define QV_DECLARE_CLIP_LINKS(suffix, Channel) \
  Result Collect##suffix##ClipLinks(Channel& channel, const SClipRange& range, bool useTransitionRange, SClipLinks& out);
QV_CLIP_CHANNEL_FAMILY(QV_DECLARE_CLIP_LINKS)
#undef QV_DECLARE_CLIP_LINKS

// Makes sure that a nested clip of the channel's own class, named after the
// range, is keyed at the range start: a clip starting in that frame with
// that name and no link record stays as it is (0, nothing changes); one of
// another name (or linked) is emptied and reused, its key taking the range's
// start, transition type and `transitionRange`; else a new clip is
// appended. With a key control, the clip gets a new KeyControl keyed at its
// time zero.
template <class Channel, class KeyControl>
Result PrepareNestedClip(Channel& channel, const SClipRange& range, std::int32_t transitionRange,
                         bool withKeyControl) {
  const float rate = EffectiveFrameRate(range.FrameRate);
  const WString name = range.Name != nullptr ? WString(range.Name) : WString();
  CClipKey key;
  CPointer<Channel> clip;
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  if (channel.FindClipKeyAtTime(range.Start, 0, current, next, remaining) >= CS_AFTER_LAST &&
      current < channel.Keys.size() && FrameOfTime(channel.Keys[current].Time, rate) == FrameOfTime(range.Start, rate)) {
    key = channel.Keys[current];
    CControl* source = channel.SourceOf(key);
    CBase* holder = nullptr;
    if (source != nullptr && source->NameRef() == name && FindClipLink(*source, holder) == nullptr) return QV_OK;
    if (auto* reused = ObjectCast<Channel>(source)) {
      QV_TRY(reused->RemoveAllLayers(false));
      reused->Keys.clear();
      reused->ControlStatic.clear();
      reused->SetModified(true);
      clip.Reset(reused);
    }
  }
  if (!clip) {
    clip.Reset(new (std::nothrow) Channel);
    if (!clip) return QV_E_OUT_OF_MEMORY;
    key.ClipID = static_cast<std::int32_t>(channel.Layers.size());
    QV_TRY(channel.AddClip(clip.Get(), false));
  }
  key.Time = range.Start;
  key.TransitionType = range.TransitionType;
  key.TransitionRange = transitionRange;
  QV_TRY(channel.SetClipKey(key));
  clip->SetName(name);
  if (!withKeyControl) return QV_OK;
  CPointer<KeyControl> keys(new (std::nothrow) KeyControl);
  if (!keys) return QV_E_OUT_OF_MEMORY;
  QV_TRY(clip->AddClip(keys.Get(), false));
  CClipKey inner;
  inner.ClipID = static_cast<std::int32_t>(clip->Layers.size()) - 1;
  return clip->SetClipKey(inner);
}

// The morph-weight member: nested morph-weight clips with a weight key
// control.
Result PrepareMorphWeightClip(CMorphWeightClipControl& channel, const SClipRange& range, std::int32_t transitionRange,
                              bool withKeyControl);

// Sets both ends of the range to time zero when the object is not null and
// not in playing update; otherwise leaves the range.
void ResetRangeUnlessPlaying(const CTelra* object, SClipRange& range);

// A new link control named after the range as a clip of the "LinkChannel"
// at the range start (at zero when its object is not in playing update).
Result AppendLinkClip(CRTSClipControl& channel, const SClipRange& range);
// The same with a new material light or texture key control.
Result AppendMaterialLightClip(CMaterialLightClipControl& channel, const SClipRange& range);
Result AppendMaterialTextureClip(CMaterialTextureClipControl& channel, const SClipRange& range);
// The same with a new material UV key control.
Result AppendMaterialUvClip(CMaterialUvClipControl& channel, const SClipRange& range);

// The default layer data of a clip source ("Base Motion", one "Base Layer",
// the default layer colour); 1 when it has layer data already.
Result EnsureAnimationLayerControlData(CRTSLayerControl* source);

// Chooses the clip colours of the motion clip playing at the time apart from
// those of its neighbours. 0x80000003 for a clip source of another class
// than the layered transform or facial-weight layer control; 0 also when no
// clip plays at the time.
Result AssignClipColor(CMotionClipControl& channel, QVTime time);

// The objects of the class (subclasses count) below `object` that pass the
// filter's name, marks and comparison into the set; 1 for a null object,
// 0x80000002 when the set cannot grow.
Result CollectClassObjectsIntoSet(std::set<CBase*>& out, CBase* object, const CRtti& record,
                                  const ObjectFilter& filter);
// The CBase and CTelra members of the family.
Result CollectBaseObjectsIntoSet(std::set<CBase*>& out, CBase* object, const ObjectFilter& filter);
Result CollectTelraObjectsIntoSet(std::set<CBase*>& out, CBase* object, const ObjectFilter& filter);
// The particle systems below the object in its CustomID scope (below a
// spatial object; else all below it) into the set; 1 for a null object.
Result CollectParticlesIntoSet(std::set<CBase*>& out, CBase* object, const ObjectFilter& filter);

}  // namespace QV
