/*
 * Finds and edits spring on/off keys stored two levels deep on a CTelra: a clip control named
 * SpringChannel plays a nested clip, and that clip plays a key control. SetSpringStateAtTime first
 * has EnsureSpringStateClip provide a clip starting exactly at the wanted time, then walks down
 * the same path with FindSpringStateKeyControl and sets the key there. Each level has its own
 * clock, so the time is converted once per level on the way down.
 */
#include "qv/physics/SpringChannel.h"

#include <new>

#include "qv/physics/SpringData.h"
#include "qv/physics/SpringStateControls.h"

namespace QV {

namespace {

// The clip key in force at `time` (the last one starting at or before it),
// or -1.
std::int64_t ClipIndexAt(const CClipBase<CClipKey>& clip, QVTime time) {
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  const std::int32_t code = clip.FindClipKeyAtTime(time, 0, current, next, remaining);
  return code == CS_NO_KEYS || code == CS_BEFORE_FIRST ? -1 : static_cast<std::int64_t>(current);
}

// Shifts to the key's start, then scales: with a key at 1000 and Frequency 2, time 1500 becomes
// 1000. Loops, reversal and time warp play no part here, unlike in ToClipLocalTime.
QVTime LocalTime(QVTime time, const CClipKey& k) {
  return RoundTicks(static_cast<float>(TickSum(std::int64_t(time) - k.Time)) * k.Frequency);
}

bool HasClipLinkRecord(const CBase& object) {
  for (const CCustomData* d = object.GetCustomData(); d; d = d->GetNext())
    if (d->IsKindOf(rtti::CClipLinkData)) return true;
  return false;
}

// A clip key at `time` playing source `index` (a transition of its own is
// not asked for: the clip template gives new keys its default).
Result AddClipKey(CSpringStateClipControl& clip, QVTime time, std::size_t index, QVTime range) {
  CClipKey k;
  k.Time = time;
  k.TransitionType = TT_NONE;
  k.ClipID = static_cast<std::int32_t>(index);
  k.TransitionRange = range;
  return clip.SetClipKey(k);
}

// Answers Layers.size() when the source is not listed, so a caller must have added it first to get
// a usable ClipID.
std::size_t IndexOf(const CSpringStateClipControl& clip, const CControl* source) {
  for (std::size_t i = 0; i < clip.Layers.size(); ++i)
    if (clip.Layers[i].Get() == source) return i;
  return clip.Layers.size();
}

}  // namespace

CSpringStateClipControl* FindSpringChannelOf(const CTelra* data) {
  if (data == nullptr) return nullptr;
  for (CChainedControl* c = data->GetControl(); c; c = c->GetNextControl())
    if (c->GetRtti().ClassId == rtti::CSpringStateClipControl.ClassId && c->NameRef() == u"SpringChannel")
      return static_cast<CSpringStateClipControl*>(c);
  return nullptr;
}

Result EnsureSpringStateClip(CSpringStateClipControl& channel, QVTime time, QVTime range, const WString& clipName) {
  CPointer<CSpringStateClipControl> nested;
  const std::int64_t at = ClipIndexAt(channel, time);
  // Reuse needs a clip key starting exactly at `time`. One that merely covers it is left alone,
  // and a new clip is added instead.
  if (at >= 0 && channel.Keys[static_cast<std::size_t>(at)].Time == time) {
    CControl* source = channel.SourceOf(channel.Keys[static_cast<std::size_t>(at)]);
    if (source != nullptr && source->NameRef() == clipName && !HasClipLinkRecord(*source)) return QV_OK;
    if (auto* reused = ObjectCast<CSpringStateClipControl>(source)) {
      // Layers and keys are emptied together because keys refer to layers by index.
      QV_TRY(reused->RemoveAllLayers(true));
      reused->Keys.clear();
      nested.Reset(reused);
    }
  }
  if (!nested) {
    nested.Reset(new (std::nothrow) CSpringStateClipControl);
    if (!nested) return QV_E_OUT_OF_MEMORY;
    QV_TRY(channel.AddClip(nested.Get(), false));
  }
  QV_TRY(AddClipKey(channel, time, IndexOf(channel, nested.Get()), range));
  nested->SetName(clipName);
  nested->SetModified(true);
  CPointer<CSpringStateKeyControl> keys(new (std::nothrow) CSpringStateKeyControl);
  if (!keys) return QV_E_OUT_OF_MEMORY;
  QV_TRY(nested->AddClip(keys.Get(), false));
  // The inner key sits at local time 0, the moment at which the outer key starts the nested clip.
  return AddClipKey(*nested, 0, IndexOf(*nested, keys.Get()), range);
}

// `out` is null on each failure, but localTime may already have been changed by then. A key
// control placed directly in the channel is accepted too, with a single time conversion.
Result FindSpringStateKeyControl(const CTelra* data, QVTime time, QVTime& localTime,
                                 CSpringStateKeyControl*& out) {
  out = nullptr;
  const CSpringStateClipControl* channel = FindSpringChannelOf(data);
  if (channel == nullptr) return QV_E_BAD_DATA;
  const std::int64_t at = ClipIndexAt(*channel, time);
  if (at < 0) return QV_E_BAD_DATA;
  const CClipKey& k = channel->Keys[static_cast<std::size_t>(at)];
  CControl* source = channel->SourceOf(k);
  localTime = LocalTime(time, k);
  if (auto* keys = ObjectCast<CSpringStateKeyControl>(source)) {
    out = keys;
    return QV_OK;
  }
  auto* nested = ObjectCast<CSpringStateClipControl>(source);
  if (nested == nullptr) return QV_E_BAD_DATA;
  const std::int64_t inner = ClipIndexAt(*nested, localTime);
  if (inner < 0) return QV_E_BAD_DATA;
  const CClipKey& k2 = nested->Keys[static_cast<std::size_t>(inner)];
  out = ObjectCast<CSpringStateKeyControl>(nested->SourceOf(k2));
  if (out == nullptr) return QV_E_BAD_DATA;
  // Starts from the outer clip's local time, so the two conversions must run in this order.
  localTime = LocalTime(localTime, k2);
  return QV_OK;
}

Result SetSpringStateAtTime(CSpringData* data, QVTime time, bool on) {
  CSpringStateClipControl* channel = FindSpringChannelOf(data);
  if (channel == nullptr) return QV_E_BAD_DATA;
  QV_TRY(EnsureSpringStateClip(*channel, time, 0));
  QVTime local = 0;
  CSpringStateKeyControl* keys = nullptr;
  QV_TRY(FindSpringStateKeyControl(data, time, local, keys));
  return keys->SetKey(CSpringStateKeyControl::CSpringKey(local, on));
}

}  // namespace QV
