/*
 * Reads and edits on/off keys that live in the clips of an object's boolean channel. Reading finds
 * the clip key in force at a time and converts that time into the clip's own time; writing uses
 * the same lookup, or adds a new clip holding one key. Exploding a clip key combines both: its
 * keys are gathered into parallel lists of times and values and written back as one-key clips. An
 * object without the channel can still be written to through a plain boolean control.
 */
#include "qv/motion/BooleanChannel.h"

#include <algorithm>
#include <new>

#include "qv/audio/AudioSource.h"
#include "qv/datacontrols/BooleanControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/motion/ChannelCollections.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipSpans.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

const WString kBooleanChannel = u"BooleanChannel";
const WString kPivotNode = u"_Object_Pivot_Node_";

CDataClipControl* FindBooleanChannel(const CTelra* object) {
  return static_cast<CDataClipControl*>(FindChannel(object, &kBooleanChannel, rtti::CDataClipControl));
}

// The key of a data clip control in force at t (from its first key on).
const CClipKey* KeyAt(const CDataClipControl& clips, QVTime t) {
  const std::int64_t i = clips.GetClipKeyIndexAt(t);
  return i < 0 ? nullptr : &clips.Keys[static_cast<std::size_t>(i)];
}

}  // namespace

// Returns null when no key is in force or the clip does not lead to a boolean control; localTime
// is then left as the caller set it.
CBooleanControl* GetBooleanControlAtTime(const CDataClipControl& channel, QVTime time, QVTime& localTime,
                                         bool wrap) {
  const CClipKey* key = KeyAt(channel, time);
  if (key == nullptr) return nullptr;
  CControl* clip = channel.SourceOf(*key);
  if (auto* nested = ObjectCast<CDataClipControl>(clip)) {
    const CClipKey* inner = KeyAt(*nested, time);
    if (inner == nullptr) return nullptr;
    clip = nested->SourceOf(*inner);
  }
  auto* control = ObjectCast<CBooleanControl>(clip);
  if (control == nullptr) return nullptr;
  const QVTime channelTime = RoundTicks(static_cast<float>(time) * channel.Frequency);
  // The key's start is taken off before scaling. At channel frequency 1, time 1000 under a key at
  // 400 with frequency 2 gives (1000 - 400) * 2 = 1200.
  localTime = RoundTicks(static_cast<float>(std::int64_t(channelTime) - key->Time) * key->Frequency);
  if (wrap) {
    // With a length of 500, a local time of 1200 drops to 700 and then 200. Exactly 500 stays 500,
    // so the end of the clip does not jump back to its start. A zero length is handled apart
    // because the subtraction would never finish.
    const QVTime length = ClipLoopSpan(channel, *key);
    if (length == 0) {
      localTime = 0;
    } else {
      while (localTime > length) localTime -= length;
    }
  }
  return control;
}

CPointer<CBooleanControl> AsBooleanControl(CPointer<CBase> held) {
  return CPointer<CBooleanControl>(ObjectCast<CBooleanControl>(held.Get()));
}

// Appends to both lists in step, so bits[i] belongs to times[i]. Clip controls are followed
// recursively, and a control of another class adds nothing and is no error.
Result GatherBooleanKeys(CControl* control, std::vector<QVTime>& times, std::vector<bool>& bits) {
  if (auto* boolean = ObjectCast<CBooleanControl>(control)) {
    for (const auto& k : boolean->GetKeys()) {
      times.push_back(k.Time);
      bits.push_back(k.Value);
    }
    return QV_OK;
  }
  auto* clips = ObjectCast<CDataClipControl>(control);
  if (clips == nullptr) return QV_OK;
  for (const CClipKey& k : clips->Keys) {
    std::vector<QVTime> nestedTimes;
    std::vector<bool> nestedBits;
    QV_TRY(GatherBooleanKeys(clips->SourceOf(k), nestedTimes, nestedBits));
    // Turns clip time back into the time of the enclosing control: at frequency 2, a nested key at
    // 1200 becomes 600.
    for (QVTime t : nestedTimes) times.push_back(RoundTicks(static_cast<float>(t) / ClipKeyFrequency(k)));
    bits.insert(bits.end(), nestedBits.begin(), nestedBits.end());
  }
  return QV_OK;
}

// With asNewClip the value goes into a clip of its own, and an object without a channel is left
// alone with QV_OK. Otherwise the value is written into the control in force at that time, and
// having none is an error.
Result SetBooleanKey(CTelra* object, QVTime time, bool value, bool asNewClip) {
  CDataClipControl* channel = FindBooleanChannel(object);
  if (asNewClip) {
    if (channel == nullptr) return QV_OK;
    CPointer<CBooleanControl> clip(new (std::nothrow) CBooleanControl);
    if (!clip) return QV_E_OUT_OF_MEMORY;
    // Must be read before InsertClip: the old layer count is the index the new clip is expected to
    // get, and the clip key refers to it.
    const auto id = static_cast<std::int32_t>(channel->Layers.size());
    QV_TRY(channel->InsertClip(clip.Get(), false));
    CClipKey key;
    key.Time = time;
    key.ClipID = id;
    QV_TRY(channel->SetClipKey(key));
    // The clip key already places the clip at the requested time, so the value sits at the clip's
    // own time 0.
    return clip->SetBoolKey(0, value);
  }
  // Keeps this value when the object has a plain control and no channel. The lookup does not wrap,
  // so a time past the end of a clip is not folded back into it.
  QVTime local = time;
  CBooleanControl* control =
      channel != nullptr ? GetBooleanControlAtTime(*channel, time, local, false)
                         : static_cast<CBooleanControl*>(FindControlOfKind(object, rtti::CBooleanControl));
  if (control == nullptr) return QV_E_CONTROL_MISSING;
  return control->SetBoolKey(local, value);
}

Result ExplodeBooleanClipKey(CDataClipControl& channel, std::size_t keyIndex) {
  // Filled by the first lambda and read by the second, which relies on getting the index that the
  // key had in times.
  std::vector<bool> bits;
  CTelra* object = channel.GetControlledObject();
  return ExplodeClipKeyWith(
      channel, keyIndex, [&](CControl* source, std::vector<QVTime>& times) { return GatherBooleanKeys(source, times, bits); },
      [&](std::size_t i, QVTime t) { return SetBooleanKey(object, t, bits[i], true); });
}

Result CollectBooleanChannels(CNode* node, std::set<CDataClipControl*>& out) {
  if (node == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  // The category is the top byte, so a CustomID of 0x03000012 gives 0x03000000 and is handled.
  const std::uint32_t category = node->CustomID & 0xFF000000u;
  const bool handled = category == 0x01000000u || category == 0x03000000u || category == 0x0F000000u ||
                       category == 0x15000000u || node->GetCustomIdType() == 0x02000000u;
  if (!handled) return QV_NOTHING;
  std::set<CBase*> parts;
  QV_TRY(CollectSpatialsInScope(parts, node, nullptr, false, nullptr, false));
  std::set<CBase*> excluded;
  // For this category the deform data, the objects collected from it and the audio sources need no
  // boolean channel. Left in, they would fail the check in the loop below.
  if (category == 0x01000000u) {
    ObjectFilter deform;
    deform.Rtti = &rtti::CDeformData;
    if (CBase* data = node->FindObjectIf(deform, node->CustomID, nullptr)) {
      std::vector<CBase*> below;
      data->CollectObjects(below, ObjectFilter{});
      excluded.insert(below.begin(), below.end());
      excluded.insert(data);
    }
    std::vector<CAudioSource*> sources;
    QV_TRY(CollectAudioSourcesInScope(sources, node, nullptr, false, nullptr, false));
    excluded.insert(sources.begin(), sources.end());
  }
  for (CBase* part : parts) {
    if (excluded.count(part) != 0 || part->NameRef() == kPivotNode) continue;
    CDataClipControl* channel = FindBooleanChannel(static_cast<CSpatial*>(part));
    // One remaining part without a channel fails the call, and out may by then hold channels of
    // earlier parts.
    if (channel == nullptr) return QV_E_CONTROL_MISSING;
    out.insert(channel);
  }
  return QV_OK;
}

}  // namespace QV
